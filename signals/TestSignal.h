// Test recordings with a known answer: a trigger step on the right channel
// and a band-limited click on the left at a chosen delay after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace zizovez {

struct TestSignalOptions {
  std::vector<double> DelaysMs{1.0};  // click delay after each trigger, cycled pulse by pulse
  int Pulses = 10;
  double IntervalMs = 250.0;    // trigger to trigger
  double LeadMs = 100.0;        // silence before the first trigger and after the last pulse
  double TriggerLevel = 0.5;    // height of the trigger step, of full scale
  double ClickAmplitude = 0.5;  // peak of the click, of full scale
  double ClickHz = 1500.0;      // centre frequency of the click
  // Bursts unlike the click, as a receiver's audio varies: their length, a
  // pitch drawn for every pulse from ClickHz to PitchHighHz (when higher), a
  // phase drawn for every pulse, gains cycled pulse by pulse (an AGC's steps)
  // and an echo of each burst.
  int BurstFrames = 24;  // Hann-windowed length in frames (the click's)
  double PitchHighHz = 0.0;
  bool RandomPhase = false;
  std::vector<double> Gains{1.0};
  double EchoGain = 0.0;
  double EchoMs = 1.0;
  double NoiseRms = 0.0;  // white noise on the left channel, of full scale
  bool BandPass = false;  // left channel through 300 Hz - 3 kHz, like a receiver's audio
  std::uint32_t Seed = 1;
};

// A trigger step's instant (where it is half way up) lies this far before
// the frame it steps up at; each click's delay counts from that instant.
inline constexpr double TriggerOffsetFrames = 0.5;

struct TestSignal {
  std::vector<std::int16_t> Samples;        // interleaved left, right
  std::vector<std::int64_t> TriggerFrames;  // frame of each rising trigger edge (its first high frame)
  std::vector<double> DelaysMs;             // click delay put in after each trigger

  std::int64_t Frames() const { return static_cast<std::int64_t>(Samples.size() / 2); }
};

// Length of the click in frames: a Hann-windowed burst of this many frames.
inline constexpr int ClickFrames = 24;
inline constexpr int MaxBurstFrames = 1024;

// The RMS over its length of a Hann-windowed tone burst of peak `amplitude`:
// sqrt(3/16) of it, what a signal-to-noise ratio of bursts is taken against.
inline double BurstRms(double amplitude) { return amplitude * 0.4330127018922193; }

// Limits of what is generated: delays of up to a minute, recordings of up to
// four hours (about 640 MB of WAV).
inline constexpr double MaxDelayMs = 60000.0;
inline constexpr double MaxSeconds = 4 * 3600.0;

// Throws std::invalid_argument for options outside the limits. Once `stop`
// is set it gives up and returns what it has, for the caller to throw away.
TestSignal GenerateTestSignal(const TestSignalOptions& options, const std::atomic<bool>* stop = nullptr);

// Writes a 16-bit stereo 11025 Hz WAV file, replacing a regular file of that
// name; throws std::runtime_error on failure. Once `stop` is set it gives up,
// leaves no file and returns false.
bool WriteTestSignal(const std::string& path, const TestSignal& signal, const std::atomic<bool>* stop = nullptr);

// The signal as capture-block bytes: 16-bit little-endian left/right frames.
std::vector<std::uint8_t> SignalBytes(const TestSignal& signal);

}  // namespace zizovez
