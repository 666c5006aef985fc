/*
 * Writes each pulse as a CSV row or a JSON line and, at the end, the run's summaries. As a
 * PulseSink, a report records each pulse unshifted in its PulseLog, takes the calibration offset
 * off the row's delays and hands the row to the subclass's Write, which builds the text and passes
 * it to Emit. Emit keeps the first write error and drops every later line. Finish writes the JSON
 * summary, when there is one, and then the shared stderr summaries and histogram.
 */
#include "Writers.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "CaptureFormat.h"
#include "Version.h"

namespace zizovez {

namespace {

// A row's text, built in place: integers as printf's %d and decimals as its
// %.6f would write them (std::to_chars gives the same digits, rounding alike,
// in a fraction of the time). Room for the longest a row can be: a double's
// %.6f is at most 317 characters.
class RowText {
 public:
  // Text beyond the buffer's room is cut off rather than written past the end.
  RowText& Add(std::string_view text) {
    const std::size_t room = static_cast<std::size_t>(Text + sizeof Text - End);
    End = std::copy_n(text.begin(), std::min(text.size(), room), End);
    return *this;
  }
  RowText& Add(std::int64_t value) {
    End = std::to_chars(End, Text + sizeof Text, value).ptr;
    return *this;
  }
  RowText& Fixed6(double value) {
    End = std::to_chars(End, Text + sizeof Text, value, std::chars_format::fixed, 6).ptr;
    return *this;
  }
  std::string_view View() const { return {Text, static_cast<std::size_t>(End - Text)}; }

