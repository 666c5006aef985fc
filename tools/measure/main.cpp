// zizovez-measure: the delay measurement of the Zizovez window, run over a
// recording or the live sound input, for measuring at the bench later or
// testing receivers in a script; and test signals to check it with.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "capture/LiveCapture.h"
#include "files/TargetFile.h"
#include "recordings/Recording.h"
#include "recordings/WavRecorder.h"
#include "reports/RunPicture.h"
#include "reports/Version.h"
#include "reports/Writers.h"
#include "run/MeasureRun.h"
#include "signals/Player.h"
#include "signals/TestSignal.h"
#include "tools/measure/Checks.h"
#include "tools/measure/Devices.h"
#include "tools/measure/ReadAhead.h"
#include "tools/measure/Selftest.h"
#include "tools/measure/StopSignals.h"
#include "ui/TraceGeometry.h"

#ifdef ZIZOVEZ_PLOT
#include "plot/RunFile.h"
#include "plot/RunPlot.h"
#endif

namespace {

using namespace zizovez;

// Every message on standard error begins with this name, and the version flag prints it before the
// version.
constexpr const char* Program = "zizovez-measure";

// CLI11 prints this text above the options for --help; nothing in this file reads its numbers. As
// a worked example of its formula, a peak_offset of 40 frames gives a delay_ms of (40 - 18) /
// 11.025 ≈ 1.995 ms.
constexpr const char* Description =
    "Measures the delay of a receiver in a recording, exactly as the Zizovez window\n"
    "does live: the right channel carries the trigger pulse, the left channel the\n"
    "receiver's audio. After every trigger the 300 Hz - 3 kHz envelope of the audio\n"
    "is followed for 59 frames (--window); the frame where it peaks, less the\n"
    "detector's lag of 18 frames, is the pulse's delay.\n"
    "\n"
    "The recording must be stereo at 11025 Hz (WAV, FLAC, AIFF or anything else\n"
    "libsndfile reads; samples are converted to 16 bits). Other rates are refused,\n"
    "not resampled: a resampler would reshape the trigger edge the measurement\n"
    "starts from. Measuring starts at the first frame, as if Start had been pressed\n"
    "before it; the start of the file is not taken for a trigger. With --live the\n"
    "default sound input is measured the same way, until Ctrl-C or --seconds.\n"
    "\n"
    "Output on standard output, one row per pulse as it is recorded (CSV with a\n"
    "header, or with --format json one JSON object per line and a closing summary\n"
    "object):\n"
    "  pulse          pulses counted so far, this one included\n"
    "  trigger_frame  0-based frame at which the pulse's trigger was detected\n"
    "  peak_offset    frames from the trigger to the envelope's peak\n"
    "  delay_ms       this pulse's delay, (peak_offset - 18) / 11.025 ms\n"
    "  mean_ms        the running mean delay, as the window shows it\n"
    "  time_s         the trigger's time, trigger_frame / 11025\n"
    "  peak_mag       the envelope at its peak (1.0: a full-scale in-band tone)\n"
    "  delay_fine_ms  the delay between frames, from the trigger's instant\n"
    "                 (trigger_fine_frame); for pulses with a sound trigger to the\n"
    "                 centre of the envelope of the raw audio around the pulse\n"
    "                 through an 81-tap complex filter (flat 600 Hz - 2.8 kHz, half\n"
    "                 at 450 Hz and 2.95 kHz; DC and mains hum, 50 or 60 Hz and\n"
    "                 harmonics to 250 Hz, 49 dB down), the time about which it is\n"
    "                 symmetric (independent of the tone's phase and pitch); for\n"
    "                 others, to a parabola through the logarithms of the\n"
    "                 detector's magnitudes at the peak and its two neighbours\n"
    "  flag           the first that applies, in this order: silent: no audio at all\n"
    "                 (the delay means nothing); faint: no real trigger edge (the\n"
    "                 trigger channel rose by less than 1 % of full scale, -40 dBFS,\n"
    "                 or does not step there from one steady level to another within\n"
    "                 3 ms); inverted: the trigger line looks the other way round,\n"
    "                 this edge ending a short pulse the other way (see TRIGGER);\n"
    "                 then from the filtered envelope: late: after the search, as\n"
    "                 far again, the envelope rises higher than in it and more than\n"
    "                 twice the level before the trigger (the pulse comes later than\n"
    "                 the search reaches); weak: the peak is not more than twice the\n"
    "                 largest envelope of 60 frames before the trigger (6 dB); edge:\n"
    "                 the peak is on the first or last frame searched, so the true\n"
    "                 delay may lie outside; multipeak: the envelope has a second,\n"
    "                 separate peak at least half the highest (an echo or a second\n"
    "                 path); clipped: the audio reaches full scale within the pulse;\n"
    "                 misshapen: the envelope's two halves differ by more than 4\n"
    "                 times what the noise before the trigger explains and by more\n"
    "                 than 2 % of it (speech, an echo merged with the burst), or it\n"
    "                 leans (the midpoint of its top, above 80 %, lies more than 0.15\n"
    "                 frames and 3 times the noise's spread from that of its foot,\n"
    "                 above 30 %: an AGC acting within it), or its width is 40 % off\n"
    "                 the median of the latest 31 ok pulses, or it has no centre to\n"
    "                 time; noisy:\n"
    "                 delay_sd_ms is more than 0.08 ms or cannot be told (a tone in\n"
    "                 the band, noise); ok: none of these\n"
    "  trigger_fine_frame  the trigger edge's instant in fractional frames: where it\n"
    "                 crosses half way from the level before it to the level after\n"
    "                 it, on the signal rebuilt between samples (trigger_frame when\n"
    "                 no edge could be timed)\n"
    "  rise_ms        the trigger edge's 10-90 % rise (empty, or null, when untimed)\n"
    "  delay_sd_ms    the standard deviation expected of delay_fine_ms from the\n"
    "                 noise and interference in the 128 frames (or more, for long\n"
    "                 searches) before the trigger: how far they would move the\n"
    "                 envelope's centre, with 0.005 frames for the timing's own\n"
    "                 error (empty, or null, when it could not be told)\n"
    "A summary for all pulses (of delay_ms) and for ok pulses alone (of their\n"
    "delay_fine_ms: count, mean with its 95 % interval, standard deviation, minimum,\n"
    "maximum, median, MAD, outliers), the\n"
    "drift of the ok pulses' delay in ms per hour, the steps in it, a histogram and\n"
    "what the trigger line showed go to standard error.\n"
    "\n"
    "TRIGGER: besides the window's detector, every edge of the trigger line is found\n"
    "(a step from one steady level to another within 3 ms, at least half as high as\n"
    "the recent edges; noise and mains hum make none). The summary says how many the\n"
    "window's detector passed over (JSON edges_missed); --trigger every-edge measures\n"
    "a pulse from each. --polarity falling measures from falling edges; an edge that\n"
    "ends a short pulse the other way is flagged inverted and the run names the option.\n"
    "\n"
    "Exit status: 0 when at least one pulse was ok and at least half of them were, 1\n"
    "when the run completed but no pulse was ok or fewer than half (the summary says\n"
    "why, and what to try; JSON trusted, not_trusted_because), 2 on errors\n"
    "(unreadable or unusable file, sound input failure, a recording that cannot be\n"
    "written, rows that cannot be written), 128 + N when\n"
    "signal N (Ctrl-C, SIGTERM, SIGHUP) stopped a command before its end; a live run\n"
    "ends on those as at the end of --seconds. A file that ends before its header\n"
    "says is measured as far as it goes, with a warning.";

// What a run writes besides its rows, and the calibration it takes off.
struct Outputs {
  // IsMember limits it to "csv" or "json" when parsing, and ForRun treats anything other than
  // "json" as CSV; --list-devices also reads it.
  std::string Format = "csv";
  bool Envelopes = false;  // JSON rows carry the envelopes
  bool Header = false;     // CSV begins with the run's header as # lines
  std::string Plot;        // a picture of the run, if given
  // Left default-constructed unless main fills it from --offset or MeasureLive fills it from a
  // calibration profile.
  Calibration Calibrated;

