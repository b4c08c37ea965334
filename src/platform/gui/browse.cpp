/*
 * Shows a data source as rows and columns, holding in memory just the rows that fit and moving the
 * source by relative skips. The browse keeps the cursor, the scrolling and the layout; its columns
 * keep the values read, and their areas paint heading, data and footing. Between calls the source
 * must stand on the record of the cursor row, because reading steps away from it and back. Cursor
 * moves take the highlight off, skip, read what is new, put the highlight back and post
 * ItemMarked. Parts count y from the bottom, while the Qt painting code counts from the top.
 */
#include "platform/gui/browse.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "platform/gui/events.h"
#include "platform/gui/fonts.h"
#include "platform/gui/internal.h"
#include "platform/gui/keys.h"
#include "platform/gui/parts.h"
#include "platform/gui/widgets_internal.h"
#include "platform/xbase/date.h"
#include "platform/xbase/functions.h"

namespace tamrel::gui {

namespace {
// Used both for painting and in shownText, so the text reported is the text seen.
constexpr int kCellPadding = 3;  // each side
// Tries the text as it is, then without outer blanks, and cuts it only when neither fits. "
// 125.00" in a narrow cell thus becomes "125.00" before any digit is lost.
QString FitCellText(const QFontMetrics& fm, const QString& text, int width) {
  if (fm.horizontalAdvance(text) <= width) return text;
  // The blanks a picture puts before a figure go first.
  const QString bare = text.trimmed();
  if (fm.horizontalAdvance(bare) <= width) return bare;
  // The cut text ends in an ellipsis, which shows that something is missing.
  return fm.elidedText(bare, Qt::ElideRight, std::max(0, width));
}
constexpr int kScrollBarWidth = 16;
constexpr int kBorder = 1;

QStringList HeadingLines(const std::string& text) {
  // Splitting an empty string would give one empty line, and an empty heading would then take up
  // height. "Sum;total" gives two lines.
  if (text.empty()) return {};
  return QString::fromStdString(text).split(';');
}

QColor HiliteBg() { return QColor(0, 0, 128); }
}  // namespace

// ---------------------------------------------------------------- areas

BrowseArea::BrowseArea(BrowseColumn* column, int role)
    : Part(column, column, {0, 0}, {0, 0}, true), column_(column), role_(role) {}

// Row 1 is the top one. With a height of 100 and rows of 20 it spans y from 80 to 100, and row 2
// from 60 to 80.
Rect BrowseArea::cellRect(int rowPos) const {
  Browse* b = column_->browser();
  int rh = b ? b->effectiveRowHeight() : 16;
  int top = size_.height - (rowPos - 1) * rh;
  return Rect{0, top - rh, size_.width, top};
}

// The reverse of cellRect: at a height of 100 and rows of 20, y = 99 is row 1 and y = 79 is row 2.
// Returns 0 outside the area and below the last filled row.
int BrowseArea::cellFromPos(Point pos) const {
  Browse* b = column_->browser();
  if (!b) return 0;
  int rh = b->effectiveRowHeight();
  int fromTop = size_.height - 1 - pos.y;
  if (fromTop < 0 || pos.x < 0 || pos.x >= size_.width) return 0;
  int row = fromTop / rh + 1;
  return row <= b->filledRows() ? row : 0;
}

// The colour belongs to the screen row, not to the record. It goes along when the rows shift by
// one and is dropped when readRow reads that row again. Rows skipped on the way get clr::None,
// which means no colour of their own.
void BrowseArea::setCellColor(int rowPos, int fg, int bg) {
  auto& colors = column_->cellColors_;
  if (rowPos < 1) return;
  if (static_cast<int>(colors.size()) < rowPos) colors.resize(rowPos, {clr::None, clr::None});
  colors[rowPos - 1] = {fg, bg};
  if (widget_) widget_->update();
}

void BrowseArea::LbDown(const Value& mp1, const Value& mp2) {
  Part::LbDown(mp1, mp2);
  // Only the data area (role 1) moves the cursor, and the press must carry an array of x and y.
  if (role_ != 1 || !mp1.IsArray() || mp1.arr().size() < 2) return;
  int row = cellFromPos({static_cast<int>(mp1.arr()[0].num()), static_cast<int>(mp1.arr()[1].num())});
  if (Browse* b = column_->browser(); b && row > 0) b->clickCell(row, column_);
}

// Posted to the queue and not called at once. Unlike the Return key in navigate, it carries no row
// and column.
void BrowseArea::LbDblClick(const Value& mp1, const Value& mp2) {
  Part::LbDblClick(mp1, mp2);
  if (role_ == 1)
    if (Browse* b = column_->browser()) PostAppEvent(ev::ItemSelected, Value(), Value(), b);
}

namespace {
// Drags the right edge of a heading to change the column's width (when the browse allows it).
class ColumnSizer : public QObject {
 public:
  // The heading widget is the parent and deletes the sizer with itself; the column is a plain
  // pointer and has to live at least as long.
  ColumnSizer(BrowseColumn* column, QWidget* heading) : QObject(heading), column_(column), heading_(heading) {
    heading->setMouseTracking(true);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    Browse* b = column_->browser();
    if (!b || !b->sizeCols) return false;
    switch (e->type()) {
      case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        int x = static_cast<int>(me->position().x());
        if (dragging_) {
          // The heading begins at the column's left edge, so the pointer's x is the new width. It
          // stays at 8 or more, so that the edge can still be grasped.
          column_->width = std::max(8, x);
          b->setSize(b->currentSize());  // lays the columns out again
          return true;
        }
        // The last 4 pixels are the grip: in a heading 100 wide it begins at x = 96.
        heading_->setCursor(x >= heading_->width() - 4 ? Qt::SplitHCursor : Qt::ArrowCursor);
        return false;
      }
      case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton && me->position().x() >= heading_->width() - 4) {
          dragging_ = true;
          // Returning true keeps the press from the heading, so a drag is not taken for a click on
          // it.
          return true;
        }
        return false;
      }
      case QEvent::MouseButtonRelease:
        if (dragging_) {
          dragging_ = false;
          return true;
        }
        return false;
      default:
        return false;
    }
  }

 private:
  BrowseColumn* column_;
  QWidget* heading_;
  bool dragging_ = false;
};
}  // namespace

