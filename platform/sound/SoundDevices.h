// The sound devices PortAudio sees, whether each can capture or play the
// capture format (16-bit stereo at 11025 Hz), and finding one by name or
// index.
#pragma once

#include <string>
#include <vector>

struct SoundDevice {
  int Index = -1;
  std::string HostApi;
  std::string Name;
  int InputChannels = 0;
  int OutputChannels = 0;
  bool DefaultInput = false;
  bool DefaultOutput = false;
  // Empty when the device can capture (play) the format; otherwise which
  // part it cannot do: channels, rate or sample width.
  std::string CaptureProblem;
  std::string PlayProblem;
};

// Keeps the sound system started while it lives, so that playing and
// recording from two threads start and end it only as far as they share it.
class SoundSystemHold {
 public:
  SoundSystemHold();
  ~SoundSystemHold();
  SoundSystemHold(const SoundSystemHold&) = delete;
  SoundSystemHold& operator=(const SoundSystemHold&) = delete;

 private:
  bool Started;
};

// Every device; false, with `error` saying why, when there is no sound system.
bool ListSoundDevices(std::vector<SoundDevice>& devices, std::string& error);

// The device `wanted` names for input (or output): its index, or a part of its
// name (case-insensitive; a whole name wins over parts). False, with `error`
// naming the candidates, when none or several match, and saying which part of
// the format it cannot do when it cannot.
bool FindSoundDevice(const std::vector<SoundDevice>& devices, const std::string& wanted, bool input, int& index,
                     std::string& error);
