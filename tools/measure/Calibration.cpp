#include "Calibration.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace zizovez {
namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool Number(const std::string& text, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end != nullptr && *end == '\0' && errno == 0 && std::isfinite(value);
}

// Makes `path`'s folder and those above it.
bool MakeFolders(const std::string& path, std::string& error) {
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string folder = path.substr(0, at);
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
      error = "cannot make the folder " + folder + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace

std::string DefaultCalibrationFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/zizovez/calibration.ini";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/zizovez/calibration.ini";
}

std::vector<CalibrationProfile> ReadProfiles(const std::string& path, std::vector<std::string>& warnings) {
  std::vector<CalibrationProfile> profiles;
  std::ifstream in(path);
  if (!in) return profiles;
  struct Pending {
    std::map<std::string, std::string> Fields;
    int Line = 0;
    bool Broken = false;
  };
  std::vector<Pending> sections;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string text = Trim(line);
    const auto warn = [&](const std::string& why) {
      warnings.push_back(path + ":" + std::to_string(number) + ": " + why + "; its profile is ignored");
    };
    if (text.empty() || text[0] == '#' || text[0] == ';') continue;
    if (text.front() == '[' && text.back() == ']') {
      sections.push_back(Pending{{}, number, false});
      continue;
    }
    const auto equals = text.find('=');
    if (sections.empty() || equals == std::string::npos || line.find('\0') != std::string::npos) {
      warn("not a line of a calibration profile");
      if (!sections.empty()) sections.back().Broken = true;
      continue;
    }
    sections.back().Fields[Trim(text.substr(0, equals))] = Trim(text.substr(equals + 1));
  }
  for (const Pending& s : sections) {
    if (s.Broken) continue;
    CalibrationProfile p;
    double pulses = 0.0;
    const auto get = [&](const char* key) {
      const auto it = s.Fields.find(key);
      return it == s.Fields.end() ? std::string() : it->second;
    };
    p.Device = get("device");
    p.Output = get("output");
    p.Date = get("date");
    p.Version = get("version");
    const bool usable = !p.Device.empty() && Number(get("offset_ms"), p.OffsetMs) && std::fabs(p.OffsetMs) < 1000.0 &&
                        Number(get("ci95_low_ms"), p.Ci95LowMs) && Number(get("ci95_high_ms"), p.Ci95HighMs) &&
                        Number(get("pulses"), pulses) && pulses >= 1.0 && pulses < 1e15;
    if (!usable) {
      warnings.push_back(path + ":" + std::to_string(s.Line) +
                         ": the profile lacks a device, or its offset_ms, ci95_low_ms, ci95_high_ms or pulses is "
                         "not a number in range; it is ignored");
      continue;
    }
    p.Pulses = static_cast<long long>(pulses);
    profiles.push_back(p);
  }
  return profiles;
}

bool StoreProfile(const std::string& path, const CalibrationProfile& profile, std::string& error) {
  if (!MakeFolders(path, error)) return false;
  std::vector<std::string> ignored;
  std::vector<CalibrationProfile> profiles = ReadProfiles(path, ignored);
  bool replaced = false;
  for (CalibrationProfile& p : profiles) {
    if (p.Device == profile.Device) {
      p = profile;
      replaced = true;
    }
  }
  if (!replaced) profiles.push_back(profile);
  std::ostringstream text;
  text << "# Sound card calibrations of zizovez-measure: the card's own delay between its\n"
          "# trigger (right) and audio (left) paths, taken off what is measured through it.\n";
  int n = 0;
  for (const CalibrationProfile& p : profiles) {
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "offset_ms = %.6f\nci95_low_ms = %.6f\nci95_high_ms = %.6f\npulses = %lld\n",
                  p.OffsetMs, p.Ci95LowMs, p.Ci95HighMs, p.Pulses);
    text << "\n[profile " << ++n << "]\ndevice = " << p.Device << "\noutput = " << p.Output << "\n"
         << numbers << "date = " << p.Date << "\nversion = " << p.Version << "\n";
  }
  const std::string partial = path + ".partial";
  std::FILE* out = std::fopen(partial.c_str(), "w");
  if (out == nullptr) {
    error = "cannot write " + partial + ": " + std::strerror(errno);
    return false;
  }
  const std::string all = text.str();
  const bool written = std::fwrite(all.data(), 1, all.size(), out) == all.size();
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed || std::rename(partial.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    unlink(partial.c_str());
    return false;
  }
  return true;
}

}  // namespace zizovez