// The role decides what is painted: 0 is the heading, 1 the data, and the other the footing. The
// widget takes no focus, so the keys stay with the browse.
QWidget* BrowseArea::createWidget(QWidget* parentWidget) {
  auto* w = new detail::HookWidget(parentWidget);
  w->setFocusPolicy(Qt::NoFocus);
  if (role_ == 0) w->installEventFilter(new ColumnSizer(column_, w));
  w->onPaint = [this, w](QPainter& p) {
    Browse* b = column_->browser();
    const QRect r = w->rect();
    const QPalette& pal = w->palette();
    if (role_ != 1) {
      p.fillRect(r, pal.color(QPalette::Button));
      p.setPen(pal.color(QPalette::Dark));
      p.drawRect(r.adjusted(0, 0, -1, -1));
      p.setPen(pal.color(QPalette::ButtonText));
      QStringList lines;
      if (role_ == 0)
        for (const std::string& line : column_->shownHeading()) lines << QString::fromStdString(line);
      else
        lines << QString::fromStdString(column_->footingText);
      p.drawText(r.adjusted(2, 1, -2, -1), Qt::AlignCenter, lines.join('\n'));
      return;
    }
    // Colours are laid on in order and the later one wins: the column's own, colorBlock by value,
    // the cell's colour, and last the highlight.
    const QColor base = column_->colorBG() != clr::None ? ToQColor(column_->colorBG()) : QColor(Qt::white);
    p.fillRect(r, base);
    if (!b) return;
    const int rh = b->effectiveRowHeight();
    const int rows = b->filledRows();
    // Both limits are needed: a column added since the last reading has fewer values than the
    // browse has filled rows.
    for (int i = 1; i <= rows && i <= static_cast<int>(column_->rows_.size()); ++i) {
      // Qt counts y downwards here, so row 1 starts at 0, unlike in cellRect.
      QRect cell(0, (i - 1) * rh, r.width(), rh);
      const Value& v = column_->rows_[i - 1];
      QColor fg = column_->colorFG() != clr::None ? ToQColor(column_->colorFG()) : QColor(Qt::black);
      QColor bg = base;
      if (column_->colorBlock) {
        auto c = column_->colorBlock(v);
        if (c.first != clr::None) fg = ToQColor(c.first);
        if (c.second != clr::None) bg = ToQColor(c.second);
      }
      if (i <= static_cast<int>(column_->cellColors_.size())) {
        auto c = column_->cellColors_[i - 1];
        if (c.first != clr::None) fg = ToQColor(c.first);
        if (c.second != clr::None) bg = ToQColor(c.second);
      }
      if (column_->hiliteRowPos_ == i) {
        bg = HiliteBg();
        fg = Qt::white;
      }
      p.fillRect(cell, bg);
      int align = column_->align;
      // A negative setting means by type: numbers to the right, everything else to the left. It is
      // decided cell by cell.
      if (align < 0) align = v.IsNum() ? textopt::Right : textopt::Left;
      int qa = align == textopt::Right ? Qt::AlignRight : align == textopt::Center ? Qt::AlignHCenter : Qt::AlignLeft;
      p.setPen(fg);
      const QRect textRect = cell.adjusted(kCellPadding, 0, -kCellPadding, 0);
      // Right-aligned, a figure wider than its cell would lose its first digits and read as another.
      p.drawText(textRect, qa | Qt::AlignVCenter,
                 FitCellText(p.fontMetrics(), QString::fromStdString(column_->format(v)), textRect.width()));
      p.setPen(QColor(210, 210, 210));
      p.drawLine(cell.bottomLeft(), cell.bottomRight());
    }
    p.setPen(QColor(190, 190, 190));
    p.drawLine(r.topRight(), r.bottomRight());
  };
  return w;
}

// ---------------------------------------------------------------- column

BrowseColumn::BrowseColumn(Part* parent, Part* owner, Point pos, Size size, bool visible)
    : Part(parent, owner, pos, size, visible) {}

// Searches up through the parents; the result is nullptr while the column is not inside a browse,
// and callers have to allow for that.
Browse* BrowseColumn::browser() const {
  for (Part* p = parent_; p; p = p->parent())
    if (auto* b = dynamic_cast<Browse*>(p)) return b;
  return nullptr;
}

