#include "fieldedit/xbpgetcolumn.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <QProcess>
#include <QString>

#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/gui/testing.h"
#include "platform/gui/ui_port.h"
#include "platform/gui/workarea_source.h"
#include "platform/table/testing.h"
#include "support/dbf_fixture.h"
#include "ui/fieldlink.h"
#include "platform/os/hang_guard.h"

namespace tamrel {
namespace {

namespace k = gui::key;

// A browse of two edited columns (NAME, SUM) over a three-record table.
class BrowseEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::EnsureApplication();
    gui::ResetEventQueue();
    SetInsertMode(false);
    table::SetWorkspaceForTests(&ws);
    path = root.File("forma.dbf");
    testing::MakeDbf(path, {{"NAME", 'C', 10, 0}, {"SUM", 'N', 10, 2}},
                     {{Value("one"), Value(1.0)}, {Value("two"), Value(2.0)}, {Value("three"), Value(3.0)}});
    area = &table::Areas().Use(path);
    dlg = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{50, 50}, gui::Size{400, 300});
    dlg->create();
    browse = gui::New<gui::Browse>(dlg->drawingArea(), nullptr, gui::Point{10, 10}, gui::Size{360, 240});
    gui::BindWorkArea(*browse, *area);
    browse->create();
    name = AddColumn("NAME");
    sum = AddColumn("SUM");
    // Every key the browse gets goes to its current column.
    browse->keyboard = [this](const Value& key, const Value&, gui::Part*) {
      if (auto* col = dynamic_cast<XbpGetColumn*>(browse->getColumn(browse->colPos())))
        col->keyBoard(static_cast<int>(key.num()));
    };
    browse->forceStable();
    gui::SetAppFocus(browse.get());
    gui::DispatchWaitingEvents();
  }

  void TearDown() override {
    dlg->destroy();
    // Widgets go with deleteLater: let them go while the parts are still alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    gui::ResetEventQueue();
    table::Areas().CloseAll();
    table::SetWorkspaceForTests(nullptr);
  }

  std::shared_ptr<XbpGetColumn> AddColumn(const char* field) {
    auto col = gui::New<XbpGetColumn>(browse.get(), browse.get());
    col->dataLink = EditBlock(field);
    col->headingText = field;
    col->create();
    browse->addColumn(col);
    return col;
  }

  void Key(int key) {
    gui::Part* to = gui::AppFocus() ? gui::AppFocus() : browse.get();
    gui::PostAppEvent(gui::ev::Keyboard, Value(key), Value(), to);
    gui::DispatchWaitingEvents();
  }

  double StoredSum(long rec) {
    auto rows = testing::ReadDbf(path);
    return rows.at(rec - 1).at(1).num();
  }

  testing::TempRoot root{"fieldedit-browse"};
  table::Workspace ws;
  gui::ScriptedUi ui;
  gui::ScopedUi scoped{ui};
  std::string path;
  table::WorkArea* area = nullptr;
  std::shared_ptr<gui::Dialog> dlg;
  std::shared_ptr<gui::Browse> browse;
  std::shared_ptr<XbpGetColumn> name, sum;
};

TEST_F(BrowseEditTest, TypedValueIsWrittenUnderALockWhenTheCursorMoves) {
  std::vector<long> lockedAtWrite;
  gui::DataLink inner = sum->dataLink;
  sum->dataLink = [&, inner](const std::optional<Value>& x) {
    if (x) lockedAtWrite.push_back(area->IsLocked(area->RecNo()) ? area->RecNo() : 0);
    return inner(x);
  };
  browse->setColPos(2);
  Key('5');
  EXPECT_TRUE(sum->active());
  EXPECT_EQ(XbpGetColumn::ActiveColumn(), sum.get());
  ASSERT_NE(sum->xbpGet(), nullptr);
  EXPECT_EQ(gui::AppFocus(), sum->xbpGet());
  EXPECT_DOUBLE_EQ(sum->xbpGet()->value.num(), 5);
  EXPECT_DOUBLE_EQ(StoredSum(1), 1);  // nothing written while typing
  Key(k::Down);
  EXPECT_DOUBLE_EQ(StoredSum(1), 5);
  EXPECT_EQ(lockedAtWrite, std::vector<long>{1});  // written once, record 1 locked meanwhile
  EXPECT_FALSE(area->IsLocked(1));    // the lock taken for the write is released
  // The editing follows the cursor: the next cell of the column is open.
  EXPECT_EQ(browse->rowPos(), 2);
  EXPECT_TRUE(sum->active());
  EXPECT_TRUE(sum->xbpGet()->isVisible());
  EXPECT_DOUBLE_EQ(sum->xbpGet()->value.num(), 2);
  EXPECT_TRUE(ui.texts("message").empty());
}

