// The statistics of a run's delays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zizovez {

// Count, mean, sample standard deviation, minimum, maximum and median.
struct DelaySummary {
  std::int64_t Count = 0;
  double Mean = 0.0;
  double StdDev = 0.0;
  double Min = 0.0;
  double Max = 0.0;
  double Median = 0.0;
};

DelaySummary Summarise(std::vector<double> delaysMs);

// "12 pulses, mean 1.088435 ms, std dev 0.000000 ms, min ... ms, max ... ms, median ... ms"
std::string SummaryLine(const DelaySummary& summary);

}  // namespace zizovez