QWidget* BrowseColumn::createWidget(QWidget* parentWidget) {
  auto* w = new detail::HookWidget(parentWidget);
  w->setFocusPolicy(Qt::NoFocus);
  return w;
}

void BrowseColumn::setSize(Size size) {
  Browse* b = browser();
  // During the browse's own layout the size is only applied. Storing it as width would make a
  // column clipped at the right edge stay narrow for good.
  if (!b || b->inLayout_) {
    Part::setSize(size);
    return;
  }
  width = size.width;
  Part::setSize(size);
  b->layoutColumns();
}

bool BrowseColumn::create() {
  if (created_) return true;
  return Part::create();
}

void BrowseColumn::afterCreate() {
  // The areas start with no size; the browse's layoutColumns places them.
  heading_ = std::make_shared<BrowseArea>(this, 0);
  data_ = std::make_shared<BrowseArea>(this, 1);
  footing_ = std::make_shared<BrowseArea>(this, 2);
  heading_->create();
  data_->create();
  footing_->create();
}

// One row per column can be highlighted, and 0 stands for none, so highlighting another row drops
// the former one by itself.
void BrowseColumn::hiliteRow(int rowPos, bool hilite, bool repaint, bool frame) {
  hiliteRowPos_ = hilite ? rowPos : 0;
  hiliteFrame_ = frame;
  if (repaint && data_ && data_->widget()) data_->widget()->update();
}

void BrowseColumn::refreshRows(int fromRowPos, int toRowPos) {
  Browse* b = browser();
  if (!b || !dataLink) return;
  // Reads again this column's values alone. Each row is reached from the cursor row and left again
  // at once: with the cursor on row 4, row 6 takes a skip of 2 and then one of -2.
  for (int r = std::max(1, fromRowPos); r <= std::min(toRowPos, b->filledRows()); ++r) {
    long d = r - b->rowPos();
    long moved = d ? b->skip(d) : 0;
    // If the source could not go the whole way, it stands on some other record; the old value is
    // then kept.
    if (moved == d) {
      if (static_cast<int>(rows_.size()) < r) rows_.resize(r);
      rows_[r - 1] = dataLink(std::nullopt);
    }
    // Undoes the distance really moved, also after a short skip, so that the source is back on the
    // cursor's record.
    if (moved) b->skip(-moved);
  }
  if (data_ && data_->widget()) data_->widget()->update();
}

Value BrowseColumn::getRow(int rowPos) const {
  if (rowPos < 1 || rowPos > static_cast<int>(rows_.size())) return Value();
  return rows_[rowPos - 1];
}

std::string BrowseColumn::rowText(int rowPos) const { return format(getRow(rowPos)); }

std::string BrowseColumn::shownText(int rowPos) const {
  const QString text = QString::fromStdString(rowText(rowPos));
  QWidget* w = data_ ? data_->widget() : nullptr;
  if (!w) return text.toStdString();
  return FitCellText(QFontMetrics(w->font()), text, w->width() - 2 * kCellPadding).toStdString();
}

// The 4 pixels are the margins of 2 on both sides with which the heading is painted. Without a
// widget there is no width to fit, and the lines come back whole.
std::vector<std::string> BrowseColumn::shownHeading() const {
  QWidget* w = heading_ ? heading_->widget() : nullptr;
  std::vector<std::string> out;
  for (const QString& line : HeadingLines(headingText))
    out.push_back(w ? QFontMetrics(w->font()).elidedText(line, Qt::ElideRight, std::max(0, w->width() - 4)).toStdString()
                    : line.toStdString());
  return out;
}

// Empty rows say nothing about the type, so the first value that is not nil decides; "U" means
// that there is none.
char BrowseColumn::valtype() const {
  for (const auto& v : rows_)
    if (!v.IsNil()) return v.TypeLetter();
  return 'U';
}

std::string BrowseColumn::format(const Value& v) const {
  // A nil value skips the picture and ends as an empty text below.
  if (!picture.empty() && !v.IsNil()) return Transform(v, picture);
  switch (v.type()) {
    case Value::Type::Character: return v.str();
    case Value::Type::Numeric: return Str(v);
    case Value::Type::Date: return DToC(v.date());
    case Value::Type::Logical: return v.logical() ? "T" : "F";
    default: return "";
  }
}

// A width that was set wins. Otherwise the widest of ten letters, the heading lines and the first
// three values read counts, so the result can change after reading; forceStable lays the columns
// out again for that reason.
int BrowseColumn::currentWidth() const {
  if (width > 0) return width;
  QFont f = FontFromCompoundName(fontCompoundName());
  QFontMetrics fm(f);
  int w = fm.horizontalAdvance(QString(10, 'x'));
  for (const QString& line : HeadingLines(headingText)) w = std::max(w, fm.horizontalAdvance(line) + 8);
  for (size_t i = 0; i < std::min<size_t>(rows_.size(), 3); ++i)
    w = std::max(w, fm.horizontalAdvance(QString::fromStdString(format(rows_[i]))) + 8);
  return w;
}

// ---------------------------------------------------------------- browse

Browse::Browse(Part* parent, Part* owner, Point pos, Size size, bool visible)
    : Part(parent, owner, pos, size, visible) {
  tabStop = true;
}

