// Capture through the real PortAudio and ALSA stack, fed from a FIFO.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "capture/CaptureRing.h"
#include "platform/sound/MessageQueue.h"
#include "recordings/Recording.h"
#include "run/MeasureSession.h"
#include "signals/TestSignal.h"
#include "tests/live/FifoSoundCard.h"
#include "tests/measure/RunProgram.h"
#include "tests/measure/Sinks.h"

namespace zizovez {
namespace {

using test::FifoSoundCard;

class RecordingRing : public CaptureClient, public TCaptureRing {
 public:
  RecordingRing() : TCaptureRing(static_cast<CaptureClient&>(*this)) {}
  MessageQueue queue;
  std::vector<std::uint8_t> analysed;
  std::vector<std::string> reports;

 protected:
  void AnalyseCapture(CaptureBlock block) override { analysed.insert(analysed.end(), block.begin(), block.end()); }
  void ShowReport(const std::string& text) override { reports.push_back(text); }
};

TEST(LiveCapture, RecordsExactlyTheFedFramesInOrder) {
  FifoSoundCard card;
  TestSignalOptions o;
  o.DelaysMs = {0.4, 1.9, 3.1};
  o.Pulses = 8;
  o.IntervalMs = 150.0;
  o.NoiseRms = 0.05;
  const auto fed = SignalBytes(GenerateTestSignal(o));
  card.Play(fed);

  RecordingRing ring;
  ASSERT_TRUE(ring.OpenDevice(&ring.queue)) << ring.reports.at(0);
  ring.QueueAll();
  ring.StartRecording();
  ASSERT_TRUE(ring.reports.empty()) << ring.reports[0];
  const std::size_t blocks = fed.size() / BlockBytes + 4;  // through the signal and into the zeros
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ring.analysed.size() < blocks * BlockBytes && std::chrono::steady_clock::now() < deadline) {
    PostedMessage m;
    if (ring.queue.Wait(m, std::chrono::milliseconds(200)) && m.Msg == MM_WIM_DATA) ring.HandleWimData(m.LParam);
  }
  EXPECT_EQ(ring.OverflowFrames(), 0u);
  ring.StopSequence();
  card.Stop();

  ASSERT_EQ(ring.analysed.size(), blocks * BlockBytes);
  const std::size_t signalBytes = fed.size() - fed.size() % BlockBytes;
  EXPECT_TRUE(std::equal(fed.begin(), fed.begin() + static_cast<std::ptrdiff_t>(signalBytes), ring.analysed.begin()))
      << "the recording starts at frame 0 of what was fed and misses nothing";
  EXPECT_TRUE(std::all_of(ring.analysed.begin() + static_cast<std::ptrdiff_t>(fed.size() + BlockBytes),
                          ring.analysed.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(ring.reports.empty());
}

using test::Outcome;

std::string Contents(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

Outcome Measure(const std::string& args, const std::string& errFile) {
  return test::RunProgram(ZIZOVEZ_MEASURE_BIN, args, errFile);
}

TEST(LiveCapture, MeasurerReportsTheSamePulsesLiveAsFromTheFile) {
  test::TempDir dir;
  TestSignalOptions o;
  o.DelaysMs = {0.5, 2.0, 3.0};
  o.Pulses = 9;
  o.IntervalMs = 200.0;
  const TestSignal signal = GenerateTestSignal(o);
  WriteTestSignal(dir / "signal.wav", signal);
  const Outcome file = Measure(dir / "signal.wav", dir / "file.err");
  ASSERT_EQ(file.status, 0) << file.err;

  FifoSoundCard card;
  card.Play(SignalBytes(signal));
  const Outcome live = Measure("--live --seconds 2.5", dir / "live.err");
  card.Stop();
  EXPECT_EQ(live.status, 0) << live.err;
  EXPECT_EQ(live.out, file.out);
  EXPECT_NE(live.err.find("9 pulses"), std::string::npos) << live.err;
  EXPECT_EQ(live.err.find("ALSA"), std::string::npos) << "no chatter from the sound system: " << live.err;
}

TEST(LiveCapture, NoUsableInputIsReportedAsTheOpenFailure) {
  test::TempDir dir;
  FifoSoundCard card(false);
  std::ofstream(dir / "keep.wav") << "an earlier recording";
  const Outcome live =
      Measure("--live --seconds 1 --force --format json --record " + dir / "keep.wav", dir / "live.err");
  EXPECT_EQ(live.status, 2);
  std::ifstream kept(dir / "keep.wav");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "an earlier recording")
      << "a run that recorded nothing leaves the file as it was";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / ""), std::filesystem::directory_iterator()), 2)
      << "no partial file left beside it: keep.wav and live.err alone";
  EXPECT_NE(live.out.find("\"complete\":false"), std::string::npos) << live.out;
  EXPECT_EQ(
      live.err.rfind("zizovez-measure: waveInOpen: no sound input device is available; connect one and start again", 0),
      0u)
      << live.err;
  // Our lines and nothing from ALSA or JACK.
  std::istringstream lines(live.err);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("zizovez-measure: ", 0), 0u) << line;
  }
}

