#include "ReadAhead.h"

#include <sched.h>

#include <algorithm>

#include "BandPass.h"
#include "BlockAnalyser.h"

namespace zizovez {

bool SeveralCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  return sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 1;
}

ReadAhead::ReadAhead(Recording& recording) : Source(recording) {
  DesignKernels(FilterState);
  Worker = std::thread([this] { Filter(); });
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard<std::mutex> hold(Lock);
    Stopping = true;
  }
  Changed.notify_all();
  Worker.join();
}

// Filters the batches in the order they were read. A batch read and not yet
// filtered is the worker's alone; its magnitudes go from one batch to the next.
void ReadAhead::Filter() {
  for (;;) {
    std::int64_t next;
    {
      std::unique_lock<std::mutex> hold(Lock);
      Changed.wait(hold, [this] { return Stopping || Filtered < Read; });
      if (Stopping) return;
      next = Filtered;
    }
    Batch& batch = Ring[next % Batches];
    for (int b = 0; b < batch.Blocks; ++b) {
      const auto bytes = std::span<const std::uint8_t>(batch.Bytes.data() + b * BlockBytes,
                                                       static_cast<std::size_t>(batch.Frames[b]) * FrameBytes);
      BlockMagnitudes(FilterState, bytes, batch.Magnitudes.data() + b * BlockFrames);
    }
    {
      const std::lock_guard<std::mutex> hold(Lock);
      Filtered = next + 1;
    }
    Changed.notify_all();
  }
}

void ReadAhead::ReadMore() {
  for (;;) {
    {
      const std::lock_guard<std::mutex> hold(Lock);
      if (Ended || Read - Taken >= Batches) return;
    }
    // A batch past all the others: neither the worker nor the caller holds it.
    Batch& batch = Ring[Read % Batches];
    // One read for the batch: a recording comes short only at its end, so
    // cutting it into blocks gives the blocks a read each would give.
    const int frames = Source.Read(batch.Bytes.data(), BatchFrames);
    const bool end = frames < BatchFrames;
    batch.Blocks = 0;
    for (int at = 0; at < frames; at += BlockFrames) batch.Frames[batch.Blocks++] = std::min(BlockFrames, frames - at);
    {
      const std::lock_guard<std::mutex> hold(Lock);
      if (batch.Blocks > 0) ++Read;
      Ended = end;
    }
    Changed.notify_all();
  }
}

bool ReadAhead::Next(std::span<const std::uint8_t>& block, const float*& magnitudes) {
  if (Holding && BlockInBatch == Ring[Taken % Batches].Blocks) {
    // Done with this batch: its place is free for reading.
    const std::lock_guard<std::mutex> hold(Lock);
    Holding = false;
    ++Taken;
  }
  if (!Holding) {
    ReadMore();  // may throw, as reading block by block would
    std::unique_lock<std::mutex> hold(Lock);
    if (Taken == Read) return false;  // all read, all taken
    Changed.wait(hold, [this] { return Filtered > Taken; });
    Holding = true;
    BlockInBatch = 0;
  }
  const Batch& batch = Ring[Taken % Batches];
  block = std::span<const std::uint8_t>(batch.Bytes.data() + BlockInBatch * BlockBytes,
                                        static_cast<std::size_t>(batch.Frames[BlockInBatch]) * FrameBytes);
  magnitudes = batch.Magnitudes.data() + BlockInBatch * BlockFrames;
  ++BlockInBatch;
  return true;
}

}  // namespace zizovez
