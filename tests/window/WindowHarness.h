// The real main window over the scripted capture driver, with message boxes
// recorded instead of shown.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include "engine/BandPass.h"
#include "engine/FrameCodec.h"
#include "platform/sound/ScriptedWaveIn.h"
#include "platform/toolkit/AppTitle.h"
#include "platform/toolkit/MessageBoxes.h"
#include "platform/toolkit/TApplication.h"
#include "tests/engine/Blocks.h"
#include "tests/window/DelayFormAccess.h"
#include "ui/TDelayForm.h"

namespace zizovez::test {

struct BoxRecord {
  QString caption;
  QString text;
  bool plain;  // ShowMessage; otherwise MessageDlg
  TMsgDlgType type;
};

class RecordedBoxes final : public MessageBoxService {
 public:
  std::vector<BoxRecord> boxes;
  std::function<void()> shown;  // called as each plain box opens, if set
  void ShowMessage(const QString& caption, const QString& text) override {
    boxes.push_back({caption, text, true, TMsgDlgType::mtInformation});
    if (shown) shown();
  }
  void MessageDlg(const QString& caption, const QString& text, TMsgDlgType type) override {
    boxes.push_back({caption, text, false, type});
  }
};

class Window {
 public:
  ScriptedWaveIn driver;
  RecordedBoxes boxes;
  PulseTrack track;  // the program's start, for every test
  TDelayForm* form = nullptr;

  explicit Window(bool create = true) {
    SetWaveInDriver(&driver);
    SetMessageBoxService(&boxes);
    form = new TDelayForm(track);
    if (create) form->Create();
    form->show();
    Settle();
  }
  ~Window() {
    if (form->isVisible()) form->close();
    delete form;
    SetMessageBoxService(nullptr);
    SetWaveInDriver(nullptr);
  }

  // Hands one block to the device and waits until the window has analysed it.
  void Deliver(std::span<const std::uint8_t> block) {
    const int expected = (NextBuffer(CaptureOf(*form)) + 1) % TCaptureRing::BufferCount;
    driver.Deliver(block);
    QElapsedTimer timer;
    timer.start();
    while (NextBuffer(CaptureOf(*form)) != expected && timer.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    Settle();
  }
  void Play(const FrameStream& s) {
    for (std::size_t b = 0; b < s.Blocks(); ++b) Deliver(s.Block(b));
  }
  static void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  QImage Surface() { return form->Canvas().Image(); }
  QRgb Pixel(int x, int y) { return Surface().pixel(x, y); }
};

inline bool IsRed(QRgb p) { return p == qRgb(255, 0, 0); }
inline bool IsBlack(QRgb p) { return p == qRgb(0, 0, 0); }
inline bool IsWhite(QRgb p) { return p == qRgb(255, 255, 255); }

}  // namespace zizovez::test
