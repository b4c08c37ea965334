// Rows of 0503779, 0503723 (with the recode of its second part) and 0503773.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "treasury/export/export_context.h"
#include "treasury/export/driver.h"
#include "treasury/export/forms.h"
#include "treasury/export/kinds.h"
#include "treasury/export/recode0503723.h"
#include "treasury/export/rules.h"
#include "treasury/export/treasury_fixture.h"
#include "ui/test_app.h"

namespace tamrel::treasury {
namespace {

using testing::Row;
using Rowset = std::vector<std::string>;

// Runs the export rules of the cash reports and the balance changes over small DBF tables and
// compares rows, notes, errors and the stored tables afterwards. CashRows::Context prepares the
// paths and settings of one report; the test writes tables to those paths, and Build produces the
// rows and then runs the step that follows a written file. That step can change the stored second
// part of 0503723, so the order of builds matters within a test. Messages and questions go to a
// scripted interface, whose answers are set beforehand and whose texts are checked later.
table::Structure Fields(std::vector<table::FieldDef> head, int amounts) {
  for (int k = 1; k <= amounts; ++k) head.push_back({"N" + std::to_string(k), 'N', 15, 2});
  return head;
}
Row Line(std::vector<Value> head, std::vector<double> n, int amounts) {
  // Short lists are filled up with zeros, so L79(11, {}) is a line without amounts; the count must
  // match the structure the record is written with.
  n.resize(static_cast<std::size_t>(amounts), 0.0);
  for (double v : n) head.push_back(Value(v));
  return head;
}

// The scripted interface is declared before the scope that refers to it: members are built in this
// order and destroyed in reverse, so the scope does not outlive it.
struct CashRows : ::testing::Test {
  testfix::Root r;
  gui::ScriptedUi ui;
  gui::ScopedUi scoped{ui};

