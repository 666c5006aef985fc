// The delay between frames, the flag for a second path, and the steps of a
// run's delay, on generated recordings with known answers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/CaptureFormat.h"
#include "run/MeasureSession.h"
#include "signals/TestSignal.h"
#include "stats/PulseLog.h"
#include "stats/Steps.h"
#include "tests/measure/RunProgram.h"
#include "tests/measure/Sinks.h"
#include "tests/measure/TempDir.h"

namespace zizovez {
namespace {

using test::Logged;
using test::Measured;
using test::Outcome;
using test::RunProgram;
using test::TempDir;

// Bursts of 32 frames, pitch 700-1300 Hz and phase drawn for every pulse,
// centred 24 frames and a random fraction after their triggers.
TestSignalOptions Bursts(int pulses, double snrDb, std::uint32_t seed) {
  TestSignalOptions o;
  o.Pulses = pulses;
  o.IntervalMs = 60.0;
  o.Seed = seed;
  o.BurstFrames = 32;
  o.ClickHz = 700.0;
  o.PitchHighHz = 1300.0;
  o.RandomPhase = true;
  o.NoiseRms = snrDb > 0.0 ? BurstRms(o.ClickAmplitude) / std::pow(10.0, snrDb / 20.0) : 0.0;
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> fraction(0.0, 1.0);
  o.DelaysMs.clear();
  for (int p = 0; p < pulses; ++p) o.DelaysMs.push_back((24.0 + fraction(random)) * 1000.0 / SampleRate);
  return o;
}

// Per ok pulse, in frames: the fine delay's error, less their mean. Nearly
// all are ok (noise may make a few lean enough to be misshapen).
std::vector<double> FineErrors(const TestSignalOptions& o) {
  const std::vector<PulseRecord> pulses = Measured(o);
  EXPECT_EQ(pulses.size(), static_cast<std::size_t>(o.Pulses));
  std::vector<double> errors;
  for (std::size_t p = 0; p < pulses.size(); ++p) {
    if (pulses[p].Flag != PulseFlag::Ok) continue;
    errors.push_back((pulses[p].DelayFineMs - o.DelaysMs[p]) * SampleRate / 1000.0);
  }
  EXPECT_GE(errors.size(), pulses.size() * 97 / 100);
  double mean = 0.0;
  for (const double e : errors) mean += e;
  mean /= static_cast<double>(errors.size());
  for (double& e : errors) e -= mean;
  return errors;
}

double Rms(const std::vector<double>& v) {
  double sum = 0.0;
  for (const double x : v) sum += x * x;
  return std::sqrt(sum / static_cast<double>(v.size()));
}

// Without noise, neither the carrier's phase nor its pitch moves the fine
// delay by more than 0.03 frames (the lowest pitches lie near the timing
// filter's lower edge): the detector's own magnitude ripples with them by a
// tenth of a frame.
TEST(FineDelay, DoesNotDependOnPhaseOrPitch) {
  const std::vector<double> errors = FineErrors(Bursts(300, 0.0, 3));
  double worst = 0.0;
  for (const double e : errors) worst = std::max(worst, std::fabs(e));
  EXPECT_LT(worst, 0.03);
}

// Near the physical bound (about 0.016 and 0.16 frames) in white noise.
TEST(FineDelay, ErrorInNoiseStaysWithinItsLimits) {
  struct Case {
    double snrDb;
    double limit;  // RMS, frames
  } cases[] = {{40.0, 0.025}, {20.0, 0.2}};
  for (const auto& c : cases) {
    EXPECT_LE(Rms(FineErrors(Bursts(600, c.snrDb, 11))), c.limit) << c.snrDb << " dB";
  }
}

// An echo apart from the burst, at least half as strong, is a second path;
// a weaker one apart from it is no matter; one that merges with the burst
// into one envelope makes it misshapen.
TEST(Flags, SecondSeparatePeakIsMultiPeak) {
  struct Case {
    double echoGain;
    double echoMs;
    PulseFlag expected;
  } cases[] = {
      {0.0, 1.0, PulseFlag::Ok},
      {0.6, 2.5, PulseFlag::MultiPeak},
      {1.0, 2.5, PulseFlag::MultiPeak},
      {0.3, 4.0, PulseFlag::Ok},
      // Merged into one envelope, lopsided: its centre is neither path's.
      {0.5, 1.0, PulseFlag::Misshapen},
  };
  for (const auto& c : cases) {
    TestSignalOptions o = Bursts(20, 40.0, 5);
    for (double& d : o.DelaysMs) d = 1.0;
    o.EchoGain = c.echoGain;
    o.EchoMs = c.echoMs;
    for (const PulseRecord& p : Measured(o)) {
      EXPECT_EQ(p.Flag, c.expected) << "echo " << c.echoGain << " at " << c.echoMs << " ms";
    }
  }
}

// A recording whose delay steps by 0.5 ms at 300 s: one step, found within
// 5 s of it, with the delays either side.
TEST(Steps, AStepIsFoundWhereItWasPut) {
  TestSignalOptions o = Bursts(2400, 30.0, 8);  // 10 minutes, a pulse every 250 ms
  o.IntervalMs = 250.0;
  for (int p = 0; p < o.Pulses; ++p) o.DelaysMs[static_cast<std::size_t>(p)] = p * 0.25 < 300.0 ? 1.0 : 1.5;
  const PulseLog log = Logged(o);
  ASSERT_TRUE(log.StepsKnown());
  const std::vector<DelayStep> steps = log.OkCourse().Steps;
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_NEAR(steps[0].TimeS, 300.0 + o.LeadMs / 1000.0, 5.0);
  EXPECT_NEAR(steps[0].BeforeMs, 1.0, 0.01);
  EXPECT_NEAR(steps[0].AfterMs, 1.5, 0.01);
}

// An hour of pulses every 200 ms whose delay is steady, or drifts by 1 ms an
// hour, with noise (and now and then a pulse far off): no step.
TEST(Steps, NoiseAndDriftAreNoSteps) {
  struct Case {
    double msPerHour;
    double outlierEvery;  // pulses; 0: none
  } cases[] = {{0.0, 0}, {1.0, 0}, {0.0, 97}, {-3.0, 0}};
  for (const auto& c : cases) {
    std::mt19937 random(21);
    std::normal_distribution<double> noise(0.0, 0.002);
    StepFinder finder;
    for (int p = 0; p < 18000; ++p) {
      const double t = p * 0.2;
      double delay = 1.0 + c.msPerHour * t / 3600.0 + noise(random);
      if (c.outlierEvery > 0 && p % static_cast<int>(c.outlierEvery) == 0) delay += 0.3;
      finder.Add(t, delay);
    }
    const DelayCourse course = finder.Fit();
    EXPECT_TRUE(course.Steps.empty()) << c.msPerHour << " ms per hour";
    EXPECT_LE(course.Slope.Ci95Low, c.msPerHour) << c.msPerHour << " ms per hour";
    EXPECT_GE(course.Slope.Ci95High, c.msPerHour) << c.msPerHour << " ms per hour";
  }
}

// Delays that repeat a pattern pulse by pulse (as generate --delay 0.5,1,1.5,2
// makes them) have successive differences that are mostly equal: they are
// neither steps nor drift.
TEST(Steps, ARepeatingPatternIsNeitherStepsNorDrift) {
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0.0, 0.002);
  StepFinder finder;
  const double pattern[] = {0.5, 1.0, 1.5, 2.0};
  for (int p = 0; p < 18000; ++p) finder.Add(p * 0.2, pattern[p % 4] + noise(random));
  const DelayCourse course = finder.Fit();
  EXPECT_TRUE(course.Steps.empty()) << course.Steps.size() << " steps";
  ASSERT_TRUE(course.Slope.Known);
  EXPECT_LE(course.Slope.Ci95Low, 0.0);
  EXPECT_GE(course.Slope.Ci95High, 0.0);
}

// Several steps, down and up, each found once.
TEST(Steps, EachOfSeveralStepsIsFoundOnce) {
  std::mt19937 random(4);
  std::normal_distribution<double> noise(0.0, 0.01);
  StepFinder finder;
  const double levels[] = {2.0, 1.4, 1.6, 1.6};  // the last "step" is none
  for (int p = 0; p < 4000; ++p) finder.Add(p * 0.5, levels[p / 1000] + noise(random));
  const std::vector<DelayStep> steps = finder.Fit().Steps;
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_NEAR(steps[0].TimeS, 500.0, 1.0);
  EXPECT_NEAR(steps[0].BeforeMs, 2.0, 0.005);
  EXPECT_NEAR(steps[0].AfterMs, 1.4, 0.005);
  EXPECT_NEAR(steps[1].TimeS, 1000.0, 1.0);
  EXPECT_NEAR(steps[1].AfterMs, 1.6, 0.005);
}

// A delay that drifts and steps, under the jitter of a digital receiver's
// buffer or a little noise: the step is found where it was put and the
// drift is measured with the step taken out; a steady or drifting hour with
// the same jitter and outliers has no step.
TEST(Steps, DriftAroundAStepAndStepsInJitter) {
  struct Case {
    const char* what;
    int pulses;
    double intervalS;
    double msPerHour;
    double stepMs;    // at 720 s
    double jitterMs;  // uniform, 0 to this
    double noiseMs;   // Gaussian
    int outlierEvery;
  } cases[] = {
      {"drift 2 ms/h, step 3 ms, noise 0.05 ms", 3600, 1.0, 2.0, 3.0, 0.0, 0.05, 0},
      {"step 3 ms in 2 ms of jitter", 1200, 1.0, 0.0, 3.0, 2.0, 0.0, 0},
      {"drift 2 ms/h, step 3 ms in 2 ms of jitter", 1200, 1.0, 2.0, 3.0, 2.0, 0.0, 0},
      {"step 3 ms in Gaussian jitter of 2 ms", 1200, 1.0, 0.0, 3.0, 0.0, 2.0, 0},
      {"steady hour in 2 ms of jitter, outliers", 3600, 1.0, 0.0, 0.0, 2.0, 0.0, 53},
      {"drifting hour in 2 ms of jitter", 3600, 1.0, 5.0, 0.0, 2.0, 0.0, 0},
      {"steady hour of pulses every 200 ms, outliers", 18000, 0.2, 0.0, 0.0, 0.0, 0.01, 97},
  };
  for (const Case& c : cases) {
    std::mt19937 random(12);
    std::uniform_real_distribution<double> jitter(0.0, c.jitterMs);
    std::normal_distribution<double> noise(0.0, c.noiseMs);
    StepFinder finder;
    for (int p = 0; p < c.pulses; ++p) {
      const double t = p * c.intervalS;
      double delay = 150.0 + c.msPerHour * t / 3600.0 + (t >= 720.0 ? c.stepMs : 0.0);
      delay += (c.jitterMs > 0 ? jitter(random) : 0.0) + (c.noiseMs > 0 ? noise(random) : 0.0);
      if (c.outlierEvery > 0 && p % c.outlierEvery == 0) delay += 20.0;
      finder.Add(t, delay);
    }
    const DelayCourse course = finder.Fit();
    if (c.stepMs > 0) {
      ASSERT_EQ(course.Steps.size(), 1u) << c.what;
      EXPECT_NEAR(course.Steps[0].TimeS, 720.0, 10.0) << c.what;
      EXPECT_NEAR(course.Steps[0].AfterMs - course.Steps[0].BeforeMs, c.stepMs, 0.3) << c.what;
    } else {
      EXPECT_TRUE(course.Steps.empty()) << c.what << ": " << course.Steps.size() << " steps, the first at "
                                        << (course.Steps.empty() ? 0.0 : course.Steps[0].TimeS);
    }
    ASSERT_TRUE(course.Slope.Known) << c.what;
    EXPECT_LE(course.Slope.Ci95Low, c.msPerHour) << c.what;
    EXPECT_GE(course.Slope.Ci95High, c.msPerHour) << c.what;
  }
}

TEST(Selftest, PassesAndSaysWhyWhenItCannotWrite) {
  TempDir dir;
  const Outcome run = RunProgram(ZIZOVEZ_MEASURE_BIN, "selftest --pulses 200 --dir " + dir / "", dir / "err");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Hann 32 frames, 40 dB"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("FAIL"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("every condition met its limits"), std::string::npos) << run.out;

  const Outcome refused = RunProgram(ZIZOVEZ_MEASURE_BIN, "selftest --dir " + dir / "missing", dir / "err");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("selftest: cannot make a folder for its recordings in " + dir / "missing"),
            std::string::npos)
      << refused.err;
}

}  // namespace
}  // namespace zizovez
