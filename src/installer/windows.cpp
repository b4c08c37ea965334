#include "installer/windows.h"

#include "installer/library.h"
#include "platform/gui/events.h"
#include "platform/xbase/functions.h"
#include "ui/windows.h"

namespace tamrel::installer {

namespace {

// The installer's look on the program's helpers: light blue (nBlue, read at every call: AppSys
// declares it), fixed frame, no focus handler, exact centring, and a modal window's close
// that enables its owner.
DialogStyle InstallerStyle() {
  DialogStyle s;
  s.border = gui::border::Fixed;
  s.background = InstallerColour("nBlue");
  s.clipChildren = false;
  s.focusHandler = false;
  s.font = InstallerFont;
  s.center = CenterPos;
  s.closeModal = CloseModalWindow;
  return s;
}

}  // namespace

gui::Point CenterPos(gui::Size aSize, gui::Size aRefSize) {
  return {static_cast<int>(Int((aRefSize.width - aSize.width) / 2.0)),
          static_cast<int>(Int((aRefSize.height - aSize.height) / 2.0))};
}

std::shared_ptr<gui::Dialog> DialogWindow(gui::Part* oParent, gui::Part* oOwner, gui::Point aPos,
                                          gui::Size aSize, const std::string& cTitle, bool lModal) {
  return StyledDialogWindow(InstallerStyle(), oParent, oOwner, aPos, aSize, cTitle, lModal);
}

std::shared_ptr<gui::Dialog> ModalWindow(gui::Part* oRootDlg, gui::Size aSize, const std::string& cTitle) {
  return StyledModalWindow(InstallerStyle(), oRootDlg, aSize, cTitle, false);
}

void CloseModalWindow(gui::Part* oRootDlg, gui::Part* oDlg) {
  if (gui::Part* owner = oDlg->owner()) {
    owner->enable();
    gui::SetAppFocus(owner);
  }
  CloseWindow(oRootDlg, oDlg);
}

std::shared_ptr<gui::Dialog> ChildDialog(gui::Dialog* oRootDlg, gui::Size aSizeR, const std::string& cTitle) {
  return StyledChildDialog(InstallerStyle(), oRootDlg, aSizeR, cTitle);
}

}  // namespace tamrel::installer
