// Recordings as a real sound card makes them: the trigger edge and the burst
// arrive at any instant between two samples, both channels are made at 16
// times the rate and brought down through a linear-phase anti-alias filter
// (a Kaiser-windowed sinc that passes to 0.45 of the rate and stops from
// 0.55, as converters do), and noise is added after. Edges may be sharp,
// RC-rounded or ringing, and the trigger active high or low.
#pragma once

#include <cstdint>
#include <vector>

namespace zizovez {

struct CardSignalOptions {
  int Pulses = 100;
  double IntervalMs = 60.0;  // event to event
  double LeadMs = 100.0;     // before the first event and after the last
  // The trigger line: it rests at 0 (or at TriggerLevel when active low) and
  // goes to TriggerLevel (or 0) for PulseMs at each event.
  double TriggerLevel = 0.5;
  double PulseMs = 20.0;
  bool ActiveLow = false;
  double RcRiseMs = 0.0;           // 10-90 % rise of an RC-rounded edge; 0: sharp
  double RingHz = 0.0;             // ringing after each edge: its pitch,
  double RingGain = 0.0;           // its first swing (of the edge's height),
  double RingMs = 0.3;             // and its time constant
  double TriggerNoiseRms = 0.001;  // the card's own noise on the trigger input (-60 dBFS)
  double TriggerHum = 0.0;         // the peak of 50 Hz mains hum on the trigger input
  // The audio: Hann bursts of random pitch and phase, centred DelayFrames
  // and a random fraction of a frame (see DelaySpread) after the trigger's
  // half-height instant.
  int BurstFrames = 32;
  double PitchLowHz = 700.0;
  double PitchHighHz = 1300.0;
  double Amplitude = 0.5;
  double DelayFrames = 24.0;
  double DelaySpread = 1.0;  // that fraction drawn from 0 to this (0: every burst at DelayFrames)
  double SnrDb = 40.0;       // per sample, against the burst's RMS
  std::uint32_t Seed = 1;
  // What a receiver's path adds to its audio, each measured against the
  // burst's peak amplitude (0: none):
  double HumHz = 50.0;     // mains hum with its 2nd to 5th harmonics
  double HumGain = 0.0;    // (each 6 dB under the one before)
  double ToneHz = 1000.0;  // a whistle: a heterodyne of slowly wandering pitch
  double ToneGain = 0.0;
  double AgcDepth = 0.0;    // an AGC pulling the gain down by this share within each burst,
  bool AgcFades = false;    // or by a share drawn for each burst from 0 to it (fading)
  double ClipGain = 0.0;    // the burst clipped at this share of its peak (0: not)
  double SpeechGain = 0.0;  // programme speech, unrelated to the triggers
  bool NoBursts = false;    // the triggers come but no burst follows them
};

struct CardSignal {
  std::vector<std::int16_t> Samples;  // interleaved left, right
  std::vector<double> EventFrames;    // each event's edge: its half-height instant, in frames
  std::vector<double> DelayFrames;    // each burst's centre after it
};

// Throws std::invalid_argument for options it cannot make.
CardSignal MakeCardSignal(const CardSignalOptions& options);

}  // namespace zizovez
