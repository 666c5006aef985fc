/*
 * Owns the Qt application object, wrapped so that a std::exception escaping any event handler is
 * shown in an error box instead of ending the loop. The constructor stores itself in the static
 * Application pointer, and the wrapper uses that pointer to reach ShowException. The help command
 * loads the help file as HTML into a single text browser that is reused.
 */
#include "platform/toolkit/TApplication.h"

#include <QFile>
#include <QIcon>
#include <QTextBrowser>

#include "platform/toolkit/AppTitle.h"
#include "platform/toolkit/MessageBoxes.h"

TApplication* TApplication::Application = nullptr;

namespace {

// Shows an exception that escapes an event handler, and goes on.
class GuardedApplication final : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      if (TApplication::Application != nullptr) TApplication::Application->ShowException(e);
      // Returning true marks the event as handled, so the loop goes on.
      return true;
    }
  }
};

}  // namespace

TApplication::TApplication(const char* programName) {
  // Argv[1] stays null as its terminator; Argc and Argv are members because Qt requires them to
  // outlive the application object.
  Argv[0] = const_cast<char*>(programName);
  Qt = std::make_unique<GuardedApplication>(Argc, Argv);
  Application = this;
}

void TApplication::Initialize() {
  // The program's icon, if it carries one.
  if (QFile::exists(":/MAINICON")) QApplication::setWindowIcon(QIcon(":/MAINICON"));
}

TApplication::~TApplication() {
  // These run before the member Qt is destroyed, so the widgets go while QApplication still
  // exists.
  delete HelpWindow;
  delete MainForm;
  if (Application == this) Application = nullptr;
}

void TApplication::Run() {
  // With no form created, there is no message loop at all.
  if (MainForm == nullptr) return;
  MainForm->show();
  QApplication::exec();
}

void TApplication::ShowException(const std::exception& e) { ShowErrorMessage(QString::fromUtf8(e.what())); }

bool TApplication::HelpCommand(int command, long) {
  if (command != HELP_FINDER) return false;
  QFile file(HelpFile);
  if (!file.open(QIODevice::ReadOnly)) {
    MessageDlg("Cannot open the help file " + HelpFile + ".", TMsgDlgType::mtError);
    return false;
  }
  // This is null on the first call, and also if HelpWindow is not a text browser; in that case one
  // is created.
  auto* viewer = qobject_cast<QTextBrowser*>(HelpWindow);
  if (viewer == nullptr) {
    viewer = new QTextBrowser;
    viewer->setObjectName("HelpWindow");
    // Closing the main window ends the program, help window open or not.
    viewer->setAttribute(Qt::WA_QuitOnClose, false);
    viewer->setOpenExternalLinks(false);
    viewer->resize(560, 480);
    HelpWindow = viewer;
  }
  viewer->setWindowTitle(ApplicationTitle() + " Help");
  viewer->setHtml(QString::fromUtf8(file.readAll()));
  // Scrolls to the anchor named "contents" if the file has one.
  viewer->scrollToAnchor("contents");
  viewer->show();
  viewer->raise();
  return true;
}
