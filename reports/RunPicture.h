// A run as a picture shows it: its source, how far each search went, the
// calibration's offset, and every pulse with its envelope where the run kept
// them.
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
  // The pulses as the rows give them, the calibration's offset taken off
  // their delays; the whole-frame counts take OffsetMs off themselves.
  std::vector<PulseRecord> Pulses;
  double OffsetMs = 0.0;
};

}  // namespace zizovez
