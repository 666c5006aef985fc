/*
 * Fits delay against time by least squares, updating running means and co-moments pulse by pulse;
 * time is in hours, so the slope comes out in ms per hour.
 */
#include "Trend.h"

#include <cmath>

#include "Statistics.h"

namespace zizovez {

void DelayTrend::Add(double timeS, double delayMs) {
  const double t = timeS / 3600.0;
  ++N;
  const double dt = t - MeanT;
  const double dd = delayMs - MeanD;
  MeanT += dt / static_cast<double>(N);
  MeanD += dd / static_cast<double>(N);
  Stt += dt * (t - MeanT);
  Std += dt * (delayMs - MeanD);
  Sdd += dd * (delayMs - MeanD);
}

Drift DelayTrend::Slope() const {
  Drift d;
  if (N < 3 || !(Stt > 0.0)) return d;
  d.Known = true;
  d.MsPerHour = Std / Stt;
  // The residuals' variance about the line, and the slope's standard error.
  const double residual = std::fmax(0.0, Sdd - d.MsPerHour * Std) / static_cast<double>(N - 2);
  const double half = StudentT975(N - 2) * std::sqrt(residual / Stt);
  d.Ci95Low = d.MsPerHour - half;
  d.Ci95High = d.MsPerHour + half;
  return d;
}

}  // namespace zizovez