 private:
  char Text[2048];
  char* End = Text;
};

}  // namespace

// The log gets the same offset, to shift its summaries and histogram, while the pulses it is given
// stay as measured.
void PulseReport::SetCalibration(const std::string& source, double offsetMs) {
  Calibration = source;
  OffsetMs = offsetMs;
  Pulses.SetOffset(offsetMs);
}

void PulseReport::Pulse(const PulseRecord& pulse) {
  Pulses.Add(pulse);
  // With no offset, the record is written as it is, and no copy is made.
  if (OffsetMs == 0.0) {
    Write(pulse);
    return;
  }
  // An offset of 0.5 ms turns a delay of 1.2 ms into 0.7 ms in the row; the peak offset and the
  // trigger frame stay as they were.
  PulseRecord shifted = pulse;
  shifted.DelayMs -= OffsetMs;
  shifted.DelayFineMs -= OffsetMs;
  shifted.MeanMs -= OffsetMs;
  Write(shifted);
}

void PulseReport::Emit(std::string_view line) {
  // After the first failure no more lines are written, so Broken keeps the first error.
  if (!Broken.empty()) return;
  // errno is cleared so that any message comes from this write and not from an earlier call.
  errno = 0;
  const bool written = std::fwrite(line.data(), 1, line.size(), Out) == line.size() && std::fputc('\n', Out) != EOF;
  // When asked for, a flush after every row makes each row reach the file as soon as it is written
  // and reports its errors here.
  if ((FlushEachRow && std::fflush(Out) != 0) || !written) {
    Broken = errno != 0 ? std::strerror(errno) : "write failed";
  }
}

void PulseReport::Finish(const std::string& source, const RunEnd& end) {
  errno = 0;
  // Flushing first catches a write error still held in the buffer before the summaries are
  // printed.
  if (Broken.empty() && std::fflush(Out) != 0) Broken = errno != 0 ? std::strerror(errno) : "write failed";
  if (Calibration != "none") {
    std::fprintf(stderr, "zizovez-measure: %s: calibration: %s: %.6f ms taken off every delay\n", source.c_str(),
                 Calibration.c_str(), OffsetMs);
  }
  std::fprintf(stderr, "zizovez-measure: %s: all pulses: %s%s\n", source.c_str(), SummaryLine(Pulses.All()).c_str(),
               end.Note.c_str());
  std::fprintf(stderr, "zizovez-measure: %s: ok pulses: %s\n", source.c_str(), SummaryLine(Pulses.Ok()).c_str());
  const Drift drift = Pulses.OkDrift();
  if (drift.Known) {
    // The ± figure is the interval's half-width: the high end minus the slope.
    std::fprintf(stderr, "zizovez-measure: %s: drift of ok pulses: %.6f \u00B1 %.6f ms per hour (95 %%)\n",
                 source.c_str(), drift.MsPerHour, drift.Ci95High - drift.MsPerHour);
  }
  // Steps are looked for only once there are enough ok pulses; until then, no step line is printed
  // at all, not even none.
  if (Pulses.StepsKnown()) {
    const std::vector<DelayStep> steps = Pulses.OkSteps();
    if (steps.empty()) std::fprintf(stderr, "zizovez-measure: %s: steps in the delay of ok pulses: none\n", source.c_str());
    for (const DelayStep& step : steps) {
      std::fprintf(stderr, "zizovez-measure: %s: step in the delay of ok pulses at %.3f s: %.6f ms to %.6f ms\n",
                   source.c_str(), step.TimeS, step.BeforeMs, step.AfterMs);
    }
  }
  if (end.CutOff > 0) {
    std::fprintf(stderr,
                 "zizovez-measure: %s: %" PRId64 " trigger(s) too near the end: the search after it was cut "
                 "short and no pulse counted\n",
                 source.c_str(), end.CutOff);
  }
  std::fputs(Pulses.Histogram().c_str(), stderr);
}

CsvReport::CsvReport(std::FILE* out, const RunHeader* describe) : PulseReport(out) {
  // Without a description, only the column header row is written.
  if (describe != nullptr) {
    Emit("# program: zizovez-measure");
    Emit(std::string("# version: ") + Version);
    Emit("# source: " + describe->Source);
    Emit("# sample_rate: " + std::to_string(SampleRate));
    Emit("# search_frames: " + std::to_string(describe->SearchFrames));
    // A bound of INT64_MAX is written as none.
    Emit("# search_bound: " +
         (describe->SearchBound == INT64_MAX ? std::string("none") : std::to_string(describe->SearchBound)));
    char offset[48];
    std::snprintf(offset, sizeof offset, "%.6f", describe->OffsetMs);
    Emit("# calibration: " + describe->Calibration);
    Emit(std::string("# offset_ms: ") + offset);
  }
  Emit(Header);
}

void CsvReport::Write(const PulseRecord& p) {
  RowText row;
  row.Add(p.Pulse).Add(",").Add(p.TriggerFrame).Add(",").Add(p.PeakOffset).Add(",");
  row.Fixed6(p.DelayMs).Add(",").Fixed6(p.MeanMs).Add(",").Fixed6(p.TimeS).Add(",");
  row.Fixed6(static_cast<double>(p.PeakMag)).Add(",").Fixed6(p.DelayFineMs).Add(",").Add(FlagName(p.Flag));
  Emit(row.View());
}

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  // Quotes and backslashes get a backslash, control bytes below 0x20 become backslash-u escapes
  // with four hex digits, and every other byte, including those above 0x7f, passes unchanged.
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

JsonReport::JsonReport(std::FILE* out, const RunHeader& header) : PulseReport(out), Envelopes(header.Envelopes) {
  const std::string bound =
      header.SearchBound == INT64_MAX ? std::string("null") : std::to_string(header.SearchBound);
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "\"sample_rate\":%d,\"search_frames\":%" PRId64 ",\"search_bound\":%s,",
                SampleRate, header.SearchFrames, bound.c_str());
  char offset[64];
  // The offset's text also closes both the header object and the outer object.
  std::snprintf(offset, sizeof offset, ",\"offset_ms\":%.6f}}", header.OffsetMs);
  Emit(std::string("{\"header\":{\"program\":\"zizovez-measure\",\"version\":\"") + Version +
       "\",\"source\":" + JsonString(header.Source) + "," + numbers + "\"calibration\":" +
       JsonString(header.Calibration) + offset);
}

