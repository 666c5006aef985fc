/*
 * Keeps each pulse's delay and peak offset, with the delays of ok pulses kept apart too, and draws
 * the peak offsets as a text histogram of at most 40 bars.
 */
#include "PulseLog.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>

#include "DelayEstimator.h"

namespace zizovez {

void PulseLog::Add(const PulseRecord& p) {
  Delays.push_back(p.DelayMs);
  Offsets.push_back(p.PeakOffset);
  if (p.Flag == PulseFlag::Ok) OkDelays.push_back(p.DelayMs);
}

std::string PulseLog::Histogram() const {
  if (Offsets.empty()) return "";
  const auto [lo, hi] = std::minmax_element(Offsets.begin(), Offsets.end());
  // One bar per frame of delay, or per group of frames when they would make
  // more than 40 bars.
  const std::int64_t width = (*hi - *lo + 40) / 40;
  // Offsets from 10 to 89 give a width of (79 + 40) / 40 = 2 and bins 0 to 39; offsets from 10 to
  // 49 give a width of 1.
  std::map<std::int64_t, std::int64_t> counts;
  // Bins count from the shortest offset, and the map holds only bins that occur, so empty bins are
  // filled in as 0 below.
  for (const auto o : Offsets) ++counts[(o - *lo) / width];
  std::int64_t most = 0;
  for (const auto& [bin, n] : counts) most = std::max(most, n);
  std::string text;
  char line[128];
  for (std::int64_t bin = 0; bin <= (*hi - *lo) / width; ++bin) {
    const std::int64_t n = counts.count(bin) != 0 ? counts.at(bin) : 0;
    // Bars are scaled and rounded up, so the most common bin gets 40 and any bin with a pulse gets
    // at least one; most is at least 1 here, since Offsets is not empty.
    const auto bar = static_cast<std::size_t>((n * 40 + most - 1) / most);
    const auto from = static_cast<double>(*lo + bin * width);
    std::snprintf(line, sizeof line, "%10.3f ms %6" PRId64 " ", DelayMs(from), n);
    text += line + std::string(bar, '#') + "\n";
  }
  return text;
}

}  // namespace zizovez
