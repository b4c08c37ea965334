#pragma once
// Window parts: the toolkit the system's dialogs are written in, on Qt Widgets.
//
// A part is made with parent, owner, position and size (lower-left corner in the parent's
// drawing area, y upward), configured through its public members, then `create()`d, which
// builds the Qt widget. Qt input does not act directly: it becomes events on the application
// queue (events.h), and `handleEvent` turns each event into a call of the part's callback
// method (`Keyboard`, `Activate`, `SetInputFocus`…), whose default runs the callback slot of
// the same name (`keyboard`, `activate`, `setInputFocus`…) when it holds a block.
//
// Lifetime: parts are held by shared pointers. `create()` enters the part in its parent's
// child list, which holds it from then on; `destroy()` removes the Qt widget, takes the part
// (and its children) out of the list and drops its waiting events, but the object stays
// valid while anybody holds it.
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/colors.h"
#include "platform/gui/geometry.h"
#include "platform/xbase/value.h"

class QWidget;

namespace tamrel::gui {

class Part;
class Canvas;
using PartPtr = std::shared_ptr<Part>;

// A callback slot: called with the event's two parameters and the part. Code reads it,
// keeps the old block and puts its own in (the field controller does exactly that).
using Slot = std::function<void(const Value& mp1, const Value& mp2, Part* self)>;

// A data link: called with nothing it returns the value; called with a value it stores it
// (and returns it). Browse columns and edit fields reach data only through one.
using DataLink = std::function<Value(const std::optional<Value>& assign)>;

enum class PartKind {
  Desktop, Dialog, DrawingArea, Static, PushButton, Sle, Mle, ComboBox, ListBox, CheckBox,
  RadioButton, TreeView, TabPage, MenuBar, Menu, ScrollBar, Browse, BrowseColumn, Other
};

class Part : public std::enable_shared_from_this<Part> {
 public:
  Part(Part* parent, Part* owner, Point pos, Size size, bool visible = true);
  virtual ~Part();
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;

  virtual PartKind kind() const { return PartKind::Other; }

  // ---- life cycle
  // Builds the Qt widget (under the parent's, which must be created) and enters the part
  // in the parent's child list. Returns false when the parent has no widget.
  virtual bool create();
  // Applies members changed after create (title, frame settings, caption…).
  virtual void configure();
  virtual void destroy();
  bool status() const { return created_; }  // created and not destroyed

  // ---- tree
  Part* parent() const { return parent_; }
  Part* owner() const { return owner_ ? owner_ : parent_; }
  void setParent(Part* parent);
  void setOwner(Part* owner) { owner_ = owner; }
  std::vector<Part*> childList() const;
  // Enter/remove a part in this part's child list (a created dialog is entered by create).
  void addChild(Part* child);
  void delChild(Part* child);
  // The parts that have this one as their owner (dialogs opened over it).
  bool isParentOf(const Part* other) const;  // direct or indirect

  // ---- geometry, lower-left convention
  Point currentPos() const { return pos_; }
  Size currentSize() const;
  virtual void setPos(Point pos);
  virtual void setSize(Size size);
  void setPosAndSize(Point pos, Size size);
  // This part's rectangle in its parent, {x1, y1, x2, y2}.
  Rect rect() const;

  // ---- state
  void show();
  void hide();
  bool isVisible() const;
  void enable();
  void disable();
  bool isEnabled() const;
  void toFront();
  void toBack();

  // ---- presentation
  void setColorFG(int color);
  void setColorBG(int color);
  int colorFG() const { return colorFG_; }
  int colorBG() const { return colorBG_; }
  void setFontCompoundName(const std::string& name);
  // The font in use: the part's own, else the nearest parent's, else "10.Helv".
  std::string fontCompoundName() const;
  std::string toolTipText;
  bool clipChildren = false;   // kept for the dialogs' settings; Qt always clips
  bool clipSiblings = false;

  // ---- data the program keeps with a part
  std::any cargo;
  std::string name;  // the part's name (some parts are found by it later)
  // Focus controls: parts that can hold the input focus carry `tabStop`.
  bool tabStop = false;
  virtual bool hasTabStop() const { return false; }

