// The drift of a run's delays: the straight line through delay against
// time, with the 95 % interval of its slope, kept as the pulses come in
// memory that does not grow.
#pragma once

#include <cstdint>

namespace zizovez {

struct Drift {
  bool Known = false;       // from three pulses spread over time on
  double MsPerHour = 0.0;
  double Ci95Low = 0.0;
  double Ci95High = 0.0;
};

class DelayTrend {
 public:
  void Add(double timeS, double delayMs);
  Drift Slope() const;

 private:
  // Running means and co-moments (Welford), steady over long runs.
  std::int64_t N = 0;
  double MeanT = 0.0, MeanD = 0.0;
  double Stt = 0.0, Std = 0.0, Sdd = 0.0;
};

}  // namespace zizovez
