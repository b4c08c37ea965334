/*
 * Checks the array browse and the coloured browse against real windows, with a scripted UI port
 * that records tones instead of sounding them. The tests move the cursor, click headings or call
 * the blocks directly, then compare the cursor row, the shared array and the recorded tones. The
 * browse does its reading in forceStable and posted events wait in a queue, so the tests settle
 * the one or dispatch the other before they look at the outcome.
 */
#include "ui/browsearray.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "platform/gui/events.h"
#include "platform/gui/testing.h"
#include "platform/gui/ui_port.h"
#include "ui/test_app.h"

namespace tamrel {
namespace {

Value Rows(std::initializer_list<std::pair<double, const char*>> rows) {
  ValueArray out;
  for (const auto& [n, s] : rows) out.push_back(Value::Array({Value(n), Value(s)}));
  return Value::Array(out);
}

// Row i holds the number i and the text "r" + i, so a row's content tells its original position.
Value Numbered(int n) {
  ValueArray out;
  for (int i = 1; i <= n; ++i) out.push_back(Value::Array({Value(i), Value("r" + std::to_string(i))}));
  return Value::Array(out);
}

std::vector<int> Tones(const gui::ScriptedUi& ui) {
  std::vector<int> t;
  for (const auto& e : ui.log)
    if (e.kind == "tone") t.push_back(e.number);
  return t;
}

// The scripted port is declared before the scope that installs it, so it is still alive when that
// scope ends.
class BrowseArrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::EnsureApp();
    gui::ResetEventQueue();
    dlg_ = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{0, 0}, gui::Size{700, 500});
    dlg_->create();
  }
  void TearDown() override {
    dlg_->destroy();
    gui::ResetEventQueue();
  }
  // A null caption gives an empty description, which makes create() skip the column; an empty
  // string still makes a column, with a blank heading.
  std::vector<PresParams> Captions(std::initializer_list<const char*> caps) {
    std::vector<PresParams> pp;
    for (const char* c : caps)
      pp.push_back(c ? PresParams{{kPPHeadingCaption, Value(c)}} : PresParams{});
    return pp;
  }
  std::shared_ptr<gui::Dialog> dlg_;
  gui::ScriptedUi ui_;
  gui::ScopedUi scoped_{ui_};
};

// The move is cut to what the list allows: from row 3 a skip of -5 aims at -2, so it moves 1 - 3 =
// -2 to row 1; from row 8 of 10 a skip of 5 moves only 2. A move that lands exactly on a row
// within the list is silent.
TEST_F(BrowseArrayTest, SkipStopsAtTheEndsWithItsTones) {
  struct Case {
    int rows;
    long from, skip, moved, to;
    std::vector<int> tones;
  } cases[] = {
      {10, 3, -5, -2, 1, {kToneBeforeFirst}},
      {10, 8, 5, 2, 10, {kToneAfterLast}},
      {10, 4, 0, 0, 4, {}},
      {10, 4, 3, 3, 7, {}},
      {1, 1, -1, 0, 1, {1000}},
      {1, 1, 1, 0, 1, {500}},
  };
  for (const auto& c : cases) {
    ui_.clear();
    BrowseArray b(Numbered(c.rows));
    b.nRecno = c.from;
    EXPECT_EQ(b.Skip(c.skip), c.moved);
    EXPECT_EQ(b.nRecno, c.to);
    EXPECT_EQ(Tones(ui_), c.tones);
  }
}

TEST_F(BrowseArrayTest, InitialStateAndAppendedRowsWithoutUpdate) {
  BrowseArray b(Numbered(3));
  EXPECT_EQ(b.cVersion, "20111101*");
  EXPECT_EQ(b.nLastRec, 3);
  EXPECT_EQ(b.nRecno, 1);
  EXPECT_FALSE(b.lEditable);
  EXPECT_FALSE(b.lCanSort);
  EXPECT_EQ(b.oValues->cursorMode, gui::cursor::Row);

  // The array is shared, so the go-bottom block counts 4 rows at once, while Skip keeps to
  // nLastRec, still 3, until Update takes the count again.
  b.aData.arr().push_back(Value::Array({Value(4), Value("r4")}));
  b.oValues->goBottomBlock();
  EXPECT_EQ(b.nRecno, 4);
  EXPECT_EQ(b.oValues->lastPosBlock(), 4);
  b.nRecno = 3;
  EXPECT_EQ(b.Skip(1), 0);  // still the old bound
  b.Update(b.aData);
  EXPECT_EQ(b.Skip(1), 1);
}

