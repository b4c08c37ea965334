// Prior-period files and the carry of 0503723: last year's file of the same period, N1 of its
// lines into N2 of the open form by code, then by name.
#include <gtest/gtest.h>

#include "balances/balances.h"
#include "forms/forms_fixture.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "ui/actions.h"

namespace tamrel::testing {
namespace {

using balances::PredRow;

// Tests the way opening balances travel from a prior-period file into the open form. A finder
// names the earlier file, a reader turns its lines into PredRow records, and a writer puts them
// into N2 and hands back those it could not place; the GetOstPred action is then run against
// tables on disk. SetUp makes F723263.DBF the working form, so suffix 253 means the same quarter
// of the year before. The tests change the shared context and the scripted answers as they go, so
// the order of steps inside a test matters.
class PriorTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    RegisterBalancesActions();
    ctx_.IM = "F723.DBF";
    ctx_.IMA = "F723263.DBF";
    ctx_.kstolb = 2;
  }
  // The values follow the field order of the form table: code, code as text, name, an empty field,
  // N1, N2. N2() below relies on this order when it reads index 5.
  static Row Line(double kod, const std::string& name, double n1, double n2 = 0) {
    return {Value(kod), Value(std::to_string(static_cast<long>(kod))), Value(name), Value(""), Value(n1), Value(n2)};
  }
  static table::Structure Structure() { return FormStructure({"N1", "N2"}); }
  std::vector<double> N2() const {
    std::vector<double> out;
    for (const Row& r : ReadDbf(TablePath())) out.push_back(r.at(5).num());
    return out;
  }
};

TEST_F(PriorTest, FindersNameOneFileEach) {
  struct Case {
    int year, kvart;
    std::string file, missing;
  };
  // The file name ends in the last two digits of the year before, then the quarter: 2021 and 3
  // give 203, 2010 gives 09 and 2000 gives 99. Quarter 0 is looked up as quarter 1.
  const std::vector<Case> cases = {
      {2021, 1, "F723201.dbf", "1 квартал 2020г.\r\n"},
      {2021, 3, "F723203.dbf", "3 квартал 2020г.\r\n"},
      {2021, 0, "F723201.dbf", "1 квартал 2020г.\r\n"},
      {2000, 2, "F723992.dbf", "2 квартал 1999г.\r\n"},
      {2010, 4, "F723094.dbf", "4 квартал 2009г.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string msg = "before\r\n";
    EXPECT_EQ(balances::GetFilePredOstF723(c.year, c.kvart, "F723", msg), "");
    EXPECT_EQ(msg, "before\r\n" + c.missing);  // finders only append
    MakeDbf(ctx_.MARDB + c.file, Structure(), {});
    msg.clear();
    EXPECT_EQ(balances::GetFilePredOstF723(c.year, c.kvart, "F723", msg), ctx_.MARDB + c.file);
    EXPECT_EQ(msg, "");
    // The first and third cases name the same F723201.dbf; left on disk, it would break the
    // missing-file check of the third.
    os::EraseFile(ctx_.MARDB + c.file);
  }
  std::string msg;
  // Quarter 1 is asked first, yet the text must begin with quarter 4 of 2025: these finders go
  // back to the year's end, not to the same quarter.
  for (int q : {1, 2, 3, 4}) {
    EXPECT_EQ(balances::GetFilePredOsF69_16(2026, q, "F69", msg), "");
    EXPECT_EQ(balances::GetFilePredOsF79_16(2026, q, "F79A", msg), "");
  }
  EXPECT_EQ(msg.find("4 квартал 2025г.\r\n"), 0u);
  MakeDbf(ctx_.MARDB + "F69254.dbf", Structure(), {});
  // Quarter 2 of 2026 leads to suffix 254, not 252.
  EXPECT_EQ(balances::GetFilePredOsF69_16(2026, 2, "F69", msg), ctx_.MARDB + "F69254.dbf");
  EXPECT_EQ(balances::OST_PERE("254.DBF", "261.DBF"), 0);
}

TEST_F(PriorTest, EachReaderTakesItsClosingColumns) {
  std::vector<std::string> cols;
  for (int k = 1; k <= 10; ++k) cols.push_back("N" + std::to_string(k));
  Row row = {Value(10), Value("10"), Value("Строка"), Value("")};
  // N1 holds 11, N2 holds 22 and so on up to 110 in N10, so an expected number tells its column:
  // 55 can only come from N5.
  for (int k = 1; k <= 10; ++k) row.push_back(Value(k * 11.0));
  MakeDbf(ctx_.MARV + "prior.dbf", FormStructure(cols), {row});
  using Reader = bool (*)(const std::string&, std::vector<PredRow>&, std::string&);
  const std::vector<std::pair<Reader, std::vector<double>>> cases = {
      {balances::GetDataPredOst_F1, {55, 66, 77, 88}}, {balances::GetDataPredOst_F1_2, {44, 55, 66}},
      {balances::GetDataPredOst_F73, {11}},            {balances::GetDataPredOst_F747, {11}},
      {balances::GetDataPredOst_F68, {88}},            {balances::GetDataPredOst_F69, {88, 99, 110}},
      {balances::GetDataPredOst_F79, {33, 44}},        {balances::GetDataPredOst_F30, {22, 44, 55, 66}},
      {balances::GetDataPredOst_F77, {44, 55, 66, 77}}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::vector<PredRow> rows;
    std::string error;
    ASSERT_TRUE(cases[i].first(ctx_.MARV + "prior.dbf", rows, error)) << i << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].n, cases[i].second) << i;
  }
  // The F773 family's reader takes N7 only for institutions of type 1.
  ctx_.MEDIKI = 2;
  std::vector<PredRow> rows;
  std::string error;
  ASSERT_TRUE(balances::GetDataPredOst_F77(ctx_.MARV + "prior.dbf", rows, error));
  // The place of N7 is kept as 0 rather than dropped, so the row still has four numbers.
  EXPECT_EQ(rows[0].n, (std::vector<double>{44, 55, 66, 0}));
}