  // The four values go to RunOutputs' members by position, so both must keep the same order: JSON,
  // header, envelopes, and whether a picture is asked for.
  RunOutputs ForRun() const { return {Format == "json", Header, Envelopes, !Plot.empty()}; }
};

// Draws the run's picture if one was asked for; false (said) if it cannot be written.
bool DrawPicture(const Outputs& outputs, const RunPicture& picture) {
  // An empty path means no picture was asked for, which counts as success.
  if (outputs.Plot.empty()) return true;
#ifdef ZIZOVEZ_PLOT
  std::string error;
  // WritePlot fills `error` when it fails, and the message is printed with the program's prefix.
  if (WritePlot(picture, outputs.Plot, error)) return true;
  std::fprintf(stderr, "%s: %s\n", Program, error.c_str());
#else
  (void)picture;
#endif
  // In builds without plotting, main refuses any picture path before a run starts, so this line is
  // reached with no message printed here.
  return false;
}

// The exit status of a finished run: 2 when its rows or its picture could
// not be written (said here), else 0 when it can be trusted and 1 when not.
int Closed(const MeasureRun& run, const Outputs& outputs) {
  // A run that stopped going is reported as a failed write of the rows, and it returns 2 before
  // trust is even looked at.
  if (!run.Going()) {
    std::fprintf(stderr, "%s: cannot write the rows to standard output: %s; the run was stopped\n", Program,
                 run.WriteError().c_str());
    return 2;
  }
  // The picture is drawn only after the rows were written, and failing to draw it turns even a
  // trusted run into a 2.
  if (!DrawPicture(outputs, run.Picture())) return 2;
  return run.Trusted() ? 0 : 1;
}

// Catches the stop signals before the recording is opened, so a Ctrl-C during a long file ends in
// a summary rather than killing the process. A RecordingError thrown by the Recording constructor
// or by a read lands in the catch below with status 2.
int Measure(const std::string& path, const MeasureOptions& options, const Outputs& outputs) {
  try {
    CatchStopSignals();
    Recording recording(path);
    MeasureRun run(options, outputs.ForRun(), path, outputs.Calibrated);
    struct stat file {};
    // If stat fails, the path is treated as not a regular file, so it is measured block by block
    // on one thread.
    const bool regular = stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode);
    // Nobody waits on a file's rows as they come: they leave in buffer-fulls.
    run.SetFlushEachRow(!regular);
    // With the trigger line's edges found on the second core, those it confirmed at the end.
    std::optional<std::vector<FoundEdge>> lastEdges;
    // The second core is used only for a regular file; pipes and FIFOs take the else branch, where
    // each block is measured as soon as it is read.
    if (regular && SeveralCores()) {
      // A file on disk, read, filtered and its triggers and edges found a
      // step ahead on a second core. On a stop the blocks already read are measured (a few
      // batches), so that the edges found ahead end where the measuring does.
      ReadAhead ahead(recording, options);
      // Each call to Next overwrites `block` and `found`, and they point into ReadAhead's ring, so
      // FeedAhead must use them within the same iteration.
      std::span<const std::uint8_t> block;
      BlockAhead found;
      while (ahead.Next(block, found)) {
        // Stop only sets a flag under the lock and may be called on every remaining iteration; the
        // loop goes on until Next has handed out everything already read.
        if (!run.Going() || StopAsked()) ahead.Stop();
        run.FeedAhead(block, found);
      }
      // LastEdges waits for the worker to confirm the final edges. The span points into `ahead`,
      // which is destroyed, and its thread joined, at the end of this block, so the edges are
      // copied out first.
      const std::span<const FoundEdge> last = ahead.LastEdges();
      lastEdges.emplace(last.begin(), last.end());
    } else {
      // A file on disk is read many blocks at a time; anything else (a FIFO
      // written as it is recorded, say) a block at a time, so that each is
      // measured as soon as it is in.
      const int chunkFrames = regular ? ReadAhead::BatchFrames : BlockFrames;
      // The buffer is sized for the larger read. For a regular file that is one batch of 16
      // blocks, read in a single call.
      std::vector<std::uint8_t> chunk(static_cast<std::size_t>(chunkFrames) * FrameBytes);
      int frames = 0;
      // Going and StopAsked are checked before every read, so nothing more is read once the rows
      // fail or a signal comes. A read of 0 frames ends the loop.
      while (run.Going() && !StopAsked() && (frames = recording.Read(chunk.data(), chunkFrames)) > 0) {
        // Cuts the chunk into blocks of BlockFrames, the last possibly shorter: with BlockFrames
        // of 1024 and 2500 frames read, the blocks are 1024, 1024 and 452. Feeding stops mid-chunk
        // if the rows fail.
        for (int at = 0; at < frames && run.Going(); at += BlockFrames) {
          run.Feed(std::span(chunk.data() + static_cast<std::size_t>(at) * FrameBytes,
                             static_cast<std::size_t>(std::min(BlockFrames, frames - at)) * FrameBytes));
        }
      }
    }
    // At most one of these three notes is printed. The early-end warning below is independent of
    // them and can appear alongside one.
    if (recording.Streamed()) {
      std::fprintf(stderr,
                   "%s: %s: note: its header leaves the length open, as a streaming recorder writes it; it was "
                   "measured to its end, %lld frames\n",
                   Program, path.c_str(), static_cast<long long>(recording.FramesRead()));
    } else if (recording.UnannouncedFrames() > 0) {
      std::fprintf(stderr,
                   "%s: %s: warning: its header announces no audio, but it holds %lld frames; all of them "
                   "were measured\n",
                   Program, path.c_str(), static_cast<long long>(recording.UnannouncedFrames()));
    } else if (!recording.LengthKnown()) {
      std::fprintf(stderr,
                   "%s: %s: note: its format does not say how long it is (length unknown), so an end cut "
                   "short cannot be told\n",
                   Program, path.c_str());
    }
    if (recording.EndedEarly()) {
      std::fprintf(stderr,
                   "%s: %s: warning: the recording ends after %lld of the %lld frames its "
                   "header announces; only those were measured\n",
                   Program, path.c_str(), static_cast<long long>(recording.FramesRead()),
                   static_cast<long long>(recording.DeclaredFrames()));
    }
    // The flag is read once, so the note and the exit status agree even if a signal arrives after
    // this point.
    const bool stopped = StopAsked().load();
    std::string note;
    if (recording.EndedEarly()) note = " (incomplete recording)";
    // A stop replaces the incomplete-recording note when both apply.
    if (stopped) note = " (stopped before the end)";
    // The final edges are passed only when ReadAhead found them; on the single-thread path
    // std::nullopt is passed instead. The run counts as complete only when the file was read to
    // its declared end and no stop was asked.
    run.Finish(path, !recording.EndedEarly() && !stopped, note,
               lastEdges ? std::optional<std::span<const FoundEdge>>(*lastEdges) : std::nullopt);
    const int status = Closed(run, outputs);
    // A stopped run exits with 128 + the signal's number (130 for Ctrl-C), unless the rows or the
    // picture failed, in which case 2 is kept.
    return stopped && status != 2 ? StoppedStatus() : status;
  } catch (const RecordingError& e) {
    // Only recording errors are caught here; the path is named in the message.
    std::fprintf(stderr, "%s: %s: %s\n", Program, path.c_str(), e.what());
    return 2;
  }
}

