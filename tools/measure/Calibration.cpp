/*
 * Reads and rewrites the calibration INI file. ReadAll loads the bytes after checking the file's
 * type and size, and Parse splits them into lines and sections, noting for each section its keys,
 * the line index of each key and its first unreadable line. ReadProfiles turns each clean section
 * into a profile once its numbers pass range checks. StoreProfile parses the same way, finds the
 * device's section with SameDevice, and either overwrites only that section's field lines in the
 * kept line list or appends a new section, then writes the whole text back. With `check` set it
 * stops after the read, the section test and making the folders, so a caller can test the target
 * before measuring.
 */
#include "tools/measure/Calibration.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/TargetFile.h"

namespace zizovez {
namespace {

// Strips spaces, tabs and carriage returns from both ends, and an all-blank text gives empty. For
// example, " a b\r" has first = 1 and last = 3, so it gives substr(1, 3) = "a b".
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The whole text must be consumed, so "12.5ms" fails because end stops at 'm'. errno is cleared
// first so that an older value is not taken for overflow. Empty text is refused even though strtod
// returns 0 for it, and ERANGE, infinity and NaN are refused too.
bool Number(const std::string& text, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end != nullptr && *end == '\0' && errno == 0 && std::isfinite(value);
}

// Makes `path`'s folder and those above it.
bool MakeFolders(const std::string& path, std::string& error) {
  // Starts searching at index 1 so that the leading slash of an absolute path gives no empty
  // folder name. Only prefixes ending before a slash are made, never the last part: "/h/u/z/c.ini"
  // makes "/h", "/h/u" and "/h/u/z". A folder that already exists (EEXIST) is not an error.
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string folder = path.substr(0, at);
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
      error = "cannot make the folder " + folder + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// A calibration file is a few lines a device; anything this large is not one.
constexpr off_t MaxFileBytes = 1 << 20;
constexpr const char* Bom = "\xEF\xBB\xBF";

// The file's bytes; Missing, Read, or Unreadable with `error` saying why.
ProfileFile ReadAll(const std::string& path, std::string& text, std::string& error) {
  // Opened without waiting, so that a FIFO put in its place cannot hold the run.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // A path that does not exist, or that runs through a non-folder (ENOENT or ENOTDIR), is Missing.
  // Any other open failure is Unreadable.
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ProfileFile::Missing;
    error = std::strerror(errno);
    return ProfileFile::Unreadable;
  }
  struct stat file {};
  ProfileFile result = ProfileFile::Read;
  // fstat is called on the open descriptor, not on the path, so the checks apply to the very file
  // that was opened. Folders, FIFOs and devices are refused.
  if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
    error = "it is not a regular file";
    result = ProfileFile::Unreadable;
  } else if (file.st_size > MaxFileBytes) {
    error = "it is larger than 1 MiB, too large for a calibration file";
    result = ProfileFile::Unreadable;
  } else {
    // The buffer is sized from the stat. Reading stops when it is full, at end of file (0) or on
    // an error. resize(done) then drops whatever a file that shrank in the meantime did not
    // supply.
    text.resize(static_cast<std::size_t>(file.st_size));
    std::size_t done = 0;
    ssize_t n = 0;
    while (done < text.size() && (n = read(fd, text.data() + done, text.size() - done)) > 0)
      done += static_cast<std::size_t>(n);
    if (n < 0) {
      error = std::strerror(errno);
      result = ProfileFile::Unreadable;
    }
    text.resize(done);
  }
  // Reached on every path once open has succeeded, so the descriptor is never left open.
  close(fd);
  return result;
}

// A [section] and the lines up to the next one.
struct Section {
  // One-based, unlike the zero-based indexes in KeyLine, which point into Parsed::Lines.
  // StoreProfile relies on this when it uses Line - 1 as the header's index.
  int Line = 0;  // its header's line number, from 1
  std::map<std::string, std::string> Fields;
  std::map<std::string, std::size_t> KeyLine;  // where each key was last given
  // 0 means every line of the section was read.
  int BrokenLine = 0;                          // the first line it could not read
};

struct Parsed {
  // Lines stay exactly as read, including a trailing '\r' and the first line's Bom bytes, so lines
  // StoreProfile does not touch are written back unchanged.
  std::vector<std::string> Lines;  // as they are, without their line ends
  std::vector<Section> Sections;
};

// Splits on '\n' without making a final empty line. "a\nb\n" gives "a" and "b", and text without a
// final line end still yields its last line. Empty text gives no lines and no sections.
Parsed Parse(const std::string& text, const std::string& path, std::vector<std::string>& warnings) {
  Parsed p;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    p.Lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  for (std::size_t i = 0; i < p.Lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    std::string line = p.Lines[i];
    // The three Bom bytes are dropped only at the start of the first line, and only from the
    // working copy.
    if (i == 0 && line.starts_with(Bom)) line.erase(0, 3);
    const std::string t = Trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    // A section's bracketed name is never read; a section is identified by its device field.
    if (t.front() == '[' && t.back() == ']') {
      p.Sections.push_back(Section{number, {}, {}, 0});
      continue;
    }
    const auto equals = t.find('=');
    // A line outside any section is only warned about. Inside a section, the first such line marks
    // the whole section broken. A line holding a NUL byte counts as unreadable even if it has '='.
    if (p.Sections.empty() || equals == std::string::npos || line.find('\0') != std::string::npos) {
      warnings.push_back(path + ":" + std::to_string(number) + ": not a line of a calibration profile" +
                         (p.Sections.empty() ? "; it is ignored" : "; its profile is ignored"));
      if (!p.Sections.empty() && p.Sections.back().BrokenLine == 0) p.Sections.back().BrokenLine = number;
      continue;
    }
    const std::string key = Trim(t.substr(0, equals));
    // A repeated key keeps its last value, and KeyLine points to its last line. The earlier line
    // stays in Lines untouched. "key =" stores an empty value.
    p.Sections.back().Fields[key] = Trim(t.substr(equals + 1));
    p.Sections.back().KeyLine[key] = i;
  }
  return p;
}

// An absent key and an empty value both give "", so the checks that follow treat them alike.
std::string Field(const Section& s, const char* key) {
  const auto it = s.Fields.find(key);
  return it == s.Fields.end() ? std::string() : it->second;
}

// Where a profile file named through a symbolic link really lies: that file
// is the one to rewrite, and the link stays.
std::string Resolved(const std::string& path) {
  struct stat there {};
  // Only a path that is itself a symbolic link is resolved, and realpath follows the whole chain.
  // When realpath fails, for example on a link to nothing, the path is used as given.
  if (lstat(path.c_str(), &there) != 0 || !S_ISLNK(there.st_mode)) return path;
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string resolved = real;
  free(real);
  return resolved;
}

}  // namespace

