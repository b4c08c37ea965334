// In-row calculated columns: the rule sets by group and period, the 0503769 account code,
// and no lock and no write when a line is already right.
#include <gtest/gtest.h>

#include <map>

#include "calc/account_code.h"
#include "calc/provsym.h"
#include "calc/register.h"
#include "forms/forms_fixture.h"

namespace tamrel::testing {
namespace {

// A line in memory: the rules' reads and steps, with every step recorded.
class FakeLine : public calc::Line {
 public:
  // Cases set this as well as the amounts, because several rule sets choose their branch by record
  // number: in the table below group 3 gives N5 = 60 on record 50 but N6 = 6 on record 51.
  long rec = 1;
  // A key's presence stands for the column's existence, so a test drops a column from the table by
  // not adding it here. A column that exists but is blank has to be entered as 0.
  std::map<std::string, double> num;
  std::map<std::string, std::string> text;
  int steps = 0;       // steps that wrote
  bool refuse = false;
  long Rec() const override { return rec; }
  // Numeric and text columns share one namespace here, as they do in a table, so a step may mix
  // both and is checked by this single test.
  bool Has(std::string_view f) const override { return num.count(std::string(f)) || text.count(std::string(f)); }
  double Num(std::string_view f) const override {
    auto it = num.find(std::string(f));
    return it == num.end() ? 0 : it->second;
  }
  std::string Text(std::string_view f) const override {
    auto it = text.find(std::string(f));
    return it == text.end() ? std::string() : it->second;
  }
  // Works in the order the Line contract asks for: missing fields first, then the lock, then the
  // values. Nothing is assigned until both refusals are past, so a refused step leaves the line
  // whole. A step that changes nothing still returns true but is not counted.
  bool Step(const std::vector<calc::Assign>& s) override {
    for (const auto& a : s)
      if (!Has(a.field)) return false;
    if (refuse) return false;
    bool changed = false;
    for (const auto& a : s) {
      if (a.text) {
        changed = changed || text[a.field] != a.str;
        text[a.field] = a.str;
      } else {
        // Rounds to two decimals as a money column would. The percentage 1 / 3 * 100 = 33.333...
        // is stored as 33.33, which is what the expectations compare with.
        const double v = std::round(a.num * 100) / 100;
        // The comparison must come before the assignment below, or each step would look unchanged.
        // Once one field differs the flag stays set for the whole step, so a step counts once
        // however many fields it changes.
        changed = changed || num[a.field] != v;
        num[a.field] = v;
      }
    }
    if (changed) ++steps;
    return true;
  }
};

// Builds columns N1 to N<cols>, zeroed first, so that columns without a listed value still exist
// for the rules. KODN follows the record number, record 5 getting 50, unless the test overwrites
// it afterwards.
FakeLine Amounts(int cols, std::initializer_list<double> values, long rec = 1) {
  FakeLine l;
  l.rec = rec;
  for (int c = 1; c <= cols; ++c) l.num["N" + std::to_string(c)] = 0;
  int c = 1;
  for (double v : values) l.num["N" + std::to_string(c++)] = v;
  l.num["KODN"] = static_cast<double>(rec * 10);
  return l;
}

// One row of the table test: the selector and period, the line's place and width, the amounts from
// N1 on, and the columns to check. Columns absent from `expect` are not checked, so a row proves
// only what it lists.
struct Case {
  const char* what;
  int group, year, period, mediki;
  long rec;
  int cols;
  std::vector<double> in;
  std::map<int, double> expect;  // column -> value
};

TEST(InRowRules, TableOfRuleSets) {
  // The labels name the branch aimed at. Traced for "3 2019 inner": N3 to N5 are 1, 2, 3, so N6 =
  // 6, then N7 = 100 - 6 = 94 and N8 = 90 - 6 = 84. Neighbouring rows often differ by one record,
  // period or sign, to pin both sides of a boundary.
  const std::vector<Case> cases = {
      {"1: totals of three", 1, 2026, 3, 1, 5, 8, {1, 2, 3, 0, 4, 5, 6, 0}, {{4, 6}, {8, 15}}},
      {"1: state-owned layout", 1, 2013, 4, 2, 5, 8, {1, 2, 0, 4, 5, 0}, {{3, 3}, {6, 9}}},
      {"2", 2, 2026, 3, 1, 5, 4, {1, 2, 3, 9}, {{4, 6}}},
      {"3 2019 outer", 3, 2026, 3, 1, 50, 8, {100, 10, 20, 30}, {{5, 60}, {6, 40}}},
      {"3 2019 outer N1<=0", 3, 2026, 3, 1, 50, 8, {-5, 10, 20, 30}, {{5, 60}, {6, 0}}},
      {"3 2019 inner", 3, 2026, 3, 1, 51, 8, {100, 90, 1, 2, 3}, {{6, 6}, {7, 94}, {8, 84}}},
      {"3 2019 last inner", 3, 2026, 3, 1, 152, 8, {100, 90, 1, 2, 3, 0, 7, 7}, {{6, 6}, {7, 7}, {8, 7}}},
      {"3 beyond the limit", 3, 2026, 3, 1, 164, 8, {100, 1, 2, 3, 0, 9}, {{5, 6}, {6, 9}}},
      {"4 year report", 4, 2026, 4, 1, 5, 12, {1, 2, 3, 4}, {{5, 2}, {6, 1}, {7, 4}, {8, 3}, {12, 4}}},
      {"4 not in period 3", 4, 2026, 3, 1, 5, 12, {1, 2, 3, 4}, {{5, 0}}},
      {"7 type 1 special", 7, 2026, 4, 1, 40, 4, {10, 5, 3}, {{2, 0}, {4, 13}}},
      {"7 type 1 general", 7, 2026, 4, 1, 20, 4, {10, 5, 3}, {{2, 5}, {4, 12}}},
      {"18 variant 8", 18, 2026, 3, 1, 5, 8, {0, 1, 2, 3, 4, 5, 6, 7}, {{1, 28}}},
      {"28", 28, 2026, 3, 1, 5, 9, {0, 10, 5, 0, 20, 0, 3}, {{4, 0}, {6, 10}, {8, 2}, {9, 17}}},
      {"38", 38, 2026, 3, 1, 5, 8, {0, 0, 10, 0, 20, 4}, {{7, 6}, {8, 16}}},
      {"82 percentage", 82, 2026, 3, 1, 42, 4, {3, 1}, {{3, -2}, {4, 33.33}}},
      {"82 record 43", 82, 2026, 3, 1, 43, 4, {3, 1}, {{3, 0}, {4, 0}}},
      {"737 closing", 737, 2026, 3, 1, 88, 7, {1, 2, 3, 4, 9, 9, 9}, {{5, 10}, {6, 0}, {7, 0}}},
      {"737 start+2 keeps N7", 737, 2026, 3, 1, 79, 7, {10, 1, 1, 1, 5}, {{6, 3}, {7, 7}, {5, 0}}},
      {"737 start+1 zero", 737, 2026, 3, 1, 78, 7, {10, 1, 1, 1, 5}, {{7, 0}}},
      {"747", 747, 2026, 3, 1, 5, 7, {10, 1, 2, 3, 4}, {{6, 10}, {7, 0}}},
      {"300 year", 300, 2026, 4, 1, 5, 8, {1, 1, 1, 0, 2, 2, 2}, {{4, 3}, {8, 6}}},
      {"768 K1 line", 768, 2026, 3, 1, 10, 8, {100, 5, 5, 5, 20}, {{2, 0}, {8, 120}}},
      {"768 other", 768, 2026, 3, 1, 20, 8, {100, 50, 0, 0, 20}, {{8, 130}}},
      {"768 after 105", 768, 2026, 3, 1, 106, 8, {100, 50, 1, 1, 20, 1, 1}, {{3, 0}, {4, 0}, {6, 0}, {7, 0}, {8, 130}}},
      {"768 type 2 after 82", 768, 2026, 3, 2, 83, 8, {100, 50, 1, 1, 20, 1, 1}, {{3, 0}, {7, 0}, {8, 130}}},
      {"164 over 430", 164, 2026, 3, 1, 1, 5, {100, 0, 50}, {{4, 0}, {5, -50}}},
      {"268 special", 268, 2026, 3, 1, 31, 8, {100, 5, 5, 5, 20}, {{2, 0}, {8, 120}}},
      {"790 before 2019", 790, 2018, 3, 1, 5, 11, {0, 0, 0, 0, 1, 2, 3, 0, 4, 5, 6}, {{4, 6}, {8, 15}}},
      {"790 from 2019", 790, 2026, 3, 1, 5, 11, {0, 0, 0, 0, 1, 2, 3, 0, 4, 5, 6}, {{4, 0}, {8, 0}}},
      {"791", 791, 2026, 3, 1, 5, 16, {0, 1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0, 4, 4, 4}, {{1, 3}, {5, 6}, {9, 9}, {13, 12}}},
      {"762", 762, 2026, 3, 1, 5, 5, {0, 10, 0, 4}, {{5, 6}}},
      {"766", 766, 2026, 3, 1, 5, 5, {3, 1}, {{3, 2}, {5, 33.33}}},
      {"766 N1 zero", 766, 2026, 3, 1, 5, 5, {0, 1}, {{3, -1}, {5, 0}}},
      {"769 2016 p3 (c)", 39, 2016, 3, 1, 50, 13, {100, 0, 0, 30, 5, 10, 5}, {{8, 120}, {5, 0}, {6, 0}, {7, 0}}},
      {"769 2016 p3 (b)+(d)", 39, 2016, 3, 1, 50, 13, {100, 0, 0, 0, 5, 100, 5}, {{8, 0}, {4, 0}, {5, 0}, {7, 0}}},
      {"769 2016 p3 group 69 order 1", 69, 2016, 3, 1, 75, 13, {50, 0, 0, 0, 1, 55, 1}, {{8, -5}, {5, 0}, {7, 0}}},
      {"769 2019 p2", 69, 2019, 2, 1, 5, 13, {10, 0, 0, 5, 0, 3}, {{8, 12}}},
      {"723: no rule", 723, 2026, 3, 1, 5, 4, {1, 2, 3, 4}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
  };
  for (const Case& c : cases) {
    FakeLine l = Amounts(c.cols, {}, c.rec);
    for (std::size_t i = 0; i < c.in.size(); ++i) l.num["N" + std::to_string(i + 1)] = c.in[i];
    // This group's case is chosen by the line code rather than the record, so the 10 that Amounts
    // gives record 1 is replaced by a code above 430.
    if (c.group == 164) l.num["KODN"] = 431;
    calc::InRowContext x{c.group, c.year, c.period, c.mediki, 2, 1};
    calc::ApplyInRow(l, x);
    // Reads the line after all steps have run, so a column that one step fills and a later one
    // clears is judged by its final value.
    for (const auto& [col, v] : c.expect) EXPECT_DOUBLE_EQ(l.Num("N" + std::to_string(col)), v) << c.what << " N" << col;
  }
}

TEST(InRowRules, RuleSet714RebuildsOnlyDetailNames) {
  // The TTN columns must exist, even at 0, because the rule rebuilds the name from them and a step
  // on a missing column would write nothing.
  auto line = [](const std::string& name, double ttn3) {
    FakeLine l = Amounts(12, {1, 2, 3, 4}, 40);
    l.num["KODN"] = 400;
    l.text["NAME"] = name;
    for (const char* f : {"TTN1", "TTN4", "TTN5"}) l.num[f] = 0;
    l.num["TTN3"] = ttn3;
    return l;
  };
  FakeLine caption = line("Расходы текущего года, всего", 0);
  calc::ApplyInRow(caption, {714, 2026, 4, 1, 2, 1});
  EXPECT_EQ(caption.Text("NAME"), "Расходы текущего года, всего");
  EXPECT_EQ(caption.Num("N5"), 2) << "the amounts are still computed";
  // The name holds 17 digits, a blank and 9 digits. TTN3 = 244 replaces digits 15 to 17, and with
  // TTN5 at 0 the last three digits 131 become 000.
  FakeLine detail = line("0702" + std::string(10, '0') + "000 440110131", 244);
  calc::ApplyInRow(detail, {714, 2026, 4, 1, 2, 1});
  EXPECT_EQ(detail.Text("NAME"), "0702" + std::string(10, '0') + "244 440110000");
  // A spare line keeps the text it was written with: the consolidation's "0000" and the
  // code of zeros alike.
  for (const std::string spare : {"0000", "00000000000000000 000000000"}) {
    // TTN3 is 0 here and both spare texts must come back unchanged, including the one that has the
    // same 17 and 9 digit shape as a real detail name.
    FakeLine l = line(spare, 0);
    calc::ApplyInRow(l, {714, 2026, 4, 1, 2, 1});
    EXPECT_EQ(l.Text("NAME"), spare);
  }
}

// Here N5 is worked out backwards from the closing figure instead of N8 from the others: 100 + 50
// - 130 = 20. N8 is the input and has to survive.
TEST(InRowRules, RuleSet768Role111DerivesTheDisposals) {
  FakeLine l = Amounts(8, {100, 50, 0, 0, 0, 0, 0, 130}, 20);
  calc::ApplyInRow(l, {768, 2019, 4, 1, 111, 1});
  EXPECT_EQ(l.Num("N5"), 20);
  EXPECT_EQ(l.Num("N8"), 130);
}

TEST(InRowRules, LineAlreadyRightTakesNoStep) {
  // N4 = 1 + 2 + 3 and N8 = 4 + 5 + 6 are entered in advance, so whatever the rules compute equals
  // what the line holds.
  FakeLine l = Amounts(8, {1, 2, 3, 6, 4, 5, 6, 15});
  calc::ApplyInRow(l, {1, 2026, 3, 1, 2, 1});
  EXPECT_EQ(l.steps, 0);
}

TEST(InRowRules, StepOnAColumnTheTableLacksIsLeftOut) {
  // With N5 present N3 would become 3 - 1 = 2. N3 and N5 belong to one step, so without N5 the
  // whole step is left out and N3 keeps its 7.
  FakeLine l = Amounts(4, {3, 1, 7, 7});  // group 766 without N5
  calc::ApplyInRow(l, {766, 2026, 3, 1, 2, 1});
  EXPECT_EQ(l.Num("N3"), 7);
}

// ------------------------------------------------------------- the 0503769 account code

FakeLine Line769(const std::string& name, double ttn1, double ttn3, double ttn5, double kodpokaz = 100020626000) {
  // N1 = 10, N4 = 5 and N6 = 3 make the expected closing figure N8 = 10 + 5 - 3 = 12. N8 itself
  // starts at 0, so a line from here still needs a write unless the test fills it in.
  FakeLine l = Amounts(13, {10, 0, 0, 5, 0, 3});
  l.text["NAME"] = name;
  l.text["TTN2"] = "";
  l.num["KODPOKAZ"] = kodpokaz;
  l.num["K1"] = 0;
  l.num["TTN1"] = ttn1;
  l.num["TTN3"] = ttn3;
  l.num["TTN5"] = ttn5;
  return l;
}

TEST(AccountCode769, LayoutAndRuleAgree) {
  // The 29 digits are cut into groups of 3, 14, 3 and 9 with a blank between them. Only the spaced
  // form counts as a full code, as the last check below shows.
  EXPECT_EQ(calc::LayOutAccountCode("07507020000000000244420626000"), "075 07020000000000 244 420626000");
  EXPECT_TRUE(calc::IsFullAccountCode("075 07020000000000 244 420626000"));
  EXPECT_FALSE(calc::IsFullAccountCode("Итого по коду счета 020626000"));
  EXPECT_FALSE(calc::IsFullAccountCode("07507020000000000244420626000"));
  struct C {
    const char* what;
    double ttn1, ttn3, ttn5;
    std::string name, expect;
    double n1, n8;
  };
  const std::string base = "075 07020000000000 244 420626000";
  // TTN1 replaces the first four digits of the second group (1003 gives 1003, 702 gives 0702),
  // TTN3 the third group and TTN5 the last three digits. The values 100 in TTN1 and 50 in TTN5
  // leave the name as it is. Where the name ends in something other than 000, N1 and N8 are
  // expected at 0, since such a line carries movements and no balances.
  const std::vector<C> cases = {
      {"already right", 702, 244, 0, base, base, 10, 12},
      {"section 1003", 1003, 244, 0, base, "075 10030000000000 244 420626000", 10, 12},
      {"section 100 kept", 100, 244, 0, base, base, 10, 12},
      {"kind of expenditure", 702, 119, 0, base, "075 07020000000000 119 420626000", 10, 12},
      {"KOSGU 226", 702, 244, 226, base, "075 07020000000000 244 420626226", 0, 0},
      {"KOSGU 50 keeps", 702, 244, 50, "075 07020000000000 244 420626560", "075 07020000000000 244 420626560", 0, 0},
      {"40140 with TTN3 0", 702, 0, 0, "075 07020000000000 244 440140000", "075 07020000000000 000 440140000", 10, 12},
      {"caption untouched", 702, 244, 0, "   Расчеты по авансам (020626000)", "   Расчеты по авансам (020626000)", 10, 12},
  };
  for (const C& c : cases) {
    FakeLine l = Line769(c.name, c.ttn1, c.ttn3, c.ttn5);
    calc::ApplyInRow(l, {69, 2026, 3, 1, 2, 1});
    EXPECT_EQ(l.Text("NAME"), c.expect) << c.what;
    EXPECT_EQ(l.Num("N1"), c.n1) << c.what;
    EXPECT_EQ(l.Num("N8"), c.n8) << c.what;
  }
  // A line already right takes no step at all.
  FakeLine l = Line769(base, 702, 244, 0);
  // Supplies the 12 that the rules would compute, so that the name, the code and the amounts all
  // match and no step is left to write.
  l.num["N8"] = 12;
  calc::ApplyInRow(l, {69, 2026, 3, 1, 2, 1});
  EXPECT_EQ(l.steps, 0);
}

// A КОСГУ or КВР typed into a detail line's code columns changes its indicator code with its name
// where the code held the name's old part; totals and captions keep theirs.
TEST(AccountCode769, ACodeTypedMovesTheIndicatorCodeWithTheName) {
  struct C {
    const char* what;
    double ttn3, ttn5, kodpokaz, expect;
  };
  const std::string base = "075 07020000000000 244 420626000";
  // The first three and last three digits of a twelve-digit code are judged separately against the
  // old name. In "a code that held another kind keeps it" the leading 100 differs from the name's
  // 244 and stays, while the trailing 000 matches and becomes 226, giving 100020626226. A code of
  // 0 stays 0.
  const C cases[] = {
      {"KOSGU 226", 244, 226, 244420626000, 244420626226},
      {"kind of expenditure 119", 119, 0, 244420626000, 119420626000},
      {"both", 119, 226, 244420626000, 119420626226},
      {"nine digits (kind 000)", 0, 226, 420626000, 420626226},
      {"a code that held another kind keeps it", 119, 226, 100020626000, 100020626226},
      {"nothing typed", 244, 0, 244420626000, 244420626000},
      {"no detail", 244, 226, 0, 0},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.what);
    // The nine-digit code has no digits for the kind of expenditure, so it is paired with a name
    // whose third group is 000. The other rows start from the 244 name.
    FakeLine l = Line769(c.kodpokaz == 420626000 ? "075 07020000000000 000 420626000" : base, 702, c.ttn3, c.ttn5, c.kodpokaz);
    l.num["N8"] = 12;
    calc::ApplyInRow(l, {69, 2026, 3, 1, 2, 1});
    EXPECT_EQ(l.Num("KODPOKAZ"), c.expect);
    if (c.expect != c.kodpokaz) {
      EXPECT_NE(l.Text("NAME"), base);  // the name rebuilt with it
    }
  }
}

// ------------------------------------------------------------- on a table

class ProvLinTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    RegisterCalcActions();
    ctx_.grupa = 2;
    // Deliberately different from the group, so that the tests can tell whether the hook put N
    // back after using 2 for its own call.
    ctx_.N = 7;
  }
};

