#include "ReadAhead.h"

#include <sched.h>

#include "BandPass.h"
#include "BlockAnalyser.h"

namespace zizovez {

bool SeveralCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  return sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 1;
}

ReadAhead::ReadAhead(Recording& recording) : Source(recording) {
  DesignKernels(Filter);
  Reader = std::thread([this] { Read(); });
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard<std::mutex> hold(Lock);
    Stopping = true;
  }
  Changed.notify_all();
  Reader.join();
}

void ReadAhead::Read() {
  try {
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(Lock);
        Changed.wait(hold, [this] { return Stopping || Filled < Batches - 1; });
        if (Stopping) return;
      }
      // The batch ReadAt is the reader's alone until it is counted filled.
      Batch& batch = Ring[ReadAt];
      batch.Blocks = 0;
      bool end = false;
      while (batch.Blocks < BatchBlocks && !Stopping) {
        std::uint8_t* bytes = batch.Bytes.data() + batch.Blocks * BlockBytes;
        const int frames = Source.Read(bytes, BlockFrames);
        if (frames == 0) {
          end = true;
          break;
        }
        BlockMagnitudes(Filter, std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(frames) * FrameBytes),
                        batch.Magnitudes.data() + batch.Blocks * BlockFrames);
        batch.Frames[batch.Blocks++] = frames;
      }
      {
        const std::lock_guard<std::mutex> hold(Lock);
        if (batch.Blocks > 0) {
          ReadAt = (ReadAt + 1) % Batches;
          ++Filled;
        }
        Ended = end;
      }
      Changed.notify_all();
      if (end) return;
    }
  } catch (...) {
    {
      const std::lock_guard<std::mutex> hold(Lock);
      Failure = std::current_exception();
      Ended = true;
    }
    Changed.notify_all();
  }
}

bool ReadAhead::Next(std::span<const std::uint8_t>& block, const float*& magnitudes) {
  std::unique_lock<std::mutex> hold(Lock);
  if (Holding && BlockInBatch == Ring[TakeAt].Blocks) {
    // Done with this batch: give it back to the reader.
    Holding = false;
    TakeAt = (TakeAt + 1) % Batches;
    --Filled;
    Changed.notify_all();
  }
  if (!Holding) {
    Changed.wait(hold, [this] { return Filled > 0 || Ended; });
    if (Filled == 0) {
      if (Failure) std::rethrow_exception(Failure);
      return false;
    }
    Holding = true;
    BlockInBatch = 0;
  }
  const Batch& batch = Ring[TakeAt];
  block = std::span<const std::uint8_t>(batch.Bytes.data() + BlockInBatch * BlockBytes,
                                        static_cast<std::size_t>(batch.Frames[BlockInBatch]) * FrameBytes);
  magnitudes = batch.Magnitudes.data() + BlockInBatch * BlockFrames;
  ++BlockInBatch;
  return true;
}

}  // namespace zizovez