  // Gives the context of one report without going through the driver. The caller still has to
  // write the tables; a table it does not write is simply absent.
  ExportContext Context(int kind, int year, int period) const {
    ExportContext x;
    x.nTypeRep = kind;
    x.kind = FindReportKind(kind);
    x.GODD = year, x.nKvart = period;
    os::MakeFolders(r.ctx.MARV + "DBF/D1/");
    x.folder = r.ctx.MARV + "DBF/D1/";
    // The year's last two digits and the period end the table names: 2026 and 3 give 263, as in
    // F724263.DBF. It is set, like the folder, before the paths are asked for.
    x.TTTyeme = std::to_string(year % 100) + std::to_string(period);
    // One report kind can serve several numbers, as 732, 733, 734 and 737 do for 0503773, so the
    // stem is looked up by number.
    x.cDirDB = x.TablePath(x.kind->StemOf(kind));
    if (!x.kind->secondStem.empty()) x.cDirDB2 = x.TablePath(x.kind->secondStem);
    x.GLAVVA = "075";
    x.TTTprihina = "Изменение плана счетов бухгалтерского учета.";
    return x;
  }
  // The rows, and what the export keeps in the stored tables once their file is written.
  Rowset Build(ExportContext& x, std::string* error = nullptr) {
    // With an error pointer the caller judges the outcome and gets an empty text on success;
    // without one a failure fails the test. The context is passed by reference because notes and
    // recoded codes are collected in it.
    Rowset rows;
    std::string err;
    const FormBuilder& builder = *FindFormBuilder(x.kind->rows);
    const bool ok = BuildRows(builder, x, rows, &err);
    if (error) *error = ok ? std::string() : err;
    else EXPECT_TRUE(ok) << err;
    // The step after writing runs only for a successful build and only for forms that have one.
    // The rows are already complete by then, so they do not depend on whether the tables could be
    // changed.
    if (ok && builder.written) builder.written(x);
    return rows;
  }
};

// ---- 0503779 ----
const table::Structure kF79 = Fields({{"KODN", 'N', 5, 0}}, 4);
Row L79(double kodn, std::vector<double> n) { return Line({Value(kodn)}, std::move(n), 4); }

TEST_F(CashRows, CashBalancesMergeTheActivitiesSectionBySection) {
  ExportContext x = Context(779, 2026, 3);
  testing::MakeDbf(x.TablePath("F79P"), kF79,
                   {L79(11, {0, 100, 0, 150}), L79(12, {0, 0, 0, 0.1}), L79(17, {0, 5, 0, 5}), L79(20, {0, 105, 0, 155.1}),
                    L79(31, {0, 80000, 0, 95000}), L79(36, {0, 80000, 0, 95000}), L79(53, {0, 7, 0, 8}),
                    L79(54, {0, 1, 1, 1}), L79(25, {1, 1, 1, 1})});
  // Activity 4: a line below 11 first, line 11 all zero: the header still opens its rows.
  testing::MakeDbf(x.TablePath("F79B"), kF79,
                   {L79(5, {0, 0, 0, 3}), L79(11, {0, 0, 0, 0}), L79(12, {0, 0, 0, 0.2}), L79(20, {0, 0, 0, 3.2}),
                    L79(36, {0, 0, 0, 0})});
  // Detail rows end in twenty zeros, total rows in twenty stars.
  const std::string z20 = "|00000000000000000000|";
  EXPECT_EQ(Build(x), (Rowset{
                          "01TBКВД=2",
                          "01TB2|20121|000|0|100.00|0|150.00" + z20,
                          "01TB2|20122|000|0|0|0|0.10" + z20,
                          "01TB2||000|0|5.00|0|5.00" + z20,
                          "01TBКВД=4",
                          "01TB4|00000|000|0|0|0|3.00" + z20,
                          "01TB4|20122|000|0|0|0|0.20" + z20,
                          "01TB*|*****|000|0|105.00|0|158.30|********************|",
                          "02TBКВД=2",
                          "02TB2|20111|000|0|80000.00|0|95000.00" + z20,
                          "02TB*|*****|000|0|80000.00|0|95000.00|********************|",
                          // No section 3 rows; its total line still counts in the grand total.
                          "04TB*|*****|000|0|80112.00|0|95166.30|",
                      }));
}

TEST_F(CashRows, CashBalancesFreeLineTakesTheAccountItsCaptionNames) {
  ExportContext x = Context(779, 2026, 3);
  const table::Structure s = Fields({{"KODN", 'N', 5, 0}, {"NAME", 'C', 60, 0}}, 4);
  testing::MakeDbf(x.TablePath("F79P"), s,
                   {Line({Value(52.0), Value("Денежные документы (020135000)")}, {0, 1}, 4),
                    Line({Value(17.0), Value("")}, {0, 2}, 4), Line({Value(51.0), Value("Касса (020199000)")}, {0, 3}, 4)});
  const Rowset rows = Build(x);
  const std::string z20 = "|00000000000000000000|";
  // Headings and totals surround the detail rows here, so the row is searched for and the full
  // list is printed if it is missing.
  EXPECT_NE(std::find(rows.begin(), rows.end(), "03TB2|20135|000|0|1.00|0|0" + z20), rows.end()) << ::testing::PrintToString(rows);
  // A free line whose caption names none keeps none; a line of its own account keeps that one.
  EXPECT_NE(std::find(rows.begin(), rows.end(), "01TB2||000|0|2.00|0|0" + z20), rows.end()) << ::testing::PrintToString(rows);
  EXPECT_NE(std::find(rows.begin(), rows.end(), "03TB2|20134|000|0|3.00|0|0" + z20), rows.end()) << ::testing::PrintToString(rows);
}

TEST_F(CashRows, CashBalancesWithNothingToSayGiveNoRows) {
  ExportContext x = Context(779, 2026, 3);
  testing::MakeDbf(x.TablePath("F79A"), kF79, {L79(11, {}), L79(20, {}), L79(54, {})});
  EXPECT_TRUE(Build(x).empty());
  // A table without an amount column refuses, naming it.
  testing::MakeDbf(x.TablePath("F79I"), Fields({{"KODN", 'N', 5, 0}}, 3), {L79(11, {1, 1, 1})});
  // The table has N1 to N3 while the form reads four amounts. The refusal must name both the form
  // and the column, so that the user can find the table at fault.
  std::string error;
  Build(x, &error);
  EXPECT_NE(error.find("0503779"), std::string::npos) << error;
  EXPECT_NE(error.find("N4"), std::string::npos) << error;
}

// ---- 0503773 ----
const table::Structure kF773 = Fields({{"KODN", 'N', 5, 0}, {"NAME", 'C', 60, 0}}, 8);
Row L773(double kodn, const std::string& name, std::vector<double> n) {
  return Line({Value(kodn), Value(name)}, std::move(n), 8);
}

// Up to 2018 a balance line carries three amounts, from 2019 eight. Code 10 is framed as 0100, 120
// stays as it is. The account is the first five of the name's last eight characters, 40140 from
// 40140000; "30226000" has just eight after trimming and gives 00000. The line with N1 alone is
// written although its only printed amount, N3, is 0.
TEST_F(CashRows, BalanceChangesRowsByLineKindAndYear) {
  const std::string reason = "Изменение плана счетов бухгалтерского учета.";
  const struct {
    int kind, year;
    Row line;
    const char* row;  // "" : none
  } cases[] = {
      {734, 2018, L773(10, "", {100, 100}), "01TB0100|100.00|100.00|0|"},
      {734, 2020, L773(10, "", {100, 100}), "01TB0100|100.00|100.00|0|0|0|0|0|0|"},
      {734, 2020, L773(10, "", {1, 2, 3, 4, 5, 6, 7, 8}), "01TB0100|1.00|2.00|3.00|4.00|5.00|6.00|7.00|8.00|"},
      {734, 2018, L773(120, "", {1}), "01TB120|1.00|0|0|"},
      {734, 2018, L773(410, "", {1}), "01TB410|1.00|0|0|"},
      {734, 2018, L773(411, "", {1}), "02TB411|1.00|0|0|"},
      {734, 2018, L773(900, "", {1}), "02TB900|1.00|0|0|"},
      {734, 2018, L773(6231, "", {1}), "02TB6231|1.00|0|0|"},
      {734, 2020, L773(10, "", {0, 0, 0, 5, 5, 5, 5, 5}), ""},
      {734, 2018, L773(950, "", {1}), ""},
      {734, 2018, L773(2000, "", {1}), ""},
      {734, 2018, L773(2010, "", {1}), ""},
      {734, 2018, L773(2001, "Итого", {0, 0, 500}), "03TB*|*****|***|***|********|500.00|-|"},
      {734, 2018, L773(2004, "Итого", {0, 0, 500}), "04TB*|*****|***|***|********|500.00|-|"},
      {733, 2018, L773(2002, "Изменения по счету 40140000", {0, 0, 500}), "03TB3|40140|000|075|22222222|500.00|"},
      {733, 2018, L773(2006, "Изменения по счету 40100000", {0, 0, 500}), "04TB3|40100|000|-|-|500.00|-|"},
      {737, 2018, L773(2005, "  30226000  ", {1, 0, 0}), "04TB7|00000|000|075|22222222|0|"},
      {732, 2018, L773(2009, "счет 30226000", {0, 0, -5}), "04TB2|30226|000|075|22222222|-5.00|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    ExportContext x = Context(c.kind, c.year, 3);
    testing::MakeDbf(x.cDirDB, kF773, {c.line});
    Rowset want;
    if (*c.row) {
      std::string row = c.row;
      // Rows with the 22222222 field end in the reason text, which is added here to keep the case
      // table short; the 40100 row has dashes and no reason.
      if (row.find("22222222") != std::string::npos) row += reason + "|";
      want.push_back(row);
    }
    EXPECT_EQ(Build(x), want);
  }
}

// ---- 0503723 ----
const table::Structure kF723 = Fields({{"KODN", 'N', 5, 0}, {"KODPOKAZ", 'N', 15, 0}}, 2);
const table::Structure kF724 = Fields({{"KODN", 'N', 5, 0}}, 4);
Row L723(double kodn, double kp, double n1, double n2) { return Line({Value(kodn), Value(kp)}, {n1, n2}, 2); }
// Names the four amounts of the second part by their use: N1 is the KOSGU code, N2 the KVR code,
// N3 the section and N4 the payment itself.
Row L724(double kodn, double kosgu, double kvr, double section, double amount) {
  return Line({Value(kodn)}, {kosgu, kvr, section, amount}, 4);
}

TEST_F(CashRows, CashFlowMainPartByYear) {
  const struct {
    int year, period;
    Row line;
    const char* row;
  } cases[] = {
      {2018, 3, L723(10, 0, 5, 0), "01TB010|***|5.00|0|"},
      {2018, 3, L723(45, 0, 100, 80), "01TB045|***|100.00|0|"},
      {2019, 1, L723(45, 0, 100, 80), "01TB045|***|100.00|80.00|"},
      {2018, 4, L723(181, 0, 1, 1), "01TB181|***|1.00|0|"},
      {2018, 4, L723(210, 211, 0, 10), "02TB210|211|0|10.00|"},
      {2018, 4, L723(400, 90, 1, 0), "03TB400|***|1.00|0|"},
      {2018, 4, L723(360, 0, 1, 0), "02TB360|***|1.00|0|"},
      {2018, 4, L723(365, 0, 1, 0), ""},
      {2018, 3, L723(365, 0, 1, 0), "02TB365|***|1.00|0|"},
      {2018, 4, L723(370, 0, 1, 0), "02TB370|***|1.00|0|"},
      {2019, 1, L723(100, 120, 1, 0), "01TB0100|120|1.00|0|"},
      {2019, 1, L723(1100, 1200, 1, 0), "01TB1100|***|1.00|0|"},
      {2019, 1, L723(2099, 0, 1, 0), "01TB2099|***|1.00|0|"},
      {2019, 1, L723(2100, 0, 1, 0), "02TB2100|***|1.00|0|"},
      {2019, 1, L723(4000, 0, 1, 0), "03TB4000|***|1.00|0|"},
      {2019, 1, L723(4000, 0, 0, 0), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    ExportContext x = Context(723, c.year, c.period);
    testing::MakeDbf(x.cDirDB, kF723, {c.line});
    EXPECT_EQ(Build(x), *c.row ? Rowset{c.row} : Rowset{});
  }
}

TEST_F(CashRows, CashFlowKosguByRecordNumberUntilTheAnnualReportOf2018) {
  ExportContext x = Context(723, 2018, 3);
  // Empty records give no rows but still count towards the position, so three filled ones are
  // enough to reach both ends of the code list. The 500 in KODPOKAZ must not show up in any row.
  std::vector<Row> lines(112, L723(0, 0, 0, 0));
  lines[1] = L723(20, 500, 1, 0);    // record 2: 100
  lines[110] = L723(30, 500, 1, 0);  // record 111: 171
  lines[111] = L723(40, 500, 1, 0);  // record 112: none
  // No KODPOKAZ is needed before the annual report of 2018.
  testing::MakeDbf(x.cDirDB, Fields({{"KODN", 'N', 5, 0}}, 2),
                   {Line({Value(0.0)}, {}, 2), Line({Value(20.0)}, {1}, 2)});
  EXPECT_EQ(Build(x), (Rowset{"01TB020|100|1.00|0|"}));
  testing::MakeDbf(x.cDirDB, kF723, lines);
  EXPECT_EQ(Build(x), (Rowset{"01TB020|100|1.00|0|", "01TB030|171|1.00|0|", "01TB040|***|1.00|0|"}));
}

// The first row of table 04 is the total, written even at zero and with stars in place of its
// stored 290. A record's own section wins over the institution's; without one, "0709" is used, but
// "709" is not four characters and gives 00. KOSGU 312 becomes 310 from 2019, and the missing
// codes 0 and 0 become 225 and 244 from 2018, while 2017 prints them padded with blanks.
TEST_F(CashRows, CashFlowSecondPartAfterTheMainPart) {
  const struct {
    int year;
    const char* razdel;
    Row detail;
    const char* row;
  } cases[] = {
      {2018, "", L724(0, 225, 244, 702, 150.5), "04TB900|225|244|0702|-|150.50|"},
      {2019, "", L724(0, 225, 244, 702, 150.5), "04TB9000|225|244|0702|-|150.50|"},
      {2019, "", L724(0, 225, 244, 1003, 1), "04TB9000|225|244|1003|-|1.00|"},
      {2019, "0709", L724(0, 225, 244, 0, 1), "04TB9000|225|244|0709|-|1.00|"},
      {2019, "", L724(0, 225, 244, 0, 1), "04TB9000|225|244|00|-|1.00|"},
      {2019, "709", L724(0, 225, 244, 0, 1), "04TB9000|225|244|00|-|1.00|"},
      {2019, "0709", L724(0, 225, 244, 702, 1), "04TB9000|225|244|0702|-|1.00|"},
      {2019, "", L724(0, 312, 244, 702, 1), "04TB9000|310|244|0702|-|1.00|"},
      {2018, "", L724(0, 312, 244, 702, 1), "04TB900|312|244|0702|-|1.00|"},
      {2017, "", L724(0, 0, 0, 702, 1), "04TB900|  0|  0|0702|-|1.00|"},
      {2018, "", L724(0, 0, 0, 702, 1), "04TB900|225|244|0702|-|1.00|"},
      {2018, "", L724(0, 290, 851, 702, 1), "04TB900|291|851|0702|-|1.00|"},
      // Codes without an amount keep the record's place (the import fills records in order).
      {2018, "", L724(0, 290, 0, 702, 0), "04TB900|290|  0|0702|-|0|"},
      {2026, "", L724(0, 0, 0, 0, 0), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    ExportContext x = Context(723, c.year, 3);
    x.RAZZDEL1 = c.razdel;
    // The main line is 100 before 2019 and 1000 after, so that it falls in table 01 under either
    // numbering.
    testing::MakeDbf(x.cDirDB, kF723, {L723(c.year >= 2019 ? 1000 : 100, 0, 7, 0)});
    testing::MakeDbf(x.cDirDB2, kF724, {L724(900, 290, 0, 0, 0), c.detail});
    const std::string head = c.year >= 2019 ? "01TB1000|***|7.00|0|" : "01TB100|***|7.00|0|";
    const std::string total = c.year >= 2019 ? "04TB9000|***|***|****|-|0|" : "04TB900|***|***|****|-|0|";
    Rowset want{head, total};
    if (*c.row) want.push_back(c.row);
    EXPECT_EQ(Build(x), want);
  }
  // Without the second part: the main part alone.
  ExportContext x = Context(723, 2019, 3);
  // The main table left by the 2019 cases is still in the folder under the same name; removing the
  // second part alone shows that its absence is no error.
  os::EraseFile(x.cDirDB2);
  EXPECT_EQ(Build(x), (Rowset{"01TB1000|***|7.00|0|"}));
}

// A detail row's code that does not fit its field would be written as stars and read like the
// total line; two detail rows of one line would give one payment twice: both refuse the export,
// the first naming the record and the field.
TEST_F(CashRows, ASecondPartRowThatCanNotBeWrittenAsItselfRefusesTheExport) {
  // Record 1 is the total, so the detail under test is always record 2. The limits themselves fit:
  // 999 for the two codes and 9999 for the section. Where several codes are wrong, the first field
  // is the one named.
  const struct {
    Row detail;
    const char* said;  // "" written
  } cases[] = {
      {L724(0, 1225, 244, 702, 5), "запись 2, поле N1: код КОСГУ 1225 не помещается в 3 знака"},
      {L724(0, -211, 244, 702, 5), "запись 2, поле N1: код КОСГУ -211 не помещается"},
      {L724(0, 211, 2444, 702, 5), "запись 2, поле N2: код КВР 2444 не помещается в 3 знака"},
      {L724(0, 211, -1, 702, 5), "запись 2, поле N2: код КВР -1"},
      {L724(0, 211, 244, 10702, 5), "запись 2, поле N3: код раздела-подраздела 10702 не помещается в 4 знака"},
      {L724(0, 211, 244, -702, 5), "запись 2, поле N3: код раздела-подраздела -702"},
      // a code with a fraction would be written rounded to another code
      {L724(0, 211.5, 244, 702, 5), "запись 2, поле N1: код КОСГУ 211.50 не целый"},
      {L724(0, 290.5, 851, 702, 5), "запись 2, поле N1: код КОСГУ 290.50 не целый"},
      {L724(0, 211, 244.2, 702, 5), "запись 2, поле N2: код КВР 244.20 не целый"},
      {L724(0, 211, 244, 702.5, 5), "запись 2, поле N3: код раздела-подраздела 702.50 не целый"},
      {L724(0, 211, 244, 9999, 5), ""},
      {L724(0, 999, 999, 702, 5), ""},
      // a row without an amount keeps its place in the file, so its codes are judged too
      {L724(0, 1225, 2444, 10702, 0), "запись 2, поле N1: код КОСГУ 1225 не помещается в 3 знака"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    ExportContext x = Context(723, 2026, 3);
    testing::MakeDbf(x.cDirDB, kF723, {L723(1000, 0, 7, 0)});
    testing::MakeDbf(x.cDirDB2, kF724, {L724(900, 0, 0, 0, 5), c.detail});
    std::string error;
    const Rowset rows = Build(x, &error);
    if (!*c.said) {
      EXPECT_EQ(error, "");
      continue;
    }
    // Searching backwards from position 0 tests that the text starts with the expected words, so a
    // case may give just the beginning of its message.
    EXPECT_EQ(error.rfind("Форма 0503723 (4.Аналитическая информация по выбытиям), " + std::string(c.said), 0), 0u) << error;
    EXPECT_NE(error.find(". Выгрузка невозможна."), std::string::npos) << error;
  }
  // The same line twice, the total aside (the first row of table 04 is the total).
  ExportContext x = Context(723, 2026, 3);
  testing::MakeDbf(x.cDirDB, kF723, {L723(1000, 0, 7, 0)});
  testing::MakeDbf(x.cDirDB2, kF724, {L724(900, 0, 0, 0, 10), L724(0, 211, 111, 702, 5), L724(0, 211, 111, 702, 5)});
  std::string error;
  Build(x, &error);
  // The literal is split after the opening quote mark because a hex escape takes in all hex digits
  // that follow, and the 9 of 9000 would become part of it.
  EXPECT_EQ(error, "Форма 0503723 (4.Аналитическая информация по выбытиям): строка \xC2\xAB" "9000|211|111|0702|-|5.00|\xC2\xBB "
                   "выгружается дважды (две записи раздела с одними кодами и суммой; объедините их). Выгрузка невозможна.");
  // One amount differs, 6 against 5, so the rows are no longer equal and both pass: main line,
  // total and two details make four.
  testing::MakeDbf(x.cDirDB2, kF724, {L724(900, 0, 0, 0, 10), L724(0, 211, 111, 702, 5), L724(0, 211, 111, 702, 6)});
  EXPECT_EQ(Build(x).size(), 4u);
}

// Every code the file holds other than the table is named (the table keeps its own): read back,
// the form would get the file's. A record of codes and no amount keeps its place.
TEST_F(CashRows, CodesWrittenOtherwiseThanTheTableAreNamed) {
  ExportContext x = Context(723, 2026, 3);
  x.RAZZDEL1 = "0702";
  testing::MakeDbf(x.cDirDB, kF723, {L723(1000, 0, 7, 0)});
  testing::MakeDbf(x.cDirDB2, kF724,
                   {L724(900, 0, 0, 0, 10), L724(0, 312, 244, 702, 5), L724(0, 225, 244, 0, 5), L724(0, 211, 111, 702, 0),
                    L724(0, 226, 244, 801, 1)});
  EXPECT_EQ(Build(x), (Rowset{"01TB1000|***|7.00|0|", "04TB9000|***|***|****|-|10.00|", "04TB9000|310|244|0702|-|5.00|",
                              "04TB9000|225|244|0702|-|5.00|", "04TB9000|211|111|0702|-|0|", "04TB9000|226|244|0801|-|1.00|"}));
  // Records 2 and 3 differ from the table and are named by their record numbers. Record 5 has
  // section 0801, not the institution's 0702, but it is written as stored and so is not mentioned.
  EXPECT_EQ(x.writtenOtherwise, (std::vector<std::string>{
                                    "запись 2: N1 КОСГУ 312 записан как 310",
                                    "запись 3: N3 раздел-подраздел не указан, записан раздел учреждения 0702"}));
}

// A record with neither codes nor amount has no line of the file: the payments below it come
// back one record higher, which the success message says for each such record between payments;
// one below the last payment moves nothing and is not named.
TEST_F(CashRows, AnEmptyRecordBetweenPaymentsIsNamedWithTheMove) {
  ExportContext x = Context(723, 2026, 3);
  x.RAZZDEL1 = "0702";
  testing::MakeDbf(x.cDirDB, kF723, {L723(1000, 0, 7, 0)});
  testing::MakeDbf(x.cDirDB2, kF724,
                   {L724(900, 0, 0, 0, 6), L724(0, 211, 111, 702, 1), L724(0, 0, 0, 0, 0), L724(0, 0, 0, 0, 0),
                    L724(0, 226, 244, 801, 2), L724(0, 0, 0, 0, 0), L724(0, 225, 244, 801, 3), L724(0, 0, 0, 0, 0)});
  EXPECT_EQ(Build(x), (Rowset{"01TB1000|***|7.00|0|", "04TB9000|***|***|****|-|6.00|", "04TB9000|211|111|0702|-|1.00|",
                              "04TB9000|226|244|0801|-|2.00|", "04TB9000|225|244|0801|-|3.00|"}));
  const std::string head = "Форма 0503723 (4.Аналитическая информация по выбытиям), запись ";
  // The shift grows with each empty record above a payment: record 5 comes back as 3, two higher,
  // and record 7 as 4, three higher. Record 8 is empty too, but no payment follows it.
  EXPECT_EQ(x.notes, (std::vector<std::string>{
                         head + "3: ни кодов, ни суммы, в файл не записана; загрузка из файла запишет строки записей 4-7 на 1 запись выше",
                         head + "4: ни кодов, ни суммы, в файл не записана; загрузка из файла запишет строки записей 5-7 на 2 записи выше",
                         head + "6: ни кодов, ни суммы, в файл не записана; загрузка из файла запишет строку записи 7 на 3 записи выше"}));
}

// A line without a section takes the institution's own; a consolidated report has none, whatever
// institution was chosen before.
TEST_F(CashRows, ASectionlessLineOfAConsolidatedReportIsWrittenWithoutASection) {
  uitest::EnsureApp();
  // The stored section has blanks around it, and the file is expected to hold it trimmed as 0701.
  r.ctx.RAZZDEL[1] = " 0701 ";
  for (const bool consolidated : {false, true}) {
    SCOPED_TRACE(consolidated);
    r.ctx.CHE = consolidated ? 3 : 1;
    r.ctx.NUFA = 1;
    const std::string folder = r.ctx.MARV + (consolidated ? "DBF/S31/" : "DBF/D1/");
    os::MakeFolders(folder);
    testing::MakeDbf(folder + "F723263.DBF", kF723, {L723(1000, 0, 7, 0)});
    testing::MakeDbf(folder + "F724263.DBF", kF724, {L724(900, 0, 0, 0, 5), L724(0, 225, 244, 0, 5)});
    const std::string out = r.ctx.MARV + "out723.TXT";
    // Both passes use the same output path; without this a second pass that wrote nothing would be
    // judged by the first one's file.
    os::EraseFile(out);
    ui.fileAnswers = {out};
    // Goes through the whole export, file dialog included, because the choice of the section
    // depends on the shared context, which the hand-made contexts of the other tests do not use.
    CreatELBU(723);
    const std::string file = os::ReadFile(out).value_or("");
    EXPECT_NE(file.find(consolidated ? "9000|225|244|00|-|5.00|" : "9000|225|244|0701|-|5.00|"), std::string::npos)
        << file;
  }
}

// ---- the recode ----
TEST(Recode0503723, RulesOfTheCodes) {
  // The default 225 and 244 needs both codes to be below 100: 50 and 0 are replaced, but 0 with
  // 244 and 99 with 100 stay. KOSGU 290 is split by the KVR code: 851 and 852 give 291, 853 gives
  // 292, the others 296. A fraction is ignored, so 290.5 counts as 290. The new codes map to
  // themselves, which makes a repeated recode harmless.
  const struct {
    double kosgu, kvr, newKosgu, newKvr;
  } cases[] = {
      {0, 0, 225, 244},     {50, 0, 225, 244},    {0, 244, 0, 244},     {290, 244, 296, 244}, {290, 851, 291, 851},
      {290, 852, 291, 852}, {290, 853, 292, 853}, {290, 340, 296, 340}, {290, 111, 296, 111}, {290.5, 0, 296, 0},
      {291, 851, 291, 851}, {292, 853, 292, 853}, {296, 0, 296, 0},     {225, 244, 225, 244}, {99, 100, 99, 100},
  };
  for (const auto& c : cases) {
    const KosguKvr got = RecodeKosguKvr(c.kosgu, c.kvr);
    EXPECT_EQ(got.kosgu, c.newKosgu) << c.kosgu << "/" << c.kvr;
    EXPECT_EQ(got.kvr, c.newKvr) << c.kosgu << "/" << c.kvr;
  }
}

// Five stored records cover the choices of the recode: the total line, missing codes, 290 with an
// amount, 290 without one, and codes that need no change. Only records 2 and 3 should end up
// different.
struct StoredRecode : CashRows {
  ExportContext x = Context(723, 2026, 3);
  StoredRecode() {
    testing::MakeDbf(x.cDirDB, kF723, {L723(1000, 0, 7, 0)});
    testing::MakeDbf(x.cDirDB2, kF724,
                     {L724(900, 290, 0, 0, 100), L724(0, 0, 0, 702, 40), L724(0, 290, 851, 702, 60), L724(0, 290, 853, 0, 0),
                      L724(0, 211, 111, 702, 5)});
  }
  // Reads the table back from disk; record n is row n - 1, and column 0 is KODN, so columns 1 and
  // 2 are the KOSGU and KVR codes.
  std::vector<Row> Stored() const { return testing::ReadDbf(x.cDirDB2); }
};

TEST_F(StoredRecode, TheTableKeepsTheRecodedCodesAndASecondRunChangesNothing) {
  const Rowset first = Build(x);
  EXPECT_EQ(first, (Rowset{"01TB1000|***|7.00|0|", "04TB9000|***|***|****|-|100.00|", "04TB9000|225|244|0702|-|40.00|",
                           "04TB9000|291|851|0702|-|60.00|", "04TB9000|290|853|00|-|0|", "04TB9000|211|111|0702|-|5.00|"}));
  // The stored form changed: every code rewritten is named for the success message.
  EXPECT_EQ(x.recoded, (Rowset{"запись 2: КОСГУ 0 -> 225, КВР 0 -> 244", "запись 3: КОСГУ 290 -> 291"}));
  const auto rows = Stored();
  EXPECT_EQ(rows[0][1].num(), 290);  // the total line
  EXPECT_EQ(rows[1][1].num(), 225);
  EXPECT_EQ(rows[1][2].num(), 244);
  EXPECT_EQ(rows[2][1].num(), 291);
  EXPECT_EQ(rows[3][1].num(), 290);  // no amount
  const std::string bytes = os::ReadFile(x.cDirDB2).value_or("");
  EXPECT_EQ(Build(x), first);
  // Comparing the bytes also catches a rewrite of unchanged values, which a comparison of the
  // codes would miss.
  EXPECT_EQ(os::ReadFile(x.cDirDB2).value_or(""), bytes);
  EXPECT_TRUE(x.recoded.empty());  // a second export changes nothing and says nothing of it
  EXPECT_TRUE(ui.texts("message").empty());
}

// The recode of the table is all or nothing: records 2 and 3 are free, yet one lock on record 5
// leaves them unchanged too. The rows are recoded on their own, so the file still gets 225 and
// 244.
TEST_F(StoredRecode, ALockHeldElsewhereLeavesTheTableAndTheFileStillRecoded) {
  const std::string bytes = os::ReadFile(x.cDirDB2).value_or("");
  // A second workspace with the same table open plays the other user; its lock lasts until
  // CloseAll.
  table::Workspace other;
  table::WorkArea& a = other.Use(x.cDirDB2);
  ASSERT_TRUE(a.RLock(5));  // a row that needs no change: every considered row counts
  // One refusal to retry ends the attempt, so exactly one question and one message are expected.
  ui.confirmAnswers = {false};
  const Rowset rows = Build(x);
  other.CloseAll();
  EXPECT_EQ(rows[2], "04TB9000|225|244|0702|-|40.00|");
  EXPECT_EQ(os::ReadFile(x.cDirDB2).value_or(""), bytes);
  EXPECT_EQ(ui.texts("confirm"), (Rowset{"НЕВОЗМОЖНО ОТКРЫТЬ БАЗУ ДАННЫХ. ПОВТОРИТЬ ПОПЫТКУ ?"}));
  ASSERT_EQ(ui.texts("message").size(), 1u);
  EXPECT_EQ(ui.texts("message")[0],
            "Запись 5 раздела 4 формы 0503723 (F724263.DBF) занята другим пользователем.\rКоды КОСГУ и КВР в таблице не "
            "изменены; в файл выгрузки записаны новые коды.");
}

// The total line and a record without an amount are not considered for the recode, so locks on
// them must raise no message, and record 2 still gets its 225.
TEST_F(StoredRecode, ALockOnARowThatTakesNoRecodeDoesNotStopIt) {
  table::Workspace other;
  table::WorkArea& a = other.Use(x.cDirDB2);
  ASSERT_TRUE(a.RLock(1));  // the total line
  ASSERT_TRUE(a.RLock(4));  // a row without an amount
  Build(x);
  other.CloseAll();
  EXPECT_TRUE(ui.texts("message").empty());
  EXPECT_EQ(Stored()[1][1].num(), 225);
}

TEST_F(StoredRecode, NothingIsReadOrWrittenBefore2018) {
  const std::string bytes = os::ReadFile(x.cDirDB2).value_or("");
  table::Workspace ws;
  table::WorkArea& a = ws.Use(x.cDirDB2);
  a.GoTo(3);
  // Called directly, with a callback that declines any retry. Success is reported although nothing
  // is written, since a year before 2018 leaves nothing to do, and the work area must still stand
  // on record 3, which shows that no pass over the records moved it.
  const RecodeResult result = OBRN1N2N3(a, 2017, [](table::WorkArea&, long) { return false; });
  EXPECT_TRUE(result.written);
  EXPECT_EQ(a.RecNo(), 3);
  ws.CloseAll();
  EXPECT_EQ(os::ReadFile(x.cDirDB2).value_or(""), bytes);
}

}  // namespace
}  // namespace tamrel::treasury
