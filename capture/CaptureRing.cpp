/*
 * Drives a waveIn device through a ring of BufferCount blocks held in one contiguous array. The
 * owner calls OpenDevice, QueueAll and StartRecording in that order; each data notice posted to
 * the target then reaches HandleWimData, which hands the block to the client and queues it again.
 * StopSequence resets, marks Closing, unprepares and closes; the destructor does the same when it
 * was never run. Every device error goes through ReportWaveError to the client's ShowReport.
 */
#include "capture/CaptureRing.h"

using zizovez::BlockBytes;
using zizovez::CaptureBlock;

TCaptureRing::~TCaptureRing() {
  // Closing set means StopSequence already closed the device.
  if (WaveIn == nullptr || Closing) return;
  waveInReset(WaveIn);
  for (WAVEHDR& header : WaveHeaders) {
    if ((header.dwFlags & WHDR_DONE) != 0) waveInUnprepareHeader(WaveIn, &header, sizeof(WAVEHDR));
  }
  waveInClose(WaveIn);
}

bool TCaptureRing::OpenDevice(MessageTarget* target) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = zizovez::Channels;
  format.nSamplesPerSec = zizovez::SampleRate;
  format.nAvgBytesPerSec = zizovez::BytesPerSecond;
  format.nBlockAlign = zizovez::FrameBytes;
  format.wBitsPerSample = zizovez::BitsPerSample;
  format.cbSize = 0;
  const MMRESULT result =
      waveInOpen(&WaveIn, DeviceId, &format, reinterpret_cast<DWORD_PTR>(target), 0, CALLBACK_WINDOW);
  if (result != MMSYSERR_NOERROR) {
    ReportWaveError("waveInOpen: ", result);
    return false;
  }
  return true;
}

void TCaptureRing::QueueAll() {
  for (int i = 0; i < BufferCount; ++i) QueueBuffer(i);
  // Buffer 0 went in first, so its completion comes first.
  NextBuffer = 0;
}

void TCaptureRing::StartRecording() {
  Closing = false;
  const MMRESULT result = waveInStart(WaveIn);
  if (result != MMSYSERR_NOERROR) ReportWaveError("waveInStart: ", result);
}

void TCaptureRing::QueueBuffer(int index) {
  WAVEHDR& header = WaveHeaders[index];
  // Buffer index's slice of the array, e.g. index 3 starts at 3 * BlockBytes.
  header.lpData = reinterpret_cast<char*>(WaveBuffers + BlockBytes * index);
  header.dwBufferLength = BlockBytes;
  header.dwFlags = 0;
  MMRESULT result = waveInPrepareHeader(WaveIn, &header, sizeof(WAVEHDR));
  if (result != MMSYSERR_NOERROR) {
    ReportWaveError("waveInPrepareHeader: ", result);
    // The buffer is then left out of the queue.
    return;
  }
  result = waveInAddBuffer(WaveIn, &header, sizeof(WAVEHDR));
  if (result != MMSYSERR_NOERROR) ReportWaveError("waveInAddBuffer: ", result);
}

void TCaptureRing::HandleWimData(std::intptr_t lParam) {
  if (Closing) return;
  // The ring's own count says which buffer to analyse and queue again; the
  // message only names the header to unprepare. In undisturbed operation the
  // two are the same; after a buffer dropped out, the ring runs one block late.
  const int k = NextBuffer;
  // Wraps, so after buffer 31 comes 0.
  NextBuffer = (k + 1) % BufferCount;
  const MMRESULT result = waveInUnprepareHeader(WaveIn, reinterpret_cast<WAVEHDR*>(lParam), sizeof(WAVEHDR));
  if (result != MMSYSERR_NOERROR) {
    ReportWaveError("waveInUnprepareHeader: ", result);
    return;
  }
  // Always the whole block, whatever dwBytesRecorded says.
  Client.AnalyseCapture(CaptureBlock(WaveBuffers + BlockBytes * k, BlockBytes));
  // Queued only after the client returns, so the client may read the block until then.
  QueueBuffer(k);
}

void TCaptureRing::StopSequence() {
  waveInReset(WaveIn);
  // Completions posted by the reset arrive later and are then ignored by HandleWimData.
  Closing = true;
  for (int i = 0; i < BufferCount; ++i) {
    if ((WaveHeaders[i].dwFlags & WHDR_DONE) != 0) {
      const MMRESULT result = waveInUnprepareHeader(WaveIn, &WaveHeaders[i], sizeof(WAVEHDR));
      if (result != MMSYSERR_NOERROR) ReportWaveError("waveInUnprepareHeader: ", result);
    }
  }
  waveInClose(WaveIn);
}

void TCaptureRing::ReportWaveError(const char* prefix, MMRESULT code) {
  char text[256];
  waveInGetErrorText(code, text, sizeof text);
  Client.ShowReport(std::string(prefix) + text);
}
