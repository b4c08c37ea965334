#include "checks/checkwindow.h"

#include "catalog/dialogs.h"
#include "checks/protocol.h"
#include "platform/gui/events.h"
#include "platform/gui/geometry.h"
#include "platform/gui/keys.h"
#include "ui/actions.h"
#include "ui/printing.h"
#include "ui/windows.h"

namespace tamrel::checks {

CheckWindow::CheckWindow(double steps) {
  if (!RootWindow()) {
    progress_ = std::make_unique<RunProgress>("Проверка отчета", steps);
    return;
  }
  // Not scaled by the screen layout: the log needs its room whatever the screen.
  const gui::Size size{800, 600};
  const gui::Size desk = gui::DesktopSize();
  dlg_ = gui::New<gui::Dialog>(gui::AppDesktop(), gui::AppWindow() ? gui::AppWindow() : RootWindow(),
                               gui::Point{desk.width / 2 - 400, desk.height / 2 - 300}, size, false);
  dlg_->title = "Проверка отчета";
  dlg_->icon = 1004;
  dlg_->taskList = true;
  dlg_->sysMenu = false;
  dlg_->minButton = false;
  dlg_->maxButton = false;
  dlg_->close = [this](const Value&, const Value&, gui::Part*) { Exit(); };
  dlg_->create();
  dlg_->drawingArea()->setFontCompoundName(DialogFont());
  gui::DrawingArea* area = dlg_->drawingArea();
  const gui::Size as = area->currentSize();

  log_ = gui::New<gui::Mle>(area, nullptr, gui::Point{4, 100}, gui::Size{as.width - 8, as.height - 110});
  log_->editable = false;
  log_->horizScroll = false;
  log_->tabStop = true;
  log_->name = "log";
  log_->create();

  const gui::Size button{94, 54};
  print_ = gui::New<gui::PushButton>(area, nullptr, gui::Point{as.width / 3 - 47, 30}, button);
  print_->bitmap = 5012;
  print_->name = "print";
  print_->clipSiblings = true;
  print_->tabStop = true;
  print_->activate = [this](const Value&, const Value&, gui::Part*) {
    if (waiting_) PrintErrors(ProtocolLines());
  };
  print_->create();
  ok_ = gui::New<gui::PushButton>(area, nullptr, gui::Point{static_cast<int>(as.width / 1.5) - 47, 30}, button);
  ok_->bitmap = 5011;
  ok_->name = "ok";
  ok_->clipSiblings = true;
  ok_->tabStop = true;
  ok_->activate = [this](const Value&, const Value&, gui::Part*) { Exit(); };
  ok_->keyboard = [this](const Value& key, const Value&, gui::Part*) {
    const int k = key.IsNum() ? static_cast<int>(key.num()) : 0;
    if (k == gui::key::Return || k == gui::key::Esc) Exit();
  };
  ok_->create();

  if (gui::Part* f = gui::AppFocus()) previousFocus_ = f->weak_from_this();
  dlg_->show();
  dlg_->setModalState(gui::modal::Application);
  previousWindow_ = gui::SetAppWindow(dlg_.get());
  gui::SetAppFocus(log_.get());

  // The run's progress in the band under the log: its text left of the buttons, the bar
  // along the bottom, the stop button at the right.
  const int textWidth = as.width / 3 - 47 - 12;
  progress_ = std::make_unique<RunProgress>("Проверка отчета", steps, dlg_.get(),
                                            RunProgressPlaces{{4, 30},
                                                              {textWidth, 56},
                                                              {4, 4},
                                                              {as.width - 8, 20},
                                                              {as.width - 108, 44},
                                                              {100, 26},
                                                              "8.Helv"});
}

CheckWindow::~CheckWindow() {
  progress_.reset();
  if (!dlg_) return;
  dlg_->setModalState(gui::modal::None);
  dlg_->destroy();
  // The window the check was started from (the main window, or the report list still open
  // over it) is the application window again.
  gui::Part* back = previousWindow_ ? previousWindow_ : RootWindow();
  gui::SetAppWindow(back);
  // The keys go back to the part that had them (the report list's browse), else to the window.
  const gui::PartPtr focus = previousFocus_.lock();
  if (focus && focus->status() && back && (focus.get() == back || back->isParentOf(focus.get())))
    gui::SetAppFocus(focus.get());
  else if (back)
    gui::SetAppFocus(back);
}

void CheckWindow::Append(const std::string& line) {
  if (log_) log_->appendData(line + "\r\n");
}

void CheckWindow::Exit() {
  // While the check runs the window takes no input of its own.
  if (waiting_) exit_ = true;
}

void CheckWindow::WaitForClose() {
  progress_.reset();
  if (!dlg_) return;
  waiting_ = true;
  gui::SetAppFocus(ok_.get());
  NotifyDialogShown("Proverk2", *dlg_);
  Value mp1, mp2;
  gui::PartPtr part;
  while (!exit_) {
    const int event = gui::AppEvent(mp1, mp2, part);
    // Escape closes the window wherever its focus is, as its close button does.
    if (event == gui::ev::Keyboard && mp1.IsNum() && static_cast<int>(mp1.num()) == gui::key::Esc && part &&
        (part.get() == dlg_.get() || dlg_->isParentOf(part.get()))) {
      Exit();
      continue;
    }
    if (part) part->handleEvent(event, mp1, mp2);
  }
  waiting_ = false;
}

}  // namespace tamrel::checks
