#pragma once
// The check-error box with its fixed layout, built from window parts, and the port that
// shows it in the program.
#include "platform/gui/ui_port.h"

namespace tamrel {

// Shows the box over the main window and reads events until one of its buttons ends it;
// 1 for "OK", 2 for "Отмена".
int ShowCheckErrorBox(const gui::CheckErrorBox& box);

// The program's UI port: the Qt dialogs, with the check-error box in its own layout.
class ServicesUi : public gui::QtUi {
 public:
  int CheckError(const gui::CheckErrorBox& box) override { return ShowCheckErrorBox(box); }
};

}  // namespace tamrel
