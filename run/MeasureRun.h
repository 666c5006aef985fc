// One run of zizovez-measure, from a recording or live: the session over its
// frames, the rows it writes, the pulses kept for a picture, the calibration
// (taken off every pulse once, before anything sees it) and its end. The
// front ends only feed it frames and say how the stream ended.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "reports/RunPicture.h"
#include "reports/Summary.h"
#include "reports/Writers.h"
#include "run/MeasureSession.h"
#include "stats/PulseLog.h"

namespace zizovez {

// What a run writes besides its rows.
struct RunOutputs {
  bool Json = false;       // JSON Lines, not CSV
  bool Header = false;     // CSV begins with the run's header as # lines
  bool Envelopes = false;  // JSON rows carry the envelopes
  bool Picture = false;    // every pulse is kept, with its envelope, for a picture
};

class MeasureRun final : private PulseSink {
 public:
  MeasureRun(const MeasureOptions& options, const RunOutputs& outputs, const std::string& source,
             const Calibration& calibration, std::FILE* rows = stdout);
  // Its session hands pulses to it where it stands: it is neither copied nor moved.
  MeasureRun(const MeasureRun&) = delete;
  MeasureRun& operator=(const MeasureRun&) = delete;

  // Rows of a file nobody waits on leave in buffer-fulls; see PulseReport.
  void SetFlushEachRow(bool each) { Report->SetFlushEachRow(each); }
  // Whether the rows are still written; a failed write ends the run.
  bool Going() const { return Report->Good(); }
  void Feed(std::span<const std::uint8_t> frames) { Session.Feed(frames); }
  void FeedWithMagnitudes(std::span<const std::uint8_t> block, const float* magnitudes) {
    Session.FeedWithMagnitudes(block, magnitudes);
  }
  // With what its frames alone tell found beforehand (see MeasureSession::FeedAhead).
  void FeedAhead(std::span<const std::uint8_t> block, const BlockAhead& ahead) { Session.FeedAhead(block, ahead); }
  std::int64_t FramesAnalysed() const { return Session.FramesAnalysed(); }

  // Ends the run: the pulses still waiting are handed on, the rows closed and
  // the summary printed under `source` (which may now say more than at the
  // start, such as how long a live run was). `complete` is false, and `note`
  // says why, when the stream ended before it should have. After FeedAhead,
  // `ahead` holds the edges confirmed at the end (MeasureSession::Finish).
  void Finish(const std::string& source, bool complete, const std::string& note,
              std::optional<std::span<const FoundEdge>> ahead = std::nullopt);

  // After Finish: whether the run can be trusted (at least one pulse ok, and
  // enough of them); why a write of the rows failed, if one did.
  bool Trusted() const { return Summary.Verdict.Trusted; }
  const std::string& WriteError() const { return Report->WriteError(); }
  // After Finish: the figures its summaries quote.
  const RunSummary& Summarised() const { return Summary; }
  // The run's pulses, calibrated, if a picture was asked for.
  const RunPicture& Picture() const { return Kept; }

 private:
  void Pulse(const PulseRecord& pulse) override;

  Calibration Calibrated;
  std::int64_t SearchFrames;
  int Polarity;
  PulseLog Log;
  std::unique_ptr<PulseReport> Report;
  bool KeepPulses;
  RunPicture Kept;
  RunSummary Summary;
  MeasureSession Session;  // last: it hands pulses to the members above
};

}  // namespace zizovez
