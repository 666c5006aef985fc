#include "trigger/TriggerWatch.h"

#include <algorithm>
#include <cmath>

#include "engine/CaptureFormat.h"

namespace zizovez {

const char* PolarityName(int polarity) { return polarity < 0 ? "falling" : "rising"; }
namespace {

// Edges remembered for the inversion test: a few seconds of a busy line.
constexpr std::size_t RememberedEdges = 256;
constexpr double RiseBin = 0.1;         // frames: rise times are rounded to it
constexpr std::size_t RiseBins = 1200;  // up to 120 frames, the last bin holding the rest

}  // namespace

bool TriggerFacts::OthersLarger() const {
  return Edges >= 3 && OtherEdges >= 3 && MeanOtherHeight > TriggerWatch::Larger * MeanHeight;
}

bool TriggerFacts::SlowEdges() const {
  return TimedPulses > 0 && Clock.Frames(MedianRiseMs) > TriggerWatch::SlowFrames;
}

TriggerWatch::TriggerWatch(int polarity, bool everyEdge, FrameClock clock) : Rises(RiseBins, 0) {
  Counted.Clock = clock;
  Counted.Polarity = polarity;
  Counted.EveryEdge = everyEdge;
}

void TriggerWatch::WindowTrigger(std::int64_t frame) { WindowTriggers.push_back(frame); }

void TriggerWatch::Forget(std::int64_t frame) {
  while (!WindowTriggers.empty() && WindowTriggers.front() < frame) WindowTriggers.pop_front();
}

void TriggerWatch::Edge(const FoundEdge& edge) {
  Recent.push_back(edge);
  if (Recent.size() > RememberedEdges) Recent.pop_front();
  if (edge.Direction != Counted.Polarity) {
    ++Counted.OtherEdges;
    OtherHeightSum += edge.Timing.Height;
    return;
  }
  ++Counted.Edges;
  HeightSum += edge.Timing.Height;
  // The window's detector fires at the frame of a large one-frame rise:
  // anywhere from just before the edge's rise to just after it.
  const std::int64_t from = edge.Timing.First - 2, to = edge.Timing.Last + 2;
  Forget(from);
  const bool caught = !WindowTriggers.empty() && WindowTriggers.front() <= to;
  if (!caught) ++Counted.EdgesMissed;
}

bool TriggerWatch::Inverted(const EdgeTiming& timing, std::int64_t search) const {
  if (!timing.Found) return false;
  // The latest edge the other way before this one, and the latest this way before that.
  const FoundEdge* other = nullptr;
  const FoundEdge* before = nullptr;
  for (auto e = Recent.rbegin(); e != Recent.rend(); ++e) {
    if (other == nullptr) {
      if (e->Direction != Counted.Polarity && e->Timing.Instant < timing.Instant - 0.5) other = &*e;
    } else if (e->Direction == Counted.Polarity) {
      before = &*e;
      break;
    }
  }
  if (other == nullptr) return false;
  const double there = timing.Instant - other->Timing.Instant;
  // Before the first edge the line stood there since the stream's start.
  const double stood = other->Timing.Instant - (before != nullptr ? before->Timing.Instant : 0.0);
  const double size = other->Timing.Height / timing.Height;
  return (size >= SameSize && there < 0.5 * stood) || (size >= Larger && there <= static_cast<double>(search));
}

void TriggerWatch::Pulse(const EdgeTiming& timing, bool inverted) {
  if (inverted) ++Counted.InvertedPulses;
  if (!timing.Found) return;
  ++Counted.TimedPulses;
  const auto bin =
      static_cast<std::size_t>(std::min(std::round(timing.RiseFrames / RiseBin), static_cast<double>(RiseBins - 1)));
  ++Rises[bin];
}

TriggerFacts TriggerWatch::Facts() const {
  TriggerFacts facts = Counted;
  if (facts.Edges > 0) facts.MeanHeight = HeightSum / static_cast<double>(facts.Edges);
  if (facts.OtherEdges > 0) facts.MeanOtherHeight = OtherHeightSum / static_cast<double>(facts.OtherEdges);
  if (facts.TimedPulses > 0) {
    std::int64_t seen = 0;
    for (std::size_t b = 0; b < Rises.size(); ++b) {
      seen += Rises[b];
      if (2 * seen >= facts.TimedPulses) {
        facts.MedianRiseMs = Counted.Clock.Ms(static_cast<double>(b) * RiseBin);
        break;
      }
    }
  }
  return facts;
}

}  // namespace zizovez