std::string DefaultCalibrationFile(std::string& error) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Each variable counts only if it is an absolute path; an unset, empty or relative value falls
  // through. With XDG_CONFIG_HOME unset and HOME=/home/u, the result is
  // /home/u/.config/zizovez/calibration.ini.
  if (config != nullptr && config[0] == '/') return std::string(config) + "/zizovez/calibration.ini";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/zizovez/calibration.ini";
  error =
      "neither XDG_CONFIG_HOME nor HOME names a folder (an absolute path), so there is no place for the "
      "calibration profiles";
  return "";
}

// Only spaces, tabs and carriage returns at the ends are ignored; case and inner blanks still
// count.
bool SameDevice(const std::string& a, const std::string& b) { return Trim(a) == Trim(b); }

ProfileFile ReadProfiles(const std::string& path, std::vector<CalibrationProfile>& profiles,
                         std::vector<std::string>& warnings, std::string& error) {
  std::string text;
  const ProfileFile read = ReadAll(path, text, error);
  // Missing and Unreadable are passed on as they are, and `profiles` is left untouched.
  if (read != ProfileFile::Read) return read;
  const Parsed parsed = Parse(text, path, warnings);
  for (const Section& s : parsed.Sections) {
    // Broken sections are skipped without another warning, because Parse has already given one for
    // the line.
    if (s.BrokenLine != 0) continue;
    CalibrationProfile p;
    double pulses = 0.0;
    p.Device = Field(s, "device");
    p.Output = Field(s, "output");
    p.Date = Field(s, "date");
    p.Version = Field(s, "version");
    // The tests run in order and stop at the first failure. Keeping pulses below 1e15 makes the
    // later cast to long long fit.
    const bool numbers = !p.Device.empty() && Number(Field(s, "offset_ms"), p.OffsetMs) &&
                         std::fabs(p.OffsetMs) < 1000.0 && Number(Field(s, "ci95_low_ms"), p.Ci95LowMs) &&
                         Number(Field(s, "ci95_high_ms"), p.Ci95HighMs) && Number(Field(s, "pulses"), pulses) &&
                         pulses >= 1.0 && pulses < 1e15;
    if (!numbers) {
      warnings.push_back(path + ":" + std::to_string(s.Line) +
                         ": the profile lacks a device, or its offset_ms, ci95_low_ms, ci95_high_ms or pulses is "
                         "not a number in range; it is ignored");
      continue;
    }
    // Written as a negated conjunction, so any case in which the bounds do not enclose the offset
    // is refused.
    if (!(p.Ci95LowMs <= p.OffsetMs && p.OffsetMs <= p.Ci95HighMs)) {
      warnings.push_back(path + ":" + std::to_string(s.Line) +
                         ": the profile's interval (ci95_low_ms to ci95_high_ms) does not hold its offset_ms; it "
                         "is ignored");
      continue;
    }
    // Truncates, so "20.7" pulses is stored as 20. Every valid section for the same device is
    // kept, in file order.
    p.Pulses = static_cast<long long>(pulses);
    profiles.push_back(p);
  }
  return ProfileFile::Read;
}

