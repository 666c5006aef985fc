/*
 * One mutex serialises every Pa_Initialize and Pa_Terminate made through these two functions.
 */
#include "platform/sound/PortAudioLife.h"

#include <mutex>

namespace {
std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

PaError StartPortAudio() {
  const std::lock_guard<std::mutex> hold(Lock());
  return Pa_Initialize();
}

void EndPortAudio() {
  const std::lock_guard<std::mutex> hold(Lock());
  Pa_Terminate();
}
