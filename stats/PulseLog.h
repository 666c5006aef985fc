// The pulses of a run, for its summaries and its histogram: their counts by
// delay, in memory that does not grow with their number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pulse/PulseRecord.h"
#include "stats/Statistics.h"
#include "stats/Steps.h"

namespace zizovez {

class PulseLog {
 public:
  // Pulses come with a calibration's offset already taken off their delays;
  // the all-pulses summary and the histogram count whole frames from the
  // trigger, and take the same offset off here.
  explicit PulseLog(double offsetMs = 0.0) : OffsetMs(offsetMs) {}
  // The delay of a pulse whose peak lay `peakOffset` frames after its
  // trigger, the calibration's offset taken off.
  double WholeFramesMs(std::int64_t peakOffset) const;
  void Add(const PulseRecord& pulse);
  DelaySummary All() const { return Shifted(AllPulses.Summary()); }
  // The ok pulses' summary is of their delays between frames, which are
  // their own at any signal-to-noise ratio; whole frames would give every
  // pulse of a clean run the same delay and an interval of nothing.
  DelaySummary Ok() const { return SummaryOf(OkChanges.DelaysMs()); }
  std::int64_t OkCount() const { return static_cast<std::int64_t>(OkChanges.Count()); }
  // The ok pulses' delays between frames, in the order they came: the
  // delays Ok() summarises.
  std::vector<double> OkDelaysMs() const;
  // Every pulse by its peak offset (its delay in whole frames), from offset 0.
  const std::vector<std::int64_t>& ByOffset() const { return AllPulses.ByOffset(); }
  const FlagCounts& ByFlag() const { return Flags; }
  // The course of the ok pulses' delays over the run: their drift, with the
  // steps taken out, and the steps, told only from MinStepPulses ok pulses
  // on. Fitted anew at each call: a run's summary asks once.
  DelayCourse OkCourse() const;
  bool StepsKnown() const { return OkCount() >= MinStepPulses; }
  // One line per frame of delay (or per group of frames, for at most 40
  // lines), from the shortest to the longest: the delay where it starts, the
  // number of pulses and a bar of '#' (40 for the most common).
  std::string Histogram() const;

 private:
  DelaySummary Shifted(DelaySummary s) const;
  double OffsetMs = 0.0;
  DelayStats AllPulses;
  FlagCounts Flags{};
  StepFinder OkChanges;
};

}  // namespace zizovez
