// The output writers of zizovez-measure: a row per pulse as it is recorded (CSV or JSON
// Lines), and a closing summary of the delays.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "stats/PulseLog.h"
#include "pulse/PulseRecord.h"
#include "trigger/TriggerWatch.h"
#include "stats/Verdict.h"

namespace zizovez {

// How a run ended, for its summary.
struct RunEnd {
  bool Complete = true;     // the run finished as asked
  std::string Note;         // said after the summary of all pulses, " (incomplete recording)" say
  std::int64_t CutOff = 0;  // triggers whose search the end of the run cut short
  TriggerFacts Trigger;     // the trigger line's edges
};

// Writes rows to `out` as pulses come, each flushed at once (so that a pipe
// reading a live run sees it as it goes) unless told otherwise. Every write
// is checked: after one fails, nothing more is written and Good() is false.
class PulseReport : public PulseSink {
 public:
  explicit PulseReport(std::FILE* out) : Out(out) {}
  // A sound card's own delay, taken off every pulse's delays and the
  // summary; `source` says where it came from, for the summary.
  void SetCalibration(const std::string& source, double offsetMs);
  // Whether each row is flushed as it is written; when not, rows leave in
  // the stream's buffer-fulls and the rest at Finish.
  void SetFlushEachRow(bool each) { FlushEachRow = each; }
  void Pulse(const PulseRecord& pulse) override;
  const PulseLog& Log() const { return Pulses; }
  // How far each search goes and which edges are triggers, for the verdict's hints.
  void SetSearch(std::int64_t frames, int polarity) {
    SearchFrames = frames;
    Polarity = polarity;
  }
  // Whether the run can be trusted, and if not why.
  RunVerdict Verdict() const { return JudgeRun(Pulses.ByFlag(), SearchFrames, Polarity); }
  // The closing summary: to standard error, and where the format has one,
  // after the rows. Whatever is still buffered is flushed first.
  virtual void Finish(const std::string& source, const RunEnd& end);

  bool Good() const { return Broken.empty(); }
  // Why a write failed.
  const std::string& WriteError() const { return Broken; }

 protected:
  virtual void Write(const PulseRecord& pulse) = 0;
  // Writes one line, flushed if each row is.
  void Emit(std::string_view line);
  PulseLog Pulses;

 private:
  std::FILE* Out;
  std::string Broken;
  bool FlushEachRow = true;
  std::string Calibration = "none";
  double OffsetMs = 0.0;
  std::int64_t SearchFrames = 59;
  int Polarity = 1;
};

// What a run measures, for the header of its output.
struct RunHeader {
  std::string Source;                // the recording, or the input measured live
  std::int64_t SearchFrames = 0;     // frames searched after each trigger
  std::int64_t SearchBound = 0;      // the last frame the search may see; none when INT64_MAX
  bool Envelopes = false;            // rows carry the pulses' envelopes
  std::string Calibration = "none";  // where the offset taken off comes from
  double OffsetMs = 0.0;
  bool EveryEdge = false;  // pulses come from every edge, not the window's detector
  int Polarity = 1;        // +1 rising, -1 falling
};

class CsvReport final : public PulseReport {
 public:
  static constexpr const char* Header =
      "pulse,trigger_frame,peak_offset,delay_ms,mean_ms,time_s,peak_mag,delay_fine_ms,flag,trigger_fine_frame,rise_ms,"
      "delay_sd_ms";
  // With `describe`, the run's header comes first as `# name: value` lines.
  explicit CsvReport(std::FILE* out, const RunHeader* describe = nullptr);

 protected:
  void Write(const PulseRecord& pulse) override;
};

// The JSON text of a string, quotes included.
std::string JsonString(const std::string& text);

// A header object, one JSON object per pulse and a closing summary object,
// a line each.
class JsonReport final : public PulseReport {
 public:
  JsonReport(std::FILE* out, const RunHeader& header);
  void Finish(const std::string& source, const RunEnd& end) override;

 protected:
  void Write(const PulseRecord& pulse) override;

 private:
  std::string Judged() const;
  bool Envelopes;
};

}  // namespace zizovez
