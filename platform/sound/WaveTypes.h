// The types, flags, messages and results of our waveform-audio input layer.
#pragma once

#include <cstdint>

using MMRESULT = std::uint32_t;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using DWORD_PTR = std::uintptr_t;

struct WaveInDevice;
using HWAVEIN = WaveInDevice*;

struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};

struct WAVEHDR {
  char* lpData;           // the buffer
  DWORD dwBufferLength;   // its size in bytes
  DWORD dwBytesRecorded;  // bytes filled when returned
  DWORD_PTR dwUser;
  DWORD dwFlags;  // WHDR_ bits
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};

inline constexpr WORD WAVE_FORMAT_PCM = 1;
inline constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;    // the system's default input
inline constexpr DWORD CALLBACK_WINDOW = 0x10000u;  // notify by posting to a target

inline constexpr DWORD WHDR_DONE = 0x1;      // returned by the device
inline constexpr DWORD WHDR_PREPARED = 0x2;  // usable by waveInAddBuffer
inline constexpr DWORD WHDR_INQUEUE = 0x10;  // queued on the device

// Notifications: wParam is the device handle; for MM_WIM_DATA lParam is the
// address of the returned WAVEHDR.
inline constexpr UINT MM_WIM_OPEN = 0x3BE;
inline constexpr UINT MM_WIM_CLOSE = 0x3BF;
inline constexpr UINT MM_WIM_DATA = 0x3C0;

// Results.
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;        // unspecified device failure
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;  // no such device
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;    // in use, or not available
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;  // not an open device
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;     // no audio system
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT MMSYSERR_BADERRNUM = 9;    // no text for this code
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;     // format not supported
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;  // buffers still queued
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;    // header not prepared
