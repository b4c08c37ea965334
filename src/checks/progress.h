#pragma once
// The window of a long check: a line of text, a progress bar and a stop button.
// Without a main window (headless runs, tests) nothing is shown and only the stop request
// for tests is asked.
#include <memory>
#include <string>

#include "platform/gui/parts.h"

namespace tamrel {
class ProgressBar;
}

namespace tamrel::checks {



class CheckProgress {
 public:
  // host: a dialog to put the parts in (the run window of all forms); nullptr makes a small
  // window of its own when the program has a main window.
  CheckProgress(const std::string& title, double total, gui::Dialog* host = nullptr);
  ~CheckProgress();
  CheckProgress(const CheckProgress&) = delete;
  CheckProgress& operator=(const CheckProgress&) = delete;

  void SetText(const std::string& text);
  void SetTotal(double total);
  void Step();
  // True once the user pressed the stop button (input is looked at every 100 ms at most).
  bool StopRequested();

  // The innermost progress of the running check (nullptr when none).
  static CheckProgress* Active();

 private:
  void Pump(bool force);

  CheckProgress* outer_ = nullptr;
  std::shared_ptr<gui::Dialog> own_;
  std::shared_ptr<gui::Static> text_;
  std::shared_ptr<gui::PushButton> stop_;
  std::unique_ptr<tamrel::ProgressBar> bar_;
  gui::Part* previousWindow_ = nullptr;
  bool stopped_ = false;
  long long lastPump_ = 0;
};

}  // namespace tamrel::checks
