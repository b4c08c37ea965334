/*
 * Builds the Qt widgets behind the toolkit's parts and keeps each part's own members in step with
 * its widget. A part can be filled before its widget exists: setters store the value in the
 * members and touch the widget when there is one, and createWidget or afterCreate later copies the
 * stored values into it. User input comes back through Qt signals, whose handlers mostly update
 * the members and post an event for the part, so callbacks run from the queue and not inside Qt's
 * signal. Changes made by the program are kept from posting such events, by blocking the widget's
 * signals or by listening to signals that Qt emits for user actions. Positions are measured from
 * the lower-left corner and item numbers start at 1 with 0 for none, so both are converted
 * wherever they meet Qt. Dialogs also lay out their frame, title, menu bar and drawing area, and
 * manage modality, Escape and the return of the focus.
 */
#include "platform/gui/parts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <algorithm>
#include <set>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegion>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyledItemDelegate>
#include <QTextCursor>
#include <QToolButton>
#include <QTreeWidget>

#include "platform/gui/bitmaps.h"
#include "platform/gui/canvas.h"
#include "platform/gui/events.h"
#include "platform/gui/fonts.h"
#include <QWindow>

#include "platform/gui/escape.h"
#include "platform/gui/internal.h"
#include "platform/gui/widgets_internal.h"

namespace tamrel::gui {

namespace detail {
// The Qt event overrides forward to function members that the owning part fills in, so a part can
// paint and lay itself out without a widget class of its own. An unset hook makes the event do
// nothing.
void HookWidget::paintEvent(QPaintEvent*) {
  if (!onPaint) return;
  QPainter p(this);
  onPaint(p);
}
void HookWidget::resizeEvent(QResizeEvent*) {
  if (onResize) onResize();
}
void HookWidget::moveEvent(QMoveEvent*) {
  if (onMove) onMove();
}
void HookWidget::showEvent(QShowEvent*) {
  if (onShow) onShow();
}
}  // namespace detail

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A CR, or CR LF, in the system's texts is a line break.
QString LinesFromSystem(const std::string& s) {
  QString t = Q(s);
  // CR LF has to be replaced first: with the single CR handled before it, "a\r\nb" would become
  // "a\n\nb" and show an empty line.
  t.replace("\r\n", "\n");
  t.replace('\r', '\n');
  return t;
}

void RunDraw(Part* part, QPainter& painter, int height) {
  if (!part->draw) return;
  // The height lets the canvas put its origin at the lower-left corner, and the scale of 1.0 keeps
  // its units at one pixel.
  Canvas canvas(painter, height, 1.0);
  canvas.setFont(part->fontCompoundName());
  part->draw(canvas);
}

// Draws a one-pixel bevel: the top and left edges in one colour, the bottom and right in the
// other, and `raised` decides which is light. The bottom and right lines come second, so they own
// the two corners where the colours meet.
void DrawShadowRect(QPainter& p, const QRect& r, bool raised, const QPalette& pal) {
  QColor light = pal.color(QPalette::Light);
  QColor dark = pal.color(QPalette::Dark);
  // A palette whose light and dark shades are the same would make the bevel vanish, so fixed white
  // and grey take over.
  if (!light.isValid() || light == dark) {
    light = Qt::white;
    dark = QColor(128, 128, 128);
  }
  QColor tl = raised ? light : dark;
  QColor br = raised ? dark : light;
  p.setPen(tl);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(br);
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
}
}  // namespace

// Translates the system's access-key mark `~` into Qt's `&` and doubles a literal `&`, which Qt
// would otherwise take for a mark. "~File" becomes "&File" and "R&D" becomes "R&&D".
std::string AccessCaption(const std::string& caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    const char c = caption[i];
    // A mark before blanks marks the first letter after them: a blank takes no underline.
    if (c == '~' && i + 1 < caption.size() && caption[i + 1] == ' ') {
      // For "~  Open" the two blanks are copied first and the mark is put before the O, giving "
      // &Open". When nothing but blanks follows, the mark is dropped.
      std::size_t j = i + 1;
      while (j < caption.size() && caption[j] == ' ') out += caption[j++];
      if (j < caption.size()) out += '&';
      // `j` stands on the marked letter; stepping back one lets the loop's own increment land on
      // it, so the letter still goes through the normal translation.
      i = j - 1;
      continue;
    }
    if (c == '~') out += '&';
    else if (c == '&') out += "&&";
    else out += c;
  }
  return out;
}

// Hiding one pop-up can make the one below it the active pop-up, as with nested menus, so this
// repeats until none is left. The count bounds the loop in case a pop-up stays active after
// hide().
void CloseOpenPopups() {
  for (int guard = 0; guard < 32; ++guard) {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) return;
    popup->hide();
  }
}

// ---------------------------------------------------------------- drawing area

QWidget* DrawingArea::createWidget(QWidget* parentWidget) {
  auto* w = new detail::HookWidget(parentWidget);
  // The height is read at paint time, not captured, so the lower-left origin stays right after the
  // area was resized.
  w->onPaint = [this, w](QPainter& p) { RunDraw(this, p, w->height()); };
  w->setFocusPolicy(Qt::NoFocus);
  return w;
}

// The area has no position of its own: the dialog gives it whatever the frame, title and menu bar
// leave. So placing it means asking the dialog for a new layout, then putting the children back at
// their distances from the bottom edge.
void DrawingArea::placeWidget() {
  if (auto* d = dynamic_cast<Dialog*>(parent_)) d->layoutFrame();
  relayoutChildren();
}

// ---------------------------------------------------------------- dialog

Dialog::Dialog(Part* parent, Part* owner, Point pos, Size size, bool visible)
    : Part(parent, owner, pos, size, visible) {}

namespace {
std::set<const Part*>& EscapeKeepers();
}

Dialog::~Dialog() {
  // The set holds bare addresses. An entry left behind would make a later dialog that happens to
  // get the same address ignore Escape.
  EscapeKeepers().erase(this);
  if (modalState_ != modal::None) detail::PopModal(this);
}

// The frame and title sizes are part of the dialog's `size_`. For a top-level window they stand in
// for the window manager's decoration, and placeWidget, layoutFrame and the move hook have to use
// the same numbers to convert back and forth.
int Dialog::frameWidth() const { return border == border::None ? 0 : (border == border::Sizeable ? 4 : 3); }
int Dialog::titleHeight() const { return (titleBar && border != border::None) ? 22 : 0; }

// Children live in the drawing area once it exists, so their positions leave out the frame, the
// title and the menu bar. Until then the dialog's own widget is the host.
QWidget* Dialog::childHost() const {
  if (drawingArea_ && drawingArea_->widget()) return drawingArea_->widget();
  return widget_;
}

