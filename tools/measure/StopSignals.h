// Ctrl-C (SIGINT), SIGTERM and SIGHUP (a closed terminal) ask the command
// that is running to stop: it finishes what it has (a live run its recording
// and summary), removes its temporary files, and exits.
#pragma once

#include <atomic>

namespace zizovez {

// From here on the three signals set the flag below instead of ending the program.
void CatchStopSignals();

// Set once one of them came.
const std::atomic<bool>& StopAsked();

// The exit status of a command the signal cut short: 128 + its number.
int StoppedStatus();

}  // namespace zizovez
