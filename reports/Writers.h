// The output writers of zizovez-measure: a row per pulse as it is recorded
// (CSV or JSON Lines), and in JSON a closing summary object.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "pulse/PulseRecord.h"
#include "reports/Summary.h"

namespace zizovez {

// Writes rows to `out` as pulses come, each flushed at once (so that a pipe
// reading a live run sees it as it goes) unless told otherwise. Every write
// is checked: after one fails, nothing more is written and Good() is false.
class PulseReport : public PulseSink {
 public:
  explicit PulseReport(std::FILE* out) : Out(out) {}
  // Whether each row is flushed as it is written; when not, rows leave in
  // the stream's buffer-fulls and the rest at Close.
  void SetFlushEachRow(bool each) { FlushEachRow = each; }
  void Pulse(const PulseRecord& pulse) override { Write(pulse); }
  // Ends the rows: where the format has a summary it follows them; whatever
  // is still buffered is flushed.
  virtual void Close(const RunSummary& summary);

  bool Good() const { return Broken.empty(); }
  // Why a write failed.
  const std::string& WriteError() const { return Broken; }

 protected:
  virtual void Write(const PulseRecord& pulse) = 0;
  // Writes one line, flushed if each row is.
  void Emit(std::string_view line);

 private:
  std::FILE* Out;
  std::string Broken;
  bool FlushEachRow = true;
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
  void Close(const RunSummary& summary) override;

 protected:
  void Write(const PulseRecord& pulse) override;

 private:
  bool Envelopes;
};

}  // namespace zizovez
