// The state-owned demo root (demo/state): its forms of groups 28, 3 and 164 consolidated with
// `runaction … MakeAllSvod` for a kind of consolidated report, every key's sum compared, to
// the kopeck, with the sums taken here from the members' own tables; and the three forms
// printed to their templates and read back with openpyxl.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "demo_root_fixture.h"
#include "forms/formmodel.h"
#include "platform/os/hang_guard.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"
#include "runaction_run.h"

namespace tamrel {
namespace {

struct Key {
  std::string key;
  double code = 0;  // KODN of the first line with the key, in the order of the members
  std::vector<double> sums;
};

class StateRoot : public DemoRootTest {
 protected:
  std::string DemoSources() const override { return std::string(TAMREL_DEMO_SOURCES) + "/state"; }

  testing::RunOutcome ConsolidateAll(int kind) {
    return testing::RunTool({"--puti", program_, "--year", "2026", "--period", "3", "--answers", "y,y", "--choose",
                             std::to_string(kind), "MakeAllSvod"},
                            os::HangGuardMs());
  }

  // Institutions that the kind (a record of SVOD26) takes: kind 1 all, another those of its code.
  std::vector<int> Members(int kind) {
    const auto kinds = forms::FormModel::Load(root_ + "/WED/SVOD26.dbf");
    const double code = kinds.Num(kind, "KOD");
    const auto school = forms::FormModel::Load(root_ + "/SCHOOL26.dbf");
    std::vector<int> out;
    for (long r = 1; r <= school.RecCount(); ++r)
      if (kind == 1 || school.Num(r, "KODCITY") == code) out.push_back(static_cast<int>(school.Num(r, "KOD")));
    return out;
  }

  // The key of a line as the consolidation of its group unites lines: group 28 by the account
  // code as written (the demo has no 401.10/401.20 codes, which are rewritten first); groups 3
  // and 164 by the line code for the totals and sources, by the code in NAME without blanks,
  // dots, commas, hyphens and underscores for the detail lines.
  static std::string KeyOf(int group, const forms::FormModel& f, long r) {
    const double kodn = f.Num(r, "KODN");
    const std::string name = f.Text(r, "NAME");
    if (group == 28) return RTrim(name);
    if (kodn == 10 || kodn == 200 || kodn >= 450) return "##" + f.Text(r, "KODSTR") + "##";
    if (kodn >= 430) return name;
    std::string k;
    for (char ch : AllTrim(name))
      if (ch != ' ' && ch != '.' && ch != ',' && ch != '-' && ch != '_') k += ch;
    return k;
  }

  std::vector<Key> Expected(int group, const std::string& stem, const std::vector<int>& members, int columns) {
    std::vector<Key> keys;
    std::map<std::string, std::size_t> at;
    for (int kod : members) {
      const auto f = forms::FormModel::Load(root_ + "/DBF/D" + std::to_string(kod) + "/" + stem + "263.DBF");
      for (long r = 1; r <= f.RecCount(); ++r) {
        const std::string k = KeyOf(group, f, r);
        auto it = at.find(k);
        if (it == at.end()) {
          it = at.emplace(k, keys.size()).first;
          keys.push_back({k, f.Num(r, "KODN"), std::vector<double>(static_cast<std::size_t>(columns) + 1, 0.0)});
        }
        for (int c = 1; c <= columns; ++c) keys[it->second].sums[static_cast<std::size_t>(c)] += f.N(r, c);
      }
    }
    return keys;
  }

