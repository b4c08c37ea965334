// "Свод всех форм" on a fresh demo root as the menu runs it, every positional consolidated
// form checked cell by cell against sums read independently from the members' own tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>

#include "catalog/dialogs.h"
#include "catalog/paths.h"
#include "consolidation/consolidation.h"
#include "consolidation/variants.h"
#include "demo_root_fixture.h"
#include "platform/os/paths.h"
#include "platform/text/codepage.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"
#include "support/test_control.h"
#include "ui/services.h"

namespace tamrel {
namespace {

struct CatalogForm {
  std::string stem, title;
  int columns = 0, group = 0;
};

class ConsolidationDemo : public DemoRootTest {
 protected:
  void Start() {
    InitUiServices();
    RegisterShellActions();
    AppSys();
    ASSERT_TRUE(MainStartup());
    CallAction("Vibr_Peri", {Value(3)});
    ASSERT_EQ(ctx_.nKvart, 3);
    // The kind's pick list is left at once: kind 1, every institution.
    SetDialogShownHookForTests([](const std::string&, gui::Dialog& dlg) { Post(gui::ev::Close, &dlg); });
  }
  void RunAll() {
    ui_.confirmAnswers.push_front(true);
    ui_.confirmAnswers.push_front(true);
    CallAction("MakeAllSvod");
  }
  std::vector<CatalogForm> Catalog() {
    std::vector<CatalogForm> out;
    table::Workspace ws;
    auto& a = ws.Use(root_ + "/WED/OTHE263.DBF", {.readOnly = true});
    for (a.GoTop(); !a.Eof(); a.Skip()) {
      const std::string fail = AllTrim(a.Get("FAIL").str());
      out.push_back({Left(fail, Len(fail) - 4), AllTrim(a.Get("NAME").str()), static_cast<int>(a.GetNum(a.FieldPos("KOLSTOLB"))),
                     static_cast<int>(a.GetNum(a.FieldPos("GRUPPA")))});
    }
    return out;
  }
  static bool Keyed(int group) {
    static const std::set<int> groups = {39, 69, 28, 790, 791, 4, 714, 712, 724, 3, 164};
    return groups.count(group) > 0;
  }
  // Visible records of a table: field values N1..Nk by position.
  static std::vector<std::vector<double>> Figures(const std::string& path, int columns) {
    std::vector<std::vector<double>> out;
    table::Workspace ws;
    auto& a = ws.Use(path, {.readOnly = true});
    for (a.GoTop(); !a.Eof(); a.Skip()) {
      std::vector<double> row;
      for (int k = 1; k <= columns; ++k) {
        const int p = a.FieldPos("N" + std::to_string(k));
        row.push_back(p ? a.GetNum(p) : 0.0);
      }
      out.push_back(row);
    }
    return out;
  }
  std::vector<int> Institutions() {
    std::vector<int> out;
    table::Workspace ws;
    auto& a = ws.Use(root_ + "/SCHOOL26.dbf", {.readOnly = true});
    for (a.GoTop(); !a.Eof(); a.Skip()) out.push_back(static_cast<int>(a.GetNum(a.FieldPos("KOD"))));
    return out;
  }
  std::string Consolidated(const std::string& stem) { return root_ + "/DBF/S31/" + stem + "263.DBF"; }
};

TEST_F(ConsolidationDemo, AllFormsEqualTheMembersSumsToTheKopeck) {
  Start();
  RunAll();
  const std::string summary = ui_.texts("message").back();
  int checked = 0;
  for (const CatalogForm& f : Catalog()) {
    if (f.stem == "F0" || Keyed(f.group)) continue;
    SCOPED_TRACE(f.stem);
    const std::string svod = Consolidated(f.stem);
    ASSERT_TRUE(os::FileExists(svod)) << summary;
    const int columns = std::max(1, f.columns);
    const auto got = Figures(svod, columns);
    std::vector<std::vector<double>> want(got.size(), std::vector<double>(static_cast<std::size_t>(columns), 0.0));
    for (int kod : Institutions()) {
      const std::string member = root_ + "/DBF/D" + std::to_string(kod) + "/" + f.stem + "263.DBF";
      if (!os::FileExists(member)) continue;
      const auto rows = Figures(member, columns);
      for (std::size_t r = 0; r < rows.size() && r < want.size(); ++r)
        for (int k = 0; k < columns; ++k) want[r][static_cast<std::size_t>(k)] += rows[r][static_cast<std::size_t>(k)];
    }
    for (std::size_t r = 0; r < got.size(); ++r)
      for (int k = 0; k < columns; ++k)
        ASSERT_EQ(Str(got[r][static_cast<std::size_t>(k)], 20, 2), Str(Round(want[r][static_cast<std::size_t>(k)], 2), 20, 2))
            << "record " << r + 1 << " column N" << k + 1;
    ++checked;
  }
  EXPECT_GT(checked, 15);
  EXPECT_NE(summary.find("Сформировано сводных отчетов"), std::string::npos) << summary;
}

// "Свод всех форм" run by runaction in its own process, as a user's role-1 session would.
class ConsolidationRunaction : public ConsolidationDemo {
 protected:
  std::string RunAction(const std::string& answers, const std::string& action) {
    const std::string out = base_ + "/runaction.txt";
    const std::string cmd = std::string("QT_QPA_PLATFORM=offscreen '") + TAMREL_RUNACTION + "' --root '" + root_ +
                            "' --year 2026 --period 3 --role 1 --answers " + answers + " " + action + " > '" + out +
                            "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return os::ReadFile(out).value_or("");
  }
  struct Member {
    std::string path;
  };
  std::vector<std::string> Members(const std::string& stem) {
    std::vector<std::string> out;
    for (int kod : Institutions()) {
      const std::string p = root_ + "/DBF/D" + std::to_string(kod) + "/" + stem + "263.DBF";
      if (os::FileExists(p)) out.push_back(p);
    }
    return out;
  }
  // Every visible record of a table as field name -> value.
  static std::vector<std::map<std::string, Value>> Rows(const std::string& path) {
    std::vector<std::map<std::string, Value>> out;
    table::Workspace ws;
    auto& a = ws.Use(path, {.readOnly = true});
    for (a.GoTop(); !a.Eof(); a.Skip()) {
      std::map<std::string, Value> r;
      for (int p = 1; p <= a.FieldCount(); ++p) r[a.Field(p).name] = a.Get(p);
      out.push_back(r);
    }
    return out;
  }
  static double N(const std::map<std::string, Value>& r, const std::string& f) {
    auto it = r.find(f);
    return it == r.end() ? 0.0 : it->second.num();
  }
  static std::string T(const std::map<std::string, Value>& r, const std::string& f) {
    auto it = r.find(f);
    return it == r.end() ? std::string() : AllTrim(it->second.str());
  }
  static std::string Kop(double v) { return Str(Round(v, 2), 20, 2); }
  // The name of the institution whose folder holds a member's form.
  std::string Owner(const std::string& path) {
    table::Workspace ws;
    auto& a = ws.Use(root_ + "/SCHOOL26.dbf", {.readOnly = true});
    for (a.GoTop(); !a.Eof(); a.Skip())
      if (path.find("/D" + AllTrim(Str(a.GetNum(a.FieldPos("KOD")))) + "/") != std::string::npos)
        return AllTrim(a.Get("NAME").str());
    return "";
  }
};

TEST_F(ConsolidationRunaction, KeyedFormsCarryEachKeysSumOnItsOwnLine) {
  const std::string said = RunAction("y,y", "MakeAllSvod");
  ASSERT_NE(said.find("Формирование свода всех форм окончено."), std::string::npos) << said;
  // 712: account code, analytics and operation code.
  {
    std::map<std::string, std::pair<double, double>> want;
    for (const std::string& m : Members("F712"))
      for (const auto& r : Rows(m)) {
        const double k = N(r, "KODN");
        if (k < 101 || k >= 305 || (N(r, "N1") == 0 && N(r, "N2") == 0)) continue;
        auto& w = want[T(r, "NAME") + "#" + Str(N(r, "TTN6"), 4) + "#" + Str(N(r, "TTN7"), 3)];
        w.first += N(r, "N1");
        w.second += N(r, "N2");
      }
    std::map<std::string, std::pair<double, double>> got;
    for (const auto& r : Rows(Consolidated("F712"))) {
      const double k = N(r, "KODN");
      if (k < 101 || k >= 305 || T(r, "NAME") == "0000" || T(r, "NAME").empty()) continue;
      const std::string key = T(r, "NAME") + "#" + Str(N(r, "TTN6"), 4) + "#" + Str(N(r, "TTN7"), 3);
      EXPECT_EQ(got.count(key), 0u) << key;
      got[key] = {N(r, "N1"), N(r, "N2")};
    }
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [key, w] : want) {
      EXPECT_EQ(Kop(got[key].first), Kop(w.first)) << key;
      EXPECT_EQ(Kop(got[key].second), Kop(w.second)) << key;
    }
  }
  // 724: operation code, expense kind and section, as the rules of the form bring them.
  {
    std::map<std::string, double> want;
    double total = 0;
    for (const std::string& m : Members("F724")) {
      const auto rows = Rows(m);
      total += N(rows.at(0), "N4");
      for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& r = rows[i];
        if (N(r, "N4") == 0) continue;
        double c1 = N(r, "N1"), c2 = N(r, "N2"), c3 = N(r, "N3");
        if (c3 < 100) c3 = 704;
        if (N(r, "N1") < 100 && N(r, "N2") < 100) c1 = 225, c2 = 244;
        if (N(r, "N1") == 290) c1 = (c2 == 851 || c2 == 852) ? 291 : c2 == 853 ? 292 : 296;
        if (N(r, "N1") == 340) c1 = 346;
        want[AllTrim(Str(c1)) + "#" + AllTrim(Str(c2)) + "#" + AllTrim(Str(c3))] += N(r, "N4");
      }
    }
    const auto rows = Rows(Consolidated("F724"));
    EXPECT_EQ(Kop(N(rows.at(0), "N4")), Kop(total));
    std::map<std::string, double> got;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      if (N(rows[i], "N4") == 0) continue;
      const std::string key =
          AllTrim(Str(N(rows[i], "N1"))) + "#" + AllTrim(Str(N(rows[i], "N2"))) + "#" + AllTrim(Str(N(rows[i], "N3")));
      EXPECT_EQ(got.count(key), 0u) << key;
      got[key] = N(rows[i], "N4");
    }
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [key, w] : want) EXPECT_EQ(Kop(got[key]), Kop(w)) << key;
  }
  // The 0503769 family: account lines united by their code text brought to one form (the
  // normalisation is tested on its own); each key's sums on one line. The consolidated line
  // is known by its own code text, brought to the same form.
  auto key769 = [](const std::map<std::string, Value>& r) {
    const std::string name = T(r, "NAME");
    return N(r, "KODPOKAZ") > 800000000 && Len(name) >= 32 ? RTrim(NormalizeCode769(name, 2026)) : name;
  };
  for (const std::string stem : {"F69", "F69G", "F39", "F39G", "F69P", "F39P"}) {
    SCOPED_TRACE(stem);
    std::map<std::string, std::vector<double>> want;
    for (const std::string& m : Members(stem))
      for (const auto& r : Rows(m)) {
        if (N(r, "KODPOKAZ") <= 100000000) continue;
        auto& w = want[key769(r)];
        w.resize(14);
        for (int c = 1; c <= 13; ++c) w[static_cast<std::size_t>(c)] += N(r, "N" + std::to_string(c));
      }
    std::map<std::string, std::vector<double>> got;
    for (const auto& r : Rows(Consolidated(stem))) {
      if (N(r, "KODPOKAZ") <= 100000000) continue;
      const std::string key = key769(r);
      EXPECT_EQ(got.count(key), 0u) << key;
      auto& g = got[key];
      g.resize(14);
      for (int c = 1; c <= 13; ++c) g[static_cast<std::size_t>(c)] = N(r, "N" + std::to_string(c));
    }
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [key, w] : want)
      for (int c = 1; c <= 13; ++c)
        EXPECT_EQ(Kop(got[key][static_cast<std::size_t>(c)]), Kop(w[static_cast<std::size_t>(c)])) << key << " N" << c;
  }
  // The institutions' code texts that differ only in what the normalisation rewrites made
  // one line each: 302.26 under КОСГУ 730, 734 and 830; the 303.10 lines of section 0000 and
  // 0704 (their own set beside the 0702 lines).
  {
    std::map<std::string, int> lines;
    double increase302 = 0, opening0704 = 0;
    for (const std::string& m : Members("F39G"))
      for (const auto& r : Rows(m)) {
        const std::string code = T(r, "NAME");
        if (Right(code, 9) == "430226730" || Right(code, 9) == "430226734") increase302 += N(r, "N4");
        if ((SubStr(code, 5, 4) == "0000" || SubStr(code, 5, 4) == "0704") && Right(code, 9) == "430310000")
          opening0704 += N(r, "N1");
      }
    for (const auto& r : Rows(Consolidated("F39G"))) {
      const std::string code = T(r, "NAME");
      if (N(r, "KODPOKAZ") <= 100000000) continue;
      ++lines[SubStr(code, 5, 4) + Right(code, 9)];
      if (SubStr(code, 5, 4) == "0702" && Right(code, 9) == "430226734") {
        EXPECT_EQ(Kop(N(r, "N4")), Kop(increase302));
      }
      if (SubStr(code, 5, 4) == "0704" && Right(code, 9) == "430310000") {
        EXPECT_EQ(Kop(N(r, "N1")), Kop(opening0704));
      }
    }
    EXPECT_EQ(lines["0702430226734"], 1);
    EXPECT_EQ(lines["0702430226730"], 0);
    EXPECT_EQ(lines["0704430310000"], 1);
    EXPECT_EQ(lines["0704430310731"], 1);
    EXPECT_EQ(lines["0000430310000"], 0);
    EXPECT_NE(increase302, 0);
    EXPECT_NE(opening0704, 0);
  }
  // 714: fixed lines by their title, detail lines by their account code brought to one form
  // (a КВР 000 on 401.10 13x income reads 130), sums of N1-N9 and N10-N12 = N2-N4.
  {
    const std::string zeroCode = "00000000000000000 000000000";
    auto key714 = [](std::string t) {
      if (Len(t) < 27) return t;
      if (Left(t, 4) == "0000" || Left(t, 4) == "0130") t = "0704" + SubStr(t, 5);
      auto set = [&](int p, const std::string& v) { t = Left(t, p - 1) + v + SubStr(t, p + Len(v)); };
      if (SubStr(t, 20, 5) == "40110") {
        const std::string k = SubStr(t, 25, 2);
        if (k == "13") set(15, "130");
        else if (k == "12") set(15, "120");
        else if (k == "19") set(15, "180");
        else if (k == "14") set(15, "140");
        if (SubStr(t, 15, 3) == "130" && SubStr(t, 25, 3) == "130") t = Left(t, 24) + "131";
        else if (SubStr(t, 15, 3) == "120" && SubStr(t, 25, 3) == "120") t = Left(t, 24) + "121";
      }
      return t;
    };
    std::map<std::string, std::vector<double>> want;
    std::set<std::string> detail;  // income and expense lines: left out when they sum to nothing
    for (const std::string& m : Members("F714"))
      for (const auto& r : Rows(m)) {
        const double c = N(r, "KODN");
        const std::string name = T(r, "NAME");
        if (name == zeroCode || (c > 1200 && c <= 2700) || c >= 2900 || c <= 0) continue;
        if (c > 70 && c < 1200) detail.insert(key714(name));
        auto& w = want[key714(name)];
        w.resize(13);
        for (int k = 1; k <= 9; ++k) w[static_cast<std::size_t>(k)] += N(r, "N" + std::to_string(k));
      }
    for (auto it = want.begin(); it != want.end();) {  // detail lines that sum to nothing are left out
      bool zero = true;
      for (int k = 1; k <= 9; ++k) zero = zero && it->second[static_cast<std::size_t>(k)] == 0;
      if (zero && detail.count(it->first)) it = want.erase(it);
      else ++it;
    }
    std::map<std::string, std::vector<double>> got;
    const auto rows = Rows(Consolidated("F714"));
    EXPECT_EQ(rows.size(), 350u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto& r = rows[i];
      const std::string name = T(r, "NAME");
      if (name == "0000" || name == zeroCode || name.empty()) continue;
      EXPECT_EQ(got.count(name), 0u) << name;
      auto& g = got[name];
      g.resize(13);
      for (int k = 1; k <= 12; ++k) g[static_cast<std::size_t>(k)] = N(r, "N" + std::to_string(k));
      const double c = N(r, "KODN");
      if (c >= 80 && c < 1200) {  // the code columns parsed from the account code
        EXPECT_EQ(N(r, "TTN4"), std::stod(SubStr(name, 19, 6))) << name;
        EXPECT_EQ(N(r, "TTN5"), std::stod(SubStr(name, 25, 3))) << name;
        EXPECT_TRUE(c <= 400 ? i >= 7 && i < 40 : i >= 40 && i < 119) << name << " on record " << i + 1;
      }
    }
    EXPECT_EQ(T(rows.at(119), "NAME"), "Итого");
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [key, w] : want) {
      ASSERT_TRUE(got.count(key)) << key;
      for (int k = 1; k <= 12; ++k)
        EXPECT_EQ(Kop(got[key][static_cast<std::size_t>(k)]), Kop(w[static_cast<std::size_t>(k <= 9 ? k : k - 8)]))
            << key << " N" << k;
    }
    EXPECT_TRUE(got.count("07020000000000130 440110131"));
    EXPECT_FALSE(got.count("07020000000000000 440110131"));
  }
  // 790 and 791: coded lines summed by code and their place among the lines of that code,
  // lines without a code listed per institution (every line of the first form, of the others
  // those with a figure), written section by section; a section code the form lacks is named.
  for (const auto& [stem, columns] : std::vector<std::pair<std::string, int>>{{"F790", 11}, {"F791", 16}}) {
    SCOPED_TRACE(stem);
    static const std::vector<std::string> masks = {
        "010##",   "010_1##", "010_2##", "020##",   "020_1##", "020_2##", "030##",   "030_1##",
        "030_2##", "040##",   "041##",   "041_1##", "041_2##", "042##",   "042_1##", "042_2##",
        "050##",   "051##",   "051_1##", "051_2##", "052##",   "052_1##", "052_2##", "060##"};
    struct Line {
      std::string code, name, owner;
      double kodn = 0;
      std::vector<double> sums;
    };
    std::vector<Line> lines;
    std::map<std::string, std::size_t> coded;
    bool first = true;
    for (const std::string& m : Members(stem)) {
      std::map<double, int> seen;
      for (const auto& r : Rows(m)) {
        const double kodn = N(r, "KODN");
        std::vector<double> v(static_cast<std::size_t>(columns) + 1);
        bool any = false;
        for (int k = 1; k <= columns; ++k) {
          v[static_cast<std::size_t>(k)] = N(r, "N" + std::to_string(k));
          any = any || v[static_cast<std::size_t>(k)] != 0;
        }
        const std::string key = AllTrim(Str(kodn)) + "#" + std::to_string(++seen[kodn]);
        if (kodn > 0 && coded.count(key)) {
          for (int k = 1; k <= columns; ++k) lines[coded[key]].sums[static_cast<std::size_t>(k)] += v[static_cast<std::size_t>(k)];
          continue;
        }
        if (!first && !any) continue;
        if (kodn > 0) coded[key] = lines.size();
        lines.push_back({T(r, "KODSTR"), T(r, "NAME"), kodn > 0 ? std::string() : Owner(m), kodn, v});
      }
      first = false;
    }
    std::vector<std::string> want;
    int unmatched = 0;
    for (const std::string& mask : masks)
      for (const Line& l : lines) {
        if (l.code + "##" != mask) continue;
        std::string text = l.code + "|" + l.name + "|" + AllTrim(Str(l.kodn));
        for (int k = 1; k <= columns; ++k) text += "|" + Kop(l.sums[static_cast<std::size_t>(k)]);
        want.push_back(text);
      }
    for (const Line& l : lines)
      if (std::find(masks.begin(), masks.end(), l.code + "##") == masks.end()) {
        ++unmatched;
        EXPECT_NE(said.find("не записана: код «" + l.code + "» " + l.name + " (" + l.owner + ")"), std::string::npos)
            << l.code << " " << l.name << "\n" << said;
      }
    EXPECT_EQ(unmatched, stem == "F790" ? 1 : 0);
    const auto rows = Rows(Consolidated(stem));
    ASSERT_GE(rows.size(), want.size());
    std::vector<std::string> got;
    for (std::size_t i = 0; i < want.size(); ++i) {
      const auto& r = rows[i];
      std::string text = T(r, "KODSTR") + "|" + T(r, "NAME") + "|" + AllTrim(Str(N(r, "KODN")));
      for (int k = 1; k <= columns; ++k) text += "|" + Kop(N(r, "N" + std::to_string(k)));
      got.push_back(text);
    }
    EXPECT_EQ(got, want);  // the same lines in the same order: sections by the masks, then first seen
    EXPECT_GT(want.size(), 30u);  // more lines than the blank has: the table grew
  }
}

