#include "plot/RunPlot.h"

#include "files/TargetFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>

#include "engine/DelayEstimator.h"
#include "reports/RunFigures.h"

namespace zizovez {
namespace {

const QColor Ink(0, 0, 0);
const QColor Grid(215, 215, 215);
const QColor Band(200, 200, 200);
const QColor Faded(150, 150, 150);
const QColor Window(238, 238, 238);

// A linear scale from data to pixels, with round ticks.
struct Axis {
  double Low = 0.0;
  double High = 1.0;
  double From = 0.0;  // pixels of Low and High
  double To = 1.0;

  double operator()(double v) const { return From + (v - Low) / (High - Low) * (To - From); }

  // The distance between ticks: about `count` of them, at 1, 2 or 5 times a power of ten.
  double Step(int count) const {
    const double raw = (High - Low) / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    return raw / power < 2 ? power : (raw / power < 5 ? 2 * power : 5 * power);
  }
  // The ticks themselves, each counted from the first rather than added up,
  // so that no step too small for the numbers' precision can stall them.
  std::vector<double> Ticks(int count) const {
    const double step = Step(count);
    const double first = std::ceil(Low / step);
    const double last = std::floor(High / step + 1e-9);
    std::vector<double> ticks;
    for (double i = 0; first + i <= last && i <= 4.0 * count; ++i) ticks.push_back((first + i) * step);
    return ticks;
  }
};

Axis Scale(double low, double high, double from, double to) {
  // Room around a single value, at least enough for its own precision.
  const double least = 1e-9 * std::max(1.0, std::max(std::fabs(low), std::fabs(high)));
  if (!(high - low > least)) {
    const double half = std::max(0.5, least);
    low -= half;
    high += half;
  }
  const double pad = (high - low) * 0.05;
  return Axis{low - pad, high + pad, from, to};
}

QString Number(double v) { return QString::number(std::fabs(v) < 1e-12 ? 0.0 : v, 'g', 4); }

// A tick's number, with as many digits as the distance between ticks needs
// to tell them apart (3000.2 next to 3000.4, not 3000 twice).
QString TickNumber(double v, double step) {
  if (std::fabs(v) < step * 1e-6) return "0";
  const int decimals = std::clamp(-static_cast<int>(std::floor(std::log10(step))), 0, 12);
  const int digits = static_cast<int>(std::floor(std::log10(std::fabs(v)))) + 1 + decimals;
  return QString::number(v, 'g', std::clamp(digits, 4, 17));
}

// The frame of a panel: grid, ticks with their numbers, axis titles.
void Frame(QPainter& p, const QRect& r, const Axis& x, const Axis& y, const QString& xTitle, const QString& yTitle) {
  p.setPen(Grid);
  for (const double t : x.Ticks(8)) p.drawLine(QPointF(x(t), r.top()), QPointF(x(t), r.bottom()));
  for (const double t : y.Ticks(6)) p.drawLine(QPointF(r.left(), y(t)), QPointF(r.right(), y(t)));
  p.setPen(Ink);
  p.setBrush(Qt::NoBrush);
  p.drawRect(r);
  QFont small = p.font();
  small.setPixelSize(12);
  p.setFont(small);
  for (const double t : x.Ticks(8)) {
    p.drawLine(QPointF(x(t), r.bottom()), QPointF(x(t), r.bottom() + 4));
    p.drawText(QRectF(x(t) - 50, r.bottom() + 6, 100, 16), Qt::AlignHCenter | Qt::AlignTop, TickNumber(t, x.Step(8)));
  }
  for (const double t : y.Ticks(6)) {
    p.drawLine(QPointF(r.left() - 4, y(t)), QPointF(r.left(), y(t)));
    p.drawText(QRectF(r.left() - 70, y(t) - 8, 62, 16), Qt::AlignRight | Qt::AlignVCenter, TickNumber(t, y.Step(6)));
  }
  QFont label = p.font();
  label.setPixelSize(14);
  p.setFont(label);
  p.drawText(QRectF(r.left(), r.bottom() + 24, r.width(), 20), Qt::AlignHCenter, xTitle);
  p.save();
  p.translate(r.left() - 62, r.center().y());
  p.rotate(-90);
  p.drawText(QRectF(-r.height() / 2.0, -20, r.height(), 20), Qt::AlignHCenter | Qt::AlignBottom, yTitle);
  p.restore();
}

void Empty(QPainter& p, const QRect& r, const QString& text) {
  p.setPen(Faded);
  QFont f = p.font();
  f.setPixelSize(16);
  p.setFont(f);
  p.drawText(r, Qt::AlignCenter, text);
}

void DelaysOverTime(QPainter& p, const QRect& r, const RunFigures& figures) {
  const QString yTitle = "delay_fine_ms (ms)";
  if (figures.Marks.empty()) {
    Frame(p, r, Scale(0, 1, r.left(), r.right()), Scale(0, 1, r.bottom(), r.top()), "time (s)", yTitle);
    Empty(p, r, "no pulses");
    return;
  }
  double t0 = std::numeric_limits<double>::max(), t1 = -t0, d0 = t0, d1 = -t0;
  for (const PulseMark& mark : figures.Marks) {
    t0 = std::min(t0, mark.TimeS);
    t1 = std::max(t1, mark.TimeS);
    d0 = std::min(d0, mark.DelayFineMs);
    d1 = std::max(d1, mark.DelayFineMs);
  }
  const Axis x = Scale(t0, t1, r.left(), r.right());
  const Axis y = Scale(d0, d1, r.bottom(), r.top());
  Frame(p, r, x, y, "time (s)", yTitle);
  p.setClipRect(r);

  // The running mean of the ok pulses and its 95 % band; a single pulse's
  // mean has no band.
  QPolygonF upper, lower, mean;
  for (const RunningPoint& point : figures.Running) {
    const MeanSoFar& m = point.Mean;
    mean << QPointF(x(point.TimeS), y(m.Mean));
    upper << QPointF(x(point.TimeS), y(m.HasInterval ? m.Ci95High : m.Mean));
    lower.prepend(QPointF(x(point.TimeS), y(m.HasInterval ? m.Ci95Low : m.Mean)));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(Band);
  p.drawPolygon(upper + lower);
  p.setPen(QPen(Ink, 2));
  p.drawPolyline(mean);

  // The course the summary reads its drift and steps from, one line a
  // segment between steps.
  p.setPen(QPen(Ink, 1.5, Qt::DashLine));
  for (const DelaySegment& s : figures.Course.Segments) {
    p.drawLine(QPointF(x(s.FromS), y(s.FromMs)), QPointF(x(s.ToS), y(s.ToMs)));
  }

  // One circle a pulse: filled when ok, drawn with the flag's letter when not.
  QFont letter = p.font();
  letter.setPixelSize(11);
  p.setFont(letter);
  for (const PulseMark& mark : figures.Marks) {
    const QPointF at(x(mark.TimeS), y(mark.DelayFineMs));
    if (mark.Flag == PulseFlag::Ok) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgb(OkMarkRgb));
      p.drawEllipse(at, 3.5, 3.5);
    } else {
      p.setPen(QColor::fromRgb(FlaggedMarkRgb));
      p.setBrush(Qt::white);
      p.drawEllipse(at, 3.5, 3.5);
      p.setPen(Faded);
      // Misshapen and multipeak share a first letter: misshapen is x.
      const char flag = mark.Flag == PulseFlag::Misshapen ? 'x' : FlagName(mark.Flag)[0];
      p.drawText(QRectF(at.x() + 5, at.y() - 14, 12, 12), Qt::AlignLeft, QString(QChar(flag)));
    }
  }
  p.setClipping(false);
  p.setPen(Ink);
  p.drawText(QRectF(r.left(), r.top() - 18, r.width(), 16), Qt::AlignRight,
             "circles: every pulse, filled ok, open flagged with the flag's first letter (x: misshapen); line and grey "
             "band: running mean of ok pulses and its 95 % interval; dashed: drift and steps fitted to them");
}

// Every pulse's delay in whole frames, a bar per frame, with the mean and
// median of the run's summary of all pulses.
void Histogram(QPainter& p, const QRect& r, const RunFigures& figures) {
  const QString xTitle = "delay_ms of every pulse, in whole frames (ms)";
  if (figures.Bars.empty()) {
    Frame(p, r, Scale(0, 1, r.left(), r.right()), Scale(0, 1, r.bottom(), r.top()), xTitle, "pulses");
    Empty(p, r, "no pulses");
    return;
  }
  std::int64_t most = 0;
  for (const HistogramBar& bar : figures.Bars) most = std::max(most, bar.Pulses);
  const double frame = DelayMs(1.0) - DelayMs(0.0);
  const Axis x =
      Scale(figures.Bars.front().DelayMs - frame / 2, figures.Bars.back().DelayMs + frame / 2, r.left(), r.right());
  const Axis y{0.0, static_cast<double>(most) * 1.1, static_cast<double>(r.bottom()), static_cast<double>(r.top())};
  Frame(p, r, x, y, xTitle, "pulses");
  p.setPen(Ink);
  p.setBrush(Faded);
  for (const HistogramBar& bar : figures.Bars) {
    p.drawRect(QRectF(QPointF(x(bar.DelayMs - frame * 0.4), y(static_cast<double>(bar.Pulses))),
                      QPointF(x(bar.DelayMs + frame * 0.4), y(0))));
  }
  const DelaySummary& s = figures.Whole;
  p.setPen(QPen(Ink, 2));
  p.drawLine(QPointF(x(s.Mean), r.top()), QPointF(x(s.Mean), r.bottom()));
  p.setPen(QPen(Ink, 2, Qt::DashLine));
  p.drawLine(QPointF(x(s.Median), r.top()), QPointF(x(s.Median), r.bottom()));
  p.setPen(Ink);
  p.drawText(QRectF(r.left(), r.top() - 18, r.width(), 16), Qt::AlignRight,
             "solid: mean " + Number(s.Mean) + " ms; dashed: median " + Number(s.Median) + " ms");
}

void Envelopes(QPainter& p, const QRect& r, const RunPicture& run) {
  const double lastFrame = static_cast<double>(run.SearchFrames);
  const Axis x = Scale(DelayMs(0.0), DelayMs(lastFrame), r.left(), r.right());
  double top = 0.0;
  bool any = false;
  for (const auto& pulse : run.Pulses) {
    for (const float v : pulse.Envelope) top = std::max(top, static_cast<double>(v));
    any = any || !pulse.Envelope.empty();
  }
  const Axis y{0.0, top > 0 ? top * 1.1 : 1.0, static_cast<double>(r.bottom()), static_cast<double>(r.top())};
  p.setPen(Qt::NoPen);
  p.setBrush(Window);
  p.drawRect(QRectF(QPointF(x(DelayMs(1.0)), r.top()), QPointF(x(DelayMs(lastFrame)), r.bottom())));
  Frame(p, r, x, y, "delay (ms), 0 at the detector's lag", "envelope (full scale 1)");
  if (run.Pulses.empty()) return Empty(p, r, "no pulses");
  if (!any) return Empty(p, r, "no envelopes in this run (measure with --envelopes)");
  p.setClipRect(r);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Faded, 1));
  for (const auto& pulse : run.Pulses) {
    QPolygonF line;
    for (std::size_t n = 0; n < pulse.Envelope.size(); ++n) {
      line << QPointF(x(DelayMs(static_cast<double>(n))), y(pulse.Envelope[n]));
    }
    p.drawPolyline(line);
  }
  p.setPen(Ink);
  p.setBrush(Ink);
  for (const auto& pulse : run.Pulses) {
    if (pulse.Envelope.empty()) continue;
    const QPointF at(x(pulse.DelayMs), y(pulse.PeakMag));
    p.drawRect(QRectF(at.x() - 2, at.y() - 2, 4, 4));
  }
  p.setClipping(false);
  p.setPen(Ink);
  p.drawText(QRectF(r.left(), r.top() - 18, r.width(), 16), Qt::AlignRight,
             "shaded: the frames searched; squares: the peaks found");
}

}  // namespace

