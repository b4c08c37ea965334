/*
 * Turns a count between two bounds into rectangles to paint, and decides which steps deserve a
 * repaint. Both bound setters end in setCurrent, which restarts the count and derives the steps
 * per square, so a new square count takes effect only at the next setter call. The drawing itself
 * keeps no state.
 */
#include "ui/progressbar_model.h"

#include <algorithm>
#include <cmath>

#include "platform/xbase/functions.h"

namespace tamrel {

double IntDiv0(double a, double b) { return b == 0 ? 0 : Int(a / b); }

namespace {
double Div0(double a, double b) { return b == 0 ? 0 : a / b; }
}  // namespace

BarPicture DrawBarPicture(double W, double H, double count, double minimum, double maximum) {
  BarPicture p;
  const bool horizontal = W > H;
  // Along = the axis the bar grows on, across = the other one.
  const double along = horizontal ? W : H;
  const double across = horizontal ? H : W;
  double len = along * Div0(count, maximum - minimum);
  len = std::min(len, along);
  p.squares = static_cast<int>(IntDiv0(along, across + 1));
  const double c = 2 + (along - p.squares * (across + 1)) / 2;
  double lo = std::max(2.0, c);
  double hi = lo + across - 2;
  auto make = [&](double a1, double b1, double a2, double b2) {
    return horizontal ? BarRect{a1, b1, a2, b2} : BarRect{b1, a1, b2, a2};
  };
  p.clear = make(horizontal ? len + 1 : len, 1, along, across);
  // For 398 x 22 at 50 of 0..100, len is 199 and the square ends run 25.5, 48.5 up to 186.5: eight
  // squares.
  while (hi < len) {
    p.filled.push_back(make(lo, 2, hi, across - 1));
    lo += across + 1;
    hi += across + 1;
  }
  // The ninth, ending at 209.5, holds len and is drawn whole; at full length hi is already past
  // along.
  if (hi < along) p.filled.push_back(make(lo, 2, hi, across - 1));
  return p;
}

ProgressCounter::ProgressCounter() {
  // As construction does: the setters run in this order.
  squares_ = 1;
  setCurrent(Value(0));
  every_ = 1;
  setMinimum(0);
  setMaximum(100);
}

void ProgressCounter::setMinimum(double n) {
  if (n > maximum_) {
    minimum_ = maximum_;
    maximum_ = n;
  } else {
    minimum_ = n;
  }
  setCurrent(Value(minimum_));
}

void ProgressCounter::setMaximum(double n) {
  if (n < minimum_) {
    maximum_ = minimum_;
    minimum_ = n;
  } else {
    maximum_ = n;
  }
  setCurrent(Value(minimum_));
}

Value ProgressCounter::setCurrent(const Value& n) {
  if (!n.IsNum()) return current_;
  current_ = n;
  every_ = IntDiv0(maximum_ - minimum_, squares_);
  count_ = n.num();
  return current_;
}

bool ProgressCounter::increment(const Value& n) {
  count_ += n.IsNum() ? n.num() : 1;
  // fmod by 0 gives NaN, so a zero step is taken as due: 4 units over 16 squares repaint on every
  // increment.
  const double rem = every_ == 0 ? 0 : std::fmod(count_, every_);
  return Int(rem) == 0;
}

}  // namespace tamrel