TEST_F(ProvLinTest, WritesTheLineItLeavesAndOnlyWhenItChanges) {
  // Record 1 needs N4 = 1 + 2 + 3 = 6. Record 2 already holds 1 + 1 + 1 = 3, which makes it the
  // line that must need no lock.
  MakeDbf(TablePath(), {{"KODN", 'N', 5, 0}, {"N1", 'N', 15, 2}, {"N2", 'N', 15, 2}, {"N3", 'N', 15, 2}, {"N4", 'N', 15, 2}},
          {{Value(10), Value(1), Value(2), Value(3), Value(0)}, {Value(20), Value(1), Value(1), Value(1), Value(3)}});
  auto& a = ws_.Use(TablePath());
  a.GoTo(1);
  CallAction("PROV_LIN");
  EXPECT_EQ(ctx_.N, 7);  // put back
  EXPECT_EQ(a.RecNo(), 1);
  EXPECT_FALSE(a.IsLocked(1));
  EXPECT_EQ(ReadDbf(TablePath())[0][4].num(), 6);
  // Another holder of the line's lock: a line already right is not touched, so nothing asks.
  table::Workspace other;
  // The lock is held from a second workspace, so any attempt to write record 2 would be refused
  // and would show up as a question to the user.
  ASSERT_TRUE(HoldRecordElsewhere(other, 2));
  a.GoTo(2);
  CallAction("PROV_LIN");
  EXPECT_TRUE(ui_.texts("confirm").empty());
  other.CloseAll();
}


