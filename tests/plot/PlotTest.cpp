// Pictures of runs: their size, axes, one mark per pulse (counted in the SVG
// and in the PNG's pixels), the run with no pulses, and runs read back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/DelayEstimator.h"
#include "plot/RunFile.h"
#include "plot/RunPlot.h"
#include "reports/RunFigures.h"
#include "reports/Writers.h"
#include "run/MeasureRun.h"
#include "signals/TestSignal.h"
#include "tests/measure/RunProgram.h"
#include "tests/measure/TempDir.h"

namespace zizovez {
namespace {

using test::TempDir;

// A measured run of a generated signal, kept for its picture as a run keeps
// it, with `offsetMs` taken off as a calibration; its JSON Lines written to
// `rows` where given. With `summary`, the run's own figures.
RunPicture Measured(const TestSignalOptions& o, const std::string& source, std::FILE* rows = nullptr,
                    double offsetMs = 0.0, RunSummary* summary = nullptr) {
  RunOutputs outputs;
  outputs.Json = true;
  outputs.Envelopes = true;
  outputs.Picture = true;
  std::FILE* nowhere = rows == nullptr ? std::fopen("/dev/null", "w") : nullptr;
  MeasureRun run(MeasureOptions{}, outputs, source, Calibration{"test", offsetMs}, rows != nullptr ? rows : nowhere);
  run.Feed(SignalBytes(GenerateTestSignal(o)));
  run.Finish(source, true, "");
  if (nowhere != nullptr) std::fclose(nowhere);
  if (summary != nullptr) *summary = run.Summarised();
  return run.Picture();
}

// Delays drifting up, then a step.
TestSignalOptions DriftAndStep() {
  TestSignalOptions o;
  o.DelaysMs.clear();
  for (int k = 0; k < 40; ++k) o.DelaysMs.push_back(k < 25 ? 0.8 + 0.012 * k : 1.9 + 0.012 * (k - 25));
  o.Pulses = 40;
  o.IntervalMs = 150.0;
  o.NoiseRms = 0.02;
  o.BandPass = true;
  return o;
}

std::string Text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The centres of groups of touching pixels (corners too, which join an open
// circle's outline) in the marks' greys: one per pulse, in the order they
// are found row by row.
std::vector<QPointF> MarkCentres(const QImage& image) {
  const int w = image.width(), h = image.height();
  std::vector<char> seen(static_cast<std::size_t>(w * h), 0);
  const auto isMark = [&](int x, int y) {
    const QRgb c = image.pixel(x, y) & 0xFFFFFF;
    return c == OkMarkRgb || c == FlaggedMarkRgb;
  };
  std::vector<QPointF> centres;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (seen[static_cast<std::size_t>(y * w + x)] || !isMark(x, y)) continue;
      double sx = 0.0, sy = 0.0;
      int pixels = 0;
      std::vector<std::pair<int, int>> stack{{x, y}};
      seen[static_cast<std::size_t>(y * w + x)] = 1;
      while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        sx += px;
        sy += py;
        ++pixels;
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}}) {
          const int nx = px + dx, ny = py + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          if (seen[static_cast<std::size_t>(ny * w + nx)] || !isMark(nx, ny)) continue;
          seen[static_cast<std::size_t>(ny * w + nx)] = 1;
          stack.push_back({nx, ny});
        }
      }
      centres.emplace_back(sx / pixels, sy / pixels);
    }
  }
  return centres;
}

int MarksInPixels(const QImage& image) { return static_cast<int>(MarkCentres(image).size()); }

