/*
 * Shows a progress box and repaints it as the caller counts. A box wider than it is high shows its
 * text, any other a rising column of squares. Counting is apart from drawing: increments move a
 * running count, and when a share of the range is complete the progress is reported and the
 * picture computed anew. The box is measured on creation, so the bounds, which divide by that
 * measure, are set afterwards.
 */
#include "ui/progressalert.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/gui/canvas.h"
#include "platform/gui/events.h"
#include "platform/gui/ui_port.h"
#include "ui/actions.h"

namespace tamrel {

ProgressBarAlert::ProgressBarAlert(gui::Part* oParent, gui::Part* oOwner, gui::Point aPos,
                                   gui::Size aSize, bool lVisible, std::string c_Text, int nColor)
    : color(nColor), cText(std::move(c_Text)) {
  part_ = gui::New<gui::Static>(oParent, oOwner, aPos, aSize, lVisible);
  part_->type = gui::stat::RaisedBox;
  part_->draw = [this](gui::Canvas& canvas) {
    const AlertPicture pic = picture();
    const int H = canvas.height();
    QPainter& p = canvas.painter();
    // Picture heights grow from the bottom while the painter counts from the top, so the upper
    // edge y2 is drawn at H - y2.
    auto fill = [&](const BarRect& r, int c) {
      p.fillRect(QRectF(r.x1, H - r.y2, r.x2 - r.x1, r.y2 - r.y1), gui::ToQColor(c));
    };
    if (pic.horizontal) {
      fill(pic.box, pic.color);
      canvas.setFont("12.Helv.normal");
      canvas.stringAt({static_cast<int>(pic.textX), static_cast<int>(pic.textY)}, pic.text);
    } else {
      fill(pic.clear, gui::clr::White);
      for (const auto& r : pic.squares) fill(r, pic.color);
    }
  };
}

ProgressBarAlert::~ProgressBarAlert() {
  if (created_) destroy();
}

void ProgressBarAlert::create() {
  if (!part_->create()) return;
  created_ = true;
  gui::Size s = part_->currentSize();
  // A box of 400 by 100 gives 400 / 101, rounded down to 3.
  squares_ = static_cast<int>(std::floor(static_cast<double>(s.width) / (s.height + 1)));
  part_->show();  // what the drawing thread's start did
}

ProgressBarAlert& ProgressBarAlert::setMinimum(double n) {
  // Bounds that cross are swapped: with a maximum of 10, a minimum of 20 gives the range 10 to 20.
  // The count then restarts at the lower bound.
  if (maximum_ && n > *maximum_) {
    minimum_ = *maximum_;
    maximum_ = n;
  } else {
    minimum_ = n;
  }
  setCurrent(*minimum_);
  return *this;
}

ProgressBarAlert& ProgressBarAlert::setMaximum(double n) {
  if (minimum_ && n < *minimum_) {
    maximum_ = *minimum_;
    minimum_ = n;
  } else {
    maximum_ = n;
  }
  if (minimum_) setCurrent(*minimum_);
  return *this;
}

Value ProgressBarAlert::setCurrent(const Value& n) {
  if (!n.IsNum()) return current_;
  current_ = n;
  if (maximum_ && minimum_) {
    every_ = IntDiv0(*maximum_ - *minimum_, squares_);
    count_ = n.num();
  }
  return current_;
}

// With fewer units than squares (every 0) each step is due; before the bounds are set the
// running value starts at 0.
void ProgressBarAlert::increment(const Value& nIncrement) {
  const double step = nIncrement.IsNum() ? nIncrement.num() : 1;
  count_ = count_.value_or(0) + step;
  // The zero test comes first because fmod by 0 gives no number and would never be due. With
  // every_ at 33, counts 33, 66 and 99 signal.
  if (every_ == 0 || std::trunc(std::fmod(*count_, every_)) == 0) signal();
}

void ProgressBarAlert::signal() {
  ++signals_;
  gui::Ui().Progress(cText, count_.value_or(0), minimum_.value_or(0), maximum_.value_or(0));
  display();
}

ProgressBarAlert& ProgressBarAlert::display() {
  if (created_) {
    const AlertPicture pic = picture();
    if (!pic.horizontal) squares_ = pic.squareCount;
    part_->invalidate();
    // Paints at once, since a caller busy in its loop may not get back to the event loop.
    gui::ProcessPaintEvents();
  }
  return *this;
}

AlertPicture ProgressBarAlert::picture() const {
  AlertPicture pic;
  gui::Size s = part_->currentSize();
  const double w = s.width - 2;
  const double h = s.height - 2;
  pic.color = color;
  if (w > h) {
    pic.horizontal = true;
    pic.box = {1, 1, w - 2, h - 2};
    pic.text = cText;
    pic.textX = 20;
    pic.textY = std::floor(h / 2);
    return pic;
  }
  pic.horizontal = false;
  const double range = maximum_.value_or(0) - minimum_.value_or(0);
  double nY = range != 0 ? h * count_.value_or(0) / range : 0;
  // The count may run past the range; the filled part stops at the box's height.
  nY = std::min(nY, h);
  pic.clear = {1, nY, w, h};
  const int sq = static_cast<int>(std::floor(h / (w + 1)));
  pic.squareCount = sq;
  // Centres the squares: for w 18 and h 98, five of pitch 19 take 95, and half of the remaining 3
  // moves the first one up to 3.5.
  double y1 = std::max(2.0, 2 + (h - sq * (w + 1)) / 2);
  double y2 = y1 + w - 2;
  while (y2 < nY) {
    pic.squares.push_back({2, y1, w - 1, y2});
    y1 += w + 1;
    y2 += w + 1;
  }
  // The square not yet filled is drawn whole if it fits, so a column at zero already shows one.
  if (y2 < h) pic.squares.push_back({2, y1, w - 1, y2});
  return pic;
}

ProgressBarAlert& ProgressBarAlert::setSize(gui::Size aSize) {
  part_->setSize(aSize);  // the old area is repainted with the new one
  return *this;
}

ProgressBarAlert& ProgressBarAlert::destroy() {
  // The flag makes a second call, or the destructor after it, do nothing.
  if (created_) {
    display();
    part_->destroy();
    created_ = false;
  }
  return *this;
}

std::unique_ptr<ProgressBarAlert> InfrBox2(const std::string& cText, int nColor, double mtime) {
  gui::Part* root = RootWindow();
  gui::Size ws = root ? root->currentSize() : gui::DesktopSize();
  auto alert = std::make_unique<ProgressBarAlert>(gui::AppDesktop(), root,
                                                  gui::Point{ws.width / 2 - 200, ws.height / 2},
                                                  gui::Size{400, 100}, false, cText, nColor);
  alert->create();
  alert->setMinimum(1);
  alert->setMaximum(mtime);
  alert->increment();
  return alert;
}

}  // namespace tamrel
