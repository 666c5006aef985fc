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
  DesignKernels(Measurement);
  StartMeasuring(Measurement);
  BeginStream(Track, Search.SearchFrames);
}

void MeasureSession::Feed(std::span<const std::uint8_t> frames) {
  const std::size_t whole = frames.size() - frames.size() % FrameBytes;
  for (std::size_t at = 0; at < whole; at += BlockBytes) {
    const std::size_t size = std::min<std::size_t>(BlockBytes, whole - at);
    AnalyseFrames(Measurement, Track, frames.subspan(at, size), Search, *Facts);
    for (int i = 0; i < Facts->Pulses; ++i) Sink.Pulse(ToRecord(Facts->Pulse[i]));
  }
}

}  // namespace zizovez
