/*
 * Checks the window parts against the real Qt widgets they create. A test builds a dialog on the
 * desktop, places parts in its drawing area and compares the parts' own data with the geometry,
 * flags or contents of the widgets beneath. Settings are mostly assigned before create(), and some
 * are changed afterwards to see that the living widget follows. Clicks and menu choices only put
 * events in a queue, so a test acts, calls DispatchWaitingEvents and then looks at what its
 * handlers recorded. Parts count y upwards from the parent's lower edge while Qt counts downwards
 * from the top, hence the conversions in the expected rectangles.
 */
#include "platform/gui/parts.h"

#include <QApplication>
#include <QAbstractButton>
#include <QLineEdit>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "platform/gui/events.h"
#include "platform/gui/gui_test_util.h"

namespace tamrel::gui {
namespace {

class PartsTest : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test and calls this before the test body, so it
  // precedes the first dialog.
  void SetUp() override { testing::FreshQueue(); }
};

// Uses EXPECT rather than ASSERT because GoogleTest's ASSERT macros need a function returning
// void. A failed create() is therefore recorded, but the dialog is still returned. Settings that
// must be in place before creation cannot go through this helper.
std::shared_ptr<Dialog> MakeDialog(Size size = {400, 300}) {
  auto dlg = std::make_shared<Dialog>(AppDesktop(), nullptr, Point{100, 100}, size);
  dlg->title = "Проба";
  EXPECT_TRUE(dlg->create());
  return dlg;
}

TEST_F(PartsTest, PartsSitWhereTheLowerLeftConventionPutsThem) {
  auto dlg = MakeDialog();
  DrawingArea* area = dlg->drawingArea();
  ASSERT_NE(area, nullptr);
  // Read from the widget rather than assumed to be 300, since the frame and title take their share
  // of the dialog's outer height.
  const int h = area->widget()->height();
  ASSERT_GT(h, 0);
  EXPECT_EQ(area->currentSize().height, h);

  struct Case {
    Point pos;
    Size size;
  } cases[] = {{{0, 0}, {50, 20}}, {{10, 200}, {100, 24}}, {{20, 40}, {80, 60}}};
  std::vector<std::shared_ptr<Part>> parts;
  for (const auto& c : cases) {
    auto b = std::make_shared<PushButton>(area, nullptr, c.pos, c.size);
    b->caption = "OK";
    ASSERT_TRUE(b->create());
    QRect g = b->widget()->geometry();
    // Qt's top edge is the parent's height less the part's y and its own height: the second case,
    // y 200 and height 24, gives h - 224.
    EXPECT_EQ(g, QRect(c.pos.x, h - c.pos.y - c.size.height, c.size.width, c.size.height));
    parts.push_back(b);
  }
  // A static in a static: positions are relative to the nearer parent's lower-left corner.
  auto box = std::make_shared<Static>(area, nullptr, Point{10, 10}, Size{200, 100});
  box->type = stat::RaisedBox;
  ASSERT_TRUE(box->create());
  auto inner = std::make_shared<Static>(box.get(), nullptr, Point{2, 2}, Size{50, 30});
  inner->caption = "Текст";
  ASSERT_TRUE(inner->create());
  // The box is 100 high, so the inner part's top is 100 - 2 - 30 = 68, whatever the height of the
  // drawing area.
  EXPECT_EQ(inner->widget()->geometry(), QRect(2, 100 - 2 - 30, 50, 30));
  EXPECT_EQ(box->childList().size(), 1u);
  // The drawing area lists its parts in creation order.
  auto kids = area->childList();
  // Three buttons and the box; the inner static belongs to the box and is not listed here.
  ASSERT_EQ(kids.size(), 4u);
  EXPECT_EQ(kids[0], parts[0].get());
  EXPECT_EQ(kids[3], box.get());
  dlg->destroy();
}

TEST_F(PartsTest, ChildrenKeepTheirLowerLeftPlaceWhenTheParentResizes) {
  auto dlg = MakeDialog({400, 300});
  DrawingArea* area = dlg->drawingArea();
  auto b = std::make_shared<PushButton>(area, nullptr, Point{5, 7}, Size{60, 20});
  ASSERT_TRUE(b->create());
  dlg->setSize({500, 400});
  // The height must be read again after the resize. The button's Qt position changes with it, to h
  // - 27, while its position as a part stays {5, 7}.
  const int h = area->widget()->height();
  EXPECT_EQ(b->widget()->geometry(), QRect(5, h - 7 - 20, 60, 20));
  EXPECT_EQ(b->currentPos(), (Point{5, 7}));
  dlg->destroy();
}

TEST_F(PartsTest, ChildDialogLiesInsideItsParentWithItsOwnFrame) {
  auto root = MakeDialog({600, 500});
  auto child = std::make_shared<Dialog>(root->drawingArea(), root->drawingArea(), Point{50, 60}, Size{300, 200});
  child->title = "Внутренний";
  ASSERT_TRUE(child->create());
  // A parent other than the desktop makes the dialog an ordinary child widget, not a top-level
  // window.
  EXPECT_FALSE(child->widget()->isWindow());
  const int h = root->drawingArea()->widget()->height();
  EXPECT_EQ(child->widget()->geometry(), QRect(50, h - 60 - 200, 300, 200));
  // The drawing area lies inside the frame and below the title strip.
  QRect inner = child->drawingArea()->widget()->geometry();
  // The frame is taken off on both sides in each direction, the title strip only once from the
  // height.
  EXPECT_EQ(inner.width(), 300 - 2 * child->frameWidth());
  EXPECT_EQ(inner.height(), 200 - 2 * child->frameWidth() - child->titleHeight());
  // Its close box asks to close through the queue.
  int closes = 0;
  child->close = [&](const Value&, const Value&, Part*) { ++closes; };
  auto* box = child->widget()->findChild<QAbstractButton*>("closeBox");
  ASSERT_NE(box, nullptr);
  {
    // Seen on the navy strip: light pixels where the box stands.
    QImage shot = child->widget()->grab().toImage();
    // The grabbed image may have more pixels than the widget has units, so each coordinate is
    // scaled: at twice the density, widget x 10 reads image x 20.
    int light = 0;
    const QRect at = box->geometry();
    for (int y = at.top(); y <= at.bottom(); ++y)
      for (int x = at.left(); x <= at.right(); ++x)
        if (qGray(shot.pixel(x * shot.width() / child->widget()->width(), y * shot.height() / child->widget()->height())) > 200)
          ++light;
    EXPECT_GT(light, 0);
  }
  // The click only queues the request; the handler runs during the dispatch below, and exactly
  // once.
  box->click();
  DispatchWaitingEvents();
  EXPECT_EQ(closes, 1);
  root->destroy();
  // Only the root was destroyed, so this shows that the destruction reaches the dialog inside it.
  EXPECT_FALSE(child->status());
}

// Undo takes back one edit whatever it was (a key, a paste), and nothing after the field was
// filled; a second undo redoes it.
TEST_F(PartsTest, SleUndoTakesBackTheLastEditOnly) {
  auto dlg = MakeDialog();
  auto sle = std::make_shared<Sle>(dlg->drawingArea(), nullptr, Point{10, 10}, Size{100, 22});
  sle->setData("12");
  ASSERT_TRUE(sle->create());
  // The text came from setData, which leaves nothing to undo.
  EXPECT_FALSE(sle->undo());
  auto* e = qobject_cast<QLineEdit*>(sle->widget());
  ASSERT_NE(e, nullptr);
  // Qt counts cursor positions from 0, so 2 is behind "12" and the keys are appended.
  e->setCursorPosition(2);
  sle->nativeKeyboard('3');
  sle->nativeKeyboard('a');
  EXPECT_EQ(sle->getData(), "123a");
  EXPECT_TRUE(sle->changed);
  EXPECT_TRUE(sle->undo());
  EXPECT_EQ(sle->getData(), "123");  // only the letter, not the run of typing
  // There is one level only: the second undo goes back to "123a", not further to "12".
  EXPECT_TRUE(sle->undo());
  EXPECT_EQ(sle->getData(), "123a");
  // Filling the field by code drops the undo text and also clears the changed flag set by the
  // typing.
  sle->setData("7");
  EXPECT_FALSE(sle->undo());
  EXPECT_FALSE(sle->changed);
}

TEST_F(PartsTest, EditsListsAndChecksKeepTheirData) {
  auto dlg = MakeDialog();
  Part* area = dlg->drawingArea();
  auto sle = std::make_shared<Sle>(area, nullptr, Point{10, 10}, Size{100, 22});
  sle->bufferLength = 5;
  sle->setData("Привет мир");  // longer than the buffer
  ASSERT_TRUE(sle->create());
  // The limit counts characters, not bytes: these letters take two bytes each in UTF-8, so five of
  // them are ten bytes.
  EXPECT_EQ(sle->getData(), "Приве");
  // The end is exclusive, so {2, 4} marks the second and third characters.
  sle->setMarked(2, 4);
  EXPECT_EQ(sle->queryMarked(), (std::pair<int, int>{2, 4}));
  sle->setMarked(4, 2);  // the moving end may lie before the anchor
  EXPECT_EQ(sle->queryMarked(), (std::pair<int, int>{4, 2}));
  sle->setMarked(3, 3);
  EXPECT_EQ(sle->queryMarked(), (std::pair<int, int>{3, 3}));
  EXPECT_EQ(sle->caretPos(), 3);

  auto mle = std::make_shared<Mle>(area, nullptr, Point{10, 40}, Size{200, 80});
  mle->setData("одна\rдве");
  ASSERT_TRUE(mle->create());
  EXPECT_EQ(mle->getData(), "одна\r\nдве");

  auto list = std::make_shared<ListBox>(area, nullptr, Point{220, 10}, Size{100, 100});
  list->markMode = mark::Extended;
  list->addItem("а");
  list->addItem("б");
  ASSERT_TRUE(list->create());
  // Added after create(), so the item must reach the existing widget too; marking item 3 below
  // depends on it.
  list->addItem("в");
  list->setData({1, 3});
  EXPECT_EQ(list->getData(), (std::vector<int>{1, 3}));
  // Later items move up by one, so the former item 2 answers to number 1.
  list->delItem(1);
  EXPECT_EQ(list->getItem(1), "б");

  auto combo = std::make_shared<ComboBox>(area, nullptr, Point{220, 120}, Size{100, 24});
  combo->addItem("один");
  combo->addItem("два");
  ASSERT_TRUE(combo->create());
  combo->setData(2);
  EXPECT_EQ(combo->getData(), 2);
  EXPECT_EQ(combo->text(), "два");

  auto r1 = std::make_shared<RadioButton>(area, nullptr, Point{10, 150}, Size{100, 20});
  auto r2 = std::make_shared<RadioButton>(area, nullptr, Point{10, 175}, Size{100, 20});
  ASSERT_TRUE(r1->create());
  ASSERT_TRUE(r2->create());
  r1->setData(true);
  // Both buttons have the drawing area as parent and so form one group; setting the second must
  // clear the first.
  r2->setData(true);
  EXPECT_FALSE(r1->getData());
  EXPECT_TRUE(r2->getData());

  auto tree = std::make_shared<TreeView>(area, nullptr, Point{330, 10}, Size{60, 100});
  int top = tree->addItem(0, "C:");
  int sub = tree->addItem(top, "DATA");
  ASSERT_TRUE(tree->create());
  // Items are accepted before and after create(), and the ids handed out earlier stay valid as
  // parents.
  tree->addItem(sub, "2024");
  EXPECT_EQ(tree->children(top), (std::vector<int>{sub}));
  tree->delItem(sub);
  EXPECT_TRUE(tree->children(top).empty());
  dlg->destroy();
}

// The settings a dialog's code gives its parts reach the Qt widgets.
TEST_F(PartsTest, SettingsReachTheQtWidgets) {
  // Built by hand because the flags must be set before create(), which MakeDialog has already
  // called.
  auto dlg = std::make_shared<Dialog>(AppDesktop(), nullptr, Point{50, 50}, Size{400, 300});
  dlg->alwaysOnTop = true;
  dlg->sysMenu = false;
  ASSERT_TRUE(dlg->create());
  Qt::WindowFlags f = dlg->widget()->windowFlags();
  EXPECT_TRUE(f.testFlag(Qt::WindowStaysOnTopHint));
  // Qt::Tool consists of several bits and testFlag wants them all, so a plain window or dialog
  // type does not pass.
  EXPECT_TRUE(f.testFlag(Qt::Tool));  // not in the task list
  EXPECT_FALSE(f.testFlag(Qt::WindowCloseButtonHint));
  dlg->titleBar = false;
  dlg->taskList = true;
  // Assigning the fields changes nothing on screen until configure() applies them; the flags are
  // then fetched again because f is a copy.
  dlg->configure();
  f = dlg->widget()->windowFlags();
  EXPECT_TRUE(f.testFlag(Qt::FramelessWindowHint));
  EXPECT_FALSE(f.testFlag(Qt::Tool));
  Part* area = dlg->drawingArea();

  auto secret = std::make_shared<Sle>(area, nullptr, Point{10, 10}, Size{100, 22});
  secret->unReadable = true;
  secret->editable = false;
  ASSERT_TRUE(secret->create());
  auto* line = qobject_cast<QLineEdit*>(secret->widget());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(line->isReadOnly());

  auto mle = std::make_shared<Mle>(area, nullptr, Point{10, 40}, Size{200, 80});
  mle->editable = false;
  mle->wordWrap = false;
  ASSERT_TRUE(mle->create());
  auto* text = qobject_cast<QPlainTextEdit*>(mle->widget());
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isReadOnly());
  EXPECT_EQ(text->lineWrapMode(), QPlainTextEdit::NoWrap);

