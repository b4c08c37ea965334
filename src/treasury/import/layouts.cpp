#include "treasury/import/layouts.h"

#include <algorithm>

namespace tamrel::treasury::fkimport {

namespace {

constexpr double kLow = -1e300, kHigh = 1e300;
// "KODN above 0": the first value a stored number can take above it.
constexpr double kAboveZero = 1e-9;

RowRule Rule(double lo, double hi, RowTest test, std::string text = "") { return RowRule{lo, hi, test, std::move(text)}; }
ColumnRule Columns(double lo, double hi, int firstColumn, int firstSlot, int count) {
  return ColumnRule{lo, hi, firstColumn, firstSlot, count};
}
ColumnRule AllColumns(int count) { return ColumnRule{kLow, kHigh, 1, 1, count}; }

Layout& Add(std::vector<Layout>& layouts, std::string form, std::vector<int> groups, int kind) {
  Layout layout;
  layout.form = std::move(form), layout.groups = std::move(groups), layout.kind = kind;
  layouts.push_back(std::move(layout));
  return layouts.back();
}

// The plainest layout: a line of a three-character row code and a bar, then `amounts`
// amounts, each into the column of its number in the row whose KODSTR is the code.
Layout& ByRowCode(std::vector<Layout>& layouts, std::string form, std::vector<int> groups, int kind, int amounts) {
  Layout& layout = Add(layouts, std::move(form), std::move(groups), kind);
  layout.barWithin = 4, layout.key = "{1-3}", layout.list = "{1-3}";
  layout.codeBars = {4};
  layout.amountsFrom = 5, layout.amounts = amounts;
  layout.rows = {Rule(kLow, kHigh, RowTest::KodstrIsKey)};
  layout.columns = {AllColumns(amounts)};
  return layout;
}

void AddDebts769(std::vector<Layout>& layouts) {
  // 0503769, both parts: a budget classification code, then thirteen amounts; the line goes
  // to a free account row of its financing kind and account and writes its codes there.
  Layout& layout = Add(layouts, "0503769", {69, 39}, 0);
  layout.longerThan = 30, layout.take = "769";
  layout.codeBars = {18, 20, 26, 30};
  layout.key = "{15-17}{19}{21-25}{27-29}";
  layout.keyIsLineCode = false;  // financing kind, account and KOSGU: the list text names the line
  layout.list = "{$GLAVVA} {1-14} {15-17} {19}{21-25}{27-29}";
  layout.codes = {"{1-4}", "{15-17}", "{27-29}", "{5-14}"};
  layout.amountsFrom = 31, layout.amounts = 13;
  // The total lines (starred code) carry the totals' figures, the debt a year ago among
  // them, which no recalculation rebuilds: they go to the total rows by K1.
  layout.rows = {Rule(kLow, kHigh, RowTest::AccountOfKey), Rule(kLow, kHigh, RowTest::TotalOfAccount)};
  layout.columns = {AllColumns(13)};
  layout.nameFromList = true, layout.write = "769";
}

void AddExecution737(std::vector<Layout>& layouts) {
  // 0503737: income and the other sections by line code, expenses by the analytic code at
  // the end of the row's name; the returns section (910 on) has six amounts from N2.
  Layout& layout = Add(layouts, "0503737", {737}, 0);
  layout.barWithin = 8, layout.codeBars = {4, 8};
  layout.key = "{1-3}", layout.trimKey = true, layout.code = "{5-7}", layout.list = "{5-7}";
  layout.amountsFrom = 9, layout.amounts = 7;
  layout.rows = {Rule(kLow, 200, RowTest::KodstrIsKey), Rule(450, kHigh, RowTest::KodstrIsKey),
            Rule(911, 912, RowTest::KeyIs, "911"), Rule(200, 450, RowTest::NameEndsCode),
            Rule(200, 450, RowTest::GroupRowOfCode)};
  layout.columns = {Columns(kLow, 910, 1, 1, 7), Columns(910, kHigh, 2, 1, 6)};
  layout.silent = {"010"};
  // The export writes the expense total and its groups as "200|***|" (the groups by kind of
  // expense have no code of their own).
  layout.sums = {{"200", 200, 450}};
}

void AddCashFlow723(std::vector<Layout>& layouts) {
  {
    // 0503723 (and the state-owned 0503123): four-character line code, two amounts.
    Layout& layout = Add(layouts, "0503723", {723, 123}, 0);
    layout.tables = 0x7;  // the analytics block of the same file is 0503723 (4)'s
    layout.barWithin = 8, layout.codeBars = {5, 9};
    layout.key = "{1-4}", layout.list = "{1-4}";
    layout.digitFields = {{6, 3, "аналитики", true}};
    layout.amountsFrom = 10, layout.amounts = 2;
    layout.rows = {Rule(kLow, kHigh, RowTest::KodstrIsKey)};
    layout.columns = {AllColumns(2)};
    layout.silent = {"9000"};
  }
  // 0503723, the analytics of payments: the "9000" lines of table 4 go to records 1, 2, 3 …
  // in file order (the first is the total); codes and amount after the "-" placeholder.
  for (const int kind : {2, 0}) {
    Layout& layout = Add(layouts, "0503723 (4)", {724}, kind);
    layout.tables = 1u << 3;
    layout.barWithin = 8;
    layout.key = "{1-4}", layout.keyIsLineCode = false;  // "9000" on every line
    layout.list = kind == 2 ? "{6-8} {15-17} {10-13}" : "{6-8} {10-12} {14-17}";
    layout.codeBars = {5, 9};
    layout.amountsFrom = 6, layout.amounts = 4, layout.dropPlaceholder = true, layout.wholeSlots = 3;
    layout.slotOf = kind == 2 ? std::vector<int>{1, 3, 2, 4} : std::vector<int>{1, 2, 3, 4};
    const Layout::CodeField kosgu{3, "КОСГУ"}, kvr{3, "КВР"}, section{4, "раздел-подраздел"};
    layout.codeFields = kind == 2 ? std::vector<Layout::CodeField>{kosgu, section, kvr}
                             : std::vector<Layout::CodeField>{kosgu, kvr, section};
    layout.numbering = {Numbering{"9000", 0, 0, 0, 200}};
    layout.onlyKey = "9000", layout.totalSlot = 4;
    layout.rows = {Rule(kLow, kHigh, RowTest::RecordIsHint)};
    layout.columns = {AllColumns(4)};
    layout.operationNames = true;
  }
}

void AddStateExecution(std::vector<Layout>& layouts) {
  // State-owned reports of groups 3 (0503127) and 28 (0503128): numbered detail lines of the
  // income ("010", group 3) and expense ("200") sections, the others by line code.
  for (const int group : {3, 28}) {
    Layout& layout = Add(layouts, group == 3 ? "0503127" : "0503128", {group}, 2);
    layout.barWithin = 8;
    layout.key = "{1-3}";
    layout.list = "{5-7}{9-25}";
    layout.listByKey = {{"200", "{5-7}{9-12}{14-23}{25-27}"}};
    layout.amountsFrom = group == 3 ? 27 : 9, layout.amounts = group == 3 ? 8 : 9;
    layout.amountsFromByKey = {{"200", 29}};
    if (group == 3) layout.amountsFromByKey.push_back({"450", 29});
    // Chapter, section, target article and expense kind of a "200" (and a group-3 "450") line;
    // chapter and the rest of the code of the other lines.
    const std::vector<int> full{4, 8, 13, 24, 28};
    layout.codeBarsByKey = {{"200", full}};
    if (group == 3) layout.codeBarsByKey.push_back({"450", full});
    layout.codeBars = group == 3 ? std::vector<int>{4, 8, 26} : std::vector<int>{4, 8};
    // The codes go into NAME: chapter, section and expense kind are digits (a target article may
    // hold letters); the other lines' code of group 3 is digits throughout.
    const Layout::DigitField chapter{5, 3, "главы"};
    layout.digitFieldsByKey = {{"200", {chapter, {9, 4, "раздела-подраздела"}, {25, 3, "вида расходов"}}}};
    if (group == 3) layout.digitFieldsByKey.push_back({"450", layout.digitFieldsByKey.front().second});
    layout.digitFields = group == 3 ? std::vector<Layout::DigitField>{chapter, {9, 17, "бюджетной классификации"}}
                                    : std::vector<Layout::DigitField>{chapter};
    layout.numbering = {Numbering{"200", 0, 201, 210, 0}};
    if (group == 3) layout.numbering.push_back(Numbering{"010", 1, 0, 0, 0});
    const double border = group == 3 ? 450 : 510;
    layout.rows = {Rule(10, border, RowTest::KodnIsHint), Rule(border, kHigh, RowTest::KodstrIsKey)};
    layout.columns = {AllColumns(layout.amounts)};
    layout.nameFromList = true, layout.keepName = {10, 200}, layout.keepNameFrom = 450;
  }
}

void AddExecution738(std::vector<Layout>& layouts) {
  // 0503738: detail lines by the expense kind at the end of the row's name, the rest by code.
  Layout& layout = Add(layouts, "0503738", {38}, 0);
  layout.barWithin = 8, layout.codeBars = {4, 8};
  layout.key = "{1-3}", layout.code = "{5-7}", layout.list = "{5-7}";
  layout.listByKey = {{"200", "{1-3} {5-7}"}};
  layout.amountsFrom = 9, layout.amounts = 8;
  // A group of expense kinds without detail rows (300, 400, 600) is typed on: its line is its own.
  layout.rows = {Rule(10, 510, RowTest::NameEndsCode), Rule(10, 510, RowTest::GroupRowOfCode),
                 Rule(510, kHigh, RowTest::KodstrIsKey)};
  layout.columns = {AllColumns(8)};
  // Line 200 is written "200|***|", its groups by their kind of expense (100, 200, 800).
  layout.sums = {{"200", 10, 510}};
}

// The balance sheets, their off-balance blocks included.
void AddBalances(std::vector<Layout>& layouts) {
  {
    // 0503730, the balance: row code, eight amounts; rows above 700 take none.
    Layout& layout = ByRowCode(layouts, "0503730", {1}, 1, 8);
    layout.tables = 0x3;  // the off-balance block of the same file is 0503730 (забаланс)'s
    layout.columns = {Columns(kLow, 701, 1, 1, 8)};
  }
  {
    // 0503730, the off-balance accounts: account, row code, eight amounts; rows above 300 take none.
    Layout& layout = Add(layouts, "0503730 (забаланс)", {300}, 1);
    layout.tables = 0x4;  // the balance's blocks of the same file are 0503730's
    layout.barWithin = 7, layout.codeBars = {3, 7}, layout.key = "{4-6}", layout.list = "{4-6}";
    layout.digitFields = {{1, 2, "забалансового счета"}};
    // The export leaves these lines out (the treasury takes them from elsewhere).
    layout.rowsNotInFile = {"021", "022", "031", "032", "033", "034", "035", "036", "041",
                       "042", "121", "122", "123", "201", "202", "231", "232"};
    layout.amountsFrom = 8, layout.amounts = 8;
    layout.rows = {Rule(kLow, kHigh, RowTest::KodstrIsKey)};
    layout.columns = {Columns(kLow, 301, 1, 1, 8)};
  }
  {
    Layout& layout = ByRowCode(layouts, "0503130", {1}, 2, 6);
    layout.rows = {Rule(kAboveZero, kHigh, RowTest::KodstrIsKey)};
  }
  ByRowCode(layouts, "0503130 (забаланс)", {6}, 2, 2);
}

// The financial results.
void AddFinancialResults(std::vector<Layout>& layouts) {
  {
    // 0503721: by row code, or by the KOSGU code at the end of the name; rows above 560 take none.
    Layout& layout = Add(layouts, "0503721", {2}, 1);
    layout.barWithin = 8, layout.codeBars = {4, 8}, layout.key = "{1-3}", layout.code = "{5-7}", layout.list = "{5-7}";
    layout.amountsFrom = 9, layout.amounts = 4;
    layout.rows = {Rule(kLow, kHigh, RowTest::KodstrIsKey), Rule(10, 561, RowTest::NameEndsCode)};
    layout.columns = {Columns(kLow, 561, 1, 1, 4)};
  }
  ByRowCode(layouts, "0503121", {2}, 2, 3);
}

// The explanatory notes 0503768 and 0503168.
void AddNotes(std::vector<Layout>& layouts) {
  {
    // 0503768: the row code after the activity, account and analytic codes.
    Layout& layout = Add(layouts, "0503768", {768}, 1);
    layout.barWithin = 15, layout.codeBars = {2, 8, 12, 16}, layout.key = "{13-15}", layout.list = "{13-15}";
    layout.digitFields = {{1, 1, "вида деятельности"}, {3, 5, "счета"}, {9, 3, "аналитики"}};
    layout.amountsFrom = 17, layout.amounts = 8;
    // Every row the export writes takes its line back: sections 1 and 2 (above 0, below 450) and
    // the off-balance lines from 450 on but 461, 462 and 471, which it never writes.
    layout.rows = {Rule(1, 450, RowTest::KodstrEndsKey), Rule(450, 461, RowTest::KodstrEndsKey),
                   Rule(463, 471, RowTest::KodstrEndsKey), Rule(472, kHigh, RowTest::KodstrEndsKey)};
    layout.columns = {AllColumns(8)};
    // The off-balance block: off-balance account, row code, and the four amounts the export
    // writes of the row (N1, N2, N5, N8).
    Layout t3;
    t3.form = "0503768 (забаланс)", t3.tables = 0x4;
    t3.codeBars = {3, 7}, t3.key = "{4-6}", t3.list = "{4-6}";
    t3.digitFields = {{1, 2, "забалансового счета"}};
    t3.amountsFrom = 8, t3.amounts = 4, t3.slotOf = {1, 2, 5, 8}, t3.notCarried = {3, 4, 6, 7};
    layout.byTable = {t3};
  }
  {
    Layout& layout = ByRowCode(layouts, "0503168", {768}, 2, 8);
    layout.rows = {Rule(10, kHigh, RowTest::KodstrEndsKey)};
  }
}

// Every layout, in the order they are looked up.
std::vector<Layout> MakeLayouts() {
  std::vector<Layout> layouts;
  AddDebts769(layouts);
  AddExecution737(layouts);
  AddCashFlow723(layouts);
  AddStateExecution(layouts);
  AddExecution738(layouts);
  AddBalances(layouts);
  AddFinancialResults(layouts);
  AddNotes(layouts);
  return layouts;
}

struct ZeroRow {
  std::vector<int> groups;
  int kind;  // 0 any
  int last;  // N1..N<last>; 0 none
};

const ZeroRow kZero[] = {
    {{69, 39}, 0, 13}, {{737}, 0, 7}, {{3}, 2, 8},  {{28}, 2, 9}, {{723, 123}, 0, 2}, {{724}, 0, 4},
    {{38}, 0, 9},      {{1}, 1, 8},   {{300}, 1, 8}, {{1}, 2, 6}, {{6}, 2, 2},        {{2}, 0, 4},
    {{768}, 0, 8},
};

bool In(const std::vector<int>& list, int value) { return std::find(list.begin(), list.end(), value) != list.end(); }

// A row of the file-code table: the first row whose group and kind match applies.
struct CodeRow {
  std::vector<int> groups;
  int kind;                           // 0 any, -2 any but 2
  std::vector<int> kods;              // empty: any catalogue code
  std::vector<std::string> codes;     // by position of the catalogue code, or the one code
  std::string otherwise;              // a catalogue code the row does not list ("" none)
  std::vector<std::string> formCodes;  // КОДФ the file may carry (empty: the file code)
};

const std::vector<CodeRow>& CodeRows() {
  static const std::vector<CodeRow> rows{
      {{39}, 0, {15, 16, 18}, {"369c", "369z", "369d"}, "", {}},
      {{69}, 0, {13, 14, 17}, {"359c", "359z", "359d"}, "", {}},
      {{737}, 0, {4, 5, 6}, {"337z", "337d", "337c"}, "", {}},
      {{3}, 2, {}, {"227"}, "", {}},
      {{28}, 2, {}, {"228"}, "", {}},
      {{723, 724}, -2, {}, {"323"}, "", {}},
      {{723, 724}, 2, {}, {"123"}, "", {}},
      {{123}, 2, {}, {"123"}, "", {}},
      {{38}, 0, {23, 24, 25}, {"338z", "338d", "338c"}, "", {}},
      {{1}, 1, {1}, {"330"}, "", {}},
      // One file code serves two forms: the off-balance certificate of 0503730 (its file is the
      // balance sheet's, КОДФ 330) and the two-amount form of state-owned institutions (0503130).
      {{300}, 0, {}, {"VVVV"}, "", {"330"}},
      {{1}, 2, {}, {"230"}, "", {}},
      {{6}, 0, {}, {"VVVV"}, "", {"230"}},
      {{2}, 1, {}, {"321"}, "", {}},
      {{2}, 2, {}, {"221"}, "", {}},
      // Each kind of 0503768 reads the file its export writes (0503768 (6) its own 368i, not the
      // 368c of (5)); a kind the export does not know has no import.
      {{768}, 1, {9, 10, 11, 49}, {"368z", "368d", "368c", "368i"}, "", {}},
      {{768}, 2, {}, {"268B"}, "", {}},
  };
  return rows;
}

bool KindMatches(int want, int mediki) { return want == 0 || (want == -2 ? mediki != 2 : want == mediki); }

}  // namespace

const std::vector<Layout>& Layouts() {
  static const std::vector<Layout> layouts = MakeLayouts();
  return layouts;
}

const Layout* LayoutOfTable(const Layout& layout, int table) {
  if (table < 1 || table > 32) return nullptr;
  const unsigned bit = 1u << (table - 1);
  for (const Layout& sub : layout.byTable)
    if (sub.tables & bit) return &sub;
  return (layout.tables & bit) ? &layout : nullptr;
}

const Layout* FindLayout(int grupa, int mediki) {
  for (const Layout& layout : Layouts())
    if (In(layout.groups, grupa) && (layout.kind == 0 || layout.kind == mediki)) return &layout;
  return nullptr;
}

std::vector<int> ZeroedColumns(int grupa, int mediki) {
  std::vector<int> out;
  for (const ZeroRow& zero : kZero) {
    if (!In(zero.groups, grupa) || (zero.kind != 0 && zero.kind != mediki)) continue;
    for (int column = 1; column <= zero.last; ++column) out.push_back(column);
    break;
  }
  return out;
}

FileCode FileCodeOf(int grupa, int mediki, int kod) {
  FileCode fileCode;
  for (const CodeRow& row : CodeRows()) {
    if (!In(row.groups, grupa) || !KindMatches(row.kind, mediki)) continue;
    if (row.kods.empty()) {
      fileCode.code = row.codes.front();
    } else {
      const auto it = std::find(row.kods.begin(), row.kods.end(), kod);
      fileCode.code = it != row.kods.end() ? row.codes[static_cast<std::size_t>(it - row.kods.begin())] : row.otherwise;
    }
    fileCode.formCodes = row.formCodes;
    break;
  }
  // 0503769 of a state-owned institution: two catalogue codes take their own files whatever the
  // first choice was.
  if (grupa == 69 && mediki == 2) {
    if (kod == 13) fileCode.code = "259";
    if (kod == 15) fileCode.code = "269";
  }
  if (!fileCode.code.empty() && fileCode.formCodes.empty()) fileCode.formCodes = {fileCode.code};
  return fileCode;
}

}  // namespace tamrel::treasury::fkimport