TEST_F(ConsolidationRunaction, RunactionNamesABusyMemberAndNoLeavesTheTable) {
  RunAction("y,y", "MakeAllSvod");
  const std::string balance = Consolidated("F1");
  const std::string before = os::ReadFile(balance).value_or("");
  ASSERT_FALSE(before.empty());
  table::Workspace other;
  other.Use(root_ + "/DBF/D2/F1263.DBF", {.exclusive = true});
  const std::string said = RunAction("y,y,n", "MakeAllSvod");
  other.CloseAll();
  EXPECT_EQ(os::ReadFile(balance).value_or(""), before);
  EXPECT_NE(said.find("МБОУ СОШ № 3 — отчет открыт на другом рабочем месте"), std::string::npos) << said;
}

// A user's file under the name of the run's record ("svodall.run", any letter case) is never
// written over: the run over all forms does not start, names the file, and builds nothing.
TEST_F(ConsolidationRunaction, AUsersFileUnderTheRunsRecordNameStaysAndTheRunDoesNotStart) {
  RunAction("y,y", "MakeAllSvod");
  const std::string balance = Consolidated("F1");
  const std::string before = os::ReadFile(balance).value_or("");
  ASSERT_FALSE(before.empty());
  const std::string mine = root_ + "/DBF/S31/svodall.run";
  ASSERT_TRUE(os::WriteFileSafe(mine, "мои заметки о своде\n"));
  const std::string said = RunAction("y,y", "MakeAllSvod");
  EXPECT_EQ(os::ReadFile(mine).value_or(""), "мои заметки о своде\n");
  EXPECT_EQ(os::ReadFile(balance).value_or(""), before);
  EXPECT_NE(said.find(mine), std::string::npos) << said;
  EXPECT_EQ(said.find("Формирование свода всех форм окончено"), std::string::npos) << said;
}

