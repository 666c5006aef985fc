// How far a pulse's delay can be trusted, and its delay between frames.
#pragma once

#include <array>
#include <cstdint>

#include "BlockAnalyser.h"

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
};

// Pulses counted by flag, indexed by PulseFlag.
using FlagCounts = std::array<std::int64_t, 7>;

const char* FlagName(PulseFlag flag);

// A trigger is a real edge when the right channel rises by at least 1 % of
// full scale (-40 dBFS) at it; smaller steps are noise or hum that crossed
// the decayed trigger level.
inline constexpr double MinTriggerStep = 0.01;

// A peak counts as clear when it is more than twice (6 dB above) the audio's
// level before the trigger.
inline constexpr double WeakRatio = 2.0;

PulseFlag Classify(const PulseEvent& pulse);

// The peak's position between frames, by fitting a parabola through the
// logarithms of the three magnitudes around it (exact for a Gaussian
// envelope); the whole frame when the peak lies on an edge of the search.
double FinePeakPos(const PulseEvent& pulse);

}  // namespace zizovez
