// zizovez-fuzz MEASURER SEED CASES FOLDER: runs the measurer over mutated
// recordings, mutated command lines, hostile run files for plot, hostile
// calibration files and sound configurations, special files and links as
// the files it writes, and signals at random moments; checks that every run
// ends, with status 0, 1 or 2 (or 128 + the signal sent), prints nothing but
// its own lines on standard error, and replaces nothing but regular files.
// SEED picks the mutations, so a failing case can be run again. Meant for the
// sanitizer build, where a memory error ends the program with another status.
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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

// Runs the measurer with `args` (shell words), at most 20 s, with `env`
// (shell assignments) before it; `signal`, if not 0, is sent after `delayMs`.
void Check(const std::string& what, const std::string& args, const std::string& env = "", int signal = 0,
           int delayMs = 0) {
  const std::string err = Folder + "/fuzz.err";
  std::string command = env + " timeout -k 5 20 " + Measurer + " " + args + " > /dev/null 2> " + err;
  if (signal != 0) {
    // The measurer itself gets the signal, as from a terminal or a service manager.
    command = "bash -c '" + env + " exec " + Measurer + " " + args + " > /dev/null 2> " + err + " & p=$!; sleep " +
              std::to_string(delayMs / 1000.0) + "; kill -" + std::to_string(signal) + " $p 2> /dev/null" +
              "; for i in $(seq 200); do kill -0 $p 2> /dev/null || break; sleep 0.1; done; kill -9 $p 2> /dev/null; "
              "wait $p'";
  }
  const int raw = std::system(command.c_str());
  int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  if (signal != 0 && status == 128 + signal) status = 0;
  std::ifstream in(err);
  std::string bad;
  for (std::string line; std::getline(in, line);) {
    // Ours start with the program's name; the histogram's
    // lines with blanks and a delay in ms.
    static const std::regex histogram(R"(^ +-?[0-9]+\.[0-9]{3} ms +[0-9]+ #*$)");
    const bool ours = line.rfind("zizovez-measure: ", 0) == 0 || line == "Run with --help for more information." ||
                      std::regex_match(line, histogram);
    if (!ours && bad.empty()) bad = line;
  }
  if (status < 0 || status > 2 || !bad.empty()) {
    ++Failures;
    std::printf("FAIL %s: status %d%s%s\n  zizovez-measure %s\n", what.c_str(), status,
                bad.empty() ? "" : ", printed: ", bad.c_str(), args.c_str());
  }
}

// What stands at `path`: its kind and its inode, to tell whether it was replaced.
std::pair<unsigned, unsigned long> Node(const std::string& path) {
  struct stat there {};
  if (lstat(path.c_str(), &there) != 0) return {0, 0};
  return {there.st_mode, there.st_ino};
}

