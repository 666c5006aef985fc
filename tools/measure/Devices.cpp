/*
 * Handles zizovez-measure's sound device work: lists devices as a table or JSON, resolves a device
 * option to an index and a name, picks the calibration offset for a live run, and runs calibrate.
 * Calibrate first makes sure a profile could be stored, and only then plays a test signal on its
 * own thread. Meanwhile LiveCapture's callback feeds each block into a MeasureSession, and
 * FineDelays keeps the fine delay of every Ok pulse. The atomics stop, finished and asked decide
 * when recording ends. The result must pass a pulse count and an interval width test before
 * StoreProfile writes it. Calibrate returns 0 on success, 2 on failure and -1 when stopped by
 * `asked`.
 */
#include "tools/measure/Devices.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "capture/LiveCapture.h"
#include "engine/CaptureFormat.h"
#include "platform/sound/SoundDevices.h"
#include "reports/Version.h"
#include "reports/Writers.h"
#include "run/MeasureSession.h"
#include "signals/Player.h"
#include "signals/TestSignal.h"
#include "stats/Statistics.h"

namespace zizovez {
namespace {

// Prefix of every message printed to stderr.
constexpr const char* Program = "zizovez-measure";

// The click's delay after the trigger in the signal played for calibration:
// what comes back later than this is the card's own.
constexpr double CalibrationClickMs = 1.0;
// What a profile needs.
constexpr int MinCalibrationPulses = 20;
// Compared with the full width 2 × half, so the half-width may be at most 0.025 ms.
constexpr double MaxCalibrationInterval = 0.05;  // ms, the whole 95 % interval

// can_capture and can_play are true exactly when the matching problem text is empty, and an empty
// problem is written as JSON null.
std::string Json(const SoundDevice& d) {
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, ",\"input_channels\":%d,\"output_channels\":%d,", d.InputChannels,
                d.OutputChannels);
  const auto problem = [](const std::string& p) { return p.empty() ? std::string("null") : JsonString(p); };
  return "{\"index\":" + std::to_string(d.Index) + ",\"host_api\":" + JsonString(d.HostApi) +
         ",\"name\":" + JsonString(d.Name) + numbers +
         "\"can_capture\":" + (d.CaptureProblem.empty() ? "true" : "false") +
         ",\"capture_problem\":" + problem(d.CaptureProblem) +
         ",\"can_play\":" + (d.PlayProblem.empty() ? "true" : "false") + ",\"play_problem\":" + problem(d.PlayProblem) +
         ",\"default_input\":" + (d.DefaultInput ? "true" : "false") +
         ",\"default_output\":" + (d.DefaultOutput ? "true" : "false") + "}";
}

// Second precision in UTC, in the ISO 8601 form the profile's Date field expects. gmtime_r writes
// into a local struct tm.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Keeps only pulses flagged Ok, so the count Calibrate checks is the number of usable pulses, not
// the number played.
struct FineDelays : PulseSink {
  std::vector<double> Ms;
  void Pulse(const PulseRecord& p) override {
    if (p.Flag == PulseFlag::Ok) Ms.push_back(p.DelayFineMs);
  }
};

}  // namespace

int ListDevices(bool json) {
  std::vector<SoundDevice> devices;
  std::string error;
  if (!ListSoundDevices(devices, error)) {
    std::fprintf(stderr, "%s: --list-devices: %s\n", Program, error.c_str());
    return 2;
  }
  if (json) {
    std::string all = "{\"devices\":[";
    // The JSON objects are joined by commas; the first one has none in front.
    for (std::size_t i = 0; i < devices.size(); ++i) all += (i > 0 ? "," : "") + Json(devices[i]);
    std::printf("%s]}\n", all.c_str());
    return 0;
  }
  std::printf("%5s  %-12s %3s %3s  %-7s %-7s  %s\n", "index", "host API", "in", "out", "capture", "play", "name");
  for (const SoundDevice& d : devices) {
    std::string name = d.Name;
    if (d.DefaultInput) name += "  (default input)";
    if (d.DefaultOutput) name += "  (default output)";
    // "-" marks a device with no channels in that direction; otherwise yes or no depends on
    // whether a problem was reported.
    std::printf("%5d  %-12s %3d %3d  %-7s %-7s  %s\n", d.Index, d.HostApi.c_str(), d.InputChannels, d.OutputChannels,
                d.InputChannels == 0       ? "-"
                : d.CaptureProblem.empty() ? "yes"
                                           : "no",
                d.OutputChannels == 0   ? "-"
                : d.PlayProblem.empty() ? "yes"
                                        : "no",
                name.c_str());
  }
  std::printf("capture, play: whether the device can do 16-bit stereo at 11025 Hz\n");
  return 0;
}

bool SoundDevicesOrSay(std::vector<SoundDevice>& devices) {
  std::string error;
  if (ListSoundDevices(devices, error)) return true;
  std::fprintf(stderr, "%s: %s\n", Program, error.c_str());
  return false;
}

