/*
 * Opens and closes the program's windows. StyledDialogWindow does the common work: it creates the
 * window, enters it in its owner's child list, shows it and gives it the focus; the child and
 * modal variants add position, buttons and a close handler. A modal window disables its root on
 * opening, so it must be closed through a handler that enables the root again. Each list lives in
 * the owner's `cargo` and holds plain pointers, which CloseWindow takes out before the window is
 * destroyed.
 */
#include "ui/windows.h"

#include <QWidget>
#include <algorithm>
#include <functional>

#include "platform/gui/events.h"
#include "platform/xbase/functions.h"
#include "ui/listing.h"

namespace tamrel {

// Null when there is no part or its `cargo` holds something else, so an owner that keeps no list
// is simply passed over by the callers.
ChildWindows* ChildList(gui::Part* part) {
  if (!part) return nullptr;
  return std::any_cast<ChildWindows>(&part->cargo);
}

// Centres and then shifts by 20: a 300 x 150 window in 1000 x 700 lands at 350 and 275 - 20 = 255.
gui::Point CenterPos(gui::Size aSize, gui::Size aRefSize) {
  // Int() truncates toward zero, negative values included.
  return {static_cast<int>(Int((aRefSize.width - aSize.width) / 2.0)),
          static_cast<int>(Int((aRefSize.height - aSize.height) / 2.0 - 20))};
}

std::string DialogFont() {
  std::string f = PublicText("Font_all");
  return f.empty() ? "10.Helv" : f;
}

// Built once, on first use. The font is stored as a function, not as a name, so a change of
// Font_all reaches the windows opened after it.
const DialogStyle& ProgramDialogStyle() {
  static const DialogStyle style = [] {
    DialogStyle s;
    s.font = DialogFont;
    s.center = static_cast<gui::Point (*)(gui::Size, gui::Size)>(CenterPos);
    s.closeModal = CloseModalWindow;
    return s;
  }();
  return style;
}

std::shared_ptr<gui::Dialog> StyledDialogWindow(const DialogStyle& style, gui::Part* oParent, gui::Part* oOwner,
                                                gui::Point aPos, gui::Size aSize, const std::string& cTitle,
                                                bool lModal) {
  // Without an owner the parent takes its place; the window then does not move with its owner and
  // is listed with the parent, if that keeps a list.
  if (!oOwner) oOwner = oParent;
  auto dlg = gui::New<gui::Dialog>(oParent, oOwner, aPos, aSize, false);
  dlg->title = cTitle.empty() ? " " : cTitle;
  dlg->taskList = (oParent == gui::AppDesktop());
  dlg->moveWithOwner = (oOwner != oParent) && !lModal;
  dlg->clipSiblings = true;
  // The empty list makes this window able to be an owner itself; without it, windows opened for it
  // would not be recorded.
  dlg->cargo = ChildWindows{};
  dlg->border = style.border;
  gui::Dialog* self = dlg.get();
  if (style.focusHandler)
    dlg->setInputFocus = [self](const Value&, const Value&, gui::Part*) {
      // The test keeps the handler from asking again for a focus the window already has.
      if (gui::AppFocus() != self) gui::SetAppFocus(self);
    };
  dlg->create();
  if (gui::Part* area = dlg->drawingArea()) {
    if (style.clipChildren) area->clipChildren = true;
    if (style.background != gui::clr::None) area->setColorBG(style.background);
    area->setFontCompoundName(style.font ? style.font() : DialogFont());
  }
  // The entry does not keep the window alive; the returned shared pointer is the caller's to hold.
  if (ChildWindows* list = ChildList(oOwner)) list->push_back(self);
  dlg->show();
  gui::SetAppFocus(self);
  return dlg;
}

namespace {
bool TakesFocus(gui::Part* p) { return p->hasTabStop() && p->tabStop && p->isVisible() && p->isEnabled(); }
bool Editable(gui::Part* p) {
  if (auto* s = dynamic_cast<gui::Sle*>(p)) return s->editable;
  if (auto* m = dynamic_cast<gui::Mle*>(p)) return m->editable;
  return false;
}
// The dialog's first editable field in its Tab order, else its first part that takes the focus.
gui::Part* FirstField(gui::Part* dialog) {
  gui::Part* first = nullptr;
  // Goes depth first and stops at the first editable field. On the way it notes the first part
  // that takes the focus, which is used only if the whole tree has no editable field.
  std::function<gui::Part*(gui::Part*)> walk = [&](gui::Part* p) -> gui::Part* {
    for (gui::Part* c : p->childList()) {
      // A part with a window of its own is skipped together with everything inside it.
      if (c->widget() && c->widget()->isWindow()) continue;
      if (TakesFocus(c)) {
        if (Editable(c)) return c;
        if (!first) first = c;
      }
      if (gui::Part* f = walk(c)) return f;
    }
    return nullptr;
  };
  gui::Part* editable = walk(dialog);
  return editable ? editable : first;
}
}  // namespace

std::shared_ptr<gui::Dialog> StyledChildDialog(const DialogStyle& style, gui::Dialog* oRootDlg, gui::Size aSizeR,
                                               const std::string& cTitle) {
  const gui::Point pos = style.center(aSizeR, oRootDlg->currentSize());
  gui::Part* area = oRootDlg->drawingArea();
  // The drawing area is both parent and owner, so the child list is looked for there, not on the
  // root dialog.
  auto dlg = StyledDialogWindow(style, area, area, pos, aSizeR, cTitle, false);
  dlg->maxButton = false;
  dlg->minButton = false;
  dlg->configure();
  gui::Dialog* self = dlg.get();
  dlg->close = [oRootDlg, self](const Value&, const Value&, gui::Part*) { CloseWindow(oRootDlg, self); };
  // Drawn inside the root's window, the dialog is no window the window manager activates: once
  // its caller has put its fields in, the focus it was given on opening goes on to the first
  // editable field, so that the keyboard works at once and Tab goes through the fields.
  if (style.focusHandler) {
    // Shared, because the flag has to outlive this function and be the same in every copy of the
    // handler. It is set before the focus moves, so a repeated call does not start the search
    // again.
    auto opened = std::make_shared<bool>(false);
    dlg->setInputFocus = [self, opened](const Value&, const Value&, gui::Part*) {
      if (!*opened) {
        *opened = true;
        if (gui::Part* first = FirstField(self)) {
          gui::SetAppFocus(first);
          return;
        }
      }
      if (gui::AppFocus() != self) gui::SetAppFocus(self);
    };
  }
  dlg->setModalState(gui::modal::Application);
  if (dlg->drawingArea()) dlg->drawingArea()->setFontCompoundName(style.font ? style.font() : DialogFont());
  return dlg;
}

std::shared_ptr<gui::Dialog> StyledModalWindow(const DialogStyle& style, gui::Part* oRootDlg, gui::Size aSize,
                                               const std::string& cTitle, bool sysMenu) {
  // A root without a parent is treated as lying on the desktop; the window is centred in that
  // parent, not over the root.
  gui::Part* parent = oRootDlg->parent() ? oRootDlg->parent() : gui::AppDesktop();
  const gui::Point pos = style.center(aSize, parent->currentSize());
  auto dlg = StyledDialogWindow(style, parent, oRootDlg, pos, aSize, cTitle, true);
  dlg->maxButton = false;
  dlg->minButton = false;
  dlg->sysMenu = sysMenu;
  dlg->configure();
  gui::Dialog* self = dlg.get();
  // Copied out of the style, so that the handler does not depend on how long the style object
  // lives.
  auto close = style.closeModal;
  dlg->close = [oRootDlg, self, close](const Value&, const Value&, gui::Part*) { close(oRootDlg, self); };
  dlg->setModalState(gui::modal::Application);
  // The root stays disabled until the close handler runs; destroying the window by another way
  // would leave it so.
  oRootDlg->disable();
  gui::SetAppFocus(self);
  return dlg;
}

std::shared_ptr<gui::Dialog> DialogWindow(gui::Part* oParent, gui::Part* oOwner, gui::Point aPos,
                                          gui::Size aSize, const std::string& cTitle, bool lModal) {
  return StyledDialogWindow(ProgramDialogStyle(), oParent, oOwner, aPos, aSize, cTitle, lModal);
}

std::shared_ptr<gui::Dialog> ChildDialog(gui::Dialog* oRootDlg, gui::Size aSizeR, const std::string& cTitle) {
  return StyledChildDialog(ProgramDialogStyle(), oRootDlg, aSizeR, cTitle);
}

std::shared_ptr<gui::Dialog> ModalWindow(gui::Part* oRootDlg, gui::Size aSize, const std::string& cTitle) {
  return StyledModalWindow(ProgramDialogStyle(), oRootDlg, aSize, cTitle, true);
}

std::shared_ptr<gui::Dialog> ModalWindow2(gui::Part* oRootDlg, gui::Size aSize, const std::string& cTitle) {
  return StyledModalWindow(ProgramDialogStyle(), oRootDlg, aSize, cTitle, false);
}

std::shared_ptr<gui::Dialog> ModWindow(gui::Part* oRootDlg, gui::Size aSize) {
  const gui::Size desk = gui::AppDesktop()->currentSize();
  // The window's own size plays no part here, so windows of different sizes open with the same
  // position.
  const gui::Point pos{static_cast<int>((desk.width - 1020) / 2.0 + 30),
                       static_cast<int>((desk.height - 760) / 2.0 + 80)};
  gui::Part* parent = oRootDlg->parent() ? oRootDlg->parent() : gui::AppDesktop();
  auto dlg = DialogWindow(parent, oRootDlg, pos, aSize, " ", true);
  dlg->titleBar = false;
  dlg->configure();
  gui::Dialog* self = dlg.get();
  dlg->close = [oRootDlg, self](const Value&, const Value&, gui::Part*) { CloseModalWindow(oRootDlg, self); };
  dlg->setModalState(gui::modal::Application);
  oRootDlg->disable();
  gui::SetAppFocus(self);
  return dlg;
}

// The root is enabled before it gets the focus, since a disabled widget cannot take it. The window
// itself goes last, through CloseWindow.
void CloseModalWindow(gui::Part* oRootDlg, gui::Part* oDlg) {
  gui::Part* owner = oDlg->owner();
  oRootDlg->enable();
  if (owner) gui::SetAppFocus(owner);
  gui::SetAppFocus(oRootDlg);
  CloseWindow(oRootDlg, oDlg);
}

void CloseWindow(gui::Part* oRootDlg, gui::Part* oDlg) {
  (void)oRootDlg;
  // Keep the dialog alive until this function is done with it.
  std::shared_ptr<gui::Part> keep = oDlg->weak_from_this().lock();
  // Read before the window is destroyed; it serves both the child list and the focus.
  gui::Part* owner = oDlg->owner();
  if (ChildWindows* list = ChildList(owner)) {
    auto it = std::find(list->begin(), list->end(), oDlg);
    // A window that is not in the list is still closed.
    if (it != list->end()) list->erase(it);
  }
  // The focus goes back while the window still exists, so it does not vanish together with the
  // window.
  if (owner) gui::SetAppFocus(owner);
  oDlg->hide();
  oDlg->destroy();
}

}  // namespace tamrel