// A sound system whose configuration defines no device or no default one, or does not load,
// is reported like any missing input: no abort, nothing printed but our lines. One that does
// not load is reported with the file and line the sound library stopped at, also when that
// is a file the configuration loads.
TEST(LiveCapture, AnUnusableSoundConfigurationIsReportedNotAborted) {
  test::TempDir dir;
  std::ofstream(dir / "broken.conf") << "pcm.!default { type file\n";
  std::ofstream(dir / "stray.conf") << "pcm.!default {\n  type null\n}\n}\n";
  std::ofstream(dir / "loads.conf") << "@hooks [ { func load files [ \"" << dir / "stray.conf"
                                    << "\" ] } ]\n";
  std::ofstream(dir / "nodefault.conf") << "pcm.bench { type null }\n";
  std::ofstream(dir / "string.conf") << "pcm \"foo\"\n";
  std::ofstream(dir / "number.conf") << "pcm 5\n";
  struct Case {
    std::string config;
    std::string reason;
  } cases[] = {
      {"/dev/null", "defines no sound device"},
      {dir / "broken.conf", "configuration cannot be read: " + dir / "broken.conf" + ", line 2, column "},
      {dir / "stray.conf", "configuration cannot be read: " + dir / "stray.conf" + ", line 4, column "},
      {dir / "loads.conf", "configuration cannot be read: " + dir / "stray.conf" + ", line 4, column "},
      {dir / "nodefault.conf", "defines no default sound device (pcm.default)"},
      {dir / "string.conf", "gives pcm a single value, not a list of devices"},
      {dir / "number.conf", "gives pcm a single value, not a list of devices"},
      {dir / "missing.conf", "ALSA_CONFIG_PATH names " + dir / "missing.conf" + ", which cannot be read: No such file"},
  };
  for (const auto& c : cases) {
    for (const std::string command : {"--live --seconds 1", "play --pulses 1", "--list-devices", "calibrate"}) {
      const Outcome run =
          test::RunProgram("ALSA_CONFIG_PATH=" + c.config + " " + ZIZOVEZ_MEASURE_BIN, command, dir / "run.err");
      EXPECT_EQ(run.status, 2) << c.config << " " << command << ": " << run.err;
      EXPECT_NE(run.err.find("no sound system is available"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
      std::istringstream lines(run.err);
      for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.rfind("zizovez-measure: ", 0), 0u) << line;
      }
    }
  }
  // A default device that leads nowhere: PortAudio's own reports of its
  // failed checks stay off the terminal; ours says what happened.
  std::ofstream(dir / "nowhere.conf") << "pcm.!default { type plug\n slave.pcm \"no_such_device\" }\n";
  const Outcome run = test::RunProgram("ALSA_CONFIG_PATH=" + dir / "nowhere.conf" + " " + ZIZOVEZ_MEASURE_BIN,
                                       "--live --seconds 1", dir / "run.err");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("zizovez-measure: waveInOpen: "), std::string::npos) << run.err;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("zizovez-measure: ", 0), 0u) << line;
}

TEST(LiveCapture, RecordingWhileMeasuringGivesTheSamePulsesLater) {
  test::TempDir dir;
  TestSignalOptions o;
  o.DelaysMs = {0.7, 2.2};
  o.Pulses = 8;
  o.IntervalMs = 200.0;
  o.NoiseRms = 0.01;
  FifoSoundCard card;
  card.Play(SignalBytes(GenerateTestSignal(o)));
  const Outcome live = Measure("--live --seconds 2 --record " + dir / "rec.wav", dir / "live.err");
  card.Stop();
  ASSERT_EQ(live.status, 0) << live.err;
  const Outcome later = Measure(dir / "rec.wav", dir / "file.err");
  EXPECT_EQ(later.status, 0) << later.err;
  EXPECT_EQ(later.out, live.out);
  EXPECT_NE(live.out.find("\n8,"), std::string::npos) << live.out;
}

