// A run as a picture shows it: its source, how far each search went, and
// every pulse with its envelope where the run kept them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/MeasurementState.h"
#include "pulse/PulseRecord.h"

namespace zizovez {

// The longest search after a trigger a run may ask for: 10 s.
inline constexpr std::int64_t MaxSearchFrames = 10 * std::int64_t{SampleRate};

struct RunPicture {
  std::string Source;
  std::int64_t SearchFrames = PulseFrames;
  std::vector<PulseRecord> Pulses;
};

}  // namespace zizovez
