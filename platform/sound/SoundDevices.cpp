/*
 * Lists PortAudio's devices as SoundDevice records, probing each one in both directions for 16-bit
 * stereo at the capture rate, and picks one for a direction by index or name. ListSoundDevices
 * starts PortAudio and ends it before it returns, so its records outlive the sound system.
 * FindSoundDevice works only from that list. SoundSystemHold keeps PortAudio started for its own
 * lifetime.
 */
#include "platform/sound/SoundDevices.h"

#include <portaudio.h>

#include "platform/sound/PortAudioLife.h"

#include <algorithm>
#include <cctype>

#include "engine/CaptureFormat.h"
#include "platform/sound/AlsaCheck.h"
#include "platform/sound/AudioQuiet.h"

// The destructor ends PortAudio only if this hold's own start succeeded.
SoundSystemHold::SoundSystemHold() : Started(StartPortAudio() == paNoError) {}

SoundSystemHold::~SoundSystemHold() {
  if (Started) EndPortAudio();
}

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Which part of 16-bit stereo at 11025 Hz the device cannot do in one
// direction; empty when it can.
std::string FormatProblem(int index, const PaDeviceInfo& info, bool input) {
  const int channels = input ? info.maxInputChannels : info.maxOutputChannels;
  const char* way = input ? "input" : "output";
  // Too few channels is reported before any format probe, with the count the device has.
  if (channels < zizovez::Channels) {
    return "it has " + std::to_string(channels) + " " + way + " channel(s); 2 are needed";
  }
  PaStreamParameters params{};
  params.device = index;
  params.channelCount = zizovez::Channels;
  params.suggestedLatency = input ? info.defaultLowInputLatency : info.defaultLowOutputLatency;
  // Reuses the same parameters and changes only the sample format; they go in the input or the
  // output slot, and the other slot is null.
  const auto supported = [&](PaSampleFormat format) {
    params.sampleFormat = format;
    return Pa_IsFormatSupported(input ? &params : nullptr, input ? nullptr : &params, zizovez::SampleRate) ==
           paFormatIsSupported;
  };
  if (supported(paInt16)) return "";
  // The other sample formats are tried only to tell the rate apart from the width. For example, a
  // device that does float32 at the rate but not int16 is told it cannot give 16-bit samples.
  if (!supported(paFloat32) && !supported(paInt32) && !supported(paInt24)) {
    return "it cannot run at " + std::to_string(zizovez::SampleRate) + " Hz";
  }
  return "it cannot give 16-bit samples";
}

std::string Described(const SoundDevice& d) { return std::to_string(d.Index) + " \"" + d.Name + "\""; }

}  // namespace

bool ListSoundDevices(std::vector<SoundDevice>& devices, std::string& error) {
  devices.clear();
  std::string reason;
  // The configuration is checked before PortAudio is started, and its reason becomes part of the
  // error; devices stays empty on every failure.
  if (!SoundConfigurationUsable(reason)) {
    error = "no sound system is available (" + reason + ")";
    return false;
  }
  QuietAudioChatter();
  if (const PaError e = StartPortAudio()) {
    error = std::string("no sound system is available (PortAudio: ") + Pa_GetErrorText(e) + ")";
    return false;
  }
  const PaDeviceIndex count = Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    // Null entries are skipped, so Index keeps PortAudio's numbering and can differ from the
    // position in devices.
    if (info == nullptr) continue;
    SoundDevice d;
    d.Index = i;
    const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
    d.HostApi = host != nullptr && host->name != nullptr ? host->name : "?";
    d.Name = info->name != nullptr ? info->name : "";
    d.InputChannels = info->maxInputChannels;
    d.OutputChannels = info->maxOutputChannels;
    d.DefaultInput = i == Pa_GetDefaultInputDevice();
    d.DefaultOutput = i == Pa_GetDefaultOutputDevice();
    d.CaptureProblem = FormatProblem(i, *info, true);
    d.PlayProblem = FormatProblem(i, *info, false);
    devices.push_back(d);
  }
  // Pairs the StartPortAudio above on the success path.
  EndPortAudio();
  return true;
}

bool FindSoundDevice(const std::vector<SoundDevice>& devices, const std::string& wanted, bool input, int& index,
                     std::string& error) {
  const char* way = input ? "input" : "output";
  std::vector<const SoundDevice*> candidates;
  for (const SoundDevice& d : devices) {
    // Only devices with channels in the requested direction can match; whether the chosen one can
    // do the format is checked last.
    if ((input ? d.InputChannels : d.OutputChannels) > 0) candidates.push_back(&d);
  }
  std::vector<const SoundDevice*> matches;
  // An all-digit string is compared only as an index, never as a name; "012" does not match index
  // 12.
  const bool number =
      !wanted.empty() && std::all_of(wanted.begin(), wanted.end(), [](unsigned char c) { return std::isdigit(c); });
  for (const SoundDevice* d : candidates) {
    if (number ? std::to_string(d->Index) == wanted : Lower(d->Name) == Lower(wanted)) matches.push_back(d);
  }
  // The substring search runs only when no whole name matched. For example, "usb" with "USB" and
  // "USB Mic" picks "USB" alone.
  if (matches.empty() && !number) {
    for (const SoundDevice* d : candidates) {
      if (Lower(d->Name).find(Lower(wanted)) != std::string::npos) matches.push_back(d);
    }
  }
  if (matches.size() != 1) {
    // With no match, every candidate is listed; with several, only the matches are.
    const std::vector<const SoundDevice*>& listed = matches.empty() ? candidates : matches;
    error = matches.empty() ? std::string("no ") + way + " device is \"" + wanted + "\""
                            : std::string("several ") + way + " devices match \"" + wanted + "\"";
    error += listed.empty() ? std::string("; there is no ") + way + " device" : "; give one of:";
    for (const SoundDevice* d : listed) error += "\n  " + Described(*d);
    return false;
  }
  const SoundDevice& d = *matches.front();
  const std::string& problem = input ? d.CaptureProblem : d.PlayProblem;
  if (!problem.empty()) {
    error = std::string(way) + " device " + Described(d) + " cannot " + (input ? "capture" : "play") +
            " 16-bit stereo at 11025 Hz: " + problem;
    return false;
  }
  index = d.Index;
  return true;
}