  auto list = std::make_shared<ListBox>(area, nullptr, Point{220, 10}, Size{100, 100});
  ASSERT_TRUE(list->create());
  EXPECT_EQ(qobject_cast<QListWidget*>(list->widget())->selectionMode(), QAbstractItemView::SingleSelection);

  auto face = std::make_shared<PushButton>(area, nullptr, Point{220, 120}, Size{94, 54});
  face->bitmap = 7001;
  ASSERT_TRUE(face->create());
  EXPECT_FALSE(qobject_cast<QPushButton*>(face->widget())->icon().isNull());

  auto bar = std::make_shared<ScrollBar>(area, nullptr, Point{330, 10}, Size{16, 100});
  // Set before create(), so the new widget must take over both. Qt clamps a value outside the
  // range; 7 lies within 1 to 50.
  bar->setRange(1, 50);
  bar->setData(7);
  ASSERT_TRUE(bar->create());
  auto* qbar = qobject_cast<QScrollBar*>(bar->widget());
  EXPECT_EQ(qbar->orientation(), Qt::Vertical);
  EXPECT_EQ(qbar->maximum(), 50);
  EXPECT_EQ(qbar->value(), 7);

  // A text centred both ways (1 + 4) has its ink in the middle, none near the edges.
  auto label = std::make_shared<Static>(area, nullptr, Point{10, 150}, Size{200, 60});
  label->caption = "ИТОГ";
  label->options = textopt::Center + textopt::VCenter;
  label->setColorBG(clr::White);
  ASSERT_TRUE(label->create());
  QImage img = label->widget()->grab().toImage();
  // Counts dark pixels. QRect's right() and bottom() are the last pixels inside, hence the <= in
  // both loops.
  auto inkIn = [&](QRect r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += qGray(img.pixel(x, y)) < 128;
    return n;
  };
  // The label is 200 by 60, so its centre is (100, 30), the middle of this rectangle. Left-aligned
  // text would leave ink in the first 40 columns, top-aligned text in the first 12 rows, which
  // must both stay blank.
  EXPECT_GT(inkIn(QRect(70, 20, 60, 20)), 10);
  EXPECT_EQ(inkIn(QRect(0, 0, 40, 60)), 0);
  EXPECT_EQ(inkIn(QRect(0, 0, 200, 12)), 0);
  dlg->destroy();
}