TEST(RunPlot, OneMarkPerPulseInBothFormatsWithAxesAndTitle) {
  TempDir dir;
  const RunPicture run = Measured(DriftAndStep(), "drift-and-step.wav");
  ASSERT_EQ(run.Pulses.size(), 40u);
  std::string error;
  ASSERT_TRUE(WritePlot(run, dir / "run.png", error)) << error;
  ASSERT_TRUE(WritePlot(run, dir / "run.svg", error)) << error;

  const QImage png(QString::fromStdString(dir / "run.png"));
  ASSERT_EQ(png.size(), QSize(PlotWidth, PlotHeight));
  EXPECT_EQ(MarksInPixels(png), 40);
  // The panels' frames: black along the left and bottom of each.
  for (const auto& [x, y] : {std::pair{90, 300}, {600, 460}, {90, 700}, {300, 830}, {690, 700}, {900, 830}}) {
    EXPECT_EQ(png.pixel(x, y) & 0xFFFFFF, 0u) << x << "," << y;
  }

  const std::string svg = Text(dir / "run.svg");
  EXPECT_EQ(Count(svg, "<circle"), 40);
  // The fitted course: a dashed line before the step and one after it.
  const RunPicture none{"none", 59, {}};
  ASSERT_TRUE(WritePlot(none, dir / "none.svg", error)) << error;
  EXPECT_EQ(Count(svg, "stroke-dasharray") - Count(Text(dir / "none.svg"), "stroke-dasharray"), 2);
  for (const char* words :
       {"time (s)", "delay_fine_ms (ms)", "delay_ms of every pulse, in whole frames (ms)", "pulses",
        "envelope (full scale 1)", "drift-and-step.wav: 40 pulses, mean delay_fine_ms", "ms (95 %"}) {
    EXPECT_NE(svg.find(words), std::string::npos) << words;
  }
  QDir().mkpath(ZIZOVEZ_ARTEFACTS);
  WritePlot(run, std::string(ZIZOVEZ_ARTEFACTS) + "/zizovez-run.png", error);
}

