#pragma once
// The kinds of window parts the system's dialogs use.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/part.h"

class QListWidgetItem;
class QMenu;

namespace tamrel::gui {

class MenuBar;
class Menu;

// ---------------------------------------------------------------- dialog windows

namespace modal {
inline constexpr int None = 1;         // modeless
inline constexpr int Application = 2;  // every other window of the program is disabled
inline constexpr int System = 3;       // treated as Application
}  // namespace modal

namespace frame {
inline constexpr int Minimized = 1;
inline constexpr int Maximized = 2;
inline constexpr int Normal = 3;
}  // namespace frame

namespace border {
inline constexpr int None = 1;      // no frame at all
inline constexpr int Thin = 2;      // fixed size, thin frame
inline constexpr int Fixed = 3;     // fixed size
inline constexpr int Sizeable = 4;  // the user may resize
}  // namespace border

// The client area of a dialog; children of a dialog are placed in it.
class DrawingArea : public Part {
 public:
  using Part::Part;
  PartKind kind() const override { return PartKind::DrawingArea; }

 protected:
  QWidget* createWidget(QWidget* parentWidget) override;
  void placeWidget() override;
  friend class Dialog;
};

// A dialog window (the main window is one too, with a menu bar). A dialog whose parent is the
// desktop is a top-level window; with another parent it lies inside that part.
class Dialog : public Part {
 public:
  Dialog(Part* parent, Part* owner, Point pos, Size size, bool visible = true);
  ~Dialog() override;
  PartKind kind() const override { return PartKind::Dialog; }

  // Frame settings, read by create and configure.
  std::string title = " ";
  bool taskList = false;       // listed in the task bar (top-level, not a tool window)
  bool moveWithOwner = false;
  int border = border::Sizeable;
  bool titleBar = true;
  bool sysMenu = true;         // the close box
  bool maxButton = true;
  bool minButton = true;
  bool alwaysOnTop = false;
  int icon = 0;                // icon resource number (0: none)

  DrawingArea* drawingArea() const { return drawingArea_.get(); }
  // The menu bar, made on first call.
  MenuBar* menuBar();
  bool hasMenuBar() const { return menuBar_ != nullptr; }

  void setTitle(const std::string& text);
  // 1 modeless, 2 application-modal: disables every other top-level window of the program
  // until the state goes back to 1 or the dialog is destroyed; then the owner gets the focus.
  void setModalState(int state);
  int getModalState() const { return modalState_; }
  int getFrameState() const;
  bool setFrameState(int state);

  bool create() override;
  void configure() override;
  void destroy() override;
  void setSize(Size size) override;
  QWidget* childHost() const override;

 protected:
  QWidget* createWidget(QWidget* parentWidget) override;
  void applyFrame();
  void placeWidget() override;
  void afterCreate() override;

 public:
  // Lays out title strip, menu bar and drawing area inside the dialog (after any resize).
  void layoutFrame();
  // Pixels the frame and title take from the outer size.
  int frameWidth() const;
  int titleHeight() const;

 private:
  void leaveModal();
  // Owned by a part other than the desktop: the window then stays above its owner's window.
  bool owned() const;
  // The shown window this one stays above (nullptr: none).
  QWidget* ownerWindow();
  std::shared_ptr<DrawingArea> drawingArea_;
  std::shared_ptr<MenuBar> menuBar_;
  int modalState_ = modal::None;
  std::vector<QWidget*> disabledByModal_;
  Part* focusBeforeModal_ = nullptr;  // where the focus goes back when the dialog closes
};

// ---------------------------------------------------------------- statics

namespace stat {
inline constexpr int Text = 1;
inline constexpr int GroupBox = 2;
inline constexpr int Icon = 3;
inline constexpr int SysIcon = 4;
inline constexpr int Bitmap = 5;
inline constexpr int FgndRect = 6;
inline constexpr int BgndRect = 7;
inline constexpr int FgndFrame = 8;
inline constexpr int BgndFrame = 9;
inline constexpr int HalftoneRect = 10;
inline constexpr int HalftoneFrame = 11;
inline constexpr int RaisedBox = 12;
inline constexpr int RecessedBox = 13;
inline constexpr int RaisedRect = 14;
inline constexpr int RecessedRect = 15;
inline constexpr int RaisedLine = 16;
inline constexpr int RecessedLine = 17;
}  // namespace stat

// Text layout flags of a static text (added together): left and top are 0.
namespace textopt {
inline constexpr int Left = 0;
inline constexpr int Top = 0;
inline constexpr int Center = 1;
inline constexpr int Right = 2;
inline constexpr int VCenter = 4;
inline constexpr int Bottom = 8;
inline constexpr int WordBreak = 16;
}  // namespace textopt

// Static parts: text, bitmap, boxes, lines, group box. A line is horizontal when the part is
// wider than tall. A CR (13) in a text caption starts a new line.
class Static : public Part {
 public:
  using Part::Part;
  PartKind kind() const override { return PartKind::Static; }

