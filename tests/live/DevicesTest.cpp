// Choosing sound devices by name or index, calibrating a looped-back card,
// and taking its offset off, through the real PortAudio/ALSA stack.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/live/LoopbackCard.h"
#include "tests/measure/RunProgram.h"
#include "tests/measure/TempDir.h"

namespace zizovez {
namespace {

using test::LoopbackCard;
using test::Outcome;
using test::RunProgram;
using test::TempDir;

// The env text goes before the binary on the command line, so variable assignments or an env -u
// apply to that run only. Standard error goes to a file in dir.
Outcome Measure(const TempDir& dir, const std::string& env, const std::string& args) {
  return RunProgram(env + " " + ZIZOVEZ_MEASURE_BIN, args, dir / "err");
}

// Gives the whole file as a string, or an empty string when it cannot be opened.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Matches only a whole line "key = number" that follows a newline. An absent key gives -999, which
// fails each bound the tests check.
double Field(const std::string& ini, const std::string& key) {
  std::smatch m;
  const std::regex line("\n" + key + " = ([-0-9.]+)\n");
  return std::regex_search(ini, m, line) ? std::stod(m[1]) : -999.0;
}

TEST(Devices, AreListedAndChosenByNameOrIndex) {
  // A card with no skew. Its device names are the ones looked for in the listing.
  LoopbackCard card(0);
  TempDir dir;
  const Outcome list = Measure(dir, "", "--list-devices");
  ASSERT_EQ(list.status, 0) << list.err;
  for (const char* name : {"zz_bench_one", "zz_bench_two", "zz_loop_in", "zz_loop_out"}) {
    EXPECT_NE(list.out.find(name), std::string::npos) << name << " in " << list.out;
  }
  const Outcome json = Measure(dir, "", "--list-devices --format json");
  ASSERT_EQ(json.status, 0);
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(json.out, m, std::regex("\\{\"index\":([0-9]+),\"host_api\":\"ALSA\",\"name\":\"zz_loop_in\"")))
      << json.out;
  // The index is taken from the listing so that the same device can be chosen by number below.
  const std::string index = m[1];
  EXPECT_NE(json.out.find("\"can_capture\":true"), std::string::npos);

