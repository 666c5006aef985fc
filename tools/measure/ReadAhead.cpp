#include "tools/measure/ReadAhead.h"

#include <sched.h>

#include <algorithm>

#include "engine/BandPass.h"
#include "engine/BlockAnalyser.h"

namespace zizovez {

bool SeveralCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  return sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 1;
}

ReadAhead::ReadAhead(Recording& recording) : Source(recording) {
  DesignKernels(FilterState);
  Worker = std::thread([this] { Work(); });
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard<std::mutex> hold(Lock);
    Stopping = true;
  }
  Changed.notify_all();
  Worker.join();
}

// Filters the batches in the order they were read (the magnitudes' filter
// history goes from one batch to the next), and reads the next one when
// there is none to filter.
void ReadAhead::Work() {
  std::unique_lock<std::mutex> hold(Lock);
  for (;;) {
    Changed.wait(hold, [this] { return Stopping || Ready < Read || CanRead() || (Ended && Ready == Read); });
    if (Stopping || (Ended && Ready == Read)) return;
    if (Ready == Read) {
      ReadNext(hold);
      continue;
    }
    Batch& batch = Ring[Ready % Batches];
    hold.unlock();
    for (int b = 0; b < batch.Blocks; ++b) {
      const auto bytes = std::span<const std::uint8_t>(batch.Bytes.data() + b * BlockBytes,
                                                       static_cast<std::size_t>(batch.Frames[b]) * FrameBytes);
      BlockMagnitudes(FilterState, bytes, batch.Magnitudes.data() + b * BlockFrames);
    }
    hold.lock();
    ++Ready;
    Changed.notify_all();
  }
}

void ReadAhead::ReadNext(std::unique_lock<std::mutex>& hold) {
  Reading = true;
  Batch& batch = Ring[Read % Batches];
  hold.unlock();
  // One read for the batch: a recording comes short only at its end, so
  // cutting it into blocks gives the blocks a read each would give.
  const int frames = Source.Read(batch.Bytes.data(), BatchFrames);
  batch.Blocks = 0;
  for (int at = 0; at < frames; at += BlockFrames) batch.Frames[batch.Blocks++] = std::min(BlockFrames, frames - at);
  hold.lock();
  Reading = false;
  if (batch.Blocks > 0) ++Read;
  Ended = frames < BatchFrames;
  Changed.notify_all();
}

bool ReadAhead::Next(std::span<const std::uint8_t>& block, const float*& magnitudes) {
  if (Holding && BlockInBatch == Ring[Taken % Batches].Blocks) {
    // Done with this batch: its place is free for reading.
    {
      const std::lock_guard<std::mutex> hold(Lock);
      Holding = false;
      ++Taken;
    }
    Changed.notify_all();
  }
  if (!Holding) {
    std::unique_lock<std::mutex> hold(Lock);
    for (;;) {
      if (Ready > Taken) break;
      if (Ended && Read == Taken) return false;  // all read, all taken
      // Rather than wait for the worker, read the next batch for it.
      if (CanRead()) {
        ReadNext(hold);
      } else {
        Changed.wait(hold);
      }
    }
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
