/*
 * Maps the dialog types to Qt icons and captions and routes every public call through the current
 * service, which is the Qt-backed one unless replaced. ShowMessage and ShowErrorMessage are
 * captioned with the application title, while MessageDlg is captioned with the type's own name.
 */
#include "platform/toolkit/MessageBoxes.h"

#include <QMessageBox>

#include "platform/toolkit/AppTitle.h"

namespace {

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
  }
  // Reached only for a value outside the enum's four members.
  return QMessageBox::NoIcon;
}

QString CaptionOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning: return "Warning";
    case TMsgDlgType::mtError: return "Error";
    case TMsgDlgType::mtInformation: return "Information";
    case TMsgDlgType::mtConfirmation: return "Confirm";
  }
  return QString();
}

void Show(const QString& caption, const QString& text, QMessageBox::Icon icon) {
  // No parent: the box is centred on the screen, not on a window.
  QMessageBox box;
  box.setWindowTitle(caption);
  // Plain text, so any markup in a message is shown as it stands.
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.setIcon(icon);
  box.setStandardButtons(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  // Escape closes the box just as OK does.
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
}

class QtBoxes final : public MessageBoxService {
 public:
  void ShowMessage(const QString& caption, const QString& text) override { Show(caption, text, QMessageBox::NoIcon); }
  void MessageDlg(const QString& caption, const QString& text, TMsgDlgType type) override {
    Show(caption, text, IconOf(type));
  }
};

QtBoxes RealBoxes;
MessageBoxService* Service = &RealBoxes;

}  // namespace

// Passing nullptr restores the real boxes, so Service is never null.
void SetMessageBoxService(MessageBoxService* service) { Service = service != nullptr ? service : &RealBoxes; }

void ShowMessage(const QString& text) { Service->ShowMessage(ApplicationTitle(), text); }

// It uses the error icon as MessageDlg does, but the caption is the title, not "Error".
void ShowErrorMessage(const QString& text) { Service->MessageDlg(ApplicationTitle(), text, TMsgDlgType::mtError); }

void MessageDlg(const QString& text, TMsgDlgType type) { Service->MessageDlg(CaptionOf(type), text, type); }