QWidget* Dialog::createWidget(QWidget* parentWidget) {
  auto* w = new detail::HookWidget(parentWidget);
  // Without a parent widget Qt makes this a real window, and the window manager draws its frame.
  // Otherwise the paint hook and the close box below do that job.
  const bool top = parentWidget == nullptr;
  if (!top) {
    // A dialog inside another part draws its own frame and title strip.
    w->onPaint = [this, w](QPainter& p) {
      QRect r = w->rect().adjusted(0, 0, -1, -1);
      p.fillRect(w->rect(), w->palette().color(QPalette::Window));
      if (frameWidth() > 0) {
        DrawShadowRect(p, r, true, w->palette());
        DrawShadowRect(p, r.adjusted(1, 1, -1, -1), true, w->palette());
      }
      if (titleHeight() > 0) {
        QRect t(frameWidth(), frameWidth(), w->width() - 2 * frameWidth(), titleHeight());
        p.fillRect(t, QColor(0, 0, 128));
        p.setPen(Qt::white);
        QFont f = w->font();
        // The 24 pixels kept free on the right make room for the close box, which layoutFrame
        // makes as wide as the title is high, 22 pixels.
        f.setBold(true);
        // A long title is drawn smaller rather than cut.
        const QRect room = t.adjusted(4, 0, -24, 0);
        const QString text = Q(title);
        // The dialogs' fonts are sized in pixels as often as in points.
        while (QFontMetrics(f).horizontalAdvance(text) > room.width()) {
          // A QFont is sized either in pixels or in points, and pixelSize() is -1 for the latter,
          // so the font is shrunk in the unit it has. The floors of 8 pixels and 6 points end the
          // loop for a title that does not fit even then.
          if (f.pixelSize() > 0) {
            if (f.pixelSize() <= 8) break;
            f.setPixelSize(f.pixelSize() - 1);
          } else {
            if (f.pointSizeF() <= 6) break;
            f.setPointSizeF(f.pointSizeF() - 0.5);
          }
        }
        p.setFont(f);
        p.drawText(room, Qt::AlignVCenter | Qt::AlignLeft, text);
      }
    };
  }
  if (!top) {
    // The close box of the drawn title strip.
    auto* closeBox = new QToolButton(w);
    closeBox->setObjectName("closeBox");
    closeBox->setText(QString::fromUtf8("×"));
    closeBox->setAutoRaise(true);
    closeBox->setFocusPolicy(Qt::NoFocus);
    // White like the title on the navy strip, so that it is seen.
    closeBox->setStyleSheet("QToolButton { color: white; font-weight: bold; border: none; }"
                            " QToolButton:hover { background: #c04040; }");
    // The parameter lets the Close callback tell a click on the close box from a close by Escape,
    // which CloseOnEscape posts with an empty value.
    QObject::connect(closeBox, &QToolButton::clicked,
                     [this]() { PostAppEvent(ev::Close, Value(kCloseBoxClose), Value(), this); });
  }
  w->onResize = [this]() { layoutFrame(); };
  w->onMove = [this, w]() {
    if (w->isWindow() && w->isVisible()) {
      QRect g = w->geometry();
      // This undoes placeWidget's conversion. With a frame of 4, a title of 22, a desktop height
      // of 1080 and a client area at (104, 606) of size 392 x 270, the position is x = 104 - 4 =
      // 100 and y = 1080 - (606 + 270 + 4) = 200.
      pos_ = {g.x() - frameWidth(), DesktopSize().height - (g.y() + g.height() + frameWidth())};
    }
  };
  w->onShow = [this, w]() {
    if (!w->isWindow()) return;
    // A window stays above the window of its owner (the window manager's transient parent),
    // and a modal one comes up focused.
    if (QWidget* above = ownerWindow(); above && above->windowHandle())
      if (QWindow* handle = w->windowHandle()) handle->setTransientParent(above->windowHandle());
    if (modalState_ != modal::None) detail::BringToFront(w);
  };
  w->setFocusPolicy(Qt::ClickFocus);
  return w;
}

// owner() falls back to the parent, so a dialog made without an owner under the desktop counts as
// not owned.
bool Dialog::owned() const {
  const Part* own = owner();
  return own && own != AppDesktop() && own != this;
}

QWidget* Dialog::ownerWindow() {
  // The owner's window, or, while that one is hidden (the report list under an open form), the
  // window it belongs to in turn.
  Part* own = owned() ? owner() : nullptr;
  // Climbs from window to owning window until a visible one is found. The depth limit ends the
  // climb should owners form a circle, and a window whose owner is itself ends it too.
  for (int depth = 0; own && own != AppDesktop() && depth < 64; ++depth) {
    Part* top = own->topLevel();
    if (!top || top == this) return nullptr;
    if (top->widget() && top->widget()->isVisible()) return top->widget();
    own = top->owner() == top ? nullptr : top->owner();
  }
  return nullptr;
}

// Translates the frame members into Qt window flags for a top-level window; an embedded dialog
// draws its frame itself and just needs a repaint. Runs after creation and again from configure().
void Dialog::applyFrame() {
  if (!widget_) return;
  if (widget_->isWindow()) {
    // Qt tells the window manager a transient parent only for a dialog (or tool) window: an
    // owned window is one, so that clicking its owner never buries it.
    Qt::WindowFlags f = owned() ? Qt::Dialog : Qt::Window;
    if (!taskList) f |= Qt::Tool;
    if (border == border::None || !titleBar) {
      f |= Qt::FramelessWindowHint;
    } else {
      // CustomizeWindowHint switches off Qt's default decorations, so the title bar and the
      // buttons appear only as far as they are asked for here.
      f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
      if (sysMenu) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
      if (minButton) f |= Qt::WindowMinimizeButtonHint;
      if (maxButton) f |= Qt::WindowMaximizeButtonHint;
    }
    if (alwaysOnTop) f |= Qt::WindowStaysOnTopHint;
    // setWindowFlags() hides the widget, so a window that was on the screen has to be shown again
    // afterwards.
    bool wasVisible = widget_->isVisible();
    widget_->setWindowFlags(f);
    widget_->setWindowTitle(Q(title));
    if (icon) widget_->setWindowIcon(QIcon(LoadIcon(icon)));
    widget_->setMinimumSize(0, 0);
    if (wasVisible) widget_->show();
  } else {
    widget_->update();
  }
}

void Dialog::afterCreate() {
  applyFrame();
  // The drawing area: a child of the dialog, entered first in its child list.
  drawingArea_ = std::make_shared<DrawingArea>(this, this, Point{0, 0}, Size{0, 0}, true);
  {
    // The area is built by hand here instead of through its create(): its widget goes directly
    // into the dialog's widget, and it is put at the front of the child list, before children
    // added later.
    auto* area = drawingArea_.get();
    area->widget_ = area->createWidget(widget_);
    detail::BindWidget(area->widget_, area);
    area->created_ = true;
    area->widget_->setFont(FontFromCompoundName(area->fontCompoundName()));
    children_.insert(children_.begin(), drawingArea_);
    area->widget_->show();
  }
  // menuBar() may have been called before the dialog had a widget. The bar was then only stored,
  // and its widget is made now that there is a window to hold it.
  if (menuBar_ && !menuBar_->status()) {
    menuBar_->create();
  }
  // This comes last so that the layout it triggers finds both the menu bar and the drawing area.
  placeWidget();
}

bool Dialog::create() {
  if (created_) return true;
  if (!Part::create()) return false;
  return true;
}

void Dialog::configure() {
  applyFrame();
  Part::configure();
}

// Divides the widget among close box, menu bar and drawing area. For an embedded dialog of 300 x
// 200 with a frame of 3 and a title of 22, the inside starts at (3, 25) and is 294 x 172; a menu
// bar 20 high then leaves 294 x 152 from y = 45. For a window the whole widget is inside, since
// the decoration lies around it.
void Dialog::layoutFrame() {
  if (!widget_) return;
  const bool top = widget_->isWindow();
  int x = top ? 0 : frameWidth();
  int y = top ? 0 : frameWidth() + titleHeight();
  int w = widget_->width() - (top ? 0 : 2 * frameWidth());
  int h = widget_->height() - y - (top ? 0 : frameWidth());
  if (auto* closeBox = widget_->findChild<QToolButton*>("closeBox", Qt::FindDirectChildrenOnly)) {
    const bool shown = !top && titleHeight() > 0 && sysMenu;
    closeBox->setVisible(shown);
    if (shown) closeBox->setGeometry(widget_->width() - frameWidth() - titleHeight(), frameWidth(), titleHeight(), titleHeight());
  }
  if (menuBar_ && menuBar_->widget()) {
    int mh = menuBar_->widget()->sizeHint().height();
    menuBar_->widget()->setGeometry(x, y, w, mh);
    y += mh;
    h -= mh;
  }
  if (top) {
    // Notices when the window was resized from outside, by the user or the window manager. After
    // placeWidget the outer size computed here equals `size_`, so the program's own resizing posts
    // no second event from this place.
    Size outer{widget_->width() + 2 * frameWidth(), widget_->height() + 2 * frameWidth() + titleHeight()};
    if (!(outer == size_) && widget_->isVisible()) {
      Size old = size_;
      size_ = outer;
      PostAppEvent(ev::Resize, detail::SizeParam(old), detail::SizeParam(size_), this);
    }
  }
  if (drawingArea_ && drawingArea_->widget()) {
    Size old = drawingArea_->size_;
    drawingArea_->widget()->setGeometry(x, y, std::max(0, w), std::max(0, h));
    drawingArea_->size_ = {std::max(0, w), std::max(0, h)};
    // The children's distances are measured from the bottom, while Qt measures from the top, so a
    // change of height means moving their widgets.
    drawingArea_->relayoutChildren();
    // The first layout starts from a size of 0 x 0 and is not reported; a Resize event is posted
    // for later changes only.
    if (!(old == drawingArea_->size_) && old.width + old.height > 0)
      PostAppEvent(ev::Resize, detail::SizeParam(old), detail::SizeParam(drawingArea_->size_), drawingArea_.get());
  }
}

