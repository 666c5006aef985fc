/*
 * Builds DelaySummary figures two ways: DelayStats from per-frame counts plus running moments, and
 * SummaryOf from a full list of delays. Both share SetInterval and the same MAD outlier rule.
 * StudentT975 feeds Ci95HalfWidth, which both the summaries and RunningMeansOf use for their 95 %
 * intervals. SummaryLine prints a summary as one line.
 */
#include "stats/Statistics.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/DelayEstimator.h"

namespace zizovez {

namespace {

// The standard error of the mean and its 95 % interval, from two pulses on.
void SetInterval(DelaySummary& s) {
  // With fewer than two pulses HasInterval stays false, and SummaryLine then leaves out the
  // interval and the robust figures.
  if (s.Count < 2) return;
  s.HasInterval = true;
  s.Sem = s.StdDev / std::sqrt(static_cast<double>(s.Count));
  const double half = Ci95HalfWidth(s.Count, s.StdDev);
  s.Ci95Low = s.Mean - half;
  s.Ci95High = s.Mean + half;
}

}  // namespace

double Ci95HalfWidth(std::int64_t count, double stdDev) {
  return StudentT975(count - 1) * (stdDev / std::sqrt(static_cast<double>(count)));
}

void Moments::Add(double value) {
  ++N;
  // Welford's step: the deviation is taken against the old mean and multiplied by the one against
  // the new mean. For values 1 then 3: Average goes 1, 2; M2 goes 0, 2·1 = 2; StdDev = √2.
  const double step = value - Average;
  Average += step / static_cast<double>(N);
  M2 += step * (value - Average);
}

double Moments::StdDev() const { return N > 1 ? std::sqrt(M2 / static_cast<double>(N - 1)) : 0.0; }

std::vector<MeanSoFar> RunningMeansOf(const std::vector<double>& values) {
  std::vector<MeanSoFar> running;
  running.reserve(values.size());
  Moments moments;
  for (const double v : values) {
    moments.Add(v);
    MeanSoFar m{moments.Count(), moments.Mean()};
    if (m.Count > 1) {
      const double half = Ci95HalfWidth(m.Count, moments.StdDev());
      m = MeanSoFar{m.Count, m.Mean, true, m.Mean - half, m.Mean + half};
    }
    running.push_back(m);
  }
  return running;
}

void DelayStats::Add(std::int32_t peakOffset) {
  // A negative offset is counted at 0. Counts grows so that its last index is the largest offset
  // seen.
  const auto at = static_cast<std::size_t>(peakOffset < 0 ? 0 : peakOffset);
  if (at >= Counts.size()) Counts.resize(at + 1, 0);
  ++Counts[at];
  // In the order the pulses come.
  Delays.Add(DelayMs(at));
}

std::size_t DelayStats::RankedOffset(std::int64_t rank) const {
  // Walks the counts, spending the rank on each. For Counts {0, 2, 1}, rank 2 passes offset 1 (its
  // two pulses take ranks 0 and 1) and lands on offset 2. A rank at or past the pulse count falls
  // through to 0.
  for (std::size_t offset = 0; offset < Counts.size(); ++offset) {
    if (rank < Counts[offset]) return offset;
    rank -= Counts[offset];
  }
  return 0;
}

double DelayStats::Ranked(std::int64_t rank) const { return DelayMs(static_cast<double>(RankedOffset(rank))); }

double StudentT975(std::int64_t freedom) {
  static const double table[] = {12.7062, 4.30265, 3.18245, 2.77645, 2.57058, 2.44691, 2.36462, 2.30600,
                                 2.26216, 2.22814, 2.20099, 2.17881, 2.16037, 2.14479, 2.13145, 2.11991,
                                 2.10982, 2.10092, 2.09302, 2.08596, 2.07961, 2.07387, 2.06866, 2.06390,
                                 2.05954, 2.05553, 2.05183, 2.04841, 2.04523, 2.04227};
  // Below one degree of freedom the t point is 0, so a half-width comes out as 0.
  if (freedom < 1) return 0.0;
  if (freedom <= 30) return table[freedom - 1];
  // Beyond the table, the Cornish-Fisher expansion about the normal point:
  // within 1e-5 of the exact value from 31 degrees of freedom on.
  const double z = 1.959963985;
  const double v = static_cast<double>(freedom);
  const double z3 = z * z * z, z5 = z3 * z * z, z7 = z5 * z * z;
  return z + (z3 + z) / (4 * v) + (5 * z5 + 16 * z3 + 3 * z) / (96 * v * v) +
         (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / (384 * v * v * v);
}

DelaySummary DelayStats::Summary() const {
  DelaySummary s;
  const std::int64_t n = Delays.Count();
  s.Count = n;
  if (n == 0) return s;
  s.Mean = Delays.Mean();
  s.StdDev = Delays.StdDev();
  s.Min = Ranked(0);
  s.Max = Ranked(n - 1);
  s.Median = n % 2 == 1 ? Ranked(n / 2) : 0.5 * (Ranked(n / 2 - 1) + Ranked(n / 2));
  SetInterval(s);
  // The MAD from the counts: the deviations of whole frames from the median,
  // ranked, without keeping a list.
  const double frame = DelayMs(1.0) - DelayMs(0.0);
  std::vector<std::int64_t> byDeviation;  // pulses by twice their deviation in frames
  const double medianFrames = n % 2 == 1 ? static_cast<double>(RankedOffset(n / 2))
                                         : 0.5 * static_cast<double>(RankedOffset(n / 2 - 1) + RankedOffset(n / 2));
  for (std::size_t o = 0; o < Counts.size(); ++o) {
    if (Counts[o] == 0) continue;
    const auto twice = static_cast<std::size_t>(std::llround(2 * std::fabs(static_cast<double>(o) - medianFrames)));
    if (twice >= byDeviation.size()) byDeviation.resize(twice + 1, 0);
    byDeviation[twice] += Counts[o];
  }
  const auto deviationRanked = [&](std::int64_t rank) {
    for (std::size_t d = 0; d < byDeviation.size(); ++d) {
      if (rank < byDeviation[d]) return static_cast<double>(d) / 2 * frame;
      rank -= byDeviation[d];
    }
    return 0.0;
  };
  s.Mad = n % 2 == 1 ? deviationRanked(n / 2) : 0.5 * (deviationRanked(n / 2 - 1) + deviationRanked(n / 2));
  // With a MAD of 0 the limit is 0, and every pulse off the median counts as an outlier. The 1e-12
  // keeps a deviation equal to the limit from counting through rounding.
  const double limit = OutlierMads * 1.4826 * s.Mad;
  for (std::size_t d = 0; d < byDeviation.size(); ++d) {
    if (static_cast<double>(d) / 2 * frame > limit + 1e-12) s.Outliers += byDeviation[d];
  }
  return s;
}

double MedianOf(std::vector<double> values) {
  const std::size_t mid = values.size() / 2;
  // After nth_element no earlier element is greater than values[mid], so the lower middle of an
  // even count is the largest of the first half. For {4, 1, 3, 2}, values[2] is 3, the first
  // half's largest is 2, and the median is 2.5.
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  const double upper = values[mid];
  if (values.size() % 2 != 0) return upper;
  return 0.5 * (upper + *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid)));
}

