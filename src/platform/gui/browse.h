#pragma once
// The browse: a view of rows driven by skipping through a navigation source (a work area or
// an array). It never loads the whole source: it reads only the rows it shows, by skipping
// one row at a time, and keeps the source standing on the cursor row when stable.
//
// A column is a part of its own with three child parts — heading, data area, footing — laid
// over the browse's grid, so labels can sit on a heading and an edit field over a cell.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/part.h"

namespace tamrel::gui {

class Browse;
class BrowseColumn;

// The cells of one column between its heading and footing. Row positions count visible rows
// from 1 (the top row).
class BrowseArea : public Part {
 public:
  BrowseArea(BrowseColumn* column, int role);
  PartKind kind() const override { return PartKind::Other; }
  // The corners of a cell of the data area, in the area (lower-left convention).
  Rect cellRect(int rowPos) const;
  // The row position at a point of the data area (0 when outside the rows).
  int cellFromPos(Point pos) const;
  // Colours of one cell until the row is read again (clr::None: the column's colours).
  void setCellColor(int rowPos, int fg, int bg);
  BrowseColumn* column() const { return column_; }
  int role() const { return role_; }  // 0 heading, 1 data, 2 footing
  // Runs the `lbDown` slot, then (data area) moves the browse's cursor to the pressed cell.
  void LbDown(const Value& mp1, const Value& mp2) override;
  void LbDblClick(const Value& mp1, const Value& mp2) override;

 protected:
  QWidget* createWidget(QWidget* parentWidget) override;

 private:
  BrowseColumn* column_;
  int role_;
};

class BrowseColumn : public Part {
 public:
  // `parent` is the browse (or nullptr; addColumn sets it).
  explicit BrowseColumn(Part* parent = nullptr, Part* owner = nullptr, Point pos = {},
                        Size size = {}, bool visible = true);
  PartKind kind() const override { return PartKind::BrowseColumn; }

  DataLink dataLink;           // the value of the row the source stands on
  std::string headingText;     // ";" starts a new heading line
  std::string footingText;
  std::string picture;         // display picture (Transform); empty: the value's default text
  int width = 0;               // pixels; 0: from the heading and the first rows
  int headingHeight = 0;       // pixels; 0: from the heading's lines
  int footingHeight = 0;       // pixels; 0: one line when there is a footing, else none
  int align = -1;              // textopt::Left/Center/Right; -1: numbers right, others left
  // Colours of a cell computed from its value: return {fg, bg} or {clr::None, clr::None}.
  std::function<std::pair<int, int>(const Value& value)> colorBlock;

  Browse* browser() const;
  BrowseArea* heading() const { return heading_.get(); }
  BrowseArea* dataArea() const { return data_.get(); }
  BrowseArea* footing() const { return footing_.get(); }

  // The browse puts its highlight on a cell of this column (or takes it off). The browse's
  // data source stands on the row of that cell when this is called.
  virtual void hiliteRow(int rowPos, bool hilite, bool repaint = true, bool frame = false);
  // Reads the rows again from the source (the browse positions it) and repaints them.
  void refreshRows(int fromRowPos, int toRowPos);
  // The value shown in a row (as last read) and its text.
  Value getRow(int rowPos) const;
  std::string rowText(int rowPos) const;
  // The text drawn in a visible row's cell: the row's text, or where the cell (a column cut by
  // the browse's edge, a column narrower than its figures) cannot show it whole, its start
  // ended with "…", so that a figure is never shown as another.
  std::string shownText(int rowPos) const;
  // The heading's lines as drawn: whole, or where the column (cut by the browse's edge, or
  // narrow) cannot show a line, its start ended with "…"; the heading then holds the whole
  // text as its tooltip.
  std::vector<std::string> shownHeading() const;
  // The type letter of the column's values ("U" before any row was read).
  char valtype() const;
  // Width that is in use now (pixels).
  int currentWidth() const;
  // The text of a value in this column (picture applied).
  std::string format(const Value& value) const;

  bool create() override;
  // Code that sizes a column sets its width; the browse lays its columns out again.
  void setSize(Size size) override;

 protected:
  QWidget* createWidget(QWidget* parentWidget) override;
  void afterCreate() override;

 private:
  friend class Browse;
  friend class BrowseArea;
  std::shared_ptr<BrowseArea> heading_, data_, footing_;
  std::vector<Value> rows_;                   // one per visible row
  std::vector<std::pair<int, int>> cellColors_;
  int hiliteRowPos_ = 0;
  bool hiliteFrame_ = false;
};

namespace cursor {
inline constexpr int None = 0;
inline constexpr int Cell = 1;
inline constexpr int Row = 2;
}  // namespace cursor

class Browse : public Part {
 public:
  Browse(Part* parent, Part* owner, Point pos, Size size, bool visible = true);
  ~Browse() override;
  PartKind kind() const override { return PartKind::Browse; }
  bool hasTabStop() const override { return true; }

