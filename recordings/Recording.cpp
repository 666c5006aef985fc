#include "recordings/Recording.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/CaptureFormat.h"
#include "engine/FrameCodec.h"
#include "recordings/DeclaredLength.h"

namespace zizovez {
namespace {

// Encodings that hold every 16-bit sample exactly. Others (8-bit, u-law,
// a-law, ADPCM, Vorbis, MPEG...) move the envelope's peak or smear the
// trigger's edge, so they would give other pulses than the original.
bool KeepsSixteenBits(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32:
    case SF_FORMAT_DPCM_16:
    case SF_FORMAT_DWVW_16:
    case SF_FORMAT_DWVW_24: return true;
    default: return false;
  }
}

std::string EncodingName(int format) {
  SF_FORMAT_INFO info{};
  info.format = format & SF_FORMAT_SUBMASK;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return "an encoding";
  return info.name;
}

// A value of full scale 1.0 as a 16-bit sample: the nearest one, clipped at
// full scale; not a number as 0.
std::int16_t ToSample16(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::int16_t>(std::clamp(std::nearbyint(v * 32768.0), -32768.0, 32767.0));
}

// Why libsndfile could not open a file, in words a user understands.
std::string OpenFailure(int error) {
  const std::string says = sf_error_number(error);
  switch (error) {
    case SF_ERR_UNRECOGNISED_FORMAT: return "its format is not one of the audio formats libsndfile knows";
    case SF_ERR_SYSTEM: return says;
    case SF_ERR_MALFORMED_FILE: return "its header is damaged (libsndfile: " + says + ")";
    case SF_ERR_UNSUPPORTED_ENCODING: return "its encoding is not supported (libsndfile: " + says + ")";
    default: return "its header is inconsistent or damaged (libsndfile: " + says + ")";
  }
}

// Whether a pipe or FIFO ends before its first byte: waited for as a read
// would, but looked at without taking it, so that libsndfile still reads
// the stream from its start.
bool NothingComes(int fd) {
#ifdef __linux__
  int probe[2];
  if (pipe(probe) != 0) return false;
  const ssize_t n = tee(fd, probe[1], 1, 0);
  close(probe[0]);
  close(probe[1]);
  return n == 0;
#else
  (void)fd;
  return false;
#endif
}

}  // namespace

