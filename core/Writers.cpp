#include "Writers.h"

#include <cinttypes>
#include <cstdint>

#include "CaptureFormat.h"
#include "Version.h"

namespace zizovez {

void PulseReport::Pulse(const PulseRecord& pulse) {
  Pulses.Add(pulse);
  Write(pulse);
}

void PulseReport::Finish(const std::string& source, bool incomplete) {
  const std::string mark = incomplete ? " (incomplete recording)" : "";
  std::fprintf(stderr, "zizovez-measure: %s: all pulses: %s%s\n", source.c_str(), SummaryLine(Pulses.All()).c_str(),
               mark.c_str());
  std::fprintf(stderr, "zizovez-measure: %s: ok pulses: %s\n", source.c_str(), SummaryLine(Pulses.Ok()).c_str());
  std::fputs(Pulses.Histogram().c_str(), stderr);
}

CsvReport::CsvReport(std::FILE* out) : Out(out) {
  std::fprintf(Out, "%s\n", Header);
  std::fflush(Out);
}

void CsvReport::Write(const PulseRecord& p) {
  std::fprintf(Out, "%" PRId32 ",%" PRId64 ",%" PRId32 ",%.6f,%.6f,%.6f,%.6f,%.6f,%s\n", p.Pulse, p.TriggerFrame,
               p.PeakOffset, p.DelayMs, p.MeanMs, p.TimeS, static_cast<double>(p.PeakMag), p.DelayFineMs,
               FlagName(p.Flag));
  // Rows go out as pulses are recorded, also into a pipe.
  std::fflush(Out);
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

JsonReport::JsonReport(std::FILE* out, const RunHeader& header) : Out(out) {
  const std::string bound =
      header.SearchBound == INT64_MAX ? std::string("null") : std::to_string(header.SearchBound);
  std::fprintf(Out,
               "{\"header\":{\"program\":\"zizovez-measure\",\"version\":\"%s\",\"source\":%s,"
               "\"sample_rate\":%d,\"search_frames\":%" PRId64 ",\"search_bound\":%s}}\n",
               Version, JsonString(header.Source).c_str(), SampleRate, header.SearchFrames, bound.c_str());
  std::fflush(Out);
}

void JsonReport::Write(const PulseRecord& p) {
  std::fprintf(Out,
               "{\"pulse\":%" PRId32 ",\"trigger_frame\":%" PRId64 ",\"peak_offset\":%" PRId32
               ",\"delay_ms\":%.6f,\"mean_ms\":%.6f,\"time_s\":%.6f,\"peak_mag\":%.6f,\"delay_fine_ms\":%.6f,"
               "\"flag\":\"%s\"}\n",
               p.Pulse, p.TriggerFrame, p.PeakOffset, p.DelayMs, p.MeanMs, p.TimeS, static_cast<double>(p.PeakMag),
               p.DelayFineMs, FlagName(p.Flag));
  std::fflush(Out);
}

namespace {

std::string SummaryObject(const DelaySummary& s) {
  char text[320];
  std::snprintf(text, sizeof text,
                "{\"count\":%" PRId64 ",\"mean_ms\":%.6f,\"std_ms\":%.6f,\"min_ms\":%.6f,\"max_ms\":%.6f,"
                "\"median_ms\":%.6f}",
                s.Count, s.Mean, s.StdDev, s.Min, s.Max, s.Median);
  return text;
}

}  // namespace

void JsonReport::Finish(const std::string& source, bool incomplete) {
  std::fprintf(Out, "{\"summary\":{\"all\":%s,\"ok\":%s,\"complete\":%s}}\n", SummaryObject(Pulses.All()).c_str(),
               SummaryObject(Pulses.Ok()).c_str(), incomplete ? "false" : "true");
  std::fflush(Out);
  PulseReport::Finish(source, incomplete);
}

}  // namespace zizovez
