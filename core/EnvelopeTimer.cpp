#include "EnvelopeTimer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CaptureFormat.h"
#include "VectorClones.h"

namespace zizovez {
namespace {

constexpr double Pi = 3.141592653589793;

// The pass band, 300 Hz to 3 kHz: a low-pass of half its width shifted to
// its middle.
constexpr double CentreHz = 1650.0;
constexpr double HalfWidthHz = 1350.0;
// The Kaiser window's shape: side lobes about 37 dB down, so that negative
// frequencies (the mirror that would make the envelope ripple) are that far
// below the pass band.
constexpr double KaiserBeta = 5.0;

// Where the envelope falls below this share of its peak bounds the part of
// it that is matched against its mirror.
constexpr double MatchedShare = 0.2;
// A second peak is separate when the envelope between falls below this share
// of the lower of the two.
constexpr double ValleyShare = 0.7;

double BesselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 40; ++k) {
    term *= x / (2.0 * k);
    sum += term * term;
  }
  return sum;
}

// The envelope and its slope at position p (an index into e, which holds at
// least four values and p lies in [1, size - 2)), by a Catmull-Rom cubic.
void Interpolate(const std::vector<double>& e, double p, double& value, double& slope) {
  const auto i = static_cast<std::ptrdiff_t>(std::floor(p));
  const double f = p - static_cast<double>(i);
  const double p0 = e[static_cast<std::size_t>(i - 1)], p1 = e[static_cast<std::size_t>(i)];
  const double p2 = e[static_cast<std::size_t>(i + 1)], p3 = e[static_cast<std::size_t>(i + 2)];
  const double a = -0.5 * p0 + 1.5 * p1 - 1.5 * p2 + 0.5 * p3;
  const double b = p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3;
  const double c = -0.5 * p0 + 0.5 * p2;
  value = ((a * f + b) * f + c) * f + p1;
  slope = (3.0 * a * f + 2.0 * b) * f + c;
}

// The centre about which e is symmetric over +-w around it, starting from
// `start`: Gauss-Newton on the squared differences between the two sides.
// It may move up to `reach` frames from there.
bool SymmetricCentre(const std::vector<double>& e, double start, int w, double reach, double& centre) {
  double c = start;
  for (int iteration = 0; iteration < 12; ++iteration) {
    double gradient = 0.0;
    double curvature = 0.0;
    for (int u = 1; u <= w; ++u) {
      double right, rightSlope, left, leftSlope;
      Interpolate(e, c + u, right, rightSlope);
      Interpolate(e, c - u, left, leftSlope);
      const double difference = right - left;
      const double change = rightSlope - leftSlope;
      gradient += difference * change;
      curvature += change * change;
    }
    if (!(curvature > 0.0)) return false;
    const double step = std::clamp(-gradient / curvature, -1.0, 1.0);
    c += step;
    if (!(std::fabs(c - start) <= reach)) return false;
    if (std::fabs(step) < 1e-7) break;
  }
  centre = c;
  return true;
}

// Whether what the search saw, Envelope[begin..end], holds a second local
// maximum of at least half the highest there, with a valley between them.
bool SecondPeak(const std::vector<double>& envelope, std::ptrdiff_t begin, std::ptrdiff_t end) {
  if (begin > end) return false;
  std::ptrdiff_t top = begin;
  for (std::ptrdiff_t i = begin; i <= end; ++i) {
    if (envelope[static_cast<std::size_t>(i)] > envelope[static_cast<std::size_t>(top)]) top = i;
  }
  const double highest = envelope[static_cast<std::size_t>(top)];
  for (std::ptrdiff_t i = begin; i <= end; ++i) {
    const double v = envelope[static_cast<std::size_t>(i)];
    if (i == top || !(v >= 0.5 * highest) || !(v >= envelope[static_cast<std::size_t>(i - 1)]) ||
        !(v > envelope[static_cast<std::size_t>(i + 1)])) {
      continue;
    }
    double valley = v;
    for (std::ptrdiff_t j = std::min(i, top); j <= std::max(i, top); ++j) {
      valley = std::min(valley, envelope[static_cast<std::size_t>(j)]);
    }
    if (valley < ValleyShare * v) return true;
  }
  return false;
}

// The filter's two outputs for `groups` x 8 frames: eight frames side by
// side (GCC's vector extension, lowered to what the target has), the taps in
// order, so every clone gives the same values.
ZIZOVEZ_VECTOR_CLONES
void Filter(const float* raw, std::size_t groups, const float* re, const float* im, float* in, float* quad) {
  typedef float Lanes8 __attribute__((vector_size(32)));
  for (std::size_t g = 0; g < groups; ++g) {
    Lanes8 i = {};
    Lanes8 q = {};
    for (int k = 0; k < EnvelopeTimer::Taps; ++k) {
      Lanes8 x;
      std::memcpy(&x, raw + g * 8 + (EnvelopeTimer::Taps - 1 - k), sizeof x);
      i += re[k] * x;
      q += im[k] * x;
    }
    std::memcpy(in + g * 8, &i, sizeof i);
    std::memcpy(quad + g * 8, &q, sizeof q);
  }
}

}  // namespace

