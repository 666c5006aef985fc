// Program entry: the application object, its help file, the main window,
// and the message loop until the window closes. The arguments are ignored.
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "shell/DelayApplication.h"
#include "ui/TDelayForm.h"

int main(int argc, char** argv) {
  DelayApplication app(argc > 0 ? argv[0] : "zizovez");
  try {
    app.Initialize();
    // The installed copy where there is one, else the one beside the build.
    const QString installed = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(ZIZOVEZ_HELP_INSTALLED);
    app.HelpFile = QFile::exists(installed) ? QDir::cleanPath(installed) : QString(ZIZOVEZ_HELP_BUILD);
    app.CreateForm(DelayForm, app.EngineTrack);
    app.Run();
  } catch (const std::exception& e) {
    app.ShowException(e);
  }
  return 0;
}
