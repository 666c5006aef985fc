// The capture ring: 32 buffers kept queued on the input device, each filled
// block handed to the analysis and queued again, every device failure
// reported. The main window carries one as a field, so its buffers and
// headers are part of the window object; programs without a window use
// LiveCapture.
#pragma once

#include <cstdint>
#include <string>

#include "engine/BlockAnalyser.h"
#include "platform/sound/WaveIn.h"

// What the ring's owner does with a completed block and a failure report.
class CaptureClient {
 public:
  virtual ~CaptureClient() = default;
  // Analyses one completed block; the buffer is queued again after it returns.
  virtual void AnalyseCapture(zizovez::CaptureBlock block) = 0;
  // Shows a failure report; returns when the user has seen it.
  virtual void ShowReport(const std::string& text) = 0;
};

class TCaptureRing {
 public:
  static constexpr int BufferCount = 32;

  explicit TCaptureRing(CaptureClient& client) : Client(client) {}
  // A device still open here (its owner went without the stop sequence) is
  // reset and closed quietly, so that it never posts to a target that is gone.
  ~TCaptureRing();
  TCaptureRing(const TCaptureRing&) = delete;
  TCaptureRing& operator=(const TCaptureRing&) = delete;

  // Fills the capture format and opens the input (DeviceId, the default
  // unless set), notifying `target` (the window's native handle). Reports a
  // failure with "waveInOpen: ".
  bool OpenDevice(MessageTarget* target);
  // Queues buffers 0 to 31 in that order, then expects buffer 0 first.
  void QueueAll();
  // Clears Closing and starts recording; reports a failure with "waveInStart: ".
  void StartRecording();
  // Makes header `index` describe buffer `index`, prepares it and queues it.
  void QueueBuffer(int index);
  // One completion: lParam is the address of the returned header.
  void HandleWimData(std::intptr_t lParam);
  // Resets the device, sets Closing, unprepares the returned headers, closes.
  void StopSequence();
  // Shows `prefix` followed by the device's text for `code`.
  void ReportWaveError(const char* prefix, MMRESULT code);

  // The input device to open instead of the default.
  void UseDevice(UINT id) { DeviceId = id; }
  // Whether the device is open.
  bool IsOpen() const { return WaveIn != nullptr; }
  // Whether the device's source ran free (see WaveInRanFree).
  bool RanFree() const { return WaveInRanFree(WaveIn); }
  // Frames the device could not hand over because no buffer was free.
  std::uint64_t OverflowFrames() const { return WaveInOverflowFrames(WaveIn); }

 private:
  // Tests look at the ring's state through this (tests/capture/CaptureRingAccess.h).
  friend class CaptureRingAccess;

  UINT DeviceId = WAVE_MAPPER;
  HWAVEIN WaveIn = nullptr;
  std::uint8_t WaveBuffers[BufferCount * zizovez::BlockBytes] = {};
  WAVEHDR WaveHeaders[BufferCount] = {};
  std::int32_t NextBuffer = 0;  // the buffer whose completion comes next
  bool Closing = false;         // completions are ignored once set
  CaptureClient& Client;
};
