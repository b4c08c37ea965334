#pragma once
// The window of a long run (a check, a consolidation): a line of text, a progress bar and a stop button.
// Without a main window (headless runs, tests) nothing is shown and only the stop request
// for tests is asked.
#include <functional>
#include <memory>
#include <string>

#include "platform/gui/events.h"
#include "platform/gui/parts.h"

namespace tamrel {

class ProgressBar;

// Where the parts go in a host dialog's drawing area (lower-left corners, y upwards).
struct RunProgressPlaces {
  gui::Point textPos;
  gui::Size textSize;
  gui::Point barPos;
  gui::Size barSize;
  gui::Point stopPos;
  gui::Size stopSize;
  std::string textFont;  // compound font name of the text ("" the host's)
};

class RunProgress {
 public:
  // host: a dialog to put the parts in (the run window of all forms); nullptr makes a small
  // window of its own when the program has a main window.
  RunProgress(const std::string& title, double total, gui::Dialog* host = nullptr);
  // The parts placed in the host where the host's own layout leaves room for them.
  RunProgress(const std::string& title, double total, gui::Dialog* host, const RunProgressPlaces& places);
  ~RunProgress();
  RunProgress(const RunProgress&) = delete;
  RunProgress& operator=(const RunProgress&) = delete;

  void SetText(const std::string& text);
  void SetTotal(double total);
  void Step();
  // Moves the bar on by one square, round to the start after the end: a wait of unknown
  // length shows that it is alive. Not told to the port.
  void Pulse();
  // True once the user pressed the stop button (input is looked at every 100 ms at most).
  bool StopRequested();

  // The innermost progress of the running work (nullptr when none).
  static RunProgress* Active();

 private:
  void Build(gui::Dialog* host, const RunProgressPlaces* places);
  void Pump(bool force);

  RunProgress* outer_ = nullptr;
  std::shared_ptr<gui::Dialog> own_;
  std::shared_ptr<gui::Static> text_;
  std::shared_ptr<gui::PushButton> stop_;
  std::unique_ptr<ProgressBar> bar_;
  std::unique_ptr<gui::WorkInputScope> input_;  // while the stop button is there
  gui::Part* previousWindow_ = nullptr;
  std::weak_ptr<gui::Part> host_;  // the host dialog, its own close slot kept to be put back
  gui::Slot hostClose_;
  std::string title_;
  double total_ = 0, done_ = 0;
  bool stopped_ = false;
  long long lastPump_ = 0;
  long long lastPulse_ = 0;
  double pulse_ = 0;
};

}  // namespace tamrel
