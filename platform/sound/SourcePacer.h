// Holds a sound source that runs ahead of the clock back to its rate.
//
// A device whose source has ended, or is fed from a file faster than real
// time, can run free: it delivers audio as fast as it is read. The reader of
// such a device asks this, after every run of frames, how long to wait
// before reading on. A device that keeps to its clock is held only at its
// first run, for as long as the backlog's speed allows it (a quarter of the
// run), and never after.
//
// A source may also hold audio from before the start (a FIFO filled ahead, a
// feeder catching up): that backlog comes first, as fast as it is read, and
// is no fault. It is let through at up to BacklogSpeed times the rate, which
// the capture ring's buffers keep up with, until the source keeps to the
// clock for half a second (the backlog is through), for at most
// StartSeconds. Audio more than BacklogSeconds ahead by then is no backlog:
// the source runs free. After the start, how far the audio is ahead of the
// clock is measured over stretches of two seconds, and audio more than half
// a second ahead (no real device ever is) runs free too and is held back.
#pragma once

#include <chrono>
#include <cstdint>

class SourcePacer {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr double BacklogSpeed = 4.0;
  static constexpr double StartSeconds = 4.0;
  static constexpr double BacklogSeconds = 8.0;

  explicit SourcePacer(double rate) : Rate(rate) {}

  // Takes `frames` that arrived at `now`; returns how long the reader waits
  // before it reads on (zero when the source keeps to the clock).
  Clock::duration Pace(Clock::time_point now, std::int64_t frames);

  // True once the source has run free.
  bool RanFree() const { return Free; }

 private:
  double Rate;
  Clock::time_point Anchor;  // audio and clock are compared from here
  std::int64_t AnchorFrames = 0;
  std::int64_t Delivered = 0;
  bool Settled = false;      // the backlog from before the start is through
  Clock::time_point Window;  // the half second the start is judged over
  std::int64_t WindowFrames = 0;
  bool Free = false;
};
