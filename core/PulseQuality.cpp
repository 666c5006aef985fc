/*
 * Names each flag for the reports, grades a pulse by checks taken in a fixed order, and places its
 * peak between frames.
 */
#include "PulseQuality.h"

#include <cmath>

namespace zizovez {

const char* FlagName(PulseFlag flag) {
  switch (flag) {
    case PulseFlag::Ok: return "ok";
    case PulseFlag::Faint: return "faint";
    case PulseFlag::Weak: return "weak";
    case PulseFlag::Edge: return "edge";
    case PulseFlag::Silent: return "silent";
    case PulseFlag::MultiPeak: return "multipeak";
    case PulseFlag::Inverted: return "inverted";
  }
  return "?";
}

PulseFlag Classify(const PulseEvent& p) {
  // The checks are negated comparisons, so a NaN fails them; the first failing check decides, so a
  // silent pulse is never also reported faint or weak.
  if (!(p.PeakMag > 0.0f)) return PulseFlag::Silent;
  if (!(p.TriggerStep >= MinTriggerStep)) return PulseFlag::Faint;
  if (!(p.PeakMag > WeakRatio * p.LevelBefore)) return PulseFlag::Weak;
  if (p.PeakOffset <= 1 || p.PeakOffset >= p.LastSearched) return PulseFlag::Edge;
  return PulseFlag::Ok;
}

double FinePeakPos(const PulseEvent& p) {
  const double whole = p.PeakOffset;
  if (p.PeakOffset <= 1 || p.PeakOffset >= p.LastSearched || !(p.MagBefore > 0.0f) || !(p.MagAfter > 0.0f)) {
    return whole;
  }
  const double a = std::log(static_cast<double>(p.MagBefore));
  const double b = std::log(static_cast<double>(p.PeakMag));
  const double c = std::log(static_cast<double>(p.MagAfter));
  const double curvature = a - 2 * b + c;
  if (!(curvature < 0.0)) return whole;
  // This is the vertex of the parabola through (-1, a), (0, b), (1, c); with magnitudes 1, 4, 2 it
  // lies about 0.17 frames after the peak frame.
  const double offset = 0.5 * (a - c) / curvature;
  return whole + std::fmax(-0.5, std::fmin(0.5, offset));
}

}  // namespace zizovez