// A fast typist: the keys after the first reach the browse before the cell's field has the
// focus; the field types them all, in their order.
TEST_F(BrowseEditTest, KeysTypedWhileTheCellOpensAreAllTyped) {
  browse->keyboard = [this](const Value& key, const Value&, gui::Part*) {
    EditedBrowseKey(*browse, static_cast<int>(key.num()));
  };
  browse->setColPos(2);
  for (int key : {int('5'), int('4'), int('3')}) gui::PostAppEvent(gui::ev::Keyboard, Value(key), Value(), browse.get());
  gui::DispatchWaitingEvents();
  ASSERT_NE(sum->xbpGet(), nullptr);
  EXPECT_DOUBLE_EQ(sum->xbpGet()->value.num(), 543);
  Key(k::Down);
  EXPECT_DOUBLE_EQ(StoredSum(1), 543);
}

// Return typed right behind the figure, before the cell's field has the focus, ends that figure
// in its own row: it reached the column first, moved the cursor and left the digits to the
// row below.
TEST_F(BrowseEditTest, ReturnTypedWhileTheCellOpensEndsTheTypedFigureInItsRow) {
  browse->keyboard = [this](const Value& key, const Value&, gui::Part*) {
    EditedBrowseKey(*browse, static_cast<int>(key.num()));
  };
  browse->setColPos(2);
  for (int key : {int('-'), int('0'), int(','), int('0'), int('5'), k::Return})
    gui::PostAppEvent(gui::ev::Keyboard, Value(key), Value(), browse.get());
  gui::DispatchWaitingEvents();
  EXPECT_DOUBLE_EQ(StoredSum(1), -0.05);
  EXPECT_DOUBLE_EQ(StoredSum(2), 2);
  EXPECT_EQ(browse->rowPos(), 2);
  ASSERT_NE(sum->xbpGet(), nullptr);
  EXPECT_TRUE(sum->xbpGet()->isVisible());  // the editing follows the cursor
  EXPECT_TRUE(ui.texts("message").empty());
}

TEST_F(BrowseEditTest, UnchangedCellWritesNothingAndEscUndoes) {
  browse->setColPos(2);
  Key(k::Return);  // opens with the stored value
  EXPECT_TRUE(sum->active());
  ASSERT_NE(sum->xbpGet(), nullptr);
  EXPECT_DOUBLE_EQ(sum->xbpGet()->value.num(), 1);
  Key(k::Down);
  EXPECT_DOUBLE_EQ(StoredSum(1), 1);
  Key('7');
  Key(k::Esc);
  EXPECT_FALSE(sum->active());
  EXPECT_EQ(XbpGetColumn::ActiveColumn(), nullptr);
  EXPECT_EQ(gui::AppFocus(), browse.get());
  Key(k::Down);  // the browse moves, nothing is written
  EXPECT_DOUBLE_EQ(StoredSum(2), 2);
}

TEST_F(BrowseEditTest, TabCarriesTheEditingIntoTheNextColumn) {
  browse->setColPos(1);
  Key('X');
  EXPECT_TRUE(name->active());
  Key(k::Tab);
  EXPECT_EQ(testing::ReadDbf(path).at(0).at(0).str(), "X         ");
  EXPECT_EQ(browse->colPos(), 2);
  EXPECT_TRUE(sum->active());
  EXPECT_FALSE(name->active());
  Key(k::Tab);  // last column: first column of the next row
  EXPECT_EQ(browse->colPos(), 1);
  EXPECT_EQ(browse->rowPos(), 2);
  EXPECT_TRUE(name->active());
  Key(k::ShiftTab);  // first column: last column of the row above
  EXPECT_EQ(browse->colPos(), 2);
  EXPECT_EQ(browse->rowPos(), 1);
}

