#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "engine/CaptureFormat.h"
#include "engine/TriggerDecay.h"
#include "engine/TriggerDetector.h"

namespace zizovez {
namespace {

struct Detector {
  float level = 0.0f;  // TrigLevel
  float prev = 0.0f;   // PrevRight

  bool Step(float r) { return DetectTrigger(level, prev, r); }
  bool StepRaw(int raw) { return Step(raw / 32768.0f); }
};

TEST(DetectTrigger, FirstFrameIsDifferencedAgainstSilence) {
  Detector d;
  EXPECT_TRUE(d.StepRaw(16384));
  EXPECT_EQ(d.level, 0.5f);
  EXPECT_EQ(d.prev, 0.5f);
}

TEST(DetectTrigger, ConstantInputOnlyDecays) {
  for (const int constant : {0, 1000, -1000}) {
    Detector d;
    d.StepRaw(constant);
    float level = d.level;
    for (int f = 0; f < 1000; ++f) {
      ASSERT_FALSE(d.StepRaw(constant)) << constant;
      ASSERT_LE(d.level, level);
      level = d.level;
    }
  }
}

TEST(DetectTrigger, FallingStepIsNoTrigger) {
  Detector d;
  d.StepRaw(16384);
  const float held = d.level;
  EXPECT_FALSE(d.StepRaw(-16384));  // d = -1.0
  EXPECT_EQ(d.level, static_cast<float>(held * TrigDecay));
}

// With 0.5 held after this frame's decay, a trigger needs more than 0.475.
TEST(DetectTrigger, TriggerWithinFivePercentOfHeldLevel) {
  struct Case {
    float difference;
    bool trigger;
  } cases[] = {{0.48f, true}, {0.47f, false}, {0.0f, false}, {0.6f, true}};
  for (const auto& c : cases) {
    Detector d;
    d.level = static_cast<float>(0.5 / TrigDecay);
    // Make sure the decay lands on 0.5 exactly, as the case requires.
    while (static_cast<float>(d.level * TrigDecay) > 0.5f) d.level = std::nextafter(d.level, 0.0f);
    while (static_cast<float>(d.level * TrigDecay) < 0.5f) d.level = std::nextafter(d.level, 1.0f);
    d.prev = 0.0f;
    EXPECT_EQ(d.Step(c.difference), c.trigger) << c.difference;
    EXPECT_EQ(d.level, std::max(0.5f, c.difference)) << c.difference;
  }
}

TEST(DetectTrigger, HalfSizePulseOneSecondLaterIsMissed) {
  Detector d;
  d.StepRaw(0);
  EXPECT_TRUE(d.StepRaw(32767));  // difference about 1.0
  d.StepRaw(0);                   // back down: not a trigger
  for (int f = 0; f < SampleRate - 2; ++f) ASSERT_FALSE(d.StepRaw(0));
  EXPECT_FALSE(d.StepRaw(16384));  // 0.5 < 0.95 x 0.802
  EXPECT_NEAR(d.level, 0.8021, 1e-3);
}

TEST(DetectTrigger, LargestStepRaisesLevelToNearlyTwo) {
  Detector d;
  d.StepRaw(-32768);
  EXPECT_TRUE(d.StepRaw(32767));
  EXPECT_EQ(d.level, 65535.0f / 32768.0f);
}

TEST(DetectTrigger, EachRisingFrameOfASlowEdgeIsATrigger) {
  Detector d;
  for (const int raw : {0, 4000, 8000, 12000, 16000}) {
    const bool trigger = d.StepRaw(raw);
    EXPECT_EQ(trigger, raw > 0) << raw;
  }
}

}  // namespace
}  // namespace zizovez

namespace zizovez {
namespace {

// Many frames of decay at once give, bit for bit, what frame-by-frame decay
// gives: every mantissa of a binade one step on, and levels from full scale
// down past the smallest normal float over runs of up to a million frames.
TEST(DecayedLevel, EqualsDecayingFrameByFrame) {
  for (std::uint32_t m = 1u << 23; m < (1u << 24); ++m) {
    const float x = std::ldexp(static_cast<float>(m), -24);
    ASSERT_EQ(DecayedLevel(x, 1), DecayStep(x)) << m;
  }
  std::mt19937 random(9);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int trial = 0; trial < 300; ++trial) {
    float level = trial % 3 == 0 ? unit(random) : std::ldexp(unit(random), -(trial % 140));
    if (trial == 1) level = 0.0f;
    if (trial == 2) level = std::numeric_limits<float>::denorm_min() * 77;
    std::int64_t frames = std::uniform_int_distribution<std::int64_t>(0, trial < 20 ? 1000000 : 20000)(random);
    float stepwise = level;
    for (std::int64_t f = 0; f < frames; ++f) stepwise = DecayStep(stepwise);
    ASSERT_EQ(DecayedLevel(level, frames), stepwise) << level << " over " << frames;
  }
}

}  // namespace
}  // namespace zizovez
