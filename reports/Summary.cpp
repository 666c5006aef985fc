/*
 * Turns a run's pulse log and the way it ended into a RunSummary, then prints that summary in
 * words on standard error. Summarise gathers the log's figures and judges the verdict once, so
 * later quotes of the figures all agree. PrintSummary prints, in a fixed order, the calibration,
 * all and ok pulses, drift, steps, the trigger's facts, the verdict and the cut-off triggers, with
 * the histogram last. TriggerLines is a local helper for the trigger part, and LooksInverted is
 * shared with the JSON writer's summary.
 */
#include "reports/Summary.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace zizovez {

RunSummary Summarise(const PulseLog& log, const RunEnd& end, std::int64_t searchFrames, int polarity) {
  RunSummary s;
  s.All = log.All();
  s.Ok = log.Ok();
  s.Course = log.OkCourse();
  s.StepsKnown = log.StepsKnown();
  // The verdict is judged from the log's pulse counts by flag, together with the search length and
  // polarity the run used.
  s.Verdict = JudgeRun(log.ByFlag(), searchFrames, polarity);
  s.End = end;
  return s;
}

// A trigger counts as inverted if at least one pulse was flagged inverted, or if the opposite
// direction's edges are larger on average. The JSON summary calls this too, so its field matches
// the warning printed here.
bool LooksInverted(const TriggerFacts& t) { return t.InvertedPulses > 0 || t.OthersLarger(); }

namespace {

// What the trigger line showed: its edges, which of them the window's
// detector passed over, how fast they rose, and whether it looks inverted.
void TriggerLines(const std::string& source, const TriggerFacts& t) {
  const char* way = PolarityName(t.Polarity);
  const char* other = PolarityName(-t.Polarity);
  // With 12 rising edges, for example, this begins "12 rising edge(s) found; ".
  std::string line = std::to_string(t.Edges) + " " + way + " edge(s) found; ";
  if (t.EveryEdge) {
    // When every edge is measured, EdgesMissed counts edges the window's detector would have
    // skipped, not pulses that were lost.
    line += "every one measured (the window's detector would have passed over " + std::to_string(t.EdgesMissed) + ")";
  } else if (t.EdgesMissed > 0) {
    line += "the window's detector passed over " + std::to_string(t.EdgesMissed) +
            " of them, which no pulse was measured from (--trigger every-edge measures every edge)";
  } else {
    line += "the window's detector passed over none";
  }
  std::fprintf(stderr, "zizovez-measure: %s: trigger: %s\n", source.c_str(), line.c_str());
  // The median rise is printed only when at least one pulse's edge was timed.
  if (t.TimedPulses > 0) {
    std::fprintf(stderr, "zizovez-measure: %s: trigger: median rise (10-90 %%) %.3f ms\n", source.c_str(),
                 t.MedianRiseMs);
  }
  if (t.SlowEdges()) {
    std::fprintf(stderr,
                 "zizovez-measure: %s: warning: the trigger's edges are slow (median rise %.3f ms, %.1f frames): "
                 "each delay counts from the instant its edge is half way up\n",
                 source.c_str(), t.MedianRiseMs, t.Clock.Frames(t.MedianRiseMs));
  }
  if (LooksInverted(t)) {
    std::string why;
    if (t.InvertedPulses > 0) {
      why =
          std::to_string(t.InvertedPulses) + " pulse(s) (flag inverted) came at the end of a short " + other + " pulse";
    }
    if (t.OthersLarger()) {
      // snprintf cuts the text at 160 bytes rather than writing past the buffer.
      char sizes[160];
      // The "; " separator appears only when the clause about inverted pulses came first.
      std::snprintf(sizes, sizeof sizes, "%s%s edges are larger than %s ones (%.4f against %.4f of full scale)",
                    why.empty() ? "" : "; ", other, way, t.MeanOtherHeight, t.MeanHeight);
      why += sizes;
    }
    std::fprintf(stderr, "zizovez-measure: %s: warning: the trigger looks inverted: %s; try --polarity %s\n",
                 source.c_str(), why.c_str(), other);
  }
}

}  // namespace

void PrintSummary(const std::string& source, const RunSummary& summary, const Calibration& calibration,
                  const std::string& histogram) {
  const RunEnd& end = summary.End;
  // "none" is Calibration's default source, so this line appears only when a calibration was
  // given.
  if (calibration.Source != "none") {
    std::fprintf(stderr, "zizovez-measure: %s: calibration: %s: %.6f ms taken off every delay\n", source.c_str(),
                 calibration.Source.c_str(), calibration.OffsetMs);
  }
  std::fprintf(stderr, "zizovez-measure: %s: all pulses: %s%s\n", source.c_str(), SummaryLine(summary.All).c_str(),
               end.Note.c_str());
  std::fprintf(stderr, "zizovez-measure: %s: ok pulses: %s\n", source.c_str(), SummaryLine(summary.Ok).c_str());
  const Drift& drift = summary.Course.Slope;
  if (drift.Known) {
    // The ± figure is the distance from the slope to the upper 95 % bound. For example, a slope of
    // 0.2 and a bound of 0.5 print "0.200000 ± 0.300000".
    std::fprintf(stderr, "zizovez-measure: %s: drift of ok pulses: %.6f \u00B1 %.6f ms per hour (95 %%)\n",
                 source.c_str(), drift.MsPerHour, drift.Ci95High - drift.MsPerHour);
  }
  if (summary.StepsKnown) {
    const std::vector<DelayStep>& steps = summary.Course.Steps;
    // "none" separates "no steps found" from "too few ok pulses to tell", which prints no steps
    // line at all.
    if (steps.empty())
      std::fprintf(stderr, "zizovez-measure: %s: steps in the delay of ok pulses: none\n", source.c_str());
    for (const DelayStep& step : steps) {
      std::fprintf(stderr, "zizovez-measure: %s: step in the delay of ok pulses at %.3f s: %.6f ms to %.6f ms\n",
                   source.c_str(), step.TimeS, step.BeforeMs, step.AfterMs);
    }
  }
  TriggerLines(source, end.Trigger);
  if (const RunVerdict& verdict = summary.Verdict; !verdict.Trusted) {
    std::fprintf(stderr, "zizovez-measure: %s: verdict: not to be trusted: %s\n", source.c_str(), verdict.Why.c_str());
  }
  if (end.CutOff > 0) {
    std::fprintf(stderr,
                 "zizovez-measure: %s: %" PRId64
                 " trigger(s) too near the end: the search after it was cut "
                 "short and no pulse counted\n",
                 source.c_str(), end.CutOff);
  }
  // fputs adds no newline, so the histogram text must carry its own line ends.
  std::fputs(histogram.c_str(), stderr);
}

}  // namespace zizovez