// 0503738-НП: the consolidated free lines carry the codes of what was summed into them, a
// member's other code on a line of its own, and the treasury file writes each line under its
// code. More codes than free lines leave the form unbuilt by name in the run over all forms.
TEST_F(ConsolidationRunaction, NationalProjectsFreeLinesKeepTheirCodesIntoTheTreasuryFile) {
  const std::string other = "0709 011E151690 244";
  auto setName = [&](int kod, long record, const std::string& name) {
    table::Workspace ws;
    auto& a = ws.Use(root_ + "/DBF/D" + std::to_string(kod) + "/F38N263.DBF", {.exclusive = true});
    a.GoTo(record);
    a.Put("NAME", Value(name));
  };
  setName(2, 2, other);  // its line 201 is another national project's
  // The free lines each member carries, summed by the code as the treasury file writes it.
  std::vector<std::string> order;
  std::map<std::string, std::vector<double>> want;
  for (const std::string& m : Members("F38N"))
    for (const auto& r : Rows(m)) {
      const double k = N(r, "KODN");
      std::string code;
      for (const char ch : T(r, "NAME"))
        if (ch != ' ') code += ch;
      if (k <= 200 || k >= 500 || code.empty()) continue;
      if (!want.count(code)) order.push_back(code);
      auto& w = want[code];
      w.resize(9);
      for (int c = 1; c <= 8; ++c) w[static_cast<std::size_t>(c)] += N(r, "N" + std::to_string(c));
    }
  ASSERT_EQ(order.size(), 3u);
  const std::string file = base_ + "/np.txt";
  const std::string said =
      RunAction("y", "--kind 1 --file F38N --choose '" + file + "' ZAPSVOD .T. -- CreatELBU 0 388");
  ASSERT_NE(said.find("Отчет сформирован"), std::string::npos) << said;
  const auto rows = Rows(Consolidated("F38N"));
  const std::string text = os::ReadFile(file).value_or("");
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::string& code = order[i];
    SCOPED_TRACE(code);
    std::string packed;
    for (const char ch : T(rows.at(i + 1), "NAME"))
      if (ch != ' ') packed += ch;
    EXPECT_EQ(N(rows.at(i + 1), "KODN"), 201 + static_cast<double>(i));
    EXPECT_EQ(packed, code);
    for (int c = 1; c <= 8; ++c)
      EXPECT_EQ(Kop(N(rows.at(i + 1), "N" + std::to_string(c))), Kop(want[code][static_cast<std::size_t>(c)])) << "N" << c;
    const std::string row = "200|" + code.substr(0, 4) + "|" + code.substr(4, 10) + "|" + code.substr(14) + "|" +
                            AllTrim(Kop(want[code][1])) + "|";
    EXPECT_NE(text.find(row), std::string::npos) << row << "\n" << text;
  }
  EXPECT_EQ(text.find("200||||"), std::string::npos) << text;

  // Two more codes than the three lines hold: the form is named as not built, the others are.
  const std::string table = Consolidated("F38N");
  const std::string before = os::ReadFile(table).value_or("");
  setName(3, 2, "0701 011E151690 244");
  setName(4, 3, "0703 011E151690 244");
  const std::string all = RunAction("y,y", "MakeAllSvod");
  EXPECT_NE(all.find("не сформирован — Строки свода не помещаются в бланк (строк для кодов 3, кодов 5). Не помещаются:"),
            std::string::npos)
      << all;
  EXPECT_EQ(all.find("Формирование свода всех форм окончено."), std::string::npos) << all;
  EXPECT_EQ(os::ReadFile(table).value_or(""), before);
}

