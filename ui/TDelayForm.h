// The main window: it carries the capture ring, the measurement state and
// the controls of its layout, and shows what the engine reports.
#pragma once

#include <cstdint>
#include <string>

#include <QTimer>

#include "capture/CaptureRing.h"
#include "capture/InputWatch.h"
#include "engine/BlockAnalyser.h"
#include "engine/MeasurementState.h"
#include "platform/toolkit/TForm.h"
#include "ui_TDelayForm.h"

class TDelayForm : public TForm, private CaptureClient, public Ui::TDelayForm {
  Q_OBJECT
 public:
  // `track` holds the engine's values that live as long as the program; the
  // application object owns it.
  explicit TDelayForm(zizovez::PulseTrack& track, QWidget* owner = nullptr);

  // Device completions go to the capture ring, everything else to the inherited dispatch.
  void Dispatch(void* message) override;

 public slots:
  void FormCreate();
  void FormClose(TCloseAction& action);
  void FormPaint();
  void StartButtonClick();
  void Exit1Click();
  void About1Click();
  void Help1Click();
  void LGainChkBoxClick();

 private:
  // The capture ring's calls out.
  void AnalyseCapture(zizovez::CaptureBlock block) override;
  void ShowReport(const std::string& text) override;

  // The grid and the trace (Trace.cpp).
  void DrawGrid();
  std::int64_t SearchBound() const;
  void ShowTrace(const zizovez::BlockFacts& facts, std::int64_t bound);
  void BeginTraceBlock();
  void StartTrace(float magnitude, bool clearFirst);
  void ExtendTrace(std::int64_t n, float magnitude);
  int TraceY(float magnitude) const;

  // Says once when the open input stopped delivering audio.
  void WatchInput();

  // The result labels, the gauge and the lamps (Meters.cpp).
  void ShowPulseStatistics(std::int32_t count, double meanDelay);
  void ShowMeters(float trigLevel, bool rightOverload, bool leftOverload);

  // Tests look at the ring and the measurement state through this
  // (tests/window/DelayFormAccess.h).
  friend class DelayFormAccess;

  // The capture ring: device, buffers, headers, NextBuffer and Closing.
  TCaptureRing Capture{*this};
  // The measurement state the window owns; every field starts zero.
  zizovez::MeasurementState Measurement;
  zizovez::PulseTrack& Track;
  zizovez::BlockFacts Facts;                       // what the engine found in the latest block
  int LatchedHeight = 0;                           // client height, latched once per block
  int LatchedPlot = 0;                             // client height less ControlPanel's
  bool FreeRunShown = false;                       // the device's running free has been reported
  QTimer InputTimer;                               // looks for an input that stopped
  zizovez::InputWatch Input{zizovez::SampleRate};  // judges it from when its blocks came
  bool StallShown = false;                         // the input's stopping has been reported
  bool NoInputShown = false;                       // Start without an input has been reported
};

extern TDelayForm* DelayForm;
