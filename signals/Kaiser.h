// The Kaiser window's Bessel function, for the filters that make and
// convert test recordings.
#pragma once

namespace zizovez {

// The modified Bessel function of the first kind, order 0, by its series.
inline double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

}  // namespace zizovez
