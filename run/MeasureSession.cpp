#include "run/MeasureSession.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/BandPass.h"
#include "engine/DelayEstimator.h"
#include "engine/FrameCodec.h"
#include "pulse/PulseQuality.h"

namespace zizovez {
namespace {

// The frames kept: enough for the longest span a pulse is timed over,
// and a block more, since a pulse waits up to a block for its audio.
constexpr std::size_t KeptFrames = 16384;
static_assert(KeptFrames >= EnvelopeTimer::MaxSpan + EnvelopeTimer::MaxNoise + 2 * EnvelopeTimer::Taps + BlockFrames);

// What the timing's interpolation adds to a pulse's spread, whatever the
// noise: the RMS error of clean bursts at random pitch, phase and instant.
constexpr double TimingFloorFrames = 0.005;

}  // namespace

PulseRecord ToRecord(const PulseEvent& p, const FrameClock& clock) {
  PulseRecord record;
  record.Pulse = p.Count;
  record.TriggerFrame = p.TriggerFrame;
  record.PeakOffset = p.PeakOffset;
  record.DelayMs = p.DelayMs;
  record.MeanMs = p.MeanMs;
  record.TimeS = clock.Seconds(p.TriggerFrame);
  record.PeakMag = p.PeakMag;
  record.Flag = Classify(p);
  record.TriggerFineFrame = static_cast<double>(p.TriggerFrame);
  return record;
}

MeasureSession::MeasureSession(const MeasureOptions& options, PulseSink& sink)
    : Sink(sink),
      Clock(options.Clock),
      Facts(std::make_unique<BlockFacts>()),
      Turn(Polarity(options)),
      Line(LineFrames(options)),
      Watch(Turn, options.Trigger == TriggerSource::EveryEdge, options.Clock),
      EveryEdge(options.Trigger == TriggerSource::EveryEdge),
      Timer(options.Clock.Rate) {
  Search.SearchFrames = options.SearchFrames;
  Search.SearchBound = options.SearchBound;
  Search.CountFrames = options.Envelopes;  // only the envelopes follow the frames' counts
  Envelopes = options.Envelopes;
  Kept.assign(KeptFrames * FrameBytes, 0);
  Current.assign(static_cast<std::size_t>(std::min(Search.SearchFrames, MaxEnvelopeFrames) + 1), 0.0f);
  DesignKernels(Measurement);
  StartMeasuring(Measurement);
  BeginStream(Track, Search.SearchFrames);
  if (Turn < 0) Turned.resize(BlockBytes);
  if (EveryEdge) {
    EdgeFacts = std::make_unique<BlockFacts>();
    StartMeasuring(EdgeMeasurement);
    BeginStream(EdgeTrack, Search.SearchFrames);
  }
}

std::int64_t MeasureSession::LineFrames(const MeasureOptions& options) {
  // A pulse's trigger is timed when the pulse is handed on: after its
  // search, the audio its timing needs and up to a block's wait.
  return std::max<std::int64_t>(options.SearchFrames, 1) + EnvelopeTimer::MaxSpan / 2 + EnvelopeTimer::Taps +
         2 * BlockFrames + TriggerLine::Lookahead;
}

// The window's detector sees rising edges: for falling ones it is given the
// block with its trigger turned over.
std::span<const std::uint8_t> MeasureSession::ForDetector(std::span<const std::uint8_t> block) {
  if (Turn > 0) return block;
  const std::size_t bytes = std::min<std::size_t>(block.size() - block.size() % FrameBytes, BlockBytes);
  std::memcpy(Turned.data(), block.data(), bytes);
  for (std::size_t at = 2; at < bytes; at += FrameBytes) {
    PutSample(Turned.data() + at, TurnedOver(GetSample(block.data() + at)));
  }
  return std::span(Turned.data(), bytes);
}

void MeasureSession::Feed(std::span<const std::uint8_t> frames) {
  const std::size_t whole = frames.size() - frames.size() % FrameBytes;
  for (std::size_t at = 0; at < whole; at += BlockBytes) {
    const std::size_t size = std::min<std::size_t>(BlockBytes, whole - at);
    const auto block = frames.subspan(at, size);
    AnalyseFrames(Measurement, Track, ForDetector(block), Search, *Facts);
    Analysed(block);
  }
}

void MeasureSession::FeedWithMagnitudes(std::span<const std::uint8_t> block, const float* magnitudes) {
  const std::size_t whole = std::min<std::size_t>(BlockBytes, block.size() - block.size() % FrameBytes);
  AnalyseWithMagnitudes(Measurement, Track, ForDetector(block.first(whole)), magnitudes, Search, *Facts);
  Analysed(block.first(whole));
}

void MeasureSession::FeedAhead(std::span<const std::uint8_t> block, const BlockAhead& ahead) {
  const std::size_t whole = std::min<std::size_t>(BlockBytes, block.size() - block.size() % FrameBytes);
  // The triggers given are those the detector would find in the block as it sees it.
  AnalyseWithTriggers(Measurement, Track, ForDetector(block.first(whole)), ahead.Magnitudes, ahead.Triggers.data(),
                      static_cast<int>(ahead.Triggers.size()), Search, *Facts);
  Analysed(block.first(whole), &ahead.Edges);
}

void MeasureSession::Analysed(std::span<const std::uint8_t> block, const std::span<const FoundEdge>* edges) {
  KeepFrames(block);
  const int frames = static_cast<int>(block.size() / FrameBytes);
  // The engine decoded the trigger as its detector saw it.
  Line.Append(Facts->Right, frames, Turn);
  if (edges == nullptr) Finder.Scan(Line);
  for (int h = 0; h < Facts->Triggers; ++h) Watch.WindowTrigger(Facts->FirstFrame + Facts->Trigger[h].Frame);
  FindEdges(false, edges);
  if (EveryEdge) {
    Behind.insert(Behind.end(), block.begin(), block.end());
    BehindMagnitudes.insert(BehindMagnitudes.end(), Facts->Magnitudes, Facts->Magnitudes + frames);
    MeasureEdges(false);
  } else {
    Pulses(*Facts);
  }
  Release(false);
}

void MeasureSession::Finish(std::optional<std::span<const FoundEdge>> ahead) {
  FindEdges(true, ahead ? &*ahead : nullptr);
  if (EveryEdge) MeasureEdges(true);
  Release(true);
}

// The edges confirmed so far: counted, and with every edge measured, the
// measured direction's become triggers.
void MeasureSession::FindEdges(bool all, const std::span<const FoundEdge>* given) {
  const auto confirmed = [this](const FoundEdge& edge) {
    Watch.Edge(edge);
    if (EveryEdge && edge.Direction == Turn) {
      // The first frame at or past half height, where the window's detector
      // would see a sharp edge.
      const auto frame = static_cast<std::int64_t>(std::ceil(edge.Timing.Instant));
      EdgeTriggers.emplace_back(frame, static_cast<float>(edge.Timing.Height));
    }
  };
  if (given != nullptr) {
    for (const FoundEdge& edge : *given) confirmed(edge);
  } else {
    Finder.Confirm(Line, all, confirmed);
  }
  // No edge still to be confirmed lies this far back.
  Watch.Forget(Line.Frames() - 2 * TriggerLine::Lookahead);
}

// Runs the second engine over the frames whose edges are all confirmed
// (all of them at the end), with those edges as its triggers.
void MeasureSession::MeasureEdges(bool all) {
  const auto margin = static_cast<std::size_t>(all ? 0 : TriggerLine::Lookahead + 16);
  while (Behind.size() / FrameBytes > margin) {
    const std::size_t frames = std::min<std::size_t>(BlockFrames, Behind.size() / FrameBytes - margin);
    const std::int64_t first = EdgeTrack.Frame;
    TriggerHit hits[BlockFrames];
    int count = 0;
    while (!EdgeTriggers.empty() && EdgeTriggers.front().first < first + static_cast<std::int64_t>(frames)) {
      const auto [frame, height] = EdgeTriggers.front();
      EdgeTriggers.pop_front();
      if (frame >= first) hits[count++] = TriggerHit{static_cast<int>(frame - first), height};
    }
    const auto block = std::span<const std::uint8_t>(Behind.data(), frames * FrameBytes);
    AnalyseWithTriggers(EdgeMeasurement, EdgeTrack, block, BehindMagnitudes.data(), hits, count, Search, *EdgeFacts);
    Pulses(*EdgeFacts);
    Behind.erase(Behind.begin(), Behind.begin() + static_cast<std::ptrdiff_t>(frames * FrameBytes));
    BehindMagnitudes.erase(BehindMagnitudes.begin(), BehindMagnitudes.begin() + static_cast<std::ptrdiff_t>(frames));
  }
}

void MeasureSession::Pulses(const BlockFacts& facts) {
  if (!Envelopes) {
    for (int i = 0; i < facts.Pulses; ++i) Hold(ToRecord(facts.Pulse[i], Clock), facts.Pulse[i]);
    return;
  }
  // Follows the block frame by frame, keeping the envelope since the latest
  // trigger, and hands on each pulse with it at the frame the pulse completed.
  const auto length = static_cast<std::int64_t>(Current.size());
  int next = 0;
  for (int f = 0; f < facts.Frames; ++f) {
    const std::int64_t n = facts.SinceTrigger[f];
    if (n == 0) std::fill(Current.begin(), Current.end(), 0.0f);
    if (n < length) Current[static_cast<std::size_t>(n)] = facts.Magnitudes[f];
    while (next < facts.Pulses && facts.Pulse[next].TriggerFrame + Search.SearchFrames == facts.FirstFrame + f) {
      PulseRecord record = ToRecord(facts.Pulse[next], Clock);
      record.Envelope = Current;
      Hold(std::move(record), facts.Pulse[next++]);
    }
  }
}

// Keeps the block's frames as they came, whole: a copy, cheaper than
// picking out the left samples of every frame when only a few are read.
void MeasureSession::KeepFrames(std::span<const std::uint8_t> block) {
  const std::size_t bytes = block.size() - block.size() % FrameBytes;
  const std::int64_t first = Received;
  const std::size_t ring = Kept.size();
  for (std::size_t done = 0; done < bytes;) {
    // Up to the end of the ring, then from its start.
    const std::size_t at = (static_cast<std::size_t>(first) * FrameBytes + done) % ring;
    const std::size_t run = std::min(bytes - done, ring - at);
    std::memcpy(Kept.data() + at, block.data() + done, run);
    done += run;
  }
  Received += static_cast<std::int64_t>(bytes / FrameBytes);
}

// The left samples of `count` frames from `first` on, the kept ones a run
// at a time; silence before the stream's start and after its end.
void MeasureSession::LeftRun(std::int64_t first, std::size_t count, float* out) const {
  constexpr auto frames = static_cast<std::int64_t>(KeptFrames);
  const std::int64_t end = first + static_cast<std::int64_t>(count);
  const std::int64_t keptFirst = std::max<std::int64_t>(0, Received - frames);
  std::int64_t f = first;
  for (; f < end && f < keptFirst; ++f) *out++ = 0.0f;
  while (f < end && f < Received) {
    // Up to the ring's end or the last frame wanted or kept.
    const auto at = static_cast<std::size_t>(f % frames);
    const std::int64_t run = std::min({end, Received, f + (frames - static_cast<std::int64_t>(at))}) - f;
    const std::uint8_t* bytes = Kept.data() + at * FrameBytes;
    for (std::int64_t i = 0; i < run; ++i) out[i] = SampleValue(GetSample(bytes + i * FrameBytes));
    out += run;
    f += run;
  }
  for (; f < end; ++f) *out++ = 0.0f;
}

void MeasureSession::Hold(PulseRecord record, const PulseEvent& event) {
  Waiting w;
  w.Coarse = event.TriggerFrame + event.PeakOffset - DetectorLag;
  w.From = event.TriggerFrame + 1 - DetectorLag;
  w.To = event.TriggerFrame + event.LastSearched - DetectorLag;
  w.Needed = EnvelopeTimer::SpanOf(event.TriggerFrame, w.Coarse, w.From, w.To).RawLast();
  // The trigger's edge, and the edges around it, are timed from frames after it too.
  w.Needed = std::max(w.Needed, event.TriggerFrame + TriggerLine::Lookahead);
  w.PeakPos = FinePeakPos(event);
  w.Record = std::move(record);
  Pending.push_back(std::move(w));
}

// Times a pulse's trigger edge between frames, and gives what the trigger
// showed for the pulse's flag.
TriggerEvidence MeasureSession::TimeTrigger(PulseRecord& record, EdgeTiming& edge) const {
  TriggerEvidence evidence{record.Flag};
  edge = Line.TimeEdge(record.TriggerFrame, Turn);
  evidence.EdgeTimed = ClearStep(edge);
  if (!evidence.EdgeTimed) return evidence;
  record.EdgeTimed = true;
  record.TriggerFineFrame = edge.Instant;
  record.RiseMs = Clock.Ms(edge.RiseFrames);
  evidence.Inverted = Watch.Inverted(edge, Search.SearchFrames);
  return evidence;
}

// Times the pulse's own envelope, which rejects hum, and gives its flag from
// it; none when it could not be measured.
std::optional<PulseFlag> MeasureSession::TimeEnvelope(Waiting& w, PulseRecord& r) {
  const std::int64_t earliest = std::max<std::int64_t>(0, Received - static_cast<std::int64_t>(KeptFrames));
  const PulseTiming timing = Timer.Time([this](std::int64_t f, std::size_t n, float* out) { LeftRun(f, n, out); },
                                        r.TriggerFrame, w.Coarse, w.From, w.To, earliest);
  if (!timing.Measured) return std::nullopt;
  if (timing.Found) w.Centre = timing.Centre;
  if (timing.Found && timing.CentreSd >= 0.0) r.DelaySdMs = Clock.Ms(std::hypot(timing.CentreSd, TimingFloorFrames));
  const PulseFlag flag = JudgeEnvelope(timing, r.DelaySdMs.value_or(NAN), Widths.Width());
  if (flag == PulseFlag::Ok) Widths.Add(timing.Width);
  return flag;
}

// The delay between frames, from the trigger edge's instant (its frame when
// it could not be timed): to the centre of the pulse's own envelope where
// that was found, else to the detector's peak between frames.
double MeasureSession::FineDelayMs(const Waiting& w, const PulseRecord& r) const {
  if (w.Centre) return Clock.DelayMs(*w.Centre - r.TriggerFineFrame + DetectorLag);
  return Clock.DelayMs(w.PeakPos) - Clock.Ms(r.TriggerFineFrame - static_cast<double>(r.TriggerFrame));
}

// Times the waiting pulses whose audio is in (all of them at the end),
// decides their flags and hands them on in order.
void MeasureSession::Release(bool all) {
  while (!Pending.empty() && (all || Pending.front().Needed < Received)) {
    Waiting& w = Pending.front();
    PulseRecord& r = w.Record;
    EdgeTiming edge;
    const TriggerEvidence trigger = TimeTrigger(r, edge);
    r.Flag = DecideFlag(trigger, [&] { return TimeEnvelope(w, r); });
    r.DelayFineMs = FineDelayMs(w, r);
    Watch.Pulse(trigger.EdgeTimed ? edge : EdgeTiming{}, r.Flag == PulseFlag::Inverted);
    Sink.Pulse(r);
    Pending.pop_front();
  }
}

}  // namespace zizovez
