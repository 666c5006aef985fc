/*
 * Drives the per-block analysis through the EngineRun harness. Test frames carry a trigger on the
 * right channel and audio on the left, and each block yields magnitudes, a per-frame count since
 * the last trigger, overload flags and completed pulses. A pulse completes 59 frames after its
 * trigger, or after SearchFrames when a longer search is set. Its delay comes from the frame where
 * the magnitude peaked. The later tests check that blocks of any size, and a trigger scan run
 * separately through AnalyseWithTriggers, give identical results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/BandPass.h"
#include "engine/BlockAnalyser.h"
#include "engine/DelayEstimator.h"
#include "engine/FrameCodec.h"
#include "tests/engine/Blocks.h"
#include "tests/engine/EngineRun.h"

namespace zizovez {
namespace {

using test::EngineRun;
using test::FrameStream;

// A left impulse whose magnitude peaks at SinceTrigger = n after the trigger at `trigger`.
void PeakAt(FrameStream& s, std::size_t trigger, int n, std::int16_t amplitude = 20000) {
  // The detector's response to an impulse peaks DetectorLag frames later, so the sample goes that
  // far before trigger + n.
  s.frames[trigger + n - DetectorLag].left = amplitude;
}

TEST(AnalyseBlock, SilentFirstBlockStartsATraceAndShowsEmptyMeters) {
  EngineRun e;
  e.Run(FrameStream(BlockFrames));
  const auto& b = e.blocks.at(0);
  EXPECT_EQ(b.trigLevel, 0.0f);
  EXPECT_FALSE(b.rightOverload);
  EXPECT_FALSE(b.leftOverload);
  ASSERT_EQ(b.since.size(), static_cast<std::size_t>(BlockFrames));
  for (int f = 0; f < BlockFrames; ++f) {
    ASSERT_EQ(b.since[f], f) << "frame 0 starts the trace; no trigger follows";
    ASSERT_EQ(b.magnitudes[f], 0.0f);
  }
  // The program's start acts as a trigger at frame 0, so frame 59 completes a pulse even with no
  // edge in the audio.
  ASSERT_EQ(b.pulses.size(), 1u) << "frame 59 after the program's start completes a pulse";
  EXPECT_FALSE(b.pulses[0].Recorded) << "not running: nothing counted";
  EXPECT_EQ(e.state.PulseCount, 0);
}

TEST(AnalyseBlock, OverloadIsStrictlyBeyondPointNineNineAndLastsOneBlock) {
  struct Case {
    std::int16_t raw;
    bool overload;
  } cases[] = {{32440, false}, {32441, true}, {-32440, false}, {-32441, true}, {-32768, true}, {32767, true}};
  // The magnitude rule sits between 32440 and 32441: 32440 / 32768 is just under 0.99, and 32441 /
  // 32768 is just over.
  for (const auto& c : cases) {
    for (const bool right : {true, false}) {
      EngineRun e;
      FrameStream s(2 * BlockFrames);
      (right ? s.frames[500].right : s.frames[500].left) = c.raw;
      e.Run(s);
      ASSERT_EQ(e.blocks.size(), 2u);
      EXPECT_EQ(e.blocks[0].rightOverload, right && c.overload) << c.raw;
      EXPECT_EQ(e.blocks[0].leftOverload, !right && c.overload) << c.raw;
      EXPECT_FALSE(e.blocks[1].rightOverload || e.blocks[1].leftOverload) << "the next block starts clear";
    }
  }
}

TEST(AnalyseBlock, ProgramStartCountsAsATriggerAndCanYieldAPulse) {
  EngineRun e;
  e.state.Running = true;
  e.Run(FrameStream(BlockFrames));
  const auto pulses = e.Pulses();
  ASSERT_EQ(pulses.size(), 1u);
  EXPECT_EQ(pulses[0].TriggerFrame, 0);
  EXPECT_EQ(pulses[0].Count, 1);
  // With no peak, PeakOffset stays 0. The delay is then -18 frames at 11025 frames a second: -18 ×
  // 1000 / 11025 = -1.632653 ms.
  EXPECT_NEAR(pulses[0].MeanMs, -1.632653, 5e-6) << "silent audio: the peak stays at frame 0";
}

TEST(AnalyseBlock, TriggerNearBlockEndIsRecordedInTheNextBlock) {
  EngineRun e;
  e.StartRunning();
  FrameStream s(2 * BlockFrames);
  s.Trigger(1000);
  PeakAt(s, 1000, 30);
  e.Run(s);
  // Trigger at 1000 in a 1024-frame block: frames 1001..1023 give counts 1..23, and block 1 frame
  // 0 gives 24.
  EXPECT_EQ(e.blocks[0].since[BlockFrames - 1], 23) << "n = 1..23 lie in the first block";
  EXPECT_TRUE(e.blocks[0].pulses.empty());
  EXPECT_EQ(e.blocks[1].since[0], 24);
  ASSERT_EQ(e.blocks[1].pulses.size(), 1u);
  const PulseEvent& p = e.blocks[1].pulses[0];
  // The pulse completes at count 59, at absolute frame 1059, which is frame 35 of block 1. Its
  // peak at 30 gives (30 - 18) × 1000 / 11025 = 1.088 ms.
  EXPECT_EQ(p.TriggerFrame + PulseFrames - BlockFrames, 35) << "recorded at frame 35 of the next block";
  EXPECT_EQ(p.TriggerFrame, 1000);
  EXPECT_EQ(p.Count, 1);
  EXPECT_NEAR(p.MeanMs, 1.088, 5e-4);
}

TEST(AnalyseBlock, TriggerInLastFrameStartsTheTraceThatTheNextBlockExtends) {
  EngineRun e;
  e.StartRunning();
  FrameStream s(2 * BlockFrames);
  s.Trigger(BlockFrames - 1);
  e.Run(s);
  EXPECT_EQ(e.blocks[0].since.back(), 0);
  EXPECT_EQ(e.blocks[1].since.front(), 1);
}

TEST(AnalyseBlock, TriggersUnderSixtyFramesApartYieldOnlyTheSecond) {
  EngineRun e;
  e.StartRunning();
  FrameStream s(BlockFrames);
  s.Trigger(100);
  s.Trigger(140);
  // A second trigger 40 frames later restarts the count, so the first pulse is dropped even though
  // its peak is louder.
  PeakAt(s, 100, 20, 30000);  // belongs to the cancelled pulse
  PeakAt(s, 140, 40);
  e.Run(s);
  const auto pulses = e.Pulses();
  ASSERT_EQ(pulses.size(), 1u);
  EXPECT_EQ(pulses[0].Count, 1);
  EXPECT_EQ(pulses[0].TriggerFrame, 140);
  EXPECT_DOUBLE_EQ(pulses[0].MeanMs, static_cast<float>(DelayMs(40)));
}

// Frames 1 to the bound take part in the peak search; the trace's width sets the bound.
TEST(AnalyseBlock, SearchBoundLimitsThePeakSearch) {
  for (const std::int64_t bound : {69, 59, 58, 47, 17, 1, 0}) {
    EngineRun e;
    e.search.SearchBound = bound;
    e.StartRunning();
    FrameStream s(BlockFrames);
    s.Trigger(200);
    // A weak peak sits on the last searched frame and a stronger one just past it. Finding the
    // weak one shows the bound is inclusive and that the frame after it is ignored. With bound 0,
    // only the out-of-range peak exists, and PeakOffset stays 0.
    const std::int64_t last = std::min<std::int64_t>(bound, PulseFrames);
    if (last >= 1) PeakAt(s, 200, static_cast<int>(last), 8000);
    if (last < PulseFrames) PeakAt(s, 200, static_cast<int>(last) + 1, 30000);
    e.Run(s);
    const auto pulses = e.Pulses();
    ASSERT_EQ(pulses.size(), 1u) << bound;
    EXPECT_EQ(pulses[0].PeakOffset, last) << bound;
    EXPECT_EQ(pulses[0].LastSearched, last) << bound;
  }
}

TEST(AnalyseBlock, PulseDelaysFromThePeakFrame) {
  struct Case {
    int peak;  // 0: silent audio
    double ms;
  } cases[] = {{30, 1.088435}, {18, 0.0}, {0, -1.632653}, {1, -1.541950}, {59, 3.718821}};
  // The delay is (peak - 18) frames at 11025 frames a second. For example, peak 59 gives 41 × 1000
  // / 11025 = 3.718821 ms, and peak 18 gives zero.
  for (const auto& c : cases) {
    EngineRun e;
    e.StartRunning();
    FrameStream s(BlockFrames);
    s.Trigger(300);
    if (c.peak > 0) PeakAt(s, 300, c.peak);
    e.Run(s);
    const auto pulses = e.Pulses();
    ASSERT_EQ(pulses.size(), 1u) << c.peak;
    EXPECT_NEAR(pulses[0].MeanMs, c.ms, 5e-6) << c.peak;
    EXPECT_NEAR(pulses[0].DelayMs, c.ms, 5e-6) << c.peak;
    EXPECT_EQ(pulses[0].PeakOffset, c.peak);
    EXPECT_EQ(e.track.PeakPos, c.peak);
  }
}

TEST(AnalyseBlock, RunningIsReadWhenThePulseCompletes) {
  struct Case {
    bool runningAtTrigger;
    bool runningAtEnd;
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const auto& c : cases) {
    EngineRun e;
    FrameStream s(2 * BlockFrames);
    s.Trigger(1010);
    PeakAt(s, 1010, 25);
    // Setting the count past 59 keeps the program's start from completing a pulse in block 0. The
    // only pulse is then the one for the trigger at 1010, which completes at frame 1069 in block
    // 1.
    e.track.SinceTrigger = PulseFrames + 1;
    e.state.Running = c.runningAtTrigger;
    e.RunBlock(s, 0);
    e.state.Running = c.runningAtEnd;
    e.RunBlock(s, 1);
    const auto all = e.Pulses(false);
    ASSERT_EQ(all.size(), 1u) << "every pulse is reported";
    EXPECT_EQ(all[0].Recorded, c.runningAtEnd);
    EXPECT_EQ(e.state.PulseCount, c.runningAtEnd ? 1 : 0);
    EXPECT_EQ(all[0].PeakOffset, 25) << "the peak search runs either way";
  }
}

TEST(AnalyseBlock, SinceTriggerGoesPastThirtyOneBitsWithoutWrapping) {
  EngineRun e;
  // Starting 10 short of INT32_MAX, a 1024-frame block carries the count past 32 bits. No trigger
  // and no pending pulse means no pulse is reported.
  const std::int64_t before = INT32_MAX - 10;
  e.track.SinceTrigger = before;
  e.Run(FrameStream(BlockFrames));
  EXPECT_EQ(e.track.SinceTrigger, before + BlockFrames);
  EXPECT_EQ(e.blocks[0].since.back(), before + BlockFrames - 1);
  EXPECT_TRUE(e.Pulses(false).empty());
}

// What a sub-sample estimator and the quality flags need: the magnitudes
// either side of the peak and the level before the trigger, and the
// trigger's frame counted from the stream's start.
TEST(AnalyseBlock, PulseRecordCarriesTheMagnitudesAroundThePeak) {
  EngineRun e;
  e.StartRunning();
  FrameStream s(3 * BlockFrames);
  for (std::size_t f = 1950; f < 1970; ++f) s.frames[f].left = 3000;  // audio well before the trigger
  s.Trigger(2030);
  PeakAt(s, 2030, 25);
  e.Run(s);
  const auto pulses = e.Pulses();
  ASSERT_EQ(pulses.size(), 1u);
  const PulseEvent& p = pulses[0];
  EXPECT_EQ(p.TriggerFrame, 2030);
  const auto since = e.Since();
  std::vector<float> mags;
  for (const auto& b : e.blocks) mags.insert(mags.end(), b.magnitudes.begin(), b.magnitudes.end());
  const auto at = [&](std::int64_t n) { return mags[static_cast<std::size_t>(p.TriggerFrame + n)]; };
  EXPECT_EQ(since[static_cast<std::size_t>(p.TriggerFrame)], 0);
  EXPECT_EQ(p.PeakMag, at(25));
  EXPECT_EQ(p.MagBefore, at(24));
  EXPECT_EQ(p.MagAfter, at(26));
  // LevelBefore is the largest magnitude from 96 to 37 frames before the trigger, frames
  // 1934..1993 here. The burst at 1950..1969 and its 36-frame tail fall inside that span.
  const float level = *std::max_element(mags.begin() + p.TriggerFrame - 96, mags.begin() + p.TriggerFrame - 36);
  EXPECT_GT(level, 0.0f);
  EXPECT_EQ(p.LevelBefore, level);
}

TEST(AnalyseFrames, BlocksOfAnySizeGiveTheSameResult) {
  FrameStream s(3 * BlockFrames);
  // Triggers every 211 frames from frame 50, with peaks from 18 to 47. The loop stops while t +
  // 100 still fits in 3072 frames, so 14 triggers are placed, and each completes a pulse.
  for (std::size_t t = 50; t + 100 < s.frames.size(); t += 211) {
    s.Trigger(t);
    PeakAt(s, t, 18 + static_cast<int>(t % 30));
    s.frames[t - 40].left = static_cast<std::int16_t>(t);  // some level before each trigger
  }
  std::vector<std::uint8_t> bytes;
  for (std::size_t b = 0; b < 3; ++b) {
    const auto block = s.Block(b);
    bytes.insert(bytes.end(), block.begin(), block.end());
  }
  const auto run = [&](std::size_t chunk) {
    EngineRun e;
    e.StartRunning();
    for (std::size_t at = 0; at < bytes.size(); at += chunk * FrameBytes) {
      const std::size_t size = std::min(chunk * FrameBytes, bytes.size() - at);
      // Chunks that do not divide 1024, down to single frames, must split the work without
      // changing any pulse or any count since a trigger.
      e.RunFrames(std::span(bytes).subspan(at, size));
    }
    return std::pair(e.Pulses(), e.Since());
  };
  const auto whole = run(BlockFrames);
  EXPECT_EQ(whole.first.size(), 14u);
  for (const std::size_t chunk : {1u, 7u, 100u, 1000u}) EXPECT_EQ(run(chunk), whole) << chunk;
}

// What the command-line measurer asks beyond the window: a long search, and
// a stream whose start is no trigger.
TEST(AnalyseFrames, LongSearchAndAStreamThatBeginsAnywhere) {
  EngineRun e;
  e.state.Running = true;
  e.search.SearchFrames = 500;
  // BeginStream with a 500-frame search stands in for the window's 59 frames. Pulses complete only
  // after 500 frames.
  BeginStream(e.track, e.search.SearchFrames);
  FrameStream s(2 * BlockFrames);
  // The right channel is already at 12000 from frame 0, so only the rise to 28000 at frame 100
  // counts as a trigger.
  for (auto& f : s.frames) f.right = 12000;  // the trigger channel starts high: no edge at frame 0
  for (std::size_t f = 100; f < 120; ++f) s.frames[f].right = 28000;
  PeakAt(s, 100, 400);  // far beyond the window's 59 frames
  // A copy of the state before any block, fed sample by sample, gives the expected magnitudes for
  // every frame.
  MeasurementState reference = e.state;
  for (std::size_t b = 0; b < 2; ++b) {
    e.RunBlock(s, b);
    for (int f = 0; f < BlockFrames; ++f) {
      const float l = SampleValue(s.frames[b * BlockFrames + f].left);
      ASSERT_EQ(e.blocks[b].magnitudes[f], BandPassMagnitude(reference, l)) << b << " " << f;
    }
  }
  const auto pulses = e.Pulses();
  ASSERT_EQ(pulses.size(), 1u) << "recorded once, 500 frames after the trigger";
  EXPECT_EQ(pulses[0].TriggerFrame, 100);
  EXPECT_EQ(pulses[0].PeakOffset, 400);
  EXPECT_EQ(pulses[0].LastSearched, 500);
  EXPECT_DOUBLE_EQ(pulses[0].MeanMs, static_cast<float>(DelayMs(400)));
}

// The trigger scan on its own (as a second thread runs it) gives the
// triggers the whole analysis finds, and with them the same analysis: on a
// noisy trigger line that starts high, with edges of every size, falls and
// overloads, in blocks of several sizes.
TEST(ScanTriggers, GivenToTheAnalysisItMakesTheSameAsDetectingThem) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t seed = 12345;
  // A linear congruential step. The high 16 bits, reduced, give a value from -size to size.
  const auto noise = [&seed](int size) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>(seed >> 16) % (2 * size + 1) - size;
  };
  // Edges a little higher each time (the detector's held level decays
  // slowly), then full-scale swings.
  int level = 9000;
  double height = 1000.0;
  for (int f = 0; f < 5 * BlockFrames + 300; ++f) {
    // Every 97 frames the trigger level flips sign, with a height growing 4% each time, so edges
    // of every size come up.
    if (f % 97 == 40) {
      height *= 1.04;
      level = (f / 97) % 2 == 0 ? static_cast<int>(height / 2) : -static_cast<int>(height / 2);
    }
    // After five blocks, the level jumps between full-scale extremes every 61 frames to exercise
    // overloads.
    if (f >= 5 * BlockFrames && f % 61 == 0) level = f % 2 == 0 ? INT16_MIN : INT16_MAX;
    const int right = std::clamp(level + noise(200), INT16_MIN, INT16_MAX);
    // Left-channel bursts at frames 56..69 of each 97-frame cycle give the peak search something
    // to find.
    const int left = f % 97 > 55 && f % 97 < 70 ? noise(20000) : noise(30);
    bytes.resize(bytes.size() + FrameBytes);
    PutSample(bytes.data() + bytes.size() - 4, static_cast<std::int16_t>(left));
    PutSample(bytes.data() + bytes.size() - 2, static_cast<std::int16_t>(right));
  }
  // Whole blocks, an odd chunk size and single frames. Each run starts from fresh states, tracks
  // and scan.
  for (const std::size_t chunk : {std::size_t{BlockFrames}, std::size_t{333}, std::size_t{1}}) {
    SearchOptions search;
    search.SearchFrames = 80;
    MeasurementState detecting, given;
    DesignKernels(detecting);
    DesignKernels(given);
    StartMeasuring(detecting);
    StartMeasuring(given);
    PulseTrack detectingTrack, givenTrack;
    BeginStream(detectingTrack, search.SearchFrames);
    BeginStream(givenTrack, search.SearchFrames);
    TriggerScan scan;
    auto a = std::make_unique<BlockFacts>();
    auto b = std::make_unique<BlockFacts>();
    int triggers = 0, pulses = 0;
    for (std::size_t at = 0; at < bytes.size(); at += chunk * FrameBytes) {
      const auto block = std::span(bytes).subspan(at, std::min(chunk * FrameBytes, bytes.size() - at));
      const int count = static_cast<int>(block.size() / FrameBytes);
      float magnitudes[BlockFrames];
      BlockMagnitudes(given, block, magnitudes);
      std::int16_t right[BlockFrames];
      for (int f = 0; f < count; ++f) right[f] = GetSample(block.data() + f * FrameBytes + 2);
      TriggerHit hits[BlockFrames];
      // The scan sees only the right samples, unpacked from bytes 2..3 of each frame, as a second
      // thread would.
      const int found = ScanTriggers(scan, right, count, hits);
      AnalyseFrames(detecting, detectingTrack, block, search, *a);
      AnalyseWithTriggers(given, givenTrack, block, magnitudes, hits, found, search, *b);
      ASSERT_EQ(a->Triggers, found) << chunk << " " << at;
      for (int h = 0; h < found; ++h) {
        EXPECT_EQ(a->Trigger[h].Frame, hits[h].Frame);
        EXPECT_EQ(a->Trigger[h].Step, hits[h].Step);
      }
      ASSERT_EQ(a->Pulses, b->Pulses);
      for (int p = 0; p < a->Pulses; ++p) EXPECT_EQ(a->Pulse[p], b->Pulse[p]);
      EXPECT_EQ(0, std::memcmp(a->Magnitudes, b->Magnitudes, static_cast<std::size_t>(count) * sizeof(float)));
      EXPECT_EQ(0, std::memcmp(a->Right, b->Right, static_cast<std::size_t>(count) * sizeof(std::int16_t)));
      EXPECT_EQ(0,
                std::memcmp(a->SinceTrigger, b->SinceTrigger, static_cast<std::size_t>(count) * sizeof(std::int64_t)));
      EXPECT_EQ(a->RightOverload, b->RightOverload);
      EXPECT_EQ(a->LeftOverload, b->LeftOverload);
      // The scan keeps its own held trigger level, which must track the full analysis's level
      // after every chunk.
      EXPECT_EQ(detecting.TrigLevel, scan.TrigLevel);
      triggers += found;
      pulses += a->Pulses;
    }
    EXPECT_GT(triggers, 20) << chunk;
    EXPECT_GT(pulses, 20) << chunk;
  }
}

}  // namespace
}  // namespace zizovez
