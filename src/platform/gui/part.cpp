/*
 * Runs the life of a part: a node in a parent and child tree, paired with a Qt widget that exists
 * from create() to destroy(). Position, font, colours and flags are kept in the part, so they can
 * be set before the widget exists and are applied when it is made. Events reach handleEvent(),
 * which calls the method for the event, and that runs the program's slot. A set of live parts lets
 * a pointer stored on a widget be checked before use.
 */
#include "platform/gui/part.h"

#include <QAbstractButton>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <unordered_set>

#include "platform/gui/canvas.h"
#include "platform/gui/events.h"
#include "platform/gui/fonts.h"
#include "platform/gui/internal.h"
#include "platform/gui/keys.h"

namespace tamrel::gui {

namespace {
const char* kPartProperty = "tamrel_part";

// Holds addresses without owning them. The set is built on first use, so a part constructed during
// static initialization can already register.
std::unordered_set<const Part*>& Live() {
  static std::unordered_set<const Part*> live;
  return live;
}

// The root that stands for the screen. It has no widget and counts as created from the start, so
// create() returns at once and never asks for one.
class DesktopPart : public Part {
 public:
  DesktopPart() : Part(nullptr, nullptr, {0, 0}, {0, 0}, true) { created_ = true; }
  PartKind kind() const override { return PartKind::Desktop; }

 protected:
  QWidget* createWidget(QWidget*) override { return nullptr; }
};
}  // namespace

namespace detail {
// The pointer is stored as a plain number and owns nothing. Whoever deletes the widget clears the
// property first.
void BindWidget(QWidget* widget, Part* part) {
  widget->setProperty(kPartProperty, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(part)));
}
// Compares the address without reading through it, so it can be asked about a part that is already
// gone.
bool IsLive(const Part* part) { return part && Live().count(part) > 0; }
void RegisterPart(Part* part) { Live().insert(part); }
void UnregisterPart(Part* part) { Live().erase(part); }
// Counts pixels from 0 at the bottom row: in a widget 100 high, Qt's y 99 gives 0 and y 0 gives
// 99.
Value PosParam(QWidget* widget, int qx, int qy) {
  int h = widget ? widget->height() : 0;
  return Value::Array({Value(qx), Value(h - 1 - qy)});
}
Value SizeParam(Size size) { return Value::Array({Value(size.width), Value(size.height)}); }
}  // namespace detail

Part* AppDesktop() {
  static DesktopPart* desktop = new DesktopPart();
  return desktop;
}

// The parent's child list is not touched here; create() enters the part there.
Part::Part(Part* parent, Part* owner, Point pos, Size size, bool visible)
    : parent_(parent), owner_(owner), pos_(pos), size_(size), visible_(visible) {
  detail::RegisterPart(this);
}

// Unregistering comes first, so IsLive() already answers false while the children and the widget
// are taken down.
Part::~Part() {
  detail::UnregisterPart(this);
  detail::ForgetPart(this);
  // Children that live on elsewhere must not keep widgets that go with ours.
  auto kids = children_;
  // Walks a copy, because destroy() ends with delChild() on the parent and would erase from the
  // list under the loop. Children that are windows of their own keep their widgets.
  for (auto& c : kids) {
    if (c->widget_ && !c->widget_->isWindow()) {
      QWidget* cw = c->widget_;
      c->destroy();
      (void)cw;
    }
  }
  children_.clear();
  if (widget_) {
    QWidget* w = widget_;
    widget_ = nullptr;
    w->setProperty(kPartProperty, QVariant());
    delete w;
  }
}

Part* Part::FromWidget(const QWidget* widget) {
  // Only within one window: a message box or a combo box's drop-down owned by a part's window
  // is not that part.
  for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
    // Inner widgets without the mark are passed over on the way up. The first mark decides: if its
    // part is gone the answer is null, and no outer part is tried.
    QVariant v = w->property(kPartProperty);
    if (v.isValid()) {
      auto* p = reinterpret_cast<Part*>(v.value<quintptr>());
      if (detail::IsLive(p)) return p;
      return nullptr;
    }
  }
  return nullptr;
}

