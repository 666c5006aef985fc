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

void PulseReport::SetCalibration(const std::string& source, double offsetMs) {
  Calibration = source;
  OffsetMs = offsetMs;
  Pulses.SetOffset(offsetMs);
}

void PulseReport::Pulse(const PulseRecord& pulse) {
  Pulses.Add(pulse);
  if (OffsetMs == 0.0) {
    Write(pulse);
    return;
  }
  PulseRecord shifted = pulse;
  shifted.DelayMs = Pulses.Calibrated(pulse.DelayMs);
  shifted.DelayFineMs = Pulses.Calibrated(pulse.DelayFineMs);
  shifted.MeanMs = Pulses.Calibrated(pulse.MeanMs);
  Write(shifted);
}

void PulseReport::Emit(std::string_view line) {
  if (!Broken.empty()) return;
  errno = 0;
  const bool written = std::fwrite(line.data(), 1, line.size(), Out) == line.size() && std::fputc('\n', Out) != EOF;
  if ((FlushEachRow && std::fflush(Out) != 0) || !written) {
    Broken = errno != 0 ? std::strerror(errno) : "write failed";
  }
}

namespace {

const char* TriggerName(bool everyEdge) { return everyEdge ? "every-edge" : "window"; }
const char* PolarityName(int polarity) { return polarity < 0 ? "falling" : "rising"; }
bool LooksInverted(const TriggerFacts& t) { return t.InvertedPulses > 0 || t.OthersLarger(); }

// What the trigger line showed: its edges, which of them the window's
// detector passed over, how fast they rose, and whether it looks inverted.
void TriggerLines(const std::string& source, const TriggerFacts& t) {
  const char* way = PolarityName(t.Polarity);
  const char* other = PolarityName(-t.Polarity);
  std::string line = std::to_string(t.Edges) + " " + way + " edge(s) found; ";
  if (t.EveryEdge) {
    line += "every one measured (the window's detector would have passed over " + std::to_string(t.EdgesMissed) + ")";
  } else if (t.EdgesMissed > 0) {
    line += "the window's detector passed over " + std::to_string(t.EdgesMissed) +
            " of them, which no pulse was measured from (--trigger every-edge measures every edge)";
  } else {
    line += "the window's detector passed over none";
  }
  std::fprintf(stderr, "zizovez-measure: %s: trigger: %s\n", source.c_str(), line.c_str());
  if (t.TimedPulses > 0) {
    std::fprintf(stderr, "zizovez-measure: %s: trigger: median rise (10-90 %%) %.3f ms\n", source.c_str(),
                 t.MedianRiseMs);
  }
  if (t.SlowEdges()) {
    std::fprintf(stderr,
                 "zizovez-measure: %s: warning: the trigger's edges are slow (median rise %.3f ms, %.1f frames): "
                 "each delay counts from the instant its edge is half way up\n",
                 source.c_str(), t.MedianRiseMs, t.MedianRiseMs * SampleRate / 1000.0);
  }
  if (LooksInverted(t)) {
    std::string why;
    if (t.InvertedPulses > 0) {
      why =
          std::to_string(t.InvertedPulses) + " pulse(s) (flag inverted) came at the end of a short " + other + " pulse";
    }
    if (t.OthersLarger()) {
      char sizes[160];
      std::snprintf(sizes, sizeof sizes, "%s%s edges are larger than %s ones (%.4f against %.4f of full scale)",
                    why.empty() ? "" : "; ", other, way, t.MeanOtherHeight, t.MeanHeight);
      why += sizes;
    }
    std::fprintf(stderr, "zizovez-measure: %s: warning: the trigger looks inverted: %s; try --polarity %s\n",
                 source.c_str(), why.c_str(), other);
  }
}

}  // namespace

