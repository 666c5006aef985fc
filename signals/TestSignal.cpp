#include "signals/TestSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>

#include "engine/CaptureFormat.h"
#include "engine/FrameCodec.h"
#include "engine/MeasurementState.h"
#include "recordings/WavRecorder.h"

namespace zizovez {
namespace {

constexpr double Pi = 3.14159265358979323846;

std::int16_t ToSample(double v) {
  const double scaled = std::round(v * 32768.0);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

std::int64_t MsToFrames(double ms) { return std::llround(ms * SampleRate / 1000.0); }

// A second-order section (Butterworth high- or low-pass), run over `x` in place.
void Biquad(std::vector<double>& x, double hz, bool highPass) {
  const double w = 2.0 * Pi * hz / SampleRate;
  const double alpha = std::sin(w) / (2.0 * std::sqrt(0.5));
  const double c = std::cos(w);
  const double a0 = 1.0 + alpha;
  const double b0 = (highPass ? (1.0 + c) : (1.0 - c)) / 2.0 / a0;
  const double b1 = (highPass ? -(1.0 + c) : (1.0 - c)) / a0;
  const double b2 = b0;
  const double a1 = -2.0 * c / a0;
  const double a2 = (1.0 - alpha) / a0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (double& v : x) {
    const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = v;
    y2 = y1;
    y1 = y;
    v = y;
  }
}

}  // namespace

TestSignal GenerateTestSignal(const TestSignalOptions& o, const std::atomic<bool>* stop) {
  if (o.Pulses < 0 || o.DelaysMs.empty() || !(o.IntervalMs > 0.0) || !(o.LeadMs >= 0.0)) {
    throw std::invalid_argument("test signal: pulses, delays, interval or lead out of range");
  }
  if (o.BurstFrames < 2 || o.BurstFrames > MaxBurstFrames || o.Gains.empty() || !(o.EchoMs >= 0.0) ||
      !(o.EchoMs <= MaxDelayMs)) {
    throw std::invalid_argument("test signal: burst length, gains or echo out of range");
  }
  for (const double d : o.DelaysMs) {
    if (!(std::fabs(d) <= MaxDelayMs)) {
      throw std::invalid_argument("test signal: a delay must lie within +-" + std::to_string(int(MaxDelayMs)) + " ms");
    }
  }
  const std::int64_t interval = MsToFrames(o.IntervalMs);
  const std::int64_t lead = MsToFrames(o.LeadMs);
  // Every pulse must be searched to its end before the next trigger comes,
  // or the next trigger cancels it.
  if (interval < PulseFrames + 1) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "test signal: the interval must be at least %.2f ms (%d frames), so that each pulse is "
                  "measured before the next trigger",
                  (PulseFrames + 1) * 1000.0 / SampleRate, PulseFrames + 1);
    throw std::invalid_argument(text);
  }
  // Every click must lie inside the recording: before the first trigger
  // there is the lead; after the last one the recording goes on as far as
  // the longest delay needs.
  const double earliest = *std::min_element(o.DelaysMs.begin(), o.DelaysMs.end());
  const double latest = *std::max_element(o.DelaysMs.begin(), o.DelaysMs.end());
  if (o.Pulses > 0 && MsToFrames(earliest) - o.BurstFrames / 2 < -lead) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "test signal: a delay of %g ms puts a click before the start of the recording; the first "
                  "trigger comes %g ms after it",
                  earliest, o.LeadMs);
    throw std::invalid_argument(text);
  }
  const std::int64_t tail =
      std::max(lead, MsToFrames(latest + (o.EchoGain != 0.0 ? o.EchoMs : 0.0)) + o.BurstFrames / 2 + 1 + lead);
  const std::int64_t frames =
      o.Pulses > 0 ? lead + (o.Pulses - 1) * interval + std::max(interval + lead, tail) : 2 * lead;
  if (static_cast<double>(frames) / SampleRate > MaxSeconds) {
    throw std::invalid_argument("test signal: at most " + std::to_string(int(MaxSeconds / 3600)) +
                                " hours of audio at a time");
  }
  const std::int64_t hold = std::max<std::int64_t>(1, std::min<std::int64_t>(MsToFrames(20.0), interval / 2));

  std::vector<double> left(static_cast<std::size_t>(frames), 0.0);
  TestSignal signal;
  signal.Samples.assign(static_cast<std::size_t>(Channels * frames), 0);

  // Pitch and phase have a generator of their own, so that the noise stays
  // what it was for the same seed.
  std::mt19937 shape(o.Seed ^ 0x9E3779B9u);
  const auto stopped = [stop] { return stop != nullptr && stop->load(); };
  for (int p = 0; p < o.Pulses && !stopped(); ++p) {
    const std::int64_t trigger = lead + p * interval;
    const double delay = o.DelaysMs[static_cast<std::size_t>(p) % o.DelaysMs.size()];
    signal.TriggerFrames.push_back(trigger);
    signal.DelaysMs.push_back(delay);
    const std::int16_t high = ToSample(o.TriggerLevel);
    for (std::int64_t f = trigger; f < std::min(frames, trigger + hold); ++f) {
      signal.Samples[static_cast<std::size_t>(2 * f + 1)] = high;
    }
    // The burst's centre may fall between frames: each frame samples the
    // continuous burst at its own time.
    const double hz =
        o.PitchHighHz > o.ClickHz ? std::uniform_real_distribution<double>(o.ClickHz, o.PitchHighHz)(shape) : o.ClickHz;
    const double phase = o.RandomPhase ? std::uniform_real_distribution<double>(0.0, 2.0 * Pi)(shape) : 0.0;
    const double amplitude = o.ClickAmplitude * o.Gains[static_cast<std::size_t>(p) % o.Gains.size()];
    // The step from frame trigger - 1 to frame trigger is, as a band-limited
    // signal, half way up half a frame before the trigger frame: the
    // trigger's instant, which the delay counts from.
    const double centre = static_cast<double>(trigger) - TriggerOffsetFrames + delay * SampleRate / 1000.0;
    const double half = o.BurstFrames / 2.0;
    for (int copy = 0; copy < (o.EchoGain != 0.0 ? 2 : 1); ++copy) {
      const double at = centre + (copy == 0 ? 0.0 : o.EchoMs * SampleRate / 1000.0);
      const double gain = copy == 0 ? amplitude : amplitude * o.EchoGain;
      const auto first = static_cast<std::int64_t>(std::ceil(at - half));
      const auto last = static_cast<std::int64_t>(std::floor(at + half));
      for (std::int64_t f = std::max<std::int64_t>(0, first); f <= std::min(frames - 1, last); ++f) {
        const double u = static_cast<double>(f) - at;
        const double window = 0.5 + 0.5 * std::cos(2.0 * Pi * u / o.BurstFrames);
        left[static_cast<std::size_t>(f)] += gain * window * std::cos(2.0 * Pi * hz * u / SampleRate + phase);
      }
    }
  }
  if (o.BandPass) {
    Biquad(left, 300.0, true);
    Biquad(left, 3000.0, false);
  }
  if (o.NoiseRms > 0.0 && !stopped()) {
    std::mt19937 random(o.Seed);
    std::normal_distribution<double> noise(0.0, o.NoiseRms);
    for (double& v : left) v += noise(random);
  }
  for (std::int64_t f = 0; f < frames; ++f) {
    if (f % 65536 == 0 && stopped()) break;
    signal.Samples[static_cast<std::size_t>(2 * f)] = ToSample(left[static_cast<std::size_t>(f)]);
  }
  return signal;
}

bool WriteTestSignal(const std::string& path, const TestSignal& signal, const std::atomic<bool>* stop) {
  WavRecorder file;
  if (!file.Open(path, true)) throw std::runtime_error(file.Error());
  // A few seconds at a time, so that a stop is heeded at once.
  constexpr std::size_t Chunk = std::size_t{Channels} * 65536;
  const std::span<const std::int16_t> all(signal.Samples);
  for (std::size_t at = 0; at < all.size(); at += Chunk) {
    if (stop != nullptr && stop->load()) {
      file.Abandon();
      return false;
    }
    if (!file.WriteSamples(all.subspan(at, std::min(Chunk, all.size() - at)))) throw std::runtime_error(file.Error());
  }
  if (!file.Close()) throw std::runtime_error(file.Error());
  return true;
}

std::vector<std::uint8_t> SignalBytes(const TestSignal& signal) {
  std::vector<std::uint8_t> bytes(signal.Samples.size() * 2);
  for (std::size_t i = 0; i < signal.Samples.size(); ++i) {
    PutSample(bytes.data() + 2 * i, signal.Samples[i]);
  }
  return bytes;
}

}  // namespace zizovez
