// The capture ring for programs without a window: a plain message queue in
// place of the window's dispatch, device failures printed on standard error,
// and every block handed to a handler of the caller's.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "capture/CaptureRing.h"
#include "capture/InputWatch.h"
#include "platform/sound/MessageQueue.h"

class LiveCapture final : private CaptureClient {
 public:
  // Takes one captured block; false ends the run with it (the handler has
  // said why).
  using BlockHandler = std::function<bool(zizovez::CaptureBlock)>;

  explicit LiveCapture(BlockHandler handler) : Handler(std::move(handler)) {}
  // Records from the sound layer's input device `index` instead of the default.
  void UseDevice(int index) { Ring.UseDevice(static_cast<UINT>(index)); }

  // Records until `seconds` of audio have been handled (0: no limit) or
  // `stop` is set, then runs the stop sequence. Returns false if the device
  // failed (its report already printed), the handler ended the run, or the
  // device stalled or ran at the wrong rate (see Stalled).
  bool Run(double seconds, const std::atomic<bool>& stop);

  std::int64_t FramesHandled() const { return Watch.FramesSeen(); }
  std::uint64_t LostFrames() const { return Lost; }
  // Set when the device stalled or ran at the wrong rate: what it did.
  const std::string& Stalled() const { return StallText; }

 private:
  void AnalyseCapture(zizovez::CaptureBlock block) override;
  void ShowReport(const std::string& text) override;
  void Dispatch(const PostedMessage& message);
  bool Misbehaving();

  BlockHandler Handler;
  MessageQueue Queue;
  bool Failed = false;
  bool DeviceClosed = false;
  std::uint64_t Lost = 0;
  std::string StallText;
  zizovez::InputWatch Watch{zizovez::SampleRate};

 public:
  // Last, so that it goes first: a device it still has open is closed
  // before the queue it posts to.
  TCaptureRing Ring{*this};
};
