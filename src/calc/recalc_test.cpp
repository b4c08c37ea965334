// Recalculation of the row formulas and of the 0503769 account totals.
#include <gtest/gtest.h>

#include "calc/recalc.h"
#include "calc/register.h"
#include "forms/forms_fixture.h"
#include "platform/table/table.h"

namespace tamrel::testing {
namespace {

// Each test builds a small form on disk, runs the action by its registered name and reads the
// table back from the file, so the assertions see what was written and not the in-memory model.
// The default is a two-column form in group 1.
class RecalcTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    // Compiled formulas outlive a run and are kept per blank and period, while the tests put
    // different formulas under the same IM and table path. Without this call a test could be
    // computed with the formulas of the one before it.
    calc::ClearFormulaCache();
    RegisterCalcActions();
    vars_.DeclarePublic("ISTOLB", Value(2));
    vars_.DeclarePublic("kALGOR769", Value(1));
    vars_.DeclarePublic("A1", Value(0));
    ctx_.grupa = 1;
    ctx_.IM = "F1.DBF";
  }
  // A form with N1..N<cols>, rows given as {formula, n1, n2...}.
  struct R {
    std::string formula;
    std::vector<double> n;
  };
  // Record k gets line code k * 10. Formulas address records (A2 is the second record) and
  // messages name the line code (20), so expectations have to keep the two apart. Each row must
  // bring exactly cols values, since they are appended straight after the four leading fields with
  // no padding.
  void Make(const std::vector<R>& rows, int cols = 2) {
    std::vector<std::string> extra;
    for (int c = 1; c <= cols; ++c) extra.push_back("N" + std::to_string(c));
    table::Structure s = FormStructure(extra);
    std::vector<Row> data;
    int k = 1;
    for (const R& r : rows) {
      Row row = {Value(k * 10), Value(std::to_string(k * 10)), Value("Строка"), Value(r.formula)};
      for (double v : r.n) row.push_back(Value(v));
      data.push_back(row);
      ++k;
    }
    MakeDbf(TablePath(), s, data);
  }
  table::WorkArea& Open() {
    auto& a = ws_.Use(TablePath());
    a.GoTo(1);
    return a;
  }
  // Records count from 1. The four leading fields take indexes 0 to 3, so N1 is at 3 + 1 = 4.
  double Cell(long rec, int c) {
    auto rows = ReadDbf(TablePath());
    return rows.at(static_cast<std::size_t>(rec - 1)).at(3 + static_cast<std::size_t>(c)).num();
  }
};

TEST_F(RecalcTest, NestedTotalsComeRightInOneRunWhateverTheirOrder) {
  // Row 1 = 2 + 3, row 2 = 4 + 5, row 4 = 6 + 7, row 6 = 8: four levels, each below the last.
  Make({{"A2+A3", {0, 0}},
        {"A4+A5", {0, 0}},
        {"", {1, 10}},
        {"A6+A7", {0, 0}},
        {"", {2, 20}},
        {"A8", {0, 0}},
        {"", {4, 40}},
        {"", {8, 80}}});
  // The run starts away from record 1 so that the RecNo check below can tell a restored position
  // from a plain rewind.
  Open().GoTo(3);
  CallAction("ZAPO_FO");
  // The values build from the bottom: row 6 = 8, row 4 = 8 + 4 = 12, row 2 = 12 + 2 = 14, row 1 =
  // 14 + 1 = 15. A single pass in file order would leave row 1 at 0 + 1 = 1, because row 2 would
  // still be 0 when it is read.
  EXPECT_EQ(Cell(6, 1), 8);
  EXPECT_EQ(Cell(4, 1), 12);
  EXPECT_EQ(Cell(2, 1), 14);
  EXPECT_EQ(Cell(1, 1), 15);
  EXPECT_EQ(Cell(1, 2), 150);
  EXPECT_EQ(ws_.Current()->RecNo(), 3);  // the record stands where it stood
  EXPECT_EQ(vars_.GetNum("A1"), 0);
  EXPECT_EQ(ui_.texts("message").back(), "Пересчет выполнен");
}

