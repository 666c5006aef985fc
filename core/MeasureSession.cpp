#include "MeasureSession.h"

#include <algorithm>
#include <cstring>

#include "BandPass.h"
#include "DelayEstimator.h"
#include "FrameCodec.h"

namespace zizovez {
namespace {

// The frames kept: enough for the longest span a pulse is timed over,
// and a block more, since a pulse waits up to a block for its audio.
constexpr std::size_t KeptFrames = 16384;
static_assert(KeptFrames >= EnvelopeTimer::MaxSpan + EnvelopeTimer::Taps + BlockFrames);

}  // namespace

PulseRecord ToRecord(const PulseEvent& p) {
  PulseRecord record;
  record.Pulse = p.Count;
  record.TriggerFrame = p.TriggerFrame;
  record.PeakOffset = p.PeakOffset;
  record.DelayMs = p.DelayMs;
  record.MeanMs = p.MeanMs;
  record.TimeS = static_cast<double>(p.TriggerFrame) / SampleRate;
  record.PeakMag = p.PeakMag;
  record.DelayFineMs = DelayMs(FinePeakPos(p));
  record.Flag = Classify(p);
  return record;
}

MeasureSession::MeasureSession(const MeasureOptions& options, PulseSink& sink)
    : Sink(sink), Facts(std::make_unique<BlockFacts>()) {
  Search.SearchFrames = options.SearchFrames;
  Search.SearchBound = options.SearchBound;
  Envelopes = options.Envelopes;
  Kept.assign(KeptFrames * FrameBytes, 0);
  Current.assign(static_cast<std::size_t>(std::min(Search.SearchFrames, MaxEnvelopeFrames) + 1), 0.0f);
  DesignKernels(Measurement);
  StartMeasuring(Measurement);
  BeginStream(Track, Search.SearchFrames);
}

void MeasureSession::Feed(std::span<const std::uint8_t> frames) {
  const std::size_t whole = frames.size() - frames.size() % FrameBytes;
  for (std::size_t at = 0; at < whole; at += BlockBytes) {
    const std::size_t size = std::min<std::size_t>(BlockBytes, whole - at);
    const auto block = frames.subspan(at, size);
    AnalyseFrames(Measurement, Track, block, Search, *Facts);
    Analysed(block);
  }
}

void MeasureSession::FeedWithMagnitudes(std::span<const std::uint8_t> block, const float* magnitudes) {
  const std::size_t whole = std::min<std::size_t>(BlockBytes, block.size() - block.size() % FrameBytes);
  AnalyseWithMagnitudes(Measurement, Track, block.first(whole), magnitudes, Search, *Facts);
  Analysed(block.first(whole));
}

void MeasureSession::Analysed(std::span<const std::uint8_t> block) {
  KeepFrames(block);
  if (Envelopes) {
    EmitWithEnvelopes();
  } else {
    for (int i = 0; i < Facts->Pulses; ++i) Hold(ToRecord(Facts->Pulse[i]), Facts->Pulse[i]);
  }
  Release(false);
}

void MeasureSession::Finish() { Release(true); }

// Keeps the block's frames as they came, whole: a copy, cheaper than
// picking out the left samples of every frame when only a few are read.
void MeasureSession::KeepFrames(std::span<const std::uint8_t> block) {
  const std::size_t bytes = block.size() - block.size() % FrameBytes;
  const std::int64_t first = Track.Frame - static_cast<std::int64_t>(bytes / FrameBytes);
  const std::size_t ring = Kept.size();
  for (std::size_t done = 0; done < bytes;) {
    // Up to the end of the ring, then from its start.
    const std::size_t at = (static_cast<std::size_t>(first) * FrameBytes + done) % ring;
    const std::size_t run = std::min(bytes - done, ring - at);
    std::memcpy(Kept.data() + at, block.data() + done, run);
    done += run;
  }
}

// Silence before the stream's start and after its end.
float MeasureSession::LeftAt(std::int64_t frame) const {
  constexpr auto frames = static_cast<std::int64_t>(KeptFrames);  // a constant: % is cheap
  if (frame < 0 || frame >= Track.Frame || frame < Track.Frame - frames) return 0.0f;
  return SampleValue(GetSample(Kept.data() + static_cast<std::size_t>(frame % frames) * FrameBytes));
}

void MeasureSession::Hold(PulseRecord record, const PulseEvent& event) {
  Waiting w;
  w.Coarse = event.TriggerFrame + event.PeakOffset - DetectorLag;
  w.From = event.TriggerFrame + 1 - DetectorLag;
  w.To = event.TriggerFrame + event.LastSearched - DetectorLag;
  w.Needed = EnvelopeTimer::LastNeeded(std::min(std::max(w.To, w.Coarse + EnvelopeTimer::Reach),
                                                w.Coarse + EnvelopeTimer::MaxSpan / 2));
  w.Record = std::move(record);
  Pending.push_back(std::move(w));
}

// Times the waiting pulses whose audio is in (all of them at the end) and
// hands them on in order. Only pulses that are otherwise ok are timed anew.
void MeasureSession::Release(bool all) {
  while (!Pending.empty() && (all || Pending.front().Needed < Track.Frame)) {
    Waiting& w = Pending.front();
    if (w.Record.Flag == PulseFlag::Ok) {
      const PulseTiming timing =
          Timer.Time([this](std::int64_t f) { return LeftAt(f); }, w.Coarse, w.From, w.To);
      if (timing.Found) {
        w.Record.DelayFineMs = DelayMs(timing.Centre - static_cast<double>(w.Record.TriggerFrame) + DetectorLag);
      }
      if (timing.MultiPeak) w.Record.Flag = PulseFlag::MultiPeak;
    }
    Sink.Pulse(w.Record);
    Pending.pop_front();
  }
}

// Follows the block frame by frame, keeping the envelope since the latest
// trigger, and hands on each pulse with it at the frame the pulse completed.
void MeasureSession::EmitWithEnvelopes() {
  const auto length = static_cast<std::int64_t>(Current.size());
  int next = 0;
  for (int f = 0; f < Facts->Frames; ++f) {
    const std::int64_t n = Facts->SinceTrigger[f];
    if (n == 0) std::fill(Current.begin(), Current.end(), 0.0f);
    if (n < length) Current[static_cast<std::size_t>(n)] = Facts->Magnitudes[f];
    while (next < Facts->Pulses &&
           Facts->Pulse[next].TriggerFrame + Search.SearchFrames == Facts->FirstFrame + f) {
      PulseRecord record = ToRecord(Facts->Pulse[next]);
      record.Envelope = Current;
      Hold(std::move(record), Facts->Pulse[next++]);
    }
  }
}

}  // namespace zizovez
