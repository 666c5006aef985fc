#include "Steps.h"

#include <algorithm>
#include <cmath>

namespace zizovez {
namespace {

double Median(std::vector<double> values) {
  const std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  const double upper = values[mid];
  if (values.size() % 2 != 0) return upper;
  return 0.5 * (upper + *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid)));
}

}  // namespace

void StepFinder::Add(double timeS, double delayMs) {
  if (Times.empty()) {
    FirstTime = timeS;
    FirstDelay = delayMs;
  }
  Times.push_back(static_cast<float>(timeS - FirstTime));
  Delays.push_back(static_cast<float>(delayMs - FirstDelay));
}

std::vector<DelayStep> StepFinder::Steps(double msPerHour) const {
  const auto n = static_cast<std::ptrdiff_t>(Delays.size());
  const std::ptrdiff_t w = StepWindow;
  std::vector<DelayStep> steps;
  if (n < 2 * w) return steps;
  const double perSecond = std::isfinite(msPerHour) ? msPerHour / 3600.0 : 0.0;
  const auto at = [&](std::ptrdiff_t i) { return static_cast<std::size_t>(i); };

  // The noise of one pulse: from successive differences, whose MAD is
  // sqrt(2) times that of the pulses themselves.
  std::vector<double> differences;
  differences.reserve(at(n - 1));
  for (std::ptrdiff_t i = 1; i < n; ++i) differences.push_back(static_cast<double>(Delays[at(i)]) - Delays[at(i - 1)]);
  const double centre = Median(differences);
  for (double& d : differences) d = std::fabs(d - centre);
  const double sigma = 1.4826 * Median(differences) / std::sqrt(2.0);
  // The median of w pulses varies 1.2533 / sqrt(w) as much as one pulse; the
  // difference of two such medians sqrt(2) times more. A run without any
  // noise (all delays the same but at steps) still has its steps found.
  const double limit = StepThreshold * std::max(sigma, 1e-6) * 1.2533 * std::sqrt(2.0 / static_cast<double>(w));

  // The drift-corrected difference of the medians after and before each pulse k.
  std::vector<double> change(at(n), 0.0);
  std::vector<double> side(at(w));
  for (std::ptrdiff_t k = w; k + w <= n; ++k) {
    for (std::ptrdiff_t i = 0; i < w; ++i) side[at(i)] = Delays[at(k - w + i)] - perSecond * Times[at(k - w + i)];
    const double before = Median(side);
    for (std::ptrdiff_t i = 0; i < w; ++i) side[at(i)] = Delays[at(k + i)] - perSecond * Times[at(k + i)];
    change[at(k)] = Median(side) - before;
  }
  // The largest changes beyond the limit, each the only one within a window.
  std::vector<std::ptrdiff_t> found;
  std::vector<bool> taken(at(n), false);
  for (;;) {
    std::ptrdiff_t best = -1;
    for (std::ptrdiff_t k = w; k + w <= n; ++k) {
      if (!taken[at(k)] && std::fabs(change[at(k)]) > limit && (best < 0 || std::fabs(change[at(k)]) > std::fabs(change[at(best)]))) {
        best = k;
      }
    }
    if (best < 0) break;
    found.push_back(best);
    for (std::ptrdiff_t k = std::max<std::ptrdiff_t>(0, best - w); k < std::min(n, best + w + 1); ++k) taken[at(k)] = true;
  }
  // The medians place a step only to within half a window; within the
  // window, it lies where splitting the pulses in two leaves the least
  // squared deviation from the two sides' means.
  for (std::ptrdiff_t& k : found) {
    const std::ptrdiff_t begin = k - w;
    const std::ptrdiff_t end = std::min(n, k + w);
    std::vector<double> sum(1, 0.0), squares(1, 0.0);
    for (std::ptrdiff_t i = begin; i < end; ++i) {
      const double v = Delays[at(i)] - perSecond * Times[at(i)];
      sum.push_back(sum.back() + v);
      squares.push_back(squares.back() + v * v);
    }
    const auto deviation = [&](std::size_t from, std::size_t to) {
      const double s1 = sum[to] - sum[from];
      return squares[to] - squares[from] - s1 * s1 / static_cast<double>(to - from);
    };
    const std::size_t all = sum.size() - 1;
    std::size_t best = at(k - begin);
    double least = deviation(0, best) + deviation(best, all);
    for (std::size_t j = 1; j < all; ++j) {
      const double split = deviation(0, j) + deviation(j, all);
      if (split < least) {
        least = split;
        best = j;
      }
    }
    k = begin + static_cast<std::ptrdiff_t>(best);
  }
  std::sort(found.begin(), found.end());
  for (std::size_t s = 0; s < found.size(); ++s) {
    const std::ptrdiff_t begin = s == 0 ? 0 : found[s - 1];
    const std::ptrdiff_t end = s + 1 == found.size() ? n : found[s + 1];
    const std::ptrdiff_t k = found[s];
    DelayStep step;
    step.TimeS = FirstTime + Times[at(k)];
    step.BeforeMs = FirstDelay + Median(std::vector<double>(Delays.begin() + begin, Delays.begin() + k));
    step.AfterMs = FirstDelay + Median(std::vector<double>(Delays.begin() + k, Delays.begin() + end));
    steps.push_back(step);
  }
  return steps;
}

}  // namespace zizovez
