/*
 * Runs the capture ring without a window: the ring posts to a MessageQueue that Run drains, data
 * notices go to the ring, and its AnalyseCapture callback hands each block to the caller's handler
 * and counts it in the InputWatch. Failed is set by a device report, a handler refusing a block,
 * or Misbehaving, and ends the loop. Run then stops the device and keeps draining until the close
 * notice or five seconds.
 */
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
  // StartRecording returns nothing; a failure shows only through ShowReport having set Failed.
  if (Failed) {
    Ring.StopSequence();
    return false;
  }
  // E.g. 1.5 s at a rate of 48000 gives 72000 frames; blocks are counted whole, so up to one block
  // more may be handled.
  const auto frames = static_cast<std::int64_t>(std::ceil(seconds * SampleRate));
  Watch.Start(Clock::now());
  while (!stop.load() && !Failed) {
    if (seconds > 0 && Watch.FramesSeen() >= frames) break;
    if (Misbehaving()) {
      Failed = true;
      break;
    }
    PostedMessage message;
    // The 100 ms wait makes stop and the input watch be checked again even when no block comes.
    if (Queue.Wait(message, std::chrono::milliseconds(100))) Dispatch(message);
  }
  // Read before StopSequence closes the device.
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

// What the input watch finds, and a source the sound layer saw run free,
// in words; true when the run must end.
bool LiveCapture::Misbehaving() {
  using zizovez::InputWatch;
  // Checked in this order: a stall, then a source that ran free, then a wrong rate; only the first
  // that holds is described.
  const InputWatch::Finding finding = Watch.Judge(Clock::now());
  const double audio = Watch.AudioSeconds();
  char text[160];
  if (finding == InputWatch::Finding::Stalled) {
    std::snprintf(text, sizeof text, "the sound input stalled: no audio for %.0f s after %.1f s of audio",
                  std::chrono::duration<double>(Watch.Limit()).count(), audio);
  } else if (Ring.RanFree()) {
    std::snprintf(text, sizeof text,
                  "the sound input delivered audio faster than %d frames a second after %.1f s of audio: its "
                  "source ran free",
                  Watch.ExpectedRate(), audio);
  } else if (finding == InputWatch::Finding::WrongRate) {
    std::snprintf(text, sizeof text,
                  "the sound input delivers %.0f frames a second, not %d (more than %.0f %% off), after %.1f s "
                  "of audio",
                  Watch.RateSeen(), Watch.ExpectedRate(), InputWatch::RateTolerance * 100, audio);
  } else {
    return false;
  }
  StallText = text;
  return true;
}

void LiveCapture::Dispatch(const PostedMessage& message) {
  if (message.Msg == MM_WIM_DATA) {
    Ring.HandleWimData(message.LParam);
  } else if (message.Msg == MM_WIM_CLOSE) {
    DeviceClosed = true;
  }
}

void LiveCapture::AnalyseCapture(zizovez::CaptureBlock block) {
  // After a failure the remaining blocks are dropped and not counted.
  if (Failed) return;
  if (!Handler(block)) {
    Failed = true;
    return;
  }
  // Counted only once the handler accepted it, always as a whole block.
  Watch.Block(Clock::now(), zizovez::BlockFrames);
}

// The window's text for a device failure, after the program's name like
// every other line it prints.
void LiveCapture::ShowReport(const std::string& text) {
  std::fprintf(stderr, "zizovez-measure: %s\n", text.c_str());
  // Any device report ends the run.
  Failed = true;
}
