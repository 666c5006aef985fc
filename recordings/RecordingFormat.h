// The capture format as libsndfile describes a file of it.
#pragma once

#include <sndfile.h>

#include "engine/CaptureFormat.h"

namespace zizovez {

// A 16-bit stereo WAV file at the capture rate, written as RF64: libsndfile
// keeps it a plain WAV (after a padding chunk) while it is under 4 GiB, and
// turns its header into RF64's 64-bit sizes past that (about 27 hours),
// where a plain WAV's sizes would wrap.
inline SF_INFO CaptureFileInfo() {
  SF_INFO info{};
  info.samplerate = SampleRate;
  info.channels = Channels;
  info.format = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
  return info;
}

}  // namespace zizovez
