#include "recordings/DeclaredLength.h"

#include <unistd.h>

#include <cstring>

namespace zizovez {
namespace {

// Reads the header's bytes by offset; anything past the end reads as absent.
class Header {
 public:
  explicit Header(int fd) : Fd(fd) {}

  bool Read(std::int64_t at, void* out, std::size_t n) const {
    return at >= 0 && pread(Fd, out, n, at) == static_cast<ssize_t>(n);
  }
  bool Is(std::int64_t at, const char* text) const {
    char got[32] = {};
    const std::size_t n = std::strlen(text);
    return n <= sizeof got && Read(at, got, n) && std::memcmp(got, text, n) == 0;
  }
  // Unsigned integers of `n` bytes, little- or big-endian; 0 when absent.
  std::uint64_t Le(std::int64_t at, int n) const {
    unsigned char b[8] = {};
    if (!Read(at, b, static_cast<std::size_t>(n))) return 0;
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[i];
    return v;
  }
  std::uint64_t Be(std::int64_t at, int n) const {
    unsigned char b[8] = {};
    if (!Read(at, b, static_cast<std::size_t>(n))) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[i];
    return v;
  }
  std::uint64_t U(std::int64_t at, int n, bool big) const { return big ? Be(at, n) : Le(at, n); }

 private:
  int Fd;
};

DeclaredLength Known(std::int64_t frames) {
  DeclaredLength d;
  d.Known = true;
  d.Frames = frames;
  return d;
}

constexpr std::uint64_t Unstated32 = 0xFFFFFFFFu;

// RIFF, RIFX and RF64 WAV: the data chunk's size over the block alignment of
// the fmt chunk (RF64 keeps the size in its ds64 chunk).
DeclaredLength Wav(const Header& h) {
  const bool big = h.Is(0, "RIFX");
  const bool rf64 = h.Is(0, "RF64");
  std::uint64_t align = 0;
  std::uint64_t ds64Data = 0;
  std::int64_t at = 12;
  for (int chunks = 0; chunks < 64; ++chunks) {
    char id[4];
    if (!h.Read(at, id, 4)) break;
    const std::uint64_t size = h.U(at + 4, 4, big);
    if (std::memcmp(id, "ds64", 4) == 0) ds64Data = h.Le(at + 16, 8);
    if (std::memcmp(id, "fmt ", 4) == 0) align = h.U(at + 8 + 12, 2, big);
    if (std::memcmp(id, "data", 4) == 0) {
      if (align == 0) return {};
      std::uint64_t bytes = size;
      if (size == Unstated32 && !rf64) {
        DeclaredLength streamed;
        streamed.Streamed = true;
        if (!big) {
          streamed.DataOffset = at + 8;
          streamed.FrameBytes = static_cast<int>(align);
        }
        return streamed;
      }
      if (size == Unstated32) bytes = ds64Data;
      DeclaredLength d = Known(static_cast<std::int64_t>(bytes / align));
      if (!big) {
        d.DataOffset = at + 8;
        d.FrameBytes = static_cast<int>(align);
      }
      return d;
    }
    at += 8 + static_cast<std::int64_t>(size + (size & 1));
  }
  return {};
}

// Wave64: chunks named by GUIDs whose first bytes spell the RIFF names, each
// size counting its own 24-byte head, aligned to 8 bytes.
DeclaredLength Wave64(const Header& h) {
  std::uint64_t align = 0;
  std::int64_t at = 40;
  for (int chunks = 0; chunks < 64; ++chunks) {
    char id[4];
    if (!h.Read(at, id, 4)) break;
    const std::uint64_t size = h.Le(at + 16, 8);
    if (size < 24) break;
    if (std::memcmp(id, "fmt ", 4) == 0) align = h.Le(at + 24 + 12, 2);
    if (std::memcmp(id, "data", 4) == 0) {
      return align == 0 ? DeclaredLength{} : Known(static_cast<std::int64_t>((size - 24) / align));
    }
    at += static_cast<std::int64_t>((size + 7) & ~std::uint64_t{7});
  }
  return {};
}

// AIFF and AIFC: the frame count of the COMM chunk.
DeclaredLength Aiff(const Header& h) {
  std::int64_t at = 12;
  for (int chunks = 0; chunks < 64; ++chunks) {
    char id[4];
    if (!h.Read(at, id, 4)) break;
    const std::uint64_t size = h.Be(at + 4, 4);
    if (std::memcmp(id, "COMM", 4) == 0) return Known(static_cast<std::int64_t>(h.Be(at + 10, 4)));
    at += 8 + static_cast<std::int64_t>(size + (size & 1));
  }
  return {};
}

// AU (either byte order): the data size, unless it is left unstated.
DeclaredLength Au(const Header& h) {
  const bool big = h.Is(0, ".snd");
  const std::uint64_t bytes = h.U(8, 4, big);
  const std::uint64_t encoding = h.U(12, 4, big);
  const std::uint64_t channels = h.U(20, 4, big);
  static const int sampleBytes[] = {0, 0, 1, 2, 3, 4, 4, 8};
  if (bytes == Unstated32 || encoding >= 8 || sampleBytes[encoding] == 0 || channels == 0) return {};
  return Known(static_cast<std::int64_t>(bytes / (sampleBytes[encoding] * channels)));
}

// CAF: the valid frames of the packet table, or for PCM the data size (less
// its edit count) over the bytes per packet; a size of -1 is unstated.
DeclaredLength Caf(const Header& h) {
  std::uint64_t packetBytes = 0;
  std::uint64_t framesPerPacket = 0;
  std::int64_t dataBytes = -1;
  std::int64_t valid = -1;
  std::int64_t at = 8;
  for (int chunks = 0; chunks < 64; ++chunks) {
    char id[4];
    if (!h.Read(at, id, 4)) break;
    const auto size = static_cast<std::int64_t>(h.Be(at + 4, 8));
    if (std::memcmp(id, "desc", 4) == 0) {
      packetBytes = h.Be(at + 12 + 16, 4);
      framesPerPacket = h.Be(at + 12 + 20, 4);
    }
    if (std::memcmp(id, "pakt", 4) == 0) valid = static_cast<std::int64_t>(h.Be(at + 12 + 8, 8));
    if (std::memcmp(id, "data", 4) == 0) {
      dataBytes = size;
      break;
    }
    if (size < 0) break;
    at += 12 + size;
  }
  if (valid >= 0) return Known(valid);
  if (dataBytes < 4 || packetBytes == 0 || framesPerPacket != 1) return {};
  return Known((dataBytes - 4) / static_cast<std::int64_t>(packetBytes));
}

// FLAC: the total samples of STREAMINFO, 0 meaning unknown.
DeclaredLength Flac(const Header& h) {
  if ((h.Be(4, 1) & 0x7F) != 0) return {};
  const std::uint64_t total = ((h.Be(21, 1) & 0x0F) << 32) | h.Be(22, 4);
  return total == 0 ? DeclaredLength{} : Known(static_cast<std::int64_t>(total));
}

// VOC: the sum of its sound blocks (type 9, and the continuations after them).
DeclaredLength Voc(const Header& h) {
  std::int64_t at = static_cast<std::int64_t>(h.Le(20, 2));
  std::uint64_t frameBytes = 0;
  std::uint64_t frames = 0;
  for (int blocks = 0; blocks < 4096; ++blocks) {
    unsigned char type = 0;
    if (!h.Read(at, &type, 1) || type == 0) break;
    const std::uint64_t size = h.Le(at + 1, 3);
    if (type == 9) {
      frameBytes = (h.Le(at + 4 + 4, 1) / 8) * h.Le(at + 4 + 5, 1);
      if (frameBytes == 0 || size < 12) return {};
      frames += (size - 12) / frameBytes;
    } else if (type == 2 && frameBytes != 0) {
      frames += size / frameBytes;
    } else if (type == 1 || type == 2) {
      return {};
    }
    at += 4 + static_cast<std::int64_t>(size);
  }
  return frameBytes == 0 ? DeclaredLength{} : Known(static_cast<std::int64_t>(frames));
}

}  // namespace

DeclaredLength ReadDeclaredLength(int fd) {
  const Header h(fd);
  if ((h.Is(0, "RIFF") || h.Is(0, "RIFX") || h.Is(0, "RF64")) && h.Is(8, "WAVE")) return Wav(h);
  if (h.Is(0, "riff") && h.Is(24, "wave")) return Wave64(h);
  if (h.Is(0, "FORM") && (h.Is(8, "AIFF") || h.Is(8, "AIFC"))) return Aiff(h);
  if (h.Is(0, ".snd") || h.Is(0, "dns.")) return Au(h);
  if (h.Is(0, "caff")) return Caf(h);
  if (h.Is(0, "fLaC")) return Flac(h);
  if (h.Is(0, "Creative Voice File")) return Voc(h);
  return {};
}

}  // namespace zizovez
