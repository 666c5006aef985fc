// Whether the sound system's configuration can be used at all. PortAudio's
// ALSA host aborts the program on a configuration that defines no devices
// and prints its own lines on one that does not load, so this is asked
// before PortAudio starts.
#pragma once

#include <string>

// False, with `reason` saying why in the user's words, when the
// configuration does not load, or defines no sound device or no default one.
bool SoundConfigurationUsable(std::string& reason);
