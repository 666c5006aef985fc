#include "capture/InputWatch.h"

#include <cmath>

namespace zizovez {

void InputWatch::Start(Time now) {
  *this = InputWatch(Rate);
  Started = now;
  LastBlock = now;
}

void InputWatch::Block(Time now, std::int64_t frames) {
  LastBlock = now;
  if (Frames == 0) FirstBlock = now;
  Frames += frames;
  // The rate is measured from a block past the first stretch: what a source
  // held from before the start comes at once and says nothing of its clock.
  if (RateFromFrames == 0 && LastBlock - FirstBlock >= RateSettle) {
    RateFrom = LastBlock;
    RateFromFrames = Frames;
  }
}

double InputWatch::RateSeen() const {
  const double span = std::chrono::duration<double>(LastBlock - RateFrom).count();
  return static_cast<double>(Frames - RateFromFrames) / span;
}

InputWatch::Finding InputWatch::Judge(Time now) const {
  if (now - LastBlock > Limit()) return Finding::Stalled;
  const double span = std::chrono::duration<double>(LastBlock - RateFrom).count();
  if (RateFromFrames > 0 && span >= RateSpan && std::fabs(RateSeen() / Rate - 1.0) > RateTolerance) {
    return Finding::WrongRate;
  }
  return Finding::Fine;
}

}  // namespace zizovez
