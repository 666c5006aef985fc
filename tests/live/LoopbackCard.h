// A looped-back sound card for machines without one, made of ALSA plugins:
// what is played on "zz_loop_out" goes raw into one FIFO; a thread takes it,
// delays the left channel by a known number of frames (the card's skew
// between its paths), adds a little noise, and feeds it in real time to the
// FIFO that "zz_loop_in" records from. Two more capture devices,
// "zz_bench_one" and "zz_bench_two", and the default one record silence.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "tests/measure/TempDir.h"

namespace zizovez::test {

class LoopbackCard {
 public:
  // `skewFrames`: how much later the left channel comes back than the right;
  // `feedSeconds`: after this much audio the input stops (unplugged); < 0: never.
  LoopbackCard(int skewFrames, double feedSeconds = -1.0) : Skew(skewFrames), FeedSeconds(feedSeconds) {
    Played = Dir / "played.fifo";
    Recorded = Dir / "recorded.fifo";
    Config = Dir / "asound.conf";
    mkfifo(Played.c_str(), 0600);
    mkfifo(Recorded.c_str(), 0600);
    const auto device = [](const std::string& name, const std::string& out, const std::string& in) {
      return "pcm." + name + " {\n type plug\n slave {\n  pcm {\n   type file\n   slave.pcm { type null }\n   file \"" +
             out + "\"\n   format \"raw\"\n" + (in.empty() ? "" : "   infile \"" + in + "\"\n") +
             "  }\n  format S16_LE\n  rate 11025\n  channels 2\n }\n}\n";
    };
    std::ofstream(Config) << device("zz_loop_out", Played, "") << device("zz_loop_in", "/dev/null", Recorded)
                          << device("zz_bench_one", "/dev/null", "") << device("zz_bench_two", "/dev/null", "")
                          << device("!default", "/dev/null", "");
    setenv("ALSA_CONFIG_PATH", Config.c_str(), 1);
    Loop = std::thread([this] { Run(); });
  }
  ~LoopbackCard() {
    Stopping = true;
    Loop.join();
  }
  const std::string& ConfigPath() const { return Config; }

 private:
  void Run() {
    // Read-write and non-blocking: opening never waits for the other side.
    const int in = open(Played.c_str(), O_RDWR | O_NONBLOCK);
    // Played audio is taken at the card's rate, one period at a time, from a
    // FIFO of one page: the player waits as it would on a real card.
    fcntl(in, F_SETPIPE_SZ, 4096);
    const int out = open(Recorded.c_str(), O_RDWR | O_NONBLOCK);
    std::deque<std::int16_t> left(static_cast<std::size_t>(Skew), 0);
    std::deque<std::int16_t> right;
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 30.0);  // LSB, about -61 dBFS
    const auto period = std::chrono::microseconds(1024LL * 1000000 / 11025);
    auto next = std::chrono::steady_clock::now();
    std::int16_t frames[2048];
    std::uint8_t bytes[4096];
    for (long long fed = 0; !Stopping; fed += 1024) {
      if (const ssize_t n = read(in, bytes, sizeof bytes); n > 0) {
        for (ssize_t i = 0; i + 3 < n; i += 4) {
          std::int16_t l, r;
          std::memcpy(&l, bytes + i, 2);
          std::memcpy(&r, bytes + i + 2, 2);
          left.push_back(l);
          right.push_back(r);
        }
      }
      const bool unplugged = FeedSeconds >= 0 && fed >= FeedSeconds * 11025;
      for (int f = 0; f < 1024; ++f) {
        std::int16_t l = 0, r = 0;
        if (!right.empty()) {
          l = left.front();
          r = right.front();
          left.pop_front();
          right.pop_front();
        }
        frames[2 * f] = static_cast<std::int16_t>(std::clamp(l + noise(random), -32768.0, 32767.0));
        frames[2 * f + 1] = r;
      }
      if (!unplugged && write(out, frames, sizeof frames) < 0 && errno != EAGAIN) break;
      next += period;
      std::this_thread::sleep_until(next);
    }
    close(in);
    close(out);
  }

  TempDir Dir;
  std::string Played, Recorded, Config;
  int Skew;
  double FeedSeconds;
  std::thread Loop;
  std::atomic<bool> Stopping{false};
};

}  // namespace zizovez::test