TEST_F(RecalcTest, RangeMarkersAndGeneralFormulas) {
  // The double brackets mean every record from A2 to A4, so column 1 gives 1 + 3 + 5 = 9, where a
  // plain A2+A4 would give 6. In row 5 column 1, ROUND(1.5,0) is 2 and A3 = 3 passes the test,
  // which makes 102; column 2 gives 3 + 100 = 103.
  Make({{"[[A2+A4]]", {0, 0}}, {"", {1, 2}}, {"", {3, 4}}, {"", {5, 6}}, {"ROUND(A2*1.5,0)+IIF(A3>2,100,0)", {0, 0}}});
  Open();
  CallAction("ZAPO_FO");
  EXPECT_EQ(Cell(1, 1), 9);
  EXPECT_EQ(Cell(1, 2), 12);
  EXPECT_EQ(Cell(5, 1), 102);
  EXPECT_EQ(Cell(5, 2), 103);
}

TEST_F(RecalcTest, CycleIsNamedAndComputedByPasses) {
  // Rows 1 and 2 refer to each other. Their figures depend on how many passes are made, so only
  // the message naming them and row 4, which reads nothing but the entered row 3, are checked.
  Make({{"A2+A3", {0, 0}}, {"A1", {0, 0}}, {"", {1, 1}}, {"A3+A3", {0, 0}}});
  Open();
  CallAction("ZAPO_FO");
  bool named = false;
  for (const auto& t : ui_.texts("message"))
    named = named || (t.find("Формулы строк 10, 20") != std::string::npos && t.find("по кругу") != std::string::npos);
  EXPECT_TRUE(named);
  EXPECT_EQ(Cell(4, 1), 2);  // outside the cycle: right
}

TEST_F(RecalcTest, FormulaErrorsAreReportedAndTheRestIsComputed) {
  // Four ways to fail: an incomplete expression, an unknown name, an unclosed range and a value
  // too wide for its column. Row 5 is valid and stands among them to show that a failure does not
  // stop the rest. The expected count is 4 because it counts rows, although each has two columns.
  Make({{"A2+", {7, 7}}, {"", {1, 2}}, {"A2+NOSUCH", {7, 7}}, {"[[A1+A2", {7, 7}}, {"A2+A2", {0, 0}},
        {"A2*10000000000000000", {7, 7}}});
  Open();
  CallAction("ZAPO_FO");
  EXPECT_EQ(Cell(5, 1), 2);
  EXPECT_EQ(Cell(5, 2), 4);
  EXPECT_EQ(Cell(1, 1), 7);  // failed cells keep their figures
  EXPECT_EQ(Cell(3, 1), 7);
  EXPECT_EQ(Cell(4, 2), 7);
  const auto msgs = ui_.texts("message");
  ASSERT_GE(msgs.size(), 2u);
  // The list of failures comes just before the closing message, hence the last but one; the size
  // check above keeps this index in range.
  const std::string& err = msgs[msgs.size() - 2];
  EXPECT_NE(err.find("строка 10 (запись 1), графа"), std::string::npos) << err;
  EXPECT_NE(err.find("формула: A2+NOSUCH"), std::string::npos) << err;
  EXPECT_NE(err.find("формула: [[A1+A2"), std::string::npos) << err;
  EXPECT_NE(err.find("не помещается в графу"), std::string::npos) << err;
  EXPECT_NE(err.find("Не вычислено формул: 4"), std::string::npos) << err;
  EXPECT_EQ(msgs.back(), "Пересчет выполнен. Не вычислено формул: 4");
  EXPECT_EQ(Cell(6, 1), 7);
}

