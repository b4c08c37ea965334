/*
 * Exercises the pick-list panel and its dialog through real widgets and the event queue. Panel
 * tests fill the two list boxes, mark rows, move items by direct call or by a posted button press,
 * then compare three things that must agree: the values kept beside a box, the texts it shows and
 * the marks left behind. Dialog tests check the arithmetic of the layout, then let a hook post
 * events just before the modal loop, so a whole run finishes without a user. Both fixtures install
 * an application window before a test and reset the event queue around it, since that state is
 * global and would leak into the next test.
 */
#include "ui/picklist.h"

#include <gtest/gtest.h>

#include <set>

#include <QFontMetrics>
#include <QListWidget>

#include "platform/gui/events.h"
#include "platform/gui/testing.h"
#include "ui/test_app.h"
#include "ui/testing.h"

namespace tamrel {
namespace {

using Items = std::vector<std::string>;

// Puts a 456 x 322 panel on a created dialog that also serves as the application window. The size
// is chosen so that each list comes out at a round 200 x 300, which keeps the expected numbers
// readable.
class PickListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::EnsureApp();
    // Events left by an earlier test could name parts that are gone, so the queue is emptied
    // before any part of this one exists.
    gui::ResetEventQueue();
    dlg_ = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{0, 0}, gui::Size{700, 500});
    dlg_->create();
    gui::SetAppWindow(dlg_.get());
    pl_ = gui::New<XbpPickList>(dlg_->drawingArea(), nullptr, gui::Point{10, 10}, gui::Size{456, 322});
    pl_->create();
  }
  void TearDown() override {
    // The application window was set from a raw pointer to this dialog, so it is cleared before
    // the dialog is destroyed.
    gui::SetAppWindow(nullptr);
    dlg_->destroy();
    gui::ResetEventQueue();
  }
  // Returns a copy of the values, so a result held across a transfer does not change with the
  // list.
  Items Left() { return XbpPickList::Values(*pl_->leftListBox); }
  Items Right() { return XbpPickList::Values(*pl_->rightListBox); }
  // Reads the texts from the box itself, whose items count from 1. Comparing them with Left() or
  // Right() shows that the items and the values beside them moved together.
  Items Shown(gui::ListBox& box) {
    Items s;
    for (int i = 1; i <= box.numItems(); ++i) s.push_back(box.getItem(i));
    return s;
  }
  // The result follows the button order ">", ">>", "<", "<<", so index 0 is the single move to the
  // right.
  std::vector<bool> Enabled() {
    std::vector<bool> e;
    for (int i = 1; i <= 4; ++i) e.push_back(pl_->groupMgr->part(i)->isEnabled());
    return e;
  }
  // Posting only queues the press; the dispatch makes the button act before the next expectation
  // is evaluated.
  void Press(gui::Part* button) {
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), button);
    gui::DispatchWaitingEvents();
  }
  std::shared_ptr<gui::Dialog> dlg_;
  std::shared_ptr<XbpPickList> pl_;
};

// Across, 456 is 2 + 200 + 52 + 200 + 2: the left list ends at 202, the right one starts at 254,
// and the buttons stand in the 52 between, 12 in from the left list. Down, the list takes 322 less
// 22, and its caption starts 2 beyond it, at 304.
TEST_F(PickListTest, LayoutOfTheWorkedExample) {
  EXPECT_EQ(pl_->leftListBox->currentPos(), (gui::Point{2, 2}));
  EXPECT_EQ(pl_->leftListBox->currentSize(), (gui::Size{200, 300}));
  EXPECT_EQ(pl_->rightListBox->currentPos(), (gui::Point{254, 2}));
  EXPECT_EQ(pl_->rightListBox->currentSize(), (gui::Size{200, 300}));
  EXPECT_EQ(pl_->leftText->currentPos(), (gui::Point{2, 304}));
  EXPECT_EQ(pl_->rightText->currentPos(), (gui::Point{254, 304}));
  EXPECT_EQ(pl_->rightText->caption, "Выбранные пункты");
  const int ys[] = {218, 166, 114, 62};
  const char* caps[] = {">", ">>", "<", "<<"};
  for (int i = 1; i <= 4; ++i) {
    auto* b = static_cast<gui::PushButton*>(pl_->groupMgr->part(i));
    EXPECT_EQ(b->currentPos(), (gui::Point{214, ys[i - 1]}));
    EXPECT_EQ(b->caption, caps[i - 1]);
    // The buttons take focus neither by Tab nor by the pointer, so pressing one leaves the focus
    // where it was.
    EXPECT_FALSE(b->tabStop);
    EXPECT_FALSE(b->pointerFocus);
  }
  EXPECT_EQ(pl_->minSize(), (gui::Size{136, 132}));
}