Browse::~Browse() = default;

QWidget* Browse::createWidget(QWidget* parentWidget) {
  auto* w = new detail::HookWidget(parentWidget);
  w->setFocusPolicy(Qt::StrongFocus);
  w->onPaint = [w](QPainter& p) {
    p.fillRect(w->rect(), Qt::white);
    p.setPen(QColor(128, 128, 128));
    p.drawRect(w->rect().adjusted(0, 0, -1, -1));
  };
  w->onResize = [this]() {
    layoutColumns();
  };
  return w;
}

void Browse::afterCreate() {
  if (vScroll) {
    auto* bar = new QScrollBar(Qt::Vertical, widget_);
    bar->setFocusPolicy(Qt::NoFocus);
    vbar_ = bar;
    // At this signal the slider's position is already the new one but the bar's value is not. The
    // move is therefore made on the source, and updateScrollBar then sets the bar from where the
    // source really stands.
    QObject::connect(bar, &QScrollBar::actionTriggered, [this, bar](int action) {
      if (inScrollUpdate_) return;
      switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: down(); break;
        case QAbstractSlider::SliderSingleStepSub: up(); break;
        case QAbstractSlider::SliderPageStepAdd: pageDown(); break;
        case QAbstractSlider::SliderPageStepSub: pageUp(); break;
        case QAbstractSlider::SliderMove:
          // Without goPosBlock dragging has no effect: updateScrollBar puts the slider back.
          if (goPosBlock) {
            if (beforeRowChange) beforeRowChange();
            setHilite(false);
            goPosBlock(bar->sliderPosition());
            needReadAll_ = true;
            forceStable();
            markMoved();
          }
          break;
        default: break;
      }
      updateScrollBar();
    });
  }
  if (hScroll) {
    auto* bar = new QScrollBar(Qt::Horizontal, widget_);
    bar->setFocusPolicy(Qt::NoFocus);
    bar->hide();
    hbar_ = bar;
    QObject::connect(bar, &QScrollBar::valueChanged, [this](int value) {
      // Ignores changes made by layoutHorizontalBar itself, which would otherwise start another
      // layout.
      if (inScrollUpdate_ || value == firstScrollCol_) return;
      firstScrollCol_ = std::clamp(value, frozen_, std::max(frozen_, colCount() - 1));
      layoutColumns();
    });
  }
  // The order matters: columns need their widgets before they can be placed, and the layout fixes
  // how many rows are read.
  for (auto& c : columns_) c->create();
  layoutColumns();
  needReadAll_ = true;
  forceStable();
}

bool Browse::create() { return Part::create(); }

// Another height means another number of rows, so they are all read again.
void Browse::setSize(Size size) {
  Part::setSize(size);
  layoutColumns();
  needReadAll_ = true;
  if (created_) forceStable();
}

int Browse::effectiveRowHeight() const {
  if (rowHeight > 0) return rowHeight;
  QFontMetrics fm(FontFromCompoundName(fontCompoundName()));
  return fm.height() + 4;
}

// The tallest heading sets the height for all columns: two lines in a font 15 high need 2 * 15 + 6
// = 36. A height set on the column replaces its computed one.
int Browse::headingHeight() const {
  QFontMetrics fm(FontFromCompoundName(fontCompoundName()));
  int h = 0;
  for (const auto& c : columns_) {
    int ch = c->headingHeight > 0 ? c->headingHeight : static_cast<int>(HeadingLines(c->headingText).size()) * fm.height() + (c->headingText.empty() ? 0 : 6);
    h = std::max(h, ch);
  }
  return h;
}

int Browse::footingHeight() const {
  QFontMetrics fm(FontFromCompoundName(fontCompoundName()));
  int h = 0;
  for (const auto& c : columns_) {
    int ch = c->footingHeight > 0 ? c->footingHeight : (c->footingText.empty() ? 0 : fm.height() + 6);
    h = std::max(h, ch);
  }
  return h;
}

// What remains between the borders: a height of 200 with headings of 21, no footing and no bar
// leaves 200 - 2 - 21 = 177. With rows of 19 that makes 9 whole rows.
int Browse::dataHeight() const {
  return std::max(0, size_.height - 2 * kBorder - headingHeight() - footingHeight() - (hbarShown_ ? kScrollBarWidth : 0));
}

// Never below 1, so paging and reading always have a row to work with.
int Browse::rowCount() const { return std::max(1, dataHeight() / effectiveRowHeight()); }

BrowseColumn* Browse::addColumn(std::shared_ptr<BrowseColumn> column) {
  if (!column) return nullptr;
  // A column can belong to one parent, so it is taken out of its former one first; an owner
  // already set is kept.
  if (column->parent_ != this) {
    if (column->parent_) column->parent_->delChild(column.get());
    column->parent_ = this;
    if (!column->owner_) column->owner_ = this;
  }
  columns_.push_back(column);
  // Before the browse is created the column just waits for afterCreate. Later it is created at
  // once, but its values come with the next forceStable.
  if (created_) {
    column->create();
    layoutColumns();
    needReadAll_ = true;
    stable_ = false;
  } else {
    addChild(column.get());
  }
  return column.get();
}

