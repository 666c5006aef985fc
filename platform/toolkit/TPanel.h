// A panel with up to two bevels, each one pixel wide: the outer one on its
// edge, the inner one just inside it; each raised, lowered or absent.
#pragma once

#include <QFrame>
#include <QString>

class TPanel : public QFrame {
  Q_OBJECT
  // "bvRaised", "bvLowered" or "bvNone".
  Q_PROPERTY(QString BevelOuter READ BevelOuter WRITE SetBevelOuter)
  Q_PROPERTY(QString BevelInner READ BevelInner WRITE SetBevelInner)
 public:
  explicit TPanel(QWidget* parent = nullptr);

  QString BevelOuter() const { return Outer; }
  QString BevelInner() const { return Inner; }
  void SetBevelOuter(const QString& bevel);
  void SetBevelInner(const QString& bevel);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString Outer = "bvRaised";
  QString Inner = "bvNone";
};
