// The figures a picture of a run shows, all from the run's own statistics:
// the same summaries and course as its text summary. A picture drawn from
// them computes nothing of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "pulse/PulseQuality.h"
#include "reports/RunPicture.h"
#include "stats/Statistics.h"
#include "stats/Steps.h"

namespace zizovez {

// A pulse where the picture marks it: its time and its delay_fine_ms.
struct PulseMark {
  double TimeS = 0.0;
  double DelayFineMs = 0.0;
  PulseFlag Flag = PulseFlag::Ok;
};

// The running mean of the ok pulses' delay_fine_ms at an ok pulse's time.
struct RunningPoint {
  double TimeS = 0.0;
  MeanSoFar Mean;
};

// The pulses whose delay_ms (a whole number of frames) is DelayMs.
struct HistogramBar {
  double DelayMs = 0.0;
  std::int64_t Pulses = 0;
};

struct RunFigures {
  // The figures quoted: the summary of the ok pulses' delay_fine_ms (the
  // run's summary of ok pulses), or of every pulse's when none is ok.
  DelaySummary Quoted;
  bool QuotedOkOnly = false;
  std::vector<PulseMark> Marks;       // every pulse, in order
  std::vector<RunningPoint> Running;  // after each ok pulse
  DelayCourse Course;                 // fitted to the ok pulses' delay_fine_ms
  std::vector<HistogramBar> Bars;     // every pulse's delay_ms, a bar per frame with pulses
  DelaySummary Whole;                 // of every pulse's delay_ms (the run's summary of all pulses)
};

RunFigures FiguresOf(const RunPicture& run);

}  // namespace zizovez
