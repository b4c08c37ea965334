#pragma once
// A progress bar: a row (or a column) of filled squares inside a raised box. The task that
// advances it only counts its steps; the bar repaints on the user-interface thread, pumping
// paint events (not user input) when a further square is due, at most every 50 ms, and at
// least once per maxWait while steps arrive.
#include <memory>

#include "platform/gui/parts.h"
#include "ui/progressbar_model.h"

namespace tamrel {

class ProgressBar {
 public:
  // The six arguments of a static part; the bar is made hidden when lVisible is false and
  // shows itself on create.
  ProgressBar(gui::Part* oParent, gui::Part* oOwner, gui::Point aPos, gui::Size aSize,
              bool lVisible = false);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  int maxWait = 100;  // hundredths of a second between two draws at most
  int color = gui::clr::Red;
  bool reportsToPort = true;  // false when its owner tells the port of each step itself

  ProgressBar& create();
  ProgressBar& destroy();
  ProgressBar& setSize(gui::Size aSize);
  // Draws now (the paint of the part runs displayHoriz/displayVert).
  ProgressBar& display();
  void increment(const Value& nIncrement = Value());

  ProgressBar& setMinimum(double n);
  ProgressBar& setMaximum(double n);
  Value setCurrent(const Value& n);
  double minimum() const { return counter_.minimum(); }
  double maximum() const { return counter_.maximum(); }
  Value current() const { return counter_.current(); }
  double count() const { return counter_.count(); }
  double every() const { return counter_.every(); }
  int squares() const { return counter_.squares(); }
  int draws() const { return draws_; }  // repaints asked for (tests)

  gui::Static* part() const { return part_.get(); }

 private:
  void paint(gui::Canvas& canvas);
  void redrawIfDue(bool due);

  std::shared_ptr<gui::Static> part_;
  ProgressCounter counter_;
  long long lastDraw_ = 0;
  int draws_ = 0;
};

}  // namespace tamrel
