// zizovez-measure selftest: makes recordings with known delays under
// conditions a receiver's audio meets, measures them as any recording is
// measured, and tells how far the delays are off, condition by condition.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace zizovez {

struct SelftestOptions {
  std::string Folder;  // where its recordings are made for the while; empty: $TMPDIR or /tmp
  int Pulses = 1000;   // pulses a condition
  std::uint32_t Seed = 1;
  bool Keep = false;  // leave the recordings
};

// Prints the table on standard output; 0 when every condition met its
// limits, 1 when one did not, 2 when its recordings could not be made or
// read. Once `stop` is set it removes its recordings (unless kept) and
// returns -1.
int Selftest(const SelftestOptions& options, const std::atomic<bool>& stop);

}  // namespace zizovez
