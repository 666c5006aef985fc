// How long a recording's container says its audio is, read from the
// container's own sizes: so that a file cut short (a recorder that died, a
// copy that stopped) is told from a whole one, whatever libsndfile makes of it.
#pragma once

#include <cstdint>

namespace zizovez {

struct DeclaredLength {
  bool Known = false;       // the container says how long its audio is
  std::int64_t Frames = 0;  // that length in frames, when known
  // Where the audio starts and how many bytes a frame takes, for
  // uncompressed PCM in a RIFF container (0 otherwise).
  std::int64_t DataOffset = 0;
  int FrameBytes = 0;
  // A RIFF WAV whose data size is left at its largest value, as a recorder
  // that streams writes it: the audio runs to the end of the file.
  bool Streamed = false;
};

// Reads the header of the file open as `fd` (by offset; the file position is
// left alone). Knows RIFF/RIFX WAV, RF64, Wave64, AIFF/AIFC, AU, CAF, FLAC
// and VOC; for any other container the length is unknown.
DeclaredLength ReadDeclaredLength(int fd);

}  // namespace zizovez