TEST(LiveCapture, AFullDiskEndsTheRunWithTheRecordingValidToTheLastBlock) {
  test::TempDir dir;
  TestSignalOptions o;
  o.Pulses = 30;
  o.IntervalMs = 100.0;
  FifoSoundCard card;
  card.Play(SignalBytes(GenerateTestSignal(o)));
  // A file size limit of 60 KiB stands in for a disk that fills up.
  const Outcome live =
      test::RunProgram("bash -c 'ulimit -f 60; exec " + std::string(ZIZOVEZ_MEASURE_BIN) + " \"$@\"' --",
                       "--live --seconds 5 --record " + dir / "rec.wav", dir / "live.err");
  card.Stop();
  EXPECT_EQ(live.status, 2);
  const auto said = live.err.find("rec.wav: cannot write the recording: File too large; it ends after");
  EXPECT_NE(said, std::string::npos) << live.err;
  EXPECT_EQ(live.err.find("cannot write the recording", said + 40), std::string::npos) << "said once: " << live.err;

  Recording rec(dir / "rec.wav");
  std::array<std::uint8_t, BlockBytes> block;
  while (rec.Read(block.data(), BlockFrames) > 0) {
  }
  EXPECT_FALSE(rec.EndedEarly()) << "the header says what the file holds";
  EXPECT_GT(rec.FramesRead(), 0);
  EXPECT_EQ(rec.FramesRead() % BlockFrames, 0) << "whole blocks only";
  EXPECT_LT(rec.FramesRead() * 4, 60 * 1024);
  EXPECT_NE(live.err.find("ends after " + std::to_string(rec.FramesRead()) + " frames"), std::string::npos) << live.err;
  const Outcome later = Measure(dir / "rec.wav", dir / "file.err");
  EXPECT_EQ(later.out, live.out) << "the pulses measured live are the pulses in the file";
}

// A device is judged on its progress: one that stops delivering is reported
// as stalled within seconds, and the run stops within about a second of
// that whatever the device does; one whose clock runs a fifth slow is
// reported with the rate it has; one whose source ended is reported too.
// (What ALSA's file device does when its FIFO's writer goes away varies from
// run to run: it either delivers as fast as it is read, which the sound
// layer holds back and calls running free, or it stops, which is a stall.)
TEST(LiveCapture, AStalledOrSlowDeviceIsReportedAndTheRunStopsPromptly) {
  test::TempDir dir;
  struct Case {
    test::CardFault fault;
    const char* message;
    const char* orMessage;  // another report that is right for this fault
    double within;          // seconds
  } cases[] = {
      {{1.0, 2.0}, "the sound input stalled: no audio for 2 s after 2.", nullptr, 7.0},
      {{0.8, -1.0}, "frames a second, not 11025 (more than 5 % off)", nullptr, 18.0},
      {{1.0, -1.0, 2.0}, "its source ran free", "the sound input stalled: no audio for 2 s after", 7.0},
  };
  for (const auto& c : cases) {
    FifoSoundCard card;
    card.Play(std::vector<std::uint8_t>(BlockBytes), c.fault);
    const auto began = std::chrono::steady_clock::now();
    const Outcome run = Measure("--live --seconds 24 --format json", dir / "live.err");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    card.Stop();
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(run.err.find(c.message) != std::string::npos ||
                (c.orMessage != nullptr && run.err.find(c.orMessage) != std::string::npos))
        << run.err;
    EXPECT_LT(seconds, c.within) << run.err;
    EXPECT_NE(run.out.find("\"complete\":false"), std::string::npos);
    const auto rate = run.err.find("the sound input delivers ");
    if (c.fault.Speed != 1.0 && rate != std::string::npos) {
      const double measured = std::atof(run.err.c_str() + rate + 25);
      EXPECT_NEAR(measured, 11025 * c.fault.Speed, 0.05 * 11025) << "the rate it says is the rate it has";
    }
  }
}

