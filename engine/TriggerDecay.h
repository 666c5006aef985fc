// The trigger level's decay over many frames at once. Frame by frame the
// level becomes float(double(level) x TrigDecay); within a binade that takes
// a whole number c of units off the mantissa, the same c over runs of a few
// hundred frames, so the level after k frames is found in a few steps per
// run, bit for bit as k single steps would leave it.
#pragma once

#include <cstdint>

#include "engine/TriggerDetector.h"

namespace zizovez {

// One frame's decay of the held level, exactly as DetectTrigger does it.
inline float DecayStep(float level) { return static_cast<float>(static_cast<double>(level) * TrigDecay); }

// `level` after `frames` frames of decay alone.
float DecayedLevel(float level, std::int64_t frames);

}  // namespace zizovez
