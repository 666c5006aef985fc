/*
 * Plays a test signal by handing its interleaved samples, with the capture format's channel count
 * and rate, to the sound layer's PlayFrames.
 */
#include "signals/Player.h"

#include "engine/CaptureFormat.h"
#include "platform/sound/AudioOut.h"

namespace zizovez {

bool PlayTestSignal(const TestSignal& signal, bool forever, const std::atomic<bool>& stop, std::string& error,
                    int device) {
  // The forever, stop, error and device arguments pass through unchanged, and the result is
  // PlayFrames' own.
  return PlayFrames(signal.Samples.data(), static_cast<std::size_t>(signal.Frames()), Channels, SampleRate, forever,
                    stop, error, device);
}

}  // namespace zizovez
