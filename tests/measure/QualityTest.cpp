#include <gtest/gtest.h>

#include <array>

#include "stats/Verdict.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>

#include "engine/DelayEstimator.h"
#include "pulse/PulseQuality.h"
#include "stats/PulseLog.h"
#include "stats/Statistics.h"
#include "ui/TraceGeometry.h"

namespace zizovez {
namespace {

PulseEvent Shape(std::int32_t peak, float mag, float level, std::int64_t last = 59, float step = 0.5f) {
  PulseEvent p;
  p.TriggerStep = step;
  p.PeakOffset = peak;
  p.PeakMag = mag;
  p.LevelBefore = level;
  p.LastSearched = last;
  p.MagBefore = mag * 0.9f;
  p.MagAfter = mag * 0.9f;
  return p;
}

// Frame n is drawn at 10 n - 180 and searched while that lies inside the width.
TEST(TraceGeometry, LastFrameInsideAWidth) {
  struct Case {
    std::int64_t width;
    std::int64_t last;
  } cases[] = {{511, 69}, {411, 59},  {410, 58},
               {300, 47}, {10, 18},   {0, 17},
               {-170, 0}, {-200, -3}, {INT32_MAX, (INT64_C(2147483647) + 179) / 10}};
  for (const auto& c : cases) {
    EXPECT_EQ(LastFrameInside(c.width), c.last) << c.width;
    EXPECT_LT(TraceX(c.last), c.width) << c.width;
    EXPECT_GE(TraceX(c.last + 1), c.width) << c.width;
  }
}

TEST(Classify, FlagsByTheStatedRules) {
  struct Case {
    const char* what;
    PulseEvent shape;
    PulseFlag flag;
  } cases[] = {
      {"clear peak inside", Shape(30, 0.5f, 0.1f), PulseFlag::Ok},
      {"no audio at all", Shape(0, 0.0f, 0.0f), PulseFlag::Silent},
      {"exactly twice the level", Shape(30, 0.2f, 0.1f), PulseFlag::Weak},
      {"just above twice", Shape(30, 0.2001f, 0.1f), PulseFlag::Ok},
      {"first frame searched", Shape(1, 0.5f, 0.0f), PulseFlag::Edge},
      {"last frame searched", Shape(59, 0.5f, 0.0f), PulseFlag::Edge},
      {"last of a shorter search", Shape(47, 0.5f, 0.0f, 47), PulseFlag::Edge},
      {"weak before edge", Shape(59, 0.1f, 0.1f), PulseFlag::Weak},
      {"trigger step of 328 LSB, 1 % of full scale", Shape(30, 0.5f, 0.1f, 59, 328.0f / 32768), PulseFlag::Ok},
      {"trigger step of 327 LSB", Shape(30, 0.5f, 0.1f, 59, 327.0f / 32768), PulseFlag::Faint},
      {"one-LSB trigger", Shape(30, 0.5f, 0.1f, 59, 1.0f / 32768), PulseFlag::Faint},
      {"faint before weak", Shape(30, 0.1f, 0.1f, 59, 0.001f), PulseFlag::Faint},
      {"silent before faint", Shape(0, 0.0f, 0.0f, 59, 0.001f), PulseFlag::Silent},
  };
  for (const auto& c : cases) EXPECT_EQ(Classify(c.shape), c.flag) << c.what;
}

// The order of a pulse's flag: silent, faint (a small step, or no edge that
// could be timed), inverted, then the envelope's flag where it was measured,
// else the detector's. An untimed edge is faint whatever the detector or the
// envelope said; the envelope is asked only when the order reaches it.
TEST(DecideFlag, AppliesTheOrderOnce) {
  using F = PulseFlag;
  const std::optional<F> none;
  struct Case {
    F detector;
    bool timed;
    bool inverted;
    std::optional<F> envelope;  // what the envelope would say; none: not measured
    F flag;
    bool asked;  // whether the envelope was asked
  } cases[] = {
      // Untimed edges, under each of the detector's verdicts.
      {F::Ok, false, false, F::Ok, F::Faint, false},
      {F::Weak, false, false, F::Ok, F::Faint, false},
      {F::Edge, false, false, F::Ok, F::Faint, false},
      {F::Faint, false, false, F::Ok, F::Faint, false},
      {F::Silent, false, false, F::Ok, F::Silent, false},
      {F::Weak, false, true, F::Ok, F::Faint, false},
      // Timed edges.
      {F::Silent, true, true, F::Ok, F::Silent, false},
      {F::Faint, true, false, F::Ok, F::Faint, false},
      {F::Faint, true, true, F::Ok, F::Faint, false},
      {F::Ok, true, true, F::Ok, F::Inverted, false},
      {F::Weak, true, true, F::Ok, F::Inverted, false},
      {F::Ok, true, false, F::Ok, F::Ok, true},
      {F::Weak, true, false, F::Ok, F::Ok, true},
      {F::Edge, true, false, F::Ok, F::Ok, true},
      {F::Ok, true, false, F::Late, F::Late, true},
      {F::Ok, true, false, F::Noisy, F::Noisy, true},
      {F::Ok, true, false, F::Misshapen, F::Misshapen, true},
      {F::Ok, true, false, none, F::Ok, true},
      {F::Weak, true, false, none, F::Weak, true},
      {F::Edge, true, false, none, F::Edge, true},
  };
  for (const auto& c : cases) {
    bool asked = false;
    const F flag = DecideFlag(TriggerEvidence{c.detector, c.timed, c.inverted}, [&] {
      asked = true;
      return c.envelope;
    });
    const std::string what = std::string(FlagName(c.detector)) + (c.timed ? ", timed" : ", untimed") +
                             (c.inverted ? ", inverted" : "") + ", envelope " +
                             (c.envelope ? FlagName(*c.envelope) : "unmeasured");
    EXPECT_EQ(FlagName(flag), std::string(FlagName(c.flag))) << what;
    EXPECT_EQ(asked, c.asked) << what;
  }
}

TEST(FinePeakPos, RecoversTheCentreOfAGaussianEnvelope) {
  for (const double centre : {29.0, 29.3, 28.51, 30.49}) {
    const auto g = [&](int n) { return static_cast<float>(std::exp(-0.5 * (n - centre) * (n - centre) / 9.0)); };
    const int peak = static_cast<int>(std::lround(centre));
    PulseEvent p = Shape(peak, g(peak), 0.0f);
    p.MagBefore = g(peak - 1);
    p.MagAfter = g(peak + 1);
    EXPECT_NEAR(FinePeakPos(p), centre, 1e-5) << centre;
  }
  PulseEvent edge = Shape(59, 0.5f, 0.0f);
  EXPECT_EQ(FinePeakPos(edge), 59.0) << "no neighbour beyond the search: the whole frame";
}

// Delays of whole frames: the summary from counts per frame is exact.
TEST(DelayStats, MeanSpreadExtremesAndMedian) {
  const double frame = 1000.0 / 11025;
  struct Case {
    std::vector<std::int32_t> offsets;
    DelaySummary expected;
  } cases[] = {
      {{}, {0, 0, 0, 0, 0, 0}},
      {{40}, {1, DelayMs(40), 0, DelayMs(40), DelayMs(40), DelayMs(40)}},
      {{21, 19, 20}, {3, DelayMs(20), frame, DelayMs(19), DelayMs(21), DelayMs(20)}},
      {{22, 19, 20, 21}, {4, DelayMs(20.5), std::sqrt(5.0 / 3) * frame, DelayMs(19), DelayMs(22), DelayMs(20.5)}},
      {{0, 59, 59}, {3, DelayMs(118.0 / 3), std::sqrt(3481.0 / 3) * frame, DelayMs(0), DelayMs(59), DelayMs(59)}},
  };
  for (const auto& c : cases) {
    DelayStats stats;
    for (const auto o : c.offsets) stats.Add(o);
    const DelaySummary s = stats.Summary();
    EXPECT_EQ(s.Count, c.expected.Count);
    EXPECT_NEAR(s.Mean, c.expected.Mean, 1e-12);
    EXPECT_NEAR(s.StdDev, c.expected.StdDev, 1e-12);
    EXPECT_EQ(s.Min, c.expected.Min);
    EXPECT_EQ(s.Max, c.expected.Max);
    EXPECT_NEAR(s.Median, c.expected.Median, 1e-12);
  }
}

TEST(PulseLog, SummarisesOkPulsesApartAndKeepsTheHistogramShort) {
  PulseLog log;
  for (int i = 0; i < 30; ++i) {
    PulseRecord p;
    p.PeakOffset = i % 3 == 0 ? 600 : 20;
    p.DelayFineMs = DelayMs(p.PeakOffset) + (i % 2 == 0 ? 0.01 : -0.01);
    p.Flag = i % 3 == 0 ? PulseFlag::Weak : PulseFlag::Ok;
    log.Add(p);
  }
  EXPECT_EQ(log.All().Count, 30);
  EXPECT_EQ(log.Ok().Count, 20);
  // Kept as floats from the first delay: to a picosecond here.
  EXPECT_NEAR(log.Ok().Mean, 2 / 11.025, 1e-9) << "of the ok pulses' delays between frames";
  EXPECT_NEAR(log.Ok().StdDev, 0.01 * std::sqrt(20.0 / 19.0), 1e-9);
  EXPECT_NEAR(log.Ok().Mad, 0.01, 1e-9);
  EXPECT_EQ(log.All().Median, DelayMs(20));
  const std::string h = log.Histogram();
  EXPECT_LE(std::count(h.begin(), h.end(), '\n'), 41);
  EXPECT_NE(h.find("    20 ########################################"), std::string::npos) << h;
  EXPECT_NE(h.find("    10 ####################\n"), std::string::npos) << h;
}

// The uncertainty of the mean and the robust figures, from the counts.
TEST(DelayStats, IntervalOfTheMeanMadAndOutliers) {
  const double frame = 1000.0 / 11025;
  DelayStats none;
  EXPECT_FALSE(none.Summary().HasInterval);
  DelayStats one;
  one.Add(30);
  EXPECT_FALSE(one.Summary().HasInterval) << "one pulse has no interval";
  EXPECT_EQ(one.Summary().Mad, 0.0);

  DelayStats stats;
  for (const std::int32_t o : {29, 30, 30, 31, 30, 29, 31, 30, 30, 60}) stats.Add(o);
  const DelaySummary s = stats.Summary();
  ASSERT_TRUE(s.HasInterval);
  EXPECT_NEAR(s.Sem, s.StdDev / std::sqrt(10.0), 1e-12);
  EXPECT_NEAR(s.Ci95High - s.Mean, 2.26216 * s.Sem, 1e-9);
  EXPECT_NEAR(s.Mean - s.Ci95Low, 2.26216 * s.Sem, 1e-9);
  EXPECT_NEAR(s.Mad, 0.5 * frame, 1e-12) << "deviations 0 x5, 1 x4, 30: the middle two are 0 and 1";
  EXPECT_EQ(s.Outliers, 1) << "only 60 lies more than 5 x 1.4826 x 0.5 frames off";

  DelayStats spread;
  for (const std::int32_t o : {28, 29, 30, 31, 32, 30, 29, 31, 45}) spread.Add(o);
  const DelaySummary r = spread.Summary();
  EXPECT_NEAR(r.Median, DelayMs(30), 1e-12);
  EXPECT_NEAR(r.Mad, 1 * frame, 1e-12);
  EXPECT_EQ(r.Outliers, 1) << "45 is 15 frames out, more than 5 x 1.4826 frames";
}

TEST(StudentT975, KnownPoints) {
  struct Case {
    std::int64_t freedom;
    double t;
  } cases[] = {{1, 12.7062},  {2, 4.30265},  {10, 2.22814},  {30, 2.04227},
               {31, 2.03951}, {60, 2.00030}, {120, 1.97993}, {1000, 1.96234}};
  for (const auto& c : cases) EXPECT_NEAR(StudentT975(c.freedom), c.t, 2e-5) << c.freedom;
}

// The running mean after each value, against the mean, sample standard
// deviation and Student t interval of that many values worked out directly;
// the last one is the same as the summary of them all.
TEST(RunningMeansOf, MeanAndIntervalAfterEachValue) {
  const std::vector<double> delays = {2.6101, 2.6153, 2.6087, 2.6120, 2.6249, 2.6098, 2.6131};
  const std::vector<MeanSoFar> running = RunningMeansOf(delays);
  ASSERT_EQ(running.size(), delays.size());
  for (std::size_t n = 1; n <= delays.size(); ++n) {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += delays[i];
    const double mean = sum / static_cast<double>(n);
    double squares = 0.0;
    for (std::size_t i = 0; i < n; ++i) squares += (delays[i] - mean) * (delays[i] - mean);
    const MeanSoFar& m = running[n - 1];
    EXPECT_EQ(m.Count, static_cast<std::int64_t>(n));
    EXPECT_NEAR(m.Mean, mean, 1e-12) << n;
    EXPECT_EQ(m.HasInterval, n > 1) << n;
    if (n < 2) continue;
    const double half = StudentT975(static_cast<std::int64_t>(n) - 1) *
                        std::sqrt(squares / static_cast<double>(n - 1) / static_cast<double>(n));
    EXPECT_NEAR(m.Ci95Low, mean - half, 1e-12) << n;
    EXPECT_NEAR(m.Ci95High, mean + half, 1e-12) << n;
  }
  // Two values a and b: mean (a + b) / 2, and the interval 12.7062 |a - b| / 2 either side.
  const std::vector<MeanSoFar> two = RunningMeansOf({1.0, 3.0});
  EXPECT_NEAR(two[1].Ci95High, 2.0 + 12.7062, 1e-4);
  EXPECT_NEAR(two[1].Ci95Low, 2.0 - 12.7062, 1e-4);

  const DelaySummary all = SummaryOf(delays);
  EXPECT_NEAR(running.back().Mean, all.Mean, 1e-12);
  EXPECT_NEAR(running.back().Ci95Low, all.Ci95Low, 1e-12);
  EXPECT_NEAR(running.back().Ci95High, all.Ci95High, 1e-12);
  EXPECT_TRUE(RunningMeansOf({}).empty());
}

// Over many runs with a known expected delay, the 95 % interval covers it in
// about 95 % of them: here 2000 runs of 12 pulses whose peaks fall on frames
// 29, 30 or 31 with chances of a quarter, a half and a quarter.
TEST(DelayStats, IntervalCoversTheTruthNinetyFivePercentOfRuns) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> quarter(0, 3);
  int covered = 0;
  const int runs = 2000;
  for (int run = 0; run < runs; ++run) {
    DelayStats stats;
    for (int p = 0; p < 12; ++p) {
      const int q = quarter(random);
      stats.Add(q == 0 ? 29 : (q == 3 ? 31 : 30));
    }
    const DelaySummary s = stats.Summary();
    if (s.HasInterval && s.Ci95Low <= DelayMs(30) && DelayMs(30) <= s.Ci95High) ++covered;
  }
  EXPECT_GE(covered, runs * 93 / 100);
  EXPECT_LE(covered, runs * 97 / 100);
}

// Pulses that are not ok cost no memory; an ok pulse keeps its time and
// delays for the run's course and summary, a few words each.
TEST(PulseLog, MemoryGrowsOnlyWithTheOkPulses) {
  PulseLog log;
  PulseRecord p;
  for (const std::int32_t offset : {0, 59}) {
    p.PeakOffset = offset;
    log.Add(p);
  }
  const auto used = [] {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;  // small blocks and those mapped on their own
  };
  std::size_t before = used();
  for (int i = 0; i < 1000000; ++i) {
    p.PeakOffset = 18 + i % 30;
    p.Flag = PulseFlag::Weak;
    log.Add(p);
  }
  std::size_t after = used();
  EXPECT_LT(after - std::min(after, before), 4096u) << "pulses that are not ok";
  before = after;
  for (int i = 0; i < 500000; ++i) {
    p.Flag = PulseFlag::Ok;
    p.TimeS = i;
    log.Add(p);
  }
  after = used();
  EXPECT_LT(after - std::min(after, before), 500000u * 24) << "ok pulses: 8 bytes each, in vectors that double";
  EXPECT_EQ(log.All().Count, 1500002);
  EXPECT_EQ(log.Ok().Count, 500002);
}

// The verdict's words come from what most of the pulses that are not ok were.
TEST(RunVerdict, SaysWhatMostPulsesWereAndWhatToTry) {
  const auto counts = [](PulseFlag flag, std::int64_t n, std::int64_t ok) {
    FlagCounts by{};
    by[static_cast<std::size_t>(flag)] = n;
    by[static_cast<std::size_t>(PulseFlag::Ok)] += ok;
    return by;
  };
  struct Case {
    FlagCounts byFlag;
    std::int64_t search;
    int polarity;
    bool trusted;
    std::string why;
  } cases[] = {
      {counts(PulseFlag::Weak, 5, 5), 59, 1, true, ""},
      {counts(PulseFlag::Weak, 6, 5), 59, 1, false, "5 of 11 pulses ok: most pulses are weak"},
      {counts(PulseFlag::Inverted, 9, 0), 59, 1, false, "try --polarity falling"},
      {counts(PulseFlag::Inverted, 9, 0), 59, -1, false, "try --polarity rising"},
      {counts(PulseFlag::Edge, 9, 0), 300, 1, false, "try --window 750"},
      {counts(PulseFlag::Edge, 9, 0), 110250, 1, false, "most peaks lie on the edge of the search"},
      {counts(PulseFlag::MultiPeak, 9, 1), 59, 1, false, "second peak"},
      {counts(PulseFlag::Faint, 9, 1), 59, 1, false, "no clean trigger edge"},
      {counts(PulseFlag::Ok, 0, 0), 59, 1, false, "no pulse at all"},
  };
  for (const Case& c : cases) {
    const RunVerdict v = JudgeRun(c.byFlag, c.search, c.polarity);
    EXPECT_EQ(v.Trusted, c.trusted) << c.why;
    EXPECT_NE(v.Why.find(c.why), std::string::npos) << v.Why;
  }
}

}  // namespace
}  // namespace zizovez
