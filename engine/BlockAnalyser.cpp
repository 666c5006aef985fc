#include "engine/BlockAnalyser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/BandPass.h"
#include "engine/DelayEstimator.h"
#include "engine/FrameCodec.h"
#include "engine/TriggerDecay.h"
#include "engine/TriggerDetector.h"
#include "engine/VectorClones.h"

namespace zizovez {

void AnalyseBlock(MeasurementState& state, PulseTrack& track, CaptureBlock block, const SearchOptions& options,
                  BlockFacts& facts) {
  AnalyseFrames(state, track, block, options, facts);
}

void BeginStream(PulseTrack& track, std::int64_t searchFrames) {
  track = PulseTrack{};
  track.SinceTrigger = std::max<std::int64_t>(1, searchFrames) + 1;
  track.AwaitingFirstFrame = true;
}

namespace {

// Lower bounds of the level's decay over k frames: each frame's decay loses
// at most one rounding of 2^-24 (and one of 2^-53), so the level after k
// frames is at least TrigDecay^k (1 - 2^-23)^k of what it was, while it stays
// a normal float.
struct DecayBounds {
  double Lower[BlockFrames + 2];
  DecayBounds() {
    Lower[0] = 1.0;
    for (int k = 1; k < BlockFrames + 2; ++k) Lower[k] = Lower[k - 1] * TrigDecay * (1.0 - 0x1p-23);
  }
};
const DecayBounds Bounds;

// The level below which frames are not skipped: far above the smallest
// normal float, so that a block's decay keeps it normal.
constexpr float SkipFloor = 1e-30f;

// DetectTrigger for every frame of `right`, as frame by frame, but with the
// held level worked out only at frames whose rise could reach 95 % of it:
// between them it only decays, and DecayedLevel does many frames at once.
// A frame is passed over when its rise is at most 95 % of a lower bound of
// the decayed level (or not above zero): then it neither raises the level
// nor triggers. Returns the number of triggers written to `hits`.
ZIZOVEZ_VECTOR_CLONES
int FindTriggers(float& trigLevel, float& prevRight, const float* right, const std::int16_t* raw, int count,
                 TriggerHit* hits) {
  // Each frame's rise in units of 2^-15: the float difference of two sample
  // values is exact, so rise > x exactly when units > x 2^15.
  std::int32_t units[BlockFrames];
  if (count > 0) units[0] = static_cast<std::int32_t>(std::lround((right[0] - prevRight) * 32768.0f));
  for (int f = 1; f < count; ++f) units[f] = raw[f] - raw[f - 1];
  // The level only decays or rises, so at every frame of the block it is at
  // least the block's first level decayed `count` times: frames whose rise
  // stays at or below 95 % of that cannot matter, whatever happens before
  // them. They are marked in one pass; the rest are looked at one by one.
  float level = trigLevel;  // the level before the decay of frame `from`
  // 95 % of a level in units of 2^-15; none below SkipFloor, where nothing is skipped.
  const auto inUnits = [](float l) { return l >= SkipFloor ? TrigFraction * static_cast<double>(l) * 32768.0 : 0.0; };
  // units > x exactly when units > floor(x), for x >= 0.
  const std::int32_t below =
      level >= 0.0f ? static_cast<std::int32_t>(std::min(inUnits(level) * Bounds.Lower[count], 2e9)) : INT32_MIN;
  std::uint8_t maybe[BlockFrames + 8] = {};
  for (int f = 0; f < count; ++f) maybe[f] = units[f] > below;
  int found = 0;
  int from = 0;
  for (int f = 0; f < count; ++f) {
    // Eight frames at a time while none is marked.
    std::uint64_t eight;
    std::memcpy(&eight, maybe + f, sizeof eight);
    if (eight == 0) {
      f += 7;
      continue;
    }
    if (!maybe[f]) continue;
    // The same test against the level as it now is, which may rule it out too.
    if (level >= 0.0f && static_cast<double>(units[f]) <= inUnits(level) * Bounds.Lower[f - from + 1]) continue;
    level = DecayedLevel(level, f - from);
    float held = f == 0 ? prevRight : right[f - 1];  // DetectTrigger moves it on
    const float step = right[f] - held;
    if (DetectTrigger(level, held, right[f])) hits[found++] = TriggerHit{f, step};
    from = f + 1;
  }
  trigLevel = DecayedLevel(level, count - from);
  if (count > 0) prevRight = right[count - 1];
  return found;
}

// SinceTrigger counting on from `first` over `count` frames.
ZIZOVEZ_VECTOR_CLONES
void CountOn(std::int64_t* __restrict since, int count, std::int64_t first) {
  for (int f = 0; f < count; ++f) since[f] = first + f;
}

}  // namespace

void BlockMagnitudes(MeasurementState& filter, std::span<const std::uint8_t> frames, float* magnitudes) {
  const int count = static_cast<int>(std::min<std::size_t>(frames.size() / FrameBytes, BlockFrames));
  float window[KernelTaps - 1 + BlockFrames];
  LoadHistory(filter, window);
  for (int f = 0; f < count; ++f) window[KernelTaps - 1 + f] = SampleValue(GetSample(frames.data() + f * FrameBytes));
  BandPassMagnitudes(filter, window, count, magnitudes);
}

int ScanTriggers(TriggerScan& scan, const std::int16_t* right, int count, TriggerHit* hits) {
  count = std::clamp(count, 0, BlockFrames);
  if (count > 0 && scan.AwaitingFirstFrame) {
    scan.PrevRight = SampleValue(right[0]);
    scan.AwaitingFirstFrame = false;
  }
  float values[BlockFrames];
  for (int f = 0; f < count; ++f) values[f] = SampleValue(right[f]);
  return FindTriggers(scan.TrigLevel, scan.PrevRight, values, right, count, hits);
}

void AnalyseFrames(MeasurementState& state, PulseTrack& track, std::span<const std::uint8_t> frames,
                   const SearchOptions& options, BlockFacts& facts) {
  float magnitudes[BlockFrames];
  BlockMagnitudes(state, frames, magnitudes);
  AnalyseWithMagnitudes(state, track, frames, magnitudes, options, facts);
}

namespace {

// The analysis of a block whose right channel was decoded and whose
// triggers are known, `hits` or, when null, those the detector finds.
ZIZOVEZ_VECTOR_CLONES
void Analyse(MeasurementState& state, PulseTrack& track, std::span<const std::uint8_t> frames,
             const float* blockMagnitudes, const TriggerHit* given, int givenCount, const SearchOptions& options,
             BlockFacts& facts) {
  const int count = static_cast<int>(std::min<std::size_t>(frames.size() / FrameBytes, BlockFrames));
  const std::uint8_t* bytes = frames.data();
  facts.Frames = count;
  facts.FirstFrame = track.Frame;
  facts.Pulses = 0;
  if (count > 0 && track.AwaitingFirstFrame) {
    track.PrevRight = SampleValue(GetSample(bytes + 2));
    track.AwaitingFirstFrame = false;
  }

  // The right channel as sample values, and the overloads of both.
  // A sample value is beyond 0.99 of full scale (IsOverload) exactly when
  // the raw sample is beyond 0.99 x 32768 = 32440.32: at least 32441 in size.
  float right[BlockFrames];
  std::int16_t* const rawRight = facts.Right;
  int lowest = 0, highest = 0;
  int lowestRight = 0, highestRight = 0;
  for (int f = 0; f < count; ++f) {
    const std::int16_t l = GetSample(bytes + f * FrameBytes);
    const std::int16_t r = GetSample(bytes + f * FrameBytes + 2);
    lowest = std::min<int>(lowest, l);
    highest = std::max<int>(highest, l);
    lowestRight = std::min<int>(lowestRight, r);
    highestRight = std::max<int>(highestRight, r);
    right[f] = SampleValue(r);
    rawRight[f] = r;
  }
  constexpr int OverloadRaw = 32441;
  const bool leftOverload = highest >= OverloadRaw || lowest <= -OverloadRaw;
  const bool rightOverload = highestRight >= OverloadRaw || lowestRight <= -OverloadRaw;
  // The magnitudes land behind the latest of the blocks before, which the
  // level before a trigger looks back into.
  float magnitudes[LevelReach + BlockFrames];
  std::memcpy(magnitudes, track.Recent, sizeof track.Recent);
  float* const m = magnitudes + LevelReach;
  std::memcpy(m, blockMagnitudes, static_cast<std::size_t>(count) * sizeof(float));

  // The right channel is done completely before the left is looked at.
  PulseTrack t = track;  // worked on in a local, stored back after the block
  TriggerHit* const hits = facts.Trigger;
  int triggers = 0;
  if (given == nullptr) {
    triggers = FindTriggers(state.TrigLevel, t.PrevRight, right, rawRight, count, hits);
  } else {
    for (int h = 0; h < givenCount; ++h) {
      if (given[h].Frame >= 0 && given[h].Frame < count &&
          (triggers == 0 || given[h].Frame > hits[triggers - 1].Frame)) {
        hits[triggers++] = given[h];
      }
    }
    if (count > 0) t.PrevRight = right[count - 1];
  }
  facts.Triggers = triggers;

  // A search of at least one frame; the record comes at the end of its last.
  const std::int64_t searchFrames = std::max<std::int64_t>(1, options.SearchFrames);
  const std::int64_t recordAt = searchFrames + 1;
  const std::int64_t bound = options.SearchBound;
  const std::int64_t lastSearched = std::min(searchFrames, bound);
  // One frame's part in the search, with n = its SinceTrigger.
  const auto search = [&](int f, std::int64_t n) {
    const float mag = m[f];
    if (n == 0) {
      ResetPeak(t);
      t.PeakBefore = 0.0f;
      t.PeakAfter = 0.0f;
      t.LevelBefore = *std::max_element(m + f - LevelReach, m + f - LevelReach + LevelFrames);
    } else if (n <= bound && TrackPeak(t, n, mag)) {
      // Only frames the search sees take part, after the trace has drawn them.
      t.PeakBefore = m[f - 1];
      t.PeakAfter = 0.0f;
    } else if (n == t.PeakPos + 1) {
      t.PeakAfter = mag;
    }
    if (n + 1 == recordAt) {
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
  };
  // The last SinceTrigger at which a frame can change the search: the bound
  // (and the frame after, for the magnitude after a peak there), or the record.
  const std::int64_t busy = std::max(bound < INT64_MAX ? bound + 1 : INT64_MAX, recordAt - 1);
  // Frames a to b - 1 hold no trigger: SinceTrigger counts on, and only the
  // frames the search or its record still needs are looked at one by one.
  const auto run = [&](int a, int b) {
    const std::int64_t first = t.SinceTrigger;
    if (options.CountFrames) CountOn(facts.SinceTrigger + a, b - a, first);
    const int end = busy - first >= b - a ? b : a + static_cast<int>(std::max<std::int64_t>(0, busy - first + 1));
    for (int f = a; f < end; ++f) search(f, first + (f - a));
    t.SinceTrigger = first + (b - a);
  };
  int at = 0;
  for (int h = 0; h < triggers; ++h) {
    const int f = hits[h].Frame;
    run(at, f);
    t.SinceTrigger = 0;
    t.TriggerStep = hits[h].Step;
    if (options.CountFrames) facts.SinceTrigger[f] = 0;
    search(f, 0);
    t.SinceTrigger = 1;
    at = f + 1;
  }
  run(at, count);

  t.Frame += count;
  // Keep the latest magnitudes for the level before triggers to come.
  std::memcpy(t.Recent, m + count - LevelReach, sizeof t.Recent);
  track = t;

  facts.RightOverload = rightOverload;
  facts.LeftOverload = leftOverload;
  facts.TrigLevel = state.TrigLevel;
  std::memcpy(facts.Magnitudes, m, static_cast<std::size_t>(count) * sizeof(float));
}

}  // namespace

void AnalyseWithMagnitudes(MeasurementState& state, PulseTrack& track, std::span<const std::uint8_t> frames,
                           const float* magnitudes, const SearchOptions& options, BlockFacts& facts) {
  Analyse(state, track, frames, magnitudes, nullptr, 0, options, facts);
}

void AnalyseWithTriggers(MeasurementState& state, PulseTrack& track, std::span<const std::uint8_t> frames,
                         const float* magnitudes, const TriggerHit* hits, int triggers, const SearchOptions& options,
                         BlockFacts& facts) {
  static const TriggerHit none{};
  Analyse(state, track, frames, magnitudes, hits != nullptr ? hits : &none, hits != nullptr ? triggers : 0, options,
          facts);
}

}  // namespace zizovez
