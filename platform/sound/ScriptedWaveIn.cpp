/*
 * A test driver for the capture layer: Open stores the sink, format and device, Start and Stop
 * gate Deliver, and Refuse counts each call of the layer and fails the ones Fail scripted. Fail
 * replaces any earlier script for the same call.
 */
#include "platform/sound/ScriptedWaveIn.h"

void ScriptedWaveIn::Fail(WaveCall call, MMRESULT code, int nth, int times) {
  // An nth of 1 gives a skip of 0, so the very next call fails.
  Failures[call] = Failure{code, nth - 1, times};
}

bool ScriptedWaveIn::Deliver(const std::uint8_t* frames, std::size_t count) {
  if (Sink == nullptr || !Recording) return false;
  Sink->Capture(frames, count);
  return true;
}

int ScriptedWaveIn::Calls(WaveCall call) const {
  const auto it = Counts.find(call);
  return it == Counts.end() ? 0 : it->second;
}

MMRESULT ScriptedWaveIn::Open(UINT deviceId, const WAVEFORMATEX& format, FrameSink& sink, std::string&) {
  if (Sink != nullptr) return MMSYSERR_ALLOCATED;
  Sink = &sink;
  OpenedFormat = format;
  OpenedDevice = deviceId;
  return MMSYSERR_NOERROR;
}

MMRESULT ScriptedWaveIn::Start(std::string&) {
  Recording = true;
  return MMSYSERR_NOERROR;
}

MMRESULT ScriptedWaveIn::Refuse(WaveCall call) {
  ++Counts[call];
  const auto it = Failures.find(call);
  if (it == Failures.end()) return MMSYSERR_NOERROR;
  Failure& f = it->second;
  // For example, Fail(Start, e, 2, 1) stores skip 1 and times 1: the first Start passes, the
  // second returns e, and later ones pass. A times of -1 is never decremented.
  if (f.skip > 0) {
    --f.skip;
    return MMSYSERR_NOERROR;
  }
  if (f.times == 0) return MMSYSERR_NOERROR;
  if (f.times > 0) --f.times;
  return f.code;
}
