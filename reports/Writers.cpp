/*
 * Writes a row for each pulse as it arrives, as CSV or as JSON Lines, and in JSON a closing
 * summary object. PulseReport::Emit is the only path to the stream: it checks every write and
 * flush, and after the first failure it keeps the reason and drops every later line. CsvReport can
 * write "# name: value" header lines before its column header. JsonReport writes its header object
 * when constructed, then one object per pulse, and in Close a summary object before the base Close
 * flushes. Rows are built in RowText's fixed buffer with std::to_chars, and longer pieces use
 * std::string.
 */
#include "reports/Writers.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/CaptureFormat.h"
#include "reports/Version.h"

namespace zizovez {

namespace {

// A row's text, built in place: integers as printf's %d and decimals as its
// %.6f would write them (std::to_chars gives the same digits, rounding alike,
// in a fraction of the time). Room for the longest a row can be: a double's
// %.6f is at most 317 characters.
class RowText {
 public:
  RowText& Add(std::string_view text) {
    const std::size_t room = static_cast<std::size_t>(Text + sizeof Text - End);
    // Copies only as much as fits, so End never moves past the buffer.
    End = std::copy_n(text.begin(), std::min(text.size(), room), End);
    return *this;
  }
  RowText& Add(std::int64_t value) {
    // If the digits do not fit, to_chars returns the range's end as ptr, so End stops at the
    // buffer's end.
    End = std::to_chars(End, Text + sizeof Text, value).ptr;
    return *this;
  }
  RowText& Fixed6(double value) {
    // Fixed notation with precision 6 matches %.6f: 1.5 becomes "1.500000".
    End = std::to_chars(End, Text + sizeof Text, value, std::chars_format::fixed, 6).ptr;
    return *this;
  }
  std::string_view View() const { return {Text, static_cast<std::size_t>(End - Text)}; }

