/*
 * Checks the page arithmetic with fixed text heights and widths in place of real fonts, so that
 * each expected coordinate can be worked out by hand. The cases sit at the edges: the last line
 * that fits, the first that does not, and a page filled exactly. The listing layout is checked
 * through a table of control lines.
 */
#include <gtest/gtest.h>

#include "platform/xbase/functions.h"
#include "ui/pagemodel.h"

namespace tamrel {
namespace {

std::vector<std::string> Numbered(int n) {
  std::vector<std::string> v;
  for (int i = 1; i <= n; ++i) v.push_back("line " + std::to_string(i));
  return v;
}

TEST(PlaceTextList, CarriesOvershootToNextPage) {
  TextListPage page{1000, 0, [](const std::string&) { return 40.0; }, {}};
  auto placed = PlaceTextList(Numbered(23), page);
  ASSERT_EQ(placed.size(), 23u);
  EXPECT_EQ(placed[0].y, 860);  // paper height - 100 - its own height
  EXPECT_EQ(placed[0].x, 20);
  // 22 lines of 40 use 880 of the 900 available, which leaves 20; the 23rd would stand at -20.
  EXPECT_EQ(placed[21].y, 20);
  EXPECT_EQ(placed[21].page, 0);
  EXPECT_EQ(placed[22].page, 1);
  EXPECT_EQ(placed[22].y, 880);  // 900 less the 20 by which it fell below 0
  EXPECT_TRUE(PlaceTextList({}, page).empty());
}

TEST(PlaceTextList, WrapsLinesWiderThanThePage) {
  auto w = [](const std::string& s) { return 10.0 * Len(s); };
  // At 10 a character, 120 less the left margin of 20 leaves room for ten characters in a piece.
  TextListPage page{1000, 120, [](const std::string&) { return 40.0; }, w};
  auto placed = PlaceTextList({"aaaa bbbb cccc dddd", "short"}, page);
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[0].text, "aaaa bbbb ");
  EXPECT_EQ(placed[1].text, "cccc dddd");
  EXPECT_EQ(placed[2].text, "short");
  auto cut = WrapToWidth("abcdefghijklmnop", 100, w);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0], "abcdefghij");
}

TEST(PlaceProtocol, PagesUntilEveryLineIsPlaced) {
  ProtocolPage page{1000, [](const std::string&) { return 40.0; }};
  auto placed = PlaceProtocol("Протокол проверки отчета   X", Numbered(20), page);
  ASSERT_EQ(placed.size(), 21u);
  EXPECT_EQ(placed[0].y, 890);
  EXPECT_EQ(placed[1].y, 810);  // one empty line under the heading
  EXPECT_EQ(placed.back().page, 0);

  // The 20th line stands at 50. The 21st would come to 10, which is not above 20, so it opens page
  // 1 at 900 - 40.
  placed = PlaceProtocol("h", Numbered(21), page);
  EXPECT_EQ(placed.back().page, 1);
  EXPECT_EQ(placed.back().y, 860);
  EXPECT_EQ(placed.back().text, "line 21");

  // 20 lines fit under the heading and 21 on a later page: 20 + 21 + 21 + 8 makes four pages, the
  // last being number 3.
  placed = PlaceProtocol("h", Numbered(70), page);  // more than two pages: nothing dropped
  EXPECT_EQ(placed.size(), 71u);
  EXPECT_EQ(placed.back().page, 3);
}

TEST(ListingLayout, DefaultsAndTokens) {
  struct Case {
    std::string topi;
    int che;
    ListingLayout expected;
  };
  // Expected values are in the order Oorie2, aac, lpos, V_pole, PoinSiz. In the third row L5 gives
  // 5 * 9 = 45, and T1 gives 9, which is raised to the minimum of 15.
  const Case cases[] = {
      {"", 0, {2, 57, 20, 15, 8}},
      {"", 4, {1, 85, 120, 20, 8}},
      {"OK;H10;S60;L5;T1;", 4, {1, 60, 45, 15, 10}},
      {";S1234;", 0, {2, 57, 20, 15, 8}},  // four digits: ignored
      {"H5;H12;", 0, {2, 57, 20, 15, 12}},
      {";L0;", 0, {2, 57, 10, 15, 8}},
      {";S40;;S50;", 5, {1, 40, 120, 20, 8}},  // the first occurrence counts
  };
  for (const auto& c : cases) {
    ListingLayout l = DecideListingLayout(c.topi, c.che);
    EXPECT_EQ(l.Oorie2, c.expected.Oorie2) << c.topi;
    EXPECT_EQ(l.aac, c.expected.aac) << c.topi;
    EXPECT_EQ(l.lpos, c.expected.lpos) << c.topi;
    EXPECT_EQ(l.V_pole, c.expected.V_pole) << c.topi;
    EXPECT_EQ(l.PoinSiz, c.expected.PoinSiz) << c.topi;
  }
}

TEST(PlaceListing, FullPagesAndTitleLines) {
  ListingLayout l;
  l.aac = 10;
  ListingPage page{2000, 30, 2007, 1};
  auto exact = PlaceListing(Numbered(10), l, page);
  EXPECT_EQ(exact.fullPages, std::vector<int>({1}));
  EXPECT_EQ(exact.lines.back().page, 0);

  auto more = PlaceListing(Numbered(11), l, page);
  EXPECT_EQ(more.fullPages, std::vector<int>({1}));
  EXPECT_EQ(more.lines.back().page, 1);
  // The first line of every page stands at the same height.
  EXPECT_EQ(more.lines.back().y, more.lines[0].y);
  // Paper height less the top margin, the fixed 25 and one line step of bodyHeight + 2.
  EXPECT_EQ(more.lines[0].y, 2000 - 15 - 25 - 32);
  EXPECT_TRUE(more.lines[1].title);
  EXPECT_EQ(more.lines[1].text, Space(20) + "line 2");
  // A title line moves down by the usual 32 and by bodyHeight + 1 more.
  EXPECT_EQ(more.lines[1].y, more.lines[0].y - 32 - 31);
  EXPECT_FALSE(more.lines[2].title);  // before the year-end report of 2008
  page.GODD = 2009;
  EXPECT_TRUE(PlaceListing(Numbered(4), l, page).lines[2].title);
  EXPECT_EQ(ListingPageCount(11, 10), 2);
}

}  // namespace
}  // namespace tamrel
