// The one plan of a form's lines: by code and place, what is left by a caller's rule, and the
// lines a file writes under one code though the form holds them under two (0503769's 73x/83x
// and 56x/66x). The shared-code states are the form as the export reads it: every row with
// figures one line of the file, in the form's order, with the code written for it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "forms/lineplan.h"

namespace tamrel::forms {
namespace {

TEST(LinePlan, ByCodeAndPlaceAmongThatCodesLines) {
  const struct {
    const char* what;
    std::vector<std::string> source, target;
    std::vector<long> targetOf;
  } cases[] = {
      {"one line a code", {"010", "020"}, {"020", "010"}, {1, 0}},
      {"the k-th of a repeated code to the k-th", {"010", "020", "010"}, {"010", "010", "020"}, {0, 2, 1}},
      {"more lines than rows of the code", {"010", "010"}, {"010"}, {0, kNoLine}},
      {"fewer lines: the last row stays free", {"010"}, {"010", "010"}, {0}},
      {"an empty code matches nothing", {"", "010"}, {"", "010"}, {kNoLine, 1}},
      {"a line with no row of its code", {"030"}, {"010"}, {kNoLine}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LinePlan plan = PlanByCodeAndPlace(c.source, c.target);
    EXPECT_EQ(plan.targetOf, c.targetOf);
    for (std::size_t s = 0; s < plan.targetOf.size(); ++s)
      if (plan.targetOf[s] != kNoLine) {
        EXPECT_EQ(plan.sourceOf[static_cast<std::size_t>(plan.targetOf[s])], static_cast<long>(s));
      }
  }
}

TEST(LinePlan, TheRestByRankNeverTakesARowAnotherLineNames) {
  // Line 0 (560) has no row of its code; it may take a 660 row (rank 0) or any row of the
  // account (rank 1), but the 660 row is the 660 line's own even before that line is met.
  const std::vector<std::string> source{"560", "660"}, target{"660", "564"};
  LinePlan plan;
  plan.targetOf.assign(2, kNoLine);
  plan.sourceOf.assign(2, kNoLine);
  PlaceRestByRank(plan, source, target, [&](std::size_t s, std::size_t t) {
    if (s == 0) return target[t] == "660" ? 0 : 1;
    return target[t] == "660" ? 0 : -1;
  });
  EXPECT_EQ(plan.targetOf, (std::vector<long>{1, kNoLine}));
  // The lowest rank wins over the row order.
  LinePlan ranked;
  ranked.targetOf.assign(1, kNoLine);
  ranked.sourceOf.assign(2, kNoLine);
  PlaceRestByRank(ranked, {"x"}, {"a", "b"}, [](std::size_t, std::size_t t) { return t == 1 ? 0 : 1; });
  EXPECT_EQ(ranked.targetOf, (std::vector<long>{1}));
  // PlaceRest keeps its meaning: the first free row the rule allows.
  LinePlan first;
  first.targetOf.assign(1, kNoLine);
  first.sourceOf.assign(2, kNoLine);
  PlaceRest(first, {"x"}, {"a", "b"}, [](std::size_t, std::size_t) { return true; });
  EXPECT_EQ(first.targetOf, (std::vector<long>{0}));
}

// A row of the form: its own code, where its figures stand, and whether it has none at all (the
// export then writes no line for it).
struct Row {
  std::string code;
  PairSide side = PairSide::None;
  bool empty = false;
};

std::string WrittenAs(const std::string& code) {
  if (code.rfind("83", 0) == 0) return "73" + code.substr(2);
  if (code.rfind("66", 0) == 0) return "56" + code.substr(2);
  return {};
}

PairSide SideOfCode(const std::string& code) {
  if (!WrittenAs(code).empty()) return PairSide::Decrease;
  if (code.rfind("73", 0) == 0 || code.rfind("56", 0) == 0) return PairSide::Increase;
  return PairSide::None;
}

// The form's rows and the lines of the program's own file of it; `fromRow`: the row each line
// was written from.
PairedLines Exported(const std::vector<Row>& rows, std::vector<std::size_t>& fromRow) {
  PairedLines in;
  fromRow.clear();
  for (std::size_t t = 0; t < rows.size(); ++t) {
    in.targetCodes.push_back(rows[t].code);
    in.writtenCodes.push_back(WrittenAs(rows[t].code));
    in.targetSides.push_back(SideOfCode(rows[t].code));
    if (rows[t].empty) continue;
    const std::string written = WrittenAs(rows[t].code);
    in.sourceCodes.push_back(written.empty() ? rows[t].code : written);
    in.sourceSides.push_back(rows[t].side);
    fromRow.push_back(t);
  }
  return in;
}

std::string Describe(const std::vector<Row>& rows) {
  static const char* const sides[] = {"-", "up", "down", "both"};
  std::string out;
  for (const Row& r : rows) out += r.code + "(" + (r.empty ? "empty" : sides[static_cast<int>(r.side)]) + ") ";
  return out;
}

// What a read back of the program's own file must give: every line to the row it was written
// from, or, where the file cannot tell (fewer lines than the rows written with their code), to
// a row of its code that the plan names as placed by the figures or left undecided; never a row
// of another code.
void ExpectReadBack(const std::vector<Row>& rows, bool mayGuess) {
  SCOPED_TRACE(Describe(rows));
  std::vector<std::size_t> fromRow;
  const PairedLines in = Exported(rows, fromRow);
  const PairedPlan out = PlanWithPairs(in);
  const std::set<std::size_t> bySide(out.bySide.begin(), out.bySide.end()), undecided(out.undecided.begin(), out.undecided.end());
  for (std::size_t s = 0; s < fromRow.size(); ++s) {
    SCOPED_TRACE("line " + std::to_string(s));
    const long t = out.plan.targetOf[s];
    if (t != kNoLine) {
      EXPECT_EQ(out.planCodes[static_cast<std::size_t>(t)], in.sourceCodes[s]) << "a row of another code";
    }
    if (t == static_cast<long>(fromRow[s])) continue;
    EXPECT_TRUE(mayGuess) << "placed at " << t << ", written from " << fromRow[s];
    EXPECT_TRUE(bySide.count(s) || undecided.count(s) || t == kNoLine) << "moved without a word";
  }
  if (!mayGuess) {
    EXPECT_TRUE(out.bySide.empty());
    EXPECT_TRUE(out.undecided.empty());
  }
}

TEST(LinePlan, SharedCodeStatesOfTheProgramsOwnFile) {
  using P = PairSide;
  const Row bal{"000", P::None}, up{"730", P::Increase}, down{"830", P::Decrease}, upDown{"730", P::Decrease},
      downUp{"830", P::Increase}, upBoth{"730", P::Both}, downBoth{"830", P::Both}, upEmpty{"730", P::None, true},
      downEmpty{"830", P::None, true};
  const struct {
    const char* what;
    std::vector<Row> rows;
    bool mayGuess;
  } cases[] = {
      {"730 before 830", {bal, up, down}, false},
      {"830 before 730 (the form editor's order)", {bal, down, up}, false},
      {"a decrease on the 730 row", {bal, upDown, down}, false},
      {"an increase on the 830 row", {bal, up, downUp}, false},
      {"both sides in both rows", {bal, upBoth, downBoth}, false},
      {"both sides in both rows, 830 first", {downBoth, upBoth, bal}, false},
      {"a decrease on the 730 row, 830 first", {downUp, upDown}, false},
      {"the 730 row empty", {bal, upEmpty, down}, true},
      {"the 830 row empty, standing first", {bal, downEmpty, up}, true},
      {"the 730 row empty, a decrease on the 830 row's partner side", {upEmpty, downUp}, true},
      {"the 56x/66x pair of the debtor part", {{"660", P::Decrease}, {"560", P::Increase}}, false},
      {"a row with no line of its code (830 alone)", {bal, down}, false},
      {"a row of a code without a partner", {{"226", P::Both}, up, down}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectReadBack(c.rows, c.mayGuess);
  }
  // A line added (DOBAVIT3: a copy of the cursor's row below it) at every place, with its figure
  // on either side, into both orders of the pair.
  for (const std::vector<Row>& base : {std::vector<Row>{bal, up, down}, std::vector<Row>{bal, down, up}})
    for (std::size_t cursor = 0; cursor < base.size(); ++cursor)
      for (const P side : {P::Increase, P::Decrease, P::Both}) {
        std::vector<Row> rows = base;
        rows.insert(rows.begin() + static_cast<long>(cursor) + 1, Row{base[cursor].code, side});
        ExpectReadBack(rows, false);
        // And with the pair's other row emptied: fewer lines than rows of the code.
        for (std::size_t gone = 1; gone < rows.size(); ++gone) {
          if (gone == cursor + 1 || rows[gone].code == "000") continue;
          std::vector<Row> emptied = rows;
          emptied[gone].empty = true;
          ExpectReadBack(emptied, true);
        }
      }
}

TEST(LinePlan, AFileFromElsewhere) {
  using P = PairSide;
  auto plan = [](std::vector<std::string> source, std::vector<P> sides, std::vector<std::string> target) {
    PairedLines in;
    in.sourceCodes = std::move(source);
    in.sourceSides = std::move(sides);
    for (const std::string& code : target) {
      in.targetCodes.push_back(code);
      in.writtenCodes.push_back(WrittenAs(code));
      in.targetSides.push_back(SideOfCode(code));
    }
    return PlanWithPairs(in);
  };
  // The file names the 660 row as its own (the treasury writes 660): the 560 line takes no 660
  // row even when it comes first, and is left for the caller's rule (the 564 row of its account).
  {
    const PairedPlan p = plan({"000", "560", "660"}, {P::None, P::Increase, P::Decrease}, {"000", "564", "660"});
    EXPECT_EQ(p.plan.targetOf, (std::vector<long>{0, kNoLine, 2}));
    EXPECT_EQ(p.planCodes, (std::vector<std::string>{"000", "564", "660"}));
  }
  // One 730 line for two rows written 730: the figures decide, and the plan says so.
  {
    const PairedPlan dec = plan({"730"}, {P::Decrease}, {"730", "830"});
    EXPECT_EQ(dec.plan.targetOf, (std::vector<long>{1}));
    EXPECT_EQ(dec.bySide, (std::vector<std::size_t>{0}));
    const PairedPlan inc = plan({"730"}, {P::Increase}, {"830", "730"});
    EXPECT_EQ(inc.plan.targetOf, (std::vector<long>{1}));
    const PairedPlan both = plan({"730"}, {P::Both}, {"830", "730"});
    EXPECT_EQ(both.plan.targetOf, (std::vector<long>{kNoLine}));
    EXPECT_EQ(both.undecided, (std::vector<std::size_t>{0}));
    EXPECT_EQ(both.undecidedTargets, (std::vector<std::size_t>{0, 1}));
  }
  // Three lines for two rows: the third finds its side's row taken and stays unplaced.
  {
    const PairedPlan p = plan({"730", "730", "730"}, {P::Decrease, P::Increase, P::Increase}, {"830", "730"});
    EXPECT_EQ(p.plan.targetOf, (std::vector<long>{0, 1, kNoLine}));
  }
  // Two increases for one 560 row and two 660 rows of one section: the second takes the first
  // 660 row left, not a line of another code (another section's copy).
  {
    const PairedPlan p = plan({"560", "560"}, {P::Increase, P::Increase}, {"560", "660", "660"});
    EXPECT_EQ(p.plan.targetOf, (std::vector<long>{0, 1}));
    EXPECT_EQ(p.bySide, (std::vector<std::size_t>{0, 1}));
  }
  // A line with no row of its code, and a row with no line of its code.
  {
    const PairedPlan p = plan({"226"}, {P::Increase}, {"730", "830"});
    EXPECT_EQ(p.plan.targetOf, (std::vector<long>{kNoLine}));
    EXPECT_TRUE(p.bySide.empty());
  }
}

}  // namespace
}  // namespace tamrel::forms