// Whether `path` names the file standard output writes to.
bool IsStandardOutput(const std::string& path) {
  // "-" counts as standard output by name. Any other path counts when it has the same device and
  // inode as descriptor 1, which also catches another name for the same file. A path that does not
  // exist never counts.
  struct stat target {};
  struct stat out {};
  return path == "-" || (stat(path.c_str(), &target) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
                         target.st_dev == out.st_dev && target.st_ino == out.st_ino);
}

// Makes every check that can refuse the run (the record path, an existing file without --force,
// the device, the calibration) before any file is opened or any audio is captured. Each refusal
// returns 2.
int MeasureLive(double seconds, const MeasureOptions& options, Outputs outputs, const std::string& recordPath,
                bool force, const std::string& wantedDevice, const std::string& calibration, bool offsetGiven) {
  const bool recording = !recordPath.empty();
  if (recording && IsStandardOutput(recordPath)) {
    std::fprintf(stderr, "%s: --record %s: that is standard output, where the rows go; give a file\n", Program,
                 recordPath.c_str());
    return 2;
  }
  // NotReplaceable returns an empty string when the path is acceptable; it is consulted only when
  // recording.
  if (const std::string why = recording ? NotReplaceable(recordPath) : ""; !why.empty()) {
    std::fprintf(stderr, "%s: --record %s: %s; give the name of a file\n", Program, recordPath.c_str(), why.c_str());
    return 2;
  }
  // This tests existence only. With --force, recorder.Open below is asked to replace the file.
  if (recording && !force && access(recordPath.c_str(), F_OK) == 0) {
    std::fprintf(stderr, "%s: --record %s: the file exists; give --force to replace it\n", Program, recordPath.c_str());
    return 2;
  }
  // The value -1 keeps the default input, because UseDevice is called only for an index of 0 or
  // more.
  int device = -1;
  std::string deviceName;
  std::vector<SoundDevice> devices;
  if (!SoundDevicesOrSay(devices) || !ChooseDevice(devices, "--device", wantedDevice, true, device, deviceName)) {
    return 2;
  }
  // An explicit --offset was already stored by main, so no profile is looked up.
  if (!offsetGiven &&
      !ChooseCalibration(calibration, deviceName, outputs.Calibrated.Source, outputs.Calibrated.OffsetMs))
    return 2;
  // Signals are caught only after the checks, so a Ctrl-C during them ends the program the usual
  // way.
  CatchStopSignals();
  WavRecorder recorder;
  if (recording && !recorder.Open(recordPath, force)) {
    std::fprintf(stderr, "%s: %s\n", Program, recorder.Error().c_str());
    return 2;
  }
  const std::string input = wantedDevice.empty() ? "default sound input" : "sound input \"" + deviceName + "\"";
  MeasureRun run(options, outputs.ForRun(), input, outputs.Calibrated);
  // Every block goes into the recording before it is measured; a block that
  // is not in the recording is not measured either, so that the recording,
  // measured later, gives the same pulses.
  LiveCapture capture([&](CaptureBlock block) {
    // A failed write ends the run; the closing below says why, once.
    if (recording && !recorder.Write(block)) return false;
    // The callback's result goes back to the capture, and it turns false once the run can no
    // longer write its rows.
    run.Feed(block);
    return run.Going();
  });
  if (device >= 0) capture.UseDevice(device);
  // Blocks until `seconds` of audio have passed (0: with no limit), a stop is asked, or the
  // callback returns false; `ok` is false when the capture failed.
  bool ok = capture.Run(seconds, StopAsked());
  if (!capture.Stalled().empty()) std::fprintf(stderr, "%s: %s\n", Program, capture.Stalled().c_str());
  // The recorder is closed even after a failed capture, so the frames already written are
  // finalised; a failed close makes the run fail.
  if (recording && !recorder.Close()) {
    std::fprintf(stderr, "%s: %s\n", Program, recorder.Error().c_str());
    ok = false;
  }
  if (capture.LostFrames() > 0) {
    std::fprintf(stderr, "%s: warning: %llu frames were lost because no buffer was free\n", Program,
                 static_cast<unsigned long long>(capture.LostFrames()));
  }
  char source[64];
  // The source label reports the audio actually analysed, not the seconds asked for.
  std::snprintf(source, sizeof source, "live (%.1f s of audio)", options.Clock.Seconds(run.FramesAnalysed()));
  // For example, 2.5 seconds at 11025 Hz asks for ceil(27562.5) = 27563 frames.
  const auto asked = static_cast<std::int64_t>(std::ceil(seconds * options.Clock.Rate));
  // A live run stopped by a signal before its --seconds is marked incomplete, yet it returns its
  // normal status, not 128 + N.
  const bool complete = ok && (seconds == 0 || capture.FramesHandled() >= asked);
  run.Finish(source, complete, complete ? "" : " (incomplete run)");
  const int status = Closed(run, outputs);
  // A capture or recorder failure turns any status into 2.
  return ok ? status : 2;
}

