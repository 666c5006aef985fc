// The statistics of a run's delays, in memory that does not grow with the
// number of pulses: a delay is a whole number of frames, so a count per
// frame offset gives the exact median, and the mean and spread are kept as
// they come.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zizovez {

// Count, mean, sample standard deviation, minimum, maximum and median, in
// ms; the uncertainty of the mean; and the robust figures.
struct DelaySummary {
  std::int64_t Count = 0;
  double Mean = 0.0;
  double StdDev = 0.0;
  double Min = 0.0;
  double Max = 0.0;
  double Median = 0.0;
  // The standard error of the mean and its 95 % interval (Student t with
  // Count - 1 degrees of freedom); only from two pulses on.
  bool HasInterval = false;
  double Sem = 0.0;
  double Ci95Low = 0.0;
  double Ci95High = 0.0;
  // The median absolute deviation from the median, and the pulses more than
  // OutlierMads scaled MADs (1.4826 MAD) from the median.
  double Mad = 0.0;
  std::int64_t Outliers = 0;
};

inline constexpr double OutlierMads = 5.0;

// The 97.5 % point of Student's t with `freedom` degrees of freedom.
double StudentT975(std::int64_t freedom);

// Half the width of the 95 % interval of a mean of `count` values (two or
// more) with this sample standard deviation: Student t with count - 1
// degrees of freedom times the standard error.
double Ci95HalfWidth(std::int64_t count, double stdDev);

// The count, mean and sample standard deviation of values as they come, by
// Welford's steps: steady over many values.
class Moments {
 public:
  void Add(double value);
  std::int64_t Count() const { return N; }
  double Mean() const { return Average; }
  // 0 below two values.
  double StdDev() const;

 private:
  std::int64_t N = 0;
  double Average = 0.0;
  double M2 = 0.0;  // sum of squared deviations from the mean
};

// The mean of the values so far, with its 95 % interval from two values on
// (the same interval as a DelaySummary's).
struct MeanSoFar {
  std::int64_t Count = 0;
  double Mean = 0.0;
  bool HasInterval = false;
  double Ci95Low = 0.0;
  double Ci95High = 0.0;
};

// The running mean of `values`: one MeanSoFar after each of them, in order.
std::vector<MeanSoFar> RunningMeansOf(const std::vector<double>& values);

class DelayStats {
 public:
  // A pulse whose peak lay `peakOffset` (0 or more) frames after its trigger.
  void Add(std::int32_t peakOffset);
  DelaySummary Summary() const;
  std::int64_t Count() const { return Delays.Count(); }
  // Pulses by peak offset, from offset 0.
  const std::vector<std::int64_t>& ByOffset() const { return Counts; }

 private:
  // The peak offset and the delay of the pulse with this rank (0: the shortest).
  std::size_t RankedOffset(std::int64_t rank) const;
  double Ranked(std::int64_t rank) const;

  std::vector<std::int64_t> Counts;
  Moments Delays;  // of the pulses' delays, in ms
};

// The median of a list of values (not empty).
double MedianOf(std::vector<double> values);

// The same figures of delays known between frames (each pulse's own), from
// the list of them: exact, with the median and MAD of the values themselves.
DelaySummary SummaryOf(std::vector<double> delaysMs);

// "12 pulses, mean 1.088435 ± 0.000000 ms (95 %), std dev 0.000000 ms, min ... ms, max ... ms,
// median ... ms, MAD ... ms, 0 outlier(s)"; without the interval and the
// robust figures for a single pulse.
std::string SummaryLine(const DelaySummary& summary);

}  // namespace zizovez
