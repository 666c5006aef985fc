// The input watch on a clock of the test's own: an input that keeps time,
// one a little off, one well off, a backlog at the start, and stalls before
// and after the first block.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "capture/InputWatch.h"

namespace zizovez {
namespace {

using Finding = InputWatch::Finding;
using std::chrono::duration;
using std::chrono::duration_cast;
using Clock = std::chrono::steady_clock;

constexpr int Rate = 11025;
constexpr std::int64_t Block = 1024;

TEST(InputWatch, FindsStallsAndWrongRatesFromWhenBlocksCome) {
  struct Case {
    const char* what;
    double speed;        // the input's rate against the expected
    double backlogS;     // audio delivered at once at the start
    double deliverForS;  // blocks come for this long, then stop
    double judgeAfterS;  // judged this long after the start
    Finding expected;
  } cases[] = {
      {"keeps time", 1.0, 0, 30, 30, Finding::Fine},
      {"3 % fast", 1.03, 0, 30, 30, Finding::Fine},
      {"3 % slow", 0.97, 0, 30, 30, Finding::Fine},
      {"8 % slow", 0.92, 0, 30, 30, Finding::WrongRate},
      {"8 % fast", 1.08, 0, 30, 30, Finding::WrongRate},
      {"8 % slow, too short a stretch to tell", 0.92, 0, 11, 11, Finding::Fine},
      {"4 s of backlog, then keeps time", 1.0, 4, 30, 30, Finding::Fine},
      {"no block at all, within the first limit", 1.0, 0, 0, 4.9, Finding::Fine},
      {"no block at all, past the first limit", 1.0, 0, 0, 5.1, Finding::Stalled},
      {"stops after 10 s, judged 1.9 s later", 1.0, 0, 10, 11.9, Finding::Fine},
      {"stops after 10 s, judged 2.1 s later", 1.0, 0, 10, 12.1, Finding::Stalled},
  };
  for (const auto& c : cases) {
    InputWatch watch(Rate);
    const Clock::time_point start{};
    watch.Start(start);
    std::int64_t frames = 0;
    const auto at = [&](double s) { return start + duration_cast<Clock::duration>(duration<double>(s)); };
    // The backlog comes at once, then each block when the input's clock says.
    while (frames < static_cast<std::int64_t>(c.backlogS * Rate)) {
      watch.Block(start, Block);
      frames += Block;
    }
    // After the backlog the source keeps as far ahead of the clock as it was.
    const std::int64_t backlog = frames;
    for (;;) {
      const double when = static_cast<double>(frames + Block - backlog) / (Rate * c.speed);
      if (when > c.deliverForS || when > c.judgeAfterS) break;
      watch.Block(at(when), Block);
      frames += Block;
    }
    EXPECT_EQ(static_cast<int>(watch.Judge(at(c.judgeAfterS))), static_cast<int>(c.expected)) << c.what;
    if (c.expected == Finding::WrongRate) {
      EXPECT_NEAR(watch.RateSeen(), Rate * c.speed, Rate * 0.01) << c.what;
    }
    EXPECT_EQ(watch.Limit(), frames == 0 ? InputWatch::FirstBlockLimit : InputWatch::StallLimit) << c.what;
  }
}

}  // namespace
}  // namespace zizovez
