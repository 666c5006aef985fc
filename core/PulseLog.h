// Every pulse of a run, for its summaries and its histogram.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PulseRecord.h"
#include "Statistics.h"

namespace zizovez {

class PulseLog {
 public:
  void Add(const PulseRecord& pulse);
  DelaySummary All() const { return Summarise(Delays); }
  DelaySummary Ok() const { return Summarise(OkDelays); }
  std::int64_t OkCount() const { return static_cast<std::int64_t>(OkDelays.size()); }
  // One line per frame of delay (or per group of frames, for at most 40
  // lines), from the shortest to the longest: the delay where it starts, the
  // number of pulses and a bar of '#' (40 for the most common).
  std::string Histogram() const;

 private:
  std::vector<double> Delays;
  std::vector<double> OkDelays;
  std::vector<std::int64_t> Offsets;  // peak offsets, for the histogram
};

}  // namespace zizovez