// A single move needs at least one item on its side, a move of all needs at least two. With one
// item on the left just ">" is enabled, and after the move just "<".
TEST_F(PickListTest, ButtonStatesFollowTheCounts) {
  pl_->setData({});
  EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, false, false}));
  EXPECT_TRUE(pl_->getData().empty());

  pl_->setData({"a"});
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, false, false, false}));
  pl_->leftListBox->setData({1});
  Press(pl_->groupMgr->part(1));
  EXPECT_TRUE(Left().empty());
  EXPECT_TRUE(pl_->leftListBox->getData().empty());
  EXPECT_EQ(Right(), (Items{"a"}));
  EXPECT_EQ(pl_->rightListBox->getData(), (std::vector<int>{1}));
  EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, true, false}));
}

TEST_F(PickListTest, TransfersOfMarkedItems) {
  // One row per situation: contents and marks of both lists before the move, then after it. In
  // these rows the sender's new mark is the first marked position, capped at the remaining count:
  // marks 2 and 4 of five give 2, mark 3 of three gives 2. The receiver's new mark is its last
  // marked position plus the number moved: 2 + 1 gives 3, and no mark counts as 0.
  struct Case {
    const char* name;
    Items left;
    std::vector<int> leftMarked;
    Items right;
    std::vector<int> rightMarked;
    Items leftAfter;
    std::vector<int> leftMarkedAfter;
    Items rightAfter;
    std::vector<int> rightMarkedAfter;
  } cases[] = {
      {"two marked", {"a", "b", "c", "d", "e"}, {2, 4}, {}, {},
       {"a", "c", "e"}, {2}, {"b", "d"}, {2}},
      {"last marked", {"a", "b", "c"}, {3}, {}, {}, {"a", "b"}, {2}, {"c"}, {1}},
      {"after the receiver's mark", {"a", "b", "c"}, {2}, {"x", "y", "z"}, {2},
       {"a", "c"}, {2}, {"x", "y", "b", "z"}, {3}},
      {"to the top when nothing marked there", {"a", "b"}, {2}, {"x", "y"}, {},
       {"a"}, {1}, {"b", "x", "y"}, {1}},
      {"nothing marked moves nothing", {"a", "b"}, {}, {"x", "y", "z"}, {1, 3},
       {"a", "b"}, {}, {"x", "y", "z"}, {3}},
      {"duplicates move one by one", {"a", "a", "a"}, {1, 3}, {}, {},
       {"a"}, {1}, {"a", "a"}, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Filling the left list also has to empty the right one, otherwise rows of the previous case
    // would stay in front of this one's.
    pl_->setData(c.left);
    for (const auto& s : c.right) {
      pl_->rightListBox->addItem(s);
      // The box and the values beside it are parallel lists, so a direct insertion must extend
      // both or later moves would pair the wrong value with a text.
      XbpPickList::Values(*pl_->rightListBox).push_back(s);
    }
    pl_->leftListBox->setData(c.leftMarked);
    pl_->rightListBox->setData(c.rightMarked);
    pl_->transferItems(pl_->leftListBox.get(), pl_->rightListBox.get(), false);
    EXPECT_EQ(Left(), c.leftAfter);
    EXPECT_EQ(Shown(*pl_->leftListBox), c.leftAfter);
    EXPECT_EQ(pl_->leftListBox->getData(), c.leftMarkedAfter);
    EXPECT_EQ(Right(), c.rightAfter);
    EXPECT_EQ(Shown(*pl_->rightListBox), c.rightAfter);
    EXPECT_EQ(pl_->rightListBox->getData(), c.rightMarkedAfter);
  }
}

// Runs one state through three presses, each starting from the marks the last one left unless they
// are set anew. The first inserts a, b, c after the marked "x", so the receiver's mark becomes 1 +
// 3 = 4.
TEST_F(PickListTest, AllItemsBothWaysThroughTheButtons) {
  pl_->setData({"a", "b", "c"});
  for (const char* s : {"x", "y"}) {
    pl_->rightListBox->addItem(s);
    XbpPickList::Values(*pl_->rightListBox).push_back(s);
  }
  pl_->rightListBox->setData({1});
  Press(pl_->groupMgr->part(2));  // ">>"
  EXPECT_EQ(Right(), (Items{"x", "a", "b", "c", "y"}));
  EXPECT_EQ(pl_->rightListBox->getData(), (std::vector<int>{4}));
  EXPECT_TRUE(Left().empty());
  EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, true, true}));

  // Replaces the mark left at 4. Rows 2 and 5 are "a" and "y"; they reach the empty left list in
  // that order, and its mark ends on 2, which the next press relies on.
  pl_->rightListBox->setData({2, 5});
  Press(pl_->groupMgr->part(3));  // "<"
  EXPECT_EQ(Left(), (Items{"a", "y"}));
  EXPECT_EQ(Right(), (Items{"x", "b", "c"}));
  EXPECT_EQ(pl_->rightListBox->getData(), (std::vector<int>{2}));

  Press(pl_->groupMgr->part(4));  // "<<" after the left list's mark ("y", item 2)
  EXPECT_EQ(Left(), (Items{"a", "y", "x", "b", "c"}));
  EXPECT_TRUE(Right().empty());
  EXPECT_EQ(pl_->getData(), Items{});
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, false, false}));
}