EnvelopeTimer::EnvelopeTimer() {
  std::array<double, Taps> lowPass{};
  double sum = 0.0;
  const double cutoff = HalfWidthHz / SampleRate;
  for (int k = 0; k < Taps; ++k) {
    const double n = k - Half;
    const double r = n / Half;
    const double window = BesselI0(KaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / BesselI0(KaiserBeta);
    const double sinc = n == 0 ? 2.0 * cutoff : std::sin(2.0 * Pi * cutoff * n) / (Pi * n);
    lowPass[static_cast<std::size_t>(k)] = window * sinc;
    sum += window * sinc;
  }
  const double shift = 2.0 * Pi * CentreHz / SampleRate;
  for (int k = 0; k < Taps; ++k) {
    const double n = k - Half;
    const double tap = lowPass[static_cast<std::size_t>(k)] / sum;  // unity gain in the pass band
    Re[static_cast<std::size_t>(k)] = static_cast<float>(tap * std::cos(shift * n));
    Im[static_cast<std::size_t>(k)] = static_cast<float>(tap * std::sin(shift * n));
  }
}

PulseTiming EnvelopeTimer::Analyse(std::int64_t first, std::int64_t coarse, std::int64_t from, std::int64_t to) {
  // The envelope of every frame from first on; the filter's delay of Half
  // frames is taken off, so Envelope[i] belongs to frame first + i.
  const std::size_t frames = Raw.size() - (Taps - 1);
  const std::size_t groups = (frames + 7) / 8;
  Raw.resize(groups * 8 + (Taps - 1), 0.0f);
  In.resize(groups * 8);
  Quad.resize(groups * 8);
  Filter(Raw.data(), groups, Re.data(), Im.data(), In.data(), Quad.data());
  Envelope.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    Envelope[i] = std::sqrt(static_cast<double>(In[i]) * In[i] + static_cast<double>(Quad[i]) * Quad[i]);
  }
  const auto size = static_cast<std::ptrdiff_t>(frames);
  const auto at = [&](std::int64_t frame) { return static_cast<std::ptrdiff_t>(frame - first); };

  PulseTiming timing;
  timing.MultiPeak = SecondPeak(Envelope, std::max<std::ptrdiff_t>(1, at(from)), std::min(size - 2, at(to)));
  // The envelope's own peak near where the detector found it (which lags by
  // a frame or two where its magnitude ripples).
  std::ptrdiff_t p = std::max<std::ptrdiff_t>(2, at(coarse) - 4);
  for (std::ptrdiff_t i = p + 1; i <= std::min(size - 3, at(coarse) + 4); ++i) {
    if (Envelope[static_cast<std::size_t>(i)] > Envelope[static_cast<std::size_t>(p)]) p = i;
  }
  const double peak = Envelope[static_cast<std::size_t>(p)];
  if (!(peak > 0.0)) return timing;

  // Match the part of the envelope above MatchedShare of its peak, on the
  // wider side, against its mirror.
  std::ptrdiff_t low = p;
  std::ptrdiff_t high = p;
  while (low > 0 && Envelope[static_cast<std::size_t>(low)] > MatchedShare * peak) --low;
  while (high < size - 1 && Envelope[static_cast<std::size_t>(high)] > MatchedShare * peak) ++high;
  // Start halfway between where the envelope crosses half its peak: on a
  // broad or noisy top that is nearer the centre than the highest frame.
  const auto crossing = [&](std::ptrdiff_t i, std::ptrdiff_t step) {
    while (i + step > 0 && i + step < size - 1 && Envelope[static_cast<std::size_t>(i + step)] > 0.5 * peak) i += step;
    const double inside = Envelope[static_cast<std::size_t>(i)];
    const double outside = Envelope[static_cast<std::size_t>(i + step)];
    const double part = inside > outside ? (inside - 0.5 * peak) / (inside - outside) : 0.0;
    return static_cast<double>(i) + static_cast<double>(step) * std::clamp(part, 0.0, 1.0);
  };
  const double start = 0.5 * (crossing(p, -1) + crossing(p, 1));
  const int w = static_cast<int>(std::max(p - low, high - p) + 1);
  // The matched span stays inside the envelope, wherever the centre goes.
  const double reach = std::max(2.0, 0.25 * w);
  if (start - reach - w < 1.0 || start + reach + w > static_cast<double>(size - 3) || w < 2) return timing;
  double centre = 0.0;
  if (!SymmetricCentre(Envelope, start, w, reach, centre)) return timing;
  timing.Found = true;
  timing.Centre = static_cast<double>(first) + centre;

  return timing;
}

}  // namespace zizovez
