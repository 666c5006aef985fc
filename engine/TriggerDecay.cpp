#include "engine/TriggerDecay.h"

#include <array>
#include <cmath>
#include <cstring>

namespace zizovez {
namespace {

constexpr std::uint32_t Unit = 1u << 23;  // the implicit bit: mantissas run from Unit to 2 Unit - 1

// The mantissa one decay step makes of mantissa m, in the same binade; any
// value below Unit when the step leaves it.
std::uint32_t Decayed(std::uint32_t m) {
  const std::uint32_t bits = (127u << 23) | (m & (Unit - 1));  // m / 2^23, in [1, 2)
  float x;
  std::memcpy(&x, &bits, sizeof x);
  const float y = DecayStep(x);
  if (!(y >= 1.0f)) return Unit - 1;
  std::uint32_t out;
  std::memcpy(&out, &y, sizeof out);
  return (out & (Unit - 1)) | Unit;
}

// Where each run of equal steps begins. A step takes c = m - Decayed(m) units
// off; c never falls as m grows (it rises by 0 or 1 a unit), so the mantissas
// with the same c form one run, and Runs[c - First] is its lowest mantissa.
// Scaling by a power of two is exact in float and double, so the runs are the
// same in every binade whose results are normal.
struct RunTable {
  std::uint32_t First = 0;  // c of the lowest mantissa that stays in its binade
  std::uint32_t Last = 0;   // c of the highest mantissa
  std::uint32_t Stay = 0;   // the lowest mantissa whose step stays in its binade
  std::array<std::uint32_t, 512> Start{};

  RunTable() {
    std::uint32_t lo = Unit;
    std::uint32_t hi = 2 * Unit - 1;
    while (lo < hi) {  // the lowest mantissa that stays
      const std::uint32_t mid = lo + (hi - lo) / 2;
      if (Decayed(mid) >= Unit)
        hi = mid;
      else
        lo = mid + 1;
    }
    Stay = lo;
    First = Stay - Decayed(Stay);
    Last = (2 * Unit - 1) - Decayed(2 * Unit - 1);
    for (std::uint32_t c = First; c <= Last; ++c) {
      std::uint32_t a = Stay;
      std::uint32_t b = 2 * Unit - 1;
      while (a < b) {  // the lowest mantissa whose step takes c or more off
        const std::uint32_t mid = a + (b - a) / 2;
        if (mid - Decayed(mid) >= c)
          b = mid;
        else
          a = mid + 1;
      }
      Start[c - First] = a;
    }
  }
};

const RunTable& Runs() {
  static const RunTable table;
  return table;
}

}  // namespace

float DecayedLevel(float level, std::int64_t frames) {
  const RunTable& runs = Runs();
  while (frames > 0) {
    std::uint32_t bits;
    std::memcpy(&bits, &level, sizeof bits);
    const std::uint32_t exponent = bits >> 23;
    // Zero, subnormal, near-subnormal (where results may not be normal),
    // negative, infinite or NaN levels: one plain step at a time.
    if (exponent < 2 || exponent >= 255) {
      level = DecayStep(level);
      --frames;
      continue;
    }
    std::uint32_t m = (bits & (Unit - 1)) | Unit;
    if (m < runs.Stay) {  // this step leaves the binade
      level = DecayStep(level);
      --frames;
      continue;
    }
    const std::uint32_t c = m - Decayed(m);
    const std::uint32_t start = runs.Start[c - runs.First];
    // Steps of c while the mantissa stays in this run.
    const std::int64_t steps = std::min<std::int64_t>(frames, (m - start) / c + 1);
    m -= static_cast<std::uint32_t>(steps) * c;
    frames -= steps;
    bits = (exponent << 23) | (m & (Unit - 1));
    if (m < Unit) {
      // The last step of the run left the binade: only possible when the run
      // reaches below Stay, which it does not; kept for safety.
      level = std::ldexp(static_cast<float>(m), static_cast<int>(exponent) - 127 - 23);
    } else {
      std::memcpy(&level, &bits, sizeof bits);
    }
  }
  return level;
}

}  // namespace zizovez
