/*
 * Shows a long run and gathers the requests to stop it. Build puts the parts into the host or into
 * a modal window of its own and links the run to the one already active, so runs nest as a stack
 * and must end in reverse order. The button and close handlers only set stopped_; they run when
 * Pump dispatches events, which the working loop brings about through Step, SetText, Pulse or
 * StopRequested.
 */
#include "ui/runprogress.h"

#include <functional>

#include "platform/gui/escape.h"
#include "platform/gui/events.h"
#include "platform/gui/ui_port.h"
#include "platform/os/clock.h"
#include "ui/actions.h"
#include "ui/progressbar.h"
#include "ui/testing.h"

namespace tamrel {

std::function<bool()>& StopRequestHook() {
  static std::function<bool()> hook;
  return hook;
}

namespace {
RunProgress*& ActiveSlot() {
  static RunProgress* active = nullptr;
  return active;
}
}  // namespace

RunProgress* RunProgress::Active() { return ActiveSlot(); }

RunProgress::RunProgress(const std::string& title, double total, gui::Dialog* host) : title_(title), total_(total) {
  Build(host, nullptr);
}

RunProgress::RunProgress(const std::string& title, double total, gui::Dialog* host, const RunProgressPlaces& places)
    : title_(title), total_(total) {
  Build(host, &places);
}

void RunProgress::Build(gui::Dialog* host, const RunProgressPlaces* places) {
  const double total = total_;
  // Linked before the headless return, so a run with no window is also found by Active() and
  // unlinked by the destructor.
  outer_ = ActiveSlot();
  ActiveSlot() = this;
  gui::Part* root = RootWindow();
  if (!root && !host) return;  // headless
  gui::Dialog* dlg = host;
  if (!dlg) {
    const gui::Size rs = root->currentSize();
    // Centred on the main window by taking off half of 440 x 140: a 1000 x 700 window gives {280,
    // 280}.
    own_ = gui::New<gui::Dialog>(gui::AppDesktop(), root, gui::Point{rs.width / 2 - 220, rs.height / 2 - 70},
                                 gui::Size{440, 140}, false);
    own_->title = title_;
    // The close box and Escape stop the run as the stop button does.
    own_->close = [this](const Value&, const Value&, gui::Part*) { stopped_ = true; };
    own_->maxButton = false;
    own_->minButton = false;
    own_->border = gui::border::Fixed;
    own_->create();
    gui::SetCloseOnEscape(own_.get(), true);
    own_->show();
    own_->setModalState(gui::modal::Application);
    previousWindow_ = gui::SetAppWindow(own_.get());
    dlg = own_.get();
  }
  if (host) {
    // The host's close box and Escape stop the run as the stop button does, while it runs.
    host_ = host->weak_from_this();
    // Saved before it is replaced: the new slot captures this, so the destructor has to put the
    // old one back.
    hostClose_ = host->close;
    host->close = [this](const Value&, const Value&, gui::Part*) { stopped_ = true; };
    gui::SetCloseOnEscape(host, true);
  }
  gui::Part* area = dlg->drawingArea();
  const gui::Size as = area->currentSize();
  const RunProgressPlaces p = places ? *places
                                     : RunProgressPlaces{{10, as.height - 50}, {as.width - 20, 40}, {10, 44},
                                                         {as.width - 20, 22},  {as.width / 2 - 50, 8}, {100, 26}, ""};
  text_ = gui::New<gui::Static>(area, nullptr, p.textPos, p.textSize);
  text_->options = gui::textopt::WordBreak;
  if (!p.textFont.empty()) text_->setFontCompoundName(p.textFont);
  text_->create();
  bar_ = std::make_unique<ProgressBar>(area, nullptr, p.barPos, p.barSize, true);
  bar_->reportsToPort = false;  // Step() tells the port, with the run's title
  // create() sets the square count by which the bound setters divide, so the bounds come after it.
  // A total of 0 becomes 1, which keeps the range from being empty.
  bar_->create();
  bar_->setMinimum(0);
  bar_->setMaximum(total > 0 ? total : 1);
  stop_ = gui::New<gui::PushButton>(area, nullptr, p.stopPos, p.stopSize);
  stop_->caption = "Прервать";
  stop_->activate = [this](const Value&, const Value&, gui::Part*) { stopped_ = true; };
  stop_->create();
  input_ = std::make_unique<gui::WorkInputScope>(dlg);
  Pump(true);
}

RunProgress::~RunProgress() {
  ActiveSlot() = outer_;
  input_.reset();
  if (stop_) stop_->destroy();
  if (text_) text_->destroy();
  if (bar_) bar_->destroy();
  // The host may be gone by now; the weak pointer then yields null and nothing is restored.
  if (gui::PartPtr host = host_.lock()) host->close = hostClose_;
  if (own_) {
    gui::SetCloseOnEscape(own_.get(), false);
    own_->setModalState(gui::modal::None);
    own_->destroy();
    gui::SetAppWindow(previousWindow_);
  }
}

void RunProgress::SetText(const std::string& text) {
  if (text_) {
    text_->setCaption(text);
    Pump(false);
  }
}

void RunProgress::SetTotal(double total) {
  total_ = total;
  if (bar_) bar_->setMaximum(total > 0 ? total : 1);
}

void RunProgress::Step() {
  ++done_;
  // Told even when there is no bar; done_ is raised first, so the first step reports 1.
  gui::Ui().Progress(title_, done_, 0, total_);
  if (bar_) bar_->increment();
  Pump(false);
}

void RunProgress::Pulse() {
  const long long now = os::MonotonicMs();
  if (bar_ && now - lastPulse_ >= 250) {
    lastPulse_ = now;
    // With a maximum of 3 the positions run 1, 2, 3, 0, 1; done_ is not touched.
    pulse_ = pulse_ >= bar_->maximum() ? 0 : pulse_ + 1;
    bar_->setCurrent(Value(pulse_));
    bar_->display();
  }
  Pump(false);
}

bool RunProgress::StopRequested() {
  // Once set, stopped_ stays set. Pump may set it through a handler, so it is tested again before
  // the outer run is asked. Stopping an outer run thus stops the inner one too, but not the
  // reverse.
  if (!stopped_ && StopRequestHook() && StopRequestHook()()) stopped_ = true;
  if (!stopped_) Pump(false);
  if (!stopped_ && outer_) stopped_ = outer_->StopRequested();
  return stopped_;
}

void RunProgress::Pump(bool force) {
  if (!stop_) return;
  const long long now = os::MonotonicMs();
  if (!force && now - lastPump_ < 100) return;
  // Set before dispatching, so a handler that comes back here within 100 ms returns at once
  // instead of dispatching again.
  lastPump_ = now;
  // Reads input as well (the work-input scope): the stop button, the close box and Escape are
  // the input the run takes; the other windows are disabled.
  gui::ProcessPaintEvents();
  if (gui::NextAppEvent() != gui::ev::None) gui::DispatchWaitingEvents();
}

}  // namespace tamrel

namespace tamrel {
std::function<bool()>& StopRequestHook();
void SetStopRequestForTests(std::function<bool()> ask) { StopRequestHook() = std::move(ask); }
}  // namespace tamrel
