#include "fieldedit/xbpgetcolumn.h"

#include "platform/gui/events.h"
#include "platform/gui/keys.h"

namespace tamrel {

namespace {
// Held weakly: a column freed after destroy is never touched again.
std::weak_ptr<gui::Part>& ActiveHolder() {
  static std::weak_ptr<gui::Part> active;
  return active;
}
XbpGetColumn*& ActiveRaw() {
  static XbpGetColumn* raw = nullptr;
  return raw;
}
}  // namespace

// Posted to the column by a press in its data area: the browse takes the focus for itself after
// the press, so the open cell gets it back once that focus change is through.
constexpr int kRefocusCell = gui::ev::User + 0x4745;

XbpGetColumn* XbpGetColumn::ActiveColumn() {
  if (ActiveHolder().expired()) return nullptr;
  return ActiveRaw();
}

XbpGetColumn::XbpGetColumn(gui::Part* parent, gui::Part* owner, gui::Point pos, gui::Size size,
                           bool visible)
    : gui::BrowseColumn(parent, owner, pos, size, visible) {
  active_ = false;
  setHome_ = true;
  if (parent && parent->kind() == gui::PartKind::Browse) browse_ = static_cast<gui::Browse*>(parent);
}

XbpGetColumn::~XbpGetColumn() {
  if (ActiveRaw() == this) {
    ActiveRaw() = nullptr;
    ActiveHolder().reset();
  }
}

bool XbpGetColumn::create() {
  if (!gui::BrowseColumn::create()) return false;
  if (gui::BrowseArea* area = dataArea())
    area->lbDown = [this](const Value& mp1, const Value&, gui::Part*) { _LbDown(mp1); };
  // The column never keeps the focus: it hands it to its browse.
  setInputFocus = [this](const Value&, const Value&, gui::Part*) {
    if (browse_) gui::SetAppFocus(browse_);
  };
  if (!browse_) {
    for (gui::Part* p = parent(); p; p = p->parent()) {
      if (p == gui::AppDesktop()) break;
      if (p->kind() == gui::PartKind::Browse) {
        browse_ = static_cast<gui::Browse*>(p);
        break;
      }
    }
    if (!browse_) throw IllegalParentError("Illegal parent defined for XbpGetColumn", "create");
  }
  return true;
}

void XbpGetColumn::createXbp() {
  gui::BrowseArea* area = dataArea();
  xbpGet_ = std::make_shared<XbpGet>(area, area, gui::Point{}, gui::Size{}, false);
  xbpGet_->controller = this;
  xbpGet_->dataLink = dataLink;
  if (bufferLength) xbpGet_->bufferLength = *bufferLength;
  xbpGet_->Create();
}

XbpGetColumn& XbpGetColumn::setPosAndSize(int nRowPos) {
  gui::Rect r = dataArea()->cellRect(nRowPos);
  xbpGet_->setPos({r.x1, r.y1});
  xbpGet_->setSize({r.x2 - r.x1, r.y2 - r.y1});
  return *this;
}

XbpGetColumn& XbpGetColumn::read(std::optional<int> nRowPos, std::optional<int> nFirstKey) {
  if (!browse_ || readOnly) return *this;
  const int row = nRowPos ? *nRowPos : browse_->rowPos();
  XbpGetColumn* prev = ActiveColumn();
  if (prev && prev != this) {
    // A press on another column's cell opens it before the browse moves: the other column's
    // typed value is written first, not dropped.
    if (prev->xbpGet_ && prev->xbpGet_->changed) {
      prev->xbpGet_->GetData();
      if (prev->browse_) prev->refreshRows(prev->browse_->rowPos(), prev->browse_->rowPos());
    }
    prev->killRead();
  }
  ActiveRaw() = this;
  ActiveHolder() = weak_from_this();
  if (!xbpGet_) createXbp();
  active_ = true;
  setHome_ = true;
  setPosAndSize(row);
  xbpGet_->SetData();
  xbpGet_->changed = false;
  xbpGet_->show();
  gui::SetAppFocus(xbpGet_.get());
  xbpGet_->setMarked(1, 1);
  if (nFirstKey) {
    xbpGet_->Clear();
    gui::PostAppEvent(gui::ev::Keyboard, Value(*nFirstKey), Value(), xbpGet_.get());
  }
  return *this;
}

void XbpGetColumn::hiliteRow(int nRowPos, bool lHilite, bool lRepaint, bool lFrame) {
  if (!active_) {
    gui::BrowseColumn::hiliteRow(nRowPos, lHilite, lRepaint, lFrame);
    return;
  }
  if (lHilite) {
    read(nRowPos);
    return;
  }
  if (xbpGet_) {
    if (xbpGet_->changed) {
      // The write goes through the link under a lock of the current record; a refused lock
      // is told to the user there, and the cell shows the stored value again.
      xbpGet_->GetData();
      refreshRows(nRowPos, nRowPos);
    }
    xbpGet_->hide();
  }
  gui::BrowseColumn::hiliteRow(nRowPos, lHilite, lRepaint, lFrame);
}

XbpGetColumn& XbpGetColumn::_LbDown(const Value& aPos) {
  gui::Point p{};
  if (aPos.IsArray() && aPos.arr().size() >= 2)
    p = {static_cast<int>(aPos.arr()[0].num()), static_cast<int>(aPos.arr()[1].num())};
  const int row = dataArea()->cellFromPos(p);
  if (readOnly) return *this;
  active_ = true;
  if (browse_ && row == browse_->rowPos()) read(row);
  gui::PostAppEvent(kRefocusCell, Value(), Value(), this);
  return *this;
}

void XbpGetColumn::handleEvent(int event, const Value& mp1, const Value& mp2) {
  if (event == kRefocusCell) {
    if (active_ && xbpGet_ && xbpGet_->isVisible()) gui::SetAppFocus(xbpGet_.get());
    return;
  }
  gui::BrowseColumn::handleEvent(event, mp1, mp2);
}

bool XbpGetColumn::keyBoard(int nKey) {
  namespace k = gui::key;
  if (nKey == k::AltF4) {
    gui::PostAppEvent(gui::ev::Close, Value(), Value(), gui::AppWindow());
    return true;
  }
  if (!browse_) return false;
  if (!active_) {
    if (nKey == k::Return) read(browse_->rowPos());
    else if (k::IsPrintable(nKey) && nKey != k::Esc) read(browse_->rowPos(), nKey);
    return false;
  }
  gui::Browse* b = browse_;
  std::function<void()> step;
  auto postReturn = [b]() { gui::PostAppEvent(gui::ev::Keyboard, Value(k::Return), Value(), b); };
  switch (nKey) {
    case k::Return: step = [b] { b->down(); }; break;
    case k::Esc:
      if (xbpGet_) xbpGet_->Undo();
      killRead();
      step = [b] { b->refreshCurrent(); };
      break;
    case k::Tab:
      if (b->colPos() == b->colCount()) step = [b, postReturn] { b->firstCol(); b->down(); postReturn(); };
      else step = [b, postReturn] { b->right(); postReturn(); };
      break;
    case k::ShiftTab:
      if (b->colPos() == 1) step = [b, postReturn] { b->up(); b->lastCol(); postReturn(); };
      else step = [b, postReturn] { b->left(); postReturn(); };
      break;
    case k::Down: step = [b] { b->down(); }; break;
    case k::Up: step = [b] { b->up(); }; break;
    case k::PageDown: step = [b] { b->pageDown(); }; break;
    case k::PageUp: step = [b] { b->pageUp(); }; break;
    case k::CtrlPageDown: step = [b] { b->goBottom(); }; break;
    case k::CtrlPageUp: step = [b] { b->goTop(); }; break;
    default: break;
  }
  if (!step) return false;
  step();
  b->forceStable();
  b->refreshAll();
  return true;
}

void EditedBrowseKey(gui::Browse& browse, int key) {
  namespace k = gui::key;
  auto* col = dynamic_cast<XbpGetColumn*>(browse.getColumn(browse.colPos()));
  if (col && col->active()) {
    // Keys typed while the cell's field was being opened reach the browse: they go to the field
    // behind its focus and first key, so it types them in their order rather than losing them.
    // A Return or an arrow among them too: taken by the column at once, it moved the cursor
    // before the digits ahead of it were typed, and they went to the row below.
    if (col->xbpGet() && col->xbpGet()->isVisible()) {
      gui::PostAppEvent(gui::ev::Keyboard, Value(key), Value(), col->xbpGet());
      return;
    }
    col->keyBoard(key);
    return;
  }
  if (key == k::Return || key == k::AltF4 || (k::IsPrintable(key) && key != k::Esc)) {
    if (col) col->keyBoard(key);
    return;
  }
  browse.navigate(key);
}

XbpGetColumn& XbpGetColumn::killRead() {
  if (!active_) return *this;
  if (xbpGet_) xbpGet_->hide();
  active_ = false;
  ActiveRaw() = nullptr;
  ActiveHolder().reset();
  if (browse_) gui::SetAppFocus(browse_);
  return *this;
}

void XbpGetColumn::Resize(const Value& aOldSize, const Value& aNewSize) {
  if (!active_ || !xbpGet_ || !browse_) {
    gui::BrowseColumn::Resize(aOldSize, aNewSize);
    return;
  }
  xbpGet_->hide();
  gui::BrowseColumn::Resize(aOldSize, aNewSize);
  setPosAndSize(browse_->rowPos());
  xbpGet_->show();
  gui::SetAppFocus(xbpGet_.get());
}

void XbpGetColumn::destroy() {
  if (xbpGet_) {
    xbpGet_->controller = nullptr;
    xbpGet_->destroy();
    xbpGet_.reset();
  }
  active_ = false;
  browse_ = nullptr;
  gui::BrowseColumn::destroy();
}

}  // namespace tamrel