// Reads a run saved as JSON Lines and draws it. Builds without plotting return 2, although main
// has already refused such a picture path with a message before getting here.
int Plot(const std::string& run, const std::string& output) {
#ifdef ZIZOVEZ_PLOT
  RunPicture picture;
  std::string error;
  if (!ReadRun(run, picture, error) || !WritePlot(picture, output, error)) {
    std::fprintf(stderr, "%s: %s\n", Program, error.c_str());
    return 2;
  }
  return 0;
#else
  (void)run;
  (void)output;
  return 2;
#endif
}

// The stop flag is passed both to the generator and to the writer. A false from WriteTestSignal is
// taken as a stop, while other failures throw and end in status 2.
int Generate(const std::string& path, const TestSignalOptions& options) {
  try {
    CatchStopSignals();
    const TestSignal signal = GenerateTestSignal(options, &StopAsked());
    if (!WriteTestSignal(path, signal, &StopAsked())) {
      std::fprintf(stderr, "%s: stopped; %s was not written\n", Program, path.c_str());
      return StoppedStatus();
    }
    std::fprintf(stderr, "%s: wrote %s: %d pulses, %lld frames\n", Program, path.c_str(), options.Pulses,
                 static_cast<long long>(signal.Frames()));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", Program, e.what());
    return 2;
  }
}

