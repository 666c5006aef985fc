/*
 * Makes SIGINT, SIGTERM and SIGHUP set a shared stop flag instead of killing the process; the
 * handler also remembers which signal came, so StoppedStatus can report it.
 */
#include "tools/measure/StopSignals.h"

#include <csignal>

namespace zizovez {
namespace {

std::atomic<bool> Asked{false};
std::atomic<int> Which{0};

void Ask(int signal) {
  Which.store(signal);
  Asked.store(true);
}

}  // namespace

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = Ask;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

const std::atomic<bool>& StopAsked() { return Asked; }

// With no signal received this falls back to SIGINT's number, so a caller that stopped for another
// reason still gets 128 + 2 = 130.
int StoppedStatus() { return 128 + (Which.load() != 0 ? Which.load() : SIGINT); }

}  // namespace zizovez