void Dialog::placeWidget() {
  if (!widget_) return;
  if (widget_->isWindow()) {
    // A window never opens larger than the screen, nor partly off it.
    const Size room = DesktopSize();
    // The size is limited before the position because the position's range depends on it. On a
    // desktop 1920 wide, a window 400 wide asked for x = 1800 is moved to 1520.
    size_.width = std::min(size_.width, room.width);
    size_.height = std::min(size_.height, room.height);
    pos_.x = std::clamp(pos_.x, 0, std::max(0, room.width - size_.width));
    pos_.y = std::clamp(pos_.y, 0, std::max(0, room.height - size_.height));
    int screenH = room.height;
    int fw = frameWidth(), th = titleHeight();
    // Qt's geometry leaves out the decoration and counts from the top. With a desktop height of
    // 1080, a position of (100, 200), a size of 400 x 300, a frame of 4 and a title of 22, the
    // client area is at (104, 606) and is 392 x 270.
    QRect r(pos_.x + fw, screenH - pos_.y - size_.height + fw + th, std::max(1, size_.width - 2 * fw),
            std::max(1, size_.height - 2 * fw - th));
    widget_->setGeometry(r);
  } else if (parent_) {
    widget_->setGeometry(ToQtRect(pos_, size_, parent_->childHostHeight()));
  }
  layoutFrame();
}

void Dialog::setSize(Size size) {
  Size old = size_;
  // `size_` is set before placing, so the layout finds the window already at its recorded size and
  // the Resize event comes from here, with the old and new sizes.
  size_ = size;
  placeWidget();
  if (created_ && !(old == size)) PostAppEvent(ev::Resize, detail::SizeParam(old), detail::SizeParam(size), this);
}

// Makes the bar on first use. In a dialog that already exists it gets its widget at once, and the
// new layout moves the drawing area below it; otherwise afterCreate does this.
MenuBar* Dialog::menuBar() {
  if (!menuBar_) {
    menuBar_ = std::make_shared<MenuBar>(this);
    if (created_) {
      menuBar_->create();
      layoutFrame();
    }
  }
  return menuBar_.get();
}

void Dialog::setTitle(const std::string& text) {
  title = text;
  if (widget_) {
    if (widget_->isWindow()) widget_->setWindowTitle(Q(text));
    widget_->update();
  }
}

// Both modal kinds are treated as application modal. The dialog is pushed on the modal stack only
// on the change from not modal, so asking twice does not enter it twice.
void Dialog::setModalState(int state) {
  if (state == modal::Application || state == modal::System) {
    if (modalState_ == modal::None && created_) {
      Part* f = AppFocus();
      // Only a focus outside this dialog is worth remembering: destroy() uses it to return to
      // where the user was, and a part of this dialog will be gone by then.
      focusBeforeModal_ = (f && f != this && !isParentOf(f)) ? f : nullptr;
      detail::PushModal(this);
    }
    modalState_ = modal::Application;
  } else {
    if (modalState_ != modal::None) detail::PopModal(this);
    modalState_ = modal::None;
  }
}

namespace {
// The dialogs that keep Escape for themselves (every other dialog closes on it).
std::set<const Part*>& EscapeKeepers() {
  static std::set<const Part*> set;
  return set;
}

// Finds the nearest enclosing dialog, so Escape in a dialog embedded in another closes the inner
// one. A dialog that keeps Escape, or has a menu bar, ends the search with nothing; the dialogs
// around it are not tried.
Dialog* EscapeTarget(Part* from) {
  for (Part* p = from; p; p = p->parent()) {
    if (p->kind() != PartKind::Dialog) continue;
    auto* d = static_cast<Dialog*>(p);
    // A window with a menu bar is a main window: Escape never ends the program.
    if (EscapeKeepers().count(d) || d->hasMenuBar()) return nullptr;
    return d;
  }
  return nullptr;
}
}  // namespace

void SetCloseOnEscape(Part* dialog, bool on) {
  if (on) EscapeKeepers().erase(dialog);
  else EscapeKeepers().insert(dialog);
}

// Posts the close request instead of destroying the dialog, so its Close callback still decides.
// The result tells the caller whether a dialog took the key.
bool CloseOnEscape(Part* from) {
  Dialog* d = EscapeTarget(from);
  if (!d) return false;
  PostAppEvent(ev::Close, Value(), Value(), d);
  return true;
}

// Ends modality before the dialog itself goes. Resetting the state also keeps the destructor from
// popping it a second time.
void Dialog::leaveModal() {
  if (modalState_ != modal::None) {
    detail::PopModal(this);
    modalState_ = modal::None;
  }
}

int Dialog::getFrameState() const {
  if (!widget_) return frame::Normal;
  if (widget_->isMinimized()) return frame::Minimized;
  if (widget_->isMaximized()) return frame::Maximized;
  return frame::Normal;
}

bool Dialog::setFrameState(int state) {
  if (!widget_ || !widget_->isWindow()) return false;
  if (state == frame::Minimized) widget_->showMinimized();
  else if (state == frame::Maximized) widget_->showMaximized();
  else widget_->showNormal();
  return true;
}

// Removes the dialog and hands the focus back. What is needed afterwards (the earlier focus, the
// owner, whether the focus was inside) is read before Part::destroy(), which takes the tree apart.
void Dialog::destroy() {
  if (!created_) return;
  const bool wasModal = modalState_ != modal::None;
  Part* before = focusBeforeModal_;
  focusBeforeModal_ = nullptr;
  leaveModal();
  Part* focus = AppFocus();
  const bool heldFocus = focus && (focus == this || isParentOf(focus));
  Part* own = owner();
  // The parent's child list may hold the last reference, and Part::destroy() removes the dialog
  // from it. This pointer keeps the object alive until the method has finished.
  PartPtr keep = weak_from_this().lock();
  if (menuBar_) menuBar_->destroy();
  Part::destroy();
  drawingArea_.reset();
  // The focus goes back to where it was before the dialog took it (a part of the owner's
  // window), else to the owner.
  if (heldFocus || wasModal) {
    Part* ownTop = own ? own->topLevel() : nullptr;
    // `before` is a plain pointer that may have gone stale while the dialog was open, so IsLive
    // has to come before the first use of it. It must also still be created and belong to the
    // owner's window; otherwise the owner gets the focus.
    if (before && detail::IsLive(before) && before->status() && ownTop &&
        (before == ownTop || ownTop->isParentOf(before)))
      SetAppFocus(before);
    else if (own && own != AppDesktop() && own->status())
      SetAppFocus(own);
  }
}

// ---------------------------------------------------------------- static