TEST_F(ConsolidationDemo, BusyMemberIsNamedAndNoKeepsThePreviousTables) {
  Start();
  RunAll();
  const std::string balance = Consolidated("F1");
  const std::string before = os::ReadFile(balance).value_or("");
  ASSERT_FALSE(before.empty());
  // Another workplace holds one member's balance sheet for itself.
  table::Workspace other;
  other.Use(root_ + "/DBF/D2/F1263.DBF", {.exclusive = true});
  ui_.clear();
  ui_.confirmAnswers = {true, true, false};  // two questions of the menu, then "Нет"
  CallAction("MakeAllSvod");
  EXPECT_EQ(os::ReadFile(balance).value_or(""), before);
  const std::string summary = ui_.texts("message").back();
  EXPECT_EQ(summary.find("Формирование свода всех форм окончено."), std::string::npos);
  EXPECT_NE(summary.find("МБОУ СОШ № 3 — отчет открыт на другом рабочем месте"), std::string::npos) << summary;

  // "Да": the member is left out and named; the caption counts the others.
  ui_.clear();
  ui_.confirmAnswers = {true, true, true};
  CallAction("MakeAllSvod");
  other.CloseAll();
  EXPECT_NE(ui_.texts("message").back().find("не взято: МБОУ СОШ № 3 — отчет открыт на другом рабочем месте"),
            std::string::npos);
  EXPECT_NE(os::ReadFile(balance).value_or(""), before);
}

