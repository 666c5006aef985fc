// Calibration profiles: a sound card's own delay between its trigger path and
// its audio path, measured once by `calibrate` and kept per device in an INI
// file, to be taken off the delays measured through that card.
#pragma once

#include <string>
#include <vector>

namespace zizovez {

struct CalibrationProfile {
  std::string Device;      // the input device's name
  std::string Output;      // the output device's name it was measured with
  double OffsetMs = 0.0;
  double Ci95LowMs = 0.0;
  double Ci95HighMs = 0.0;
  long long Pulses = 0;
  std::string Date;        // ISO 8601, UTC
  std::string Version;     // of the program that measured it
};

// $XDG_CONFIG_HOME/zizovez/calibration.ini, or ~/.config/zizovez/calibration.ini.
std::string DefaultCalibrationFile();

// The profiles in `path` (none when it does not exist). Lines that are not
// part of a profile, and profiles with a field missing or out of range, are
// ignored, each with a warning naming the file and line in `warnings`.
std::vector<CalibrationProfile> ReadProfiles(const std::string& path, std::vector<std::string>& warnings);

// Stores `profile` in `path`, replacing the device's earlier one and keeping
// the others; the file is written beside and renamed, so that a failure
// leaves the old one whole. False, with `error` saying why.
bool StoreProfile(const std::string& path, const CalibrationProfile& profile, std::string& error);

}  // namespace zizovez
