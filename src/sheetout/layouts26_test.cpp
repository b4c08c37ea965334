// Layouts of the forms that shape their rows: codes, hidden lines, sections.
#include "sheetout/sheetout_fixture.h"

namespace tamrel::sheetout {
namespace {

TEST_F(SheetoutTest, Group790SectionsNeverGoBackOverWrittenRows) {
  c_.grupa = 790;
  c_.GODD = 2018;
  // Lines of section 010, then one of 020: the second section starts at row 79.
  auto rows = Rows(4, 16);
  rows[0].pko = "010##";
  rows[1].pko = "010_1##";
  rows[2].pko = "010##";
  rows[3].pko = "020##";
  Run(Template(26, 434, 10), rows);
  EXPECT_EQ(Cell(26, 10), rows[0].an[1]);
  EXPECT_EQ(Cell(27, 1), rows[1].name);  // an object line names itself
  EXPECT_EQ(Cell(27, 22), rows[1].an[11]);
  EXPECT_TRUE(Hidden(29));
  EXPECT_TRUE(Hidden(78));
  EXPECT_EQ(Cell(79, 10), rows[3].an[1]);
  EXPECT_EQ(Cell(7, 22), "01.10.2018");
  EXPECT_EQ(Cell(12, 22), c_.RY5);
  EXPECT_EQ(Cell(418, 5), c_.RY2);

  // A section with more lines than its block: the lines that do not fit are told, never
  // written under the next section's heading, and the next section starts at its own row.
  std::vector<ReportRow> many = Rows(60, 16);
  for (auto& r : many) r.pko = "010##";
  many[59].pko = "020##";
  const FillResult over = Run(Template(26, 434, 10), many);
  for (int i = 0; i < 53; ++i) ASSERT_EQ(Cell(26 + i, 10), many[i].an[1]) << i;
  EXPECT_EQ(Cell(79, 10), many[59].an[1]);
  EXPECT_EQ(over.rowsLeftOut, 6);

  c_.GODD = 2019;
  c_.grupa = 791;
  auto two = Rows(2, 16);
  Run(Template(26, 2, 6), two);
  EXPECT_EQ(Cell(26, 6), two[0].an[1]);
  EXPECT_EQ(Cell(26, 16), two[0].an[11]);
  EXPECT_EQ(Cell(26, 23), two[0].an[16]);
  EXPECT_EQ(Cell(7, 22), "");  // group 791 writes no column 22
}

TEST_F(SheetoutTest, Group766CodesAndHiddenLines) {
  c_.grupa = 766;
  auto rows = Rows(4, 4);
  rows[0].pko = "";
  rows[0].pko2 = 100;
  rows[0].an[4] = DenFormat(7);
  rows[1].pko = "075";
  rows[1].pko2 = 110;
  rows[1].an[1] = rows[1].an[2] = std::string(15, ' ');
  rows[2].pko2 = 200;
  rows[3].pko = "a";
  rows[3].pko2 = 900;
  rows[3].an[4] = DenFormat(12);
  Run(Template(14, 4, 4), rows);
  EXPECT_EQ(Cell(14, 4), "01-99");
  EXPECT_EQ(Cell(14, 8), "07");
  EXPECT_TRUE(Hidden(15));
  EXPECT_EQ(Cell(15, 4), "#1");  // a hidden line keeps its row as the template has it
  EXPECT_EQ(Cell(16, 4), "X");
  EXPECT_EQ(Cell(16, 8), "");
  EXPECT_EQ(Cell(17, 4), "");
  EXPECT_EQ(Cell(17, 5), rows[3].an[1]);
  EXPECT_EQ(Cell(6, 2), c_.ORG_POLN);
}

TEST_F(SheetoutTest, Group724NewLayoutKeepsTheScannedFiguresInRow21) {
  c_.grupa = 724;
  c_.GODD = 2026;
  auto rows = Rows(3, 4);
  rows[0].an[1] = DenFormat(211);
  rows[0].an[2] = DenFormat(244);
  rows[0].an[3] = DenFormat(702);
  rows[1].an[3] = DenFormat(1001);
  rows[1].an[4] = std::string(15, ' ');
  Run(Template(21, 3, 3), rows);
  EXPECT_EQ(Cell(21, 3), "211");
  EXPECT_EQ(Cell(21, 1), "  Заработная плата");
  EXPECT_EQ(Cell(21, 4), "244");
  EXPECT_EQ(Cell(21, 5), "0702");
  EXPECT_EQ(Cell(21, 7), rows[0].an[4]);
  EXPECT_EQ(Cell(21, 6), "Х");  // a mark only where the scan wrote nothing
  EXPECT_EQ(Cell(22, 5), "1001");
  EXPECT_TRUE(Hidden(22));  // no amount, neither first nor last
  EXPECT_FALSE(Hidden(23));
  EXPECT_EQ(Cell(9, 1), c_.ORG_POLN);
  EXPECT_EQ(Cell(240, 3), c_.RY2);
  EXPECT_EQ(Cell(246, 1), c_.DATTEX);

  c_.GODD = 2018;  // nine months: the old layout, column 7 only
  Run(Template(21, 3, 7), rows);
  EXPECT_EQ(Cell(21, 7), rows[0].an[1]);
  EXPECT_EQ(Cell(21, 3), "");
  EXPECT_EQ(Cell(79, 3), c_.RY2);
}

// The total line of section 4 carries no codes: its four code cells get "Х", never a "0".
TEST_F(SheetoutTest, Group724TotalLineHasMarksNotCodes) {
  c_.grupa = 724;
  c_.GODD = 2026;
  auto rows = Rows(2, 4);
  for (int k = 1; k <= 3; ++k) rows[0].an[k] = std::string(15, ' ');
  rows[1].an[1] = DenFormat(211);
  rows[1].an[2] = DenFormat(111);
  rows[1].an[3] = DenFormat(702);
  Run(Template(21, 1, 3), rows);
  for (int col = 3; col <= 6; ++col) EXPECT_EQ(Cell(21, col), "Х") << col;
  EXPECT_EQ(Cell(21, 7), rows[0].an[4]);
  EXPECT_EQ(Cell(22, 3), "211");
  EXPECT_EQ(Cell(22, 4), "111");
  EXPECT_EQ(Cell(22, 5), "0702");
  EXPECT_EQ(Cell(22, 6), "");
}

TEST_F(SheetoutTest, Group300SignaturesOnlyWhereTheFormGivesThem) {
  c_.grupa = 300;
  auto rows = Rows(2, 8);
  Run(Template(8, 2, 4), rows);
  EXPECT_EQ(Cell(119, 4), c_.RY2);
  EXPECT_EQ(Cell(119, 10), c_.RY3);
  EXPECT_EQ(Cell(130, 1), c_.DATTEX);
  EXPECT_EQ(Cell(9, 11), rows[1].an[8]);
  c_.MEDIKI = 2;
  c_.GODD = 2013;  // third quarter: no signature rows given; nothing is written at row 0
  EXPECT_NO_THROW(Run(Template(8, 2, 4), rows));
  EXPECT_EQ(Cell(119, 4), "");
  EXPECT_EQ(Cell(120, 4), "");
  c_.nKvart = 4;
  Run(Template(8, 2, 4), rows);
  EXPECT_EQ(Cell(120, 4), c_.RY2);
  EXPECT_EQ(Cell(123, 10), c_.RY3);
}

TEST_F(SheetoutTest, Group768ReducedMapForHighCodes) {
  c_.grupa = 768;
  auto rows = Rows(2, 8);
  rows[0].pko2 = 449;
  rows[1].pko2 = 450;
  Run(Template(14, 2, 4), rows);
  EXPECT_EQ(Cell(14, 5), rows[0].an[2]);
  EXPECT_EQ(Cell(15, 5), "");
  EXPECT_EQ(Cell(15, 6), rows[1].an[2]);
  EXPECT_EQ(Cell(15, 8), rows[1].an[5]);
  EXPECT_EQ(Cell(15, 11), rows[1].an[8]);
  c_.GODD = 2017;
  Run(Template(14, 2, 4), rows);
  EXPECT_EQ(Cell(15, 5), rows[1].an[2]);
}

// The columns the import reads a printout back by are those the fill writes, line by line.
TEST_F(SheetoutTest, PrintedColumnsAreTheColumnsTheFillWrites) {
  const struct {
    int grupa, year, mediki;
    double kodn;
  } cases[] = {{768, 2026, 1, 449}, {768, 2026, 1, 450}, {768, 2017, 1, 450}, {768, 2026, 2, 450},
               {1, 2026, 1, 10},    {1, 2026, 2, 10},    {2, 2026, 1, 10},    {2, 2026, 2, 10}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.grupa) + " " + std::to_string(k.year) + " " + std::to_string(k.mediki));
    c_.grupa = k.grupa;
    c_.GODD = k.year;
    c_.MEDIKI = k.mediki;
    Derive(c_);
    const int start = k.grupa == 1 ? 21 : k.grupa == 2 ? 16 : 14, marker = k.grupa == 1 ? 3 : 4;
    auto rows = Rows(1, 8);
    rows[0].pko2 = k.kodn;
    Run(Template(start, 1, marker), rows);
    const std::vector<int> columns = PrintedColumns(c_, k.kodn);
    ASSERT_EQ(columns.size(), 18u);
    for (int an = 1; an <= 8; ++an) {
      if (columns[an] > 0) {
        EXPECT_EQ(Cell(start, columns[an]), rows[0].an[an]) << an;
        continue;
      }
      for (int col = 1; col <= 12; ++col) EXPECT_NE(Cell(start, col), rows[0].an[an]) << an << " in " << col;
    }
  }
  // The reduced lines of 0503768 leave N3, N4, N6 and N7 out.
  c_.grupa = 768;
  c_.GODD = 2026;
  c_.MEDIKI = 1;
  Derive(c_);
  EXPECT_EQ(PrintedColumns(c_, 450), (std::vector<int>{0, 4, 6, 0, 0, 8, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  c_.grupa = 775;
  EXPECT_TRUE(PrintedColumns(c_, 10).empty());
}

TEST_F(SheetoutTest, Group712CodesAsTextsAndEmptyLinesHidden) {
  c_.grupa = 712;
  auto rows = Rows(3, 4);
  rows[0].pko = "0801";
  rows[0].pko2Text = "x";
  rows[0].name = "07020000000000244 302110111";
  for (int k = 1; k <= 4; ++k) rows[1].an[k] = std::string(15, ' ');
  Run(Template(28, 3, 2), rows);
  EXPECT_EQ(Cell(28, 2), "0801");
  EXPECT_EQ(Cell(28, 3), "x");
  EXPECT_EQ(Cell(28, 1), rows[0].name);
  EXPECT_EQ(Cell(28, 7), rows[0].an[4]);
  EXPECT_TRUE(Hidden(29));
  EXPECT_EQ(Cell(391, 4), c_.RY2);
  EXPECT_EQ(Cell(400, 1), c_.DATTEX);
}

TEST_F(SheetoutTest, Group38SignaturesAndGroup28NameSplit) {
  c_.grupa = 38;
  auto rows = Rows(3, 9);
  Run(Template(21, 3, 4), rows);
  EXPECT_EQ(Cell(98, 3), c_.RY2);
  EXPECT_EQ(Cell(98, 10), c_.RY4);
  EXPECT_EQ(Cell(100, 3), c_.RY3);
  EXPECT_EQ(Cell(109, 1), c_.DATTEX);
  EXPECT_EQ(Cell(8, 10), c_.OKTMOkod);
  EXPECT_EQ(Cell(21, 12), "");  // no ninth column in group 38

  c_.grupa = 28;
  c_.MEDIKI = 2;
  c_.GODD = 2019;
  rows[1].name = "0701 0000000000 12345 244";
  Run(Template(21, 3, 4), rows);
  EXPECT_EQ(Cell(22, 3), "0701 0000000000 12345 244");
  EXPECT_EQ(Cell(22, 1), "Прочая закупка для обеспечения государственных(муницип.) нужд");
  EXPECT_EQ(Cell(21, 12), rows[0].an[9]);
  EXPECT_EQ(Cell(135, 3), c_.RY2);
  // An account code (expense kind at 15-17, operation code last) is named by its expense kind.
  rows[1].name = "08010810100590111 150211211";
  Run(Template(21, 3, 4), rows);
  EXPECT_EQ(Cell(22, 3), "08010810100590111 150211211");
  EXPECT_EQ(Cell(22, 1), "Фонд оплаты труда учреждений");
}

TEST_F(SheetoutTest, Group3LongBlankNamesItsExpenseLines) {
  c_.grupa = 3;
  c_.GODD = 2026;
  auto rows = Rows(180, 8);
  rows[59].name = "80608010810100590111";  // an expense line of the 180-line blank
  Run(Template(22, 180, 4), rows);
  EXPECT_EQ(Cell(22 + 59, 3), "80608010810100590111");
  EXPECT_EQ(Cell(22 + 59, 1), "Фонд оплаты труда учреждений");
}

TEST_F(SheetoutTest, Group164NamesAndSignaturesOfLongReports) {
  c_.grupa = 164;
  c_.GODD = 2019;
  auto rows = Rows(150, 5);
  rows[5].name = "12345678901234567890";
  for (int k = 1; k <= 5; ++k) rows[30].an[k] = std::string(15, ' ');
  Run(Template(10, 150, 5), rows);
  EXPECT_EQ(Cell(166, 8), c_.RY2);
  EXPECT_EQ(Cell(175, 1), c_.DATTEX);
  EXPECT_EQ(Cell(15, 2), rows[5].name);
  EXPECT_EQ(Cell(14, 2), "");  // first range: a name of another length is not printed
  EXPECT_EQ(Cell(40, 2), rows[30].name);
  EXPECT_TRUE(Hidden(40));
  EXPECT_EQ(Cell(40, 6), "");
  EXPECT_EQ(Cell(41, 9), rows[31].an[5]);
}

// 0503710 section 1 holds twelve amount columns: every one goes on paper, beside the line's own
// account number, which overwrites whatever the blank's row says.
TEST_F(SheetoutTest, Group11PrintsTwelveAmountsAndTheLinesOwnName) {
  c_.grupa = 11;
  auto rows = Rows(3, 12);
  rows[2].name = "07020000000000130 440110131";
  const std::string tpl = Template(17, 3, 3);
  {
    auto book = workbook::Workbook::Open(tpl);
    book.sheet(0).Set(19, 1, workbook::CellValue::Str("00000000000000000 000000000"));
    book.Save(tpl);
  }
  EXPECT_EQ(Run(tpl, rows).rowsLeftOut, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Cell(17 + i, 1), rows[i].name) << i;
    for (int k = 1; k <= 12; ++k) EXPECT_EQ(Cell(17 + i, 2 + k), rows[i].an[k]) << i << " N" << k;
  }
  EXPECT_EQ(Cell(17, 15), "");
}

TEST_F(SheetoutTest, PlainValueLayouts) {
  const struct {
    int group, year, start, marker, col, an, signRow, signCol;
  } cases[] = {
      {5, 2026, 20, 4, 9, 6, 130, 3},  {82, 2026, 14, 5, 8, 4, 68, 7},   {82, 2009, 14, 5, 9, 3, 0, 0},
      {6, 2026, 10, 4, 9, 6, 119, 4},  {7, 2026, 14, 4, 9, 4, 0, 0},     {76, 2026, 12, 7, 14, 3, 0, 0},
      {77, 2026, 8, 7, 7, 1, 0, 0},    {64, 2026, 9, 5, 8, 4, 73, 7},    {11, 2026, 17, 3, 14, 12, 46, 4},
      {25, 2026, 21, 6, 7, 2, 71, 2},  {762, 2026, 11, 4, 8, 5, 0, 0},   {256, 2026, 17, 3, 9, 7, 60, 5},
      {18, 2026, 16, 5, 13, 8, 0, 0},  {78, 2026, 15, 8, 14, 4, 0, 0},   {771, 2026, 12, 7, 7, 1, 0, 0},
  };
  for (const auto& k : cases) {
    c_.grupa = k.group;
    c_.GODD = k.year;
    auto rows = Rows(2, 8);
    const FillResult r = Run(Template(k.start, 2, k.marker), rows);
    EXPECT_TRUE(r.layout) << k.group;
    EXPECT_EQ(Cell(k.start + 1, k.marker), rows[1].an[1]) << k.group;
    EXPECT_EQ(Cell(k.start + 1, k.col), rows[1].an[k.an]) << k.group;
    if (k.signRow) { EXPECT_EQ(Cell(k.signRow, k.signCol), c_.RY2) << k.group; }
  }
  c_.grupa = 88;
  c_.GODD = 2010;  // group 88 from 2010 has no layout
  auto rows = Rows(1);
  EXPECT_FALSE(Run(Template(14, 1, 5), rows).layout);
  c_.grupa = 762;
  Run(Template(11, 25, 4), rows);
  EXPECT_EQ(Cell(31, 4), "Х");
  // A line printed on row 31 keeps its figures; only an empty cell there gets "Х".
  auto full = Rows(21, 8);
  full[20].an[1] = std::string(15, ' ');
  Run(Template(11, 25, 4), full);
  EXPECT_EQ(Cell(31, 4), "Х");
  EXPECT_EQ(Cell(31, 6), full[20].an[3]);
}

TEST_F(SheetoutTest, Group3And4HeadersAndColumns) {
  c_.grupa = 3;
  auto rows = Rows(3, 8);
  Run(Template(22, 3, 4), rows);
  EXPECT_EQ(Cell(10, 3), c_.ORG_POLN);
  EXPECT_EQ(Cell(11, 9), "     " + c_.OKTMOkod);
  EXPECT_EQ(Cell(187, 2), c_.RY2);
  EXPECT_EQ(Cell(188, 8), c_.RY4);
  EXPECT_EQ(Cell(24, 9), rows[2].an[6]);
  EXPECT_EQ(Cell(24, 10), "");  // columns 10 and 11 only for the expense lines

  c_.grupa = 714;
  Run(Template(28, 3, 2), rows);
  EXPECT_EQ(Cell(14, 7), c_.ORG_POLN);
  EXPECT_EQ(Cell(8, 6), c_.PERIOD);
  EXPECT_EQ(Cell(55, 4), c_.RY2);
  EXPECT_EQ(Cell(55, 12), c_.RY3);
  EXPECT_EQ(Cell(30, 2), rows[2].an[1]);
  EXPECT_EQ(Cell(30, 13), rows[2].an[12]);
}

}  // namespace
}  // namespace tamrel::sheetout
