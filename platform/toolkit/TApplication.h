// The application object of our toolkit layer: initialisation, the title,
// the help file and help command, the creation of forms, the message loop
// and the display of exceptions that escape a handler.
#pragma once

#include <exception>
#include <memory>
#include <utility>

#include <QApplication>
#include <QString>

#include "platform/toolkit/TForm.h"

inline constexpr int HELP_FINDER = 11;  // open the help file at its contents

class TApplication {
 public:
  // The toolkit gets the program's name alone: the program takes no
  // command-line arguments, so none of the toolkit's own options apply.
  explicit TApplication(const char* programName);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // The rest of the start-up: the program's icon. May throw; the caller
  // shows it like any other exception.
  void Initialize();

  QString HelpFile;

  // Builds a form from its layout, runs its OnCreate (an exception there is
  // shown, and the form is still created) and stores it in `reference`; the
  // first form created is the main form.
  template <class Form, class... Args>
  void CreateForm(Form*& reference, Args&&... args) {
    auto* form = new Form(std::forward<Args>(args)...);
    reference = form;
    if (MainForm == nullptr) MainForm = form;
    try {
      form->Create();
    } catch (const std::exception& e) {
      ShowException(e);
    }
  }

  // Shows the main form and runs the message loop until it closes.
  void Run();
  // A modal error box with the exception's message and the error icon,
  // captioned with the title.
  void ShowException(const std::exception& e);
  // Opens the help file: HELP_FINDER opens it at its table of contents. Returns at once.
  bool HelpCommand(int command, long data);

  static TApplication* Application;

 private:
  int Argc = 1;
  char* Argv[2] = {};
  std::unique_ptr<QApplication> Qt;
  TForm* MainForm = nullptr;
  QWidget* HelpWindow = nullptr;
};
