#include "trigger/EdgeFinder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/CaptureFormat.h"
#include "engine/VectorClones.h"

namespace zizovez {
namespace {

// Frames of a rise over which a candidate's run may pause and go on.
constexpr int RunGap = 4;
// The smallest rise over 4 frames looked at, in raw units: a trigger edge
// is at least MinTriggerStep high.
constexpr std::int32_t MinRise = static_cast<std::int32_t>(MinTriggerStep * 32768.0);

// Marks the frames whose rise over 4 frames passes `threshold` either way,
// and returns the block's summed rise per frame either way (its mean tells
// the noise and hum on the line), in one pass; `r` has 4 frames before it.
ZIZOVEZ_VECTOR_CLONES
std::int32_t Mark(const std::int16_t* r, int count, std::int32_t threshold, std::uint8_t* marked) {
  std::int32_t wander = 0;
  for (int f = 0; f < count; ++f) {
    const std::int32_t d1 = r[f] - r[f - 1];
    const std::int32_t d4 = r[f] - r[f - 4];
    wander += d1 < 0 ? -d1 : d1;
    marked[f] = static_cast<std::uint8_t>((d4 > threshold) | (d4 < -threshold));
  }
  return wander;
}

}  // namespace

bool ClearStep(const EdgeTiming& t) {
  return t.Found && t.Height >= MinTriggerStep && t.Height >= EdgeFinder::StepOverNoise * t.Noise &&
         t.Spread * t.Height <= EdgeFinder::MaxSpread * t.Height + EdgeFinder::NoiseSpread * t.Noise;
}

double EdgeFinder::Typical(int direction) const { return TypicalHeight[static_cast<std::size_t>(Index(direction))]; }

void EdgeFinder::Remember(int direction, double height) {
  const auto d = static_cast<std::size_t>(Index(direction));
  Heights[d][static_cast<std::size_t>(NextHeight[d])] = height;
  NextHeight[d] = (NextHeight[d] + 1) % Remembered;
  HeightCount[d] = std::min(HeightCount[d] + 1, Remembered);
  const int n = HeightCount[d];
  std::array<double, Remembered> sorted = Heights[d];
  std::nth_element(sorted.begin(), sorted.begin() + n / 2, sorted.begin() + n);
  TypicalHeight[d] = sorted[static_cast<std::size_t>(n / 2)];
}

void EdgeFinder::Scan(const TriggerLine& line) {
  const int count = line.LatestCount();
  if (count <= 0) return;
  const std::int16_t* const r = line.Latest() + TriggerLine::History;
  const std::int64_t first = line.Frames() - count;
  // A quarter of the smaller typical height (a slow edge rises by a third
  // of its height over 4 frames), and 6 times the mean rise per frame
  // either way of the block before: noise and hum set that, a few edges
  // hardly move it.
  double smaller = 0.0;
  for (const int direction : {1, -1}) {
    const double t = Typical(direction);
    if (t > 0.0 && (smaller == 0.0 || t < smaller)) smaller = t;
  }
  const auto threshold = static_cast<std::int32_t>(
      std::max({static_cast<double>(MinRise), NoiseFactor * Wander, 0.25 * smaller * 32768.0}));
  std::uint8_t marked[BlockFrames + 32] = {};
  Wander = static_cast<double>(Mark(r, count, threshold, marked)) / count;
  for (int f = 0; f < count; ++f) {
    // Thirty-two frames at a time while none is marked.
    std::uint64_t words[4];
    std::memcpy(words, marked + f, sizeof words);
    if ((words[0] | words[1] | words[2] | words[3]) == 0) {
      f += 31;
      continue;
    }
    if (!marked[f]) continue;
    const std::int32_t d = static_cast<std::int32_t>(r[f]) - r[f - 4];
    const int direction = d > 0 ? 1 : -1;
    Run& run = Runs[static_cast<std::size_t>(Index(direction))];
    const std::int64_t frame = first + f;
    if (run.Open && frame - run.Last > RunGap) Close(run, direction);
    if (!run.Open || std::abs(d) > run.Largest) {
      run.Best = frame;
      run.Largest = std::abs(d);
    }
    run.Open = true;
    run.Last = frame;
  }
}

void EdgeFinder::Close(Run& run, int direction) {
  run.Open = false;
  // In order of frames: the other direction's runs may have closed later.
  auto at = Candidates.end();
  while (at != Candidates.begin() && std::prev(at)->Frame > run.Best) --at;
  Candidates.insert(at, Candidate{run.Best, direction});
}

void EdgeFinder::CloseQuiet(std::int64_t frames) {
  for (int i = 0; i < 2; ++i) {
    Run& run = Runs[static_cast<std::size_t>(i)];
    if (run.Open && (frames == INT64_MAX || run.Last + RunGap < frames)) Close(run, i == 0 ? 1 : -1);
  }
}

bool EdgeFinder::Check(const TriggerLine& line, const Candidate& c, FoundEdge& edge) {
  const EdgeTiming timing = line.TimeEdge(c.Frame - 2, c.Direction, false);
  if (!ClearStep(timing)) return false;
  const auto d = static_cast<std::size_t>(Index(c.Direction));
  // The same edge seen twice, or its ringing.
  if (HaveLast[d] && timing.Instant - LastInstant[d] < HoldOff) return false;
  const double typical = Typical(c.Direction);
  Remember(c.Direction, timing.Height);
  if (typical > 0.0 && timing.Height < 0.5 * typical) return false;
  HaveLast[d] = true;
  LastInstant[d] = timing.Instant;
  edge.Timing = timing;
  edge.Direction = c.Direction;
  return true;
}

}  // namespace zizovez
