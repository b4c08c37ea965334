/*
 * Builds small 0503769 tables on disk and runs the account rules and ZAPO_N769 over them. Line769
 * describes a row that breaks no rule; a test changes the fields it is about, and MakeForm769
 * writes the rows. Run collects the error count and box numbers of AccountRules769, while the ZAPO
 * tests open the table themselves and read the shown messages. Since the forms share one file
 * name, an earlier area must be closed before the next form is written.
 */
#include <array>

#include "checks/checks_fixture.h"
#include "checks/protocol.h"
#include "checks/rules769.h"

namespace tamrel::testing {
namespace {

// The defaults form a valid line: the name agrees with the code, N1 and N8 hold 10, and ttn5 = 1
// keeps the line out of the three-row sums.
struct Line769 {
  std::string name;
  double kodpokaz = 100030221000;  // account 30221, group 302
  double k1 = 0, ttn3 = 244, ttn5 = 1;
  // Counted from zero, unlike the rules' own array: n[0] is N1 and n[7] is N8, графа 9.
  std::array<double, 13> n{10, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0};
};

// chapter + section + target + KVR + KFO + account + KOSGU: 29 characters without blanks.
std::string Code(const std::string& account, const std::string& kosgu = "000", const std::string& glava = "075",
                 const std::string& kvr = "244") {
  // With the defaults, account 30221 gives 07507010000000000244430221000.
  return glava + "0701" + "0000000000" + kvr + "4" + account + kosgu;
}

class Rules769Test : public ChecksTest {
 protected:
  void SetUp() override {
    ChecksTest::SetUp();
    ctx_.grupa = 39;
    ctx_.GLAVVA = "075";
    ctx_.IZZ = "0503769";
    // With 13 the rule for account 205 takes effect; 15 would do as well.
    vars_.Set("NSTA", Value(13));
  }
  std::string MakeForm769(const std::vector<Line769>& lines) {
    table::Structure s{{"KODSTR", 'C', 10, 0}, {"NAME", 'C', 40, 0}, {"KODPOKAZ", 'N', 15, 0}, {"K1", 'N', 8, 0},
                       {"TTN1", 'N', 4, 0},    {"TTN3", 'N', 3, 0},  {"TTN5", 'N', 3, 0}};
    // The columns N1 to N13 follow the named ones, and the rows below are filled in the same
    // order. Tests rely on it: index 1 is NAME, 2 is KODPOKAZ, 5 is TTN3.
    for (int i = 1; i <= 13; ++i) s.push_back({"N" + std::to_string(i), 'N', 15, 2});
    std::vector<Row> rows;
    int code = 1;
    for (const auto& l : lines) {
      // An empty name is replaced by the valid code of 30221, so a test of another account has to
      // set its own name. KODSTR is the row's place, from 1.
      Row r{Value(std::to_string(code++)), Value(l.name.empty() ? Code("30221") : l.name), Value(l.kodpokaz),
            Value(l.k1), Value(701), Value(l.ttn3), Value(l.ttn5)};
      for (double v : l.n) r.push_back(Value(v));
      rows.push_back(r);
    }
    const std::string path = ctx_.MARDB + "F39263.DBF";
    MakeDbf(path, s, rows);
    return path;
  }
  // Errors and the numbers of the boxes shown.
  std::pair<int, std::vector<int>> Run(const std::vector<Line769>& lines) {
    ui_.clear();
    // The next form is written over the same file, so the area of the previous run has to be
    // closed first.
    ws_.CloseAll();
    auto& area = Open(MakeForm769(lines));
    int ie = 0;
    checks::StartProtocol();
    checks::AccountRules769(forms::FormModel::Read(area), area, ie);
    std::vector<int> numbers;
    // Warnings also appear as such boxes, so numbers may hold an entry while the error count is 0,
    // as in case D.
    for (const auto& e : ui_.log)
      if (e.kind == "checkerror") numbers.push_back(e.number);
    return {ie, numbers};
  }
};

Line769 With(std::function<void(Line769&)> f) {
  Line769 l;
  f(l);
  return l;
}

TEST_F(Rules769Test, EachRuleHasALineThatBreaksItAndOneThatDoesNot) {
  struct Case {
    const char* rule;
    Line769 breaks, holds;
    int errors;      // of the breaking line
    int boxNumber;   // its box
  };
  // Each breaking line must trip one rule alone. For E, N8 = -1 against N9 = 0 would also be out
  // of order, but the column order rule lets a negative whole with a zero part pass.
  const std::vector<Case> cases = {
      {"A", With([](Line769& l) { l.kodpokaz = 100020531000; l.name = Code("20531"); l.ttn3 = 150; }),
       With([](Line769& l) { l.kodpokaz = 100020552000; l.name = Code("20552", "000", "075", "150"); l.ttn3 = 150; }),
       1, 8},
      {"B structure", With([](Line769& l) { l.name = "0750701000"; }), Line769{}, 1, 3},
      {"B chapter", With([](Line769& l) { l.name = Code("30221", "000", "076"); }), Line769{}, 1, 2},
      {"C", With([](Line769& l) { l.kodpokaz = 100020921000; l.name = Code("20921"); l.n[4] = 1; }),
       With([](Line769& l) { l.kodpokaz = 100020921000; l.name = Code("20921"); l.n[4] = 0.004; }), 1, 4},
      {"D (warning only)", With([](Line769& l) { l.kodpokaz = 100020621000; l.name = Code("20621"); l.n[4] = 5; }),
       With([](Line769& l) { l.kodpokaz = 100020621000; l.name = Code("20621"); }), 0, 4},
      {"E", With([](Line769& l) { l.n[7] = -1; }), With([](Line769& l) { l.n[7] = 0; }), 1, 4},
      {"F", With([](Line769& l) { l.n[1] = 11; }), With([](Line769& l) { l.n[0] = -5; l.n[1] = 3; }), 1, 4},
      {"G", With([](Line769& l) { l.name = Code("30221", "226"); }), Line769{}, 1, 4},
      {"H", With([](Line769& l) { l.ttn5 = 0; }),
       Line769{}, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const auto [ie, numbers] = Run({c.breaks});
    EXPECT_EQ(ie, c.errors);
    // An assertion that stops the test, because the next line reads the first element.
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_EQ(numbers[0], c.boxNumber);
    const auto ok = Run({c.holds});
    EXPECT_EQ(ok.first, 0);
    EXPECT_TRUE(ok.second.empty());
  }
  // H holds when the account's total line carries the same column 9.
  Line769 total;
  // A zero code keeps the line away from the account rules, and K1 makes it the total of 30221.
  // Its N8 stays at the default 10, equal to the detail line's.
  total.kodpokaz = 0;
  total.k1 = 30221;
  total.name = "Итого по коду счета 000030221";
  EXPECT_EQ(Run({With([](Line769& l) { l.ttn5 = 0; }), total}).first, 0);
}

TEST_F(Rules769Test, Account205AnalyticCodeIsCorrectedFrom2020) {
  Line769 l;
  l.kodpokaz = 100020552000;
  l.name = "075 0701 0000000000180 420552000";  // characters 20-22 "180"
  l.ttn3 = 180;
  const auto [ie, numbers] = Run({l});
  EXPECT_EQ(ie, 0);
  // Reads the file back, so the correction is seen in the table and not just in the model.
  const auto rows = ReadDbf(ctx_.MARDB + "F39263.DBF");
  EXPECT_EQ(rows[0][1].str().substr(19, 3), "150");
  EXPECT_EQ(rows[0][5].num(), 150);
  // The code begins with 100, not with the name's 180, so the rename leaves it alone.
  EXPECT_EQ(rows[0][2].num(), 100020552000);  // a code of another КВР than the name's is its own
  // The line's code follows its name: the carry and the exchange match lines by it.
  l.kodpokaz = 180420552000;
  // The blanks stand elsewhere, but characters 20-22 are still "180". The code now begins with 180
  // too and is expected to become 150420552000.
  l.name = "075 07010000000000 180 420552000";
  Run({l});
  EXPECT_EQ(ReadDbf(ctx_.MARDB + "F39263.DBF")[0][1].str().substr(19, 3), "150");
  EXPECT_EQ(ReadDbf(ctx_.MARDB + "F39263.DBF")[0][2].num(), 150420552000);
}

TEST_F(Rules769Test, MissingChapterIsReportedOnce) {
  ctx_.GLAVVA = "";
  // Two lines, one error: the chapter is tested once per form. An empty chapter also switches off
  // the comparison with the chapter in the codes.
  const auto [ie, numbers] = Run({Line769{}, Line769{}});
  EXPECT_EQ(ie, 1);
  EXPECT_EQ(numbers, std::vector<int>{1});
}

class ZapoN769Test : public Rules769Test {};

TEST_F(ZapoN769Test, GroupsBlankAccountsAndThreeLines) {
  ctx_.grupa = 1;
  EXPECT_EQ(checks::ZAPO_N769(), 0);
  ctx_.grupa = 39;
  // 40140 with a KVR, 20552 with the wrong KVR, and a detail 000 line without its total.
  Line769 a;
  a.kodpokaz = 100040140000;
  a.name = Code("40140");
  a.ttn3 = 244;
  Line769 b;
  b.kodpokaz = 100020552000;
  b.name = Code("20552");
  // The name holds 244 and not 180 at the kind's place, so nothing is corrected and 180 remains an
  // error.
  b.ttn3 = 180;
  Line769 c;
  // Makes the default line a detail line: 10.00 on account 30221 with no total to match.
  c.ttn5 = 0;
  auto& area = Open(MakeForm769({a, b, c}));
  // The check must leave the pointer where it was, whatever rows it visits.
  area.GoTo(2);
  EXPECT_EQ(checks::ZAPO_N769(), 3);
  EXPECT_EQ(area.RecNo(), 2);
  const auto msgs = ui_.texts("message");
  ASSERT_EQ(msgs.size(), 3u);
  // The row number keeps the padding of its ten-character field.
  EXPECT_EQ(msgs[0], "Проверка внутри формы 0503769\r\rОшибка в строке 1         \rПо счету 40140 разрешен только КВР = 000");
  EXPECT_NE(msgs[2].find("Не хватает строки yyyy00000000..30221000 с остатком в гр.9\r          10.00 #            0.00"),
            std::string::npos);
}

TEST_F(ZapoN769Test, ThreeLinesReadADetailLineOfExpenseKind000) {
  // КВР 000 makes the code nine digits (КФО, account, КОСГУ): still the 000 line of 401.40.
  ctx_.grupa = 39;
  Line769 detail;
  // Below 10^11, so the line takes part in the three-row sums only and not in the account tests.
  detail.kodpokaz = 440140000;
  detail.name = Code("40140", "000", "075", "000");
  detail.ttn3 = 0;
  detail.ttn5 = 0;
  detail.n = {75, 0, 0, 0, 0, 0, 0, 75, 0, 0, 0, 0, 0};
  Line769 total;
  total.kodpokaz = 0;
  total.k1 = 40140;
  total.n = detail.n;
  Open(MakeForm769({detail, total}));
  EXPECT_EQ(checks::ZAPO_N769(), 0) << ::testing::PrintToString(ui_.texts("message"));
  // Now 75 stands against 70, which gives one error naming account 40140.
  total.n[7] = 70;
  ws_.CloseAll();
  Open(MakeForm769({detail, total}));
  ui_.clear();
  EXPECT_EQ(checks::ZAPO_N769(), 1);
  ASSERT_EQ(ui_.texts("message").size(), 1u);
  EXPECT_NE(ui_.texts("message")[0].find("..40140000 с остатком"), std::string::npos) << ui_.texts("message")[0];
}

TEST_F(ZapoN769Test, TableWithoutCodeColumnsIsOneError) {
  MakeDbf(ctx_.MARDB + "X.DBF", {{"KODSTR", 'C', 10, 0}, {"N1", 'N', 15, 2}}, {{Value("1"), Value(1.0)}});
  Open(ctx_.MARDB + "X.DBF");
  // A missing TTN1 is reported before the period is looked at, so the quarter does not affect the
  // result.
  ctx_.nKvart = 1;
  EXPECT_EQ(checks::ZAPO_N769(), 1);
  EXPECT_NE(ui_.texts("message")[0].find("Форма не соответствует бланку."), std::string::npos);
}

}  // namespace
}  // namespace tamrel::testing
