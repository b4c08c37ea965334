// The line layouts through the engine: a small form in memory, the rows of a file, and what
// the form holds and the run counted afterwards. One table of cases per layout family.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/formmodel.h"
#include "forms/line769.h"
#include "forms/passes.h"
#include "platform/xbase/functions.h"
#include "support/dbf_fixture.h"
#include "treasury/format/exchange_file.h"
#include "treasury/import/engine.h"
#include "treasury/import/layouts.h"

namespace tamrel::treasury::fkimport {
namespace {

// The cases below fill this struct by position, so the order of the fields is part of every brace
// list: KODN, KODSTR, NAME, KODPOKAZ, the N values, TTN2, K1. A new field belongs at the end with
// a default; put in the middle it would shift the lists that run past it, such as {20, "206", "…",
// 0, {}, "", 20600000}, where the last number is K1.
struct FormRow {
  double kodn = 0;
  // The two texts are the handles most layouts find a row by: KODSTR against the line key, NAME by
  // the code it ends with. KODSTR need not agree with KODN: the row of KODN 911 in the 737 cases
  // has "9111" here, which shows that its line is matched by KODN alone.
  std::string kodstr, name;
  double kodpokaz = 0;
  // Element k goes into column N(k+1). A list shorter than thirteen is padded with zeros by
  // MakeForm and a longer one is cut there, so {5} means N1 = 5 and N2 to N13 = 0. Figures given
  // here also show the zeroing: a column the file does not fill must not keep them, unless the
  // case says so.
  std::vector<double> n = {};  // N1.. before the load
  std::string ttn2 = "";
  double k1 = 0;               // a 0503769 total row's account, group or 88000000
};

// A cell of the form after the run: a number, or a text when `text` is given.
struct Cell {
  // Record numbers start at 1 and follow the order of Case::form, so {2, "N1", 7} looks at the
  // second FormRow whatever its KODN is. Inserting a row into a case's form moves the record
  // numbers of all cells expected after it.
  long rec;
  std::string field;
  double num = 0;
  // A null pointer, not an empty text, selects the comparison by number. {7, "NAME", 0, ""}
  // therefore still checks a text, namely that the name stayed blank, and its 0 is only there to
  // reach the fourth field.
  const char* text = nullptr;
};

// One run of the engine as data: the form before, the lines of the file, and what must hold
// afterwards. Check builds a new form for each case, so cases share no state and may be reordered
// or removed freely within their table.
struct Case {
  const char* what;
  int grupa, mediki;
  std::vector<FormRow> form;
  std::vector<FileRow> file;
  // Four bare numbers stand in a row in each case, in this order. "2, 8, 1, 0" reads as two lines
  // loaded, eight cells written, one line not loaded and none that found a row without columns for
  // its amounts. A zero that stands in the line counts as a cell, an empty field does not:
  // "1.00||3.00|" gives two.
  int loaded, cells, notLoaded, noColumns;
  // Compared whole and in order, so an extra entry fails the case as surely as one that is absent.
  // A line that is left out on purpose, such as a second 010 line of group 737, must show up
  // neither here nor in the notLoaded count.
  std::vector<std::string> list;  // the not-loaded list
  std::vector<Cell> after;
};

// One table structure serves nearly all forms here, so a case may use any layout without saying
// which columns it needs. MakeForm writes its values by position, so the order must stay the same
// in both: eight fixed columns, N1 to N13, then K1, twenty-two values a row.
table::Structure FormStructure() {
  table::Structure s{{"KODN", 'N', 5, 0},     {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 150, 0}, {"KODPOKAZ", 'N', 15, 0},
                     {"TTN1", 'N', 4, 0},     {"TTN2", 'C', 10, 0},   {"TTN3", 'N', 3, 0},   {"TTN5", 'N', 3, 0}};
  // The width matters to the engine tests. Fifteen characters with two decimals hold
  // 123456789012.34 exactly, while 12345678901234.00 needs seventeen and must be reported as not
  // fitting the column.
  for (int k = 1; k <= 13; ++k) s.push_back({"N" + std::to_string(k), 'N', 15, 2});
  s.push_back({"K1", 'N', 9, 0});
  return s;
}

// Writes the rows into a real table file and reads it back through FormModel::Load, so texts and
// numbers have passed the field types and widths before the engine sees them. The directory
// belongs to the caller's TempRoot, which each test keeps alive while it uses the form.
forms::FormModel MakeForm(const testing::TempRoot& root, const std::vector<FormRow>& rows) {
  // The counter is shared by all tests of the process and gives each table a file name of its own.
  // Several tests make two or three forms under one TempRoot; with a fixed name the later table
  // would be written over the earlier one.
  static int serial = 0;
  const std::string path = root.File("F" + std::to_string(++serial) + ".DBF");
  std::vector<testing::Row> data;
  for (const FormRow& r : rows) {
    // TTN1, TTN3 and TTN5 start at zero whatever the case says, so a value such as TTN3 = 244
    // found after the run can only have come from the load. TTN2 is the one of the four a case can
    // preset, which the case of a kept target article needs.
    testing::Row row{Value(r.kodn), Value(r.kodstr), Value(r.name), Value(r.kodpokaz),
                     Value(0.0),    Value(r.ttn2),   Value(0.0),    Value(0.0)};
    // The bound is the thirteen N columns of FormStructure and not the length of the case's list:
    // the table row needs a value for each column, and K1 pushed after this loop would land in an
    // N column if fewer were added.
    for (int k = 0; k < 13; ++k) row.push_back(Value(k < static_cast<int>(r.n.size()) ? r.n[static_cast<std::size_t>(k)] : 0.0));
    row.push_back(Value(r.k1));
    data.push_back(row);
  }
  testing::MakeDbf(path, FormStructure(), data);
  return forms::FormModel::Load(path);
}

// Amount fields, each closed by "|".
std::string Amounts(const std::vector<double>& v) {
  // Each figure gets its closing bar, the last one too: Amounts({1, 2}) gives "1.00|2.00|". The
  // parser takes a last field without a bar for a line that was cut, so joining with bars only
  // between the figures would turn every line built here into a damaged one. An empty list gives
  // an empty string.
  std::string s;
  for (double x : v) s += AmountText(x) + "|";
  return s;
}
// The number is the table block the line stands in, by which the layout decides whether to read it
// at all. The line's place in the file is left unset here, which is why the lists expected from
// such rows name no file line; tests of those messages set FileRow's line themselves.
FileRow T1(std::string text) { return FileRow{1, std::move(text)}; }
FileRow T2(std::string text) { return FileRow{2, std::move(text)}; }
FileRow T3(std::string text) { return FileRow{3, std::move(text)}; }
FileRow T4(std::string text) { return FileRow{4, std::move(text)}; }

// A 0503769 line: section, target article, expense kind | financing kind | account | KOSGU | amounts.
FileRow L769(const std::string& kvr, const std::string& kfo, const std::string& account, const std::string& kosgu,
             const std::vector<double>& n, const std::string& target = "0000000000", const std::string& section = "0702") {
  // The pieces add up to the fixed places the 0503769 layout reads: section 4, target article 10
  // and expense kind 3 characters put the first bar at 18, the financing kind puts one at 20, the
  // account at 26 and the КОСГУ at 30, so amounts start at 31. An argument of another length moves
  // all that follows and the parse refuses the line.
  return T1(section + target + kvr + "|" + kfo + "|" + account + "|" + kosgu + "|" + Amounts(n));
}
// An account row of 0503769: the 12-digit code of expense kind, financing kind, account, KOSGU.
FormRow Account(double kodn, double code) { return FormRow{kodn, "", "", code}; }

// Takes a case through the same steps as an import: find the layout, cut the lines, load them,
// then compare counts, list and cells. It does not look at the parse's count of damaged lines, so
// a refused line appears here as one that is neither loaded nor listed; the Engine tests further
// down check the refusals.
void Check(const Case& c) {
  SCOPED_TRACE(c.what);
  testing::TempRoot root("tamrel-fki");
  forms::FormModel m = MakeForm(root, c.form);
  const Layout* l = FindLayout(c.grupa, c.mediki);
  ParseResult parsed;
  // Some groups have no layout for an institution kind (3 with kind 1, 300 with kind 2). The
  // pointer is null then, nothing is parsed, and the load is still called with the null layout:
  // the test wants it to report zeros and leave the form alone. The "075" is the chapter code that
  // comes back at the front of the names.
  if (l) parsed = ParseRows(*l, c.grupa, c.file, ParseContext{c.mediki, "075"});
  // The lines are handed over from the parse result itself because the load marks them: afterwards
  // each knows its state and the row it took, which later steps such as SettleSums and some tests
  // read. Hence the parse result is not const wherever a load follows.
  const LoadResult r = LoadIntoModel(l, c.grupa, c.mediki, parsed.lines, m);
  EXPECT_EQ(r.loadedLines, c.loaded);
  EXPECT_EQ(r.loadedCells, c.cells);
  EXPECT_EQ(r.notLoaded, c.notLoaded);
  EXPECT_EQ(r.noColumns, c.noColumns);
  EXPECT_EQ(r.notLoadedList, c.list);
  // No case of these tables may hold a figure or text the form cannot store. Without this check a
  // value that was refused would be seen only if the case happened to list that very cell.
  EXPECT_TRUE(r.unwritable.empty());
  for (const Cell& cell : c.after) {
    SCOPED_TRACE("record " + std::to_string(cell.rec) + " " + cell.field);
    // Character fields of the table have a fixed width, so the text is trimmed on the right before
    // it is compared; blanks in front still count. The trace line above names record and field,
    // since the message of the comparison alone would not say which cell differs.
    if (cell.text) EXPECT_EQ(RTrim(m.Text(cell.rec, cell.field)), cell.text);
    else EXPECT_DOUBLE_EQ(m.Num(cell.rec, cell.field), cell.num);
  }
}

// Each figure equals its column number, so an amount that slips by one place cannot pass unseen:
// N11 holding 12 shows at once both that a shift happened and which way it went.
const std::vector<double> k13{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

TEST(Layout769, AccountRowsTakeTheirLinesInFileOrder) {
  // In the expected names the parts are chapter, section with target article, expense kind, and
  // the financing kind, account and КОСГУ run together. TTN1 is a number, so section 0702 reads
  // 702 there. Kind 1 insists on a target article of zeros, kind 2 on financing kind 1; the other
  // lines are listed with the reason and their own text.
  const Case cases[] = {
      {"a line of codes the form lacks goes to the first free row of its financing kind and account; its codes are written",
       69, 1,
       {FormRow{10, "205", "Расчеты по доходам", 0, {5}}, Account(0, 244420626000), Account(0, 244420626560)},
       {L769("244", "4", "20626", "226", k13)},
       1, 13, 0, 0, {},
       {{1, "N1", 0}, {2, "N1", 1}, {2, "N13", 13}, {2, "NAME", 0, "075 07020000000000 244 420626226"},
        {2, "TTN1", 702}, {2, "TTN3", 244}, {2, "TTN5", 226}, {3, "N1", 0}}},
      {"a line of a code the form has a row of goes to that row, wherever it stands", 69, 1,
       {FormRow{10, "205", "Расчеты по доходам", 0, {5}}, Account(0, 244420626000), Account(0, 244420626560)},
       {L769("244", "4", "20626", "560", k13)},
       1, 13, 0, 0, {},
       {{2, "N1", 0}, {3, "N1", 1}, {3, "N13", 13}, {3, "NAME", 0, "075 07020000000000 244 420626560"}, {3, "TTN5", 560}}},
      {"expense kind and KOSGU take no part; three lines for two rows: the third is listed", 39, 1,
       {Account(0, 119430226000), Account(0, 244430226730)},
       {L769("244", "4", "30226", "000", {1}), L769("244", "4", "30226", "730", {2}),
        L769("244", "4", "30226", "830", {3})},
       2, 2, 1, 0, {"075 07020000000000 244 430226830"},
       {{1, "N1", 1}, {2, "N1", 2}, {1, "NAME", 0, "075 07020000000000 244 430226000"}}},
      {"kind 1: a line without ten zeros in its first 30 characters is not loaded, and named", 69, 1,
       {Account(0, 244420626000)},
       {L769("244", "4", "20626", "000", {1}, "0101010101")},
       0, 0, 1, 0, {"строка файла \xC2\xAB" "07020101010101244|4|20626|000|1.00|\xC2\xBB: целевая статья не из нулей"},
       {{1, "N1", 0}}},
      {"kind 1, financing kind 2, account 20589: into a free 20581 row, the name keeps 20589", 69, 1,
       {Account(0, 180220589000), Account(0, 180220581000)},
       {L769("180", "2", "20589", "000", {7})},
       1, 1, 0, 0, {},
       {{1, "N1", 0}, {2, "N1", 7}, {2, "NAME", 0, "075 07020000000000 180 220589000"}}},
      {"kind 1 keeps the row's target article", 69, 1,
       {FormRow{0, "", "", 244420626000, {}, "1111111111"}},
       {L769("244", "4", "20626", "000", {1})},
       1, 1, 0, 0, {}, {{1, "TTN2", 0, "1111111111"}}},
      {"kind 2: financing kind 1 only, the target article written", 69, 2,
       {Account(0, 244120626000), Account(0, 244120626000)},
       {L769("244", "4", "20626", "000", {1}), L769("244", "1", "20626", "000", {2}, "0120045010")},
       1, 1, 1, 0,
       {"строка файла \xC2\xAB" "07020000000000244|4|20626|000|1.00|\xC2\xBB: не вид финансового обеспечения 1 (или код "
        "со звездочками)"},
       {{1, "N1", 2}, {1, "TTN2", 0, "0120045010"}, {2, "N1", 0}}},
      {"kind 2: ten asterisks in the head: not loaded, named", 69, 2,
       {Account(0, 244120626000)},
       {L769("244", "1", "20626", "000", {2}, "**********")},
       0, 0, 1, 0,
       {"строка файла \xC2\xAB" "0702**********244|1|20626|000|2.00|\xC2\xBB: не вид финансового обеспечения 1 (или код "
        "со звездочками)"},
       {}},
      {"fewer than thirteen amounts leave the rest 0; an empty field reads 0 and the next on", 69, 1,
       {FormRow{0, "", "", 244420626000, {9, 9, 9, 9, 9}}},
       {T1("07020000000000244|4|20626|000|1.00||3.00|")},
       1, 2, 0, 0, {},
       {{1, "N1", 1}, {1, "N2", 0}, {1, "N3", 3}, {1, "N4", 0}, {1, "N5", 0}}},
      {"an account row whose expense kind is 000 is found by its twelve digits", 69, 1,
       {Account(0, 220531000)},
       {L769("000", "2", "20531", "000", {5})},
       1, 1, 0, 0, {}, {{1, "N1", 5}}},
      {"two rows of one code in two sections: the line goes to the row of its own section, the other keeps its codes",
       69, 1,
       {FormRow{0, "", "075 07020000000000 244 420626000", 244420626000},
        FormRow{0, "", "075 08010000000000 244 420626000", 244420626000}},
       {L769("244", "4", "20626", "000", {5}, "0000000000", "0801")},
       1, 1, 0, 0, {},
       {{1, "N1", 0}, {1, "NAME", 0, "075 07020000000000 244 420626000"}, {2, "N1", 5},
        {2, "NAME", 0, "075 08010000000000 244 420626000"}}},
      {"a pair's two rows in two sections: a line of both sides goes to its own section's row, nothing undecided", 39, 1,
       {FormRow{0, "", "075 07020000000000 244 430226730", 244430226730},
        FormRow{0, "", "075 08010000000000 244 430226830", 244430226830}},
       {L769("244", "4", "30226", "730", {0, 0, 0, 5, 0, 3}, "0000000000", "0801")},
       1, 6, 0, 0, {},
       {{1, "N4", 0}, {2, "N4", 5}, {2, "N6", 3}, {2, "NAME", 0, "075 08010000000000 244 430226830"}}},
      {"a line of a section no row has takes the first row of its code", 69, 1,
       {FormRow{0, "", "075 07020000000000 244 420626000", 244420626000},
        FormRow{0, "", "075 08010000000000 244 420626000", 244420626000}},
       {L769("244", "4", "20626", "000", {5}, "0000000000", "0901")},
       1, 1, 0, 0, {}, {{1, "N1", 5}, {1, "NAME", 0, "075 09010000000000 244 420626000"}, {2, "N1", 0}}},
      {"a line for an account the form lacks is listed by its code", 69, 1,
       {FormRow{11, "20531", "Расчеты", 0}},
       {L769("130", "2", "20531", "000", {5})},
       0, 0, 1, 0, {"075 07020000000000 130 220531000"}, {}},
  };
  // The trace set inside Check carries the case's sentence, so a failure names the case although
  // they all run in one test. Expectations there do not stop the run, and the cases after a failed
  // one are still checked.
  for (const Case& c : cases) Check(c);
}

// The year-end file carries the debt a year ago (N11-N13) on its account, group and grand
// total lines, which no recalculation rebuilds: they come back into the total rows by K1.
TEST(Layout769, TheTotalLinesGoToTheTotalRowsByK1) {
  // Seventeen stars stand for section, target article and expense kind together, 4 + 10 + 3
  // characters. With that length the bars of a total line fall on the same places as in a detail
  // line, 18, 20, 26 and 30, and both can be cut by one layout.
  const std::string stars(17, '*');
  auto total = [&stars](const std::string& act, const std::string& acc, const std::string& kosgu, std::vector<double> n) {
    return T1(stars + "|" + act + "|" + acc + "|" + kosgu + "|" + Amounts(n));
  };
  // Three total rows, told apart by K1 alone: 20626 for the account, 20600000 for its group,
  // 88000000 for the whole report. The line of account 20600 finds the second because 20600 with
  // three zeros is 20600000; the line of "*****" goes to the last. The account row between them
  // belongs to the detail line.
  const std::vector<FormRow> form{
      {20, "206", "Расчеты по выданным авансам", 0, {}, "", 20600000},
      {21, "20626", "Расчеты по авансам", 0, {}, "", 20626},
      Account(0, 244420626000),
      {90, "900", "Итого", 0, {}, "", 88000000},
  };
  // The first case has four lines of thirteen figures, hence 52 cells. TTN5 staying 0 in the last
  // row shows that a total line brings only amounts: unlike a detail line, it must not write its
  // codes or a name into the row it takes. In the last case a free account row of the same account
  // is there, and still must not be used.
  const Case cases[] = {
      {"account, group and grand total lines each into their total row, names and codes kept", 69, 1, form,
       {L769("244", "4", "20626", "000", k13), total("4", "20626", "000", k13), total("4", "20600", "000", k13),
        total("*", "*****", "***", k13)},
       4, 52, 0, 0, {},
       {{1, "N11", 11}, {1, "N13", 13}, {2, "N11", 11}, {3, "N11", 11}, {4, "N11", 11}, {4, "N1", 1},
        {2, "NAME", 0, "Расчеты по авансам"}, {4, "TTN5", 0}}},
      {"the same for a state-owned institution", 39, 2, form, {total("*", "*****", "***", {1, 2})},
       1, 2, 0, 0, {}, {{4, "N2", 2}}},
      {"a total line never goes to an account row; one without its total row is listed", 69, 1,
       {Account(0, 244420626000)}, {total("4", "20626", "000", {5})},
       0, 0, 1, 0, {"итого 20626"}, {{1, "N1", 0}}},
  };
  for (const Case& c : cases) Check(c);
}

// The year-end file has no line for the totals of 401.40 and 401.60 (the export leaves them
// out): their debt a year ago, entered on the account total and rebuilt by nothing, stays as
// it was and the message says so; the other columns are zeroed as always. A total the file
// carries takes the file's figures; one it lacks is named even when it held nothing.
TEST(Layout769, AnAccountTotalWithoutItsLineKeepsTheDebtAYearAgo) {
  const std::string stars(17, '*');
  const struct {
    const char* what;
    // The three cases differ in what N11 to N13 held and in whether the file has the total. With
    // 45000 and 7 held and no line, both survive and the message lists the two that are not zero.
    // With the line, 11, 12 and 13 replace them. With only N1 held, the message says that the
    // total is recalculated.
    std::vector<double> before;     // N1..N13 of the 40140 total
    bool fileHasTotal;
    std::vector<double> n11to13;    // after the load
    const char* said;               // the entry naming the row, "" none
  } cases[] = {
      {"kept and named", {5, 0, 0, 0, 0, 0, 0, 5, 0, 0, 45000, 0, 7}, false, {45000, 0, 7},
       "40140: в файле нет строки итога, остаток прошлого года оставлен как был (N11 45000.00, N13 7.00)"},
      {"the file's line holds", {5, 0, 0, 0, 0, 0, 0, 5, 0, 0, 45000, 0, 7}, true, {11, 12, 13}, ""},
      {"nothing to keep (a report of the year's first periods): no word of a debt a year ago", {5}, false, {0, 0, 0},
       "40140: в файле нет строки итога, итог пересчитывается из строк формы"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempRoot root("tamrel-fki");
    // K1 = 40140 makes the first row the account's total; the second is the account row its detail
    // line needs. That line is in the file in all three cases, so what changes between them is the
    // total line alone.
    forms::FormModel m = MakeForm(root, {{10, "40140", "Доходы будущих периодов", 0, c.before, "", 40140},
                                         Account(0, 440140000)});
    std::vector<FileRow> file{L769("000", "4", "40140", "000", k13)};
    if (c.fileHasTotal) file.push_back(T1(stars + "|4|40140|000|" + Amounts(k13)));
    ParseResult parsed = ParseRows(*FindLayout(39, 1), 39, file, ParseContext{1, "075"});
    const LoadResult r = LoadIntoModel(FindLayout(39, 1), 39, 1, parsed.lines, m);
    // N1 shows that the exception is confined to N11 to N13: without a total line the 5 held
    // before is zeroed like any other figure, with it the file's 1 stands there.
    EXPECT_DOUBLE_EQ(m.N(1, 1), c.fileHasTotal ? 1 : 0);
    // The expected list starts at N11, so N11 is element 0 and N13 element 2.
    for (int k = 11; k <= 13; ++k) EXPECT_DOUBLE_EQ(m.N(1, k), c.n11to13[static_cast<std::size_t>(k - 11)]) << "N" << k;
    int kept = 0, named = 0;
    // Two counts in one pass: entries that speak of an absent total line at all, and entries equal
    // to the full expected text. Asking that both be the same, and be 1 or 0, proves that exactly
    // one such message came and that it is worded as expected; a second one with other figures
    // would raise only the first count.
    for (const std::string& s : r.notCarried) kept += s.find("нет строки итога") != std::string::npos, named += s == c.said;
    EXPECT_EQ(kept, *c.said ? 1 : 0) << ::testing::PrintToString(r.notCarried);
    EXPECT_EQ(named, kept) << ::testing::PrintToString(r.notCarried);
  }
}

// The export writes the balance lines of 401.40 and 401.60 alone (КОСГУ 000 recoded to the one
// the treasury expects), their turnovers summed in; the recalculation rebuilds a balance row's
// turnovers from its turnover rows (names equal but for the КОСГУ). So the line's turnovers go
// into the turnover row too, the one of the line's КОСГУ first, and the round trip keeps them.
TEST(Layout769, ABalanceLineAloneFillsItsTurnoverRowToo) {
  // Unlike L769 this helper lets the case choose the table block, because the lines of 401.40 and
  // 401.60 stand in blocks 3 and 4, and its default section is zeros. The lengths are the same, so
  // the bars fall on the same places.
  auto line = [](int table, const std::string& kvr, const std::string& kfo, const std::string& account,
                 const std::string& kosgu, const std::vector<double>& n, const std::string& section = "0000") {
    return FileRow{table, section + "0000000000" + kvr + "|" + kfo + "|" + account + "|" + kosgu + "|" + Amounts(n)};
  };
  auto row = [](const std::string& name, double code) { return FormRow{0, "", name, code}; };
  // The figures balance: 30000 in N1 plus 225000 in N4 less 180000 in N6 is 75000 in N8. In the
  // cases N1 and N8 must stay in the balance row, while N4 and N6 must also appear in the turnover
  // row, where N1 and N8 remain 0.
  const std::vector<double> balance{30000, 0, 0, 225000, 0, 180000, 0, 75000};
  // With several turnover rows the line's one sum cannot be divided. Rows 151 and 152 that held
  // 100000 + 125000 in N4 and 80000 + 100000 in N6 add up to the line's 225000 and 180000 and keep
  // their split. If they held nothing, the row of the line's КОСГУ takes the whole sum, the other
  // gets 0, and both are named.
  const struct {
    const char* what;
    int grupa;
    std::vector<FormRow> form;
    std::vector<FileRow> file;
    std::vector<Cell> after;
    std::vector<std::string> said;  // entries of the not-returned list that speak of turnovers
  } cases[] = {
      {"401.40 of kind (5): КОСГУ 152, expense kind 150 for 000", 39,
       {row("075 00000000000000 000 540140000", 540140000), row("075 00000000000000 000 540140152", 540140152)},
       {line(3, "150", "5", "40140", "152", balance)},
       {{1, "N1", 30000}, {1, "N4", 225000}, {1, "N6", 180000}, {1, "N8", 75000}, {2, "N1", 0}, {2, "N4", 225000},
        {2, "N6", 180000}, {2, "N8", 0}, {1, "TTN5", 0}, {1, "NAME", 0, "075 00000000000000 000 540140000"}},
       {}},
      {"401.60 of kind (4): each balance line into its own turnover row by its КОСГУ", 39,
       {row("075 07020000000000 111 440160000", 111440160000), row("075 07020000000000 111 440160211", 111440160211),
        row("075 07020000000000 119 440160000", 119440160000), row("075 07020000000000 119 440160213", 119440160213)},
       {line(4, "111", "4", "40160", "211", {1, 0, 0, 4, 5, 6, 7, 8}, "0702"),
        line(4, "119", "4", "40160", "213", {10, 0, 0, 40, 50, 60, 70, 80}, "0702")},
       {{2, "N4", 4}, {2, "N7", 7}, {2, "N1", 0}, {2, "N8", 0}, {4, "N4", 40}, {4, "N7", 70}, {3, "N1", 10}, {3, "N8", 80}},
       {}},
      {"two turnover rows: the one of the line's КОСГУ takes the sum, the other is named", 39,
       {row("075 00000000000000 000 540140000", 540140000), row("075 00000000000000 000 540140151", 540140151),
        row("075 00000000000000 000 540140152", 540140152)},
       {line(3, "150", "5", "40140", "152", balance)},
       {{2, "N4", 0}, {3, "N4", 225000}, {3, "N6", 180000}},
       {"075 00000000000000 000 540140152: обороты счета в файле переданы одной суммой, в эту строку записана сумма всех строк "
        "оборотов счета",
        "075 00000000000000 000 540140151: обороты счета в файле переданы одной суммой, записаны в строку "
        "075 00000000000000 000 540140152"}},
      {"two turnover rows whose figures sum to the line's keep their split", 39,
       {row("075 00000000000000 000 540140000", 540140000),
        FormRow{0, "", "075 00000000000000 000 540140151", 540140151, {0, 0, 0, 100000, 0, 80000}},
        FormRow{0, "", "075 00000000000000 000 540140152", 540140152, {0, 0, 0, 125000, 0, 100000}}},
       {line(3, "150", "5", "40140", "152", balance)},
       {{2, "N4", 100000}, {2, "N6", 80000}, {3, "N4", 125000}, {3, "N6", 100000}, {1, "N4", 225000}},
       {}},
      {"a second balance row of one name (added below the first): the turnover row keeps the first's", 39,
       {row("075 00000000000000 000 440140000", 440140000), row("075 00000000000000 000 440140000", 440140000),
        row("075 00000000000000 000 440140131", 440140131)},
       {line(3, "130", "4", "40140", "131", balance), line(3, "130", "4", "40140", "131", {1020, 0, 0, 0, 0, 0, 0, 1020})},
       {{1, "N1", 30000}, {2, "N1", 1020}, {3, "N4", 225000}, {3, "N6", 180000}},
       {}},
      {"the same with turnovers of its own: named", 39,
       {row("075 00000000000000 000 440140000", 440140000), row("075 00000000000000 000 440140000", 440140000),
        row("075 00000000000000 000 440140131", 440140131)},
       {line(3, "130", "4", "40140", "131", balance), line(3, "130", "4", "40140", "131", {1020, 0, 0, 5})},
       {{3, "N4", 225000}},
       {"075 00000000000000 000 440140000 (запись 2): обороты строки файла (N4 5.00) не записаны: строки оборотов "
        "счета уже взяли обороты строки выше"}},
      {"the second balance row's line alone (the first has none): its turnovers stay its own, the turnover row keeps 0", 39,
       {row("075 00000000000000 000 440140000", 440140000),
        FormRow{0, "", "075 00000000000000 000 440140000", 440140000, {1020, 0, 0, 5, 0, 3, 0, 1022}},
        row("075 00000000000000 000 440140131", 440140131)},
       {line(3, "130", "4", "40140", "131", {1020, 0, 0, 5, 0, 3, 0, 1022})},
       {{2, "N4", 5}, {2, "N6", 3}, {3, "N4", 0}, {3, "N6", 0}},
       {"075 00000000000000 000 440140131: обороты счета в файле не передаются",
        "075 00000000000000 000 440140000 (запись 1): обороты и остаток на конец пересчитываются без строк, не переданных в файле",
        "075 00000000000000 000 440140000 (запись 2): обороты и остаток на конец пересчитываются без строк, не переданных в файле"}},
      {"one line for two balance rows of one name in an emptied form: the first takes it, its turnover row is named", 39,
       {row("075 00000000000000 000 440140000", 440140000), row("075 00000000000000 000 440140000", 440140000),
        row("075 00000000000000 000 440140131", 440140131)},
       {line(3, "130", "4", "40140", "131", {1020, 0, 0, 5, 0, 3, 0, 1022})},
       {{1, "N4", 5}, {3, "N4", 5}, {3, "N6", 3}, {2, "N4", 0}},
       {"075 00000000000000 000 440140131: записаны обороты строки файла, взятой в строку 075 00000000000000 000 440140000 "
        "(запись 1) по порядку строк: какая строка файла из какой строки формы, не определить"}},
      {"a turnover row the file carries itself keeps its own line", 69,
       {row("075 07020000000000 244 430226000", 244430226000), row("075 07020000000000 244 430226226", 244430226226)},
       {line(1, "244", "4", "30226", "000", {1, 0, 0, 4, 5, 6, 7, 8}, "0702"),
        line(1, "244", "4", "30226", "226", {0, 0, 0, 3, 0, 2, 0, 0}, "0702")},
       {{1, "N4", 4}, {2, "N4", 3}, {2, "N6", 2}, {2, "N5", 0}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempRoot root("tamrel-fki");
    forms::FormModel m = MakeForm(root, c.form);
    ParseResult parsed = ParseRows(*FindLayout(c.grupa, 1), c.grupa, c.file, ParseContext{1, "075"});
    const LoadResult r = LoadIntoModel(FindLayout(c.grupa, 1), c.grupa, 1, parsed.lines, m);
    // Every line of these files must be loaded, whichever case it is: copying turnovers into a
    // second row must neither use up a row another line needs nor count as a line of its own.
    EXPECT_EQ(r.loadedLines, static_cast<int>(c.file.size()));
    EXPECT_TRUE(r.unwritable.empty());
    for (const Cell& cell : c.after) {
      SCOPED_TRACE("record " + std::to_string(cell.rec) + " " + cell.field);
      if (cell.text) EXPECT_EQ(RTrim(m.Text(cell.rec, cell.field)), cell.text);
      else EXPECT_DOUBLE_EQ(m.Num(cell.rec, cell.field), cell.num);
    }
    // The list of what was not carried holds messages of other kinds as well, for instance of
    // replaced codes or absent fields. Only those that speak of turnovers are compared, but these
    // in full and in order, so an unexpected one fails the case.
    std::vector<std::string> said;
    for (const std::string& s : r.notCarried)
      if (s.find("обороты") != std::string::npos) said.push_back(s);
    EXPECT_EQ(said, c.said);
  }
}

// A line goes to a free row of its financing kind and account whatever that row's КОСГУ: the
// row then carries the line's codes, and the message says which row took which codes. A line
// that finds its own row says nothing.
TEST(Layout769, ARowThatTakesALineOfOtherCodesIsNamed) {
  // Neither row has КОСГУ 226. The line of 226 comes first and takes record 1, whose 730 nobody in
  // the file claims; the line of 000 then finds record 2, the row of its own code. Name and TTN5
  // of record 1 must both follow the line, since they state the same code.
  testing::TempRoot root("tamrel-fki");
  forms::FormModel m = MakeForm(root, {{0, "", "075 07020000000000 244 430226730", 244430226730},
                                       {0, "", "075 07020000000000 244 430226000", 244430226000}});
  std::vector<FileRow> file{L769("244", "4", "30226", "226", {5}), L769("244", "4", "30226", "000", {7})};
  // The message quotes the file line, so the rows get numbers here, starting at 11. Beginning
  // above 1 keeps a file line from being mistaken for a record number or for the index in the
  // vector when a text is wrong.
  for (std::size_t i = 0; i < file.size(); ++i) file[i].line = 11 + static_cast<int>(i);
  ParseResult parsed = ParseRows(*FindLayout(69, 1), 69, file, ParseContext{1, "075"});
  const LoadResult r = LoadIntoModel(FindLayout(69, 1), 69, 1, parsed.lines, m);
  EXPECT_EQ(r.loadedLines, 2);
  EXPECT_EQ(RTrim(m.Text(1, "NAME")), "075 07020000000000 244 430226226");
  EXPECT_DOUBLE_EQ(m.Num(1, "TTN5"), 226);
  std::vector<std::string> said;
  for (const std::string& s : r.notCarried)
    if (s.find("ее коды заменены") != std::string::npos) said.push_back(s);
  // The comparison is with a list of one entry: the second line took the row of its own code, and
  // a message about it would make the list two long.
  EXPECT_EQ(said, std::vector<std::string>{"\xC2\xAB" "075 07020000000000 244 430226730\xC2\xBB: строка формы заняла строка "
                                           "файла 11 с другими кодами, ее коды заменены: \xC2\xAB" "075 07020000000000 244 430226226\xC2\xBB"});
}

// From the annual report of 2019 the export writes a row of КОСГУ 830 (660) with the code 730
// (560): a pair comes out as two lines of one code, in the order of the form. Each goes back to
// its own row by what tells them apart, the increase (N4, N5) or the decrease (N6, N7) of the
// debt, whichever row stands first and whichever holds no figure; a line the figures do not
// tell goes to the one row of the pair left, else it is not loaded and named, and the rows it
// may be meant for are not said to be missing from the file.
TEST(Layout769, ARowPairOfTheExportComesBackByItsColumns) {
  // Figures by what they tell: inc has only N4 and points to the 730 row, dec has only N6 and
  // points to the 830 row, both has each of them and points to neither. The balance figures agree
  // with them: 90000 + 450000 - 427500 = 112500.
  const std::vector<double> b{90000, 0, 0, 450000, 0, 427500, 0, 112500}, inc{0, 0, 0, 450000}, dec{0, 0, 0, 0, 0, 427500},
      both{0, 0, 0, 450000, 0, 427500};
  // The rows as the export read them: each with the figures of its line (none: no line).
  const FormRow balance{0, "", "075 07020000000000 244 430226000", 244430226000, b},
      up{0, "", "075 07020000000000 244 430226730", 244430226730, inc},
      down{0, "", "075 07020000000000 244 430226830", 244430226830, dec},
      upEmpty{0, "", "075 07020000000000 244 430226730", 244430226730},
      downEmpty{0, "", "075 07020000000000 244 430226830", 244430226830},
      upBoth{0, "", "075 07020000000000 244 430226730", 244430226730, both};
  // Lines of both rows are built with КОСГУ 730 on purpose, as that is the code the export gives
  // them; a line written 830 would find its row by code and the cases would test nothing.
  auto l730 = [](const std::vector<double>& n) { return L769("244", "4", "30226", "730", n); };
  const char* const undecidedSaid =
      "строка 12 файла (075 07020000000000 244 430226730): кодом КОСГУ 730 выгрузка пишет и строку 730, и строку 830 "
      "формы, а в строке есть и увеличение, и уменьшение задолженности: не определить, в какую из них ее записать";
  // Order of the evidence the cases pin down: when the file has as many 730 lines as the form has
  // rows written so, the place decides, even against the figures. With fewer lines the row that
  // held the same figures is sought, then the side that is filled. A line with both sides and two
  // free rows left is not loaded at all.
  const struct {
    const char* what;
    int grupa;
    std::vector<FormRow> form;
    std::vector<FileRow> file;
    int loaded, notLoaded;
    std::vector<std::string> list;
    std::vector<Cell> after;
    std::vector<std::string> changed;  // ChangedAfterLoad against the form before
  } cases[] = {
      {"730 before 830", 39, {balance, up, down}, {L769("244", "4", "30226", "000", b), l730(inc), l730(dec)}, 3, 0, {},
       {{2, "N4", 450000}, {2, "N6", 0}, {3, "N4", 0}, {3, "N6", 427500}, {3, "NAME", 0, "075 07020000000000 244 430226830"}},
       {}},
      {"830 before 730 (the form editor's order)", 39, {balance, down, up},
       {L769("244", "4", "30226", "000", b), l730(dec), l730(inc)}, 3, 0, {},
       {{2, "N6", 427500}, {2, "N4", 0}, {3, "N4", 450000}, {3, "N6", 0}, {2, "NAME", 0, "075 07020000000000 244 430226830"},
        {2, "TTN5", 0}},
       {}},
      {"a 730 row of no figure: the 830 line stays in its row", 39, {balance, upEmpty, down},
       {L769("244", "4", "30226", "000", b), l730(dec)}, 2, 0, {}, {{2, "N6", 0}, {3, "N6", 427500}}, {}},
      {"an 830 row of no figure, standing first", 39, {balance, downEmpty, up},
       {L769("244", "4", "30226", "000", b), l730(inc)}, 2, 0, {}, {{2, "N4", 0}, {3, "N4", 450000}}, {}},
      {"the same pair of the debtor part: 560 and 660", 69,
       {{0, "", "075 07020000000000 244 420626660", 244420626660, dec},
        {0, "", "075 07020000000000 244 420626560", 244420626560, inc}},
       {L769("244", "4", "20626", "560", dec), L769("244", "4", "20626", "560", inc)}, 2, 0, {},
       {{1, "N6", 427500}, {2, "N4", 450000}}, {}},
      {"a line the figures do not tell, beside one they do, in the form's order", 39, {balance, down, upBoth},
       {l730(dec), l730(both)}, 2, 0, {}, {{2, "N6", 427500}, {3, "N4", 450000}, {3, "N6", 427500}}, {}},
      // As many lines as rows written with their code: the place tells, whatever the figures.
      {"the same lines out of the form's order: each to the row of its place", 39, {balance, down, upBoth},
       {l730(both), l730(dec)}, 2, 0, {}, {{2, "N4", 450000}, {2, "N6", 427500}, {3, "N4", 0}, {3, "N6", 427500}}, {}},
      {"a line the figures do not tell and two rows free: not loaded, named", 39, {balance, down, upBoth},
       {L769("244", "4", "30226", "000", b), l730({0, 0, 0, 1, 0, 2})}, 1, 1, {undecidedSaid}, {{2, "N6", 0}, {3, "N4", 0}},
       {"075 07020000000000 244 430226830: N6 427500.00 -> 0.00 (строка файла с кодом этой строки не загружена)",
        "075 07020000000000 244 430226730: N4 450000.00 -> 0.00 (строка файла с кодом этой строки не загружена); "
        "N6 427500.00 -> 0.00 (строка файла с кодом этой строки не загружена)"}},
      // The form as it was tells which row a line of the file was written from.
      {"a line whose figures are one row's goes back to that row", 39, {balance, down, upBoth},
       {L769("244", "4", "30226", "000", b), l730(both)}, 2, 0, {}, {{2, "N6", 0}, {3, "N4", 450000}, {3, "N6", 427500}},
       {"075 07020000000000 244 430226830: N6 427500.00 -> 0.00 (в файле нет значения)"}},
      // The program's own file: as many 730 lines as rows written 730, each from the row of its place.
      {"a decrease typed into the 730 row", 39,
       {balance, {0, "", "075 07020000000000 244 430226730", 244430226730, {0, 0, 0, 0, 0, 7}}, down},
       {L769("244", "4", "30226", "000", b), l730({0, 0, 0, 0, 0, 7}), l730(dec)}, 3, 0, {},
       {{2, "N4", 0}, {2, "N6", 7}, {3, "N6", 427500}}, {}},
      {"an increase typed into the 830 row", 39,
       {balance, up, {0, "", "075 07020000000000 244 430226830", 244430226830, {0, 0, 0, 1000}}},
       {L769("244", "4", "30226", "000", b), l730(inc), l730({0, 0, 0, 1000})}, 3, 0, {},
       {{2, "N4", 450000}, {3, "N4", 1000}, {3, "N6", 0}}, {}},
      {"both sides in both rows, the 830 row first", 39,
       {balance, {0, "", "075 07020000000000 244 430226830", 244430226830, {0, 0, 0, 5, 0, 6}}, upBoth},
       {L769("244", "4", "30226", "000", b), l730({0, 0, 0, 5, 0, 6}), l730(both)}, 3, 0, {},
       {{2, "N4", 5}, {2, "N6", 6}, {3, "N4", 450000}, {3, "N6", 427500}}, {}},
      {"a line added at the 730 row with a decrease (DOBAVIT3)", 39,
       {balance, up, {0, "", "075 07020000000000 244 430226730", 244430226730, {0, 0, 0, 0, 0, 1000}}, down},
       {L769("244", "4", "30226", "000", b), l730(inc), l730({0, 0, 0, 0, 0, 1000}), l730(dec)}, 4, 0, {},
       {{2, "N4", 450000}, {3, "N6", 1000}, {4, "N6", 427500}}, {}},
      // The export writes a row's codes from its name: a КОСГУ typed there is the row's code.
      {"a КОСГУ typed into the name, the code left as it was", 39,
       {{0, "", "07507020000000000244430226734", 244430226730, inc}, down},
       {L769("244", "4", "30226", "734", inc), l730(dec)}, 2, 0, {}, {{1, "N4", 450000}, {2, "N6", 427500}}, {}},
      {"a line given twice leaves the 830 row to its own line", 39, {balance, down, up},
       {l730(dec), l730(inc), l730(inc)}, 2, 1,
       {"075 07020000000000 244 430226730 (строка 13 файла; ее строку формы заняла строка 12 файла)"},
       {{1, "N4", 0}, {2, "N6", 427500}, {3, "N4", 450000}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempRoot root("tamrel-fki");
    forms::FormModel m = MakeForm(root, c.form);
    // The copy must be made before the load, which writes into m. It is what ChangedAfterLoad
    // compares with to say which figures were lost, and it holds the figures the rows had when the
    // file was written.
    const forms::FormModel before = m;
    std::vector<FileRow> file = c.file;
    for (std::size_t i = 0; i < file.size(); ++i) file[i].line = 11 + static_cast<int>(i);
    ParseResult parsed = ParseRows(*FindLayout(c.grupa, 1), c.grupa, file, ParseContext{1, "075"});
    // Stops the case if a line was refused by the parse: counts and cells after a shortened list
    // would fail too, but would hide the real reason.
    ASSERT_EQ(parsed.damaged, 0) << ::testing::PrintToString(parsed.damagedList);
    const LoadResult r = LoadIntoModel(FindLayout(c.grupa, 1), c.grupa, 1, parsed.lines, m);
    EXPECT_EQ(r.loadedLines, c.loaded);
    EXPECT_EQ(r.notLoaded, c.notLoaded);
    EXPECT_EQ(r.notLoadedList, c.list);
    for (const Cell& cell : c.after) {
      SCOPED_TRACE("record " + std::to_string(cell.rec) + " " + cell.field);
      if (cell.text) EXPECT_EQ(RTrim(m.Text(cell.rec, cell.field)), cell.text);
      else EXPECT_DOUBLE_EQ(m.Num(cell.rec, cell.field), cell.num);
    }
    // A row of КОСГУ 830 that takes a line written 730 keeps its own code, as the pair is expected
    // to come back that way. So none of these cases may report replaced codes, unlike a line that
    // took a strange row.
    for (const std::string& said : r.notCarried) EXPECT_EQ(said.find("ее коды заменены"), std::string::npos) << said;
    std::vector<std::string> changed;
    // Several cases leave the balance row without a line, so its figures are zeroed and would be
    // reported each time. These entries are left aside here by the row's code, which lets the
    // expected lists speak of the pair alone.
    for (const std::string& said : ChangedAfterLoad(r, before, m, c.grupa, 1))
      if (said.find("430226000") == std::string::npos) changed.push_back(said);
    EXPECT_EQ(changed, c.changed);
  }
}

// An emptied form whose 660 rows of one section stand beside a copy of one given another section
// (DOBAVIT3, the section typed): the file's two 560 lines of the first section, both increases,
// outnumber its one 560 row; the second takes a 660 row of its own section, never the other
// section's copy, and the guess is said of each row that took a line.
TEST(Layout769, ALineOfAPairStaysInItsSectionWhenItsSideIsTaken) {
  // Records 2 and 4 are the 660 rows of section 0702, record 3 is the copy in section 1003. Having
  // the copy stand between the two matters: a search that took the next 660 row in order without
  // looking at the section could reach record 3.
  testing::TempRoot root("tamrel-fki");
  forms::FormModel m = MakeForm(root, {{0, "20531560", "075 07020000000000 130 220531560", 130220531560},
                                       {0, "20531660", "075 07020000000000 130 220531660", 130220531660},
                                       {0, "20531660", "075 10030000000000 130 220531660", 130220531660},
                                       {0, "20531660", "075 07020000000000 130 220531660", 130220531660}});
  // Both lines have their figure in N4, the side of the 560 row, so the figures ask for the same
  // row twice. The first gets record 1; for the second, with -22319.69, only rows of the other
  // side are left in its section.
  std::vector<FileRow> file{L769("130", "2", "20531", "560", {0, 0, -45822.46, 325461.47}),
                            L769("130", "2", "20531", "560", {0, 0, 0, -22319.69})};
  for (std::size_t i = 0; i < file.size(); ++i) file[i].line = 11 + static_cast<int>(i);
  ParseResult parsed = ParseRows(*FindLayout(69, 1), 69, file, ParseContext{1, "075"});
  const LoadResult r = LoadIntoModel(FindLayout(69, 1), 69, 1, parsed.lines, m);
  EXPECT_EQ(r.loadedLines, 2);
  EXPECT_EQ(r.notLoaded, 0) << ::testing::PrintToString(r.notLoadedList);
  EXPECT_DOUBLE_EQ(m.Num(1, "N4"), 325461.47);
  EXPECT_DOUBLE_EQ(m.Num(3, "N4"), 0);
  EXPECT_EQ(RTrim(m.Text(3, "NAME")), "075 10030000000000 130 220531660");
  // The test does not fix which of the two 660 rows is used. One must hold the figure and the
  // other 0, and the sum is the same either way; what is fixed is that record 3 keeps both its
  // zero and its name.
  EXPECT_DOUBLE_EQ(m.Num(2, "N4") + m.Num(4, "N4"), -22319.69);
  int guessed = 0;
  for (const std::string& text : r.notCarried) guessed += text.find("не определить") != std::string::npos;
  // Two messages, one for each line loaded: since the pair was matched by a guess, the row of the
  // first line is as uncertain as that of the second.
  EXPECT_EQ(guessed, 2) << ::testing::PrintToString(r.notCarried);
}

// A file that writes 660 as 660 (the demo's for institution 3, whose 560 row carries КОСГУ 564):
// the 660 line keeps its own row though the 560 line comes first and has no row of its code; the
// 560 line takes the free row of its account, which is said.
TEST(Layout769, ALineWithoutARowOfItsCodeTakesNoRowAnotherLineNames) {
  testing::TempRoot root("tamrel-fki");
  forms::FormModel m = MakeForm(root, {{0, "20626000", "075 07020000000000 244 420626000", 244420626000},
                                       {0, "20626560", "075 07020000000000 244 420626564", 244420626564},
                                       {0, "20626660", "075 07020000000000 244 420626660", 244420626660}});
  // Here the file has a 660 line of its own, so 560 and 660 are not a pair written with one code.
  // The 560 line finds no row of 560, only 564 and 660 being there besides the balance; it must
  // take 564 and leave 660 to the line that names it, although that line comes later.
  std::vector<FileRow> file{L769("244", "4", "20626", "000", {12500, 0, 0, 62500, 0, 60000, 0, 15000}),
                            L769("244", "4", "20626", "560", {0, 0, 0, 62500}),
                            L769("244", "4", "20626", "660", {0, 0, 0, 0, 0, 60000})};
  for (std::size_t i = 0; i < file.size(); ++i) file[i].line = 11 + static_cast<int>(i);
  ParseResult parsed = ParseRows(*FindLayout(69, 1), 69, file, ParseContext{1, "075"});
  const LoadResult r = LoadIntoModel(FindLayout(69, 1), 69, 1, parsed.lines, m);
  EXPECT_EQ(r.loadedLines, 3);
  EXPECT_EQ(r.notLoaded, 0) << ::testing::PrintToString(r.notLoadedList);
  EXPECT_DOUBLE_EQ(m.Num(2, "N4"), 62500);
  EXPECT_DOUBLE_EQ(m.Num(3, "N4"), 0);
  EXPECT_DOUBLE_EQ(m.Num(3, "N6"), 60000);
  // Record 2 began as 564 and now has the line's 560 in its name. The checks below ask the same of
  // TTN5 and KODPOKAZ, and that record 3, which met a line of its own code, kept 660.
  EXPECT_EQ(RTrim(m.Text(2, "NAME")), "075 07020000000000 244 420626560");
  // The code follows the КОСГУ the name and TTN5 took: one code, not two that disagree.
  EXPECT_DOUBLE_EQ(m.Num(2, "TTN5"), 560);
  EXPECT_DOUBLE_EQ(m.Num(2, "KODPOKAZ"), 244420626560.0);
  EXPECT_DOUBLE_EQ(m.Num(3, "KODPOKAZ"), 244420626660.0);
  // A КОСГУ typed afterwards moves the code again (the form editor's in-row rule asks this).
  EXPECT_DOUBLE_EQ(forms::IndicatorCodeAfterRename(m.Num(2, "KODPOKAZ"), m.Text(2, "NAME"), "075 07020000000000 244 420626562"),
                   244420626562.0);
  // It is enough that one message mentions the old code 420626564: the user must learn that a code
  // of the form was replaced, while the exact wording is checked in the test of a row taken by a
  // line of other codes.
  bool said = false;
  for (const std::string& text : r.notCarried) said = said || text.find("420626564") != std::string::npos;
  EXPECT_TRUE(said) << ::testing::PrintToString(r.notCarried);
}

// Two ways to a row meet in this form. Lines such as 040 go by KODSTR, lines of key 200 by the
// analytic code at the end of the name: "200|244|" fits records 4 and 5, which end in 244, and
// takes them in form order. The first brings seven cells and the second one, hence 8 in the case.
TEST(Layout737, LinesByCodeAndByTheAnalyticCodeOfExpenses) {
  const std::vector<FormRow> form{
      {10, "010", "Доходы - всего"},         {40, "040", "оказание услуг 130"},
      {200, "200", "Расходы - всего"},      {223, "223", "прочая закупка 244"},
      {224, "224", "закупка 244"},          {450, "450", "Результат исполнения"},
      {910, "910", "Возвращено остатков"},  {911, "9111", "возврат в отчетном периоде"},
  };
  // Lines of 911 are shifted by a column: of the figures 1 to 7 the first goes to N2 and the sixth
  // to N7, N1 stays 0 and the seventh has no column, so six cells are counted. The zeroing case
  // uses a line that finds no row, to show that N1 to N7 are cleared anyway and N8 is left.
  const Case cases[] = {
      {"a short line of small amounts is taken (its layout's shape)", 737, 1, form,
       {T1("040|130|1|2|0|0|0|3|4|")},
       1, 7, 0, 0, {}, {{2, "N1", 1}, {2, "N2", 2}, {2, "N6", 3}, {2, "N7", 4}}},
      {"two expense lines 244 fill the two rows named so; a third is listed by its code", 737, 1, form,
       {T1("200|244|" + Amounts({10, 0, 0, 0, 0, 0, 0})), T1("200|244|" + Amounts({20})),
        T1("200|244|" + Amounts({30}))},
       2, 8, 1, 0, {"код строки 200: 244"}, {{4, "N1", 10}, {5, "N1", 20}}},
      {"911 goes to KODN 911 whatever its KODSTR, six amounts into N2..N7", 737, 1, form,
       {T1("911|610|" + Amounts({1, 2, 3, 4, 5, 6, 7}))},
       1, 6, 0, 0, {}, {{8, "N1", 0}, {8, "N2", 1}, {8, "N7", 6}}},
      {"an income line 010 without a free row is neither counted nor listed", 737, 1, form,
       {T1("010|100|" + Amounts({1})), T1("010|100|" + Amounts({2}))},
       1, 1, 0, 0, {}, {{1, "N1", 1}}},
      {"a line without a bar in its first 8 characters is passed over", 737, 1, form,
       {T1("200244000000000000000000000000000|1|")}, 0, 0, 0, 0, {}, {}},
      {"zeroing: N1..N7 of every row", 737, 1,
       {{40, "040", "x", 0, {1, 2, 3, 4, 5, 6, 7, 8}}},
       {T1("999|000|1|")},
       0, 0, 1, 0, {"код строки 999: 000"}, {{1, "N1", 0}, {1, "N7", 0}, {1, "N8", 8}}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(Layout723, FourCharacterCodesAndTheAnalytics) {
  const std::vector<FormRow> form723{{100, "0100", "ПОСТУПЛЕНИЯ"}, {220, "0220", "услуги"}, {221, "0220", "услуги, ещё"}};
  // Only the total row has a KODN; the five after it are blank. Lines of the analytics find their
  // record by counting, not by code, so blank rows are enough and the expected cells depend on the
  // order of the lines in table 4.
  std::vector<FormRow> form724{{900, "900", "Итого по выбытиям"}};
  for (int i = 0; i < 5; ++i) form724.push_back(FormRow{0, "", ""});
  // A line "9000|211|111|0702|-|1500.5|" gives four values, because the "-" between bars is no
  // field: N1 = 211, N2 = 111, N3 = 702, N4 = 1500.5. Three such lines make 12 cells. The
  // state-owned file has section and expense kind the other way round and must still fill N2 with
  // 111 and N3 with 702.
  const Case cases[] = {
      {"a short line with bars at 5 and 9 is taken; a 9000 line without a row is silent", 723, 1, form723,
       {T1("0100|   |1|2|"), T4("9000|211|111|0702|-|" + Amounts({100})), T1("0999|   |1|0|")},
       1, 2, 1, 0, {"0999"}, {{1, "N1", 1}, {1, "N2", 2}}},
      {"two lines with one code fill the two rows with it; a third is listed", 723, 2, form723,
       {T1("0220|130|" + Amounts({1, 2})), T1("0220|130|" + Amounts({3, 4})), T1("0220|130|" + Amounts({5, 6}))},
       2, 4, 1, 0, {"0220"}, {{2, "N1", 1}, {3, "N1", 3}}},
      {"724: the 9000 lines of table 4 go to records 1, 2, 3 …, named by their KOSGU code", 724, 1, form724,
       {T4("9000|000|000|0000|-|" + Amounts({1700.5})), T1("0220|130|" + Amounts({1, 2})),
        T4("9000|211|111|0702|-|1500.5|"), T4("9000|999|244|0701|-|" + Amounts({200})),
        T1("9000|226|244|0702|-|" + Amounts({5}))},
       3, 12, 0, 0, {},
       {{1, "N4", 1700.5}, {1, "NAME", 0, "Итого по выбытиям"}, {2, "N1", 211}, {2, "N2", 111}, {2, "N3", 702},
        {2, "N4", 1500.5}, {2, "NAME", 0, "Заработная плата"}, {3, "N1", 999}, {3, "NAME", 0, "999"}, {4, "N4", 0}}},
      {"724, state-owned: section before the expense kind, the same row values", 724, 2, form724,
       {T4("9000|211|0702|111|-|1500.5|")},
       1, 4, 0, 0, {}, {{1, "N1", 211}, {1, "N2", 111}, {1, "N3", 702}, {1, "N4", 1500.5}}},
      {"724: an empty code field reads 0 and the next fields are read on", 724, 1, form724,
       {T4("9000|211||0702|-|7|")},
       1, 3, 0, 0, {}, {{1, "N1", 211}, {1, "N2", 0}, {1, "N3", 702}, {1, "N4", 7}}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(Layout724, LinesPastTheTwoHundredthAreListed) {
  testing::TempRoot root("tamrel-fki");
  // With 210 blank rows there is room beyond the limit, so the line left out in the second round
  // is stopped by the ceiling of the numbering and not by the end of the form. Record 201 staying
  // at 0 shows that.
  std::vector<FormRow> rows(210, FormRow{0, "", ""});
  forms::FormModel m = MakeForm(root, rows);
  const Layout* l = FindLayout(724, 1);
  ASSERT_NE(l, nullptr);
  // Both sides of the border are tried on one form: 200 lines all go in, the 201st does not and is
  // counted as not loaded. The second load works over the figures of the first.
  for (const int count : {200, 201}) {
    SCOPED_TRACE(count);
    std::vector<FileRow> file;
    // The amount is the line's own number. This makes each line different, since the same detail
    // line given twice would be refused, and it lets record 200 prove its origin: N4 = 200 means
    // the two hundredth line went there.
    for (int i = 1; i <= count; ++i) file.push_back(T4("9000|211|111|0702|-|" + std::to_string(i) + "|"));
    ParseResult p = ParseRows(*l, 724, file, ParseContext{1, "075"});
    EXPECT_EQ(p.pastCeiling, count > 200);
    const LoadResult r = LoadIntoModel(l, 724, 1, p.lines, m);
    EXPECT_EQ(r.loadedLines, 200);
    EXPECT_EQ(r.notLoaded, count - 200);
    EXPECT_DOUBLE_EQ(m.N(200, 4), 200);
    EXPECT_DOUBLE_EQ(m.N(201, 4), 0);
  }
}

// The analytics' rows are named after their КОСГУ once loaded: a name a row held that is another
// is said to be replaced, an empty one to be filled; the same name says nothing.
TEST(Layout724, ANameTheLoadReplacesIsNamed) {
  testing::TempRoot root("tamrel-fki");
  // The short name is asked of the program instead of being written out, so the test follows the
  // list of names. It must not be empty, because the third row starts with this name to show that
  // an equal one causes no message, and an empty one would make that row the same as the fourth.
  const std::string own = ShortName724("211");
  ASSERT_FALSE(own.empty());
  forms::FormModel m = MakeForm(root, {{900, "900", "Итого по выбытиям"}, {0, "", "Зарплата по договорам"}, {0, "", own},
                                       {0, "", ""}});
  const Layout* l = FindLayout(724, 1);
  // The total of 30.00 is the sum of 10.00, 15.00 and 5.00, so no message of a disagreement
  // arises. The total line takes record 1, and the three details of КОСГУ 211 take records 2 to 4,
  // each with a different name before: another one, the same one, none.
  std::vector<FileRow> file{T4("9000|***|***|****|-|30.00|"), T4("9000|211|111|0702|-|10.00|"),
                            T4("9000|211|111|0702|-|15.00|"), T4("9000|211|119|0702|-|5.00|")};
  ParseResult p = ParseRows(*l, 724, file, ParseContext{1, "075"});
  ASSERT_EQ(p.damaged, 0) << ::testing::PrintToString(p.damagedList);
  const LoadResult r = LoadIntoModel(l, 724, 1, p.lines, m);
  std::vector<std::string> said;
  for (const std::string& s : r.notCarried)
    if (s.find("наименование") != std::string::npos) said.push_back(s);
  EXPECT_EQ(said, (std::vector<std::string>{"запись 2: наименование \xC2\xAB" "Зарплата по договорам\xC2\xBB заменено "
                                            "наименованием КОСГУ 211 \xC2\xAB" + own + "\xC2\xBB",
                                            "запись 4: записано наименование КОСГУ 211 \xC2\xAB" + own + "\xC2\xBB"}));
  // However the name came to be there, the three rows end alike; the messages above differ only in
  // what was lost.
  for (long rec = 2; rec <= 4; ++rec) EXPECT_EQ(AllTrim(m.Text(rec, "NAME")), own) << rec;
}

TEST(Layout3And28, NumberedSectionsAndCodes) {
  // Empty names mark the rows that are to be named by the load. KODN 11 and 210 carry the same
  // KODSTR as the first rows of their sections, so KODSTR alone cannot tell a first line from a
  // second; the counter of the section does.
  const std::vector<FormRow> form3{{10, "010", "Доходы"}, {11, "010", ""},      {200, "200", "Расходы"},
                                   {210, "200", ""},      {450, "450", "Результат"}, {500, "500", "Источники"},
                                   {501, "500", ""}};
  // This head is 28 characters long with its five bars, so amounts begin at 29. An income line has
  // a single 17-digit code after the chapter and its amounts begin at 27, which is why a key may
  // have a first position of its own.
  const std::string code200 = "200|075|0702|0120045010|244|";
  const std::vector<FormRow> form28{{10, "010", "Обязательства"}, {200, "200", "Расходы"}, {510, "510", "Итого"},
                                    {520, "520", "Прочие"},        {521, "520", "Прочие, ещё"}};
  // In the first case the first 200 line goes to KODN 200 and the next to KODN 210. The third
  // finds no row and is listed by its codes run together: 075, 0702, 0120045010 and 119. Rows 10
  // and 200 keep their headings, while the other numbered rows take such a text as their name.
  const Case cases[] = {
      {"group 3: 010 and 200 lines numbered into their sections; names kept in 10 and 200", 3, 2, form3,
       {T1("010|075|11301995050000130|" + Amounts({1, 2, 3, 4, 5, 6, 7, 8})),
        T1("010|075|11302995050000130|" + Amounts({9})), T1(code200 + Amounts({11})),
        T1("200|075|0702|0120045010|111|" + Amounts({12})), T1("200|075|0702|0120045010|119|" + Amounts({13}))},
       4, 11, 1, 0, {"код строки 200: 07507020120045010119"},
       {{1, "N1", 1}, {1, "N8", 8}, {1, "NAME", 0, "Доходы"}, {2, "N1", 9}, {2, "NAME", 0, "07511302995050000130"},
        {3, "N1", 11}, {3, "NAME", 0, "Расходы"}, {4, "N1", 12}, {4, "NAME", 0, "07507020120045010111"}}},
      {"group 3: 450 by its code, amounts from position 29, the name kept", 3, 2, form3,
       {T1("450|075|0000|0000000000|000|" + Amounts({-5}))},
       1, 1, 0, 0, {}, {{5, "N1", -5}, {5, "NAME", 0, "Результат"}}},
      {"two lines with one code above the border go to two rows; a third is listed", 3, 2, form3,
       {T1("500|075|01050201060000510|" + Amounts({1})), T1("500|075|01050201060000510|" + Amounts({2})),
        T1("500|075|01050201060000510|" + Amounts({3}))},
       2, 2, 1, 0, {"код строки 500: 07501050201060000510"},
       {{6, "N1", 1}, {7, "N1", 2}, {6, "NAME", 0, "Источники"}, {7, "NAME", 0, ""}}},
      {"group 28: lines other than 200 go by code from 510 on; nine amounts", 28, 2, form28,
       {T1(code200 + Amounts({1, 2, 3, 4, 5, 6, 7, 8, 9})), T1("520|000|" + Amounts({1, 2, 3, 4, 5, 6, 7, 8, 9})),
        T1("010|000|" + Amounts({4}))},
       2, 18, 1, 0, {"код строки 010: 0004.00"},  // by its code, not by the amounts its list text cut
       {{2, "N9", 9}, {2, "NAME", 0, "Расходы"}, {4, "N9", 9}, {4, "NAME", 0, "Прочие"}}},
      {"institution kind 1 has no layout for these groups", 3, 1, form3, {T1(code200 + Amounts({1}))}, 0, 0, 0, 0, {}, {}},
  };
  for (const Case& c : cases) Check(c);
}

// KODSTR and the code in the name differ here: the row of code 211 is the one that ends in 111,
// and a line "200|111|" goes there. The last case starts with nine columns of 5 and loads eight
// figures; N9 reading 0 shows that the zeroing goes one column further than the line reaches.
TEST(Layout38, ExpenseKindsAndCodes) {
  const std::vector<FormRow> form{{200, "200", "Обязательства"},    {281, "210", "Выплаты персоналу 100"},
                                  {203, "211", "оплата труда 111"}, {223, "223", "прочая закупка 244"},
                                  {224, "224", "ещё закупка 244"},  {510, "510", "Итого"}};
  const Case cases[] = {
      {"200/244 into the first row 10..509 named so; 510 by its code", 38, 1, form,
       {T1("200|244|" + Amounts({1, 2, 3, 4, 5, 6, 7, 8})), T1("510|000|" + Amounts({9}))},
       2, 9, 0, 0, {}, {{4, "N1", 1}, {4, "N8", 8}, {6, "N1", 9}}},
      {"a second line of one row goes to the next row named so; none left: listed", 38, 1, form,
       {T1("200|244|" + Amounts({1})), T1("200|244|" + Amounts({2})), T1("200|244|" + Amounts({3}))},
       2, 2, 1, 0, {"200 244"}, {{4, "N1", 1}, {5, "N1", 2}}},
      {"a short line is taken; zeroing reaches N9", 38, 1,
       {{203, "211", "оплата труда 111", 0, {5, 5, 5, 5, 5, 5, 5, 5, 5}}},
       {T1("200|111|1|0|0|0|0|0|0|0|")},
       1, 8, 0, 0, {}, {{1, "N1", 1}, {1, "N2", 0}, {1, "N9", 0}}},
  };
  for (const Case& c : cases) Check(c);
}

// A group of expense kinds without detail rows (300, 400) has no formula: the user types its
// figures, the export writes its line by the group's code ("200|400|"), and that line is the
// row's own, wherever the form held it before; a group with a formula (100) stays a sum the
// recalculation makes, compared afterwards.
TEST(Layout38, AGroupRowWithoutDetailRowsTakesItsOwnLine) {
  testing::TempRoot root("tamrel-fki");
  const std::string path = root.File("F384.DBF");
  // This form needs a FORMULA column, which the common structure lacks, so it builds its own
  // table. The formula decides who owns a group's figures: records 1 and 2 have one and are sums,
  // records 4 and 5 have none and hold what the user typed.
  table::Structure s{{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 150, 0}, {"FORMULA", 'C', 250, 0},
                     {"KODPOKAZ", 'N', 15, 0}};
  for (int k = 1; k <= 8; ++k) s.push_back({"N" + std::to_string(k), 'N', 15, 2});
  auto row = [](double kodn, const char* kodstr, const char* name, const char* formula, double kodpokaz) {
    testing::Row r{Value(kodn), Value(kodstr), Value(name), Value(formula), Value(kodpokaz)};
    for (int k = 1; k <= 8; ++k) r.push_back(Value(0.0));
    return r;
  };
  // The names end with the group's code in brackets, "(300)" and "(400)", and that is what the
  // lines "200|300|" and "200|400|" are matched by. Record 3 ends with a bare 111, as a detail row
  // does.
  testing::MakeDbf(path, s,
                   {row(200, "200", "Обязательства - всего", "{210}+{230}+{240}", 0),
                    row(281, "210", "   Выплаты персоналу (100)", "{211}", 100), row(203, "211", "      оплата труда 111", "", 111),
                    row(283, "230", "   Социальное обеспечение и иные выплаты населению (300)", "", 300),
                    row(284, "240", "   Капитальные вложения (400)", "", 400)});
  forms::FormModel m = forms::FormModel::Load(path);
  const Layout* l = FindLayout(38, 1);
  // The lines are kept in a variable of their own because the test reads them again after the
  // load. Their figures add up as the form would have them, 7 + 3 + 250000 = 250010 for the total
  // line.
  std::vector<ParsedLine> lines =
      ParseRows(*l, 38, {T1("200|***|" + Amounts({250010, 0, 0, 0, 0, 0, 0, 0})), T1("200|100|" + Amounts({7})),
                         T1("200|111|" + Amounts({7})), T1("200|300|" + Amounts({3})), T1("200|400|" + Amounts({250000}))},
                ParseContext{1, "075"})
          .lines;
  const LoadResult r = LoadIntoModel(l, 38, 1, lines, m);
  EXPECT_TRUE(r.notLoadedList.empty()) << ::testing::PrintToString(r.notLoadedList);
  // Three of five lines are loaded: 111, 300 and 400. The total and the group 100 are not failures
  // and must not be listed; they wait in state Sum to be compared after the recalculation.
  EXPECT_EQ(r.loadedLines, 3);
  EXPECT_DOUBLE_EQ(m.N(3, 1), 7);
  EXPECT_DOUBLE_EQ(m.N(4, 1), 3);
  EXPECT_DOUBLE_EQ(m.N(5, 1), 250000);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].state, ParsedLine::State::Sum);
  EXPECT_EQ(lines[1].state, ParsedLine::State::Sum);  // the group of a formula is the recalculation's
  // A loaded line remembers the record it went to, counted from 1: the last line is the one of
  // group 400, and its row is the fifth.
  EXPECT_EQ(lines[4].row, 5);
}

TEST(LayoutBalance, RowCodesAndCeilings) {
  // Records 2 and 3 share the row code 010, so two lines of that code can be placed and the third
  // cannot. The first row has KODN 0 and no code; a row of KODN 0 takes no line even when its code
  // fits, which the state-owned case shows with a heading of code 010.
  const std::vector<FormRow> form1{{0, "", "I. Нефинансовые активы"}, {10, "010", "Основные средства"},
                                   {11, "010", "Основные средства, ещё"}, {710, "710", "Справочно"}};
  const std::vector<FormRow> form300{{10, "010", "Имущество"}, {11, "010", "Имущество, ещё"}, {310, "310", "Прочее"}};
  // Three outcomes have to be kept apart. A line without a row is listed by its code. A line whose
  // row lies above the last KODN with columns counts in noColumns and is not listed. A line of a
  // block the layout does not read leaves no trace, since another form of the same file takes it.
  const Case cases[] = {
      {"group 1: row codes in order; a third 010 is listed by its code", 1, 1, form1,
       {T1("010|" + Amounts({1, 2, 3, 4, 5, 6, 7, 8})), T1("010|" + Amounts({9})), T1("010|" + Amounts({10}))},
       2, 9, 1, 0, {"010"}, {{2, "N1", 1}, {2, "N8", 8}, {3, "N1", 9}}},
      {"group 1: a row above 700 takes no amounts and is counted apart", 1, 1, form1,
       {T1("710|" + Amounts({1}))}, 0, 0, 0, 1, {}, {{4, "N1", 0}}},
      {"group 1: lines of the off-balance block are the certificate's: neither loaded nor listed", 1, 1, form1,
       {T3("01|010|" + Amounts({1}))}, 0, 0, 0, 0, {}, {}},
      {"group 1: a short line: two amounts, the later ones 0", 1, 1, form1,
       {T1("010|5|6|")}, 1, 2, 0, 0, {}, {{2, "N1", 5}, {2, "N2", 6}, {2, "N3", 0}}},
      {"group 300: the account decides nothing; two lines, two rows with the code", 300, 1, form300,
       {T3("01|010|" + Amounts({1})), T3("02|010|" + Amounts({2}))},
       2, 2, 0, 0, {}, {{1, "N1", 1}, {2, "N1", 2}}},
      {"group 300: above 300 counted apart; the balance's lines are not its own: not listed", 300, 1, form300,
       {T3("31|310|" + Amounts({1})), T1("010|" + Amounts({1, 2, 3, 4, 5, 6, 7, 8}))},
       0, 0, 0, 1, {}, {}},
      {"group 300: a line for no row is named by its row code", 300, 1, form300,
       {T3("01|020|" + Amounts({1}))}, 0, 0, 1, 0, {"020"}, {}},
      {"group 1, state-owned: a row with KODN 0 takes no line", 1, 2,
       {{0, "010", "заголовок"}, {10, "010", "строка"}},
       {T1("010|" + Amounts({1, 2, 3, 4, 5, 6}))},
       1, 6, 0, 0, {}, {{1, "N1", 0}, {2, "N6", 6}}},
      {"group 6, state-owned: two amounts", 6, 2, {{10, "010", "x"}}, {T1("010|1|2|3|")}, 1, 2, 0, 0, {},
       {{1, "N1", 1}, {1, "N2", 2}, {1, "N3", 0}}},
      {"group 6 of kind 1 and group 300 of kind 2 take nothing", 6, 1, {{10, "010", "x"}}, {T1("010|1|2|")}, 0, 0, 0, 0,
       {}, {}},
      {"group 300 of kind 2 takes nothing", 300, 2, form300, {T3("01|010|1|")}, 0, 0, 0, 0, {}, {}},
      {"group 300: a line the export never writes (021) keeps its figures; the others are zeroed", 300, 1,
       {{21, "021", "Бланки строгой отчетности", 0, {0, 7500, 0, 7500}}, {10, "010", "Имущество", 0, {5}}},
       {T3("01|310|" + Amounts({1}))}, 0, 0, 1, 0, {"310"}, {{1, "N2", 7500}, {1, "N4", 7500}, {2, "N1", 0}}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(LayoutResultsAndAssets, CodesNamesAndCeilings) {
  // Records 3 and 4 both end in 130 but have codes 040 and 041. The lines "999|130|" have no row
  // by code and so go by the name, the first to record 3 and the second to record 4, after
  // "998|140|" has gone to record 5 in between.
  const std::vector<FormRow> form2{{10, "010", "Доходы"},        {30, "030", "Доходы от собственности 120"},
                                   {40, "040", "Услуги 130"},    {41, "041", "Услуги, ещё 130"},
                                   {50, "050", "Штрафы 140"},    {600, "600", "Справочно"}};
  std::vector<FormRow> form768{{10, "010", "Основные средства"}, {12, "012", "нежилые"},    {200, "200", "Вложения"},
                               {310, "310", "раздел 2"},         {450, "0450", "Имущество"}};
  // In group 768 the last three characters of KODSTR decide: "0450" takes a line of 450, "1012"
  // and "2012" take lines of 012 in turn. The off-balance line has four figures that are not
  // neighbours in the form: 1, 2, 3 and 4 go to N1, N2, N5 and N8, and N3 must stay 0.
  const Case cases[] = {
      {"group 2: by row code or by the KOSGU code at the end of the name, whichever first", 2, 1, form2,
       {T1("030|120|" + Amounts({1, 2, 3, 4})), T1("999|130|" + Amounts({5})), T1("998|140|" + Amounts({6})),
        T1("999|130|" + Amounts({7}))},
       4, 7, 0, 0, {}, {{2, "N1", 1}, {2, "N4", 4}, {3, "N1", 5}, {5, "N1", 6}, {4, "N1", 7}}},
      {"group 2: a short line of four small amounts is taken", 2, 1, form2, {T1("040|130|0|0|1|1|")}, 1, 4, 0, 0, {},
       {{3, "N3", 1}, {3, "N4", 1}}},
      {"group 2: a row above 560 takes nothing and is counted apart", 2, 1, form2, {T1("600|000|" + Amounts({1}))}, 0,
       0, 0, 1, {}, {{6, "N1", 0}}},
      {"group 2, state-owned: three amounts by row code", 2, 2, form2, {T1("040|" + Amounts({1, 2, 3, 4}))}, 1, 3, 0,
       0, {}, {{3, "N3", 3}, {3, "N4", 0}}},
      {"group 768: every row the export writes by the end of KODSTR (line 200 and section 2 too); the rest listed",
       768, 1, form768,
       {T1("4|10112|000|012|" + Amounts({1, 2, 3, 4, 5, 6, 7, 8})), T1("4|10600|000|200|" + Amounts({1})),
        T2("4|10600|000|310|" + Amounts({7})), T1("4|00000|000|450|" + Amounts({9})),
        T1("4|10600|000|199|" + Amounts({6}))},
       4, 11, 1, 0, {"199"}, {{2, "N8", 8}, {5, "N1", 9}, {3, "N1", 1}, {4, "N1", 7}}},
      {"group 768: the off-balance block's line 450 brings back N1, N2, N5, N8; another code is named", 768, 1,
       form768, {T3("01|450|1.00|2.00|3.00|4.00|"), T3("02|460|5.00|0|0|0|")},
       1, 4, 1, 0, {"460"}, {{5, "N1", 1}, {5, "N2", 2}, {5, "N3", 0}, {5, "N5", 3}, {5, "N8", 4}}},
      {"group 768, state-owned: a second line goes to the next row ending in its code", 768, 2,
       {{10, "010", "a"}, {12, "1012", "b"}, {13, "2012", "c"}},
       {T1("012|" + Amounts({1})), T1("012|" + Amounts({2})), T1("012|" + Amounts({3}))},
       2, 2, 1, 0, {"012"}, {{2, "N1", 1}, {3, "N1", 2}}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(Engine, AmountsCountsAndTheMessage) {
  testing::TempRoot root("tamrel-fki");
  forms::FormModel m = MakeForm(root, {{10, "010", "x"}});
  const Layout* l = FindLayout(1, 1);
  std::vector<FileRow> file{T1("010|7.13|0|1.00|")};
  // Fifteen lines with codes 910 to 924, none of which the form has. All fifteen are counted, but
  // the list stops at eleven entries, so the message says 15 and ends with 920.
  for (int i = 0; i < 15; ++i) file.push_back(T1("9" + std::to_string(10 + i) + "|1|"));
  ParseResult p = ParseRows(*l, 1, file, ParseContext{1, "075"});
  const LoadResult r = LoadIntoModel(l, 1, 1, p.lines, m);
  EXPECT_DOUBLE_EQ(m.N(1, 1), 7.13);
  EXPECT_DOUBLE_EQ(m.N(1, 2), 0);
  EXPECT_DOUBLE_EQ(m.N(1, 3), 1);
  EXPECT_EQ(r.notLoaded, 15);
  ASSERT_EQ(r.notLoadedList.size(), 11u);
  // The text is compared as a whole, with the padding of its numbers and a carriage return at the
  // end of each line. The three cells include the written 0 of N2: a figure of zero that stands in
  // the line is loaded like any other.
  EXPECT_EQ(FinalMessage(r),
            "Загрузка выполнена.\r\rЗагружено          1 строк,        3 ячеек\r\rНе загружено      15 строк:\r"
            "910\r911\r912\r913\r914\r915\r916\r917\r918\r919\r920\r");
  // The line held three of its eight fields: the other five are named with it.
  ASSERT_EQ(r.notCarried.size(), 1u);
  EXPECT_EQ(r.notCarried[0], "строка файла (010): в строке нет граф N4, N5, N6, N7, N8 (записан 0)");
  // An amount the field can't hold is named, never stored as asterisks.
  std::vector<FileRow> wide{T1("010|12345678901234.00|")};
  forms::FormModel m2 = MakeForm(root, {{10, "010", "x"}});
  ParseResult p2 = ParseRows(*l, 1, wide, ParseContext{1, "075"});
  const LoadResult r2 = LoadIntoModel(l, 1, 1, p2.lines, m2);
  ASSERT_EQ(r2.unwritable.size(), 1u);
  EXPECT_EQ(r2.unwritable[0], "010: N1 = 12345678901234.00 не помещается в графу");
  // A code text the table's code page lacks: named, never written in part.
  forms::FormModel m3 = MakeForm(root, {{0, "", "", 244120626000}});
  const Layout* l769 = FindLayout(69, 2);
  // The euro sign is three bytes but one character. The target article here is eight zeros, the
  // sign and a zero, ten characters, and the line is cut correctly only if places are counted in
  // characters: by bytes the first bar would stand at 20 and not at 18. Kind 2 is used because it
  // writes the target article into TTN2.
  ParseResult p3 = ParseRows(*l769, 69, {T1("070200000000\xE2\x82\xAC" "0244|1|20626|000|1|")}, ParseContext{2, "075"});
  ASSERT_EQ(p3.lines.size(), 1u);
  const LoadResult r3 = LoadIntoModel(l769, 69, 2, p3.lines, m3);
  // The same sign is part of two texts, the name and TTN2, and each is reported by itself. The
  // message for TTN2 shows the whole target article, so the user can see which character could not
  // be stored.
  ASSERT_EQ(r3.unwritable.size(), 2u);
  EXPECT_NE(r3.unwritable[0].find("NAME"), std::string::npos);
  EXPECT_NE(r3.unwritable[1].find("TTN2 \xC2\xAB" "00000000\xE2\x82\xAC" "0\xC2\xBB"), std::string::npos) << r3.unwritable[1];
}

// A field the export never writes is a damaged file: the line is named by its place in the
// file, its code and the field, and nothing of it is taken.
TEST(Engine, MalformedAmountsNameTheLineAndField) {
  // Fields are counted from the start of the line, the row code being field 1, so the first amount
  // is field 2. In "010|1.00|2.00|3.0" the third amount is field 4; its digits are fine, but the
  // line ends without the closing bar.
  const struct {
    const char* row;
    int field;         // the field named
    const char* shown;  // as the message shows it
  } cases[] = {
      {"010|7800000,555|", 2, "7800000,555"},
      {"010|7.8e6|", 2, "7.8e6"},
      {"010|12abc.00|", 2, "12abc.00"},
      {"010|1.00|nan|", 3, "nan"},
      {"010|inf|", 2, "inf"},
      {"010|5-|", 2, "5-"},
      {"010|1,5,6|", 2, "1,5,6"},
      {"010|7.126|", 2, "7.126"},
      {"010|5.|", 2, "5."},
      {"010|1.00|2.00|3.0", 4, "3.0"},  // cut before its "|"
  };
  const Layout* l = FindLayout(1, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // A whole line with the number 11 stands before the bad one. The single damaged entry must
    // name 12, so the number has to come from the row itself and not from a place in the list or a
    // count of the errors.
    const ParseResult p = ParseRows(*l, 1, {FileRow{1, "001|" + std::string(0, ' '), 11}, FileRow{1, c.row, 12}},
                                    ParseContext{1, "075"});
    EXPECT_EQ(p.damaged, 1);
    ASSERT_EQ(p.damagedList.size(), 1u);
    // Only the beginning of the entry is compared, up to the colon after the field; the reason
    // that follows may differ from case to case. Searching with rfind from position 0 finds the
    // text only at the very start.
    EXPECT_EQ(p.damagedList[0].rfind("строка 12 файла \xC2\xAB" + std::string(c.row) + "\xC2\xBB, поле " +
                                          std::to_string(c.field) + " \xC2\xAB" + c.shown + "\xC2\xBB: ",
                                      0),
              0u)
        << p.damagedList[0];
  }
  // A million digits: named, shown cut.
  const ParseResult big = ParseRows(*l, 1, {FileRow{1, "010|" + std::string(1000000, '9') + "|", 7}}, ParseContext{1, "075"});
  ASSERT_EQ(big.damagedList.size(), 1u);
  EXPECT_LT(big.damagedList[0].size(), 300u);
  EXPECT_NE(big.damagedList[0].find("больше 20 цифр"), std::string::npos) << big.damagedList[0];
  // What the export writes, blanks around a figure and an empty field are taken; so is every
  // spelling the program's one reader of amounts takes ("+5", "1 234,50", a lone dash for none).
  const ParseResult good =
      ParseRows(*l, 1, {T1("010|0|-12.50| 3.10 ||7|0.00|123456789012.34|1|")}, ParseContext{1, "075"});
  EXPECT_EQ(good.damaged, 0);
  ASSERT_EQ(good.lines.size(), 1u);
  // Slots are counted from 1 like the columns they feed, so slot[2] is the second amount, -12.50,
  // and slot[7] the seventh. The empty fourth field keeps its place; without that the large figure
  // would be found one slot earlier.
  EXPECT_DOUBLE_EQ(good.lines[0].slot[2], -12.5);
  EXPECT_DOUBLE_EQ(good.lines[0].slot[7], 123456789012.34);
  // Each of the three spellings reads as a plain number: "+5.00" as 5, "1 234,50" with its blank
  // and comma as 1234.5, a lone dash as 0. They are accepted by the parse; the load names those
  // that differ from the way the export writes.
  const ParseResult spelt = ParseRows(*l, 1, {T1("010|+5.00|1 234,50|-|")}, ParseContext{1, "075"});
  EXPECT_EQ(spelt.damaged, 0);
  ASSERT_EQ(spelt.lines.size(), 1u);
  EXPECT_DOUBLE_EQ(spelt.lines[0].slot[1], 5);
  EXPECT_DOUBLE_EQ(spelt.lines[0].slot[2], 1234.5);
  EXPECT_DOUBLE_EQ(spelt.lines[0].slot[3], 0);
}

// Two lines for one row: the one left out names itself and the line that took the row.
TEST(Engine, ALineWhoseRowIsTakenNamesBothLines) {
  testing::TempRoot root("tamrel-fki");
  forms::FormModel m = MakeForm(root, {{10, "010", "x"}});
  const Layout* l = FindLayout(1, 1);
  // The numbers 11 and 14 are not neighbours, so the entry shows that both come from the rows. The
  // first line in file order keeps the row and its 1.00; the later one never overwrites it.
  ParseResult p = ParseRows(*l, 1, {FileRow{1, "010|1.00|", 11}, FileRow{1, "010|2.00|", 14}}, ParseContext{1, "075"});
  const LoadResult r = LoadIntoModel(l, 1, 1, p.lines, m);
  EXPECT_DOUBLE_EQ(m.N(1, 1), 1);
  ASSERT_EQ(r.notLoadedList.size(), 1u);
  EXPECT_EQ(r.notLoadedList[0], "010 (строка 14 файла; ее строку формы заняла строка 11 файла)");
}

// Codes stand at fixed places: a code a character longer or shorter would move every amount to
// the next column. Such a line is damaged, named by its place, field and the "|" missing.
TEST(Engine, CodeFieldsMustCloseWhereTheLayoutPutsThem) {
  const std::string n13 = Amounts(k13);
  // The position is where a bar was due, not where the wrong one stands. For group 737 bars are
  // due at 4 and 8: "041|12|" has its second bar at 7 and "041|1234|" at 9, and both are reported
  // as field 2 with none at 8. The whole lines between them prove that the places themselves are
  // right.
  const struct {
    int grupa;
    std::string row;
    int field, position;  // 0: the line is whole
  } cases[] = {
      {737, "041|1234|7800000.00|0|0|0|0|0|0|", 2, 8},
      {737, "041|12|7800000.00|0|0|0|0|0|0|", 2, 8},
      {737, "0411|123|7800000.00|0|0|0|0|0|0|", 1, 4},
      {737, "041|123|7800000.00|0|0|0|0|0|0|", 0, 0},
      {38, "200|2444|1.00|0|0|0|0|0|0|0|", 2, 8},
      {38, "200|24|1.00|0|0|0|0|0|0|0|", 2, 8},
      {38, "200|244|1.00|0|0|0|0|0|0|0|", 0, 0},
      {69, "07020000000000244|4|20626|0000|" + n13, 4, 30},
      {69, "07020000000000244|4|20626|00|" + n13, 4, 30},
      {69, "070200000000002444|4|20626|000|" + n13, 1, 18},
      {69, "07020000000000244|4|2062|000|" + n13, 3, 26},
      {69, "07020000000000244|4|20626|000|" + n13, 0, 0},
      {723, "0100|1234|1.00|2.00|", 2, 9},
      {723, "0100|123|1.00|2.00|", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    const Layout* l = FindLayout(c.grupa, 1);
    ASSERT_NE(l, nullptr);
    const ParseResult p = ParseRows(*l, c.grupa, {FileRow{1, c.row, 12}}, ParseContext{1, "075"});
    // A whole line must also come out as a parsed line: zero damaged entries alone would be true
    // of a line that was silently passed over.
    if (c.field == 0) {
      EXPECT_EQ(p.damaged, 0);
      EXPECT_EQ(p.lines.size(), 1u);
      continue;
    }
    EXPECT_EQ(p.damaged, 1);
    EXPECT_TRUE(p.lines.empty());
    ASSERT_EQ(p.damagedList.size(), 1u);
    // The message quotes at most the first 60 characters of the line. The rows of this table are
    // plain ASCII, so cutting them here by bytes gives the same text.
    EXPECT_EQ(p.damagedList[0].rfind("строка 12 файла \xC2\xAB" + c.row.substr(0, 60), 0), 0u) << p.damagedList[0];
    EXPECT_NE(p.damagedList[0].find(", поле " + std::to_string(c.field) + " \xC2\xAB"), std::string::npos) << p.damagedList[0];
    EXPECT_NE(p.damagedList[0].find("на позиции " + std::to_string(c.position) + " нет знака \"|\""), std::string::npos)
        << p.damagedList[0];
  }
}

// Every row of a block a layout reads is one of its lines: a row code a character longer or
// shorter, a code with letters, a sign or an exponent, a line without "|" refuses the file,
// named by its line and its own text; nothing is passed over in silence.
TEST(Engine, EveryLineOfABlockTheLayoutReadsIsTakenOrRefused) {
  const std::string n8 = Amounts({1, 2, 3, 4, 5, 6, 7, 8}), n13 = Amounts(k13);
  // Each refused line stands for one way to go wrong: a code too long or too short, a letter or
  // sign in it, no bar at all. Lines with an empty last text are their accepted neighbours, for
  // instance " 11" beside "11 " in the analytics, or "210|***|" beside "0a0|130|", and keep the
  // checks from growing stricter than the export.
  const struct {
    int grupa, mediki, table;
    std::string row;
    const char* named;  // what the refusal says after the line's text; "" the line is taken
  } cases[] = {
      // by row code: 0503730, 0503130, its off-balance form, 0503121, 0503168
      {1, 1, 1, "0800|0|300000.00|0|0|0|0|0|0|", "в первых 4 знаках нет знака \"|\""},
      {1, 1, 2, "08|0|300000.00|0|0|0|0|0|0|", ", поле 1 \xC2\xAB" "08\xC2\xBB: на позиции 4 нет знака"},
      {1, 1, 1, "080 0 300000.00 0 0 0 0 0 0", "в строке нет ни одного знака \"|\""},
      {1, 1, 1, "080|" + n8, ""},
      {1, 1, 1, "08a|" + n8, ", поле 1 \xC2\xAB" "08a\xC2\xBB: код строки пишется цифрами"},
      {1, 1, 1, "-80|" + n8, ", поле 1 \xC2\xAB" "-80\xC2\xBB: код строки"},
      {1, 1, 1, "8e1|" + n8, ", поле 1 \xC2\xAB" "8e1\xC2\xBB: код строки"},
      {1, 1, 1, "+80|" + n8, ", поле 1 \xC2\xAB" "+80\xC2\xBB: код строки"},
      {1, 2, 1, "0800|" + n8, "в первых 4 знаках"},
      {6, 2, 1, "01|1.00|2.00|", ", поле 1 \xC2\xAB" "01\xC2\xBB"},
      {2, 2, 1, "0400|1.00|2.00|3.00|", "в первых 4 знаках"},
      {768, 2, 1, "01200|" + n8, "в первых 4 знаках"},
      {768, 2, 1, "", "в строке нет ни одного знака"},
      // 0503730's off-balance certificate
      {300, 1, 3, "01|0100|" + n8, ", поле 2 \xC2\xAB" "0100\xC2\xBB: на позиции 7"},
      {300, 1, 3, "01|01|" + n8, ", поле 2"},
      {300, 1, 3, "0101001.00", "в строке нет ни одного знака"},
      {300, 1, 3, "01|010|" + n8, ""},
      {300, 1, 3, "01|0a0|" + n8, ", поле 2 \xC2\xAB" "0a0\xC2\xBB: код строки"},
      // 0503721, 0503768 (both blocks)
      {2, 1, 1, "0300|120|1.00|0|0|0|", ", поле 1 \xC2\xAB" "0300\xC2\xBB"},
      {2, 1, 1, "030|1200|1.00|0|0|0|", ", поле 2 \xC2\xAB" "1200\xC2\xBB"},
      {2, 1, 1, "030120100000000000000000", "в строке нет ни одного знака"},
      {2, 1, 1, "030|12a|1.00|0|0|0|", ", поле 2 \xC2\xAB" "12a\xC2\xBB: код аналитики пишется цифрами"},
      {2, 1, 1, "030|-20|1.00|0|0|0|", ", поле 2 \xC2\xAB" "-20\xC2\xBB: код аналитики"},
      {768, 1, 1, "4|10112|000|01a|" + n8, ", поле 4 \xC2\xAB" "01a\xC2\xBB: код строки"},
      {768, 1, 1, "4|10112|000|0120|" + n8, ", поле 4 \xC2\xAB" "0120\xC2\xBB: на позиции 16"},
      {768, 1, 1, "4|101120|000|012|" + n8, ", поле 2"},
      {768, 1, 3, "01|4500|1.00|2.00|3.00|4.00|", ", поле 2 \xC2\xAB" "4500\xC2\xBB"},
      // 0503737, 0503738, 0503723
      {737, 1, 1, "0400|130|" + Amounts({1, 0, 0, 0, 0, 0, 0}), ", поле 1 \xC2\xAB" "0400\xC2\xBB"},
      {737, 1, 2, "200244000000000000000000000000000|1|", "в первых 8 знаках нет знака"},
      {38, 1, 1, "2000|244|" + n8, ", поле 1"},
      {38, 1, 1, "200|2e4|" + n8, ", поле 2 \xC2\xAB" "2e4\xC2\xBB: код аналитики"},
      {737, 1, 1, "0a0|130|" + Amounts({1, 0, 0, 0, 0, 0, 0}), ", поле 1 \xC2\xAB" "0a0\xC2\xBB: код строки"},
      {737, 1, 1, "210|***|" + Amounts({1, 0, 0, 0, 0, 0, 0}), ""},
      {723, 1, 1, "01000|123|1.00|2.00|", ", поле 1 \xC2\xAB" "01000\xC2\xBB"},
      {723, 2, 1, "0100 123 1.00 2.00", "в строке нет ни одного знака"},
      // 0503723 (4): the codes are digits of the export's width
      {724, 1, 4, "90000|211|111|0702|-|1.00|", ", поле 1 \xC2\xAB" "90000\xC2\xBB: на позиции 5"},
      {724, 1, 4, "9000|2a1|111|0702|-|1.00|", ", поле 2 \xC2\xAB" "2a1\xC2\xBB: код КОСГУ пишется цифрами, не более 3 знаков"},
      {724, 1, 4, "9000|1e3|111|0702|-|1.00|", ", поле 2 \xC2\xAB" "1e3\xC2\xBB: код КОСГУ"},
      {724, 1, 4, "9000|211|-11|0702|-|1.00|", ", поле 3 \xC2\xAB" "-11\xC2\xBB: код КВР"},
      {724, 1, 4, "9000|211|111|07O2|-|1.00|", ", поле 4 \xC2\xAB" "07O2\xC2\xBB: код раздел-подраздел пишется цифрами, не более 4"},
      {724, 1, 4, "9000|211|111|07020|-|1.00|", ", поле 4 \xC2\xAB" "07020\xC2\xBB"},
      {724, 1, 4, "9000|211|+11|0702|-|1.00|", ", поле 3"},
      // a blank after a code is a code cut short (blanks stand in front of a short code only)
      {724, 1, 4, "9000|21 |111|0702|-|1.00|", ", поле 2 \xC2\xAB" "21 \xC2\xBB: код КОСГУ пишется цифрами без пробелов после них"},
      {724, 1, 4, "9000|211|11 |0702|-|1.00|", ", поле 3 \xC2\xAB" "11 \xC2\xBB: код КВР"},
      {724, 1, 4, "9000|211| 11|0702|-|1.00|", ""},
      {724, 2, 4, "9000|211|0702|-111|-|1.00|", ", поле 4 \xC2\xAB" "-111\xC2\xBB: код КВР"},
      {724, 2, 4, "9000|211|7O2|111|-|1.00|", ", поле 3 \xC2\xAB" "7O2\xC2\xBB: код раздел-подраздел"},
      {724, 1, 4, "9000 211 111 0702 - 1.00", "в строке нет ни одного знака"},
      {724, 1, 4, "9001|211|111|0702|-|7.00|", ", поле 1 \xC2\xAB" "9001\xC2\xBB: код строки этого раздела 9000"},
      {724, 2, 4, "900O|211|0702|111|-|7.00|", ", поле 1 \xC2\xAB" "900O\xC2\xBB: код строки этого раздела 9000"},
      {724, 1, 4, "9000|  0|  0|00|-|5.00|", ""},
      {724, 1, 4, "9000|***|***|****|-|5.00|", ""},
      {724, 2, 4, "9000|211|702|111|-|5.00|", ""},
      // 0503127 and 0503128 of state-owned institutions
      {3, 2, 1, "2000|075|0702|0120045010|244|" + n8, ", поле 1 \xC2\xAB" "2000\xC2\xBB"},
      {3, 2, 1, "200|075|0702|012004501|244|" + n8, ", поле 4 \xC2\xAB" "012004501\xC2\xBB: на позиции 24"},
      {3, 2, 1, "010|806|1130199505000013|" + n8, ", поле 3"},
      {3, 2, 1, "450|806|0000|0000000000|000|" + n8, ""},
      {28, 2, 1, "9100|806|" + n8 + "0|", ", поле 1"},
      {28, 2, 1, "200|806|0801|0810100590|1110|" + n8 + "0|", ", поле 5 \xC2\xAB" "1110\xC2\xBB"},
      // 0503769
      {69, 1, 1, "07020000000000244|4|20626|000|", "строка не длиннее 30 знаков"},
      {69, 1, 1, "07020000000000244 4 20626 000 1.00 2.00", "в строке нет ни одного знака"},
      {69, 1, 1, "07020000000000244|4|206260|000|" + n13, ", поле 3 \xC2\xAB" "206260\xC2\xBB"},
      {39, 2, 3, "07020000000000244|1|40140|0000|" + n13, ", поле 4"},
      {69, 1, 1, "07O20000000000244|4|20626|000|" + n13, ", поле 1 \xC2\xAB" "07O2\xC2\xBB: код раздел-подраздел пишется цифрами"},
      {69, 1, 1, "0702000000000024-|4|20626|000|" + n13, ", поле 1 \xC2\xAB" "24-\xC2\xBB: код КВР"},
      {69, 1, 1, "07020000000000244|4|2e626|000|" + n13, ", поле 3 \xC2\xAB" "2e626\xC2\xBB: код счет"},
      {69, 1, 1, "07020000000000244|4|20626|+00|" + n13, ", поле 4 \xC2\xAB" "+00\xC2\xBB: код КОСГУ"},
      // the total lines' codes as the export writes them
      {69, 1, 1, "*****************|4|20626|000|" + n13, ""},
      {69, 1, 1, "*****************|4|20600|000|" + n13, ""},
      {69, 1, 1, "*****************|*|*****|***|" + n13, ""},
      {69, 1, 1, "*****************|x|20626|000|" + n13, ", поле 2 \xC2\xABx\xC2\xBB: в строке итога код КФО пишется цифрой"},
      {69, 1, 1, "*****************|4|2O626|000|" + n13, ", поле 3 \xC2\xAB" "2O626\xC2\xBB: в строке итога код счета"},
      {69, 1, 1, "*****************|4|20626|226|" + n13, ", поле 4 \xC2\xAB" "226\xC2\xBB: в строке итога код КОСГУ пишется нулями"},
      {69, 1, 1, "*****************|4|*****|***|" + n13, ", поле 2 \xC2\xAB" "4\xC2\xBB: в строке итога по отчету"},
      {69, 1, 1, "*****************|*|*****|000|" + n13, ", поле 4 \xC2\xAB" "000\xC2\xBB: в строке итога по отчету код КОСГУ"},
      {69, 1, 1, std::string(17, '*') + "|4|20626|000|" + n13, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.grupa) + "/" + std::to_string(c.mediki) + ": " + c.row);
    const Layout* l = FindLayout(c.grupa, c.mediki);
    ASSERT_NE(l, nullptr);
    const ParseResult p = ParseRows(*l, c.grupa, {FileRow{c.table, c.row, 12}}, ParseContext{c.mediki, "075"});
    if (!*c.named) {
      EXPECT_EQ(p.damaged, 0) << ::testing::PrintToString(p.damagedList);
      EXPECT_EQ(p.lines.size(), 1u);
      continue;
    }
    EXPECT_EQ(p.damaged, 1);
    EXPECT_TRUE(p.lines.empty());
    ASSERT_EQ(p.damagedList.size(), 1u);
    // The quoted line ends with an ellipsis only if it was longer than 60 characters. An empty
    // line gives an empty pair of quotation marks and must be refused too, as the empty row of
    // group 768 shows.
    const std::string head = "строка 12 файла \xC2\xAB" + c.row.substr(0, 60) + (c.row.size() > 60 ? "\xE2\x80\xA6" : "") +
                             "\xC2\xBB";
    EXPECT_EQ(p.damagedList[0].rfind(head, 0), 0u) << p.damagedList[0];
    // The search starts behind the quoted line. The row's own text may contain the same characters
    // as the expected reason, and a hit there would prove nothing.
    EXPECT_NE(p.damagedList[0].find(c.named, head.size()), std::string::npos) << p.damagedList[0];
  }
}

// Treasury lines that read like others: stars on a detail line of the analytics, a blank inside
// a code, a damaged «9000» key, a detail line given twice refuse the file, named by their line
// and text; a total that disagrees with its details is loaded and named.
TEST(Engine, LinesThatWouldReadAsOthersAreRefusedByTheirLine) {
  const std::string n8 = Amounts({1, 2, 3, 4, 5, 6, 7, 8});
  // The state-owned layout writes the section before the expense kind.
  const std::string total = "9000|***|***|****|-|1800000.00|", total2 = "9000|***|****|***|-|1800000.00|";
  // Two different meanings of a repeat are covered. In the analytics a line repeats another if its
  // codes and its amount agree, with 900000 and 900000.00 taken as equal, while 900000.01 makes it
  // a line of its own. In groups 3 and 28 the codes alone decide, so the second income line is
  // refused although its amounts differ.
  const struct {
    int grupa, mediki, table;
    std::vector<std::string> rows;  // file lines 11, 12, …
    const char* named;              // what the refusal says after the last line's text; "" taken
  } cases[] = {
      // stars stand for the codes of the total line alone
      {724, 1, 4, {total, "9000|***|111|0702|-|1800000.00|"},
       ", поле 2 \xC2\xAB***\xC2\xBB: звездочки вместо кода КОСГУ пишутся только в строке итога"},
      {724, 1, 4, {total, "9000|211|***|0702|-|1800000.00|"}, ", поле 3 \xC2\xAB***\xC2\xBB: звездочки вместо кода КВР"},
      {724, 2, 4, {total2, "9000|211|****|111|-|1800000.00|"}, ", поле 3 \xC2\xAB****\xC2\xBB: звездочки вместо кода раздел"},
      {724, 1, 4, {total, "9000|211|111|0702|-|1800000.00|"}, ""},
      {724, 1, 4, {"9000|000|000|0000|-|1800000.00|", "9000|211|111|0702|-|1800000.00|"}, ""},
      // a damaged key, a line given twice
      {724, 1, 4, {total, "900O|211|111|0702|-|900000.00|"}, ", поле 1 \xC2\xAB" "900O\xC2\xBB: код строки этого раздела 9000"},
      {724, 1, 4, {total, "9000|211|111|0702|-|900000.00|", "9000|211|111|0702|-|900000.00|"},
       ": повторяет строку 12 файла (одна строка раздела дважды)"},
      {724, 2, 4, {total2, "9000|211|0702|111|-|900000.00|", "9000|211|0702|111|-|900000|"}, ": повторяет строку 12 файла"},
      {724, 1, 4, {total, "9000|211|111|0702|-|900000.00|", "9000|211|111|0702|-|900000.01|"}, ""},
      // a blank inside a code
      {1, 1, 1, {" 80|" + n8}, ", поле 1 \xC2\xAB 80\xC2\xBB: код строки пишется цифрами, без пробелов"},
      {1, 1, 1, {"80 |" + n8}, ", поле 1 \xC2\xAB" "80 \xC2\xBB: код строки пишется цифрами, без пробелов"},
      {300, 1, 3, {"21| 10|" + n8}, ", поле 2 \xC2\xAB 10\xC2\xBB: код строки пишется цифрами, без пробелов"},
      {2, 1, 1, {" 41|120|1.00|0|0|0|"}, ", поле 1 \xC2\xAB 41\xC2\xBB: код строки"},
      {737, 1, 1, {"200| 44|" + Amounts({1, 0, 0, 0, 0, 0, 0})},
       ", поле 2 \xC2\xAB 44\xC2\xBB: код аналитики пишется цифрами, без пробелов"},
      {38, 1, 1, {"200| 44|" + n8}, ", поле 2 \xC2\xAB 44\xC2\xBB: код аналитики"},
      {3, 2, 1, {" 10|806|11301995050000130|" + n8}, ", поле 1 \xC2\xAB 10\xC2\xBB: код строки пишется цифрами, без пробелов"},
      {3, 2, 1, {"010|806|11301995050000130|" + n8}, ""},
      // a numbered line given twice would fill two rows with one code
      {3, 2, 1, {"200|075|0702|0120045010|244|" + n8, "200|075|0702|0120045010|111|" + n8, "200|075|0702|0120045010|111|" + n8},
       ": повторяет код строки 12 файла (одна строка раздела дважды)"},
      {3, 2, 1, {"010|806|11301995050000130|" + n8, "010|806|11301995050000130|" + Amounts({5})},
       ": повторяет код строки 11 файла"},
      {28, 2, 1, {"200|075|0702|0120045010|244|" + n8 + "9.00|", "200|075|0702|0120045010|244|" + n8 + "9.00|"},
       ": повторяет код строки 11 файла"},
      {3, 2, 1, {"200|075|0702|0120045010|244|" + n8, "200|075|0702|0120045010|111|" + n8}, ""},
      // codes the layout reads for no column, or only into NAME, are digits as the export writes them
      {723, 1, 1, {"1000|1x0|" + Amounts({7, 0})}, ", поле 2 \xC2\xAB" "1x0\xC2\xBB: код аналитики пишется цифрами (или звездочками)"},
      {723, 1, 1, {"1000|***|" + Amounts({7, 0}), "0100|130|" + Amounts({7, 0})}, ""},
      {768, 1, 1, {"X|10110|310|010|" + n8}, ", поле 1 \xC2\xAB" "X\xC2\xBB: код вида деятельности пишется цифрами"},
      {768, 1, 1, {"4|1O110|310|010|" + n8}, ", поле 2 \xC2\xAB" "1O110\xC2\xBB: код счета пишется цифрами"},
      {768, 1, 1, {"4|10110|310|010|" + n8}, ""},
      {768, 1, 3, {"0I|450|" + Amounts({1, 2, 3, 4})}, ", поле 1 \xC2\xAB" "0I\xC2\xBB: код забалансового счета"},
      {300, 1, 3, {"2I|010|" + n8}, ", поле 1 \xC2\xAB" "2I\xC2\xBB: код забалансового счета пишется цифрами"},
      {300, 1, 3, {"21|010|" + n8}, ""},
      {3, 2, 1, {"200|07A|0702|0120045010|244|" + n8}, ", поле 2 \xC2\xAB" "07A\xC2\xBB: код главы пишется цифрами"},
      {3, 2, 1, {"200|075|0702|0120045010|24A|" + n8}, ", поле 5 \xC2\xAB" "24A\xC2\xBB: код вида расходов"},
      {3, 2, 1, {"010|806|113O1995050000130|" + n8}, ", поле 3 \xC2\xAB" "113O1995050000130\xC2\xBB: код бюджетной"},
      {3, 2, 1, {"200|075|0702|012E145010|244|" + n8}, ""},  // a target article may hold letters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.grupa) + "/" + std::to_string(c.mediki) + ": " + c.rows.back());
    const Layout* l = FindLayout(c.grupa, c.mediki);
    ASSERT_NE(l, nullptr);
    std::vector<FileRow> file;
    for (const std::string& row : c.rows) file.push_back(FileRow{c.table, row, 11 + static_cast<int>(file.size())});
    const ParseResult p = ParseRows(*l, c.grupa, file, ParseContext{c.mediki, "075"});
    if (!*c.named) {
      EXPECT_EQ(p.damaged, 0) << ::testing::PrintToString(p.damagedList);
      EXPECT_EQ(p.lines.size(), c.rows.size());
      continue;
    }
    // Exactly one refusal is expected, and the check below ties it to the last row. The rows
    // before it in a case are only there to set the scene, such as the total that must come first,
    // and have to be whole themselves.
    ASSERT_EQ(p.damaged, 1) << ::testing::PrintToString(p.damagedList);
    const std::string& last = c.rows.back();
    const std::string head = "строка " + std::to_string(10 + c.rows.size()) + " файла \xC2\xAB" + last.substr(0, 60) +
                             (last.size() > 60 ? "\xE2\x80\xA6" : "") + "\xC2\xBB";
    EXPECT_EQ(p.damagedList[0].rfind(head, 0), 0u) << p.damagedList[0];
    EXPECT_NE(p.damagedList[0].find(c.named, head.size()), std::string::npos) << p.damagedList[0];
  }
}

// The analytics' total line against its details: a disagreement is named with both sums, the
// lines past the form's rows counted too; an agreeing total says nothing.
TEST(Engine, TheAnalyticsTotalIsComparedWithItsDetails) {
  // A total row and three blank ones: room for the total and three details. The last case has four
  // details, and the fourth, of 2.00, finds no record; it still belongs to the sum, as 1800000 +
  // 1080000 + 1 + 2 = 2880003.
  std::vector<FormRow> form{{900, "900", "Итого по выбытиям"}};
  for (int i = 0; i < 3; ++i) form.push_back(FormRow{0, "", ""});
  const struct {
    std::vector<std::string> rows;
    const char* named;  // "" nothing
  } cases[] = {
      {{"9000|***|***|****|-|2880000.00|", "9000|211|111|0702|-|1800000.00|", "9000|213|119|0702|-|1080000.00|"}, ""},
      {{"9000|***|***|****|-|2880000.00|", "9000|211|111|0702|-|1800000.00|", "9000|213|119|0702|-|1080000.00|",
        "9000|226|244|0702|-|1800000.00|"},
       "900: итог в файле 2880000.00 (строка 11 файла), а сумма строк раздела в файле 4680000.00"},
      // a detail past the form's rows still counts
      {{"9000|***|***|****|-|2880000.00|", "9000|211|111|0702|-|1800000.00|", "9000|213|119|0702|-|1080000.00|",
        "9000|226|244|0702|-|1.00|", "9000|227|244|0702|-|2.00|"},
       "900: итог в файле 2880000.00 (строка 11 файла), а сумма строк раздела в файле 2880003.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows.size());
    testing::TempRoot root("tamrel-fki");
    forms::FormModel m = MakeForm(root, form);
    const Layout* l = FindLayout(724, 1);
    std::vector<FileRow> file;
    for (const std::string& row : c.rows) file.push_back(FileRow{4, row, 11 + static_cast<int>(file.size())});
    ParseResult p = ParseRows(*l, 724, file, ParseContext{1, "075"});
    ASSERT_EQ(p.damaged, 0) << ::testing::PrintToString(p.damagedList);
    const LoadResult r = LoadIntoModel(l, 724, 1, p.lines, m);
    // The figure of the file is loaded even when the details disagree with it. The comparison only
    // adds a message and must not replace the total by the sum, which would hide the difference
    // from the user.
    EXPECT_DOUBLE_EQ(m.N(1, 4), 2880000);
    std::vector<std::string> said;  // the names filled in the empty rows aside
    // The form's rows begin without names, so the load also reports each name it fills in. These
    // entries are left aside, and what remains must be the one about the total, or nothing.
    for (const std::string& s : r.notCarried)
      if (s.find("записано наименование") == std::string::npos) said.push_back(s);
    if (!*c.named) EXPECT_TRUE(said.empty()) << ::testing::PrintToString(said);
    else EXPECT_EQ(said, std::vector<std::string>{c.named});
  }
}

// A file without its total line: its first payment goes to the form's total row (KODN 900) and
// every other one moves up a record. The message names the line and its codes; a total of stars
// or of zeros says nothing.
TEST(Engine, AFirstAnalyticsLineWithAPaymentsCodesIsNoTotal) {
  std::vector<FormRow> form{{900, "900", "Итого по выбытиям"}};
  for (int i = 0; i < 3; ++i) form.push_back(FormRow{0, "", ""});
  const struct {
    std::string first;
    const char* said;  // "" nothing
  } cases[] = {
      {"9000|211|111|0702|-|1800000.00|",
       "строка 11 файла (211 111 0702) записана в строку итога формы (запись 1), хотя в ней коды платежа (211, 111, 0702): "
       "строки раздела записываются в записи формы по порядку, первая - в строку итога"},
      {"9000|000|000|0000|-|1800000.00|", ""},
      {"9000|***|***|****|-|1800000.00|", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    testing::TempRoot root("tamrel-fki");
    forms::FormModel m = MakeForm(root, form);
    const Layout* l = FindLayout(724, 1);
    // The second line has the same amount as the first, so the first agrees with the sum of the
    // lines after it. What gives it away is not a difference in money but its codes 211, 111 and
    // 0702 in a place where stars or zeros belong.
    std::vector<FileRow> file{FileRow{4, c.first, 11}, FileRow{4, "9000|213|119|0702|-|1800000.00|", 12}};
    ParseResult p = ParseRows(*l, 724, file, ParseContext{1, "075"});
    ASSERT_EQ(p.damaged, 0) << ::testing::PrintToString(p.damagedList);
    const LoadResult r = LoadIntoModel(l, 724, 1, p.lines, m);
    EXPECT_TRUE(r.unwritable.empty()) << ::testing::PrintToString(r.unwritable);
    std::vector<std::string> said;
    // Other messages, such as names filled in, are not this test's concern; the words about the
    // form's total row select the one in question, and the two cases with a proper total must
    // leave the list empty.
    for (const std::string& s : r.notCarried)
      if (s.find("строку итога формы") != std::string::npos) said.push_back(s);
    EXPECT_EQ(said, *c.said ? std::vector<std::string>{c.said} : std::vector<std::string>{});
  }
}

// The expense total and its groups, which the export of 0503737 and 0503738 writes as
// "200|***|" (0503738's groups by their kind, "200|100|"), are sums of the form's rows: each
// goes to the row the recalculation summed to its figures, rows in file order; into a form as
// it was, those left over go in order to the rows that held figures; what agrees with no sum is
// named so, and the rows such a line may have been meant for are never said to lack a figure.
TEST(Engine, TotalLinesOfTheExpensesAreComparedWithTheFormsSums) {
  // The 9 in records 1, 3, 5 and 7 marks the rows that held figures before the load. That mark is
  // what lets a total line without a matching sum find its row in the first round; in the second
  // round it is wiped and only equal sums can place a line.
  const std::vector<FormRow> form737{
      {200, "200", "Расходы - всего", 0, {9}}, {289, "", "в том числе:"}, {281, "210", "Выплаты персоналу (100)", 0, {9}},
      {203, "211", "оплата труда 111"},      {282, "220", "Закупка (200)", 0, {9}}, {223, "223", "прочая закупка 244"},
      {285, "250", "Безвозмездные (600)", 0, {9}}};
  const std::string amounts1 = Amounts({1, 0, 0, 0, 0, 0, 0}), amounts2 = Amounts({2, 0, 0, 0, 0, 0, 0}),
                    amounts3 = Amounts({3, 0, 0, 0, 0, 0, 0}), amounts5 = Amounts({5, 0, 0, 0, 0, 0, 0});
  // The details are 1 for 111 and 2 for 244, so the sums are 3, 1 and 2. The star lines of 3, 1
  // and 2 therefore belong to records 1, 3 and 5, and the line of 5 agrees with none; of the rows
  // that held a figure only record 7 is then left for it.
  const std::vector<FileRow> file{{1, "200|***|" + amounts3, 11}, {1, "200|***|" + amounts1, 12},
                                  {1, "200|111|" + amounts1, 13}, {1, "200|***|" + amounts2, 14},
                                  {1, "200|244|" + amounts2, 15}, {1, "200|***|" + amounts5, 16}};
  // The recalculation: row 200 the groups' sum, each group its line's; row 285 has no formula.
  auto recalculate = [](forms::FormModel& m, double total) {
    m.SetN(1, 1, total), m.SetN(3, 1, m.N(4, 1)), m.SetN(5, 1, m.N(6, 1));
  };
  const Layout* l = FindLayout(737, 1);
  for (const bool emptied : {false, true}) {
    SCOPED_TRACE(emptied);
    testing::TempRoot root("tamrel-fki");
    std::vector<FormRow> rows = form737;
    if (emptied)
      for (FormRow& row : rows) row.n.clear();
    forms::FormModel m = MakeForm(root, rows);
    const forms::FormModel before = m;
    std::vector<ParsedLine> lines = ParseRows(*l, 737, file, ParseContext{1, "075"}).lines;
    LoadResult r = LoadIntoModel(l, 737, 1, lines, m);
    // After the load alone two lines count, the details 111 and 244. The four star lines are
    // neither loaded nor listed yet: their fate is open until the sums are known.
    EXPECT_EQ(r.loadedLines, 2);
    EXPECT_TRUE(r.notLoadedList.empty()) << ::testing::PrintToString(r.notLoadedList);
    // SettleSums needs three states of the form: before the load, after it with the recalculation
    // done, and the one it writes to. The recalculation is made on a copy, so the sums to compare
    // with are known while m still holds what the load put there; m is recalculated only
    // afterwards, as the import would do.
    forms::FormModel after = m;
    recalculate(after, 3);
    SettleSums(l, lines, before, after, m, r);
    recalculate(m, 3);
    // The total and both groups agree with the sums; the 600 line, of a row without a formula,
    // goes back into it only where the row held figures (the emptied form can't tell its row).
    EXPECT_EQ(r.loadedLines, emptied ? 5 : 6);
    EXPECT_DOUBLE_EQ(m.N(1, 1), 3);
    EXPECT_DOUBLE_EQ(m.N(7, 1), emptied ? 0 : 5);
    if (emptied)
      EXPECT_EQ(r.notLoadedList,
                std::vector<std::string>{"код строки 200: *** (строка 16 файла: итог не сходится ни с одной суммой строк формы)"});
    else
      EXPECT_TRUE(r.notLoadedList.empty()) << ::testing::PrintToString(r.notLoadedList);
    const std::vector<std::string> changed = ChangedAfterLoad(r, before, m, 737, 1);
    // A row whose total was listed as not placed must not be reported a second time as if the file
    // had no figure for it; the file has one, only its row is unknown.
    for (const std::string& said : changed) EXPECT_EQ(said.find("в файле нет значения"), std::string::npos) << said;
  }
  // A total that disagrees with the sum, into the form as it was: it goes to its row and the
  // recalculation's sum is named beside the file's figure.
  testing::TempRoot root("tamrel-fki");
  forms::FormModel m = MakeForm(root, form737);
  const forms::FormModel before = m;
  std::vector<FileRow> wrong = file;
  wrong[0].text = "200|***|" + Amounts({4, 0, 0, 0, 0, 0, 0});
  std::vector<ParsedLine> lines = ParseRows(*l, 737, wrong, ParseContext{1, "075"}).lines;
  LoadResult r = LoadIntoModel(l, 737, 1, lines, m);
  forms::FormModel after = m;
  recalculate(after, 3);
  SettleSums(l, lines, before, after, m, r);
  // The order shows both figures: before the recalculation record 1 holds the 4 of the file, after
  // it the 3 of the formula, and the message names the two side by side. Comparing only at the end
  // would find 3 and nothing to say.
  EXPECT_DOUBLE_EQ(m.N(1, 1), 4);
  recalculate(m, 3);
  EXPECT_EQ(ChangedAfterLoad(r, before, m, 737, 1), std::vector<std::string>{"200: N1 в файле 4.00, после пересчета 3.00"});
  // A total given twice: the second copy agrees with the sum the first went into, and is named
  // as a repeat, never as a total that agrees with nothing.
  {
    testing::TempRoot again("tamrel-fki");
    forms::FormModel twice = MakeForm(again, form737);
    const forms::FormModel was = twice;
    std::vector<FileRow> repeated = file;
    repeated.push_back({1, "200|***|" + amounts3, 17});
    std::vector<ParsedLine> parsed = ParseRows(*l, 737, repeated, ParseContext{1, "075"}).lines;
    LoadResult loaded = LoadIntoModel(l, 737, 1, parsed, twice);
    forms::FormModel sums = twice;
    recalculate(sums, 3);
    SettleSums(l, parsed, was, sums, twice, loaded);
    EXPECT_EQ(loaded.notLoadedList, std::vector<std::string>{"код строки 200: *** (строка 17 файла: итог повторяет строку 11 "
                                                             "файла, уже загруженный в строку формы (один итог дважды))"});
  }
}

// A line cut after a "|" keeps the 0 of its missing amounts, but counts only the cells it
// held and is named with the columns it lacked; figures no column takes are named too.
TEST(Engine, CutLinesAndFiguresWithoutAColumnAreNamed) {
  const std::vector<FormRow> form{{41, "041", "x", 0, {5925000, 5925000}}, {40, "040", "y"}, {911, "911", "z"}};
  // Group 737 puts seven figures into a row, six into the row 911. An absent or empty field is
  // named with its column and not counted, so "7800000.00||3.00|0|0|0|0|" gives 6 cells and names
  // N2. A figure past the last column is named only if it is not zero: 5.00 is, a trailing 0 or
  // 0.00 is not.
  const struct {
    std::string row;
    int cells;
    std::string named;  // "" nothing
  } cases[] = {
      {"041|***|7800000.00|", 1, "строка 7 файла (041): в строке нет граф N2, N3, N4, N5, N6, N7 (записан 0)"},
      {"041|***|7800000.00||3.00|0|0|0|0|", 6, "строка 7 файла (041): в строке нет граф N2 (записан 0)"},
      {"040|130|1.00|0|0|0|0|0|1.00|5.00|0|", 7,
       "строка 7 файла (040): не записано \xC2\xAB" "5.00\xC2\xBB (в строке формы нет для них граф)"},
      {"911|131|1.00|2.00|3.00|4.00|5.00|6.00|7.00|", 6,
       "строка 7 файла (911): не записано \xC2\xAB" "7.00\xC2\xBB (в строке формы нет для них граф)"},
      {"040|130|1.00|0|0|0|0|0|1.00|0|0.00|", 7, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    testing::TempRoot root("tamrel-fki");
    forms::FormModel m = MakeForm(root, form);
    const Layout* l = FindLayout(737, 1);
    ParseResult p = ParseRows(*l, 737, {FileRow{1, c.row, 7}}, ParseContext{1, "075"});
    ASSERT_EQ(p.damaged, 0);
    const LoadResult r = LoadIntoModel(l, 737, 1, p.lines, m);
    EXPECT_EQ(r.loadedLines, 1);
    EXPECT_EQ(r.loadedCells, c.cells);
    if (c.named.empty()) EXPECT_TRUE(r.notCarried.empty()) << ::testing::PrintToString(r.notCarried);
    else EXPECT_EQ(r.notCarried, std::vector<std::string>{c.named});
    // What is known about the line must also reach the text the user sees, not just the list in
    // the result. For the case without a message the search is for an empty text and always
    // succeeds, so there it tests nothing.
    EXPECT_NE(FinalMessage(r, NotReturned(r, {})).find(c.named), std::string::npos);
  }
}

// The program writes an amount one way ("1000.50", "0"): another spelling is read, and the line
// that had it is named with what it was read as.
TEST(Engine, AmountsSpelledOtherwiseThanTheExportWritesAreNamed) {
  // "7800000,5" and "3.0" are named with the value they were read as, "0.00", "0" and "-2.00" are
  // not. So the form with two decimals and the bare 0 both count as the export's own spelling, and
  // the second case, made of such figures alone, must stay silent.
  const struct {
    std::string row;
    std::string named;  // "" nothing
  } cases[] = {
      {"041|***|7800000,5|0|3.0|0.00|0|-2.00|0|",
       "строка 7 файла (041): суммы записаны не так, как их пишет выгрузка, прочитаны \xC2\xAB" "7800000,5\xC2\xBB как "
       "7800000.50, \xC2\xAB" "3.0\xC2\xBB как 3.00"},
      {"041|***|7800000.50|0|3.00|0.00|0|-2.00|0|", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    testing::TempRoot root("tamrel-fki");
    forms::FormModel m = MakeForm(root, {{41, "041", "x"}});
    const Layout* l = FindLayout(737, 1);
    ParseResult p = ParseRows(*l, 737, {FileRow{1, c.row, 7}}, ParseContext{1, "075"});
    ASSERT_EQ(p.damaged, 0) << ::testing::PrintToString(p.damagedList);
    const LoadResult r = LoadIntoModel(l, 737, 1, p.lines, m);
    // Both rows mean the same amount and must load alike: another spelling earns a message, never
    // a different value.
    EXPECT_DOUBLE_EQ(m.N(1, 1), 7800000.5);
    if (c.named.empty()) EXPECT_TRUE(r.notCarried.empty()) << ::testing::PrintToString(r.notCarried);
    else EXPECT_EQ(r.notCarried, std::vector<std::string>{c.named});
  }
}

// The message names every cell the load and the recalculation left other than the file had
// it, every figure they changed that no line gave, and every code the file replaced; two
// rows that read alike are told apart by their record numbers.
TEST(Engine, EveryCellLeftOtherThanTheFileIsNamed) {
  testing::TempRoot root("tamrel-fki");
  // Two rows share the code 020, so their messages need the record number to be told apart. Their
  // old figures 7 and 8 equal those of the file, taken in file order, so the load itself changes
  // neither of them.
  forms::FormModel m = MakeForm(root, {{10, "010", "a", 0, {1}}, {20, "020", "b", 0, {7}}, {21, "020", "c", 0, {8}},
                                       {30, "030", "d", 0, {4}}});
  const forms::FormModel before = m;
  const Layout* l = FindLayout(1, 1);
  ParseResult p = ParseRows(*l, 1, {T1("010|999.00|0|0|0|0|0|0|0|"), T1("020|7.00|0|0|0|0|0|0|0|"),
                                    T1("020|8.00|0|0|0|0|0|0|0|")},
                            ParseContext{1, "075"});
  const LoadResult r = LoadIntoModel(l, 1, 1, p.lines, m);
  // The changes a recalculation could make are written by hand into a copy: a loaded figure summed
  // anew, and a column filled that the file gave as 0. The row 030 had 4 and no line, so its loss
  // comes from the zeroing and is worded with both values and the reason.
  forms::FormModel after = m;
  after.SetN(1, 1, 1000);  // a recalculation that sums the row again
  after.SetN(3, 2, 5);     // and fills a column of the second 020 row
  EXPECT_EQ(ChangedAfterLoad(r, before, after, 1, 1),
            (std::vector<std::string>{"010: N1 в файле 999.00, после пересчета 1000.00",
                                      "020 (запись 3): N2 в файле 0, после пересчета 5.00",
                                      "030: N1 4.00 -> 0.00 (в файле нет значения)"}));
  // The number of the record is added only where a code occurs more than once: 020 stands in
  // records 2 and 3, 030 in one.
  EXPECT_EQ(RowId(after, 2), "020 (запись 2)");
  EXPECT_EQ(RowId(after, 4), "030");

  // The analytics' codes: a code the file replaces is named with both codes.
  forms::FormModel a = MakeForm(root, {{0, "", "", 0, {312, 244, 702, 5}}, {0, "", "", 0, {0, 0, 0, 0}}});
  const forms::FormModel aBefore = a;
  const Layout* l724 = FindLayout(724, 1);
  ParseResult p724 = ParseRows(*l724, 724, {T4("9000|310|244|0702|-|5.00|"), T4("9000|211|111|0702|-|1.00|")},
                               ParseContext{1, "075"});
  const LoadResult r724 = LoadIntoModel(l724, 724, 1, p724.lines, a);
  const std::vector<std::string> named = ChangedAfterLoad(r724, aBefore, a, 724, 1);
  ASSERT_EQ(named.size(), 1u) << ::testing::PrintToString(named);
  EXPECT_NE(named[0].find(": N1 код 312 заменен кодом из файла 310"), std::string::npos) << named[0];
}

// A long list of what did not come back: the first entries, the count and the log's path.
TEST(Engine, TheNotReturnedListIsBounded) {
  // The list is made by hand, since only the layout of the message is tested. Of 25 entries 20 are
  // shown and the last line counts the other 5 and tells where the full list is; entry 21 must not
  // appear at all.
  LoadResult r;
  std::vector<std::string> list;
  for (int i = 1; i <= 25; ++i) list.push_back("строка " + std::to_string(i));
  const std::string text = FinalMessage(r, list, "/r/FK_IMPORT/337zQ01.TXT.log");
  EXPECT_NE(text.find("Не возвращено из файла      25 строк:\rстрока 1\r"), std::string::npos);
  EXPECT_NE(text.find("строка 20\r... и еще 5 (весь список: /r/FK_IMPORT/337zQ01.TXT.log)\r"), std::string::npos) << text;
  EXPECT_EQ(text.find("строка 21"), std::string::npos);
}

TEST(FileCodes, ByGroupKindAndCatalogueCode) {
  // Group and kind alone do not always settle the code: group 69 of kind 1 gives three different
  // codes for catalogue codes 13, 14 and 17. A combination the program does not know gives an
  // empty code with an empty list. For some forms the code is not a КОДФ value itself, as with
  // group 300, where the accepted value is 330.
  const struct {
    int grupa, mediki, kod;
    const char* code;
    std::vector<std::string> formCodes;
  } cases[] = {
      {39, 1, 15, "369c", {"369c"}}, {39, 2, 18, "369d", {"369d"}}, {39, 1, 13, "", {}},
      {69, 1, 13, "359c", {"359c"}}, {69, 1, 14, "359z", {"359z"}}, {69, 1, 17, "359d", {"359d"}},
      {69, 2, 13, "259", {"259"}},   {69, 2, 15, "269", {"269"}},   {69, 2, 14, "359z", {"359z"}},
      {737, 1, 5, "337d", {"337d"}}, {3, 2, 2, "227", {"227"}},     {3, 1, 2, "", {}},
      {28, 2, 1, "228", {"228"}},    {723, 1, 3, "323", {"323"}},   {724, 1, 7, "323", {"323"}},
      {724, 2, 7, "123", {"123"}},   {123, 2, 1, "123", {"123"}},   {123, 1, 1, "", {}},
      {38, 1, 25, "338c", {"338c"}}, {1, 1, 1, "330", {"330"}},     {1, 1, 2, "", {}},
      {300, 1, 8, "VVVV", {"330"}},  {300, 2, 8, "VVVV", {"330"}},  {1, 2, 1, "230", {"230"}},
      {6, 2, 4, "VVVV", {"230"}},    {2, 1, 2, "321", {"321"}},     {2, 2, 2, "221", {"221"}},
      {768, 1, 9, "368z", {"368z"}}, {768, 1, 10, "368d", {"368d"}}, {768, 1, 11, "368c", {"368c"}},
      {768, 1, 49, "368i", {"368i"}}, {768, 1, 12, "", {}},
      {768, 2, 9, "268B", {"268B"}}, {779, 1, 19, "", {}},          {1, 3, 1, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.grupa) + "/" + std::to_string(c.mediki) + "/" + std::to_string(c.kod));
    const FileCode fc = FileCodeOf(c.grupa, c.mediki, c.kod);
    EXPECT_EQ(fc.code, c.code);
    EXPECT_EQ(fc.formCodes, c.formCodes);
  }
}

// The number of zeroed columns belongs to the group and kind and can exceed what a line fills:
// group 2 of kind 2 loads three amounts but clears four columns. Pairs without a layout clear
// nothing, so a form the import cannot fill does not lose its figures either.
TEST(ZeroedColumns, ByGroupAndKind) {
  EXPECT_EQ(ZeroedColumns(69, 2).size(), 13u);
  EXPECT_EQ(ZeroedColumns(3, 2).size(), 8u);
  EXPECT_TRUE(ZeroedColumns(3, 1).empty());
  EXPECT_EQ(ZeroedColumns(300, 1).size(), 8u);
  EXPECT_TRUE(ZeroedColumns(300, 2).empty());
  EXPECT_EQ(ZeroedColumns(1, 2).size(), 6u);
  EXPECT_EQ(ZeroedColumns(2, 2).size(), 4u);
  EXPECT_TRUE(ZeroedColumns(779, 1).empty());
}

}  // namespace
}  // namespace tamrel::treasury::fkimport
