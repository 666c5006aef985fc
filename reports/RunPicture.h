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
  // The pulses' delays as measured; the picture shows them with the
  // calibration's offset taken off, as the rows and the summary give them.
  std::vector<PulseRecord> Pulses;
  double OffsetMs = 0.0;
};

// Keeps every pulse for a picture and hands it on to `next`.
class PictureSink final : public PulseSink {
 public:
  PictureSink(RunPicture& picture, PulseSink& next) : Picture(picture), Next(next) {}
  void Pulse(const PulseRecord& pulse) override {
    Picture.Pulses.push_back(pulse);
    Next.Pulse(pulse);
  }

 private:
  RunPicture& Picture;
  PulseSink& Next;
};

}  // namespace zizovez
