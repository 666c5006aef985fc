#include "LiveCapture.h"

#include <chrono>
#include <cmath>
#include <cstdio>

using Clock = std::chrono::steady_clock;
using zizovez::SampleRate;

bool LiveCapture::Run(double seconds, const std::atomic<bool>& stop) {
  if (!Ring.OpenDevice(&Queue)) return false;
  Ring.QueueAll();
  Ring.StartRecording();
  if (Failed) {
    Ring.StopSequence();
    return false;
  }
  const auto frames = static_cast<std::int64_t>(std::ceil(seconds * SampleRate));
  // Should the device deliver nothing, give up a little after the audio
  // asked for would have come.
  const auto giveUp = Clock::now() + std::chrono::milliseconds(static_cast<long long>(seconds * 1000) + 5000);
  while (!stop.load() && !Failed) {
    if (seconds > 0 && Frames >= frames) break;
    if (seconds > 0 && Clock::now() > giveUp) {
      StallText = "the sound input delivered only " + std::to_string(Frames) + " of " + std::to_string(frames) +
                  " frames in time";
      Failed = true;
      break;
    }
    PostedMessage message;
    if (Queue.Wait(message, std::chrono::milliseconds(100))) Dispatch(message);
  }
  Lost = WaveInOverflowFrames(Ring.WaveIn);
  Ring.StopSequence();
  // The messages still on their way are ignored now; wait for the close notice.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!DeviceClosed && Ring.WaveIn != nullptr && Clock::now() < deadline) {
    PostedMessage message;
    if (Queue.Wait(message, std::chrono::milliseconds(100))) Dispatch(message);
  }
  return !Failed;
}

void LiveCapture::Dispatch(const PostedMessage& message) {
  if (message.Msg == MM_WIM_DATA) {
    Ring.HandleWimData(message.LParam);
  } else if (message.Msg == MM_WIM_CLOSE) {
    DeviceClosed = true;
  }
}

void LiveCapture::AnalyseCapture(zizovez::CaptureBlock block) {
  if (Failed) return;
  if (!Handler(block)) {
    Failed = true;
    return;
  }
  Frames += zizovez::BlockFrames;
}

void LiveCapture::ShowReport(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  Failed = true;
}
