// The opening-balance carry: finders, the balance-sheet carry and the button's driver.
#include <gtest/gtest.h>

#include "balances/balances.h"
#include "forms/forms_fixture.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"

namespace tamrel::testing {
namespace {

using balances::Found;
using balances::PredRow;

// Checks the opening-balance carry at two levels. The finders and the two matching routines are
// called directly, the latter on a model in memory, while the other tests run the GetOstPred
// action on table files and read the form back from disk. Those tests share one order: set the
// context, write the form and the earlier file, open the form, queue the answers, call the action,
// close the tables, then compare cells, bytes and messages. The context, the workspace and the
// scripted user interface are shared through the fixture, so a test of another form changes them
// first.
class BalancesTest : public FormsTest {
 protected:
  // The default form is the balance sheet of the third quarter of 2026: stem F1, year 26, digit 3.
  // Tests of other forms replace IM and IMA together, and the column count where it differs.
  void SetUp() override {
    FormsTest::SetUp();
    RegisterBalancesActions();
    ctx_.IM = "F1.DBF";
    ctx_.IMA = "F1263.DBF";
    ctx_.kstolb = 8;
  }
  // Names are numbered from 1, so Cols(3) gives N1, N2, N3.
  static std::vector<std::string> Cols(int n) {
    std::vector<std::string> c;
    for (int i = 1; i <= n; ++i) c.push_back("N" + std::to_string(i));
    return c;
  }
  // A balance sheet: rows {code, N1..N8}.
  void MakeSheet(const std::string& path, const std::vector<std::vector<double>>& rows) {
    std::vector<Row> data;
    for (const auto& r : rows) {
      // Every line gets the same name, so only the code can tell the lines of a sheet apart. A row
      // may stop early: {20} is a line with a code and no amounts given.
      Row row = {Value(r[0]), Value(std::to_string(static_cast<long>(r[0]))), Value("Строка"), Value("")};
      for (std::size_t i = 1; i < r.size(); ++i) row.push_back(Value(r[i]));
      data.push_back(row);
    }
    MakeDbf(path, FormStructure(Cols(8)), data);
  }
  // The year goes in as two digits without padding: Earlier(25, 4) ends in F1254.dbf.
  std::string Earlier(int yy, int q) const { return ctx_.MARDB + "F1" + std::to_string(yy) + std::to_string(q) + ".dbf"; }
  table::WorkArea& OpenForm() { return ws_.Use(TablePath()); }
  // Both numbers count from 1. Four fields (code, code text, name, formula) stand before the
  // amounts, so N1 is at index 4, which is 3 + 1.
  double Cell(int rec, int col) { return ReadDbf(TablePath()).at(rec - 1).at(3 + col).num(); }
  // Comparing the whole file also catches a change in a line or column that no cell check looks
  // at.
  std::string Bytes(const std::string& path) { return *os::ReadFile(path); }
};

// Each case lists the periods whose files exist, and the finder must return the right path, the
// periods it missed in the order it tried them, and whether it had to fall back.
TEST_F(BalancesTest, FindersTryTheirPeriodsInOrder) {
  struct Case {
    const char* name;
    int year, kvart;
    std::vector<std::pair<int, int>> present;  // (yy, q)
    char order;
    int foundYY, foundQ;
    std::string missing;
    bool fallback;
  };
  // In the Q2 fallback case only 19/2 exists: the finder misses 18/4 and 19/3, adds a line for
  // each, then takes 19/2 with the flag set. Order B also ends on an earlier quarter of the same
  // year, but that is its normal source, so the flag stays false, and the file 25/4 is passed over
  // although it exists.
  const std::vector<Case> cases = {
      {"A: last Q4 first", 2026, 3, {{25, 4}, {26, 2}}, 'A', 25, 4, "", false},
      {"A: Q1 of 2019 only last Q4", 2019, 1, {}, 'A', 0, 0, "4 квартал 2018г.\r\n", false},
      {"A: falls back to Q2", 2019, 4, {{19, 2}}, 'A', 19, 2, "4 квартал 2018г.\r\n3 квартал 2019г.\r\n", true},
      {"B: Q1 looks for nothing", 2026, 1, {{25, 4}}, 'B', 0, 0, "", false},
      {"B: this year only", 2026, 3, {{25, 4}, {26, 1}}, 'B', 26, 1, "2 квартал 2026г.\r\n", false},
      {"C: Q4 only", 2026, 3, {{25, 4}}, 'C', 0, 0, "", false},
      {"C: Q4", 2026, 4, {{25, 4}}, 'C', 25, 4, "", false},
      {"D: Q3 of 2018", 2018, 3, {{17, 4}}, 'D', 17, 4, "", false},
      {"D: Q3 of 2019 nothing", 2019, 3, {{18, 4}}, 'D', 0, 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder starts empty for every case, otherwise a file left by the previous one would be
    // found and shorten the list of missing periods.
    os::RemoveFolderTree(ctx_.MARDB);
    os::MakeFolders(ctx_.MARDB);
    // A table without lines is enough here, because the finders choose by period and don't ask for
    // figures.
    for (const auto& [yy, q] : c.present) MakeSheet(Earlier(yy, q), {});
    // The finders append to this text, so each case needs a fresh one.
    std::string missing;
    Found f;
    switch (c.order) {
      case 'A': f = balances::FindOrderA(ctx_.MARDB, c.year, c.kvart, "F1", missing); break;
      case 'B': f = balances::FindOrderB(ctx_.MARDB, c.year, c.kvart, "F1", missing); break;
      case 'C': f = balances::FindOrderC(ctx_.MARDB, c.year, c.kvart, "F1", missing); break;
      default: f = balances::FindOrderD(ctx_.MARDB, c.year, c.kvart, "F1", missing); break;
    }
    // A foundYY of 0 stands for nothing found, which the finder reports as an empty path.
    EXPECT_EQ(f.path, c.foundYY ? Earlier(c.foundYY, c.foundQ) : std::string());
    EXPECT_EQ(missing, c.missing);
    EXPECT_EQ(f.fallback, c.fallback);
  }
}

// Runs CarryF1 on a loaded model and checks the model itself, so nothing here depends on writing
// the form back.
TEST_F(BalancesTest, BalanceSheetCarryMatchesByCode) {
  struct Case {
    const char* name;
    bool mediki1;
    int year, kvart;
    std::vector<std::vector<double>> form;   // code, N1..N8
    std::vector<std::vector<double>> pred;   // code, N1..N8
    std::vector<std::vector<double>> opening;  // expected N1..N4 per form row
    // Codes of the earlier rows that must come back as unplaced, in the order of the earlier file.
    std::vector<double> left;
  };
  const std::vector<Case> cases = {
      {"other order",
       true, 2026, 3,
       {{10, 9, 9, 9, 9}, {20}},
       {{20, 0, 0, 0, 0, 5, 6, 7, 8}, {10, 0, 0, 0, 0, 1, 2, 3, 4}},
       {{1, 2, 3, 4}, {5, 6, 7, 8}},
       {}},
      {"same code twice",
       true, 2026, 3,
       {{10}, {10}},
       {{10, 0, 0, 0, 0, 1, 1, 1, 1}, {10, 0, 0, 0, 0, 2, 2, 2, 2}, {30, 0, 0, 0, 0, 0, 0, 0, 0}, {40, 0, 0, 0, 0, 1, 0, 0, 0}},
       {{1, 1, 1, 1}, {2, 2, 2, 2}},
       {40}},
      {"other type keeps zero rows listed",
       false, 2026, 3,
       {{10, 5, 5, 5, 5}},
       {{10, 0, 0, 0, 1, 2, 3, 0, 0}, {30}},
       {{1, 2, 3, 5}},
       {30}},
      {"2018 remap",
       true, 2018, 4,
       {{150}, {190}, {300}},
       {{140, 0, 0, 0, 0, 1, 1, 1, 1}, {150, 0, 0, 0, 0, 2, 2, 2, 2}, {300, 0, 0, 0, 0, 3, 0, 0, 0}},
       {{1, 1, 1, 1}, {2, 2, 2, 2}, {0, 0, 0, 0}},
       {300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeSheet(TablePath(), c.form);
    forms::FormModel m = forms::FormModel::Load(TablePath());
    std::vector<PredRow> pred;
    for (const auto& p : c.pred) {
      PredRow r{p[0], {}};
      // Index 0 of a case row is the code, so index i is column Ni. MEDIKI 1 takes N5 to N8, four
      // amounts, and the other types N4 to N6, three. Short rows are filled up with zeros, so {30}
      // still brings three amounts.
      for (int i = c.mediki1 ? 5 : 4; i <= (c.mediki1 ? 8 : 6); ++i) r.n.push_back(i < static_cast<int>(p.size()) ? p[i] : 0);
      pred.push_back(r);
    }
    const auto left = balances::CarryF1(m, pred, c.mediki1, c.year, c.kvart);
    for (std::size_t r = 0; r < c.opening.size(); ++r)
      for (int k = 1; k <= 4; ++k) EXPECT_EQ(m.N(static_cast<long>(r + 1), k), c.opening[r][k - 1]) << r << "/" << k;
    std::vector<double> codes;
    for (const auto& l : left) codes.push_back(l.kod);
    EXPECT_EQ(codes, c.left);
  }
  // Three blanks follow each code whatever its length; the codes are not padded to a common width.
  EXPECT_EQ(balances::NotFoundMessage({{20, {}}, {370, {}}}), "Всего не найдено кодов: 2\r\n20   370   ");
}

TEST_F(BalancesTest, ButtonCarriesLastYearsClosingBalance) {
  MakeSheet(TablePath(), {{10}, {20}});
  // The earlier lines are in the opposite order to the form's, so a carry by position would swap
  // the figures. Code 99 has no line in the form and holds an amount, so it must be reported.
  MakeSheet(Earlier(25, 4), {{20, 0, 0, 0, 0, 5, 6, 7, 8}, {10, 0, 0, 0, 0, 1, 2, 3, 4}, {99, 0, 0, 0, 0, 1}});
  auto& a = OpenForm();
  a.GoTo(2);
  CallAction("GetOstPred");
  // The carry goes through the lines of the form, yet the user must be left on the record where
  // the button was pressed. This is checked before the tables are closed.
  EXPECT_EQ(ws_.Current()->RecNo(), 2);
  ws_.CloseAll();
  EXPECT_EQ(Cell(1, 1), 1);
  EXPECT_EQ(Cell(1, 4), 4);
  EXPECT_EQ(Cell(2, 2), 6);
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Всего не найдено кодов: 1\r\n99   "});
  // The form held no amounts, so there was nothing to overwrite and no question is asked.
  EXPECT_TRUE(ui_.texts("confirm").empty());
}

// Every code found: the run ends in words for either kind of institution, not in silence.
TEST_F(BalancesTest, ACarryWithEveryCodeFoundSaysWhereItCameFrom) {
  for (const int mediki : {1, 2}) {
    SCOPED_TRACE(mediki);
    ui_.clear();
    ctx_.MEDIKI = mediki;
    // The form is made anew on each pass: figures carried by the first pass would make the second
    // one ask before overwriting.
    MakeSheet(TablePath(), {{10}, {20}});
    MakeSheet(Earlier(25, 4), {{20, 0, 0, 0, 5, 6, 7, 8}, {10, 0, 0, 0, 1, 2, 3, 4}});
    OpenForm();
    CallAction("GetOstPred");
    ws_.CloseAll();
    EXPECT_EQ(Cell(1, 1), mediki == 1 ? 2 : 1);
    EXPECT_EQ(ui_.texts("message"),
              std::vector<std::string>{"Остатки на начало периода перенесены из файла " + Earlier(25, 4) + "."});
  }
  ctx_.MEDIKI = 1;
}

// The blocks run in order and add to the same folder: the first finds no earlier file, the second
// adds 26/2, the fourth adds 25/4 and the last one damages it. The 7 in N1 makes the form count as
// filled, so the two overwrite questions come up.
TEST_F(BalancesTest, RefusalsLeaveTheFormByteForByte) {
  MakeSheet(TablePath(), {{10, 7}, {20}});
  const std::string before = Bytes(TablePath());
  {
    SCOPED_TRACE("no earlier file");
    OpenForm();
    ui_.confirmAnswers = {true, true};
    CallAction("GetOstPred");
    ws_.CloseAll();
    EXPECT_EQ(ui_.texts("message").back(),
              "Не найден: 4 квартал 2025г.\r\n2 квартал 2026г.\r\n1 квартал 2026г.\r\n\r\rОстатки на начало периода перенести невозможно!");
    EXPECT_EQ(Bytes(TablePath()), before);
  }
  {
    SCOPED_TRACE("fallback quarter declined");
    ui_.clear();
    MakeSheet(Earlier(26, 2), {{10, 0, 0, 0, 0, 1, 2, 3, 4}});
    OpenForm();
    // The first two answers allow the overwrite, and the third refuses the quarter offered in
    // place of last year's fourth.
    ui_.confirmAnswers = {true, true, false};
    CallAction("GetOstPred");
    ws_.CloseAll();
    const auto asked = ui_.texts("confirm");
    ASSERT_EQ(asked.size(), 3u);
    // The third question must name both the file found and the period missed, so that the user
    // knows what is being offered.
    EXPECT_NE(asked[2].find(Earlier(26, 2)), std::string::npos) << asked[2];
    EXPECT_NE(asked[2].find("4 квартал 2025г."), std::string::npos) << asked[2];
    EXPECT_EQ(Bytes(TablePath()), before);
  }
  {
    SCOPED_TRACE("second question declined");
    ui_.clear();
    OpenForm();
    // One yes is not enough; refusing the second question must stop the carry before any line is
    // written.
    ui_.confirmAnswers = {true, false};
    CallAction("GetOstPred");
    ws_.CloseAll();
    EXPECT_EQ(Bytes(TablePath()), before);
  }
  {
    SCOPED_TRACE("a line held by another user");
    ui_.clear();
    MakeSheet(Earlier(25, 4), {{10, 0, 0, 0, 0, 1, 2, 3, 4}, {20, 0, 0, 0, 0, 5, 5, 5, 5}});
    table::Workspace other;
    OpenForm();
    ASSERT_TRUE(HoldRecordElsewhere(other, 2));
    ui_.confirmAnswers = {true, true, false};
    CallAction("GetOstPred");
    ws_.CloseAll();
    other.CloseAll();
    bool told = false;
    for (const auto& t : ui_.texts("message"))
      told = told || t.find("Строка 20 (запись 2) занята другим пользователем.\rОстатки не перенесены") != std::string::npos;
    EXPECT_TRUE(told);
    EXPECT_EQ(Bytes(TablePath()), before);
  }
  {
    SCOPED_TRACE("damaged earlier file");
    ui_.clear();
    // The file exists under the right name, so the finder accepts it and the failure comes only
    // when it is read.
    os::WriteFileSafe(Earlier(25, 4), "not a table");
    OpenForm();
    ui_.confirmAnswers = {true, true};
    CallAction("GetOstPred");
    ws_.CloseAll();
    EXPECT_NE(ui_.texts("message").back().find("Не удалось прочитать файл"), std::string::npos);
    EXPECT_EQ(Bytes(TablePath()), before);
  }
}

// Checks the order of matching in CarryRows: the code first, then the trimmed name, with each
// earlier row used at most once.
TEST_F(BalancesTest, RowMatchedCarryByCodeThenName) {
  struct Line {
    double kod;
    std::string name;
    double n1;
  };
  struct Case {
    const char* name;
    std::vector<Line> form, pred;
    std::vector<double> n1;
    std::vector<double> left;
  };
  const std::vector<Case> cases = {
      {"other order", {{10, "Доходы", 9}, {20, "Расходы", 9}}, {{20, "x", 2}, {10, "y", 1}}, {1, 2}, {}},
      {"name when the code is missing", {{10, " Доходы всего ", 9}}, {{99, "Доходы всего", 5}}, {5}, {}},
      {"short name not searched", {{10, "Итг", 9}}, {{99, "Итг", 5}}, {0}, {99}},
      {"case and inner blanks differ", {{10, "Доходы всего", 9}}, {{98, "доходы всего", 5}, {99, "Доходы  всего", 6}}, {0}, {98, 99}},
      {"same code twice", {{10, "Строка", 0}, {10, "Строка", 0}}, {{10, "a", 1}, {10, "b", 2}}, {1, 2}, {}},
      {"used by name is gone", {{10, "Доходы", 0}, {20, "Другое", 0}}, {{20, "Доходы", 3}}, {3, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Row> data;
    for (const Line& l : c.form) data.push_back({Value(l.kod), Value(""), Value(l.name), Value(""), Value(l.n1)});
    MakeDbf(TablePath(), FormStructure(Cols(1)), data);
    forms::FormModel m = forms::FormModel::Load(TablePath());
    std::vector<PredRow> pred;
    for (const Line& l : c.pred) pred.push_back({l.kod, {l.n1}, l.name});
    // The first list empties N1 in every line; the second sends the earlier row's amount 0 to
    // column 1.
    const auto left = balances::CarryRows(m, pred, {1}, {1});
    for (std::size_t r = 0; r < c.n1.size(); ++r) EXPECT_EQ(m.N(static_cast<long>(r + 1), 1), c.n1[r]) << r;
    std::vector<double> codes;
    for (const auto& l : left) codes.push_back(l.kod);
    EXPECT_EQ(codes, c.left);
  }
}

TEST_F(BalancesTest, Form737TakesTheLatestEarlierQuarterOfTheYear) {
  ctx_.IM = "F737.DBF";
  ctx_.IMA = "F737263.DBF";
  MakeDbf(TablePath(), FormStructure(Cols(2)), {{Value(10), Value("10"), Value("Доходы"), Value(""), Value(0.0), Value(4.0)}});
  MakeDbf(ctx_.MARDB + "F737262.dbf", FormStructure(Cols(2)),
          {{Value(10), Value("10"), Value("Доходы"), Value(""), Value(7.0), Value(8.0)}});
  OpenForm();
  ui_.confirmAnswers = {true, true};
  CallAction("GetOstPred");
  ws_.CloseAll();
  // Only N1 goes across: the earlier 7 arrives, while the form's own 4 in N2 is not replaced by
  // the earlier 8.
  EXPECT_EQ(Cell(1, 1), 7);
  EXPECT_EQ(Cell(1, 2), 4);
  // The form and the earlier file are still there, so the refusal comes from the institution's
  // type alone.
  ctx_.MEDIKI = 2;
  OpenForm();
  ui_.confirmAnswers = {true, true};
  CallAction("GetOstPred");
  EXPECT_EQ(ui_.texts("message").back(), "По отчету не предусмотрена загрузка данных из предыдущих периодов.");
}

// The codes differ between the two files, so every match here rests on the name, which holds an
// account code.
TEST_F(BalancesTest, Form769MatchesTheWholeAccountCode) {
  ctx_.IM = "F69.DBF";
  ctx_.IMA = "F69263.DBF";
  ctx_.kstolb = 13;
  auto line = [](double kod, const std::string& name, std::vector<double> n) {
    Row r = {Value(kod), Value(""), Value(name), Value("")};
    for (double v : n) r.push_back(Value(v));
    return r;
  };
  std::vector<std::string> cols = Cols(13);
  MakeDbf(TablePath(), FormStructure(cols),
          {line(1, "1 205 21 000", {}), line(2, "1 205 2", {}), line(3, "Итг", {}), line(4, "1 302 11 000", {})});
  // Seven zeros put the figures into N8 to N10, the columns that open N1 to N3. "120521000" equals
  // "1 205 21 000" once blanks are dropped. Account 1 401 10 000 has no line in the form and is
  // listed with its 4; the one after it has no figures and is not listed.
  MakeDbf(ctx_.MARDB + "F69254.dbf", FormStructure(cols),
          {line(9, "120521000", {0, 0, 0, 0, 0, 0, 0, 5, 6, 7}), line(8, "1 302 11 000", {0, 0, 0, 0, 0, 0, 0, 3, 0, 0}),
           line(7, "1 401 10 000", {0, 0, 0, 0, 0, 0, 0, 4, 0, 0}), line(6, "1 401 20 000", {})});
  OpenForm();
  CallAction("GetOstPred");
  ws_.CloseAll();
  EXPECT_EQ(Cell(1, 1), 5);
  EXPECT_EQ(Cell(1, 3), 7);
  EXPECT_EQ(Cell(2, 1), 0);  // a prefix of another account takes nothing
  EXPECT_EQ(Cell(4, 1), 3);
  EXPECT_EQ(ui_.texts("message"),
            (std::vector<std::string>{"Всего не найдено кодов: 1\r\n7   1 401 10 000 = 4\r",
                                      "Загружено строк          2\rНажмите кнопку ПЕРЕСЧИТАТЬ"}));
}

TEST_F(BalancesTest, Form768CarriesInTheFourthQuarterOnly) {
  ctx_.IM = "F68.DBF";
  ctx_.IMA = "F68264.DBF";
  ctx_.nKvart = 4;
  auto line = [](double kod, const std::string& name, double n8) {
    return Row{Value(kod), Value(""), Value(name), Value(""), Value(0.0), Value(0.0), Value(0.0), Value(0.0),
               Value(0.0), Value(0.0), Value(0.0), Value(n8)};
  };
  MakeDbf(TablePath(), FormStructure(Cols(8)), {line(10, "Основные средства", 0), line(20, "Запасы", 0)});
  MakeDbf(ctx_.MARDB + "F68254.dbf", FormStructure(Cols(8)),
          {line(0, "Запасы", 9), line(10, "x", 4), line(30, "y", 0), line(40, "z", 0), line(50, "w", 5)});
  OpenForm();
  CallAction("GetOstPred");
  ws_.CloseAll();
  EXPECT_EQ(Cell(1, 1), 4);
  EXPECT_EQ(Cell(2, 1), 0);  // a line without a code is never carried
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Всего не найдено кодов: 1\r\n50   "});
  // The file of the fourth quarter of 2025 is still in the folder, so the refusal depends on the
  // quarter and not on a missing file.
  ctx_.nKvart = 3;
  ctx_.IMA = "F68263.DBF";
  MakeDbf(TablePath(), FormStructure(Cols(8)), {line(10, "Основные средства", 0)});
  OpenForm();
  CallAction("GetOstPred");
  EXPECT_EQ(ui_.texts("message").back(), "По отчету не предусмотрена загрузка данных из предыдущих периодов.");
}

TEST_F(BalancesTest, Forms779AndF30TakeTheirColumns) {
  struct Case {
    const char* stem;
    int mediki, kvart;
    std::vector<double> want;  // N1..N3 of the one line
  };
  // The form starts with 9 in N1 to N3, so a 9 that remains marks a column the carry must not
  // touch. F30 with MEDIKI 2 replaces N1 alone.
  const std::vector<Case> cases = {
      {"F79A", 1, 2, {3, 4, 9}},
      {"F30", 1, 4, {4, 5, 6}},
      {"F30", 2, 4, {2, 9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stem) + " " + std::to_string(c.mediki));
    ctx_.IM = std::string(c.stem) + ".DBF";
    ctx_.IMA = std::string(c.stem) + "26" + std::to_string(c.kvart) + ".DBF";
    ctx_.nKvart = c.kvart;
    ctx_.MEDIKI = c.mediki;
    ctx_.kstolb = 6;
    MakeDbf(TablePath(), FormStructure(Cols(6)),
            {{Value(10), Value("10"), Value("Строка"), Value(""), Value(9.0), Value(9.0), Value(9.0)}});
    // Each amount equals its column number, so the result shows where it came from: {4, 5, 6}
    // means N4 to N6.
    MakeDbf(ctx_.MARDB + c.stem + "254.dbf", FormStructure(Cols(6)),
            {{Value(10), Value("10"), Value("Строка"), Value(""), Value(1.0), Value(2.0), Value(3.0), Value(4.0),
              Value(5.0), Value(6.0)}});
    OpenForm();
    ui_.confirmAnswers = {true, true};
    CallAction("GetOstPred");
    ws_.CloseAll();
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(Cell(1, k), c.want[k - 1]) << k;
  }
}

// A new institution without a previous year: the only earlier file is the empty nine-months
// form the program made when every form was opened. It holds no figure, so it is no source: the
// typed openings stay as typed and the user is told, never asked to carry zeros over them; a
// file of figures is carried as before.
TEST_F(BalancesTest, AnEarlierFileWithoutFiguresIsNoSource) {
  ctx_.IM = "F30.DBF";
  ctx_.IMA = "F30264.DBF";
  ctx_.nKvart = 4;
  ctx_.MEDIKI = 1;
  ctx_.kstolb = 6;
  const std::string nine = ctx_.MARDB + "F30263.dbf";
  struct Case {
    const char* what;
    std::vector<double> earlier;  // N1..N6 of the one line of the nine months' form
    std::vector<double> want;     // N1..N3 after
    std::vector<std::string> asked;
  };
  const std::string fallback = "Не найден файл за 4 квартал 2025г.\rНайден файл " + nine +
                               " (3 квартал 2026г.): в нем остатки на конец квартала, а не года.\r\rПеренести остатки "
                               "из этого файла?";
  // Both cases find the same nine-month file. When its carried amounts are all zero, the third
  // question must not appear and the typed openings stay; with 4, 5, 6 in N4 to N6 the fallback is
  // offered and, once accepted, replaces them.
  const std::vector<Case> cases = {
      {"empty", {0, 0, 0, 0, 0, 0}, {90000, 12000, 3000},
       {"В отчет уже внесены данные, Вы хотите загрузить остатки из предыдущего периода? Внесенные данные могут "
        "измениться.",
        "Вы действительно хотите загрузить остатки из предыдущего периода?"}},
      {"with figures", {0, 0, 0, 4, 5, 6}, {4, 5, 6},
       {"В отчет уже внесены данные, Вы хотите загрузить остатки из предыдущего периода? Внесенные данные могут "
        "измениться.",
        "Вы действительно хотите загрузить остатки из предыдущего периода?", fallback}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui_.clear();
    MakeDbf(TablePath(), FormStructure(Cols(6)),
            {{Value(10), Value("10"), Value("Строка"), Value(""), Value(90000.0), Value(12000.0), Value(3000.0)}});
    Row earlier = {Value(10), Value("10"), Value("Строка"), Value("")};
    for (double v : c.earlier) earlier.push_back(Value(v));
    MakeDbf(nine, FormStructure(Cols(6)), {earlier});
    const std::string before = Bytes(TablePath());
    OpenForm();
    // Three yes answers are queued in both cases, so a wrongly asked third question would be
    // accepted and would overwrite the openings.
    ui_.confirmAnswers = {true, true, true};
    CallAction("GetOstPred");
    ws_.CloseAll();
    EXPECT_EQ(ui_.texts("confirm"), c.asked);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(Cell(1, k), c.want[k - 1]) << k;
    // An expected 90000 marks the case where the typed openings are kept.
    if (c.want[0] == 90000) {
      EXPECT_EQ(Bytes(TablePath()), before);
      EXPECT_EQ(ui_.texts("message"),
                std::vector<std::string>{"В файле " + nine + " нет остатков: все его суммы, которые переносятся, равны "
                                         "нулю.\r\rОстатки не перенесены."});
    }
  }
}

// An opening balance the form's column cannot hold whole (an earlier file of three decimals) is
// never rounded in: nothing is carried, the figure, its column and line are named.
TEST_F(BalancesTest, AnOpeningTheFormCannotHoldWholeIsNotRoundedIn) {
  ctx_.IM = "F30.DBF";
  ctx_.IMA = "F30264.DBF";
  ctx_.nKvart = 4;
  ctx_.MEDIKI = 1;
  ctx_.kstolb = 6;
  const std::string nine = ctx_.MARDB + "F30263.dbf";
  MakeDbf(TablePath(), FormStructure(Cols(6)),
          {{Value(10), Value("10"), Value("Строка"), Value(""), Value(90000.0), Value(12000.0), Value(3000.0)}});
  table::Structure three = FormStructure(Cols(6));
  // Both conditions are needed: NAME also begins with N but is text, and KODN is numeric but must
  // keep its whole-number format.
  for (auto& f : three)
    if (f.type == 'N' && f.name[0] == 'N') f.decimals = 3;
  // F30 opens N1 from N4, so 4.125 meets a column of two decimals. The 5 and 6 would fit, but they
  // must not be written either.
  MakeDbf(nine, three,
          {{Value(10), Value("10"), Value("Строка"), Value(""), Value(0.0), Value(0.0), Value(0.0), Value(4.125),
            Value(5.0), Value(6.0)}});
  const std::string before = Bytes(TablePath());
  OpenForm();
  ui_.confirmAnswers = {true, true, true};
  CallAction("GetOstPred");
  ws_.CloseAll();
  EXPECT_EQ(Bytes(TablePath()), before);
  ASSERT_FALSE(ui_.texts("message").empty());
  const std::string said = ui_.texts("message").back();
  // A search that may only match at position 0 works as a test of the beginning; the form's name
  // that follows is left unchecked.
  EXPECT_EQ(said.rfind("Остатки из файла " + nine + " не перенесены: форма не вмещает сумму как есть.\rЗначение 4.125 "
                       "графы N1 в записи 1 формы ", 0), 0u) << said;
  EXPECT_NE(said.find("не записано (в графе бланка знаков после запятой: 2).\r\rФорма не изменена."), std::string::npos)
      << said;
}

TEST_F(BalancesTest, F773FamilyTakesLastYearsBalanceSheet) {
  ctx_.IM = "F774.DBF";
  ctx_.IMA = "F774264.DBF";
  ctx_.nKvart = 4;
  ctx_.kstolb = 2;
  MakeDbf(TablePath(), FormStructure(Cols(2)), {{Value(10), Value("10"), Value("Строка"), Value(""), Value(0.0), Value(7.0)}});
  // The source is the balance sheet, not an earlier F774 file. Its amounts equal their column
  // numbers, so the 6 expected in N1 shows that this stem reads N6.
  MakeSheet(Earlier(25, 4), {{10, 1, 2, 3, 4, 5, 6, 7, 8}});
  OpenForm();
  ui_.confirmAnswers = {true, true};
  CallAction("GetOstPred");
  ws_.CloseAll();
  EXPECT_EQ(Cell(1, 1), 6);
  // With an ordinary period only N1 is opened, and the 7 already in N2 stays.
  EXPECT_EQ(Cell(1, 2), 7);
  EXPECT_EQ(ui_.texts("message").front(),
            "Данными из Баланса предыдущего отчетного года\rбудет заполнена графа 3 'Остаток на конец предыдущего отчетного года'.");
}

// The nine months of 2018 without that period's balance sheet: the form takes last year's closing
// figures into both its columns, and says so first.
TEST_F(BalancesTest, F773FamilyWithoutThisYearsBalanceSheetFillsBothColumnsAndSaysSo) {
  ctx_.GODD = 2018;
  ctx_.nKvart = 3;
  ctx_.IM = "F774.DBF";
  ctx_.IMA = "F774183.DBF";
  ctx_.kstolb = 2;
  MakeDbf(TablePath(), FormStructure(Cols(2)), {{Value(10), Value("10"), Value("Строка"), Value(""), Value(0.0), Value(0.0)}});
  MakeSheet(Earlier(17, 4), {{10, 1, 2, 3, 4, 5, 6, 7, 8}});
  // The absence of the sheet for 18/3 is what makes the action fill both columns, so the test
  // first makes sure of it.
  ASSERT_FALSE(os::FileExists(Earlier(18, 3)));
  OpenForm();
  ui_.confirmAnswers = {true, true};
  CallAction("GetOstPred");
  ws_.CloseAll();
  EXPECT_EQ(ui_.texts("message").front(),
            "Не найден Баланс текущего отчетного года\r\rДанными из Баланса предыдущего отчетного года\rбудут "
            "одинаково заполнены:\r\rграфа 3 'Остаток на конец предыдущего отчетного года'\rграфа 4 'Остаток на "
            "начало текущего отчетного года'.");
  EXPECT_EQ(Cell(1, 1), 6);
  EXPECT_EQ(Cell(1, 2), 6);
}

TEST_F(BalancesTest, ClosedYearsAndOtherFormsAreRefused) {
  MakeSheet(TablePath(), {{10}});
  ctx_.GODD = 2017;
  OpenForm();
  CallAction("GetOstPred");
  EXPECT_EQ(ui_.texts("message").back(), "Год закрыт. Перенос остатков невозможен.");
  ctx_.GODD = 2026;
  ctx_.IM = "F999.DBF";
  CallAction("GetOstPred");
  EXPECT_EQ(ui_.texts("message").back(), "По отчету не предусмотрена загрузка данных из предыдущих периодов.");
  // The fourth quarter of 2018 changed the blanks: the 0503773 family is refused untouched, the
  // balance sheet is carried in part and says so first.
  ctx_.GODD = 2018;
  // From here the year is 2018, fourth quarter, and the outcome depends on the stem: F773 is
  // refused outright, F1 is only warned about.
  ctx_.nKvart = 4;
  ctx_.IM = "F773.DBF";
  const std::string before = Bytes(TablePath());
  CallAction("GetOstPred");
  EXPECT_EQ(ui_.texts("message").back(), "4 квартал 2018 года. Перенос остатков невозможен. Изменился бланк формы.");
  ui_.clear();
  ctx_.IM = "F1.DBF";
  CallAction("GetOstPred");
  ASSERT_FALSE(ui_.texts("message").empty());
  // The warning must come first, before any message on the search. No earlier sheet exists in this
  // test, so the form stays unchanged even though F1 is allowed.
  EXPECT_EQ(ui_.texts("message").front(),
            "4 квартал 2018 года. Изменился бланк формы.\r\rПеренос остатков будет выполнен ЧАСТИЧНО!");
  ws_.CloseAll();
  EXPECT_EQ(Bytes(TablePath()), before);
  // Nothing is open any more, so the action has no form to fill and must say so.
  CallAction("GetOstPred");
  EXPECT_EQ(ui_.texts("message").back(), "Отчет не открыт. Перенос остатков невозможен.");
}

// Institutions of another type open the year from columns 4 to 6 of last year's sheet into
// columns 1 to 3; the fourth opening column stays, and every line left over is named, zeros too.
TEST_F(BalancesTest, OtherTypesOpenTheYearFromColumnsFourToSix) {
  ctx_.GODD = 2026;
  ctx_.nKvart = 3;
  ctx_.MEDIKI = 2;
  MakeSheet(TablePath(), {{10, 9, 9, 9, 9}, {20, 9, 9, 9, 9}});
  // Code 99 has no amounts at all, yet for this type it must be named. With MEDIKI 1 a zero line
  // would be left out.
  MakeSheet(Earlier(25, 4), {{20, 0, 0, 0, 4, 5, 6}, {10, 0, 0, 0, 1, 2, 3}, {99}});
  OpenForm();
  ui_.confirmAnswers = {true, true};
  CallAction("GetOstPred");
  ws_.CloseAll();
  // The openings start at 9: N1 to N3 are replaced and N4 keeps its value.
  EXPECT_EQ((std::vector<double>{Cell(1, 1), Cell(1, 2), Cell(1, 3), Cell(1, 4)}), (std::vector<double>{1, 2, 3, 9}));
  EXPECT_EQ((std::vector<double>{Cell(2, 1), Cell(2, 2), Cell(2, 3), Cell(2, 4)}), (std::vector<double>{4, 5, 6, 9}));
  const auto said = ui_.texts("message");
  EXPECT_NE(std::find(said.begin(), said.end(), balances::NotFoundMessage({{99, {}}})), said.end());
}

TEST_F(BalancesTest, EarlierFileWithoutAClosingColumnChangesNothing) {
  ctx_.GODD = 2026;
  ctx_.nKvart = 3;
  ctx_.MEDIKI = 2;
  MakeSheet(TablePath(), {{10, 7, 7, 7, 7}});
  // Last year's sheet lacks N6: its lines must not open the year with zeros.
  std::vector<std::string> cols = {"N1", "N2", "N3", "N4", "N5", "N7", "N8"};
  MakeDbf(Earlier(25, 4), FormStructure(cols),
          {{Value(10), Value("10"), Value("Строка"), Value(""), Value(0.0), Value(0.0), Value(0.0), Value(1.0), Value(2.0)}});
  const std::string before = Bytes(TablePath());
  OpenForm();
  ui_.confirmAnswers = {true, true};
  CallAction("GetOstPred");
  ws_.CloseAll();
  EXPECT_EQ(Bytes(TablePath()), before);
  ASSERT_FALSE(ui_.texts("message").empty());
  const std::string m = ui_.texts("message").back();
  // The message must name both the file and the missing column, so that the user can tell which
  // table to look at.
  EXPECT_NE(m.find("F1254.dbf"), std::string::npos) << m;
  EXPECT_NE(m.find("нет графы N6"), std::string::npos) << m;
}

}  // namespace
}  // namespace tamrel::testing