TEST_F(ConsolidationDemo, InstitutionRoleIsRefused) {
  Start();
  ctx_.P_PRM_USER = 2;
  ui_.clear();
  CallAction("MakeAllSvod");
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Формирование свода по всем формам не предусмотрено."});
  // The kind's folder holds last year's consolidated balance only: no table of this period.
  EXPECT_EQ(os::ListFolder(root_ + "/DBF/S31"), std::vector<std::string>{"F1254.DBF"});
}

// Benchmark on a scaled root made beforehand (make_demo --institutions 500 SOURCES ROOT):
// TAMREL_SCALED_ROOT=ROOT consolidation_e2e_tests --gtest_also_run_disabled_tests
TEST_F(ConsolidationDemo, DISABLED_AllFormsOnScaledRoot) {
  const char* scaled = std::getenv("TAMREL_SCALED_ROOT");
  ASSERT_NE(scaled, nullptr);
  os::SetProgramFolder(os::WithSeparator(scaled));
  root_ = scaled;
  Start();
  const auto t0 = std::chrono::steady_clock::now();
  RunAll();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::cout << "MakeAllSvod over " << Institutions().size() << " institutions: " << s << " s\n"
            << ui_.texts("message").back().substr(0, 400) << "\n";
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

// The full check of the program's own consolidated report, with its corrections: it reads the
// consolidated 0503769 and 0503710 forms as the consolidation lays them out, finds no error the
// members do not have and changes no byte of the consolidated tables.
class ConsolidatedReportCheck : public DemoRootTest {
 protected:
  std::string Run(int period, const std::string& tail) {
    const std::string out = base_ + "/runaction.txt";
    const std::string cmd = std::string("QT_QPA_PLATFORM=offscreen '") + TAMREL_RUNACTION + "' --root '" + root_ +
                            "' --year 2026 --period " + std::to_string(period) + " --role 1 " + tail + " > '" + out +
                            "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return os::ReadFile(out).value_or("");
  }
  std::map<std::string, std::string> Bytes(const std::string& folder) {
    std::map<std::string, std::string> m;
    for (const std::string& f : os::ListFolder(folder)) m[f] = os::ReadFile(folder + "/" + f).value_or("");
    return m;
  }
  // The lines of the run's output that begin so.
  static std::vector<std::string> Lines(const std::string& said, const std::string& prefix) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < said.size()) {
      const std::size_t end = std::min(said.find('\n', at), said.size());
      const std::string line = said.substr(at, end - at);
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
      at = end + 1;
    }
    return out;
  }
  std::string Check(int period) {
    const std::string said = Run(period, "--answers y,y MakeAllSvod");
    EXPECT_NE(said.find("Сформировано сводных отчетов: 53 из 53"), std::string::npos) << said;
    const std::string folder = root_ + "/DBF/S" + std::to_string(period) + "1";
    const auto before = Bytes(folder);
    EXPECT_GT(before.size(), 40u);
    std::string yes = "y";
    for (int i = 0; i < 60; ++i) yes += ",y";
    const std::string checked = Run(period, "--kind 1 --answers " + yes + " Proverk2");
    const auto after = Bytes(folder);
    for (const auto& [file, bytes] : before) {
      auto it = after.find(file);
      EXPECT_TRUE(it != after.end() && it->second == bytes) << file << " changed by the check";
    }
    EXPECT_EQ(after.size(), before.size());
    // Beside the tables, the hidden note of the check that the send reads.
    EXPECT_TRUE(os::FileExists(folder + "/.LASTCHECK.TXT"));
    return checked;
  }
};