Recording::Recording(const std::string& path) {
  // Opened without waiting, so that a FIFO nobody writes to reads as empty
  // instead of blocking; then reads wait for data as usual.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw RecordingError(std::string("cannot read it as audio: ") + std::strerror(errno));
  struct stat status {};
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(fd);
    throw RecordingError("it is a folder, not a recording");
  }
  if (S_ISREG(status.st_mode) && status.st_size == 0) {
    close(fd);
    throw RecordingError("cannot read it as audio: it is empty");
  }
  if (S_ISCHR(status.st_mode)) {
    close(fd);
    throw RecordingError("it is a device (a terminal, /dev/null, or standard input left closed), not a recording");
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (S_ISFIFO(status.st_mode) && NothingComes(fd)) {
    close(fd);
    throw RecordingError("cannot read it as audio: it is empty, nothing was written to it");
  }
  const bool regular = S_ISREG(status.st_mode);
  if (regular) Length = ReadDeclaredLength(fd);
  File = sf_open_fd(fd, SFM_READ, &Info, SF_FALSE);
  if (File == nullptr) {
    const int error = sf_error(nullptr);
    close(fd);
    std::string reason = OpenFailure(error);
    if (error == SF_ERR_MALFORMED_FILE && Length.Known) {
      reason =
          "it may be cut short: its header announces " + std::to_string(Length.Frames) +
          " frames, and libsndfile cannot read this format when it ends early (libsndfile: " + sf_error_number(error) +
          ")";
    }
    throw RecordingError("cannot read it as audio: " + reason);
  }
  Descriptor = fd;
  std::string problem;
  if (Info.channels != Channels) {
    problem = "it has " + std::to_string(Info.channels) +
              " channel(s); two are needed (left: receiver audio, right: trigger)";
  } else if (Info.samplerate != SampleRate) {
    problem = "it is sampled at " + std::to_string(Info.samplerate) + " Hz; the measurement needs " +
              std::to_string(SampleRate) + " Hz (convert it first, for example with sox)";
  } else if (!KeepsSixteenBits(Info.format)) {
    problem = "it is encoded as " + EncodingName(Info.format) +
              ", which does not keep every 16-bit sample: the trigger's edge and the envelope's peak would move. "
              "Measure the original, or a 16-bit (or wider) PCM, float or FLAC copy of it";
  } else if (Info.frames <= 0 || Length.Streamed) {
    // A recorder that died before writing its sizes leaves a header that
    // announces nothing before audio that is there, and one that streams
    // leaves the largest size: 16-bit PCM is read as it lies, to the end of
    // the file (libsndfile would stop at the size).
    struct stat whole {};
    const bool sixteenBitPcm = (Info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    const bool unstated = Length.Streamed || (Length.Known && Length.Frames == 0);
    if (unstated && Length.FrameBytes == FrameBytes && sixteenBitPcm && fstat(fd, &whole) == 0 &&
        whole.st_size - Length.DataOffset >= FrameBytes) {
      Unannounced = (whole.st_size - Length.DataOffset) / FrameBytes;
    } else if (Info.frames <= 0) {
      problem = "it contains no audio frames";
    }
  }
  if (!problem.empty()) {
    sf_close(File);
    File = nullptr;
    close(Descriptor);
    Descriptor = -1;
    throw RecordingError(problem);
  }
  // 16-bit little-endian PCM needs no conversion at all.
  const int major = Info.format & SF_FORMAT_TYPEMASK;
  Raw = (Info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 && (Info.format & SF_FORMAT_ENDMASK) != SF_ENDIAN_BIG &&
        (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_W64 || major == SF_FORMAT_RF64);
  // A streamed header over other than 16-bit PCM: read as libsndfile reads it.
  if (Unannounced == 0) Length.Streamed = false;
  if (!regular && Info.frames > 0 && Info.frames < SF_COUNT_MAX) {
    // A stream cannot be measured: libsndfile takes its length from the
    // header as it stands. A WAV data size left at its largest is a
    // streaming recorder's; libsndfile would stop there, so the stream is
    // read on to its end (after the header, it lies at the audio).
    const bool streamed = (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) && Raw &&
                          Info.frames == static_cast<sf_count_t>(0xFFFFFFFFu / FrameBytes);
    Length.Streamed = streamed;
    Piped = streamed;
    Length.Known = !streamed;
    Length.Frames = streamed ? 0 : Info.frames;
  }
}

Recording::~Recording() {
  if (File != nullptr) sf_close(File);
  if (Descriptor >= 0) close(Descriptor);
}

int Recording::Read(std::uint8_t* out, int maxFrames) noexcept {
  if (AtEnd) return 0;
  if (Unannounced > 0) {
    const std::int64_t want = std::min<std::int64_t>(maxFrames, Unannounced - Done);
    const ssize_t bytes = want > 0 ? pread(Descriptor, out, static_cast<std::size_t>(want) * FrameBytes,
                                           Length.DataOffset + Done * FrameBytes)
                                   : 0;
    const int frames = bytes > 0 ? static_cast<int>(bytes / FrameBytes) : 0;
    if (frames < maxFrames) AtEnd = true;
    Done += frames;
    return frames;
  }
  if (Piped) {
    std::size_t got = 0;
    const std::size_t want = static_cast<std::size_t>(maxFrames) * FrameBytes;
    while (got < want) {
      const ssize_t n = read(Descriptor, out + got, want - got);
      if (n <= 0) break;  // the end, or a signal to stop
      got += static_cast<std::size_t>(n);
    }
    const int frames = static_cast<int>(got / FrameBytes);
    if (frames < maxFrames) AtEnd = true;
    Done += frames;
    return frames;
  }
  if (Raw) {
    // The file's bytes are already frames as the engine takes them.
    const sf_count_t bytes = sf_read_raw(File, out, static_cast<sf_count_t>(maxFrames) * FrameBytes);
    const int frames = bytes > 0 ? static_cast<int>(bytes / FrameBytes) : 0;
    if (frames < maxFrames) AtEnd = true;
    Done += frames;
    return frames;
  }
  // Every other encoding is read as values of full scale 1.0 (libsndfile
  // normalises integers and leaves floats as they are) and brought to 16 bits
  // by rounding: exact for anything that came from 16 bits, and the nearest
  // 16-bit value otherwise. Beyond full scale clips.
  double samples[Channels * BlockFrames];
  int total = 0;
  while (total < maxFrames) {
    const int want = std::min(maxFrames - total, BlockFrames);
    const sf_count_t got = sf_readf_double(File, samples, want);
    if (got <= 0) {
      AtEnd = true;
      break;
    }
    for (sf_count_t i = 0; i < Channels * got; ++i) {
      PutSample(out + 2 * (2 * total + i), ToSample16(samples[i]));
    }
    total += static_cast<int>(got);
  }
  Done += total;
  return total;
}

}  // namespace zizovez
