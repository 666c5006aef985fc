// The time of a pulse between frames, from the raw audio around it: the
// envelope of a linear-phase complex band-pass (300 Hz - 3 kHz, long enough
// to be a true quadrature pair, so that the envelope does not ripple with the
// carrier's phase), and the time about which that envelope is symmetric.
//
// A symmetric burst keeps a symmetric envelope through such a filter whatever
// its pitch, so the centre found does not depend on phase or pitch. Matching
// each half of the envelope against the mirror of the other uses all of its
// slopes, as a fit to a known template would, without having to know it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zizovez {

struct PulseTiming {
  bool Found = false;      // false: no clear envelope peak to time
  double Centre = 0.0;     // the envelope's centre, in frames of the stream
  bool MultiPeak = false;  // a second, separate peak of at least half the highest
};

class EnvelopeTimer {
 public:
  static constexpr int Taps = 31;              // odd: the filter's delay is a whole frame
  static constexpr int Half = (Taps - 1) / 2;  // that delay
  static constexpr int Reach = 48;             // frames timed either side of the coarse centre

  EnvelopeTimer();

  // The raw frames the envelope from `from` to `to` needs.
  static std::int64_t FirstNeeded(std::int64_t from) { return from - Half; }
  static std::int64_t LastNeeded(std::int64_t to) { return to + Half; }

  // Times the pulse whose envelope peaks near frame `coarse`, looking for a
  // second peak from frame `from` to `to` (what the search saw). `left(f)`
  // gives the left sample at stream frame f, full scale 1.0, for every frame
  // from FirstNeeded(min(from, coarse - Reach)) to LastNeeded(max(to, coarse + Reach)).
  template <class Samples>
  PulseTiming Time(const Samples& left, std::int64_t coarse, std::int64_t from, std::int64_t to);

  // At most this many frames of envelope are made for one pulse.
  static constexpr std::int64_t MaxSpan = 8192;

 private:
  PulseTiming Analyse(std::int64_t first, std::int64_t coarse, std::int64_t from, std::int64_t to);

  std::array<float, Taps> Re{};
  std::array<float, Taps> Im{};
  std::vector<float> Raw;       // the samples the envelope is made from
  std::vector<float> In;        // the filter's two outputs
  std::vector<float> Quad;
  std::vector<double> Envelope; // the envelope of frames first .. first + size - 1
};

template <class Samples>
PulseTiming EnvelopeTimer::Time(const Samples& left, std::int64_t coarse, std::int64_t from, std::int64_t to) {
  std::int64_t first = std::min(from, coarse - Reach);
  std::int64_t last = std::max(to, coarse + Reach);
  // A very long search is looked at only around its peak.
  first = std::max(first, coarse - MaxSpan / 2);
  last = std::min(last, coarse + MaxSpan / 2);
  Raw.resize(static_cast<std::size_t>(last - first + Taps));
  for (std::size_t i = 0; i < Raw.size(); ++i) Raw[i] = left(FirstNeeded(first) + static_cast<std::int64_t>(i));
  return Analyse(first, coarse, std::max(from, first), std::min(to, last));
}

}  // namespace zizovez