TEST_F(ProvLinTest, RefusedLockAsksForEachStepAndKeepsTheLine) {
  // Group 768 from 2018, a line of list K1: two steps (zero N2-N4, then N8).
  ctx_.grupa = 768;
  table::Structure st = {{"KODN", 'N', 5, 0}};
  for (int c = 1; c <= 8; ++c) st.push_back({"N" + std::to_string(c), 'N', 15, 2});
  std::vector<Row> rows;
  // N1 to N5 are given for all ten rows, but only record 10 matters: it is the record that the
  // table test uses for the K1 line of this group.
  for (int r = 1; r <= 10; ++r) rows.push_back({Value(r * 10), Value(100), Value(5), Value(5), Value(5), Value(20)});
  MakeDbf(TablePath(), st, rows);
  table::Workspace other;
  ASSERT_TRUE(HoldRecordElsewhere(other, 10));
  auto& a = ws_.Use(TablePath());
  a.GoTo(10);
  // One "no" per step. Refusing the first does not cancel the second, which takes its own lock and
  // asks again.
  ui_.confirmAnswers = {false, false};
  CallAction("PROV_LIN");
  EXPECT_EQ(ui_.texts("confirm").size(), 2u);
  EXPECT_EQ(ui_.texts("confirm").front(), "НЕВОЗМОЖНО ОТКРЫТЬ БАЗУ ДАННЫХ. ПОВТОРИТЬ ПОПЫТКУ ?");
  // Row index 9 is record 10, and index 2 is N2 because KODN takes index 0. Both N2 and N8 must be
  // as they were.
  EXPECT_EQ(ReadDbf(TablePath())[9][2].num(), 5);
  EXPECT_EQ(ReadDbf(TablePath())[9][8].num(), 0);
  other.CloseAll();
  // Free again: both steps are written.
  CallAction("PROV_LIN");
  EXPECT_EQ(ReadDbf(TablePath())[9][2].num(), 0);
  // With N2 to N4 cleared by the first step, the second gives N8 = 100 + 20 = 120.
  EXPECT_EQ(ReadDbf(TablePath())[9][8].num(), 120);
  EXPECT_FALSE(a.IsLocked(10));
}

TEST_F(ProvLinTest, RulesOnAFormInMemory) {
  MakeDbf(TablePath(), {{"KODN", 'N', 5, 0}, {"N1", 'N', 15, 2}, {"N2", 'N', 15, 2}, {"N3", 'N', 15, 2}, {"N4", 'N', 15, 2}},
          {{Value(10), Value(1), Value(2), Value(3), Value(0)}});
  forms::FormModel m = forms::FormModel::Load(TablePath());
  // No table lock is involved on this path. The rules change the model, which notes record 1 as
  // changed, and saving is left to the caller.
  calc::ApplyInRow(m, 1, {2, 2026, 3, 1, 2, 1});
  EXPECT_EQ(m.N(1, 4), 6);
  EXPECT_EQ(m.ChangedRecords(), std::vector<long>{1});
}

}  // namespace
}  // namespace tamrel::testing
