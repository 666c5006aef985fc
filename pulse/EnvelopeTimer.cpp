#include "pulse/EnvelopeTimer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/CaptureFormat.h"
#include "engine/MeasurementState.h"
#include "engine/VectorClones.h"

namespace zizovez {
namespace {

constexpr double Pi = 3.141592653589793;

// The pass band, half at 450 Hz and 2.95 kHz: a low-pass of half its width
// shifted to its middle. With 81 taps and this window, 250 Hz and below
// (the fifth harmonic of 50 Hz mains, the fourth of 60 Hz) are 49 dB down,
// as are negative frequencies (the mirror that would make the envelope
// ripple) from -300 Hz on.
constexpr double CentreHz = 1700.0;
constexpr double HalfWidthHz = 1250.0;
constexpr double KaiserBeta = 4.5;

// The heights, above the level before the pulse, whose midpoints tell how
// far the envelope leans.
constexpr double LeanHigh = 0.8, LeanLow = 0.3;

// Full scale, as a sample of 16 bits reaches it.
constexpr float FullScale = 32767.0f / 32768.0f;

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
inline __attribute__((always_inline)) void Interpolate(const std::vector<double>& e, double p, double& value,
                                                       double& slope) {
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

// The filter's two outputs for Groups x N frames from x on, N frames side by
// side (GCC's vector extension, with N the lanes of V), the taps in order,
// so every clone gives the same values however many frames go beside each.
// The real taps are even about the centre and the imaginary ones odd, so
// each pair of samples the same distance either side is added (or
// subtracted) first. Groups apart hide the latency of each addition.
#if ZIZOVEZ_HAVE_VECTOR_CLONES
// Whether the CPU has AVX-512 (x86-64-v4), where the widest vectors are whole registers.
bool Wide() {
  static const bool wide = __builtin_cpu_supports("x86-64-v4");
  return wide;
}
#endif

// A vector's lanes from memory of any alignment.
template <class V, class T>
inline __attribute__((always_inline)) V LoadLanes(const T* from) {
  V v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

template <class V, int Groups>
inline __attribute__((always_inline)) void FilterGroups(const float* x, const float* re, const float* im, float* in,
                                                        float* quad) {
  constexpr int Half = EnvelopeTimer::Half;
  constexpr int Width = sizeof(V) / sizeof(float);
  const auto load = [](const float* from) { return LoadLanes<V>(from); };
  V i[Groups], q[Groups];
#pragma GCC unroll 4
  for (int g = 0; g < Groups; ++g) {
    i[g] = re[Half] * load(x + g * Width + Half);
    q[g] = V{};
  }
  for (int k = 0; k < Half; ++k) {
#pragma GCC unroll 4
    for (int g = 0; g < Groups; ++g) {
      const V late = load(x + g * Width + (EnvelopeTimer::Taps - 1 - k));
      const V early = load(x + g * Width + k);
      i[g] += re[k] * (late + early);
      q[g] += im[k] * (late - early);
    }
  }
#pragma GCC unroll 4
  for (int g = 0; g < Groups; ++g) {
    std::memcpy(in + g * Width, &i[g], sizeof(V));
    std::memcpy(quad + g * Width, &q[g], sizeof(V));
  }
}

// For `groups` x 16 frames, 32 at a time: in two registers of sixteen where
// the target has them, else in four of eight.
template <class V>
inline __attribute__((always_inline)) void FilterRun(const float* raw, std::size_t groups, const float* re,
                                                     const float* im, float* in, float* quad) {
  constexpr int PerPair = 32 / (sizeof(V) / sizeof(float));
  std::size_t g = 0;
  for (; g + 2 <= groups; g += 2) FilterGroups<V, PerPair>(raw + g * 16, re, im, in + g * 16, quad + g * 16);
  if (g < groups) FilterGroups<V, PerPair / 2>(raw + g * 16, re, im, in + g * 16, quad + g * 16);
}

typedef float Floats8 __attribute__((vector_size(32)));
typedef float Floats16 __attribute__((vector_size(64)));

ZIZOVEZ_VECTOR_CLONES
void FilterBy8(const float* raw, std::size_t groups, const float* re, const float* im, float* in, float* quad) {
  FilterRun<Floats8>(raw, groups, re, im, in, quad);
}

#if ZIZOVEZ_HAVE_VECTOR_CLONES
// Sixteen-lane vectors are lowered through memory on targets without
// AVX-512, so they get a function of their own, chosen only where it runs.
__attribute__((target("arch=x86-64-v4"))) void FilterBy16(const float* raw, std::size_t groups, const float* re,
                                                          const float* im, float* in, float* quad) {
  FilterRun<Floats16>(raw, groups, re, im, in, quad);
}
#endif

void Filter(const float* raw, std::size_t groups, const float* re, const float* im, float* in, float* quad) {
#if ZIZOVEZ_HAVE_VECTOR_CLONES
  if (Wide()) {
    FilterBy16(raw, groups, re, im, in, quad);
    return;
  }
#endif
  FilterBy8(raw, groups, re, im, in, quad);
}

// For every shift k of the record q (real and imaginary parts): the weights'
// sum Re(sum_n w[n] q[k + n]) into shift[k], and the squared differences of
// the in-phase parts u frames either side of c, summed over u = 1..w, into
// squares[k]. Groups x N shifts side by side (GCC's vector extension, N the
// lanes of V), each shift's sums in the same order however many go beside
// it, so every clone gives the same values.
template <class V, int Groups>
inline __attribute__((always_inline)) void SlideGroups(const double* qr, const double* qi, const double* wr,
                                                       const double* wi, const double* pr, const double* pi,
                                                       std::ptrdiff_t length, std::ptrdiff_t c, std::ptrdiff_t w,
                                                       std::ptrdiff_t k, double* shift, double* squares) {
  constexpr int Width = sizeof(V) / sizeof(double);
  const auto load = [](const double* from) { return LoadLanes<V>(from); };
  V sum[Groups], square[Groups];
#pragma GCC unroll 4
  for (int g = 0; g < Groups; ++g) sum[g] = square[g] = V{};
  for (std::ptrdiff_t n = 0; n < length; ++n) {
#pragma GCC unroll 4
    for (int g = 0; g < Groups; ++g) {
      const std::ptrdiff_t at = k + g * Width + n;
      sum[g] += wr[n] * load(qr + at) - wi[n] * load(qi + at);
    }
  }
  for (std::ptrdiff_t u = 1; u <= w; ++u) {
#pragma GCC unroll 4
    for (int g = 0; g < Groups; ++g) {
      const std::ptrdiff_t at = k + g * Width + c;
      const V change = (pr[c + u] * load(qr + at + u) - pi[c + u] * load(qi + at + u)) -
                       (pr[c - u] * load(qr + at - u) - pi[c - u] * load(qi + at - u));
      square[g] += change * change;
    }
  }
#pragma GCC unroll 4
  for (int g = 0; g < Groups; ++g) {
    std::memcpy(shift + k + g * Width, &sum[g], sizeof(V));
    std::memcpy(squares + k + g * Width, &square[g], sizeof(V));
  }
}

typedef double Lanes4 __attribute__((vector_size(32)));
typedef double Lanes8 __attribute__((vector_size(64)));

// All `shifts` (a multiple of four, the record reaching that far), sixteen
// at a time, then four.
template <class V>
inline __attribute__((always_inline)) void SlideRun(const double* qr, const double* qi, const double* wr,
                                                    const double* wi, const double* pr, const double* pi,
                                                    std::ptrdiff_t length, std::ptrdiff_t c, std::ptrdiff_t w,
                                                    std::ptrdiff_t shifts, double* shift, double* squares) {
  constexpr int Groups = 16 / (sizeof(V) / sizeof(double));
  std::ptrdiff_t k = 0;
  for (; k + 16 <= shifts; k += 16) SlideGroups<V, Groups>(qr, qi, wr, wi, pr, pi, length, c, w, k, shift, squares);
  for (; k < shifts; k += 4) SlideGroups<Lanes4, 1>(qr, qi, wr, wi, pr, pi, length, c, w, k, shift, squares);
}

ZIZOVEZ_VECTOR_CLONES
void SlideSumsBy4(const double* qr, const double* qi, const double* wr, const double* wi, const double* pr,
                  const double* pi, std::ptrdiff_t length, std::ptrdiff_t c, std::ptrdiff_t w, std::ptrdiff_t shifts,
                  double* shift, double* squares) {
  SlideRun<Lanes4>(qr, qi, wr, wi, pr, pi, length, c, w, shifts, shift, squares);
}

#if ZIZOVEZ_HAVE_VECTOR_CLONES
// Eight-lane vectors of their own, as for FilterBy16.
__attribute__((target("arch=x86-64-v4"))) void SlideSumsBy8(const double* qr, const double* qi, const double* wr,
                                                            const double* wi, const double* pr, const double* pi,
                                                            std::ptrdiff_t length, std::ptrdiff_t c, std::ptrdiff_t w,
                                                            std::ptrdiff_t shifts, double* shift, double* squares) {
  SlideRun<Lanes8>(qr, qi, wr, wi, pr, pi, length, c, w, shifts, shift, squares);
}
#endif

void SlideSums(const double* qr, const double* qi, const double* wr, const double* wi, const double* pr,
               const double* pi, std::ptrdiff_t length, std::ptrdiff_t c, std::ptrdiff_t w, std::ptrdiff_t shifts,
               double* shift, double* squares) {
#if ZIZOVEZ_HAVE_VECTOR_CLONES
  if (Wide()) {
    SlideSumsBy8(qr, qi, wr, wi, pr, pi, length, c, w, shifts, shift, squares);
    return;
  }
#endif
  SlideSumsBy4(qr, qi, wr, wi, pr, pi, length, c, w, shifts, shift, squares);
}

// sqrt(in^2 + quad^2) in double for `count` frames (none when not above 0),
// as many side by side as the target's registers hold.
ZIZOVEZ_VECTOR_CLONES
void Magnitudes(const float* in, const float* quad, std::ptrdiff_t count, double* out) {
  for (std::ptrdiff_t k = 0; k < count; ++k) {
    out[k] = std::sqrt(static_cast<double>(in[k]) * in[k] + static_cast<double>(quad[k]) * quad[k]);
  }
}

// For every shift k (a multiple of four of them): the sum over j = 0..7, in
// that order, of a[j] qr[j][k] - b[j] qi[j][k], into v[k]; four shifts side
// by side (GCC's vector extension), each summed as alone.
ZIZOVEZ_VECTOR_CLONES
void LeanSums(const double* a, const double* b, const double* const* qr, const double* const* qi, std::ptrdiff_t shifts,
              double* v) {
  const auto load = [](const double* from) { return LoadLanes<Lanes4>(from); };
  for (std::ptrdiff_t k = 0; k < shifts; k += 4) {
    Lanes4 sum = {};
    for (int j = 0; j < 8; ++j) sum += a[j] * load(qr[j] + k) - b[j] * load(qi[j] + k);
    std::memcpy(v + k, &sum, sizeof sum);
  }
}

}  // namespace

EnvelopeTimer::EnvelopeTimer(int rate) {
  std::array<double, Taps> lowPass{};
  double sum = 0.0;
  const double cutoff = HalfWidthHz / rate;
  for (int k = 0; k < Taps; ++k) {
    const double n = k - Half;
    const double r = n / Half;
    const double window = BesselI0(KaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / BesselI0(KaiserBeta);
    const double sinc = n == 0 ? 2.0 * cutoff : std::sin(2.0 * Pi * cutoff * n) / (Pi * n);
    lowPass[static_cast<std::size_t>(k)] = window * sinc;
    sum += window * sinc;
  }
  const double shift = 2.0 * Pi * CentreHz / rate;
  for (int k = 0; k < Taps; ++k) {
    const double n = k - Half;
    const double tap = lowPass[static_cast<std::size_t>(k)] / sum;  // unity gain in the pass band
    Re[static_cast<std::size_t>(k)] = static_cast<float>(tap * std::cos(shift * n));
    Im[static_cast<std::size_t>(k)] = static_cast<float>(tap * std::sin(shift * n));
  }
}

std::int64_t TimingSpan::RawFirst() const { return NoiseFirst - EnvelopeTimer::Half; }
std::int64_t TimingSpan::RawLast() const { return Last + EnvelopeTimer::Half; }

TimingSpan EnvelopeTimer::SpanOf(std::int64_t trigger, std::int64_t coarse, std::int64_t from, std::int64_t to) {
  TimingSpan span;
  // Past the search by as much again (within limits), to see a peak it missed.
  const std::int64_t look = std::clamp<std::int64_t>(to - from, Reach, MaxSpan / 4);
  span.First = std::max(std::min(from, coarse - Reach), coarse - MaxSpan / 2);
  span.Last = std::min(std::max(to + look, coarse + Reach), coarse + MaxSpan / 2);
  // The noise record ends before the trigger, or when that is far back,
  // before the frames analysed; the filter's reach keeps it clear of both.
  const std::int64_t end = span.First - trigger <= MaxSpan / 2 ? std::min(trigger, span.First) : span.First;
  span.NoiseEnd = end - Half;
  span.NoiseFirst = span.NoiseEnd - std::clamp<std::int64_t>(span.Last - span.First, MinNoise, MaxNoise);
  return span;
}

PulseTiming EnvelopeTimer::Analyse(const TimingSpan& span, std::int64_t from, std::int64_t to) {
  // The filter's outputs for the noise record and for the frames analysed
  // (not the few between); the filter's delay of Half frames is taken off,
  // so In[i], Quad[i] and Envelope[i] belong to frame NoiseFirst + i.
  const auto frames = static_cast<std::ptrdiff_t>(Raw.size()) - (Taps - 1);
  const auto at = [&](std::int64_t frame) { return static_cast<std::ptrdiff_t>(frame - span.NoiseFirst); };
  const std::ptrdiff_t noiseFrames = at(span.NoiseEnd);
  const std::ptrdiff_t first = std::clamp<std::ptrdiff_t>(at(span.First), noiseFrames, frames);
  const std::ptrdiff_t noiseGroups = (noiseFrames + 15) / 16;
  const std::ptrdiff_t groups = (frames - first + 15) / 16;
  const auto extent = static_cast<std::size_t>(std::max(noiseGroups * 16, first + groups * 16));
  Raw.resize(extent + (Taps - 1), 0.0f);
  In.resize(extent);
  Quad.resize(extent);
  Filter(Raw.data(), static_cast<std::size_t>(noiseGroups), Re.data(), Im.data(), In.data(), Quad.data());
  Filter(Raw.data() + first, static_cast<std::size_t>(groups), Re.data(), Im.data(), In.data() + first,
         Quad.data() + first);
  Envelope.assign(static_cast<std::size_t>(frames), 0.0);
  const std::ptrdiff_t levelFirst = std::max<std::ptrdiff_t>(0, noiseFrames - LevelFrames);
  Magnitudes(In.data() + levelFirst, Quad.data() + levelFirst, noiseFrames - levelFirst, Envelope.data() + levelFirst);
  Magnitudes(In.data() + first, Quad.data() + first, frames - first, Envelope.data() + first);
  const std::ptrdiff_t size = frames;
  const auto e = [&](std::ptrdiff_t i) { return Envelope[static_cast<std::size_t>(i)]; };

  PulseTiming timing;
  const std::ptrdiff_t begin = std::max<std::ptrdiff_t>(at(from), first + 2);
  const std::ptrdiff_t end = std::min<std::ptrdiff_t>(at(to), size - 3);
  if (begin > end || noiseFrames < LevelFrames) return timing;
  timing.Measured = true;
  std::ptrdiff_t p = begin;
  for (std::ptrdiff_t i = begin + 1; i <= end; ++i) {
    if (e(i) > e(p)) p = i;
  }
  const double peak = e(p);
  timing.Peak = peak;
  timing.OnEdge = span.NoiseFirst + p <= from || span.NoiseFirst + p >= to;
  for (std::ptrdiff_t i = end + 1; i < size; ++i) timing.LaterPeak = std::max(timing.LaterPeak, e(i));
  // The level before the trigger over as many frames as the window's
  // detector takes its own; the floor is their mean.
  double floor = 0.0;
  for (std::ptrdiff_t i = noiseFrames - LevelFrames; i < noiseFrames; ++i) {
    timing.LevelBefore = std::max(timing.LevelBefore, e(i));
    floor += e(i);
  }
  floor /= static_cast<double>(LevelFrames);
  timing.MultiPeak = SecondPeak(Envelope, begin, end);
  if (!(peak > 0.0)) return timing;

  // Match the part of the envelope above MatchedShare of its rise over the
  // level of what came before (a tone or hum under the pulse raises it), on
  // the wider side, against its mirror.
  floor = std::min(floor, 0.5 * peak);
  const double matched = floor + MatchedShare * (peak - floor);
  std::ptrdiff_t low = p;
  std::ptrdiff_t high = p;
  while (low > first && e(low) > matched) --low;
  while (high < size - 1 && e(high) > matched) ++high;
  // Start halfway between where the envelope crosses half its peak: on a
  // broad or noisy top that is nearer the centre than the highest frame.
  const auto crossing = [&](std::ptrdiff_t i, std::ptrdiff_t step, double level) {
    while (i + step > first && i + step < size - 1 && e(i + step) > level) i += step;
    const double inside = e(i);
    const double outside = e(i + step);
    const double part = inside > outside ? (inside - level) / (inside - outside) : 0.0;
    return static_cast<double>(i) + static_cast<double>(step) * std::clamp(part, 0.0, 1.0);
  };
  const double rise = crossing(p, -1, 0.5 * peak), fall = crossing(p, 1, 0.5 * peak);
  timing.Width = fall - rise;
  // Where the envelope's top half lies against where its foot does: a
  // symmetric envelope, whatever its pitch or width, does not lean.
  const double top = floor + LeanHigh * (peak - floor), foot = floor + LeanLow * (peak - floor);
  const Crossings crossings = {crossing(p, -1, top), crossing(p, 1, top), crossing(p, -1, foot), crossing(p, 1, foot)};
  timing.Lean = 0.5 * (crossings[0] + crossings[1]) - 0.5 * (crossings[2] + crossings[3]);
  const double start = 0.5 * (rise + fall);
  const int w = static_cast<int>(std::max(p - low, high - p) + 1);
  // The matched span stays inside the envelope analysed wherever the centre goes.
  const double reach = std::max(2.0, 0.25 * w);
  if (start - reach - w < static_cast<double>(first) + 1.0 || start + reach + w > static_cast<double>(size - 3) ||
      w < 2) {
    return timing;
  }
  double centre = 0.0;
  if (!SymmetricCentre(Envelope, start, w, reach, centre)) return timing;
  timing.Found = true;
  timing.Centre = static_cast<double>(span.NoiseFirst) + centre;
  // The raw frames of the pulse itself, at full scale anywhere?
  const auto raw = [&](double index) { return static_cast<std::ptrdiff_t>(index) + Half; };
  for (std::ptrdiff_t i = raw(centre - w); i <= raw(centre + w + 1); ++i) {
    const float v = Raw[static_cast<std::size_t>(i)];
    if (!(v < FullScale && v > -FullScale)) timing.FullScale = true;
  }
  NoiseEffect(timing, noiseFrames, centre, w, crossings);
  return timing;
}

// What the noise record would do to the centre found: the centre is where
// the two halves' differences are orthogonal to their slopes, so a small
// change of the envelope moves it by a fixed weighting of that change; near
// the peak the envelope changes by the noise's part in phase with the
// signal. That weighting, slid along the record, gives the spread of the
// centre under the very noise and interference that came before the pulse.
void EnvelopeTimer::NoiseEffect(PulseTiming& timing, std::ptrdiff_t noiseFrames, double centre, int w,
                                const Crossings& crossings) {
  const auto lo = static_cast<std::ptrdiff_t>(std::floor(centre - w)) - 1;
  const auto hi = static_cast<std::ptrdiff_t>(std::floor(centre + w)) + 2;
  const std::ptrdiff_t length = hi - lo + 1;
  const auto at = [](std::ptrdiff_t i) { return static_cast<std::size_t>(i); };
  double norm = 0.0, residual = 0.0, energy = 0.0;
  Weights.assign(at(2 * length), 0.0);
  double* weightRe = Weights.data();
  double* weightIm = Weights.data() + length;
  for (int u = 1; u <= w; ++u) {
    double right, rightSlope, left, leftSlope;
    Interpolate(Envelope, centre + u, right, rightSlope);
    Interpolate(Envelope, centre - u, left, leftSlope);
    const double d = rightSlope - leftSlope;
    norm += d * d;
    residual += (right - left) * (right - left);
    energy += right * right + left * left;
    for (const auto& [x, sign] : {std::pair{centre + u, 1.0}, std::pair{centre - u, -1.0}}) {
      const auto i = static_cast<std::ptrdiff_t>(std::floor(x));
      const double f = x - static_cast<double>(i);
      weightRe[i - lo] += sign * d * (1.0 - f);
      weightRe[i + 1 - lo] += sign * d * f;
    }
  }
  timing.AsymmetryShare = energy > 0.0 ? std::sqrt(residual / energy) : 0.0;
  if (noiseFrames < length + MinShifts || !(norm > 0.0)) return;
  // Each weight turned to the signal's phase at its frame: the envelope
  // moves with the noise's part in phase with the signal.
  Phases.resize(at(2 * length));
  double* phaseRe = Phases.data();
  double* phaseIm = Phases.data() + length;
  for (std::ptrdiff_t n = 0; n < length; ++n) {
    const double re = In[at(lo + n)], im = Quad[at(lo + n)];
    const double magnitude = std::sqrt(re * re + im * im);
    phaseRe[n] = magnitude > 0.0 ? re / magnitude : 0.0;
    phaseIm[n] = magnitude > 0.0 ? -im / magnitude : 0.0;
    const double weight = -weightRe[n] / norm;
    weightRe[n] = weight * phaseRe[n];
    weightIm[n] = weight * phaseIm[n];
  }
  Record.resize(at(2 * noiseFrames));
  double* recordRe = Record.data();
  double* recordIm = Record.data() + noiseFrames;
  double meanRe = 0.0, meanIm = 0.0;
  for (std::ptrdiff_t k = 0; k < noiseFrames; ++k) {
    meanRe += In[at(k)];
    meanIm += Quad[at(k)];
  }
  meanRe /= static_cast<double>(noiseFrames);
  meanIm /= static_cast<double>(noiseFrames);
  for (std::ptrdiff_t k = 0; k < noiseFrames; ++k) {
    recordRe[k] = In[at(k)] - meanRe;
    recordIm[k] = Quad[at(k)] - meanIm;
  }
  // The centre's shift, and the halves' squared difference, for the record
  // in place of the envelope's noise at every shift along it: each weight
  // is applied to all shifts at once, so the sums vectorise.
  const auto c = static_cast<std::ptrdiff_t>(std::lround(centre)) - lo;
  // Whole groups of four shifts, the last ending within the record.
  const std::ptrdiff_t shifts = (noiseFrames - length + 1) / 4 * 4;
  Sums.assign(at(2 * shifts), 0.0);
  SlideSums(recordRe, recordIm, weightRe, weightIm, phaseRe, phaseIm, length, c, w, shifts, Sums.data(),
            Sums.data() + shifts);
  double variance = 0.0, difference = 0.0;
  for (std::ptrdiff_t k = 0; k < shifts; ++k) {
    variance += Sums[at(k)] * Sums[at(k)];
    difference += Sums[at(shifts + k)];
  }
  timing.CentreSd = std::sqrt(variance / static_cast<double>(shifts));
  // The lean moves with the envelope at its four crossings: a crossing moves
  // by the envelope's change there over its slope.
  std::array<std::pair<std::ptrdiff_t, double>, 8> leanWeights{};
  bool leanKnown = true;
  for (std::size_t i = 0; i < crossings.size(); ++i) {
    const auto j = static_cast<std::ptrdiff_t>(std::floor(crossings[i]));
    const double f = crossings[i] - static_cast<double>(j);
    if (j < std::max<std::ptrdiff_t>(lo, 1) || j + 1 > hi || j + 2 >= static_cast<std::ptrdiff_t>(Envelope.size())) {
      leanKnown = false;
      break;
    }
    double value, slope;
    Interpolate(Envelope, crossings[i], value, slope);
    if (!(std::fabs(slope) > 0.0)) {
      leanKnown = false;
      break;
    }
    const double weight = (i < 2 ? -0.5 : 0.5) / slope;
    leanWeights[2 * i] = {j - lo, weight * (1.0 - f)};
    leanWeights[2 * i + 1] = {j + 1 - lo, weight * f};
  }
  if (leanKnown) {
    // As for the centre, at every shift: the eight weights' terms added in
    // their order, all shifts side by side.
    std::array<double, 8> a{}, b{};
    std::array<const double*, 8> qr{}, qi{};
    for (std::size_t j = 0; j < leanWeights.size(); ++j) {
      const auto& [n, weight] = leanWeights[j];
      a[j] = weight * phaseRe[n];
      b[j] = weight * phaseIm[n];
      qr[j] = recordRe + n;
      qi[j] = recordIm + n;
    }
    Sums.resize(at(shifts));
    LeanSums(a.data(), b.data(), qr.data(), qi.data(), shifts, Sums.data());
    double leanVariance = 0.0;
    for (std::ptrdiff_t k = 0; k < shifts; ++k) leanVariance += Sums[at(k)] * Sums[at(k)];
    timing.LeanSd = std::sqrt(leanVariance / static_cast<double>(shifts));
  }
  const double expected = difference / static_cast<double>(shifts);
  timing.Asymmetry = expected > 0.0 ? residual / expected : (residual > 0.0 ? 1e300 : 0.0);
}

}  // namespace zizovez
