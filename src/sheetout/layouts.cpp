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
  std::vector<MapEntry> m;
  for (int k = anFirst; k <= anLast; ++k) m.push_back({col + (k - anFirst), k, when, ""});
  return m;
}
std::vector<MapEntry> Join(std::vector<MapEntry> a, const std::vector<MapEntry>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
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
  int dd14 = 0, limit = 200;
  const int IR = f.IR;
  if (IR == 67) dd14 = 10;
  else if (IR <= 9) dd14 = -81;
  else if (IR >= 162) dd14 = 142, limit = 254;
  else if (IR == 72) dd14 = 42;
  else if (IR == 77 && f.c.GODD >= 2010) dd14 = 53;
  if (f.c.GODD >= 2011) dd14 = 81;
  f.vars["DD14"] = dd14;
  f.vars["CIK200"] = limit;
}

Layout Group1() {
  Layout l;
  l.groups = {1};
  l.prepare = Group1Shift;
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
  Scan scan = Simple(21, 0, 3, Join(Columns(3, 1, 6), Columns(9, 7, 8, MalKaz(0))));
  scan.limitVar = "CIK200";
  l.scans = {scan};
  return l;
}

// ---- group 2
Layout Group2() {
  Layout l;
  l.groups = {2};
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

void Fit69(Fill& f) {
  f.vars["START"] = 16;
  if (!f.c.From(2017, 2) || f.IR >= 335) return;
  const int last = f.IR == 0 ? 348 : 350 - f.IR;
  for (int r = 16; r <= last; ++r) f.Hide(r);
  f.vars["START"] = 351 - f.IR;
  // Without lines the two rows left visible hold only markers, which are never printed.
  if (f.IR == 0)
    for (int r = 349; r <= 350; ++r)
      if (AllTrim(f.Get(r, 4)) == "#1") f.Put(r, 4, "");
}

bool Before69(Fill& f, ReportRow& row) {
  if (f.c.GODD == 2019 && f.c.nKvart < 3) {
    bool spared = Contains(row.name, "Итого по") || Contains(row.name, "Всего");
    const std::string t = AllTrim(row.name);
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
    if (row.Blank(1)) {
      f.DeleteRow(f.JJC);
      --f.JJC;  // the row that moved up is looked at next
    }
    return;
  }
  if (c.GODD < 2016) return;
  const bool named = c.From(2017, 2) ? f.JT < f.IR
                                      : !Contains(row.name, "Итого по") && !Contains(row.name, "Всего");
  if (named) f.Put(f.JJC, 1, "'" + row.name);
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
      {364, 5, S::RY2, "", From(2017, 2)},
      {364, 12, S::RY3, "", From(2017, 2)},
      {366, 1, S::DATTEX, "", From(2017, 2)},
  };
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
  const When g747 = Group(747), early = !g747 & Before(2015), late = !g747 & From(2015);
  l.cells = {{7, 2, S::NAORG},
             {7, 2, S::OrgName, "", From(2016)},
             {9, 10, S::OKTMO, "'     ", From(2016)},
             {6, 10, S::DA_PERRI, "", From(2016)},
             {6, 3, S::PERIOD}};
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
  scan.rule.before = [](Fill& f, ReportRow& row) {
    f.Put(f.JJC, 2, "'" + row.pko);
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
  l.scans = {Simple(17, 100, 5, {{5, 1}, {7, 2}, {9, 3}})};
  return l;
}

// ---- groups 28 and 38
Layout Group38() {
  Layout l;
  l.groups = {28, 38};
  l.prepare = [](Fill& f) {
    const auto& c = f.c;
    int ryk = 55, glb = 55, fi = 57, datt = 58, cglb = 11, cfi = 11;
    if (c.GODD >= 2010) ryk = 81, glb = 81, fi = 83, datt = 84;
    if (c.GODD >= 2011 && (c.MEDIKI == 1 || c.MEDIKI == 4)) glb = 83, fi = 81, datt = 86, cglb = 3, cfi = 10;
    if (c.GODD >= 2015 && c.MEDIKI == 2 && c.grupa == 28) {
      ryk = 90, glb = 90, fi = 92, datt = 93;
      if (c.GODD >= 2017) ryk = 135, glb = 135, fi = 137, datt = 138;
    }
    if (c.GODD >= 2019 && c.MEDIKI == 1) ryk = 98, glb = 100, fi = 98, datt = 109;
    f.vars = {{"RYK", ryk}};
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
        const std::size_t p = t444.find("в том числе:");
        if (p != std::string::npos) t444 = t833 = AllTrim(t444.substr(p + std::string("в том числе:").size()));
      }
      if (Len(t444) > 21) {
        t831 = std::string(10, ' ') + AllTrim(SubStr(t444, 22));
        t833 = Left(t444, 20);
        if (c.From(2018, 3) && c.nKvart >= 3) {
          t833 = Right(t444, 3);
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
  scan.rule.before = [](Fill& f, ReportRow& row) {
    const bool reduced = f.c.GODD >= 2018 && f.c.MEDIKI == 1 && row.pko2 >= 450;
    if (reduced) {
      for (auto [col, k] : {std::pair{4, 1}, {6, 2}, {8, 5}, {11, 8}}) f.Put(f.JJC, col, AmountCell(row.an[k]));
    } else {
      for (int k = 1; k <= 8; ++k) f.Put(f.JJC, 3 + k, AmountCell(row.an[k]));
    }
    return false;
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
             {120, 4, S::RY2, "", !m1 & own}, {123, 10, S::RY3, "", !m1 & own}, {126, 1, S::DATTEX, "", !m1 & own}};
  l.scans = {Simple(8, 210, 4, Columns(4, 1, 8), 200)};
  return l;
}

Layout Group723() {
  Layout l;
  l.groups = {723, 123};
  const When m1 = Mediki(1);
  l.cells = {
      {8, 1, S::NAORG, "Учреждение________", m1},
      {7, 5, S::DA_PERRI, "", m1},
      {8, 5, S::OKPO, "", m1},
      {11, 5, S::OKTMO, "'", m1},
      {10, 5, S::GLAVVA, "", m1 & From(2018, 4)},
      {11, 1, S::OrgName, "", !m1},
      {7, 5, S::DA_PERRI, "", !m1 & Before(2018)},
      {8, 5, S::OKPO, "", !m1 & Before(2018)},
      {11, 5, S::OKTMO, "'", !m1 & Before(2018)},
      {6, 6, S::DA_PERRI, "", !m1 & From(2018)},
      {9, 6, S::OKTMO, "'", !m1 & From(2018)},
      {7, 6, S::GLAVVA, "", !m1 & From(2018)},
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
      bool has = !row.Blank(1);
      if (NewLayout724(c)) {
        const std::string op = Left(row.an[1], 3);
        f.Put(f.JJC, 3, op);
        if (const int pos = c.kosgu.Find(op); pos > 0 && !AllTrim(op).empty()) f.Put(f.JJC, 1, "  " + c.kosgu.TMA2[pos - 1]);
        f.Put(f.JJC, c.MEDIKI == 1 ? 4 : 5, Left(row.an[2], 3));
        const std::string a3 = AllTrim(row.an[3]);
        const std::string section = Len(a3) >= 7 ? Left(a3, 1) + SubStr(a3, 3, 3) : "0" + Left(row.an[3], 3);
        f.Put(f.JJC, c.MEDIKI == 1 ? 5 : 4, "'" + section);
        f.Put(f.JJC, 7, AmountCell(row.an[4]));
        has = !row.Blank(4);
      }
      if (c.From(2016, 4) && f.JT > 1 && f.JT < f.IR && !has) f.Hide(f.JJC);
    }
    return false;
  };
  l.scans = {scan};
  l.finish = [](Fill& f) {
    // The marks of row 21 stand beside the scan's figures, never over them.
    auto mark = [&f](int col, const char* text) {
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
  l.cellsAfter = {{31, 4, S::Text, "Х"}, {31, 6, S::Text, "Х"}};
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

Layout ScanOnly(int group, Scan scan) {
  Layout l;
  l.groups = {group};
  l.scans = {std::move(scan)};
  return l;
}

std::vector<Layout> MakeTable() {
  std::vector<Layout> t;
  t.push_back(Group1());
  t.push_back(Group2());
  t.push_back(Group712());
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
  t.push_back(Group723());
  t.push_back(Group724());
  t.push_back(Group762());
  t.push_back(Group256());
  t.push_back(Group766());
  return t;
}

}  // namespace

const std::vector<Layout>& LayoutTable() {
  static const std::vector<Layout> table = MakeTable();
  return table;
}

}  // namespace tamrel::sheetout
