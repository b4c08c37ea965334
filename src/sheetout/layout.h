#pragma once
// The layouts of the printed forms as data: one row of the table per form group (and
// year or institution kind), read by one filling engine. A row gives the header cells, the
// marker scans (start row, scan limit, marker column, bounds, column map) and, for the few
// forms that shape their rows, a named row rule.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sheetout/output.h"

namespace tamrel::sheetout {

// What a condition sees.
struct Situation {
  const OutputContext& c;
  int IR = 0;  // number of report rows
};

// A condition on year, period, institution kind, group and row count; combined with & | !.
struct When {
  std::function<bool(const Situation&)> test;
  bool operator()(const Situation& s) const { return !test || test(s); }
};
When operator&(When a, When b);
When operator|(When a, When b);
When operator!(When a);
When Always();
When From(int year, int quarter = 1);    // GODD after year, or year from that period on
When Before(int year, int quarter = 1);  // not From
When Mediki(int kind);
When MalKaz(int flag);
When Group(int grupa);
When RowsAbove(int n);  // IR > n
When RowsEqual(int n);

// Where a header value comes from.
enum class Src { Text, NAORG, OrgName, OrgPolnSet, PERIOD, DATTEX, DA_PERRI, DAA_DASE, RY2, RY3, RY4, RY5,
                 OKTMO, OKPO, KPP, GLAVVA };

// A header cell: text + the source's value; OrgPolnSet writes only when ORG_POLN is set.
// rowVar: the row is `row` plus the layout variable of that name.
struct HeaderCell {
  int row = 0, col = 0;
  Src src = Src::Text;
  std::string text{};  // literal text, or the prefix of the value
  When when = Always();
  std::string rowVar{};
};

// A column of a marked row: amount text `an` (1..17), or the row's name when an is 0.
struct MapEntry {
  int col = 0;
  int an = 1;
  When when = Always();
  std::string prefix{};
};

struct Fill;
// A row rule: runs for every marked row; before the column map (it may change the row, or
// answer false to write nothing of the map) and after it (hide, delete, extra cells).
struct RowRule {
  std::function<bool(Fill&, ReportRow& row)> before;
  std::function<void(Fill&, ReportRow& row)> after;
};

struct Scan {
  int start = 0;
  int limit = 0;
  int marker = 0;
  int cursorBound = 0;  // 0: the limit
  int rowBound = 0;     // 0: the limit
  std::vector<MapEntry> map;  // the first entry is the marker cell
  // A map that depends on the line (its code): used instead of `map` when set.
  std::function<std::vector<MapEntry>(const Situation&, const ReportRow&)> rowMap;
  RowRule rule;
  std::string startVar, limitVar, markerVar;  // layout variables replacing the numbers
  bool noRepeat = false;  // lines beyond the marked rows are told, not printed on copies
};

struct Layout {
  std::vector<int> groups;
  When when = Always();
  std::function<void(Fill&)> prepare;  // layout variables, rows shaped before the header
  std::vector<HeaderCell> cells;
  std::vector<Scan> scans;
  std::function<void(Fill&)> finish;   // after the scans
  std::vector<HeaderCell> cellsAfter;
};

// The engine's state during one fill.
struct Fill {
  MySheet& sheet;
  std::vector<ReportRow>& rows;
  const OutputContext& c;
  std::map<std::string, int> vars{};
  int JT = 1, JJC = 0, IR = 0;  // the scan cursors
  int rowsLeftOut = 0;
  int repeatedRows = 0;  // scans that repeated their model row
  std::vector<int> writtenRows{};  // template rows the scans filled, for the rules that check

  Situation situation() const { return {c, IR}; }
  int Var(const std::string& name) const;
  // Writes a text (a leading apostrophe only tells that the text stays text); "" clears.
  void Put(int row, int col, const std::string& text);
  std::string Get(int row, int col);  // the cell's text ("" for a number or empty)
  void Hide(int row);
  void SetHeight(int row, double points);
  void DeleteRow(int row);
};

// The table of layouts, in the dispatch order.
const std::vector<Layout>& LayoutTable();
// The first layout of the group whose condition holds; nullptr: no layout.
const Layout* FindLayout(const OutputContext& c, int IR);
// The value a header cell writes.
std::string HeaderValue(const HeaderCell& h, const OutputContext& c);
// Amount cut: the text as a value cell shows it.
std::string AmountCell(const std::string& text);

}  // namespace tamrel::sheetout
