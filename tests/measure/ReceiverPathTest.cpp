// Recordings as a receiver's audio path leaves them, made as a sound card
// makes them: hum, whistles, clipping, an AGC, speech, a codec's delay, no
// bursts at all. Each pulse is measured right or flagged; each ok pulse's
// expected spread matches its true spread; and the ok summary's interval
// holds the truth as often as it says, at low and high signal-to-noise.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/CaptureFormat.h"
#include "engine/FrameCodec.h"
#include "run/MeasureSession.h"
#include "signals/CardSignal.h"
#include "stats/PulseLog.h"
#include "stats/Verdict.h"
#include "tests/measure/Sinks.h"

namespace zizovez {
namespace {

using test::PulseList;

struct Judged {
  std::vector<PulseRecord> Pulses;
  std::vector<double> Errors;  // of the ok pulses matched to their events, ms
  FlagCounts Flags{};
  int WrongOk = 0;  // ok pulses more than 0.25 ms from the truth, or matched to none
};

// Every edge measured, as the card's edges fall between samples.
std::vector<PulseRecord> PulsesOf(const CardSignal& s, std::int64_t search = 59) {
  std::vector<std::uint8_t> bytes(s.Samples.size() * 2);
  for (std::size_t i = 0; i < s.Samples.size(); ++i) PutSample(bytes.data() + 2 * i, s.Samples[i]);
  PulseList list;
  MeasureOptions options;
  options.Trigger = TriggerSource::EveryEdge;
  options.SearchFrames = search;
  MeasureSession session(options, list);
  session.Feed(bytes);
  session.Finish();
  return list.pulses;
}

Judged Measure(const CardSignalOptions& o, std::int64_t search = 59) {
  const CardSignal s = MakeCardSignal(o);
  Judged j;
  j.Pulses = PulsesOf(s, search);
  for (const PulseRecord& p : j.Pulses) {
    ++j.Flags[static_cast<std::size_t>(p.Flag)];
    if (p.Flag != PulseFlag::Ok) continue;
    int event = -1;
    for (std::size_t e = 0; e < s.EventFrames.size(); ++e) {
      if (std::fabs(s.EventFrames[e] - p.TriggerFineFrame) < 2.0) event = static_cast<int>(e);
    }
    if (event < 0) {
      ++j.WrongOk;
      continue;
    }
    const double error = p.DelayFineMs - s.DelayFrames[static_cast<std::size_t>(event)] * 1000.0 / SampleRate;
    j.Errors.push_back(error);
    if (!(std::fabs(error) <= 0.25)) ++j.WrongOk;
  }
  return j;
}

CardSignalOptions Bursts(int pulses, double snrDb) {
  CardSignalOptions o;
  o.Pulses = pulses;
  o.IntervalMs = 100.0;
  o.SnrDb = snrDb;
  return o;
}

// Each disturbance leaves at most 2 % of the pulses ok yet more than 0.25 ms
// off; where the bursts still stand clear, most are measured; where they do
// not, most carry the flag that says why, and the run is not trusted.
TEST(ReceiverPaths, EachPulseIsMeasuredRightOrFlagged) {
  struct Case {
    const char* what;
    CardSignalOptions o;
    double minOk;    // the share of pulses that must be ok
    PulseFlag most;  // with fewer ok: what most of the others must be
    std::int64_t search = 59;
  };
  std::vector<Case> cases;
  const auto with = [](auto change) {
    CardSignalOptions o = Bursts(120, 40.0);
    change(o);
    return o;
  };
  cases.push_back({"50 Hz hum as strong as the bursts", with([](auto& o) { o.HumGain = 1.0; }), 0.9, PulseFlag::Ok});
  cases.push_back({"50 Hz hum 12 dB over the bursts", with([](auto& o) { o.HumGain = 4.0, o.Amplitude = 0.1; }), 0.9,
                   PulseFlag::Ok});
  cases.push_back({"60 Hz hum 12 dB over the bursts",
                   with([](auto& o) { o.HumGain = 4.0, o.Amplitude = 0.1, o.HumHz = 60.0; }), 0.9, PulseFlag::Ok});
  cases.push_back({"whistle 12 dB under the bursts", with([](auto& o) { o.ToneGain = 0.25; }), 0.0, PulseFlag::Noisy});
  cases.push_back({"whistle 3 dB under the bursts", with([](auto& o) { o.ToneGain = 0.7; }), 0.0, PulseFlag::Weak});
  cases.push_back({"whistle at 1.7 kHz, 12 dB under", with([](auto& o) { o.ToneGain = 0.25, o.ToneHz = 1700.0; }), 0.0,
                   PulseFlag::Noisy});
  cases.push_back({"bursts over full scale", with([](auto& o) { o.Amplitude = 1.5; }), 0.0, PulseFlag::Clipped});
  cases.push_back({"an AGC pulling within each burst", with([](auto& o) { o.AgcDepth = 0.5, o.BurstFrames = 64; }), 0.0,
                   PulseFlag::Misshapen, 99});
  cases.push_back({"an AGC pulling as the signal fades",
                   with([](auto& o) { o.AgcDepth = 0.6, o.AgcFades = true, o.BurstFrames = 64; }), 0.0,
                   PulseFlag::Misshapen, 99});
  cases.push_back({"speech as loud as the bursts", with([](auto& o) { o.SpeechGain = 1.0; }), 0.0, PulseFlag::Weak});
  cases.push_back(
      {"speech and no bursts", with([](auto& o) { o.SpeechGain = 1.0, o.NoBursts = true; }), 0.0, PulseFlag::Weak});
  cases.push_back({"no bursts at all", with([](auto& o) { o.NoBursts = true; }), 0.0, PulseFlag::Weak});
  cases.push_back({"a codec adding 5 ms", with([](auto& o) { o.DelayFrames += 55.0; }), 0.0, PulseFlag::Late});
  for (const Case& c : cases) {
    const Judged j = Measure(c.o, c.search);
    const auto total = static_cast<double>(j.Pulses.size());
    ASSERT_GE(total, 110) << c.what;
    EXPECT_LE(j.WrongOk, 0.02 * total) << c.what;
    const double ok = static_cast<double>(j.Flags[0]) / total;
    const RunVerdict verdict = JudgeRun(j.Flags, c.search, 1);
    if (c.most == PulseFlag::Ok) {
      EXPECT_GE(ok, c.minOk) << c.what;
      EXPECT_TRUE(verdict.Trusted) << c.what;
      continue;
    }
    EXPECT_EQ(FlagName(MostCommonFlag(j.Flags)), std::string(FlagName(c.most))) << c.what;
    if (ok < 0.5) {
      EXPECT_FALSE(verdict.Trusted) << c.what;
    }
  }
}

// Each ok pulse's delay_sd_ms is within half again of the true spread of its
// fine delay, from 10 to 60 dB.
TEST(DelaySpread, MatchesTheTrueSpread) {
  for (const double snr : {10.0, 20.0, 40.0, 60.0}) {
    const Judged j = Measure(Bursts(400, snr));
    ASSERT_GE(j.Errors.size(), 300u) << snr << " dB";
    double mean = 0.0;
    for (const double e : j.Errors) mean += e;
    mean /= static_cast<double>(j.Errors.size());
    double spread = 0.0, expected = 0.0;
    for (const double e : j.Errors) spread += (e - mean) * (e - mean);
    int ok = 0;
    for (const PulseRecord& p : j.Pulses) {
      if (p.Flag != PulseFlag::Ok) continue;
      ASSERT_TRUE(p.DelaySdMs.has_value()) << snr << " dB, pulse " << p.Pulse;
      expected += *p.DelaySdMs * *p.DelaySdMs;
      ++ok;
    }
    spread = std::sqrt(spread / static_cast<double>(j.Errors.size() - 1));
    expected = std::sqrt(expected / ok);
    EXPECT_GT(expected, spread / 1.5) << snr << " dB";
    EXPECT_LT(expected, spread * 1.5) << snr << " dB";
  }
}

// Runs of 10 pulses at one delay: the ok summary's 95 % interval, from the
// fine delays, holds it in about 95 % of runs at any signal-to-noise ratio
// (300 runs: 92 to 98 % is two standard deviations either side).
TEST(OkSummary, IntervalHoldsTheDelayAtLowAndHighSnr) {
  for (const double snr : {20.0, 60.0, 80.0}) {
    CardSignalOptions o = Bursts(3000, snr);
    o.IntervalMs = 60.0;
    o.DelaySpread = 0.0;
    o.Seed = 31;
    const std::vector<PulseRecord> pulses = PulsesOf(MakeCardSignal(o));
    const double truth = o.DelayFrames * 1000.0 / SampleRate;
    int runs = 0, covered = 0;
    PulseLog run;
    for (const PulseRecord& p : pulses) {
      if (p.Flag != PulseFlag::Ok) continue;
      run.Add(p);
      if (run.OkCount() < 10) continue;
      const DelaySummary summary = run.Ok();
      ++runs;
      if (summary.Ci95Low <= truth && truth <= summary.Ci95High) ++covered;
      run = PulseLog();
    }
    ASSERT_GE(runs, 290) << snr << " dB";
    EXPECT_GE(covered, 0.92 * runs) << snr << " dB";
    EXPECT_LE(covered, 0.98 * runs) << snr << " dB";
  }
}

}  // namespace
}  // namespace zizovez
