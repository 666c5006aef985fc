// The bare kernel a measurement cannot do without: a 37-tap in-phase and
// quadrature filter over the left channel of a recording, sixteen frames side
// by side with fused multiply-adds, the root of I^2 + Q^2 in double. Prints
// the seconds it takes on one core, the file already in memory; the bench
// script sets the whole measurement's time against it. Also, on standard
// error, the same with four groups of sixteen frames at once (as the engine
// does it, hiding each step's latency): the kernel at its fastest.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__)
#define VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define VECTOR_CLONES
#endif

namespace {

constexpr int Taps = 37;
typedef float Lanes16 __attribute__((vector_size(64)));

VECTOR_CLONES double Filter(const std::vector<float>& x, const float* re, const float* im) {
  double sum = 0.0;
  const std::size_t groups = (x.size() - Taps) / 16;
  float out[16];
  for (std::size_t g = 0; g < groups; ++g) {
    Lanes16 i = {};
    Lanes16 q = {};
    for (int k = 0; k < Taps; ++k) {
      Lanes16 v;
      std::memcpy(&v, x.data() + g * 16 + k, sizeof v);
      for (int l = 0; l < 16; ++l) {
        i[l] = std::fma(v[l], re[k], i[l]);
        q[l] = std::fma(v[l], im[k], q[l]);
      }
    }
    for (int l = 0; l < 16; ++l) {
      out[l] = static_cast<float>(std::sqrt(static_cast<double>(i[l]) * i[l] + static_cast<double>(q[l]) * q[l]));
    }
    for (const float o : out) sum += o;
  }
  return sum;
}

VECTOR_CLONES double Filter4(const std::vector<float>& x, const float* re, const float* im) {
  double sum = 0.0;
  const std::size_t groups = (x.size() - Taps) / 64;
  float out[64];
  for (std::size_t g = 0; g < groups; ++g) {
    Lanes16 i[4] = {};
    Lanes16 q[4] = {};
    for (int k = 0; k < Taps; ++k) {
      for (int j = 0; j < 4; ++j) {
        Lanes16 v;
        std::memcpy(&v, x.data() + g * 64 + j * 16 + k, sizeof v);
        for (int l = 0; l < 16; ++l) {
          i[j][l] = std::fma(v[l], re[k], i[j][l]);
          q[j][l] = std::fma(v[l], im[k], q[j][l]);
        }
      }
    }
    for (int j = 0; j < 4; ++j) {
      for (int l = 0; l < 16; ++l) {
        out[j * 16 + l] = static_cast<float>(
            std::sqrt(static_cast<double>(i[j][l]) * i[j][l] + static_cast<double>(q[j][l]) * q[j][l]));
      }
    }
    for (const float o : out) sum += o;
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_kernel RECORDING.wav (16-bit stereo)\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < 44) {
    std::fprintf(stderr, "bare_kernel: %s: not a recording\n", argv[1]);
    return 2;
  }
  std::vector<float> left((bytes.size() - 44) / 4);
  for (std::size_t f = 0; f < left.size(); ++f) {
    std::int16_t s;
    std::memcpy(&s, bytes.data() + 44 + 4 * f, 2);
    left[f] = static_cast<float>(s) * (1.0f / 32768.0f);
  }
  float re[Taps], im[Taps];
  for (int k = 0; k < Taps; ++k) {
    re[k] = static_cast<float>(std::cos(2 * M_PI * 3 * k / Taps) / Taps);
    im[k] = static_cast<float>(std::sin(2 * M_PI * 3 * k / Taps) / Taps);
  }
  double best = 1e9;
  double check = 0.0;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    check = Filter(left, re, im);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  double fastest = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    check += Filter4(left, re, im);
    fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::printf("%.4f %.4f\n", best, fastest);
  std::fprintf(stderr, "bare_kernel: %zu frames, best of 3 runs %.4f s; four groups at once %.4f s (sum %.3f)\n",
               left.size(), best, fastest, check);
  return 0;
}