// Builds the widget and applies what was stored before. Calling it again is harmless, and false
// means that the parent isn't ready or no widget was made.
bool Part::create() {
  if (created_) return true;
  detail::InstallInputFilter();
  QWidget* host = nullptr;
  if (parent_ && parent_ != AppDesktop()) {
    if (!parent_->status()) return false;
    host = parent_->childHost();
    if (!host) return false;
  }
  widget_ = createWidget(host);
  if (!widget_) return false;
  detail::BindWidget(widget_, this);
  created_ = true;
  // A part can be in the list already through addChild(), and a second entry must not be made.
  if (parent_) {
    Part* p = parent_;
    auto it = std::find_if(p->children_.begin(), p->children_.end(),
                           [&](const PartPtr& c) { return c.get() == this; });
    if (it == p->children_.end()) {
      PartPtr self = weak_from_this().lock();
      // A part that no shared pointer owns gets one with an empty deleter, so the list can hold it
      // without ever deleting it.
      if (!self) self = PartPtr(this, [](Part*) {});
      p->children_.push_back(self);
    }
  }
  widget_->setFont(FontFromCompoundName(fontCompoundName()));
  // Colours set before the widget existed were only stored. The setters run again now that there
  // is a palette to change.
  if (colorFG_ != clr::None || colorBG_ != clr::None) {
    int fg = colorFG_, bg = colorBG_;
    colorFG_ = colorBG_ = clr::None;
    if (fg != clr::None) setColorFG(fg);
    if (bg != clr::None) setColorBG(bg);
  }
  if (!toolTipText.empty()) widget_->setToolTip(QString::fromStdString(toolTipText));
  widget_->setEnabled(enabled_);
  placeWidget();
  afterCreate();
  // The explicit hide() matters: Qt shows a child together with its parent unless the child was
  // hidden by name.
  if (visible_) widget_->show();
  else widget_->hide();
  return true;
}

// Applies tip, font and place again after their fields have changed; without a widget there is
// nothing to do, since create() reads the same fields.
void Part::configure() {
  if (!widget_) return;
  if (!toolTipText.empty()) widget_->setToolTip(QString::fromStdString(toolTipText));
  widget_->setFont(FontFromCompoundName(fontCompoundName()));
  placeWidget();
  widget_->update();
}

void Part::destroy() {
  if (!created_) return;
  // Children first: their widgets go with ours, but their parts must know.
  auto kids = children_;
  // Each child removes itself from children_ in its own destroy(), hence the loop over a copy.
  for (auto& c : kids) c->destroy();
  // Cleared before any teardown of the widget, so a nested destroy() call returns at its first
  // line.
  created_ = false;
  detail::ForgetPart(this);
  if (widget_) {
    // Deleted now: no Qt event may reach a widget whose part is gone. Part code never runs
    // inside Qt's delivery to its own widget (input goes through the queue), so this is safe.
    QWidget* w = widget_;
    widget_ = nullptr;
    w->setProperty(kPartProperty, QVariant());
    w->hide();
    delete w;
  }
  // Runs with widget_ already null. parent_ stays set, so a later create() can attach the part
  // again.
  afterDestroy();
  // The parent's list may hold the last reference, and delChild() drops it. This must therefore be
  // taken before that call.
  PartPtr keep = weak_from_this().lock();  // stay alive until we leave this function
  if (parent_) parent_->delChild(this);
}

void Part::setParent(Part* parent) {
  if (parent == parent_) return;
  // Taken before delChild(), which may release the last reference to this part.
  PartPtr self = weak_from_this().lock();
  if (parent_) parent_->delChild(this);
  parent_ = parent;
  // A part not yet created just remembers its new parent; create() makes the list entry later.
  if (created_ && parent_) {
    if (!self) self = PartPtr(this, [](Part*) {});
    parent_->children_.push_back(self);
    if (widget_) {
      // Qt hides a widget when its parent changes, so it is shown again below. It is also placed
      // anew, since its Qt y depends on the new parent's height.
      widget_->setParent(parent_ == AppDesktop() ? nullptr : parent_->childHost());
      placeWidget();
      if (visible_) widget_->show();
    }
  }
}

// A snapshot: the caller may change the child list while walking it, but the bare pointers keep no
// part alive.
std::vector<Part*> Part::childList() const {
  std::vector<Part*> out;
  out.reserve(children_.size());
  for (const auto& c : children_) out.push_back(c.get());
  return out;
}

// Null and repeated children are ignored. The child's own parent_ is left as it is.
void Part::addChild(Part* child) {
  if (!child) return;
  for (const auto& c : children_)
    if (c.get() == child) return;
  PartPtr p = child->weak_from_this().lock();
  if (!p) p = PartPtr(child, [](Part*) {});
  children_.push_back(p);
}

void Part::delChild(Part* child) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [&](const PartPtr& c) { return c.get() == child; });
  if (it != children_.end()) children_.erase(it);
}

