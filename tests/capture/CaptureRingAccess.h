// The tests' view of a capture ring's private state.
#pragma once

#include <cstdint>

#include "capture/CaptureRing.h"

// Static accessors that return references into a ring's private members, so tests can both read
// and set them. The const overload of WaveHeaders serves read-only callers such as the harness's
// count of queued headers.
class CaptureRingAccess {
 public:
  using Headers = WAVEHDR[TCaptureRing::BufferCount];
  static HWAVEIN& WaveIn(TCaptureRing& r) { return r.WaveIn; }
  static std::int32_t& NextBuffer(TCaptureRing& r) { return r.NextBuffer; }
  static bool& Closing(TCaptureRing& r) { return r.Closing; }
  static Headers& WaveHeaders(TCaptureRing& r) { return r.WaveHeaders; }
  // Returns the buffer pointer by value: tests can read and write the audio memory but cannot
  // repoint it.
  static std::uint8_t* WaveBuffers(TCaptureRing& r) { return r.WaveBuffers; }
  static const Headers& WaveHeaders(const TCaptureRing& r) { return r.WaveHeaders; }
};

namespace zizovez::test {

// Free forwarding functions, so that tests can write `NextBuffer(ring)` through
// using-declarations.
inline HWAVEIN& WaveIn(TCaptureRing& r) { return CaptureRingAccess::WaveIn(r); }
inline std::int32_t& NextBuffer(TCaptureRing& r) { return CaptureRingAccess::NextBuffer(r); }
inline bool& Closing(TCaptureRing& r) { return CaptureRingAccess::Closing(r); }
inline CaptureRingAccess::Headers& WaveHeaders(TCaptureRing& r) { return CaptureRingAccess::WaveHeaders(r); }
inline std::uint8_t* WaveBuffers(TCaptureRing& r) { return CaptureRingAccess::WaveBuffers(r); }

}  // namespace zizovez::test
