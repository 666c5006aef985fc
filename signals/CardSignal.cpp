#include "signals/CardSignal.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

#include "engine/CaptureFormat.h"
#include "signals/Kaiser.h"

namespace zizovez {
namespace {

constexpr double Pi = std::numbers::pi;
constexpr int Over = 16;         // made at 16 times the rate
constexpr int FilterHalf = 400;  // taps either side of the filter's centre, at that rate

// Cut-off at half the output rate, 0.45-0.55 of it from pass to stop, about 80 dB down.
std::vector<double> AntiAlias() {
  std::vector<double> h(2 * FilterHalf + 1);
  const double cutoff = 0.5 / Over;  // of the fast rate
  const double beta = 7.86;
  double sum = 0.0;
  for (int i = -FilterHalf; i <= FilterHalf; ++i) {
    const double x = 2.0 * cutoff * i;
    const double sinc = i == 0 ? 1.0 : std::sin(Pi * x) / (Pi * x);
    const double r = static_cast<double>(i) / FilterHalf;
    const double w = BesselI0(beta * std::sqrt(1.0 - r * r)) / BesselI0(beta);
    h[static_cast<std::size_t>(i + FilterHalf)] = sinc * w;
    sum += sinc * w;
  }
  for (double& v : h) v /= sum;
  return h;
}

std::int16_t ToSample(double v) {
  return static_cast<std::int16_t>(std::clamp(std::round(v * 32768.0), -32768.0, 32767.0));
}

// An edge from 0 to 1 at time 0 (fast samples), averaged over the fast
// sample around t so that it may fall anywhere between them: sharp, or
// RC-rounded with time constant `rc`, with ringing after it.
double Edge(double t, double rc, const CardSignalOptions& o) {
  double v;
  if (rc <= 0.0) {
    v = std::clamp(t + 0.5, 0.0, 1.0);
  } else {
    v = t <= 0.0 ? 0.0 : 1.0 - std::exp(-t / rc);
  }
  if (o.RingGain != 0.0 && t > 0.0) {
    const double fastRate = static_cast<double>(SampleRate) * Over;
    v += o.RingGain * std::exp(-t / (o.RingMs * 1e-3 * fastRate)) * std::sin(2.0 * Pi * o.RingHz * t / fastRate);
  }
  return v;
}

// Programme speech at the output rate, peak 1: voiced syllables of 120 to
// 300 ms with pauses between them, a wandering pitch and two formants that
// move from syllable to syllable.
std::vector<double> Speech(std::int64_t frames, std::mt19937& random) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> speech(static_cast<std::size_t>(frames), 0.0);
  double phase = 0.0;
  for (std::int64_t start = 0; start < frames;) {
    const auto length = static_cast<std::int64_t>((0.12 + 0.18 * unit(random)) * SampleRate);
    const double f1 = 400.0 + 400.0 * unit(random), f2 = 1100.0 + 1000.0 * unit(random);
    const double pitch = 110.0 + 90.0 * unit(random);
    for (std::int64_t n = start; n < std::min(frames, start + length); ++n) {
      const double u = static_cast<double>(n - start) / static_cast<double>(length);
      const double f0 = pitch * (1.0 + 0.1 * std::sin(2.0 * Pi * u));
      phase += 2.0 * Pi * f0 / SampleRate;
      double v = 0.0;
      for (int k = 1; k * f0 < 3400.0; ++k) {
        const double f = k * f0;
        const double formants =
            std::exp(-std::pow((f - f1) / 150.0, 2)) + 0.6 * std::exp(-std::pow((f - f2) / 200.0, 2));
        v += (0.05 + formants) * std::sin(k * phase) / std::sqrt(k);
      }
      speech[static_cast<std::size_t>(n)] = (0.5 - 0.5 * std::cos(2.0 * Pi * u)) * v;
    }
    start += length + static_cast<std::int64_t>((0.03 + 0.12 * unit(random)) * SampleRate);
  }
  double peak = 0.0;
  for (const double v : speech) peak = std::max(peak, std::fabs(v));
  if (peak > 0.0) {
    for (double& v : speech) v /= peak;
  }
  return speech;
}

// What the receiver's path adds to the audio, of the burst's amplitude: hum,
// a whistle and speech, all well inside the output's band.
std::vector<double> ReceiverPath(const CardSignalOptions& o, std::int64_t frames, std::mt19937& random) {
  std::vector<double> path(static_cast<std::size_t>(frames), 0.0);
  if (o.SpeechGain != 0.0) {
    const std::vector<double> speech = Speech(frames, random);
    for (std::size_t n = 0; n < path.size(); ++n) path[n] += o.SpeechGain * speech[n];
  }
  double tonePhase = 0.0;
  for (std::int64_t n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / SampleRate;
    double v = 0.0;
    if (o.HumGain != 0.0) {
      for (int k = 1; k <= 5; ++k) v += o.HumGain * std::pow(0.5, k - 1) * std::sin(2.0 * Pi * k * o.HumHz * t + k);
    }
    if (o.ToneGain != 0.0) {
      tonePhase += 2.0 * Pi * o.ToneHz * (1.0 + 0.01 * std::sin(2.0 * Pi * 0.1 * t)) / SampleRate;
      v += o.ToneGain * std::sin(tonePhase);
    }
    path[static_cast<std::size_t>(n)] += v;
  }
  return path;
}

}  // namespace