// The link plays both roles here: without a value it supplies p and q, with one it appends "!" to
// what was chosen. The extra "!" in the result proves that getData() returns the link's answer and
// not the bare right list.
TEST_F(PickListTest, DataLinkFillsAndFiltersTheResult) {
  pl_->dataLink = [](const std::optional<Value>& v) -> Value {
    if (!v) return Value::Array({Value("p"), Value("q")});
    ValueArray out = v->arr();
    out.emplace_back("!");
    return Value::Array(out);
  };
  pl_->setData();
  EXPECT_EQ(Left(), (Items{"p", "q"}));
  pl_->leftListBox->setData({2});
  // Without arguments the marked items go from left to right.
  pl_->transferItems();
  EXPECT_EQ(pl_->getData(), (Items{"q", "!"}));
}

// A report name far wider than the list: its row is held to the list's width, so the view's
// elision puts «…» in its middle, and the whole name is its tooltip on either side; a short name
// padded with blanks is shown whole. Names that differ only at their end («(4)», «(2)», «(5)»,
// as the period's 0503773 and 0503775 do) still read apart.
TEST_F(PickListTest, LongNamesLoseTheirMiddleToAnEllipsisAndShowWholeInTheirTooltip) {
  std::string longName = "001.";
  for (int i = 0; i < 12; ++i) longName += "Справка по консолидируемым расчетам ";
  dlg_->show();
  // The names come padded to their field's width: the padding is not shown, so it is never cut.
  pl_->setData({longName, "002.Баланс" + std::string(200, ' ')});
  // Drops the one blank the repeated phrase ends with, because the row is expected to show the
  // trimmed name.
  longName.pop_back();
  // Checks one row and returns the text as it would be elided. It reports with ADD_FAILURE and an
  // early return because the ASSERT macros need a function returning void.
  auto check = [&](gui::ListBox& box, int row, const std::string& text, bool cut) {
    auto* view = qobject_cast<QListWidget*>(box.widget());
    if (!view) {
      ADD_FAILURE() << "no list view";
      return std::string();
    }
    // Forces the pending layout now, so the row rectangle measured below is current.
    view->doItemsLayout();
    EXPECT_EQ(view->textElideMode(), Qt::ElideMiddle);
    QListWidgetItem* item = view->item(row);
    if (!item) {
      ADD_FAILURE() << "no row " << row;
      return std::string();
    }
    EXPECT_EQ(item->text().toStdString(), text);
    EXPECT_EQ(item->data(Qt::ToolTipRole).toString().toStdString(), text);
    const QRect rect = view->visualItemRect(item);
    EXPECT_GT(rect.width(), 0);
    // A row wider than the viewport would be scrolled instead of shortened, and no ellipsis would
    // appear.
    EXPECT_LE(rect.width(), view->viewport()->width());
    // Repeats the elision with the view's own font, mode and row width, as the painted text cannot
    // be read back from the widget.
    const QString shown = QFontMetrics(view->font()).elidedText(item->text(), view->textElideMode(), rect.width());
    EXPECT_EQ(shown.contains(QChar(0x2026)), cut) << shown.toStdString();
    return shown.toStdString();
  };
  check(*pl_->leftListBox, 0, longName, true);
  check(*pl_->leftListBox, 1, "002.Баланс", false);
  pl_->transferItems(pl_->leftListBox.get(), pl_->rightListBox.get(), true);
  check(*pl_->rightListBox, 0, longName, true);

  std::string common;
  for (int i = 0; i < 6; ++i) common += "Сведения об изменении остатков валюты баланса ";
  std::vector<std::string> names;
  for (const char* kind : {"(4)", "(2)", "(5)"}) names.push_back("026." + common + kind);
  pl_->setData(names);
  std::set<std::string> shown;
  for (int row = 0; row < 3; ++row) {
    const std::string s = check(*pl_->leftListBox, row, names[static_cast<std::size_t>(row)], true);
    // The three names have equal byte length, so one offset taken from the first gives the last
    // three characters, such as "(4)", of each.
    EXPECT_TRUE(QString::fromStdString(s).endsWith(QString::fromStdString(names[static_cast<std::size_t>(row)].substr(names[0].size() - 3))))
        << s;
    shown.insert(s);
  }
  EXPECT_EQ(shown.size(), 3u) << "names that differ only at their end read the same";
}

