// Rows of 0503730, 0503721, 0503768 and 0503710.
#include <gtest/gtest.h>

#include "treasury/export/export_context.h"
#include "treasury/export/forms.h"
#include "treasury/export/kinds.h"
#include "treasury/export/rules.h"
#include "treasury/export/treasury_fixture.h"

namespace tamrel::treasury {
namespace {

using testing::Row;

// Checks the rows of four balance forms by writing small DBF tables, running the rules of the
// form's kind over them and comparing the resulting text. Fields and Line build a structure and a
// record of the same shape, leading fields first and then N1 onwards, so both must be given the
// same count of amounts. Rows::Build writes the tables, fills an export context, returns the rows
// and keeps the notes in the fixture, where the next build replaces them. Most tests are tables of
// cases in which an empty expected row stands for no row.
table::Structure Fields(std::vector<table::FieldDef> head, int amounts) {
  for (int k = 1; k <= amounts; ++k) head.push_back({"N" + std::to_string(k), 'N', 15, 2});
  return head;
}
Row Line(std::vector<Value> head, std::vector<double> n, int amounts) {
  // Amounts left out become 0, and a list longer than the count loses its tail: {1} with 8 gives 1
  // and seven zeros.
  n.resize(static_cast<std::size_t>(amounts), 0.0);
  for (double v : n) head.push_back(Value(v));
  return head;
}

// Fixture for tests that build several times: the paths stay the same, so a later build in one
// test overwrites the tables of the earlier one.
struct Rows : ::testing::Test {
  testfix::Root r;