// With no rows the skip returns before it reaches the tones, and go-bottom takes the larger of 1
// and the row count. The cursor therefore stays on row 1, where element() yields NIL.
TEST_F(BrowseArrayTest, EmptyArrayNeverMovesToRowZero) {
  BrowseArray b(Value::Array());
  EXPECT_EQ(b.Skip(1), 0);
  EXPECT_EQ(b.Skip(-1), 0);
  EXPECT_EQ(b.nRecno, 1);
  b.oValues->goBottomBlock();
  EXPECT_EQ(b.nRecno, 1);
  EXPECT_TRUE(b.element(1).IsNil());
  b.create(dlg_->drawingArea(), {10, 10}, {400, 300}, {0, 300}, Captions({"", "Имя"}), {1, 2}, 2);
  b.oValues->forceStable();
  b.oValues->down();
  b.oValues->forceStable();
  EXPECT_EQ(b.nRecno, 1);
  EXPECT_TRUE(Tones(ui_).empty());
}

TEST_F(BrowseArrayTest, ReturnsTheChosenRowThroughTheBrowse) {
  BrowseArray b(Rows({{7, "Школа 7"}, {3, "Гимназия 3"}, {5, "Лицей 5"}}));
  b.create(dlg_->drawingArea(), {10, 10}, {400, 300}, {0, 380}, Captions({"", "Учреждение"}),
           {1, 2}, 2);
  ASSERT_EQ(b.oValues->colCount(), 2);
  EXPECT_LE(b.oValues->getColumn(1)->currentWidth(), 1);  // unseen, but its data link works
  EXPECT_FALSE(b.oValues->getColumn(1)->isVisible());
  b.oValues->forceStable();
  // The row argument is the visible row, not the cursor row: row 2 of the unsorted data holds 3.
  EXPECT_EQ(b.oValues->getColumn(1)->getRow(2).num(), 3);
  EXPECT_EQ(b.oValues->getColumn(2)->getRow(3).str(), "Лицей 5");
  b.oValues->down();
  b.oValues->down();
  b.oValues->forceStable();
  EXPECT_EQ(b.nRecno, 3);
  EXPECT_EQ(b.element(2).str(), "Лицей 5");
  // The browse announces the move, which arms the tone, and the first skip after that uses it up.
  // Further skips made to fill the page past the last row stay silent, hence one tone and not
  // several.
  ui_.clear();
  b.oValues->down();  // past the last row: the edge tone
  b.oValues->forceStable();
  EXPECT_EQ(b.nRecno, 3);
  EXPECT_EQ(Tones(ui_), std::vector<int>({kToneAfterLast}));  // once, for the user's move
  // Moving from row 3 to row 2 stays inside the list, and neither the reread nor go-top may sound,
  // since go-top also disarms the tone.
  ui_.clear();
  b.oValues->up();
  b.oValues->refreshAll();  // a list shorter than the browse is read again silently
  b.oValues->goTop();
  b.oValues->forceStable();
  EXPECT_EQ(b.nRecno, 1);
  EXPECT_TRUE(Tones(ui_).empty());
  // Already on row 1, so the low edge sounds; the page down then runs past row 3 and sounds the
  // high edge.
  b.oValues->up();  // before the first row
  b.oValues->pageDown();
  b.oValues->forceStable();
  EXPECT_EQ(b.nRecno, 3);
  EXPECT_EQ(Tones(ui_), std::vector<int>({kToneBeforeFirst, kToneAfterLast}));
  ui_.clear();

  // The caller puts the cursor on a row of its choice.
  b.nRecno = 2;
  // Setting nRecno moves nothing on screen by itself; the browse learns the new position when it
  // is read again.
  b.oValues->refreshAll();
  b.oValues->forceStable();
  EXPECT_EQ(b.element(1).num(), 3);
}

// The click goes through the event queue to the caption label, which covers the heading and gets a
// sort slot only when create() was asked for one. With no element numbers given, the second column
// sorts by element 2, the name.
TEST_F(BrowseArrayTest, HeadingClickSortsOnlyWhenAsked) {
  for (bool sortable : {false, true}) {
    BrowseArray b(Rows({{7, "в"}, {3, "а"}, {5, "б"}}));
    b.create(dlg_->drawingArea(), {10, 10}, {400, 300}, {80, 200}, Captions({"Код", "Длинное название столбца"}),
             {}, 2, sortable);
    ASSERT_EQ(b.captions().size(), 2u);
    EXPECT_EQ(b.captions()[1]->caption, "Длинное название столбца");
    EXPECT_EQ(b.captions()[1]->options, gui::textopt::WordBreak);
    b.nRecno = 2;
    gui::PostAppEvent(gui::ev::LbDown, Value::Array({Value(5), Value(5)}), Value(), b.captions()[1].get());
    gui::DispatchWaitingEvents();
    std::vector<std::string> names;
    for (const auto& row : b.aData.arr()) names.push_back(row.arr()[1].str());
    if (sortable)
      EXPECT_EQ(names, (std::vector<std::string>{"а", "б", "в"}));
    else
      EXPECT_EQ(names, (std::vector<std::string>{"в", "а", "б"}));
    EXPECT_EQ(b.nRecno, 2);  // the cursor keeps its place
  }
}

