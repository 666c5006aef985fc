/*
 * Keeps Value within Min..Max and paints the bar's width in proportion to the whole percentage.
 */
#include "platform/toolkit/TCGauge.h"

#include <algorithm>

#include <QPainter>

int TCGauge::PercentDone() const {
  if (Max <= Min) return 0;
  // 100LL guards the product against overflow; for example, Min 0, Max 200 and Value 99 give 9900
  // / 200 = 49.
  return static_cast<int>((100LL * (Value - Min)) / (Max - Min));
}

void TCGauge::SetProgress(int value) {
  const int before = PercentDone();
  // The std::max keeps the upper bound at or above Min, which std::clamp requires, even when Max
  // is below Min.
  Value = std::clamp(value, Min, std::max(Min, Max));
  if (PercentDone() != before) update();
}

void TCGauge::SetMinValue(int v) {
  Min = v;
  Value = std::max(Value, Min);
  update();
}

void TCGauge::SetMaxValue(int v) {
  Max = v;
  Value = std::min(Value, std::max(Min, Max));
  update();
}

void TCGauge::SetForeColor(const QColor& c) {
  Fore = c;
  MarkOpaque();
  update();
}

void TCGauge::SetBackColor(const QColor& c) {
  Back = c;
  MarkOpaque();
  update();
}

void TCGauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect inner = rect().adjusted(1, 1, -1, -1);
  p.fillRect(inner, Back);
  // For example, an inner width of 98 at 49 percent fills 48 pixels.
  const int filled = inner.width() * PercentDone() / 100;
  if (filled > 0) p.fillRect(QRect(inner.left(), inner.top(), filled, inner.height()), Fore);
  p.setPen(Qt::black);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}