// True for an ancestor at any depth; a part is not its own parent.
bool Part::isParentOf(const Part* other) const {
  for (const Part* p = other ? other->parent_ : nullptr; p; p = p->parent_)
    if (p == this) return true;
  return false;
}

Size Part::currentSize() const {
  // The desktop's stored size stays 0 x 0, so the real one is asked for at each call.
  if (kind() == PartKind::Desktop) return DesktopSize();
  return size_;
}

void Part::setPos(Point pos) {
  Point old = pos_;
  pos_ = pos;
  if (widget_) placeWidget();
  // Queued, not run here, and only for a real change to a created part. SizeParam() serves as a
  // plain pair of numbers, here x and y.
  if (created_ && !(old == pos)) PostAppEvent(ev::Move, detail::SizeParam({old.x, old.y}), detail::SizeParam({pos.x, pos.y}), this);
}

void Part::setSize(Size size) {
  Size old = size_;
  size_ = size;
  if (widget_) placeWidget();
  if (created_ && !(old == size)) PostAppEvent(ev::Resize, detail::SizeParam(old), detail::SizeParam(size), this);
}

void Part::setPosAndSize(Point pos, Size size) {
  setPos(pos);
  setSize(size);
}

// The upper-right corner lies just outside the part: position (10, 30) and size 100 x 20 give {10,
// 30, 110, 50}.
Rect Part::rect() const { return Rect{pos_.x, pos_.y, pos_.x + size_.width, pos_.y + size_.height}; }

// The height against which the children's y is turned over. Before there is a host widget, the
// stored height stands in.
int Part::childHostHeight() const {
  if (kind() == PartKind::Desktop) return DesktopSize().height;
  QWidget* host = childHost();
  return host ? host->height() : size_.height;
}

void Part::placeWidget() {
  if (!widget_) return;
  if (kind() == PartKind::Menu || kind() == PartKind::MenuBar) return;
  // Windows are measured from the bottom of the desktop, other parts from the bottom of their
  // parent's host.
  if (!parent_ || parent_ == AppDesktop() || widget_->isWindow()) {
    int screenH = DesktopSize().height;
    widget_->setGeometry(ToQtRect(pos_, size_, screenH));
  } else {
    widget_->setGeometry(ToQtRect(pos_, size_, parent_->childHostHeight()));
  }
  // The children's Qt positions depend on this part's height. With the host growing from 200 to
  // 300, a child at y 30 and 20 high moves from Qt y 150 to 250, though its own position is
  // unchanged.
  relayoutChildren();
}

void Part::relayoutChildren() {
  for (auto& c : children_)
    if (c->widget_ && !c->widget_->isWindow()) c->placeWidget();
}

void Part::show() {
  visible_ = true;
  if (widget_) widget_->show();
}

void Part::hide() {
  visible_ = false;
  if (widget_) widget_->hide();
}

// Both are needed: visible_ is the part's own wish, while Qt also reports false when a parent is
// hidden.
bool Part::isVisible() const {
  if (!widget_) return false;
  return visible_ && widget_->isVisible();
}

void Part::enable() {
  enabled_ = true;
  if (widget_) widget_->setEnabled(true);
}

void Part::disable() {
  enabled_ = false;
  if (widget_) widget_->setEnabled(false);
}

// The part's own flag. A widget that Qt disabled through its parent still gives true here, which
// is why CollectFocusParts() asks the widget too.
bool Part::isEnabled() const { return enabled_; }

void Part::toFront() {
  if (!widget_) return;
  if (widget_->isWindow()) {
    // The offscreen platform (tests) stacks no windows.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) widget_->raise();
    widget_->activateWindow();
  } else {
    widget_->raise();
  }
}

void Part::toBack() {
  if (widget_) widget_->lower();
}

void Part::setColorFG(int color) {
  colorFG_ = color;
  // None is stored but changes nothing on the widget, which keeps its palette.
  if (!widget_ || color == clr::None) return;
  QPalette pal = widget_->palette();
  QColor c = ToQColor(color);
  // Labels, entry fields and buttons each draw their text with a different palette role, so all
  // three are set.
  pal.setColor(QPalette::WindowText, c);
  pal.setColor(QPalette::Text, c);
  pal.setColor(QPalette::ButtonText, c);
  widget_->setPalette(pal);
  widget_->update();
}