TEST_F(PartsTest, MenusRunTheChosenItemThroughTheQueue) {
  auto dlg = MakeDialog();
  auto file = std::make_shared<Menu>(dlg->menuBar());
  file->title = "~Файл";
  int chosen = 0;
  file->addItem("~Открыть", [&](const Value& mp1, const Value&, Part*) { chosen = static_cast<int>(mp1.num()); });
  file->addSeparator();
  file->addItem("В~ыход", [&](const Value& mp1, const Value&, Part*) { chosen = static_cast<int>(mp1.num()); });
  ASSERT_TRUE(file->create());
  dlg->menuBar()->addItem(file.get());
  EXPECT_EQ(file->qmenu()->actions().size(), 3);
  EXPECT_EQ(file->qmenu()->actions()[0]->text(), "&Открыть");
  EXPECT_EQ(AccessCaption("A & ~B"), "A && &B");
  int selected = 0;
  file->itemSelected = [&](const Value& mp1, const Value&, Part*) { selected = static_cast<int>(mp1.num()); };
  // Qt numbers actions from 0 and the menu its items from 1, so action 2 is item 3, with the
  // separator as item 2.
  file->qmenu()->actions()[2]->trigger();
  EXPECT_EQ(chosen, 0);  // nothing runs before the event is read
  EXPECT_GE(DispatchWaitingEvents(), 1);
  EXPECT_EQ(chosen, 3);
  EXPECT_EQ(selected, 3);  // separators count
  // Items are deleted and inserted by number.
  file->delItem(1);
  EXPECT_EQ(file->numItems(), 2);
  // The deletion left the separator and the last entry; inserting before item 1 makes three again,
  // and the Qt menu must follow.
  EXPECT_EQ(file->insItem(1, "~Новый"), 1);
  EXPECT_EQ(file->itemCaption(1), "~Новый");
  EXPECT_EQ(file->qmenu()->actions().size(), 3);
  // The menu bar pushes the drawing area down.
  EXPECT_GT(dlg->drawingArea()->widget()->geometry().top(), 0);

  // A pop-up menu opens at a lower-left point of a part and returns at once.
  auto button = std::make_shared<PushButton>(dlg->drawingArea(), nullptr, Point{10, 10}, Size{100, 40});
  ASSERT_TRUE(button->create());
  auto popupMenu = std::make_shared<Menu>(dlg->drawingArea());
  Menu& popup = *popupMenu;
  int popped = 0;
  popup.addItem("~Удалить", [&](const Value& mp1, const Value&, Part*) { popped = static_cast<int>(mp1.num()); });
  popup.popUp(button.get(), {5, 30});
  ASSERT_TRUE(popup.qmenu()->isVisible());
  // The button is 40 high, so 30 above its lower edge is 10 below its top.
  EXPECT_EQ(popup.qmenu()->pos(), button->widget()->mapToGlobal(QPoint(5, 40 - 30)));
  popup.qmenu()->actions()[0]->trigger();
  // Triggering an action from code does not close a Qt menu, so it is hidden here.
  popup.qmenu()->hide();
  DispatchWaitingEvents();
  EXPECT_EQ(popped, 1);
  popup.destroy();
  dlg->destroy();
}