  static bool Detail(int group, double code) {
    return group == 28 ? code >= 211 && code <= 509 : (code > 10 && code < 200) || (code > 200 && code < 450);
  }
  static bool Zero(const Key& k) {
    return std::all_of(k.sums.begin(), k.sums.end(), [](double v) { return v == 0; });
  }
};

struct Case {
  int kind;
  int group;
  const char* stem;
  int columns;  // the columns the consolidation sums
};

TEST_F(StateRoot, ConsolidatedKeyedFormsHoldEveryKeysSumOnItsOwnLine) {
  const std::vector<Case> cases = {
      // 0503164's columns 4 (the percentage) and 5 are computed on the sums, not summed.
      {1, 28, "F28", 9}, {1, 3, "F3", 5}, {1, 164, "F164", 3}, {2, 28, "F28", 9}, {2, 3, "F3", 5}, {2, 164, "F164", 3},
  };
  for (int kind : {1, 2}) {
    const auto run = ConsolidateAll(kind);
    ASSERT_EQ(run.code, 0) << run.out << run.err;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stem) + " kind " + std::to_string(c.kind));
    const std::vector<int> members = Members(c.kind);
    ASSERT_GE(members.size(), 3u);
    const std::vector<Key> keys = Expected(c.group, c.stem, members, c.columns);
    const auto svod = forms::FormModel::Load(root_ + "/DBF/S3" + std::to_string(c.kind) + "/" + c.stem + "263.DBF");
    int overlapping = 0, written = 0;
    for (const Key& k : keys) {
      if (AllTrim(k.key).empty() || (Detail(c.group, k.code) && Zero(k))) continue;
      // The consolidated line of the key: by its name, or for the coded lines of groups 3 and
      // 164 the first record of that line code.
      std::vector<long> found;
      for (long r = 1; r <= svod.RecCount(); ++r) {
        const bool coded = c.group != 28 && !Detail(c.group, k.code);
        if (coded ? svod.Num(r, "KODN") == k.code : RTrim(svod.Text(r, "NAME")) == RTrim(k.key)) found.push_back(r);
        if (coded && !found.empty()) break;
      }
      ASSERT_EQ(found.size(), 1u) << "«" << k.key << "»";
      for (int col = 1; col <= c.columns; ++col)
        EXPECT_LT(std::fabs(svod.N(found[0], col) - k.sums[static_cast<std::size_t>(col)]), 0.005)
            << "«" << k.key << "» N" << col;
      ++written;
      int in = 0;
      for (int kod : members) {
        const auto f = forms::FormModel::Load(root_ + "/DBF/D" + std::to_string(kod) + "/" + c.stem + "263.DBF");
        for (long r = 1; r <= f.RecCount(); ++r)
          if (KeyOf(c.group, f, r) == k.key) {
            ++in;
            break;
          }
      }
      overlapping += in > 1 && Detail(c.group, k.code) ? 1 : 0;
    }
    EXPECT_GT(written, 10);
    EXPECT_GT(overlapping, 0) << "keys that several members share";
    // Nothing else on the detail lines: one named line per key.
    int named = 0, detailKeys = 0;
    for (long r = 1; r <= svod.RecCount(); ++r)
      if (Detail(c.group, svod.Num(r, "KODN")) && !AllTrim(svod.Text(r, "NAME")).empty()) ++named;
    for (const Key& k : keys)
      if (Detail(c.group, k.code) && !Zero(k) && !AllTrim(k.key).empty()) ++detailKeys;
    if (c.group != 28) { EXPECT_EQ(named, detailKeys); }
  }
}

