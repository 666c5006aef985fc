#include "platform/sound/AudioOut.h"

#include <portaudio.h>

#include "platform/sound/PortAudioLife.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/sound/AlsaCheck.h"

namespace {

// An output that takes no audio for this long is blocked (a device held by
// another program, a file or FIFO nobody reads): the play gives up.
constexpr auto StallLimit = std::chrono::seconds(5);
// A stream whose driver does not stop within this long is left behind.
constexpr auto StopLimit = std::chrono::seconds(2);

struct Playback {
  const std::int16_t* Samples;
  std::size_t Frames;
  int Channels;
  bool Forever;
  std::size_t Position = 0;
  std::atomic<bool> Done{false};
  std::atomic<std::uint64_t> Taken{0};  // frames the device has asked for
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
  p->Taken.fetch_add(frames);
  return paContinue;
}

// Stops (or aborts) and closes the stream on a thread of its own, waiting
// for it a while: a driver stuck in a write to a blocked device would hold
// the caller for ever. False if it did not finish; the stream, and the
// playback it reads, are then left to the stuck thread.
bool Finish(PaStream* stream, std::shared_ptr<Playback> playback, bool abort) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread([stream, playback, abort, done] {
    if (abort) {
      Pa_AbortStream(stream);
    } else {
      Pa_StopStream(stream);  // what is queued plays out
    }
    Pa_CloseStream(stream);
    done->store(true);
  }).detach();
  for (auto waited = std::chrono::milliseconds(0); !done->load(); waited += std::chrono::milliseconds(10)) {
    if (waited > StopLimit + std::chrono::seconds(abort ? 0 : 10)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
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
  auto playback = std::make_shared<Playback>(samples, frames, channels, forever);
  PaStream* stream = nullptr;
  PaError e = Pa_OpenStream(&stream, nullptr, &params, rate, 512, paClipOff, Fill, playback.get());
  if (e == paNoError) e = Pa_StartStream(stream);
  if (e != paNoError) {
    error = "the sound output device cannot play 16-bit " +
            (channels == 2 ? std::string("stereo") : std::to_string(channels) + " channels") + " at " +
            std::to_string(rate) + " Hz (PortAudio: " + Pa_GetErrorText(e) + ")";
    if (stream != nullptr) Pa_CloseStream(stream);
    EndPortAudio();
    return false;
  }
  std::uint64_t taken = 0;
  auto lastTaken = std::chrono::steady_clock::now();
  bool stalled = false;
  while (!stop.load() && !playback->Done.load() && !stalled) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto now = std::chrono::steady_clock::now();
    if (playback->Taken.load() != taken) {
      taken = playback->Taken.load();
      lastTaken = now;
    }
    stalled = now - lastTaken > StallLimit;
  }
  if (!Finish(stream, playback, stop.load() || stalled)) {
    // The sound system stays as the stuck stream holds it.
    error =
        "the sound output device took no audio and does not stop (is it blocked, or held by another "
        "program?); gave up";
    return false;
  }
  EndPortAudio();
  if (stalled) {
    error = "the sound output device took no audio for 5 s (is it blocked, or held by another program?); gave up";
    return false;
  }
  return true;
}