// The names in the folder left by a run: partial files, self-test folders.
int Litter() {
  const std::string command = "ls -A " + Folder + " | grep -cE '\\.part|zizovez-selftest-' > /dev/null";
  return std::system(command.c_str()) == 0 ? 1 : 0;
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
      SF_FORMAT_WAV | SF_FORMAT_PCM_16,   SF_FORMAT_WAV | SF_FORMAT_PCM_24,    SF_FORMAT_WAV | SF_FORMAT_FLOAT,
      SF_FORMAT_WAV | SF_FORMAT_ULAW,     SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16,
      SF_FORMAT_W64 | SF_FORMAT_PCM_16,   SF_FORMAT_RF64 | SF_FORMAT_PCM_16,   SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
      SF_FORMAT_AU | SF_FORMAT_PCM_16,    SF_FORMAT_CAF | SF_FORMAT_PCM_16,    SF_FORMAT_CAF | SF_FORMAT_ALAC_16,
      SF_FORMAT_FLAC | SF_FORMAT_PCM_16,  SF_FORMAT_VOC | SF_FORMAT_PCM_16,    SF_FORMAT_OGG | SF_FORMAT_VORBIS,
      SF_FORMAT_IRCAM | SF_FORMAT_PCM_16, SF_FORMAT_NIST | SF_FORMAT_PCM_16,   SF_FORMAT_WAV | SF_FORMAT_DOUBLE,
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
        case 2:
          for (std::size_t i = at; i < std::min(bytes.size(), at + 4); ++i) bytes[i] = static_cast<char>(0xFF);
          break;
        case 3: bytes.resize(at); break;
        case 4:
          bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), 1 + random() % 64, static_cast<char>(random()));
          break;
      }
    }
    Write(mutated, bytes);
    const char* forms[] = {"",
                           "--format json ",
                           "--window 3000 ",
                           "--width 0 ",
                           "--window 1 ",
                           "--trigger every-edge ",
                           "--polarity falling "};
    Check("recording case " + std::to_string(c), forms[random() % std::size(forms)] + mutated);
  }

  // Command lines: every option with values a user might get wrong.
  const char* values[] = {
      "0",      "-1",  "nan",    "inf",    "-inf",       "1e308", "abc", "", "1,2", "99999999999999999999",
      "0.0001", "3.5", "110250", "110251", "2147483648", "-0",    "0x10"};
  const char* options[] = {"--width", "--window",    "--seconds", "--format", "--delay",   "--pulses",  "--interval",
                           "--noise", "--amplitude", "--seed",    "--record", "--trigger", "--polarity"};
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

  // Runs for plot: numbers no run gives, values of the wrong kind, lines cut
  // or filled with junk.
  const std::string run = Folder + "/run.jsonl";
  Check("a run to plot", "--format json --envelopes " + seed + " > " + run);
  std::vector<std::string> lines;
  {
    std::ifstream in(run);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  const char* hostile[] = {"1e16", "-1e16", "2147483647",       "-2147483648", "1e308", "-0",
                           "0.5",  "NaN",   "Infinity",         "\"x\"",       "[]",    "{}",
                           "null", "true",  "9007199254740993", "1e-320"};
  static const std::regex number(R"(-?[0-9][0-9.e+-]*)");
  for (int c = 0; c < cases / 4 + 1 && !lines.empty(); ++c) {
    std::vector<std::string> edited = lines;
    std::string& line = edited[random() % edited.size()];
    switch (random() % 4) {
      case 0: {
        std::vector<std::smatch> found;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), number); it != std::sregex_iterator(); ++it) {
          found.push_back(*it);
        }
        if (!found.empty()) {
          const std::smatch& m = found[random() % found.size()];
          line.replace(static_cast<std::size_t>(m.position()), static_cast<std::size_t>(m.length()),
                       hostile[random() % std::size(hostile)]);
        }
        break;
      }
      case 1: line.resize(random() % (line.size() + 1)); break;
      case 2: line.insert(random() % (line.size() + 1), 1 + random() % 32, static_cast<char>(random())); break;
      case 3: {
        // An envelope far longer than any search.
        std::string many;
        for (int i = 0; i < 200000; ++i) many += "0.5,";
        many.pop_back();
        const std::size_t at = line.find("\"envelope\":[");
        if (at != std::string::npos) line.replace(at, line.find(']', at) - at + 1, "\"envelope\":[" + many + "]");
        break;
      }
    }
    {
      std::ofstream out(Folder + "/hostile.jsonl", std::ios::binary);
      for (const std::string& l : edited) out << l << "\n";
    }
    Check("plot case " + std::to_string(c), "plot " + Folder + "/hostile.jsonl -o " + Folder + "/hostile.png");
  }
  for (const char* path : {"/dev/zero", "/dev/null", "/"})
    Check("plot of " + std::string(path), std::string("plot ") + path + " -o " + Folder + "/x.png");

  // Special files and links where the measurer would write: each must stay.
  std::system(("mkdir -p " + Folder + "/targets/dir.png && ln -sf " + seed + " " + Folder +
               "/targets/link.png && ln -sf " + Folder + "/nowhere " + Folder + "/targets/dangling.png && mkfifo " +
               Folder + "/targets/fifo.png")
                  .c_str());
  std::vector<std::string> targets = {"dir.png", "link.png", "dangling.png", "fifo.png"};
  if (geteuid() == 0 && mknod((Folder + "/targets/device.png").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    targets.push_back("device.png");
  }
  for (const std::string& name : targets) {
    const std::string target = Folder + "/targets/" + name;
    const auto before = Node(target);
    for (const std::string& command : {"generate --pulses 2 " + target, "--live --seconds 1 --force --record " + target,
                                       seed + " --plot " + target, "plot " + run + " -o " + target}) {
      Check("target " + name, command);
      if (Node(target) != before) {
        ++Failures;
        std::printf("FAIL target %s was replaced by: zizovez-measure %s\n", name.c_str(), command.c_str());
      }
    }
  }

  // Sound configurations the sound library cannot use, and calibration files
  // no run wrote, read through a null sound device.
  const std::string conf = Folder + "/alsa.conf";
  const char* configurations[] = {"pcm \"foo\"\n",
                                  "pcm 5\n",
                                  "pcm.!default 7\n",
                                  "pcm.!default { type plug\n",
                                  "pcm { default { type null } }\n",
                                  "\x01\x02garbage{{{\n",
                                  "",
                                  "pcm.!default { type plug slave.pcm \"nowhere\" }\n"};
  for (const char* text : configurations) {
    std::ofstream(conf) << text;
    for (const char* command : {"--list-devices", "--live --seconds 1", "play --pulses 1", "calibrate --seconds 5"}) {
      Check("sound configuration " + std::string(command), command, "ALSA_CONFIG_PATH=" + conf);
    }
  }
  Check("missing sound configuration", "--list-devices", "ALSA_CONFIG_PATH=" + Folder + "/none.conf");
  std::ofstream(conf) << "pcm.!default { type plug\n slave.pcm \"null\" }\npcm.null { type null }\n";
  const std::string config = Folder + "/config/zizovez";
  std::system(("mkdir -p " + config).c_str());
  const char* profiles[] = {
      "[p]\ndevice = default\noffset_ms = 0.5\nci95_low_ms = 0.6\nci95_high_ms = 0.4\npulses = 3\n",
      "\xEF\xBB\xBF[p]\ndevice = default\noffset_ms = 1e400\n", "[\n=\n==\n[]]\n", "\0\0\0",
      "[p]\ndevice = \noffset_ms = nan\npulses = -1\n"};
  for (const char* text : profiles) {
    std::ofstream(config + "/calibration.ini", std::ios::binary) << text;
    Check("calibration file", "--live --seconds 1",
          "ALSA_CONFIG_PATH=" + conf + " XDG_CONFIG_HOME=" + Folder + "/config");
    Check("calibration file", "--live --seconds 1 --calibration " + config + "/calibration.ini",
          "ALSA_CONFIG_PATH=" + conf);
  }
  std::system(("rm -f " + config + "/calibration.ini && mkfifo " + config + "/calibration.ini").c_str());
  Check("calibration FIFO", "--live --seconds 1",
        "ALSA_CONFIG_PATH=" + conf + " XDG_CONFIG_HOME=" + Folder + "/config");
  Check("no HOME", "--live --seconds 1", "ALSA_CONFIG_PATH=" + conf + " HOME= XDG_CONFIG_HOME=");

  // Signals at random moments: the run ends at once, as asked, leaving nothing.
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  const std::string commands[] = {"generate --pulses 40000 --interval 100 " + Folder + "/long.wav",
                                  "selftest --pulses 200 --dir " + Folder,
                                  "--live --seconds 30 --force --record " + Folder + "/live.wav", seed,
                                  "plot " + run + " -o " + Folder + "/run.png"};
  for (int c = 0; c < cases / 20 + 1; ++c) {
    const int signal = signals[random() % std::size(signals)];
    const std::string& command = commands[random() % std::size(commands)];
    Check("signal " + std::to_string(signal), command, "ALSA_CONFIG_PATH=" + conf, signal,
          static_cast<int>(random() % 1500));
    if (Litter() != 0) {
      ++Failures;
      std::printf("FAIL signal %d left files: zizovez-measure %s\n", signal, command.c_str());
      std::system(("rm -rf " + Folder + "/.*.part-* " + Folder + "/zizovez-selftest-*").c_str());
    }
  }
  std::printf(
      "zizovez-fuzz: %d recordings, %d command lines, %d runs to plot, %zu targets, %zu sound configurations, "
      "%zu calibration files, %d signals; %d failures\n",
      cases, cases / 4 + 1, cases / 4 + 1, targets.size(), std::size(configurations), std::size(profiles) + 2,
      cases / 20 + 1, Failures);
  return Failures == 0 ? 0 : 1;
}