// A receiver of about 2.61 ms: every pulse's delay between frames lies
// between two whole frames (2.54 and 2.63 ms), and its whole-frame delay is
// the far one of them, so that the two disagree on which pulses lie higher.
// The picture shows the delays between frames: its marks, running mean,
// course and heading.
TEST(RunPlot, MarksAndRunningMeanLieAtTheDelaysBetweenFrames) {
  const double lowFrame = std::floor(2.61 / (DelayMs(1.0) - DelayMs(0.0))) + DetectorLag;
  RunPicture run;
  run.Source = "between-frames.wav";
  for (int k = 0; k < 40; ++k) {
    PulseRecord pulse;
    pulse.Pulse = k + 1;
    pulse.TimeS = 0.15 * k;
    pulse.DelayFineMs = k % 2 == 0 ? 2.600 : 2.620;
    pulse.PeakOffset = static_cast<std::int32_t>(lowFrame) + (k % 2 == 0 ? 1 : 0);
    pulse.DelayMs = DelayMs(pulse.PeakOffset);
    pulse.Flag = k == 5 ? PulseFlag::Late : PulseFlag::Ok;
    run.Pulses.push_back(pulse);
  }
  ASSERT_LT(DelayMs(lowFrame), 2.600);
  ASSERT_GT(DelayMs(lowFrame + 1), 2.620);

  const RunFigures figures = FiguresOf(run);
  ASSERT_EQ(figures.Marks.size(), run.Pulses.size());
  double sum = 0.0;
  int ok = 0;
  for (std::size_t k = 0; k < run.Pulses.size(); ++k) {
    EXPECT_EQ(figures.Marks[k].DelayFineMs, run.Pulses[k].DelayFineMs) << k;
    EXPECT_EQ(figures.Marks[k].Flag, run.Pulses[k].Flag) << k;
    if (run.Pulses[k].Flag != PulseFlag::Ok) continue;
    sum += run.Pulses[k].DelayFineMs;
    ++ok;
    ASSERT_GE(figures.Running.size(), static_cast<std::size_t>(ok));
    const RunningPoint& point = figures.Running[static_cast<std::size_t>(ok - 1)];
    EXPECT_EQ(point.TimeS, run.Pulses[k].TimeS);
    EXPECT_NEAR(point.Mean.Mean, sum / ok, 1e-7) << k;
  }
  EXPECT_EQ(figures.Running.size(), static_cast<std::size_t>(ok));
  ASSERT_TRUE(figures.QuotedOkOnly);
  EXPECT_EQ(figures.Quoted.Count, ok);
  EXPECT_NEAR(figures.Quoted.Mean, sum / ok, 1e-7);
  EXPECT_NEAR(figures.Running.back().Mean.Ci95High, figures.Quoted.Ci95High, 1e-9);
  ASSERT_FALSE(figures.Course.Segments.empty());
  for (const DelaySegment& s : figures.Course.Segments) {
    for (const double ms : {s.FromMs, s.ToMs}) {
      EXPECT_GT(ms, 2.600 - 1e-6);
      EXPECT_LT(ms, 2.620 + 1e-6);
    }
  }
  // The histogram counts the whole frames, and says so.
  ASSERT_EQ(figures.Bars.size(), 2u);
  EXPECT_EQ(figures.Bars[0].DelayMs, DelayMs(lowFrame));
  EXPECT_EQ(figures.Bars[0].Pulses, 20);
  EXPECT_EQ(figures.Bars[1].Pulses, 20);

  // Drawn: the pulses at 2.600 ms below those at 2.620 ms, whatever their
  // whole frames, and the heading quoting the mean of the ok pulses' delays
  // between frames.
  TempDir dir;
  std::string error;
  ASSERT_TRUE(WritePlot(run, dir / "run.png", error)) << error;
  ASSERT_TRUE(WritePlot(run, dir / "run.svg", error)) << error;
  std::vector<QPointF> marks = MarkCentres(QImage(QString::fromStdString(dir / "run.png")));
  ASSERT_EQ(marks.size(), run.Pulses.size());
  std::sort(marks.begin(), marks.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
  for (std::size_t k = 0; k + 1 < marks.size(); k += 2) {
    EXPECT_GT(marks[k].y(), marks[k + 1].y() + 100) << "pulse " << k + 1 << " at 2.600 ms lies lower";
  }
  const std::string svg = Text(dir / "run.svg");
  const std::string quoted = "mean delay_fine_ms " + QString::number(sum / ok, 'f', 4).toStdString();
  EXPECT_NE(svg.find(quoted), std::string::npos) << quoted;
  EXPECT_NE(svg.find(std::to_string(ok) + " ok pulses"), std::string::npos);
}

void ExpectSameSummary(const DelaySummary& a, const DelaySummary& b, double tolerance) {
  EXPECT_EQ(a.Count, b.Count);
  EXPECT_EQ(a.HasInterval, b.HasInterval);
  for (const auto& [x, y] : {std::pair{a.Mean, b.Mean},
                             {a.Median, b.Median},
                             {a.Min, b.Min},
                             {a.Max, b.Max},
                             {a.Ci95Low, b.Ci95Low},
                             {a.Ci95High, b.Ci95High}}) {
    EXPECT_NEAR(x, y, tolerance);
  }
}

// The figures of a run read back from its JSON Lines are those of the run
// drawn as it ends, to the rows' six decimals, with and without a
// calibration's offset; the offset is taken off them once.
TEST(RunFile, ReadBackGivesTheFiguresOfTheRunDrawnLive) {
  // The rows' six decimals, and for an interval as much again for each unit
  // of Student's t (12.7 for two pulses).
  const double tolerance = 2e-6, intervalTolerance = 13 * tolerance;
  double uncalibratedMean = 0.0;
  for (const double offset : {0.0, 0.4}) {
    SCOPED_TRACE(offset);
    TempDir dir;
    const std::string source = "drift-and-step.wav";
    std::FILE* out = std::fopen((dir / "run.jsonl").c_str(), "w");
    ASSERT_NE(out, nullptr);
    RunSummary summary;
    const RunPicture live = Measured(DriftAndStep(), source, out, offset, &summary);
    std::fclose(out);
    RunPicture saved;
    std::string error;
    ASSERT_TRUE(ReadRun(dir / "run.jsonl", saved, error)) << error;

    const RunFigures a = FiguresOf(live), b = FiguresOf(saved);
    ASSERT_EQ(a.Marks.size(), 40u);
    ASSERT_EQ(b.Marks.size(), a.Marks.size());
    for (std::size_t k = 0; k < a.Marks.size(); ++k) {
      EXPECT_NEAR(b.Marks[k].TimeS, a.Marks[k].TimeS, tolerance) << k;
      EXPECT_NEAR(b.Marks[k].DelayFineMs, a.Marks[k].DelayFineMs, tolerance) << k;
      EXPECT_EQ(b.Marks[k].Flag, a.Marks[k].Flag) << k;
    }
    ASSERT_EQ(b.Running.size(), a.Running.size());
    for (std::size_t k = 0; k < a.Running.size(); ++k) {
      EXPECT_NEAR(b.Running[k].Mean.Mean, a.Running[k].Mean.Mean, tolerance) << k;
      EXPECT_NEAR(b.Running[k].Mean.Ci95Low, a.Running[k].Mean.Ci95Low, intervalTolerance) << k;
      EXPECT_NEAR(b.Running[k].Mean.Ci95High, a.Running[k].Mean.Ci95High, intervalTolerance) << k;
    }
    EXPECT_EQ(b.QuotedOkOnly, a.QuotedOkOnly);
    ExpectSameSummary(a.Quoted, b.Quoted, tolerance);
    ExpectSameSummary(a.Whole, b.Whole, tolerance);
    ASSERT_EQ(b.Bars.size(), a.Bars.size());
    for (std::size_t k = 0; k < a.Bars.size(); ++k) {
      EXPECT_NEAR(b.Bars[k].DelayMs, a.Bars[k].DelayMs, tolerance) << k;
      EXPECT_EQ(b.Bars[k].Pulses, a.Bars[k].Pulses) << k;
    }
    ASSERT_EQ(a.Course.Segments.size(), 2u) << "the drift and the step";
    ASSERT_EQ(b.Course.Segments.size(), a.Course.Segments.size());
    for (std::size_t k = 0; k < a.Course.Segments.size(); ++k) {
      EXPECT_NEAR(b.Course.Segments[k].FromMs, a.Course.Segments[k].FromMs, 1e-5) << k;
      EXPECT_NEAR(b.Course.Segments[k].ToMs, a.Course.Segments[k].ToMs, 1e-5) << k;
    }
    // The picture quotes what the run's summary of ok pulses says.
    EXPECT_NEAR(a.Quoted.Mean, summary.Ok.Mean, 1e-9);
    if (offset == 0.0) uncalibratedMean = a.Quoted.Mean;
    EXPECT_NEAR(a.Quoted.Mean, uncalibratedMean - offset, 1e-9);
  }
}

TEST(RunPlot, ARunWithoutPulsesDrawsEmptyAxes) {
  TempDir dir;
  RunPicture run;
  run.Source = "silence.wav";
  std::string error;
  ASSERT_TRUE(WritePlot(run, dir / "none.png", error)) << error;
  ASSERT_TRUE(WritePlot(run, dir / "none.svg", error)) << error;
  const QImage png(QString::fromStdString(dir / "none.png"));
  EXPECT_EQ(png.size(), QSize(PlotWidth, PlotHeight));
  EXPECT_EQ(MarksInPixels(png), 0);
  const std::string svg = Text(dir / "none.svg");
  EXPECT_EQ(Count(svg, "<circle"), 0);
  EXPECT_EQ(Count(svg, "no pulses"), 3);
  EXPECT_NE(svg.find("silence.wav: 0 pulses"), std::string::npos);
}

TEST(RunPlot, AnUnwritablePlaceIsSaidAndLeavesNothing) {
  std::string error;
  RunPicture run;
  EXPECT_FALSE(WritePlot(run, "/nonexistent-folder/run.png", error));
  EXPECT_NE(error.find("/nonexistent-folder/run.png: cannot write the picture"), std::string::npos) << error;
  EXPECT_FALSE(WritePlot(run, "/nonexistent-folder/run.svg", error));
  EXPECT_NE(error.find("/nonexistent-folder/run.svg: cannot write the picture"), std::string::npos) << error;
}

// `row` with the number of `key` replaced by `value`.
std::string With(std::string row, const std::string& key, const std::string& value) {
  const std::size_t at = row.find("\"" + key + "\":") + key.size() + 3;
  return row.replace(at, row.find_first_of(",}", at) - at, value);
}

// Malformed runs are refused naming the line and what is wrong.
TEST(RunFile, MalformedLinesAreNamed) {
  TempDir dir;
  const std::string header = R"({"header":{"program":"zizovez-measure","source":"a.wav","search_frames":59}})";
  const std::string pulse =
      R"({"pulse":1,"trigger_frame":1103,"peak_offset":29,"delay_ms":0.997732,"mean_ms":0.997732,"time_s":0.1,"peak_mag":0.5,"delay_fine_ms":1.0,"flag":"ok"})";
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {header + "\n" + pulse + "\n{\"pulse\":2,\n", "bad.jsonl:3: not JSON"},
      {header + "\n[1,2]\n", "bad.jsonl:2: not a JSON object"},
      {header + "\n{\"pulse\":1}\n", "bad.jsonl:2: a pulse without a number for \"trigger_frame\""},
      {"\n" + header + "\n" + std::string(pulse).replace(pulse.find("\"ok\""), 4, "\"fine\"") + "\n",
       "bad.jsonl:3: a pulse whose \"flag\" is not one of ok, silent"},
      {header + "\n{\"weather\":1}\n", "bad.jsonl:2: neither a header, a pulse nor a summary"},
      {"", "not a run of zizovez-measure"},
      // Values no run gives, which would stall the axes or allocate without bound.
      {header + "\n" + With(pulse, "time_s", "1e16") + "\n", "bad.jsonl:2: \"time_s\" is 10000000000000000, which"},
      {header + "\n" + With(pulse, "peak_offset", "2147483647") + "\n",
       "bad.jsonl:2: \"peak_offset\" is 2147483647, which no run gives (a whole number from 0 to 110250)"},
      {header + "\n" + With(pulse, "delay_ms", "1e308") + "\n", "bad.jsonl:2: \"delay_ms\" is 1e+308"},
      {header + "\n" + With(pulse, "pulse", "1.5") + "\n", "bad.jsonl:2: \"pulse\" is 1.5"},
      {header + "\n" + std::string(pulse).replace(pulse.size() - 1, 1, ",\"envelope\":[0.1,-3]}") + "\n",
       "bad.jsonl:2: an \"envelope\" that is not a list of magnitudes"},
      {std::string(header).replace(header.find("59"), 2, "1e12") + "\n",
       "bad.jsonl:1: a header whose \"search_frames\""},
      {std::string(header).replace(header.find("59"), 2, "59,\"offset_ms\":1e9") + "\n",
       "bad.jsonl:1: a header whose \"offset_ms\" is not a number from -20000 to 20000"},
      {header + "\n" + std::string(17 << 20, ' ') + "x\n", "bad.jsonl: a line longer than 16 MiB"},
  };
  for (const auto& c : cases) {
    std::ofstream(dir / "bad.jsonl") << c.text;
    RunPicture run;
    std::string error;
    EXPECT_FALSE(ReadRun(dir / "bad.jsonl", run, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  std::ofstream(dir / "good.jsonl") << header << "\n" << pulse << "\n";
  RunPicture run;
  std::string error;
  ASSERT_TRUE(ReadRun(dir / "good.jsonl", run, error)) << error;
  ASSERT_EQ(run.Pulses.size(), 1u);
  EXPECT_EQ(run.Source, "a.wav");
  EXPECT_EQ(run.Pulses[0].PeakOffset, 29);

  // What is not a file of lines is refused at once, and a FIFO nobody writes
  // to reads as empty instead of holding the run.
  mkfifo((dir / "nobody.fifo").c_str(), 0600);
  const struct {
    std::string path;
    std::string error;
  } others[] = {
      {"/dev/zero", "/dev/zero: it is a device, not a run's JSON Lines"},
      {dir / "", "it is a directory, not a run's JSON Lines"},
      {dir / "nobody.fifo", "no header and no pulse"},
      {dir / "missing.jsonl", "missing.jsonl: cannot read it: No such file or directory"},
  };
  for (const auto& o : others) {
    RunPicture none;
    EXPECT_FALSE(ReadRun(o.path, none, error)) << o.path;
    EXPECT_NE(error.find(o.error), std::string::npos) << error;
  }
}

// Ticks a run of large times apart stay apart in their numbers.
TEST(RunPlot, TicksOfCloseLargeTimesAreToldApart) {
  TempDir dir;
  RunPicture run;
  run.Source = "late.wav";
  for (int p = 0; p < 30; ++p) {
    PulseRecord pulse;
    pulse.Pulse = p + 1;
    pulse.TimeS = 3000.0 + p * 0.001;
    pulse.DelayMs = pulse.DelayFineMs = pulse.MeanMs = 1.0;
    run.Pulses.push_back(pulse);
  }
  std::string error;
  ASSERT_TRUE(WritePlot(run, dir / "late.svg", error)) << error;
  const std::string svg = Text(dir / "late.svg");
  for (const char* label : {">3000.004<", ">3000.008<", ">3000.012<"}) {
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  }
  // Times no clock reaches still draw, and promptly.
  run.Pulses[0].TimeS = 1e16;
  ASSERT_TRUE(WritePlot(run, dir / "far.svg", error)) << error;
}

// zizovez-measure --plot and plot: a picture of every run, refused before
// measuring when its name says no picture, and the rows kept when it
// cannot be written.
TEST(CommandLine, PicturesOfRunsAndOfSavedRuns) {
  TempDir dir;
  const std::string measure = ZIZOVEZ_MEASURE_BIN;
  const auto run = [&](const std::string& args) {
    test::Outcome o = test::RunProgram(measure, args, dir / "run.err");
    return o;
  };
  ASSERT_EQ(run("generate --delay 0.5,1.5 --pulses 6 --interval 150 " + dir / "t.wav").status, 0);

  const auto direct =
      run("--plot " + dir / "direct.svg --format json --envelopes --offset 0.3 " + dir / "t.wav > " + dir / "t.jsonl");
  EXPECT_EQ(direct.status, 0) << direct.err;
  EXPECT_EQ(Count(Text(dir / "direct.svg"), "<circle"), 6);
  EXPECT_NE(Text(dir / "t.jsonl").find("\"envelope\":["), std::string::npos);

  const auto saved = run("plot " + dir / "t.jsonl -o " + dir / "saved.png");
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(MarksInPixels(QImage(QString::fromStdString(dir / "saved.png"))), 6);
  // The picture drawn as the run ends and the one drawn from its rows quote
  // the same calibrated figures.
  ASSERT_EQ(run("plot " + dir / "t.jsonl -o " + dir / "saved.svg").status, 0);
  const auto quoted = [](const std::string& svg, const std::string& from) {
    const std::size_t at = svg.find(from);
    return at == std::string::npos ? std::string() : svg.substr(at, svg.find('<', at) - at);
  };
  for (const char* figure : {"pulses, mean delay_fine_ms", "solid: mean"}) {
    const std::string drawn = quoted(Text(dir / "direct.svg"), figure);
    EXPECT_NE(drawn, "") << figure;
    EXPECT_EQ(drawn, quoted(Text(dir / "saved.svg"), figure));
  }

  const auto wrongKind = run("--plot " + dir / "picture.gif " + dir / "t.wav");
  EXPECT_EQ(wrongKind.status, 2);
  EXPECT_NE(wrongKind.err.find("picture.gif: a picture is written as .png or .svg"), std::string::npos)
      << wrongKind.err;
  EXPECT_EQ(wrongKind.out, "") << "refused before measuring";

  const auto nowhere = run("--plot /nonexistent-folder/p.png " + dir / "t.wav");
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_NE(nowhere.err.find("/nonexistent-folder/p.png: cannot write the picture"), std::string::npos) << nowhere.err;
  EXPECT_NE(nowhere.out.find("\n6,"), std::string::npos) << "the rows are printed all the same";

  // A picture that does not fit (a full disk, or here a size limit of a few KiB)
  // fails the run and leaves nothing, in either format.
  for (const char* format : {"svg", "png"}) {
    const std::string picture = dir / (std::string("full.") + format);
    const auto full =
        test::RunProgram("ulimit -f 8; " + measure, "--plot " + picture + " " + dir / "t.wav", dir / "run.err");
    EXPECT_EQ(full.status, 2) << format << ": " << full.err;
    EXPECT_NE(full.err.find(picture + ": cannot write the picture"), std::string::npos) << full.err;
    EXPECT_FALSE(std::filesystem::exists(picture)) << format;
    EXPECT_FALSE(std::filesystem::exists(picture + ".part")) << format;
  }

  std::ofstream(dir / "broken.jsonl") << "{\"header\":{}}\n{oops\n";
  const auto broken = run("plot " + dir / "broken.jsonl -o " + dir / "b.png");
  EXPECT_EQ(broken.status, 2);
  EXPECT_NE(broken.err.find("broken.jsonl:2: not JSON"), std::string::npos) << broken.err;
}

}  // namespace
}  // namespace zizovez
