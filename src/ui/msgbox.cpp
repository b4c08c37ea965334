/*
 * Shows two kinds of message box. The check-error box is filled from the arguments and handed to
 * the user interface port, whose answer becomes the result. The list box is a modal window with a
 * read-only text, an optional print button and OK; it is returned while still open, so its button
 * callbacks run after the call has ended.
 */
#include "ui/msgbox.h"

#include "platform/gui/events.h"
#include "platform/gui/ui_port.h"
#include "platform/xbase/functions.h"
#include "ui/printing.h"
#include "ui/windows.h"

namespace tamrel {

int MyMsgBox1(gui::Part* oDlgRoot, const std::string& cCap, const std::string& cMsg1,
              const std::string& cMsg2, const std::string& cMsg3, const std::string& cMsg4,
              const std::string& cVal1, const std::string& cVal2, double nValErr,
              std::optional<bool> lCancel) {
  (void)oDlgRoot;
  gui::CheckErrorBox box;
  box.caption = cCap;
  box.message = cMsg1;
  box.label1 = cMsg2;
  box.value1 = cVal1;
  box.label2 = cMsg3;
  box.value2 = cVal2;
  box.rule = cMsg4;
  box.errorNumber = nValErr > 0 ? static_cast<int>(nValErr) : 0;
  box.withCancel = lCancel.value_or(false);
  // Any answer other than 2 is reported as 1, so callers have just two cases to handle.
  return gui::Ui().CheckError(box) == 2 ? 2 : 1;
}

std::shared_ptr<gui::Dialog> CreateMultyMsbBox(gui::Part* oDlgRoot, const std::string& cCap,
                                               const std::string& cMsg, bool lCanPrint) {
  auto box = ModalWindow2(oDlgRoot, {650, 400}, cCap);
  gui::DrawingArea* area = box->drawingArea();
  const gui::Size sz = area->currentSize();
  auto mle = gui::New<gui::Mle>(area, nullptr, gui::Point{4, 50}, gui::Size{sz.width - 8, 300});
  mle->editable = false;
  mle->horizScroll = false;
  mle->wordWrap = true;
  mle->tabStop = true;
  mle->create();
  mle->setData(cMsg);
  if (lCanPrint) {
    auto print = gui::New<gui::PushButton>(area, nullptr, gui::Point{sz.width - 200, 15}, gui::Size{80, 24});
    print->caption = "Печать";
    print->tabStop = true;
    // The text is captured by copy, since cMsg may be gone when the button is pressed.
    print->activate = [cMsg](const Value&, const Value&, gui::Part*) { PrintMsbBox(cMsg); };
    print->create();
  }
  auto ok = gui::New<gui::PushButton>(area, nullptr, gui::Point{sz.width - 100, 15}, gui::Size{80, 24});
  ok->caption = "OK";
  ok->tabStop = true;
  // OK captures a bare pointer; a shared one held by the dialog's own button could keep the dialog
  // alive through a cycle.
  gui::Dialog* self = box.get();
  ok->activate = [oDlgRoot, self](const Value&, const Value&, gui::Part*) { CloseModalWindow(oDlgRoot, self); };
  ok->create();
  gui::SetAppFocus(self);
  return box;
}

}  // namespace tamrel
