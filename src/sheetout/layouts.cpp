// The layout table: one row per form group (and year or institution kind), in the order
// the dispatch tests them. Adding a form is adding a row.
#include <algorithm>

#include "platform/xbase/functions.h"
#include "sheetout/layout.h"

namespace tamrel::sheetout {

namespace {

using S = Src;

// Amount columns an_first.. written into consecutive template columns from `col`.
std::vector<MapEntry> Columns(int col, int anFirst, int anLast, When when = Always()) {
  // Columns(9, 7, 8) puts amount 7 into column 9 and amount 8 into column 10, both under the same
  // condition.
  std::vector<MapEntry> m;
  for (int k = anFirst; k <= anLast; ++k) m.push_back({col + (k - anFirst), k, when, ""});
  return m;
}
std::vector<MapEntry> Join(std::vector<MapEntry> a, const std::vector<MapEntry>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// One bound serves as both the line and the row bound; 0 leaves the limit in force for both. Start
// 15 with limit 30 stops after row 30, whereas the same scan with bound 100 uses its full 30 steps
// and reaches row 44.
Scan Simple(int start, int limit, int marker, std::vector<MapEntry> map, int bound = 0) {
  Scan s;
  s.start = start;
  s.limit = limit;
  s.marker = marker;
  s.cursorBound = bound;
  s.rowBound = bound;
  s.map = std::move(map);
  return s;
}

// ---- group 1: the signature rows move with the number of report rows.
void Group1Shift(Fill& f) {
  // dd14 is the shift of signature rows 113 to 123. Before 2011, nine lines or fewer move RY2 from
  // row 113 up to row 32, and 72 lines move it down to 155. Counts not listed keep the shift 0.
  int dd14 = 0, limit = 200;
  const int IR = f.IR;
  if (IR == 67) dd14 = 10;
  else if (IR <= 9) dd14 = -81;
  else if (IR >= 162) dd14 = 142, limit = 254;
  else if (IR == 72) dd14 = 42;
  else if (IR == 77 && f.c.GODD >= 2010) dd14 = 53;
  // From 2011 the shift no longer depends on the count, as this replaces what was chosen above;
  // the limit of 254 for 162 lines or more stays.
  if (f.c.GODD >= 2011) dd14 = 81;
  f.vars["DD14"] = dd14;
  f.vars["CIK200"] = limit;
}

Layout Group1() {
  Layout l;
  l.groups = {1};
  l.prepare = Group1Shift;
  // For these reports the last entries of the list move the name from row 10 to row 7 and the
  // period from row 6 to row 5, and blank the old places. They have to stay behind the general
  // entries they overrule.
  const When after16 = From(2016) & Mediki(1);
  const When long10 = RowsAbove(10);
  l.cells = {
      {10, 2, S::NAORG},
      {6, 3, S::PERIOD},
      {9, 10, S::RY5, "", From(2014) & !Mediki(2)},
      {9, 8, S::RY5, "", From(2014) & Mediki(2)},
      {113, 3, S::RY2, "", Always(), "DD14"},
      {116, 3, S::RY4, "", long10 & Before(2011), "DD14"},
      {120, 3, S::RY3, "", long10 & Before(2011), "DD14"},
      {197, 3, S::RY3, "", long10 & From(2011)},
      {123, 1, S::DATTEX, "", long10 & Before(2011), "DD14"},
      {197, 6, S::DATTEX, "", long10 & From(2011) & MalKaz(0)},
      {197, 5, S::DATTEX, "", long10 & From(2011) & MalKaz(1)},
      {7, 2, S::OrgName, "", after16},
      {10, 2, S::Text, "", after16},
      {5, 4, S::PERIOD, "", after16},
      {5, 3, S::Text, "     на", after16},
      {6, 3, S::Text, "", after16},
      {6, 2, S::Text, "", after16},
      {10, 10, S::OKTMO, "'     ", after16},
  };
  // The limit of 0 is not used: RunScan takes it from CIK200, which Group1Shift sets to 200 or
  // 254. Amounts 7 and 8 go out only where mal_kaz is 0.
  Scan scan = Simple(21, 0, 3, Join(Columns(3, 1, 6), Columns(9, 7, 8, MalKaz(0))));
  scan.limitVar = "CIK200";
  l.scans = {scan};
  return l;
}

// ---- group 2
Layout Group2() {
  Layout l;
  l.groups = {2};
  // Decides the signature rows. Outside it they are 163 and 166; inside it kind 1 uses row 159 and
  // kind 2 row 173, moving to 294 and 310 from 2019. The conditions exclude each other, so RY2 and
  // RY3 are written in one place each.
  const When own = From(2018) & (Mediki(1) | Mediki(2));  // one of the 2018 headers
  const When m1 = Mediki(1), m2 = Mediki(2);
  l.cells = {
      {5, 1, S::NAORG, "Учреждение                     ", From(2018) & m1},
      {4, 2, S::PERIOD, "", From(2018) & m1},
      {11, 7, S::GLAVVA, "'", From(2019) & m1},
      {4, 2, S::PERIOD, "", From(2018) & m2},
      {7, 2, S::NAORG, "", From(2018) & m2},
      {4, 7, S::DA_PERRI, "", From(2018) & m2},
      {9, 7, S::GLAVVA, "'", From(2019) & m2},
      {8, 7, S::GLAVVA, "'", From(2018) & Before(2019) & m2},
      {7, 2, S::NAORG, "", !own},
      {3, 2, S::PERIOD, "", !own},
      {6, 7, S::RY5, "", From(2014) & !m2},
      {6, 6, S::RY5, "", From(2014) & Before(2018) & m2},
      {7, 7, S::RY5, "", From(2018) & m2},
      {163, 2, S::RY2, "", !own},
      {166, 2, S::RY3, "", !own},
      {159, 2, S::RY2, "", own & m1 & Before(2019)},
      {159, 7, S::RY3, "", own & m1 & Before(2019)},
      {294, 2, S::RY2, "", own & m1 & From(2019)},
      {294, 7, S::RY3, "", own & m1 & From(2019)},
      {173, 2, S::RY2, "", own & m2 & Before(2019)},
      {173, 6, S::RY3, "", own & m2 & Before(2019)},
      {310, 2, S::RY2, "", own & m2 & From(2019)},
      {310, 6, S::RY3, "", own & m2 & From(2019)},
      {168, 1, S::DATTEX, "", Before(2019) & MalKaz(0)},
      {175, 1, S::DATTEX, "", Before(2018) & MalKaz(1)},
      {184, 1, S::DATTEX, "", From(2018) & Before(2019) & MalKaz(1)},
      {303, 1, S::DATTEX, "", From(2019) & m1},
      {321, 1, S::DATTEX, "", From(2019) & !m1},
      {7, 2, S::OrgName, "", From(2016) & m1},
      {3, 7, S::DA_PERRI, "", From(2016) & Before(2018) & m1},
      {4, 7, S::DA_PERRI, "", From(2018) & m1},
      {5, 7, S::OKPO, "", From(2016) & m1},
      {6, 7, S::RY5, "'", From(2016) & m1},
      {8, 7, S::OKTMO, "", From(2016) & m1},
  };
  l.scans = {Simple(16, 300, 4, Join(Columns(4, 1, 3), Columns(7, 4, 4, MalKaz(0))))};
  return l;
}

// ---- groups 69 and 39: the marked block of rows 16-350 filled from its end.
std::vector<MapEntry> operator+(std::vector<MapEntry> a, const std::vector<MapEntry>& b) { return Join(std::move(a), b); }
std::string Num(double n) { return AllTrim(Str(n, 20)); }

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Places the lines at the bottom of the block so that the last one lands on row 350. The block has
// 335 rows, so with that many lines or more nothing is hidden and the scan starts at row 16, as it
// does before the second quarter of 2017.
void Fit69(Fill& f) {
  f.vars["START"] = 16;
  if (!f.c.From(2017, 2) || f.IR >= 335) return;
  // 100 lines hide rows 16 to 250 and start at row 251. No lines would give 350 and hide the whole
  // block; 348 keeps two rows visible.
  const int last = f.IR == 0 ? 348 : 350 - f.IR;
  for (int r = 16; r <= last; ++r) f.Hide(r);
  // Without lines this is 351, beyond the scan's last row 350, so RunScan clears no marker and the
  // two visible rows are cleared here.
  f.vars["START"] = 351 - f.IR;
  // Without lines the two rows left visible hold only markers, which are never printed.
  if (f.IR == 0)
    for (int r = 349; r <= 350; ++r)
      if (AllTrim(f.Get(r, 4)) == "#1") f.Put(r, 4, "");
}

// In the first two quarters of 2019, detail lines lose amounts 1 and 4 to 13 in the row data
// itself, before the map writes them. After69 then finds the line empty and hides it, so the two
// rules have to look at the same amounts.
bool Before69(Fill& f, ReportRow& row) {
  if (f.c.GODD == 2019 && f.c.nKvart < 3) {
    bool spared = Contains(row.name, "Итого по") || Contains(row.name, "Всего");
    const std::string t = AllTrim(row.name);
    // A code of 20 characters or more that ends in 000 keeps its amounts, while one ending in 244
    // loses them.
    if (!spared && Len(t) >= 20 && Right(t, 3) == "000") spared = true;
    if (!spared) {
      row.an[1].clear();
      for (int k = 4; k <= 13; ++k) row.an[k].clear();
    }
  }
  return true;
}

void After69(Fill& f, ReportRow& row) {
  const auto& c = f.c;
  if (c.GODD < 2012) {
    // A line without amount 1 loses its row: if row 40 is deleted, old row 41 becomes row 40, and
    // JJC goes to 39 so that the step in RunScan returns to 40. The line itself is done with, as
    // JT still moves on.
    if (row.Blank(1)) {
      f.DeleteRow(f.JJC);
      --f.JJC;  // the row that moved up is looked at next
    }
    return;
  }
  if (c.GODD < 2016) return;
  // Every line keeps its name, the last one too: the lines end with the grand total, which
  // no template row labels for it.
  const bool named = c.From(2017, 2) || (!Contains(row.name, "Итого по") && !Contains(row.name, "Всего"));
  if (named) f.Put(f.JJC, 1, "'" + row.name);
  // The last line is exempt and stays visible even when empty. Amounts 2 and 3 are left out of the
  // test, so a line that Before69 emptied is hidden although these two may still hold figures.
  if (c.From(2016, 4) && f.JT < f.IR) {
    bool empty = row.Blank(1);
    for (int k = 4; k <= 13 && empty; ++k) empty = row.Blank(k);
    if (empty) f.Hide(f.JJC);
  }
}

Layout Group69() {
  Layout l;
  l.groups = {69, 39};
  l.prepare = Fit69;
  l.cells = {
      {2, 1, S::NAORG},
      {3, 1, S::PERIOD, "на ", From(2017, 2)},
      {364, 5, S::RY2, "", From(2017, 2)},
      {364, 12, S::RY3, "", From(2017, 2)},
      {366, 1, S::DATTEX, "", From(2017, 2)},
  };
  // The columns grow with the years: amount 1 throughout, 2 to 4 from 2012, 5 and 6 from 2015, 7
  // to 13 from 2016, which fills columns 4 to 16. The start of 0 is replaced by START.
  Scan scan = Simple(0, 350, 4,
                     Join(Join(Join(Columns(4, 1, 1), Columns(5, 2, 4, From(2012))), Columns(8, 5, 6, From(2015))),
                          Columns(10, 7, 13, From(2016))));
  scan.startVar = "START";
  scan.rule = {Before69, After69};
  l.scans = {scan};
  return l;
}

// ---- groups 737 and 747
Layout Group737() {
  Layout l;
  l.groups = {737, 747};
  const When g747 = Group(747), early = (!g747) & Before(2015), late = (!g747) & From(2015);
  l.cells = {{7, 2, S::NAORG},
             {7, 2, S::OrgName, "", From(2016)},
             {9, 10, S::OKTMO, "'     ", From(2016)},
             {6, 10, S::DA_PERRI, "", From(2016)},
             {6, 3, S::PERIOD}};
  // ryk, glb, fi and datt are the rows of RY2, RY3, RY4 and DATTEX; the same short names serve the
  // same cells in layouts further down. The three conditions exclude each other, so a report uses
  // one set of rows.
  struct Rows {
    When when;
    int ryk, glb, fi, datt;
  };
  for (const Rows& r : {Rows{early, 195, 198, 195, 201}, Rows{late, 203, 206, 203, 209}, Rows{g747, 131, 134, 131, 137}}) {
    l.cells.push_back({r.ryk, 2, S::RY2, "", r.when});
    l.cells.push_back({r.fi, 9, S::RY4, "", r.when});
    l.cells.push_back({r.glb, 2, S::RY3, "", r.when});
    l.cells.push_back({r.datt, 1, S::DATTEX, "", r.when});
  }
  l.scans = {Simple(22, 204, 4, Columns(4, 1, 7))};
  return l;
}

// ---- group 160: header cells only.
Layout Group160() {
  // There are no scans, so FillSheet does not touch the report lines and PrintedColumns gives an
  // empty list.
  Layout l;
  l.groups = {160};
  l.cells = {
      {12, 21, S::NAORG},
      {12, 21, S::OrgName, "", From(2017)},
      {6, 35, S::PERIOD},
      {49, 38, S::RY2},
      {53, 44, S::RY4},
      {56, 42, S::RY3},
      {59, 1, S::DATTEX},
      {6, 92, S::DA_PERRI, "", From(2014)},
      {7, 92, S::OKPO, "", From(2014)},
      {10, 92, S::RY5, "", From(2014)},
      {13, 92, S::OKTMO, "'     ", From(2014)},
  };
  return l;
}


// ---- group 712: codes as texts, rows without amounts hidden.
Layout Group712() {
  Layout l;
  l.groups = {712};
  l.cells = {{391, 4, S::RY2}, {398, 4, S::RY3}, {400, 1, S::DATTEX}};
  Scan scan = Simple(28, 250, 2, {});
  // Writes the whole line itself and answers false, so the empty map is not consulted. The code
  // put into column 2 replaces the marker.
  scan.rule.before = [](Fill& f, ReportRow& row) {
    f.Put(f.JJC, 2, "'" + row.pko);
    // The text form of the code wins, then the number if the line has codes; otherwise the cell is
    // cleared.
    f.Put(f.JJC, 3, "'" + (row.pko2Text.empty() ? (row.hasCodes ? Num(row.pko2) : std::string()) : row.pko2Text));
    f.Put(f.JJC, 4, AmountCell(row.an[1]));
    f.Put(f.JJC, 5, AmountCell(row.an[2]));
    if (f.c.GODD >= 2019) {
      f.Put(f.JJC, 6, AmountCell(row.an[3]));
      f.Put(f.JJC, 7, AmountCell(row.an[4]));
    }
    f.Put(f.JJC, 1, "'" + row.name);
    bool empty = row.Blank(1) && row.Blank(2);
    if (f.c.GODD >= 2019) empty = empty && row.Blank(3) && row.Blank(4);
    if (empty && f.JT < 205) f.Hide(f.JJC);
    if (f.c.MEDIKI == 2 && (f.JT == 205 || f.JT == 206)) f.Hide(f.JJC);
    return false;
  };
  l.scans = {scan};
  return l;
}

// ---- groups 18, 25/126/127 and 11
Layout Group18() {
  Layout l;
  l.groups = {18};
  Scan scan = Simple(16, 250, 5, {{5, 1}});
  scan.rule.after = [](Fill& f, ReportRow& row) {
    // From the fourth quarter of 2018 this is the last line with amounts: amounts 2 to 7 go to
    // columns 7 to 12. Later lines get GLAVVA in column 7 instead, unless their code is one of the
    // four excluded.
    const int hh88 = f.c.MEDIKI == 2 ? 65 : 57;
    if (!f.c.From(2018, 4)) {
      f.Put(f.JJC, 7, AmountCell(row.an[2]));
      f.Put(f.JJC, 9, AmountCell(row.an[3]));
    } else if (f.JT <= hh88) {
      for (int k = 2; k <= 7; ++k) f.Put(f.JJC, 5 + k, AmountCell(row.an[k]));
      if (f.c.GODD >= 2019) f.Put(f.JJC, 13, AmountCell(row.an[8]));
    } else {
      const std::string code = AllTrim(row.pko);
      if (code != "2.1" && code != "2.23" && code != "2001" && code != "2023") f.Put(f.JJC, 7, f.c.GLAVVA);
    }
  };
  l.scans = {scan};
  return l;
}

Layout Group25() {
  Layout l;
  l.groups = {25, 126, 127};
  // The checks on IR overwrite one another, so the largest threshold reached decides: 120 lines
  // give first 92, then 123 for RYK. They apply from 2011; before that the rows are 71 and 74
  // whatever the count.
  l.prepare = [](Fill& f) {
    int ryk = 71, datt = 74, col = 4;
    if (f.c.GODD >= 2011) {
      if (f.c.MEDIKI == 1 || f.c.MEDIKI == 4) col = 5;
      if (f.IR >= 69) ryk = 92, datt = 95;
      if (f.IR >= 100) ryk = 123, datt = 126;
      if (f.IR >= 150) ryk = 177, datt = 180;
    }
    f.vars = {{"RYK", ryk}, {"DATT", datt}};
    f.Put(3, col, "на " + f.c.PERIOD);
  };
  l.cells = {{9, 2, S::NAORG}, {0, 2, S::RY2, "", Always(), "RYK"}, {0, 7, S::RY3, "", Always(), "RYK"},
             {0, 1, S::DATTEX, "", Always(), "DATT"}};
  l.scans = {Simple(21, 200, 6, Columns(6, 1, 1) + std::vector<MapEntry>{{7, 2}})};
  return l;
}

Layout Group11() {
  Layout l;
  l.groups = {11};
  l.cells = {{7, 1, S::NAORG}, {5, 5, S::PERIOD}, {46, 4, S::RY2}, {49, 4, S::RY4}, {53, 4, S::RY3}, {56, 1, S::DATTEX}};
  // The table holds twelve amount columns, as the treasury export reads them: all twelve go on
  // paper, and each line its own account number, which the blank's rows cannot know.
  l.scans = {Simple(17, 100, 3, Join(Columns(3, 1, 12), {{1, 0}}))};
  return l;
}

// ---- groups 28 and 38
Layout Group38() {
  Layout l;
  l.groups = {28, 38};
  l.prepare = [](Fill& f) {
    const auto& c = f.c;
    // Later checks overwrite earlier ones. For kind 1 in 2019, group 38, RY2 goes from row 55 to
    // 81 and then 98, RY3 ends in row 100, and the columns 3 and 10 set by the 2011 step remain in
    // force.
    int ryk = 55, glb = 55, fi = 57, datt = 58, cglb = 11, cfi = 11;
    if (c.GODD >= 2010) ryk = 81, glb = 81, fi = 83, datt = 84;
    if (c.GODD >= 2011 && (c.MEDIKI == 1 || c.MEDIKI == 4)) glb = 83, fi = 81, datt = 86, cglb = 3, cfi = 10;
    if (c.GODD >= 2015 && c.MEDIKI == 2 && c.grupa == 28) {
      ryk = 90, glb = 90, fi = 92, datt = 93;
      if (c.GODD >= 2017) ryk = 135, glb = 135, fi = 137, datt = 138;
    }
    if (c.GODD >= 2019 && c.MEDIKI == 1) ryk = 98, glb = 100, fi = 98, datt = 109;
    f.vars = {{"RYK", ryk}};
    // Put directly since the column varies too, and a header cell can shift only its row by a
    // variable.
    f.Put(fi, cfi, c.RY4);
    f.Put(glb, cglb, c.RY3);
    f.Put(datt, 1, c.DATTEX);
  };
  const When m1 = Mediki(1), m2 = Mediki(2);
  l.cells = {
      {7, 3, S::NAORG},
      {7, 3, S::OrgName, "", From(2016) & m1},
      {4, 10, S::DA_PERRI, "", From(2017) & m1},
      {7, 10, S::OKPO, "", From(2017) & m1},
      {8, 10, S::OKTMO, "'", From(2017) & m1},
      {7, 3, S::OrgName, "", From(2017) & m2},
      {4, 12, S::DA_PERRI, "", From(2017) & m2},
      {6, 12, S::OKPO, "", From(2017) & m2},
      {7, 12, S::GLAVVA, "'", From(2017) & m2},
      {8, 12, S::OKTMO, "'", From(2017) & m2},
      {4, 5, S::PERIOD},
      {0, 3, S::RY2, "", Always(), "RYK"},
  };
  Scan scan = Simple(21, 170, 4, Join(Columns(4, 1, 8), Columns(12, 9, 9, Group(28))));
  scan.rule.after = [](Fill& f, ReportRow& row) {
    const auto& c = f.c;
    if (c.GODD >= 2017 && c.MEDIKI == 2 && c.grupa == 28 && f.JT >= 2 && f.JT <= 92) {
      std::string t444 = AllTrim(row.name), t831, t833 = row.name;
      if (f.JT == 2) {
        // find and size both count bytes, so the cut falls right behind the phrase.
        const std::size_t p = t444.find("в том числе:");
        if (p != std::string::npos) t444 = t833 = AllTrim(t444.substr(p + std::string("в том числе:").size()));
      }
      if (Len(t444) > 21) {
        // For a 20-character code, a separator and a name, column 3 gets the code and column 1 the
        // name from character 22 on, set in by ten blanks; character 21 is dropped.
        t831 = std::string(10, ' ') + AllTrim(SubStr(t444, 22));
        t833 = Left(t444, 20);
        if (c.From(2018, 3) && c.nKvart >= 3) {
          // The expense kind: positions 15-17 of an account code (a blank at 18, the operation
          // code last), the last three characters of a budget classification code.
          t833 = Len(t444) >= 27 && SubStr(t444, 18, 1) == " " ? SubStr(t444, 15, 3) : Right(t444, 3);
          // t833 holds the three-character kind just for this lookup and gets the full text back
          // below. An unlisted kind comes back as itself, such as 999, and is then set in by ten
          // blanks.
          t831 = KVR_NAZVA(t833);
          if (Len(t831) <= 3) t831 = std::string(10, ' ') + t831;
          t833 = t444;
        }
      }
      f.Put(f.JJC, 3, "'" + t833);
      if (!t831.empty()) {
        f.Put(f.JJC, 1, "'" + t831);
        if (Len(t831) > 42) f.SetHeight(f.JJC, 22.5);
      }
    }
    bool empty = true;
    const int last = c.MEDIKI == 2 ? 9 : 8;
    for (int k = 1; k <= last && empty; ++k) empty = row.Blank(k);
    bool hide = false;
    if (c.MEDIKI == 1 && c.From(2016, 4) && f.JT >= 2 && f.JT <= f.IR - 9 && empty)
      hide = c.GODD < 2019 || f.JT <= f.IR - 19;
    if (c.MEDIKI == 2 && c.GODD >= 2017 && f.JT >= 2 && f.JT <= f.IR - 9 && empty) hide = true;
    if (hide) f.Hide(f.JJC);
  };
  l.scans = {scan};
  return l;
}

// ---- groups 760, 768/268, 300, 723/123
Layout Group760() {
  Layout l;
  l.groups = {760};
  l.cells = {{6, 35, S::PERIOD}, {6, 92, S::DAA_DASE}, {7, 92, S::OKPO}, {7, 27, S::NAORG}, {38, 38, S::RY2},
             {42, 45, S::RY4},   {45, 42, S::RY3},      {50, 92, S::RY5},  {51, 92, S::KPP},   {59, 1, S::DATTEX}};
  return l;
}

Layout Group768() {
  Layout l;
  l.groups = {768, 268};
  Scan scan = Simple(14, 300, 4, {});
  // The lines from 450 on of a budget or autonomous institution have four columns only.
  scan.rowMap = [](const Situation& s, const ReportRow& row) {
    // In both maps amounts 1, 5 and 8 stand in columns 4, 8 and 11. The short one moves amount 2
    // from column 5 to 6 and leaves amounts 3, 4, 6 and 7 out. The choice is made per line, by its
    // code in pko2, which PrintedColumns fills in as well.
    const bool reduced = s.c.GODD >= 2018 && s.c.MEDIKI == 1 && row.pko2 >= 450;
    return reduced ? std::vector<MapEntry>{{4, 1}, {6, 2}, {8, 5}, {11, 8}} : Columns(4, 1, 8);
  };
  l.scans = {scan};
  return l;
}

Layout Group300() {
  Layout l;
  l.groups = {300};
  // Signature rows are given for budget and autonomous institutions and for state-owned ones
  // from the 2013 year-end report; otherwise the template's block stays as it is.
  const When m1 = Mediki(1), own = MalKaz(1);
  l.cells = {{119, 4, S::RY2, "", m1}, {119, 10, S::RY3, "", m1}, {130, 1, S::DATTEX, "", m1},
             {120, 4, S::RY2, "", (!m1) & own}, {123, 10, S::RY3, "", (!m1) & own}, {126, 1, S::DATTEX, "", (!m1) & own}};
  // The limit allows 210 steps, but bound 200 ends the scan at row 200.
  l.scans = {Simple(8, 210, 4, Columns(4, 1, 8), 200)};
  return l;
}

Layout Group723() {
  Layout l;
  l.groups = {723, 123};
  // Kind 1 has its right-hand cells in column 5 in every year; the other kinds use column 5 up to
  // 2017 and column 6 from 2018.
  const When m1 = Mediki(1);
  l.cells = {
      {8, 1, S::NAORG, "Учреждение________", m1},
      {7, 5, S::DA_PERRI, "", m1},
      {8, 5, S::OKPO, "", m1},
      {11, 5, S::OKTMO, "'", m1},
      {10, 5, S::GLAVVA, "", m1 & From(2018, 4)},
      {11, 1, S::OrgName, "", !m1},
      {7, 5, S::DA_PERRI, "", (!m1) & Before(2018)},
      {8, 5, S::OKPO, "", (!m1) & Before(2018)},
      {11, 5, S::OKTMO, "'", (!m1) & Before(2018)},
      {6, 6, S::DA_PERRI, "", (!m1) & From(2018)},
      {9, 6, S::OKTMO, "'", (!m1) & From(2018)},
      {7, 6, S::GLAVVA, "", (!m1) & From(2018)},
      {7, 1, S::PERIOD, "на  "},
  };
  l.scans = {Simple(18, 310, 4, {{4, 1}, {5, 2}})};
  return l;
}

// ---- groups 724 and 124
bool NewLayout724(const OutputContext& c) { return (c.MEDIKI == 1 && c.From(2018, 4)) || (c.MEDIKI == 2 && c.GODD >= 2019); }

Layout Group724() {
  Layout l;
  l.groups = {724, 124};
  l.prepare = [](Fill& f) {
    const auto& c = f.c;
    // Start values that the checks below replace step by step. Kind 1 in 2019 ends with 240, 244
    // and 246; another kind in 2018 gets 95, 97 and 99, or 109, 111 and 113 above 73 lines.
    int ryk = 67, glb = 69, datt = 71;
    if (c.MEDIKI == 1) {
      f.Put(9, 1, c.NAORG);
      if (c.From(2016, 4)) ryk = 79, glb = 81, datt = 83;
      if (c.From(2018, 4)) ryk = 240, glb = 244, datt = 246;
      if (c.From(2016, 4)) {
        if (!c.ORG_POLN.empty()) f.Put(9, 1, c.ORG_POLN);
        f.Put(7, 7, c.DA_PERRI);
        f.Put(8, 7, c.kokop);
        f.Put(12, 7, "'" + c.OKTMOkod);
      }
    } else {
      int nameRow = 9;
      if (c.GODD < 2019) nameRow = 11, ryk = 95, glb = 97, datt = 99;
      f.Put(nameRow, 1, c.NAORG);
      if (c.GODD >= 2017) {
        if (!c.ORG_POLN.empty()) f.Put(nameRow, 1, c.ORG_POLN);
        f.Put(7, 7, c.DA_PERRI);
        if (c.GODD < 2019) {
          f.Put(8, 7, c.kokop);
          f.Put(11, 7, "'" + c.OKTMOkod);
        }
        if (f.IR > 73) ryk = 109, glb = 111, datt = 113;
        if (c.GODD >= 2019) {
          f.Put(9, 7, c.kokop);
          f.Put(11, 7, "'" + c.GLAVVA);
          f.Put(12, 7, "'" + c.OKTMOkod);
          ryk = 240, glb = 244, datt = 246;
        }
      }
    }
    f.vars = {{"RYK", ryk}, {"GLB", glb}, {"DATT", datt}, {"MARK", NewLayout724(c) ? 3 : 7}};
    // The row-21 marks of the new layout go only where the scan writes nothing.
    if (c.MEDIKI == 1 && c.From(2018, 4)) f.vars["MARKS21"] = 1;
  };
  l.cells = {{7, 1, S::PERIOD, "на  "},
             {0, 3, S::RY2, "", Always(), "RYK"},
             {0, 3, S::RY3, "", Always(), "GLB"},
             {0, 1, S::DATTEX, "", Always(), "DATT"}};
  Scan scan = Simple(21, 240, 0, {});
  scan.markerVar = "MARK";
  scan.rule.before = [](Fill& f, ReportRow& row) {
    const auto& c = f.c;
    const int mark = f.Var("MARK");
    f.Put(f.JJC, mark, AmountCell(row.an[1]));
    if (c.grupa == 124 && c.MEDIKI == 2 && (c.GODD == 2017 || c.GODD == 2018) && f.JT > 1 && f.JT <= f.IR - 7) {
      std::string name = AllTrim(row.name);
      if (f.JT == 2) {
        const std::size_t p = name.find("в том числе:");
        if (p != std::string::npos) name = AllTrim(name.substr(p + std::string("в том числе:").size()));
      }
      // Column 4 gets the first part and column 3 the second. Two backslashes in the name mark the
      // split; without them a name of seven characters or more gives its first four and last
      // three, so 0701244 becomes 0701 and 244. A shorter name goes whole to column 4 and column 3
      // is cleared.
      std::string first = name, second;
      const std::size_t bs = name.find("\\\\");
      const std::string pad(10, ' ');
      if (bs != std::string::npos) {
        first = pad + AllTrim(name.substr(0, bs));
        second = pad + AllTrim(name.substr(bs + 2));
      } else if (Len(name) >= 7) {
        first = pad + AllTrim(Left(name, 4));
        second = pad + AllTrim(Right(name, 3));
      }
      f.Put(f.JJC, 3, "'" + second);
      f.Put(f.JJC, 4, "'" + first);
      if (row.Blank(1)) f.Hide(f.JJC);
    }
    if (c.MEDIKI == 1 || (c.MEDIKI == 2 && c.GODD >= 2019)) {
      // Whether the line has a figure: amount 1, but text 4 in the new layout, where texts 1 to 3
      // carry codes.
      bool has = !row.Blank(1);
      if (NewLayout724(c)) {
        // A line without codes (the total) leaves its code cells empty, for the marks.
        const std::string op = AllTrim(Left(row.an[1], 3));
        f.Put(f.JJC, 3, op);
        // An empty code would match the first entry of the list, hence the check for op, which
        // leaves column 1 of the total as it is. Find counts from 1, the captions from 0.
        if (const int pos = c.kosgu.Find(op); pos > 0 && !op.empty()) f.Put(f.JJC, 1, "  " + c.kosgu.TMA2[pos - 1]);
        f.Put(f.JJC, c.MEDIKI == 1 ? 4 : 5, AllTrim(Left(row.an[2], 3)));
        const std::string a3 = AllTrim(row.an[3]);
        // Makes four digits from a number text: 701.00 has six characters and becomes 0701, while
        // 1 003.00 has eight, so the blank at position 2 is skipped and 1003 results.
        const std::string section = a3.empty() ? "" : Len(a3) >= 7 ? Left(a3, 1) + SubStr(a3, 3, 3) : "0" + Left(a3, 3);
        f.Put(f.JJC, c.MEDIKI == 1 ? 5 : 4, section.empty() ? "" : "'" + section);
        f.Put(f.JJC, 7, AmountCell(row.an[4]));
        has = !row.Blank(4);
      }
      // The first and last lines stay visible without a figure.
      if (c.From(2016, 4) && f.JT > 1 && f.JT < f.IR && !has) f.Hide(f.JJC);
    }
    return false;
  };
  l.scans = {scan};
  l.finish = [](Fill& f) {
    // The marks of row 21 stand beside the scan's figures, never over them.
    auto mark = [&f](int col, const char* text) {
      // If no line was written to row 21, the mark goes in whatever the cell holds; otherwise only
      // where the line left the cell empty.
      const bool filled = std::find(f.writtenRows.begin(), f.writtenRows.end(), 21) != f.writtenRows.end();
      if (!filled || f.Get(21, col).empty()) f.Put(21, col, text);
    };
    if (f.c.MEDIKI == 1 && f.c.From(2018, 4))
      for (int col = 3; col <= 6; ++col) mark(col, "Х");
    if (f.c.MEDIKI == 2 && f.c.GODD >= 2019)
      for (int col = 3; col <= 4; ++col) mark(col, "x");
  };
  return l;
}

// ---- groups 762, 256 and 766
Layout Group762() {
  Layout l;
  l.groups = {762};
  l.cells = {{3, 1, S::OrgName}, {4, 1, S::PERIOD, "на "}};
  l.scans = {Simple(11, 35, 4, Columns(4, 1, 5))};
  // Row 31 has no figures in these columns: "Х", but never over a figure a line printed there.
  l.finish = [](Fill& f) {
    for (int col : {4, 6})
      if (AllTrim(f.Get(31, col)).empty() || AllTrim(f.Get(31, col)) == "#1") f.Put(31, col, "Х");
  };
  return l;
}

Layout Group256() {
  Layout l;
  l.groups = {256};
  l.cells = {{6, 2, S::OrgName}, {5, 9, S::DA_PERRI}, {6, 9, S::OKPO, "'"},
             {60, 5, S::RY2, "'"}, {62, 5, S::RY3, "'"}, {65, 1, S::DATTEX}};
  l.scans = {Simple(17, 60, 3, Columns(3, 1, 7))};
  return l;
}

Layout Group766() {
  Layout l;
  l.groups = {766};
  l.cells = {{6, 2, S::OrgName}};
  Scan scan = Simple(14, 84, 4, {});
  // Prints the line by its code. Codes 10, 200, 450 and 500 show X in column 4 and codes above 500
  // nothing; the rest show pko, or 01-99 when that is empty.
  scan.rule.before = [](Fill& f, ReportRow& row) {
    const double code = row.pko2;
    std::string text = row.pko;
    if (text.empty()) text = "01-99";
    if (code == 10 || code == 200 || code == 450 || code == 500) text = "X";
    if (code > 500) text.clear();
    const bool printed = !row.Blank(1) || !row.Blank(2) || code >= 450 || code == 10 || code == 200;
    if (!printed) {
      f.Hide(f.JJC);
      return false;
    }
    std::string two = "99";
    if (!row.Blank(4)) {
      const std::string a4 = AllTrim(row.an[4]);
      // Without a point find gives npos and the whole text is taken. 5.00 becomes 05 and 12.00
      // becomes 12; a blank amount 4 leaves 99.
      const std::string whole = a4.substr(0, a4.find('.'));
      two = Len(whole) == 1 ? "0" + whole : Left(whole, 2);
    }
    if (code == 10 || code == 200 || code == 450 || code >= 500) two.clear();
    f.Put(f.JJC, 4, "'" + text);
    f.Put(f.JJC, 5, AmountCell(row.an[1]));
    f.Put(f.JJC, 6, AmountCell(row.an[2]));
    f.Put(f.JJC, 7, AmountCell(row.an[3]));
    f.Put(f.JJC, 8, "'" + two);
    return false;
  };
  l.scans = {scan};
  return l;
}

// ---- group 164
bool New164(const OutputContext& c) { return (c.GODD == 2018 && c.nKvart >= 3) || c.GODD > 2018; }

Layout Group164() {
  Layout l;
  l.groups = {164};
  l.prepare = [](Fill& f) {
    // dobtro moves the four signature rows, dobdoxx the border between the two groups of lines in
    // the scan rule. With 171 lines RY2 goes to row 156 + 41 = 197. The last check must follow the
    // one for 160, which 171 also meets.
    int ryk = 105, glb = 111, fi = 108, datt = 114, dobtro = 0, dobdoxx = 0;
    if (New164(f.c)) {
      ryk = 156, glb = 162, fi = 159, datt = 165;
      if (f.IR >= 140) dobtro = 10;
      if (f.IR >= 160) dobtro = 30;
      if (f.IR == 171) dobtro = 41, dobdoxx = 31;
    }
    f.vars = {{"DOBTRO", dobtro}, {"DOBDOXX", dobdoxx}};
    f.Put(ryk + dobtro, 8, f.c.RY2);
    f.Put(fi + dobtro, 8, f.c.RY4);
    f.Put(glb + dobtro, 8, f.c.RY3);
    f.Put(datt + dobtro, 1, f.c.DATTEX);
  };
  Scan scan = Simple(10, 220, 5, {{5, 1}});
  scan.rule.after = [](Fill& f, ReportRow& row) {
    bool empty = false;
    if (New164(f.c) && f.IR >= 130) {
      const int jt = f.JT, dobtro = f.Var("DOBTRO"), dobdoxx = f.Var("DOBDOXX");
      const bool first = jt > 1 && jt < 19 + dobdoxx, second = jt > 19 + dobdoxx && jt < 120 + dobtro;
      if (first || second) {
        empty = jt > 2 && row.Blank(1) && row.Blank(2) && row.Blank(3) && row.Blank(4) && row.Blank(5);
        const std::string name = AllTrim(row.name);
        // The second group prints its names in any case, the first only a 20-character code on a
        // line that is not empty.
        if (second || (Len(name) == 20 && !empty)) f.Put(f.JJC, 2, "'" + name);
        if (empty) f.Hide(f.JJC);
      }
    }
    if (!empty)
      for (int k = 2; k <= 5; ++k) f.Put(f.JJC, 4 + k, AmountCell(row.an[k]));
  };
  l.scans = {scan};
  return l;
}

// ---- groups 790 and 791: sections of fixed blocks; a section never goes back over rows
// another one wrote, and lines that find no room are told.
bool ObjectCode(const std::string& code) {
  static const char* const codes[] = {"010_1##", "010_2##", "020_1##", "020_2##", "030_1##", "030_2##", "041_1##",
                                      "041_2##", "042_1##", "042_2##", "051_1##", "051_2##", "052_1##", "052_2##"};
  for (const char* c : codes)
    if (code.find(c) != std::string::npos) return true;
  return false;
}

Layout Group790() {
  Layout l;
  l.groups = {790, 791};
  l.prepare = [](Fill& f) {
    int col = f.c.grupa == 790 ? 10 : 3;
    if (f.c.GODD >= 2019) col = 6;
    // SECEND: the last row of the section being written, when the lines carry section codes.
    bool sections = false;
    // One line with this code is enough to treat the report as sectioned. The first block then
    // ends at row 78; otherwise 460, the scan limit, lets no line count as beyond the block.
    for (const ReportRow& r : f.rows) sections = sections || r.pko.find("010##") != std::string::npos;
    f.vars = {{"NBU", col}, {"SECEND", sections ? 78 : 460}, {"OVER", 0}};
  };
  // Lines of a section beyond its block are not written into the next section's rows.
  l.finish = [](Fill& f) { f.rowsLeftOut += f.Var("OVER"); };
  const When g790 = Group(790);
  l.cells = {
      {7, 22, S::DA_PERRI, "", g790},
      {10, 22, S::OKPO, "'", g790},
      {12, 22, S::RY5, "'", g790 & Mediki(1)},
      {12, 22, S::OKTMO, "'", g790 & !Mediki(1)},
      {11, 22, S::RY5, "'", g790 & !Mediki(1)},
      {10, 5, S::OrgName},
      {7, 9, S::PERIOD},
      {418, 5, S::RY2, "'"},
      {420, 5, S::RY3, "'"},
      {422, 1, S::DATTEX},
  };
  Scan scan = Simple(26, 460, 0, {});
  scan.markerVar = "NBU";
  scan.noRepeat = true;  // the sections are fixed blocks of the form
  scan.rule.before = [](Fill& f, ReportRow& row) {
    // The line finds its block full and is counted, not written. WriteRow still calls the after
    // rule, so the next line can open its own section.
    if (f.JJC > f.Var("SECEND")) {
      ++f.vars["OVER"];
      return false;
    }
    const int nbu = f.Var("NBU");
    for (int k = 1; k <= 10; ++k) f.Put(f.JJC, nbu + k - 1, AmountCell(row.an[k]));
    if (f.c.grupa == 790 && f.c.GODD < 2019) {
      f.Put(f.JJC, nbu + 12, AmountCell(row.an[11]));
    } else {
      // In 2019 nbu is 6: amounts 11 to 15 go to columns 16 to 20 and amount 16 to column 23.
      for (int k = 11; k <= 15; ++k) f.Put(f.JJC, nbu + k - 1, AmountCell(row.an[k]));
      f.Put(f.JJC, nbu + 17, AmountCell(row.an[16]));
    }
    const bool object = f.JT > 1 && f.JT < f.IR && ObjectCode(row.pko);
    if (object) {
      f.Put(f.JJC, 1, "'" + row.name);
      bool empty = true;
      for (int k = 1; k <= 13 && empty; ++k) empty = row.Blank(k);
      if (empty) f.Hide(f.JJC);
    }
    return false;
  };
  scan.rule.after = [](Fill& f, ReportRow&) {
    // The next line's code may open another section: the rows left of this one are hidden
    // and the cursor goes to the section's first row, never back over rows already written.
    const int next = f.JT + 1;
    if (next > f.IR) return;
    // The blocks follow each other without a gap, and hideTo is the row before first. 0 means that
    // the rows left above the section stay visible. A changed block needs its neighbours' numbers
    // changed too.
    static const struct {
      const char* code;
      int hideTo, first, last;
    } sections[] = {{"020##", 78, 79, 131},   {"030##", 131, 132, 185}, {"040##", 185, 186, 187},
                    {"041##", 0, 188, 241},   {"042##", 241, 242, 294}, {"050##", 294, 295, 296},
                    {"051##", 0, 297, 349},   {"052##", 349, 350, 401}, {"060##", 401, 402, 417}};
    const std::string& code = f.rows[next - 1].pko;
    for (const auto& sec : sections) {
      if (code.find(sec.code) == std::string::npos) continue;
      // If the current line is in row 60 and the next opens 020##, rows 61 to 78 are hidden and
      // JJC becomes 78, which RunScan raises to 79. Had two lines been left out in rows 79 and 80,
      // JJC is 80, beyond SECEND 78, and goes back to 78 all the same.
      const int cursor = f.JJC + 1;  // the row the scan looks at next
      for (int r = cursor; sec.hideTo > 0 && r <= sec.hideTo; ++r) f.Hide(r);
      // Back to the section's first row only over rows the lines left out did not write.
      if (sec.first > cursor || cursor - 1 > f.Var("SECEND")) f.JJC = sec.first - 1;
      // Set last, as the test above still needs the end of the section being left.
      f.vars["SECEND"] = sec.last;
      break;
    }
  };
  l.scans = {scan};
  return l;
}

// ---- groups 5, 88/82, 6, 7, 76, 77 and 64: value columns and a signature block.
Layout Group5() {
  Layout l;
  l.groups = {5};
  const When early = Before(2010), late = From(2010);
  l.cells = {{8, 3, S::NAORG},          {5, 4, S::PERIOD},          {104, 3, S::RY2, "", early},
             {105, 8, S::RY4, "", early}, {107, 3, S::RY3, "", early}, {110, 1, S::DATTEX, "", early},
             {130, 3, S::RY2, "", late},  {131, 8, S::RY4, "", late},  {133, 3, S::RY3, "", late},
             {136, 1, S::DATTEX, "", late}};
  l.scans = {Simple(20, 200, 4, Columns(4, 1, 6))};
  return l;
}

Layout Group82(int group, When when) {
  Layout l;
  l.groups = {group};
  // Outside this period FindLayout gives nullptr for the group, and the workbook stays as the
  // template made it.
  l.when = when;
  const When late = From(2010);
  l.cells = {{68, 7, S::RY2, "", late}, {71, 7, S::RY4, "", late}, {74, 7, S::RY3, "", late}, {77, 1, S::DATTEX, "", late}};
  // Amounts 2 and 3 are in columns 7 and 9 before 2010; from 2010 amounts 2 to 4 close up in
  // columns 6 to 8.
  l.scans = {Simple(14, 250, 5, std::vector<MapEntry>{{5, 1}, {7, 2, Before(2010)}, {9, 3, Before(2010)}} +
                                     Columns(6, 2, 4, late))};
  return l;
}

Layout Group6() {
  Layout l;
  l.groups = {6};
  l.prepare = [](Fill& f) {
    const auto& c = f.c;
    // Later checks win. For kind 1 in 2014 with mal_kaz 0, RY2 passes rows 87, 88, 100 and 117 and
    // ends at 119, which it shares with RY3, in columns 4 and 8.
    int ryk = 87, glb = 90, col = 4, datt = 93;
    if (c.GODD >= 2010) ryk = 88, glb = 91, datt = 94;
    const bool rule3 = c.From(2011, 4);
    if (rule3) ryk = 100, glb = 103, datt = 106;
    const bool rule4 = rule3 && (c.MEDIKI == 1 || c.MEDIKI == 4);
    if (rule4) ryk = 117, glb = 117, col = 8, datt = 128;
    if (rule4 && c.GODD >= 2014) ryk = 119, glb = 119, datt = 130;
    // Replaces the rows chosen above but leaves col as it was set.
    if (c.mal_kaz == 1) {
      ryk = 115, glb = 118, datt = 121;
      if (c.GODD >= 2014) ryk = 120, glb = 123, datt = 126;
      if (c.GODD >= 2015) ryk = 128, glb = 131, datt = 134;
    }
    f.Put(ryk, 4, c.RY2);
    f.Put(glb, col, c.RY3);
    f.Put(datt, 1, c.DATTEX);
  };
  l.scans = {Simple(10, 200, 4, Columns(4, 1, 6))};
  return l;
}

Layout Group64() {
  Layout l;
  l.groups = {64};
  const When late = From(2010);
  l.cells = {{73, 7, S::RY2, "", late}, {76, 7, S::RY4, "", late}, {79, 7, S::RY3, "", late}, {82, 1, S::DATTEX, "", late}};
  l.scans = {Simple(9, 200, 5, std::vector<MapEntry>{{5, 1}, {7, 2, Before(2010)}, {9, 3, Before(2010)}} +
                                    Columns(6, 2, 4, late))};
  return l;
}

// ---- group 3: budget classification codes with the names of their expense kinds.
Layout Group3() {
  Layout l;
  l.groups = {3};
  l.prepare = [](Fill& f) {
    const auto& c = f.c;
    // The signature rows are a base plus a shift. In 2019 with 175 lines, RY2 goes to row 187 + 33
    // = 220; with 160 lines the shift is 10. Before the third quarter of 2018 it stays 0.
    int ryk = 118, fi = 119, glb = 121, datt = 124, dobtro = 0, dobdoxx = 0;
    const bool first = c.From(2018, 3);
    if (first) ryk = 187, fi = 188, glb = 190, datt = 193;
    else if (c.GODD >= 2010) ryk = 136, fi = 137, glb = 139, datt = 142;
    if (first) {
      if (f.IR >= 150) dobtro = 10;
      if (f.IR >= 170) dobtro = 30;
    }
    // Must stay below the check for 170 lines, whose 30 it replaces.
    if (c.GODD >= 2019 && f.IR >= 172) dobtro = 33, dobdoxx = 32;
    f.vars = {{"DOBTRO", dobtro}, {"DOBDOXX", dobdoxx}};
    // The special programme captions of one customer's 2009 reports are not shipped.
    f.Put(10, 3, c.OrgName());
    f.Put(11, 4, "");
    f.Put(6, 4, c.PERIOD);
    f.Put(6, 9, c.DA_PERRI);
    f.Put(9, 9, c.kokop);
    f.Put(10, 9, c.GLAVVA);
    f.Put(11, 9, "'     " + c.OKTMOkod);
    f.Put(ryk + dobtro, 2, c.RY2);
    f.Put(fi + dobtro, 8, c.RY4);
    f.Put(glb + dobtro, 2, c.RY3);
    f.Put(datt + dobtro, 1, c.DATTEX);
  };
  Scan scan = Simple(22, 220, 4, {{4, 1}});
  scan.rule.after = [](Fill& f, ReportRow& row) {
    const auto& c = f.c;
    const int jt = f.JT, dobtro = f.Var("DOBTRO"), dobdoxx = f.Var("DOBDOXX");
    auto empty8 = [&row] {
      for (int k = 1; k <= 8; ++k)
        if (!row.Blank(k)) return false;
      return true;
    };
    if (c.GODD >= 2018 && f.IR >= 140) {
      if (jt > 19 + dobdoxx && jt < 120 + dobtro) {
        const bool empty = empty8();
        const std::string code = AllTrim(row.name);
        std::string name;
        // A budget classification code is 20 characters whatever the row shift of the long blank.
        if (Len(code) >= 20 && !empty) name = KVR_NAZVA(Right(code, 3));
        if (jt < 152) {
          f.Put(f.JJC, 3, "'" + code);
          f.Put(f.JJC, 1, "'" + name);
        }
        // A name of 80 characters or more gets a row of 33 points, one from 43 on 22.5; a shorter
        // one keeps the template's height.
        if (empty) f.Hide(f.JJC);
        else if (Len(name) >= 80) f.SetHeight(f.JJC, 33);
        else if (Len(name) >= 43) f.SetHeight(f.JJC, 22.5);
      }
      if (c.GODD >= 2019 && jt > 1 && jt < 19 + dobdoxx) {
        const bool empty = empty8();
        f.Put(f.JJC, 3, "'" + AllTrim(row.name));
        f.Put(f.JJC, 1, "");
        if (empty && jt > 3) f.Hide(f.JJC);
      }
    }
    for (int k = 2; k <= 6; ++k) f.Put(f.JJC, 3 + k, AmountCell(row.an[k]));
    if (c.GODD >= 2016 && jt > 18 + dobdoxx && jt < 120 + dobtro) {
      f.Put(f.JJC, 10, AmountCell(row.an[7]));
      f.Put(f.JJC, 11, AmountCell(row.an[8]));
    }
  };
  l.scans = {scan};
  return l;
}

// ---- groups 4 and 714: the usual, the large (2017 on) and the old large template.
Layout Group4() {
  Layout l;
  l.groups = {4, 714};
  l.prepare = [](Fill& f) {
    const auto& c = f.c;
    // jj445 is 1 except for the old large template (up to 2012, over 50 lines); jj444 is 1 for the
    // later large one. The years keep both from applying at once. ryk and glb are here distances
    // added to rows 55 and 57, so kind 1 on the large template has RY2 in row 55 + 336 = 391.
    int ddx = 0, dcii = 100, start = 28, ryk = 0, glb = 0, jj445 = 1, jj444 = 0;
    if (c.GODD <= 2012 && f.IR > 50) jj445 = 0;
    if (c.GODD >= 2017 && c.MEDIKI == 1 && f.IR > 50) jj444 = 1, dcii = 378, ryk = 336, glb = 336;
    if (c.GODD >= 2018 && c.MEDIKI == 2 && f.IR > 50) jj444 = 1, dcii = 378, ryk = 391, glb = 398;
    if (jj445 == 1) {
      // Columns of the name, of RY2 and of RY3. The check for mal_kaz comes second and so wins
      // over the one for the large template.
      int cntt = 7, cntt2 = 4, cntt3 = 12;
      if (jj444 == 1) cntt = 5;
      if (c.mal_kaz == 1) cntt = 5, cntt2 = 3, cntt3 = 9;
      f.Put(14, cntt, c.NAORG);
      if (c.GODD >= 2016 && c.MEDIKI == 1) {
        f.Put(14, cntt, c.OrgName());
        f.Put(8, 13, c.DA_PERRI);
        f.Put(14, 13, c.kokop);
        f.Put(16, 13, "'" + c.OKTMOkod);
      }
      f.Put(8, c.mal_kaz == 0 && jj444 == 0 ? 6 : 5, c.PERIOD);
      f.Put(55 + ryk, cntt2, c.RY2);
      f.Put(55 + ryk, cntt3, c.RY3);
      f.Put(57 + glb, 1, c.DATTEX);
      if (jj444 == 1) {
        f.Put(62 + ryk, 7, c.RY3);
        f.Put(8, 5, "на " + c.PERIOD);
      }
    } else {
      // ddx moves the marker and the columns of amounts 1 to 8 one to the right. The limit grows
      // to 1420 for 1419 lines or more from 2010.
      ddx = 1, dcii = 460, start = 24;
      f.Put(12, 3, c.NAORG);
      f.Put(8, 5, c.PERIOD);
      if (f.IR >= 1419 && c.GODD >= 2010) dcii = 1420;
      if (c.GODD < 2010) {
        f.Put(459, 4, c.RY2);
        f.Put(459, 10, c.RY3);
      }
    }
    f.vars = {{"DDX", ddx}, {"DCII", dcii}, {"START", start}, {"MARK", 2 + ddx}, {"JJ445", jj445}, {"JJ444", jj444}};
  };
  Scan scan = Simple(0, 0, 0, {});
  scan.startVar = "START";
  scan.limitVar = "DCII";
  scan.markerVar = "MARK";
  scan.rule.before = [](Fill& f, ReportRow& row) {
    const auto& c = f.c;
    const int ddx = f.Var("DDX"), jj445 = f.Var("JJ445"), jj444 = f.Var("JJ444"), jt = f.JT;
    const bool blank4 = row.Blank(1) && row.Blank(2) && row.Blank(3) && row.Blank(4);
    const bool nezap = jj444 == 1 && jt < f.IR && (jt > 7 || jt < 4) && blank4;
    // Amount 1 lands on the marker column, 2 + ddx, and so replaces the marker.
    for (int k = 1; k <= 6; ++k) f.Put(f.JJC, 1 + k + ddx, AmountCell(row.an[k]));
    if (c.mal_kaz == 0 && !nezap) {
      f.Put(f.JJC, 8 + ddx, AmountCell(row.an[7]));
      f.Put(f.JJC, 9 + ddx, AmountCell(row.an[8]));
      if (jj445 == 1)
        for (int k = 9; k <= 12; ++k) f.Put(f.JJC, k + 1, AmountCell(row.an[k]));
      if (jj444 == 1 && jt > 7 && jt < f.IR) f.Put(f.JJC, 1, "'" + row.name);
    }
    if (c.MEDIKI == 2 && c.GODD >= 2018 && f.IR > 50 && !nezap && jj445 == 1 && jt > 7 && jt < f.IR)
      f.Put(f.JJC, 1, "'" + AllTrim(row.name));
    // In 2010 to 2012 with 1419 lines or more, blank lines lose their row. JJC steps back so that
    // the row that moved up is looked at next.
    if (c.GODD <= 2012 && f.IR >= 1419 && c.GODD >= 2010 && blank4) {
      f.DeleteRow(f.JJC);
      --f.JJC;
    } else if (nezap && jt < f.IR && f.IR > 50 &&
               ((c.GODD >= 2017 && c.MEDIKI == 1) || (c.GODD >= 2018 && c.MEDIKI == 2))) {
      f.Hide(f.JJC);
    }
    return false;
  };
  l.scans = {scan};
  return l;
}

// For forms without header cells: one scan with a plain column map.
Layout ScanOnly(int group, Scan scan) {
  Layout l;
  l.groups = {group};
  l.scans = {std::move(scan)};
  return l;
}

std::vector<Layout> MakeTable() {
  // FindLayout takes the first entry that fits. No group stands in two entries here, so the order
  // starts to matter once a group is split over several.
  std::vector<Layout> t;
  t.push_back(Group1());
  t.push_back(Group2());
  t.push_back(Group3());
  t.push_back(Group4());
  t.push_back(Group712());
  t.push_back(Group5());
  t.push_back(Group82(88, Before(2010)));
  t.push_back(Group82(82, From(2009)));
  t.push_back(Group6());
  t.push_back(ScanOnly(7, Simple(14, 300, 4, {{4, 1}, {5, 2}, {7, 3}, {9, 4}})));
  t.push_back(ScanOnly(76, Simple(12, 200, 7, {{7, 1}, {11, 2}, {14, 3}})));
  t.push_back(ScanOnly(77, Simple(8, 200, 7, {{7, 1}})));
  t.push_back(Group64());
  t.push_back(Group69());
  t.push_back(Group18());
  t.push_back(Group25());
  t.push_back(Group11());
  t.push_back(ScanOnly(78, Simple(15, 30, 8, {{8, 1}, {10, 2}, {12, 3}, {14, 4}}, 100)));
  t.push_back(ScanOnly(79, Simple(11, 40, 20, Columns(20, 1, 4), 100)));
  t.push_back(Group38());
  t.push_back(Group737());
  t.push_back(Group160());
  t.push_back(ScanOnly(771, Simple(12, 20, 7, {{7, 1}}, 100)));
  t.push_back(ScanOnly(772, Simple(12, 20, 37, {{37, 1}, {73, 2}}, 100)));
  t.push_back(Group760());
  t.push_back(Group768());
  t.push_back(Group300());
  t.push_back(Group164());
  t.push_back(Group723());
  t.push_back(Group724());
  t.push_back(Group790());
  t.push_back(Group762());
  t.push_back(Group256());
  t.push_back(Group766());
  return t;
}

}  // namespace

const std::vector<Layout>& LayoutTable() {
  // Built once, on the first call, and kept until the program ends, so the pointers FindLayout
  // hands out into it stay valid.
  static const std::vector<Layout> table = MakeTable();
  return table;
}

}  // namespace tamrel::sheetout
