// One pulse as zizovez-measure reports it: the engine's record with its time,
// its delay between frames and how far it can be trusted.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pulse/PulseQuality.h"

namespace zizovez {

struct PulseRecord {
  std::int32_t Pulse = 0;         // PulseCount after this pulse
  std::int64_t TriggerFrame = 0;  // 0-based frame of the trigger the pulse was counted from
  std::int32_t PeakOffset = 0;    // PeakPos: frames from trigger to the largest magnitude
  double DelayMs = 0.0;           // this pulse's delay
  double MeanMs = 0.0;            // running mean, DelaySum / PulseCount
  double TimeS = 0.0;             // the trigger's time in the stream
  float PeakMag = 0.0f;           // the largest magnitude
  double DelayFineMs = 0.0;       // the delay between frames, from the trigger's instant
  // Its expected standard deviation from the noise before the pulse; none
  // when it could not be told.
  std::optional<double> DelaySdMs;
  PulseFlag Flag = PulseFlag::Ok;
  // The trigger edge between frames: where it crosses half its height
  // (TriggerFrame when it could not be timed), and its 10-90 % rise.
  double TriggerFineFrame = 0.0;
  bool EdgeTimed = false;  // false: no edge from one steady level to another there
  double RiseMs = 0.0;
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
