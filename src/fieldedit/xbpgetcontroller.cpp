/*
 * Runs a form of edit fields in one window: it walks the window's parts, replaces some of their
 * event slots with its own and decides which control gets the focus. create gathers the parts and
 * hooks them, read shows the form and may run a modal loop, and close checks the current field and
 * takes everything down again. A move key goes through keyboard to activate, while preValidate and
 * postValidate decide whether a field may be entered or left. They share thisXbp_, lastXbp_, the
 * 1-based nCurrent_ and exitState_, which carries the reason of the last move from one check to
 * the next.
 */
#include "fieldedit/xbpgetcontroller.h"

#include <algorithm>

#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/gui/ui_port.h"

namespace tamrel {

namespace {
// Values of exitState_. Up and Down also give the direction for stepping past a field that refuses
// entry; Refused and Away switch off the next exit check.
constexpr int kExitNone = 0;
constexpr int kExitUp = 1;
constexpr int kExitDown = 2;
constexpr int kExitTop = 3;
constexpr int kExitBottom = 4;
constexpr int kExitLeft = 6;
constexpr int kExitRefused = 8;
constexpr int kExitAway = 10;

bool IsWindow(gui::Part* p) { return p && p->kind() == gui::PartKind::Dialog; }
}  // namespace

// Returns a pointer to member, so saving, replacing and restoring a slot share one path. A number
// without a case of its own ends up at tabActivate.
gui::Slot gui::Part::*XbpGetController::SlotMember(int slot) {
  switch (slot) {
    case kClose: return &gui::Part::close;
    case kSetInputFocus: return &gui::Part::setInputFocus;
    case kSetDisplayFocus: return &gui::Part::setDisplayFocus;
    case kKillDisplayFocus: return &gui::Part::killDisplayFocus;
    case kKeyboard: return &gui::Part::keyboard;
    default: return &gui::Part::tabActivate;
  }
}

// Only remembers the window; no slot is touched until create or collect runs.
XbpGetController::XbpGetController(gui::Part* oWindow) : oWindow_(oWindow) {
  doPostValidate = true;
  setHome_ = false;
}

XbpGetController& XbpGetController::create(gui::Part* oWindow) {
  aControls_.clear();
  aGetList_.clear();
  getListAlive_.clear();
  aCallback_.clear();
  nCurrent_ = 1;
  if (oWindow) oWindow_ = oWindow;
  // The order matters: collect picks a hook by its slot number minus one, so an entry moved here
  // would land in the wrong slot of a part.
  aNewCB_ = {
      [this](const Value& a, const Value& b, gui::Part* p) { close(a, b, p); },
      [this](const Value& a, const Value& b, gui::Part* p) { setInputFocus(a, b, p); },
      [this](const Value& a, const Value& b, gui::Part* p) { setDisplayFocus(a, b, p); },
      [this](const Value& a, const Value& b, gui::Part* p) { killDisplayFocus(a, b, p); },
      [this](const Value& a, const Value& b, gui::Part* p) {
        keyboard(static_cast<int>(a.num()), b, p);
      },
      [this](const Value& a, const Value& b, gui::Part* p) { tabActivate(a, b, p); },
  };
  hooksMade_ = true;
  if (oWindow_) collect(oWindow_);
  return *this;
}

// Walks the part tree depth first, so the order of childList becomes the order in which the keys
// move. An edit field is not searched for children; a tab page is hooked for its activation and
// then searched.
XbpGetController& XbpGetController::collect(gui::Part* oXbp) {
  if (!oXbp) return *this;
  if (IsWindow(oXbp)) {
    saveCallBack(oXbp, kClose, aNewCB_[kClose - 1]);
    saveCallBack(oXbp, kSetInputFocus, aNewCB_[kSetInputFocus - 1]);
    saveCallBack(oXbp, kKillDisplayFocus, aNewCB_[kKillDisplayFocus - 1]);
    saveCallBack(oXbp, kSetDisplayFocus, aNewCB_[kSetDisplayFocus - 1]);
    // A dialog's controls hang below its drawing area, so the walk goes on there.
    if (auto* dlg = dynamic_cast<gui::Dialog*>(oXbp)) collect(dlg->drawingArea());
    return *this;
  }
  auto* edit = dynamic_cast<EditControl*>(oXbp);
  if (edit) {
    // Must come before addFocusControl, which ignores a part whose tabStop is off; addEditControl
    // switches it on.
    addEditControl(oXbp);
    if (oXbp->hasTabStop()) addFocusControl(oXbp);
  } else {
    if (oXbp->kind() == gui::PartKind::TabPage) {
      saveCallBack(oXbp, kTabActivate, aNewCB_[kTabActivate - 1]);
    } else if (oXbp->hasTabStop()) {
      addFocusControl(oXbp);
    }
    for (gui::Part* child : oXbp->childList()) collect(child);
  }
  if (edit) {
    // Lets the field reach its controller. destroy clears the pointer only if it still names this
    // controller, so a field taken over by another one keeps its new link.
    edit->controller = this;
    if (aGetList_.empty() || aGetList_.back() != oXbp) appendGet(oXbp);
  }
  return *this;
}

XbpGetController& XbpGetController::addEditControl(gui::Part* oXbp) {
  if (std::find(aGetList_.begin(), aGetList_.end(), oXbp) == aGetList_.end()) {
    appendGet(oXbp);
    if (oXbp->hasTabStop()) oXbp->tabStop = true;
  }
  return *this;
}

// Adds the part to the focus order and takes over its key slot. A part with tabStop off stays out
// of both.
XbpGetController& XbpGetController::addFocusControl(gui::Part* oXbp) {
  if (!oXbp->tabStop) return *this;
  aControls_.push_back(oXbp);
  // An edit field hands its keys to the controller itself: its slot is emptied.
  if (dynamic_cast<XbpGet*>(oXbp)) saveCallBack(oXbp, kKeyboard, {});
  else saveCallBack(oXbp, kKeyboard, aNewCB_[kKeyboard - 1]);
  return *this;
}

// Swaps in the new handler and keeps the old one with a weak pointer to the part. The last flag
// tells a part that never had a shared owner from one that has since died, as both give an expired
// pointer.
XbpGetController& XbpGetController::saveCallBack(gui::Part* oXbp, int slot, gui::Slot bNew) {
  auto member = SlotMember(slot);
  std::weak_ptr<gui::Part> alive = oXbp->weak_from_this();
  SavedCallback save{slot, oXbp, oXbp->*member, alive, !alive.expired()};
  oXbp->*member = std::move(bNew);
  aCallback_.push_back(std::move(save));
  return *this;
}

gui::Slot XbpGetController::getCallback(gui::Part* oXbp, int slot) const {
  for (const auto& e : aCallback_)
    if (e.part == oXbp && e.slot == slot) return e.previous;
  return {};
}

// Writes the old handlers back, passing over parts that have been destroyed since they were
// hooked.
XbpGetController& XbpGetController::restCallBack() {
  for (const auto& e : aCallback_)
    if (Live(e.part, e.alive, e.tracked)) e.part->*SlotMember(e.slot) = e.previous;
  return *this;
}

// Detaches the fields and restores the slots before the lists go, because both steps read those
// lists. Afterwards oWindow_ is null, so read returns at once until create is given a window
// again.
XbpGetController& XbpGetController::destroy() {
  for (std::size_t i = 0; i < aGetList_.size(); ++i) {
    if (!Live(aGetList_[i], getListAlive_[i].first, getListAlive_[i].second)) continue;
    if (auto* edit = dynamic_cast<EditControl*>(aGetList_[i]); edit && edit->controller == this)
      edit->controller = nullptr;
  }
  restCallBack();
  getListAlive_.clear();
  aCallback_.clear();
  aControls_.clear();
  aGetList_.clear();
  aNewCB_.clear();
  hooksMade_ = false;
  thisXbp_ = nullptr;
  lastXbp_ = nullptr;
  oWindow_ = nullptr;
  return *this;
}

// Prefers the current control, then the last one, then whatever has the application's focus. If
// oXbp is a collected field, nCurrent_ moves to it; a field outside the focus order gives 0, which
// activate turns into 1.
gui::Part* XbpGetController::getActive(gui::Part* oXbp) {
  gui::Part* active = thisXbp_ ? thisXbp_ : lastXbp_;
  if (!active) active = gui::AppFocus();
  if (oXbp && std::find(aGetList_.begin(), aGetList_.end(), oXbp) != aGetList_.end())
    nCurrent_ = controlPos(oXbp);
  return active;
}

// Loads the fields from their data; a field without a dataLink is left as it is.
XbpGetController& XbpGetController::setData() {
  for (gui::Part* p : aGetList_)
    if (auto* edit = dynamic_cast<EditControl*>(p); edit && edit->dataLink) edit->SetData();
  return *this;
}

XbpGetController& XbpGetController::getData() {
  for (gui::Part* p : aGetList_)
    if (auto* edit = dynamic_cast<EditControl*>(p)) edit->GetData();
  return *this;
}

void XbpGetController::appendGet(gui::Part* p) {
  aGetList_.push_back(p);
  std::weak_ptr<gui::Part> alive = p->weak_from_this();
  getListAlive_.emplace_back(alive, !alive.expired());
}

// 1-based position in the focus order, 0 if the part is not in it. Callers use the 0 as "not
// ours".
int XbpGetController::controlPos(gui::Part* p) const {
  auto it = std::find(aControls_.begin(), aControls_.end(), p);
  return it == aControls_.end() ? 0 : static_cast<int>(it - aControls_.begin()) + 1;
}

void XbpGetController::runPrevious(int slot, gui::Part* part, const Value& mp1, const Value& mp2) {
  gui::Slot prev = getCallback(part, slot);
  if (prev) prev(mp1, mp2, part);
}

// ---------------------------------------------------------------- read loop

XbpGetController& XbpGetController::read(int nPos, bool lModal) {
  // close calls destroy, which clears oWindow_, so the work after the loop relies on this local
  // copy and its weak pointer.
  gui::Part* oDlg = oWindow_;
  if (!oDlg) return *this;
  std::weak_ptr<gui::Part> dlgAlive = oDlg->weak_from_this();
  oDlg->show();
  setData();
  // nPos counts edit fields, not focus controls; getActive translates it into nCurrent_. Out of
  // range, it leaves nCurrent_ alone.
  gui::Part* start = nPos >= 1 && nPos <= static_cast<int>(aGetList_.size()) ? aGetList_[nPos - 1] : nullptr;
  gui::Part* oFocus = getActive(start);
  std::weak_ptr<gui::Part> focusAlive = oFocus ? oFocus->weak_from_this() : std::weak_ptr<gui::Part>();
  auto* dlg = dynamic_cast<gui::Dialog*>(oDlg);
  // Without lModal the call returns here and the program's own event loop drives the form.
  if (!lModal) {
    activate();
    return *this;
  }
  if (dlg) dlg->setModalState(gui::modal::Application);
  readExit_ = false;
  activate();
  // Ends when close accepts the current field and sets readExit_; a refused close leaves it false
  // and the loop goes on.
  while (!readExit_) {
    Value mp1, mp2;
    gui::PartPtr part;
    int event = gui::AppEvent(mp1, mp2, part);
    if (part) part->handleEvent(event, mp1, mp2);
  }
  // The window may have been destroyed while the loop ran, so it is touched only if it is still
  // alive and has a status.
  if (dlg && !dlgAlive.expired() && dlg->status()) dlg->setModalState(gui::modal::None);
  if (auto f = focusAlive.lock(); f && f->status()) gui::SetAppFocus(f.get());
  return *this;
}

// Goes through close, so an invalid field can keep the form open. With no window there is nothing
// to check and only the loop flag is set.
XbpGetController& XbpGetController::killRead() {
  if (oWindow_) close(Value(), Value(), oWindow_);
  else readExit_ = true;
  return *this;
}

// thisXbp_ is set before the focus moves, so handlers that run during the change already see the
// new control.
gui::Part* XbpGetController::activate() {
  if (!aControls_.empty()) {
    if (nCurrent_ < 1 || nCurrent_ > static_cast<int>(aControls_.size())) nCurrent_ = 1;
    thisXbp_ = aControls_[nCurrent_ - 1];
    gui::SetAppFocus(thisXbp_);
  }
  return thisXbp_;
}

// Steps through the 1-based order with wrap-around and returns the first visible control, or 0.
// With three controls and the second hidden, start 1 and step +1 try 2, then return 3. The start
// itself is tried last.
int XbpGetController::visibleFrom(int start, int step) const {
  const int n = static_cast<int>(aControls_.size());
  if (n == 0) return 0;
  int i = start;
  // One round at most: with no visible control the search ends instead of running forever.
  for (int k = 0; k < n; ++k) {
    i += step;
    if (i > n) i = 1;
    if (i < 1) i = n;
    if (aControls_[i - 1]->isVisible()) return i;
  }
  return 0;
}

gui::Part* XbpGetController::down() {
  int i = visibleFrom(nCurrent_, +1);
  if (!i) return thisXbp_;
  nCurrent_ = i;
  return activate();
}

gui::Part* XbpGetController::up() {
  int i = visibleFrom(nCurrent_, -1);
  if (!i) return thisXbp_;
  nCurrent_ = i;
  return activate();
}

gui::Part* XbpGetController::first() {
  int i = visibleFrom(static_cast<int>(aControls_.size()), +1);  // from the end: wraps to 1
  if (!i) return thisXbp_;
  nCurrent_ = i;
  return activate();
}

gui::Part* XbpGetController::last() {
  int i = visibleFrom(1, -1);  // from the start: wraps to the end
  if (!i) return thisXbp_;
  nCurrent_ = i;
  return activate();
}

// Returns true if the key was used up here, false if the caller should treat it as its own. A
// block bound to the key application-wide wins over all the built-in moves.
bool XbpGetController::keyboard(int nKey, const Value& /*mp2*/, gui::Part* oXbp) {
  std::function<void(int, const Value&, gui::Part*)> bBlock;
  if (auto bound = gui::AppEventBinding(nKey)) bBlock = bound;
  exitState_ = kExitNone;
  setHome_ = true;
  auto move = [this](gui::Part* (XbpGetController::*step)()) {
    return [this, step](int, const Value&, gui::Part*) { (this->*step)(); };
  };
  if (!bBlock) {
    gui::Part* cur = oXbp ? oXbp : thisXbp_;
    if (!cur && nCurrent_ >= 1 && nCurrent_ <= static_cast<int>(aControls_.size()))
      cur = aControls_[nCurrent_ - 1];
    if (nKey == gui::key::AltF4) {
      if (oWindow_) gui::PostAppEvent(gui::ev::Close, Value(), Value(), oWindow_);
      return true;
    } else if (nKey == gui::key::Tab) {
      exitState_ = kExitDown;
      bBlock = move(&XbpGetController::down);
    } else if (nKey == gui::key::ShiftTab) {
      exitState_ = kExitUp;
      bBlock = move(&XbpGetController::up);
    } else if (cur && (!cur->childList().empty() || cur->kind() == gui::PartKind::ComboBox)) {
      // A control with parts of its own keeps its other keys. The toolkit's combo box draws
      // its edit and list itself, without parts, but is such a control all the same.
    } else if (nKey == gui::key::Return && cur && cur->kind() == gui::PartKind::PushButton) {
      // The press is posted as an event and bBlock stays empty, so the result is false and the
      // focus does not move.
      gui::PostAppEvent(gui::ev::Activate, Value(), Value(), cur);
      setHome_ = false;
    } else if (nKey == gui::key::Return || nKey == gui::key::Down) {
      exitState_ = kExitDown;
      bBlock = move(&XbpGetController::down);
    } else if (nKey == gui::key::Up) {
      exitState_ = kExitUp;
      bBlock = move(&XbpGetController::up);
    } else if (nKey == gui::key::CtrlHome) {
      exitState_ = kExitTop;
      bBlock = move(&XbpGetController::first);
    } else if (nKey == gui::key::CtrlEnd) {
      exitState_ = kExitBottom;
      bBlock = move(&XbpGetController::last);
    } else {
      setHome_ = false;
      if (cur) {
        // The handler the control had before it was hooked still gets the keys that do not move
        // the focus.
        gui::Slot prev = getCallback(cur, kKeyboard);
        if (prev) bBlock = [prev](int key, const Value& m2, gui::Part* p) { prev(Value(key), m2, p); };
      }
    }
  }
  if (!bBlock) return false;
  if (oXbp) {
    // The focus may have changed without a key, by a mouse press for example. The position is
    // corrected first, so that a move starts from the control that got the key.
    int i = controlPos(oXbp);
    if (i && i != nCurrent_) {
      nCurrent_ = i;
      lastXbp_ = thisXbp_;
      thisXbp_ = oXbp;
    }
  }
  bBlock(nKey, Value(), thisXbp_);
  return true;
}

// ---------------------------------------------------------------- validation

bool XbpGetController::preValidate(gui::Part* oXbp) {
  bool lValid = true;
  if (!oXbp) oXbp = thisXbp_;
  bool refused = false;
  // Coming back to the field last entered, or to any field in the away state, asks for no new
  // entry check.
  if (!(oXbp == lastXbp_ || exitState_ == kExitAway)) {
    if (auto* edit = dynamic_cast<EditControl*>(oXbp)) {
      lValid = edit->preValidate();
      refused = !lValid;
    }
  }
  if (lValid) {
    if (exitState_ == kExitAway && lastXbp_) {
      if (oXbp == lastXbp_) {
        // The field the focus was sent back to has arrived: it is entered without a check.
        thisXbp_ = oXbp;
        nCurrent_ = controlPos(oXbp);
        exitState_ = kExitNone;
      } else {
        // While a field waits to get the focus back, no other may be entered. Pending events are
        // handled before the away state ends, so an entry of lastXbp_ among them still passes
        // unchecked.
        gui::SetAppFocus(lastXbp_);
        lValid = false;
        clearEventLoop();
        exitState_ = kExitNone;
      }
    } else {
      thisXbp_ = lastXbp_ = oXbp;
      nCurrent_ = controlPos(oXbp);
      // An entry that succeeded ends the skipping of exit checks after a refused field.
      if (exitState_ == kExitRefused) exitState_ = kExitNone;
    }
  }
  if (refused) {
    gui::Ui().Tone(500);
    setHome_ = true;
    // Goes on in the direction of the move: Down from 1 into a refusing 2 leads to 3. Without a
    // direction the focus returns to the last field, or steps down if there is none.
    if (exitState_ == kExitUp) up();
    else if (exitState_ == kExitDown || !lastXbp_) down();
    else if (lastXbp_) gui::SetAppFocus(lastXbp_);
    exitState_ = kExitRefused;
  }
  return lValid;
}

bool XbpGetController::postValidate(gui::Part* oXbp) {
  bool lValid = true;
  if (!oXbp) oXbp = thisXbp_;
  // After a refused entry or in the away state the focus moves by the controller's own doing, so
  // the field being left is not checked.
  bool skip = !doPostValidate || !oXbp || exitState_ == kExitRefused || exitState_ == kExitAway;
  if (!skip) {
    auto* dlg = dynamic_cast<gui::Dialog*>(oWindow_);
    // Minimizing the window does not count as leaving the field, but closing it while minimized
    // does.
    if (dlg && dlg->getFrameState() == gui::frame::Minimized && gui::LastAppEvent() != gui::ev::Close)
      skip = true;
  }
  if (!skip) {
    if (auto* edit = dynamic_cast<EditControl*>(oXbp)) {
      const bool lSave = doPostValidate;
      // Switched off during the field's check, so that a focus change caused by the check itself,
      // such as a message box, does not start a second one.
      doPostValidate = false;
      if (!edit->postValidate()) {
        gui::Ui().Tone(1000);
        lValid = false;
        // The failed field becomes the one to return to; the away state makes preValidate send the
        // focus back to it if another field is entered.
        lastXbp_ = oXbp;
        exitState_ = kExitAway;
        if (oXbp == thisXbp_) {
          gui::SetAppFocus(oXbp);
        } else {
          thisXbp_ = oXbp;
          nCurrent_ = controlPos(oXbp);
        }
      }
      doPostValidate = lSave;
    }
  }
  // No move key was involved, so the field was left in some other way. An already set reason is
  // kept.
  if (exitState_ == kExitNone) exitState_ = kExitLeft;
  return lValid;
}

// Dispatches the waiting events rather than dropping them, so handlers run inside this call and
// may change the controller's state.
XbpGetController& XbpGetController::clearEventLoop() {
  while (gui::NextAppEvent() != gui::ev::None) {
    Value mp1, mp2;
    gui::PartPtr part;
    int event = gui::AppEvent(mp1, mp2, part);
    if (part) part->handleEvent(event, mp1, mp2);
  }
  return *this;
}

// ---------------------------------------------------------------- window handlers

void XbpGetController::setInputFocus(const Value&, const Value&, gui::Part*) {
  // killDisplayFocus switched the exit checks off; they apply again once the window is back.
  doPostValidate = true;
  if (lastXbp_) {
    thisXbp_ = lastXbp_;
    if (gui::AppFocus() == lastXbp_) {
      // The field kept the application's focus while the window was away, so no entry
      // notification will come: end the away state here, as its entry would.
      if (exitState_ == kExitAway) exitState_ = kExitNone;
      nCurrent_ = controlPos(lastXbp_) ? controlPos(lastXbp_) : nCurrent_;
    } else {
      gui::SetAppFocus(lastXbp_);
    }
    return;
  }
  if (!thisXbp_ && nCurrent_ >= 1 && nCurrent_ <= static_cast<int>(aControls_.size()))
    thisXbp_ = aControls_[nCurrent_ - 1];
  if (oWindow_) runPrevious(kSetInputFocus, oWindow_, Value(), Value());
  // Comes after the window's previous handler, so the form's control has the last word on the
  // focus.
  if (thisXbp_) gui::SetAppFocus(thisXbp_);
}

void XbpGetController::setDisplayFocus(const Value&, const Value&, gui::Part*) {
  if (oWindow_) runPrevious(kSetDisplayFocus, oWindow_);
  setInputFocus();
}

// Parks the current control in lastXbp_, where setInputFocus finds it when the window returns. The
// actual focus is looked up first, since it may differ from nCurrent_. Exit checks are off
// meanwhile, so switching to another window does not validate the field.
void XbpGetController::killDisplayFocus(const Value&, const Value&, gui::Part*) {
  gui::Part* focus = gui::AppFocus();
  int i = controlPos(focus);
  if (i && i != nCurrent_) {
    nCurrent_ = i;
    thisXbp_ = focus;
  }
  doPostValidate = false;
  lastXbp_ = thisXbp_;
  thisXbp_ = nullptr;
  exitState_ = kExitAway;
  if (oWindow_) runPrevious(kKillDisplayFocus, oWindow_);
}

XbpGetController& XbpGetController::close(const Value&, const Value&, gui::Part*) {
  gui::Part* window = oWindow_;
  const bool lSave = doPostValidate;
  // If the window has lost its display focus, the current control is parked in lastXbp_; it is
  // taken back so that there is a field to check.
  if (!thisXbp_) thisXbp_ = lastXbp_;
  doPostValidate = true;
  readExit_ = postValidate();
  doPostValidate = lSave;
  if (readExit_) {
    // Fetched before destroy empties the saved handlers, and run before it as well, while the
    // controller is still set up.
    gui::Slot prev = window ? getCallback(window, kClose) : gui::Slot();
    if (prev) prev(Value(), Value(), window);
    destroy();
    return *this;
  }
  gui::Ui().Message("Illegal data. Please correct before closing the window.");
  // A minimized window is opened again so that the user can see the field to correct; postValidate
  // has put that field into lastXbp_.
  if (auto* dlg = dynamic_cast<gui::Dialog*>(window); dlg && dlg->getFrameState() == gui::frame::Minimized)
    dlg->setFrameState(gui::frame::Normal);
  if (window) gui::SetAppFocus(window);
  if (lastXbp_) gui::SetAppFocus(lastXbp_);
  return *this;
}

// Normally just passes the activation on to the page's previous handler. In the away state it
// brings the page holding the current or last field to the front instead, so the field that must
// get the focus back is visible.
XbpGetController& XbpGetController::tabActivate(const Value& mp1, const Value& mp2, gui::Part* oTab) {
  gui::Slot prev = getCallback(oTab, kTabActivate);
  if (exitState_ != kExitAway) {
    if (prev) prev(mp1, mp2, oTab);
    return *this;
  }
  gui::Part* cur = thisXbp_ ? thisXbp_ : lastXbp_;
  if (!cur || !cur->parent()) return *this;
  gui::Part* p = cur->parent();
  // Climbs from the field to its tab page. Without one, it stops at the outermost part below the
  // window or a drawing area.
  while (p->kind() != gui::PartKind::TabPage) {
    gui::Part* par = p->parent();
    if (!par || par == oWindow_ || par->kind() == gui::PartKind::DrawingArea) break;
    p = par;
  }
  p->toFront();
  return *this;
}

}  // namespace tamrel
