// What a run measured, for its header, and how it came out, for its
// summaries: the figures are told once and every summary quotes them.
#pragma once

#include <cstdint>
#include <string>

#include "stats/PulseLog.h"
#include "stats/Statistics.h"
#include "stats/Steps.h"
#include "stats/Verdict.h"
#include "trigger/TriggerWatch.h"

namespace zizovez {

// A sound card's own delay, taken off every delay of a run, and where it
// came from ("none", a profile, "--offset 0.3 ms").
struct Calibration {
  std::string Source = "none";
  double OffsetMs = 0.0;
};

// What a run measures, for the header of its output.
struct RunHeader {
  std::string Source;             // the recording, or the input measured live
  int SampleRate = 0;             // of the frames measured
  std::int64_t SearchFrames = 0;  // frames searched after each trigger
  std::int64_t SearchBound = 0;   // the last frame the search may see; none when INT64_MAX
  bool Envelopes = false;         // rows carry the pulses' envelopes
  Calibration Calibrated;
  bool EveryEdge = false;  // pulses come from every edge, not the window's detector
  int Polarity = 1;        // +1 rising, -1 falling
};

// How a run ended.
struct RunEnd {
  bool Complete = true;     // the run finished as asked
  std::string Note;         // said after the summary of all pulses, " (incomplete recording)" say
  std::int64_t CutOff = 0;  // triggers whose search the end of the run cut short
  TriggerFacts Trigger;     // the trigger line's edges
};

struct RunSummary {
  DelaySummary All;  // of every pulse's whole-frame delay
  DelaySummary Ok;   // of the ok pulses' delays between frames
  DelayCourse Course;
  bool StepsKnown = false;  // enough ok pulses to tell steps
  RunVerdict Verdict;
  RunEnd End;
};

// The run's figures from its pulses, its course fitted once.
RunSummary Summarise(const PulseLog& log, const RunEnd& end, std::int64_t searchFrames, int polarity);

// Whether the trigger line looks the other way round from what was measured.
bool LooksInverted(const TriggerFacts& facts);

// The summary in words, on standard error, each line under the program's
// name and `source`; the histogram of all pulses' delays last.
void PrintSummary(const std::string& source, const RunSummary& summary, const Calibration& calibration,
                  const std::string& histogram);

}  // namespace zizovez
