// What the sound libraries print: PortAudio's reports of its own failed
// checks and ALSA's errors stay off the terminal, unless ZIZOVEZ_DEBUG=1 asks
// for them; ALSA's errors are kept, the latest few, for the thread that
// caused them.
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/AudioQuiet.h"

extern "C" void PaUtil_DebugPrint(const char* format, ...);

namespace {

// Opening a device no configuration defines: ALSA reports it as an error.
void OpenUnknownDevice(const std::string& name) {
  snd_pcm_t* pcm = nullptr;
  EXPECT_LT(snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, 0), 0) << name;
}

// In a process of its own, so that the mode is chosen there, the libraries
// report one failed check and one error each; "end" follows on stderr.
void ReportInChild(const char* debug) {
  if (debug != nullptr) {
    setenv("ZIZOVEZ_DEBUG", debug, 1);
  } else {
    unsetenv("ZIZOVEZ_DEBUG");
  }
  QuietAudioChatter();
  PaUtil_DebugPrint("Expression '%s' failed in 'pa_linux_alsa.c', line: %d\n", "err", 1);
  OpenUnknownDevice("zizovez_no_such_device");
  std::fprintf(stderr, "end");
  std::exit(0);
}

TEST(AudioQuiet, LibrariesPrintOnlyWhenDebugging) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* debug;  // ZIZOVEZ_DEBUG, or unset
    const char* stderrMatches;
  } cases[] = {
      {nullptr, "^end$"},
      {"0", "^end$"},
      {"1",
       "^Expression 'err' failed in 'pa_linux_alsa.c', line: 1\n"
       "ALSA lib .*Unknown PCM zizovez_no_such_device\nend$"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(ReportInChild(c.debug), testing::ExitedWithCode(0), c.stderrMatches)
        << (c.debug != nullptr ? c.debug : "unset");
  }
}

TEST(AudioQuiet, KeepsTheLatestAlsaErrorsOfEachThread) {
  QuietAudioChatter();
  const std::uint64_t mark = AlsaErrorMark();
  EXPECT_TRUE(AlsaErrorsSince(mark).empty());
  OpenUnknownDevice("zizovez_here");
  std::thread([] { OpenUnknownDevice("zizovez_elsewhere"); }).join();
  std::vector<std::string> kept = AlsaErrorsSince(mark);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(kept[0].find("Unknown PCM zizovez_here"), std::string::npos) << kept[0];

  // Many errors: only the latest few are kept, newest last.
  for (int i = 0; i < 100; ++i) OpenUnknownDevice("zizovez_" + std::to_string(i));
  kept = AlsaErrorsSince(mark);
  ASSERT_FALSE(kept.empty());
  EXPECT_LT(kept.size(), 100u);
  EXPECT_NE(kept.back().find("Unknown PCM zizovez_99"), std::string::npos) << kept.back();
  EXPECT_EQ(kept.front().find("zizovez_here"), std::string::npos) << "the oldest gone";
  EXPECT_TRUE(AlsaErrorsSince(AlsaErrorMark()).empty());
}

}  // namespace
