#pragma once
// Making, placing and closing the dialogs: one set of frame settings, one font, one focus
// rule and one way of closing for all of them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/colors.h"
#include "platform/gui/parts.h"

namespace tamrel {

// The list of dialogs opened with a dialog as owner, kept in the dialog's cargo.
using ChildWindows = std::vector<gui::Part*>;
// The list in a part's cargo, or nullptr when it keeps none.
ChildWindows* ChildList(gui::Part* part);

// The lower-left position that centres a window of aSize in aRefSize, 20 pixels low.
gui::Point CenterPos(gui::Size aSize, gui::Size aRefSize);

// The shared dialog font (Font_all, "10.Helv" when not set).
std::string DialogFont();

// A dialog created, shown and focused. A missing owner is the parent; a missing title " ".
std::shared_ptr<gui::Dialog> DialogWindow(gui::Part* oParent, gui::Part* oOwner, gui::Point aPos,
                                          gui::Size aSize, const std::string& cTitle = " ",
                                          bool lModal = false);
// A dialog inside the drawing area of a root dialog, centred against the root's size.
std::shared_ptr<gui::Dialog> ChildDialog(gui::Dialog* oRootDlg, gui::Size aSizeR, const std::string& cTitle);
// A top-level dialog that blocks its root dialog until it is closed.
std::shared_ptr<gui::Dialog> ModalWindow(gui::Part* oRootDlg, gui::Size aSize, const std::string& cTitle);
// ModalWindow without a system menu.
std::shared_ptr<gui::Dialog> ModalWindow2(gui::Part* oRootDlg, gui::Size aSize, const std::string& cTitle);
// A modal dialog without title bar, placed in the 1020 x 760 design area of the desktop.
std::shared_ptr<gui::Dialog> ModWindow(gui::Part* oRootDlg, gui::Size aSize);
void CloseWindow(gui::Part* oRootDlg, gui::Part* oDlg);
void CloseModalWindow(gui::Part* oRootDlg, gui::Part* oDlg);

// What sets one program's dialogs apart from another's (the installer keeps its own look):
// the frame, the drawing area's colour and font, the focus rule, the centring and the close
// of a modal window. The helpers above are these with the program's style.
struct DialogStyle {
  int border = gui::border::Sizeable;
  int background = gui::clr::None;  // None: the toolkit's default
  bool clipChildren = true;         // of the drawing area
  bool focusHandler = true;         // the window takes the application focus with the input focus
  std::function<std::string()> font;
  std::function<gui::Point(gui::Size, gui::Size)> center;
  std::function<void(gui::Part*, gui::Part*)> closeModal;
};
const DialogStyle& ProgramDialogStyle();
std::shared_ptr<gui::Dialog> StyledDialogWindow(const DialogStyle& style, gui::Part* oParent, gui::Part* oOwner,
                                                gui::Point aPos, gui::Size aSize, const std::string& cTitle,
                                                bool lModal);
std::shared_ptr<gui::Dialog> StyledChildDialog(const DialogStyle& style, gui::Dialog* oRootDlg, gui::Size aSizeR,
                                               const std::string& cTitle);
std::shared_ptr<gui::Dialog> StyledModalWindow(const DialogStyle& style, gui::Part* oRootDlg, gui::Size aSize,
                                               const std::string& cTitle, bool sysMenu);

}  // namespace tamrel
