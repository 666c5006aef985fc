// A sample-rate converter for tests: a Kaiser-windowed sinc evaluated at
// every output instant, passing to 0.45 of the lower rate, linear phase
// (centred on each output instant, so that it delays nothing).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "signals/Kaiser.h"

namespace zizovez::test {

// `x` at rate `from` as the same signal at rate `to`, output sample m at
// time (m + `phase`) / to: a converter's output grid need not meet its input's. The kernel is tabulated at 1/1024 of an
// input sample and read between its entries on a straight line.
inline std::vector<double> Resample(const std::vector<double>& x, double from, double to, double phase = 0.0) {
  constexpr double Pi = 3.14159265358979323846;
  constexpr int Steps = 1024;                         // table entries per input sample
  const double cutoff = 0.475 * std::fmin(from, to);  // Hz, half way through the transition
  const double reach = 24.0 / std::fmin(from, to);    // seconds either side
  const double beta = 8.0;
  const auto entries = static_cast<std::int64_t>(std::ceil(reach * from * Steps)) + 2;
  std::vector<double> table(static_cast<std::size_t>(entries));
  for (std::int64_t k = 0; k < entries; ++k) {
    const double tau = static_cast<double>(k) / (from * Steps);
    const double arg = 2.0 * cutoff * tau;
    const double sinc = arg == 0.0 ? 1.0 : std::sin(Pi * arg) / (Pi * arg);
    const double r = std::fmin(1.0, tau / reach);
    table[static_cast<std::size_t>(k)] =
        (2.0 * cutoff / from) * sinc * BesselI0(beta * std::sqrt(1.0 - r * r)) / BesselI0(beta);
  }
  const auto kernel = [&](double tau) {
    const double at = std::fabs(tau) * from * Steps;
    const auto k = static_cast<std::int64_t>(at);
    if (k + 1 >= entries) return 0.0;
    const double f = at - static_cast<double>(k);
    return table[static_cast<std::size_t>(k)] * (1.0 - f) + table[static_cast<std::size_t>(k + 1)] * f;
  };
  const auto count = static_cast<std::int64_t>(static_cast<double>(x.size()) * to / from);
  std::vector<double> y(static_cast<std::size_t>(count), 0.0);
  for (std::int64_t m = 0; m < count; ++m) {
    const double t = (static_cast<double>(m) + phase) / to;
    const auto first = static_cast<std::int64_t>(std::ceil((t - reach) * from));
    const auto last = static_cast<std::int64_t>(std::floor((t + reach) * from));
    double sum = 0.0;
    for (std::int64_t n = std::max<std::int64_t>(0, first); n <= last && n < static_cast<std::int64_t>(x.size()); ++n) {
      sum += x[static_cast<std::size_t>(n)] * kernel(t - static_cast<double>(n) / from);
    }
    y[static_cast<std::size_t>(m)] = sum;
  }
  return y;
}

}  // namespace zizovez::test
