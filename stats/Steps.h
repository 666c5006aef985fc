// The course of a run's delay: one common drift, and sudden steps between
// segments that each keep a level of their own, fitted at the end of the
// run to the ok pulses' delays.
#pragma once

#include <cstdint>
#include <vector>

namespace zizovez {

// A step's delays either side are its segments' levels at the time of the
// step: the median of each segment with the drift taken off, and the drift
// to that time added back.
struct DelayStep {
  double TimeS = 0.0;     // the first pulse after the change
  double BeforeMs = 0.0;  // the delay just before it
  double AfterMs = 0.0;   // and just after it
};

struct Drift {
  bool Known = false;  // from three pulses spread over time on
  double MsPerHour = 0.0;
  double Ci95Low = 0.0;
  double Ci95High = 0.0;
};

// The fitted delay over a segment, from its first pulse to its last: its
// level with the common drift.
struct DelaySegment {
  double FromS = 0.0, ToS = 0.0;
  double FromMs = 0.0, ToMs = 0.0;
};

struct DelayCourse {
  Drift Slope;                         // the common drift, the steps taken out
  std::vector<DelayStep> Steps;        // earliest first
  std::vector<DelaySegment> Segments;  // one more than the steps, once the drift is known
};

// Steps are told from this many pulses on, and each segment between them
// holds at least MinSegmentPulses.
inline constexpr int MinStepPulses = 32;
inline constexpr int MinSegmentPulses = 8;

// Segments are found by binary segmentation: the split that most lowers the
// squared deviation from the segments' levels is kept while it lowers it by
// more than StepPenalty x ln(pulses) times the noise of one pulse squared,
// and each part is split again. The noise comes from the differences of
// successive pulses (robustly: their median absolute deviation), so neither
// the steps nor a slow drift inflate it; a pulse more than 5 times that
// noise from the median of its neighbours counts as that median, so that an
// outlier makes no segment and moves no slope. The drift and the segments
// are fitted in turn until the segments stay as they are.
inline constexpr double StepPenalty = 4.0;

class StepFinder {
 public:
  void Add(double timeS, double delayMs);
  // The drift, and the steps when there are MinStepPulses pulses.
  DelayCourse Fit() const;
  // The delays added, in order (to within a float's precision of their
  // differences from the first: well under a nanosecond for delays that
  // differ by less than a few milliseconds).
  std::vector<double> DelaysMs() const;
  std::size_t Count() const { return Delays.size(); }

 private:
  // 8 bytes a pulse: under 2 MB for ten hours at five pulses a second.
  std::vector<float> Times;   // from the first pulse on, s
  std::vector<float> Delays;  // from the first pulse's delay, ms
  double FirstTime = 0.0;
  double FirstDelay = 0.0;
};

}  // namespace zizovez
