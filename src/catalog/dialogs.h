#pragma once
// The dialog shell shared by the catalog's dialogs: an application-modal window on the
// desktop with its own nested event loop, and a hook through which tests reach a dialog
// once it is shown.
#include <functional>
#include <memory>
#include <string>

#include "platform/gui/browse.h"
#include "platform/gui/events.h"
#include "platform/gui/parts.h"

namespace tamrel {

// Called with the dialog's identifier once the dialog is shown and before its event loop
// starts (tests post their events there).
using DialogShownHook = std::function<void(const std::string& id, gui::Dialog& dialog)>;
// Tells the hook; then, when the UI port answers choices itself (ChooseRow), a dialog with a
// browse named "list" gets the port's row selected and is closed, and on a port that shows no
// dialogs any other dialog is closed at once.
void NotifyDialogShown(const std::string& id, gui::Dialog& dialog);

// The first part under root (root included) with the given name.
gui::Part* FindPartByName(gui::Part* root, const std::string& name);

// A top-level, application-modal dialog centred on the desktop (or at `pos` when given);
// its close box sets `*done`.
struct DialogLayout {
  std::string title;
  gui::Size size;
  bool centred = true;
  gui::Point pos;
  bool maxButton = false;
  bool minButton = false;
  int icon = 1004;
  bool sizeable = true;
  int backgroundRgb = -1;  // client area colour, -1: default
};
std::shared_ptr<gui::Dialog> MakeModalDialog(const DialogLayout& layout, bool* done);

// Reads and dispatches events until *done. `filter` sees each event first; true: handled.
using EventFilter = std::function<bool(int event, const Value& mp1, const Value& mp2, gui::Part* part)>;
void RunDialogLoop(const bool* done, const EventFilter& filter = {});
// Ends the dialog: modeless, destroyed, the previous application window and focus back.
void EndDialog(gui::Dialog& dialog, gui::Part* previousWindow, gui::Part* previousFocus);

// Binds a browse to the work area of the alias, in record order (deleted records hidden).
void BindWorkAreaSource(gui::Browse& browse, const std::string& alias);

}  // namespace tamrel
