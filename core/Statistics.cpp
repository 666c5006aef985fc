#include "Statistics.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace zizovez {

DelaySummary Summarise(std::vector<double> d) {
  DelaySummary s;
  s.Count = static_cast<std::int64_t>(d.size());
  if (d.empty()) return s;
  double mean = 0.0, m2 = 0.0;
  for (std::size_t i = 0; i < d.size(); ++i) {  // Welford: steady over many pulses
    const double step = d[i] - mean;
    mean += step / static_cast<double>(i + 1);
    m2 += step * (d[i] - mean);
  }
  s.Mean = mean;
  s.StdDev = d.size() > 1 ? std::sqrt(m2 / static_cast<double>(d.size() - 1)) : 0.0;
  std::sort(d.begin(), d.end());
  s.Min = d.front();
  s.Max = d.back();
  const std::size_t half = d.size() / 2;
  s.Median = d.size() % 2 == 1 ? d[half] : 0.5 * (d[half - 1] + d[half]);
  return s;
}

std::string SummaryLine(const DelaySummary& s) {
  char line[256];
  if (s.Count == 0) {
    std::snprintf(line, sizeof line, "0 pulses");
  } else {
    std::snprintf(line, sizeof line,
                  "%" PRId64 " pulses, mean %.6f ms, std dev %.6f ms, min %.6f ms, max %.6f ms, median %.6f ms",
                  s.Count, s.Mean, s.StdDev, s.Min, s.Max, s.Median);
  }
  return line;
}

}  // namespace zizovez
