#pragma once
// An alert box: a coloured box with a one-line caption while longer work runs; taller than
// wide it shows progress as a column of squares. It paints on the user-interface thread:
// a due square (the "signal") repaints at once, pumping paint events only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/parts.h"
#include "ui/progressbar_model.h"

namespace tamrel {

// One draw of the alert for its inner size (part size less 2 each way).
struct AlertPicture {
  bool horizontal = true;
  int color = 0;
  BarRect box;                  // horizontal: the filled box
  std::string text;             // horizontal: the caption
  double textX = 0, textY = 0;  // its start
  BarRect clear;                // vertical: filled white above the progress
  std::vector<BarRect> squares; // vertical: squares in the colour
  int squareCount = 0;          // vertical: `squares` as recomputed by the drawing
};

class ProgressBarAlert {
 public:
  ProgressBarAlert(gui::Part* oParent, gui::Part* oOwner, gui::Point aPos, gui::Size aSize,
                   bool lVisible, std::string c_Text, int nColor);
  ~ProgressBarAlert();
  ProgressBarAlert(const ProgressBarAlert&) = delete;
  ProgressBarAlert& operator=(const ProgressBarAlert&) = delete;

  std::optional<double> maxWait;  // kept for callers; the drawing never waits
  int color;
  std::string cText;

  void create();
  ProgressBarAlert& setMinimum(double n);
  ProgressBarAlert& setMaximum(double n);
  Value setCurrent(const Value& n);
  std::optional<double> minimum() const { return minimum_; }
  std::optional<double> maximum() const { return maximum_; }
  Value current() const { return current_; }
  void increment(const Value& nIncrement = Value());
  ProgressBarAlert& display();
  ProgressBarAlert& setSize(gui::Size aSize);
  ProgressBarAlert& destroy();

  // What display draws now.
  AlertPicture picture() const;
  int squares() const { return squares_; }
  double every() const { return every_; }
  double runningValue() const { return count_.value_or(0); }
  int signalCount() const { return signals_; }  // redraws due by increment (tests)
  gui::Static* part() const { return part_.get(); }

 private:
  void signal();

  std::shared_ptr<gui::Static> part_;
  int squares_ = 1;
  double every_ = 1;
  std::optional<double> count_;  // _current
  std::optional<double> minimum_;
  std::optional<double> maximum_;
  Value current_;
  int signals_ = 0;
  bool created_ = false;
};

// A ready alert of 400 x 100 in the middle of the main window; the caller destroys it.
std::unique_ptr<ProgressBarAlert> InfrBox2(const std::string& cText, int nColor, double mtime);

}  // namespace tamrel