TEST_F(RecalcTest, RefusalsAndColumnRanges) {
  // No FORMULA field.
  MakeDbf(TablePath(), {{"KODN", 'N', 5, 0}, {"N1", 'N', 15, 2}}, {{Value(1), Value(5)}});
  Open();
  CallAction("ZAPO_FO");
  EXPECT_EQ(ui_.texts("message").back(), "По данному отчету пересчет не предусмотрен");
  ui_.clear();
  CallAction("ZAPO_FODUBBL");
  EXPECT_TRUE(ui_.log.empty());
  // The next Make writes a new table at the same path, so the open one is released first.
  ws_.CloseAll();
  // Group 724 from 2018 on: columns 1 to 3 are never written; ISTOLB beyond the table.
  ctx_.grupa = 724;
  vars_.Set("ISTOLB", Value(9));
  Make({{"A2", {1, 1, 1, 1, 1}}, {"", {5, 5, 5, 5, 5}}}, 5);
  Open();
  CallAction("ZAPO_FODUBBL");
  EXPECT_EQ(Cell(1, 3), 1);
  EXPECT_EQ(Cell(1, 4), 5);
  EXPECT_EQ(Cell(1, 5), 5);
  EXPECT_TRUE(ui_.texts("message").empty());
}

TEST_F(RecalcTest, RefusedLockWritesNothingAndNamesTheRecord) {
  Make({{"A3", {0, 0}}, {"A3", {0, 0}}, {"", {4, 4}}});
  table::Workspace other;
  auto& mine = Open();
  (void)mine;
  // The second workspace plays another user holding record 2. Record 1 is free and would change
  // from 0 to 4, so its staying 0 is what proves that all locks are taken before the first write.
  ASSERT_TRUE(HoldRecordElsewhere(other, 2));
  ui_.confirmAnswers = {false};
  CallAction("ZAPO_FO");
  EXPECT_EQ(Cell(1, 1), 0);
  EXPECT_EQ(Cell(2, 1), 0);
  bool named = false;
  for (const auto& t : ui_.texts("message")) named = named || t.find("Строка 20 (запись 2) занята") != std::string::npos;
  EXPECT_TRUE(named);
  other.CloseAll();
}

// ---------------------------------------------------------------- 0503769

class Totals769Test : public RecalcTest {
 protected:
  void SetUp() override {
    RecalcTest::SetUp();
    ctx_.grupa = 69;
    ctx_.GODD = 2026;
    ctx_.nKvart = 3;
    // More columns than the 13 that Make769 creates, so these tests also rely on the run stopping
    // at the fields the table has.
    vars_.Set("ISTOLB", Value(16));
  }
  // A total line carries its code in k1 with kodpokaz 0, and a detail line carries the full
  // account code in kodpokaz. A short n is filled up with zeros to 13 columns.
  struct L {
    double k1;
    double kodpokaz;
    std::string name;
    std::vector<double> n;  // N1.. as given
  };
  void Make769(const std::vector<L>& rows) {
    table::Structure s = {{"KODN", 'N', 5, 0}, {"NAME", 'C', 60, 0}, {"FORMULA", 'C', 40, 0}, {"KODPOKAZ", 'N', 15, 0},
                          {"K1", 'N', 9, 0}};
    for (int c = 1; c <= 13; ++c) s.push_back({"N" + std::to_string(c), 'N', 15, 2});
    std::vector<Row> data;
    int k = 1;
    for (const L& l : rows) {
      Row row = {Value(k++), Value(l.name), Value(""), Value(l.kodpokaz), Value(l.k1)};
      for (int c = 1; c <= 13; ++c) row.push_back(Value(c <= static_cast<int>(l.n.size()) ? l.n[c - 1] : 0.0));
      data.push_back(row);
    }
    MakeDbf(TablePath(), s, data);
  }
  // Five fields precede N1 here, one more than in the general form, so Cell would read the wrong
  // column on these tables.
  double C(long rec, int c) {
    return ReadDbf(TablePath()).at(static_cast<std::size_t>(rec - 1)).at(4 + static_cast<std::size_t>(c)).num();
  }
};

