// A recording read through libsndfile as capture-block bytes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include <sndfile.h>

#include "recordings/DeclaredLength.h"

namespace zizovez {

// Why a file cannot be measured, worded for the user.
class RecordingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Recording {
 public:
  // Opens and checks the file: readable audio, two channels, 11025 Hz, an
  // encoding that keeps 16 bits, at least one frame. A FIFO nobody writes to
  // reads as empty. Throws RecordingError otherwise.
  explicit Recording(const std::string& path);
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // Reads up to `maxFrames` frames as 16-bit little-endian left/right pairs
  // (other sample formats are converted by libsndfile, clipped at full
  // scale). Returns the number of frames read; 0 at the end, or when reading
  // fails.
  int Read(std::uint8_t* out, int maxFrames) noexcept;

  // Whether the container says how long its audio is, and how long: more
  // than it holds when the file was cut short.
  bool LengthKnown() const { return Length.Known; }
  std::int64_t DeclaredFrames() const { return Length.Frames; }
  std::int64_t FramesRead() const { return Done; }
  // True once reading has ended before the frames the container announced.
  bool EndedEarly() const { return AtEnd && Length.Known && Done < Length.Frames; }
  // The frames of a 16-bit file whose header announces none though it holds
  // them (a recorder that died before writing its sizes, or one that
  // streams); 0 otherwise.
  std::int64_t UnannouncedFrames() const { return Unannounced; }
  // Whether the header leaves the length open, as a recorder that streams
  // writes it (a data size of 0xFFFFFFFF): the audio is read to the end of
  // the file or stream.
  bool Streamed() const { return Length.Streamed; }

 private:
  SNDFILE* File = nullptr;
  int Descriptor = -1;  // the file libsndfile reads, ours to close
  SF_INFO Info{};
  DeclaredLength Length;
  std::int64_t Unannounced = 0;
  std::int64_t Done = 0;
  bool AtEnd = false;
  bool Raw = false;    // read the file's bytes as they are
  bool Piped = false;  // read them straight from a stream, past what libsndfile would take
};

}  // namespace zizovez
