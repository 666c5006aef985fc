#include "AlsaCheck.h"

#include <alsa/asoundlib.h>

#include "AudioQuiet.h"

bool SoundConfigurationUsable(std::string& reason) {
  QuietAudioChatter();
  const int loaded = snd_config_update();
  if (loaded < 0) {
    reason = std::string("the sound system's configuration cannot be read: ") + snd_strerror(loaded);
    return false;
  }
  snd_config_t* devices = nullptr;
  int count = 0;
  if (snd_config != nullptr && snd_config_search(snd_config, "pcm", &devices) >= 0) {
    snd_config_iterator_t i;
    snd_config_iterator_t next;
    snd_config_for_each(i, next, devices) ++count;
  }
  if (count == 0) {
    reason = "the sound system's configuration defines no sound device";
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
