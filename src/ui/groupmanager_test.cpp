/*
 * Pins down where GroupManager puts its parts and which extents it reports, with positions worked
 * out by hand. The fixture opens a fresh dialog for each test, and its helpers build a row of
 * buttons and read the part positions back as exact doubles. The tests then centre, place and
 * resize such groups and compare the results, down to half pixels.
 */
#include "ui/groupmanager.h"

#include <gtest/gtest.h>

#include "platform/gui/events.h"
#include "platform/gui/testing.h"
#include "ui/test_app.h"

namespace tamrel {
namespace {

class GroupManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::EnsureApp();
    gui::ResetEventQueue();
    dlg_ = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{0, 0}, gui::Size{600, 500});
    dlg_->create();
  }
  void TearDown() override {
    dlg_->destroy();
    gui::ResetEventQueue();
  }
  GroupManager Row(int n, ExactSize size = {72, 24}) {
    GroupManager g(dlg_->drawingArea(), nullptr, size);
    g.create();
    for (int i = 0; i < n; ++i) g.createButton("b" + std::to_string(i + 1), {});
    return g;
  }
  // partPos counts from 1, so the loop includes numParts() itself.
  std::vector<double> Xs(const GroupManager& g) {
    std::vector<double> xs;
    for (int i = 1; i <= g.numParts(); ++i) xs.push_back(g.partPos(i).x);
    return xs;
  }
  std::shared_ptr<gui::Dialog> dlg_;
};

TEST_F(GroupManagerTest, ExtentsGrowByOnePartAndOneGapPerPart) {
  GroupManager empty(dlg_->drawingArea(), nullptr, {72, 24});
  EXPECT_FALSE(empty.minSize().has_value());
  EXPECT_FALSE(empty.maxSize().has_value());

  auto row = Row(3);
  // Three parts of 72 make 216 edge to edge; the two gaps between them add 2 * 24 for the maximum
  // of 264.
  EXPECT_EQ(row.minSize(), (ExactSize{216, 24}));
  EXPECT_EQ(row.maxSize(), (ExactSize{264, 24}));
  EXPECT_EQ(row.part(1)->currentSize(), (gui::Size{72, 24}));

  GroupManager col(dlg_->drawingArea(), nullptr, {28, 28});
  col.horizontal = false;
  for (int i = 0; i < 4; ++i) col.createButton("c", {}, false, false);
  EXPECT_EQ(col.minSize(), (ExactSize{28, 112}));
  EXPECT_EQ(col.maxSize(), (ExactSize{28, 184}));
}

TEST_F(GroupManagerTest, RowCentringGivesTheWorkedPositions) {
  // The first x is the offset plus half the width left over: (376 - 264) / 2 + 12 = 68, and each
  // next part stands 72 + 24 = 96 further on. At 220 only 4 pixels are free, so the gap is 0 and
  // the row starts at 12 + 2 = 14.
  struct Case {
    double width, offset;
    std::vector<double> xs;
    double gap;
  } cases[] = {
      {376, 12, {68, 164, 260}, 24},      // plenty of room: gap stops at maxDistance
      {176, 12, {12, 84, 156}, 0},        // too narrow: starts at the offset, runs past
      {220, 12, {14, 86, 158}, 0},        // fits, but less free space than the offset
      {377, 12, {68.5, 164.5, 260.5}, 24} // exact half pixels
  };
  for (const auto& c : cases) {
    auto row = Row(3);
    row.center(c.width, c.offset);
    EXPECT_EQ(Xs(row), c.xs) << c.width;
    EXPECT_EQ(row.currentDistance, c.gap);
    EXPECT_EQ(row.currentPos().x, c.xs.front());
  }
  auto row = Row(3);
  row.center(376, 12);
  EXPECT_EQ(row.part(2)->currentPos(), (gui::Point{164, 0}));
  EXPECT_EQ(row.currentSize(), (ExactSize{264, 24}));
}

