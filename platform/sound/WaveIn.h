// Our waveform-audio input layer: the small set of calls, types and messages
// the capture ring uses, with the behaviour it relies on. Devices announce
// each filled buffer by posting MM_WIM_DATA to a MessageTarget; the drivers
// behind it are PortAudio (live) and a scripted one (tests).
#pragma once

#include <cstdint>

#include "platform/sound/MessageTarget.h"
#include "platform/sound/WaveTypes.h"

// Opens an input device for recording in `format`. dwCallback is the
// MessageTarget* that receives the notifications; fdwOpen must be CALLBACK_WINDOW.
MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback, DWORD_PTR dwInstance,
                    DWORD fdwOpen);
MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
// Appends a prepared buffer to the device's queue; buffers are filled and
// returned in queue order.
MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInStart(HWAVEIN hwi);
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
// Stops recording and returns every queued buffer at once, marked WHDR_DONE,
// each with its MM_WIM_DATA message.
MMRESULT waveInReset(HWAVEIN hwi);
MMRESULT waveInClose(HWAVEIN hwi);
// Writes a terminated text for `code`, at most cchText - 1 characters.
MMRESULT waveInGetErrorText(MMRESULT code, char* pszText, UINT cchText);

// Frames dropped because no buffer was queued when they arrived.
std::uint64_t WaveInOverflowFrames(HWAVEIN hwi);
// True once the device has delivered audio much faster than its rate (its
// source ran free); it is then held back to its rate.
bool WaveInRanFree(HWAVEIN hwi);