BrowseColumn* Browse::addColumn(DataLink link, const std::string& heading, int width, const std::string& picture) {
  auto c = std::make_shared<BrowseColumn>(this, this);
  c->dataLink = std::move(link);
  c->headingText = heading;
  c->width = width;
  c->picture = picture;
  return addColumn(c);
}

BrowseColumn* Browse::getColumn(int colPos) const {
  if (colPos < 1 || colPos > colCount()) return nullptr;
  return columns_[colPos - 1].get();
}

// Frozen columns stay at the left, so scrolling may not start before the first column after them.
void Browse::setLeftFrozen(int count) {
  frozen_ = std::clamp(count, 0, colCount());
  firstScrollCol_ = std::max(firstScrollCol_, frozen_);
  layoutColumns();
}

// Adds up the frozen columns and then those from firstScrollCol_, which counts from 0. With widths
// 50, 80 and 100, one frozen and firstScrollCol_ at 2, column 1 is at 1, column 2 is hidden (-1)
// and column 3 is at 51. A column partly cut at the right still has a position.
int Browse::columnX(int colPos) const {
  if (colPos < 1 || colPos > colCount()) return -1;
  int x = kBorder;
  const int limit = columnsRight();
  for (int i = 0; i < frozen_; ++i) {
    if (i == colPos - 1) return x;
    x += columns_[i]->currentWidth();
  }
  for (int i = std::max(firstScrollCol_, frozen_); i < colCount(); ++i) {
    if (x >= limit) break;
    if (i == colPos - 1) return x;
    x += columns_[i]->currentWidth();
  }
  return -1;
}

int Browse::columnsRight() const { return size_.width - kBorder - (vScroll ? kScrollBarWidth : 0); }

// The first scrolled column from which the last column is shown whole (the frozen ones stay).
int Browse::lastFirstScrollCol() const {
  // Fills the room from the last column backwards. Five columns of 100 in a room of 300 with none
  // frozen give 2, so columns 3 to 5 are shown.
  int room = columnsRight() - kBorder;
  for (int i = 0; i < frozen_; ++i) room -= columns_[i]->currentWidth();
  int first = colCount();
  while (first > frozen_ && room >= columns_[first - 1]->currentWidth()) room -= columns_[--first]->currentWidth();
  return std::clamp(first, frozen_, std::max(frozen_, colCount() - 1));
}

void Browse::layoutHorizontalBar(int dataTop, int dataHeight) {
  auto* bar = qobject_cast<QScrollBar*>(hbar_);
  if (!bar) return;
  bar->setVisible(hbarShown_);
  if (!hbarShown_) return;
  bar->setGeometry(kBorder, dataTop + dataHeight + footingHeight(), columnsRight() - kBorder, kScrollBarWidth);
  // Setting the range and the value sends signals; the flag tells the handlers that no user moved
  // the bar.
  inScrollUpdate_ = true;
  // Panning can go further right than the bar itself would allow, so the range is widened to
  // include the present position.
  bar->setRange(frozen_, std::max(lastFirstScrollCol(), firstScrollCol_));
  bar->setPageStep(1);
  bar->setSingleStep(1);
  bar->setValue(std::max(firstScrollCol_, frozen_));
  inScrollUpdate_ = false;
}

void Browse::layoutColumns() {
  // Placing the parts can lead back here through resizing, and the flag stops that nested layout.
  if (!widget_ || inLayout_) return;
  inLayout_ = true;
  int total = 0;
  for (const auto& c : columns_) total += c->currentWidth();
  // Columns wider than the browse get the bar, so the last one can be reached by the mouse too.
  hbarShown_ = hScroll && total > columnsRight() - kBorder;
  // Heights are shared out from the bottom: bar, footing, data, heading. With a height of 200, a
  // bar of 16, a heading of 21 and no footing, the data gets 161, the column 182, and the heading
  // starts at y = 161 within it.
  const int bh = hbarShown_ ? kScrollBarWidth : 0;
  const int H = size_.height;
  const int hh = headingHeight(), fh = footingHeight();
  const int dh = std::max(0, H - 2 * kBorder - hh - fh - bh);
  const int inner = H - 2 * kBorder - bh;
  if (vbar_) vbar_->setGeometry(size_.width - kBorder - kScrollBarWidth, kBorder + hh, kScrollBarWidth, dh);
  layoutHorizontalBar(kBorder + hh, dh);
  for (int i = 0; i < colCount(); ++i) {
    BrowseColumn* c = columns_[i].get();
    if (!c->widget_) continue;
    int x = columnX(i + 1);
    if (x < 0) {
      c->widget_->hide();
      continue;
    }
    int w = c->currentWidth();
    const int limit = columnsRight();
    // The last column shown is cut at the edge; its own width setting is not touched.
    if (x + w > limit) w = std::max(0, limit - x);
    c->setPosAndSize({x, kBorder + bh}, {w, inner});
    if (c->heading_) {
      c->heading_->setPosAndSize({0, fh + dh}, {w, hh});
      if (QWidget* hw = c->heading_->widget()) {
        const QStringList whole = HeadingLines(c->headingText);
        const std::vector<std::string> shown = c->shownHeading();
        bool cut = false;
        // The full heading appears as a tooltip only when some line was shortened.
        for (int k = 0; k < whole.size(); ++k) cut = cut || whole[k].toStdString() != shown[k];
        hw->setToolTip(cut ? whole.join(' ') : QString());
      }
    }
    if (c->data_) c->data_->setPosAndSize({0, fh}, {w, dh});
    if (c->footing_) c->footing_->setPosAndSize({0, 0}, {w, fh});
    if (c->visible_) c->widget_->show();
  }
  inLayout_ = false;
}