TEST_F(Totals769Test, AccountAndGroupTotalsColumn9AndRepeatability) {
  // Printed columns are numbered one above the fields: N8 is column 9, and the 5 in N2 is reported
  // as гр.3. The stored 999 must give way to the computed 110. After the run the turnover of 30
  // stands on both the 000 row and its 130 row, yet the account total takes it once. Group 205 is
  // 110 + 7 = 117.
  Make769({
      {20500000, 0, "Группа 205", {}},
      {20531, 0, "Итого по коду счета 020531000", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 500}},
      {20531, 0, "Итого по коду счета 020531000 (копия)", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 500}},
      {0, 100020531000, "075 07020000000000 244 420531000", {100, 0, 0, 0, 0, 0, 0, 999}},
      {0, 100020531130, "075 07020000000000 244 420531130", {0, 0, 0, 30, 0, 0}},
      {0, 100020531130, "075 07020000000000 244 420531130", {0, 0, 0, 0, 0, 20, 0}},
      {0, 100020583000, "075 07020000000000 244 420583000", {7, 5, 0, 0, 0, 0, 0, 7}},
      {20600000, 0, "Группа 206", {}},
      {88000000, 0, "Итого", {}},
  });
  Open();
  CallAction("ZAPO_FO");
  EXPECT_EQ(C(4, 8), 110);  // column 9 of the 000 row: 100 + 30 - 20
  EXPECT_EQ(C(4, 4), 30);
  EXPECT_EQ(C(4, 6), 20);
  EXPECT_EQ(C(2, 1), 100);
  EXPECT_EQ(C(2, 4), 30);
  EXPECT_EQ(C(2, 8), 110);  // in the same run
  EXPECT_EQ(C(2, 11), 500);
  EXPECT_EQ(C(3, 11), 500);  // the copy row does not double
  EXPECT_EQ(C(1, 8), 117);   // group 205 takes 20583 too (no account total)
  EXPECT_EQ(C(1, 11), 500);
  EXPECT_EQ(C(9, 8), 117);
  bool w1 = false, w3 = false;
  for (const auto& e : ui_.log) {
    if (e.title == "Настройка бланка !" && e.text.find("/20581/") != std::string::npos &&
        e.text.find("гр.3=5.00") != std::string::npos)
      w1 = true;
    if (e.text.find("Новое значение  гр.9=") != std::string::npos) w3 = true;
  }
  EXPECT_TRUE(w1);
  EXPECT_TRUE(w3);
  // A second run must leave every cell as it was, which would break if a total were added to its
  // own stored figure or a turnover already carried to the 000 row were carried again.
  const auto first = ReadDbf(TablePath());
  ui_.clear();
  CallAction("ZAPO_FO");
  const auto second = ReadDbf(TablePath());
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i)
    for (std::size_t j = 0; j < first[i].size(); ++j) EXPECT_EQ(first[i][j].str(), second[i][j].str()) << i << " " << j;
}

// The line's kind is the one both exports write it as: a line with a full account code is a
// detail whatever its K1 holds, and a K1 of a width no blank has is a total of neither.
TEST_F(Totals769Test, ADetailWithAStrayK1AndTotalsOfNoWidthAreLeftAsTheyAre) {
  Make769({
      {20500000, 0, "Группа 205", {}},
      {20531, 0, "Итого по коду счета 020531000", {}},
      {20531, 100020531000, "075 07020000000000 244 420531000", {100, 0, 0, 0, 0, 0, 0, 100}},
      {5000, 0, "Итог четырехзначного кода", {7}},
      {500000, 0, "Итог шестизначного кода", {9}},
      {88000000, 0, "Итого", {}},
  });
  Open();
  CallAction("ZAPO_FO");
  EXPECT_EQ(C(3, 1), 100);  // the detail keeps its figures
  EXPECT_EQ(C(2, 1), 100);  // and its account's total takes them
  EXPECT_EQ(C(1, 1), 100);
  EXPECT_EQ(C(6, 1), 100);
  EXPECT_EQ(C(4, 1), 7);
  EXPECT_EQ(C(5, 1), 9);
}

