#pragma once
// The window of the full check, "Проверка отчета": the protocol grows in its log while the
// check runs, under it the progress of the run with its stop button; at the end the
// progress gives way and the print and OK buttons take input until the window is closed.
// Without a main window there is no window: the lines go to the UI port. The window is
// announced as the dialog "Proverk2" when its wait starts (a port without a screen closes it;
// tests reach its parts "log", "print" and "ok" there).
#include <functional>
#include <memory>
#include <string>

#include "platform/gui/parts.h"
#include "ui/runprogress.h"

namespace tamrel::checks {

class CheckWindow {
 public:
  explicit CheckWindow(double steps);
  ~CheckWindow();
  CheckWindow(const CheckWindow&) = delete;
  CheckWindow& operator=(const CheckWindow&) = delete;

  RunProgress& progress() { return *progress_; }
  // One line of the log, followed by CR LF.
  void Append(const std::string& line);
  // The progress leaves; the buttons and the close request take effect until the exit flag is
  // set (OK, Enter or Esc on it, the close request). Then the window is gone.
  void WaitForClose();

  gui::Dialog* dialog() const { return dlg_.get(); }
  gui::Mle* log() const { return log_.get(); }
  gui::PushButton* okButton() const { return ok_.get(); }
  gui::PushButton* printButton() const { return print_.get(); }
  bool waiting() const { return waiting_; }

 private:
  void Exit();
  std::shared_ptr<gui::Dialog> dlg_;
  std::shared_ptr<gui::Mle> log_;
  std::shared_ptr<gui::PushButton> print_, ok_;
  std::unique_ptr<RunProgress> progress_;
  gui::Part* previousWindow_ = nullptr;
  std::weak_ptr<gui::Part> previousFocus_;  // the part that had the keys before the check
  bool waiting_ = false, exit_ = false;
};

}  // namespace tamrel::checks
