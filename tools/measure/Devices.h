// zizovez-measure's use of sound devices: listing them, naming one, and the
// calibration of the card a live run measures through.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/sound/SoundDevices.h"
#include "tools/measure/Calibration.h"

namespace zizovez {

// Prints every device (text or JSON); 0, or 2 when there is no sound system.
int ListDevices(bool json);

// Every sound device; false, with the reason printed, when there is no sound system.
bool SoundDevicesOrSay(std::vector<SoundDevice>& devices);

// The index of the device `wanted` names for input (output) among
// `devices`; -1 for the default when `wanted` is empty. Also its name, for
// calibration profiles. False, with the reason printed after `option`, when
// it names none, several, or one that cannot do the capture format.
bool ChooseDevice(const std::vector<SoundDevice>& devices, const char* option, const std::string& wanted, bool input,
                  int& index, std::string& name);

struct CalibrateOptions {
  std::string Input;  // the devices asked for, by index or a part of the name; empty: the defaults
  std::string Output;
  double Seconds = 10.0;
};

// Plays the test signal on the output while recording the input (looped
// back by a cable), measures the card's own delay between trigger and audio
// paths, and stores it as the input device's profile. Once `asked` is set
// it stops and stores nothing.
int Calibrate(const CalibrateOptions& options, const std::atomic<bool>& asked);

// Which offset a live run through input `device` takes off: `choice` is
// auto (the device's stored profile, if any), none, or a profile file.
// False, with the reason printed, when a file asked for has no profile of it.
bool ChooseCalibration(const std::string& choice, const std::string& device, std::string& source, double& offsetMs);

}  // namespace zizovez