// With nothing asked for, index stays -1 and the name is that of the device flagged as default,
// the last one if several are flagged. If none is, a generic label is used, and a calibration
// profile is then stored under that label.
bool ChooseDevice(const std::vector<SoundDevice>& devices, const char* option, const std::string& wanted, bool input,
                  int& index, std::string& name) {
  index = -1;
  if (wanted.empty()) {
    for (const SoundDevice& d : devices) {
      if (input ? d.DefaultInput : d.DefaultOutput) name = d.Name;
    }
    if (name.empty()) name = input ? "default input" : "default output";
    return true;
  }
  std::string error;
  if (!FindSoundDevice(devices, wanted, input, index, error)) {
    std::fprintf(stderr, "%s: %s %s: %s\n", Program, option, wanted.c_str(), error.c_str());
    return false;
  }
  for (const SoundDevice& d : devices) {
    // The name shown and stored is the device's own, not the text the user typed.
    if (d.Index == index) name = d.Name;
  }
  return true;
}

bool ChooseCalibration(const std::string& choice, const std::string& device, std::string& source, double& offsetMs) {
  // Reset first, so every return that finds no profile leaves no offset in place.
  source = "none";
  offsetMs = 0.0;
  if (choice == "none") return true;
  std::string error;
  // Any choice other than "none" and "auto" is taken as a file path.
  const std::string file = choice == "auto" ? DefaultCalibrationFile(error) : choice;
  if (file.empty()) {
    std::fprintf(stderr, "%s: --calibration auto: %s; give --calibration FILE, or none\n", Program, error.c_str());
    return false;
  }
  std::vector<std::string> warnings;
  std::vector<CalibrationProfile> profiles;
  const ProfileFile read = ReadProfiles(file, profiles, warnings, error);
  for (const std::string& w : warnings) std::fprintf(stderr, "%s: warning: %s\n", Program, w.c_str());
  // No stored profile is no calibration; one that cannot be read is not.
  if (read == ProfileFile::Missing && choice == "auto") return true;
  // An explicitly named file that is missing fails with the ENOENT message; an Unreadable file
  // fails whichever way it was chosen.
  if (read != ProfileFile::Read) {
    std::fprintf(stderr, "%s: --calibration %s: %s: cannot read it: %s%s\n", Program, choice.c_str(), file.c_str(),
                 read == ProfileFile::Missing ? std::strerror(ENOENT) : error.c_str(),
                 choice == "auto" ? "; give --calibration none to measure without" : "");
    return false;
  }
  for (const CalibrationProfile& p : profiles) {
    // The first matching profile in file order is used.
    if (SameDevice(p.Device, device)) {
      source = "profile of \"" + p.Device + "\" in " + file + " (" + p.Date + ")";
      offsetMs = p.OffsetMs;
      return true;
    }
  }
  // With auto, a file that lacks this device's profile means measuring without calibration. A file
  // named outright must hold it.
  if (choice == "auto") return true;
  std::fprintf(stderr, "%s: --calibration %s: it holds no profile of \"%s\"%s\n", Program, file.c_str(), device.c_str(),
               profiles.empty() ? " (no usable profile at all)" : "");
  return false;
}