  int type = stat::Text;
  int options = textopt::Left;
  std::string caption;  // text, or the group box's title
  int bitmap = 0;       // resource number for stat::Bitmap / stat::Icon
  // stat::Bitmap drawn at the static's own size (a window's background), not the picture's.
  bool fillBitmap = false;

  void setCaption(const std::string& text);
  void setBitmap(int resourceId);
  void configure() override;

 protected:
  QWidget* createWidget(QWidget* parentWidget) override;
};

// ---------------------------------------------------------------- buttons

class PushButton : public Part {
 public:
  PushButton(Part* parent, Part* owner, Point pos, Size size, bool visible = true);
  PartKind kind() const override { return PartKind::PushButton; }
  bool hasTabStop() const override { return true; }

  std::string caption;  // text face (a `~` marks the access letter)
  int bitmap = 0;       // bitmap face: resource number (takes precedence over the text)
  bool pointerFocus = true;  // clicking gives it the focus

  void setCaption(const std::string& text);
  void setBitmap(int resourceId);
  void configure() override;

 protected:
  QWidget* createWidget(QWidget* parentWidget) override;
};

// Check box and radio button: `activate` gets the new state (true/false) as mp1.
class CheckBox : public Part {
 public:
  CheckBox(Part* parent, Part* owner, Point pos, Size size, bool visible = true);
  PartKind kind() const override { return PartKind::CheckBox; }
  bool hasTabStop() const override { return true; }
  std::string caption;
  bool selection = false;
  void setCaption(const std::string& text);
  void setData(bool checked);
  bool getData() const;

 protected:
  QWidget* createWidget(QWidget* parentWidget) override;
};

// Radio buttons with the same parent form one group: selecting one clears the others.
class RadioButton : public Part {
 public:
  RadioButton(Part* parent, Part* owner, Point pos, Size size, bool visible = true);
  PartKind kind() const override { return PartKind::RadioButton; }
  bool hasTabStop() const override { return true; }
  std::string caption;
  bool selection = false;
  void setCaption(const std::string& text);
  void setData(bool checked);
  bool getData() const;

 protected:
  QWidget* createWidget(QWidget* parentWidget) override;
};

// ---------------------------------------------------------------- edits

// Single-line edit. Positions count characters from 1; a marking is {anchor, moving end},
// end exclusive, so {p, p} is a bare caret at p.
class Sle : public Part {
 public:
  Sle(Part* parent, Part* owner, Point pos, Size size, bool visible = true);
  PartKind kind() const override { return PartKind::Sle; }
  bool hasTabStop() const override { return true; }

  int bufferLength = 32;  // maximum number of characters
  bool editable = true;   // false: read-only
  bool unReadable = false;  // password echo
  int align = textopt::Left;  // Left, Center or Right
  bool autoTab = false;
  bool changed = false;     // set when the user changed the text

  void setData(const std::string& text);
  std::string getData() const;
  std::string editBuffer() const { return getData(); }
  void setMarked(int start, int end);
  std::pair<int, int> queryMarked() const;
  int caretPos() const;        // 1-based
  void setFirstChar(int pos);  // scrolls so that this character is the first shown
  // Clipboard.
  void copyMarked();
  void cutMarked();
  void pasteMarked();
  void delMarked();
  // Undoes the last edit (typing, cut, paste, delete); a second undo redoes it, as the
  // toolkit's single-level undo does. False when there is nothing to undo.
  bool undo();
  void configure() override;

 protected:
  QWidget* createWidget(QWidget* parentWidget) override;
  void afterCreate() override;

 private:
  void noteEdit(const std::string& before);

