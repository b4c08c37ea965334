/*
 * Checks the work area callbacks and the finished browse against a five-record table whose third
 * record is deleted. The fixture installs its own workspace, so the code under test finds this
 * table through table::Areas(), and TearDown takes the workspace out again. One test calls the
 * skipper and the position functions directly, the other drives them through a shown browse.
 */
#include "ui/browsedb.h"

#include <gtest/gtest.h>

#include "platform/gui/events.h"
#include "platform/gui/parts.h"
#include "platform/gui/testing.h"
#include "platform/table/table.h"
#include "platform/table/testing.h"
#include "support/dbf_fixture.h"
#include "ui/test_app.h"

namespace tamrel {
namespace {

class BrowseDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::EnsureApp();
    gui::ResetEventQueue();
    table::SetWorkspaceForTests(&ws_);
    const std::string path = root_.File("t.dbf");
    std::vector<testing::Row> rows;
    for (int i = 1; i <= 5; ++i) rows.push_back({Value("r" + std::to_string(i))});
    // The third flag deletes r3, which leaves records 1, 2, 4 and 5 to be seen.
    testing::MakeDbfDeleted(path, {{"NAME", 'C', 10, 0}}, rows, {false, false, true, false, false});
    ws_.Use(path);
    dlg_ = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{0, 0}, gui::Size{800, 600});
    dlg_->create();
  }
  void TearDown() override {
    // The dialog goes before the tables are closed, because the browse's callbacks read the
    // current area.
    dlg_->destroy();
    ws_.CloseAll();
    table::SetWorkspaceForTests(nullptr);
    gui::ResetEventQueue();
  }
  testing::TempRoot root_{"browsedb"};
  table::Workspace ws_;
  std::shared_ptr<gui::Dialog> dlg_;
};

TEST_F(BrowseDbTest, SkipperStopsAtBothEndsAndHidesDeletedRecords) {
  table::WorkArea* a = ws_.Current();
  a->GoTop();
  EXPECT_EQ(SkipCurrentArea(10), 3);  // 1 -> 2 -> 4 -> 5
  EXPECT_EQ(a->RecNo(), 5);
  EXPECT_FALSE(a->Eof());
  EXPECT_EQ(SkipCurrentArea(-10), -3);
  EXPECT_EQ(a->RecNo(), 1);
  EXPECT_EQ(SkipCurrentArea(2), 2);
  EXPECT_EQ(a->RecNo(), 4);
  // (4 - 1) * 100 / (5 - 1) = 75: the deleted record still counts in the scale.
  EXPECT_EQ(CurrentAreaPosition(), 75);
  GoCurrentAreaPosition(50);  // record 3 is deleted: the next visible one
  EXPECT_EQ(a->RecNo(), 4);
}

TEST_F(BrowseDbTest, BrowseStandsWhereItIsMadeAndShowsTheRows) {
  auto b = GuiBrowseDB1(dlg_->drawingArea(), {5, 5}, {100, 100});
  EXPECT_EQ(b->currentPos(), (gui::Point{0, 55}));
  EXPECT_EQ(b->currentSize(), (gui::Size{740, 410}));
  EXPECT_FALSE(b->isVisible());
  EXPECT_EQ(b->firstPosBlock(), 0);
  EXPECT_EQ(b->lastPosBlock(), 100);
  b->addColumn([](const std::optional<Value>&) { return table::Areas().Current()->Get("NAME"); }, "Имя", 100);
  b->show();
  b->forceStable();
  EXPECT_EQ(b->filledRows(), 4);
  // The third row shown is r4, since r3 is skipped; only the first two characters of the ten-wide
  // field are compared.
  EXPECT_EQ(b->getColumn(1)->getRow(3).str().substr(0, 2), "r4");
  b->goBottom();
  b->forceStable();
  EXPECT_EQ(ws_.Current()->RecNo(), 5);
}

}  // namespace
}  // namespace tamrel