TEST_F(PriorTest, WriterMatchesByCodeThenByName) {
  // Every N2 starts at 9, so a 0 in the result was put there by the writer and is not a leftover.
  MakeDbf(TablePath(), Structure(),
          {Line(10, "Поступления", 1, 9), Line(10, "Поступления", 2, 9), Line(10, "Выбытия", 3, 9),
           Line(20, "Итг", 0, 9), Line(30, "  прочие  ", 0, 9), Line(50, "Остаток", 0, 9), Line(40, "Прочие", 0, 9)});
  // Codes 77, 78, 79 and 90 do not occur in the form, so these lines can be placed by name only.
  MakeDbf(ctx_.MARV + "prior.dbf", Structure(),
          {Line(10, "x", 100), Line(10, "x", 200), Line(77, "Выбытия", 300), Line(78, "Итг", 400),
           Line(79, "прочие", 500), Line(50, "Прочие", 600), Line(90, "Лишняя", 700)});
  std::vector<PredRow> rows;
  std::string error;
  ASSERT_TRUE(balances::GetDataPredOst_F723(ctx_.MARV + "prior.dbf", rows, error));
  ASSERT_EQ(rows.size(), 7u);
  // The code text keeps its trailing blanks.
  EXPECT_EQ(rows[0].kodstr, "10        ");
  forms::FormModel m = forms::FormModel::Load(TablePath());
  const std::vector<PredRow> left = balances::SetDataPredOst_F723(m, rows);
  // Two lines of code 10 take the two earlier ones, the third its name; a short name takes
  // nothing; blanks around a name don't count, a capital letter does; line 50 took its code
  // first, so "Прочие" of code 50 is no longer free for the later line 40.
  std::vector<double> n2;
  for (long r = 1; r <= m.RecCount(); ++r) n2.push_back(m.N(r, 2));
  EXPECT_EQ(n2, (std::vector<double>{100, 200, 300, 0, 500, 600, 0}));
  std::vector<double> codes;
  for (const auto& l : left) codes.push_back(l.kod);
  // Leftovers keep the order of the earlier table, so the message can list the codes whose amounts
  // found no line.
  EXPECT_EQ(codes, (std::vector<double>{78, 90}));
  EXPECT_EQ(balances::NotFoundMessage(left), "Всего не найдено кодов: 2\r\n78   90   ");
  // An empty earlier table empties every N2 and leaves nothing over.
  forms::FormModel e = forms::FormModel::Load(TablePath());
  EXPECT_TRUE(balances::SetDataPredOst_F723(e, {}).empty());
  for (long r = 1; r <= e.RecCount(); ++r) EXPECT_EQ(e.N(r, 2), 0);
  // A missing table is a failure, unlike the empty one above, which is a valid source.
  EXPECT_FALSE(balances::GetDataPredOst_F723(ctx_.MARV + "none.dbf", rows, error));
}

