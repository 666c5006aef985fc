// The trigger line as a real sound card delivers it: edges anywhere between
// two samples through an anti-alias filter, RC-rounded or ringing, active
// low, or no trigger at all (noise, hum, a flat or stuck line). Every edge
// is found, each is timed to its half-height instant, and a line that is
// the other way round is said to be so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/CaptureFormat.h"
#include "engine/FrameCodec.h"
#include "run/MeasureSession.h"
#include "signals/CardSignal.h"
#include "signals/TestSignal.h"
#include "tests/measure/Resample.h"
#include "tests/measure/Sinks.h"

namespace zizovez {
namespace {

using test::PulseList;

struct Measured {
  std::vector<PulseRecord> Pulses;
  TriggerFacts Trigger;
};

Measured MeasureSamples(const std::vector<std::int16_t>& samples, TriggerSource source, int polarity = 1) {
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) PutSample(bytes.data() + 2 * i, samples[i]);
  PulseList list;
  MeasureOptions options;
  options.Trigger = source;
  options.Polarity = polarity;
  MeasureSession session(options, list);
  // Blocks of uneven length, as a pipe may deliver them.
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t size = std::min<std::size_t>(bytes.size() - at, FrameBytes * (700 + at % 400));
    session.Feed(std::span(bytes).subspan(at, size));
    at += size;
  }
  session.Finish();
  return {list.pulses, session.Trigger()};
}

// The index of the event whose edge lies within 2 frames of `instant`, or -1.
int EventAt(const CardSignal& signal, double instant) {
  for (std::size_t e = 0; e < signal.EventFrames.size(); ++e) {
    if (std::fabs(signal.EventFrames[e] - instant) < 2.0) return static_cast<int>(e);
  }
  return -1;
}

struct Spread {
  double Bias = 0.0;
  double Rms = 0.0;  // about the bias
  int Count = 0;
};

Spread SpreadOf(const std::vector<double>& errors) {
  Spread s;
  s.Count = static_cast<int>(errors.size());
  for (const double e : errors) s.Bias += e;
  s.Bias /= std::max(1, s.Count);
  for (const double e : errors) s.Rms += (e - s.Bias) * (e - s.Bias);
  s.Rms = std::sqrt(s.Rms / std::max(1, s.Count));
  return s;
}

// Fine delay and trigger instant errors of the ok pulses, in frames.
void Errors(const CardSignal& signal, const Measured& run, std::vector<double>& delay, std::vector<double>& instant) {
  for (const PulseRecord& p : run.Pulses) {
    const int e = EventAt(signal, p.TriggerFineFrame);
    if (p.Flag != PulseFlag::Ok || e < 0) continue;
    delay.push_back(p.DelayFineMs * SampleRate / 1000.0 - signal.DelayFrames[static_cast<std::size_t>(e)]);
    instant.push_back(p.TriggerFineFrame - signal.EventFrames[static_cast<std::size_t>(e)]);
  }
}

// Edges and bursts between samples, 32-frame Hann bursts of random pitch and
// phase: the fine delay holds its precision, unbiased against the edge's
// half-height instant, whichever triggers are measured.
TEST(TriggerTiming, EdgesBetweenSamplesAreTimedToTheirHalfHeight) {
  struct Case {
    double snrDb;
    double rmsLimit;  // frames
  } cases[] = {{40.0, 0.03}, {20.0, 0.2}};
  for (const auto& c : cases) {
    CardSignalOptions o;
    o.Pulses = 200;
    o.SnrDb = c.snrDb;
    o.Seed = 11;
    const CardSignal signal = MakeCardSignal(o);
    for (const TriggerSource source : {TriggerSource::Window, TriggerSource::EveryEdge}) {
      const Measured run = MeasureSamples(signal.Samples, source);
      std::vector<double> delay, instant;
      Errors(signal, run, delay, instant);
      const Spread d = SpreadOf(delay), t = SpreadOf(instant);
      const std::string what =
          std::to_string(c.snrDb) + " dB, " + (source == TriggerSource::Window ? "window" : "every edge");
      EXPECT_GT(d.Count, source == TriggerSource::Window ? 80 : 195) << what;
      EXPECT_LE(d.Rms, c.rmsLimit) << what;
      // The bias, to within what the spread lets 200 pulses tell.
      EXPECT_LE(std::fabs(d.Bias), 0.01 + 3.0 * d.Rms / std::sqrt(d.Count)) << what;
      EXPECT_LE(std::fabs(t.Bias), 0.01) << what;
      EXPECT_LE(t.Rms, 0.01) << what << ": the trigger alone, in noise at -60 dBFS";
      for (const PulseRecord& p : run.Pulses) {
        if (p.Flag != PulseFlag::Ok) continue;
        EXPECT_TRUE(p.EdgeTimed);
        EXPECT_NEAR(p.RiseMs, 1.4 * 1000.0 / SampleRate, 0.5 * 1000.0 / SampleRate) << "a sharp edge: about a frame";
      }
    }
  }
}

