#include <gtest/gtest.h>

#include "ui/progressbar_model.h"

namespace tamrel {
namespace {

TEST(ProgressCounter, ConstructionAndSetters) {
  ProgressCounter c;
  EXPECT_EQ(c.every(), 100);
  EXPECT_EQ(c.count(), 0);
  EXPECT_EQ(c.minimum(), 0);
  EXPECT_EQ(c.maximum(), 100);

  c.setMaximum(5);
  c.setMinimum(10);  // above the maximum: the bounds come out in order
  EXPECT_EQ(c.minimum(), 5);
  EXPECT_EQ(c.maximum(), 10);
  c.setMaximum(3);
  EXPECT_EQ(c.minimum(), 3);
  EXPECT_EQ(c.maximum(), 5);
  EXPECT_EQ(c.count(), 3);  // reset to the minimum
  EXPECT_EQ(c.current().num(), 3);
}

TEST(ProgressCounter, EveryZeroWakesOnEveryStep) {
  ProgressCounter c;
  c.setSquares(16);
  c.setMinimum(1);
  c.setMaximum(5);
  EXPECT_EQ(c.every(), 0);  // 4 / 16
  EXPECT_TRUE(c.increment());
  EXPECT_TRUE(c.increment(Value("text")));
  EXPECT_EQ(c.count(), 3);
  EXPECT_EQ(c.current().num(), 1);  // increment does not move current
}

TEST(ProgressCounter, WakesOncePerSquare) {
  ProgressCounter c;
  c.setSquares(10);
  c.setMinimum(0);
  c.setMaximum(100);
  EXPECT_EQ(c.every(), 10);
  int wakes = 0;
  for (int i = 0; i < 100; ++i) wakes += c.increment(Value(1)) ? 1 : 0;
  EXPECT_EQ(wakes, 10);
  EXPECT_EQ(c.setCurrent(Value("x")).num(), 0);  // not a number: nothing changes
  EXPECT_EQ(c.count(), 100);
}

TEST(BarPicture, HorizontalSquares) {
  // Part 400 x 24 -> inner 398 x 22: 17 squares of 23, centred.
  BarPicture p = DrawBarPicture(398, 22, 0, 0, 100);
  EXPECT_EQ(p.squares, 17);
  ASSERT_EQ(p.filled.size(), 1u);  // at a count of 0 the first square shows
  const double c = 2 + (398 - 17 * 23) / 2.0;
  EXPECT_EQ(p.filled[0], (BarRect{c, 2, c + 20, 21}));
  EXPECT_EQ(p.clear, (BarRect{1, 1, 398, 22}));

  BarPicture half = DrawBarPicture(398, 22, 50, 0, 100);
  EXPECT_EQ(half.clear.x1, 200);
  EXPECT_EQ(half.filled.size(), 9u);  // the square in which the length ends is drawn whole

  BarPicture over = DrawBarPicture(398, 22, 500, 0, 100);
  EXPECT_EQ(over.filled.size(), 17u);
  EXPECT_LE(over.filled.back().x2, 398);

  BarPicture flat = DrawBarPicture(398, 22, 50, 7, 7);  // max == min: length 0
  EXPECT_EQ(flat.filled.size(), 1u);
}

TEST(BarPicture, VerticalFillsFromBottom) {
  BarPicture p = DrawBarPicture(22, 398, 100, 0, 100);
  EXPECT_EQ(p.squares, 17);
  ASSERT_EQ(p.filled.size(), 17u);
  EXPECT_EQ(p.filled[0].x1, 2);
  EXPECT_EQ(p.filled[0].x2, 21);
  EXPECT_LT(p.filled[0].y1, p.filled[1].y1);
  EXPECT_EQ(p.clear, (BarRect{1, 398, 22, 398}));
}

}  // namespace
}  // namespace tamrel
