// The block analyser against the plain frame-by-frame analysis, on streams
// that exercise what it skips and batches: trigger channels clean, noisy,
// silent for long (the level decaying far), overloaded, with edges closer
// than a search; searches short, long and bound; blocks of every size.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "tests/engine/ReferenceAnalyser.h"

namespace zizovez {
namespace {

struct Stream {
  const char* name;
  std::vector<std::uint8_t> bytes;
};

// Each frame holds a left sample and then a right sample. The right channel holds a step of
// triggerHeight for 40 frames, first at frame 30, plus Gaussian noise scaled by rightNoise. The
// left channel holds a sine of 0.6 radians per frame whose envelope restarts every 300 frames,
// plus noise.
std::vector<std::uint8_t> Make(std::size_t frames, std::uint32_t seed, double rightNoise, int triggerEvery,
                               int triggerHeight, bool overloads) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::uniform_int_distribution<int> jitter(0, 40);
  std::vector<std::uint8_t> bytes(frames * FrameBytes);
  // -1 never equals a frame index, so a stream with triggerEvery 0 has no steps.
  std::int64_t next = triggerEvery > 0 ? 30 : -1;
  int held = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    if (triggerEvery > 0 && static_cast<std::int64_t>(f) == next) {
      held = 40;
      // The jitter is 0..40 less 20. With triggerEvery 2205, the gaps run from 2185 to 2225
      // frames.
      next += triggerEvery + jitter(random) - 20;
    }
    // The post-decrement gives exactly 40 frames at triggerHeight after each reset of held to 40.
    double right = (held-- > 0 ? triggerHeight : 0) + rightNoise * noise(random);
    double left = 3000.0 * std::sin(0.6 * static_cast<double>(f)) * std::exp(-0.01 * static_cast<double>(f % 300)) +
                  200.0 * noise(random);
    if (overloads && f % 5000 == 17) right = 32767;
    if (overloads && f % 7000 == 23) left = -32768;
    // Clamping keeps the sum of signal and noise within the 16-bit range before the cast.
    PutSample(bytes.data() + f * FrameBytes, static_cast<std::int16_t>(std::clamp(left, -32768.0, 32767.0)));
    PutSample(bytes.data() + f * FrameBytes + 2, static_cast<std::int16_t>(std::clamp(right, -32768.0, 32767.0)));
  }
  return bytes;
}

TEST(AnalyseFrames, GivesExactlyWhatTheFrameByFrameAnalysisGives) {
  const std::vector<Stream> streams = {
      {"clean steps", Make(40000, 1, 0.0, 2205, 16384, false)},
      {"steps in noise", Make(40000, 2, 30.0, 2205, 16384, false)},
      {"noise only, loud", Make(30000, 3, 3000.0, 0, 0, false)},
      {"steps closer than a search", Make(20000, 4, 5.0, 45, 9000, false)},
      {"overloads", Make(30000, 5, 10.0, 3000, 20000, true)},
      {"digital silence", std::vector<std::uint8_t>(20000 * FrameBytes, 0)},
      // A step, then 54 s of a faint trigger channel: the level decays to
      // the noise, which then triggers.
      {"long decay", Make(600000, 6, 2.0, 590000, 16384, false)},
  };
  // The first two searches use the full pulse length, once with a bound shorter than the search.
  // The others are a long unbounded search, a one-frame search, and a search longer than its
  // bound.
  struct Search {
    std::int64_t frames;
    std::int64_t bound;
  } searches[] = {{PulseFrames, 69}, {PulseFrames, 28}, {500, INT64_MAX}, {1, 69}, {3000, 200}};
  // One generator for all runs. Chunks of 1 to BlockFrames frames put block boundaries anywhere in
  // a pulse.
  std::mt19937 random(11);
  for (const Stream& s : streams) {
    for (const Search& search : searches) {
      const SearchOptions options{search.frames, search.bound};
      // Two separate states. Both are running, so every pulse is recorded and the statistics are
      // compared too.
      MeasurementState a, b;
      DesignKernels(a);
      DesignKernels(b);
      a.Running = b.Running = true;
      PulseTrack ta, tb;
      BeginStream(ta, search.frames);
      BeginStream(tb, search.frames);
      auto fa = std::make_unique<BlockFacts>();
      auto fb = std::make_unique<BlockFacts>();
      std::uniform_int_distribution<std::size_t> chunk(1, BlockFrames);
      std::int64_t pulses = 0;
      for (std::size_t at = 0; at < s.bytes.size();) {
        // The last chunk is cut to the bytes that remain.
        const std::size_t size = std::min(chunk(random) * FrameBytes, s.bytes.size() - at);
        const auto block = std::span(s.bytes).subspan(at, size);
        AnalyseFrames(a, ta, block, options, *fa);
        test::ReferenceAnalyseFrames(b, tb, block, options, *fb);
        // Compared after every block, so a failure names the stream and the byte offset where the
        // two first differ.
        ASSERT_EQ(fa->Frames, fb->Frames);
        ASSERT_EQ(fa->FirstFrame, fb->FirstFrame);
        ASSERT_EQ(fa->RightOverload, fb->RightOverload) << s.name << " at " << at;
        ASSERT_EQ(fa->LeftOverload, fb->LeftOverload) << s.name << " at " << at;
        ASSERT_EQ(fa->TrigLevel, fb->TrigLevel) << s.name << " at " << at;
        for (int f = 0; f < fa->Frames; ++f) {
          ASSERT_EQ(fa->SinceTrigger[f], fb->SinceTrigger[f]) << s.name << " frame " << fa->FirstFrame + f;
          ASSERT_EQ(fa->Magnitudes[f], fb->Magnitudes[f]) << s.name << " frame " << fa->FirstFrame + f;
        }
        ASSERT_EQ(fa->Pulses, fb->Pulses) << s.name << " at " << at;
        for (int p = 0; p < fa->Pulses; ++p) ASSERT_EQ(fa->Pulse[p], fb->Pulse[p]) << s.name << " pulse " << p;
        pulses += fa->Pulses;
        at += size;
      }
      // The float sum is compared exactly. Only the same additions in the same order give the same
      // bits.
      EXPECT_EQ(a.PulseCount, b.PulseCount);
      EXPECT_EQ(a.DelaySum, b.DelaySum);
      EXPECT_EQ(ta.PeakPos, tb.PeakPos);
      EXPECT_EQ(ta.PeakMag, tb.PeakMag);
      EXPECT_EQ(ta.SinceTrigger, tb.SinceTrigger);
      // On the long streams with the full search, the comparison must have covered some pulses to
      // mean anything.
      if (s.bytes.size() > 100000 && search.frames == PulseFrames) {
        EXPECT_GT(pulses, 0) << s.name << ": a stream with pulses to compare";
      }
    }
  }
}

}  // namespace
}  // namespace zizovez

namespace zizovez {
namespace {

// The block analyser tells overloads from raw samples: beyond 0.99 of full
// scale is a size of at least 32441, for every sample there is.
TEST(AnalyseFrames, OverloadOfARawSampleIsOverloadOfItsValue) {
  // Every 16-bit value is tried. With full scale at 32768, 32440 is about 0.98999 and 32441 about
  // 0.99002.
  for (int s = -32768; s <= 32767; ++s) {
    ASSERT_EQ(IsOverload(SampleValue(static_cast<std::int16_t>(s))), s >= 32441 || s <= -32441) << s;
  }
}

}  // namespace
}  // namespace zizovez
