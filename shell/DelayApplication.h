// The application object of Zizovez: the toolkit's, carrying the engine's
// values that live as long as the program.
#pragma once

#include "engine/MeasurementState.h"
#include "platform/toolkit/TApplication.h"

class DelayApplication final : public TApplication {
 public:
  using TApplication::TApplication;

  // Zero when the program starts; nothing but the engine writes it. The
  // window keeps a reference and never uses it while it is destroyed.
  zizovez::PulseTrack EngineTrack;
};
