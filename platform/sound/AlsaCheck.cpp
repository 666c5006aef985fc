#include "platform/sound/AlsaCheck.h"

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <vector>

#include "platform/sound/AudioQuiet.h"

namespace {

// ALSA's reason for a configuration that does not load, from its error
// lines: the parser names the place ("NAME:LINE:COLUMN:WHAT", with a NAME
// that is often "_toplevel_" or empty), and the loader the file it was in
// ("FILE may be old or corrupted"). Empty when ALSA said nothing of either.
std::string LoadFailure(const std::vector<std::string>& errors) {
  static const std::regex place(R"(^(.*):([0-9]+):([0-9]+):(.*)$)");
  static const std::regex corrupted(R"(^(.+) may be old or corrupted)");
  std::string name, line, column, what, file;
  for (const std::string& error : errors) {
    std::smatch m;
    if (line.empty() && std::regex_search(error, m, place)) {
      name = m[1];
      line = m[2];
      column = m[3];
      what = m[4];
    } else if (file.empty() && std::regex_search(error, m, corrupted)) {
      file = m[1];
    }
  }
  if (!file.empty() && (name.empty() || name == "_toplevel_")) name = file;
  if (line.empty()) return file.empty() ? "" : file + " does not load";
  if (name.empty() || name == "_toplevel_") name = "a configuration file";
  return name + ", line " + line + ", column " + column + ": " + what;
}

}  // namespace

bool SoundConfigurationUsable(std::string& reason) {
  QuietAudioChatter();
  // A configuration named by the environment that is not there would read as
  // one that defines nothing.
  if (const char* named = std::getenv("ALSA_CONFIG_PATH"); named != nullptr) {
    const std::string paths = named;
    for (std::size_t at = 0; at <= paths.size();) {
      const std::size_t end = std::min(paths.find(':', at), paths.size());
      const std::string path = paths.substr(at, end - at);
      if (!path.empty() && access(path.c_str(), R_OK) != 0) {
        reason = "ALSA_CONFIG_PATH names " + path + ", which cannot be read: " + std::strerror(errno);
        return false;
      }
      at = end + 1;
    }
  }
  const std::uint64_t mark = AlsaErrorMark();
  const int loaded = snd_config_update();
  if (loaded < 0) {
    const std::string why = LoadFailure(AlsaErrorsSince(mark));
    reason = "the sound system's configuration cannot be read: " + (why.empty() ? snd_strerror(loaded) : why);
    return false;
  }
  snd_config_t* devices = nullptr;
  int count = 0;
  // Each node's type is checked before it is walked: the library asserts on
  // walking anything but a compound (a configuration saying `pcm "foo"`).
  if (snd_config != nullptr && snd_config_search(snd_config, "pcm", &devices) >= 0 &&
      snd_config_get_type(devices) == SND_CONFIG_TYPE_COMPOUND) {
    snd_config_iterator_t i;
    snd_config_iterator_t next;
    snd_config_for_each(i, next, devices)++ count;
  }
  if (count == 0) {
    reason = devices != nullptr && snd_config_get_type(devices) != SND_CONFIG_TYPE_COMPOUND
                 ? "the sound system's configuration gives pcm a single value, not a list of devices"
                 : "the sound system's configuration defines no sound device";
    return false;
  }
  // PortAudio's ALSA host aborts without a default device.
  snd_config_t* fallback = nullptr;
  if (snd_config_search(devices, "default", &fallback) < 0) {
    reason = "the sound system's configuration defines no default sound device (pcm.default)";
    return false;
  }
  return true;
}