// Every movement key of an open cell writes the changed value and opens the cell the
// cursor reaches in the same column.
TEST_F(BrowseEditTest, EveryMovementKeyWritesAndOpensTheReachedCell) {
  struct Case {
    const char* name;
    int key;
    int typed;
    int rowAfter;
  } cases[] = {
      {"Return", k::Return, 4, 3},        {"Down", k::Down, 5, 3},
      {"Up", k::Up, 6, 1},                {"Page Down", k::PageDown, 7, 3},
      {"Page Up", k::PageUp, 8, 1},       {"Ctrl+Page Down", k::CtrlPageDown, 9, 3},
      {"Ctrl+Page Up", k::CtrlPageUp, 4, 1},
  };
  browse->setColPos(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (sum->active()) Key(k::Esc);
    ASSERT_FALSE(sum->active());
    browse->goTop();
    browse->down();
    browse->forceStable();
    ASSERT_EQ(browse->rowPos(), 2);
    Key('0' + c.typed);  // opens the idle cell with the key as its first input
    ASSERT_TRUE(sum->active());
    Key(c.key);
    EXPECT_DOUBLE_EQ(StoredSum(2), c.typed);
    EXPECT_EQ(browse->rowPos(), c.rowAfter);
    EXPECT_TRUE(sum->active());
    ASSERT_NE(sum->xbpGet(), nullptr);
    EXPECT_TRUE(sum->xbpGet()->isVisible());
    EXPECT_EQ(gui::AppFocus(), sum->xbpGet());
    EXPECT_DOUBLE_EQ(sum->xbpGet()->value.num(), StoredSum(c.rowAfter));
  }
  EXPECT_FALSE(area->IsLocked(2));
}

TEST_F(BrowseEditTest, PressOnACellOpensItWithTheFocus) {
  gui::Rect r = sum->dataArea()->cellRect(2);
  Value at = Value::Array({Value((r.x1 + r.x2) / 2), Value((r.y1 + r.y2) / 2)});
  gui::PostAppEvent(gui::ev::LbDown, at, Value(), sum->dataArea());
  gui::DispatchWaitingEvents();
  EXPECT_EQ(browse->rowPos(), 2);
  EXPECT_TRUE(sum->active());
  ASSERT_NE(sum->xbpGet(), nullptr);
  EXPECT_EQ(gui::AppFocus(), sum->xbpGet());
  EXPECT_DOUBLE_EQ(sum->xbpGet()->value.num(), 2);
}

TEST_F(BrowseEditTest, PressOnAnotherColumnOfTheRowWritesTheOpenCellFirst) {
  browse->setColPos(2);
  browse->forceStable();
  Key('7');  // row 1, SUM
  ASSERT_TRUE(sum->active());
  gui::Rect r = name->dataArea()->cellRect(1);
  gui::PostAppEvent(gui::ev::LbDown, Value::Array({Value((r.x1 + r.x2) / 2), Value((r.y1 + r.y2) / 2)}), Value(),
                    name->dataArea());
  gui::DispatchWaitingEvents();
  EXPECT_DOUBLE_EQ(StoredSum(1), 7);
  EXPECT_FALSE(sum->active());
  EXPECT_TRUE(name->active());
  EXPECT_FALSE(area->IsLocked(1));
}

TEST_F(BrowseEditTest, ResizingAnOpenColumnMovesTheFieldOntoTheCell) {
  browse->setColPos(2);
  Key(k::Return);
  ASSERT_TRUE(sum->active());
  const gui::Size before = sum->xbpGet()->currentSize();
  sum->setSize({sum->currentSize().width + 40, sum->currentSize().height});
  gui::DispatchWaitingEvents();
  const gui::Rect r = sum->dataArea()->cellRect(browse->rowPos());
  EXPECT_EQ(sum->xbpGet()->currentSize(), (gui::Size{r.x2 - r.x1, r.y2 - r.y1}));
  EXPECT_NE(sum->xbpGet()->currentSize(), before);
  EXPECT_TRUE(sum->xbpGet()->isVisible());
  EXPECT_EQ(gui::AppFocus(), sum->xbpGet());
}

