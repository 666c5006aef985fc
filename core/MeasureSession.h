// Runs the engine over a stream of frames for zizovez-measure, as if Start
// had been pressed before the first frame, and hands on every pulse with
// where it came from and how far it can be trusted.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "BlockAnalyser.h"
#include "PulseRecord.h"
#include "TraceGeometry.h"

namespace zizovez {

// The longest envelope a pulse record carries.
inline constexpr std::int64_t MaxEnvelopeFrames = 4096;

struct MeasureOptions {
  std::int64_t SearchFrames = PulseFrames;                      // frames searched after each trigger
  std::int64_t SearchBound = LastFrameInside(LayoutClientWidth); // the window's bound by default
  bool Envelopes = false;                                       // records carry their envelopes
};

// The row of one pulse of a running measurement.
PulseRecord ToRecord(const PulseEvent& pulse);

class MeasureSession {
 public:
  MeasureSession(const MeasureOptions& options, PulseSink& sink);

  // Analyses whole frames (4 bytes each, left then right, 16-bit LE), in
  // blocks of at most 1024 frames. A trailing partial frame is ignored.
  void Feed(std::span<const std::uint8_t> frames);

  std::int64_t FramesAnalysed() const { return Track.Frame; }
  // Triggers whose search the end of the stream has cut short, so that no
  // pulse came of them (0 or 1: a later trigger cancels an earlier search).
  std::int64_t CutOffPulses() const { return Track.SinceTrigger <= Search.SearchFrames ? 1 : 0; }

 private:
  MeasurementState Measurement;
  PulseTrack Track;
  void EmitWithEnvelopes();

  PulseSink& Sink;
  SearchOptions Search;
  std::unique_ptr<BlockFacts> Facts;
  bool Envelopes = false;
  std::vector<float> Current;  // the envelope since the latest trigger
};

}  // namespace zizovez