// Returns how far the source really went, with its sign; callers rely on this to notice both ends.
// Without a skipBlock nothing moves.
long Browse::skip(long n) {
  if (n == 0 || !skipBlock) return 0;
  return skipBlock(n);
}

// Reads the record the source stands on into all columns. The caller must have moved the source
// there, and rowRead runs last, so that it can colour the fresh row.
void Browse::readRow(int rowPos) {
  for (auto& c : columns_) {
    if (static_cast<int>(c->rows_.size()) < rowPos) c->rows_.resize(rowPos);
    c->rows_[rowPos - 1] = c->dataLink ? c->dataLink(std::nullopt) : Value();
    if (rowPos <= static_cast<int>(c->cellColors_.size())) c->cellColors_[rowPos - 1] = {clr::None, clr::None};
  }
  if (rowRead) rowRead(rowPos);
}

void Browse::readRows() {
  const int rows = rowCount();
  // An empty source clears the rows and leaves the cursor on row 1, without reading a record that
  // does not exist.
  if (lastPosBlock && lastPosBlock() <= 0) {
    filled_ = 0;
    rowPos_ = 1;
    for (auto& c : columns_) c->rows_.clear();
    return;
  }
  rowPos_ = std::clamp(rowPos_, 1, rows);
  // Steps back to the record of the first row. If the cursor is on row 5 but only 2 records lie
  // before it, the skip gives -2 and the cursor becomes row 3, so no blank rows appear on top.
  long back = skip(-(rowPos_ - 1));
  rowPos_ = static_cast<int>(-back) + 1;
  filled_ = 0;
  for (auto& c : columns_) c->rows_.assign(rows, Value());
  for (int i = 1; i <= rows; ++i) {
    readRow(i);
    filled_ = i;
    // A skip that does not move ends the list; the last row that fits is not followed by a skip,
    // so the source stays on the row just read.
    if (i < rows && skip(1) != 1) break;
  }
  // Back to the cursor row.
  if (rowPos_ > filled_) rowPos_ = filled_;
  // From the last row read back to the cursor: row 3 of 10 takes a skip of -7.
  skip(rowPos_ - filled_);
}

// Works on the present rowPos_ and colPos_, so it has to be switched off before either changes;
// otherwise the old cell would stay highlighted in another column.
void Browse::setHilite(bool on) {
  if (colCount() == 0 || filled_ == 0) {
    hilited_ = false;
    return;
  }
  if (hilited_ == on) return;
  hilited_ = on;
  if (cursorMode == cursor::None) return;
  if (cursorMode == cursor::Row) {
    for (auto& c : columns_) c->hiliteRow(rowPos_, on, true, false);
  } else if (BrowseColumn* c = getColumn(colPos_)) {
    c->hiliteRow(rowPos_, on, true, false);
  }
}

// Brings the screen up to date: reads the rows when asked to, then restores the cursor and the
// bar. It does nothing before the browse is created.
void Browse::forceStable() {
  if (!created_) return;
  if (needReadAll_) {
    setHilite(false);
    readRows();
    needReadAll_ = false;
    const bool bar = hbarShown_;
    layoutColumns();
    // Widths taken from the rows just read can bring the bar or take it away: the rows that
    // fit change with it.
    if (bar != hbarShown_) {
      // Done once and not repeated until it settles, so a bar that comes and goes with the widths
      // cannot keep this running.
      readRows();
      layoutColumns();
    }
  }
  colPos_ = std::clamp(colPos_, 1, std::max(1, colCount()));
  stable_ = true;
  for (auto& c : columns_)
    if (c->data_ && c->data_->widget()) c->data_->widget()->update();
  setHilite(true);
  updateScrollBar();
}

void Browse::refreshAll() {
  needReadAll_ = true;
  stable_ = false;
  if (created_) forceStable();
}

// Reads the cursor row from where the source already stands, without moving it.
void Browse::refreshCurrent() {
  if (!created_ || filled_ == 0) return;
  bool was = hilited_;
  setHilite(false);
  readRow(rowPos_);
  for (auto& c : columns_)
    if (c->data_ && c->data_->widget()) c->data_->widget()->update();
  if (was || stable_) setHilite(true);
}

// The event is posted, so listeners hear of the move when it is complete.
void Browse::markMoved() {
  Value pos = Value::Array({Value(rowPos_), Value(colPos_)});
  PostAppEvent(ev::ItemMarked, pos, Value(), this);
}