TEST_F(BrowseEditTest, OpeningACellInAnotherBrowseEndsTheEditingHere) {
  browse->setColPos(2);
  Key(k::Return);
  ASSERT_TRUE(sum->active());
  auto other = gui::New<gui::Browse>(dlg->drawingArea(), nullptr, gui::Point{10, 10}, gui::Size{100, 100});
  Value cell(7);
  other->skipBlock = [](long) { return 0L; };
  other->create();
  auto col = gui::New<XbpGetColumn>(other.get(), other.get());
  col->dataLink = varBlock(&cell);
  col->create();
  other->addColumn(col);
  other->forceStable();
  col->read();
  EXPECT_TRUE(col->active());
  EXPECT_EQ(XbpGetColumn::ActiveColumn(), col.get());
  EXPECT_FALSE(sum->active());
  EXPECT_FALSE(sum->xbpGet()->isVisible());
  col->killRead();
}

TEST_F(BrowseEditTest, KeyboardResults) {
  browse->setColPos(2);
  EXPECT_FALSE(sum->keyBoard(k::F(2)));
  EXPECT_FALSE(sum->keyBoard(k::Return));  // opens the cell, but is not a move
  EXPECT_TRUE(sum->active());
  EXPECT_TRUE(sum->keyBoard(k::Down));
  EXPECT_FALSE(sum->keyBoard(k::F(2)));
  EXPECT_TRUE(sum->keyBoard(k::AltF4));
}

// A read-only column opens no field, by a key, Enter or a press: nothing typed there is dropped.
TEST_F(BrowseEditTest, AReadOnlyColumnOpensNoField) {
  name->readOnly = true;
  browse->setColPos(1);
  Key('X');
  Key(k::Return);
  gui::Rect r = name->dataArea()->cellRect(1);
  gui::PostAppEvent(gui::ev::LbDown, Value::Array({Value((r.x1 + r.x2) / 2), Value((r.y1 + r.y2) / 2)}), Value(),
                    name->dataArea());
  gui::DispatchWaitingEvents();
  EXPECT_FALSE(name->active());
  EXPECT_EQ(XbpGetColumn::ActiveColumn(), nullptr);
  EXPECT_EQ(testing::ReadDbf(path).at(0).at(0).str(), "one       ");
  // The other column still edits.
  browse->setColPos(2);
  Key('5');
  EXPECT_TRUE(sum->active());
}

TEST_F(BrowseEditTest, ColumnOutsideABrowseIsAnError) {
  auto col = gui::New<XbpGetColumn>(dlg->drawingArea(), dlg->drawingArea());
  try {
    col->create();
    FAIL() << "no error";
  } catch (const IllegalParentError& e) {
    EXPECT_STREQ(e.what(), "Illegal parent defined for XbpGetColumn");
  }
}

// Another program holds the record: the typed value is not written and the user is told.
TEST_F(BrowseEditTest, RecordLockedByAnotherProcessIsNotWrittenAndTheUserIsTold) {
  QProcess holder;
  const QString script = QString(
      "import fcntl, os, sys\n"
      "fd = os.open(sys.argv[1], os.O_RDWR)\n"
      "fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 1000000001, 0)\n"
      "print('locked', flush=True)\n"
      "sys.stdin.read()\n");
  holder.start("/usr/bin/python3", {"-c", script, QString::fromStdString(path)});
  ASSERT_TRUE(holder.waitForStarted(os::HangGuardMs()));
  ASSERT_TRUE(holder.waitForReadyRead(os::HangGuardMs()));
  ASSERT_TRUE(holder.readAll().startsWith("locked"));

  browse->setColPos(2);
  Key('9');
  Key(k::Down);
  EXPECT_DOUBLE_EQ(StoredSum(1), 1);
  ASSERT_EQ(ui.texts("message").size(), 1u);
  EXPECT_EQ(ui.texts("message")[0], XbpGet::kLockedMessage);
  // The cell shows the stored value again.
  EXPECT_DOUBLE_EQ(sum->getRow(1).num(), 1);

  holder.closeWriteChannel();
  holder.waitForFinished(os::HangGuardMs());
  // Free again: the same edit goes through.
  Key(k::Up);
  Key('9');
  Key(k::Down);
  EXPECT_DOUBLE_EQ(StoredSum(1), 9);
}

// A lock the caller holds is still held after the cell was written.
TEST_F(BrowseEditTest, CallersLockStaysHeld) {
  ASSERT_TRUE(area->RLock(1));
  browse->setColPos(2);
  Key('4');
  Key(k::Down);
  EXPECT_DOUBLE_EQ(StoredSum(1), 4);
  EXPECT_TRUE(area->IsLocked(1));
}

}  // namespace
}  // namespace tamrel
