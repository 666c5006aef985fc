#include "tools/measure/Selftest.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <span>
#include <stdexcept>
#include <vector>

#include <unistd.h>

#include "engine/CaptureFormat.h"
#include "recordings/Recording.h"
#include "recordings/WavRecorder.h"
#include "run/MeasureSession.h"
#include "signals/CardSignal.h"
#include "signals/TestSignal.h"
#include "stats/Statistics.h"
#include "stats/Verdict.h"

namespace zizovez {
namespace {

// The bursts' centres lie this many frames after their triggers, plus a
// fraction of a frame drawn for every pulse.
constexpr double CentreFrames = 24.0;
// Consecutive ok pulses whose mean's 95 % interval is checked against the truth.
constexpr int GroupPulses = 10;
// The share of groups whose interval must cover the truth, where it is known.
constexpr double MinCoverage = 0.85;
// The share of pulses that must be ok.
constexpr double MinOk = 0.9;

struct Condition {
  const char* Name;
  int Burst;     // frames; 0: the generator's click (24 frames, 1.5 kHz, fixed phase)
  double SnrDb;  // against the burst's RMS at full gain
  bool BandPass;
  double EchoGain;
  bool AgcSteps;
  double FineLimit;    // RMS error of delay_fine_ms allowed, frames
  bool TruthKnown;     // false where a receiver or an echo adds a delay of its own
  double Pitch = 0.0;  // Hz; 0: drawn for every pulse from 700 to 1300 Hz
  // Made as a card makes it (edge and burst anywhere between samples, made
  // at 16 times the rate and brought down through an anti-alias filter),
  // every edge measured; its fine delay's bias must stay within BiasLimit.
  bool Card = false;
  double BiasLimit = 0.0;
  // What a receiver's path adds, on card recordings (of the burst's peak).
  double ToneGain = 0.0;  // a whistle at 1 kHz
  double HumGain = 0.0;   // 50 Hz mains hum with its harmonics
  bool NoBursts = false;  // triggers with no burst after them
  // What the pulses must be flagged: ok, or the flag most of the others
  // carry, with the run then not to be trusted.
  PulseFlag Expect = PulseFlag::Ok;
};

// The limits: 0.025 and 0.2 frames where the precision asked of the fine
// delay sets them (Hann bursts of 32 frames at 40 and 20 dB, near the
// Cramer-Rao bound of about 0.016 and 0.16); elsewhere about 1.5 times what
// was measured, so that a build that times worse fails. Through the
// receiver's band-pass the delay itself changes with pitch (its group delay
// is 2.4 frames at 700 Hz, 1.3 at 1300 Hz), and an echo that overlaps the
// burst changes the envelope's shape with its phase: those errors are the
// signal's, not the estimator's.
constexpr std::array<Condition, 16> Conditions{{
    {"Hann 32 frames, 60 dB", 32, 60.0, false, 0.0, false, 0.025, true},
    {"Hann 32 frames, 40 dB", 32, 40.0, false, 0.0, false, 0.025, true},
    {"Hann 32 frames, 20 dB", 32, 20.0, false, 0.0, false, 0.2, true},
    {"Hann 32 frames, 10 dB", 32, 10.0, false, 0.0, false, 0.8, true},
    {"Hann 16 frames, 40 dB", 16, 40.0, false, 0.0, false, 0.1, true},
    {"Hann 64 frames, 40 dB", 64, 40.0, false, 0.0, false, 0.035, true},
    {"click 24 frames 1.5 kHz, 40 dB", 0, 40.0, false, 0.0, false, 0.025, true},
    {"receiver band-pass, 40 dB", 32, 40.0, true, 0.0, false, 0.5, false},
    {"receiver band-pass 1 kHz, 40 dB", 32, 40.0, true, 0.0, false, 0.025, false, 1000.0},
    {"echo -6 dB 1 ms later, 40 dB", 32, 40.0, false, 0.5, false, 0.5, false, 0.0, false, 0.0, 0.0, 0.0, false,
     PulseFlag::Misshapen},
    {"AGC steps 0/-6/-12 dB, 40 dB", 32, 40.0, false, 0.0, true, 0.065, true},
    {"card edges, Hann 32, 40 dB", 32, 40.0, false, 0.0, false, 0.03, true, 0.0, true, 0.01},
    {"card edges, Hann 32, 20 dB", 32, 20.0, false, 0.0, false, 0.2, true, 0.0, true, 0.02},
    {"card, hum 12 dB over the bursts", 32, 40.0, false, 0.0, false, 0.03, true, 0.0, true, 0.01, 0.0, 4.0},
    {"card, whistle 12 dB under them", 32, 40.0, false, 0.0, false, 0.5, true, 0.0, true, 0.0, 0.25, 0.0, false,
     PulseFlag::Noisy},
    {"card, no bursts at all", 32, 40.0, false, 0.0, false, 0.5, true, 0.0, true, 0.0, 0.0, 0.0, true, PulseFlag::Weak},
}};

// Where pulses are expected flagged, no more than this share of all of them
// may be ok yet this far from the truth.
constexpr double MaxWrongOk = 0.02;
constexpr double WrongMs = 0.25;

struct Errors {
  std::vector<double> Frames;  // estimate - truth
  int Covered = 0;
  int Groups = 0;
  double Bias() const {
    double sum = 0.0;
    for (const double e : Frames) sum += e;
    return Frames.empty() ? 0.0 : sum / static_cast<double>(Frames.size());
  }
  double Rms() const {
    const double mean = Bias();
    double sum = 0.0;
    for (const double e : Frames) sum += (e - mean) * (e - mean);
    return Frames.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(Frames.size()));
  }
};

// Whether the 95 % interval of the mean of `estimates` covers `expected`.
bool Covers(const std::vector<double>& estimates, double expected) {
  const DelaySummary s = SummaryOf(estimates);
  return s.HasInterval && s.Ci95Low <= expected && expected <= s.Ci95High;
}

TestSignalOptions SignalFor(const Condition& c, int pulses, std::uint32_t seed, std::vector<double>& truthMs) {
  TestSignalOptions o;
  o.Pulses = pulses;
  o.IntervalMs = 60.0;
  o.Seed = seed;
  std::mt19937 random(seed + 7);
  std::uniform_real_distribution<double> fraction(0.0, 1.0);
  truthMs.clear();
  for (int p = 0; p < pulses; ++p) truthMs.push_back((CentreFrames + fraction(random)) * 1000.0 / SampleRate);
  o.DelaysMs = truthMs;
  if (c.Burst > 0) {
    o.BurstFrames = c.Burst;
    o.ClickHz = c.Pitch > 0.0 ? c.Pitch : 700.0;
    o.PitchHighHz = c.Pitch > 0.0 ? 0.0 : 1300.0;
    o.RandomPhase = true;
  }
  o.NoiseRms = BurstRms(o.ClickAmplitude) / std::pow(10.0, c.SnrDb / 20.0);
  o.BandPass = c.BandPass;
  o.EchoGain = c.EchoGain;
  o.EchoMs = 1.0;
  if (c.AgcSteps) {
    o.Gains.clear();
    for (const double gain : {1.0, 0.5, 0.25}) o.Gains.insert(o.Gains.end(), 50, gain);
  }
  return o;
}

struct PulseList : PulseSink {
  std::vector<PulseRecord> Pulses;
  void Pulse(const PulseRecord& p) override { Pulses.push_back(p); }
};

// The card's recordings have a condition of their own: edges between
// samples, where the window's detector passes over many, so every edge is
// measured.
CardSignalOptions CardFor(const Condition& c, int pulses, std::uint32_t seed) {
  CardSignalOptions o;
  o.Pulses = pulses;
  o.IntervalMs = 60.0;
  o.BurstFrames = c.Burst;
  o.DelayFrames = CentreFrames;
  o.SnrDb = c.SnrDb;
  o.Seed = seed;
  o.ToneGain = c.ToneGain;
  o.HumGain = c.HumGain;
  // Hum over the bursts, and the sum of both within full scale.
  if (c.HumGain > 0.0) o.Amplitude = 0.1;
  o.NoBursts = c.NoBursts;
  return o;
}

// Thrown to end the self-test when asked to stop; its recordings go with the scratch folder.
struct Stopped {};

std::vector<PulseRecord> MeasureFile(const std::string& path, TriggerSource trigger, const std::atomic<bool>& stop) {
  Recording recording(path);
  PulseList list;
  MeasureOptions options;
  options.Trigger = trigger;
  MeasureSession session(options, list);
  std::array<std::uint8_t, BlockBytes> block;
  while (const int frames = recording.Read(block.data(), BlockFrames)) {
    if (stop) throw Stopped{};
    session.Feed(std::span(block.data(), static_cast<std::size_t>(frames) * FrameBytes));
  }
  session.Finish();
  return list.Pulses;
}

// A folder of its own for the recordings, removed with them at the end.
class Scratch {
 public:
  Scratch(const std::string& parent, bool keep) : Keep(keep) {
    std::string base = parent;
    if (base.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    std::string pattern = base + "/zizovez-selftest-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a folder for its recordings in " + base + ": " + std::strerror(errno));
    }
    Folder = pattern;
  }
  ~Scratch() {
    if (Keep) return;
    for (const std::string& file : Files) unlink(file.c_str());
    rmdir(Folder.c_str());
  }
  std::string File(const std::string& name) {
    Files.push_back(Folder + "/" + name);
    return Files.back();
  }
  std::string Folder;

