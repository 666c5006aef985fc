// The live driver: the system's sound input through PortAudio.
#include <portaudio.h>

#include "platform/sound/PortAudioLife.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/AlsaCheck.h"
#include "platform/sound/SourcePacer.h"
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

// What one stream's reader works with. A stream that has to be left
// running (its reader blocked in a stalled device) keeps its context for the
// rest of the program, so that a late return still finds it.
struct StreamContext {
  PaStream* Stream = nullptr;
  FrameSink* Sink = nullptr;
  int Channels = 0;
  std::atomic<bool> Abandoned{false};
  std::atomic<int> InSink{0};
  std::atomic<bool> RanFree{false};
  SourcePacer Pacer;

  std::mutex Lock;
  std::condition_variable Changed;
  bool Stopping = false;  // guarded by Lock, as is Reading
  bool Reading = false;

  explicit StreamContext(double rate) : Pacer(rate) {}

  // The reader: reads runs of frames, hands them on, and holds a source
  // that runs ahead of the clock back to its rate, until told to stop or
  // the device fails (which the layer above sees as a stall).
  void Read() {
    std::vector<std::uint8_t> frames(static_cast<std::size_t>(FramesPerRead) * Channels * sizeof(std::int16_t));
    for (;;) {
      {
        const std::lock_guard<std::mutex> hold(Lock);
        if (Stopping) break;
      }
      // An overflow below loses frames before these; PortAudio does not say
      // how many, and these are whole.
      const PaError e = Pa_ReadStream(Stream, frames.data(), FramesPerRead);
      if (e != paNoError && e != paInputOverflowed) break;
      // Counted in before looking at Abandoned: either Abandon sees this
      // run and waits for it, or this run sees Abandoned.
      InSink.fetch_add(1);
      const bool pass = !Abandoned.load();
      if (pass) Sink->Capture(frames.data(), FramesPerRead);
      InSink.fetch_sub(1);
      if (!pass) break;
      const auto wait = Pacer.Pace(SourcePacer::Clock::now(), FramesPerRead);
      if (Pacer.RanFree()) RanFree = true;
      std::unique_lock<std::mutex> hold(Lock);
      if (Changed.wait_for(hold, wait, [this] { return Stopping; })) break;
    }
    const std::lock_guard<std::mutex> hold(Lock);
    Reading = false;
    Changed.notify_all();
  }

  static constexpr unsigned long FramesPerRead = 1024;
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
    // Read by a thread of ours rather than handed to a callback: holding a
    // source back then only waits in that thread, and a source that runs
    // free waits, unread, in the device rather than being lost.
    const PaError e = Pa_OpenStream(&Stream, &input, nullptr, format.nSamplesPerSec, StreamContext::FramesPerRead,
                                    paClipOff, nullptr, nullptr);
    if (e != paNoError) {
      reason = Reason(e);
      Stream = nullptr;
      EndPortAudio();
      return ResultOf(e);
    }
    Context = new StreamContext(format.nSamplesPerSec);
    Context->Stream = Stream;
    Context->Sink = &sink;
    Context->Channels = format.nChannels;
    return MMSYSERR_NOERROR;
  }

  MMRESULT Start(std::string& reason) override {
    if (Reader.joinable()) return MMSYSERR_NOERROR;
    const PaError e = Pa_StartStream(Stream);
    if (e != paNoError) {
      reason = Reason(e);
      return ResultOf(e);
    }
    {
      const std::lock_guard<std::mutex> hold(Context->Lock);
      Context->Stopping = false;
      Context->Reading = true;
    }
    Reader = std::thread([context = Context] { context->Read(); });
    return MMSYSERR_NOERROR;
  }

  void Stop() override {
    if (Stream == nullptr || Context->Abandoned.load() || !Reader.joinable()) return;
    // The reader may be blocked in a read of a stalled device for as long
    // as the device likes: give it a second, then leave it and the stream
    // to finish on their own, and never call the sink again.
    bool ended = false;
    {
      std::unique_lock<std::mutex> hold(Context->Lock);
      Context->Stopping = true;
      Context->Changed.notify_all();
      ended = Context->Changed.wait_for(hold, std::chrono::seconds(1), [this] { return !Context->Reading; });
    }
    if (!ended) {
      Abandon();
      Reader.detach();
      return;
    }
    Reader.join();
    Pa_AbortStream(Stream);
  }

  bool RanFree() override { return Context != nullptr && Context->RanFree.load(); }

  void Close() override {
    if (Stream == nullptr) return;
    if (Context->Abandoned.load()) {
      // Its reader may still be blocked: closing would wait for it too. The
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
  // From now on the reader passes nothing on; returns once it is not inside
  // the sink.
  void Abandon() {
    Context->Abandoned = true;
    while (Context->InSink.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  PaStream* Stream = nullptr;
  StreamContext* Context = nullptr;
  std::thread Reader;

 public:
  // A program that ends with its input still recording lets the reader go
  // with it rather than end on a thread never joined.
  ~PortAudioDriver() {
    if (Reader.joinable()) Reader.detach();
  }
};

}  // namespace

WaveInDriver& PortAudioWaveIn() {
  static PortAudioDriver driver;
  return driver;
}