  // The rows of a kind from its main table (and second part when given).
  std::vector<std::string> Build(int kind, int year, int period, const table::Structure& s,
                                 const std::vector<Row>& lines, const table::Structure& s2 = {},
                                 const std::vector<Row>& lines2 = {}, const std::vector<bool>& deleted = {}) {
    const std::string path = r.Institution("MAIN.DBF"), path2 = r.Institution("SECOND.DBF");
    // A second part left by an earlier case would add its rows to a case that has none, so it goes
    // before each build.
    os::EraseFile(path2);
    // The deletion flags run parallel to the lines, one for each record; an empty list means that
    // no record is deleted.
    if (deleted.empty()) testing::MakeDbf(path, s, lines);
    else testing::MakeDbfDeleted(path, s, lines, deleted);
    // Without a second structure the path is still handed over but no table stands there, which is
    // how a report without its second part is tested.
    if (!s2.empty()) testing::MakeDbf(path2, s2, lines2);
    ExportContext x;
    x.nTypeRep = kind;
    x.kind = FindReportKind(kind);
    x.GODD = year, x.nKvart = period;
    x.cDirDB = path, x.cDirDB2 = path2;
    std::vector<std::string> rows;
    std::string err;
    // A failed build is reported with its error text but does not stop the test; the rows gathered
    // so far are still returned.
    EXPECT_TRUE(BuildRows(*FindFormBuilder(x.kind->rows), x, rows, &err)) << err;
    notes = x.notes;
    return rows;
  }
  std::vector<std::string> notes;  // the lines the last build named instead of writing
};

// ---- 0503730 ----
const table::Structure kF1 = Fields({{"KODN", 'N', 5, 0}}, 8);
// The second part is keyed by a text code, so blanks inside the stored code can be tested, which a
// numeric field could not hold.
const table::Structure kF300 = Fields({{"KODSTR", 'C', 10, 0}}, 8);

// In 2017 a code below 1000 is written with four digits, 10 as 0100 and 120 as 1200, and table 02
// starts after 410. From 2018 the code has three digits, 10 as 010, and table 02 starts at 400.
// Code 6231 is written whole in 2017 but as stars in 2020, as it does not fit three digits.
TEST_F(Rows, BalanceSheetLineCodesAndTablesByYear) {
  const struct {
    int year;
    double kodn;
    const char* row;
  } cases[] = {
      {2017, 10, "01TB0100|1.00|0|0|0|0|0|0|0|"},  {2017, 120, "01TB1200|1.00|0|0|0|0|0|0|0|"},
      {2017, 410, "01TB4100|1.00|0|0|0|0|0|0|0|"},  {2017, 411, "02TB4110|1.00|0|0|0|0|0|0|0|"},
      {2017, 900, "02TB9000|1.00|0|0|0|0|0|0|0|"},  {2017, 6231, "02TB6231|1.00|0|0|0|0|0|0|0|"},
      {2017, 950, ""},
      {2018, 10, "01TB010|1.00|0|0|0|0|0|0|0|"},   {2018, 399, "01TB399|1.00|0|0|0|0|0|0|0|"},
      {2018, 400, "02TB400|1.00|0|0|0|0|0|0|0|"},   {2020, 6231, "02TB***|1.00|0|0|0|0|0|0|0|"},
      {2019, 120, "01TB120|1.00|0|0|0|0|0|0|0|"},
  };
  for (const auto& c : cases) {
    const auto rows = Build(7, c.year, 4, kF1, {Line({Value(c.kodn)}, {1}, 8)});
    EXPECT_EQ(rows.empty() ? "" : rows[0], c.row) << c.year << " " << c.kodn;
  }
  // A section heading (a code below 10) is no line of the file, which the import would refuse
  // whole ("3|..."): a figure on it is named, in every year.
  for (const int year : {2017, 2026})
    for (const double kodn : {1.0, 3.0, 5.0}) {
      // The figure stands in N2 with N1 at 0, so the note must find the column that holds it and
      // leave out the zero ones.
      EXPECT_TRUE(Build(7, year, 4, kF1, {Line({Value(kodn)}, {0, 2.5}, 8)}).empty()) << year << " " << kodn;
      EXPECT_EQ(notes, std::vector<std::string>{"строка без кода (запись 1): N2 2.50"}) << year << " " << kodn;
    }
  // Only N8: a row whose first seven amounts are "0"; nothing at all: no row.
  EXPECT_EQ(Build(7, 2026, 3, kF1, {Line({Value(20.0)}, {0, 0, 0, 0, 0, 0, 0, 5}, 8)}),
            (std::vector<std::string>{"01TB020|0|0|0|0|0|0|0|5.00|"}));
  EXPECT_TRUE(Build(7, 2026, 3, kF1, {Line({Value(20.0)}, {}, 8)}).empty());
}

// The excluded codes are recognised after trimming, so " 021 " gives no row, while a written code
// is taken as stored: " 28" gives " 2" and " 28" with the blank kept. The two-character field is
// usually the start of the code, but 280, 290 and 300 become 30, 31 and 40.
TEST_F(Rows, OffBalanceCodesAsStoredExcludedTrimmedAndRenumbered) {
  const struct {
    const char* kodstr;
    const char* row;  // "" : no row
  } cases[] = {
      {"021", ""},        {" 021 ", ""},      {"232", ""},
      {"020", "03TB02|020|1.00|0|0|0|0|0|0|0|"},
      {"024", "03TB02|024|1.00|0|0|0|0|0|0|0|"},
      {"280", "03TB30|280|1.00|0|0|0|0|0|0|0|"},
      {"290", "03TB31|290|1.00|0|0|0|0|0|0|0|"},
      {"300", "03TB40|300|1.00|0|0|0|0|0|0|0|"},
      {"", "03TB  |   |1.00|0|0|0|0|0|0|0|"},
      {" 28", "03TB 2| 28|1.00|0|0|0|0|0|0|0|"},
  };
  for (const auto& c : cases) {
    const auto rows = Build(7, 2026, 3, kF1, {Line({Value(10.0)}, {1}, 8)}, kF300, {Line({Value(c.kodstr)}, {1}, 8)});
    // The main table always holds one line with an amount, so row 0 must exist before it is read
    // below; the off-balance row, if there is one, is row 1.
    ASSERT_GE(rows.size(), 1u);
    EXPECT_EQ(rows.size() == 2 ? rows[1] : "", c.row) << "'" << c.kodstr << "'";
    EXPECT_EQ(rows[0].substr(0, 4), "01TB");  // the balance rows come first
  }
  // Without the second part: the balance rows only.
  EXPECT_EQ(Build(7, 2026, 3, kF1, {Line({Value(10.0)}, {1}, 8)}).size(), 1u);
}

// ---- 0503721 ----
const table::Structure kF2 = Fields({{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"KODPOKAZ", 'N', 5, 0}}, 4);

// Until the third period of 2018 the analytic code follows from the record's physical position and
// KODPOKAZ is ignored; from the annual report of 2018 it is read from KODPOKAZ.
TEST_F(Rows, FinancialResultsCodesByYearAndRecord) {
  // 2017: analytic codes by physical record number; a deleted record still counts.
  std::vector<Row> lines;
  // Line codes run as 10 + i, so record 1 is 011 and record 100 is 110. Record 14 gets 50 instead
  // of 24 to show that the analytic code depends on the position and not on the line code.
  for (int i = 1; i <= 100; ++i)
    lines.push_back(Line({Value(static_cast<double>(i == 14 ? 50 : 10 + i)), Value("x"), Value(211.0)},
                         {i == 13 ? 0.0 : 1.0}, 4));
  std::vector<bool> deleted(100, false);
  deleted[1] = true;  // record 2
  auto rows = Build(8, 2017, 2, kF2, lines, {}, {}, deleted);
  ASSERT_EQ(rows.size(), 98u);  // record 2 hidden, record 13 without amounts
  EXPECT_EQ(rows[0], "01TB011|100|1.00|0|0|0|");
  EXPECT_EQ(rows[1], "01TB013|130|1.00|0|0|0|");   // record 3, after the deleted one
  // Records 1 and 3 to 12 fill rows 0 to 10, since 2 is deleted and 13 is empty; record 14
  // therefore lands at index 11.
  EXPECT_EQ(rows[11], "01TB050|180|1.00|0|0|0|");  // record 14 is line 050: its code by position
  EXPECT_EQ(rows.back(), "01TB110|***|1.00|0|0|0|");  // record 100

  // A KODPOKAZ of 211 is printed, while 0, 90 and 1000 are not three-digit codes and give stars.
  // From 2019, 3615 and 3621 are written as 361 and 362, but 3620 and 3629 keep all four digits.
  // The expected row omits the amounts because all cases share the same four.
  const struct {
    int year, period;
    double kodn;
    const char* kodstr;
    double kodpokaz;
    const char* row;
  } cases[] = {
      {2018, 4, 10, "011", 211, "01TB010|211|"}, {2018, 4, 10, "011", 90, "01TB010|***|"},
      {2018, 4, 10, "011", 0, "01TB010|***|"},   {2018, 4, 10, "011", 1000, "01TB010|***|"},
      {2018, 3, 10, "011", 211, "01TB010|100|"},  // first three periods of 2018: by record
      {2019, 1, 12, "011", 211, "01TB010|211|"}, {2019, 1, 3615, "3615", 0, "01TB361|***|"},
      {2019, 1, 3620, "3620", 0, "01TB3620|***|"}, {2019, 1, 3629, "3629", 0, "01TB3629|***|"},
      {2026, 3, 3621, " 3621 ", 0, "01TB362|***|"},
  };
  for (const auto& c : cases) {
    rows = Build(8, c.year, c.period, kF2, {Line({Value(c.kodn), Value(c.kodstr), Value(c.kodpokaz)}, {0, 0, 0, 7}, 4)});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], std::string(c.row) + "0|0|0|7.00|") << c.year << " " << c.kodn;
  }
}

