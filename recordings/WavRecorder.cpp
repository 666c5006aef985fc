#include "WavRecorder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "FrameCodec.h"
#include "RecordingFormat.h"

namespace zizovez {

WavRecorder::~WavRecorder() { Close(); }

bool WavRecorder::Open(const std::string& path) {
  Path = path;
  Written = 0;
  Problem.clear();
  // A new name in the target's folder, so that the rename at the end stays
  // on one file system; the mode the target would get.
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    Partial = folder + "." + name + ".part-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    fd = open(Partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    Problem = path + ": cannot write the recording: " + std::strerror(errno);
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
  return true;
}

bool WavRecorder::Write(std::span<const std::uint8_t> bytes) {
  const std::size_t frames = bytes.size() / FrameBytes;
  short samples[Channels * BlockFrames];
  std::size_t done = 0;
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
  Problem = Path + ": cannot write the recording: " + reason + "; it ends after " + std::to_string(Written) +
            " frames";
  // Cut off what part of the write got in, and close a valid file.
  sf_count_t keep = Written;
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
  if (Written == 0) {
    unlink(Partial.c_str());
  } else if (rename(Partial.c_str(), Path.c_str()) != 0) {
    if (Problem.empty()) {
      Problem = Path + ": cannot write the recording: " + std::strerror(errno) + "; it is kept as " + Partial;
    }
    return false;
  }
  return closed == 0;
}

}  // namespace zizovez
