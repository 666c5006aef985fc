/*
 * Paints the frame's own background first, then up to two one-pixel bevels in the palette's light
 * and dark colours. The inner bevel moves one pixel in only when an outer bevel was drawn.
 */
#include "platform/toolkit/TPanel.h"

#include <QPainter>

namespace {

// One bevel around `r`: light on top and left and dark below and right when
// raised, the other way round when lowered.
void DrawBevel(QPainter& p, const QRect& r, const QString& bevel, const QPalette& palette) {
  // Any other value, "bvNone" among them, draws nothing.
  if (bevel != "bvRaised" && bevel != "bvLowered") return;
  const bool raised = bevel == "bvRaised";
  const QColor topLeft = raised ? palette.color(QPalette::Light) : palette.color(QPalette::Dark);
  const QColor bottomRight = raised ? palette.color(QPalette::Dark) : palette.color(QPalette::Light);
  p.setPen(topLeft);
  p.drawLine(r.left(), r.top(), r.right(), r.top());
  p.drawLine(r.left(), r.top(), r.left(), r.bottom());
  p.setPen(bottomRight);
  p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
  p.drawLine(r.right(), r.top(), r.right(), r.bottom());
}

}  // namespace

// With no frame shape, QFrame draws no border of its own under the bevels.
TPanel::TPanel(QWidget* parent) : QFrame(parent) { setFrameShape(QFrame::NoFrame); }

void TPanel::SetBevelOuter(const QString& bevel) {
  Outer = bevel;
  update();
}

void TPanel::SetBevelInner(const QString& bevel) {
  Inner = bevel;
  update();
}

void TPanel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter p(this);
  QRect r = rect();
  DrawBevel(p, r, Outer, palette());
  // When there is no outer bevel, the inner one lies on the edge itself.
  if (Outer == "bvRaised" || Outer == "bvLowered") r.adjust(1, 1, -1, -1);
  DrawBevel(p, r, Inner, palette());
}