// The window's detector passes over band-limited edges whose largest
// one-frame rise falls short of the held level; the edge finder finds every
// one, says how many were passed over, and measures all of them when asked.
TEST(TriggerEdges, EveryEdgeIsFoundAndThoseTheWindowPassedOverAreCounted) {
  CardSignalOptions o;
  o.Pulses = 120;
  o.IntervalMs = 250.0;
  o.Seed = 5;
  const CardSignal signal = MakeCardSignal(o);
  const Measured window = MeasureSamples(signal.Samples, TriggerSource::Window);
  EXPECT_EQ(window.Trigger.Edges, 120);
  // Each event the window measured no pulse from is one it passed over.
  std::vector<bool> measured(signal.EventFrames.size(), false);
  for (const PulseRecord& p : window.Pulses) {
    const int e = EventAt(signal, static_cast<double>(p.TriggerFrame));
    if (e >= 0) measured[static_cast<std::size_t>(e)] = true;
  }
  const auto missed = std::count(measured.begin(), measured.end(), false);
  EXPECT_GT(missed, 10) << "the window's detector misses such edges";
  EXPECT_EQ(window.Trigger.EdgesMissed, missed);

  const Measured every = MeasureSamples(signal.Samples, TriggerSource::EveryEdge);
  ASSERT_EQ(every.Pulses.size(), 120u);
  for (std::size_t p = 0; p < every.Pulses.size(); ++p) {
    EXPECT_EQ(every.Pulses[p].Pulse, static_cast<std::int32_t>(p + 1));
    EXPECT_NEAR(every.Pulses[p].TriggerFineFrame, signal.EventFrames[p], 0.05) << p;
    EXPECT_EQ(every.Pulses[p].TriggerFrame, static_cast<std::int64_t>(std::ceil(every.Pulses[p].TriggerFineFrame)));
    EXPECT_EQ(every.Pulses[p].Flag, PulseFlag::Ok) << p;
  }
  EXPECT_EQ(every.Trigger.EdgesMissed, missed) << "the same edges, whatever is measured";
}

// Hum or noise on the trigger line itself, well below its edges, loses none
// of them and adds none.
TEST(TriggerEdges, EdgesUnderHumOrNoiseAreAllFound) {
  struct Case {
    const char* what;
    double noise;
    double hum;
  } cases[] = {{"noise at -34 dBFS (28 dB under the step)", 0.02, 0.0}, {"50 Hz hum at -14 dBFS", 0.001, 0.2}};
  for (const auto& c : cases) {
    CardSignalOptions o;
    o.Pulses = 100;
    o.IntervalMs = 250.0;
    o.TriggerNoiseRms = c.noise;
    o.TriggerHum = c.hum;
    o.Seed = 4;
    const CardSignal signal = MakeCardSignal(o);
    const Measured every = MeasureSamples(signal.Samples, TriggerSource::EveryEdge);
    EXPECT_EQ(every.Trigger.Edges, 100) << c.what;
    ASSERT_EQ(every.Pulses.size(), 100u) << c.what;
    std::vector<double> delay, instant;
    Errors(signal, every, delay, instant);
    EXPECT_EQ(delay.size(), 100u) << c.what;
    EXPECT_LE(std::fabs(SpreadOf(instant).Bias), 0.01) << c.what;
  }
}

