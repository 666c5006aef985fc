#include "capture/LiveCapture.h"

#include <chrono>
#include <cmath>
#include <cstdio>

using Clock = std::chrono::steady_clock;
using zizovez::BlockFrames;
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
  Started = Clock::now();
  while (!stop.load() && !Failed) {
    if (seconds > 0 && Frames >= frames) break;
    if (Misbehaving()) {
      Failed = true;
      break;
    }
    PostedMessage message;
    if (Queue.Wait(message, std::chrono::milliseconds(100))) Dispatch(message);
  }
  Lost = Ring.OverflowFrames();
  Ring.StopSequence();
  // The messages still on their way are ignored now; wait for the close notice.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!DeviceClosed && Ring.IsOpen() && Clock::now() < deadline) {
    PostedMessage message;
    if (Queue.Wait(message, std::chrono::milliseconds(100))) Dispatch(message);
  }
  return !Failed;
}

// A device is judged on its progress, not on a total: it stalls when no block
// comes for a while, and it runs at the wrong rate when, over a long enough
// stretch, its blocks come more than a tolerance too fast or too slow.
bool LiveCapture::Misbehaving() {
  const auto now = Clock::now();
  const double audio = static_cast<double>(Frames) / SampleRate;
  char text[160];
  if (Frames == 0 ? now - Started > FirstBlockLimit : now - LastBlock > StallLimit) {
    std::snprintf(text, sizeof text, "the sound input stalled: no audio for %.0f s after %.1f s of audio",
                  std::chrono::duration<double>(Frames == 0 ? FirstBlockLimit : StallLimit).count(), audio);
    StallText = text;
    return true;
  }
  if (Ring.RanFree()) {
    std::snprintf(text, sizeof text,
                  "the sound input delivered audio faster than %d frames a second after %.1f s of audio: its "
                  "source ran free",
                  SampleRate, audio);
    StallText = text;
    return true;
  }
  const double span = std::chrono::duration<double>(LastBlock - RateFrom).count();
  if (RateFromFrames > 0 && span >= RateSpan) {
    const double rate = static_cast<double>(Frames - RateFromFrames) / span;
    if (std::fabs(rate / SampleRate - 1.0) > RateTolerance) {
      std::snprintf(text, sizeof text,
                    "the sound input delivers %.0f frames a second, not %d (more than %.0f %% off), after %.1f s "
                    "of audio",
                    rate, SampleRate, RateTolerance * 100, audio);
      StallText = text;
      return true;
    }
  }
  return false;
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
  LastBlock = Clock::now();
  if (Frames == 0) FirstBlock = LastBlock;
  Frames += zizovez::BlockFrames;
  // The rate is measured from a block past the first stretch: what a source
  // held from before the start comes at once and says nothing of its clock.
  if (RateFromFrames == 0 && LastBlock - FirstBlock >= RateSettle) {
    RateFrom = LastBlock;
    RateFromFrames = Frames;
  }
}

// The window's text for a device failure, after the program's name like
// every other line it prints.
void LiveCapture::ShowReport(const std::string& text) {
  std::fprintf(stderr, "zizovez-measure: %s\n", text.c_str());
  Failed = true;
}