  // ---- callback slots
  Slot keyboard;          // mp1: key code
  Slot activate;          // push button pressed; check/radio toggled (mp1: new state); menu item
  Slot itemSelected;      // list/combo/tree/browse: item chosen (Return, double click)
  Slot itemMarked;        // list/combo/tree/browse: cursor moved onto an item
  Slot setInputFocus;
  Slot killInputFocus;
  Slot setDisplayFocus;   // the part's window became the active window
  Slot killDisplayFocus;
  Slot close;             // close request (frame's close box, Alt+F4 that reaches a window)
  Slot resize;            // mp1: old size {w, h}, mp2: new size {w, h}
  Slot paint;             // after the part painted itself
  Slot lbDown;            // mp1: {x, y} in the part, lower-left
  Slot lbUp;
  Slot lbDblClick;
  Slot lbClick;           // left button pressed and released over the part
  Slot rbDown;
  Slot rbUp;
  Slot tabActivate;       // a tab page's tab was clicked
  Slot help;
  Slot scroll;            // scroll bar: mp1 {position, command}
  Slot move;              // mp1: old pos, mp2: new pos

  // Drawing hook: called inside the part's painting with a canvas in pixels, origin at the
  // lower-left corner (progress bars, pictures). Call `invalidate()` to repaint.
  std::function<void(Canvas&)> draw;
  void invalidate();

  // ---- events
  // Default behaviour of the queue's events: calls the callback method for the event.
  virtual void handleEvent(int event, const Value& mp1, const Value& mp2);

  // Callback methods (handleEvent calls them; the defaults run the slot of the same name).
  // Keyboard's default runs the slot and then the native handling of the key (typing into an
  // edit, moving in a list); Tab and Shift+Tab move the focus to the next/previous focus part
  // of the window when no keyboard slot is set.
  virtual void Keyboard(int key);
  virtual void Activate(const Value& mp1, const Value& mp2);
  virtual void ItemSelected(const Value& mp1, const Value& mp2);
  virtual void ItemMarked(const Value& mp1, const Value& mp2);
  virtual void SetInputFocus(const Value& mp1, const Value& mp2);
  virtual void KillInputFocus(const Value& mp1, const Value& mp2);
  virtual void SetDisplayFocus(const Value& mp1, const Value& mp2);
  virtual void KillDisplayFocus(const Value& mp1, const Value& mp2);
  virtual void Close(const Value& mp1, const Value& mp2);
  virtual void Resize(const Value& mp1, const Value& mp2);
  virtual void Paint(const Value& mp1, const Value& mp2);
  virtual void LbDown(const Value& mp1, const Value& mp2);
  virtual void LbUp(const Value& mp1, const Value& mp2);
  virtual void LbDblClick(const Value& mp1, const Value& mp2);
  virtual void LbClick(const Value& mp1, const Value& mp2);
  virtual void RbDown(const Value& mp1, const Value& mp2);
  virtual void RbUp(const Value& mp1, const Value& mp2);
  virtual void TabActivate(const Value& mp1, const Value& mp2);
  virtual void Help(const Value& mp1, const Value& mp2);
  virtual void Scroll(const Value& mp1, const Value& mp2);

  // Let the Qt widget handle a key as if it had been typed (no event is queued for it).
  void nativeKeyboard(int key);

  // ---- Qt side
  QWidget* widget() const { return widget_; }
  // The widget in which children's widgets live (a dialog's drawing area, for example).
  virtual QWidget* childHost() const { return widget_; }
  // The part whose Qt widget is a top-level window holding this part (nullptr if none).
  Part* topLevel();
  // The part that a Qt widget belongs to.
  static Part* FromWidget(const QWidget* widget);

 protected:
  // Builds the Qt widget of the part; `parentWidget` is the parent's child host (or nullptr
  // for a top-level window).
  virtual QWidget* createWidget(QWidget* parentWidget) = 0;
  // Called by create after the widget exists (apply members to it).
  virtual void afterCreate() {}
  // Called after destroy dropped the widget.
  virtual void afterDestroy() {}
  // Places the widget from pos_/size_ (converted to Qt's top-left geometry).
  virtual void placeWidget();
  // The height that children are measured up from (the child host's height).
  int childHostHeight() const;
  // Re-places every child after this part's host changed size (keeps lower-left positions).
  void relayoutChildren();

  Part* parent_ = nullptr;
  Part* owner_ = nullptr;
  Point pos_;
  Size size_;
  bool visible_ = true;
  bool enabled_ = true;
  bool created_ = false;
  int colorFG_ = clr::None;
  int colorBG_ = clr::None;
  std::string font_;
  QWidget* widget_ = nullptr;
  std::vector<PartPtr> children_;

  friend class PartEventFilter;
  friend class Dialog;
};

// The desktop: the parent of top-level windows; its size is the desktop's.
Part* AppDesktop();

// Makes a part, held by a shared pointer: `auto b = New<PushButton>(area, nullptr, {10, 10}, {90, 24});`
template <class T, class... Args>
std::shared_ptr<T> New(Args&&... args) {
  return std::make_shared<T>(std::forward<Args>(args)...);
}

}  // namespace tamrel::gui