// Provides just an application window; each test makes its own dialog, and a null owner then
// resolves to this window.
class PicklistDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::EnsureApp();
    gui::ResetEventQueue();
    root_ = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{0, 0}, gui::Size{1000, 700});
    root_->create();
    gui::SetAppWindow(root_.get());
  }
  void TearDown() override {
    // The hook is global, so it is removed even when a test failed halfway.
    SetPicklistDialogHookForTests({});
    gui::SetAppWindow(nullptr);
    root_->destroy();
    gui::ResetEventQueue();
  }
  std::shared_ptr<gui::Dialog> root_;
};

TEST_F(PicklistDialogTest, LayoutAndMinimumSize) {
  auto dlg = gui::New<XbpPicklistDialog>(nullptr, nullptr, gui::Point{30, 30}, gui::Size{408, 302}, false);
  dlg->create();
  gui::Size area = dlg->drawingArea()->currentSize();
  EXPECT_EQ(dlg->pickList()->currentPos(), (gui::Point{12, 48}));
  EXPECT_EQ(dlg->pickList()->currentSize(), (gui::Size{area.width - 24, area.height - 60}));
  EXPECT_EQ(dlg->buttonRow()->numParts(), 2);
  // Exact numbers hold only where the frame takes 8 from the width and 30 from the height. Then
  // the panel is 376 wide, each list (376 - 56) / 2 = 160, and the first button stands at (376 -
  // 144 - 24) / 2 + 12 = 116.
  if (area == (gui::Size{400, 272})) {
    EXPECT_EQ(dlg->buttonRow()->partPos(1), (ExactPoint{116, 12}));
    EXPECT_EQ(dlg->buttonRow()->partPos(2), (ExactPoint{212, 12}));
    EXPECT_EQ(dlg->pickList()->leftListBox->currentSize(), (gui::Size{160, 190}));
  }
  dlg->setSize({dlg->currentSize().width + 100, dlg->currentSize().height + 50});
  // Lets a queued resize reach the dialog before the panel is measured again.
  gui::DispatchWaitingEvents();
  gui::Size bigger = dlg->drawingArea()->currentSize();
  EXPECT_EQ(dlg->pickList()->currentSize(), (gui::Size{bigger.width - 24, bigger.height - 60}));
  EXPECT_EQ(dlg->buttonRow()->partPos(1).x, (bigger.width - 24 - 144 - 24) / 2.0 + 12);
  // The panel's own minimum of 136 x 132 plus margins of 24 and 60 gives 160 x 192, to which the
  // frame and title are added.
  EXPECT_EQ(dlg->minSize(), (gui::Size{160 + 2 * dlg->frameWidth(),
                                       192 + 2 * dlg->frameWidth() + dlg->titleHeight()}));
  dlg->destroy();

  auto help = gui::New<XbpPicklistDialog>(nullptr, nullptr, gui::Point{30, 30}, gui::Size{408, 302}, false);
  help->helpLink = "pick";
  help->create();
  ASSERT_EQ(help->buttonRow()->numParts(), 3);
  EXPECT_EQ(static_cast<gui::PushButton*>(help->buttonRow()->part(3))->caption, "Help");
  // With three buttons the row needs 3 * 72 = 216, more than the panel's 160, so the row now
  // decides the minimum width.
  EXPECT_EQ(help->minSize().width, 216 + 2 * help->frameWidth());
  help->destroy();
}

