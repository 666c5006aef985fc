// What the run's trigger line looks like: the edges found on it, which of
// them the window's detector passed over, how fast they rise, and whether
// the line seems to be the other way round from what is measured.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "engine/FrameClock.h"
#include "trigger/EdgeFinder.h"

namespace zizovez {

// "rising" for +1, "falling" for -1: how the options and the reports name a polarity.
const char* PolarityName(int polarity);

struct TriggerFacts {
  FrameClock Clock;              // the stream's rate
  int Polarity = 1;              // +1: measured from rising edges, -1: from falling ones
  bool EveryEdge = false;        // every edge was measured, not the window's triggers
  std::int64_t Edges = 0;        // edges found in the measured direction
  std::int64_t EdgesMissed = 0;  // of them, those at which the window's detector did not trigger
  std::int64_t OtherEdges = 0;   // edges found the other way
  double MeanHeight = 0.0;       // their mean heights, full scale 1.0
  double MeanOtherHeight = 0.0;
  std::int64_t InvertedPulses = 0;
  std::int64_t TimedPulses = 0;  // pulses whose trigger edge was timed
  double MedianRiseMs = 0.0;     // their median 10-90 % rise, to 0.1 frame; only with TimedPulses
  // The other way's edges are clearly the larger: the line looks inverted.
  bool OthersLarger() const;
  // The median rise is slower than a few frames.
  bool SlowEdges() const;
};

class TriggerWatch {
 public:
  // A pulse's trigger edge counts as inverted when the edge the other way
  // before it is at least this share of its height and the line stayed
  // there for less than half as long as it stood before it (a short pulse
  // the other way: the event was that edge), or when that edge is this
  // much larger and lies within the search.
  static constexpr double SameSize = 0.8;
  static constexpr double Larger = 1.5;
  // Edges slower than this (10-90 %) are warned of.
  static constexpr double SlowFrames = 4.0;

  TriggerWatch(int polarity, bool everyEdge, FrameClock clock);

  // A frame at which the window's detector triggered, in order.
  void WindowTrigger(std::int64_t frame);
  // An edge the finder confirmed. The window's triggers up to its end must
  // all be in.
  void Edge(const FoundEdge& edge);
  // Whether a pulse whose trigger edge is `timing` looks measured from the
  // wrong edge, `search` frames being searched after each trigger.
  bool Inverted(const EdgeTiming& timing, std::int64_t search) const;
  // A pulse was reported; its trigger edge timed or not.
  void Pulse(const EdgeTiming& timing, bool inverted);
  // Window triggers older than `frame` can match no edge still to come.
  void Forget(std::int64_t frame);

  TriggerFacts Facts() const;

 private:
  TriggerFacts Counted;
  double HeightSum = 0.0, OtherHeightSum = 0.0;
  std::deque<std::int64_t> WindowTriggers;
  std::deque<FoundEdge> Recent;     // the latest edges of both directions, in order
  std::vector<std::int64_t> Rises;  // pulses by rise time, 0.1 frame a bin
};

}  // namespace zizovez