void Part::setColorBG(int color) {
  colorBG_ = color;
  if (!widget_ || color == clr::None) return;
  QPalette pal = widget_->palette();
  QColor c = ToQColor(color);
  pal.setColor(QPalette::Window, c);
  pal.setColor(QPalette::Base, c);
  pal.setColor(QPalette::Button, c);
  widget_->setPalette(pal);
  // Without this, Qt would not fill a plain child widget with its own background colour.
  widget_->setAutoFillBackground(true);
  widget_->update();
}

void Part::setFontCompoundName(const std::string& fontName) {
  font_ = fontName;
  if (widget_) {
    widget_->setFont(FontFromCompoundName(fontCompoundName()));
    widget_->update();
  }
}

// The nearest part up the tree with a font of its own decides, so one name set on a dialog serves
// all its parts that set none.
std::string Part::fontCompoundName() const {
  for (const Part* p = this; p; p = p->parent_)
    if (!p->font_.empty()) return p->font_;
  return "10.Helv";
}

void Part::invalidate() {
  if (widget_) widget_->update();
}

// The nearest window, starting with the part itself; null while no widget in the chain is a
// window.
Part* Part::topLevel() {
  for (Part* p = this; p; p = p->parent_)
    if (p->widget_ && p->widget_->isWindow()) return p;
  return nullptr;
}

void Part::nativeKeyboard(int code) {
  if (!widget_) return;
  QtKey k = QtKeyFromCode(code);
  if (k.key == 0 && k.text == 0) return;
  QString text;
  if (k.text) {
    char32_t t = k.text;
    text = QString::fromUcs4(&t, 1);
  } else if (k.key == Qt::Key_Return) {
    text = "\r";
  } else if (k.key == Qt::Key_Tab) {
    text = "\t";
  }
  QWidget* target = widget_;
  // The key goes to the inner widget that really has the focus, if it lies within this part;
  // otherwise to the focus proxy, or to the part's own widget.
  if (QWidget* fw = QApplication::focusWidget(); fw && (fw == widget_ || widget_->isAncestorOf(fw))) target = fw;
  else if (widget_->focusProxy()) target = widget_->focusProxy();
  // Qt's buttons move the focus on arrow keys; focus moves belong to the part's own handler
  // (the edit controller), so a second, native move would skip a control.
  const bool arrow = k.key == Qt::Key_Up || k.key == Qt::Key_Down || k.key == Qt::Key_Left ||
                     k.key == Qt::Key_Right;
  if (arrow && qobject_cast<QAbstractButton*>(target)) return;
  QKeyEvent press(QEvent::KeyPress, k.key, Qt::KeyboardModifiers(k.modifiers), text);
  QKeyEvent release(QEvent::KeyRelease, k.key, Qt::KeyboardModifiers(k.modifiers), text);
  // Set around both events, so that code asking NativeDelivery() can tell this key from the user's
  // own input.
  detail::SetNativeDelivery(true);
  QCoreApplication::sendEvent(target, &press);
  QCoreApplication::sendEvent(target, &release);
  detail::SetNativeDelivery(false);
}

// ---------------------------------------------------------------- events

void Part::handleEvent(int event, const Value& mp1, const Value& mp2) {
  // Numbers without a case, such as Motion, RowChange or the program's User events, do nothing
  // here.
  switch (event) {
    case ev::Keyboard: Keyboard(static_cast<int>(mp1.num())); break;
    case ev::Activate: Activate(mp1, mp2); break;
    case ev::ItemSelected: ItemSelected(mp1, mp2); break;
    case ev::ItemMarked: ItemMarked(mp1, mp2); break;
    case ev::SetInputFocus: SetInputFocus(mp1, mp2); break;
    case ev::KillInputFocus: KillInputFocus(mp1, mp2); break;
    case ev::SetDisplayFocus: SetDisplayFocus(mp1, mp2); break;
    case ev::KillDisplayFocus: KillDisplayFocus(mp1, mp2); break;
    case ev::Close: Close(mp1, mp2); break;
    case ev::Resize: Resize(mp1, mp2); break;
    case ev::Paint: Paint(mp1, mp2); break;
    case ev::LbDown: LbDown(mp1, mp2); break;
    case ev::LbUp: LbUp(mp1, mp2); break;
    case ev::LbDblClick: LbDblClick(mp1, mp2); break;
    case ev::LbClick: LbClick(mp1, mp2); break;
    case ev::RbDown: RbDown(mp1, mp2); break;
    case ev::RbUp: RbUp(mp1, mp2); break;
    case ev::TabActivate: TabActivate(mp1, mp2); break;
    case ev::Help: Help(mp1, mp2); break;
    case ev::Scroll: Scroll(mp1, mp2); break;
    // Move has no method of its own; its slot is called directly.
    case ev::Move:
      if (move) move(mp1, mp2, this);
      break;
    default: break;
  }
}

