// The trigger channel as it came in, and its edges timed between frames.
//
// A sound card's trigger edge arrives at any instant between two samples and
// passes the converter's anti-alias filter, so its samples are those of a
// band-limited step. Such a signal is known between its samples: a windowed
// sinc rebuilds it there. An edge's instant is where that rebuilt signal
// crosses half the way from the level before the edge to the level after it.
#pragma once

#include <cstdint>
#include <vector>

namespace zizovez {

struct EdgeTiming {
  bool Found = false;       // false: no step from one steady level to another here
  double Instant = 0.0;     // where the edge crosses half its height, in stream frames
  double Height = 0.0;      // level after less level before, in the edge's direction (full scale 1.0)
  double RiseFrames = 0.0;  // from 10 % to 90 % of its height
  double Spread = 0.0;      // the larger wander of the two levels (max - min), of the height
  double Noise = 0.0;       // the line's noise there, from the levels' frame-to-frame steps (an RMS)
  std::int64_t First = 0;   // the frames its rise spans
  std::int64_t Last = 0;
};

class TriggerLine {
 public:
  // Frames kept by default; a pulse's trigger is timed when the pulse is
  // handed on, after its search and the audio its own timing needs, so a
  // long search keeps more (see MeasureSession).
  static constexpr std::int64_t KeptFrames = 8192;
  // An edge is timed from frames up to this many after where it was seen.
  static constexpr int Lookahead = 400;
  // The slowest rise taken for an edge: 3 ms. Mains hum takes 5 ms or more
  // from 10 % to 90 % of its swing (with strong harmonics, parts of it
  // 3.7 ms), and longer still from where it starts to rise to where it stops.
  static constexpr int MaxSpan = 33;

  // Keeps at least `frames` frames.
  explicit TriggerLine(std::int64_t frames = KeptFrames);

  // Appends raw right samples, at most a block at a time; turned over
  // (negated) when `turned` is -1.
  void Append(const std::int16_t* right, int count, int turned = 1);
  // The raw right samples of the frames appended last, with the History
  // frames before them in front (zero before the stream's start).
  static constexpr int History = 4;
  const std::int16_t* Latest() const { return Recent; }
  int LatestCount() const { return RecentCount; }
  // Frames appended since the start.
  std::int64_t Frames() const { return Count; }
  // The right sample value at stream frame f; 0 outside what is kept.
  float At(std::int64_t f) const;

  // Times the edge in `direction` (+1 rising, -1 falling) whose steepest part
  // lies within 6 frames of `near`, rising over at most MaxSpan frames.
  // Needs the frames up to near + Lookahead. Only when `precise` is the
  // half-height instant found on the rebuilt signal; otherwise on the
  // straight line between two frames, enough to tell an edge and its place.
  EdgeTiming TimeEdge(std::int64_t near, int direction, bool precise = true) const;

 private:
  // Where the rebuilt signal crosses `level` between frames k - 1 and k.
  double Crossing(std::int64_t k, double level, int direction) const;
  std::vector<std::int16_t> Ring;  // frame f at f & Mask
  std::int64_t Mask = 0;           // the ring's size, a power of two, less one
  std::int64_t Count = 0;
  std::int16_t Start = 0;  // the stream's first sample
  std::int16_t Recent[History + 1024] = {};
  int RecentCount = 0;
};

}  // namespace zizovez