  std::string text_;
  int anchor_ = 1;
  int moving_ = 1;
  std::string beforeChange_;                // the text before the latest change
  std::optional<std::string> undoText_;     // the text before the last edit; none after setData
};

class Mle : public Part {
 public:
  Mle(Part* parent, Part* owner, Point pos, Size size, bool visible = true);
  PartKind kind() const override { return PartKind::Mle; }
  bool hasTabStop() const override { return true; }

  bool editable = true;
  bool wordWrap = true;
  bool horizScroll = false;
  bool vertScroll = true;
  int bufferLength = 32000;
  bool changed = false;

  void setData(const std::string& text);  // a CR (13) or CR LF is a line break
  // Adds text at the end (a running log) and shows the end.
  void appendData(const std::string& text);
  std::string getData() const;             // lines separated by CR LF
  void configure() override;

 protected:
  QWidget* createWidget(QWidget* parentWidget) override;
  void afterCreate() override;

 private:
  std::string text_;
};

// ---------------------------------------------------------------- lists

namespace combo {
inline constexpr int Simple = 1;
inline constexpr int DropDown = 2;      // editable with a drop-down list
inline constexpr int DropDownList = 3;  // choose only
}  // namespace combo

// Items count from 1; 0 means none.
class ComboBox : public Part {
 public:
  ComboBox(Part* parent, Part* owner, Point pos, Size size, bool visible = true);
  PartKind kind() const override { return PartKind::ComboBox; }
  bool hasTabStop() const override { return true; }

  int type = combo::DropDownList;
  int addItem(const std::string& text);
  void clear();
  int numItems() const { return static_cast<int>(items_.size()); }
  std::string getItem(int index) const;
  void setData(int index);  // select an item
  int getData() const;
  std::string text() const;  // the edit part's text (the selected item's for a list)
  void setText(const std::string& text);

 protected:
  QWidget* createWidget(QWidget* parentWidget) override;
  void afterCreate() override;

 private:
  std::vector<std::string> items_;
  int selected_ = 0;
  std::string text_;
};

namespace mark {
inline constexpr int Single = 1;
inline constexpr int Multiple = 2;
inline constexpr int Extended = 3;
}  // namespace mark

class ListBox : public Part {
 public:
  ListBox(Part* parent, Part* owner, Point pos, Size size, bool visible = true);
  PartKind kind() const override { return PartKind::ListBox; }
  bool hasTabStop() const override { return true; }

  int markMode = mark::Single;
  bool elideItems = false;  // set before create(): a text wider than the list loses its middle to «…», whole in its tooltip
  int addItem(const std::string& text);
  void insItem(int index, const std::string& text);
  void delItem(int index);
  void setItem(int index, const std::string& text);
  void clear();
  int numItems() const { return static_cast<int>(items_.size()); }
  std::string getItem(int index) const;
  void setData(const std::vector<int>& selected);  // the marked items
  std::vector<int> getData() const;
  int current() const;  // the item under the cursor (0: none)
  void setCurrent(int index);
  void setTopItem(int index);

 protected:
  QWidget* createWidget(QWidget* parentWidget) override;
  void afterCreate() override;

 private:
  QListWidgetItem* makeItem(const std::string& text) const;
  std::vector<std::string> items_;
  std::vector<int> selected_;
  int current_ = 0;
};

// Tree view. Items are found by their id, which the item events carry as mp1.
class TreeView : public Part {
 public:
  struct Item {
    int id = 0;
    std::string caption;
    std::any cargo;
    bool expanded = false;
    int parentId = 0;  // 0: top level
  };

  TreeView(Part* parent, Part* owner, Point pos, Size size, bool visible = true);
  PartKind kind() const override { return PartKind::TreeView; }
  bool hasTabStop() const override { return true; }

  bool hasLines = true;
  bool hasButtons = true;

  // Adds an item under `parentId` (0: top level); returns its id.
  int addItem(int parentId, const std::string& caption, std::any cargo = {});
  void delItem(int id);
  void clear();
  Item* item(int id);
  std::vector<int> children(int parentId) const;
  void expand(int id, bool expanded = true);
  void setCurrent(int id);
  int current() const { return current_; }

 protected:
  QWidget* createWidget(QWidget* parentWidget) override;
  void afterCreate() override;

