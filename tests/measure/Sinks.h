// Collects what a MeasureSession reports, and runs generated recordings
// through one as zizovez-measure does.
#pragma once

#include <vector>

#include "run/MeasureSession.h"
#include "signals/TestSignal.h"
#include "stats/PulseLog.h"

namespace zizovez::test {

struct PulseList : PulseSink {
  std::vector<PulseRecord> pulses;
  void Pulse(const PulseRecord& p) override { pulses.push_back(p); }
};

struct LogSink : PulseSink {
  PulseLog log;
  void Pulse(const PulseRecord& p) override { log.Add(p); }
};

// The pulses, or the log, of a generated recording with the default options.
inline std::vector<PulseRecord> Measured(const TestSignalOptions& o) {
  PulseList list;
  MeasureSession session(MeasureOptions{}, list);
  session.Feed(SignalBytes(GenerateTestSignal(o)));
  session.Finish();
  return list.pulses;
}

inline PulseLog Logged(const TestSignalOptions& o) {
  LogSink sink;
  MeasureSession session(MeasureOptions{}, sink);
  session.Feed(SignalBytes(GenerateTestSignal(o)));
  session.Finish();
  return sink.log;
}

}  // namespace zizovez::test
