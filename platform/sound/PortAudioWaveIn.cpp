// The live driver: the system's sound input through PortAudio.
#include <portaudio.h>

#include "platform/sound/PortAudioLife.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sound/AlsaCheck.h"
#include "platform/sound/WaveInDriver.h"

namespace {

std::string Reason(PaError error) {
  std::string reason = std::string("PortAudio: ") + Pa_GetErrorText(error);
  if (error == paUnanticipatedHostError) {
    const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
    if (host != nullptr && host->errorText != nullptr && host->errorText[0] != '\0') {
      reason += std::string(": ") + host->errorText;
    }
  }
  return reason;
}

MMRESULT ResultOf(PaError error) {
  switch (error) {
    case paNoError: return MMSYSERR_NOERROR;
    case paDeviceUnavailable: return MMSYSERR_ALLOCATED;
    case paInvalidSampleRate:
    case paInvalidChannelCount:
    case paSampleFormatNotSupported:
    case paBadIODeviceCombination: return WAVERR_BADFORMAT;
    case paInvalidDevice: return MMSYSERR_BADDEVICEID;
    case paInsufficientMemory: return MMSYSERR_NOMEM;
    case paHostApiNotFound:
    case paNotInitialized: return MMSYSERR_NODRIVER;
    default: return MMSYSERR_ERROR;
  }
}

// What one stream's callback works with. A stream that has to be left
// running (its thread blocked in a stalled device) keeps its context for the
// rest of the program, so that a late call still finds it.
struct StreamContext {
  FrameSink* Sink = nullptr;
  std::atomic<bool> Abandoned{false};
  std::atomic<int> InCallback{0};
  // A device whose source has ended can run free, delivering audio as fast
  // as it is read. The callback holds such a device back to its rate.
  double Rate = 0.0;
  std::chrono::steady_clock::time_point Anchor;
  std::int64_t AnchorFrames = 0;
  std::int64_t Delivered = 0;
  bool Settled = false;                          // the backlog from before the start is through
  std::chrono::steady_clock::time_point Window;  // the half second the start is judged over
  std::int64_t WindowFrames = 0;
  std::atomic<bool> RanFree{false};

  // A source may hold audio from before the start (a FIFO filled ahead, a
  // feeder catching up): that backlog comes first, as fast as it is read,
  // and is no fault. It is let through at up to BacklogSpeed times the
  // rate, which the capture ring's buffers keep up with, until the source
  // keeps to the clock for half a second (the backlog is through), for at
  // most StartSeconds. Audio more than BacklogSeconds ahead by then is no
  // backlog: the source runs free.
  static constexpr double BacklogSpeed = 4.0;
  static constexpr double StartSeconds = 4.0;
  static constexpr double BacklogSeconds = 8.0;

