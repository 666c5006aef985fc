// How far a pulse's delay can be trusted, and its delay between frames.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine/BlockAnalyser.h"
#include "pulse/EnvelopeTimer.h"
#include "trigger/EdgeFinder.h"

namespace zizovez {

enum class PulseFlag {
  Ok,
  Faint,   // the trigger's step is too small to be a real edge
  Weak,    // the peak is not clearly above the audio's level before the trigger
  Edge,    // the peak lies on the first or last frame searched
  Silent,  // no magnitude above zero: the delay means nothing
  // Otherwise ok, but the envelope has a second, separate peak at least half
  // the highest in the search: an echo or a second path.
  MultiPeak,
  // The trigger line looks the other way round: this edge ends a short
  // pulse the other way, which was the event (see TriggerWatch).
  Inverted,
  // The envelope rises higher, and clear of the level before, soon after
  // the search ends: the pulse comes later than the search reaches.
  Late,
  // The audio reaches full scale within the pulse.
  Clipped,
  // The envelope's two halves differ, or it leans, beyond what the noise
  // before the pulse explains (speech, an AGC acting within the burst,
  // interference that comes and goes), or its width is unlike the run's
  // typical pulse, or it has no centre to time.
  Misshapen,
  // The noise or interference before the pulse (a tone in the band, hum)
  // would spread its delay by more than MaxDelaySdMs.
  Noisy,
};

// Noisy is the last flag.
inline constexpr int FlagKinds = static_cast<int>(PulseFlag::Noisy) + 1;
// Pulses counted by flag, indexed by PulseFlag.
using FlagCounts = std::array<std::int64_t, FlagKinds>;

const char* FlagName(PulseFlag flag);

// A peak counts as clear when it is more than twice (6 dB above) the audio's
// level before the trigger.
inline constexpr double WeakRatio = 2.0;

PulseFlag Classify(const PulseEvent& pulse);

// A pulse whose expected spread of delay is larger than this is noisy: for
// an ok pulse a delay 0.25 ms off is then more than three of its standard
// deviations away.
inline constexpr double MaxDelaySdMs = 0.08;
// The two halves of an envelope differ when their squared difference is
// more than AsymmetryRatio times what the noise gives on its own, and more
// than AsymmetryShare of the envelope (in root terms), which is what the
// timing's own interpolation and a steady pitch glide leave.
inline constexpr double AsymmetryRatio = 4.0;
inline constexpr double AsymmetryShare = 0.02;
// A pulse whose width differs from the run's typical one by more than this
// share of it is misshapen.
inline constexpr double WidthTolerance = 0.4;
// So is one whose envelope leans by more than this many frames, and by more
// than LeanSds times the spread the noise before it gives its lean: its
// centre is then uncertain by half a frame or more (an AGC pulling the gain
// down by half within a burst leans it by 0.4 frames and moves its centre by
// 1.4; a receiver's second-order band-pass leans a clean burst by 0.05 to
// 0.13).
inline constexpr double LeanLimit = 0.15;
inline constexpr double LeanSds = 3.0;

// The widths of a run's latest ok pulses, and their median: the typical width.
class TypicalWidth {
 public:
  static constexpr int Kept = 31;
  static constexpr int Needed = 8;  // a typical width from this many on
  void Add(double width);
  // 0 until there are Needed widths.
  double Width() const;

 private:
  std::array<double, Kept> Widths{};
  int Count = 0;
  int Next = 0;
};

// The flag of a pulse whose trigger is sound, from its own envelope (see
// EnvelopeTimer), in this order: late (a clear peak after the search),
// weak, edge, multipeak, clipped, misshapen, noisy, ok.
PulseFlag JudgeEnvelope(const PulseTiming& timing, double delaySdMs, double typicalWidth);

// What a pulse's trigger showed, for its flag.
struct TriggerEvidence {
  PulseFlag Detector = PulseFlag::Ok;  // Classify's: silent, faint, weak, edge or ok
  bool EdgeTimed = false;              // a clear step from one steady level to another at the trigger
  bool Inverted = false;               // that edge ends a short pulse the other way
};

// The one place a pulse's flag is decided, in this order: silent; faint (a
// step too small, or no edge to time: a spike, noise); inverted; then from
// the pulse's own envelope, where it could be measured (JudgeEnvelope's
// order), else from the detector's magnitudes (weak, edge, ok).
// `envelope()` is asked only when the order comes to it, and gives the
// envelope's flag, or none when the envelope could not be measured.
template <class Envelope>
PulseFlag DecideFlag(const TriggerEvidence& trigger, Envelope&& envelope) {
  if (trigger.Detector == PulseFlag::Silent) return PulseFlag::Silent;
  if (trigger.Detector == PulseFlag::Faint || !trigger.EdgeTimed) return PulseFlag::Faint;
  if (trigger.Inverted) return PulseFlag::Inverted;
  if (const std::optional<PulseFlag> judged = envelope()) return *judged;
  return trigger.Detector;
}

// The peak's position between frames, by fitting a parabola through the
// logarithms of the three magnitudes around it (exact for a Gaussian
// envelope); the whole frame when the peak lies on an edge of the search.
double FinePeakPos(const PulseEvent& pulse);

}  // namespace zizovez
