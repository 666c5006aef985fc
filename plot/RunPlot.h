// The picture of a run, drawn with Qt from the figures of its statistics
// (reports/RunFigures.h): every pulse's delay_fine_ms over time with the ok
// pulses' running mean, its 95 % band and the fitted course; the histogram
// of every pulse's whole-frame delay_ms; and every pulse's envelope aligned
// at its trigger. Shapes and greys only, so that it prints in grey; 1200 x
// 900 pixels.
#pragma once

#include <string>

#include "reports/RunPicture.h"

class QPainter;

namespace zizovez {

inline constexpr int PlotWidth = 1200;
inline constexpr int PlotHeight = 900;

// Each pulse's mark is a circle filled (ok) or drawn (flagged) in one of
// these near-black greys, which nothing else uses: a picture's marks can be
// counted.
inline constexpr unsigned OkMarkRgb = 0x000001;
inline constexpr unsigned FlaggedMarkRgb = 0x000003;

void PaintRun(QPainter& painter, const RunPicture& run);

// Whether `path` ends in .png or .svg (any case).
bool IsPlotPath(const std::string& path);

// Writes the picture to `path` as PNG or SVG; false, with `error` saying
// why, if it cannot be written.
bool WritePlot(const RunPicture& run, const std::string& path, std::string& error);

}  // namespace zizovez