// The output device is chosen before signals are caught, and the whole signal is generated before
// playing starts. A failed play returns 2 with the reason PlayTestSignal gave.
int Play(const TestSignalOptions& options, bool forever, const std::string& wantedDevice) {
  int device = -1;
  std::string name;
  std::vector<SoundDevice> devices;
  if (!SoundDevicesOrSay(devices) || !ChooseDevice(devices, "play --device", wantedDevice, false, device, name)) {
    return 2;
  }
  CatchStopSignals();
  try {
    std::string error;
    if (!PlayTestSignal(GenerateTestSignal(options), forever, StopAsked(), error, device)) {
      std::fprintf(stderr, "%s: play: %s\n", Program, error.c_str());
      return 2;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", Program, e.what());
    return 2;
  }
}

// generate and play each bind these options to their own TestSignalOptions, so both subcommands
// take the same flags with the same limits. capture_default_str makes --help show the defaults.
void AddSignalOptions(CLI::App* command, TestSignalOptions& signal) {
  command->add_option("--delay", signal.DelaysMs, "Click delay(s) after the trigger in ms, used in turn")
      ->delimiter(',')
      ->check(Number(-MaxDelayMs, MaxDelayMs))
      ->capture_default_str();
  // The upper limit keeps the count within the range of an int.
  command->add_option("--pulses", signal.Pulses, "Number of trigger pulses")
      ->check(WholeNumber(0, INT32_MAX))
      ->capture_default_str();
  // The lower limit keeps the interval above zero.
  command->add_option("--interval", signal.IntervalMs, "Time from one trigger to the next in ms")
      ->check(Number(0.001, MaxSeconds * 1000.0))
      ->capture_default_str();
  command->add_option("--noise", signal.NoiseRms, "RMS of white noise on the left channel, of full scale")
      ->check(Number(0.0, 10.0))
      ->capture_default_str();
  command->add_option("--amplitude", signal.ClickAmplitude, "Peak of the click, of full scale")
      ->check(Number(0.0, 1.0))
      ->capture_default_str();
  command->add_flag("--bandpass", signal.BandPass,
                    "Pass the left channel through a 300 Hz - 3 kHz band-pass, like a receiver's audio chain");
  command->add_option("--seed", signal.Seed, "Seed of the noise")
      ->check(WholeNumber(0, UINT32_MAX))
      ->capture_default_str();
}

}  // namespace