  // ---- the navigation source
  std::function<long(long)> skipBlock;        // skip n rows, return how many were skipped
  std::function<void()> goTopBlock;
  std::function<void()> goBottomBlock;
  std::function<long()> phyPosBlock;          // physical position (record number)
  std::function<void(long)> goPhyPosBlock;
  std::function<long()> posBlock;             // relative position, firstPos..lastPos
  std::function<long()> firstPosBlock;
  std::function<long()> lastPosBlock;
  std::function<void(long)> goPosBlock;

  // ---- settings (before create)
  int cursorMode = cursor::Cell;
  bool sizeCols = true;
  bool hScroll = true;
  bool vScroll = true;
  int rowHeight = 0;  // pixels; 0: from the font

  // Runs when the cursor is about to leave the current row (the source stands on that row).
  std::function<void()> beforeRowChange;
  // Runs after a shown row was read, with the source standing on it (row colours:
  // `dataArea()->setCellColor(rowPos, …)` of the columns).
  std::function<void(int rowPos)> rowRead;

  // ---- columns
  BrowseColumn* addColumn(std::shared_ptr<BrowseColumn> column);
  BrowseColumn* addColumn(DataLink link, const std::string& heading, int width = 0,
                          const std::string& picture = "");
  BrowseColumn* getColumn(int colPos) const;  // from 1
  int colCount() const { return static_cast<int>(columns_.size()); }
  // The first `count` columns stay at the left edge when the browse pans.
  void setLeftFrozen(int count);
  int leftFrozen() const { return frozen_; }

  // ---- cursor
  int rowPos() const { return rowPos_; }   // 1..rowCount
  int colPos() const { return colPos_; }   // 1..colCount
  int rowCount() const;                    // rows that fit the data area
  int filledRows() const { return filled_; }  // rows read at the last refresh
  void setColPos(int colPos);

  // ---- navigation messages (each leaves the browse stable)
  void down();
  void up();
  void pageDown();
  void pageUp();
  void goTop();
  void goBottom();
  void firstCol();
  void lastCol();
  void left();
  void right();
  void panLeft();
  void panRight();
  void panHome();
  void panEnd();

  // ---- refresh
  void refreshCurrent();  // reads the cursor row again
  void refreshAll();      // reads every visible row again (on the next stabilisation)
  void forceStable();     // does all pending reading and drawing now
  bool isStable() const { return stable_; }

  // ---- part
  bool create() override;
  void setSize(Size size) override;
  void Keyboard(int key) override;
  // The browse's own handling of a key (moves, Return, Escape), also when a keyboard slot is
  // set; true when the key meant something to it. Escape closes the window the browse is in,
  // as its close button does.
  bool navigate(int key);
  void handleEvent(int event, const Value& mp1, const Value& mp2) override;

  // The top-left x of a column (in the browse), -1 when it is scrolled out of sight.
  int columnX(int colPos) const;
  int headingHeight() const;
  int footingHeight() const;
  int dataHeight() const;
  int effectiveRowHeight() const;
  // The horizontal scroll bar is shown while the columns are wider than the browse: its value
  // is the first column right of the frozen ones, its end shows the last column whole.
  bool horizontalBarShown() const { return hbarShown_; }
  QWidget* horizontalBar() const { return hbar_; }

 protected:
  QWidget* createWidget(QWidget* parentWidget) override;
  void afterCreate() override;

 private:
  friend class BrowseColumn;
  friend class BrowseArea;
  long skip(long n);
  void jumpToEnd(const std::function<void()>& block, bool bottom);
  void moveCursorRows(long delta);
  void readRows();
  void layoutColumns();
  void setHilite(bool on);
  void ensureColVisible();
  void updateScrollBar();
  void layoutHorizontalBar(int dataTop, int dataHeight);
  int columnsRight() const;  // the x where the columns' room ends (the vertical bar's left)
  int lastFirstScrollCol() const;
  void clickCell(int rowPos, BrowseColumn* column);
  void readRow(int rowPos);
  void markMoved();

  std::vector<std::shared_ptr<BrowseColumn>> columns_;
  int frozen_ = 0;
  int firstScrollCol_ = 0;  // index of the first column right of the frozen ones (0-based)
  int rowPos_ = 1;
  int colPos_ = 1;
  int filled_ = 0;
  bool stable_ = false;
  bool needReadAll_ = true;
  bool hilited_ = false;
  QWidget* vbar_ = nullptr;
  QWidget* hbar_ = nullptr;
  bool hbarShown_ = false;
  bool inScrollUpdate_ = false;
  bool inLayout_ = false;
};

// Binds a browse to an array of `count()` rows through a 1-based row index that the columns'
// data links read. The skip stops at the ends.
void BindArraySource(Browse& browse, long* index, std::function<long()> count);

}  // namespace tamrel::gui