int Calibrate(const CalibrateOptions& o, const std::atomic<bool>& asked) {
  int input = -1, output = -1;
  std::string inputName, outputName;
  std::vector<SoundDevice> devices;
  if (!SoundDevicesOrSay(devices) || !ChooseDevice(devices, "--device", o.Input, true, input, inputName) ||
      !ChooseDevice(devices, "--output-device", o.Output, false, output, outputName)) {
    return 2;
  }

  // Where the profile goes, and whether it can go there, before the card is played.
  std::string error;
  // The target and its folders are tested before anything plays. `named` carries only the names,
  // which is all the check needs.
  const std::string file = DefaultCalibrationFile(error);
  CalibrationProfile named;
  named.Device = inputName;
  named.Output = outputName;
  if (file.empty() || !StoreProfile(file, named, error, true)) {
    std::fprintf(stderr, "%s: calibrate: %s; nothing was measured\n", Program, error.c_str());
    return 2;
  }

  TestSignalOptions s;
  // One pulse every 250 ms for about o.Seconds, and at least one: 10 s gives 40 pulses, while 0.1
  // s gives lround(0.4) = 0, raised to 1.
  s.Pulses = std::max(1, static_cast<int>(std::lround(o.Seconds * 4.0)));
  s.IntervalMs = 250.0;
  s.DelaysMs = {CalibrationClickMs};
  const TestSignal signal = GenerateTestSignal(s);

  // Started here, before the player's thread and the capture start it too.
  const SoundSystemHold sound;
  // Declared after `sound`, and with `sound` before the thread and the capture, so the sound
  // system is released only after both are gone.
  FineDelays sink;
  MeasureSession session(MeasureOptions{}, sink);
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};  // the player is done, well or not
  bool played = false;
  std::string playError;
  std::thread player([&] {
    // `played` is written before `finished` is set, so the callback reads `played` only after it
    // has seen `finished` true. The main thread reads it after join.
    played = PlayTestSignal(signal, false, stop, playError, output);
    finished = true;
  });
  // Recording goes on until a second of audio after the playing ended (the
  // way back through the card), or the player failed; at most ten seconds
  // more than the signal lasts.
  std::int64_t after = -1;  // frames recorded since the player finished
  // `after` starts at 0 on the first block that sees the player finished, and that block's frames
  // count as well. Recording stops once SampleRate frames (one second) have come in since then, at
  // once if playing failed, or as soon as `asked` is set.
  LiveCapture capture([&](CaptureBlock block) {
    if (asked) stop = true;
    session.Feed(block);
    if (finished && after < 0) after = 0;
    if (after >= 0) after += static_cast<std::int64_t>(block.size() / FrameBytes);
    if (finished && (!played || after >= SampleRate)) stop = true;
    return true;
  });
  // A negative index leaves the capture on its default input.
  if (input >= 0) capture.UseDevice(input);
  const double longest = static_cast<double>(signal.Frames()) / SampleRate + 10.0;
  // Runs until `stop` is set or `longest` seconds have passed, the signal's length plus ten.
  const bool captured = capture.Run(longest, stop);
  session.Finish();
  // Set again so that the player halts too if the capture ended early, before join waits for it.
  stop = true;
  player.join();
  // Checked first, so an interrupted run never reports the failures that follow from it.
  if (asked) {
    std::fprintf(stderr, "%s: calibrate: stopped; nothing was stored\n", Program);
    return -1;
  }
  if (!played) {
    std::fprintf(stderr, "%s: calibrate: %s: %s; nothing was stored\n", Program, outputName.c_str(), playError.c_str());
    return 2;
  }
  // Less than a second recorded after playing means the capture hit its time limit or its input
  // stalled, so late pulses may be missing.
  if (!captured || after < SampleRate) {
    std::fprintf(stderr, "%s: calibrate: %s: the input stopped before the signal was through%s%s; nothing was stored\n",
                 Program, inputName.c_str(), capture.Stalled().empty() ? "" : ": ", capture.Stalled().c_str());
    return 2;
  }
  const std::vector<double>& d = sink.Ms;
  const auto n = static_cast<std::int64_t>(d.size());
  const DelaySummary summary = SummaryOf(d);
  const double mean = summary.Mean;
  // The half-width is taken from the summary's upper bound and is 0 when the summary has no
  // interval.
  const double half = summary.HasInterval ? summary.Ci95High - summary.Mean : 0.0;
  CalibrationProfile profile;
  profile.Device = inputName;
  profile.Output = outputName;
  // The card's own share is what exceeds the 1 ms click delay: a mean of 1.012 ms gives an offset
  // of 0.012 ms, with the interval laid evenly around it.
  profile.OffsetMs = mean - CalibrationClickMs;
  profile.Ci95LowMs = profile.OffsetMs - half;
  profile.Ci95HighMs = profile.OffsetMs + half;
  profile.Pulses = n;
  profile.Date = Today();
  profile.Version = Version;
  char measured[200];
  std::snprintf(measured, sizeof measured, "offset %.6f ms, 95 %% interval [%.6f, %.6f] ms, from %lld ok pulses",
                profile.OffsetMs, profile.Ci95LowMs, profile.Ci95HighMs, static_cast<long long>(n));
  if (n < MinCalibrationPulses) {
    std::fprintf(stderr,
                 "%s: calibrate: %s: only %lld ok pulses came back (%d are needed): is the output looped back to "
                 "both inputs? Nothing was stored\n",
                 Program, inputName.c_str(), static_cast<long long>(n), MinCalibrationPulses);
    return 2;
  }
  // Written as a negation so that a NaN half-width is refused as well. A half-width of 0.03 gives
  // a width of 0.06, which is over 0.05 and so refused.
  if (!(2.0 * half <= MaxCalibrationInterval)) {
    std::fprintf(stderr,
                 "%s: calibrate: %s: %s; the interval is wider than %.2f ms, too noisy to calibrate with. "
                 "Nothing was stored\n",
                 Program, inputName.c_str(), measured, MaxCalibrationInterval);
    return 2;
  }
  // The full store can still fail here even though the earlier check passed; the measured figures
  // are printed so that they are not lost.
  if (!StoreProfile(file, profile, error)) {
    std::fprintf(stderr, "%s: calibrate: %s: %s, but it was not stored: %s\n", Program, inputName.c_str(), measured,
                 error.c_str());
    return 2;
  }
  std::printf("%s: %s; stored in %s\n", inputName.c_str(), measured, file.c_str());
  return 0;
}

}  // namespace zizovez
