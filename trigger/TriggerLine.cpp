#include "trigger/TriggerLine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/CaptureFormat.h"
#include "engine/FrameCodec.h"

namespace zizovez {
namespace {

constexpr double Pi = std::numbers::pi;
// Half the taps of the windowed sinc that rebuilds the signal between frames.
constexpr int SincHalf = 16;
// The steepest rise is looked for this far either side of where the edge was seen.
constexpr int SteepReach = 6;
// A rise goes on while a frame rises by more than this share of the steepest.
constexpr double RiseShare = 0.1;
// The steady levels either side: at least this many frames, this far out.
constexpr int LevelFrames = 8;
constexpr int LevelGap = 2;

// The last frame an edge's timing reads: its top, the gap and the level after.
static_assert(TriggerLine::Lookahead >=
              SteepReach + TriggerLine::MaxSpan + 1 + TriggerLine::MaxSpan + TriggerLine::MaxSpan + SincHalf);

}  // namespace

TriggerLine::TriggerLine(std::int64_t frames) {
  std::int64_t size = KeptFrames;
  while (size < frames) size *= 2;
  Ring.assign(static_cast<std::size_t>(size), 0);
  Mask = size - 1;
}

void TriggerLine::Append(const std::int16_t* right, int count, int turned) {
  count = std::min(count, BlockFrames);
  // The last few frames before these stay in front; before the stream's
  // first frame, the line is taken to have stood where that frame is.
  std::int16_t* const latest = Recent + History;
  if (count <= 0) return;
  const auto sample = [&](int f) {
    return turned > 0 ? right[f] : right[f] == INT16_MIN ? INT16_MAX : static_cast<std::int16_t>(-right[f]);
  };
  if (Count == 0) Start = sample(0);
  for (int i = 0; i < History; ++i) {
    const std::int64_t f = Count - History + i;
    Recent[i] = f >= 0 ? Ring[static_cast<std::size_t>(f & Mask)] : Start;
  }
  if (turned > 0) {
    std::memcpy(latest, right, static_cast<std::size_t>(count) * sizeof(std::int16_t));
  } else {
    for (int f = 0; f < count; ++f) latest[f] = sample(f);
  }
  for (int done = 0; done < count;) {
    const auto at = static_cast<std::size_t>((Count + done) & Mask);
    const int run = std::min(count - done, static_cast<int>(Mask + 1 - static_cast<std::int64_t>(at)));
    std::memcpy(Ring.data() + at, latest + done, static_cast<std::size_t>(run) * sizeof(std::int16_t));
    done += run;
  }
  RecentCount = count;
  Count += count;
}

float TriggerLine::At(std::int64_t f) const {
  // Before the first frame the line stood where it starts.
  if (f < 0) return SampleValue(Start);
  if (f >= Count || f < Count - Mask - 1) return 0.0f;
  return SampleValue(Ring[static_cast<std::size_t>(f & Mask)]);
}

namespace {

// A Blackman-windowed sinc of 2 x SincHalf taps, tabulated for Phases + 1
// fractions of a frame: row p rebuilds the signal p / Phases of a frame
// after frame n0 from frames n0 - SincHalf + 1 to n0 + SincHalf. Between
// rows the two nearest are weighed on a straight line, within 6e-6 of the
// largest of those frames of the exact sinc.
constexpr int Phases = 512;

struct SincTable {
  double Taps[Phases + 1][2 * SincHalf];
  // sin(pi u) is the same for every tap of a row but for its sign, and the
  // window's cosines turn by a fixed angle from tap to tap.
  SincTable() {
    const double step = Pi / SincHalf;
    const double cosStep = std::cos(step), sinStep = std::sin(step);
    for (int p = 0; p <= Phases; ++p) {
      const double frac = static_cast<double>(p) / Phases;
      const double sinPiFrac = std::sin(Pi * frac);
      double u = frac + SincHalf - 1;  // frames from tap i to the point rebuilt
      double c = std::cos(u * step), s = std::sin(u * step);
      double sign = (SincHalf - 1) % 2 == 0 ? 1.0 : -1.0;
      for (int i = 0; i < 2 * SincHalf; ++i) {
        const double sinc = u == 0.0 ? 1.0 : sign * sinPiFrac / (Pi * u);
        Taps[p][i] = sinc * (0.42 + 0.5 * c + 0.08 * (2.0 * c * c - 1.0));
        const double nc = c * cosStep + s * sinStep;
        s = s * cosStep - c * sinStep;
        c = nc;
        u -= 1.0;
        sign = -sign;
      }
    }
  }
};
const SincTable Sinc;

// The rebuilt signal `frac` of a frame after frame n0, `near` holding frames
// n0 - SincHalf + 1 to n0 + SincHalf.
double Rebuilt(const double* near, double frac) {
  const double at = frac * Phases;
  const int p = std::min(static_cast<int>(at), Phases - 1);
  const double w = at - p;
  double lower = 0.0, upper = 0.0;
  for (int i = 0; i < 2 * SincHalf; ++i) {
    lower += Sinc.Taps[p][i] * near[i];
    upper += Sinc.Taps[p + 1][i] * near[i];
  }
  return lower + w * (upper - lower);
}

}  // namespace

// Between frames k - 1 (below `level`) and k (at or above it): regula falsi
// (Illinois) on the rebuilt signal, from the straight line between the two.
double TriggerLine::Crossing(std::int64_t k, double level, int direction) const {
  // The rebuilt signal between k - 1 and k needs these frames only.
  double near[2 * SincHalf];
  for (int i = 0; i < 2 * SincHalf; ++i) near[i] = direction * static_cast<double>(At(k - SincHalf + i));
  double lo = 0.0, hi = 1.0;  // from frame k - 1
  double fLo = near[SincHalf - 1] - level;
  double fHi = near[SincHalf] - level;
  if (!(fHi > fLo)) return static_cast<double>(k);
  double t = -fLo / (fHi - fLo);
  int kept = 0;  // which end stayed last time: -1 low, +1 high
  // Within 1e-7 of full scale (a three-hundredth of the least significant
  // bit) the crossing is found to well under a millionth of a frame.
  for (int i = 0; i < 12 && hi - lo > 1e-7; ++i) {
    const double f = Rebuilt(near, t) - level;
    if (std::fabs(f) <= 1e-7) break;
    if (f < 0.0) {
      lo = t;
      fLo = f;
      if (kept == 1) fHi *= 0.5;
      kept = 1;
    } else {
      hi = t;
      fHi = f;
      if (kept == -1) fLo *= 0.5;
      kept = -1;
    }
    t = lo - fLo * (hi - lo) / (fHi - fLo);
  }
  return static_cast<double>(k - 1) + t;
}

EdgeTiming TriggerLine::TimeEdge(std::int64_t near, int direction, bool precise) const {
  EdgeTiming edge;
  const auto x = [&](std::int64_t f) { return direction * static_cast<double>(At(f)); };
  // The steepest one-frame rise near where the edge was seen: from p - 1 to p.
  std::int64_t p = near;
  double steepest = 0.0;
  for (std::int64_t f = near - SteepReach; f <= near + SteepReach; ++f) {
    const double rise = x(f) - x(f - 1);
    if (rise > steepest) {
      steepest = rise;
      p = f;
    }
  }
  if (!(steepest > 0.0)) return edge;
  // The rise: on while frames rise by more than a tenth of the steepest.
  // `a` is the last frame before it, `e` the first at its top.
  const double going = RiseShare * steepest;
  std::int64_t a = p - 1, e = p;
  while (p - a <= MaxSpan && x(a) - x(a - 1) > going) --a;
  while (e - p <= MaxSpan && x(e + 1) - x(e) > going) ++e;
  const std::int64_t span = e - a;
  if (span > MaxSpan) return edge;
  // The steady levels either side, as far out and as long as a slow rise needs.
  const std::int64_t gap = std::max<std::int64_t>(LevelGap, span);
  const std::int64_t length = std::max<std::int64_t>(LevelFrames, span);
  double levelBefore = 0.0, after = 0.0;
  double lowB = x(a - gap), highB = lowB, lowA = x(e + gap), highA = lowA;
  double steps = 0.0;  // frame to frame, within the levels
  for (std::int64_t i = 0; i < length; ++i) {
    const double b = x(a - gap - i), c = x(e + gap + i);
    if (i > 0) steps += std::fabs(b - x(a - gap - i + 1)) + std::fabs(c - x(e + gap + i - 1));
    levelBefore += b;
    after += c;
    lowB = std::min(lowB, b);
    highB = std::max(highB, b);
    lowA = std::min(lowA, c);
    highA = std::max(highA, c);
  }
  const double base = levelBefore / static_cast<double>(length);
  after /= static_cast<double>(length);
  const double height = after - base;
  if (!(height > 0.0)) return edge;
  // The frame at or above half height just after the steepest rise's start.
  const double half = base + 0.5 * height;
  std::int64_t k = p;
  while (k <= e && x(k) < half) ++k;
  while (k > a + 1 && x(k - 1) >= half) --k;
  if (!(x(k - 1) < half && x(k) >= half)) return edge;
  // 10 % and 90 %: on the straight line between frames, enough for a rise time.
  const auto straight = [&](std::int64_t j, double level) {
    const double lo = x(j - 1), hi = x(j);
    return hi > lo ? static_cast<double>(j - 1) + (level - lo) / (hi - lo) : static_cast<double>(j);
  };
  const double low = base + 0.1 * height, high = base + 0.9 * height;
  std::int64_t k10 = k, k90 = k;
  while (k10 > a - gap && x(k10 - 1) >= low) --k10;
  while (k90 < e + gap && x(k90) < high) ++k90;
  const double t10 = x(k10) >= low && x(k10 - 1) < low ? straight(k10, low) : static_cast<double>(k10);
  const double t90 = x(k90) >= high && x(k90 - 1) < high ? straight(k90, high) : static_cast<double>(k90);

  // A rise that stops and goes on again is one edge only if the whole of it
  // is as quick as one (a mains waveform with harmonics can pause half way).
  if (t90 - t10 > MaxSpan) return edge;
  edge.Found = true;
  edge.Instant = precise ? Crossing(k, half, direction) : straight(k, half);
  edge.Height = height;
  edge.RiseFrames = std::max(0.0, t90 - t10);
  edge.Spread = std::max(highB - lowB, highA - lowA) / height;
  // White noise of RMS s steps from frame to frame by 2 s / sqrt(pi) on average.
  edge.Noise = steps / static_cast<double>(2 * (length - 1)) * std::sqrt(Pi) / 2.0;
  edge.First = static_cast<std::int64_t>(std::floor(t10));
  edge.Last = static_cast<std::int64_t>(std::ceil(t90));
  return edge;
}

}  // namespace zizovez