// ---- 0503768 ----
const table::Structure kF68 =
    Fields({{"KODN", 'N', 5, 0}, {"KODPOKAZ", 'N', 6, 0}, {"NAME", 'C', 80, 0}}, 8);

TEST_F(Rows, NonFinancialAssetsSectionsCodesAndNames) {
  const struct {
    int kind;
    double kodn, kodpokaz;
    const char* name;
    std::vector<double> n;
    const char* row;
  } cases[] = {
      {7684, 10, 101, "Основные средства 10110000", {12.5, 0, 0, 0, 0, 0, 0, 12.5},
       "01TB4|10110|000|010|12.50|0|0|0|0|0|0|12.50|"},
      {7682, 10, 1234, "x 10120310", {1}, "01TB2|10120|310|123|1.00|0|0|0|0|0|0|0|"},
      {7685, 10, 12, "12345678", {1}, "01TB5|00000|000|12|1.00|0|0|0|0|0|0|0|"},
      {7686, 10, 5, " 123456789 ", {1}, "01TB6|23456|789|5|1.00|0|0|0|0|0|0|0|"},
      {7683, 10, 101, "", {1}, "01TB4|00000|000|010|1.00|0|0|0|0|0|0|0|"},
      {7684, 310, 3101, "Права пользования 11110000", {-3}, "02TB4|11110|000|310|-3.00|0|0|0|0|0|0|0|"},
      {7684, 310, 310, "x 11110000", {1}, "02TB4|11110|000|310|1.00|0|0|0|0|0|0|0|"},
      {7684, 450, 4501, "x", {1, 2, 3, 4, 5, 6, 7, 8}, "03TB01|450|1.00|2.00|5.00|8.00|"},
      {7684, 575, 5751, "x", {0, 0, 0, 1}, "03TB00|575|0|0|0|0|"},
      {7684, 568, 5681, "x", {1}, "03TB27|568|1.00|0|0|0|"},
  };
  for (const auto& c : cases) {
    const auto rows = Build(c.kind, 2026, 3, kF68, {Line({Value(c.kodn), Value(c.kodpokaz), Value(c.name)}, c.n, 8)});
    ASSERT_EQ(rows.size(), 1u) << c.row;
    EXPECT_EQ(rows[0], c.row);
  }
  // Never: lines 461, 462, 471, a line 0, an off-balance line with only N5..N8.
  for (double kodn : {461.0, 462.0, 471.0, 0.0, -5.0})
    EXPECT_TRUE(Build(7684, 2026, 3, kF68, {Line({Value(kodn), Value(4601.0), Value("x")}, {1, 1, 1, 1}, 8)}).empty())
        << kodn;
  EXPECT_TRUE(Build(7684, 2026, 3, kF68, {Line({Value(500.0), Value(5001.0), Value("x")}, {0, 0, 0, 0, 1, 1, 1, 1}, 8)})
                  .empty());
}