// A source that holds audio from before the start (a FIFO filled ahead, and
// a feeder that catches up what it could not write) delivers it at once:
// that is no fault, neither running free nor a wrong rate, and nothing of
// it is lost.
TEST(LiveCapture, AudioHeldFromBeforeTheStartIsNoFault) {
  for (const int earlyMs : {1000, 5000}) {
    test::TempDir dir;
    TestSignalOptions o;
    o.Pulses = 80;
    o.IntervalMs = 250.0;
    FifoSoundCard card;
    card.Play(SignalBytes(GenerateTestSignal(o)));
    std::this_thread::sleep_for(std::chrono::milliseconds(earlyMs));
    const Outcome run = Measure("--live --seconds 12", dir / "live.err");
    card.Stop();
    EXPECT_EQ(run.status, 0) << earlyMs << " ms early: " << run.err;
    EXPECT_EQ(run.err.find("ran free"), std::string::npos) << earlyMs << " ms early: " << run.err;
    EXPECT_EQ(run.err.find("frames a second"), std::string::npos) << earlyMs << " ms early: " << run.err;
    EXPECT_EQ(run.err.find("lost"), std::string::npos) << earlyMs << " ms early: " << run.err;
    // Twelve seconds of audio from the first frame: 48 pulses, a quarter second apart.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1 + 48) << earlyMs << " ms early";
  }
}

// A reader that goes away ends a live run at once, with the summary and status 2.
TEST(LiveCapture, AClosedPipeEndsTheRunPromptly) {
  test::TempDir dir;
  TestSignalOptions o;
  o.Pulses = 40;
  o.IntervalMs = 100.0;
  FifoSoundCard card;
  card.Play(SignalBytes(GenerateTestSignal(o)));
  const auto began = std::chrono::steady_clock::now();
  const Outcome run = test::RunProgram("sh -c '{ " + std::string(ZIZOVEZ_MEASURE_BIN) + " --live --seconds 30 2>" +
                                           dir / "live.err" + "; echo $? > " + dir / "status" + "; } | head -n 3' --",
                                       "", dir / "sh.err");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  card.Stop();
  EXPECT_LT(seconds, 15.0) << "not the whole 30 s";
  EXPECT_EQ(Contents(dir / "status"), "2\n");
  const std::string err = Contents(dir / "live.err");
  EXPECT_NE(err.find("cannot write the rows to standard output: Broken pipe"), std::string::npos) << err;
  EXPECT_NE(err.find("all pulses: "), std::string::npos) << err;
}

TEST(LiveCapture, PlayedSignalArrivesSampleAligned) {
  test::TempDir dir;
  FifoSoundCard::UseOutputFile(dir / "out.conf", dir / "played.raw");
  const Outcome play = Measure("play --delay 1.0,2.5 --pulses 6 --interval 150", dir / "play.err");
  ASSERT_EQ(play.status, 0) << play.err;
  std::ifstream raw(dir / "played.raw", std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(raw)), {});
  ASSERT_GT(bytes.size(), 6u * 150 * 11 * 4);
  test::PulseList pulses;
  MeasureSession session(MeasureOptions{}, pulses);
  session.Feed(bytes);
  session.Finish();
  ASSERT_EQ(pulses.pulses.size(), 6u);
  for (std::size_t p = 0; p < 6; ++p) {
    // Clicks 10.5 and 27.1 frames after the trigger's frame (the delays count
    // from the step's instant, half a frame before it).
    EXPECT_EQ(pulses.pulses[p].PeakOffset, p % 2 == 0 ? 29 : 45) << "pulse " << p;
  }
}

