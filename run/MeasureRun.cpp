/*
 * Connects a MeasureSession to the run's outputs by acting as its pulse sink. Each pulse has the
 * calibration offset taken off once, then goes to the log, the row report and, when a picture is
 * wanted, the kept pulses. Finish ends the session, builds the RunEnd and the summary, closes the
 * report and prints the summary.
 */
#include "run/MeasureRun.h"

namespace zizovez {
namespace {

MeasureOptions WithEnvelopes(MeasureOptions options, const RunOutputs& outputs) {
  // Envelopes are recorded if the options asked for them, if JSON rows carry them, or if a picture
  // is wanted.
  options.Envelopes = options.Envelopes || outputs.Envelopes || outputs.Picture;
  return options;
}

std::unique_ptr<PulseReport> MakeReport(const RunOutputs& outputs, const RunHeader& header, std::FILE* rows) {
  if (outputs.Json) return std::make_unique<JsonReport>(rows, header);
  // JSON always writes its header, while CSV writes it only when outputs.Header is set.
  return std::make_unique<CsvReport>(rows, outputs.Header ? &header : nullptr);
}

}  // namespace

MeasureRun::MeasureRun(const MeasureOptions& options, const RunOutputs& outputs, const std::string& source,
                       const Calibration& calibration, std::FILE* rows)
    : Calibrated(calibration),
      SearchFrames(options.SearchFrames),
      Polarity(options.Polarity),
      Log(calibration.OffsetMs),
      Report(MakeReport(outputs,
                        RunHeader{source, options.Clock.Rate, options.SearchFrames, options.SearchBound,
                                  outputs.Json && outputs.Envelopes, calibration,
                                  options.Trigger == TriggerSource::EveryEdge, options.Polarity},
                        rows)),
      KeepPulses(outputs.Picture),
      Kept{source, options.SearchFrames, {}, calibration.OffsetMs},
      Session(WithEnvelopes(options, outputs), *this) {}

void MeasureRun::Pulse(const PulseRecord& pulse) {
  // With no offset and nothing kept, the pulse is passed on as it is, without a copy.
  if (Calibrated.OffsetMs == 0.0 && !KeepPulses) {
    Log.Add(pulse);
    Report->Pulse(pulse);
    return;
  }
  PulseRecord calibrated = pulse;
  // Only the three delays are shifted; frames and offsets stay as counted. For example, a delay of
  // 12.5 ms with an offset of 0.3 ms becomes 12.2 ms.
  calibrated.DelayMs -= Calibrated.OffsetMs;
  calibrated.DelayFineMs -= Calibrated.OffsetMs;
  calibrated.MeanMs -= Calibrated.OffsetMs;
  Log.Add(calibrated);
  Report->Pulse(calibrated);
  if (KeepPulses) Kept.Pulses.push_back(std::move(calibrated));
}

void MeasureRun::Finish(const std::string& source, bool complete, const std::string& note,
                        std::optional<std::span<const FoundEdge>> ahead) {
  // The session is finished first so that pulses still pending reach Pulse and the log before the
  // run is summarised.
  Session.Finish(ahead);
  RunEnd end;
  end.Complete = complete;
  end.Note = note;
  end.CutOff = Session.CutOffPulses();
  end.Trigger = Session.Trigger();
  Summary = Summarise(Log, end, SearchFrames, Polarity);
  // The report is closed before the summary is printed, so a JSON summary line is written before
  // the text on standard error.
  Report->Close(Summary);
  PrintSummary(source, Summary, Calibrated, Log.Histogram());
  // The picture takes the final source, which may say more than it did at the start.
  Kept.Source = source;
}

}  // namespace zizovez
