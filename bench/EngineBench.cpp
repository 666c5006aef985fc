// Engine speed per frame: the band-pass alone, frame by frame and in blocks,
// and whole blocks through AnalyseBlock.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/BandPass.h"
#include "engine/BlockAnalyser.h"
#include "engine/FrameCodec.h"

namespace {

using namespace zizovez;

// Fixed seed 3, so every benchmark and every run works on the same samples; each draw lies within
// ±20000 of the 16-bit range and goes through SampleValue.
std::vector<float> Noise(std::size_t n) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> raw(-20000, 20000);
  std::vector<float> v(n);
  for (auto& x : v) x = SampleValue(static_cast<std::int16_t>(raw(random)));
  return v;
}

// One BandPassMagnitude call per frame, each result kept alive by DoNotOptimize; items are frames,
// so the reported rate compares directly with the block versions.
void BandPassFrameByFrame(benchmark::State& st) {
  MeasurementState s;
  DesignKernels(s);
  const auto input = Noise(BlockFrames);
  for (auto _ : st) {
    for (float l : input) benchmark::DoNotOptimize(BandPassMagnitude(s, l));
  }
  st.SetItemsProcessed(st.iterations() * BlockFrames);
}
BENCHMARK(BandPassFrameByFrame);

void BandPassBlock(benchmark::State& st) {
  MeasurementState s;
  DesignKernels(s);
  const auto input = Noise(BlockFrames);
  // The window is KernelTaps - 1 frames of history followed by one block of new frames, the layout
  // BandPassMagnitudes reads.
  std::vector<float> window(KernelTaps - 1 + BlockFrames);
  std::vector<float> out(BlockFrames);
  for (auto _ : st) {
    // The history comes from the same state on every iteration, so each pass filters an identical
    // window.
    LoadHistory(s, window.data());
    std::copy(input.begin(), input.end(), window.begin() + KernelTaps - 1);
    BandPassMagnitudes(s, window.data(), BlockFrames, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(st.iterations() * BlockFrames);
}
BENCHMARK(BandPassBlock);

void AnalyseWholeBlocks(benchmark::State& st) {
  MeasurementState s;
  PulseTrack t;
  DesignKernels(s);
  s.Running = true;
  SearchOptions search;
  // Records the search bound the benchmark uses.
  search.SearchBound = 69;  // the window as laid out
  auto facts = std::make_unique<BlockFacts>();
  const auto left = Noise(BlockFrames);
  std::vector<std::uint8_t> block(BlockBytes);
  // Left is the noise back in 16-bit (at most 20000, so no overflow); right is 16384 for frames
  // 0-19, 250-269 and so on, else 0.
  for (int f = 0; f < BlockFrames; ++f) {
    PutSample(&block[FrameBytes * f], static_cast<std::int16_t>(left[f] * 32768.0f));
    PutSample(&block[FrameBytes * f + 2], f % 250 < 20 ? 16384 : 0);  // a trigger every 250 frames
  }
  for (auto _ : st) {
    // The same block is analysed on every iteration while s and t carry over between them.
    AnalyseBlock(s, t, CaptureBlock(block.data(), BlockBytes), search, *facts);
    benchmark::DoNotOptimize(facts->Pulses);
  }
  st.SetItemsProcessed(st.iterations() * BlockFrames);
}
BENCHMARK(AnalyseWholeBlocks);

}  // namespace

BENCHMARK_MAIN();