// The off-balance row has no field for the "of which" columns, and a line with figures in N5 to
// N8 only gives no row: such figures are named, never dropped without a word.
TEST_F(Rows, NonFinancialAssetsFiguresTheOffBalanceRowCannotCarryAreNamed) {
  auto rows = Build(7684, 2026, 3, kF68, {Line({Value(450.0), Value(4501.0), Value("x")}, {1, 2, 3, 4, 5, 6, 7, 8}, 8)});
  EXPECT_EQ(rows, std::vector<std::string>{"03TB01|450|1.00|2.00|5.00|8.00|"});
  // The row was written, so the note lists just the columns it has no field for and says so at its
  // end.
  EXPECT_EQ(notes, std::vector<std::string>{"строка 450: N3 3.00, N4 4.00, N6 6.00, N7 7.00 (в файле нет этих граф)"});
  rows = Build(7684, 2026, 3, kF68, {Line({Value(450.0), Value(4501.0), Value("x")}, {1, 2, 0, 0, 5, 0, 0, 8}, 8)});
  EXPECT_EQ(rows.size(), 1u);
  EXPECT_TRUE(notes.empty());
  rows = Build(7684, 2026, 3, kF68, {Line({Value(500.0), Value(5001.0), Value("x")}, {0, 0, 0, 0, 1, 0, 0, 2}, 8)});
  EXPECT_TRUE(rows.empty());
  // Here no row exists at all, so every figure of the line is named, N8 included, and the closing
  // remark about missing columns is absent.
  EXPECT_EQ(notes, std::vector<std::string>{"строка 500: N5 1.00, N8 2.00"});
}

// ---- 0503710 ----
const table::Structure kF110 = Fields({{"KODN", 'N', 5, 0}, {"NAME", 'C', 40, 0}}, 12);
const table::Structure kF712 =
    Fields({{"KODN", 'N', 5, 0}, {"NAME", 'C', 40, 0}, {"TTN6", 'N', 6, 0}, {"TTN7", 'N', 4, 0}}, 4);