  // "zz_bench" matches two devices and is refused. Upper case still finds zz_loop_in, and so does
  // its index. A second of noise gives status 1.
  struct Case {
    std::string device;
    int status;
    std::string says;  // on standard error (2) or in the JSON header (1: no pulse in noise)
  } cases[] = {
      {"zz_bench", 2, "several input devices match \"zz_bench\"; give one of:"},
      {"no such card", 2, "no input device is \"no such card\""},
      {"ZZ_LOOP_IN", 1, "\"source\":\"sound input \\\"zz_loop_in\\\"\""},
      {index, 1, "\"source\":\"sound input \\\"zz_loop_in\\\"\""},
  };
  for (const Case& c : cases) {
    const Outcome run =
        Measure(dir, "", "--live --seconds 1 --format json --calibration none --device '" + c.device + "'");
    EXPECT_EQ(run.status, c.status) << c.device << ": " << run.err;
    // Refusals are read from standard error, and runs that measure from the JSON on standard
    // output.
    EXPECT_NE((c.status == 2 ? run.err : run.out).find(c.says), std::string::npos)
        << c.device << ": " << run.out << run.err;
  }
  // The refusal for an ambiguous name lists each device it matched.
  const Outcome both = Measure(dir, "", "--live --seconds 1 --device zz_bench");
  EXPECT_NE(both.err.find("zz_bench_one"), std::string::npos);
  EXPECT_NE(both.err.find("zz_bench_two"), std::string::npos);
}

// The card returns the left channel 3 frames (0.272109 ms) later than the
// right: calibrate finds that within its interval, stores it, and a live run
// through the card takes it off.
TEST(Devices, CalibrateFindsTheCardsSkewAndLiveRunsTakeItOff) {
  // A skew of 3 frames at 11025 Hz is 3000 / 11025 ≈ 0.272109 ms, the truth below.
  LoopbackCard card(3);
  TempDir dir;
  // The profile goes into the temporary folder, so the user's own configuration is not touched.
  const std::string env = "XDG_CONFIG_HOME=" + dir / "config";
  const Outcome run = Measure(dir, env, "calibrate --device zz_loop_in --output-device zz_loop_out --seconds 6");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string ini = Read(dir / "config/zizovez/calibration.ini");
  const double truth = 3 * 1000.0 / 11025;
  EXPECT_NE(ini.find("\ndevice = zz_loop_in\n"), std::string::npos) << ini;
  EXPECT_LE(Field(ini, "ci95_low_ms"), truth) << ini;
  EXPECT_GE(Field(ini, "ci95_high_ms"), truth) << ini;
  EXPECT_NEAR(Field(ini, "offset_ms"), truth, 0.01) << ini;
  // At least 20 pulses must have gone into the profile.
  EXPECT_GE(Field(ini, "pulses"), 20) << ini;

  const Outcome live = Measure(dir, env, "--live --seconds 1 --format json --device zz_loop_in");
  EXPECT_NE(
      live.out.find("\"calibration\":\"profile of \\\"zz_loop_in\\\" in " + dir / "config/zizovez/calibration.ini"),
      std::string::npos)
      << live.out;
  // The stored offset, printed to six decimals as the JSON prints it. For example, 0.272109 gives
  // "offset_ms":0.272109, which the live run's output must contain.
  char offset[64];
  std::snprintf(offset, sizeof offset, "\"offset_ms\":%.6f,", Field(ini, "offset_ms"));
  EXPECT_NE(live.out.find(offset), std::string::npos) << live.out;
}

TEST(Devices, BadCalibrationsAreRefusedAndNothingIsStored) {
  TempDir dir;
  {
    // Unplugged after 2 s of audio.
    LoopbackCard card(3, 2.0);
    const std::string env = "XDG_CONFIG_HOME=" + dir / "config";
    const Outcome run = Measure(dir, env, "calibrate --device zz_loop_in --output-device zz_loop_out --seconds 6");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("nothing was stored"), std::string::npos) << run.err;
    // The failed calibration leaves no profile file behind.
    EXPECT_FALSE(std::ifstream(dir / "config/zizovez/calibration.ini").good());
  }
  LoopbackCard card(3);
  {
    // Where a profile cannot be stored, the card is not played at all.
    const std::string folder = dir / "unreadable";
    std::filesystem::create_directories(folder + "/zizovez/calibration.ini");
    struct Case {
      std::string env;
      std::string says;
    } cases[] = {
        {"XDG_CONFIG_HOME=/dev/null/config", "calibrate: cannot make the folder /dev/null/config"},
        {"env -u XDG_CONFIG_HOME -u HOME", "calibrate: neither XDG_CONFIG_HOME nor HOME names a folder"},
        {"XDG_CONFIG_HOME=" + folder,
         "calibrate: cannot read " + folder +
             "/zizovez/calibration.ini (it is not a "
             "regular file), so the profiles in it could not be kept; nothing was measured"},
    };
    // /dev/null is not a folder, so nothing can be made under it. Unsetting both variables leaves
    // no configuration folder. The folder named calibration.ini cannot be read as a profile file.
    // Each of these ends with status 2.
    for (const Case& c : cases) {
      const Outcome run = Measure(dir, c.env, "calibrate --device zz_loop_in --output-device zz_loop_out --seconds 5");
      EXPECT_EQ(run.status, 2) << c.env;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << c.env << ": " << run.err;
    }
    // A live run does not guess either: no profile folder, or a profile file
    // that cannot be read, is an error, not "no calibration".
    const struct {
      std::string env;
      std::string args;
      std::string says;
    } live[] = {
        {"env -u XDG_CONFIG_HOME -u HOME", "", "--calibration auto: neither XDG_CONFIG_HOME nor HOME names a folder"},
        {"XDG_CONFIG_HOME=" + folder, "",
         "--calibration auto: " + folder +
             "/zizovez/calibration.ini: cannot read it: "
             "it is not a regular file; give --calibration none to measure without"},
        {"", "--calibration " + dir / "missing.ini",
         "--calibration " + dir / "missing.ini: " + dir / "missing.ini: cannot read it: No such file or directory"},
    };
    // Each configuration fault is an error, status 2, for a live run too, and so is a named
    // calibration file that is missing.
    for (const auto& c : live) {
      const Outcome run = Measure(dir, c.env, "--live --seconds 1 --device zz_loop_in " + c.args);
      EXPECT_EQ(run.status, 2) << c.env << c.args;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << c.env << c.args << ": " << run.err;
    }
  }
  {
    // A profile file with a foreign line: warned about, by file and line, and ignored.
    const std::string folder = dir / "broken";
    std::filesystem::create_directories(folder + "/zizovez");
    // The third line, <html>, is not a line of a profile.
    std::ofstream(folder + "/zizovez/calibration.ini") << "[profile 1]\ndevice = zz_loop_in\n<html>\noffset_ms = 5\n";
    const Outcome run =
        Measure(dir, "XDG_CONFIG_HOME=" + folder, "--live --seconds 1 --format json --device zz_loop_in");
    EXPECT_NE(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(folder + "/zizovez/calibration.ini:3: not a line of a calibration profile"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("\"calibration\":\"none\""), std::string::npos) << run.out;
    // Given by name, the same file is refused: it holds no profile of zz_loop_in.
    const Outcome named =
        Measure(dir, "", "--live --seconds 1 --device zz_loop_in --calibration " + folder + "/zizovez/calibration.ini");
    EXPECT_EQ(named.status, 2);
    EXPECT_NE(named.err.find("it holds no profile of \"zz_loop_in\""), std::string::npos) << named.err;
  }
}

}  // namespace
}  // namespace zizovez
