/*
 * Records capture audio to a 16-bit stereo file at the capture rate. The file is written under the
 * name in Partial, beside the target, and takes the target's name only at Close. Open checks the
 * target, creates the file and hands it to libsndfile. Write turns capture-block bytes into
 * samples, block by block, for WriteSamples, which rewrites the header after every write. A failed
 * write truncates the file to the frames already written and closes it; Problem keeps the first
 * error.
 */
#include "recordings/WavRecorder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "engine/FrameCodec.h"
#include "files/TargetFile.h"
#include "recordings/RecordingFormat.h"

namespace zizovez {

WavRecorder::~WavRecorder() { Close(); }

bool WavRecorder::Open(const std::string& path, bool replace) {
  Path = path;
  Replace = replace;
  Written = 0;
  Problem.clear();
  std::string why = NotReplaceable(path);
  // Without replace, an existing target stops the recording before any file is created.
  if (why.empty() && !replace && access(path.c_str(), F_OK) == 0) why = "the file exists";
  std::string error;
  const int fd = why.empty() ? CreateBeside(path, Partial, error) : -1;
  if (!why.empty() || fd < 0) {
    Problem = path + ": cannot write the recording: " + (why.empty() ? error : why);
    return false;
  }
  SF_INFO info = CaptureFileInfo();
  File = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (File == nullptr) {
    Problem = path + ": cannot write the recording: " + sf_strerror(nullptr);
    close(fd);
    unlink(Partial.c_str());
    return false;
  }
  sf_command(File, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  return true;
}

bool WavRecorder::Write(std::span<const std::uint8_t> bytes) {
  const std::size_t frames = bytes.size() / FrameBytes;
  short samples[Channels * BlockFrames];
  std::size_t done = 0;
  // A do-while, so empty input still reaches WriteSamples once with no frames; bytes past the last
  // whole frame are left out.
  do {
    const std::size_t n = std::min<std::size_t>(frames - done, BlockFrames);
    for (std::size_t i = 0; i < Channels * n; ++i) samples[i] = GetSample(bytes.data() + 2 * (Channels * done + i));
    if (!WriteSamples(std::span<const std::int16_t>(samples, Channels * n))) return false;
    done += n;
  } while (done < frames);
  return true;
}

bool WavRecorder::WriteSamples(std::span<const std::int16_t> samples) {
  if (File == nullptr) return false;
  const auto frames = static_cast<sf_count_t>(samples.size() / Channels);
  // Cleared so that a short write with no system error is reported with libsndfile's own message
  // instead.
  errno = 0;
  const sf_count_t wrote = sf_writef_short(File, samples.data(), frames);
  if (wrote != frames) {
    const int error = errno;
    return Fail(error != 0 ? std::string(std::strerror(error)) : std::string(sf_strerror(File)));
  }
  Written += frames;
  sf_command(File, SFC_UPDATE_HEADER_NOW, nullptr, 0);
  return true;
}

bool WavRecorder::Fail(const std::string& reason) {
  Problem = Path + ": cannot write the recording: " + reason + "; it ends after " + std::to_string(Written) + " frames";
  // Cut off what part of the write got in, and close a valid file.
  sf_count_t keep = Written;
  // Drops whatever part of the failed write got in, so the file ends after the Written frames.
  sf_command(File, SFC_FILE_TRUNCATE, &keep, sizeof keep);
  Close();
  return false;
}

bool WavRecorder::Close() {
  if (File == nullptr) return Problem.empty();
  const int closed = sf_close(File);
  File = nullptr;
  if (closed != 0 && Problem.empty()) {
    Problem = Path + ": cannot write the recording: " + sf_error_number(closed);
  }
  // A file with no frames is removed and the target is left as it was.
  if (Written == 0) {
    unlink(Partial.c_str());
    return closed == 0 && Problem.empty();
  }
  std::string why;
  if (!PutInPlace(Partial, Path, Replace, why)) {
    if (Problem.empty()) Problem = Path + ": cannot write the recording: " + why + "; it is kept as " + Partial;
    return false;
  }
  return closed == 0;
}

void WavRecorder::Abandon() {
  if (File != nullptr) sf_close(File);
  File = nullptr;
  unlink(Partial.c_str());
}

}  // namespace zizovez
