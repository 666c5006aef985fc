// How a sound input is doing, judged from when its blocks come: it has
// stalled when no block comes for a while, and it runs at the wrong rate
// when, over a long enough stretch, its blocks come more than a tolerance
// too fast or too slow. The times are passed in, so that it judges against
// whatever clock its caller keeps; its callers only put its findings in
// words.
#pragma once

#include <chrono>
#include <cstdint>

namespace zizovez {

class InputWatch {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // No block for this long (the first block: FirstBlockLimit) is a stall.
  static constexpr std::chrono::seconds StallLimit{2};
  static constexpr std::chrono::seconds FirstBlockLimit{5};
  // Blocks that come, over at least RateSpan seconds from RateSettle after
  // the first one, more than RateTolerance too fast or too slow are a device
  // running at the wrong rate.
  static constexpr std::chrono::seconds RateSettle{2};
  static constexpr double RateSpan = 10.0;
  static constexpr double RateTolerance = 0.05;

  enum class Finding { Fine, Stalled, WrongRate };

  // `rate`: the frames a second the input should deliver.
  explicit InputWatch(int rate) : Rate(rate) {}
  // The input was started at `now`; what came before is forgotten.
  void Start(Time now);
  // A block of `frames` frames came at `now`.
  void Block(Time now, std::int64_t frames);
  Finding Judge(Time now) const;

  // The limit a stall is judged by now: before the first block, or after.
  std::chrono::seconds Limit() const { return Frames == 0 ? FirstBlockLimit : StallLimit; }
  // The audio that has come, in seconds.
  double AudioSeconds() const { return static_cast<double>(Frames) / Rate; }
  // The rate the blocks came at over the stretch judged (WrongRate).
  double RateSeen() const;
  int ExpectedRate() const { return Rate; }
  std::int64_t FramesSeen() const { return Frames; }

 private:
  int Rate;
  std::int64_t Frames = 0;
  Time Started{}, FirstBlock{}, LastBlock{}, RateFrom{};
  std::int64_t RateFromFrames = 0;  // frames that had come by RateFrom
};

}  // namespace zizovez
