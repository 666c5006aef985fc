// Runs the engine over a stream of frames and keeps what it reported, block
// by block.
#pragma once

#include <memory>
#include <vector>

#include "engine/BandPass.h"
#include "engine/BlockAnalyser.h"
#include "tests/engine/Blocks.h"

namespace zizovez::test {

struct BlockReport {
  bool rightOverload = false;
  bool leftOverload = false;
  float trigLevel = 0.0f;
  std::vector<std::int64_t> since;  // each frame's SinceTrigger
  std::vector<float> magnitudes;    // each frame's magnitude
  std::vector<PulseEvent> pulses;
};

struct EngineRun {
  MeasurementState state;
  PulseTrack track;
  SearchOptions search;
  std::vector<BlockReport> blocks;
  std::unique_ptr<BlockFacts> facts = std::make_unique<BlockFacts>();

  EngineRun() { DesignKernels(state); }

  // Measuring, with the program's start (which counts as a trace start) long past.
  void StartRunning() {
    state.Running = true;
    track.SinceTrigger = PulseFrames + 1;
  }

  void Run(const FrameStream& stream, std::size_t firstBlock = 0) {
    for (std::size_t b = firstBlock; b < stream.Blocks(); ++b) RunBlock(stream, b);
  }
  void RunBlock(const FrameStream& stream, std::size_t b) {
    const auto bytes = stream.Block(b);
    AnalyseBlock(state, track, CaptureBlock(bytes), search, *facts);
    Keep();
  }
  void RunFrames(std::span<const std::uint8_t> frames) {
    AnalyseFrames(state, track, frames, search, *facts);
    Keep();
  }
  void Keep() {
    BlockReport r;
    r.rightOverload = facts->RightOverload;
    r.leftOverload = facts->LeftOverload;
    r.trigLevel = facts->TrigLevel;
    r.since.assign(facts->SinceTrigger, facts->SinceTrigger + facts->Frames);
    r.magnitudes.assign(facts->Magnitudes, facts->Magnitudes + facts->Frames);
    r.pulses.assign(facts->Pulse, facts->Pulse + facts->Pulses);
    blocks.push_back(std::move(r));
  }

  // Every pulse so far, and those that were recorded.
  std::vector<PulseEvent> Pulses(bool recordedOnly = true) const {
    std::vector<PulseEvent> out;
    for (const auto& b : blocks)
      for (const auto& p : b.pulses)
        if (p.Recorded || !recordedOnly) out.push_back(p);
    return out;
  }
  // SinceTrigger of every frame so far, in order.
  std::vector<std::int64_t> Since() const {
    std::vector<std::int64_t> out;
    for (const auto& b : blocks) out.insert(out.end(), b.since.begin(), b.since.end());
    return out;
  }
};

}  // namespace zizovez::test
