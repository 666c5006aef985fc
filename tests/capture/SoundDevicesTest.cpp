// Naming a sound device: by index or a part of its name, refused with the
// candidates when that is none or several, and with the part of the capture
// format a device cannot do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sound/SoundDevices.h"

namespace {

std::vector<SoundDevice> Bench() {
  const auto device = [](int index, const char* name, int in, int out, const char* capture, const char* play) {
    SoundDevice d;
    d.Index = index;
    d.HostApi = "ALSA";
    d.Name = name;
    d.InputChannels = in;
    d.OutputChannels = out;
    d.CaptureProblem = capture;
    d.PlayProblem = play;
    return d;
  };
  return {device(0, "HDA Intel PCH: ALC892 Analog (hw:0,0)", 2, 2, "", ""),
          device(1, "USB Audio CODEC: Audio (hw:1,0)", 2, 0, "", ""),
          device(2, "USB Audio Mono Mic (hw:2,0)", 1, 0, "it has 1 input channel(s); 2 are needed", ""),
          device(3, "HDMI 0 (hw:0,3)", 0, 8, "", "it cannot run at 11025 Hz"), device(4, "USB Audio", 2, 2, "", "")};
}

TEST(SoundDevices, ChosenByIndexOrNameOrRefusedSayingWhy) {
  struct Case {
    std::string wanted;
    bool input;
    int index;         // -1: refused
    std::string says;  // in the error
  } cases[] = {
      {"1", true, 1, ""},
      {"alc892", true, 0, ""},
      {"usb audio", true, 4, ""},  // the whole name wins over the names it is part of
      {"codec", true, 1, ""},
      {"usb", true, -1, "several input devices match \"usb\"; give one of:\n  1 \"USB Audio CODEC: Audio (hw:1,0)\""},
      {"firewire", true, -1, "no input device is \"firewire\"; give one of:\n  0 \"HDA"},
      {"3", true, -1, "no input device is \"3\""},  // an output only
      {"mono", true, -1,
       "input device 2 \"USB Audio Mono Mic (hw:2,0)\" cannot capture 16-bit stereo at 11025 Hz: "
       "it has 1 input channel(s); 2 are needed"},
      {"hdmi", false, -1, "cannot play 16-bit stereo at 11025 Hz: it cannot run at 11025 Hz"},
      {"codec", false, -1, "no output device is \"codec\""},
  };
  const std::vector<SoundDevice> devices = Bench();
  for (const Case& c : cases) {
    int index = -1;
    std::string error;
    const bool found = FindSoundDevice(devices, c.wanted, c.input, index, error);
    EXPECT_EQ(found, c.index >= 0) << c.wanted << ": " << error;
    if (found) {
      EXPECT_EQ(index, c.index) << c.wanted;
    } else {
      EXPECT_NE(error.find(c.says), std::string::npos) << c.wanted << ": " << error;
    }
  }
}

}  // namespace
