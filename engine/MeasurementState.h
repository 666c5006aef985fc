// The measurement state: what the engine carries from one frame and one
// capture block to the next.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/CaptureFormat.h"

namespace zizovez {

inline constexpr int KernelTaps = 37;   // taps of each band-pass kernel
inline constexpr int DetectorLag = 18;  // frames the magnitude lags the audio
inline constexpr int PulseFrames = 59;  // frames searched after a trigger
// The audio's level before a trigger: the largest magnitude of the 60 frames
// whose 37 frames of audio all come before the audio that frame 1 of the
// search sees, that is frames -96 to -37 from the trigger.
inline constexpr int LevelFrames = 60;
inline constexpr int LevelReach = LevelFrames + KernelTaps - 1;

// Fields the main window owns. Every field starts zero; the window relies on
// that (PulseCount and DelaySum are only cleared by Start).
struct MeasurementState {
  float TrigLevel = 0.0f;            // peak-hold level of the trigger's first difference
  float CosKernel[KernelTaps] = {};  // in-phase kernel
  float SinKernel[KernelTaps] = {};  // quadrature kernel
  float History[KernelTaps] = {};    // ring of the last 37 left sample values
  std::int32_t HistoryPos = 0;       // next write slot; between calls the oldest value
  bool Running = false;              // measurement switched on
  std::int32_t PulseCount = 0;       // pulses recorded since Start
  float DelaySum = 0.0f;             // sum of recorded delays in ms, single precision
};

// Values that live as long as the stream of frames (for the window, the
// program): never reset by Start or by the window's creation.
struct PulseTrack {
  float PrevRight = 0.0f;  // right sample value of the previous frame
  // Frames since the last trigger (0 at the trigger frame). Held in 64 bits so
  // that it, and the trace abscissa built from it, never wraps.
  std::int64_t SinceTrigger = 0;
  std::int32_t PeakPos = 0;  // SinceTrigger value of the largest magnitude
  float PeakMag = 0.0f;      // that largest magnitude

  // What a pulse's record needs beyond the peak.
  std::int64_t Frame = 0;           // frames analysed since the stream began
  float PeakBefore = 0.0f;          // magnitude one frame before the peak
  float PeakAfter = 0.0f;           // and one frame after it, once analysed
  float LevelBefore = 0.0f;         // the audio's level before the trigger
  float TriggerStep = 0.0f;         // the rise of the right channel at the trigger
  float Recent[LevelReach] = {};    // the latest magnitudes, oldest first
  bool AwaitingFirstFrame = false;  // the next frame begins a stream (see BeginStream)
};

}  // namespace zizovez
