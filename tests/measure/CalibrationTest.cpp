// The calibration file: what a stored profile changes, and what it keeps.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/measure/TempDir.h"
#include "tools/measure/Calibration.h"

namespace zizovez {
namespace {

using test::TempDir;

// Reads the whole file in binary mode, so that the byte-order mark and each "\r\n" are kept and
// compared byte for byte with the expected text.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds a profile whose interval is the offset ± 0.01, so it always holds the offset. For
// example, 0.25 is written as "0.240000" and "0.260000", and -0.1 as "-0.110000" and "-0.090000".
CalibrationProfile Profile(const std::string& device, double offset) {
  CalibrationProfile p;
  p.Device = device;
  p.Output = "loop out";
  p.OffsetMs = offset;
  p.Ci95LowMs = offset - 0.01;
  p.Ci95HighMs = offset + 0.01;
  p.Pulses = 40;
  p.Date = "2026-12-13";
  p.Version = "1.01";
  return p;
}

// A file kept by hand: a byte-order mark, comments, unknown keys, Windows
// line ends and another card's profile with a line nobody can read.
const std::string HandKept =
    "\xEF\xBB\xBF# my cards\r\n"
    "[bench card]\n"
    "device = USB Audio  \n"
    "; measured with the short cable\n"
    "offset_ms = 0.5\n"
    "rack = 3\n"
    "pulses = 10\n"
    "\n"
    "[other]\r\n"
    "device = Old Card\r\n"
    "<<this line is nobody's>>\r\n"
    "offset_ms = 0.2\r\n";

// A stored profile whose device matches an existing section has its known keys rewritten where
// they stand, and its keys not yet present are added after the section's last line. Comments,
// unknown keys, blank lines and other sections stay as they were.
TEST(Calibration, StoringKeepsEveryLineItDoesNotOwn) {
  TempDir dir;
  const std::string path = dir / "calibration.ini";
  std::ofstream(path, std::ios::binary) << HandKept;
  std::string error;
  // The device as the sound system names it, blanks and all.
  ASSERT_TRUE(StoreProfile(path, Profile("  USB Audio", 0.25), error)) << error;
  EXPECT_EQ(Read(path),
            "\xEF\xBB\xBF# my cards\r\n"
            "[bench card]\n"
            "device = USB Audio\n"
            "; measured with the short cable\n"
            "offset_ms = 0.250000\n"
            "rack = 3\n"
            "pulses = 40\n"
            "output = loop out\n"
            "ci95_low_ms = 0.240000\n"
            "ci95_high_ms = 0.260000\n"
            "date = 2026-12-13\n"
            "version = 1.01\n"
            "\n"
            "[other]\r\n"
            "device = Old Card\r\n"
            "<<this line is nobody's>>\r\n"
            "offset_ms = 0.2\r\n");
  // The first store's result is kept so that the next check can prove a second store only appends
  // to it.
  const std::string before = Read(path);
  // No section names "New Card", so a new one is appended after a blank line; the expected text
  // calls it "[profile 3]".
  ASSERT_TRUE(StoreProfile(path, Profile("New Card", -0.1), error)) << error;
  const std::string after = Read(path);
  ASSERT_EQ(after.substr(0, before.size()), before);
  EXPECT_EQ(after.substr(before.size()),
            "\n[profile 3]\ndevice = New Card\noutput = loop out\noffset_ms = -0.100000\nci95_low_ms = -0.110000\n"
            "ci95_high_ms = -0.090000\npulses = 40\ndate = 2026-12-13\nversion = 1.01\n");

  std::vector<CalibrationProfile> profiles;
  std::vector<std::string> warnings;
  // The result is still Read although one line gives a warning. The "other" section yields no
  // profile, which leaves two.
  ASSERT_EQ(ReadProfiles(path, profiles, warnings, error), ProfileFile::Read);
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_TRUE(SameDevice(profiles[0].Device, " USB Audio "));
  EXPECT_DOUBLE_EQ(profiles[0].OffsetMs, 0.25);
  EXPECT_EQ(profiles[1].Device, "New Card");
  ASSERT_EQ(warnings.size(), 1u) << "only the broken line of the other card";
  EXPECT_NE(warnings[0].find(path + ":16: not a line of a calibration profile"), std::string::npos) << warnings[0];
}

TEST(Calibration, WhatCannotBeKeptOrTrustedIsRefused) {
  TempDir dir;
  std::string error;
  // The device's own profile has a line that cannot be read: nothing changes.
  const std::string broken = dir / "broken.ini";
  std::ofstream(broken) << HandKept;
  // Storing for the card whose own section holds the unreadable line fails, and the file stays
  // byte for byte as written.
  EXPECT_FALSE(StoreProfile(broken, Profile("Old Card", 1.0), error));
  EXPECT_NE(error.find(broken + ":11: the profile of \"Old Card\" has a line that cannot be read"), std::string::npos)
      << error;
  EXPECT_EQ(Read(broken), HandKept);
  // Not a file to read or rewrite: a FIFO (which must not hold the run) or a folder.
  const std::string fifo = dir / "fifo.ini";
  mkfifo(fifo.c_str(), 0600);
  std::filesystem::create_directory(dir / "folder.ini");
  // A FIFO and a folder are each refused for reading (Unreadable) and for storing, so neither is
  // opened as if it were a file.
  for (const std::string& path : {fifo, dir / "folder.ini"}) {
    std::vector<CalibrationProfile> profiles;
    std::vector<std::string> warnings;
    EXPECT_EQ(ReadProfiles(path, profiles, warnings, error), ProfileFile::Unreadable) << path;
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_FALSE(StoreProfile(path, Profile("USB Audio", 0.3), error)) << path;
    EXPECT_NE(error.find("so the profiles in it could not be kept"), std::string::npos) << error;
  }
  // Intervals that do not hold the offset, and names a line cannot hold.
  const std::string odd = dir / "odd.ini";
  // Section "a" has its bounds reversed, and section "b" has an interval that does not hold its
  // offset. Each gives one warning and no profile, and the whole read still counts as Read.
  std::ofstream(odd) << "[a]\ndevice = A\noffset_ms = 0.5\nci95_low_ms = 0.6\nci95_high_ms = 0.4\npulses = 9\n"
                        "[b]\ndevice = B\noffset_ms = 0.5\nci95_low_ms = 0.6\nci95_high_ms = 0.7\npulses = 9\n";
  std::vector<CalibrationProfile> profiles;
  std::vector<std::string> warnings;
  EXPECT_EQ(ReadProfiles(odd, profiles, warnings, error), ProfileFile::Read);
  EXPECT_TRUE(profiles.empty());
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find(odd + ":1: the profile's interval"), std::string::npos) << warnings[0];
  // A line end inside a device name would break the file's line format, so the store is refused.
  EXPECT_FALSE(StoreProfile(odd, Profile("Card\nwith a line end", 0.3), error));
  EXPECT_NE(error.find("control characters"), std::string::npos) << error;
  // A file that does not exist is reported as Missing, apart from Unreadable.
  EXPECT_EQ(ReadProfiles(dir / "none.ini", profiles, warnings, error), ProfileFile::Missing);
}

TEST(Calibration, NoFolderIsGuessedWhenTheEnvironmentNamesNone) {
  // HOME and XDG_CONFIG_HOME are saved so the process environment can be put back at the end.
  const char* home = std::getenv("HOME");
  const std::string kept = home != nullptr ? home : "";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string keptConfig = config != nullptr ? config : "";
  unsetenv("XDG_CONFIG_HOME");
  std::string error;
  // An unset, empty or relative HOME each give an empty path and the same error.
  for (const char* value : {static_cast<const char*>(nullptr), "", "relative/home"}) {
    if (value == nullptr) {
      unsetenv("HOME");
    } else {
      setenv("HOME", value, 1);
    }
    EXPECT_EQ(DefaultCalibrationFile(error), "") << (value ? value : "unset");
    EXPECT_NE(error.find("neither XDG_CONFIG_HOME nor HOME names a folder"), std::string::npos) << error;
  }
  // With XDG_CONFIG_HOME unset, an absolute HOME gives its ".config" folder.
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(DefaultCalibrationFile(error), "/home/someone/.config/zizovez/calibration.ini");
  if (home != nullptr)
    setenv("HOME", kept.c_str(), 1);
  else
    unsetenv("HOME");
  // XDG_CONFIG_HOME is only set back if it was set before; otherwise it stays unset.
  if (config != nullptr) setenv("XDG_CONFIG_HOME", keptConfig.c_str(), 1);
}

}  // namespace
}  // namespace zizovez
