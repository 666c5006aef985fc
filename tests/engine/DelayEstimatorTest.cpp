/*
 * Checks the delay arithmetic. After ResetPeak, TrackPeak keeps the first frame of the highest
 * magnitude. DelayMs turns a peak's frame offset into milliseconds, with frame 18 as zero delay
 * and 1000/11025 ms per frame. RecordPulse adds each delay to a single-precision sum and returns
 * the mean. StartMeasuring clears that sum and count, and StopMeasuring leaves them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/DelayEstimator.h"

namespace zizovez {
namespace {

// 0.7 at frame 25 only ties the peak, so frame 20 stays. 0.0 at frame 3 does not beat the reset
// peak.
TEST(TrackPeak, StrictComparisonKeepsTheEarlierFrame) {
  PulseTrack t;
  ResetPeak(t);
  struct Step {
    std::int64_t n;
    float m;
  } steps[] = {{3, 0.0f}, {20, 0.7f}, {22, 0.5f}, {25, 0.7f}, {30, 0.69f}};
  for (const auto& s : steps) TrackPeak(t, s.n, s.m);
  EXPECT_EQ(t.PeakPos, 20);
  EXPECT_EQ(t.PeakMag, 0.7f);
}

TEST(TrackPeak, ZeroMagnitudeNeverBecomesThePeak) {
  PulseTrack t;
  t.PeakPos = 9;
  t.PeakMag = 1.0f;
  ResetPeak(t);
  for (std::int64_t n = 1; n <= 59; ++n) TrackPeak(t, n, 0.0f);
  EXPECT_EQ(t.PeakPos, 0);
  // The peak stays at frame 0, which is 18 frames before zero delay: -18 × 1000 / 11025, about
  // -1.633 ms.
  EXPECT_EQ(DelayMs(t.PeakPos), -18 * 1000.0 / 11025.0);
}

TEST(DelayMs, OneFrameIsAboutNinetyMicroseconds) {
  // Peak 30 is 12 frames past zero: 12 × 1000 / 11025 ≈ 1.088435 ms. Peak 29 is one frame, about
  // 0.0907 ms, less.
  struct Case {
    std::int32_t peak;
    double ms;
  } cases[] = {{18, 0.0}, {30, 1.088435}, {29, 0.997732}, {0, -1.632653}, {1, -1.541950}, {59, 3.718821}};
  for (const auto& c : cases) EXPECT_NEAR(DelayMs(c.peak), c.ms, 5e-7) << c.peak;
}

TEST(DelayMs, BetweenFrames) { EXPECT_DOUBLE_EQ(DelayMs(18.5), 0.5 * 1000.0 / 11025.0); }

TEST(RecordPulse, CountsSumsInSinglePrecisionAndGivesTheMean) {
  MeasurementState s;
  std::vector<double> means;
  for (const std::int32_t peak : {18, 29}) means.push_back(RecordPulse(s, peak));
  EXPECT_EQ(s.PulseCount, 2);
  // Peak 18 gives 0 ms and peak 29 about 0.99773 ms. The second mean is their float sum over 2,
  // about 0.49887.
  EXPECT_EQ(means[0], 0.0);
  EXPECT_NEAR(means[1], 0.499, 5e-4);
  EXPECT_EQ(s.DelaySum, static_cast<float>(DelayMs(29)));
  EXPECT_EQ(means[1], static_cast<double>(s.DelaySum) / 2);
}

// Start, Stop, Start: each Start clears the statistics; Stop keeps them.
TEST(StartMeasuring, ClearsTheStatisticsWhichStopKeeps) {
  MeasurementState s;
  StartMeasuring(s);
  EXPECT_TRUE(s.Running);
  RecordPulse(s, 30);
  StopMeasuring(s);
  EXPECT_FALSE(s.Running);
  EXPECT_EQ(s.PulseCount, 1);
  EXPECT_EQ(s.DelaySum, static_cast<float>(DelayMs(30)));
  StartMeasuring(s);
  EXPECT_EQ(s.PulseCount, 0);
  EXPECT_EQ(s.DelaySum, 0.0f);
  EXPECT_EQ(RecordPulse(s, 18), 0.0);
  EXPECT_EQ(s.PulseCount, 1);
}

}  // namespace
}  // namespace zizovez
