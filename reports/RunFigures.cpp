/*
 * Derives a run's figures from one PulseLog, built with the run's offset and fed every pulse in
 * order. Quoted is the log's summary of the ok pulses, or a summary of every pulse's DelayFineMs
 * when no pulse is ok.
 */
#include "reports/RunFigures.h"

#include "stats/PulseLog.h"

namespace zizovez {

RunFigures FiguresOf(const RunPicture& run) {
  PulseLog log(run.OffsetMs);
  RunFigures f;
  f.Marks.reserve(run.Pulses.size());
  std::vector<double> okTimes;
  for (const PulseRecord& pulse : run.Pulses) {
    log.Add(pulse);
    f.Marks.push_back(PulseMark{pulse.TimeS, pulse.DelayFineMs, pulse.Flag});
    // The ok pulses' times in order, paired by index with the running means below.
    if (pulse.Flag == PulseFlag::Ok) okTimes.push_back(pulse.TimeS);
  }
  f.QuotedOkOnly = log.OkCount() > 0;
  if (f.QuotedOkOnly) {
    f.Quoted = log.Ok();
  } else {
    std::vector<double> every;
    every.reserve(f.Marks.size());
    for (const PulseMark& m : f.Marks) every.push_back(m.DelayFineMs);
    f.Quoted = SummaryOf(std::move(every));
  }
  const std::vector<MeanSoFar> running = RunningMeansOf(log.OkDelaysMs());
  f.Running.reserve(running.size());
  for (std::size_t i = 0; i < running.size(); ++i) f.Running.push_back(RunningPoint{okTimes[i], running[i]});
  f.Course = log.OkCourse();
  const std::vector<std::int64_t>& byOffset = log.ByOffset();
  for (std::size_t o = 0; o < byOffset.size(); ++o) {
    // Only offsets that hold at least one pulse get a bar.
    if (byOffset[o] > 0) f.Bars.push_back(HistogramBar{log.WholeFramesMs(static_cast<std::int64_t>(o)), byOffset[o]});
  }
  f.Whole = log.All();
  return f;
}

}  // namespace zizovez
