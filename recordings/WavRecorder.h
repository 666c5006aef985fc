// Writes frames in the capture format, untouched, to a 16-bit stereo
// 11025 Hz WAV file. After every write the header is brought up to date, so
// that the file is valid up to the last whole write whatever happens next.
// The file is written beside its target under a name of its own and takes
// the target's name only when it is closed holding audio: a run that
// records nothing leaves whatever file had that name as it was. Past 4 GiB
// the file becomes RF64, whose sizes do not wrap.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <sndfile.h>

namespace zizovez {

class WavRecorder {
 public:
  WavRecorder() = default;
  ~WavRecorder();
  WavRecorder(const WavRecorder&) = delete;
  WavRecorder& operator=(const WavRecorder&) = delete;

  // False, with Error() saying why, if the file cannot be created, or
  // `path` names anything but a regular file, or (with `replace` false) a
  // file that exists. Without `replace`, a file of that name made during
  // the recording is not replaced either: the recording is then kept under
  // its own name, and Close() says so.
  bool Open(const std::string& path, bool replace);
  // Appends whole frames of capture-block bytes; false, with Error() saying
  // why, if they could not all be written: the file then ends at the last
  // whole write before.
  bool Write(std::span<const std::uint8_t> frames);
  // The same for interleaved left/right samples.
  bool WriteSamples(std::span<const std::int16_t> samples);
  // Finishes the file and gives it the target's name if it holds audio, or
  // removes it if not; false, with Error() saying why, if that failed.
  bool Close();
  // Ends the recording and removes it, leaving whatever had the name as it was.
  void Abandon();

  const std::string& Error() const { return Problem; }

 private:
  bool Fail(const std::string& reason);

  SNDFILE* File = nullptr;
  std::string Path;     // the target
  std::string Partial;  // the file being written, beside it
  std::string Problem;
  std::int64_t Written = 0;
  bool Replace = false;
};

}  // namespace zizovez
