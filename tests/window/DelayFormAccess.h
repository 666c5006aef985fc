// The tests' view of the main window's private state: its capture ring and
// its measurement state.
#pragma once

#include "engine/MeasurementState.h"
#include "tests/capture/CaptureRingAccess.h"
#include "ui/TDelayForm.h"

class DelayFormAccess {
 public:
  static TCaptureRing& Capture(TDelayForm& f) { return f.Capture; }
  static zizovez::MeasurementState& Measurement(TDelayForm& f) { return f.Measurement; }
};

namespace zizovez::test {

inline TCaptureRing& CaptureOf(TDelayForm& f) { return DelayFormAccess::Capture(f); }
inline MeasurementState& MeasurementOf(TDelayForm& f) { return DelayFormAccess::Measurement(f); }

}  // namespace zizovez::test
