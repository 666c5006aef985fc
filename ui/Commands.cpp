// What the user asks through the button, the check box and the menu.
#include "engine/DelayEstimator.h"
#include "platform/toolkit/MessageBoxes.h"
#include "platform/toolkit/TApplication.h"
#include "ui/TDelayForm.h"

void TDelayForm::StartButtonClick() {
  if (!Measurement.Running) {
    zizovez::StartMeasuring(Measurement);
    StartButton->setText("Stop!");
    Repaint();
    // With no input open (its failure was said at start-up) nothing will
    // count: say so once rather than seem to measure.
    if (!Capture.IsOpen() && !NoInputShown) {
      NoInputShown = true;
      ShowMessage(
          "There is no sound input open (see the message at start-up), so nothing is measured: the "
          "counts stay as they are.");
    }
  } else {
    zizovez::StopMeasuring(Measurement);
    StartButton->setText("Start");
  }
}

void TDelayForm::LGainChkBoxClick() { GainPanel->setVisible(LGainChkBox->isChecked()); }

void TDelayForm::Exit1Click() { close(); }

void TDelayForm::Help1Click() { TApplication::Application->HelpCommand(HELP_FINDER, 0); }

void TDelayForm::About1Click() {
  MessageDlg(QStringList{"", "Zizovez: receiver delay measurement, by the Zizovez developers", "6 Oct 2002", "",
                         "Please report bugs to: zizovez@users.invalid"}
                 .join('\n'),
             TMsgDlgType::mtInformation);
}
