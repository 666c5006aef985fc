/*
 * Gathers a run's pulses into counts. Every pulse adds its peak offset to the all-pulses frame
 * counts and one to its flag's tally, while only ok pulses pass their time and between-frames
 * delay to the step finder. The calibration offset comes off whole-frame figures on the way out.
 */
#include "stats/PulseLog.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "engine/DelayEstimator.h"

namespace zizovez {

void PulseLog::Add(const PulseRecord& p) {
  AllPulses.Add(p.PeakOffset);
  ++Flags[static_cast<std::size_t>(p.Flag)];
  if (p.Flag == PulseFlag::Ok) {
    OkChanges.Add(p.TimeS, p.DelayFineMs);
  }
}

DelayCourse PulseLog::OkCourse() const { return OkChanges.Fit(); }

std::vector<double> PulseLog::OkDelaysMs() const { return OkChanges.DelaysMs(); }

double PulseLog::WholeFramesMs(std::int64_t peakOffset) const {
  return DelayMs(static_cast<double>(peakOffset)) - OffsetMs;
}

// Only location figures move. StdDev, Sem and Mad are differences of delays, so they stay as they
// are, and an empty summary keeps its zeros.
DelaySummary PulseLog::Shifted(DelaySummary s) const {
  if (s.Count == 0) return s;
  for (double* v : {&s.Mean, &s.Min, &s.Max, &s.Median, &s.Ci95Low, &s.Ci95High}) *v -= OffsetMs;
  return s;
}

std::string PulseLog::Histogram() const {
  const std::vector<std::int64_t>& byOffset = AllPulses.ByOffset();
  if (AllPulses.Count() == 0) return "";
  std::int64_t lo = 0;
  while (byOffset[static_cast<std::size_t>(lo)] == 0) ++lo;
  // The last count is never zero, since the vector only grows to hold an offset being added; so lo
  // stops inside it.
  const auto hi = static_cast<std::int64_t>(byOffset.size()) - 1;
  // One bar per frame of delay, or per group of frames when they would make
  // more than 40 bars.
  const std::int64_t width = (hi - lo + 40) / 40;
  std::vector<std::int64_t> counts(static_cast<std::size_t>((hi - lo) / width + 1), 0);
  for (std::int64_t o = lo; o <= hi; ++o)
    counts[static_cast<std::size_t>((o - lo) / width)] += byOffset[static_cast<std::size_t>(o)];
  const std::int64_t most = *std::max_element(counts.begin(), counts.end());
  std::string text;
  char line[128];
  for (std::int64_t bin = 0; bin <= (hi - lo) / width; ++bin) {
    const std::int64_t n = counts[static_cast<std::size_t>(bin)];
    // Rounded up: the fullest bin gets 40 '#', any nonzero bin at least one, an empty bin none.
    const auto bar = static_cast<std::size_t>((n * 40 + most - 1) / most);
    std::snprintf(line, sizeof line, "%10.3f ms %6" PRId64 " ", WholeFramesMs(lo + bin * width), n);
    text += line + std::string(bar, '#') + "\n";
  }
  return text;
}

}  // namespace zizovez