QWidget* Static::createWidget(QWidget* parentWidget) {
  auto* w = new detail::HookWidget(parentWidget);
  w->setFocusPolicy(Qt::NoFocus);
  w->onPaint = [this, w](QPainter& p) {
    const QRect r = w->rect();
    const QPalette& pal = w->palette();
    // Text is left out because its own branch fills the background, and a group box because it
    // uses the colour only behind its caption, so that it does not paint over the whole rectangle
    // it surrounds.
    if (colorBG_ != clr::None && type != stat::Text && type != stat::GroupBox) p.fillRect(r, ToQColor(colorBG_));
    switch (type) {
      case stat::Text: {
        if (colorBG_ != clr::None) p.fillRect(r, ToQColor(colorBG_));
        int flags = 0;
        flags |= (options & textopt::Center) ? Qt::AlignHCenter : (options & textopt::Right) ? Qt::AlignRight : Qt::AlignLeft;
        flags |= (options & textopt::VCenter) ? Qt::AlignVCenter : (options & textopt::Bottom) ? Qt::AlignBottom : Qt::AlignTop;
        if (options & textopt::WordBreak) flags |= Qt::TextWordWrap;
        p.setPen(colorFG_ != clr::None ? ToQColor(colorFG_) : pal.color(QPalette::WindowText));
        p.setFont(w->font());
        p.drawText(r, flags, LinesFromSystem(caption));
        break;
      }
      case stat::GroupBox: {
        QFontMetrics fm(w->font());
        // The frame's top line runs through the middle of the caption: with a font 16 pixels high
        // it starts at y = 8.
        int top = caption.empty() ? 1 : fm.height() / 2;
        QRect box = r.adjusted(0, top, -1, -1);
        p.setPen(pal.color(QPalette::Dark));
        p.drawRect(box);
        p.setPen(Qt::white);
        // The white rectangle is the dark one moved one pixel right and down, which gives the line
        // an engraved look.
        p.drawRect(box.adjusted(1, 1, 1, 1));
        if (!caption.empty()) {
          QString t = LinesFromSystem(caption);
          // The caption is painted after the frame, on a filled strip 6 pixels wider than the
          // text, so the line is broken with 3 pixels of space on either side.
          QRect tr(8, 0, fm.horizontalAdvance(t) + 6, fm.height());
          p.fillRect(tr, colorBG_ != clr::None ? ToQColor(colorBG_) : pal.color(QPalette::Window));
          p.setPen(colorFG_ != clr::None ? ToQColor(colorFG_) : pal.color(QPalette::WindowText));
          p.setFont(w->font());
          p.drawText(tr, Qt::AlignCenter, t);
        }
        break;
      }
      case stat::Icon: case stat::SysIcon: case stat::Bitmap: {
        if (type == stat::Bitmap && fillBitmap) {
          p.drawPixmap(0, 0, LoadBitmap(bitmap, Size{r.width(), r.height()}));
          break;
        }
        QPixmap pm = type == stat::Bitmap ? LoadBitmap(bitmap) : LoadIcon(bitmap);
        // Drawn from the lower-left corner, at its own size.
        p.drawPixmap(0, r.height() - pm.height(), pm);
        break;
      }
      case stat::FgndRect: p.fillRect(r, pal.color(QPalette::WindowText)); break;
      case stat::BgndRect: p.fillRect(r, pal.color(QPalette::Window)); break;
      case stat::FgndFrame: p.setPen(pal.color(QPalette::WindowText)); p.drawRect(r.adjusted(0, 0, -1, -1)); break;
      case stat::BgndFrame: p.setPen(pal.color(QPalette::Window)); p.drawRect(r.adjusted(0, 0, -1, -1)); break;
      case stat::HalftoneRect: p.fillRect(r, QBrush(pal.color(QPalette::WindowText), Qt::Dense4Pattern)); break;
      case stat::HalftoneFrame:
        p.setPen(QPen(pal.color(QPalette::WindowText), 1, Qt::DotLine));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        break;
      case stat::RaisedBox: case stat::RecessedBox: {
        QRect b = r.adjusted(0, 0, -1, -1);
        bool raised = type == stat::RaisedBox;
        DrawShadowRect(p, b, raised, pal);
        DrawShadowRect(p, b.adjusted(1, 1, -1, -1), raised, pal);
        break;
      }
      case stat::RaisedRect: case stat::RecessedRect:
        DrawShadowRect(p, r.adjusted(0, 0, -1, -1), type == stat::RaisedRect, pal);
        break;
      case stat::RaisedLine: case stat::RecessedLine: {
        bool raised = type == stat::RaisedLine;
        QColor a = raised ? QColor(Qt::white) : QColor(128, 128, 128);
        QColor b = raised ? QColor(128, 128, 128) : QColor(Qt::white);
        // The longer side decides the direction. The line is two pixels thick: at a height of 10
        // the first colour is drawn at y = 4 and the second at y = 5. At a height of 1 both fall
        // on y = 0 and the second one shows.
        if (r.width() >= r.height()) {
          int y = r.height() / 2;
          p.setPen(a); p.drawLine(0, y - 1 < 0 ? 0 : y - 1, r.width(), y - 1 < 0 ? 0 : y - 1);
          p.setPen(b); p.drawLine(0, y, r.width(), y);
        } else {
          int x = r.width() / 2;
          p.setPen(a); p.drawLine(x - 1 < 0 ? 0 : x - 1, 0, x - 1 < 0 ? 0 : x - 1, r.height());
          p.setPen(b); p.drawLine(x, 0, x, r.height());
        }
        break;
      }
      default: break;
    }
    // The part's draw hook runs last, so what it draws lies on top of the standard picture.
    RunDraw(this, p, w->height());
  };
  return w;
}

void Static::setCaption(const std::string& text) {
  caption = text;
  if (widget_) widget_->update();
}

void Static::setBitmap(int resourceId) {
  bitmap = resourceId;
  if (widget_) widget_->update();
}

void Static::configure() {
  Part::configure();
}

// ---------------------------------------------------------------- push button

PushButton::PushButton(Part* parent, Part* owner, Point pos, Size size, bool visible)
    : Part(parent, owner, pos, size, visible) {
  tabStop = true;
}

QWidget* PushButton::createWidget(QWidget* parentWidget) {
  auto* b = new QPushButton(parentWidget);
  // An auto-default button would react to Return on its own and could reserve room for a default
  // frame.
  b->setAutoDefault(false);
  QObject::connect(b, &QPushButton::clicked, [this]() { PostAppEvent(ev::Activate, Value(), Value(), this); });
  // Without `pointerFocus` a click leaves the focus where it is, and the button can still be
  // reached with Tab.
  b->setFocusPolicy(pointerFocus ? Qt::StrongFocus : Qt::TabFocus);
  if (bitmap) {
    QPixmap pm = LoadBitmap(bitmap);
    b->setIcon(QIcon(pm));
    b->setIconSize(pm.size());
  } else {
    b->setText(Q(AccessCaption(caption)));
  }
  return b;
}

void PushButton::setCaption(const std::string& text) {
  caption = text;
  // A button shows either a picture or a text. Clearing the number makes the caption win the next
  // time configure() or createWidget chooses between them.
  bitmap = 0;
  if (auto* b = qobject_cast<QPushButton*>(widget_)) {
    b->setIcon(QIcon());
    b->setText(Q(AccessCaption(text)));
  }
}

void PushButton::setBitmap(int resourceId) {
  bitmap = resourceId;
  if (auto* b = qobject_cast<QPushButton*>(widget_)) {
    QPixmap pm = LoadBitmap(resourceId);
    b->setText(QString());
    b->setIcon(QIcon(pm));
    b->setIconSize(pm.size());
  }
}

void PushButton::configure() {
  if (bitmap) setBitmap(bitmap);
  else setCaption(caption);
  Part::configure();
}

// ---------------------------------------------------------------- check box, radio button

CheckBox::CheckBox(Part* parent, Part* owner, Point pos, Size size, bool visible)
    : Part(parent, owner, pos, size, visible) {
  tabStop = true;
}

QWidget* CheckBox::createWidget(QWidget* parentWidget) {
  auto* b = new QCheckBox(Q(AccessCaption(caption)), parentWidget);
  b->setChecked(selection);
  // `clicked` comes from the user's action and not from setChecked(), so setData() changes the box
  // without posting Activate.
  QObject::connect(b, &QCheckBox::clicked, [this](bool checked) {
    selection = checked;
    PostAppEvent(ev::Activate, Value(checked), Value(), this);
  });
  return b;
}

void CheckBox::setCaption(const std::string& text) {
  caption = text;
  if (auto* b = qobject_cast<QCheckBox*>(widget_)) b->setText(Q(AccessCaption(text)));
}

void CheckBox::setData(bool checked) {
  selection = checked;
  if (auto* b = qobject_cast<QCheckBox*>(widget_)) b->setChecked(checked);
}

bool CheckBox::getData() const { return selection; }

RadioButton::RadioButton(Part* parent, Part* owner, Point pos, Size size, bool visible)
    : Part(parent, owner, pos, size, visible) {
  tabStop = true;
}

QWidget* RadioButton::createWidget(QWidget* parentWidget) {
  auto* b = new QRadioButton(Q(AccessCaption(caption)), parentWidget);
  b->setChecked(selection);
  // Two signals are needed: Qt unchecks the other buttons of a group without a click on them, so
  // `toggled` keeps `selection` right in those, while `clicked` posts Activate for the pressed
  // button alone.
  QObject::connect(b, &QRadioButton::toggled, [this](bool checked) { selection = checked; });
  QObject::connect(b, &QRadioButton::clicked, [this](bool checked) {
    PostAppEvent(ev::Activate, Value(checked), Value(), this);
  });
  return b;
}

void RadioButton::setCaption(const std::string& text) {
  caption = text;
  if (auto* b = qobject_cast<QRadioButton*>(widget_)) b->setText(Q(AccessCaption(text)));
}

void RadioButton::setData(bool checked) {
  selection = checked;
  if (auto* b = qobject_cast<QRadioButton*>(widget_)) b->setChecked(checked);
  // Before the widgets exist Qt cannot enforce that one button of a group is on, so the siblings'
  // members are cleared here. Radio buttons with the same parent form one group.
  if (checked && parent_) {
    for (Part* sib : parent_->childList())
      if (sib != this)
        if (auto* r = dynamic_cast<RadioButton*>(sib)) r->selection = false;
  }
}

bool RadioButton::getData() const { return selection; }

// ---------------------------------------------------------------- single-line edit

Sle::Sle(Part* parent, Part* owner, Point pos, Size size, bool visible)
    : Part(parent, owner, pos, size, visible) {
  tabStop = true;
}