TEST_F(PartsTest, TabPagesShowTheOneInFront) {
  auto dlg = MakeDialog({500, 400});
  Part* area = dlg->drawingArea();
  auto p1 = std::make_shared<TabPage>(area, nullptr, Point{10, 10}, Size{400, 300});
  p1->caption = "Первая";
  p1->preOffset = 0;
  p1->postOffset = 70;
  auto p2 = std::make_shared<TabPage>(area, nullptr, Point{10, 10}, Size{400, 300});
  p2->caption = "Вторая";
  // The tab starts at 30 percent and ends 40 percent short of the right edge: 120 to 240 of 400
  // pixels. The first page's tab covers 0 to 120, so the two meet without overlapping.
  p2->preOffset = 30;
  p2->postOffset = 40;
  ASSERT_TRUE(p1->create());
  ASSERT_TRUE(p2->create());
  int clicked = 0;
  p1->tabActivate = [&](const Value&, const Value&, Part*) { ++clicked; };
  auto* tab = p1->widget()->findChild<QAbstractButton*>("tab");
  ASSERT_NE(tab, nullptr);
  tab->click();
  DispatchWaitingEvents();
  EXPECT_EQ(clicked, 1);
  p1->maximize();
  // The point lies within both pages' rectangles, so the part found there tells which page is in
  // front. childAt gives the innermost widget, or null where there is none, hence the check before
  // FromWidget.
  EXPECT_EQ(area->widget()->childAt(200, 200) ? Part::FromWidget(area->widget()->childAt(200, 200)) : nullptr,
            p1.get());
  dlg->destroy();
}

}  // namespace
}  // namespace tamrel::gui