// Every column of the consolidated 0503127 and 0503164 is there when the consolidation ends:
// the columns a line computes from its others (0503127's executed and unexecuted amounts,
// 0503164's percentage and deviation) are computed on the sums as the check computes them, so
// the full check of the consolidated report finds them in place and changes no byte.
TEST_F(StateRoot, ConsolidatedLineColumnsStandAsTheCheckComputesThem) {
  const auto run = ConsolidateAll(1);
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const std::string folder = root_ + "/DBF/S31";
  {
    const auto f3 = forms::FormModel::Load(folder + "/F3263.DBF");
    long line200 = 0;
    for (long r = 1; r <= f3.RecCount() && !line200; ++r)
      if (f3.Num(r, "KODN") == 200) line200 = r;
    ASSERT_GT(line200, 0);
    EXPECT_EQ(Str(f3.N(line200, 6), 15, 2), Str(33849900.0, 15, 2));
    EXPECT_EQ(Str(f3.N(line200, 7), 15, 2), Str(13022600.0, 15, 2));
    EXPECT_EQ(Str(f3.N(line200, 8), 15, 2), Str(13022600.0, 15, 2));
    EXPECT_EQ(Str(f3.N(line200, 6), 15, 2), Str(f3.N(line200, 3) + f3.N(line200, 4) + f3.N(line200, 5), 15, 2));
  }
  {
    const auto f164 = forms::FormModel::Load(folder + "/F164263.DBF");
    int percentages = 0;
    for (long r = 1; r <= f164.RecCount(); ++r) {
      const double kodn = f164.Num(r, "KODN"), n1 = f164.N(r, 1), n3 = f164.N(r, 3);
      if (kodn > 430 || n1 <= 0 || n3 <= 0) continue;
      EXPECT_EQ(Str(f164.N(r, 4), 10, 2), Str(Round(n3 / n1 * 100, 2), 10, 2)) << "record " << r;
      EXPECT_EQ(Str(f164.N(r, 5), 15, 2), Str(n3 - n1, 15, 2)) << "record " << r;
      ++percentages;
    }
    EXPECT_GT(percentages, 10);
    EXPECT_EQ(Str(f164.N(1, 4), 10, 2), Str(79.91, 10, 2));
  }
  std::map<std::string, std::string> before;
  for (const std::string& f : os::ListFolder(folder)) before[f] = os::ReadFile(folder + "/" + f).value_or("");
  std::string yes = "y";
  for (int i = 0; i < 30; ++i) yes += ",y";
  const auto check = testing::RunTool({"--puti", program_, "--year", "2026", "--period", "3", "--role", "1", "--kind",
                                       "1", "--answers", yes, "Proverk2"},
                                      os::HangGuardMs());
  EXPECT_TRUE(check.has("message: Полная проверка отчета закончена Проверено формул -  66. Обнаружено ошибок -   0."))
      << check.out;
  for (const auto& [file, bytes] : before)
    EXPECT_EQ(os::ReadFile(folder + "/" + file).value_or(""), bytes) << file << " changed by the check";
}

// Kind 1 takes the service centre too: its 0503164 revenue lines and the others' fill the 48
// revenue records of the blank. Three lines more for the centre do not fit: the form is
// refused with the lines that find no record named, and no consolidated table is written; the
// other forms are built.
TEST_F(StateRoot, RevenueLinesBeyondTheBlankAreNamedAndNothingIsWritten) {
  {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(os::ResolveOrSame(root_ + "/DBF/D5/F164263.DBF"));
    for (const char* name : {"80611302995050901130", "80611302995050902130", "80611302995050903130"}) {
      ASSERT_TRUE(a.AppendBlank());
      a.Put("KODN", Value(58.0));
      a.Put("KODSTR", Value("010"));
      a.Put("NAME", Value(std::string(name)));
      a.Put("N1", Value(1000.0));
      a.Put("N3", Value(900.0));
    }
    ws.CloseAll();
  }
  const auto run = ConsolidateAll(1);
  ASSERT_EQ(run.code, 0) << run.err;
  std::vector<Key> keys = Expected(164, "F164", Members(1), 5);
  std::vector<std::string> revenue;
  for (const Key& k : keys)
    if (k.code > 10 && k.code < 200 && !Zero(k)) revenue.push_back(k.key);
  ASSERT_GT(revenue.size(), 48u);
  std::sort(revenue.begin(), revenue.end());
  for (std::size_t i = 0; i < revenue.size(); ++i) {
    const bool named = run.out.find(revenue[i]) != std::string::npos;
    EXPECT_EQ(named, i >= 48) << revenue[i];
  }
  EXPECT_NE(run.out.find("Не помещаются:"), std::string::npos) << run.out;
  EXPECT_FALSE(os::FileExists(root_ + "/DBF/S31/F164263.DBF"));
  EXPECT_TRUE(os::FileExists(root_ + "/DBF/S31/F28263.DBF"));
  EXPECT_TRUE(os::FileExists(root_ + "/DBF/S31/F3263.DBF"));
}

