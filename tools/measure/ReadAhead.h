// Reading a recording with its filtering on a second core: a second thread
// makes the band-pass magnitudes of the blocks (the costliest part of the
// analysis, and one that needs nothing but the audio) and finds the window
// detector's triggers and the trigger line's edges (which need nothing but
// the right channel) a few batches ahead of the caller, who analyses them. Reading the batches is shared: whichever
// thread would otherwise wait reads the next one, so the two cores stay
// evenly busy. The results are the same as reading and analysing block by
// block on one thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "engine/MeasurementState.h"
#include "recordings/Recording.h"
#include "run/MeasureSession.h"
#include "trigger/EdgeFinder.h"
#include "trigger/TriggerLine.h"

namespace zizovez {

// Whether this process may run on more than one core.
bool SeveralCores();

class ReadAhead {
 public:
  // The triggers and edges are found as a MeasureSession with `options` finds them.
  ReadAhead(Recording& recording, const MeasureOptions& options);
  // Stops the second thread and waits for it.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next block (at most 1024 frames, as Recording::Read gives them) and
  // what its frames tell (for MeasureSession::FeedAhead), valid until the
  // next call; false at the end.
  bool Next(std::span<const std::uint8_t>& block, BlockAhead& found);
  // Reads no more: Next gives the blocks already read, then ends there.
  void Stop();
  // After Next gave false: the edges confirmed at the end (for MeasureSession::Finish).
  std::span<const FoundEdge> LastEdges();

  static constexpr int BatchBlocks = 16;  // blocks read (in one go) and filtered at once
  static constexpr int BatchFrames = BatchBlocks * BlockFrames;

 private:
  static constexpr int Batches = 4;  // batches on their way at most

  struct Batch {
    std::vector<std::uint8_t> Bytes = std::vector<std::uint8_t>(BatchBlocks * BlockBytes);
    std::vector<float> Magnitudes = std::vector<float>(BatchBlocks * BlockFrames);
    int Frames[BatchBlocks] = {};
    int Blocks = 0;
    // Those of block b from ...End[b - 1] (0 for the first) to ...End[b].
    std::vector<TriggerHit> Triggers;
    std::size_t TriggersEnd[BatchBlocks] = {};
    std::vector<FoundEdge> Edges;
    std::size_t EdgesEnd[BatchBlocks] = {};
  };

  // The second thread: filters batches as they are read, and reads while
  // there is nothing to filter; at the end, confirms the last edges.
  void Work();
  // The batch's magnitudes, triggers and edges.
  void Filter(Batch& batch);
  // Whether a thread may read the next batch now (Lock held).
  bool CanRead() const { return !Reading && !Ended && !NoMore && Read - Taken < Batches; }
  // Whether every batch there will be has been read (Lock held).
  bool AllRead() const { return (Ended || NoMore) && !Reading; }
  // Reads the next batch (Lock held by `hold`, released while reading).
  void ReadNext(std::unique_lock<std::mutex>& hold);

  Recording& Source;
  MeasurementState FilterState;  // only its band-pass history and kernels are used
  // The second thread's: the detector's trigger scan, the trigger line as
  // the session keeps it and its edges.
  int Turn = 1;
  TriggerScan Scan;
  TriggerHit Hits[BlockFrames] = {};
  TriggerLine Line;
  EdgeFinder Finder;
  std::int16_t Right[BlockFrames] = {};
  std::vector<FoundEdge> Last;  // confirmed at the end; the caller's once LastDone
  Batch Ring[Batches];
  // Batches are counted from the start: read ones up to Read, filtered ones
  // up to Ready, taken ones up to Taken; batch n lives in Ring[n % Batches].
  // The batch being read is its reader's alone, one read and not yet
  // filtered the worker's, one ready the caller's.
  std::int64_t Read = 0;
  std::int64_t Ready = 0;
  std::int64_t Taken = 0;
  int BlockInBatch = 0;   // the caller's next block in batch Taken
  bool Holding = false;   // the caller holds batch Taken
  bool Reading = false;   // a thread is reading batch Read
  bool Ended = false;     // the recording has no more frames
  bool NoMore = false;    // the caller wants no more read
  bool LastDone = false;  // every batch read is filtered and the last edges confirmed
  bool Stopping = false;  // the caller is done
  std::mutex Lock;
  std::condition_variable Changed;
  std::thread Worker;
};

}  // namespace zizovez