// Column 9 of an account's balance line takes the turnovers of its КОСГУ lines that KindOf
// calls details, a stray K1 on one of them notwithstanding (the demo's 302.26 730 line with K1
// 30226 took 450 000 out: 112 500 became -337 500 under «Пересчет выполнен»).
TEST_F(Totals769Test, ADetailWithAStrayK1KeepsItsTurnoversInColumn9) {
  // The balance line gets 90000 + 450000 - 427500 = 112500, and the account, group and grand
  // totals repeat it.
  Make769({
      {30200000, 0, "Группа 302", {}},
      {30226, 0, "Итого по коду счета 030226000", {}},
      {0, 244430226000, "075 07020000000000 244 430226000", {90000, 0, 0, 0, 0, 0, 0, 0}},
      {30226, 244430226730, "075 07020000000000 244 430226730", {0, 0, 0, 450000, 0, 427500, 0, 0}},
      {88000000, 0, "Итого", {}},
  });
  Open();
  CallAction("ZAPO_FO");
  EXPECT_EQ(C(3, 4), 450000);
  EXPECT_EQ(C(3, 6), 427500);
  EXPECT_EQ(C(3, 8), 112500);
  EXPECT_EQ(C(2, 8), 112500);
  EXPECT_EQ(C(1, 8), 112500);
  EXPECT_EQ(C(5, 8), 112500);
}

TEST_F(Totals769Test, ModesAndYearsOfTheColumn9Recomputation) {
  struct Mode {
    bool quiet;
    int year, period;
    bool column9;
  };
  // With the recomputation the total's N8 is 100 + 30 = 130; without it the stored 100 is summed
  // as it stands. The last detail belongs to an account with no total line, so its 8 must not
  // reach that figure.
  for (const Mode& c : std::vector<Mode>{{false, 2019, 3, true}, {true, 2020, 4, false}, {true, 2021, 1, true}, {false, 2018, 4, false}}) {
    SCOPED_TRACE(std::to_string(c.year) + (c.quiet ? " quiet" : " interactive"));
    ws_.CloseAll();
    ctx_.GODD = c.year;
    ctx_.nKvart = c.period;
    ctx_.IZZ = "Сведения 0503769";
    Make769({{20531, 0, "Итого по коду счета 020531000", {}},
             {0, 100020531000, "075 07020000000000 244 420531000", {100, 0, 0, 0, 0, 0, 0, 100}},
             {0, 100020531130, "075 07020000000000 244 420531130", {0, 0, 0, 30, 0, 0}},
             {0, 100099999130, "075 07020000000000 244 499999130", {0, 0, 0, 8, 0, 0}}});
    Open();
    ui_.clear();
    CallAction(c.quiet ? "ZAPO_FODUBBL" : "ZAPO_FO");
    EXPECT_EQ(C(2, 8), c.column9 ? 130 : 100);
    bool w1 = false;
    for (const auto& e : ui_.log) {
      if (e.title != "Настройка бланка !") continue;
      w1 = true;
      // Searching from position 0 makes this a prefix check: a quiet run puts the form's title
      // before the warning, an interactive one does not.
      EXPECT_EQ(e.text.rfind(c.quiet ? "Сведения 0503769\r\rСчет " : "Счет ", 0), 0u) << e.text;
    }
    EXPECT_TRUE(w1);
    EXPECT_EQ(ui_.anyTextContains("Пересчет гр.9 выполнен"), c.column9 && !c.quiet);
  }
}

TEST_F(Totals769Test, Year2018RunsTheFormulasThenTheTotals) {
  ctx_.GODD = 2018;
  ctx_.nKvart = 4;
  Make769({{20531, 0, "Итого", {}}, {0, 100020531000, "счет", {10, 0, 0, 5, 0, 1, 0, 0}}, {0, 100020531000, "счет", {}}});
  {
    // Make769 leaves FORMULA empty, so the one formula is put in afterwards, under a record lock,
    // and the table is closed before the run opens it again.
    auto& a = ws_.Use(TablePath());
    a.GoTo(3);
    a.RLock();
    a.Put("FORMULA", Value("A2*2"));
    ws_.CloseAll();
  }
  Open();
  CallAction("ZAPO_FO");
  // The formula doubles record 2 into 20 and 10, and the account total then takes 10 + 20 = 30 and
  // 5 + 10 = 15. Totals made before the formulas would have stopped at 10 and 5.
  EXPECT_EQ(C(3, 1), 20);
  EXPECT_EQ(C(3, 4), 10);
  EXPECT_EQ(C(1, 1), 30);
  EXPECT_EQ(C(1, 4), 15);
}

}  // namespace
}  // namespace tamrel::testing
