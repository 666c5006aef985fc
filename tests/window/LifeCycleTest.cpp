/*
 * Tests the main window's life cycle with a fake sound-input driver, whose calls can be counted,
 * failed or made to run free, and whose boxes are recorded. They cover creation, a failed open, an
 * input that stops delivering, device notices the form leaves unhandled, and completions handled
 * while a modal report is open. They also cover a free-running device and an exception escaping an
 * event handler. Several tests pump the event loop against a timer until a box appears, so the
 * timings below bound how long each test waits.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>

#include <stdexcept>

#include "tests/window/WindowHarness.h"

namespace zizovez {
namespace {

using test::CaptureOf;
using test::Closing;
using test::FrameStream;
using test::MeasurementOf;
using test::NextBuffer;
using test::WaveHeaders;
using test::Window;

TEST(LifeCycle, CreationOpensQueuesDesignsAndStarts) {
  Window w;
  EXPECT_TRUE(w.driver.IsRecording());
  // Creation opens the device, queues 32 buffers, starts recording and designs the kernels, but
  // does not start measuring.
  EXPECT_EQ(w.driver.Calls(WaveCall::AddBuffer), 32);
  EXPECT_EQ(NextBuffer(CaptureOf(*w.form)), 0);
  EXPECT_FALSE(MeasurementOf(*w.form).Running);
  EXPECT_FALSE(Closing(CaptureOf(*w.form)));
  EXPECT_NEAR(MeasurementOf(*w.form).CosKernel[18], 0.539567, 1e-6);
  EXPECT_TRUE(w.boxes.boxes.empty());
}

TEST(LifeCycle, OpenFailureShowsOneBoxAndTheWindowStillWorks) {
  Window w(false);
  // The open failure is armed before Create runs, so creation meets it.
  w.driver.Fail(WaveCall::Open, MMSYSERR_BADDEVICEID);
  w.form->Create();
  ASSERT_EQ(w.boxes.boxes.size(), 1u);
  EXPECT_TRUE(w.boxes.boxes[0].plain);
  EXPECT_EQ(w.boxes.boxes[0].text, "waveInOpen: no sound input device is available; connect one and start again");
  EXPECT_EQ(w.boxes.boxes[0].caption, ApplicationTitle());
  EXPECT_EQ(w.driver.Calls(WaveCall::PrepareHeader), 0);
  // A cosine kernel entry left at zero shows that the design step after the open never ran.
  EXPECT_EQ(MeasurementOf(*w.form).CosKernel[18], 0.0f) << "nothing after the open runs";
  w.form->StartButton->click();
  EXPECT_EQ(w.form->StartButton->text(), "Stop!");
  // Start still toggles the button, but reports once that no input is open.
  ASSERT_EQ(w.boxes.boxes.size(), 2u) << "Start says that nothing is measured";
  EXPECT_NE(w.boxes.boxes[1].text.indexOf("There is no sound input open"), -1) << w.boxes.boxes[1].text.toStdString();
  w.form->StartButton->click();
  w.form->StartButton->click();
  w.form->close();
  // Later clicks and closing add no further boxes.
  EXPECT_EQ(w.boxes.boxes.size(), 2u) << "said once; closing says nothing more";
}

// An input that stops delivering is reported once, in the manner of the
// other reports; the window goes on, and says no more when audio comes again.
TEST(LifeCycle, AnInputThatStopsIsReportedOnce) {
  Window w;
  w.form->StartButton->click();
  for (int b = 0; b < 3; ++b) w.Deliver(FrameStream(BlockFrames).Block(0));
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(w.boxes.boxes.empty()) << "a pause shorter than the limit is no stop";
  while (w.boxes.boxes.empty() && timer.elapsed() < 4000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // The report comes before 4 s have passed since the last block.
  ASSERT_EQ(w.boxes.boxes.size(), 1u);
  EXPECT_TRUE(w.boxes.boxes[0].plain);
  EXPECT_NE(w.boxes.boxes[0].text.indexOf("The sound input stopped: no audio came for 2 s"), -1)
      << w.boxes.boxes[0].text.toStdString();
  EXPECT_EQ(w.form->StartButton->text(), "Stop!") << "the window's own texts stay";
  w.Deliver(FrameStream(BlockFrames).Block(0));
  timer.restart();
  while (timer.elapsed() < 2600) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // After audio resumes and 2.6 s of silence follow, no second report appears.
  EXPECT_EQ(w.boxes.boxes.size(), 1u) << "said once";
}

TEST(LifeCycle, OpenAndCloseNoticesGoToTheInheritedDispatch) {
  Window w;
  // The spy records each message the form passes on to the inherited handler.
  QSignalSpy unhandled(w.form, &TForm::UnhandledMessage);
  w.form->PostMessage(MM_WIM_OPEN, 0, 0);
  w.form->PostMessage(MM_WIM_CLOSE, 0, 0);
  w.Settle();
  ASSERT_EQ(unhandled.count(), 2);
  EXPECT_EQ(unhandled[0][0].toUInt(), MM_WIM_OPEN);
  EXPECT_EQ(unhandled[1][0].toUInt(), MM_WIM_CLOSE);
  // The notices do not move the ring's next buffer.
  EXPECT_EQ(NextBuffer(CaptureOf(*w.form)), 0);
}

TEST(LifeCycle, CompletionsGoOnWhileAReportIsOpen) {
  Window w;
  // With no service, a real modal box opens, and its nested event loop keeps handling events.
  SetMessageBoxService(nullptr);  // the real, modal box
  w.driver.Fail(WaveCall::UnprepareHeader, MMSYSERR_ERROR);
  int nextWhileOpen = -1;
  QString boxText;
  QTimer::singleShot(50, [&] {
    w.driver.Deliver(FrameStream(BlockFrames).Block(1));
    w.driver.Deliver(FrameStream(BlockFrames).Block(2));
  });
  QTimer::singleShot(600, [&] {
    // Read while the box is still open: blocks 1 and 2, delivered behind it, must already have
    // advanced the ring from 1 to 3.
    nextWhileOpen = NextBuffer(CaptureOf(*w.form));
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxText = box->text();
      box->accept();
    }
  });
  w.driver.Deliver(FrameStream(BlockFrames).Block(0));  // its unprepare fails: the report box opens
  QElapsedTimer timer;
  timer.start();
  while (boxText.isEmpty() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(boxText, "waveInUnprepareHeader: the sound input device reported an error");
  EXPECT_EQ(nextWhileOpen, 3) << "two more blocks handled behind the box";
}

// A device whose source ran free is reported once, after the block that
// showed it is done and its buffer queued again; the window goes on.
TEST(LifeCycle, AFreeRunningDeviceIsReportedOnce) {
  Window w;
  w.Deliver(FrameStream(BlockFrames).Block(0));
  EXPECT_TRUE(w.boxes.boxes.empty());
  int queuedAtBox = -1;
  // Called when a box opens, this counts the headers still queued at that moment.
  w.boxes.shown = [&] {
    queuedAtBox = 0;
    for (const WAVEHDR& h : WaveHeaders(CaptureOf(*w.form))) queuedAtBox += (h.dwFlags & WHDR_INQUEUE) != 0;
  };
  w.driver.RunFree();
  for (int b = 0; b < 3; ++b) w.Deliver(FrameStream(BlockFrames).Block(0));
  ASSERT_EQ(w.boxes.boxes.size(), 1u);
  EXPECT_TRUE(w.boxes.boxes[0].plain);
  EXPECT_NE(w.boxes.boxes[0].text.indexOf("its source ran free"), -1);
  // One block before RunFree and three after make the next buffer 4.
  EXPECT_EQ(NextBuffer(CaptureOf(*w.form)), 4) << "every block was analysed";
  // The report opens only after the block's buffer is queued again, so all buffers are queued.
  EXPECT_EQ(queuedAtBox, TCaptureRing::BufferCount) << "the box opened with every buffer queued";
}

// The toolkit's default title: the program file's name, the first letter as
// it is and the rest in lower case; an exception that escapes a handler is
// shown in an error box captioned with it, and the program goes on.
TEST(LifeCycle, AnEscapingExceptionIsShownInAnErrorBoxWithTheTitle) {
  // The title is the test program's file name, as the toolkit derives it.
  EXPECT_EQ(ApplicationTitle(), "window_tests");
  Window w;
  QTimer::singleShot(0, [] { throw std::runtime_error("something failed"); });
  QElapsedTimer timer;
  timer.start();
  while (w.boxes.boxes.empty() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_EQ(w.boxes.boxes.size(), 1u);
  // An escaping exception gives a typed error box, not a plain report, with the exception's
  // message as its text.
  EXPECT_FALSE(w.boxes.boxes[0].plain);
  EXPECT_EQ(w.boxes.boxes[0].type, TMsgDlgType::mtError);
  EXPECT_EQ(w.boxes.boxes[0].caption, "window_tests");
  EXPECT_EQ(w.boxes.boxes[0].text, "something failed");
  w.form->StartButton->click();
  EXPECT_EQ(w.form->StartButton->text(), "Stop!") << "the program goes on";
}

}  // namespace
}  // namespace zizovez
