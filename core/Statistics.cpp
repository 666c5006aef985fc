/*
 * Summarises delays from a table of pulse counts per whole peak offset, which gives the minimum,
 * maximum and median by rank, while a running mean and a running sum of squared deviations give
 * the mean and the spread.
 */
#include "Statistics.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "DelayEstimator.h"

namespace zizovez {

void DelayStats::Add(std::int32_t peakOffset) {
  // Negative offsets are counted at offset 0.
  const auto at = static_cast<std::size_t>(peakOffset < 0 ? 0 : peakOffset);
  if (at >= Counts.size()) Counts.resize(at + 1, 0);
  ++Counts[at];
  // Welford's steps, in the order the pulses come: steady over many pulses.
  const double d = DelayMs(at);
  ++N;
  const double step = d - Mean;
  Mean += step / static_cast<double>(N);
  M2 += step * (d - Mean);
}

double DelayStats::Ranked(std::int64_t rank) const {
  for (std::size_t offset = 0; offset < Counts.size(); ++offset) {
    // Walks the table, taking each offset's count off the rank: with counts 0, 2, 1, rank 2
    // reaches offset 2.
    if (rank < Counts[offset]) return DelayMs(static_cast<double>(offset));
    rank -= Counts[offset];
  }
  return 0.0;
}

DelaySummary DelayStats::Summary() const {
  DelaySummary s;
  s.Count = N;
  if (N == 0) return s;
  s.Mean = Mean;
  s.StdDev = N > 1 ? std::sqrt(M2 / static_cast<double>(N - 1)) : 0.0;
  s.Min = Ranked(0);
  s.Max = Ranked(N - 1);
  // For an even count, the median is the mean of the two middle ranks.
  s.Median = N % 2 == 1 ? Ranked(N / 2) : 0.5 * (Ranked(N / 2 - 1) + Ranked(N / 2));
  return s;
}

std::string SummaryLine(const DelaySummary& s) {
  char line[256];
  if (s.Count == 0) {
    std::snprintf(line, sizeof line, "0 pulses");
  } else {
    std::snprintf(line, sizeof line,
                  "%" PRId64 " pulses, mean %.6f ms, std dev %.6f ms, min %.6f ms, max %.6f ms, median %.6f ms",
                  s.Count, s.Mean, s.StdDev, s.Min, s.Max, s.Median);
  }
  return line;
}

}  // namespace zizovez
