// The pulses of a run, for its summaries and its histogram: their counts by
// delay, in memory that does not grow with their number.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "PulseRecord.h"
#include "Statistics.h"
#include "Steps.h"

namespace zizovez {

class PulseLog {
 public:
  // Pulses come with their delays as measured; a calibration's offset is
  // taken off the summaries and the histogram here (and off the pulses'
  // delays by whoever adds them).
  void SetOffset(double ms) { OffsetMs = ms; }
  void Add(const PulseRecord& pulse);
  DelaySummary All() const { return Shifted(AllPulses.Summary()); }
  DelaySummary Ok() const { return Shifted(OkPulses.Summary()); }
  std::int64_t OkCount() const { return OkPulses.Count(); }
  // The pulses by flag, indexed by PulseFlag.
  const std::array<std::int64_t, 7>& ByFlag() const { return Flags; }
  // The drift of the ok pulses' delays over the run, with their steps
  // taken out.
  Drift OkDrift() const { return OkChanges.Fit().Slope; }
  // Sudden changes of the ok pulses' delays; told only from MinStepPulses
  // ok pulses on.
  bool StepsKnown() const { return OkCount() >= MinStepPulses; }
  std::vector<DelayStep> OkSteps() const;
  // One line per frame of delay (or per group of frames, for at most 40
  // lines), from the shortest to the longest: the delay where it starts, the
  // number of pulses and a bar of '#' (40 for the most common).
  std::string Histogram() const;

 private:
  DelaySummary Shifted(DelaySummary s) const;
  double OffsetMs = 0.0;
  DelayStats AllPulses;
  DelayStats OkPulses;
  std::array<std::int64_t, 7> Flags{};
  StepFinder OkChanges;
};

}  // namespace zizovez
