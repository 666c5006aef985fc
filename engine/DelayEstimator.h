// Delay estimator: the frame of the largest magnitude after each trigger,
// less the detector's lag, as a delay in milliseconds; and the running mean.
#pragma once

#include <cstdint>

#include "engine/FrameClock.h"
#include "engine/MeasurementState.h"

namespace zizovez {

// At every frame with SinceTrigger = 0.
inline void ResetPeak(PulseTrack& track) {
  track.PeakPos = 0;
  track.PeakMag = 0.0f;
}

// At a frame with SinceTrigger = n >= 1 that the search sees. Strict: ties
// keep the earlier frame, and a magnitude of 0 never becomes the peak.
// True when this frame is the new peak.
inline bool TrackPeak(PulseTrack& track, std::int64_t n, float magnitude) {
  if (magnitude > track.PeakMag) {
    track.PeakMag = magnitude;
    // The search never reaches beyond 32 bits of frames.
    track.PeakPos = static_cast<std::int32_t>(n);
    return true;
  }
  return false;
}

// The delay in ms of a peak `peakPos` frames after its trigger, whole or
// between frames: (peakPos - 18) x 1000 x (1/11025), in double.
inline double DelayMs(double peakPos) { return WindowClock.DelayMs(peakPos); }

// Adds a pulse whose peak lay `peakPos` frames after its trigger to the
// statistics; returns the new mean delay in ms. The sum is held in single
// precision, the mean formed in double.
double RecordPulse(MeasurementState& state, std::int32_t peakPos);

// Start: switches the measurement on and clears the statistics.
void StartMeasuring(MeasurementState& state);
// Stop: switches it off; the statistics stay.
void StopMeasuring(MeasurementState& state);

}  // namespace zizovez
