// Reading a recording one step ahead on a second core: a thread reads the
// blocks and makes their band-pass magnitudes (the costliest part of the
// analysis, and one that needs nothing but the audio), while the caller runs
// the rest of the analysis on the blocks before. The results are the same as
// reading and analysing block by block on one thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "MeasurementState.h"
#include "Recording.h"

namespace zizovez {

// Whether this process may run on more than one core.
bool SeveralCores();

class ReadAhead {
 public:
  explicit ReadAhead(Recording& recording);
  // Stops the reader, if it is still going, and waits for it.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next block (at most 1024 frames, as Recording::Read gives them) and
  // its magnitudes, valid until the next call; false at the end. An error of
  // the reader is thrown here, as reading would have thrown it.
  bool Next(std::span<const std::uint8_t>& block, const float*& magnitudes);

 private:
  static constexpr int BatchBlocks = 16;  // blocks handed over at once
  static constexpr int Batches = 4;       // batches read ahead at most

  struct Batch {
    std::vector<std::uint8_t> Bytes = std::vector<std::uint8_t>(BatchBlocks * BlockBytes);
    std::vector<float> Magnitudes = std::vector<float>(BatchBlocks * BlockFrames);
    int Frames[BatchBlocks] = {};
    int Blocks = 0;
  };

  void Read();

  Recording& Source;
  MeasurementState Filter;  // only its band-pass history and kernels are used
  Batch Ring[Batches];
  int Filled = 0;           // batches ready and not yet taken
  int ReadAt = 0;           // the batch the reader fills next
  int TakeAt = 0;           // the batch the caller takes next
  int BlockInBatch = 0;     // the caller's next block in its batch
  bool Holding = false;     // the caller holds batch TakeAt
  bool Ended = false;       // the reader has put its last batch
  std::atomic<bool> Stopping{false};
  std::exception_ptr Failure;
  std::mutex Lock;
  std::condition_variable Changed;
  std::thread Reader;
};

}  // namespace zizovez