TEST_F(GroupManagerTest, ColumnCentringPutsTheFirstPartOnTop) {
  GroupManager col(dlg_->drawingArea(), nullptr, {28, 28});
  col.horizontal = false;
  for (int i = 0; i < 4; ++i) col.createButton("c", {}, false, false);
  col.setPos({214, 2});
  col.center(304, 2);  // the pick list of 456 x 322
  // With its gaps the column takes 184 of 304, so the lowest part stands at (304 - 184) / 2 + 2 =
  // 62. y grows upwards, which puts part 1 three steps of 28 + 24 higher, at 218.
  EXPECT_EQ(col.partPos(1), (ExactPoint{214, 218}));
  EXPECT_EQ(col.partPos(2), (ExactPoint{214, 166}));
  EXPECT_EQ(col.partPos(3), (ExactPoint{214, 114}));
  EXPECT_EQ(col.partPos(4), (ExactPoint{214, 62}));
  EXPECT_EQ(col.currentPos(), (ExactPoint{214, 62}));
  EXPECT_EQ(col.currentSize(), (ExactSize{28, 184}));
}

TEST_F(GroupManagerTest, OnePartIsCentredWithoutGap) {
  auto one = Row(1);
  one.center(100, 10);
  // Half of the 28 free pixels plus the offset of 10.
  EXPECT_EQ(one.partPos(1).x, 24);
  EXPECT_EQ(one.currentDistance, 0);
  EXPECT_EQ(one.currentSize(), (ExactSize{72, 24}));
  one.center(50, 10);
  EXPECT_EQ(one.partPos(1).x, 10);  // never below the offset
}

TEST_F(GroupManagerTest, SetPosBeforeCentringPlacesPartsEdgeToEdge) {
  auto row = Row(3);
  row.setPos({10, 5});
  // No centring has set a gap yet, so each step is the bare part width of 72.
  EXPECT_EQ(Xs(row), (std::vector<double>{10, 82, 154}));
  EXPECT_EQ(row.part(3)->currentPos(), (gui::Point{154, 5}));
  row.center(376, 12);
  row.setPos({0, 0});  // the gap of the last centring stays
  EXPECT_EQ(Xs(row), (std::vector<double>{0, 96, 192}));
  // The repaint covers the old and the new place.
  row.center(376, 12);
  EXPECT_EQ(row.lastInvalidated(), (ExactRect{68, 0, 332, 29}));
}

TEST_F(GroupManagerTest, SetSizeResizesAndRebuildsExtentsButDoesNotMove) {
  auto row = Row(2);
  row.setPos({10, 10});
  row.setSize({50, 30});
  EXPECT_EQ(row.part(1)->currentSize(), (gui::Size{50, 30}));
  EXPECT_EQ(row.part(2)->currentSize(), (gui::Size{50, 30}));
  EXPECT_EQ(row.minSize(), (ExactSize{100, 30}));
  EXPECT_EQ(row.maxSize(), (ExactSize{124, 30}));
  // The second x is still 10 + 72 from the old width, although the extents above already count
  // with 50.
  EXPECT_EQ(Xs(row), (std::vector<double>{10, 82}));
  EXPECT_EQ(row.numParts(), 2);
}

TEST_F(GroupManagerTest, TextsAndEditsAreMadeWithTheCommonSize) {
  GroupManager g(dlg_->drawingArea(), nullptr, {80, 20});
  auto t = g.createText("Имя");
  auto e = g.createSLE("abc", 10);
  Value stored("из связи");
  // One callback serves both directions: given a value it stores it, given nothing it returns the
  // stored one. It refers to stored by reference, so stored must live as long as the edit may call
  // it.
  auto linked = g.createSLE([&](const std::optional<Value>& v) { return v ? (stored = *v) : stored; });
  EXPECT_EQ(t->caption, "Имя");
  EXPECT_EQ(t->options, 4);
  EXPECT_EQ(e->getData(), "abc");
  EXPECT_EQ(e->bufferLength, 10);
  EXPECT_EQ(linked->getData(), "из связи");
  EXPECT_EQ(g.numParts(), 3);
  EXPECT_EQ(g.part(2), e.get());
  EXPECT_EQ(g.part(4), nullptr);
}

}  // namespace
}  // namespace tamrel