CardSignal MakeCardSignal(const CardSignalOptions& o) {
  const double fastRate = static_cast<double>(SampleRate) * Over;
  const double interval = o.IntervalMs * 1e-3 * fastRate;
  const double lead = o.LeadMs * 1e-3 * fastRate;
  const double pulse = o.PulseMs * 1e-3 * fastRate;
  if (o.Pulses < 0 || o.Pulses > 100000 || !(interval > pulse) || !(pulse > 0.0) || !(lead >= 0.0) ||
      o.BurstFrames < 2 || !(o.IntervalMs <= 10000.0)) {
    throw std::invalid_argument("card signal: pulses, interval, pulse length or burst out of range");
  }
  // An RC edge's 10-90 % rise is ln 9 time constants; it is half way after ln 2.
  const double rc = o.RcRiseMs * 1e-3 * fastRate / std::log(9.0);
  const double halfway = o.RcRiseMs > 0.0 ? rc * std::log(2.0) : 0.0;
  const auto fastFrames = static_cast<std::int64_t>(2.0 * lead + o.Pulses * interval) + 2 * FilterHalf;
  std::vector<double> trigger(static_cast<std::size_t>(fastFrames), 0.0);
  std::vector<double> audio(static_cast<std::size_t>(fastFrames), 0.0);
  CardSignal signal;
  std::mt19937 random(o.Seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double rest = o.ActiveLow ? o.TriggerLevel : 0.0;
  const double swing = o.ActiveLow ? -o.TriggerLevel : o.TriggerLevel;
  for (double& v : trigger) v = rest;
  for (int p = 0; p < o.Pulses; ++p) {
    // The event anywhere between two fast samples.
    const double at = lead + p * interval + unit(random);
    const double delay = o.DelayFrames + o.DelaySpread * unit(random);
    const double hz = o.PitchLowHz + (o.PitchHighHz - o.PitchLowHz) * unit(random);
    const double phase = 2.0 * Pi * unit(random);
    // Output frame n is fast sample 16 n: the filter is centred on it.
    signal.EventFrames.push_back((at + halfway) / Over);
    signal.DelayFrames.push_back(delay);
    const auto from = static_cast<std::int64_t>(at) - 1;
    const auto to = std::min<std::int64_t>(fastFrames, static_cast<std::int64_t>(at + interval) - 1);
    for (std::int64_t i = std::max<std::int64_t>(0, from); i < to; ++i) {
      const double t = static_cast<double>(i) - at;
      trigger[static_cast<std::size_t>(i)] += swing * (Edge(t, rc, o) - Edge(t - pulse, rc, o));
    }
    const double agc = o.AgcFades ? o.AgcDepth * unit(random) : o.AgcDepth;
    const double centre = at + halfway + delay * Over;
    const double half = o.BurstFrames * Over / 2.0;
    if (o.NoBursts) continue;
    for (auto i = static_cast<std::int64_t>(std::ceil(centre - half)); i <= static_cast<std::int64_t>(centre + half);
         ++i) {
      if (i < 0 || i >= fastFrames) continue;
      const double u = static_cast<double>(i) - centre;
      const double window = 0.5 + 0.5 * std::cos(2.0 * Pi * u / (2.0 * half));
      // An AGC that starts pulling the gain down as the burst comes in.
      const double gain = 1.0 - agc * (1.0 - std::exp(-(u + half) / (0.5 * half)));
      double v = o.Amplitude * gain * window * std::cos(2.0 * Pi * hz * u / fastRate + phase);
      if (o.ClipGain > 0.0) v = std::clamp(v, -o.ClipGain * o.Amplitude, o.ClipGain * o.Amplitude);
      audio[static_cast<std::size_t>(i)] += v;
    }
  }
  // Down through the anti-alias filter, centred on fast sample 16 n for frame n.
  const std::vector<double> h = AntiAlias();
  const std::int64_t frames = fastFrames / Over;
  std::normal_distribution<double> noise(0.0, 1.0);
  const double audioNoise = o.Amplitude * 0.4330127018922193 / std::pow(10.0, o.SnrDb / 20.0);
  signal.Samples.resize(static_cast<std::size_t>(2 * frames));
  const std::vector<double> path = ReceiverPath(o, frames, random);
  for (std::int64_t n = 0; n < frames; ++n) {
    double left = 0.0, right = 0.0;
    const std::int64_t c = n * Over;
    for (int k = -FilterHalf; k <= FilterHalf; ++k) {
      const std::int64_t i = c - k;
      const double w = h[static_cast<std::size_t>(k + FilterHalf)];
      const double tr = i < 0 ? rest : i >= fastFrames ? rest : trigger[static_cast<std::size_t>(i)];
      const double au = i < 0 || i >= fastFrames ? 0.0 : audio[static_cast<std::size_t>(i)];
      left += w * au;
      right += w * tr;
    }
    signal.Samples[static_cast<std::size_t>(2 * n)] =
        ToSample(left + audioNoise * noise(random) + o.Amplitude * path[static_cast<std::size_t>(n)]);
    const double hum = o.TriggerHum * std::sin(2.0 * Pi * 50.0 * static_cast<double>(n) / SampleRate);
    signal.Samples[static_cast<std::size_t>(2 * n + 1)] = ToSample(right + hum + o.TriggerNoiseRms * noise(random));
  }
  return signal;
}

}  // namespace zizovez
