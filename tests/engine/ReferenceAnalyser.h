// The engine's block analysis written the plain way, one frame at a time with
// every step in the order the measurement defines: the band-pass magnitude,
// the trigger detector's decay and comparison, the peak search and the
// pulse's record. The block analyser, which skips and batches what it can,
// must give exactly the same.
#pragma once

#include <algorithm>
#include <cstring>
#include <span>

#include "engine/BandPass.h"
#include "engine/BlockAnalyser.h"
#include "engine/DelayEstimator.h"
#include "engine/FrameCodec.h"
#include "engine/TriggerDetector.h"

namespace zizovez::test {

// Steps frame by frame with no batching. Right samples sit 2 bytes into a frame and left samples
// at its start. State carried in t lets consecutive calls continue one stream.
inline void ReferenceAnalyseFrames(MeasurementState& state, PulseTrack& t, std::span<const std::uint8_t> frames,
                                   const SearchOptions& options, BlockFacts& facts) {
  // Trailing bytes short of a whole frame are dropped, and no more than BlockFrames frames are
  // read per call.
  const int count = static_cast<int>(std::min<std::size_t>(frames.size() / FrameBytes, BlockFrames));
  const std::uint8_t* bytes = frames.data();
  facts.Frames = count;
  facts.FirstFrame = t.Frame;
  facts.Pulses = 0;
  facts.RightOverload = false;
  facts.LeftOverload = false;
  // The stream's first frame is differenced against its own right sample, giving a zero step
  // rather than a step up from silence.
  if (count > 0 && t.AwaitingFirstFrame) {
    t.PrevRight = SampleValue(GetSample(bytes + 2));
    t.AwaitingFirstFrame = false;
  }
  const std::int64_t searchFrames = std::max<std::int64_t>(1, options.SearchFrames);
  for (int f = 0; f < count; ++f) {
    const float r = SampleValue(GetSample(bytes + f * FrameBytes + 2));
    const float l = SampleValue(GetSample(bytes + f * FrameBytes));
    if (IsOverload(r)) facts.RightOverload = true;
    if (IsOverload(l)) facts.LeftOverload = true;
    // DetectTrigger moves PrevRight on to r, so the step is taken before the call.
    const float step = r - t.PrevRight;
    if (DetectTrigger(state.TrigLevel, t.PrevRight, r)) {
      t.SinceTrigger = 0;
      t.TriggerStep = step;
    }
    const float mag = BandPassMagnitude(state, l);
    // Read before Recent is shifted, so this is the previous frame's magnitude, kept as MagBefore
    // if this frame becomes the peak.
    const float prevMag = t.Recent[LevelReach - 1];
    const std::int64_t n = t.SinceTrigger;
    facts.SinceTrigger[f] = n;
    facts.Magnitudes[f] = mag;
    if (n == 0) {
      ResetPeak(t);
      t.PeakBefore = 0.0f;
      t.PeakAfter = 0.0f;
      // Recent does not yet hold the trigger frame's magnitude, so LevelBefore is the largest of
      // the oldest LevelFrames magnitudes before the trigger.
      t.LevelBefore = *std::max_element(t.Recent, t.Recent + LevelFrames);
    } else if (n <= options.SearchBound && TrackPeak(t, n, mag)) {
      t.PeakBefore = prevMag;
      t.PeakAfter = 0.0f;
    } else if (n == t.PeakPos + 1) {
      t.PeakAfter = mag;
    }
    std::memmove(t.Recent, t.Recent + 1, sizeof(float) * (LevelReach - 1));
    t.Recent[LevelReach - 1] = mag;
    t.SinceTrigger = n + 1;
    // One pulse per trigger, searchFrames frames after it. With a trigger at absolute frame 1000
    // and searchFrames 60, the pulse comes at frame 1060, and its TriggerFrame is 1060 - 60 =
    // 1000. A trigger that comes earlier resets SinceTrigger, so the earlier pulse is never given.
    if (t.SinceTrigger == searchFrames + 1) {
      PulseEvent& p = facts.Pulse[facts.Pulses++];
      p.TriggerFrame = t.Frame + f - searchFrames;
      p.TriggerStep = t.TriggerStep;
      p.PeakOffset = t.PeakPos;
      p.PeakMag = t.PeakMag;
      p.MagBefore = t.PeakBefore;
      p.MagAfter = t.PeakAfter;
      p.LevelBefore = t.LevelBefore;
      p.LastSearched = std::min(searchFrames, options.SearchBound);
      p.DelayMs = DelayMs(t.PeakPos);
      // Pulses seen while not running are reported with Count 0 and MeanMs 0 and leave the
      // statistics untouched.
      p.Recorded = state.Running;
      p.Count = 0;
      p.MeanMs = 0.0;
      if (state.Running) {
        p.MeanMs = RecordPulse(state, t.PeakPos);
        p.Count = state.PulseCount;
      }
    }
  }
  t.Frame += count;
  facts.TrigLevel = state.TrigLevel;
}

}  // namespace zizovez::test