TEST_F(Rows, ClosingOfAccountsSectionOne) {
  const std::string z = "00000000000000000";
  const struct {
    int year;
    double kodn;
    const char* name;
    std::vector<double> n;
    std::vector<std::string> rows;
  } cases[] = {
      {2026, 20, "", {1, 2}, {"01TB" + z + "|5|30404|000|1.00|2.00|0|0|0|0|0|0|0|0|0|0|"}},
      {2026, 20, "", {0, 0, 0, 3}, {"01TB" + z + "|4|30404|000|0|0|0|3.00|0|0|0|0|0|0|0|0|"}},
      {2026, 30, "", {5},
       {"01TB" + z + "|4|30406|000|0|0|0|5.00|0|0|5.00|0|0|0|0|5.00|",
        "01TB" + z + "|5|30406|000|5.00|0|0|0|0|5.00|0|0|5.00|0|0|0|"}},
      {2026, 30, "", {0, 9},
       {"01TB" + z + "|4|30406|000|0|0|0|0|0|0|0|0|0|0|0|0|", "01TB" + z + "|5|30406|000|0|0|0|0|0|0|0|0|0|0|0|0|"}},
      {2026, 10, "", {1}, {}},
      {2026, 70, "", {1}, {}},
      {2026, 100, "0702 0000000000 244 240110131", {1},
       {"01TB07020000000000244|2|40110|131|1.00|0|0|0|0|0|0|0|0|0|0|0|"}},
      {2019, 100, "0702 0000000000 244 240110131", {1},
       {"01TB07020000000000130|2|40110|131|1.00|0|0|0|0|0|0|0|0|0|0|0|"}},
      {2020, 100, "0702 0000000000 244 240110131", {1},
       {"01TB07020000000000244|2|40110|131|1.00|0|0|0|0|0|0|0|0|0|0|0|"}},
      {2017, 100, "0702 0000000000 244 240110121", {1},
       {"01TB07020000000000120|2|40110|121|1.00|0|0|0|0|0|0|0|0|0|0|0|"}},
      {2018, 100, "0702 0000000000 244 240110152", {1},
       {"01TB07020000000000180|2|40110|152|1.00|0|0|0|0|0|0|0|0|0|0|0|"}},
      {2019, 100, "0702 0000000000 244 240110151", {1},
       {"01TB07020000000000244|2|40110|151|1.00|0|0|0|0|0|0|0|0|0|0|0|"}},
      {2019, 100, "0702 0000000000 244 240110189", {1},
       {"01TB07020000000000180|2|40110|189|1.00|0|0|0|0|0|0|0|0|0|0|0|"}},
      {2019, 100, "07020000000000244240110195", {1},
       {"01TB07020000000000180|2|40110|195|1.00|0|0|0|0|0|0|0|0|0|0|0|"}},
      {2019, 100, "0702 0000000000 244 240120131", {1},
       {"01TB07020000000000244|2|40120|131|1.00|0|0|0|0|0|0|0|0|0|0|0|"}},
      // A short name: the padded text runs out, the last fields come short or empty.
      {2026, 100, "12", {1}, {"01TB12000000000000000|0|00||1.00|0|0|0|0|0|0|0|0|0|0|0|"}},
      {2026, 1200, "", {1}, {"01TB*****************|*|*****|***|1.00|0|0|0|0|0|0|0|0|0|0|0|"}},
      {2026, 1300, "", {1}, {}},
      {2026, 100, "x", {0, 0, 0, 0, 1, 1}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Build(7110, c.year, 4, kF110, {Line({Value(c.kodn), Value(c.name)}, c.n, 12)}), c.rows)
        << c.year << " " << c.kodn << " " << c.name;
}

TEST_F(Rows, ClosingOfAccountsSectionTwoAfterSectionOne) {
  const auto main = std::vector<Row>{Line({Value(1200.0), Value("")}, {1}, 12)};
  const struct {
    int year;
    double kodn, ttn6, ttn7;
    std::vector<double> n;
    const char* row;
  } cases[] = {
      {2026, 10, 705, 211, {1, 2, 3, 4}, "02TB07020000000000244|2|40110|131|0705|211|1.00|2.00|3.00|4.00|"},
      {2018, 10, 705, 211, {1, 2, 3, 4}, "02TB07020000000000244|2|40110|131|0705|211|1.00|2.00|"},
      {2017, 10, 705, 211, {1, 2, 3, 4}, "02TB07020000000000244|2|40110|131|0705|211|1.00|2.00|"},
      {2019, 10, 705, 211, {1, 2, 3, 4}, "02TB07020000000000244|2|40110|131|0705|211|1.00|2.00|3.00|4.00|"},
      {2018, 10, 50, 0, {0, 0, 0, 4}, "02TB07020000000000244|2|40110|131|0000|***|0|0|"},
      {2026, 10, 1001, 99, {1}, "02TB07020000000000244|2|40110|131|1001|***|1.00|0|0|0|"},
      {2026, 307, 1001, 211, {1}, "02TB*****************|*|*****|***|****|***|1.00|0|0|0|"},
      {2026, 305, 0, 0, {1}, ""},
      {2026, 306, 0, 0, {1}, ""},
  };
  for (const auto& c : cases) {
    const auto rows = Build(7110, c.year, 4, kF110, main, kF712,
                            {Line({Value(c.kodn), Value("0702 0000000000 244 240110131"), Value(c.ttn6), Value(c.ttn7)},
                                  c.n, 4)});
    ASSERT_GE(rows.size(), 1u);
    EXPECT_EQ(rows[0].substr(0, 4), "01TB");
    EXPECT_EQ(rows.size() == 2 ? rows[1] : "", c.row) << c.year << " " << c.kodn;
  }
}

}  // namespace
}  // namespace tamrel::treasury
