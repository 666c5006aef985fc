/*
 * Keeps the running delay statistics: each recorded pulse adds its delay to a sum and a count,
 * which StartMeasuring clears and StopMeasuring leaves.
 */
#include "engine/DelayEstimator.h"

namespace zizovez {

double RecordPulse(MeasurementState& state, std::int32_t peakPos) {
  const double delay = DelayMs(peakPos);
  state.DelaySum = static_cast<float>(static_cast<double>(state.DelaySum) + delay);
  state.PulseCount += 1;
  // PulseCount was just incremented, so the division never sees zero unless the count overflows.
  return static_cast<double>(state.DelaySum) / state.PulseCount;
}

void StartMeasuring(MeasurementState& state) {
  state.Running = true;
  state.PulseCount = 0;
  state.DelaySum = 0.0f;
}

void StopMeasuring(MeasurementState& state) { state.Running = false; }

}  // namespace zizovez
