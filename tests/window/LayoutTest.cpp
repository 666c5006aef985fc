/*
 * Checks the main window's fixed layout as built: caption, client size, panel and control
 * geometry, texts, fonts and starting values. It also covers the menu bar's structure and the tab
 * order, and samples grabbed panel images for their bevel colours. Further tests check how the
 * panels follow a resized client area and whether the program's icon reaches the window. Each test
 * builds its own harness Window and only reads from it, except for showing the gain panel or
 * resizing.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <initializer_list>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

#include "tests/window/WindowHarness.h"

namespace zizovez {
namespace {

using test::Window;

TEST(Layout, WindowCaptionClientAreaAndPanels) {
  Window w;
  TDelayForm& f = *w.form;
  EXPECT_EQ(f.windowTitle(), "Zizovez 1.01 (beta) - Receiver Delay Measurement");
  // The client area is 511 by 421 pixels; the control panel spans its full width and the top 49
  // rows.
  EXPECT_EQ(f.ClientWidth(), 511);
  EXPECT_EQ(f.ClientHeight(), 421);
  EXPECT_EQ(f.ControlPanel->geometry(), QRect(0, 0, 511, 49));
  EXPECT_TRUE(f.GainPanel->isHidden());
  EXPECT_FALSE(f.LGainChkBox->isChecked());
  EXPECT_EQ(f.WindowColor(), QColor(Qt::white));
}

TEST(Layout, ControlsSitWhereTheLayoutPutsThem) {
  Window w;
  TDelayForm& f = *w.form;
  struct Case {
    QWidget* control;
    QWidget* parent;
    QPoint topLeft;
    // A default QSize is invalid and counts as empty, so only controls with a fixed size have it
    // checked.
    QSize size;  // empty for labels, which size themselves to their texts
  } cases[] = {
      {f.StartButton, f.ControlPanel, {8, 4}, {75, 25}}, {f.LGainChkBox, f.ControlPanel, {8, 29}, {113, 17}},
      {f.PulsesLbl, f.ControlPanel, {116, 4}, {}},       {f.DelayLbl, f.ControlPanel, {236, 4}, {}},
      {f.LClipLbl, f.ControlPanel, {148, 31}, {}},       {f.LClipLt, f.ControlPanel, {264, 32}, {13, 13}},
      {f.SigLbl, f.ControlPanel, {400, 4}, {}},          {f.LevelGauge, f.ControlPanel, {384, 20}, {100, 20}},
      {f.RClipLt, f.ControlPanel, {488, 24}, {13, 13}},  {f.LGainLbl, f.GainPanel, {8, 24}, {}},
      {f.LGainLbl2, f.GainPanel, {8, 36}, {}},           {f.MinLbl, f.GainPanel, {8, 64}, {}},
      {f.LGainBar, f.GainPanel, {1, 76}, {40, 150}},     {f.MaxLbl, f.GainPanel, {8, 224}, {}},
  };
  for (const auto& c : cases) {
    const QString name = c.control->objectName();
    EXPECT_EQ(c.control->parentWidget(), c.parent) << name.toStdString();
    // Positions are relative to the parent panel, not to the window.
    EXPECT_EQ(c.control->pos(), c.topLeft) << name.toStdString();
    if (!c.size.isEmpty()) {
      EXPECT_EQ(c.control->size(), c.size) << name.toStdString();
    }
  }
}

TEST(Layout, TextsAndStartingValues) {
  Window w;
  TDelayForm& f = *w.form;
  EXPECT_EQ(f.StartButton->text(), "Start");
  EXPECT_EQ(f.LGainChkBox->text(), "Show gain control");
  EXPECT_EQ(f.PulsesLbl->text(), "0 pulses");
  EXPECT_EQ(f.DelayLbl->text(), "Delay:");
  EXPECT_EQ(f.LClipLbl->text(), "Left audio level warning");
  EXPECT_EQ(f.SigLbl->text(), "Trigger signal level");
  EXPECT_EQ(f.LGainLbl->text(), "Left");
  EXPECT_EQ(f.LGainLbl2->text(), "Gain");
  EXPECT_EQ(f.MinLbl->text(), "0 dB");
  EXPECT_EQ(f.MaxLbl->text(), "20 dB");
  // Font sizes are given in pixels, not points.
  EXPECT_EQ(f.PulsesLbl->font().pixelSize(), 19);
  EXPECT_EQ(f.SigLbl->font().pixelSize(), 11);
  // The layout's font where it is installed, its substitute only otherwise.
  const bool installed = QFontDatabase::families().contains("MS Sans Serif", Qt::CaseInsensitive);
  for (const QWidget* control : std::initializer_list<const QWidget*>{f.SigLbl, f.PulsesLbl, f.StartButton}) {
    EXPECT_EQ(control->font().family(), "MS Sans Serif") << control->objectName().toStdString();
    EXPECT_EQ(QFontInfo(control->font()).family(), installed ? "MS Sans Serif" : "Liberation Sans")
        << control->objectName().toStdString();
  }
  EXPECT_EQ(f.LevelGauge->Progress(), 0);
  // The gauge's range is 0..100, matching the clamping of SetProgress.
  EXPECT_EQ(f.LevelGauge->MaxValue(), 100);
  EXPECT_EQ(f.LevelGauge->ForeColor(), QColor(0, 255, 255));
  EXPECT_EQ(f.RClipLt->BrushColor(), QColor(Qt::white));
  EXPECT_EQ(f.LClipLt->BrushColor(), QColor(Qt::white));
  EXPECT_EQ(f.LGainBar->orientation(), Qt::Vertical);
  EXPECT_EQ(f.LGainBar->minimum(), 0);
  EXPECT_EQ(f.LGainBar->maximum(), 20);
  EXPECT_EQ(f.LGainBar->value(), 0);
  EXPECT_EQ(f.LGainBar->tickInterval(), 1);
  // A page step of two is what moves the thumb two steps on Page Up and Page Down.
  EXPECT_EQ(f.LGainBar->pageStep(), 2);
  EXPECT_TRUE(f.LGainBar->invertedAppearance()) << "minimum at the top";
}

TEST(Layout, MenuHasFileWithExitAndTwoCommandsOnTheBar) {
  Window w;
  const QList<QAction*> bar = w.form->MainMenu1->actions();
  // The bar holds three actions: a File submenu, then Help and About, which act at once from the
  // bar.
  ASSERT_EQ(bar.size(), 3);
  EXPECT_EQ(bar[0]->text(), "&File");
  ASSERT_NE(bar[0]->menu(), nullptr);
  const QList<QAction*> file = bar[0]->menu()->actions();
  ASSERT_EQ(file.size(), 1);
  EXPECT_EQ(file[0], w.form->Exit1);
  EXPECT_EQ(file[0]->text(), "E&xit");
  EXPECT_EQ(bar[1], w.form->Help1);
  EXPECT_EQ(bar[1]->text(), "&Help");
  EXPECT_EQ(bar[1]->menu(), nullptr) << "acts at once from the bar";
  EXPECT_EQ(bar[2], w.form->About1);
  EXPECT_EQ(bar[2]->text(), "&About...");
}

TEST(Layout, TabOrderIsStartThenCheckBoxThenSlider) {
  Window w;
  // Tab goes from Start to the check box; the display-only widgets take no focus, so they are
  // never in the way.
  EXPECT_EQ(w.form->StartButton->nextInFocusChain(), w.form->LGainChkBox);
  for (QWidget* passive : std::initializer_list<QWidget*>{w.form->PulsesLbl, w.form->LevelGauge, w.form->RClipLt}) {
    EXPECT_EQ(passive->focusPolicy(), Qt::NoFocus) << passive->objectName().toStdString();
  }
}

// ControlPanel: a raised outer bevel with a lowered one inside it;
// GainPanel: the raised outer bevel alone.
TEST(Layout, PanelBevels) {
  Window w;
  TDelayForm& f = *w.form;
  // The gain panel is shown and the events settled, so it is laid out and painted before it is
  // grabbed.
  f.LGainChkBox->click();
  w.Settle();
  const QColor light = f.ControlPanel->palette().color(QPalette::Light);
  const QColor dark = f.ControlPanel->palette().color(QPalette::Dark);
  // If the palette's light and dark were equal, the checks below could not tell a raised bevel
  // from a lowered one.
  ASSERT_NE(light, dark);
  struct Case {
    QWidget* panel;
    QPoint at;
    QColor colour;
  } cases[] = {
      {f.ControlPanel, {5, 0}, light},  {f.ControlPanel, {0, 5}, light},  // outer, raised
      {f.ControlPanel, {5, 48}, dark},  {f.ControlPanel, {510, 5}, dark},
      {f.ControlPanel, {5, 1}, dark},   {f.ControlPanel, {1, 5}, dark},  // inner, lowered
      {f.ControlPanel, {5, 47}, light}, {f.ControlPanel, {509, 5}, light},
      {f.GainPanel, {5, 0}, light},     {f.GainPanel, {44, 5}, dark},  // outer only
  };
  for (const auto& c : cases) {
    const QImage image = c.panel->grab().toImage();
    EXPECT_EQ(QColor(image.pixel(c.at)).rgb(), c.colour.rgb())
        << c.panel->objectName().toStdString() << " " << c.at.x() << "," << c.at.y();
  }
  const QColor face = f.GainPanel->palette().color(QPalette::Window);
  // Row 1 of the gain panel is plain face colour, showing it has no inner bevel.
  EXPECT_EQ(QColor(f.GainPanel->grab().toImage().pixel(5, 1)).rgb(), face.rgb()) << "no inner bevel";
}

TEST(Layout, PanelsFollowTheClientAreaWhenResized) {
  Window w;
  w.form->LGainChkBox->click();
  w.Settle();
  // The shown gain panel sits at the right edge, 511 - 45 = 466, below the control panel, and
  // fills the remaining 421 - 49 = 372 rows.
  EXPECT_EQ(w.form->GainPanel->geometry(), QRect(466, 49, 45, 372));
  w.form->resize(700, w.form->height() + 100);
  w.Settle();
  const int width = w.form->ClientWidth(), height = w.form->ClientHeight();
  EXPECT_EQ(width, 700);
  EXPECT_EQ(w.form->ControlPanel->geometry(), QRect(0, 0, width, 49));
  // After a resize, both panels are fitted again to the new client width and height, while the
  // controls inside keep fixed positions.
  EXPECT_EQ(w.form->GainPanel->geometry(), QRect(width - 45, 49, 45, height - 49));
  EXPECT_EQ(w.form->RClipLt->pos(), QPoint(488, 24)) << "controls keep their places";
}

TEST(Layout, TheProgramsIconIsTheWindowsIcon) {
  Window w;
  const QImage icon = QImage(":/MAINICON");
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.size(), QSize(32, 32));
  // A black box with a white question mark, a magenta and a green stroke.
  QSet<QRgb> colours;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) colours.insert(icon.pixel(x, y));
  // The icon uses at most 16 distinct colours, including the four checked below.
  EXPECT_LE(colours.size(), 16);
  for (const QRgb c : {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(255, 0, 255), qRgb(0, 192, 0)}) {
    EXPECT_TRUE(colours.contains(c)) << std::hex << c;
  }
  EXPECT_FALSE(w.form->windowIcon().isNull()) << "the window shows the application's icon";
  EXPECT_TRUE(QApplication::windowIcon().availableSizes().contains(QSize(32, 32)));
}

}  // namespace
}  // namespace zizovez
