// Runs the engine over a stream of frames for zizovez-measure, as if Start
// had been pressed before the first frame, and hands on every pulse with
// where it came from and how far it can be trusted.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/BlockAnalyser.h"
#include "engine/FrameClock.h"
#include "pulse/EnvelopeTimer.h"
#include "pulse/PulseRecord.h"
#include "trigger/EdgeFinder.h"
#include "trigger/TriggerLine.h"
#include "trigger/TriggerWatch.h"

namespace zizovez {

// The longest envelope a pulse record carries.
inline constexpr std::int64_t MaxEnvelopeFrames = 4096;

// Which triggers the pulses are measured from: the window's detector, or
// every edge the edge finder confirms.
enum class TriggerSource { Window, EveryEdge };

struct MeasureOptions {
  std::int64_t SearchFrames = PulseFrames;  // frames searched after each trigger
  std::int64_t SearchBound = INT64_MAX;     // the last frame the search may see: none but its length unless given
  bool Envelopes = false;                   // records carry their envelopes
  TriggerSource Trigger = TriggerSource::Window;
  int Polarity = 1;  // +1: triggers are rising edges, as in the window; -1: falling ones
  // The rate of the frames fed: every time and delay between frames follows
  // it. The window's columns (delay_ms, mean_ms, and the whole-frame summary
  // and histogram made from them) are the window's detector's, counted at
  // its own rate.
  FrameClock Clock;
};

// What a block's frames alone tell, found ahead of the session (on another
// thread, say), going from block to block through the whole stream:
struct BlockAhead {
  // Its band-pass magnitudes, by BlockMagnitudes.
  const float* Magnitudes = nullptr;
  // The window detector's triggers, by ScanTriggers over the right samples
  // as the detector decodes them (turned over, as by TriggerLine::Append,
  // when MeasureSession::Polarity is -1).
  std::span<const TriggerHit> Triggers;
  // The trigger line's edges an EdgeFinder confirms (not all) once the block
  // is in, over a TriggerLine(MeasureSession::LineFrames) appended those
  // right samples with that turn.
  std::span<const FoundEdge> Edges;
};

// The row of one pulse of a running measurement, as far as the engine's
// facts tell it; its timing between frames comes later.
PulseRecord ToRecord(const PulseEvent& pulse, const FrameClock& clock);

class MeasureSession {
 public:
  MeasureSession(const MeasureOptions& options, PulseSink& sink);

  // Analyses whole frames (4 bytes each, left then right, 16-bit LE), in
  // blocks of at most 1024 frames. A trailing partial frame is ignored.
  // A pulse is handed on once the audio after its peak that its timing
  // needs has come in, a few frames after its search ends.
  void Feed(std::span<const std::uint8_t> frames);
  // One block of at most 1024 frames whose band-pass magnitudes were made
  // beforehand, by BlockMagnitudes over a filter that has seen every frame
  // before (on another thread, say); the same as Feed.
  void FeedWithMagnitudes(std::span<const std::uint8_t> block, const float* magnitudes);
  // The same, with what needs nothing but the block's frames found
  // beforehand as well (see BlockAhead). A session is fed this way
  // throughout or not at all.
  void FeedAhead(std::span<const std::uint8_t> block, const BlockAhead& ahead);
  // The stream has ended: hands on the pulses still waiting, timed on silence
  // after the end. After FeedAhead, `ahead` holds the edges the finder ahead
  // confirmed at the end.
  void Finish(std::optional<std::span<const FoundEdge>> ahead = std::nullopt);

  // The trigger line's frames kept and its turn, for the options given.
  static std::int64_t LineFrames(const MeasureOptions& options);
  static int Polarity(const MeasureOptions& options) { return options.Polarity < 0 ? -1 : 1; }

  std::int64_t FramesAnalysed() const { return Track.Frame; }
  // Triggers whose search the end of the stream has cut short, so that no
  // pulse came of them (0 or 1: a later trigger cancels an earlier search).
  std::int64_t CutOffPulses() const {
    const PulseTrack& t = EveryEdge ? EdgeTrack : Track;
    return t.SinceTrigger <= Search.SearchFrames ? 1 : 0;
  }
  // The trigger line's edges and how the pulses were triggered, so far.
  TriggerFacts Trigger() const { return Watch.Facts(); }

 private:
  MeasurementState Measurement;
  PulseTrack Track;
  void Analysed(std::span<const std::uint8_t> block, const std::span<const FoundEdge>* edges = nullptr);
  // Holds the block's pulses for their timing, with their envelopes if asked.
  void Pulses(const BlockFacts& facts);
  void KeepFrames(std::span<const std::uint8_t> frames);
  // With `given`, those are the edges confirmed (found elsewhere); else the finder confirms them.
  void FindEdges(bool all, const std::span<const FoundEdge>* given = nullptr);
  void MeasureEdges(bool all);
  void Hold(PulseRecord record, const PulseEvent& event);
  void Release(bool all);
  void LeftRun(std::int64_t first, std::size_t count, float* out) const;
  std::span<const std::uint8_t> ForDetector(std::span<const std::uint8_t> block);

  // A pulse waiting for the audio its timing needs.
  struct Waiting {
    PulseRecord Record;
    std::int64_t Coarse = 0;  // its envelope's peak as the detector saw it
    std::int64_t From = 0;    // the frames the search saw, as audio frames
    std::int64_t To = 0;
    std::int64_t Needed = 0;       // the last frame the timing needs
    double PeakPos = 0.0;          // the detector's peak between frames, in frames after the trigger
    std::optional<double> Centre;  // its envelope's centre in frames of the stream, once found
  };

  TriggerEvidence TimeTrigger(PulseRecord& record, EdgeTiming& edge) const;
  std::optional<PulseFlag> TimeEnvelope(Waiting& w, PulseRecord& r);
  double FineDelayMs(const Waiting& w, const PulseRecord& r) const;

  PulseSink& Sink;
  FrameClock Clock;
  SearchOptions Search;
  std::unique_ptr<BlockFacts> Facts;
  std::int64_t Received = 0;         // frames fed so far
  int Turn = 1;                      // the polarity: -1 when measured from falling edges
  std::vector<std::uint8_t> Turned;  // a block with its trigger turned over, for the window's detector
  TriggerLine Line;
  EdgeFinder Finder;
  TriggerWatch Watch;
  // With every edge measured: a second engine, run behind the stream by as
  // much as an edge takes to be confirmed, with the edges as its triggers.
  bool EveryEdge = false;
  MeasurementState EdgeMeasurement;
  PulseTrack EdgeTrack;
  std::unique_ptr<BlockFacts> EdgeFacts;
  std::vector<std::uint8_t> Behind;  // the frames it has still to analyse, and their magnitudes
  std::vector<float> BehindMagnitudes;
  std::deque<std::pair<std::int64_t, float>> EdgeTriggers;  // edges ahead of it: frame and height
  bool Envelopes = false;
  std::vector<float> Current;  // the envelope since the latest trigger
  EnvelopeTimer Timer;
  TypicalWidth Widths;             // of the ok pulses so far
  std::vector<std::uint8_t> Kept;  // the latest frames, frame f at f % (size / 4)
  std::deque<Waiting> Pending;
};

}  // namespace zizovez
