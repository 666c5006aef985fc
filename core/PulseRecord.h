// One pulse as zizovez-measure reports it: the engine's record with its time,
// its delay between frames and how far it can be trusted.
#pragma once

#include <cstdint>
#include <vector>

#include "PulseQuality.h"

namespace zizovez {

struct PulseRecord {
  std::int32_t Pulse = 0;         // PulseCount after this pulse
  std::int64_t TriggerFrame = 0;  // 0-based frame of the trigger the pulse was counted from
  std::int32_t PeakOffset = 0;    // PeakPos: frames from trigger to the largest magnitude
  double DelayMs = 0.0;           // this pulse's delay
  double MeanMs = 0.0;            // running mean, DelaySum / PulseCount
  double TimeS = 0.0;             // the trigger's time in the stream
  float PeakMag = 0.0f;           // the largest magnitude
  double DelayFineMs = 0.0;       // the delay between frames
  PulseFlag Flag = PulseFlag::Ok;
  // If asked for: the band-pass magnitude at every frame from the trigger
  // (n = 0) on, as far as the search went (at most MaxEnvelopeFrames + 1).
  std::vector<float> Envelope;

  bool operator==(const PulseRecord&) const = default;
};

class PulseSink {
 public:
  virtual ~PulseSink() = default;
  virtual void Pulse(const PulseRecord& pulse) = 0;
};

}  // namespace zizovez
