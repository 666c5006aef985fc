/*
 * ReadRun opens the path, turns away directories and devices, and hands the descriptor to
 * ReadLines. ReadLines pulls lines through Lines, a buffered reader that caps both the whole file
 * and each line. It parses every line that is not blank as a JSON object and branches on its key:
 * header fields go into the RunPicture, pulse rows go through Pulse, and summary rows are skipped.
 * The first failure stops reading and leaves in `error` the path, the line number and the reason.
 * `run` is filled in place, so after a failure it can still hold the pulses read before the bad
 * line.
 */
#include "plot/RunFile.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zizovez {
namespace {

// Compares `name` with the name of each of the FlagKinds flags in turn; `flag` is written only
// when one of them matches.
bool FlagNamed(const QString& name, PulseFlag& flag) {
  for (int f = 0; f < FlagKinds; ++f) {
    if (name == FlagName(static_cast<PulseFlag>(f))) {
      flag = static_cast<PulseFlag>(f);
      return true;
    }
  }
  return false;
}

// What a run can hold: a file larger than this, or a line longer, is not one.
constexpr std::int64_t MaxRunBytes = std::int64_t{1} << 30;
constexpr std::size_t MaxLineBytes = std::size_t{16} << 20;

// The range each number of a row can take in a run: the frames of a
// recording of 10,000 years at most, delays within the longest search and
// the largest offset, envelopes within a few times full scale.
struct Range {
  const char* Key;
  double Low, High;
  bool Whole;
};
constexpr double MaxFrames = 1e15 * 3.2;
// Delays, and the calibration's offset taken off them, in ms.
constexpr double MaxDelayMs = 2e4;
// Pulse checks these in this order and reports only the first key that fails; Whole keys must also
// be integers, so a "peak_offset" of 3.5 fails even when it lies within its range.
constexpr Range Ranges[] = {
    {"pulse", 1, 2147483647.0, true},
    {"trigger_frame", 0, MaxFrames, true},
    {"peak_offset", 0, static_cast<double>(MaxSearchFrames), true},
    {"delay_ms", -MaxDelayMs, MaxDelayMs, false},
    {"mean_ms", -MaxDelayMs, MaxDelayMs, false},
    {"time_s", 0, MaxFrames / SampleRate, false},
    {"peak_mag", 0, 100, false},
    {"delay_fine_ms", -MaxDelayMs, MaxDelayMs, false},
};

// The pulse of one row; `what` says what is missing or wrong.
bool Pulse(const QJsonObject& row, PulseRecord& pulse, std::string& what) {
  for (const Range& r : Ranges) {
    const QJsonValue v = row.value(r.Key);
    if (!v.isDouble()) {
      what = std::string("a pulse without a number for \"") + r.Key + "\"";
      return false;
    }
    const double x = v.toDouble();
    // The range test is negated so that a value comparing false with both bounds fails too.
    if (!(x >= r.Low && x <= r.High) || (r.Whole && x != std::floor(x))) {
      what = std::string("\"") + r.Key + "\" is " + QString::number(x, 'g', 17).toStdString() +
             ", which no run gives (" + (r.Whole ? "a whole number " : "") + "from " +
             QString::number(r.Low, 'g', 6).toStdString() + " to " + QString::number(r.High, 'g', 6).toStdString() +
             ")";
      return false;
    }
  }
  // Every number has passed its check by now, and each Whole key holds an integer, so these casts
  // drop no fraction.
  pulse.Pulse = static_cast<std::int64_t>(row.value("pulse").toDouble());
  pulse.TriggerFrame = static_cast<std::int64_t>(row.value("trigger_frame").toDouble());
  pulse.PeakOffset = static_cast<int>(row.value("peak_offset").toDouble());
  pulse.DelayMs = row.value("delay_ms").toDouble();
  pulse.MeanMs = row.value("mean_ms").toDouble();
  pulse.TimeS = row.value("time_s").toDouble();
  pulse.PeakMag = static_cast<float>(row.value("peak_mag").toDouble());
  pulse.DelayFineMs = row.value("delay_fine_ms").toDouble();
  if (!FlagNamed(row.value("flag").toString(), pulse.Flag)) {
    what =
        "a pulse whose \"flag\" is not one of ok, silent, faint, inverted, weak, edge, multipeak, late, "
        "clipped, misshapen and noisy";
    return false;
  }
  if (row.contains("envelope")) {
    if (!row.value("envelope").isArray()) {
      what = "an \"envelope\" that is not a list of numbers";
      return false;
    }
    const QJsonArray envelope = row.value("envelope").toArray();
    // An envelope is optional, but one that is present may hold at most MaxSearchFrames + 1
    // values, each from 0 to 100.
    if (envelope.size() > MaxSearchFrames + 1) {
      what = "an \"envelope\" longer than the longest search";
      return false;
    }
    for (const auto& v : envelope) {
      if (!v.isDouble() || !(v.toDouble() >= 0.0 && v.toDouble() <= 100.0)) {
        what = "an \"envelope\" that is not a list of magnitudes (numbers from 0 to 100)";
        return false;
      }
      pulse.Envelope.push_back(static_cast<float>(v.toDouble()));
    }
  }
  return true;
}

// Reads the lines of a run from `fd` one at a time, within the bounds above.
class Lines {
 public:
  explicit Lines(int fd) : Fd(fd) {}
  // The next line (without its end); false at the end, or with Error() set.
  bool Next(std::string& line) {
    line.clear();
    for (;;) {
      // Unread text runs from At to the end of Buffer; a newline found there ends the line, and At
      // moves past it.
      const std::size_t end = Buffer.find('\n', At);
      if (end != std::string::npos) {
        line.assign(Buffer, At, end - At);
        At = end + 1;
        return true;
      }
      // The length is checked only when no newline is in the buffer, just before reading more, so
      // a line can exceed MaxLineBytes by up to one chunk before it is rejected.
      if (Buffer.size() - At > MaxLineBytes) {
        Problem = "a line longer than 16 MiB, which no run writes";
        return false;
      }
      // Dropping the text already handed out keeps Buffer from growing over the whole file.
      Buffer.erase(0, At);
      At = 0;
      char chunk[1 << 16];
      const ssize_t n = read(Fd, chunk, sizeof chunk);
      if (n < 0) {
        Problem = std::string("cannot read it: ") + std::strerror(errno);
        return false;
      }
      // Total counts every byte read, so the 1 GiB cap holds however the bytes fall into lines.
      Total += n;
      if (Total > MaxRunBytes) {
        Problem = "it is larger than 1 GiB; plot draws runs up to that size";
        return false;
      }
      // At end of file the unterminated remainder is the last line; when it is empty, false ends
      // the loop, so a final newline adds no empty line.
      if (n == 0) {
        line.assign(Buffer, At);
        At = Buffer.size();
        return !line.empty();
      }
      Buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Empty unless Next stopped on a failure, which lets callers tell a clean end from an error.
  const std::string& Error() const { return Problem; }

 private:
  int Fd;
  std::string Buffer;
  std::size_t At = 0;
  std::int64_t Total = 0;
  std::string Problem;
};

bool ReadLines(int fd, const std::string& path, RunPicture& run, std::string& error) {
  bool header = false;
  int number = 0;
  Lines lines(fd);
  for (std::string line; lines.Next(line);) {
    // Blank lines are counted as well, so the number in a message is the line's number in the
    // file.
    ++number;
    const auto where = [&](const std::string& what) {
      error = path + ":" + std::to_string(number) + ": " + what;
      return false;
    };
    // Lines of only spaces, tabs or carriage returns are skipped, which also covers CRLF endings.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &parse);
    if (parse.error != QJsonParseError::NoError) {
      return where("not JSON: " + parse.errorString().toStdString() + " at character " +
                   std::to_string(parse.offset + 1));
    }
    if (!document.isObject()) return where("not a JSON object");
    const QJsonObject row = document.object();
    // Keys are tested in this order, so a row holding both "header" and "pulse" is read as a
    // header.
    if (row.contains("header")) {
      const QJsonObject h = row.value("header").toObject();
      run.Source = h.value("source").toString().toStdString();
      if (h.contains("search_frames")) {
        // The -1 default makes a value that is not a number fail the range check.
        const double frames = h.value("search_frames").toDouble(-1);
        if (!(frames >= 1 && frames <= static_cast<double>(MaxSearchFrames)) || frames != std::floor(frames)) {
          return where("a header whose \"search_frames\" is not a whole number from 1 to " +
                       std::to_string(MaxSearchFrames));
        }
        run.SearchFrames = static_cast<std::int64_t>(frames);
      }
      if (h.contains("offset_ms")) {
        // A NaN default makes a value that is not a number fail, because fabs(NaN) <= MaxDelayMs
        // is false.
        const double offset = h.value("offset_ms").toDouble(std::nan(""));
        if (!(std::fabs(offset) <= MaxDelayMs)) {
          return where("a header whose \"offset_ms\" is not a number from -" +
                       QString::number(MaxDelayMs).toStdString() + " to " + QString::number(MaxDelayMs).toStdString());
        }
        run.OffsetMs = offset;
      }
      // A later header overwrites the fields that an earlier one set.
      header = true;
    } else if (row.contains("summary")) {
      continue;
    } else if (row.contains("pulse")) {
      PulseRecord pulse;
      std::string what;
      if (!Pulse(row, pulse, what)) return where(what);
      run.Pulses.push_back(std::move(pulse));
    } else {
      return where("neither a header, a pulse nor a summary");
    }
  }
  if (!lines.Error().empty()) {
    error = path + ": " + lines.Error();
    return false;
  }
  // An empty file, or one holding only summaries, is not a run.
  if (!header && run.Pulses.empty()) {
    error = path + ": not a run of zizovez-measure --format json: no header and no pulse";
    return false;
  }
  // The source falls back to the path when the header gave none or there was no header.
  if (run.Source.empty()) run.Source = path;
  return true;
}

}  // namespace

bool ReadRun(const std::string& path, RunPicture& run, std::string& error) {
  // Opened without waiting, so that a FIFO with no writer reads as empty.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": cannot read it: " + std::strerror(errno);
    return false;
  }
  struct stat file {};
  fstat(fd, &file);
  // Only regular files, FIFOs and other kinds pass on to reading.
  if (S_ISDIR(file.st_mode) || S_ISCHR(file.st_mode) || S_ISBLK(file.st_mode) || S_ISSOCK(file.st_mode)) {
    error = path + ": " + (S_ISDIR(file.st_mode) ? "it is a directory" : "it is a device") + ", not a run's JSON Lines";
    close(fd);
    return false;
  }
  // With O_NONBLOCK cleared, a read from a FIFO that has a writer waits for data instead of
  // failing with EAGAIN.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const bool read = ReadLines(fd, path, run, error);
  close(fd);
  return read;
}

}  // namespace zizovez
