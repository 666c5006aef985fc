#include "MeasureSession.h"

#include <algorithm>

#include "BandPass.h"
#include "DelayEstimator.h"

namespace zizovez {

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
  Current.assign(static_cast<std::size_t>(std::min(Search.SearchFrames, MaxEnvelopeFrames) + 1), 0.0f);
  DesignKernels(Measurement);
  StartMeasuring(Measurement);
  BeginStream(Track, Search.SearchFrames);
}

void MeasureSession::Feed(std::span<const std::uint8_t> frames) {
  const std::size_t whole = frames.size() - frames.size() % FrameBytes;
  for (std::size_t at = 0; at < whole; at += BlockBytes) {
    const std::size_t size = std::min<std::size_t>(BlockBytes, whole - at);
    AnalyseFrames(Measurement, Track, frames.subspan(at, size), Search, *Facts);
    if (Envelopes) {
      EmitWithEnvelopes();
    } else {
      for (int i = 0; i < Facts->Pulses; ++i) Sink.Pulse(ToRecord(Facts->Pulse[i]));
    }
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
      PulseRecord record = ToRecord(Facts->Pulse[next++]);
      record.Envelope = Current;
      Sink.Pulse(record);
    }
  }
}

}  // namespace zizovez
