// The engine's entry point: every capture block passes through it once,
// frame by frame in time order. It reports what it found as plain records:
// the block's facts for the meters and the trace, and a record per pulse.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "engine/MeasurementState.h"

namespace zizovez {

// 1024 frames; each frame a signed 16-bit little-endian left sample (the
// receiver's audio) followed by the right sample (the trigger). Frame 0 is the oldest.
using CaptureBlock = std::span<const std::uint8_t, BlockBytes>;

struct SearchOptions {
  // Frames searched after each trigger; the pulse is recorded at the last.
  std::int64_t SearchFrames = PulseFrames;
  // The last frame after a trigger that the peak search may see at all: the
  // window bounds it by its width. Frames 1 to SearchBound take part.
  std::int64_t SearchBound = std::numeric_limits<std::int64_t>::max();
  // Whether BlockFacts::SinceTrigger is filled in: the trace needs it, a
  // measurement without envelopes does not.
  bool CountFrames = true;
};

// One pulse: the search after a trigger has reached its last frame.
struct PulseEvent {
  std::int64_t TriggerFrame = 0;  // the trigger's frame, counted from the stream's start
  float TriggerStep = 0.0f;       // the trigger channel's rise at that frame (full scale 1.0)
  std::int32_t PeakOffset = 0;    // frames from the trigger to the largest magnitude (PeakPos)
  float PeakMag = 0.0f;           // that magnitude; 0 when the audio was silent
  float MagBefore = 0.0f;         // magnitudes one frame before and after the peak
  float MagAfter = 0.0f;
  float LevelBefore = 0.0f;       // the audio's level before the trigger (see LevelFrames)
  std::int64_t LastSearched = 0;  // the last frame the search saw (the first is 1)
  double DelayMs = 0.0;           // (PeakOffset - 18) frames in ms
  bool Recorded = false;          // the measurement was running: counted in the statistics
  std::int32_t Count = 0;         // if recorded: PulseCount after it
  double MeanMs = 0.0;            // if recorded: the mean delay after it

  bool operator==(const PulseEvent&) const = default;
};

// At most one pulse every two frames (a search of one frame).
inline constexpr int MaxPulsesPerBlock = BlockFrames / 2;

// A frame of the block at which a trigger came, and the right channel's rise there.
struct TriggerHit {
  int Frame = 0;
  float Step = 0.0f;
};

// What one call found. The caller keeps one and hands it in for every
// block; nothing is allocated.
struct BlockFacts {
  int Frames = 0;               // frames analysed
  std::int64_t FirstFrame = 0;  // stream frame of frame 0
  bool RightOverload = false;   // a sample beyond 0.99 of full scale
  bool LeftOverload = false;
  float TrigLevel = 0.0f;                  // the trigger level after the last frame
  float Magnitudes[BlockFrames];           // each frame's band-pass magnitude
  std::int16_t Right[BlockFrames];         // each frame's raw right sample
  std::int64_t SinceTrigger[BlockFrames];  // each frame's SinceTrigger (0: a trace starts), if asked
  int Pulses = 0;                          // pulses completed in this block, in order
  PulseEvent Pulse[MaxPulsesPerBlock];
  int Triggers = 0;  // triggers in this block, in order
  TriggerHit Trigger[BlockFrames];
};

void AnalyseBlock(MeasurementState& state, PulseTrack& track, CaptureBlock block, const SearchOptions& options,
                  BlockFacts& facts);

// The same for a run of whole frames of at most one block, as the end of a
// recording may be. A trailing partial frame is ignored.
void AnalyseFrames(MeasurementState& state, PulseTrack& track, std::span<const std::uint8_t> frames,
                   const SearchOptions& options, BlockFacts& facts);

// AnalyseFrames in two parts, which may run on two threads, one block
// apart: the band-pass magnitudes of the frames' left channel (this touches
// only the band-pass history of `filter`, whose kernels must be designed),
// and then everything else, given those magnitudes (this touches only the
// rest of `state`). `filter` and `state` may be one object or two; with two,
// `filter` must have seen every frame before, and `state`'s history goes unused.
void BlockMagnitudes(MeasurementState& filter, std::span<const std::uint8_t> frames, float* magnitudes);
void AnalyseWithMagnitudes(MeasurementState& state, PulseTrack& track, std::span<const std::uint8_t> frames,
                           const float* magnitudes, const SearchOptions& options, BlockFacts& facts);

// The window detector's triggers apart from the rest of the analysis, since
// they need nothing but the right channel: the level and the previous right
// sample it carries from block to block, as MeasurementState::TrigLevel and
// PulseTrack::PrevRight carry them (from the same start: no level, and the
// stream's first sample before it).
struct TriggerScan {
  float TrigLevel = 0.0f;
  float PrevRight = 0.0f;
  bool AwaitingFirstFrame = true;
};
// The triggers AnalyseWithMagnitudes finds in a block whose raw right
// samples are `right` (at most BlockFrames), written to `hits`; returns how
// many. Given to AnalyseWithTriggers, they make the same analysis.
int ScanTriggers(TriggerScan& scan, const std::int16_t* right, int count, TriggerHit* hits);

// AnalyseWithMagnitudes with the triggers given rather than detected: a
// trigger at each of `hits` (block frames, in order), and nowhere else. The
// trigger detector's level is left as it is.
void AnalyseWithTriggers(MeasurementState& state, PulseTrack& track, std::span<const std::uint8_t> frames,
                         const float* magnitudes, const TriggerHit* hits, int triggers, const SearchOptions& options,
                         BlockFacts& facts);

// Makes the next frame analysed the start of a stream in which nothing
// before counts: no pulse is counted from the stream's start until a real
// trigger comes, and the trigger channel's first difference is taken
// against the first frame itself, not against silence.
void BeginStream(PulseTrack& track, std::int64_t searchFrames);

// Overload test of one sample value: strict, against 0.99 in double precision,
// so raw values of 32441 or more, or -32441 or less, overload.
inline bool IsOverload(float v) { return std::fabs(static_cast<double>(v)) > 0.99; }

}  // namespace zizovez
