#pragma once
// The installer's window: the step caption (part "1001") above the news (part "1002").
#include <memory>

#include "installer/installer.h"
#include "platform/gui/parts.h"
#include "ui/progressbar.h"

namespace tamrel::installer {

struct MainForm {
  std::shared_ptr<gui::Dialog> window;
  gui::Static* caption = nullptr;
  gui::Mle* news = nullptr;
  std::shared_ptr<ProgressBar> bar;  // above the step caption: how far the installation is
  InstallerView view;  // shows each change at once
};

// Builds the window centred on the desktop, shows it and makes it the root window. Needs
// AppSys first.
MainForm BuildMainForm();

// The window's close handler: asks, and on "Yes" closes the window and ends the program.
void AppQuit();

}  // namespace tamrel::installer