TEST(LiveCapture, CtrlCStopsMeasuringAndPlayingCleanly) {
  test::TempDir dir;
  {
    FifoSoundCard card;
    TestSignalOptions o;
    o.Pulses = 40;
    card.Play(SignalBytes(GenerateTestSignal(o)));
#ifdef ZIZOVEZ_PLOT
    const std::string picture = " --plot " + dir / "live.png";
#else
    const std::string picture;
#endif
    EXPECT_EQ(test::InterruptAfter("--live" + picture, 2000, dir / "live.out", dir / "live.err"), 0)
        << Contents(dir / "live.err");
#ifdef ZIZOVEZ_PLOT
    EXPECT_TRUE(std::filesystem::exists(dir / "live.png")) << "the picture is drawn when Ctrl-C ends the run";
#endif
    EXPECT_NE(Contents(dir / "live.err").find("ok pulses: "), std::string::npos) << "the summary comes all the same";
    EXPECT_NE(Contents(dir / "live.out").find("\n1,"), std::string::npos);
  }
  // Playing for ever into a FIFO that is read at the pace of a sound card.
  const std::string fifo = dir / "played.fifo";
  mkfifo(fifo.c_str(), 0600);
  FifoSoundCard::UseOutputFile(dir / "out.conf", fifo);
  std::atomic<bool> reading{true};
  std::size_t received = 0;
  std::thread reader([&] {
    const int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    std::vector<char> chunk(4096);
    while (reading) {
      const ssize_t n = read(fd, chunk.data(), chunk.size());
      if (n > 0) received += static_cast<std::size_t>(n);
      std::this_thread::sleep_for(std::chrono::microseconds(1024LL * 1000000 / 11025));
    }
    close(fd);
  });
  const int status = test::InterruptAfter("play --forever", 1500, dir / "play.out", dir / "play.err");
  reading = false;
  reader.join();
  EXPECT_EQ(status, 0) << Contents(dir / "play.err");
  EXPECT_EQ(Contents(dir / "play.err"), "");
  EXPECT_GT(received, 4096u) << "it was playing";
}

// A closed terminal (SIGHUP) or a service manager (SIGTERM) ends a run as
// Ctrl-C does: the recording is finished under its name, the summary comes,
// and nothing is left beside it.
TEST(LiveCapture, HangupAndTerminateEndARunAsCtrlCDoes) {
  for (const int signal : {SIGHUP, SIGTERM}) {
    test::TempDir dir;
    FifoSoundCard card;
    TestSignalOptions o;
    o.Pulses = 40;
    card.Play(SignalBytes(GenerateTestSignal(o)));
    const int status =
        test::InterruptAfter("--live --record " + dir / "run.wav", 2000, dir / "live.out", dir / "live.err", signal);
    EXPECT_EQ(status, 0) << "signal " << signal << ": " << Contents(dir / "live.err");
    EXPECT_NE(Contents(dir / "live.err").find("ok pulses: "), std::string::npos) << "signal " << signal;
    EXPECT_GT(Recording(dir / "run.wav").DeclaredFrames(), 5000) << "signal " << signal;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "")) {
      EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path() << " was left";
    }
  }
}

// An output that takes nothing (a FIFO whose reader never reads, as a device
// held elsewhere) makes play and calibrate give up with the reason rather
// than hang, and Ctrl-C or SIGTERM ends play at once.
TEST(LiveCapture, PlayIntoABlockedOutputGivesUpOrStopsWhenAsked) {
  test::TempDir dir;
  const std::string fifo = dir / "held.fifo";
  mkfifo(fifo.c_str(), 0600);
  FifoSoundCard::UseOutputFile(dir / "out.conf", fifo);
  const int holder = open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // open, never read
  ASSERT_GE(holder, 0);
  const auto began = std::chrono::steady_clock::now();
  const test::Outcome given = test::RunProgram(ZIZOVEZ_MEASURE_BIN, "play --forever", dir / "play.err");
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(given.status, 2);
  EXPECT_NE(given.err.find("zizovez-measure: play: the sound output device took no audio"), std::string::npos)
      << given.err;
  EXPECT_LT(took, std::chrono::seconds(12));
  for (const int signal : {SIGINT, SIGTERM}) {
    const int status = test::InterruptAfter("play --forever", 1000, dir / "stop.out", dir / "stop.err", signal);
    EXPECT_NE(status, -1) << "signal " << signal << ": it had to be killed";
  }
  // calibrate plays through the same player: it gives up too, storing nothing.
  const auto calibrating = std::chrono::steady_clock::now();
  const test::Outcome calibrated = test::RunProgram("XDG_CONFIG_HOME=" + dir / "config " + ZIZOVEZ_MEASURE_BIN,
                                                    "calibrate --seconds 5", dir / "calibrate.err");
  EXPECT_EQ(calibrated.status, 2) << calibrated.err;
  EXPECT_NE(calibrated.err.find("the sound output device took no audio"), std::string::npos) << calibrated.err;
  EXPECT_NE(calibrated.err.find("nothing was stored"), std::string::npos) << calibrated.err;
  EXPECT_LT(std::chrono::steady_clock::now() - calibrating, std::chrono::seconds(15));
  EXPECT_FALSE(std::filesystem::exists(dir / "config/zizovez/calibration.ini"));
  close(holder);
}

}  // namespace
}  // namespace zizovez