 private:
  char Text[2048];
  char* End = Text;
};

}  // namespace

void PulseReport::Emit(std::string_view line) {
  // Once a write has failed, every later line is dropped, so Broken keeps the first failure's
  // reason.
  if (!Broken.empty()) return;
  // errno is cleared so that a failure which sets no errno is reported as "write failed", not as
  // an earlier error.
  errno = 0;
  // The && short-circuits: if fwrite writes short, the newline is not attempted. A line counts as
  // written only if both calls succeed.
  const bool written = std::fwrite(line.data(), 1, line.size(), Out) == line.size() && std::fputc('\n', Out) != EOF;
  if ((FlushEachRow && std::fflush(Out) != 0) || !written) {
    Broken = errno != 0 ? std::strerror(errno) : "write failed";
  }
}

namespace {

const char* TriggerName(bool everyEdge) { return everyEdge ? "every-edge" : "window"; }

}  // namespace

void PulseReport::Close(const RunSummary&) {
  errno = 0;
  // This flush writes out any rows still buffered when rows were not flushed one by one.
  if (Broken.empty() && std::fflush(Out) != 0) Broken = errno != 0 ? std::strerror(errno) : "write failed";
}

CsvReport::CsvReport(std::FILE* out, const RunHeader* describe) : PulseReport(out) {
  if (describe != nullptr) {
    Emit("# program: zizovez-measure");
    Emit(std::string("# version: ") + Version);
    Emit("# source: " + describe->Source);
    Emit("# sample_rate: " + std::to_string(describe->SampleRate));
    Emit("# search_frames: " + std::to_string(describe->SearchFrames));
    // INT64_MAX stands for no bound; it is written as "none" here and as null in JSON.
    Emit("# search_bound: " +
         (describe->SearchBound == INT64_MAX ? std::string("none") : std::to_string(describe->SearchBound)));
    char offset[48];
    std::snprintf(offset, sizeof offset, "%.6f", describe->Calibrated.OffsetMs);
    Emit("# calibration: " + describe->Calibrated.Source);
    Emit(std::string("# offset_ms: ") + offset);
    Emit(std::string("# trigger: ") + TriggerName(describe->EveryEdge));
    Emit(std::string("# polarity: ") + PolarityName(describe->Polarity));
  }
  // The column header is always written, after the # lines when there are any.
  Emit(Header);
}

void CsvReport::Write(const PulseRecord& p) {
  RowText row;
  // The cells follow the order of Header's twelve columns.
  row.Add(p.Pulse).Add(",").Add(p.TriggerFrame).Add(",").Add(p.PeakOffset).Add(",");
  row.Fixed6(p.DelayMs).Add(",").Fixed6(p.MeanMs).Add(",").Fixed6(p.TimeS).Add(",");
  row.Fixed6(static_cast<double>(p.PeakMag)).Add(",").Fixed6(p.DelayFineMs).Add(",").Add(FlagName(p.Flag));
  row.Add(",").Fixed6(p.TriggerFineFrame).Add(",");
  // rise_ms is left empty when the edge was not timed, and delay_sd_ms when there is no spread.
  // The commas still keep every row at twelve cells.
  if (p.EdgeTimed) row.Fixed6(p.RiseMs);
  row.Add(",");
  if (p.DelaySdMs) row.Fixed6(*p.DelaySdMs);
  Emit(row.View());
}

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      json += escaped;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

// The header line is emitted here, before any pulse row can be written.
JsonReport::JsonReport(std::FILE* out, const RunHeader& header) : PulseReport(out), Envelopes(header.Envelopes) {
  const std::string bound = header.SearchBound == INT64_MAX ? std::string("null") : std::to_string(header.SearchBound);
  char numbers[160];
  // The numbers end with a comma because the "calibration" key follows them directly.
  std::snprintf(numbers, sizeof numbers, "\"sample_rate\":%d,\"search_frames\":%" PRId64 ",\"search_bound\":%s,",
                header.SampleRate, header.SearchFrames, bound.c_str());
  char offset[64];
  // The offset begins with a comma because it follows the calibration string.
  std::snprintf(offset, sizeof offset, ",\"offset_ms\":%.6f", header.Calibrated.OffsetMs);
  Emit(std::string("{\"header\":{\"program\":\"zizovez-measure\",\"version\":\"") + Version +
       "\",\"source\":" + JsonString(header.Source) + "," + numbers +
       "\"calibration\":" + JsonString(header.Calibrated.Source) + offset + ",\"trigger\":\"" +
       TriggerName(header.EveryEdge) + "\",\"polarity\":\"" + PolarityName(header.Polarity) + "\"}}");
}

void JsonReport::Write(const PulseRecord& p) {
  RowText row;
  row.Add("{\"pulse\":").Add(p.Pulse).Add(",\"trigger_frame\":").Add(p.TriggerFrame);
  row.Add(",\"peak_offset\":").Add(p.PeakOffset).Add(",\"delay_ms\":").Fixed6(p.DelayMs);
  row.Add(",\"mean_ms\":").Fixed6(p.MeanMs).Add(",\"time_s\":").Fixed6(p.TimeS);
  row.Add(",\"peak_mag\":").Fixed6(static_cast<double>(p.PeakMag)).Add(",\"delay_fine_ms\":").Fixed6(p.DelayFineMs);
  row.Add(",\"flag\":\"").Add(FlagName(p.Flag)).Add("\"");
  row.Add(",\"trigger_fine_frame\":").Fixed6(p.TriggerFineFrame).Add(",\"rise_ms\":");
  if (p.EdgeTimed) {
    row.Fixed6(p.RiseMs);
  } else {
    row.Add("null");
  }
  row.Add(",\"delay_sd_ms\":");
  if (p.DelaySdMs) {
    row.Fixed6(*p.DelaySdMs);
  } else {
    row.Add("null");
  }
  // An envelope is added only when the header asked for envelopes and the pulse carries one.
  // Otherwise the row is closed inside the fixed buffer.
  if (!Envelopes || p.Envelope.empty()) {
    Emit(row.Add("}").View());
    return;
  }
  // An envelope can outgrow RowText's buffer, so the rest of the line is built in a std::string.
  std::string line(row.View());
  line += ",\"envelope\":[";
  char value[32];
  for (std::size_t i = 0; i < p.Envelope.size(); ++i) {
    // %.6g keeps envelope values short. Only the first value is written without a leading comma.
    std::snprintf(value, sizeof value, i == 0 ? "%.6g" : ",%.6g", static_cast<double>(p.Envelope[i]));
    line += value;
  }
  Emit(line + "]}");
}

namespace {

std::string SummaryObject(const DelaySummary& s) {
  char text[512];
  char interval[96] = "null";
  // The interval and the sem stay JSON null unless the summary has an interval.
  if (s.HasInterval) std::snprintf(interval, sizeof interval, "[%.6f,%.6f]", s.Ci95Low, s.Ci95High);
  char sem[32] = "null";
  if (s.HasInterval) std::snprintf(sem, sizeof sem, "%.6f", s.Sem);
  std::snprintf(text, sizeof text,
                "{\"count\":%" PRId64
                ",\"mean_ms\":%.6f,\"std_ms\":%.6f,\"min_ms\":%.6f,\"max_ms\":%.6f,"
                "\"median_ms\":%.6f,\"sem_ms\":%s,\"ci95_ms\":%s,\"mad_ms\":%.6f,\"outliers\":%" PRId64 "}",
                s.Count, s.Mean, s.StdDev, s.Min, s.Max, s.Median, sem, interval, s.Mad, s.Outliers);
  return text;
}

}  // namespace

void JsonReport::Close(const RunSummary& summary) {
  const Drift& drift = summary.Course.Slope;
  // Drift and its interval stay null when the drift is not known.
  char trend[128] = "\"drift_ms_per_hour\":null,\"drift_ci95\":null";
  if (drift.Known) {
    std::snprintf(trend, sizeof trend, "\"drift_ms_per_hour\":%.6f,\"drift_ci95\":[%.6f,%.6f]", drift.MsPerHour,
                  drift.Ci95Low, drift.Ci95High);
  }
  // Steps are null when there are too few ok pulses to tell, and [] when they are known but none
  // were found.
  std::string steps = "null";
  if (summary.StepsKnown) {
    steps = "[";
    for (const DelayStep& step : summary.Course.Steps) {
      char text[128];
      std::snprintf(text, sizeof text, "%s{\"time_s\":%.6f,\"before_ms\":%.6f,\"after_ms\":%.6f}",
                    steps.size() > 1 ? "," : "", step.TimeS, step.BeforeMs, step.AfterMs);
      steps += text;
    }
    steps += "]";
  }
  const RunEnd& end = summary.End;
  const TriggerFacts& t = end.Trigger;
  char edges[256];
  char rise[32] = "null";
  if (t.TimedPulses > 0) std::snprintf(rise, sizeof rise, "%.6f", t.MedianRiseMs);
  std::snprintf(edges, sizeof edges,
                ",\"edges_found\":%" PRId64 ",\"edges_missed\":%" PRId64
                ",\"rise_ms_median\":%s,"
                "\"inverted_pulses\":%" PRId64 ",\"trigger_looks_inverted\":%s",
                t.Edges, t.EdgesMissed, rise, t.InvertedPulses, LooksInverted(t) ? "true" : "false");
  const RunVerdict& verdict = summary.Verdict;
  const std::string judged =
      std::string(",\"trusted\":") + (verdict.Trusted ? "true" : "false") +
      ",\"not_trusted_because\":" + (verdict.Trusted ? std::string("null") : JsonString(verdict.Why));
  Emit("{\"summary\":{\"all\":" + SummaryObject(summary.All) + ",\"ok\":" + SummaryObject(summary.Ok) + "," + trend +
       ",\"steps\":" + steps + edges + ",\"cut_off\":" + std::to_string(end.CutOff) +
       ",\"complete\":" + (end.Complete && Good() ? "true" : "false") + judged + "}}");
  // The base Close flushes whatever is still buffered, including the summary line.
  PulseReport::Close(summary);
}

}  // namespace zizovez