void PaintRun(QPainter& p, const RunPicture& run) {
  p.fillRect(QRect(0, 0, PlotWidth, PlotHeight), Qt::white);
  // Crisp single-pixel marks that keep their grey, in print and when counted.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  QFont title = p.font();
  title.setPixelSize(18);
  p.setFont(title);
  p.setPen(Ink);
  const RunFigures figures = FiguresOf(run);
  const DelaySummary& quoted = figures.Quoted;
  QString heading = QString::fromStdString(run.Source) + ": " + QString::number(run.Pulses.size()) + " pulses";
  if (quoted.Count > 0) {
    heading += QString(", mean delay_fine_ms %1").arg(quoted.Mean, 0, 'f', 4);
    if (quoted.HasInterval) heading += QString(" \u00B1 %1").arg(quoted.Ci95High - quoted.Mean, 0, 'f', 4);
    heading += QString(" ms (%1%2 pulses)")
                   .arg(quoted.HasInterval ? QString("95 %, ") : QString(),
                        figures.QuotedOkOnly ? QString::number(quoted.Count) + " ok" : QString("all"));
  }
  p.drawText(QRect(20, 12, PlotWidth - 40, 28), Qt::AlignLeft | Qt::AlignVCenter, heading);
  DelaysOverTime(p, QRect(90, 80, 1080, 380), figures);
  Histogram(p, QRect(90, 540, 470, 290), figures);
  Envelopes(p, QRect(690, 540, 480, 290), run);
}

