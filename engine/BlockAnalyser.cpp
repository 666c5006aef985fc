#include "BlockAnalyser.h"

#include <algorithm>
#include <cstring>

#include "BandPass.h"
#include "DelayEstimator.h"
#include "FrameCodec.h"
#include "TriggerDetector.h"

namespace zizovez {

void AnalyseBlock(MeasurementState& state, PulseTrack& track, CaptureBlock block,
                  const SearchOptions& options, BlockFacts& facts) {
  AnalyseFrames(state, track, block, options, facts);
}

void BeginStream(PulseTrack& track, std::int64_t searchFrames) {
  track = PulseTrack{};
  track.SinceTrigger = std::max<std::int64_t>(1, searchFrames) + 1;
  track.AwaitingFirstFrame = true;
}

void AnalyseFrames(MeasurementState& state, PulseTrack& track, std::span<const std::uint8_t> frames,
                   const SearchOptions& options, BlockFacts& facts) {
  const int count = static_cast<int>(std::min<std::size_t>(frames.size() / FrameBytes, BlockFrames));
  const std::uint8_t* bytes = frames.data();
  facts.Frames = count;
  facts.FirstFrame = track.Frame;
  facts.Pulses = 0;
  if (count > 0 && track.AwaitingFirstFrame) {
    track.PrevRight = SampleValue(GetSample(bytes + 2));
    track.AwaitingFirstFrame = false;
  }

  // The band-pass magnitudes depend on the left channel alone, so the whole
  // run is computed first, many frames at a time; the frame loop below then
  // sees exactly the values BandPassMagnitude would give it frame by frame.
  // They land behind the latest magnitudes of the blocks before, which the
  // level before a trigger looks back into.
  float window[KernelTaps - 1 + BlockFrames];
  float magnitudes[LevelReach + BlockFrames];
  LoadHistory(state, window);
  for (int f = 0; f < count; ++f) {
    window[KernelTaps - 1 + f] = SampleValue(GetSample(bytes + f * FrameBytes));
  }
  std::memcpy(magnitudes, track.Recent, sizeof track.Recent);
  float* const m = magnitudes + LevelReach;
  BandPassMagnitudes(state, window, count, m);

  // A search of at least one frame; the record comes at the end of its last.
  const std::int64_t searchFrames = std::max<std::int64_t>(1, options.SearchFrames);
  const std::int64_t recordAt = searchFrames + 1;
  const std::int64_t bound = options.SearchBound;
  const std::int64_t lastSearched = std::min(searchFrames, bound);
  // Worked on in locals, stored back after the block.
  PulseTrack t = track;
  float trigLevel = state.TrigLevel;
  float prevMag = m[-1];
  bool rightOverload = false;
  bool leftOverload = false;
  for (int f = 0; f < count; ++f) {
    // The right channel is done completely before the left sample is touched.
    const float r = SampleValue(GetSample(bytes + f * FrameBytes + 2));
    if (IsOverload(r)) rightOverload = true;
    const float step = r - t.PrevRight;
    if (DetectTrigger(trigLevel, t.PrevRight, r)) {
      t.SinceTrigger = 0;
      t.TriggerStep = step;
    }

    if (IsOverload(window[KernelTaps - 1 + f])) leftOverload = true;
    const float mag = m[f];
    const std::int64_t n = t.SinceTrigger;
    facts.SinceTrigger[f] = n;

    if (n == 0) {
      ResetPeak(t);
      t.PeakBefore = 0.0f;
      t.PeakAfter = 0.0f;
      t.LevelBefore = *std::max_element(m + f - LevelReach, m + f - LevelReach + LevelFrames);
    } else {
      // Only frames the search sees take part, after the trace has drawn them.
      if (n <= bound && TrackPeak(t, n, mag)) {
        t.PeakBefore = prevMag;
        t.PeakAfter = 0.0f;
      } else if (n == t.PeakPos + 1) {
        t.PeakAfter = mag;
      }
    }
    prevMag = mag;

    t.SinceTrigger = n + 1;
    if (t.SinceTrigger == recordAt) {
      PulseEvent& p = facts.Pulse[facts.Pulses++];
      p.TriggerFrame = t.Frame + f - searchFrames;
      p.TriggerStep = t.TriggerStep;
      p.PeakOffset = t.PeakPos;
      p.PeakMag = t.PeakMag;
      p.MagBefore = t.PeakBefore;
      p.MagAfter = t.PeakAfter;
      p.LevelBefore = t.LevelBefore;
      p.LastSearched = lastSearched;
      p.DelayMs = DelayMs(t.PeakPos);
      p.Recorded = state.Running;
      p.Count = 0;
      p.MeanMs = 0.0;
      if (state.Running) {
        p.MeanMs = RecordPulse(state, t.PeakPos);
        p.Count = state.PulseCount;
      }
    }
  }
  state.TrigLevel = trigLevel;
  t.Frame += count;
  // Keep the latest magnitudes for the level before triggers to come.
  std::memcpy(t.Recent, m + count - LevelReach, sizeof t.Recent);
  track = t;

  facts.RightOverload = rightOverload;
  facts.LeftOverload = leftOverload;
  facts.TrigLevel = trigLevel;
  std::memcpy(facts.Magnitudes, m, static_cast<std::size_t>(count) * sizeof(float));
}

}  // namespace zizovez
