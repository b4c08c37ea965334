#include <gtest/gtest.h>

#include "treasury/export/export_context.h"
#include "treasury/export/forms.h"
#include "treasury/export/kinds.h"
#include "treasury/export/rules.h"
#include "treasury/export/treasury_fixture.h"

namespace tamrel::treasury {
namespace {

using testfix::Line737;

struct Rows737 : ::testing::Test {
  testfix::Root r;

  // The rows of one table for a report kind and year.
  std::vector<std::string> Build(const std::vector<testing::Row>& lines, int kind, int year,
                                 std::string* error = nullptr, table::Structure s = testfix::Structure737()) {
    const std::string path = r.Institution("F737263.DBF");
    testing::MakeDbf(path, s, lines);
    ExportContext x;
    x.nTypeRep = kind;
    x.kind = FindReportKind(kind);
    x.GODD = year, x.nKvart = 3;
    x.cDirDB = path;
    std::vector<std::string> rows;
    std::string err;
    const bool ok = BuildRows(*FindFormBuilder("0503737"), x, rows, &err);
    if (error) *error = err;
    else EXPECT_TRUE(ok) << err;
    notes = x.notes;
    return rows;
  }
  std::vector<std::string> notes;  // the lines the last build named instead of writing
  std::string One(double kodn, const std::string& kodstr, std::vector<double> n, int kind = 1, int year = 2026) {
    auto rows = Build({Line737(kodn, kodstr, std::move(n))}, kind, year);
    return rows.size() == 1 ? rows[0] : "(" + std::to_string(rows.size()) + " rows)";
  }
};

TEST_F(Rows737, SectionsLineCodesAndAnalyticCodes) {
  const struct {
    double kodn;
    const char* kodstr;
    std::vector<double> n;
    const char* row;
  } cases[] = {
      {10, "010", {250, 120.5}, "01TB010|***|250.00|120.50|0|0|0|0|0|"},
      {30, "030", {1}, "01TB030|120|1.00|0|0|0|0|0|0|"},
      {100, "100", {1}, "01TB100|180|1.00|0|0|0|0|0|0|"},
      {223, "223", {100}, "02TB200|244|100.00|0|0|0|0|0|0|"},
      {200, "200", {1}, "02TB200|***|1.00|0|0|0|0|0|0|"},
      {450, "450", {1}, "02TB450|***|1.00|0|0|0|0|0|0|"},
      {300, "300", {1}, "02TB200|***|1.00|0|0|0|0|0|0|"},
      {521, "x", {1}, "03TB520|171|1.00|0|0|0|0|0|0|"},
      {523, "523", {1}, "03TB520|620|1.00|0|0|0|0|0|0|"},
      {621, "621", {1}, "03TB620|***|1.00|0|0|0|0|0|0|"},
      {622, "622", {1}, "03TB620|***|1.00|0|0|0|0|0|0|"},
      {591, "591", {1}, "03TB591|510|1.00|0|0|0|0|0|0|"},
      {710, " 710 ", {-3.5}, "03TB710|510|-3.50|0|0|0|0|0|0|"},
      {915, "915", {0, 2}, "04TB910|***|2.00|0|0|0|0|"},
      {950, "950", {0, 2}, "04TB950|***|2.00|0|0|0|0|"},
      {951, "951", {0, 2}, "04TB951|510|2.00|0|0|0|0|"},
      {920, "920", {0, 0, 3, 4, 5}, "04TB920|***|0|3.00|4.00|0|5.00|"},
      // Section 4 writes N2, N3, N4, 0, N5 only.
      {910, "910", {9, 0, 0, 0, 0, 8, 7}, "04TB910|***|0|0|0|0|0|"},
  };
  for (const auto& c : cases) EXPECT_EQ(One(c.kodn, c.kodstr, c.n), c.row) << c.kodn;
}

TEST_F(Rows737, LinesWithoutAmountsOrOutsideTheSectionsGiveNoRow) {
  EXPECT_TRUE(Build({Line737(10, "010", {}), Line737(223, "223", {})}, 1, 2026).empty());
  EXPECT_TRUE(notes.empty());
  // Outside the sections (above 951 the analytic rows of line 920): no row, but named.
  for (double kodn : {5.0, 150.0, 470.0, 955.0}) {
    EXPECT_EQ(One(kodn, "x", {1}), "(0 rows)") << kodn;
    EXPECT_EQ(notes, std::vector<std::string>{"строка x: N1 1.00"}) << kodn;
  }
}

TEST_F(Rows737, TheKindsOfExpenditureOfTheBlankAreWrittenUnderTheirOwnCodes) {
  const struct {
    double kodn;
    const char* kodstr;
    const char* row;
  } cases[] = {
      // The groups by the code of their kind, the kinds added since under themselves.
      {201, "210", "02TB200|100|"}, {212, "220", "02TB200|200|"}, {246, "225", "02TB200|246|"},
      {247, "226", "02TB200|247|"}, {225, "230", "02TB200|300|"}, {232, "240", "02TB200|400|"},
      {235, "250", "02TB200|600|"}, {236, "260", "02TB200|800|"}, {239, "270", "02TB200|850|"},
      // The sources of financing whose captions name their analytic code.
      {530, "530", "03TB530|640|"}, {540, "540", "03TB540|540|"}, {550, "550", "03TB550|710|"},
      {560, "560", "03TB560|810|"}, {630, "630", "03TB630|720|"}, {640, "640", "03TB640|820|"},
      {821, "821", "03TB821|510|"}, {822, "822", "03TB822|610|"}, {831, "831", "03TB831|510|"},
      {832, "832", "03TB832|610|"},
  };
  for (const auto& c : cases) EXPECT_EQ(One(c.kodn, c.kodstr, {1}), std::string(c.row) + "1.00|0|0|0|0|0|0|") << c.kodn;
}

// A form made from an earlier blank numbered its rows' KODN otherwise (225 and 226 on the kinds
// 246 and 247, 285 on the transfers 600, 61 and 62 on the income 152 and 155 the other way
// round): each row still goes out under the code its caption names, the one the import places
// it back by, never under the code the old number has in the table.
TEST_F(Rows737, ARowOfAFormMadeFromAnEarlierBlankGoesOutUnderItsCaptionsCode) {
  const struct {
    double kodn;
    const char* kodstr;
    const char* name;
    const char* row;
  } cases[] = {
      {225, "225", "      закупка товаров, работ и услуг в сфере информационно-коммуникационных технологий 246", "02TB200|246|"},
      {226, "226", "      закупка энергетических ресурсов 247", "02TB200|247|"},
      {285, "250", "   Безвозмездные перечисления организациям (600)", "02TB200|600|"},
      {283, "230", "   Социальное обеспечение и иные выплаты населению (300)", "02TB200|300|"},
      {281, "210", "   Расходы на выплаты персоналу (100)", "02TB200|100|"},
      {287, "270", "      уплата налогов, сборов и иных платежей (850)", "02TB200|850|"},
      {61, "061", "      поступления текущего характера от сектора государственного управления (152)", "01TB061|152|"},
      {62, "062", "      поступления текущего характера от иных резидентов (155)", "01TB062|155|"},
      {90, "090", "   прочие доходы (180)", "01TB090|180|"},
      {100, "100", "   доходы от операций с активами (400)", "01TB100|400|"},
      // Without a code in the caption: the table's code, or a total's stars.
      {200, "200", "Расходы - всего", "02TB200|***|"},
      {500, "500", "Источники финансирования дефицита средств - всего (стр.520 + стр.620)", "03TB500|***|"},
      {223, "223", "", "02TB200|244|"},
  };
  table::Structure s = testfix::Structure737();
  s[2].length = 150;  // as wide as the blank's
  for (const auto& c : cases) {
    testing::Row line = Line737(c.kodn, c.kodstr, {1});
    line[2] = Value(std::string(c.name));
    const auto rows = Build({line}, 1, 2026, nullptr, s);
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0], std::string(c.row) + "1.00|0|0|0|0|0|0|") << c.name;
    EXPECT_TRUE(notes.empty()) << c.name;
  }
}