  // Called with every run of frames. After the start, measures over
  // stretches of two seconds how far the audio is ahead of the clock, and
  // when it is more than half a second ahead (no real device ever is), waits.
  void Pace(unsigned long frames) {
    using namespace std::chrono;
    const auto now = steady_clock::now();
    if (Delivered == 0) Anchor = Window = now;
    Delivered += static_cast<std::int64_t>(frames);
    const double audio = static_cast<double>(Delivered - AnchorFrames) / Rate;
    const double elapsed = duration<double>(now - Anchor).count();
    if (!Settled) {
      if (audio - elapsed > BacklogSeconds) RanFree = true;
      // Held to BacklogSpeed times the rate, and to BacklogSeconds ahead.
      const double allowed = std::min(BacklogSpeed * elapsed, elapsed + BacklogSeconds);
      if (audio > allowed) {
        std::this_thread::sleep_for(duration<double>(std::max(audio / BacklogSpeed, audio - BacklogSeconds) - elapsed));
      }
      const double window = duration<double>(now - Window).count();
      if (window >= 0.5) {
        const bool keepsTime = static_cast<double>(Delivered - WindowFrames) / Rate <= 1.1 * window;
        Window = now;
        WindowFrames = Delivered;
        if (keepsTime || elapsed >= StartSeconds) {
          Settled = true;
          Anchor = steady_clock::now();
          AnchorFrames = Delivered;
        }
      }
      return;
    }
    const double ahead = audio - elapsed;
    if (ahead > 0.5) {
      RanFree = true;
      std::this_thread::sleep_for(duration<double>(ahead - 0.25));
    }
    if (now - Anchor > seconds(2)) {
      Anchor = steady_clock::now();
      AnchorFrames = Delivered;
    }
  }
};

class PortAudioDriver final : public WaveInDriver {
 public:
  MMRESULT Open(UINT deviceId, const WAVEFORMATEX& format, FrameSink& sink, std::string& reason) override {
    if (Stream != nullptr) return MMSYSERR_ALLOCATED;
    if (!SoundConfigurationUsable(reason)) return MMSYSERR_NODRIVER;
    if (const PaError e = StartPortAudio()) {
      reason = Reason(e);
      return MMSYSERR_NODRIVER;
    }
    PaStreamParameters input{};
    input.device = deviceId == WAVE_MAPPER ? Pa_GetDefaultInputDevice() : static_cast<PaDeviceIndex>(deviceId);
    const PaDeviceInfo* info = input.device >= 0 ? Pa_GetDeviceInfo(input.device) : nullptr;
    if (info == nullptr || info->maxInputChannels < 1) {
      EndPortAudio();
      reason = "PortAudio: no input device";
      return MMSYSERR_BADDEVICEID;
    }
    input.channelCount = format.nChannels;
    input.sampleFormat = paInt16;
    input.suggestedLatency = info->defaultHighInputLatency;
    Context = new StreamContext;
    Context->Sink = &sink;
    Context->Rate = format.nSamplesPerSec;
    const PaError e = Pa_OpenStream(&Stream, &input, nullptr, format.nSamplesPerSec, 1024, paClipOff,
                                    &PortAudioDriver::Callback, Context);
    if (e != paNoError) {
      reason = Reason(e);
      Stream = nullptr;
      delete Context;
      Context = nullptr;
      EndPortAudio();
      return ResultOf(e);
    }
    return MMSYSERR_NOERROR;
  }

  MMRESULT Start(std::string& reason) override {
    const PaError e = Pa_StartStream(Stream);
    if (e != paNoError) reason = Reason(e);
    return ResultOf(e);
  }

  void Stop() override {
    if (Stream == nullptr || Context->Abandoned.load() || Pa_IsStreamActive(Stream) != 1) return;
    // Aborting waits for PortAudio's thread, which a stalled device can keep
    // blocked in a read for as long as it likes: give it a second, then
    // leave the stream to finish on its own and never call the sink again.
    auto aborted = std::make_shared<std::promise<void>>();
    std::future<void> done = aborted->get_future();
    std::thread([stream = Stream, aborted] {
      Pa_AbortStream(stream);
      aborted->set_value();
    }).detach();
    if (done.wait_for(std::chrono::seconds(1)) != std::future_status::ready) Abandon();
  }

  bool RanFree() override { return Context != nullptr && Context->RanFree.load(); }

  void Close() override {
    if (Stream == nullptr) return;
    if (Context->Abandoned.load()) {
      // Its thread may still be blocked: closing would wait for it too. The
      // stream and its context stay as they are.
      Stream = nullptr;
      Context = nullptr;
      return;
    }
    Pa_CloseStream(Stream);
    Stream = nullptr;
    delete Context;
    Context = nullptr;
    EndPortAudio();
  }

 private:
  // From now on the callback passes nothing on; returns once no call of it
  // is inside the sink.
  void Abandon() {
    Context->Abandoned = true;
    while (Context->InCallback.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  static int Callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* user) {
    auto* context = static_cast<StreamContext*>(user);
    // Counted in before looking at Abandoned: either Abandon sees this call
    // and waits for it, or this call sees Abandoned.
    context->InCallback.fetch_add(1);
    const bool pass = !context->Abandoned.load();
    if (pass && input != nullptr) {
      context->Sink->Capture(static_cast<const std::uint8_t*>(input), frames);
      context->Pace(frames);
    }
    context->InCallback.fetch_sub(1);
    return pass ? paContinue : paAbort;
  }

  PaStream* Stream = nullptr;
  StreamContext* Context = nullptr;
};

}  // namespace

WaveInDriver& PortAudioWaveIn() {
  static PortAudioDriver driver;
  return driver;
}