// The generator's own recording sent through a 48 kHz converter and back,
// the way back on a clock 100 ppm fast (as two cards' clocks differ) and a
// third of a frame late: its steps come back band-limited and ringing,
// anywhere between the samples.
TEST(TriggerEdges, GeneratedRecordingThroughAConverterKeepsEveryEdge) {
  constexpr double Later = 1.0 / 3.0;  // frames
  constexpr double Fast = 1.0001;
  TestSignalOptions o;
  o.Pulses = 40;
  o.IntervalMs = 100.0;
  o.DelaysMs = {1.0, 1.3};
  const TestSignal made = GenerateTestSignal(o);
  std::vector<double> left, right;
  for (std::size_t i = 0; i < made.Samples.size(); i += 2) {
    left.push_back(made.Samples[i] / 32768.0);
    right.push_back(made.Samples[i + 1] / 32768.0);
  }
  const auto back = [](const std::vector<double>& x) {
    return test::Resample(test::Resample(x, SampleRate, 48000.0), 48000.0, SampleRate * Fast, Later);
  };
  const std::vector<double> l = back(left), r = back(right);
  std::vector<std::int16_t> samples;
  for (std::size_t i = 0; i < l.size(); ++i) {
    samples.push_back(static_cast<std::int16_t>(std::lround(std::clamp(l[i], -1.0, 0.99996) * 32768.0)));
    samples.push_back(static_cast<std::int16_t>(std::lround(std::clamp(r[i], -1.0, 0.99996) * 32768.0)));
  }
  const Measured window = MeasureSamples(samples, TriggerSource::Window);
  const Measured every = MeasureSamples(samples, TriggerSource::EveryEdge);
  EXPECT_EQ(window.Trigger.Edges, 40);
  EXPECT_GT(window.Trigger.EdgesMissed, 0) << "the window's detector misses such edges";
  EXPECT_EQ(window.Trigger.EdgesMissed, 40 - static_cast<std::int64_t>(window.Pulses.size()));
  ASSERT_EQ(every.Pulses.size(), 40u);
  for (std::size_t p = 0; p < every.Pulses.size(); ++p) {
    // Each step is half way up half a frame before its first high frame.
    const double instant = (static_cast<double>(made.TriggerFrames[p]) - TriggerOffsetFrames) * Fast - Later;
    EXPECT_NEAR(every.Pulses[p].TriggerFineFrame, instant, 0.02) << p;
    EXPECT_NEAR(every.Pulses[p].DelayFineMs, o.DelaysMs[p % 2] * Fast, 0.005) << p;
    EXPECT_EQ(every.Pulses[p].Flag, PulseFlag::Ok) << p;
  }
}

// A ringing edge is one edge, and its ringing hardly moves its instant.
TEST(TriggerEdges, RingingIsOneEdgeAndMovesTheInstantLittle) {
  CardSignalOptions o;
  o.Pulses = 100;
  o.Seed = 8;
  o.SnrDb = 60.0;
  const Measured clean = MeasureSamples(MakeCardSignal(o).Samples, TriggerSource::EveryEdge);
  o.RingHz = 3000.0;  // in band: the anti-alias filter keeps it
  o.RingGain = 0.2;
  o.RingMs = 0.3;
  const CardSignal ringing = MakeCardSignal(o);
  const Measured rung = MeasureSamples(ringing.Samples, TriggerSource::EveryEdge);
  ASSERT_EQ(clean.Pulses.size(), 100u);
  ASSERT_EQ(rung.Pulses.size(), 100u) << "no double triggers";
  EXPECT_EQ(rung.Trigger.Edges, 100);
  for (std::size_t p = 0; p < 100; ++p) {
    EXPECT_NEAR(rung.Pulses[p].TriggerFineFrame, clean.Pulses[p].TriggerFineFrame, 0.05) << p;
  }
}

