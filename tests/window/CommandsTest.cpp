/*
 * Tests the main window's meters, result labels, Start and Stop, gain panel and menu commands by
 * driving a harness Window. Each test feeds audio blocks with Deliver or Play, clicks buttons or
 * triggers actions, then reads widgets and the measurement state through MeasurementOf. Message
 * boxes are recorded in w.boxes instead of being shown, so tests can count them and read their
 * type, caption and text. Two tests use a bare gauge and the formatter without a window.
 */
#include <gtest/gtest.h>

#include <QKeySequence>
#include <QSlider>
#include <QTest>

#include <QEvent>

#include <QTextBrowser>

#include "tests/window/WindowHarness.h"
#include "ui/DelayText.h"

namespace zizovez {
namespace {

using test::CaptureOf;
using test::Closing;
using test::FrameStream;
using test::MeasurementOf;
using test::NextBuffer;
using test::Window;

TEST(Meters, GaugeShowsTheTriggerLevelTruncatedAndLampsFollowEachBlock) {
  Window w;
  FrameStream s(3 * BlockFrames);
  s.Trigger(100);
  s.frames[BlockFrames + 499].right = -32768;  // the largest step, across full scale, in block 1
  s.frames[BlockFrames + 500].right = 32767;
  s.frames[2 * BlockFrames + 7].left = -32768;  // audio at full scale in block 2
  w.Deliver(s.Block(0));
  // The gauge shows the trigger level times 100, cut to an int rather than rounded, so a level
  // just under 0.5 reads 49.
  EXPECT_EQ(w.form->LevelGauge->Progress(),
            static_cast<int>(100 * static_cast<double>(MeasurementOf(*w.form).TrigLevel)));
  EXPECT_EQ(w.form->LevelGauge->Progress(), 49) << "0.5, decayed over the block";
  EXPECT_EQ(w.form->RClipLt->BrushColor(), QColor(Qt::white));
  w.Deliver(s.Block(1));
  // Block 1 has a right sample at full scale, so the right lamp turns red while the left lamp
  // stays white.
  EXPECT_EQ(w.form->RClipLt->BrushColor(), QColor(Qt::red));
  EXPECT_EQ(w.form->LClipLt->BrushColor(), QColor(Qt::white));
  w.Deliver(s.Block(2));
  // The lamps are judged afresh for each block, so the right lamp clears in block 2, which has no
  // full-scale right sample.
  EXPECT_EQ(w.form->RClipLt->BrushColor(), QColor(Qt::white)) << "white again after a block without";
  EXPECT_EQ(w.form->LClipLt->BrushColor(), QColor(Qt::red));
  EXPECT_EQ(w.form->LevelGauge->Progress(), 100) << "a level near 2 shows as a full bar";
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
  int paints = 0;
  // Returns false so the paint event still reaches the gauge; the filter only counts and never
  // blocks drawing.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST(Gauge, ClampsAndRedrawsOnlyWhenThePercentageChanges) {
  TCGauge gauge;
  PaintCounter counter;
  gauge.installEventFilter(&counter);
  gauge.resize(100, 20);
  gauge.show();
  Window::Settle();
  struct Case {
    int set;
    // Inputs outside 0..100 are clamped: 150 is stored as 100 and -5 as 0, for both Progress and
    // PercentDone.
    int stored;
  } cases[] = {{50, 50}, {150, 100}, {-5, 0}, {99, 99}};
  for (const auto& c : cases) {
    gauge.SetProgress(c.set);
    EXPECT_EQ(gauge.Progress(), c.stored) << c.set;
    EXPECT_EQ(gauge.PercentDone(), c.stored) << c.set;
  }
  // Flushing pending paints first makes the baseline count only the paints caused by the later
  // calls.
  Window::Settle();
  const int redraws = counter.paints;
  // The last case already left 99, so this call changes nothing and must schedule no paint; 42
  // below must cause exactly one.
  gauge.SetProgress(99);
  Window::Settle();
  EXPECT_EQ(counter.paints, redraws) << "same percentage: no redraw";
  gauge.SetProgress(42);
  Window::Settle();
  EXPECT_EQ(counter.paints, redraws + 1);
}

TEST(ResultLabels, APulseShowsCountAndMeanAndTheLabelsGrowToTheRight) {
  Window w;
  // This block arrives before Start, so it is not measured and its trigger-free audio only moves
  // the program past its start.
  w.Deliver(FrameStream(BlockFrames).Block(0));  // the program's start, long past
  w.form->StartButton->click();
  // The positions and width are recorded after Start, so the comparison shows only the effect of
  // the pulse's new texts.
  const QPoint pulsesAt = w.form->PulsesLbl->pos();
  const QPoint delayAt = w.form->DelayLbl->pos();
  const int delayWidth = w.form->DelayLbl->width();
  FrameStream s(2 * BlockFrames);
  s.Trigger(300);
  s.frames[312].left = 20000;  // peaks at n = 30: 12 frames, 1.088 ms
  w.Play(s);
  EXPECT_EQ(w.form->PulsesLbl->text(), "1 pulses");
  EXPECT_EQ(w.form->DelayLbl->text(), "Delay: 1.09");
  EXPECT_EQ(w.form->PulsesLbl->pos(), pulsesAt);
  EXPECT_EQ(w.form->DelayLbl->pos(), delayAt);
  // The labels keep their left edges and widen to fit the longer text, so they grow to the right.
  EXPECT_GT(w.form->DelayLbl->width(), delayWidth);
}

TEST(DelayText, PictureWithTwoDecimals) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1.088, "1.09"},     {-1.633, "-1.63"},  {0.0049, "0.00"},   {-0.0049, "0.00"}, {0.005, "0.01"},
      {-0.005, "-0.01"},   {0.125, "0.13"},    {-0.125, "-0.13"},  {0.0, "0.00"},     {12.3456, "12.35"},
      {1234.5, "1234.50"}, {3.718821, "3.72"}, {99.995, "100.00"}, {1e-300, "0.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTwoDecimals(c.value, "."), c.text) << c.value;
  // The second argument is the decimal separator put between the whole and the hundredths.
  EXPECT_EQ(FormatTwoDecimals(1.088, ","), "1,09");
}

TEST(StartStop, StartClearsStatisticsStopKeepsThem) {
  Window w;
  TDelayForm& f = *w.form;
  EXPECT_EQ(MeasurementOf(f).PulseCount, 0) << "zero before the first Start";
  // The statistics are seeded directly, so the test can see whether Start and Stop clear them.
  MeasurementOf(f).PulseCount = 5;
  MeasurementOf(f).DelaySum = 2.5f;
  f.PulsesLbl->SetCaption("5 pulses");
  f.StartButton->click();
  EXPECT_TRUE(MeasurementOf(f).Running);
  EXPECT_EQ(f.StartButton->text(), "Stop!");
  EXPECT_EQ(MeasurementOf(f).PulseCount, 0);
  EXPECT_EQ(MeasurementOf(f).DelaySum, 0.0f);
  // Start clears the counts but leaves the labels, which change only when the next pulse is shown.
  EXPECT_EQ(f.PulsesLbl->text(), "5 pulses") << "labels wait for the next pulse";
  MeasurementOf(f).PulseCount = 3;
  f.StartButton->click();
  EXPECT_FALSE(MeasurementOf(f).Running);
  EXPECT_EQ(f.StartButton->text(), "Start");
  // Stop keeps the count, and a second Start clears it again.
  EXPECT_EQ(MeasurementOf(f).PulseCount, 3);
  f.StartButton->click();
  EXPECT_EQ(MeasurementOf(f).PulseCount, 0);
}

TEST(GainPanel, FollowsTheCheckBoxAndKeepsTheSliderPosition) {
  Window w;
  w.form->LGainChkBox->click();
  EXPECT_TRUE(w.form->GainPanel->isVisible());
  w.form->LGainBar->setValue(7);
  w.form->LGainChkBox->click();
  EXPECT_TRUE(w.form->GainPanel->isHidden());
  w.form->LGainChkBox->click();
  // Hiding the panel leaves the slider's value untouched, so it shows 7 again when the panel is
  // shown.
  EXPECT_EQ(w.form->LGainBar->value(), 7);
}

// The slider's minimum (0 dB) is at the top, so its thumb follows the arrow
// keys as on any vertical slider only if Down raises the value and Up lowers
// it; Page Down and Page Up move two steps, and the ends hold.
TEST(GainPanel, ThumbFollowsTheArrowKeys) {
  Window w;
  w.form->LGainChkBox->click();
  QSlider* bar = w.form->LGainBar;
  // Without inverted appearance the expected key directions below would not hold.
  ASSERT_TRUE(bar->invertedAppearance()) << "minimum at the top";
  // Up at 0 holds at the minimum; Page Down from 2 gives 3 and Page Up gives 1, a page step of
  // two; End gives 20, and Down at 20 holds.
  struct Case {
    Qt::Key key;
    int value;  // after the key
  } cases[] = {{Qt::Key_Up, 0},     {Qt::Key_Down, 1}, {Qt::Key_Down, 2},  {Qt::Key_Up, 1},  {Qt::Key_PageDown, 3},
               {Qt::Key_PageUp, 1}, {Qt::Key_End, 20}, {Qt::Key_Down, 20}, {Qt::Key_Home, 0}};
  for (const auto& c : cases) {
    QTest::keyClick(bar, c.key);
    EXPECT_EQ(bar->value(), c.value) << QKeySequence(c.key).toString().toStdString();
  }
}

TEST(Commands, AboutShowsFiveLinesInAnInformationBox) {
  Window w;
  w.form->About1->trigger();
  ASSERT_EQ(w.boxes.boxes.size(), 1u);
  const auto& box = w.boxes.boxes[0];
  // The box is a typed information dialog, not one of the plain reports.
  EXPECT_FALSE(box.plain);
  EXPECT_EQ(box.type, TMsgDlgType::mtInformation);
  EXPECT_EQ(box.caption, "Information");
  const QStringList lines = box.text.split('\n');
  // The text has five lines: the first and fourth empty, and the last naming where to report bugs.
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[0], "");
  EXPECT_FALSE(lines[1].isEmpty());
  EXPECT_EQ(lines[2], "6 Oct 2002");
  EXPECT_EQ(lines[3], "");
  EXPECT_TRUE(lines[4].startsWith("Please report bugs to: "));
  EXPECT_TRUE(lines[4].contains('@'));
}

