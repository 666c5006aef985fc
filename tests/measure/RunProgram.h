// Runs a program through the shell and collects its exit status and output.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace zizovez::test {

struct Outcome {
  int status;       // exit status, -1 if it did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

inline Outcome RunProgram(const std::string& program, const std::string& args, const std::string& errFile) {
  const std::string command = program + " " + args + " 2>" + errFile;
  Outcome o;
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) o.out.append(buf, n);
  const int raw = pclose(p);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream e(errFile);
  std::stringstream ss;
  ss << e.rdbuf();
  o.err = ss.str();
  return o;
}

// Starts the measurer with `args`, sends it `signal` (Ctrl-C's, unless
// another is given) after `ms`, and returns its exit status (-1 if it had to
// be killed five seconds later).
inline int InterruptAfter(const std::string& args, int ms, const std::string& out, const std::string& err,
                          int signal = SIGINT) {
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string command = "exec " + std::string(ZIZOVEZ_MEASURE_BIN) + " " + args + " >" + out + " 2>" + err;
    execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  kill(pid, signal);
  for (int i = 0; i < 100; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

}  // namespace zizovez::test
