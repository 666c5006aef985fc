#include "stats/Steps.h"

#include <algorithm>
#include <cmath>

#include "stats/Statistics.h"

namespace zizovez {
namespace {

// Sums of values and of their squares from the start, for the squared
// deviation of any stretch from its mean in constant time.
class Sums {
 public:
  explicit Sums(const std::vector<double>& v) : Sum(v.size() + 1, 0.0), Squares(v.size() + 1, 0.0) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      Sum[i + 1] = Sum[i] + v[i];
      Squares[i + 1] = Squares[i] + v[i] * v[i];
    }
  }
  double Deviation(std::size_t from, std::size_t to) const {
    const double s = Sum[to] - Sum[from];
    return std::max(0.0, Squares[to] - Squares[from] - s * s / static_cast<double>(to - from));
  }

 private:
  std::vector<double> Sum, Squares;
};

// Splits [0, n) where a split lowers the deviation by more than `least`,
// and each part again; returns the starts of the segments after the first.
std::vector<std::size_t> Split(const Sums& sums, std::size_t n, double least) {
  const std::size_t m = MinSegmentPulses;
  std::vector<std::size_t> cuts;
  std::vector<std::pair<std::size_t, std::size_t>> open{{0, n}};
  while (!open.empty()) {
    const auto [from, to] = open.back();
    open.pop_back();
    if (to - from < 2 * m) continue;
    const double whole = sums.Deviation(from, to);
    std::size_t best = 0;
    double gain = least;
    for (std::size_t k = from + m; k + m <= to; ++k) {
      const double g = whole - sums.Deviation(from, k) - sums.Deviation(k, to);
      if (g > gain) {
        gain = g;
        best = k;
      }
    }
    if (best == 0) continue;
    cuts.push_back(best);
    open.emplace_back(from, best);
    open.emplace_back(best, to);
  }
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

// The common slope of `y` against `t` with one level for each segment, and
// the squared deviations of `t` within them.
double CommonSlope(const std::vector<double>& t, const std::vector<double>& y, const std::vector<std::size_t>& cuts,
                   double& stt, double& sty) {
  stt = sty = 0.0;
  std::size_t from = 0;
  for (std::size_t s = 0; s <= cuts.size(); ++s) {
    const std::size_t to = s < cuts.size() ? cuts[s] : t.size();
    double mt = 0.0, my = 0.0;
    for (std::size_t i = from; i < to; ++i) {
      mt += t[i];
      my += y[i];
    }
    mt /= static_cast<double>(to - from);
    my /= static_cast<double>(to - from);
    for (std::size_t i = from; i < to; ++i) {
      stt += (t[i] - mt) * (t[i] - mt);
      sty += (t[i] - mt) * (y[i] - my);
    }
    from = to;
  }
  return stt > 0.0 ? sty / stt : 0.0;
}

}  // namespace

std::vector<double> StepFinder::DelaysMs() const {
  std::vector<double> delays(Delays.size());
  for (std::size_t i = 0; i < Delays.size(); ++i) delays[i] = FirstDelay + static_cast<double>(Delays[i]);
  return delays;
}

void StepFinder::Add(double timeS, double delayMs) {
  if (Times.empty()) {
    FirstTime = timeS;
    FirstDelay = delayMs;
  }
  Times.push_back(static_cast<float>(timeS - FirstTime));
  Delays.push_back(static_cast<float>(delayMs - FirstDelay));
}

