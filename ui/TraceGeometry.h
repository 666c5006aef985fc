// Where the window's trace puts frame n after a trigger: one grid step of 10
// pixels per frame, zero delay (n = 18) at the left edge. A frame takes part
// in the peak search only while its point lies inside the client width; this
// turns a width into the last such frame. zizovez-measure's --width takes
// the same pixels.
#pragma once

#include <cstdint>

namespace zizovez {

// The client width of the window as laid out: it searches frames 1 to 69.
inline constexpr std::int32_t LayoutClientWidth = 511;

inline constexpr std::int64_t TraceX(std::int64_t n) { return 10 * n - 180; }

// The largest n with 10 n - 180 < width, in 64 bits so that no width overflows.
inline constexpr std::int64_t LastFrameInside(std::int64_t width) {
  const std::int64_t a = width + 179;
  return a / 10 - (a % 10 < 0 ? 1 : 0);
}

}  // namespace zizovez