namespace {
// The focus parts of the window that holds `from`, in creation order (depth first).
void CollectFocusParts(Part* p, std::vector<Part*>& out) {
  for (Part* c : p->childList()) {
    // Enabled as Qt has it too: a modal dialog drawn in a window disables what lies beside it.
    const bool enabled = c->isEnabled() && (!c->widget() || c->widget()->isEnabled());
    if (c->hasTabStop() && c->tabStop && c->isVisible() && enabled) out.push_back(c);
    // A child window can be a stop itself, but its contents are left out, as Tab moves among them
    // separately.
    if (c->widget() && c->widget()->isWindow()) continue;
    CollectFocusParts(c, out);
  }
}
}  // namespace

// The slot sees the key first, and the default handling still follows it. Tab is the exception:
// with a slot set, moving the focus is left to the slot.
void Part::Keyboard(int key) {
  if (keyboard) {
    Slot block = keyboard;  // the block may replace the slot while it runs
    block(Value(key), Value(), this);
  } else if (key == key::Tab || key == key::ShiftTab) {
    // Through the parts of the innermost dialog: a dialog drawn inside the main window keeps
    // Tab among its own fields and buttons, as a window of its own does.
    Part* top = nullptr;
    for (Part* p = parent_; p && !top; p = p->parent_)
      if (p->kind() == PartKind::Dialog) top = p;
    if (!top) top = topLevel();
    if (!top) return;
    std::vector<Part*> list;
    CollectFocusParts(top, list);
    if (list.empty()) return;
    auto it = std::find(list.begin(), list.end(), this);
    long i = it == list.end() ? -1 : it - list.begin();
    long n = static_cast<long>(list.size());
    // Wraps at both ends. With three parts, Tab goes from 2 to 0 and Shift+Tab from 0 to 2; a part
    // not in the list has i = -1 and goes to 0 or 2.
    long next = key == key::Tab ? (i + 1) % n : (i <= 0 ? n - 1 : i - 1);
    SetAppFocus(list[next]);
    return;
  }
  if (key == key::Tab || key == key::ShiftTab) return;
  // A true result means the key is used up, so the widget must not get it as well.
  if (key == key::Esc && CloseOnEscape(this)) return;
  nativeKeyboard(key);
}

// The body shared by the simple event methods: an empty slot ignores the event, otherwise it gets
// both parameters and the part. Calling a copy keeps the block alive if it assigns its own slot
// while running.
#define TAMREL_SLOT_METHOD(Method, slotName) \
  void Part::Method(const Value& mp1, const Value& mp2) { \
    if (slotName) { \
      Slot block = slotName; \
      block(mp1, mp2, this); \
    } \
  }
// Keyboard() is written out above instead, because Tab, Esc and native delivery follow its slot.
TAMREL_SLOT_METHOD(Activate, activate)
TAMREL_SLOT_METHOD(ItemSelected, itemSelected)
TAMREL_SLOT_METHOD(ItemMarked, itemMarked)
TAMREL_SLOT_METHOD(SetInputFocus, setInputFocus)
TAMREL_SLOT_METHOD(KillInputFocus, killInputFocus)
TAMREL_SLOT_METHOD(SetDisplayFocus, setDisplayFocus)
TAMREL_SLOT_METHOD(KillDisplayFocus, killDisplayFocus)
TAMREL_SLOT_METHOD(Close, close)
TAMREL_SLOT_METHOD(Resize, resize)
TAMREL_SLOT_METHOD(Paint, paint)
TAMREL_SLOT_METHOD(LbDown, lbDown)
TAMREL_SLOT_METHOD(LbUp, lbUp)
TAMREL_SLOT_METHOD(LbDblClick, lbDblClick)
TAMREL_SLOT_METHOD(LbClick, lbClick)
TAMREL_SLOT_METHOD(RbDown, rbDown)
TAMREL_SLOT_METHOD(RbUp, rbUp)
TAMREL_SLOT_METHOD(TabActivate, tabActivate)
TAMREL_SLOT_METHOD(Help, help)
TAMREL_SLOT_METHOD(Scroll, scroll)
#undef TAMREL_SLOT_METHOD

}  // namespace tamrel::gui
