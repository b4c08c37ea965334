// The filling engine: header cells and marker scans of one layout row.
#include <algorithm>

#include "platform/workbook/mysheet.h"
#include "platform/xbase/functions.h"
#include "sheetout/layout.h"

namespace tamrel::sheetout {

// The operands are copied into the new condition, so a combination built from temporaries, as in
// the layout table, stays valid after they are gone. b is not asked when a is false.
When operator&(When a, When b) {
  return {[a, b](const Situation& s) { return a(s) && b(s); }};
}
When operator|(When a, When b) {
  return {[a, b](const Situation& s) { return a(s) || b(s); }};
}
When operator!(When a) {
  return {[a](const Situation& s) { return !a(s); }};
}
When Always() { return {}; }
When From(int year, int quarter) {
  return {[=](const Situation& s) { return s.c.From(year, quarter); }};
}
// The exact opposite of From, so of two cells marked From and Before with the same period exactly
// one applies.
When Before(int year, int quarter) { return !From(year, quarter); }
When Mediki(int kind) {
  return {[=](const Situation& s) { return s.c.MEDIKI == kind; }};
}
When MalKaz(int flag) {
  return {[=](const Situation& s) { return s.c.mal_kaz == flag; }};
}
When Group(int grupa) {
  return {[=](const Situation& s) { return s.c.grupa == grupa; }};
}
When RowsAbove(int n) {
  return {[=](const Situation& s) { return s.IR > n; }};
}
When RowsEqual(int n) {
  return {[=](const Situation& s) { return s.IR == n; }};
}

bool ReportRow::Blank(int k) const { return AllTrim(an[k]).empty(); }

std::string AmountCell(const std::string& text) { return text; }

int Fill::Var(const std::string& name) const {
  auto it = vars.find(name);
  return it == vars.end() ? 0 : it->second;
}

void Fill::Put(int row, int col, const std::string& text) {
  if (row < 1 || col < 1) return;  // a position the layout does not give is never written
  // The apostrophe is cut before the test for emptiness, so a text that is nothing but an
  // apostrophe clears the cell too. Just one is cut.
  const std::string t = !text.empty() && text[0] == '\'' ? text.substr(1) : text;
  // Chooses the cell that Value below writes, as that call names no position.
  sheet.Cells(row, col);
  if (t.empty()) {
    sheet.oSheet()->Set(row, col, {});
    return;
  }
  sheet.Value(Value(t));
}

std::string Fill::Get(int row, int col) {
  const Value v = sheet.Cells(row, col)->Value();
  return v.IsChar() ? v.str() : std::string();
}

void Fill::Hide(int row) { sheet.SetRowHeight(row, 1, 0); }
void Fill::SetHeight(int row, double points) { sheet.SetRowHeight(row, 1, points); }
void Fill::DeleteRow(int row) { sheet.Delete(row); }

std::string HeaderValue(const HeaderCell& h, const OutputContext& c) {
  switch (h.src) {
    case Src::Text: return h.text;
    case Src::NAORG: return h.text + c.NAORG;
    case Src::OrgName:
    case Src::OrgPolnSet: return h.text + c.OrgName();
    case Src::PERIOD: return h.text + c.PERIOD;
    case Src::DATTEX: return h.text + c.DATTEX;
    case Src::DA_PERRI: return h.text + c.DA_PERRI;
    case Src::DAA_DASE: return h.text + c.DAA_DASE;
    case Src::RY2: return h.text + c.RY2;
    case Src::RY3: return h.text + c.RY3;
    case Src::RY4: return h.text + c.RY4;
    case Src::RY5: return h.text + c.RY5;
    case Src::OKTMO: return h.text + c.OKTMOkod;
    case Src::OKPO: return h.text + c.kokop;
    case Src::KPP: return h.text + c.koKPP;
    case Src::GLAVVA: return h.text + c.GLAVVA;
  }
  return h.text;
}

namespace {

// Cells are written in list order, and the tables rely on it: a later entry for the same position
// replaces an earlier one, and an empty value clears it.
void WriteCells(Fill& f, const std::vector<HeaderCell>& cells) {
  const Situation s = f.situation();
  for (const auto& h : cells) {
    if (!h.when(s)) continue;
    if (h.src == Src::OrgPolnSet && f.c.ORG_POLN.empty()) continue;
    // With row 0 the variable alone gives the row; a variable nobody set counts as 0, and Put then
    // drops the cell.
    f.Put(h.row + (h.rowVar.empty() ? 0 : f.Var(h.rowVar)), h.col, HeaderValue(h, f.c));
  }
}

bool IsMarker(const Value& v) { return v.IsChar() && AllTrim(v.str()) == "#1"; }

void WriteRow(Fill& f, const Scan& scan) {
  const Situation s = f.situation();
  ReportRow& row = f.rows[f.JT - 1];
  // A before rule that answers false suppresses the column map only: the row still counts as
  // written and the after rule still runs.
  const bool write = !scan.rule.before || scan.rule.before(f, row);
  if (write) {
    for (const auto& m : scan.rowMap ? scan.rowMap(s, row) : scan.map) {
      if (!m.when(s)) continue;
      f.Put(f.JJC, m.col, m.prefix + (m.an == 0 ? row.name : AmountCell(row.an[m.an])));
    }
  }
  // Noted before the after rule, which may move JJC.
  f.writtenRows.push_back(f.JJC);
  if (scan.rule.after) scan.rule.after(f, row);
}

void RunScan(Fill& f, const Scan& scan) {
  const int start = scan.startVar.empty() ? scan.start : f.Var(scan.startVar);
  const int limit = scan.limitVar.empty() ? scan.limit : f.Var(scan.limitVar);
  const int marker = scan.markerVar.empty() ? scan.marker : f.Var(scan.markerVar);
  const int cursorBound = scan.cursorBound > 0 ? scan.cursorBound : limit;
  // Compared with JJC, a row number, while limit counts steps: start 16 and limit 300 without a
  // bound end at row 300, not at 315.
  const int rowBound = scan.rowBound > 0 ? scan.rowBound : limit;
  f.JT = 1;
  f.IR = static_cast<int>(f.rows.size());
  f.JJC = start;
  int lastMarked = 0;
  for (int JTKL = 1; JTKL <= limit && f.IR > 0; ++JTKL) {
    if (IsMarker(f.sheet.Cells(f.JJC, marker)->Value())) {
      lastMarked = f.JJC;
      WriteRow(f, scan);
      lastMarked = std::max(lastMarked, f.JJC);  // a rule may have stepped back over a deleted row
      ++f.JT;
    }
    ++f.JJC;
    if (f.JT > f.IR || f.JT > cursorBound) break;
    if (f.JJC > rowBound) break;
  }
  if (f.JT > f.IR) {
    // Marked rows no line needed: the marker is template machinery, never printed.
    const int last = std::min(start + limit - 1, rowBound);
    for (int r = f.JJC; r <= last; ++r)
      if (IsMarker(f.sheet.Cells(r, marker)->Value())) f.Put(r, marker, "");
    return;
  }
  // Lines beyond the template's marked rows: the last marked row is the model, repeated
  // below itself (the rows under it move down) for each line, so that nothing is lost.
  // Without any marked row there is no model, and the user is told how many did not fit.
  if (lastMarked == 0 || scan.noRepeat) {
    f.rowsLeftOut = std::max(f.rowsLeftOut, f.IR - f.JT + 1);
    return;
  }
  workbook::Sheet& sheet = *f.sheet.oSheet();
  int row = lastMarked;
  for (; f.JT <= f.IR; ++f.JT) {
    sheet.InsertCopiedRows(row, 1);  // the copy stands above; the model moves down
    ++row;
    sheet.SetRowHidden(row, false);
    // The model still holds the previous line, whose copy now stands above. It is emptied first,
    // since the rules and the map need not write every column.
    for (int col = 1; col <= sheet.LastColumn(); ++col)
      if (!sheet.Get(row, col).IsEmpty()) sheet.Set(row, col, {});
    f.JJC = row;
    WriteRow(f, scan);
  }
  ++f.repeatedRows;
}

}  // namespace

const Layout* FindLayout(const OutputContext& c, int IR) {
  const Situation s{c, IR};
  for (const auto& l : LayoutTable()) {
    if (std::find(l.groups.begin(), l.groups.end(), c.grupa) == l.groups.end()) continue;
    if (l.when(s)) return &l;
  }
  return nullptr;
}

// Index 1 to 17 gives the sheet column of that amount, 0 when the map does not print it; the first
// entry that applies wins. Columns written by a row rule do not show up here. The list is empty
// when the group has no layout or no scan.
std::vector<int> PrintedColumns(const OutputContext& c, double kodn) {
  std::vector<int> columns;
  const Layout* layout = FindLayout(c, 0);
  if (!layout || layout->scans.empty()) return columns;
  const Scan& scan = layout->scans.front();
  ReportRow row;
  row.pko2 = kodn;
  const Situation s{c, 0};
  columns.assign(18, 0);
  for (const auto& m : scan.rowMap ? scan.rowMap(s, row) : scan.map)
    if (m.an >= 1 && m.an <= 17 && m.when(s) && m.prefix.empty() && columns[m.an] == 0) columns[m.an] = m.col;
  return columns;
}

FillResult FillSheet(MySheet& sheet, std::vector<ReportRow>& rows, const OutputContext& c) {
  FillResult result;
  const Layout* layout = FindLayout(c, static_cast<int>(rows.size()));
  if (!layout) return result;  // the workbook stays as the template made it
  result.layout = true;
  Fill f{sheet, rows, c, {}};
  f.IR = static_cast<int>(rows.size());
  // Runs first, as the header cells and scans below read the variables it sets.
  if (layout->prepare) layout->prepare(f);
  WriteCells(f, layout->cells);
  for (const auto& scan : layout->scans) RunScan(f, scan);
  if (layout->finish) layout->finish(f);
  WriteCells(f, layout->cellsAfter);
  // Read after finish, which may still add to the count.
  result.rowsLeftOut = f.rowsLeftOut;
  return result;
}

}  // namespace tamrel::sheetout