// The label keeps a margin of 2 pixels on each side, so a heading 90 wide gives a label 86 wide.
// The handler never lets the label's height shrink, and here it stays the same.
TEST_F(BrowseArrayTest, CaptionFollowsTheHeadingWidth) {
  BrowseArray b(Numbered(2));
  b.create(dlg_->drawingArea(), {10, 10}, {400, 300}, {60, 100}, Captions({"Очень длинный заголовок", "T"}),
           {}, 2);
  gui::DispatchWaitingEvents();
  gui::BrowseArea* heading = b.oValues->getColumn(1)->heading();
  gui::Static* cap = b.captions()[0].get();
  EXPECT_EQ(cap->currentPos(), (gui::Point{2, 2}));
  EXPECT_EQ(cap->currentSize().width, heading->currentSize().width - 4);
  const int height = cap->currentSize().height;
  heading->setSize({90, heading->currentSize().height});
  gui::DispatchWaitingEvents();
  EXPECT_EQ(cap->currentSize(), (gui::Size{86, height}));
}

// Rows with key 1 come first in their original order, y then b, followed by x and a with key 2.
// Sorting again by the same element changes nothing.
TEST_F(BrowseArrayTest, SortIsAscendingAndStable) {
  BrowseArray b(Rows({{2, "x"}, {1, "y"}, {2, "a"}, {1, "b"}}));
  b.Sort(1);
  std::vector<std::string> names;
  for (const auto& row : b.aData.arr()) names.push_back(row.arr()[1].str());
  EXPECT_EQ(names, (std::vector<std::string>{"y", "b", "x", "a"}));
  b.Sort(1);  // no descending order on a second click
  names.clear();
  for (const auto& row : b.aData.arr()) names.push_back(row.arr()[1].str());
  EXPECT_EQ(names, (std::vector<std::string>{"y", "b", "x", "a"}));
}

// The skipped description still uses up its number, so the third one becomes browse column 2 but
// reads element 3.
TEST_F(BrowseArrayTest, EmptyDescriptionSkipsItsColumnButKeepsNumbers) {
  ValueArray rows;
  rows.push_back(Value::Array({Value("a1"), Value("a2"), Value("a3")}));
  BrowseArray b(Value::Array(rows));
  b.create(dlg_->drawingArea(), {10, 10}, {400, 300}, {100, 100, 100}, Captions({"Один", nullptr, "Три"}),
           {}, 3);
  ASSERT_EQ(b.oValues->colCount(), 2);
  b.oValues->forceStable();
  EXPECT_EQ(b.oValues->getColumn(2)->getRow(1).str(), "a3");
}

TEST_F(BrowseArrayTest, EditableColumnsWriteThroughSetValue) {
  BrowseArray b(Numbered(2));
  // Has to be set before create(), which picks the writing or the read-only data link for each
  // column as it is made.
  b.lEditable = true;
  b.create(dlg_->drawingArea(), {10, 10}, {400, 300}, {100, 100}, Captions({"N", "T"}), {}, 2);
  // The link writes to the cursor row, so row 2 and column 2 land in arr()[1].arr()[1].
  b.nRecno = 2;
  b.oValues->getColumn(2)->dataLink(Value("новое"));
  EXPECT_EQ(b.aData.arr()[1].arr()[1].str(), "новое");
}

TEST_F(BrowseArrayTest, ColoredBrowseMarksRowsWithTheSearchValue) {
  auto br = gui::New<XbpColoredBrowse>(dlg_->drawingArea(), nullptr, gui::Point{0, 0}, gui::Size{300, 200});
  ValueArray data{Value("x"), Value("y"), Value("x")};
  long index = 1;
  // The browse moves index and the column block reads data through it, so both have to outlive the
  // browse's reads.
  gui::BindArraySource(*br, &index, [&] { return static_cast<long>(data.size()); });
  br->create();
  br->addColumn([&](const std::optional<Value>&) { return data[index - 1]; }, "K", 50);
  br->SetParamColored(gui::clr::Red, gui::clr::Yellow, 1, Value("x"));
  EXPECT_EQ(br->nSearchCol.num(), 1);
  EXPECT_EQ(br->filledRows(), 3);
  EXPECT_EQ(br->getColumn(1)->getRow(1).str(), "x");
  // Row 2 holds "y", neither the search value nor blank, so DrawRow leaves its colours as they are
  // and still returns true.
  EXPECT_TRUE(br->DrawRow(2));
  QImage shot = br->getColumn(1)->dataArea()->widget()->grab().toImage();
  const int rh = br->effectiveRowHeight();
  // Rows are counted from the top of the data area, so the middle of row 3 lies two and a half row
  // heights down.
  EXPECT_EQ(shot.pixelColor(2, rh * 2 + rh / 2), gui::ToQColor(gui::clr::Yellow));  // row 3
  EXPECT_NE(shot.pixelColor(2, rh + rh / 2), gui::ToQColor(gui::clr::Yellow));      // row 2
}

}  // namespace
}  // namespace tamrel