void PulseReport::Finish(const std::string& source, const RunEnd& end) {
  errno = 0;
  if (Broken.empty() && std::fflush(Out) != 0) Broken = errno != 0 ? std::strerror(errno) : "write failed";
  if (Calibration != "none") {
    std::fprintf(stderr, "zizovez-measure: %s: calibration: %s: %.6f ms taken off every delay\n", source.c_str(),
                 Calibration.c_str(), OffsetMs);
  }
  std::fprintf(stderr, "zizovez-measure: %s: all pulses: %s%s\n", source.c_str(), SummaryLine(Pulses.All()).c_str(),
               end.Note.c_str());
  std::fprintf(stderr, "zizovez-measure: %s: ok pulses: %s\n", source.c_str(), SummaryLine(Pulses.Ok()).c_str());
  const DelayCourse course = Pulses.OkCourse();
  const Drift& drift = course.Slope;
  if (drift.Known) {
    std::fprintf(stderr, "zizovez-measure: %s: drift of ok pulses: %.6f \u00B1 %.6f ms per hour (95 %%)\n",
                 source.c_str(), drift.MsPerHour, drift.Ci95High - drift.MsPerHour);
  }
  if (Pulses.StepsKnown()) {
    const std::vector<DelayStep>& steps = course.Steps;
    if (steps.empty())
      std::fprintf(stderr, "zizovez-measure: %s: steps in the delay of ok pulses: none\n", source.c_str());
    for (const DelayStep& step : steps) {
      std::fprintf(stderr, "zizovez-measure: %s: step in the delay of ok pulses at %.3f s: %.6f ms to %.6f ms\n",
                   source.c_str(), step.TimeS, step.BeforeMs, step.AfterMs);
    }
  }
  TriggerLines(source, end.Trigger);
  if (const RunVerdict verdict = Verdict(); !verdict.Trusted) {
    std::fprintf(stderr, "zizovez-measure: %s: verdict: not to be trusted: %s\n", source.c_str(), verdict.Why.c_str());
  }
  if (end.CutOff > 0) {
    std::fprintf(stderr,
                 "zizovez-measure: %s: %" PRId64
                 " trigger(s) too near the end: the search after it was cut "
                 "short and no pulse counted\n",
                 source.c_str(), end.CutOff);
  }
  std::fputs(Pulses.Histogram().c_str(), stderr);
}

CsvReport::CsvReport(std::FILE* out, const RunHeader* describe) : PulseReport(out) {
  if (describe != nullptr) {
    Emit("# program: zizovez-measure");
    Emit(std::string("# version: ") + Version);
    Emit("# source: " + describe->Source);
    Emit("# sample_rate: " + std::to_string(SampleRate));
    Emit("# search_frames: " + std::to_string(describe->SearchFrames));
    Emit("# search_bound: " +
         (describe->SearchBound == INT64_MAX ? std::string("none") : std::to_string(describe->SearchBound)));
    char offset[48];
    std::snprintf(offset, sizeof offset, "%.6f", describe->OffsetMs);
    Emit("# calibration: " + describe->Calibration);
    Emit(std::string("# offset_ms: ") + offset);
    Emit(std::string("# trigger: ") + TriggerName(describe->EveryEdge));
    Emit(std::string("# polarity: ") + PolarityName(describe->Polarity));
  }
  Emit(Header);
}

