// The grid and the trace, drawn straight on the window's surface.
#include <cmath>

#include "ui/TDelayForm.h"
#include "ui/TraceGeometry.h"

void TDelayForm::DrawGrid() {
  TCanvas& canvas = Canvas();
  const TColor pen = canvas.PenColor();
  canvas.SetPenColor(clRed);
  // One line every 10 pixels, one per sample; none at x = 0.
  for (int x = 10; x < ClientWidth(); x += 10) {
    canvas.MoveTo(x, 0);
    canvas.LineTo(x, ClientHeight() - 1);
  }
  canvas.SetPenColor(pen);
}

// A frame takes part in the peak search only while its trace point lies
// inside the client width.
std::int64_t TDelayForm::SearchBound() const { return zizovez::LastFrameInside(ClientWidth()); }

// Every frame of the block in turn: a trace starts at each trigger (clearing
// the window first while the measurement is off) and goes on with every
// frame whose point lies inside the width.
void TDelayForm::ShowTrace(const zizovez::BlockFacts& facts, std::int64_t bound) {
  BeginTraceBlock();
  Canvas().BeginDeferredShow();
  for (int f = 0; f < facts.Frames; ++f) {
    const std::int64_t n = facts.SinceTrigger[f];
    if (n == 0) {
      StartTrace(facts.Magnitudes[f], !Measurement.Running);
    } else if (n <= bound) {
      ExtendTrace(n, facts.Magnitudes[f]);
    }
  }
  Canvas().EndDeferredShow();
}

void TDelayForm::BeginTraceBlock() {
  LatchedHeight = ClientHeight();
  LatchedPlot = LatchedHeight - ControlPanel->height();
}

// y = (H - 1) - g P m, g = 10^(Position / 10) read anew for every point, in
// double and truncated toward zero.
int TDelayForm::TraceY(float magnitude) const {
  const double gain = std::pow(10.0, LGainBar->value() * 0.1);
  const double y = (LatchedHeight - 1) - gain * LatchedPlot * static_cast<double>(magnitude);
  return static_cast<int>(std::trunc(std::fmax(-1e9, std::fmin(1e9, y))));
}

void TDelayForm::StartTrace(float magnitude, bool clearFirst) {
  if (clearFirst) Repaint();
  Canvas().MoveTo(static_cast<int>(zizovez::TraceX(0)), TraceY(magnitude));
}

void TDelayForm::ExtendTrace(std::int64_t n, float magnitude) {
  Canvas().LineTo(static_cast<int>(zizovez::TraceX(n)), TraceY(magnitude));
}