QWidget* Sle::createWidget(QWidget* parentWidget) {
  auto* e = new QLineEdit(parentWidget);
  // textChanged comes first, so it keeps the text the edit started from.
  QObject::connect(e, &QLineEdit::textChanged, [this](const QString& t) {
    beforeChange_ = text_;
    text_ = t.toStdString();
  });
  QObject::connect(e, &QLineEdit::textEdited, [this](const QString& t) {
    text_ = t.toStdString();
    noteEdit(beforeChange_);
  });
  return e;
}

void Sle::noteEdit(const std::string& before) {
  undoText_ = before;
  changed = true;
}

// One level of undo that swaps the two texts, so a second call brings the undone text back. After
// "abc" was typed on to "abcd", the first call shows "abc" and keeps "abcd" for the next.
bool Sle::undo() {
  if (!undoText_) return false;
  const std::string restore = *undoText_;
  undoText_ = getData();
  text_ = restore;
  if (auto* e = qobject_cast<QLineEdit*>(widget_)) {
    const QSignalBlocker block(e);  // not an edit of its own
    e->setText(Q(restore));
  }
  // With the signals blocked, the textChanged handler did not run, so the starting text for the
  // next edit has to be set here.
  beforeChange_ = restore;
  return true;
}

void Sle::afterCreate() { configure(); }

void Sle::configure() {
  if (auto* e = qobject_cast<QLineEdit*>(widget_)) {
    e->setMaxLength(bufferLength > 0 ? bufferLength : 32767);
    e->setReadOnly(!editable);
    // A field that takes no typing looks so: the window's colour, not the white of an edit.
    QPalette pal = e->palette();
    // The colours are taken from the application's palette because the edit's own Base may already
    // have been replaced by an earlier call; a field made editable again gets its normal colour
    // back.
    const QPalette app = QApplication::palette(e);
    pal.setColor(QPalette::Base, app.color(editable ? QPalette::Base : QPalette::Window));
    e->setPalette(pal);
    e->setEchoMode(unReadable ? QLineEdit::Password : QLineEdit::Normal);
    Qt::Alignment a = align == textopt::Right ? Qt::AlignRight : align == textopt::Center ? Qt::AlignHCenter : Qt::AlignLeft;
    e->setAlignment(a | Qt::AlignVCenter);
    // Setting the text moves the cursor to the end, so it is left alone when it is already right.
    if (e->text() != Q(text_)) e->setText(Q(text_));
  }
  Part::configure();
}

void Sle::setData(const std::string& text) {
  QString t = Q(text);
  // The limit is applied to the QString, so it counts characters in Qt's sense and not UTF-8
  // bytes, and a cut does not leave half of an encoded letter.
  if (bufferLength > 0 && t.size() > bufferLength) t.truncate(bufferLength);
  text_ = t.toStdString();
  if (auto* e = qobject_cast<QLineEdit*>(widget_)) e->setText(t);
  // Text put in by the program is the new starting point: the field counts as unchanged, and undo
  // cannot go back to what was there before.
  changed = false;
  undoText_.reset();
}

std::string Sle::getData() const {
  if (auto* e = qobject_cast<QLineEdit*>(widget_)) return e->text().toStdString();
  return text_;
}

// Positions count from 1, and `end` is where the cursor goes, so it may lie before `start`.
// setMarked(5, 2) gives a = 4 and m = 1, a selection of length -3 that covers characters 2 to 4
// with the cursor in front of them. Equal positions just place the cursor.
void Sle::setMarked(int start, int end) {
  anchor_ = start;
  moving_ = end;
  auto* e = qobject_cast<QLineEdit*>(widget_);
  if (!e) return;
  int len = static_cast<int>(e->text().size());
  int a = std::clamp(start - 1, 0, len);
  int m = std::clamp(end - 1, 0, len);
  if (a == m) {
    e->deselect();
    e->setCursorPosition(a);
  } else {
    e->setSelection(a, m - a);
  }
}

std::pair<int, int> Sle::queryMarked() const {
  auto* e = qobject_cast<QLineEdit*>(widget_);
  if (!e) return {anchor_, moving_};
  int cursor = e->cursorPosition();
  if (!e->hasSelectedText()) return {cursor + 1, cursor + 1};
  int s = e->selectionStart();
  int l = static_cast<int>(e->selectedText().size());
  // A cursor at the start of the selection means it was marked backwards, so the larger position
  // is returned first. A selection starting at 1 with length 3 gives {5, 2}, which setMarked()
  // turns back into the same marking.
  if (cursor == s) return {s + l + 1, s + 1};
  return {s + 1, s + l + 1};
}

int Sle::caretPos() const {
  if (auto* e = qobject_cast<QLineEdit*>(widget_)) return e->cursorPosition() + 1;
  return moving_;
}

void Sle::setFirstChar(int pos) {
  auto* e = qobject_cast<QLineEdit*>(widget_);
  if (!e) return;
  // QLineEdit scrolls to keep the cursor visible: visit the end, then the position.
  auto marked = queryMarked();
  e->setCursorPosition(static_cast<int>(e->text().size()));
  e->setCursorPosition(std::max(0, pos - 1));
  setMarked(marked.first, marked.second);
}

void Sle::copyMarked() {
  if (auto* e = qobject_cast<QLineEdit*>(widget_)) e->copy();
}
void Sle::cutMarked() {
  if (auto* e = qobject_cast<QLineEdit*>(widget_)) {
    e->cut();
    changed = true;
  }
}
void Sle::pasteMarked() {
  if (auto* e = qobject_cast<QLineEdit*>(widget_)) {
    e->paste();
    changed = true;
  }
}
void Sle::delMarked() {
  if (auto* e = qobject_cast<QLineEdit*>(widget_)) {
    e->del();
    changed = true;
  }
}

// ---------------------------------------------------------------- multi-line edit

Mle::Mle(Part* parent, Part* owner, Point pos, Size size, bool visible)
    : Part(parent, owner, pos, size, visible) {
  tabStop = true;
}

QWidget* Mle::createWidget(QWidget* parentWidget) {
  auto* e = new QPlainTextEdit(parentWidget);
  QObject::connect(e, &QPlainTextEdit::textChanged, [this, e]() {
    // The focus is what tells the user's typing from text set by the program in a field that is
    // not being edited.
    if (e->hasFocus()) changed = true;
  });
  return e;
}

void Mle::afterCreate() { configure(); }

