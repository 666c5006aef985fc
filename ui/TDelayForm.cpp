#include "ui/TDelayForm.h"

#include <QMetaObject>

#include <chrono>

#include "engine/BandPass.h"
#include "platform/toolkit/MessageBoxes.h"

TDelayForm* DelayForm = nullptr;

TDelayForm::TDelayForm(zizovez::PulseTrack& track, QWidget* owner) : TForm(owner), Track(track) {
  setupUi(this);
  AttachClientArea();
  connect(&InputTimer, &QTimer::timeout, this, &TDelayForm::WatchInput);
}

void TDelayForm::FormCreate() {
  if (!Capture.OpenDevice(this)) return;
  Capture.QueueAll();
  Measurement.TrigLevel = 0.0f;
  Measurement.HistoryPos = 0;
  zizovez::DesignKernels(Measurement);
  Measurement.Running = false;
  Capture.StartRecording();
  Input.Start(std::chrono::steady_clock::now());
  InputTimer.start(250);
}

void TDelayForm::FormClose(TCloseAction&) {
  InputTimer.stop();
  Capture.StopSequence();
}

// An input that stops delivering (a device unplugged or taken, a source that
// ended) would leave the counts standing as if nothing came; say so once.
// The limits are the ones the command line judges a stall by.
void TDelayForm::WatchInput() {
  if (StallShown || !Capture.IsOpen()) return;
  if (Input.Judge(std::chrono::steady_clock::now()) != zizovez::InputWatch::Finding::Stalled) return;
  StallShown = true;
  ShowMessage(QString("The sound input stopped: no audio came for %1 s. The counts stand as they were; "
                      "check the input device, then start the program again.")
                  .arg(Input.Limit().count()));
}

void TDelayForm::FormPaint() { DrawGrid(); }

void TDelayForm::Dispatch(void* message) {
  auto* m = static_cast<TMessage*>(message);
  if (m->Msg == MM_WIM_DATA) {
    Capture.HandleWimData(m->LParam);
  } else {
    TForm::Dispatch(message);
  }
}

// One block: the engine analyses it with the search bounded by the width as
// it stands now; then the trace, the labels and the meters show what it found.
void TDelayForm::AnalyseCapture(zizovez::CaptureBlock block) {
  Input.Block(std::chrono::steady_clock::now(), zizovez::BlockFrames);
  zizovez::SearchOptions search;
  search.SearchBound = SearchBound();
  zizovez::AnalyseBlock(Measurement, Track, block, search, Facts);
  ShowTrace(Facts, search.SearchBound);
  for (int i = 0; i < Facts.Pulses; ++i) {
    const zizovez::PulseEvent& pulse = Facts.Pulse[i];
    if (pulse.Recorded) ShowPulseStatistics(pulse.Count, pulse.MeanMs);
  }
  ShowMeters(Facts.TrigLevel, Facts.RightOverload, Facts.LeftOverload);
  // A device whose source ran free is held back to its rate by the sound
  // layer; say so once. The box opens after this block is done and its
  // buffer queued again: a box keeps the message loop running, and a block
  // is never handled inside another.
  if (!FreeRunShown && Capture.RanFree()) {
    FreeRunShown = true;
    QMetaObject::invokeMethod(
        this,
        [] {
          ShowMessage(
              "The sound input delivered audio faster than 11025 samples a second: its source ran free. "
              "It is held back to that rate; what it records may not be real audio.");
        },
        Qt::QueuedConnection);
  }
}

void TDelayForm::ShowReport(const std::string& text) { ShowMessage(QString::fromStdString(text)); }
