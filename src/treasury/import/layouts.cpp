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

std::vector<Layout> MakeLayouts() {
  std::vector<Layout> v;
  auto add = [&v](std::string form, std::vector<int> groups, int kind) -> Layout& {
    Layout l;
    l.form = std::move(form), l.groups = std::move(groups), l.kind = kind;
    v.push_back(std::move(l));
    return v.back();
  };
  // The plainest layout: a line of a three-character row code and a bar, then `amounts`
  // amounts, each into the column of its number in the row whose KODSTR is the code.
  auto byRowCode = [&add](std::string form, std::vector<int> groups, int kind, int amounts) -> Layout& {
    Layout& l = add(std::move(form), std::move(groups), kind);
    l.barWithin = 4, l.key = "{1-3}", l.list = "{1-3}";
    l.codeBars = {4};
    l.amountsFrom = 5, l.amounts = amounts;
    l.rows = {Rule(kLow, kHigh, RowTest::KodstrIsKey)};
    l.columns = {AllColumns(amounts)};
    return l;
  };
  {
    // 0503769, both parts: a budget classification code, then thirteen amounts; the line goes
    // to a free account row of its financing kind and account and writes its codes there.
    Layout& l = add("0503769", {69, 39}, 0);
    l.longerThan = 30, l.take = "769";
    l.codeBars = {18, 20, 26, 30};
    l.key = "{15-17}{19}{21-25}{27-29}";
    l.keyIsLineCode = false;  // financing kind, account and KOSGU: the list text names the line
    l.list = "{$GLAVVA} {1-14} {15-17} {19}{21-25}{27-29}";
    l.codes = {"{1-4}", "{15-17}", "{27-29}", "{5-14}"};
    l.amountsFrom = 31, l.amounts = 13;
    // The total lines (starred code) carry the totals' figures, the debt a year ago among
    // them, which no recalculation rebuilds: they go to the total rows by K1.
    l.rows = {Rule(kLow, kHigh, RowTest::AccountOfKey), Rule(kLow, kHigh, RowTest::TotalOfAccount)};
    l.columns = {AllColumns(13)};
    l.nameFromList = true, l.write = "769";
  }
  {
    // 0503737: income and the other sections by line code, expenses by the analytic code at
    // the end of the row's name; the returns section (910 on) has six amounts from N2.
    Layout& l = add("0503737", {737}, 0);
    l.barWithin = 8, l.codeBars = {4, 8};
    l.key = "{1-3}", l.trimKey = true, l.code = "{5-7}", l.list = "{5-7}";
    l.amountsFrom = 9, l.amounts = 7;
    l.rows = {Rule(kLow, 200, RowTest::KodstrIsKey), Rule(450, kHigh, RowTest::KodstrIsKey),
              Rule(911, 912, RowTest::KeyIs, "911"), Rule(200, 450, RowTest::NameEndsCode)};
    l.columns = {Columns(kLow, 910, 1, 1, 7), Columns(910, kHigh, 2, 1, 6)};
    l.silent = {"010"};
  }
  {
    // 0503723 (and the state-owned 0503123): four-character line code, two amounts.
    Layout& l = add("0503723", {723, 123}, 0);
    l.tables = 0x7;  // the analytics block of the same file is 0503723 (4)'s
    l.barWithin = 8, l.codeBars = {5, 9};
    l.key = "{1-4}", l.list = "{1-4}";
    l.amountsFrom = 10, l.amounts = 2;
    l.rows = {Rule(kLow, kHigh, RowTest::KodstrIsKey)};
    l.columns = {AllColumns(2)};
    l.silent = {"9000"};
  }
  // 0503723, the analytics of payments: the "9000" lines of table 4 go to records 1, 2, 3 …
  // in file order (the first is the total); codes and amount after the "-" placeholder.
  for (const int kind : {2, 0}) {
    Layout& l = add("0503723 (4)", {724}, kind);
    l.tables = 1u << 3;
    l.barWithin = 8;
    l.key = "{1-4}", l.keyIsLineCode = false;  // "9000" on every line
    l.list = kind == 2 ? "{6-8} {15-17} {10-13}" : "{6-8} {10-12} {14-17}";
    l.codeBars = {5, 9};
    l.amountsFrom = 6, l.amounts = 4, l.dropPlaceholder = true, l.wholeSlots = 3;
    l.slotOf = kind == 2 ? std::vector<int>{1, 3, 2, 4} : std::vector<int>{1, 2, 3, 4};
    const Layout::CodeField kosgu{3, "КОСГУ"}, kvr{3, "КВР"}, section{4, "раздел-подраздел"};
    l.codeFields = kind == 2 ? std::vector<Layout::CodeField>{kosgu, section, kvr}
                             : std::vector<Layout::CodeField>{kosgu, kvr, section};
    l.numbering = {Numbering{"9000", 0, 0, 0, 200}};
    l.rows = {Rule(kLow, kHigh, RowTest::RecordIsHint)};
    l.columns = {AllColumns(4)};
    l.operationNames = true;
  }
  // State-owned reports of groups 3 (0503127) and 28 (0503128): numbered detail lines of the
  // income ("010", group 3) and expense ("200") sections, the others by line code.
  for (const int group : {3, 28}) {
    Layout& l = add(group == 3 ? "0503127" : "0503128", {group}, 2);
    l.barWithin = 8;
    l.key = "{1-3}";
    l.list = "{5-7}{9-25}";
    l.listByKey = {{"200", "{5-7}{9-12}{14-23}{25-27}"}};
    l.amountsFrom = group == 3 ? 27 : 9, l.amounts = group == 3 ? 8 : 9;
    l.amountsFromByKey = {{"200", 29}};
    if (group == 3) l.amountsFromByKey.push_back({"450", 29});
    // Chapter, section, target article and expense kind of a "200" (and a group-3 "450") line;
    // chapter and the rest of the code of the other lines.
    const std::vector<int> full{4, 8, 13, 24, 28};
    l.codeBarsByKey = {{"200", full}};
    if (group == 3) l.codeBarsByKey.push_back({"450", full});
    l.codeBars = group == 3 ? std::vector<int>{4, 8, 26} : std::vector<int>{4, 8};
    l.numbering = {Numbering{"200", 0, 201, 210, 0}};
    if (group == 3) l.numbering.push_back(Numbering{"010", 1, 0, 0, 0});
    const double border = group == 3 ? 450 : 510;
    l.rows = {Rule(10, border, RowTest::KodnIsHint), Rule(border, kHigh, RowTest::KodstrIsKey)};
    l.columns = {AllColumns(l.amounts)};
    l.nameFromList = true, l.keepName = {10, 200}, l.keepNameFrom = 450;
  }
  {
    // 0503738: detail lines by the expense kind at the end of the row's name, the rest by code.
    Layout& l = add("0503738", {38}, 0);
    l.barWithin = 8, l.codeBars = {4, 8};
    l.key = "{1-3}", l.code = "{5-7}", l.list = "{5-7}";
    l.listByKey = {{"200", "{1-3} {5-7}"}};
    l.amountsFrom = 9, l.amounts = 8;
    l.rows = {Rule(10, 510, RowTest::NameEndsCode), Rule(510, kHigh, RowTest::KodstrIsKey)};
    l.columns = {AllColumns(8)};
  }
  {
    // 0503730, the balance: row code, eight amounts; rows above 700 take none.
    Layout& l = byRowCode("0503730", {1}, 1, 8);
    l.tables = 0x3;  // the off-balance block of the same file is 0503730 (забаланс)'s
    l.columns = {Columns(kLow, 701, 1, 1, 8)};
  }
  {
    // 0503730, the off-balance accounts: account, row code, eight amounts; rows above 300 take none.
    Layout& l = add("0503730 (забаланс)", {300}, 1);
    l.tables = 0x4;  // the balance's blocks of the same file are 0503730's
    l.barWithin = 7, l.codeBars = {3, 7}, l.key = "{4-6}", l.list = "{4-6}";
    // The export leaves these lines out (the treasury takes them from elsewhere).
    l.rowsNotInFile = {"021", "022", "031", "032", "033", "034", "035", "036", "041",
                       "042", "121", "122", "123", "201", "202", "231", "232"};
    l.amountsFrom = 8, l.amounts = 8;
    l.rows = {Rule(kLow, kHigh, RowTest::KodstrIsKey)};
    l.columns = {Columns(kLow, 301, 1, 1, 8)};
  }
  {
    Layout& l = byRowCode("0503130", {1}, 2, 6);
    l.rows = {Rule(kAboveZero, kHigh, RowTest::KodstrIsKey)};
  }
  byRowCode("0503130 (забаланс)", {6}, 2, 2);
  {
    // 0503721: by row code, or by the KOSGU code at the end of the name; rows above 560 take none.
    Layout& l = add("0503721", {2}, 1);
    l.barWithin = 8, l.codeBars = {4, 8}, l.key = "{1-3}", l.code = "{5-7}", l.list = "{5-7}";
    l.amountsFrom = 9, l.amounts = 4;
    l.rows = {Rule(kLow, kHigh, RowTest::KodstrIsKey), Rule(10, 561, RowTest::NameEndsCode)};
    l.columns = {Columns(kLow, 561, 1, 1, 4)};
  }
  byRowCode("0503121", {2}, 2, 3);
  {
    // 0503768: the row code after the activity, account and analytic codes.
    Layout& l = add("0503768", {768}, 1);
    l.barWithin = 15, l.codeBars = {2, 8, 12, 16}, l.key = "{13-15}", l.list = "{13-15}";
    l.amountsFrom = 17, l.amounts = 8;
    l.rows = {Rule(10, 200, RowTest::KodstrEndsKey), Rule(450, 451, RowTest::KodstrEndsKey)};
    l.columns = {AllColumns(8)};
    // The off-balance block: off-balance account, row code, and the four amounts the export
    // writes of the row (N1, N2, N5, N8).
    Layout t3;
    t3.form = "0503768 (забаланс)", t3.tables = 0x4;
    t3.codeBars = {3, 7}, t3.key = "{4-6}", t3.list = "{4-6}";
    t3.amountsFrom = 8, t3.amounts = 4, t3.slotOf = {1, 2, 5, 8}, t3.notCarried = {3, 4, 6, 7};
    l.byTable = {t3};
  }
  {
    Layout& l = byRowCode("0503168", {768}, 2, 8);
    l.rows = {Rule(10, kHigh, RowTest::KodstrEndsKey)};
  }
  return v;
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

bool In(const std::vector<int>& list, int v) { return std::find(list.begin(), list.end(), v) != list.end(); }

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
      {{768}, 1, {9, 10}, {"368z", "368d"}, "368c", {}},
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

const Layout* LayoutOfTable(const Layout& l, int table) {
  if (table < 1 || table > 32) return nullptr;
  const unsigned bit = 1u << (table - 1);
  for (const Layout& sub : l.byTable)
    if (sub.tables & bit) return &sub;
  return (l.tables & bit) ? &l : nullptr;
}

const Layout* FindLayout(int grupa, int mediki) {
  for (const Layout& l : Layouts())
    if (In(l.groups, grupa) && (l.kind == 0 || l.kind == mediki)) return &l;
  return nullptr;
}

std::vector<int> ZeroedColumns(int grupa, int mediki) {
  std::vector<int> out;
  for (const ZeroRow& z : kZero) {
    if (!In(z.groups, grupa) || (z.kind != 0 && z.kind != mediki)) continue;
    for (int c = 1; c <= z.last; ++c) out.push_back(c);
    break;
  }
  return out;
}

FileCode FileCodeOf(int grupa, int mediki, int kod) {
  FileCode fc;
  for (const CodeRow& r : CodeRows()) {
    if (!In(r.groups, grupa) || !KindMatches(r.kind, mediki)) continue;
    if (r.kods.empty()) {
      fc.code = r.codes.front();
    } else {
      const auto it = std::find(r.kods.begin(), r.kods.end(), kod);
      fc.code = it != r.kods.end() ? r.codes[static_cast<std::size_t>(it - r.kods.begin())] : r.otherwise;
    }
    fc.formCodes = r.formCodes;
    break;
  }
  // 0503769 of a state-owned institution: two catalogue codes take their own files whatever the
  // first choice was.
  if (grupa == 69 && mediki == 2) {
    if (kod == 13) fc.code = "259";
    if (kod == 15) fc.code = "269";
  }
  if (!fc.code.empty() && fc.formCodes.empty()) fc.formCodes = {fc.code};
  return fc;
}

}  // namespace tamrel::treasury::fkimport
