#pragma once
// The installer's own window helpers. They differ from the main program's on purpose: the
// dialogs are light blue with a fixed frame and no focus handler, the modal window has no
// system menu, closing it enables the modal window's owner, and CenterPos centres exactly.
// ChildDialog and CloseWindow are the main program's, built on these.
#include <memory>
#include <string>

#include "platform/gui/parts.h"

namespace tamrel::installer {

// {Int((ref.w - w) / 2), Int((ref.h - h) / 2)}: exact centre, truncated toward zero.
gui::Point CenterPos(gui::Size aSize, gui::Size aRefSize);

// A dialog created, shown and focused, registered in its owner's child list when the owner
// keeps one. A missing owner is the parent; a missing title " ".
std::shared_ptr<gui::Dialog> DialogWindow(gui::Part* oParent, gui::Part* oOwner, gui::Point aPos,
                                          gui::Size aSize, const std::string& cTitle = " ",
                                          bool lModal = false);
// A dialog over oRootDlg, centred in oRootDlg's parent, application-modal, without system
// menu; oRootDlg is disabled until the window is closed.
std::shared_ptr<gui::Dialog> ModalWindow(gui::Part* oRootDlg, gui::Size aSize, const std::string& cTitle);
void CloseModalWindow(gui::Part* oRootDlg, gui::Part* oDlg);
// A dialog inside the drawing area of oRootDlg, centred against its size.
std::shared_ptr<gui::Dialog> ChildDialog(gui::Dialog* oRootDlg, gui::Size aSizeR, const std::string& cTitle);

}  // namespace tamrel::installer