bool IsPlotPath(const std::string& path) {
  const QString p = QString::fromStdString(path).toLower();
  return p.endsWith(".png") || p.endsWith(".svg");
}

namespace {

// Qt draws text only with an application object; a program without a window
// gets one on the offscreen platform, and Qt's notes on it go nowhere.
void EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  static char name[] = "zizovez-measure";
  static char platform[] = "-platform";
  static char offscreen[] = "offscreen";
  static char* argv[] = {name, platform, offscreen, nullptr};
  static int argc = 3;
  new QGuiApplication(argc, argv);
}

}  // namespace

bool WritePlot(const RunPicture& run, const std::string& path, std::string& error) {
  EnsureApplication();
  const QString file = QString::fromStdString(path);
  if (file.toLower().endsWith(".svg")) {
    // Drawn in memory and written by us, so that every write is checked: a
    // full disk or a size limit fails the picture rather than cutting it short.
    QBuffer drawn;
    drawn.open(QIODevice::WriteOnly);
    {
      QSvgGenerator svg;
      svg.setOutputDevice(&drawn);
      svg.setSize(QSize(PlotWidth, PlotHeight));
      svg.setViewBox(QRect(0, 0, PlotWidth, PlotHeight));
      svg.setTitle(QString::fromStdString(run.Source));
      QPainter painter(&svg);
      PaintRun(painter, run);
    }
    if (!WriteWholeFile(path, std::string_view(drawn.data().constData(), drawn.data().size()), error)) {
      error = path + ": cannot write the picture: " + error;
      return false;
    }
  } else {
    QImage image(PlotWidth, PlotHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    PaintRun(painter, run);
    painter.end();
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    if (!image.save(&encoded, "PNG") ||
        !WriteWholeFile(path, std::string_view(encoded.data().constData(), encoded.data().size()), error)) {
      error = path + ": cannot write the picture: " + (error.empty() ? std::string("cannot encode it") : error);
      return false;
    }
  }
  return true;
}

}  // namespace zizovez