TEST_F(PriorTest, ButtonCarriesLastYearsSamePeriod) {
  MakeDbf(TablePath(), Structure(), {Line(100, "Поступления", 50), Line(200, "Выбытия", 40)});
  // The earlier file lists the codes in reverse and has figures in N2 too, so 45 and 35 come out
  // only if lines are matched by code and N1 is the source.
  MakeDbf(ctx_.MARDB + "F723253.dbf", Structure(), {Line(200, "Выбытия", 35, 1), Line(100, "Поступления", 45, 2)});
  const std::string before = *os::ReadFile(TablePath());
  {
    SCOPED_TRACE("a line held by another user");
    table::Workspace other;
    ws_.Use(TablePath());
    // Record 2 is locked from a second workspace while record 1 is free. The carry must write
    // neither, or the form would be left with half of its column new.
    ASSERT_TRUE(HoldRecordElsewhere(other, 2));
    ui_.confirmAnswers = {true, true, false};
    CallAction("GetOstPred");
    other.CloseAll();
    ws_.CloseAll();
    // The whole file must equal the snapshot, including N2 of record 1, which nobody held.
    EXPECT_EQ(*os::ReadFile(TablePath()), before);
    EXPECT_NE(ui_.texts("message").back().find("Остатки не перенесены"), std::string::npos);
  }
  ui_.clear();
  // The action works on the form open in the workspace, so each run opens it first and closes it
  // before the file is read back.
  ws_.Use(TablePath());
  ui_.confirmAnswers = {true, true};
  CallAction("GetOstPred");
  ws_.CloseAll();
  EXPECT_EQ(N2(), (std::vector<double>{45, 35}));
  ASSERT_EQ(ui_.texts("message").size(), 1u);
  EXPECT_EQ(ui_.texts("message")[0].rfind("Остатки на начало периода перенесены из файла ", 0), 0u) << ui_.texts("message")[0];
  // Of the earlier year only F723253.dbf exists. Quarters 2 and 4 must end in a message, without
  // taking the file of another quarter instead.
  for (const char* q : {"2", "4"}) {
    SCOPED_TRACE(q);
    ui_.clear();
    ctx_.nKvart = std::atoi(q);
    ws_.Use(TablePath());
    ui_.confirmAnswers = {true, true};
    CallAction("GetOstPred");
    ws_.CloseAll();
    EXPECT_EQ(ui_.texts("message").back(), std::string("Не найден: ") + q +
                                               " квартал 2025г.\r\n\r\rОстатки на начало периода перенести невозможно!");
  }
  {
    SCOPED_TRACE("an earlier file that can't be read");
    ui_.clear();
    ctx_.nKvart = 1;
    const std::string now = *os::ReadFile(TablePath());
    // For quarter 1 a file of the right name is found but does not read; the 45 and 35 carried
    // before must survive.
    os::WriteFileSafe(ctx_.MARDB + "F723251.dbf", "not a table");
    ws_.Use(TablePath());
    ui_.confirmAnswers = {true, true};
    CallAction("GetOstPred");
    ws_.CloseAll();
    EXPECT_EQ(*os::ReadFile(TablePath()), now);
    EXPECT_NE(ui_.texts("message").back().find("Не удалось прочитать файл"), std::string::npos);
  }
  ctx_.IM = "F123.DBF";  // the state-owned kind's form carries the same way
  ctx_.IMA = "F123263.DBF";
  // The steps above left the quarter at 1; with 3 put back the search leads to F123253.dbf.
  ctx_.nKvart = 3;
  ctx_.MEDIKI = 2;
  MakeDbf(TablePath(), Structure(), {Line(100, "Поступления", 50)});
  MakeDbf(ctx_.MARDB + "F123253.dbf", Structure(), {Line(100, "Поступления", 7)});
  ws_.Use(TablePath());
  CallAction("GetOstPred");
  ws_.CloseAll();
  EXPECT_EQ(N2(), std::vector<double>{7});
}

}  // namespace
}  // namespace tamrel::testing