DelaySummary SummaryOf(std::vector<double> d) {
  DelaySummary s;
  s.Count = static_cast<std::int64_t>(d.size());
  if (d.empty()) return s;
  Moments moments;
  for (const double x : d) moments.Add(x);
  s.Mean = moments.Mean();
  s.StdDev = moments.StdDev();
  // MedianOf takes its own copy, so d is still intact for min and max. After those, d is reused
  // for the absolute deviations that give the MAD and the outliers.
  s.Median = MedianOf(d);
  const auto [least, most] = std::minmax_element(d.begin(), d.end());
  s.Min = *least;
  s.Max = *most;
  SetInterval(s);
  for (double& x : d) x = std::fabs(x - s.Median);
  s.Mad = MedianOf(d);
  const double limit = OutlierMads * 1.4826 * s.Mad;
  for (const double x : d) {
    if (x > limit + 1e-12) ++s.Outliers;
  }
  return s;
}

std::string SummaryLine(const DelaySummary& s) {
  char line[256];
  if (s.Count == 0) {
    std::snprintf(line, sizeof line, "0 pulses");
  } else if (!s.HasInterval) {
    std::snprintf(line, sizeof line,
                  "%" PRId64 " pulses, mean %.6f ms, std dev %.6f ms, min %.6f ms, max %.6f ms, median %.6f ms",
                  s.Count, s.Mean, s.StdDev, s.Min, s.Max, s.Median);
  } else {
    // The ± figure is Ci95High − Mean, the half-width. A line longer than the buffer is cut short
    // by snprintf.
    std::snprintf(line, sizeof line,
                  "%" PRId64
                  " pulses, mean %.6f \u00B1 %.6f ms (95 %%), std dev %.6f ms, min %.6f ms, max %.6f ms, "
                  "median %.6f ms, MAD %.6f ms, %" PRId64 " outlier(s)",
                  s.Count, s.Mean, s.Ci95High - s.Mean, s.StdDev, s.Min, s.Max, s.Median, s.Mad, s.Outliers);
  }
  return line;
}

}  // namespace zizovez
