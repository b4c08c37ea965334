#include "ui/progressbar.h"

#include <cmath>

#include "platform/gui/canvas.h"
#include "platform/gui/events.h"
#include "platform/gui/ui_port.h"
#include "platform/os/clock.h"

namespace tamrel {

namespace {
int Px(double v) { return static_cast<int>(std::lround(v)); }
}  // namespace

ProgressBar::ProgressBar(gui::Part* oParent, gui::Part* oOwner, gui::Point aPos, gui::Size aSize,
                         bool lVisible) {
  part_ = gui::New<gui::Static>(oParent, oOwner, aPos, aSize, lVisible);
  part_->type = gui::stat::RaisedBox;
  part_->draw = [this](gui::Canvas& c) { paint(c); };
}

ProgressBar::~ProgressBar() {
  if (part_) part_->draw = nullptr;
}

ProgressBar& ProgressBar::create() {
  part_->create();
  const gui::Size s = part_->currentSize();
  counter_.setSquares(static_cast<int>(IntDiv0(s.width, s.height + 1)));
  part_->show();
  return *this;
}

ProgressBar& ProgressBar::destroy() {
  if (part_) {
    part_->draw = nullptr;
    part_->destroy();
  }
  return *this;
}

ProgressBar& ProgressBar::setMinimum(double n) {
  counter_.setMinimum(n);
  return *this;
}
ProgressBar& ProgressBar::setMaximum(double n) {
  counter_.setMaximum(n);
  return *this;
}
Value ProgressBar::setCurrent(const Value& n) { return counter_.setCurrent(n); }

ProgressBar& ProgressBar::setSize(gui::Size aSize) {
  part_->setSize(aSize);
  part_->invalidate();
  return *this;
}

void ProgressBar::increment(const Value& nIncrement) {
  const bool due = counter_.increment(nIncrement);
  // A port without a screen is told of each square that falls due.
  if (due && reportsToPort) gui::Ui().Progress("", counter_.count(), counter_.minimum(), counter_.maximum());
  redrawIfDue(due);
}

void ProgressBar::redrawIfDue(bool due) {
  const long long now = os::MonotonicMs();
  const bool overdue = now - lastDraw_ >= static_cast<long long>(maxWait) * 10;
  // At most one pump per 50 ms, so loops over many records are not slowed by painting.
  if ((due || overdue) && now - lastDraw_ >= 50) display();
  // A square held back by the pause is still drawn at the next turn of events (a box, the end
  // of the run), so a short run does not leave its bar behind its count.
  else if (due && part_ && part_->status()) part_->invalidate();
}

ProgressBar& ProgressBar::display() {
  lastDraw_ = os::MonotonicMs();
  ++draws_;
  if (part_ && part_->status()) {
    part_->invalidate();
    gui::ProcessPaintEvents();
  }
  return *this;
}

void ProgressBar::paint(gui::Canvas& c) {
  const gui::Size s = part_->currentSize();
  const BarPicture p = DrawBarPicture(s.width - 2, s.height - 2, counter_.count(), counter_.minimum(),
                                      counter_.maximum());
  counter_.setSquares(p.squares);
  c.setAreaColor(gui::clr::White);
  c.box({Px(p.clear.x1), Px(p.clear.y1)}, {Px(p.clear.x2), Px(p.clear.y2)});
  c.setAreaColor(color);
  for (const auto& r : p.filled) c.box({Px(r.x1), Px(r.y1)}, {Px(r.x2), Px(r.y2)});
}

}  // namespace tamrel