// The hook runs before the dialog's loop, so its posted events are handled in order once the loop
// starts: first the transfer, then the button that ends the dialog.
TEST_F(PicklistDialogTest, OkReturnsTheRightListInOrderAndCancelNothing) {
  SetPicklistDialogHookForTests([](XbpPicklistDialog& d) {
    XbpPickList* pl = d.pickList();
    pl->leftListBox->setData({2, 4});
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), pl->groupMgr->part(1));
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), d.buttonRow()->part(1));
  });
  EXPECT_EQ(RunPicklistDialog({"a", "b", "c", "d", "e"}, "Выбрать отчеты", {900, 600}),
            (Items{"b", "d"}));

  SetPicklistDialogHookForTests([](XbpPicklistDialog& d) {
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), d.pickList()->groupMgr->part(2));
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), d.buttonRow()->part(2));
  });
  EXPECT_TRUE(RunPicklistDialog({"a", "b"}, "t", {900, 600}).empty());

  SetPicklistDialogHookForTests([](XbpPicklistDialog& d) {
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), d.pickList()->groupMgr->part(2));
    gui::PostAppEvent(gui::ev::Close, Value(), Value(), &d);  // the window's close box
  });
  EXPECT_TRUE(RunPicklistDialog({"a", "b"}, "t", {900, 600}).empty());

  // Ok with nothing chosen also gives an empty result, so a caller cannot tell it from a cancelled
  // dialog.
  SetPicklistDialogHookForTests([](XbpPicklistDialog& d) {
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), d.buttonRow()->part(1));
  });
  EXPECT_TRUE(RunPicklistDialog({"a"}, "t", {900, 600}).empty());
}

}  // namespace
}  // namespace tamrel