// Each form of the root printed to its template, an institution's (the report list's print
// button) and the consolidated one of kind 2 (menu "Сводные отчеты", "Печать через Excel", which
// builds it first): every amount of every line in its cell.
TEST_F(StateRoot, FormsOfStateOwnedInstitutionsPrintToTheirTemplates) {
  struct Print {
    int pos;
    const char* stem;
    int start;
    std::vector<std::pair<int, int>> cols;  // template column <- N<k>
    const char* paper;                      // orientation and heading rows
  };
  const std::vector<Print> prints = {
      {1, "F28", 21, {{4, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 5}, {9, 6}, {10, 7}, {11, 8}, {12, 9}}, "landscape\t18:20"},
      {2, "F3", 22, {{4, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 5}, {9, 6}, {10, 7}, {11, 8}}, "landscape\t19:21"},
      {3, "F164", 10, {{5, 1}, {6, 2}, {7, 3}, {8, 4}, {9, 5}}, "landscape\t7:8"},
      {4, "F1", 21, {{3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}, {8, 6}}, "landscape\t18:20"},
      {5, "F30", 8, {{4, 1}, {5, 2}}, "portrait\t5:7"},
  };
  std::vector<std::string> checks = {base_ + "/report.txt"};
  for (const bool consolidated : {false, true})
  for (const Print& p : prints) {
    SCOPED_TRACE(std::string(p.stem) + (consolidated ? " consolidated" : ""));
    std::vector<std::string> args = {"--puti", program_, "--year", "2026", "--period", "3"};
    if (consolidated)
      args.insert(args.end(), {"--choose", "2," + std::to_string(p.pos), "Vibor_SVOD", "--", "Vibor_OTHE", "3", "2"});
    else
      args.insert(args.end(), {"--org", "1", "--form", std::to_string(p.pos), "PEHA_EXL"});
    const auto run = testing::RunTool(args);
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("message: "), std::string::npos) << run.out;
    std::string shown;
    for (std::size_t at = run.out.find("file: "); at != std::string::npos; at = run.out.find("file: ", at + 1))
      shown = run.out.substr(at + 6, run.out.find('\n', at) - at - 6);
    ASSERT_TRUE(os::FileExists(shown)) << run.out;
    const std::string dbf = root_ + (consolidated ? "/DBF/S32/" : "/DBF/D1/") + p.stem + "263.DBF";
    const auto form = forms::FormModel::Load(dbf);
    const auto blank = forms::FormModel::Load(root_ + "/WED/20263/" + p.stem + ".DBF");
    std::string expect = "block\t" + std::to_string(p.start) + "\t" + std::to_string(blank.RecCount()) + "\n";
    expect += std::string("page\t") + p.paper + "\n";
    for (long r = 1; r <= form.RecCount(); ++r)
      for (const auto& [col, k] : p.cols)
        expect += "amount\t" + std::to_string(p.start + r - 1) + "\t" + std::to_string(col) + "\t" +
                  std::to_string(r - 1) + "\tN" + std::to_string(k) + "\n";
    const std::string expectPath = base_ + "/expect_" + p.stem + (consolidated ? "_s" : "") + ".tsv";
    std::ofstream(expectPath) << expect;
    checks.insert(checks.end(), {shown, dbf, expectPath});
  }
  const auto r = os::RunProgram("/usr/bin/python3", [&] {
    std::vector<std::string> a = {std::string(TAMREL_CHECK_WORKBOOK)};
    a.insert(a.end(), checks.begin(), checks.end());
    return a;
  }(), base_, os::HangGuardMs());
  EXPECT_TRUE(r.started && r.exitCode == 0) << os::ReadFile(base_ + "/report.txt").value_or(r.error);
}

}  // namespace
}  // namespace tamrel