TEST_F(ConsolidatedReportCheck, TheYearsReportHasNoErrorAndKeepsEveryByte) {
  const std::string said = Check(4);
  EXPECT_NE(said.find("message: Полная проверка отчета закончена Проверено формул - "), std::string::npos) << said;
  EXPECT_NE(said.find(". Обнаружено ошибок -   0."), std::string::npos) << said;
  // No box but the reconciliation's clean summaries and the closing one.
  for (const std::string& m : Lines(said, "message: "))
    EXPECT_TRUE(m.find("Полная проверка отчета закончена") != std::string::npos ||
                (m.find("Сверены остатки на начало 2026") != std::string::npos &&
                 m.find("ошибок       0") != std::string::npos))
        << m;
}

// The nine months carry the demo's one deliberate mistake (Детский сад № 17 overstates its
// inventories by 1 000): the consolidated report has it, and nothing else.
TEST_F(ConsolidatedReportCheck, TheNineMonthsReportHasOnlyTheMembersMistake) {
  const std::string said = Check(3);
  EXPECT_NE(said.find(". Обнаружено ошибок -   6."), std::string::npos) << said;
  for (const std::string& line : Lines(said, "message: ")) {
    if (line.find("Ошибка в строке") == std::string::npos) continue;
    EXPECT_NE(line.find("Баланс"), std::string::npos) << line;
    EXPECT_NE(line.find("строке 350"), std::string::npos) << line;
  }
  const auto links = Lines(said, "ask: 05037");
  ASSERT_EQ(links.size(), 2u) << said;
  EXPECT_NE(links[0].find("( 29)"), std::string::npos) << links[0];
  EXPECT_NE(links[1].find("( 31)"), std::string::npos) << links[1];
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

// A member's 0503769 account line that carries a stray K1 (the account's five digits) stays a
// detail in the consolidated report: the table has one total of that account and the XML of
// the consolidated report as many ИтогоСчет as without the stray K1.
TEST_F(ConsolidatedReportCheck, ADetailWithAStrayK1MakesNoSecondAccountTotal) {
  auto exportXml = [&](const std::string& tag) {
    const std::string said = Run(3, "--answers y,y MakeAllSvod");
    EXPECT_NE(said.find("Сформировано сводных отчетов: 53 из 53"), std::string::npos) << said;
    const std::string file = base_ + "/svod-" + tag + ".xml";
    const std::string out = Run(3, "--kind 1 --choose '" + file + "' CreateXML NIL 924");
    EXPECT_NE(out.find("Отчет в XML сформировался"), std::string::npos) << out;
    const std::string xml = text::Decode(os::ReadFile(file).value_or(""), text::CodePage::CP1251);
    int totals = 0;
    for (std::size_t at = xml.find("<ИтогоСчет "); at != std::string::npos; at = xml.find("<ИтогоСчет ", at + 1)) ++totals;
    int lines = 0;
    table::Workspace ws;
    auto& a = ws.Use(root_ + "/DBF/S31/F39G263.DBF", {.readOnly = true});
    for (a.GoTop(); !a.Eof(); a.Skip()) lines += a.Get("K1").num() == 30226 ? 1 : 0;
    ws.CloseAll();
    EXPECT_EQ(lines, 1) << tag;
    return totals;
  };
  const int clean = exportXml("clean");
  EXPECT_GT(clean, 0);
  {
    table::Workspace ws;
    auto& a = ws.Use(root_ + "/DBF/D1/F39G263.DBF");
    long rec = 0;
    for (a.GoTop(); !a.Eof() && !rec; a.Skip())
      if (AllTrim(a.Get("KODSTR").str()) == "30226730") rec = a.RecNo();
    ASSERT_GT(rec, 0);
    a.GoTo(rec);
    ASSERT_TRUE(a.RLock());
    a.Put("K1", Value(30226.0));
    a.Unlock(rec);
    ws.CloseAll();
  }
  EXPECT_EQ(exportXml("stray"), clean);
}

}  // namespace
}  // namespace tamrel