 private:
  bool Keep;
  std::vector<std::string> Files;
};

}  // namespace

int Selftest(const SelftestOptions& options, const std::atomic<bool>& stop) {
  try {
    Scratch scratch(options.Folder, options.Keep);
    std::printf(
        "Delays of %d pulses a condition: bursts of random pitch (700-1300 Hz) and phase, centred\n"
        "%.0f frames and a random fraction of a frame after their triggers, in white noise whose SNR is\n"
        "taken against the burst's RMS. Errors in frames (1 frame = %.1f us); RMS after taking off\n"
        "the bias; covered: the share of groups of %d ok pulses whose mean's 95 %% interval holds\n"
        "the expected delay (-: a receiver or an echo adds a delay of its own, the truth is unknown).\n"
        "Delays count from each trigger edge's half-height instant. card edges: made as a sound card makes\n"
        "it, edge and burst anywhere between samples through an anti-alias filter, every edge\n"
        "measured (--trigger every-edge); its fine bias must stay within 0.01 frames at 40 dB, 0.02 at 20.\n\n",
        options.Pulses, CentreFrames, 1e6 / SampleRate, GroupPulses);
    std::printf("%-32s %9s  %8s %7s  %8s %7s  %7s %7s  %6s  %s\n", "condition", "ok", "delay", "rms", "fine", "rms",
                "covered", "fine", "limit", "result");
    std::printf("%-32s %9s  %8s %7s  %8s %7s  %7s %7s  %6s\n", "", "", "bias", "", "bias", "", "delay", "", "rms");
    bool allPassed = true;
    int index = 0;
    for (const Condition& c : Conditions) {
      if (stop) throw Stopped{};
      // Each trigger's instant (where its edge is half way up) and the delay put in after it.
      std::map<double, double> truthAt;
      const std::string path = scratch.File("condition-" + std::to_string(++index) + ".wav");
      const std::uint32_t seed = options.Seed + static_cast<std::uint32_t>(index - 1);
      if (c.Card) {
        const CardSignal made = MakeCardSignal(CardFor(c, options.Pulses, seed));
        WavRecorder file;
        if (!file.Open(path, true) || !file.WriteSamples(made.Samples) || !file.Close()) {
          throw std::runtime_error(file.Error());
        }
        for (std::size_t p = 0; p < made.EventFrames.size(); ++p) {
          truthAt[made.EventFrames[p]] = made.DelayFrames[p] * 1000.0 / SampleRate;
        }
      } else {
        std::vector<double> truthMs;
        const TestSignalOptions signal = SignalFor(c, options.Pulses, seed, truthMs);
        const TestSignal made = GenerateTestSignal(signal);
        if (!WriteTestSignal(path, made, &stop)) throw Stopped{};
        for (std::size_t p = 0; p < made.TriggerFrames.size(); ++p) {
          truthAt[static_cast<double>(made.TriggerFrames[p]) - TriggerOffsetFrames] = truthMs[p];
        }
      }
      // The truth of the trigger within 2 frames of a pulse's trigger instant.
      const auto truthOf = [&truthAt](double instant) {
        auto after = truthAt.lower_bound(instant - 2.0);
        return after != truthAt.end() && after->first <= instant + 2.0 ? after : truthAt.end();
      };

      Errors coarse, fine;
      // The delays are drawn from CentreFrames to CentreFrames + 1: their
      // expected value is what each group's interval should hold.
      const double expected = (CentreFrames + 0.5) * 1000.0 / SampleRate;
      std::vector<double> groupCoarse, groupFine;
      int ok = 0, wrong = 0;
      FlagCounts flags{};
      for (const PulseRecord& pulse :
           MeasureFile(path, c.Card ? TriggerSource::EveryEdge : TriggerSource::Window, stop)) {
        ++flags[static_cast<std::size_t>(pulse.Flag)];
        const auto truth = truthOf(pulse.TriggerFineFrame);
        if (pulse.Flag != PulseFlag::Ok || truth == truthAt.end()) continue;
        ++ok;
        if (!(std::fabs(pulse.DelayFineMs - truth->second) <= WrongMs)) ++wrong;
        coarse.Frames.push_back((pulse.DelayMs - truth->second) * SampleRate / 1000.0);
        fine.Frames.push_back((pulse.DelayFineMs - truth->second) * SampleRate / 1000.0);
        groupCoarse.push_back(pulse.DelayMs);
        groupFine.push_back(pulse.DelayFineMs);
        if (groupFine.size() == GroupPulses) {
          coarse.Covered += Covers(groupCoarse, expected) ? 1 : 0;
          fine.Covered += Covers(groupFine, expected) ? 1 : 0;
          ++coarse.Groups;
          ++fine.Groups;
          groupCoarse.clear();
          groupFine.clear();
        }
      }
      const double okShare = static_cast<double>(ok) / options.Pulses;
      const double coverage = fine.Groups > 0 ? static_cast<double>(fine.Covered) / fine.Groups : 0.0;
      const RunVerdict verdict = JudgeRun(flags, MeasureOptions{}.SearchFrames, 1);
      bool passed;
      if (c.Expect == PulseFlag::Ok) {
        passed = okShare >= MinOk && fine.Rms() <= c.FineLimit && (!c.TruthKnown || coverage >= MinCoverage) &&
                 (!c.Card || std::fabs(fine.Bias()) <= c.BiasLimit) && verdict.Trusted;
      } else {
        // Flagged as expected, the few ok pulses right, and the run not trusted.
        passed = MostCommonFlag(flags) == c.Expect && wrong <= MaxWrongOk * options.Pulses && !verdict.Trusted;
      }
      allPassed = allPassed && passed;
      char okText[24], coveredDelay[16] = "-", coveredFine[16] = "-";
      std::snprintf(okText, sizeof okText, "%d/%d", ok, options.Pulses);
      if (c.TruthKnown && coarse.Groups > 0) {
        std::snprintf(coveredDelay, sizeof coveredDelay, "%.0f %%", 100.0 * coarse.Covered / coarse.Groups);
        std::snprintf(coveredFine, sizeof coveredFine, "%.0f %%", 100.0 * coverage);
      }
      const std::string result = std::string(passed ? "pass" : "FAIL") +
                                 (c.Expect == PulseFlag::Ok ? "" : std::string(" (") + FlagName(c.Expect) + ")");
      std::printf("%-32s %9s  %+8.3f %7.3f  %+8.4f %7.4f  %7s %7s  %6.3f  %s\n", c.Name, okText, coarse.Bias(),
                  coarse.Rms(), fine.Bias(), fine.Rms(), coveredDelay, coveredFine, c.FineLimit, result.c_str());
      std::fflush(stdout);
    }
    std::printf(
        "\nLimits: fine RMS as stated; at least %.0f %% of pulses ok; where the truth is known, its\n"
        "interval covered in at least %.0f %% of groups; the run trusted. Where a flag is named, most\n"
        "pulses that are not ok carry it, no more than %.0f %% of all are ok yet %.2f ms off, and the\n"
        "run is not to be trusted.%s\n",
        100.0 * MinOk, 100.0 * MinCoverage, 100.0 * MaxWrongOk, WrongMs,
        options.Keep ? ("\nRecordings kept in " + scratch.Folder).c_str() : "");
    std::printf("%s\n", allPassed ? "selftest: every condition met its limits" : "selftest: FAILED");
    return allPassed ? 0 : 1;
  } catch (const Stopped&) {
    std::fprintf(stderr, "zizovez-measure: selftest: stopped%s\n", options.Keep ? "" : "; its recordings are removed");
    return -1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zizovez-measure: selftest: %s\n", e.what());
    return 2;
  }
}

}  // namespace zizovez
