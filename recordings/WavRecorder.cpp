#include "WavRecorder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "FrameCodec.h"
#include "RecordingFormat.h"

namespace zizovez {

WavRecorder::~WavRecorder() { Close(); }

bool WavRecorder::Open(const std::string& path) {
  SF_INFO info = CaptureFileInfo();
  Path = path;
  File = sf_open(path.c_str(), SFM_WRITE, &info);
  if (File == nullptr) {
    Problem = path + ": cannot write the recording: " + sf_strerror(nullptr);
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
  return closed == 0;
}

}  // namespace zizovez