void JsonReport::Write(const PulseRecord& p) {
  RowText row;
  row.Add("{\"pulse\":").Add(p.Pulse).Add(",\"trigger_frame\":").Add(p.TriggerFrame);
  row.Add(",\"peak_offset\":").Add(p.PeakOffset).Add(",\"delay_ms\":").Fixed6(p.DelayMs);
  row.Add(",\"mean_ms\":").Fixed6(p.MeanMs).Add(",\"time_s\":").Fixed6(p.TimeS);
  row.Add(",\"peak_mag\":").Fixed6(static_cast<double>(p.PeakMag)).Add(",\"delay_fine_ms\":").Fixed6(p.DelayFineMs);
  row.Add(",\"flag\":\"").Add(FlagName(p.Flag)).Add("\"");
  // The envelope is added only when asked for and present, and it goes into a string because
  // thousands of values would not fit the row buffer.
  if (!Envelopes || p.Envelope.empty()) {
    Emit(row.Add("}").View());
    return;
  }
  std::string line(row.View());
  line += ",\"envelope\":[";
  char value[32];
  for (std::size_t i = 0; i < p.Envelope.size(); ++i) {
    // Every value but the first gets a leading comma.
    std::snprintf(value, sizeof value, i == 0 ? "%.6g" : ",%.6g", static_cast<double>(p.Envelope[i]));
    line += value;
  }
  Emit(line + "]}");
}

namespace {

std::string SummaryObject(const DelaySummary& s) {
  char text[512];
  char interval[96] = "null";
  // The mean's standard error and its interval are written as null unless the summary has an
  // interval.
  if (s.HasInterval) std::snprintf(interval, sizeof interval, "[%.6f,%.6f]", s.Ci95Low, s.Ci95High);
  char sem[32] = "null";
  if (s.HasInterval) std::snprintf(sem, sizeof sem, "%.6f", s.Sem);
  std::snprintf(text, sizeof text,
                "{\"count\":%" PRId64 ",\"mean_ms\":%.6f,\"std_ms\":%.6f,\"min_ms\":%.6f,\"max_ms\":%.6f,"
                "\"median_ms\":%.6f,\"sem_ms\":%s,\"ci95_ms\":%s,\"mad_ms\":%.6f,\"outliers\":%" PRId64 "}",
                s.Count, s.Mean, s.StdDev, s.Min, s.Max, s.Median, sem, interval, s.Mad, s.Outliers);
  return text;
}

}  // namespace

void JsonReport::Finish(const std::string& source, const RunEnd& end) {
  const Drift drift = Pulses.OkDrift();
  char trend[128] = "\"drift_ms_per_hour\":null,\"drift_ci95\":null";
  if (drift.Known) {
    std::snprintf(trend, sizeof trend, "\"drift_ms_per_hour\":%.6f,\"drift_ci95\":[%.6f,%.6f]", drift.MsPerHour,
                  drift.Ci95Low, drift.Ci95High);
  }
  std::string steps = "null";
  if (Pulses.StepsKnown()) {
    steps = "[";
    for (const DelayStep& step : Pulses.OkSteps()) {
      char text[128];
      // A comma comes before every step after the first, since steps is just the opening bracket
      // until a step is added.
      std::snprintf(text, sizeof text, "%s{\"time_s\":%.6f,\"before_ms\":%.6f,\"after_ms\":%.6f}",
                    steps.size() > 1 ? "," : "", step.TimeS, step.BeforeMs, step.AfterMs);
      steps += text;
    }
    steps += "]";
  }
  Emit("{\"summary\":{\"all\":" + SummaryObject(Pulses.All()) + ",\"ok\":" + SummaryObject(Pulses.Ok()) + "," +
       trend + ",\"steps\":" + steps + ",\"cut_off\":" + std::to_string(end.CutOff) +
       ",\"complete\":" + (end.Complete && Good() ? "true" : "false") + "}}");
  // The stderr summaries and the final flush follow the JSON line.
  PulseReport::Finish(source, end);
}

}  // namespace zizovez
