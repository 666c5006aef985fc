#include "AudioOut.h"

#include <portaudio.h>

#include "PortAudioLife.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "AlsaCheck.h"

namespace {

struct Playback {
  const std::int16_t* Samples;
  std::size_t Frames;
  int Channels;
  bool Forever;
  std::size_t Position = 0;
  std::atomic<bool> Done{false};
};

// Both channels of a frame go out together, so trigger and click stay
// aligned to the sample.
int Fill(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
         void* user) {
  auto* p = static_cast<Playback*>(user);
  auto* out = static_cast<std::int16_t*>(output);
  for (unsigned long f = 0; f < frames; ++f) {
    if (p->Position >= p->Frames) {
      if (!p->Forever) {
        std::memset(out + p->Channels * f, 0, (frames - f) * p->Channels * sizeof(std::int16_t));
        p->Done = true;
        return paComplete;
      }
      p->Position = 0;
    }
    std::memcpy(out + p->Channels * f, p->Samples + p->Channels * p->Position, p->Channels * sizeof(std::int16_t));
    ++p->Position;
  }
  return paContinue;
}

}  // namespace

bool PlayFrames(const std::int16_t* samples, std::size_t frames, int channels, int rate, bool forever,
                const std::atomic<bool>& stop, std::string& error, int device) {
  std::string reason;
  if (!SoundConfigurationUsable(reason)) {
    error = "no sound system is available (" + reason + ")";
    return false;
  }
  if (const PaError e = StartPortAudio()) {
    error = std::string("no sound system is available (PortAudio: ") + Pa_GetErrorText(e) + ")";
    return false;
  }
  PaStreamParameters params{};
  params.device = device < 0 ? Pa_GetDefaultOutputDevice() : device;
  const PaDeviceInfo* info =
      params.device >= 0 && params.device < Pa_GetDeviceCount() ? Pa_GetDeviceInfo(params.device) : nullptr;
  if (info == nullptr) {
    EndPortAudio();
    error = "no sound output device is available; connect one and start again";
    return false;
  }
  params.channelCount = channels;
  params.sampleFormat = paInt16;
  params.suggestedLatency = info->defaultHighOutputLatency;
  Playback playback{samples, frames, channels, forever};
  PaStream* stream = nullptr;
  PaError e = Pa_OpenStream(&stream, nullptr, &params, rate, 512, paClipOff, Fill, &playback);
  if (e == paNoError) e = Pa_StartStream(stream);
  if (e != paNoError) {
    error = "the sound output device cannot play 16-bit " +
            (channels == 2 ? std::string("stereo") : std::to_string(channels) + " channels") + " at " +
            std::to_string(rate) + " Hz (PortAudio: " + Pa_GetErrorText(e) + ")";
    if (stream != nullptr) Pa_CloseStream(stream);
    EndPortAudio();
    return false;
  }
  while (!stop.load() && !playback.Done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (stop.load()) {
    Pa_AbortStream(stream);
  } else {
    Pa_StopStream(stream);  // what is queued plays out
  }
  Pa_CloseStream(stream);
  EndPortAudio();
  return true;
}