void CsvReport::Write(const PulseRecord& p) {
  RowText row;
  row.Add(p.Pulse).Add(",").Add(p.TriggerFrame).Add(",").Add(p.PeakOffset).Add(",");
  row.Fixed6(p.DelayMs).Add(",").Fixed6(p.MeanMs).Add(",").Fixed6(p.TimeS).Add(",");
  row.Fixed6(static_cast<double>(p.PeakMag)).Add(",").Fixed6(p.DelayFineMs).Add(",").Add(FlagName(p.Flag));
  row.Add(",").Fixed6(p.TriggerFineFrame).Add(",");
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

JsonReport::JsonReport(std::FILE* out, const RunHeader& header) : PulseReport(out), Envelopes(header.Envelopes) {
  const std::string bound = header.SearchBound == INT64_MAX ? std::string("null") : std::to_string(header.SearchBound);
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "\"sample_rate\":%d,\"search_frames\":%" PRId64 ",\"search_bound\":%s,",
                SampleRate, header.SearchFrames, bound.c_str());
  char offset[64];
  std::snprintf(offset, sizeof offset, ",\"offset_ms\":%.6f", header.OffsetMs);
  Emit(std::string("{\"header\":{\"program\":\"zizovez-measure\",\"version\":\"") + Version +
       "\",\"source\":" + JsonString(header.Source) + "," + numbers +
       "\"calibration\":" + JsonString(header.Calibration) + offset + ",\"trigger\":\"" +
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
  if (!Envelopes || p.Envelope.empty()) {
    Emit(row.Add("}").View());
    return;
  }
  std::string line(row.View());
  line += ",\"envelope\":[";
  char value[32];
  for (std::size_t i = 0; i < p.Envelope.size(); ++i) {
    std::snprintf(value, sizeof value, i == 0 ? "%.6g" : ",%.6g", static_cast<double>(p.Envelope[i]));
    line += value;
  }
  Emit(line + "]}");
}

namespace {

std::string SummaryObject(const DelaySummary& s) {
  char text[512];
  char interval[96] = "null";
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

// The verdict's fields: whether the run can be trusted, and if not why.
std::string JsonReport::Judged() const {
  const RunVerdict verdict = Verdict();
  return std::string(",\"trusted\":") + (verdict.Trusted ? "true" : "false") +
         ",\"not_trusted_because\":" + (verdict.Trusted ? std::string("null") : JsonString(verdict.Why));
}

void JsonReport::Finish(const std::string& source, const RunEnd& end) {
  const DelayCourse course = Pulses.OkCourse();
  const Drift& drift = course.Slope;
  char trend[128] = "\"drift_ms_per_hour\":null,\"drift_ci95\":null";
  if (drift.Known) {
    std::snprintf(trend, sizeof trend, "\"drift_ms_per_hour\":%.6f,\"drift_ci95\":[%.6f,%.6f]", drift.MsPerHour,
                  drift.Ci95Low, drift.Ci95High);
  }
  std::string steps = "null";
  if (Pulses.StepsKnown()) {
    steps = "[";
    for (const DelayStep& step : course.Steps) {
      char text[128];
      std::snprintf(text, sizeof text, "%s{\"time_s\":%.6f,\"before_ms\":%.6f,\"after_ms\":%.6f}",
                    steps.size() > 1 ? "," : "", step.TimeS, step.BeforeMs, step.AfterMs);
      steps += text;
    }
    steps += "]";
  }
  const TriggerFacts& t = end.Trigger;
  char edges[256];
  char rise[32] = "null";
  if (t.TimedPulses > 0) std::snprintf(rise, sizeof rise, "%.6f", t.MedianRiseMs);
  std::snprintf(edges, sizeof edges,
                ",\"edges_found\":%" PRId64 ",\"edges_missed\":%" PRId64
                ",\"rise_ms_median\":%s,"
                "\"inverted_pulses\":%" PRId64 ",\"trigger_looks_inverted\":%s",
                t.Edges, t.EdgesMissed, rise, t.InvertedPulses, LooksInverted(t) ? "true" : "false");
  Emit("{\"summary\":{\"all\":" + SummaryObject(Pulses.All()) + ",\"ok\":" + SummaryObject(Pulses.Ok()) + "," + trend +
       ",\"steps\":" + steps + edges + ",\"cut_off\":" + std::to_string(end.CutOff) +
       ",\"complete\":" + (end.Complete && Good() ? "true" : "false") + Judged() + "}}");
  PulseReport::Finish(source, end);
}

}  // namespace zizovez
