// Holding a sound source back to its rate: a device that keeps to the clock
// is never held, audio from before the start comes through at up to four
// times the rate and is no fault, and a source that runs free is held to the
// rate and reported. Each case plays a source against a clock of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sound/SourcePacer.h"

namespace {

constexpr double Rate = 11025.0;
constexpr std::int64_t FramesPerRun = 1024;  // frames each read gives

using Clock = SourcePacer::Clock;

struct Played {
  bool ranFree = false;
  double heldSeconds = 0.0;     // the waits, added up
  double mostAhead = 0.0;       // how far the audio got ahead of the clock, at most
  double startAhead = 0.0;      // the same, over the start
  double fastestStart = 0.0;    // the audio's speed over the first second, in rates
  double lastTenSeconds = 0.0;  // audio delivered over the last ten seconds of the clock
};

// Reads `seconds` of the clock from a source whose run number k can be read
// no sooner than `ready(k)` seconds after the start, waiting as told.
Played Play(const std::function<double(std::int64_t)>& ready, double seconds) {
  SourcePacer pacer(Rate);
  const Clock::time_point start{};
  double clock = 0.0;
  Played played;
  std::vector<std::pair<double, double>> course;  // (clock, audio) after each run
  for (std::int64_t k = 0; clock < seconds; ++k) {
    clock = std::max(clock, ready(k));
    const auto now = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(clock));
    const double wait = std::chrono::duration<double>(pacer.Pace(now, FramesPerRun)).count();
    EXPECT_GE(wait, 0.0);
    played.heldSeconds += wait;
    clock += wait;
    const double audio = static_cast<double>((k + 1) * FramesPerRun) / Rate;
    played.mostAhead = std::max(played.mostAhead, audio - clock);
    if (clock < SourcePacer::StartSeconds) played.startAhead = std::max(played.startAhead, audio - clock);
    course.emplace_back(clock, audio);
  }
  played.ranFree = pacer.RanFree();
  const auto at = [&](double when) {
    const auto it = std::find_if(course.begin(), course.end(), [&](const auto& c) { return c.first >= when; });
    return it == course.end() ? course.back().second : it->second;
  };
  played.fastestStart = at(1.0) / 1.0;
  played.lastTenSeconds = course.back().second - at(seconds - 10.0);
  return played;
}

TEST(SourcePacer, HoldsOnlyASourceThatRunsFree) {
  const double period = static_cast<double>(FramesPerRun) / Rate;
  // The first run counts from the moment it came, and is held for a quarter
  // of its length, as the backlog is.
  const double firstHold = period / SourcePacer::BacklogSpeed + 1e-6;
  struct Case {
    std::string source;
    std::function<double(std::int64_t)> ready;
    bool ranFree;
    double mostHeld;   // seconds, in all
    double mostAhead;  // seconds
  } cases[] = {
      {"keeps to the clock", [=](std::int64_t k) { return (k + 1) * period; }, false, firstHold, 0.1},
      {"a clock 3 % fast", [=](std::int64_t k) { return (k + 1) * period / 1.03; }, false, firstHold, 1.0},
      {"1 s held from before the start", [=](std::int64_t k) { return std::max(0.0, (k + 1) * period - 1.0); }, false,
       1.0, 1.1},
      {"5 s held from before the start", [=](std::int64_t k) { return std::max(0.0, (k + 1) * period - 5.0); }, false,
       5.0, 5.1},
      {"free from the start", [](std::int64_t) { return 0.0; }, true, 1e9, 1e9},
      {"free after 3 s", [=](std::int64_t k) { return std::min(3.0, (k + 1) * period); }, true, 1e9, 1e9},
      {"free after 10 s", [=](std::int64_t k) { return std::min(10.0, (k + 1) * period); }, true, 1e9, 1e9},
  };
  for (const Case& c : cases) {
    const Played played = Play(c.ready, 30.0);
    EXPECT_EQ(played.ranFree, c.ranFree) << c.source;
    EXPECT_LE(played.heldSeconds, c.mostHeld) << c.source;
    EXPECT_LE(played.mostAhead, c.mostAhead) << c.source;
    EXPECT_LE(played.fastestStart, SourcePacer::BacklogSpeed + 0.1)
        << c.source << ": the backlog is let through at most this fast";
    // At most the backlog's allowance ahead, and the half second after the
    // start once the start is judged over.
    EXPECT_LE(played.startAhead, SourcePacer::BacklogSeconds + 0.5 + period) << c.source;
    if (c.ranFree) {
      // Held back whenever it is half a second ahead over a stretch of two
      // seconds: at most half a second and a run more every two seconds.
      EXPECT_GE(played.lastTenSeconds, 10.0 - period) << c.source << ": not held below its rate";
      EXPECT_LE(played.lastTenSeconds, 10.0 + 5 * (0.5 + period)) << c.source << ": held to about its rate";
    }
  }
}

}  // namespace
