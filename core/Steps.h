// Sudden changes of a run's delay: times where the delay moved by more than
// its noise allows, found at the end of the run from the ok pulses' delays.
#pragma once

#include <cstdint>
#include <vector>

namespace zizovez {

struct DelayStep {
  double TimeS = 0.0;     // the first pulse after the change
  double BeforeMs = 0.0;  // the median delay from the previous change (or the start) to this one
  double AfterMs = 0.0;   // and from this one to the next (or the end)
};

// The medians of StepWindow pulses either side of each pulse are compared;
// a difference beyond StepThreshold times its own noise is a step. The noise
// comes from the differences of successive pulses (robustly: their median
// absolute deviation), so neither the steps nor a slow drift inflate it, and
// the drift over the window, from the run's trend, is taken off.
inline constexpr int StepWindow = 16;
inline constexpr double StepThreshold = 6.0;

class StepFinder {
 public:
  void Add(double timeS, double delayMs);
  // The steps, earliest first; `msPerHour` is the run's drift.
  std::vector<DelayStep> Steps(double msPerHour) const;

 private:
  // 8 bytes a pulse: under 2 MB for ten hours at five pulses a second.
  std::vector<float> Times;   // from the first pulse on, s
  std::vector<float> Delays;  // from the first pulse's delay, ms
  double FirstTime = 0.0;
  double FirstDelay = 0.0;
};

}  // namespace zizovez
