/*
 * Checks, cell by cell, where the layout of each form group puts requisites, signatures and report
 * lines. Each test sets the shared context c_, makes rows and a template whose line rows carry the
 * text "#1" in a marker column, runs the fill and reads the finished sheet back by row and column.
 * The context carries over between runs inside one test, so a change of GODD or MEDIKI stays in
 * force until it is set again, and the cell checks read the workbook of the latest run. Expected
 * positions are literal numbers, so moving a cell in a layout has to be matched here.
 */
#include "sheetout/sheetout_fixture.h"

namespace tamrel::sheetout {
namespace {

// Amount k of line i belongs at row 21 + i, column 2 + k: the 41 lines end in row 61 and amount 8
// stands in column 10.
TEST_F(SheetoutTest, Group1Of2026FillsRequisitesSignaturesAndEveryRow) {
  c_.grupa = 1;
  c_.kstolb = 8;
  auto rows = Rows(41);
  const FillResult r = Run(Template(21, 41, 3), rows);
  EXPECT_TRUE(r.layout);
  EXPECT_EQ(r.rowsLeftOut, 0);
  EXPECT_EQ(Cell(7, 2), c_.ORG_POLN);
  EXPECT_EQ(Cell(5, 4), c_.PERIOD);
  EXPECT_EQ(Cell(5, 3), "     на");
  // This cell holds the institution's name in the years before 2011; in 2026 the name is in row 7,
  // and nothing may be left here.
  EXPECT_EQ(Cell(10, 2), "");
  EXPECT_EQ(Cell(6, 3), "");
  EXPECT_EQ(Cell(9, 10), c_.RY5);
  EXPECT_EQ(Cell(10, 10), "     " + c_.OKTMOkod);  // the apostrophe only keeps it text
  EXPECT_EQ(Cell(194, 3), c_.RY2);
  EXPECT_EQ(Cell(197, 3), c_.RY3);
  EXPECT_EQ(Cell(197, 6), c_.DATTEX);
  for (int i = 0; i < 41; ++i)
    for (int k = 1; k <= 8; ++k) ASSERT_EQ(Cell(21 + i, 2 + k), rows[i].an[k]) << i << " " << k;
}

TEST_F(SheetoutTest, Group1SignatureRowsFollowTheRowCountBefore2011) {
  c_.grupa = 1;
  // Within a case the four rows keep their distances: ry4 is ry2 + 3, ry3 is ry2 + 7, date is ry2
  // + 10. What varies is the start, which depends on both row count and year: 77 lines start the
  // block at 166 in 2010 but at 113 in 2009, where 30 lines of 2010 start it too.
  const struct {
    int year, rows, ry2, ry4, ry3, date;
  } cases[] = {{2010, 67, 123, 126, 130, 133}, {2010, 72, 155, 158, 162, 165}, {2010, 77, 166, 169, 173, 176},
               {2009, 77, 113, 116, 120, 123}, {2010, 30, 113, 116, 120, 123}, {2010, 170, 255, 258, 262, 265}};
  for (const auto& k : cases) {
    c_.GODD = k.year;
    auto rows = Rows(k.rows);
    Run(Template(21, k.rows, 3), rows);
    EXPECT_EQ(Cell(k.ry2, 3), c_.RY2) << k.rows;
    EXPECT_EQ(Cell(k.ry4, 3), c_.RY4) << k.rows;
    EXPECT_EQ(Cell(k.ry3, 3), c_.RY3) << k.rows;
    EXPECT_EQ(Cell(k.date, 1), c_.DATTEX) << k.rows;
    EXPECT_EQ(Cell(10, 2), c_.NAORG);
  }
  // The scan reaches row 254 only for the long report.
  c_.GODD = 2010;
  auto rows = Rows(170);
  // The 170 lines need rows 21 to 190, so a scan that stopped at a shorter limit would report some
  // of them as left out.
  EXPECT_EQ(Run(Template(21, 170, 3), rows).rowsLeftOut, 0);
}

TEST_F(SheetoutTest, StateOwnedGroup1KeepsColumns9And10) {
  c_.grupa = 1;
  // With MEDIKI 2 the derived mal_kaz is 1 from the fourth quarter of 2013. Amount 6 is still
  // printed in column 8, while column 9, the place of amount 7, stays empty. In the third quarter
  // of 2013 mal_kaz is 0 and amount 8 appears in column 10 again.
  c_.MEDIKI = 2;
  auto rows = Rows(12);
  Run(Template(21, 12, 3), rows);
  EXPECT_EQ(Cell(9, 8), c_.RY5);
  EXPECT_EQ(Cell(21, 8), rows[0].an[6]);
  EXPECT_EQ(Cell(21, 9), "");
  EXPECT_EQ(Cell(197, 5), c_.DATTEX);
  c_.GODD = 2013;  // third quarter of 2013: not yet
  Run(Template(21, 12, 3), rows);
  EXPECT_EQ(Cell(21, 10), rows[0].an[8]);
}

TEST_F(SheetoutTest, Group2HeadersByKindAndYear) {
  c_.grupa = 2;
  auto rows = Rows(5, 4);
  // Five lines from row 16, amount k in column 3 + k, so amount 4 of the last line is at row 20,
  // column 7.
  Run(Template(16, 5, 4), rows);
  EXPECT_EQ(Cell(5, 1), "Учреждение                     " + c_.NAORG);
  EXPECT_EQ(Cell(4, 2), c_.PERIOD);
  EXPECT_EQ(Cell(11, 7), c_.GLAVVA);
  EXPECT_EQ(Cell(7, 2), c_.ORG_POLN);
  // The date is the first day after the reported period: quarter 3 of 2026 gives 01.10.2026.
  EXPECT_EQ(Cell(4, 7), "01.10.2026");
  EXPECT_EQ(Cell(5, 7), c_.kokop);
  EXPECT_EQ(Cell(6, 7), c_.RY5);
  EXPECT_EQ(Cell(8, 7), c_.OKTMOkod);
  EXPECT_EQ(Cell(294, 2), c_.RY2);
  EXPECT_EQ(Cell(294, 7), c_.RY3);
  EXPECT_EQ(Cell(303, 1), c_.DATTEX);
  EXPECT_EQ(Cell(20, 7), rows[4].an[4]);

  c_.MEDIKI = 2;
  Run(Template(16, 5, 4), rows);
  // The state-owned form takes the short name in the cell where the other form takes the full one.
  // Its code cells also sit on other rows: GLAVVA moves from 11 to 9, RY5 from 6 to 7.
  EXPECT_EQ(Cell(7, 2), c_.NAORG);
  EXPECT_EQ(Cell(9, 7), c_.GLAVVA);
  EXPECT_EQ(Cell(7, 7), c_.RY5);
  EXPECT_EQ(Cell(310, 6), c_.RY3);
  EXPECT_EQ(Cell(321, 1), c_.DATTEX);
  EXPECT_EQ(Cell(16, 7), "");  // the state-owned form has no fourth column

  // MEDIKI has to be put back, or the 2013 run would use the state-owned form of the run before.
  c_.MEDIKI = 1;
  c_.GODD = 2013;
  Run(Template(16, 5, 4), rows);
  EXPECT_EQ(Cell(3, 2), c_.PERIOD);
  EXPECT_EQ(Cell(163, 2), c_.RY2);
  EXPECT_EQ(Cell(166, 2), c_.RY3);
  EXPECT_EQ(Cell(168, 1), c_.DATTEX);
  // In 2013 the cell that holds RY5 in the 2026 form stays empty.
  EXPECT_EQ(Cell(6, 7), "");
}

TEST_F(SheetoutTest, Group69FillsTheBlockFromItsEnd) {
  c_.grupa = 69;
  auto rows = Rows(10, 13);
  // Amounts 1 and 4 to 13 are blanked while 2 and 3 stay as Rows made them. The row must be hidden
  // all the same, so those two amounts do not count as content.
  rows[3].an[1] = rows[3].an[4] = std::string(15, ' ');
  for (int k = 4; k <= 13; ++k) rows[3].an[k] = std::string(15, ' ');
  // The 335 marked rows run from 16 to 350. Ten lines take the last ten, 341 to 350, and the 325
  // rows above them, 16 to 340, are hidden.
  Run(Template(16, 335, 4), rows);
  EXPECT_TRUE(Hidden(16));
  EXPECT_TRUE(Hidden(340));
  EXPECT_FALSE(Hidden(341));
  EXPECT_EQ(Cell(341, 1), rows[0].name);
  EXPECT_EQ(Cell(341, 4), rows[0].an[1]);
  EXPECT_EQ(Cell(341, 16), rows[0].an[13]);
  EXPECT_TRUE(Hidden(344));  // a row without amounts
  EXPECT_EQ(Cell(350, 1), rows[9].name);  // the last line keeps its name
  EXPECT_EQ(Cell(3, 1), "на " + c_.PERIOD);
  EXPECT_EQ(Cell(350, 4), rows[9].an[1]);
  EXPECT_EQ(Cell(364, 5), c_.RY2);
  EXPECT_EQ(Cell(364, 12), c_.RY3);
  EXPECT_EQ(Cell(366, 1), c_.DATTEX);
  EXPECT_EQ(Cell(2, 1), c_.NAORG);

  // No rows: rows 16-348 hidden, nothing written.
  std::vector<ReportRow> none;
  Run(Template(16, 335, 4), none);
  EXPECT_TRUE(Hidden(348));
  EXPECT_FALSE(Hidden(349));
  EXPECT_EQ(Cell(349, 4), "");
}

TEST_F(SheetoutTest, Group69In2011DeletesEmptyRows) {
  c_.grupa = 69;
  c_.GODD = 2011;
  auto rows = Rows(3, 1);
  rows[1].an[1] = std::string(15, ' ');
  // In 2011 a blank line's row is removed, not hidden: rows[2] moves up from row 18 to 17, and row
  // 18 holds neither an amount nor a leftover marker.
  Run(Template(16, 5, 4), rows);
  EXPECT_EQ(Cell(16, 4), rows[0].an[1]);
  EXPECT_EQ(Cell(17, 4), rows[2].an[1]);
  EXPECT_EQ(Cell(18, 4), "");
  EXPECT_EQ(Cell(16, 5), "");
}

TEST_F(SheetoutTest, Group737SignatureRowsByGroupAndYear) {
  auto rows = Rows(3, 7);
  // In each case glb is ryk + 3 and datt is ryk + 6. Group 737 moves the block down by 8 rows
  // between 2014 and 2015; group 747 has the same rows in 2014 and 2026.
  const struct {
    int group, year, ryk, glb, datt;
  } cases[] = {{737, 2014, 195, 198, 201}, {737, 2015, 203, 206, 209}, {747, 2014, 131, 134, 137}, {747, 2026, 131, 134, 137}};
  for (const auto& k : cases) {
    c_.grupa = k.group;
    c_.GODD = k.year;
    Run(Template(22, 3, 4), rows);
    EXPECT_EQ(Cell(k.ryk, 2), c_.RY2) << k.group << k.year;
    EXPECT_EQ(Cell(k.ryk, 9), c_.RY4);
    EXPECT_EQ(Cell(k.glb, 2), c_.RY3);
    EXPECT_EQ(Cell(k.datt, 1), c_.DATTEX);
    EXPECT_EQ(Cell(6, 3), c_.PERIOD);
    EXPECT_EQ(Cell(24, 10), rows[2].an[7]);
  }
  // These read the sheet of the loop's last case, group 747 in 2026.
  EXPECT_EQ(Cell(7, 2), c_.ORG_POLN);
  EXPECT_EQ(Cell(9, 10), "     " + c_.OKTMOkod);
  EXPECT_EQ(Cell(6, 10), "01.10.2026");
}

// Group 160 prints its header cells only: no report row, whatever the form holds; the full name
// from 2017, the column of codes from 2014.
TEST_F(SheetoutTest, Group160PrintsHeaderCellsOnly) {
  auto rows = Rows(3, 7);
  c_.grupa = 160;
  const struct {
    int year;
    std::string name;
    bool codes;
  } cases[] = {{2013, c_.NAORG, false}, {2014, c_.NAORG, true}, {2017, c_.ORG_POLN, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.year);
    c_.GODD = k.year;
    Run(Template(22, 3, 4), rows);
    EXPECT_EQ(Cell(12, 21), k.name);
    EXPECT_EQ(Cell(6, 35), c_.PERIOD);
    EXPECT_EQ(Cell(49, 38), c_.RY2);
    EXPECT_EQ(Cell(53, 44), c_.RY4);
    EXPECT_EQ(Cell(56, 42), c_.RY3);
    EXPECT_EQ(Cell(59, 1), c_.DATTEX);
    EXPECT_EQ(Cell(6, 92).empty(), !k.codes);
    EXPECT_EQ(Cell(7, 92), k.codes ? c_.kokop : "");
    EXPECT_EQ(Cell(10, 92), k.codes ? c_.RY5 : "");
    EXPECT_EQ(Cell(13, 92), k.codes ? "     " + c_.OKTMOkod : "");  // the apostrophe marks a text
    // Surviving markers prove that the rows were not scanned, since a scan clears even the markers
    // it has no line for.
    for (int r = 22; r <= 24; ++r) EXPECT_EQ(Cell(r, 4), "#1") << r;  // no row printed
  }
}

TEST_F(SheetoutTest, ScanOnlyGroupsAndTheGroupWithoutLayout) {
  c_.grupa = 772;
  auto rows = Rows(2, 2);
  // The marker column need not be next to the amounts: here it is 37, while amount 2 goes to
  // column 73. In group 79 the marker column 20 is itself the column of amount 1.
  Run(Template(12, 2, 37), rows);
  EXPECT_EQ(Cell(13, 73), rows[1].an[2]);
  c_.grupa = 79;
  Run(Template(11, 2, 20), rows);
  EXPECT_EQ(Cell(12, 21), rows[1].an[2]);
  c_.grupa = 999;
  EXPECT_FALSE(Run(Template(11, 2, 20), rows).layout);
  // Without a layout the template is left untouched, markers included.
  EXPECT_EQ(Cell(11, 20), "#1");
}

TEST_F(SheetoutTest, LinesBeyondTheMarkerRowsRepeatTheModelRowOrAreCounted) {
  c_.grupa = 737;
  auto rows = Rows(12, 7);
  auto book = workbook::Workbook::CreateNew("Лист1");
  // Ten marked rows, 22 to 31, meet twelve lines. Two rows are inserted at 32 and 33, which pushes
  // the text of row 40 to 42 and the signature from row 203 to 205.
  for (int r = 22; r < 32; ++r) {
    book.sheet(0).Set(r, 4, workbook::CellValue::Str("#1"));
    book.sheet(0).Set(r, 1, workbook::CellValue::Str("Строка бланка"));
  }
  book.sheet(0).Set(40, 1, workbook::CellValue::Str("Подписи"));
  const std::string path = root_.File("R.xlsx");
  book.Save(path);
  EXPECT_EQ(Run(path, rows).rowsLeftOut, 0);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(Cell(22 + i, 10), rows[i].an[7]) << i;
  EXPECT_EQ(Cell(32, 1), "");  // a repeated row carries nothing of the line before
  EXPECT_EQ(Cell(33, 1), "");
  EXPECT_EQ(Cell(31, 1), "Строка бланка");
  EXPECT_EQ(Cell(42, 1), "Подписи");  // the block below moved down
  EXPECT_EQ(Cell(205, 2), c_.RY2);    // written before the scan, moved with it

  // No marked row at all: nothing to repeat, the lines are counted.
  EXPECT_EQ(Run(Template(22, 0, 4), rows).rowsLeftOut, 12);

  // Marked rows left over lose their marker: it is never printed.
  auto few = Rows(10, 7);
  // Ten lines fill rows 22 to 31; the two spare marked rows, 32 and 33, end up with an empty
  // marker cell.
  EXPECT_EQ(Run(Template(22, 12, 4), few).rowsLeftOut, 0);
  EXPECT_EQ(Cell(31, 4), few[9].an[1]);
  EXPECT_EQ(Cell(32, 4), "");
  EXPECT_EQ(Cell(33, 4), "");
}

TEST_F(SheetoutTest, MarkerIsExactlyHashOneAsText) {
  c_.grupa = 79;
  auto book = workbook::Workbook::CreateNew("Лист1");
  auto& s = book.sheet(0);
  // Of the four candidates just the last is a marker: blanks around "#1" are ignored, while a
  // blank inside it, a further digit or a numeric cell disqualifies. The single line must
  // therefore skip rows 11 to 13 and land in row 14.
  s.Set(11, 20, workbook::CellValue::Str("#12"));
  s.Set(12, 20, workbook::CellValue::Num(1));
  s.Set(13, 20, workbook::CellValue::Str("# 1"));
  s.Set(14, 20, workbook::CellValue::Str("  #1 "));
  const std::string path = root_.File("M.xlsx");
  book.Save(path);
  auto rows = Rows(1, 4);
  Run(path, rows);
  EXPECT_EQ(Cell(11, 20), "#12");
  EXPECT_EQ(Cell(13, 20), "# 1");
  EXPECT_EQ(Cell(14, 20), rows[0].an[1]);
}

}  // namespace
}  // namespace tamrel::sheetout
