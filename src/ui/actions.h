#pragma once
// The action registry: a lower subsystem starts a higher one by the system's function name
// ("Vibor_Podr", "Proverk2", "CreateXML"…); the subsystem that owns the function registers it at
// start-up. Also the holders of the main window and its menu bar, through which every dialog
// finds its parent or owner.
#include <functional>
#include <string>
#include <vector>

#include "platform/xbase/value.h"

namespace tamrel::gui {
class Part;
class MenuBar;
}  // namespace tamrel::gui

namespace tamrel {

using ActionArgs = std::vector<Value>;
using ActionFn = std::function<Value(const ActionArgs& args)>;

// Registers (or replaces) the function of that name.
void RegisterAction(const std::string& name, ActionFn fn);
bool HasAction(const std::string& name);
// Calls the function through the boundary (see SetActionBoundary). An unregistered name
// shows ActionUnavailableText() through the UI port and returns NIL.
Value CallAction(const std::string& name, const ActionArgs& args = {});
// "Функция «caption» в этой версии программы недоступна." with the caption of the item the
// user chose (access marks dropped); without one, a text that names no function.
std::string ActionUnavailableText(const std::string& caption = "");
// The caption of the menu item or button that makes the next CallAction (used once).
void SetChosenItemCaption(const std::string& caption);
// Names registered now, sorted.
std::vector<std::string> RegisteredActions();

// Every call of CallAction runs inside the boundary when one is set: the shell installs the
// unexpected-error boundary there (one message, error log, tables closed, work goes on).
using ActionBoundary =
    std::function<Value(const std::string& name, const std::function<Value()>& run)>;
void SetActionBoundary(ActionBoundary boundary);

// The main window: nullptr until the shell has built it (then it is the desktop's child
// every dialog belongs to). A call with an argument stores it.
gui::Part* RootWindow();
gui::Part* RootWindow(gui::Part* window);
// The main window's menu bar, held the same way.
gui::MenuBar* AppMenu();
gui::MenuBar* AppMenu(gui::MenuBar* menuBar);

}  // namespace tamrel