// Where there is no trigger, there is no edge and no ok pulse, whichever
// triggers are measured; nothing crashes on a flat, stuck or clipped line.
TEST(TriggerEdges, NoiseHumOrAStuckLineMakeNoEdge) {
  constexpr double Pi = 3.14159265358979323846;
  struct Case {
    const char* what;
    double noise;            // RMS of white noise, full scale 1.0
    double humHz;            // mains hum with its third and fifth harmonics (-20 and -26 dB)
    double hum;              // its peak
    double level;            // a constant level
    bool noiseOnly = false;  // the same noise, no bursts, on the left too
  } cases[] = {
      {"white noise at -40 dBFS", 0.01, 0, 0, 0},
      {"white noise at -10 dBFS", 0.316, 0, 0, 0},
      {"50 Hz hum at -6 dBFS", 0.0005, 50, 0.5, 0},
      {"60 Hz hum at -20 dBFS", 0.0005, 60, 0.1, 0},
      {"flat", 0, 0, 0, 0},
      {"a constant level", 0, 0, 0, 0.4},
      {"stuck at full scale", 0, 0, 0, 1.0},
      {"stuck at negative full scale", 0, 0, 0, -1.0},
      {"white noise at -40 dBFS on both inputs", 0.01, 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    std::mt19937 random(3);
    std::normal_distribution<double> gauss(0.0, 1.0);
    // Bursts on the left every 250 ms, as if a receiver answered a trigger
    // that never reached the right input.
    std::vector<std::int16_t> samples;
    for (int f = 0; f < 20 * SampleRate; ++f) {
      const int inPulse = f % 2756;
      const double burst = c.noiseOnly ? c.noise * gauss(random)
                           : inPulse < 32
                               ? 0.5 * std::sin(Pi * inPulse / 32.0) * std::cos(2 * Pi * 1000.0 * f / SampleRate)
                               : 0.0;
      const double t = static_cast<double>(f) / SampleRate;
      double r = c.level + c.noise * gauss(random);
      if (c.humHz > 0) {
        r += c.hum * (std::sin(2 * Pi * c.humHz * t) + 0.1 * std::sin(2 * Pi * 3 * c.humHz * t + 1.0) +
                      0.05 * std::sin(2 * Pi * 5 * c.humHz * t + 2.0));
      }
      samples.push_back(static_cast<std::int16_t>(std::lround(std::clamp(burst, -1.0, 0.99996) * 32767.0)));
      samples.push_back(static_cast<std::int16_t>(std::lround(std::clamp(r, -1.0, 0.99996) * 32767.0)));
    }
    for (const TriggerSource source : {TriggerSource::Window, TriggerSource::EveryEdge}) {
      const Measured run = MeasureSamples(samples, source);
      EXPECT_EQ(run.Trigger.Edges, 0) << c.what;
      EXPECT_EQ(run.Trigger.OtherEdges, 0) << c.what;
      if (source == TriggerSource::EveryEdge) {
        EXPECT_TRUE(run.Pulses.empty()) << c.what;
      }
      for (const PulseRecord& p : run.Pulses) EXPECT_NE(p.Flag, PulseFlag::Ok) << c.what << " at " << p.TriggerFrame;
    }
  }
}

// A trigger line that only spikes for one frame has no edge from one level
// to another: every pulse from it is faint, whether the audio is quiet
// around the bursts or carries a buzz as strong as they are (which the
// detector calls weak, and the envelope's filter sees past).
TEST(TriggerEdges, OneFrameSpikesMakeFaintPulsesUnderAnyAudio) {
  constexpr double Pi = 3.14159265358979323846;
  for (const double buzz : {0.0, 0.3}) {
    std::mt19937 random(11);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<std::int16_t> samples;
    for (int f = 0; f < 15 * SampleRate; ++f) {
      const int inPulse = f % 2756 - 2;  // bursts 2 frames after each spike
      const double t = static_cast<double>(f) / SampleRate;
      double left = inPulse >= 0 && inPulse < 32
                        ? 0.5 * std::sin(Pi * inPulse / 32.0) * std::cos(2 * Pi * 1400.0 * f / SampleRate)
                        : 0.0;
      // A buzz: a 170 Hz square wave, its level swaying at 1450 Hz.
      left += buzz * (std::sin(2 * Pi * 170.0 * t) > 0 ? 1.0 : -1.0) * (0.6 + 0.4 * std::sin(2 * Pi * 1450.0 * t));
      left += 0.006 * gauss(random);
      const double right = f % 2756 == 1100 ? 0.6 : 0.0;
      samples.push_back(static_cast<std::int16_t>(std::lround(std::clamp(left, -1.0, 0.99996) * 32767.0)));
      samples.push_back(static_cast<std::int16_t>(std::lround(right * 32767.0)));
    }
    const Measured run = MeasureSamples(samples, TriggerSource::Window);
    EXPECT_GE(run.Pulses.size(), 50u) << "buzz " << buzz;
    for (const PulseRecord& p : run.Pulses) {
      EXPECT_EQ(FlagName(p.Flag), std::string("faint")) << "buzz " << buzz << ", pulse " << p.Pulse;
      EXPECT_FALSE(p.EdgeTimed) << "buzz " << buzz << ", pulse " << p.Pulse;
    }
  }
}

// An active-low line falls at the event and rises when released; an
// inverted one the same, held longer. Measured from rising edges, its pulses
// are flagged and the run says so; from falling edges, they are right.
TEST(TriggerPolarity, ActiveLowAndInvertedLinesMeasuredBothWays) {
  struct Case {
    const char* what;
    bool activeLow;
    double pulseMs;
    int polarity;
    bool right;  // measured from the event's edge
  } cases[] = {
      {"active-low 1 ms, rising", true, 1.0, 1, false},       {"active-low 1 ms, falling", true, 1.0, -1, true},
      {"inverted 20 ms, rising", true, 20.0, 1, false},       {"inverted 20 ms, falling", true, 20.0, -1, true},
      {"active-high 20 ms, falling", false, 20.0, -1, false}, {"active-high 1 ms, rising", false, 1.0, 1, true},
  };
  for (const auto& c : cases) {
    CardSignalOptions o;
    o.Pulses = 60;
    o.IntervalMs = 250.0;
    o.ActiveLow = c.activeLow;
    o.PulseMs = c.pulseMs;
    o.Seed = 21;
    const CardSignal signal = MakeCardSignal(o);
    for (const TriggerSource source : {TriggerSource::Window, TriggerSource::EveryEdge}) {
      const Measured run = MeasureSamples(signal.Samples, source, c.polarity);
      int ok = 0, inverted = 0;
      for (const PulseRecord& p : run.Pulses) {
        if (p.Flag == PulseFlag::Inverted) ++inverted;
        if (p.Flag != PulseFlag::Ok) continue;
        ++ok;
        const int e = EventAt(signal, p.TriggerFineFrame);
        ASSERT_GE(e, 0) << c.what << ": an ok pulse from the event's edge";
        EXPECT_NEAR(p.DelayFineMs * SampleRate / 1000.0, signal.DelayFrames[static_cast<std::size_t>(e)], 0.1)
            << c.what;
      }
      if (c.right) {
        EXPECT_EQ(inverted, 0) << c.what;
        EXPECT_GT(ok, source == TriggerSource::EveryEdge ? 58 : 20) << c.what;
        EXPECT_EQ(run.Trigger.InvertedPulses, 0) << c.what;
      } else {
        EXPECT_EQ(ok, 0) << c.what;
        EXPECT_GT(inverted, source == TriggerSource::EveryEdge ? 58 : 20) << c.what;
        EXPECT_EQ(run.Trigger.InvertedPulses, inverted) << c.what;
      }
    }
  }
}

// RC-rounded edges are found and timed from their half-height point (that of
// the edge before the anti-alias filter rounds its corner, so within a few
// hundredths of a frame); their rise is told, and a slow one warned of.
TEST(TriggerEdges, SlowEdgesAreTimedAndTheirRiseTold) {
  struct Case {
    double riseMs;
    double instantLimit;  // frames
    bool slow;
  } cases[] = {{0.5, 0.05, true}, {1.0, 0.05, true}, {2.0, 0.06, true}};
  for (const auto& c : cases) {
    CardSignalOptions o;
    o.Pulses = 60;
    o.IntervalMs = 250.0;
    o.RcRiseMs = c.riseMs;
    o.Seed = 31;
    const CardSignal signal = MakeCardSignal(o);
    const Measured run = MeasureSamples(signal.Samples, TriggerSource::EveryEdge);
    ASSERT_EQ(run.Pulses.size(), 60u) << c.riseMs;
    std::vector<double> delay, instant;
    Errors(signal, run, delay, instant);
    EXPECT_EQ(instant.size(), 60u) << c.riseMs;
    EXPECT_LE(std::fabs(SpreadOf(instant).Bias), c.instantLimit) << c.riseMs;
    EXPECT_NEAR(run.Trigger.MedianRiseMs, c.riseMs, 0.1 * c.riseMs) << c.riseMs;
    EXPECT_EQ(run.Trigger.SlowEdges(), c.slow) << c.riseMs;
  }
}

}  // namespace
}  // namespace zizovez
