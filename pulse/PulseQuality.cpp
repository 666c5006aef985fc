/*
 * Turns a pulse's detector magnitudes and envelope timing into flags, keeps a median of recent
 * widths, and places a peak between frames. Classify and JudgeEnvelope return the first failing
 * check in a fixed order, with comparisons negated so a NaN fails them.
 */
#include "pulse/PulseQuality.h"

#include <algorithm>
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
    case PulseFlag::Late: return "late";
    case PulseFlag::Clipped: return "clipped";
    case PulseFlag::Misshapen: return "misshapen";
    case PulseFlag::Noisy: return "noisy";
  }
  return "?";
}

PulseFlag Classify(const PulseEvent& p) {
  // Negated so a NaN magnitude also counts as silent.
  if (!(p.PeakMag > 0.0f)) return PulseFlag::Silent;
  if (!(p.TriggerStep >= MinTriggerStep)) return PulseFlag::Faint;
  if (!(p.PeakMag > WeakRatio * p.LevelBefore)) return PulseFlag::Weak;
  // FinePeakPos uses this same edge test and keeps the whole frame there.
  if (p.PeakOffset <= 1 || p.PeakOffset >= p.LastSearched) return PulseFlag::Edge;
  return PulseFlag::Ok;
}

void TypicalWidth::Add(double width) {
  Widths[static_cast<std::size_t>(Next)] = width;
  // Next wraps at Kept, so the 32nd width overwrites the first; Count stops at Kept.
  Next = (Next + 1) % Kept;
  Count = std::min(Count + 1, Kept);
}

double TypicalWidth::Width() const {
  if (Count < Needed) return 0.0;
  // The middle one in order: where a full sort would put it, at a fraction
  // of the cost (it is asked for every pulse).
  std::array<double, Kept> sorted = Widths;
  // Only the first Count slots hold widths; for an even Count this is the upper middle one, e.g.
  // Count 8 gives the fifth smallest.
  std::nth_element(sorted.begin(), sorted.begin() + Count / 2, sorted.begin() + Count);
  return sorted[static_cast<std::size_t>(Count / 2)];
}

PulseFlag JudgeEnvelope(const PulseTiming& t, double delaySdMs, double typicalWidth) {
  // A clear peak after the search that passed over it is what matters most.
  if (t.LaterPeak > t.Peak && t.LaterPeak > WeakRatio * t.LevelBefore) return PulseFlag::Late;
  if (!(t.Peak > WeakRatio * t.LevelBefore)) return PulseFlag::Weak;
  if (t.OnEdge) return PulseFlag::Edge;
  if (t.MultiPeak) return PulseFlag::MultiPeak;
  if (t.FullScale) return PulseFlag::Clipped;
  if (!t.Found || (t.Asymmetry > AsymmetryRatio && t.AsymmetryShare > AsymmetryShare)) return PulseFlag::Misshapen;
  // The allowed lean is the larger of the two: LeanSd 0.1 allows 0.3 frames, LeanSd 0.02 still
  // allows 0.15.
  if (t.LeanSd >= 0.0 && !(std::fabs(t.Lean) <= std::max(LeanLimit, LeanSds * t.LeanSd))) return PulseFlag::Misshapen;
  // With a typical width of 10 frames, widths from 6 to 14 pass.
  if (typicalWidth > 0.0 && !(std::fabs(t.Width - typicalWidth) <= WidthTolerance * typicalWidth)) {
    return PulseFlag::Misshapen;
  }
  if (!(delaySdMs <= MaxDelaySdMs)) return PulseFlag::Noisy;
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
  // Only a parabola opening downward has a peak to interpolate.
  if (!(curvature < 0.0)) return whole;
  // With logs 0, 1, 0.5 the curvature is -1.5 and the offset 0.17 frames toward the later
  // neighbour.
  const double offset = 0.5 * (a - c) / curvature;
  return whole + std::fmax(-0.5, std::fmin(0.5, offset));
}

}  // namespace zizovez
