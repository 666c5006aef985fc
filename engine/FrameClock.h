// A stream's frames at its rate, as times: the one place a run turns frames
// into milliseconds and seconds. The window's stream runs at SampleRate.
#pragma once

#include <cstdint>

#include "engine/CaptureFormat.h"
#include "engine/MeasurementState.h"

namespace zizovez {

struct FrameClock {
  int Rate = SampleRate;  // frames per second

  double Ms(double frames) const { return frames * 1000.0 / Rate; }
  double Frames(double ms) const { return ms * Rate / 1000.0; }
  double Seconds(std::int64_t frame) const { return static_cast<double>(frame) / Rate; }
  // The delay of a peak `peakPos` frames (between frames too) after its
  // trigger: (peakPos - 18) x 1000 x (1/rate), in double.
  double DelayMs(double peakPos) const { return (peakPos - DetectorLag) * 1000.0 * (1.0 / Rate); }
};

// The window's clock.
inline constexpr FrameClock WindowClock{};

}  // namespace zizovez
