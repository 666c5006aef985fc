#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "recordings/Recording.h"
#include "recordings/WavRecorder.h"
#include "run/MeasureSession.h"
#include "signals/TestSignal.h"
#include "tests/measure/Sinks.h"
#include "tests/measure/TempDir.h"

namespace zizovez {
namespace {

using test::PulseList;
using test::TempDir;

TestSignal Signal() {
  TestSignalOptions o;
  o.DelaysMs = {0.5, 2.0};
  o.Pulses = 6;
  o.IntervalMs = 120.0;
  return GenerateTestSignal(o);
}

// Writes `samples` (interleaved, `channels` per frame) in `format` at `rate`.
void Write(const std::string& path, int format, int rate, int channels, const std::vector<std::int16_t>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  sf_writef_short(f, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
  sf_close(f);
}

std::vector<PulseRecord> MeasureFile(const std::string& path, Recording** keep = nullptr) {
  static std::unique_ptr<Recording> last;
  last = std::make_unique<Recording>(path);
  if (keep) *keep = last.get();
  PulseList list;
  MeasureSession session(MeasureOptions{}, list);
  std::array<std::uint8_t, BlockBytes> block;
  while (const int n = last->Read(block.data(), BlockFrames)) {
    session.Feed(std::span(block.data(), static_cast<std::size_t>(n) * FrameBytes));
  }
  session.Finish();
  return list.pulses;
}

TEST(Recording, UnusableFilesAreRefusedWithTheReason) {
  TempDir dir;
  const TestSignal s = Signal();
  std::vector<std::int16_t> mono(s.Samples.begin(), s.Samples.begin() + 1000);
  Write(dir / "mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, SampleRate, 1, mono);
  Write(dir / "fast.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, s.Samples);
  Write(dir / "none.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, SampleRate, 2, {});
  std::ofstream(dir / "empty.wav").close();
  std::ofstream(dir / "text.wav") << "not audio at all\n";

  struct Case {
    std::string file;
    std::string reason;
  } cases[] = {
      {"mono.wav", "1 channel(s); two are needed"},
      {"fast.wav", "sampled at 44100 Hz; the measurement needs 11025 Hz"},
      {"none.wav", "no audio frames"},
      {"empty.wav", "cannot read it as audio"},
      {"text.wav", "cannot read it as audio"},
      {"missing.wav", "No such file"},
  };
  for (const auto& c : cases) {
    try {
      Recording r(dir / c.file);
      ADD_FAILURE() << c.file << " was accepted";
    } catch (const RecordingError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.file << ": " << e.what();
    }
  }
}

// Writes the signal's samples as values of full scale 1.0, the way audio
// editors write floating point: without a PEAK chunk to say how loud it is.
void WriteAsFloats(const std::string& path, int format, const std::vector<std::int16_t>& samples) {
  SF_INFO info{};
  info.samplerate = SampleRate;
  info.channels = 2;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  std::vector<double> values(samples.begin(), samples.end());
  for (double& v : values) v /= 32768.0;
  sf_writef_double(f, values.data(), static_cast<sf_count_t>(values.size() / 2));
  sf_close(f);
}

// Every encoding that keeps 16 bits gives exactly the pulses of the 16-bit
// original; one that cannot hold them is refused, naming the encoding.
TEST(Recording, EveryFormatGivesTheOriginalsPulsesOrIsRefused) {
  TempDir dir;
  TestSignalOptions o;
  o.DelaysMs = {0.5, 1.2, 2.0, 2.7};
  o.Pulses = 12;
  o.IntervalMs = 160.0;
  o.NoiseRms = 0.01;
  o.BandPass = true;
  const TestSignal s = GenerateTestSignal(o);
  WriteTestSignal(dir / "ref.wav", s);
  const auto reference = MeasureFile(dir / "ref.wav");
  ASSERT_EQ(reference.size(), 12u);

  struct Case {
    const char* file;
    int format;
    bool floats;          // written as values of full scale 1.0
    const char* refusal;  // nullptr: measured like the original
  } cases[] = {
      {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false, nullptr},
      {"a24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false, nullptr},
      {"a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, false, nullptr},
      {"a24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, false, nullptr},
      {"a32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, false, nullptr},
      {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, true, nullptr},
      {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, true, nullptr},
      {"float.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, true, nullptr},
      {"a.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, false, nullptr},
      {"a.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, false, nullptr},
      {"a.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, false, nullptr},
      {"alac.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_16, false, nullptr},
      {"be.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, false, nullptr},
      {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, false, "U-Law"},
      {"alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, false, "A-Law"},
      {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, false, "Unsigned 8 bit PCM"},
      {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, false, "IMA ADPCM"},
      {"ms.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, false, "Microsoft ADPCM"},
      {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false, "Vorbis"},
  };
  for (const auto& c : cases) {
    if (c.floats) {
      WriteAsFloats(dir / c.file, c.format, s.Samples);
    } else {
      Write(dir / c.file, c.format, SampleRate, 2, s.Samples);
    }
    if (c.refusal != nullptr) {
      try {
        Recording r(dir / c.file);
        ADD_FAILURE() << c.file << " was accepted";
      } catch (const RecordingError& e) {
        EXPECT_NE(std::string(e.what()).find(std::string("encoded as ") + c.refusal), std::string::npos)
            << c.file << ": " << e.what();
      }
      continue;
    }
    EXPECT_EQ(MeasureFile(dir / c.file), reference) << c.file;
  }
}

std::vector<char> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), {});
}

void Put(const std::string& path, const std::vector<char>& bytes, std::size_t count) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(count));
}

// A file cut short is measured as far as it goes, and its container's own
// sizes tell that it was cut, whichever container it is.
TEST(Recording, CutOffFileIsMeasuredAsFarAsItGoesAndSaysSo) {
  TempDir dir;
  const TestSignal s = Signal();
  struct Case {
    const char* file;
    int format;
  } cases[] = {
      {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},    {"a24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
      {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT}, {"ex.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16},
      {"a.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},    {"a.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
      {"a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},  {"float.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
      {"a.au", SF_FORMAT_AU | SF_FORMAT_PCM_16},      {"le.au", SF_FORMAT_AU | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE},
      {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},  {"a.voc", SF_FORMAT_VOC | SF_FORMAT_PCM_16},
      {"a.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},    {"alac.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_16},
  };
  for (const auto& c : cases) {
    const std::string full = dir / (std::string("full-") + c.file);
    Write(full, c.format, SampleRate, 2, s.Samples);
    Recording* r = nullptr;
    EXPECT_EQ(MeasureFile(full, &r).size(), 6u) << c.file;
    EXPECT_TRUE(r->LengthKnown()) << c.file;
    EXPECT_FALSE(r->EndedEarly()) << c.file;
    EXPECT_EQ(r->FramesRead(), s.Frames()) << c.file;

    const auto bytes = Bytes(full);
    const std::string cut = dir / (std::string("cut-") + c.file);
    Put(cut, bytes, bytes.size() / 2);
    if ((c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_CAF) {
      // libsndfile will not read a CAF that ends early: refused, saying why.
      try {
        Recording refused(cut);
        ADD_FAILURE() << c.file << " was accepted";
      } catch (const RecordingError& e) {
        EXPECT_NE(std::string(e.what()).find("it may be cut short: its header announces " + std::to_string(s.Frames()) +
                                             " frames"),
                  std::string::npos)
            << c.file << ": " << e.what();
      }
      continue;
    }
    const auto pulses = MeasureFile(cut, &r);
    EXPECT_TRUE(r->EndedEarly()) << c.file;
    EXPECT_EQ(r->DeclaredFrames(), s.Frames()) << c.file;
    EXPECT_LT(r->FramesRead(), s.Frames() / 2 + 1) << c.file;
    EXPECT_GE(pulses.size(), 2u) << c.file;
    EXPECT_LE(pulses.size(), 3u) << c.file;
  }
}

// `s` as a plain 44-byte-header WAV, whole.wav in `dir`.
std::string PlainWav(const TempDir& dir, const TestSignal& s) {
  Write(dir / "whole.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, SampleRate, 2, s.Samples);
  return dir / "whole.wav";
}

// A plain WAV's bytes with its RIFF and data sizes filled with `byte`.
std::vector<char> WithSizes(std::vector<char> bytes, char byte) {
  EXPECT_EQ(std::string(bytes.data() + 36, 4), "data");
  std::fill(bytes.begin() + 4, bytes.begin() + 8, byte);
  std::fill(bytes.begin() + 40, bytes.begin() + 44, byte);
  return bytes;
}

// A recorder that died before writing its sizes leaves a WAV whose header
// announces no audio: the audio that is there is measured all the same.
TEST(Recording, HeaderThatAnnouncesNoAudioBeforeAudioIsMeasured) {
  TempDir dir;
  const TestSignal s = Signal();
  const auto reference = MeasureFile(PlainWav(dir, s));
  Put(dir / "unsized.wav", WithSizes(Bytes(dir / "whole.wav"), '\0'), Bytes(dir / "whole.wav").size());
  Recording* r = nullptr;
  EXPECT_EQ(MeasureFile(dir / "unsized.wav", &r), reference);
  EXPECT_EQ(r->UnannouncedFrames(), s.Frames());
}

// Feeds `bytes` to a FIFO at `path` from a thread of its own, as a pipe from
// another program would.
class PipeFeed {
 public:
  // The writer is there before anyone reads (a FIFO with no writer reads as
  // empty); a reader of our own holds the FIFO open meanwhile and reads nothing.
  PipeFeed(const std::string& path, std::vector<char> bytes) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    Holder = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    if (fd >= 0) fcntl(fd, F_SETFL, 0);
    Writer = std::thread([fd, bytes = std::move(bytes)] {
      for (std::size_t at = 0; fd >= 0 && at < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      if (fd >= 0) close(fd);
    });
  }
  ~PipeFeed() {
    Writer.join();
    if (Holder >= 0) close(Holder);
  }

 private:
  int Holder = -1;
  std::thread Writer;
};

// A recorder that streams leaves its sizes at 0xFFFFFFFF, where libsndfile
// would stop reading (at 2^30 frames); and through a pipe the length the
// header gives is all there is to tell an end cut short by.
TEST(Recording, StreamedHeadersAreReadToTheEndAndPipesCutShortAreTold) {
  TempDir dir;
  const TestSignal s = Signal();
  const auto reference = MeasureFile(PlainWav(dir, s));
  const auto bytes = WithSizes(Bytes(dir / "whole.wav"), '\xff');
  Put(dir / "streamed.wav", bytes, bytes.size());
  Recording* r = nullptr;
  EXPECT_EQ(MeasureFile(dir / "streamed.wav", &r), reference);
  EXPECT_TRUE(r->Streamed());
  EXPECT_FALSE(r->EndedEarly());
  {
    PipeFeed feed(dir / "streamed.fifo", bytes);
    EXPECT_EQ(MeasureFile(dir / "streamed.fifo", &r), reference);
    EXPECT_TRUE(r->Streamed());
    EXPECT_EQ(r->FramesRead(), s.Frames());
  }
  {
    const auto whole = Bytes(dir / "whole.wav");
    PipeFeed feed(dir / "cut.fifo", std::vector<char>(whole.begin(), whole.begin() + 44 + 4 * (s.Frames() / 2)));
    MeasureFile(dir / "cut.fifo", &r);
    EXPECT_TRUE(r->EndedEarly());
    EXPECT_EQ(r->DeclaredFrames(), s.Frames());
    EXPECT_EQ(r->FramesRead(), s.Frames() / 2);
  }

  // Past 4 GiB of audio: a sparse file of silence with the signal at its end.
  const std::int64_t frames = (std::int64_t{1} << 30) + s.Frames() + 12345;
  const std::string huge = dir / "huge.wav";
  Put(huge, bytes, 44);
  ASSERT_EQ(truncate(huge.c_str(), 44 + 4 * frames), 0);
  {
    std::fstream tail(huge, std::ios::in | std::ios::out | std::ios::binary);
    tail.seekp(44 + 4 * (frames - s.Frames()));
    tail.write(bytes.data() + 44, static_cast<std::streamsize>(4 * s.Frames()));
  }
  Recording big(huge);
  EXPECT_TRUE(big.Streamed());
  std::vector<std::uint8_t> chunk(4 << 20);
  std::int64_t read = 0;
  std::vector<std::uint8_t> last;
  while (const int n = big.Read(chunk.data(), static_cast<int>(chunk.size() / 4))) {
    read += n;
    last.assign(chunk.begin(), chunk.begin() + 4 * n);
  }
  EXPECT_EQ(read, frames);
  ASSERT_GE(last.size(), 4u * s.Frames());
  EXPECT_TRUE(std::equal(last.end() - 4 * s.Frames(), last.end(), bytes.begin() + 44, [](std::uint8_t a, char b) {
    return a == static_cast<std::uint8_t>(b);
  })) << "the audio at the end of the file is read as it lies";
}

// A recording past 4 GiB (about 27 hours) keeps its length: the recorder
// turns the file into RF64 before a WAV's 32-bit sizes would wrap.
TEST(Recording, RecorderKeepsItsLengthPastFourGiB) {
  TempDir dir;
  const std::string path = dir / "day.wav";
  WavRecorder recorder;
  ASSERT_TRUE(recorder.Open(path, false)) << recorder.Error();
  std::vector<std::int16_t> block(2 * (1 << 20), 0);
  const std::int64_t blocks = 1025;  // 2^30 + 2^20 frames: 4 GiB and 4 MiB of audio
  for (std::int64_t b = 0; b < blocks; ++b) {
    if (b == blocks - 1) std::fill(block.end() - 4, block.end(), std::int16_t{1234});
    ASSERT_TRUE(recorder.WriteSamples(block)) << recorder.Error();
  }
  ASSERT_TRUE(recorder.Close()) << recorder.Error();
  Recording r(path);
  EXPECT_TRUE(r.LengthKnown());
  EXPECT_EQ(r.DeclaredFrames(), blocks << 20);
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(info.frames, blocks << 20);
  std::int16_t end[4] = {};
  sf_seek(f, info.frames - 2, SEEK_SET);
  EXPECT_EQ(sf_readf_short(f, end, 2), 2);
  sf_close(f);
  EXPECT_EQ(end[3], 1234);
}

// Two runs recording to one name, the later one done first: the earlier one's
// end must not replace it, whatever the name held when that run began.
TEST(Recording, ARecordingMadeMeanwhileIsNotReplaced) {
  TempDir dir;
  const std::string path = dir / "shared.wav";
  const TestSignal s = Signal();
  WavRecorder first, second;
  ASSERT_TRUE(first.Open(path, false)) << first.Error();
  ASSERT_TRUE(first.WriteSamples(s.Samples)) << first.Error();
  ASSERT_TRUE(second.Open(path, false)) << second.Error();
  ASSERT_TRUE(second.WriteSamples(std::span(s.Samples).first(4000))) << second.Error();
  ASSERT_TRUE(second.Close()) << second.Error();
  EXPECT_FALSE(first.Close());
  EXPECT_NE(first.Error().find("a file of that name was made while this one was written; it is kept as "),
            std::string::npos)
      << first.Error();
  Recording kept(path);
  EXPECT_EQ(kept.DeclaredFrames(), 2000) << "the second run's recording stays";
  const std::string partial = first.Error().substr(first.Error().rfind(' ') + 1);
  Recording other(partial);
  EXPECT_EQ(other.DeclaredFrames(), s.Frames()) << "the first run's recording is kept whole";
  WavRecorder third;
  EXPECT_FALSE(third.Open(path, false));
  EXPECT_NE(third.Error().find("the file exists"), std::string::npos) << third.Error();
}

}  // namespace
}  // namespace zizovez