// Moves the source first and then fits the screen to the distance it really went: within the
// filled rows the cursor alone moves, one step past an edge shifts the rows, and a longer way
// reads them all anew.
void Browse::moveCursorRows(long delta) {
  if (!created_ || delta == 0) return;
  if (!stable_) forceStable();
  if (filled_ == 0) return;
  if (beforeRowChange) beforeRowChange();
  setHilite(false);
  long moved = skip(delta);
  // At either end nothing has changed, so no ItemMarked is posted, although beforeRowChange has
  // already run.
  if (moved == 0) {
    setHilite(true);
    return;
  }
  const int rows = rowCount();
  long target = rowPos_ + moved;
  if (target >= 1 && target <= filled_) {
    rowPos_ = static_cast<int>(target);
  } else if (moved == 1 && rowPos_ == rows) {
    // One row down at the bottom: the rows shift up and only the new row is read.
    for (auto& c : columns_) {
      // Taking one row off the front and adding an empty one keeps the count equal to rows;
      // readRow then fills the last.
      c->rows_.erase(c->rows_.begin());
      c->rows_.emplace_back();
      if (!c->cellColors_.empty()) c->cellColors_.erase(c->cellColors_.begin());
    }
    readRow(rows);
  } else if (moved == -1 && rowPos_ == 1) {
    for (auto& c : columns_) {
      c->rows_.pop_back();
      c->rows_.emplace(c->rows_.begin());
      if (!c->cellColors_.empty()) {
        // The colour list may be shorter than the rows; only a full one loses its last entry, so
        // the others move down with their rows.
        if (static_cast<int>(c->cellColors_.size()) >= rows) c->cellColors_.pop_back();
        c->cellColors_.insert(c->cellColors_.begin(), {clr::None, clr::None});
      }
    }
    readRow(1);
    // The last row may now be the one shown last.
    filled_ = std::min(rows, filled_ + (filled_ < rows ? 1 : 0));
  } else {
    // The cursor goes to the edge in the direction of travel: with 10 rows, 20 records down from
    // row 3 puts it on row 10, and readRows collects the 9 before it.
    rowPos_ = moved > 0 ? rows : 1;
    readRows();
  }
  for (auto& c : columns_)
    if (c->data_ && c->data_->widget()) c->data_->widget()->update();
  setHilite(true);
  updateScrollBar();
  markMoved();
}

void Browse::down() { moveCursorRows(1); }
void Browse::up() { moveCursorRows(-1); }

// The cursor keeps its screen row and the source moves a whole page: on row 3 of 10 it goes 10
// records on, and readRows steps back 2 to fill the rows above.
void Browse::pageDown() {
  if (!created_) return;
  if (!stable_) forceStable();
  const int rows = rowCount();
  if (filled_ == 0) return;
  if (beforeRowChange) beforeRowChange();
  setHilite(false);
  long moved = skip(rows);
  if (moved == 0) {
    setHilite(true);
    return;
  }
  // Fewer records than a page were left, so the cursor stands on the last one and is put on the
  // bottom row.
  if (moved < rows) rowPos_ = rows;
  readRows();
  setHilite(true);
  updateScrollBar();
  markMoved();
}

void Browse::pageUp() {
  if (!created_) return;
  if (!stable_) forceStable();
  const int rows = rowCount();
  if (filled_ == 0) return;
  if (beforeRowChange) beforeRowChange();
  setHilite(false);
  long moved = skip(-rows);
  if (moved == 0) {
    setHilite(true);
    return;
  }
  // The first record was reached, so it belongs on the top row.
  if (-moved < rows) rowPos_ = 1;
  readRows();
  setHilite(true);
  updateScrollBar();
  markMoved();
}

void Browse::goTop() { jumpToEnd(goTopBlock, false); }

void Browse::goBottom() { jumpToEnd(goBottomBlock, true); }

// Both ends: the source moves by its own block, the cursor row follows.
void Browse::jumpToEnd(const std::function<void()>& block, bool bottom) {
  if (!created_) return;
  // There is a row to leave only when rows are shown and up to date.
  if (stable_ && filled_ > 0 && beforeRowChange) beforeRowChange();
  setHilite(false);
  if (block) block();
  // The bottom row is a wish: if the source has fewer records than fit, readRows brings the cursor
  // up to the row it can really have.
  rowPos_ = bottom ? rowCount() : 1;
  readRows();
  stable_ = true;
  needReadAll_ = false;
  setHilite(true);
  updateScrollBar();
  markMoved();
}

// Frozen columns are in view already. A column to the left becomes the first scrolled one; for one
// to the right the start moves on step by step, and the column that is itself first counts as
// visible even when it is too wide.
void Browse::ensureColVisible() {
  if (colPos_ <= frozen_) return;
  const int limit = columnsRight();
  if (colPos_ - 1 < firstScrollCol_) firstScrollCol_ = colPos_ - 1;
  // Move right until the column fits whole (or is the first scrolled one).
  while (firstScrollCol_ < colPos_ - 1) {
    int x = columnX(colPos_);
    if (x >= 0 && x + columns_[colPos_ - 1]->currentWidth() <= limit) break;
    ++firstScrollCol_;
  }
  layoutColumns();
}

// Values outside the range stop at the first or last column, so left and right need no checks of
// their own; staying on the same column posts nothing.
void Browse::setColPos(int colPos) {
  if (colCount() == 0) return;
  colPos = std::clamp(colPos, 1, colCount());
  if (colPos == colPos_) return;
  setHilite(false);
  colPos_ = colPos;
  ensureColVisible();
  setHilite(true);
  markMoved();
}