void Mle::configure() {
  if (auto* e = qobject_cast<QPlainTextEdit*>(widget_)) {
    e->setReadOnly(!editable);
    e->setLineWrapMode(wordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    e->setHorizontalScrollBarPolicy(horizScroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    e->setVerticalScrollBarPolicy(vertScroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    QString t = LinesFromSystem(text_);
    if (e->toPlainText() != t) e->setPlainText(t);
  }
  Part::configure();
}

void Mle::setData(const std::string& text) {
  text_ = text;
  if (auto* e = qobject_cast<QPlainTextEdit*>(widget_)) e->setPlainText(LinesFromSystem(text));
  // This has to follow setPlainText(), since the textChanged handler sets the flag when the field
  // has the focus.
  changed = false;
}

void Mle::appendData(const std::string& text) {
  text_ += text;
  if (auto* e = qobject_cast<QPlainTextEdit*>(widget_)) {
    // A cursor of its own inserts at the end of the document, wherever the user's cursor stands.
    // Then the visible cursor is moved there too, so the newest text is scrolled into view.
    QTextCursor end(e->document());
    end.movePosition(QTextCursor::End);
    end.insertText(LinesFromSystem(text));
    e->moveCursor(QTextCursor::End);
    e->ensureCursorVisible();
  }
}

std::string Mle::getData() const {
  QString t;
  if (auto* e = qobject_cast<QPlainTextEdit*>(widget_)) t = e->toPlainText();
  else t = LinesFromSystem(text_);
  // Line breaks go out as CR LF, whichever form came in: "a\rb" is shown as two lines and returned
  // as "a\r\nb".
  t.replace("\n", "\r\n");
  return t.toStdString();
}

// ---------------------------------------------------------------- combo box

ComboBox::ComboBox(Part* parent, Part* owner, Point pos, Size size, bool visible)
    : Part(parent, owner, pos, size, visible) {
  tabStop = true;
}

QWidget* ComboBox::createWidget(QWidget* parentWidget) {
  auto* c = new QComboBox(parentWidget);
  c->setEditable(type != combo::DropDownList);
  return c;
}

void ComboBox::afterCreate() {
  auto* c = qobject_cast<QComboBox*>(widget_);
  for (const auto& i : items_) c->addItem(Q(i));
  // An index of 0, nothing chosen, becomes Qt's -1. The signals are connected after the filling,
  // so the initial state posts no ItemMarked.
  c->setCurrentIndex(selected_ - 1);
  if (c->isEditable() && !text_.empty()) c->setEditText(Q(text_));
  QObject::connect(c, &QComboBox::currentIndexChanged, [this](int i) {
    // `currentIndexChanged` follows each change of the index and posts ItemMarked; `activated`
    // below stands for a choice by the user, and it also comes when the same item is chosen again.
    selected_ = i + 1;
    PostAppEvent(ev::ItemMarked, Value(i + 1), Value(), this);
  });
  QObject::connect(c, &QComboBox::activated, [this](int i) {
    PostAppEvent(ev::ItemSelected, Value(i + 1), Value(), this);
  });
}

int ComboBox::addItem(const std::string& text) {
  items_.push_back(text);
  if (auto* c = qobject_cast<QComboBox*>(widget_)) {
    QSignalBlocker block(c);
    c->addItem(Q(text));
    // Qt selects the first item by itself when one is added to an empty combo box. Putting the
    // stored index back keeps "nothing chosen" as it was.
    c->setCurrentIndex(selected_ - 1);
  }
  return numItems();
}

void ComboBox::clear() {
  items_.clear();
  selected_ = 0;
  if (auto* c = qobject_cast<QComboBox*>(widget_)) {
    QSignalBlocker block(c);
    c->clear();
  }
}

std::string ComboBox::getItem(int index) const {
  if (index < 1 || index > numItems()) return {};
  return items_[index - 1];
}

void ComboBox::setData(int index) {
  // A number outside the list means no selection. The signals are blocked below, so this sets the
  // member itself and posts no event.
  selected_ = (index >= 1 && index <= numItems()) ? index : 0;
  if (auto* c = qobject_cast<QComboBox*>(widget_)) {
    QSignalBlocker block(c);
    c->setCurrentIndex(selected_ - 1);
  }
}

int ComboBox::getData() const { return selected_; }

std::string ComboBox::text() const {
  if (auto* c = qobject_cast<QComboBox*>(widget_)) return c->currentText().toStdString();
  // Without a widget the chosen item's text is returned, or the free text when nothing is chosen.
  return selected_ ? items_[selected_ - 1] : text_;
}

void ComboBox::setText(const std::string& text) {
  text_ = text;
  if (auto* c = qobject_cast<QComboBox*>(widget_))
    if (c->isEditable()) c->setEditText(Q(text));
}

// ---------------------------------------------------------------- list box

namespace {
// A list view lays its rows out as wide as the widest text, so a long text is cut by the
// viewport and never elided; held to the viewport's width, the row's text ends in «…».
class ViewportWideDelegate : public QStyledItemDelegate {
 public:
  explicit ViewportWideDelegate(QListWidget* view) : QStyledItemDelegate(view), view_(view) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Limiting the row to the viewport's width is what makes the text too wide for its row, and so
    // makes Qt elide it.
    s.setWidth(std::min(s.width(), view_->viewport()->width()));
    return s;
  }

 private:
  QListWidget* view_;
};
}  // namespace

ListBox::ListBox(Part* parent, Part* owner, Point pos, Size size, bool visible)
    : Part(parent, owner, pos, size, visible) {
  tabStop = true;
}

QListWidgetItem* ListBox::makeItem(const std::string& text) const {
  if (!elideItems) return new QListWidgetItem(Q(text));
  // Names padded to their field's width: the blanks at the end would be elided as if cut.
  std::size_t end = text.find_last_not_of(' ');
  const QString shown = Q(end == std::string::npos ? std::string() : text.substr(0, end + 1));
  auto* item = new QListWidgetItem(shown);
  item->setToolTip(shown);
  return item;
}

QWidget* ListBox::createWidget(QWidget* parentWidget) {
  auto* l = new QListWidget(parentWidget);
  l->setSelectionMode(markMode == mark::Single     ? QAbstractItemView::SingleSelection
                      : markMode == mark::Multiple ? QAbstractItemView::MultiSelection
                                                   : QAbstractItemView::ExtendedSelection);
  if (elideItems) {
    // Names of one kind share their start and differ at the end («… (4)», «… (2)»): the middle goes.
    l->setTextElideMode(Qt::ElideMiddle);
    l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows are laid out again when the list changes its width, so the delegate's width limit
    // follows the new viewport.
    l->setResizeMode(QListView::Adjust);
    l->setItemDelegate(new ViewportWideDelegate(l));
  }
  return l;
}

void ListBox::afterCreate() {
  auto* l = qobject_cast<QListWidget*>(widget_);
  {
    QSignalBlocker block(l);
    for (const auto& i : items_) l->addItem(makeItem(i));
    for (int s : selected_)
      if (s >= 1 && s <= numItems()) l->item(s - 1)->setSelected(true);
    // NoUpdate moves the cursor without touching the selection, which was set just above and may
    // differ from the current row.
    if (current_ >= 1) l->setCurrentRow(current_ - 1, QItemSelectionModel::NoUpdate);
  }
  QObject::connect(l, &QListWidget::currentRowChanged, [this](int row) {
    // Qt reports row -1 when there is no current item, which becomes 0 here and in the event.
    current_ = row + 1;
    PostAppEvent(ev::ItemMarked, Value(row + 1), Value(), this);
  });
  QObject::connect(l, &QListWidget::itemSelectionChanged, [this, l]() {
    selected_.clear();
    for (int i = 0; i < l->count(); ++i)
      if (l->item(i)->isSelected()) selected_.push_back(i + 1);
  });
  QObject::connect(l, &QListWidget::itemActivated, [this, l](QListWidgetItem* item) {
    PostAppEvent(ev::ItemSelected, Value(l->row(item) + 1), Value(), this);
  });
}

int ListBox::addItem(const std::string& text) {
  items_.push_back(text);
  if (auto* l = qobject_cast<QListWidget*>(widget_)) {
    QSignalBlocker block(l);
    l->addItem(makeItem(text));
  }
  return numItems();
}

void ListBox::insItem(int index, const std::string& text) {
  // Numbers outside the list are brought to its ends: with three items, 0 inserts at the front and
  // 9 appends as number 4.
  index = std::clamp(index, 1, numItems() + 1);
  items_.insert(items_.begin() + (index - 1), text);
  if (auto* l = qobject_cast<QListWidget*>(widget_)) {
    QSignalBlocker block(l);
    l->insertItem(index - 1, makeItem(text));
  }
}

void ListBox::delItem(int index) {
  if (index < 1 || index > numItems()) return;
  items_.erase(items_.begin() + (index - 1));
  if (auto* l = qobject_cast<QListWidget*>(widget_)) {
    QSignalBlocker block(l);
    delete l->takeItem(index - 1);
  }
}

void ListBox::setItem(int index, const std::string& text) {
  if (index < 1 || index > numItems()) return;
  items_[index - 1] = text;
  if (auto* l = qobject_cast<QListWidget*>(widget_)) {
    l->item(index - 1)->setText(Q(text));
    if (elideItems) l->item(index - 1)->setToolTip(Q(text));
  }
}

void ListBox::clear() {
  items_.clear();
  selected_.clear();
  current_ = 0;
  if (auto* l = qobject_cast<QListWidget*>(widget_)) {
    QSignalBlocker block(l);
    l->clear();
  }
}

std::string ListBox::getItem(int index) const {
  if (index < 1 || index > numItems()) return {};
  return items_[index - 1];
}

void ListBox::setData(const std::vector<int>& selected) {
  selected_.clear();
  for (int s : selected)
    if (s >= 1 && s <= numItems()) selected_.push_back(s);
  if (auto* l = qobject_cast<QListWidget*>(widget_)) {
    QSignalBlocker block(l);
    l->clearSelection();
    for (int s : selected_) l->item(s - 1)->setSelected(true);
  }
}

std::vector<int> ListBox::getData() const { return selected_; }

int ListBox::current() const { return current_; }

void ListBox::setCurrent(int index) {
  current_ = (index >= 1 && index <= numItems()) ? index : 0;
  if (auto* l = qobject_cast<QListWidget*>(widget_)) {
    QSignalBlocker block(l);
    l->setCurrentRow(current_ - 1, QItemSelectionModel::NoUpdate);
  }
}

void ListBox::setTopItem(int index) {
  if (auto* l = qobject_cast<QListWidget*>(widget_))
    if (index >= 1 && index <= numItems()) l->scrollToItem(l->item(index - 1), QAbstractItemView::PositionAtTop);
}

// ---------------------------------------------------------------- tree view

TreeView::TreeView(Part* parent, Part* owner, Point pos, Size size, bool visible)
    : Part(parent, owner, pos, size, visible) {
  tabStop = true;
}

namespace {
// The link between an entry in `items_` and its row in the widget is the id stored in the row's
// user data; this searches the tree for it and returns null when there is none.
QTreeWidgetItem* FindTreeItem(QTreeWidget* t, int id) {
  QTreeWidgetItemIterator it(t);
  while (*it) {
    if ((*it)->data(0, Qt::UserRole).toInt() == id) return *it;
    ++it;
  }
  return nullptr;
}
}  // namespace

QWidget* TreeView::createWidget(QWidget* parentWidget) {
  auto* t = new QTreeWidget(parentWidget);
  t->setHeaderHidden(true);
  t->setRootIsDecorated(hasButtons);
  return t;
}

void TreeView::afterCreate() {
  auto* t = qobject_cast<QTreeWidget*>(widget_);
  {
    QSignalBlocker block(t);
    for (const auto& i : items_) {
      // An entry whose parent has no row yet goes to the top level, so a parent must come before
      // its children in `items_`. addItem() appends, which gives this order when parents are added
      // first.
      QTreeWidgetItem* parentItem = i.parentId ? FindTreeItem(t, i.parentId) : nullptr;
      auto* wi = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(t);
      wi->setText(0, Q(i.caption));
      wi->setData(0, Qt::UserRole, i.id);
    }
    // Expansion is applied in a second pass, when the branches already have their children.
    for (const auto& i : items_)
      if (i.expanded)
        if (auto* wi = FindTreeItem(t, i.id)) wi->setExpanded(true);
  }
  QObject::connect(t, &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem* cur, QTreeWidgetItem*) {
    current_ = cur ? cur->data(0, Qt::UserRole).toInt() : 0;
    // When the current item goes away `current_` becomes 0, but no ItemMarked is posted, as there
    // is no item to name.
    if (cur) PostAppEvent(ev::ItemMarked, Value(current_), Value(), this);
  });
  QObject::connect(t, &QTreeWidget::itemActivated, [this](QTreeWidgetItem* item, int) {
    PostAppEvent(ev::ItemSelected, Value(item->data(0, Qt::UserRole).toInt()), Value(), this);
  });
  QObject::connect(t, &QTreeWidget::itemExpanded, [this](QTreeWidgetItem* item) {
    // The lambda's parameter hides the method of the same name, hence `this->`. Recording the
    // state here lets afterCreate restore it.
    if (auto* i = this->item(item->data(0, Qt::UserRole).toInt())) i->expanded = true;
  });
  QObject::connect(t, &QTreeWidget::itemCollapsed, [this](QTreeWidgetItem* item) {
    if (auto* i = this->item(item->data(0, Qt::UserRole).toInt())) i->expanded = false;
  });
}

int TreeView::addItem(int parentId, const std::string& caption, std::any itemCargo) {
  Item it;
  // Ids are handed out in rising order and clear() does not reset the counter, so an id is not
  // given to a second item of the same tree.
  it.id = nextId_++;
  it.caption = caption;
  it.cargo = std::move(itemCargo);
  it.parentId = parentId;
  items_.push_back(it);
  if (auto* t = qobject_cast<QTreeWidget*>(widget_)) {
    QSignalBlocker block(t);
    QTreeWidgetItem* parentItem = parentId ? FindTreeItem(t, parentId) : nullptr;
    auto* wi = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(t);
    wi->setText(0, Q(caption));
    wi->setData(0, Qt::UserRole, it.id);
  }
  return it.id;
}

void TreeView::delItem(int id) {
  std::vector<int> doomed{id};
  // Collects the whole branch level by level: with 2 under 1 and 3 under 2, deleting 1 grows the
  // list from {1} to {1, 2} to {1, 2, 3}. The loop uses an index because the list grows while it
  // is being walked.
  for (size_t k = 0; k < doomed.size(); ++k)
    for (const auto& i : items_)
      if (i.parentId == doomed[k]) doomed.push_back(i.id);
  std::erase_if(items_, [&](const Item& i) { return std::find(doomed.begin(), doomed.end(), i.id) != doomed.end(); });
  if (auto* t = qobject_cast<QTreeWidget*>(widget_)) {
    QSignalBlocker block(t);
    // Deleting a tree widget item deletes the items below it too, so the branch needs one call.
    // For an unknown id this deletes null, which does nothing.
    delete FindTreeItem(t, id);
  }
  if (std::find(doomed.begin(), doomed.end(), current_) != doomed.end()) current_ = 0;
}

void TreeView::clear() {
  items_.clear();
  current_ = 0;
  if (auto* t = qobject_cast<QTreeWidget*>(widget_)) {
    QSignalBlocker block(t);
    t->clear();
  }
}

// The pointer leads into the vector: adding or deleting items can make it invalid, so it should be
// used at once and not kept. Returns null for an unknown id.
TreeView::Item* TreeView::item(int id) {
  for (auto& i : items_)
    if (i.id == id) return &i;
  return nullptr;
}

std::vector<int> TreeView::children(int parentId) const {
  std::vector<int> out;
  for (const auto& i : items_)
    if (i.parentId == parentId) out.push_back(i.id);
  return out;
}

void TreeView::expand(int id, bool expanded) {
  if (auto* i = item(id)) i->expanded = expanded;
  if (auto* t = qobject_cast<QTreeWidget*>(widget_))
    if (auto* wi = FindTreeItem(t, id)) wi->setExpanded(expanded);
}

void TreeView::setCurrent(int id) {
  current_ = id;
  if (auto* t = qobject_cast<QTreeWidget*>(widget_)) {
    QSignalBlocker block(t);
    if (auto* wi = FindTreeItem(t, id)) t->setCurrentItem(wi);
  }
}

// ---------------------------------------------------------------- tab page

TabPage::TabPage(Part* parent, Part* owner, Point pos, Size size, bool visible)
    : Part(parent, owner, pos, size, visible) {}

QWidget* TabPage::createWidget(QWidget* parentWidget) {
  auto* w = new detail::HookWidget(parentWidget);
  auto* tab = new QToolButton(w);
  tab->setObjectName("tab");
  tab->setText(Q(AccessCaption(caption)));
  tab->setFocusPolicy(Qt::NoFocus);
  QObject::connect(tab, &QToolButton::clicked, [this]() { PostAppEvent(ev::TabActivate, Value(), Value(), this); });
  auto* page = new QFrame(w);
  page->setFrameShape(QFrame::StyledPanel);
  page->setAutoFillBackground(true);
  page_ = page;
  w->onResize = [this, w, tab, page]() {
    int width = w->width();
    // The offsets are percentages of the width. At 200 pixels with 10 before and 60 after, the tab
    // runs from 20 to 80. Offsets that leave no room give a tab 40 pixels wide.
    int x1 = width * preOffset / 100;
    int x2 = width - width * postOffset / 100;
    if (x2 <= x1) x2 = x1 + 40;
    tab->setGeometry(x1, 0, x2 - x1, tabHeight);
    // The page begins one pixel above the tab's lower edge, so the two borders overlap and do not
    // leave a gap.
    page->setGeometry(0, tabHeight - 1, width, std::max(0, w->height() - tabHeight + 1));
    QRegion mask(tab->geometry());
    mask = mask.united(page->geometry());
    // The widget covers the whole strip beside its tab as well. The mask cuts that part out, so
    // the tabs of pages lying underneath can be seen and clicked there.
    w->setMask(mask);
    relayoutChildren();
  };
  return w;
}

void TabPage::afterCreate() {
  if (!minimized) toFront();
}

// Controls on a page are measured from the page's bottom edge, without the tab, so they live in
// the inner frame.
QWidget* TabPage::childHost() const { return page_ ? page_ : widget_; }

void TabPage::setCaption(const std::string& text) {
  caption = text;
  if (widget_)
    if (auto* tab = widget_->findChild<QToolButton*>("tab")) tab->setText(Q(AccessCaption(text)));
}

void TabPage::maximize() {
  minimized = false;
  toFront();
}

void TabPage::minimize() { minimized = true; }

// ---------------------------------------------------------------- menus

Menu::Menu(Part* parent) : Part(parent, parent, {0, 0}, {0, 0}, false) {}

bool Menu::create() {
  if (created_) return true;
  // A menu may be made before its parent part; it then lives as a free pop-up.
  if (parent_ && !parent_->status()) {
    Part* p = parent_;
    // The parent is taken away just for this call, so that Part::create() does not look for a
    // widget the parent does not have yet, and it is put back whether or not the call succeeded.
    parent_ = nullptr;
    bool ok = Part::create();
    parent_ = p;
    return ok;
  }
  return Part::create();
}

QWidget* Menu::createWidget(QWidget* parentWidget) {
  auto* m = new QMenu(parentWidget);
  m->setTitle(Q(AccessCaption(title)));
  // rebuild() finds the QMenu through `widget_`, so it is set here and not left until this method
  // has returned.
  widget_ = m;
  rebuild();
  return m;
}

QMenu* Menu::qmenu() const { return qobject_cast<QMenu*>(widget_); }

// Makes the whole Qt menu anew from `items_` after each change. That keeps the number captured by
// an entry's handler equal to its place in the list, which inserting or deleting would otherwise
// shift.
void Menu::rebuild() {
  QMenu* m = qmenu();
  if (!m) return;
  m->clear();
  for (size_t i = 0; i < items_.size(); ++i) {
    const Item& it = items_[i];
    // Separators count as items: in a menu of Open, a separator and Exit, choosing Exit posts
    // number 3.
    const int index = static_cast<int>(i) + 1;
    if (it.separator) {
      m->addSeparator();
    } else if (it.submenu) {
      // Submenus are created when the menu holding them is built, so they can be added before they
      // have a widget.
      if (!it.submenu->status()) it.submenu->create();
      if (QMenu* sub = it.submenu->qmenu()) {
        sub->setTitle(Q(AccessCaption(it.submenu->title)));
        m->addMenu(sub);
      }
    } else {
      QAction* a = m->addAction(Q(AccessCaption(it.caption)));
      a->setEnabled(it.enabled);
      if (it.checked) {
        a->setCheckable(true);
        a->setChecked(true);
      }
      QObject::connect(a, &QAction::triggered, [this, index]() { PostAppEvent(ev::Activate, Value(index), Value(), this); });
    }
  }
}

int Menu::addItem(const std::string& caption, Slot action) {
  Item it;
  it.caption = caption;
  it.action = std::move(action);
  items_.push_back(std::move(it));
  rebuild();
  return numItems();
}

int Menu::addSubmenu(Menu* submenu) {
  Item it;
  // The item refers to the caller's submenu and rebuild() goes back to it each time, so the
  // submenu has to live as long as it is in this menu.
  it.submenu = submenu;
  it.caption = submenu ? submenu->title : std::string();
  items_.push_back(std::move(it));
  rebuild();
  return numItems();
}

int Menu::addSeparator() {
  Item it;
  it.separator = true;
  items_.push_back(std::move(it));
  rebuild();
  return numItems();
}

void Menu::delItem(int index) {
  if (index < 1 || index > numItems()) return;
  items_.erase(items_.begin() + (index - 1));
  rebuild();
}

int Menu::insItem(int index, const std::string& caption, Slot action) {
  Item it;
  it.caption = caption;
  it.action = std::move(action);
  // The number is limited to the list and its end, and the return value is the place the item
  // really got.
  index = std::clamp(index, 1, numItems() + 1);
  items_.insert(items_.begin() + (index - 1), std::move(it));
  rebuild();
  return index;
}

void Menu::clear() {
  items_.clear();
  rebuild();
}

void Menu::enableItem(int index, bool enabled) {
  if (index < 1 || index > numItems()) return;
  items_[index - 1].enabled = enabled;
  rebuild();
}

void Menu::checkItem(int index, bool checked) {
  if (index < 1 || index > numItems()) return;
  items_[index - 1].checked = checked;
  rebuild();
}

std::string Menu::itemCaption(int index) const {
  if (index < 1 || index > numItems()) return {};
  const Item& it = items_[index - 1];
  // A submenu's title is read from the submenu itself, so a title changed after it was added is
  // what the caller gets.
  return it.submenu ? it.submenu->title : it.caption;
}

void Menu::popUp(Part* part, Point pos) {
  if (!status()) create();
  QMenu* m = qmenu();
  if (!m) return;
  QPoint global(0, 0);
  if (part && part->widget()) {
    QWidget* w = part->widget();
    // The position counts upward from the part's lower edge: in a part 200 high, y = 50 lies 150
    // pixels below the top. Without a part the menu opens at the screen's origin.
    global = w->mapToGlobal(QPoint(pos.x, w->height() - pos.y));
  }
  m->popup(global);
}

// Takes the same way as a click: the event goes through the queue, and Activate checks the number
// and whether the item is enabled.
void Menu::chooseItem(int index) { PostAppEvent(ev::Activate, Value(index), Value(), this); }

void Menu::Activate(const Value& mp1, const Value& mp2) {
  // The item's work runs with no menu left open: an open pop-up keeps the keyboard and the
  // mouse to itself, and a message shown by the item could not be answered.
  CloseOpenPopups();
  int index = static_cast<int>(mp1.num());
  if (index >= 1 && index <= numItems()) {
    // The action is copied before it runs because it may change this menu, and that would destroy
    // the stored one while it is still executing.
    Slot action = items_[index - 1].action;
    if (action && items_[index - 1].enabled) action(mp1, mp2, this);
  }
  // After the item's own action the menu's general callbacks run too, with the item's number in
  // mp1, even when the item has no action.
  Part::ItemSelected(mp1, mp2);
  Part::Activate(mp1, mp2);
}

MenuBar::MenuBar(Dialog* window) : Part(window, window, {0, 0}, {0, 0}, true) {}

QWidget* MenuBar::createWidget(QWidget*) {
  // The bar goes into the dialog's own widget and not into the host passed in, which is the
  // drawing area: layoutFrame() puts it above that area and in the dialog's coordinates.
  QWidget* host = parent_ ? parent_->widget() : nullptr;
  auto* bar = new QMenuBar(host);
  widget_ = bar;
  rebuild();
  return bar;
}

void MenuBar::rebuild() {
  auto* bar = qobject_cast<QMenuBar*>(widget_);
  if (!bar) return;
  bar->clear();
  for (size_t i = 0; i < items_.size(); ++i) {
    Item& it = items_[i];
    const int index = static_cast<int>(i) + 1;
    if (it.menu) {
      if (!it.menu->status()) it.menu->create();
      if (QMenu* m = it.menu->qmenu()) {
        m->setTitle(Q(AccessCaption(it.menu->title)));
        bar->addMenu(m);
      }
    } else {
      QAction* a = bar->addAction(Q(AccessCaption(it.caption)));
      QObject::connect(a, &QAction::triggered, [this, index]() { PostAppEvent(ev::Activate, Value(index), Value(), this); });
    }
  }
  // The height the bar asks for can change with its entries, so the dialog divides its space
  // again.
  if (auto* d = dynamic_cast<Dialog*>(parent_)) d->layoutFrame();
}

int MenuBar::addItem(Menu* menu) {
  Item it;
  it.menu = menu;
  items_.push_back(std::move(it));
  rebuild();
  return numItems();
}

int MenuBar::addItem(const std::string& caption, Slot action) {
  Item it;
  it.caption = caption;
  it.action = std::move(action);
  items_.push_back(std::move(it));
  rebuild();
  return numItems();
}

Menu* MenuBar::menuAt(int index) const {
  if (index < 1 || index > numItems()) return nullptr;
  return items_[index - 1].menu;
}

// ---------------------------------------------------------------- scroll bar

ScrollBar::ScrollBar(Part* parent, Part* owner, Point pos, Size size, bool visible)
    : Part(parent, owner, pos, size, visible) {}

QWidget* ScrollBar::createWidget(QWidget* parentWidget) {
  return new QScrollBar(horizontal ? Qt::Horizontal : Qt::Vertical, parentWidget);
}

void ScrollBar::afterCreate() {
  auto* s = qobject_cast<QScrollBar*>(widget_);
  s->setRange(rangeMin, rangeMax);
  s->setPageStep(pageSize);
  s->setValue(position_);
  QObject::connect(s, &QScrollBar::actionTriggered, [this, s](int action) {
    // The value after the action is known only once the slider moved.
    int pos = s->sliderPosition();
    position_ = pos;
    PostAppEvent(ev::Scroll, Value::Array({Value(pos), Value(action)}), Value(), this);
  });
}

void ScrollBar::setRange(int min, int max) {
  rangeMin = min;
  rangeMax = max;
  if (auto* s = qobject_cast<QScrollBar*>(widget_)) s->setRange(min, max);
}

void ScrollBar::setData(int position) {
  position_ = position;
  if (auto* s = qobject_cast<QScrollBar*>(widget_)) {
    // Blocking the signals keeps a position set by the program from being reported by the widget
    // as a change.
    QSignalBlocker block(s);
    s->setValue(position);
  }
}

int ScrollBar::getData() const { return position_; }

}  // namespace tamrel::gui
