/*
 * Runs the built measuring program as a child process against recordings that the tests generate,
 * cut or write themselves, and checks its standard output, standard error and exit status. Most
 * tests make a fresh TempDir, call Measure or test::RunProgram, and read back an Outcome's status,
 * out and err. The arguments are used as shell words, so cases can add redirections, pipes and
 * even a second command. Across the tests the expected exit status is 0 when pulses are ok, 1 when
 * none is or the run is not to be trusted, 2 for refused arguments, unreadable inputs and
 * unwritable outputs, and 130 after Ctrl-C. A few checks call library code directly: JsonString,
 * CsvReport::Header, and MakeCardSignal written out through WavRecorder.
 */
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "recordings/WavRecorder.h"
#include "reports/Writers.h"
#include "signals/CardSignal.h"
#include "tests/measure/RunProgram.h"
#include "tests/measure/TempDir.h"

namespace zizovez {
namespace {

using test::TempDir;

using test::Outcome;

// Runs the binary named at build time with args as its command line, sending its standard error to
// stderr.txt in dir; the returned Outcome carries the status and both outputs.
Outcome Measure(const TempDir& dir, const std::string& args) {
  return test::RunProgram(ZIZOVEZ_MEASURE_BIN, args, dir / "stderr.txt");
}

TEST(CommandLine, GeneratedRecordingIsMeasuredAsCsv) {
  TempDir dir;
  // Two delays given for four pulses alternate, so rows 1 and 3 come out near 1 ms and rows 2 and
  // 4 near 2 ms.
  const Outcome gen = Measure(dir, "generate --delay 1.0,2.0 --pulses 4 " + dir / "t.wav");
  ASSERT_EQ(gen.status, 0) << gen.err;
  const Outcome run = Measure(dir, dir / "t.wav");
  // Delays are whole frames at 11025 Hz: 11 frames give 0.997732 ms and 22 give 1.995465 ms.
  // mean_ms is the running mean, so row 3 is (0.997732 + 1.995465 + 0.997732) / 3 = 1.330310.
  // time_s is trigger_frame / 11025, so 1103 / 11025 = 0.100045, and the triggers lie 2756 frames
  // apart.
  EXPECT_EQ(run.status, 0) << run.err;
  // The first five columns, then the per-pulse quality, then the trigger
  // edge: half way up half a frame before its first high frame, rising
  // from one frame to the next (0.8 frames from 10 % to 90 %); with no
  // noise at all, the fine delay's spread is the timing's own.
  EXPECT_EQ(run.out,
            "pulse,trigger_frame,peak_offset,delay_ms,mean_ms,time_s,peak_mag,delay_fine_ms,flag,"
            "trigger_fine_frame,rise_ms,delay_sd_ms\n"
            "1,1103,29,0.997732,0.997732,0.100045,0.497109,0.999993,ok,1102.499993,0.072562,0.000454\n"
            "2,3859,40,1.995465,1.496599,0.350023,0.497299,1.999979,ok,3858.499993,0.072562,0.000454\n"
            "3,6615,29,0.997732,1.330310,0.600000,0.497109,0.999993,ok,6614.499993,0.072562,0.000454\n"
            "4,9371,40,1.995465,1.496599,0.849977,0.497299,1.999979,ok,9370.499993,0.072562,0.000454\n");
  // No --trigger is given, so the window detector runs, and on this clean recording it measured
  // all four edges.
  EXPECT_NE(run.err.find("trigger: 4 rising edge(s) found; the window's detector passed over none\n"),
            std::string::npos)
      << run.err;
  // t(3) = 3.18245 times the standard error 0.576041 / 2 = 0.288020.
  EXPECT_NE(run.err.find("all pulses: 4 pulses, mean 1.496599 \u00B1 0.916611 ms (95 %), std dev 0.576041 ms, "
                         "min 0.997732 ms, max 1.995465 ms, median 1.496599 ms, MAD 0.498866 ms, 0 outlier(s)"),
            std::string::npos)
      << run.err;
  // The four delays sit 0.498866 ms either side of 1.496599, which is also the MAD. The sample std
  // dev is 0.498866 × √(4/3) = 0.576041. All four pulses are ok, so the ok summary has the same
  // count.
  EXPECT_NE(run.err.find("ok pulses: 4 pulses"), std::string::npos) << run.err;
  // The histogram bin at 0.998 ms holds the two 11-frame pulses.
  EXPECT_NE(run.err.find("     0.998 ms      2 ########################################\n"), std::string::npos)
      << run.err;
}

// Every case must exit 2, name the path or option at fault, and put no rows header on standard
// output.
TEST(CommandLine, FailuresNameTheFileAndExitWithTwo) {
  TempDir dir;
  // A text file, a folder and a FIFO with no writer are inputs that exist but are not recordings.
  std::ofstream(dir / "notes.txt") << "hello\n";
  std::filesystem::create_directory(dir / "folder");
  mkfifo((dir / "nobody.fifo").c_str(), 0600);
  // Each case pairs its arguments with a piece of the expected message. 0.04 ms is under the
  // minimum of 60 frames, which is 60 / 11025 s = 5.44 ms. 100000 pulses at 1000 ms make about
  // 27.8 hours, over the 4-hour limit. The last /dev/stdin case throws away a first run and gives
  // the second a pipe from true, which closes without writing.
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {dir / "nope.wav", dir / "nope.wav: cannot read it as audio"},
      {dir / "notes.txt", dir / "notes.txt: cannot read it as audio"},
      {"", "no recording given"},
      {"--width -3 " + dir / "notes.txt", "--width"},
      {"generate --pulses 2 /nonexistent-folder/x.wav", "/nonexistent-folder/x.wav: cannot write"},
      {"generate --delay nan " + dir / "x.wav", "--delay: \"nan\" is not a finite number"},
      {"generate --amplitude nan " + dir / "x.wav", "--amplitude: \"nan\" is not a finite number"},
      {"generate --noise inf " + dir / "x.wav", "--noise: \"inf\" is not a finite number"},
      {"--live --seconds nan", "--seconds: \"nan\" is not a finite number"},
      {"--width abc " + dir / "notes.txt", "--width: \"abc\" is not a whole number"},
      {"generate --interval 0.04 " + dir / "x.wav", "the interval must be at least 5.44 ms (60 frames)"},
      {"generate --delay -200 --pulses 1 " + dir / "x.wav", "a delay of -200 ms puts a click before the start"},
      {dir / "folder", dir / "folder: it is a folder, not a recording"},
      {dir / "nobody.fifo", dir / "nobody.fifo: cannot read it as audio: it is empty, nothing was written to it"},
      {"/dev/stdin < /dev/null", "/dev/stdin: it is a device (a terminal, /dev/null, or standard input left closed)"},
      {"/dev/stdin <&-", "/dev/stdin: it is a device"},
      {"/dev/stdin < /dev/null 2> /dev/null | true; true | " ZIZOVEZ_MEASURE_BIN " /dev/stdin",
       "/dev/stdin: cannot read it as audio: it is empty"},
      {"generate --pulses 100000 --interval 1000 " + dir / "x.wav", "at most 4 hours of audio"},
  };
  for (const auto& c : cases) {
    const Outcome run = Measure(dir, c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
    // Only the rows header is ruled out here; any other standard output is not checked.
    EXPECT_EQ(run.out.find("pulse,"), std::string::npos) << c.args;
  }
}

TEST(CommandLine, CutOffRecordingWarnsAndMarksTheSummary) {
  TempDir dir;
  ASSERT_EQ(Measure(dir, "generate --pulses 6 " + dir / "t.wav").status, 0);
  std::ifstream in(dir / "t.wav", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Keeping only the first half of the bytes leaves a WAV file whose header declares more audio
  // than actually follows.
  std::ofstream(dir / "cut.wav", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  const Outcome run = Measure(dir, dir / "cut.wav");
  // A cut-off file is not a failure: it exits 0 and only warns.
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("cut.wav: warning: the recording ends after"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("(incomplete recording)"), std::string::npos) << run.err;
}

TEST(CommandLine, JsonLinesCarryTheSameFieldsAndASummary) {
  TempDir dir;
  ASSERT_EQ(Measure(dir, "generate --delay 1.0 --pulses 3 " + dir / "t.wav").status, 0);
  const Outcome run = Measure(dir, "--format json " + dir / "t.wav");
  EXPECT_EQ(run.status, 0);
  std::istringstream lines(run.out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  // Five lines are expected: the header object, one line for each of the three pulses, and the
  // summary object.
  ASSERT_EQ(rows.size(), 5u) << run.out;
  EXPECT_EQ(rows[0], "{\"header\":{\"program\":\"zizovez-measure\",\"version\":\"" ZIZOVEZ_VERSION "\",\"source\":\"" +
                         dir / "t.wav" +
                         "\",\"sample_rate\":11025,\"search_frames\":59,\"search_bound\":69,\"calibration\":\"none\","
                         "\"offset_ms\":0.000000,"
                         "\"trigger\":\"window\",\"polarity\":\"rising\"}}");
  // With the header removed, rows[0] to rows[2] are the pulses and rows[3] is the summary.
  rows.erase(rows.begin());
  for (int i = 0; i < 3; ++i) {
    // rfind from position 0 is a starts-with test, so each row must open with its own pulse
    // number.
    EXPECT_EQ(rows[i].rfind("{\"pulse\":" + std::to_string(i + 1) + ",", 0), 0u) << rows[i];
    // Keys whose values are fixed are matched together with the following comma or brace, which
    // pins both the value and its place. With one delay every pulse is 11 frames, or 0.997732 ms.
    for (const char* key : {"\"trigger_frame\":", "\"peak_offset\":29,", "\"delay_ms\":0.997732,",
                            "\"mean_ms\":", "\"time_s\":", "\"peak_mag\":", "\"delay_fine_ms\":", "\"flag\":\"ok\",",
                            "\"trigger_fine_frame\":", "\"rise_ms\":0.072562,", "\"delay_sd_ms\":0.000454}"}) {
      EXPECT_NE(rows[i].find(key), std::string::npos) << key << " in " << rows[i];
    }
  }
  // All three pulses share one delay, so the summary mean equals it.
  EXPECT_EQ(rows[3].rfind("{\"summary\":{\"all\":{\"count\":3,\"mean_ms\":0.997732,", 0), 0u) << rows[3];
  EXPECT_NE(rows[3].find("\"ok\":{\"count\":3,"), std::string::npos) << rows[3];
  EXPECT_NE(rows[3].find("\"complete\":true,\"trusted\":true,\"not_trusted_because\":null}}"), std::string::npos)
      << rows[3];
  EXPECT_NE(rows[3].find("\"steps\":null,"), std::string::npos) << "too few pulses to tell: " << rows[3];
  EXPECT_NE(rows[3].find("\"edges_found\":3,\"edges_missed\":0,\"rise_ms_median\":0.072562,\"inverted_pulses\":0,"
                         "\"trigger_looks_inverted\":false,"),
            std::string::npos)
      << rows[3];
}

// A sound card's own delay given with --offset comes off every delay and
// the summary, and the output says so; it does not go with --calibration.
TEST(CommandLine, OffsetIsTakenOffDelaysAndSummary) {
  TempDir dir;
  ASSERT_EQ(Measure(dir, "generate --delay 1.0 --pulses 3 " + dir / "t.wav").status, 0);
  const Outcome run = Measure(dir, "--offset 0.25 --format json " + dir / "t.wav");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"calibration\":\"--offset 0.25 ms\",\"offset_ms\":0.250000,"), std::string::npos) << run.out;
  // 0.997732 − 0.25 = 0.747732. Every delay is shifted by the offset, so the running mean and the
  // summary mean shift by the same amount.
  EXPECT_NE(run.out.find("\"delay_ms\":0.747732,\"mean_ms\":0.747732,"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("{\"summary\":{\"all\":{\"count\":3,\"mean_ms\":0.747732,"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("calibration: --offset 0.25 ms: 0.250000 ms taken off every delay"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("     0.748 ms      3 #"), std::string::npos) << run.err;
  // Each of these argument lists must be refused with status 2 and an empty standard output,
  // including --offset together with --calibration and an offset that is not finite.
  for (const char* wrong : {"--offset 0.25 --calibration none", "--device 1", "--calibration auto", "--offset nan"}) {
    const Outcome refused = Measure(dir, std::string(wrong) + " " + dir / "t.wav");
    EXPECT_EQ(refused.status, 2) << wrong;
    EXPECT_EQ(refused.out, "") << wrong;
  }
}

// The first `frames` frames of a 16-bit stereo recording, as a new one.
void CutRecording(const std::string& from, const std::string& to, sf_count_t frames) {
  // info is filled by the read open and then reused for the write, so the copy keeps the source's
  // rate, channels and format. The buffer holds two shorts per frame, so only a two-channel source
  // fits it.
  SF_INFO info{};
  SNDFILE* in = sf_open(from.c_str(), SFM_READ, &info);
  // An ASSERT inside this helper returns from the helper only; the calling test then goes on.
  ASSERT_NE(in, nullptr) << from;
  std::vector<short> samples(static_cast<std::size_t>(frames) * 2);
  ASSERT_EQ(sf_readf_short(in, samples.data(), frames), frames);
  sf_close(in);
  SNDFILE* out = sf_open(to.c_str(), SFM_WRITE, &info);
  ASSERT_NE(out, nullptr) << to;
  ASSERT_EQ(sf_writef_short(out, samples.data(), frames), frames);
  sf_close(out);
}

// A recording on disk is read many blocks at a time, and filtered a step
// ahead on a second core where there is one; the rows and the summary are
// those of one core, and the rows those of reading it block by block from a
// pipe, whatever its length against the reads' batches of 16384 frames.
TEST(CommandLine, ReadingAheadOnASecondCoreChangesNothing) {
  // nproc and taskset are run through the shell. With only one core, the free run would equal the
  // pinned run and the comparison would show nothing.
  if (std::system("test \"$(nproc)\" -ge 2 && command -v taskset > /dev/null") != 0) {
    GTEST_SKIP() << "needs two cores and taskset";
  }
  TempDir dir;
  // 3000 pulses 100 ms apart make about 300 s of audio. Three alternating delays and added noise
  // make the rows differ from one another.
  ASSERT_EQ(
      Measure(dir, "generate --pulses 3000 --interval 100 --delay 0.3,1.7,2.9 --noise 0.05 " + dir / "t.wav").status,
      0);
  // A value of 0 means the whole file is used. The others sit at and around the 16384-frame batch:
  // 16383 is one frame short, 16385 one over, 65536 four whole batches, and 81925 five batches
  // plus 5 frames.
  for (const sf_count_t frames : {0, 1, 1024, 16383, 16384, 16385, 65536, 81925}) {
    std::string file = dir / "t.wav";
    if (frames > 0) {
      file = dir / ("cut" + std::to_string(frames) + ".wav");
      CutRecording(dir / "t.wav", file, frames);
    }
    // two runs unpinned, one is pinned to core 0, piped reads the same bytes through cat from
    // /dev/stdin, and rows is the plain CSV run that the piped run is matched against.
    const Outcome two = Measure(dir, "--format json " + file);
    const Outcome one =
        test::RunProgram(std::string("taskset -c 0 ") + ZIZOVEZ_MEASURE_BIN, "--format json " + file, dir / "one.err");
    const Outcome piped = test::RunProgram(std::string("cat ") + file + " | taskset -c 0 " + ZIZOVEZ_MEASURE_BIN,
                                           "/dev/stdin", dir / "piped.err");
    const Outcome rows = Measure(dir, file);
    EXPECT_EQ(two.status, one.status) << frames;
    if (frames == 0) {
      // The uncut file must give more than 300000 bytes for its 3000 rows, so the equalities below
      // cannot pass on two empty outputs.
      EXPECT_GT(two.out.size(), 3000u * 100u);
    }
    EXPECT_EQ(two.out, one.out) << frames;
    EXPECT_EQ(two.err, one.err) << frames;
    // For the pipe, only the rows and the status are compared; its standard error is not.
    EXPECT_EQ(rows.out, piped.out) << frames;
    EXPECT_EQ(rows.status, piped.status) << frames;
  }
}

TEST(CommandLine, ExitStatusSaysWhetherAnyPulseWasOk) {
  TempDir dir;
  // A generated amplitude of 0 gives clicks with no level, so each pulse is flagged silent and the
  // run exits with 1.
  ASSERT_EQ(Measure(dir, "generate --amplitude 0 --pulses 3 " + dir / "silent.wav").status, 0);
  ASSERT_EQ(Measure(dir, "generate --pulses 3 " + dir / "good.wav").status, 0);
  const Outcome silent = Measure(dir, dir / "silent.wav");
  EXPECT_EQ(silent.status, 1);
  EXPECT_NE(silent.out.find(",silent,"), std::string::npos);
  EXPECT_NE(silent.err.find("ok pulses: 0 pulses"), std::string::npos) << silent.err;
  EXPECT_EQ(Measure(dir, dir / "good.wav").status, 0);
}

TEST(CommandLine, LongWindowIsBoundByTheWidthOnlyWhenAsked) {
  TempDir dir;
  // A 50 ms delay is about 551 frames, and 551 / 11025 s is the 49.977324 ms expected below.
  ASSERT_EQ(Measure(dir, "generate --delay 50 --pulses 2 --interval 300 " + dir / "slow.wav").status, 0);
  const Outcome free = Measure(dir, "--window 700 " + dir / "slow.wav");
  EXPECT_EQ(free.status, 0);
  // With no --width given, the 700-frame window finds the peak at offset 569.
  EXPECT_NE(free.out.find(",569,49.977324,"), std::string::npos) << free.out;
  // 569 lies beyond a width of 511, so no pulse can be ok.
  const Outcome bound = Measure(dir, "--window 700 --width 511 " + dir / "slow.wav");
  EXPECT_EQ(bound.status, 1) << "the peak lies beyond the width: no pulse is ok";
  EXPECT_EQ(bound.out.find(",569,"), std::string::npos) << bound.out;
}

TEST(CommandLine, HelpExplainsTheColumns) {
  TempDir dir;
  const Outcome run = Measure(dir, "--help");
  EXPECT_EQ(run.status, 0);
  // Each word must appear somewhere in the --help output: the column names, flags, the rate and
  // the exit status section.
  for (const char* word : {"trigger_frame", "peak_offset", "delay_ms", "mean_ms", "time_s", "peak_mag", "delay_fine_ms",
                           "weak", "edge", "silent", "11025 Hz", "Exit status", "--window", "--format", "--record"}) {
    EXPECT_NE(run.out.find(word), std::string::npos) << word;
  }
}

// A click as late as the longest delay asks for is in the file: the
// recording goes on as long as it needs to.
TEST(CommandLine, GeneratedClicksAllLieInsideTheRecording) {
  TempDir dir;
  // 5000 ms is 55125 frames at 11025 Hz, so a window of 56000 frames reaches past it.
  ASSERT_EQ(Measure(dir, "generate --delay 5000 --pulses 1 " + dir / "late.wav").status, 0);
  const Outcome run = Measure(dir, "--window 56000 " + dir / "late.wav");
  EXPECT_EQ(run.status, 0) << run.err;
  // The whole frames count from the trigger's frame, the fine delay from its instant.
  EXPECT_NE(run.out.find(",4999.909297,4999.909180,"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(",5000.000001,ok,"), std::string::npos) << run.out;
}

// A dead line, nothing but the least significant bit flickering on both
// channels (a quarter of the samples at +-1), fires the trigger thousands of
// times in a minute; none of its pulses may count as ok, so a rack's check
// fails.
TEST(CommandLine, DitheredSilenceHasNoOkPulse) {
  TempDir dir;
  SF_INFO info{};
  info.samplerate = 11025;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open((dir / "dead.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  // Seed 7 makes the flicker the same on every run. flicker draws 0 to 7: a 0 gives +1, a 1 gives
  // −1, and the other six values give 0, so a quarter of the samples are nonzero.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> flicker(0, 7);
  // Two channels × 11025 frames × 60 s, stored interleaved.
  std::vector<short> samples(2 * 11025 * 60);
  for (auto& v : samples) {
    const int r = flicker(random);
    v = static_cast<short>(r == 0 ? 1 : (r == 1 ? -1 : 0));
  }
  sf_writef_short(f, samples.data(), static_cast<sf_count_t>(samples.size() / 2));
  sf_close(f);
  const Outcome run = Measure(dir, dir / "dead.wav");
  EXPECT_EQ(run.status, 1) << run.err.substr(0, 400);
  EXPECT_NE(run.err.find("ok pulses: 0 pulses"), std::string::npos) << run.err.substr(0, 400);
  // More than 1000 newline-ended rows show that the trigger fired on the flicker.
  EXPECT_GT(std::count(run.out.begin(), run.out.end(), '\n'), 1000) << "the trigger did fire";
  EXPECT_EQ(run.out.find(",ok,"), std::string::npos);
  // These pulses are flagged faint and never ok.
  EXPECT_NE(run.out.find(",faint,"), std::string::npos);
}

// Rows that cannot be written end the run with a message and status 2; the
// summary still goes to standard error.
TEST(CommandLine, RowsThatCannotBeWrittenEndTheRunWithTwo) {
  TempDir dir;
  ASSERT_EQ(Measure(dir, "generate --delay 1.0 --pulses 3 " + dir / "t.wav").status, 0);
  // /dev/full fails every write with ENOSPC, and a closed standard output fails it with EBADF.
  // Both formats must report the reason and exit 2.
  struct Case {
    std::string args;
    std::string reason;
  } cases[] = {
      {dir / "t.wav" + " > /dev/full", "No space left on device"},
      {"--format json " + dir / "t.wav" + " > /dev/full", "No space left on device"},
      {dir / "t.wav" + " >&-", "Bad file descriptor"},
      {"--format json " + dir / "t.wav" + " >&-", "Bad file descriptor"},
  };
  for (const auto& c : cases) {
    const Outcome run = Measure(dir, c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_NE(run.err.find("cannot write the rows to standard output: " + c.reason), std::string::npos)
        << c.args << ": " << run.err;
    // The summary still reaches standard error after writing the rows has failed.
    EXPECT_NE(run.err.find("all pulses: "), std::string::npos) << c.args << ": " << run.err;
  }
  // Output that cannot be written stops the measuring at once (the header
  // already fails), long before the end of a recording with many rows.
  ASSERT_EQ(Measure(dir, "generate --delay 1.0 --pulses 2000 " + dir / "long.wav").status, 0);
  for (const std::string format : {"csv", "json"}) {
    const Outcome run = Measure(dir, "--format " + format + " " + dir / "long.wav > /dev/full");
    EXPECT_EQ(run.status, 2) << format;
    long pulses = -1;
    const auto at = run.err.find("all pulses: ");
    ASSERT_NE(at, std::string::npos) << run.err;
    // sscanf reads the count that follows "all pulses: "; a return of 1 means it was parsed.
    ASSERT_EQ(std::sscanf(run.err.c_str() + at, "all pulses: %ld", &pulses), 1) << run.err;
    // The recording holds 2000 pulses. A run that kept measuring would count all of them, so fewer
    // than 1000 shows it stopped early.
    EXPECT_LT(pulses, 1000) << format << ": the run went on after its rows could not be written";
  }
}

// A recording target that would destroy a file or mix into the rows is
// refused before anything is opened, and the file is left as it was.
TEST(CommandLine, RecordingTargetsThatWouldLoseDataAreRefused) {
  TempDir dir;
  // The text file stands in place of an earlier recording; its bytes are compared at the end.
  std::ofstream(dir / "keep.wav") << "an earlier recording";
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {"--live --seconds 1 --record -", "--record -: that is standard output"},
      {"--live --seconds 1 --record /dev/stdout", "that is standard output"},
      {"--live --seconds 1 --record " + dir / "keep.wav", "the file exists; give --force to replace it"},
      {"--record " + dir / "x.wav " + dir / "t.wav", "--record and --force go with --live"},
  };
  // Each case must exit 2 with empty standard output. "-" and /dev/stdout both name standard
  // output, an existing file needs --force, and --record without --live is refused.
  for (const auto& c : cases) {
    const Outcome run = Measure(dir, c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.args;
  }
  std::ifstream kept(dir / "keep.wav");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "an earlier recording");
}

// Whatever stands at a target's name that is not a regular file stays as it
// is: nothing is swapped for a file of ours, and the run says why.
TEST(CommandLine, OnlyARegularFileIsEverReplaced) {
  TempDir dir;
  std::ofstream(dir / "keep.wav") << "an earlier recording";
  ASSERT_EQ(Measure(dir, "generate --pulses 2 " + dir / "t.wav").status, 0);
  // run.jsonl gives the plot command an input when plotting is built in.
  ASSERT_EQ(Measure(dir, "--format json " + dir / "t.wav > " + dir / "run.jsonl").status, 0);
  // A folder, a link to an existing file, a link to nothing and a FIFO are each used as an output
  // target.
  std::filesystem::create_directory(dir / "folder.svg");
  std::filesystem::create_symlink(dir / "keep.wav", dir / "link.svg");
  std::filesystem::create_symlink(dir / "nowhere.wav", dir / "dangling.svg");
  mkfifo((dir / "pipe.svg").c_str(), 0600);
  struct Kind {
    std::string name;
    std::string says;
  };
  std::vector<Kind> kinds = {{"folder.svg", "it is a directory"},
                             {"link.svg", "it is a symbolic link"},
                             {"dangling.svg", "it is a symbolic link"},
                             {"pipe.svg", "it is a FIFO"}};
  // A device node of our own, standing for /dev/full or /dev/null.
  if (geteuid() == 0 && mknod((dir / "device.svg").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    kinds.push_back({"device.svg", "it is a device"});
  } else {
    std::printf("note: device nodes are not tried (only root can make one)\n");
  }
  // Every command here writes a file and takes the target name last. The plot commands join the
  // list only when built with ZIZOVEZ_PLOT.
  const std::vector<std::string> commands = {
      "generate --pulses 2 ",
      "--live --seconds 1 --force --record ",
#ifdef ZIZOVEZ_PLOT
      "plot " + dir / "run.jsonl" + " -o ",
      dir / "t.wav --plot ",
#endif
  };
  for (const Kind& k : kinds) {
    struct stat before {};
    // lstat rather than stat, so a symbolic link is seen as itself and not its target, and a
    // dangling link still succeeds.
    ASSERT_EQ(lstat((dir / k.name).c_str(), &before), 0);
    for (const std::string& command : commands) {
      // Standard output goes to /dev/null, so the target is the only thing written to.
      const Outcome run = Measure(dir, command + dir / k.name + " > /dev/null");
      EXPECT_EQ(run.status, 2) << command << k.name;
      EXPECT_NE(run.err.find(dir / k.name + ": "), std::string::npos) << command << k.name << ": " << run.err;
      EXPECT_NE(run.err.find(k.says), std::string::npos) << command << k.name << ": " << run.err;
      struct stat after {};
      ASSERT_EQ(lstat((dir / k.name).c_str(), &after), 0) << command << k.name;
      // The same mode and inode mean the entry was neither removed nor made again as a new file.
      EXPECT_EQ(after.st_mode, before.st_mode) << command << k.name << " was replaced";
      EXPECT_EQ(after.st_ino, before.st_ino) << command << k.name << " was replaced";
    }
  }
  std::ifstream kept(dir / "keep.wav");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "an earlier recording");
  // No leftover whose name contains .part may remain anywhere in the folder.
  for (const auto& entry : std::filesystem::directory_iterator(dir / "")) {
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path() << " was left";
  }
}

// Ctrl-C while a long recording is generated or the self-test runs leaves
// nothing behind: no half-written file, no recordings.
TEST(CommandLine, CtrlCLeavesNoFilesBehind) {
  TempDir dir;
  std::filesystem::create_directory(dir / "made");
  std::filesystem::create_directory(dir / "selftest");
  struct Case {
    std::string args;
    std::string folder;
  } cases[] = {
      {"generate --pulses 140000 --interval 100 " + dir / "made/long.wav", dir / "made"},
      {"selftest --pulses 2000 --dir " + dir / "selftest", dir / "selftest"},
  };
  // 140000 pulses at 100 ms make about 3.9 hours of audio, under the 4-hour limit and long enough
  // to be interrupted. The self-test is given 2000 pulses.
  for (const Case& c : cases) {
    // test::InterruptAfter runs the program with these arguments and a delay of 1500, saving its
    // output and errors to the named files, and returns the exit status.
    const int status = test::InterruptAfter(c.args, 1500, dir / "out.txt", dir / "err.txt");
    // 130 is 128 + 2, the shell's status for a process ended by SIGINT.
    EXPECT_EQ(status, 130) << c.args;
    // The folder must be empty afterwards: neither a partial WAV nor any self-test recording may
    // stay.
    EXPECT_TRUE(std::filesystem::is_empty(c.folder))
        << c.args << " left " << std::filesystem::directory_iterator(c.folder)->path();
  }
}

// A run in which fewer than half the pulses are ok is not to be trusted: it
// says why, from what most of the others were, and exits with 1.
TEST(CommandLine, ARunOfFewOkPulsesSaysWhyAndExitsWithOne) {
  TempDir dir;
  // Each case uses 12 pulses. Full clicks are trusted. Zero amplitude gives silent pulses, zero
  // amplitude with noise gives weak ones, and a 5 ms delay puts the peak beyond the default
  // search.
  struct Case {
    std::string generate;
    int status;
    std::string says;  // empty: trusted, no verdict line
  } cases[] = {
      {"--delay 1.0", 0, ""},
      {"--amplitude 0", 1, "verdict: not to be trusted: 0 of 12 pulses ok: most pulses are silent"},
      {"--amplitude 0 --noise 0.01", 1,
       "0 of 12 pulses ok: most pulses are weak: is the receiver's audio on the left input?"},
      {"--delay 5", 1, "0 of 12 pulses ok: the peak lies beyond the search: try --window 150"},
  };
  for (const Case& c : cases) {
    // t.wav is generated anew for each case, so generate must replace the existing regular file
    // for this to pass.
    ASSERT_EQ(Measure(dir, "generate --pulses 12 " + c.generate + " " + dir / "t.wav").status, 0) << c.generate;
    const Outcome run = Measure(dir, "--format json " + dir / "t.wav");
    EXPECT_EQ(run.status, c.status) << c.generate << ": " << run.err;
    // An empty message means a trusted run: no verdict line, and trusted true with a null reason.
    if (c.says.empty()) {
      EXPECT_EQ(run.err.find("verdict"), std::string::npos) << c.generate << ": " << run.err;
      EXPECT_NE(run.out.find("\"trusted\":true,\"not_trusted_because\":null}}"), std::string::npos) << run.out;
    } else {
      EXPECT_NE(run.err.find(c.says), std::string::npos) << c.generate << ": " << run.err;
      EXPECT_NE(run.out.find("\"trusted\":false,\"not_trusted_because\":\""), std::string::npos) << run.out;
    }
  }
}

// CSV stays as it is unless --header asks for the run's header as comments.
TEST(CommandLine, CsvHeaderOnlyWhenAsked) {
  TempDir dir;
  ASSERT_EQ(Measure(dir, "generate --delay 1.0 --pulses 2 " + dir / "t.wav").status, 0);
  const Outcome plain = Measure(dir, dir / "t.wav");
  // Without --header the first line is the column names.
  EXPECT_EQ(plain.out.rfind("pulse,trigger_frame,", 0), 0u);
  // --window 100 shows in the header as search_frames 100 with search_bound none, unlike the 59
  // and 69 of the default run.
  const Outcome described = Measure(dir, "--header --window 100 " + dir / "t.wav");
  EXPECT_EQ(described.status, 0);
  EXPECT_EQ(
      described.out.rfind("# program: zizovez-measure\n# version: " ZIZOVEZ_VERSION "\n# source: " + dir / "t.wav" +
                              "\n# sample_rate: 11025\n# search_frames: 100\n# search_bound: none\n"
                              "# calibration: none\n# offset_ms: 0.000000\n# trigger: window\n# polarity: rising\n"
                              "pulse,trigger_frame,",
                          0),
      0u)
      << described.out;
}

// One version, set once in the build: --version, the JSON header and the man page.
TEST(CommandLine, OneVersionEverywhere) {
  TempDir dir;
  const Outcome version = Measure(dir, "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "zizovez-measure " ZIZOVEZ_VERSION "\n");
  std::ifstream file(ZIZOVEZ_MEASURE_MAN);
  std::string first;
  std::getline(file, first);
  // The man page's first line must carry the same version, in quotes.
  EXPECT_NE(first.find("\"Zizovez " ZIZOVEZ_VERSION "\""), std::string::npos) << first;
  EXPECT_EQ(first.find('@'), std::string::npos) << first;
}

// A source name is written as a JSON string whatever it holds.
TEST(JsonString, EscapesQuotesBackslashesAndControlCharacters) {
  EXPECT_EQ(JsonString("plain.wav"), "\"plain.wav\"");
  // Each quote and each backslash gets a backslash put before it.
  EXPECT_EQ(JsonString("a \"b\" c\\d"), "\"a \\\"b\\\" c\\\\d\"");
  EXPECT_EQ(JsonString("tab\there\nline"), "\"tab\\u0009here\\u000aline\"");
}

// The manual page keeps up with --help: every option of the program and of
// each command, every command and every column.
TEST(CommandLine, ManPageDocumentsEveryOptionCommandAndColumn) {
  std::ifstream file(ZIZOVEZ_MEASURE_MAN);
  ASSERT_TRUE(file) << ZIZOVEZ_MEASURE_MAN;
  const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  TempDir dir;
  std::set<std::string> options;
  for (const char* help : {"--help", "generate --help", "play --help", "selftest --help", "calibrate --help"}) {
    const Outcome run = Measure(dir, help);
    ASSERT_EQ(run.status, 0) << help;
    // An option counts when -- follows the start of the text, a space or a comma, and is then
    // followed by a lowercase letter and more letters or hyphens; group 2 is the name without the
    // dashes.
    const std::regex option("(^|[ ,])--([a-z][a-z-]*)");
    for (auto m = std::sregex_iterator(run.out.begin(), run.out.end(), option); m != std::sregex_iterator(); ++m) {
      options.insert((*m)[2]);
    }
  }
  // These known options must be among those found, which guards against the regex matching
  // nothing.
  for (const char* known : {"window", "record", "seed", "forever", "keep"})
    EXPECT_EQ(options.count(known), 1u) << known;
  // troff writes a hyphen as \-, so --window must appear in the page as \-\-window.
  for (const auto& o : options) EXPECT_NE(page.find("\\-\\-" + o), std::string::npos) << "--" << o;
  for (const char* command : {".B generate", ".B play", ".B selftest", ".B calibrate"})
    EXPECT_NE(page.find(command), std::string::npos) << command;
  // The column names come from CsvReport::Header, split at commas; each must appear as a .B line
  // of its own.
  std::stringstream columns(CsvReport::Header);
  for (std::string column; std::getline(columns, column, ',');) {
    EXPECT_NE(page.find(".B " + column + "\n"), std::string::npos) << column;
  }
}

}  // namespace
}  // namespace zizovez

namespace zizovez {
namespace {

// A recording as a real card makes it, written as a WAV file.
void WriteCard(const std::string& path, const CardSignalOptions& o) {
  WavRecorder file;
  // The three steps run in order and stop at the first one that fails, and Error gives its
  // message.
  ASSERT_TRUE(file.Open(path, true) && file.WriteSamples(MakeCardSignal(o).Samples) && file.Close()) << file.Error();
}

// The trigger options refuse what they do not know, and the summary says
// what the trigger line showed: edges passed over, slow edges, an inverted line.
TEST(CommandLine, TriggerOptionsAndWhatTheTriggerLineShowed) {
  TempDir dir;
  struct Wrong {
    const char* args;
    const char* says;  // the accepted values, named
  } wrongs[] = {{"--trigger both", "--trigger: both not in {window,every-edge}"},
                {"--trigger every", "--trigger: every not in {window,every-edge}"},
                {"--polarity up", "--polarity: up not in {rising,falling}"},
                {"--polarity RISING", "--polarity: RISING not in {rising,falling}"}};
  // Values are matched exactly, so RISING is refused just like up, and each message lists the
  // accepted set.
  for (const Wrong& w : wrongs) {
    const Outcome run = Measure(dir, std::string(w.args) + " " + dir / "none.wav");
    EXPECT_EQ(run.status, 2) << w.args;
    EXPECT_NE(run.err.find(w.says), std::string::npos) << w.args << ": " << run.err;
  }

  // 40 pulses 250 ms apart, with MakeCardSignal's other options left at their defaults.
  CardSignalOptions sharp;
  sharp.Pulses = 40;
  sharp.IntervalMs = 250.0;
  WriteCard(dir / "sharp.wav", sharp);
  const Outcome window = Measure(dir, "--format json " + dir / "sharp.wav");
  EXPECT_EQ(window.status, 0) << window.err;
  std::smatch missed;
  ASSERT_TRUE(std::regex_search(window.out, missed, std::regex("\"edges_found\":40,\"edges_missed\":([0-9]+),")))
      << window.out;
  // The window trigger passes over some of these edges, and the count taken from the JSON must
  // also appear in the text line on standard error.
  EXPECT_GT(std::stoi(missed[1]), 0);
  EXPECT_NE(window.err.find("trigger: 40 rising edge(s) found; the window's detector passed over " + missed[1].str() +
                            " of them"),
            std::string::npos)
      << window.err;
  EXPECT_NE(window.err.find("--trigger every-edge measures every edge"), std::string::npos) << window.err;
  const Outcome every = Measure(dir, "--trigger every-edge " + dir / "sharp.wav");
  // every-edge measures each of the 40 edges: the header plus 40 rows make 41 lines.
  EXPECT_EQ(std::count(every.out.begin(), every.out.end(), '\n'), 41) << every.out;

  // The same signal with its line active low and 1 ms pulses. Measured on rising edges, the pulses
  // come out inverted, none is ok, and the run exits with 1.
  CardSignalOptions activeLow = sharp;
  activeLow.ActiveLow = true;
  activeLow.PulseMs = 1.0;
  WriteCard(dir / "low.wav", activeLow);
  const Outcome rising = Measure(dir, dir / "low.wav");
  EXPECT_EQ(rising.status, 1) << "no pulse is ok: " << rising.err;
  EXPECT_NE(rising.out.find(",inverted,"), std::string::npos) << rising.out;
  EXPECT_NE(rising.err.find("warning: the trigger looks inverted: "), std::string::npos) << rising.err;
  EXPECT_NE(rising.err.find("; try --polarity falling\n"), std::string::npos) << rising.err;
  // --polarity falling follows the line as it is, clears the warning and makes the pulses ok.
  const Outcome falling = Measure(dir, "--polarity falling " + dir / "low.wav");
  EXPECT_EQ(falling.status, 0) << falling.err;
  EXPECT_EQ(falling.err.find("looks inverted"), std::string::npos) << falling.err;
  EXPECT_NE(falling.err.find("falling edge(s) found"), std::string::npos) << falling.err;

  // An RcRiseMs of 2.0 rounds the edges, and the reported median rise must start with 1.9.
  CardSignalOptions slow = sharp;
  slow.RcRiseMs = 2.0;
  WriteCard(dir / "slow.wav", slow);
  const Outcome rounded = Measure(dir, dir / "slow.wav");
  EXPECT_NE(rounded.err.find("warning: the trigger's edges are slow (median rise 1.9"), std::string::npos)
      << rounded.err;
  // The sharp recording from above must not get the slow-edge warning.
  EXPECT_EQ(window.err.find("edges are slow"), std::string::npos) << window.err;
}

}  // namespace
}  // namespace zizovez