// A heading ("в том числе:") has no code of its own: the file would carry an empty line code
// ("|***|", which the import refuses whole) or a second expense total ("200|***|").
TEST_F(Rows737, AFigureOnAHeadingIsNamedNeverWritten) {
  table::Structure s = testfix::Structure737();
  for (const double kodn : {289.0, 501.0, 521.0, 621.0, 701.0, 733.0, 823.0}) {
    testing::Row heading = Line737(kodn, "", {0, 5});
    heading[2] = Value("   в том числе:");
    const auto rows = Build({Line737(10, "010", {1}), heading}, 1, 2026, nullptr, s);
    EXPECT_EQ(rows, std::vector<std::string>{"01TB010|***|1.00|0|0|0|0|0|0|"}) << kodn;
    EXPECT_EQ(notes, std::vector<std::string>{"строка без кода «в том числе:» (запись 2): N2 5.00"}) << kodn;
  }
}

// The returns' rows carry N2, N3, N4 and N5 only: the figure a user types in N1 (or a table holds
// in N6, N7) is named, the row written as before.
TEST_F(Rows737, TheReturnsFiguresTheFileHasNoFieldForAreNamed) {
  EXPECT_EQ(One(910, "910", {9, 1, 0, 0, 10, 8, 7}), "04TB910|***|1.00|0|0|0|10.00|");
  EXPECT_EQ(notes, std::vector<std::string>{"строка 910: N1 9.00, N6 8.00, N7 7.00 (в файле нет этих граф)"});
  EXPECT_EQ(One(911, "911", {-2.5, 0, 0, 0, -2.5}), "04TB911|610|0|0|0|0|-2.50|");
  EXPECT_EQ(notes, std::vector<std::string>{"строка 911: N1 -2.50 (в файле нет этих граф)"});
  EXPECT_EQ(One(911, "911", {0, 10, 0, 0, 10}), "04TB911|610|10.00|0|0|0|10.00|");
  EXPECT_TRUE(notes.empty());
  // Sections 1 to 3 carry all seven.
  EXPECT_EQ(One(900, "900", {9, 0, 0, 0, 0, 8, 7}), "03TB900|***|9.00|0|0|0|0|8.00|7.00|");
  EXPECT_TRUE(notes.empty());
}