DelayCourse StepFinder::Fit() const {
  DelayCourse course;
  const std::size_t n = Delays.size();
  if (n < 3) return course;
  std::vector<double> t(n), y(n);
  for (std::size_t i = 0; i < n; ++i) {
    t[i] = Times[i] / 3600.0;  // hours
    y[i] = Delays[i];
  }
  std::vector<std::size_t> cuts;
  std::vector<double> kept(y);  // the delays, outliers taken in
  double stt = 0.0, sty = 0.0;
  double slope = CommonSlope(t, y, cuts, stt, sty);
  if (!(stt > 0.0)) return course;

  if (n >= static_cast<std::size_t>(MinStepPulses)) {
    // The noise of one pulse: from successive differences, whose MAD is
    // sqrt(2) times that of the pulses themselves, or from the pulses' MAD
    // about the median of their neighbours (four either side) where that is
    // larger: delays that repeat a pattern (0.5, 1, 1.5, 2 ms, ...) have
    // differences that are mostly equal, and would pass for steps everywhere.
    // A run without noise (all delays the same but at steps) still has its
    // steps found.
    std::vector<double> spread(n - 1), near;
    for (std::size_t i = 1; i < n; ++i) spread[i - 1] = y[i] - y[i - 1];
    const double centre = MedianOf(spread);
    for (double& d : spread) d = std::fabs(d - centre);
    const double fromDifferences = 1.4826 * MedianOf(spread) / std::sqrt(2.0);
    spread.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t from = i >= 4 ? i - 4 : 0;
      near.assign(y.begin() + static_cast<std::ptrdiff_t>(from),
                  y.begin() + static_cast<std::ptrdiff_t>(std::min(n, i + 5)));
      spread[i] = std::fabs(y[i] - MedianOf(near));
    }
    const double sigma = std::max({fromDifferences, 1.4826 * MedianOf(spread), 1e-6});
    spread = std::vector<double>();
    const double least = StepPenalty * std::log(static_cast<double>(n)) * sigma * sigma;
    std::vector<double> level(n);
    for (int round = 0; round < 8; ++round) {
      // The delays less the drift; one further than 5 sigma from the median
      // of its neighbours (four either side) is taken as that median.
      for (std::size_t i = 0; i < n; ++i) level[i] = y[i] - slope * t[i];
      std::vector<double> drawn(level);
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t from = i >= 4 ? i - 4 : 0;
        near.assign(level.begin() + static_cast<std::ptrdiff_t>(from),
                    level.begin() + static_cast<std::ptrdiff_t>(std::min(n, i + 5)));
        const double m = MedianOf(near);
        if (std::fabs(level[i] - m) > 5.0 * sigma) drawn[i] = m;
      }
      std::vector<std::size_t> found = Split(Sums(drawn), n, least);
      for (std::size_t i = 0; i < n; ++i) kept[i] = drawn[i] + slope * t[i];
      slope = CommonSlope(t, kept, found, stt, sty);
      if (found == cuts) break;
      cuts = std::move(found);
    }
    // Each step's levels either side: the median of its segment with the
    // drift taken off, at the time of the step.
    for (std::size_t s = 0; s < cuts.size(); ++s) {
      const std::size_t from = s == 0 ? 0 : cuts[s - 1];
      const std::size_t to = s + 1 == cuts.size() ? n : cuts[s + 1];
      const auto levels = [&](std::size_t a, std::size_t b) {
        std::vector<double> v;
        for (std::size_t i = a; i < b; ++i) v.push_back(kept[i] - slope * t[i]);
        return MedianOf(std::move(v)) + slope * t[cuts[s]];
      };
      DelayStep step;
      step.TimeS = FirstTime + Times[cuts[s]];
      step.BeforeMs = FirstDelay + levels(from, cuts[s]);
      step.AfterMs = FirstDelay + levels(cuts[s], to);
      course.Steps.push_back(step);
    }
  }
  if (!(stt > 0.0)) return course;
  // The segments' lines, and the slope's interval from the deviations about them.
  double residual = 0.0;
  {
    std::size_t from = 0;
    for (std::size_t s = 0; s <= cuts.size(); ++s) {
      const std::size_t to = s < cuts.size() ? cuts[s] : n;
      double mean = 0.0;
      for (std::size_t i = from; i < to; ++i) mean += kept[i] - slope * t[i];
      mean /= static_cast<double>(to - from);
      for (std::size_t i = from; i < to; ++i)
        residual += (kept[i] - slope * t[i] - mean) * (kept[i] - slope * t[i] - mean);
      course.Segments.push_back(DelaySegment{FirstTime + Times[from], FirstTime + Times[to - 1],
                                             FirstDelay + mean + slope * t[from],
                                             FirstDelay + mean + slope * t[to - 1]});
      from = to;
    }
  }
  const auto dof = static_cast<std::int64_t>(n) - static_cast<std::int64_t>(cuts.size()) - 2;
  if (dof < 1) {
    course.Segments.clear();
    return course;
  }
  const double half = StudentT975(dof) * std::sqrt(residual / static_cast<double>(dof) / stt);
  course.Slope = Drift{true, slope, slope - half, slope + half};
  return course;
}

}  // namespace zizovez
