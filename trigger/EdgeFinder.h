// Every edge of the trigger line, found apart from the window's detector: a
// rise (or fall) over a few frames from one steady level to another, at
// least half as high as the line's recent edges of the same direction. One
// edge is one edge however it rings; noise and mains hum are none.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "trigger/TriggerLine.h"

namespace zizovez {

// A trigger is a real edge when the right channel rises by at least 1 % of
// full scale (-40 dBFS) at it; smaller steps are noise or hum that crossed
// the decayed trigger level.
inline constexpr double MinTriggerStep = 0.01;

// Whether a timed edge is a real one: a step of at least MinTriggerStep
// from one steady level to another, standing clear of the line's noise.
bool ClearStep(const EdgeTiming& timing);

struct FoundEdge {
  EdgeTiming Timing;  // on the straight line between frames (see TriggerLine::TimeEdge)
  int Direction = 1;  // +1 rising, -1 falling
};

class EdgeFinder {
 public:
  // The levels either side may wander by at most this share of the height,
  // and by as much again as the line's own noise makes them (NoiseSpread
  // times its RMS); the step must stand StepOverNoise times above that noise.
  static constexpr double MaxSpread = 0.3;
  static constexpr double NoiseSpread = 4.0;
  static constexpr double StepOverNoise = 8.0;
  // Another edge of the same direction is looked for only this many frames on.
  static constexpr int HoldOff = 16;
  // A candidate's rise over 4 frames passes this many times the mean rise
  // per frame of the block before, so that noise alone makes none.
  static constexpr double NoiseFactor = 6.0;

  // Looks for candidates in the frames `line` got last.
  void Scan(const TriggerLine& line);
  // Checks the candidates whose frames are all in (every one when `all`)
  // and hands each edge found to `found`, in order.
  template <class Found>
  void Confirm(const TriggerLine& line, bool all, Found&& found);

  // The typical height of the recent edges in a direction; 0 before any.
  double Typical(int direction) const;

 private:
  struct Candidate {
    std::int64_t Frame;  // where its rise over 4 frames is largest
    int Direction;
  };
  struct Run {
    bool Open = false;
    std::int64_t Best = 0;
    std::int32_t Largest = 0;
    std::int64_t Last = 0;
  };
  static int Index(int direction) { return direction > 0 ? 0 : 1; }
  void Close(Run& run, int direction);
  void CloseQuiet(std::int64_t frames);
  bool Check(const TriggerLine& line, const Candidate& c, FoundEdge& edge);
  void Remember(int direction, double height);

  std::array<Run, 2> Runs{};
  std::deque<Candidate> Candidates;
  // The heights of the latest edges of each direction, for their median.
  static constexpr int Remembered = 8;
  std::array<std::array<double, Remembered>, 2> Heights{};
  std::array<int, 2> HeightCount{};
  std::array<int, 2> NextHeight{};
  std::array<double, 2> TypicalHeight{};  // their median
  double Wander = 0.0;                    // the last block's mean rise per frame either way, raw units
  std::array<bool, 2> HaveLast{};
  std::array<double, 2> LastInstant{};
};

template <class Found>
void EdgeFinder::Confirm(const TriggerLine& line, bool all, Found&& found) {
  CloseQuiet(all ? INT64_MAX : line.Frames());
  while (!Candidates.empty() && (all || Candidates.front().Frame + TriggerLine::Lookahead < line.Frames())) {
    const Candidate c = Candidates.front();
    Candidates.pop_front();
    FoundEdge edge;
    if (Check(line, c, edge)) found(edge);
  }
}

}  // namespace zizovez