// Standard input, output and error closed by the caller: the files this
// program opens would take their numbers, and the rows would go into them.
// Each closed one is held by /dev/null instead, standard output read-only so
// that writing the rows fails as it should.
void HoldClosedStandardStreams() {
  // Descriptors are checked from the lowest up, and open returns the lowest free number. Once the
  // lower ones are held, opening /dev/null for a closed descriptor returns exactly that number, so
  // it is kept as it is and dup2 is needed only if a lower number was still free.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // Standard error is opened writable, so messages meant for it are discarded without error.
      const int held = open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
      // If /dev/null cannot be opened, the descriptor stays closed.
      if (held >= 0 && held != fd) {
        dup2(held, fd);
        close(held);
      }
    }
  }
}

int main(int argc, char** argv) {
  // Runs before anything else can open a file and take descriptor 0, 1 or 2.
  HoldClosedStandardStreams();
  // A full disk or a size limit is reported as a failed write, not a signal;
  // so is a reader that went away.
  std::signal(SIGXFSZ, SIG_IGN);
  // With SIGPIPE ignored, a closed reader makes the write fail, and the run reports the failure
  // and stops.
  std::signal(SIGPIPE, SIG_IGN);

  CLI::App app(Description, Program);
  app.set_version_flag("--version", std::string(Program) + " " + Version, "Print the version and exit");
  // Widens the option column of the help text.
  app.get_formatter()->column_width(30);

  std::string file;
  // The defaults are the window's own layout width and search length.
  std::int32_t width = LayoutClientWidth;
  std::int64_t window = PulseFrames;
  Outputs outputs;
  bool live = false;
  double seconds = 0.0;
  std::string record;
  bool force = false;
  app.add_option("FILE", file, "Recording to measure");
  // The option is kept so its count can tell whether --width was given, which the value alone
  // cannot show when it equals the default.
  CLI::Option* widthOption =
      app.add_option("--width", width,
                     "Client width in pixels that bounds the peak search, as in the window: frame n\n"
                     "is searched while 10 n - 180 < width (511: all 59 frames)")
          ->check(WholeNumber(0, INT32_MAX))
          ->capture_default_str();
  app.add_option("--window", window,
                 "Frames searched after each trigger, up to 110250 (10 s), for receivers slower\n"
                 "than 3.7 ms; the lag of 18 frames is still taken off. Past what the width\n"
                 "allows, the width bound applies only when --width is given")
      ->check(WholeNumber(1, MaxSearchFrames))
      ->capture_default_str();
  // These stay strings until after parsing, when they are mapped to TriggerSource and to a
  // polarity of ±1.
  std::string trigger = "window";
  std::string polarity = "rising";
  app.add_option("--trigger", trigger,
                 "window: pulses from the window's trigger detector, as the window measures;\n"
                 "every-edge: a pulse from every trigger edge found (see TRIGGER below)")
      ->check(CLI::IsMember({"window", "every-edge"}))
      ->capture_default_str();
  app.add_option("--polarity", polarity, "rising (as the window) or falling: which edges are the triggers")
      ->check(CLI::IsMember({"rising", "falling"}))
      ->capture_default_str();
  app.add_option("--format", outputs.Format, "csv or json")
      ->check(CLI::IsMember({"csv", "json"}))
      ->capture_default_str();
  app.add_flag("--header", outputs.Header,
               "With CSV: begin with the run's header (program, version, source, sample rate,\n"
               "frames searched, the search's bound) as # comment lines");
  app.add_flag("--envelopes", outputs.Envelopes,
               "With --format json: each row also carries the pulse's envelope, the band-pass\n"
               "magnitude at every frame from the trigger on (as far as the search went, at\n"
               "most frames 0 to 4096), for pictures later");
  app.add_option("--plot", outputs.Plot,
                 "Also draw a picture of the run, FILE.png or FILE.svg (1200 x 900): delays over\n"
                 "time, their histogram and every pulse's envelope");
  app.add_flag("--live", live, "Measure from the default sound input instead of a file");
  app.add_option("--seconds", seconds, "With --live: stop after this much audio (0: until Ctrl-C)")
      ->check(Number(0.0, 1e8));
  app.add_option("--record", record, "With --live: also write every captured block, untouched, to this WAV file");
  app.add_flag("--force", force, "With --record: replace the file if it exists");
  bool listDevices = false;
  std::string device;
  // Because of the "auto" default, whether --calibration was given is told by its option's count,
  // not by its value.
  std::string calibration = "auto";
  double offsetMs = 0.0;
  app.add_flag("--list-devices", listDevices,
               "List the sound devices: index, host API, channels, whether each can capture and\n"
               "play 16-bit stereo at 11025 Hz, and the defaults (JSON with --format json)");
  app.add_option("--device", device,
                 "With --live: the input device, by index or by a part of its name (case-insensitive)");
  CLI::Option* calibrationOption =
      app.add_option("--calibration", calibration,
                     "With --live: auto (the input's profile stored by calibrate, if there is one),\n"
                     "none, or a profile file; the offset is taken off every delay and the summary")
          ->capture_default_str();
  // An explicit --offset 0 differs from no --offset: it names the calibration and skips any
  // profile.
  CLI::Option* offsetOption =
      app.add_option("--offset", offsetMs, "Take this offset in ms (a sound card's own delay) off every delay")
          ->check(Number(-1000.0, 1000.0));

  std::string runFile;
  std::string plotOutput;
  CLI::App* plot = app.add_subcommand("plot",
                                      "Draw the picture of a run saved with --format json (and --envelopes for\n"
                                      "the envelopes) as PNG or SVG");
  plot->add_option("RUN", runFile, "The run's JSON Lines")->required();
  plot->add_option("-o,--output", plotOutput, "FILE.png or FILE.svg")->required();

  // generate and play fill separate structs, so each subcommand's options have their own storage.
  TestSignalOptions signal;
  std::string output;
  CLI::App* generate =
      app.add_subcommand("generate",
                         "Write a test recording with a known delay: trigger steps on the right channel,\n"
                         "a band-limited click (1.5 kHz, 24 frames) on the left at each delay");
  generate->add_option("FILE", output, "WAV file to write (16-bit stereo, 11025 Hz)")->required();
  AddSignalOptions(generate, signal);

  TestSignalOptions playSignal;
  bool forever = false;
  CLI::App* play =
      app.add_subcommand("play",
                         "Play the same trigger and click through the default output device, sample-aligned\n"
                         "on its two channels, until the pulses are out or Ctrl-C");
  AddSignalOptions(play, playSignal);
  play->add_flag("--forever", forever, "Repeat the pulses until Ctrl-C");
  std::string playDevice;
  play->add_option("--device", playDevice, "The output device, by index or by a part of its name");

  CalibrateOptions calibrateOptions;
  CLI::App* calibrate =
      app.add_subcommand("calibrate",
                         "With the output looped back to both inputs by a cable: play the test signal while\n"
                         "recording, measure the card's own delay between its trigger (right) and audio\n"
                         "(left) paths, and store it as the input device's profile in\n"
                         "$XDG_CONFIG_HOME/zizovez/calibration.ini (~/.config/zizovez/calibration.ini)");
  calibrate->add_option("--device", calibrateOptions.Input, "The input device, by index or a part of its name");
  calibrate->add_option("--output-device", calibrateOptions.Output,
                        "The output device, by index or a part of its name");
  calibrate->add_option("--seconds", calibrateOptions.Seconds, "Seconds of test signal, four pulses a second")
      ->check(Number(5.0, 3600.0))
      ->capture_default_str();

  SelftestOptions selftestOptions;
  CLI::App* selftest =
      app.add_subcommand("selftest",
                         "Make recordings with known delays (bursts of random pitch and phase at several\n"
                         "SNRs and lengths, a receiver's band-pass, an echo, AGC steps; as a sound card\n"
                         "makes them, clean, under strong hum, under a whistle, and with no bursts),\n"
                         "measure them and print the bias and RMS error of delay_ms and delay_fine_ms\n"
                         "under each, or the flags they must carry; exit 0 only when every condition\n"
                         "meets the limit it states");
  selftest->add_option("--dir", selftestOptions.Folder,
                       "Folder for its recordings, removed at the end (default: $TMPDIR or /tmp)");
  selftest->add_option("--pulses", selftestOptions.Pulses, "Pulses a condition")
      ->check(WholeNumber(100, 100000))
      ->capture_default_str();
  selftest->add_option("--seed", selftestOptions.Seed, "Seed of the noise, pitches, phases and delays")
      ->check(WholeNumber(0, UINT32_MAX))
      ->capture_default_str();
  selftest->add_flag("--keep", selftestOptions.Keep, "Leave the recordings in their folder");

  try {
    // CLI11 reports --help, --version and bad options by throwing.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with 0; a wrong option is an error like
    // any other, said in our own words' form.
    if (e.get_exit_code() == 0) return app.exit(e);
    // Any other parse error is reported in the program's own message form with status 2.
    std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", Program, e.what());
    return 2;
  }

  // The picture path comes from either plot's -o or --plot, and it is checked before any work, so
  // a bad name fails at once rather than after a long run.
  const std::string picture = plot->parsed() ? plotOutput : outputs.Plot;
  if (!picture.empty()) {
#ifdef ZIZOVEZ_PLOT
    if (!IsPlotPath(picture)) {
      std::fprintf(stderr, "%s: %s: a picture is written as .png or .svg\n", Program, picture.c_str());
      return 2;
    }
    if (const std::string why = NotReplaceable(picture); !why.empty()) {
      std::fprintf(stderr, "%s: %s: cannot write the picture: %s\n", Program, picture.c_str(), why.c_str());
      return 2;
    }
#else
    std::fprintf(stderr, "%s: %s: this zizovez-measure was built without Qt and draws no pictures\n", Program,
                 picture.c_str());
    return 2;
#endif
  }
  // Subcommands are tried first, in this order, and --list-devices comes before selftest; a
  // matched subcommand ignores the top-level measuring options.
  if (plot->parsed()) return Plot(runFile, plotOutput);
  if (generate->parsed()) return Generate(output, signal);
  if (play->parsed()) return Play(playSignal, forever, playDevice);
  if (calibrate->parsed()) {
    CatchStopSignals();
    // A negative status means a signal stopped the calibration, which is reported as 128 + its
    // number.
    const int status = Calibrate(calibrateOptions, StopAsked());
    return status < 0 ? StoppedStatus() : status;
  }
  if (listDevices) return ListDevices(outputs.Format == "json");
  if (selftest->parsed()) {
    CatchStopSignals();
    // Selftest returns -1 when stopped, and that becomes 128 + the signal's number.
    const int status = Selftest(selftestOptions, StopAsked());
    return status < 0 ? StoppedStatus() : status;
  }

  MeasureOptions options;
  options.SearchFrames = window;
  options.Trigger = trigger == "every-edge" ? TriggerSource::EveryEdge : TriggerSource::Window;
  options.Polarity = polarity == "falling" ? -1 : 1;
  // The window as laid out bounds the search; a longer search than it allows
  // is bound by a width only when one is asked for.
  const bool bounded = widthOption->count() > 0 || window <= LastFrameInside(LayoutClientWidth);
  options.SearchBound = bounded ? LastFrameInside(width) : INT64_MAX;
  // --offset becomes a calibration labelled with its value: 1.5 is printed by %g as "--offset 1.5
  // ms".
  if (offsetOption->count() > 0) {
    if (calibrationOption->count() > 0) {
      std::fprintf(stderr, "%s: give either --offset or --calibration, not both\n", Program);
      return 2;
    }
    char text[64];
    std::snprintf(text, sizeof text, "--offset %g ms", offsetMs);
    outputs.Calibrated = {text, offsetMs};
  }
  // Counting the option rather than testing its value also catches --calibration given with its
  // default "auto".
  if ((!device.empty() || calibrationOption->count() > 0) && !live) {
    std::fprintf(stderr, "%s: --device and --calibration go with --live (give --offset for a recording)\n", Program);
    return 2;
  }
  // --force is refused without --live even when no --record is given.
  if ((!record.empty() || force) && !live) {
    std::fprintf(stderr, "%s: --record and --force go with --live\n", Program);
    return 2;
  }
  if (live) {
    if (!file.empty()) {
      std::fprintf(stderr, "%s: give either --live or a recording, not both\n", Program);
      return 2;
    }
    return MeasureLive(seconds, options, outputs, record, force, device, calibration, offsetOption->count() > 0);
  }
  if (file.empty()) {
    std::fprintf(stderr, "%s: no recording given\nRun with --help for more information.\n", Program);
    return 2;
  }
  // Reached only with a file and without --live.
  return Measure(file, options, outputs);
}
