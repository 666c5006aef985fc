// The time of a pulse between frames, from the raw audio around it: the
// envelope of a linear-phase complex band-pass (flat from 600 Hz to 2.8 kHz,
// half at 450 Hz and 2.95 kHz, DC and mains hum with its harmonics below
// 300 Hz at least 45 dB down), and the time about which that envelope is
// symmetric.
//
// A symmetric burst keeps a symmetric envelope through such a filter whatever
// its pitch, so the centre found does not depend on phase or pitch. Matching
// each half of the envelope against the mirror of the other uses all of its
// slopes, as a fit to a known template would, without having to know it.
//
// The audio before the trigger is the pulse's noise record: how much the
// noise and interference there would move the centre gives the centre's
// expected spread, and how far the envelope's two halves differ beyond what
// that noise explains tells a pulse whose shape is disturbed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zizovez {

struct PulseTiming {
  bool Measured = false;     // false: the audio around the pulse was not there to look at
  double Peak = 0.0;         // the envelope's highest value in the search
  bool OnEdge = false;       // that on the first or last frame searched
  double LaterPeak = 0.0;    // the envelope's highest value soon after the search
  double LevelBefore = 0.0;  // the envelope's highest value just before the trigger
  bool MultiPeak = false;    // a second, separate peak of at least half the highest
  bool FullScale = false;    // the audio reaches full scale within the pulse
  double Width = 0.0;        // where the envelope is above half its peak, frames
  // The midpoint of where it is above 80 % of its rise less that of where it
  // is above 30 %, frames: 0 for a symmetric envelope, of any width or pitch.
  double Lean = 0.0;
  double LeanSd = -1.0;  // its expected spread from the noise record; negative when not told
  bool Found = false;    // false: no clear envelope peak to time
  double Centre = 0.0;   // the envelope's centre, in frames of the stream
  // The expected standard deviation of Centre from the noise record, frames;
  // negative when there was too little record to tell.
  double CentreSd = -1.0;
  // How far the two halves differ: their squared difference over what the
  // noise record gives on its own, and its root over the envelope's energy.
  double Asymmetry = 0.0;
  double AsymmetryShare = 0.0;
};

// The frames of audio one pulse is looked at over.
struct TimingSpan {
  std::int64_t First = 0, Last = 0;  // the envelope analysed, past the search's end as far as it looks
  std::int64_t NoiseFirst = 0;       // the noise record's envelope: NoiseFirst .. NoiseEnd - 1
  std::int64_t NoiseEnd = 0;
  std::int64_t RawFirst() const;  // the raw frames all of that needs
  std::int64_t RawLast() const;
};

class EnvelopeTimer {
 public:
  static constexpr int Taps = 81;              // odd: the filter's delay is a whole frame
  static constexpr int Half = (Taps - 1) / 2;  // that delay
  static constexpr int Reach = 48;             // frames timed either side of the coarse centre
  // At most this many frames of envelope are analysed for one pulse, and of
  // noise record taken before it.
  static constexpr std::int64_t MaxSpan = 8192;
  static constexpr std::int64_t MinNoise = 128, MaxNoise = 4096;
  // The record is slid along the weights at least this many times.
  static constexpr int MinShifts = 48;

  // The filter designed for a stream of `rate` frames a second.
  explicit EnvelopeTimer(int rate);

  // What a pulse triggered at `trigger`, whose search saw the frames `from`
  // to `to` (as audio frames) and peaked near `coarse`, is looked at over.
  static TimingSpan SpanOf(std::int64_t trigger, std::int64_t coarse, std::int64_t from, std::int64_t to);

  // Times that pulse. `left(f, n, out)` gives the left samples of the n
  // stream frames from f on, full scale 1.0; frames before `earliest` are not
  // known (before the stream's start, or no longer kept), and no noise
  // record is taken from them.
  template <class Samples>
  PulseTiming Time(const Samples& left, std::int64_t trigger, std::int64_t coarse, std::int64_t from, std::int64_t to,
                   std::int64_t earliest);

 private:
  PulseTiming Analyse(const TimingSpan& span, std::int64_t from, std::int64_t to);
  // Where the envelope crosses 80 % and 30 % of its rise, rising then falling.
  using Crossings = std::array<double, 4>;
  void NoiseEffect(PulseTiming& timing, std::ptrdiff_t noiseFrames, double centre, int w, const Crossings& crossings);

  std::array<float, Taps> Re{};
  std::array<float, Taps> Im{};
  std::vector<float> Raw;  // the samples the envelope is made from
  std::vector<float> In;   // the filter's two outputs
  std::vector<float> Quad;
  std::vector<double> Envelope;  // of the frames NoiseFirst .. Last
  // Real parts, then imaginary parts: the weights of the envelope's frames
  // around the centre, the signal's phase there turned back, and the record.
  std::vector<double> Weights;
  std::vector<double> Phases;
  std::vector<double> Record;
  std::vector<double> Sums;  // at each shift: the centre's shift, then the halves' squared difference
};

template <class Samples>
PulseTiming EnvelopeTimer::Time(const Samples& left, std::int64_t trigger, std::int64_t coarse, std::int64_t from,
                                std::int64_t to, std::int64_t earliest) {
  TimingSpan span = SpanOf(trigger, coarse, from, to);
  // No record from audio that is not known.
  span.NoiseFirst = std::max(span.NoiseFirst, earliest + Half);
  if (span.NoiseFirst > span.NoiseEnd) span.NoiseFirst = span.NoiseEnd;
  const std::int64_t rawFirst = span.RawFirst();
  Raw.resize(static_cast<std::size_t>(span.RawLast() - rawFirst + 1));
  left(rawFirst, Raw.size(), Raw.data());
  return Analyse(span, std::max(from, span.First), std::min(to, span.Last));
}

}  // namespace zizovez