TEST_F(Rows737, Returns911And912ByKindAndYear) {
  const struct {
    double kodn;
    int kind, year;
    const char* start;
  } cases[] = {
      {911, 5, 2018, "04TB911|132|"}, {911, 1, 2018, "04TB911|131|"},  {911, 5, 2019, "04TB911|610|"},
      {911, 1, 2026, "04TB911|610|"}, {912, 3, 2018, "04TB911|183|"},  {912, 4, 2018, "04TB911|184|"},
      {912, 1, 2018, "04TB911|189|"}, {912, 2, 2018, "04TB911|189|"},  {912, 5, 2018, "04TB911|189|"},
      {912, 10003, 2018, "04TB911|189|"}, {911, 10005, 2018, "04TB911|131|"}, {912, 3, 2020, "04TB911|610|"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(One(c.kodn, "x", {0, 10, 0, 0, 10}, c.kind, c.year), std::string(c.start) + "10.00|0|0|0|10.00|")
        << c.kodn << " " << c.kind << " " << c.year;
}

TEST_F(Rows737, RowsKeepTheTableOrder) {
  const auto rows = Build({Line737(10, "010", {1}), Line737(223, "223", {2}), Line737(30, "030", {3}),
                           Line737(911, "911", {0, 4})},
                          1, 2026);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].substr(0, 7), "01TB010");
  EXPECT_EQ(rows[1].substr(0, 7), "02TB200");
  EXPECT_EQ(rows[2].substr(0, 7), "01TB030");
  EXPECT_EQ(rows[3].substr(0, 7), "04TB911");
}

TEST_F(Rows737, TextsThatWouldBreakTheFileRefuseNamingFormLineAndField) {
  std::string error;
  EXPECT_TRUE(Build({Line737(10, "01|0", {1})}, 1, 2026, &error).empty() || !error.empty());
  EXPECT_NE(error.find("0503737"), std::string::npos) << error;
  EXPECT_NE(error.find("строка 01|0"), std::string::npos) << error;
  EXPECT_NE(error.find("поле KODSTR"), std::string::npos) << error;
  // A table without a field the rows read: refused naming form and field, no crash.
  table::Structure s = testfix::Structure737();
  s.erase(s.begin() + 1);  // no KODSTR
  testing::Row line = Line737(10, "", {1});
  line.erase(line.begin() + 1);
  Build({line}, 1, 2026, &error, s);
  EXPECT_NE(error.find("нет поля KODSTR"), std::string::npos) << error;
  EXPECT_NE(error.find("F737263.DBF"), std::string::npos) << error;
}

}  // namespace
}  // namespace tamrel::treasury
