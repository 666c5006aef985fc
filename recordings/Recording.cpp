#include "Recording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FrameCodec.h"
#include "CaptureFormat.h"

namespace zizovez {
namespace {

int BytesPerSample(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 0;  // compressed: no fixed size
  }
}

// libsndfile quietly shortens a WAV or AIFF whose sound data is cut off; its
// log keeps what the header claimed: "data : 97016 (should be 49956)" for a
// WAV, the frame count of the COMM chunk ("Frames : 10144") for an AIFF.
std::int64_t DeclaredFramesFromLog(SNDFILE* file, const SF_INFO& info) {
  char log[8192] = {};
  sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
  const int frameBytes = BytesPerSample(info.format) * info.channels;
  std::int64_t declared = info.frames;
  for (const char* line = log; *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    const std::string text(line, end != nullptr ? end : line + std::strlen(line));
    long long value = 0;
    long long actual = 0;
    if (std::sscanf(text.c_str(), " Frames : %lld", &value) == 1) {
      declared = std::max<std::int64_t>(declared, value);
    } else if (frameBytes > 0 &&
               std::sscanf(text.c_str(), " data : %lld (should be %lld)", &value, &actual) == 2 &&
               value > actual) {
      declared = std::max<std::int64_t>(declared, value / frameBytes);
    }
    if (end == nullptr) break;
    line = end + 1;
  }
  return declared;
}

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
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  File = sf_open_fd(fd, SFM_READ, &Info, SF_FALSE);
  if (File == nullptr) {
    const int error = sf_error(nullptr);
    close(fd);
    throw RecordingError("cannot read it as audio: " + OpenFailure(error));
  }
  Descriptor = fd;
  std::string problem;
  if (Info.channels != Channels) {
    problem = "it has " + std::to_string(Info.channels) +
              " channel(s); two are needed (left: receiver audio, right: trigger)";
  } else if (Info.samplerate != SampleRate) {
    problem = "it is sampled at " + std::to_string(Info.samplerate) +
              " Hz; the measurement needs " + std::to_string(SampleRate) +
              " Hz (convert it first, for example with sox)";
  } else if (!KeepsSixteenBits(Info.format)) {
    problem = "it is encoded as " + EncodingName(Info.format) +
              ", which does not keep every 16-bit sample: the trigger's edge and the envelope's peak would move. "
              "Measure the original, or a 16-bit (or wider) PCM, float or FLAC copy of it";
  } else if (Info.frames <= 0) {
    problem = "it contains no audio frames";
  }
  if (!problem.empty()) {
    sf_close(File);
    File = nullptr;
    close(Descriptor);
    Descriptor = -1;
    throw RecordingError(problem);
  }
  Declared = DeclaredFramesFromLog(File, Info);
  // 16-bit little-endian PCM needs no conversion at all.
  const int major = Info.format & SF_FORMAT_TYPEMASK;
  Raw = (Info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 &&
        (Info.format & SF_FORMAT_ENDMASK) != SF_ENDIAN_BIG &&
        (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_W64 ||
         major == SF_FORMAT_RF64);
}

Recording::~Recording() {
  if (File != nullptr) sf_close(File);
  if (Descriptor >= 0) close(Descriptor);
}

int Recording::Read(std::uint8_t* out, int maxFrames) {
  if (AtEnd) return 0;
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
