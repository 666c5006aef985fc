// Calibration profiles: a sound card's own delay between its trigger path and
// its audio path, measured once by `calibrate` and kept per device in an INI
// file, to be taken off the delays measured through that card.
#pragma once

#include <string>
#include <vector>

namespace zizovez {

struct CalibrationProfile {
  std::string Device;  // the input device's name, without blanks around it
  std::string Output;  // the output device's name it was measured with
  double OffsetMs = 0.0;
  double Ci95LowMs = 0.0;
  double Ci95HighMs = 0.0;
  long long Pulses = 0;
  std::string Date;     // ISO 8601, UTC
  std::string Version;  // of the program that measured it
};

// $XDG_CONFIG_HOME/zizovez/calibration.ini, or ~/.config/zizovez/calibration.ini;
// empty, with `error` saying why, when neither names a folder.
std::string DefaultCalibrationFile(std::string& error);

// Whether two device names are the same device: blanks around them aside.
bool SameDevice(const std::string& a, const std::string& b);

enum class ProfileFile { Missing, Read, Unreadable };

// The profiles in `path`. Missing when it does not exist; Unreadable, with
// `error` saying why, when it cannot be read or is not a regular file of a
// sensible size. Lines that are not part of a profile, and profiles with a
// field missing or out of range, are left out, each with a warning naming
// the file and line in `warnings`.
ProfileFile ReadProfiles(const std::string& path, std::vector<CalibrationProfile>& profiles,
                         std::vector<std::string>& warnings, std::string& error);

// Stores `profile` in `path`: the fields of the device's profile are
// rewritten where they stand, or a new profile is added at the end; every
// other line (other profiles, unknown keys, comments) is kept byte for byte.
// Refuses, changing nothing, when the file cannot be read or the device's
// profile has a line it cannot read. The file is written beside and renamed,
// so that a failure leaves the old one whole. False, with `error` saying why.
// With `check` it only tells whether storing would succeed.
bool StoreProfile(const std::string& path, const CalibrationProfile& profile, std::string& error, bool check = false);

}  // namespace zizovez
