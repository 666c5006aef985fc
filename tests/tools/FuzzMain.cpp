// zizovez-fuzz MEASURER SEED CASES FOLDER: runs the measurer over mutated
// recordings and mutated command lines and checks that every run ends, with
// status 0, 1 or 2, and prints nothing but its own lines on standard error.
// SEED picks the mutations, so a failing case can be run again. Meant for the
// sanitizer build, where a memory error ends the program with another status.
#include <sndfile.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Measurer;
std::string Folder;
int Failures = 0;

// Runs the measurer with `args` (shell words), at most 20 s.
void Check(const std::string& what, const std::string& args) {
  const std::string err = Folder + "/fuzz.err";
  const std::string command = "timeout -k 5 20 " + Measurer + " " + args + " > /dev/null 2> " + err;
  const int raw = std::system(command.c_str());
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(err);
  std::string bad;
  for (std::string line; std::getline(in, line);) {
    // Ours start with the program's name; the histogram's
    // lines with blanks and a delay in ms.
    static const std::regex histogram(R"(^ +-?[0-9]+\.[0-9]{3} ms +[0-9]+ #*$)");
    const bool ours = line.rfind("zizovez-measure: ", 0) == 0 ||
                      line == "Run with --help for more information." || std::regex_match(line, histogram);
    if (!ours && bad.empty()) bad = line;
  }
  if (status < 0 || status > 2 || !bad.empty()) {
    ++Failures;
    std::printf("FAIL %s: status %d%s%s\n  zizovez-measure %s\n", what.c_str(), status, bad.empty() ? "" : ", printed: ",
                bad.c_str(), args.c_str());
  }
}

std::vector<char> Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), {});
}

void Write(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The seed recording in `format`, written through libsndfile.
bool Convert(const std::string& from, const std::string& to, int format) {
  SF_INFO in{};
  SNDFILE* a = sf_open(from.c_str(), SFM_READ, &in);
  if (a == nullptr) return false;
  std::vector<double> samples(static_cast<std::size_t>(in.frames * in.channels));
  sf_readf_double(a, samples.data(), in.frames);
  sf_close(a);
  SF_INFO out{};
  out.samplerate = in.samplerate;
  out.channels = in.channels;
  out.format = format;
  if (!sf_format_check(&out)) return false;
  SNDFILE* b = sf_open(to.c_str(), SFM_WRITE, &out);
  if (b == nullptr) return false;
  sf_writef_double(b, samples.data(), in.frames);
  sf_close(b);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: zizovez-fuzz MEASURER SEED CASES FOLDER\n");
    return 2;
  }
  Measurer = argv[1];
  std::mt19937 random(static_cast<std::uint32_t>(std::stoul(argv[2])));
  const int cases = std::stoi(argv[3]);
  Folder = argv[4];

  const std::string seed = Folder + "/seed.wav";
  Check("generate", "generate --delay 0.5,2.5 --pulses 6 --interval 120 --noise 0.01 " + seed);
  const int formats[] = {
      SF_FORMAT_WAV | SF_FORMAT_PCM_16,   SF_FORMAT_WAV | SF_FORMAT_PCM_24,  SF_FORMAT_WAV | SF_FORMAT_FLOAT,
      SF_FORMAT_WAV | SF_FORMAT_ULAW,     SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16,
      SF_FORMAT_W64 | SF_FORMAT_PCM_16,   SF_FORMAT_RF64 | SF_FORMAT_PCM_16, SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
      SF_FORMAT_AU | SF_FORMAT_PCM_16,    SF_FORMAT_CAF | SF_FORMAT_PCM_16,  SF_FORMAT_CAF | SF_FORMAT_ALAC_16,
      SF_FORMAT_FLAC | SF_FORMAT_PCM_16,  SF_FORMAT_VOC | SF_FORMAT_PCM_16,  SF_FORMAT_OGG | SF_FORMAT_VORBIS,
      SF_FORMAT_IRCAM | SF_FORMAT_PCM_16, SF_FORMAT_NIST | SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_DOUBLE,
  };
  std::vector<std::vector<char>> seeds;
  for (std::size_t i = 0; i < std::size(formats); ++i) {
    const std::string path = Folder + "/seed" + std::to_string(i);
    if (Convert(seed, path, formats[i])) seeds.push_back(Read(path));
  }

  // Recordings: bytes flipped, runs overwritten (the header most of all),
  // cut short or grown.
  const std::string mutated = Folder + "/mutated";
  for (int c = 0; c < cases; ++c) {
    std::vector<char> bytes = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
      const bool header = random() % 2 == 0;
      const std::size_t span = header ? std::min<std::size_t>(bytes.size(), 128) : bytes.size();
      const std::size_t at = random() % span;
      switch (random() % 5) {
        case 0: bytes[at] = static_cast<char>(random()); break;
        case 1: bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8))); break;
        case 2: for (std::size_t i = at; i < std::min(bytes.size(), at + 4); ++i) bytes[i] = static_cast<char>(0xFF); break;
        case 3: bytes.resize(at); break;
        case 4: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), 1 + random() % 64, static_cast<char>(random())); break;
      }
    }
    Write(mutated, bytes);
    const char* forms[] = {"",           "--format json ",         "--window 3000 ",      "--width 0 ",
                           "--window 1 ", "--trigger every-edge ", "--polarity falling "};
    Check("recording case " + std::to_string(c), forms[random() % std::size(forms)] + mutated);
  }

  // Command lines: every option with values a user might get wrong.
  const char* values[] = {"0", "-1", "nan", "inf", "-inf", "1e308", "abc", "", "1,2", "99999999999999999999",
                          "0.0001", "3.5", "110250", "110251", "2147483648", "-0", "0x10"};
  const char* options[] = {"--width", "--window", "--seconds", "--format", "--delay", "--pulses", "--interval",
                           "--noise", "--amplitude", "--seed", "--record", "--trigger", "--polarity"};
  for (int c = 0; c < cases / 4 + 1; ++c) {
    std::string args;
    const bool generate = random() % 2 == 0;
    if (generate) args = "generate ";
    for (int o = 0; o < 1 + static_cast<int>(random() % 3); ++o) {
      args += std::string(options[random() % std::size(options)]) + " '" + values[random() % std::size(values)] + "' ";
    }
    args += generate ? Folder + "/generated.wav" : seed;
    Check("options case " + std::to_string(c), args);
  }
  std::printf("zizovez-fuzz: %d recordings and %d command lines, %d failures\n", cases, cases / 4 + 1, Failures);
  return Failures == 0 ? 0 : 1;
}
