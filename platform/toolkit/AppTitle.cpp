/*
 * Makes the title from the program file's name: "MYAPP.exe" gives "Myapp", and an empty name gives
 * an empty title.
 */
#include "platform/toolkit/AppTitle.h"

#include <QCoreApplication>
#include <QFileInfo>

QString ApplicationTitle() {
  const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  return name.left(1) + name.mid(1).toLower();
}