TEST(Commands, HelpOpensTheHelpFileAtItsContents) {
  Window w;
  TApplication::Application->HelpFile = ZIZOVEZ_HELP_BUILD;
  w.form->Help1->trigger();
  QTextBrowser* viewer = nullptr;
  // The help viewer is a separate top-level browser, found by its object name.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->objectName() == "HelpWindow") viewer = qobject_cast<QTextBrowser*>(top);
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_TRUE(viewer->toPlainText().contains("Contents"));
  EXPECT_TRUE(viewer->toPlainText().contains("Right input: the trigger"));
  // A help file that opens shows no box.
  EXPECT_TRUE(w.boxes.boxes.empty());
  // The viewer must not keep the program alive by itself.
  EXPECT_FALSE(viewer->testAttribute(Qt::WA_QuitOnClose)) << "closing the main window still ends the program";
  viewer->close();

  // With a help file that cannot be opened, one box names the path instead.
  TApplication::Application->HelpFile = "/nonexistent/Dididari.hlp";
  w.form->Help1->trigger();
  ASSERT_EQ(w.boxes.boxes.size(), 1u);
  EXPECT_TRUE(w.boxes.boxes[0].text.contains("/nonexistent/Dididari.hlp"));
}

TEST(Commands, ExitClosesTheWindowAndTheDevice) {
  Window w;
  ASSERT_TRUE(w.driver.IsOpen());
  w.form->Exit1->trigger();
  // Closing is processed through the event loop, so the checks wait for pending events first.
  w.Settle();
  EXPECT_FALSE(w.form->isVisible());
  // The capture ring is marked as closing, and the device is closed, without any report box.
  EXPECT_TRUE(Closing(CaptureOf(*w.form)));
  EXPECT_FALSE(w.driver.IsOpen());
  EXPECT_TRUE(w.boxes.boxes.empty());
}

}  // namespace
}  // namespace zizovez