void Browse::firstCol() { setColPos(1); }
void Browse::lastCol() { setColPos(colCount()); }
void Browse::left() { setColPos(colPos_ - 1); }
void Browse::right() { setColPos(colPos_ + 1); }

// Panning moves the view and leaves the cursor column where it is, even if that goes out of sight.
void Browse::panLeft() {
  if (firstScrollCol_ > frozen_) {
    --firstScrollCol_;
    layoutColumns();
  }
}

void Browse::panRight() {
  if (firstScrollCol_ < colCount() - 1) {
    ++firstScrollCol_;
    layoutColumns();
  }
}

void Browse::panHome() {
  firstScrollCol_ = frozen_;
  layoutColumns();
}

void Browse::panEnd() {
  firstScrollCol_ = std::max(frozen_, colCount() - 1);
  layoutColumns();
}

void Browse::clickCell(int rowPos, BrowseColumn* column) {
  if (!isEnabled()) return;  // a disabled browse takes no input
  // Stays 0 for a column that is not in this browse; then only the row is changed.
  int col = 0;
  for (int i = 0; i < colCount(); ++i)
    if (columns_[i].get() == column) col = i + 1;
  // The row comes first; the column is changed only when the cursor is a single cell. If both
  // change, two ItemMarked events are posted.
  if (rowPos != rowPos_) moveCursorRows(rowPos - rowPos_);
  if (col && cursorMode == cursor::Cell) setColPos(col);
  // An in-place edit that the press (or the row change) has just opened over this column keeps
  // the focus; taking it here would close the edit again.
  if (Part* focus = AppFocus(); focus && column && focus->isVisible()) {
    BrowseArea* area = column->dataArea();
    if (area && (focus == area || area->isParentOf(focus))) return;
  }
  SetAppFocus(this);
}

void Browse::updateScrollBar() {
  auto* bar = qobject_cast<QScrollBar*>(vbar_);
  if (!bar) return;
  inScrollUpdate_ = true;
  if (posBlock && lastPosBlock) {
    long first = firstPosBlock ? firstPosBlock() : 1;
    // An empty source may report a last position below the first, and max keeps the range valid.
    bar->setRange(static_cast<int>(first), static_cast<int>(std::max(first, lastPosBlock())));
    bar->setPageStep(rowCount());
    bar->setValue(static_cast<int>(posBlock()));
  } else {
    bar->setRange(0, 0);
  }
  inScrollUpdate_ = false;
}

void Browse::Keyboard(int key) {
  if (!isEnabled()) return;
  if (keyboard) {
    // A copy is called, so the handler may replace or clear the slot while it is running. A
    // handler takes the place of navigate, which it can call for the keys it leaves alone.
    Slot block = keyboard;
    block(Value(key), Value(), this);
    return;
  }
  navigate(key);
}

// False tells the caller that the key was not used; movement keys count as used even at the end of
// the data.
bool Browse::navigate(int key) {
  switch (key) {
    case key::Down: down(); break;
    case key::Up: up(); break;
    case key::PageDown: pageDown(); break;
    case key::PageUp: pageUp(); break;
    case key::CtrlPageUp: case key::CtrlHome: goTop(); break;
    case key::CtrlPageDown: case key::CtrlEnd: goBottom(); break;
    case key::Left: left(); break;
    case key::Right: right(); break;
    case key::Home: firstCol(); break;
    case key::End: lastCol(); break;
    case key::CtrlLeft: panLeft(); break;
    case key::CtrlRight: panRight(); break;
    case key::Return: PostAppEvent(ev::ItemSelected, Value::Array({Value(rowPos_), Value(colPos_)}), Value(), this); break;
    case key::Tab: case key::ShiftTab: Part::Keyboard(key); break;
    // The dialog that holds the browse closes, be it a window or inside one (never a main window).
    case key::Esc: return CloseOnEscape(this);
    default: return false;
  }
  return true;
}

void Browse::handleEvent(int event, const Value& mp1, const Value& mp2) { Part::handleEvent(event, mp1, mp2); }

// Lets a browse run over an array with a position counted from 1. The blocks keep the pointer to
// index, which must outlive the browse's use of them. The count is asked for anew at each call, so
// the array may grow or shrink.
void BindArraySource(Browse& browse, long* index, std::function<long()> count) {
  browse.skipBlock = [index, count](long n) -> long {
    long total = count();
    if (total <= 0) return 0;
    // Stops at both ends and reports the real distance: from position 3 of 5 a skip of 10 goes to
    // 5 and returns 2.
    long target = std::clamp(*index + n, 1L, total);
    long moved = target - *index;
    *index = target;
    return moved;
  };
  browse.goTopBlock = [index]() { *index = 1; };
  // An empty array leaves the position at 1 and not at 0, so it is right as soon as a first
  // element is added.
  browse.goBottomBlock = [index, count]() { *index = std::max(1L, count()); };
  browse.phyPosBlock = [index]() { return *index; };
  browse.goPhyPosBlock = [index](long p) { *index = p; };
  browse.posBlock = [index]() { return *index; };
  browse.firstPosBlock = []() { return 1L; };
  browse.lastPosBlock = [count]() { return count(); };
  browse.goPosBlock = [index, count](long p) { *index = std::clamp(p, 1L, std::max(1L, count())); };
}

}  // namespace tamrel::gui
