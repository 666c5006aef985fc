#include "tools/measure/ReadAhead.h"

#include <sched.h>

#include <algorithm>

#include "engine/BandPass.h"
#include "engine/BlockAnalyser.h"
#include "engine/FrameCodec.h"

namespace zizovez {

bool SeveralCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  return sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 1;
}

ReadAhead::ReadAhead(Recording& recording, const MeasureOptions& options)
    : Source(recording), Turn(MeasureSession::Polarity(options)), Line(MeasureSession::LineFrames(options)) {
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
// history, the trigger scan and the edge finder go from one batch to the
// next), and reads the next one when there is none to filter; once all are
// read and filtered, confirms the edges still waiting.
void ReadAhead::Work() {
  std::unique_lock<std::mutex> hold(Lock);
  for (;;) {
    Changed.wait(hold, [this] { return Stopping || Ready < Read || CanRead() || (AllRead() && !LastDone); });
    if (Stopping) return;
    if (Ready < Read) {
      Batch& batch = Ring[Ready % Batches];
      hold.unlock();
      Filter(batch);
      hold.lock();
      ++Ready;
      Changed.notify_all();
    } else if (CanRead()) {
      ReadNext(hold);
    } else {
      hold.unlock();
      Finder.Confirm(Line, true, [this](const FoundEdge& edge) { Last.push_back(edge); });
      hold.lock();
      LastDone = true;
      Changed.notify_all();
      return;
    }
  }
}

void ReadAhead::Filter(Batch& batch) {
  batch.Triggers.clear();
  batch.Edges.clear();
  for (int b = 0; b < batch.Blocks; ++b) {
    const std::uint8_t* const bytes = batch.Bytes.data() + b * BlockBytes;
    const int frames = batch.Frames[b];
    BlockMagnitudes(FilterState, std::span(bytes, static_cast<std::size_t>(frames) * FrameBytes),
                    batch.Magnitudes.data() + b * BlockFrames);
    // The right samples as the window's detector decodes them (turned over
    // for falling edges), handed to the line as the session hands them.
    for (int f = 0; f < frames; ++f) {
      const std::int16_t r = GetSample(bytes + f * FrameBytes + 2);
      Right[f] = Turn > 0 ? r : TurnedOver(r);
    }
    const int hits = ScanTriggers(Scan, Right, frames, Hits);
    batch.Triggers.insert(batch.Triggers.end(), Hits, Hits + hits);
    batch.TriggersEnd[b] = batch.Triggers.size();
    Line.Append(Right, frames, Turn);
    Finder.Scan(Line);
    Finder.Confirm(Line, false, [&batch](const FoundEdge& edge) { batch.Edges.push_back(edge); });
    batch.EdgesEnd[b] = batch.Edges.size();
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

bool ReadAhead::Next(std::span<const std::uint8_t>& block, BlockAhead& found) {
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
      if (AllRead() && Read == Taken) return false;  // all read, all taken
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
  found.Magnitudes = batch.Magnitudes.data() + BlockInBatch * BlockFrames;
  const std::size_t hitsFrom = BlockInBatch == 0 ? 0 : batch.TriggersEnd[BlockInBatch - 1];
  found.Triggers =
      std::span<const TriggerHit>(batch.Triggers.data() + hitsFrom, batch.TriggersEnd[BlockInBatch] - hitsFrom);
  const std::size_t edgesFrom = BlockInBatch == 0 ? 0 : batch.EdgesEnd[BlockInBatch - 1];
  found.Edges = std::span<const FoundEdge>(batch.Edges.data() + edgesFrom, batch.EdgesEnd[BlockInBatch] - edgesFrom);
  ++BlockInBatch;
  return true;
}

void ReadAhead::Stop() {
  {
    const std::lock_guard<std::mutex> hold(Lock);
    NoMore = true;
  }
  Changed.notify_all();
}

std::span<const FoundEdge> ReadAhead::LastEdges() {
  std::unique_lock<std::mutex> hold(Lock);
  Changed.wait(hold, [this] { return LastDone; });
  return Last;
}

}  // namespace zizovez