 private:
  std::vector<Item> items_;
  int nextId_ = 1;
  int current_ = 0;
};

// A tab page: a page with its own tab; tab pages of one parent share the area and the one
// brought to the front (`toFront`) shows its page. `tabActivate` runs when its tab is clicked.
class TabPage : public Part {
 public:
  TabPage(Part* parent, Part* owner, Point pos, Size size, bool visible = true);
  PartKind kind() const override { return PartKind::TabPage; }

  std::string caption;
  int preOffset = 0;    // where the tab starts, percent of the width
  int postOffset = 80;  // where the tab ends, percent of the width from the right
  int tabHeight = 24;
  bool minimized = true;

  void setCaption(const std::string& text);
  void maximize();  // shows the page in front
  void minimize();
  QWidget* childHost() const override;

 protected:
  QWidget* createWidget(QWidget* parentWidget) override;
  void afterCreate() override;

 private:
  QWidget* page_ = nullptr;
};

// ---------------------------------------------------------------- menus

// A menu (pop-up or a menu bar's drop-down). Captions mark the access letter with `~`.
// Choosing an item posts an activate event to the menu with the item's number (from 1,
// separators and submenus counted); the item's own block runs with (number, nil, menu), then
// the menu's `itemSelected` slot and its `activate` slot with the same number.
class Menu : public Part {
 public:
  explicit Menu(Part* parent);
  PartKind kind() const override { return PartKind::Menu; }

  std::string title;  // the caption when it is a submenu or a menu bar entry

  int addItem(const std::string& caption, Slot action = {});
  int addSubmenu(Menu* submenu);  // uses the submenu's title
  int addSeparator();
  // Removes item `index` (from 1); the items after it move up.
  void delItem(int index);
  // Inserts before item `index` (1-based; past the end appends); returns the new item's number.
  int insItem(int index, const std::string& caption, Slot action = {});
  void clear();
  int numItems() const { return static_cast<int>(items_.size()); }
  void enableItem(int index, bool enabled = true);
  void checkItem(int index, bool checked = true);
  std::string itemCaption(int index) const;
  // Opens the menu over `part` at `pos` (lower-left in the part) and returns at once;
  // the choice arrives as an event.
  void popUp(Part* part, Point pos);
  // Runs item `index` as if chosen (tests, keyboard shortcuts).
  void chooseItem(int index);

  void Activate(const Value& mp1, const Value& mp2) override;
  QMenu* qmenu() const;
  bool create() override;

 protected:
  QWidget* createWidget(QWidget* parentWidget) override;

 private:
  struct Item {
    std::string caption;
    Slot action;
    Menu* submenu = nullptr;
    bool separator = false;
    bool enabled = true;
    bool checked = false;
  };
  void rebuild();
  std::vector<Item> items_;
  std::vector<std::shared_ptr<Menu>> ownedSubmenus_;
  friend class MenuBar;
};

class MenuBar : public Part {
 public:
  explicit MenuBar(Dialog* window);
  PartKind kind() const override { return PartKind::MenuBar; }
  int addItem(Menu* menu);  // a drop-down, captioned with its title
  int addItem(const std::string& caption, Slot action);
  int numItems() const { return static_cast<int>(items_.size()); }
  Menu* menuAt(int index) const;

 protected:
  QWidget* createWidget(QWidget* parentWidget) override;

 private:
  void rebuild();
  struct Item {
    Menu* menu = nullptr;
    std::string caption;
    Slot action;
  };
  std::vector<Item> items_;
  friend class Dialog;
};

// Closes every open pop-up menu (before work that shows windows of its own).
void CloseOpenPopups();

// Converts `~` access marks to Qt's `&` (and doubles a literal `&`).
std::string AccessCaption(const std::string& caption);

// ---------------------------------------------------------------- scroll bar

class ScrollBar : public Part {
 public:
  ScrollBar(Part* parent, Part* owner, Point pos, Size size, bool visible = true);
  PartKind kind() const override { return PartKind::ScrollBar; }
  bool horizontal = false;  // by default vertical; set before create
  int rangeMin = 0;
  int rangeMax = 100;
  int pageSize = 10;
  void setRange(int min, int max);
  void setData(int position);
  int getData() const;

 protected:
  QWidget* createWidget(QWidget* parentWidget) override;
  void afterCreate() override;

 private:
  int position_ = 0;
};

}  // namespace tamrel::gui
