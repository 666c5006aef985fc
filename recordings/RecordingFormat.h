// The capture format as libsndfile describes a file of it.
#pragma once

#include <sndfile.h>

#include "CaptureFormat.h"

namespace zizovez {

// A 16-bit stereo WAV file at the capture rate.
inline SF_INFO CaptureFileInfo() {
  SF_INFO info{};
  info.samplerate = SampleRate;
  info.channels = Channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  return info;
}

}  // namespace zizovez
