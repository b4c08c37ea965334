#pragma once
// Counting and geometry of the progress bar, apart from any widget.
#include <vector>

#include "platform/xbase/value.h"

namespace tamrel {

// {x1, y1, x2, y2} in the bar's own pixels, origin lower-left, y upwards, unrounded.
struct BarRect {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const BarRect&) const = default;
};

struct BarPicture {
  BarRect clear;                // filled white
  std::vector<BarRect> filled;  // squares in the bar colour
  int squares = 0;
};

// One draw for the inner size W x H (part size less 2 each way).
BarPicture DrawBarPicture(double W, double H, double count, double minimum, double maximum);

// The bar's numbers: bounds, position, steps per square.
class ProgressCounter {
 public:
  ProgressCounter();
  double minimum() const { return minimum_; }
  double maximum() const { return maximum_; }
  const Value& current() const { return current_; }
  double count() const { return count_; }  // _current
  double every() const { return every_; }
  int squares() const { return squares_; }
  void setSquares(int n) { squares_ = n; }

  void setMinimum(double n);
  void setMaximum(double n);
  Value setCurrent(const Value& n);
  // Adds n (1 when not a number); true when a redraw is due (one per square).
  bool increment(const Value& n = Value());

 private:
  int squares_ = 1;
  double every_ = 100;
  double count_ = 0;
  Value current_ = Value(0);
  double minimum_ = 0;
  double maximum_ = 100;
};

// Whole part of a / b; 0 when b is 0, as every division of the system.
double IntDiv0(double a, double b);

}  // namespace tamrel
