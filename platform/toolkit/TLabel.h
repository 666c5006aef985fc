// A label that sizes itself to its text, its left edge staying put.
#pragma once

#include <QLabel>

class TLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TLabel(QWidget* parent = nullptr) : QLabel(parent) {}

  // Sizes and redraws the label only when the text changes.
  void SetCaption(const QString& text) {
    if (text == this->text() && size() == sizeHint()) return;
    setText(text);
    resize(sizeHint());
  }
};
