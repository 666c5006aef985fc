// Whether a run as a whole can be trusted: when few of its pulses are ok, it
// says why in words, from what most of the others were flagged with.
#pragma once

#include <cstdint>
#include <string>

#include "pulse/PulseQuality.h"

namespace zizovez {

// A run is trusted when at least half of its pulses are ok, and one at least.

struct RunVerdict {
  bool Trusted = false;
  std::string Why;  // when not trusted, in words for the user
};

// `byFlag` counts the run's pulses by flag;
// `searchFrames` is how far each search went, `polarity` +1 or -1, for the
// hints the words give.
RunVerdict JudgeRun(const FlagCounts& byFlag, std::int64_t searchFrames, int polarity);

// The flag, other than ok, that most pulses carry (the first in order of
// the flags where counts tie).
PulseFlag MostCommonFlag(const FlagCounts& byFlag);

}  // namespace zizovez
