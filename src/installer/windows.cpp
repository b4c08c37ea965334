#include "installer/windows.h"

#include "installer/library.h"
#include "platform/gui/events.h"
#include "platform/xbase/functions.h"
#include "ui/windows.h"

namespace tamrel::installer {

gui::Point CenterPos(gui::Size aSize, gui::Size aRefSize) {
  return {static_cast<int>(Int((aRefSize.width - aSize.width) / 2.0)),
          static_cast<int>(Int((aRefSize.height - aSize.height) / 2.0))};
}

std::shared_ptr<gui::Dialog> DialogWindow(gui::Part* oParent, gui::Part* oOwner, gui::Point aPos,
                                          gui::Size aSize, const std::string& cTitle, bool lModal) {
  if (!oOwner) oOwner = oParent;
  auto dlg = gui::New<gui::Dialog>(oParent, oOwner, aPos, aSize, false);
  dlg->title = cTitle.empty() ? " " : cTitle;
  dlg->taskList = (oParent == gui::AppDesktop());
  dlg->moveWithOwner = (oOwner != oParent) && !lModal;
  dlg->clipSiblings = true;
  dlg->cargo = ChildWindows{};
  dlg->border = gui::border::Fixed;
  dlg->create();
  if (dlg->drawingArea()) {
    dlg->drawingArea()->setColorBG(InstallerColour("nBlue"));
    dlg->drawingArea()->setFontCompoundName(InstallerFont());
  }
  if (ChildWindows* list = ChildList(oOwner)) list->push_back(dlg.get());
  dlg->show();
  gui::SetAppFocus(dlg.get());
  return dlg;
}

std::shared_ptr<gui::Dialog> ModalWindow(gui::Part* oRootDlg, gui::Size aSize, const std::string& cTitle) {
  gui::Part* parent = oRootDlg->parent() ? oRootDlg->parent() : gui::AppDesktop();
  const gui::Point pos = CenterPos(aSize, parent->currentSize());
  auto dlg = DialogWindow(parent, oRootDlg, pos, aSize, cTitle, true);
  dlg->maxButton = false;
  dlg->minButton = false;
  dlg->sysMenu = false;
  dlg->configure();
  gui::Dialog* self = dlg.get();
  dlg->close = [oRootDlg, self](const Value&, const Value&, gui::Part*) { CloseModalWindow(oRootDlg, self); };
  dlg->setModalState(gui::modal::Application);
  oRootDlg->disable();
  gui::SetAppFocus(self);
  return dlg;
}

void CloseModalWindow(gui::Part* oRootDlg, gui::Part* oDlg) {
  if (gui::Part* owner = oDlg->owner()) {
    owner->enable();
    gui::SetAppFocus(owner);
  }
  CloseWindow(oRootDlg, oDlg);
}

std::shared_ptr<gui::Dialog> ChildDialog(gui::Dialog* oRootDlg, gui::Size aSizeR, const std::string& cTitle) {
  const gui::Point pos = CenterPos(aSizeR, oRootDlg->currentSize());
  gui::Part* area = oRootDlg->drawingArea();
  auto dlg = DialogWindow(area, area, pos, aSizeR, cTitle);
  dlg->maxButton = false;
  dlg->minButton = false;
  dlg->configure();
  gui::Dialog* self = dlg.get();
  dlg->close = [oRootDlg, self](const Value&, const Value&, gui::Part*) { CloseWindow(oRootDlg, self); };
  dlg->setModalState(gui::modal::Application);
  if (dlg->drawingArea()) dlg->drawingArea()->setFontCompoundName(InstallerFont());
  return dlg;
}

}  // namespace tamrel::installer