bool StoreProfile(const std::string& path, const CalibrationProfile& profile, std::string& error, bool check) {
  const std::string device = Trim(profile.Device);
  for (const std::string& name : {profile.Device, profile.Output}) {
    // Runs on the untrimmed names, so a tab or carriage return at the edge is refused as well. A
    // newline would break the one-line-per-field format.
    if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; })) {
      error = "the device name \"" + name + "\" holds control characters, which a profile cannot keep";
      return false;
    }
  }
  const std::string target = Resolved(path);
  std::string text;
  std::string why;
  // A Missing file is acceptable: its empty text gives no lines, and a new file is built.
  if (ReadAll(target, text, why) == ProfileFile::Unreadable) {
    error = "cannot read " + target + " (" + why + "), so the profiles in it could not be kept";
    return false;
  }
  std::vector<std::string> ignored;
  // Warnings are dropped here. Only the first section whose device matches is rewritten; later
  // ones for the same device stay as they are.
  Parsed parsed = Parse(text, target, ignored);
  const Section* own = nullptr;
  for (const Section& s : parsed.Sections) {
    if (SameDevice(Field(s, "device"), device)) {
      own = &s;
      break;
    }
  }
  // ReadProfiles skips any section with a broken line, so a profile rewritten inside one would
  // still never be read back.
  if (own != nullptr && own->BrokenLine != 0) {
    error = target + ":" + std::to_string(own->BrokenLine) + ": the profile of \"" + device +
            "\" has a line that cannot be read; mend or remove it, then calibrate again";
    return false;
  }
  // Check mode makes the folders but writes no file.
  if (check) return MakeFolders(target, error);

  char numbers[4][32];
  std::snprintf(numbers[0], sizeof numbers[0], "%.6f", profile.OffsetMs);
  std::snprintf(numbers[1], sizeof numbers[1], "%.6f", profile.Ci95LowMs);
  std::snprintf(numbers[2], sizeof numbers[2], "%.6f", profile.Ci95HighMs);
  std::snprintf(numbers[3], sizeof numbers[3], "%lld", profile.Pulses);
  // This order is the order of the new lines. Device and output are trimmed, but date and version
  // are written as given.
  const std::pair<const char*, std::string> fields[] = {
      {"device", device},          {"output", Trim(profile.Output)}, {"offset_ms", numbers[0]},
      {"ci95_low_ms", numbers[1]}, {"ci95_high_ms", numbers[2]},     {"pulses", numbers[3]},
      {"date", profile.Date},      {"version", profile.Version},
  };
  std::vector<std::string>& lines = parsed.Lines;
  if (own != nullptr) {
    // Each field on its own line, where it stands; those it lacks after the last.
    std::size_t after = static_cast<std::size_t>(own->Line - 1);
    for (const auto& [key, line] : own->KeyLine) after = std::max(after, line);
    std::vector<std::string> added;
    for (const auto& [key, value] : fields) {
      const auto at = own->KeyLine.find(key);
      if (at != own->KeyLine.end()) {
        // The whole line is replaced in the "key = value" form, so that line's spacing and any
        // '\r' it had are lost.
        lines[at->second] = std::string(key) + " = " + value;
      } else {
        added.push_back(std::string(key) + " = " + value);
      }
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after + 1), added.begin(), added.end());
  } else {
    if (lines.empty()) {
      // Only a file with no lines at all, such as a new one, gets these two comment lines.
      lines = {"# Sound card calibrations of zizovez-measure: the card's own delay between its",
               "# trigger (right) and audio (left) paths, taken off what is measured through it."};
    }
    lines.push_back("");
    // The number only labels the section; it is not checked against existing names.
    lines.push_back("[profile " + std::to_string(parsed.Sections.size() + 1) + "]");
    for (const auto& [key, value] : fields) lines.push_back(std::string(key) + " = " + value);
  }
  std::string all;
  // Each line gets a "\n", so a file without a final line end gains one, and a '\r' kept at the
  // end of a line survives.
  for (const std::string& line : lines) all += line + "\n";
  // Made again here because a caller need not have run check mode first.
  if (!MakeFolders(target, error)) return false;
  if (!WriteWholeFile(target, all, why)) {
    error = "cannot write " + target + ": " + why;
    return false;
  }
  return true;
}

}  // namespace zizovez
