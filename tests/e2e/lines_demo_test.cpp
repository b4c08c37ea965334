// One report line across the institutions of the demo root, run headless through runaction:
// the saved workbook read back with the workbook layer and compared with each institution's
// table; the role refusal; the spreadsheet link test.
#include <gtest/gtest.h>

#include <QProcess>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "demo_root_fixture.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/workbook/workbook.h"
#include "platform/xbase/functions.h"
#include "support/dbf_fixture.h"
#include "platform/os/hang_guard.h"

namespace tamrel {
namespace {

struct Outcome {
  int code = -1;
  std::string out;
  std::string file;  // the last "file:" line
};

class LinesDemo : public DemoRootTest {
 protected:
  Outcome Run(const std::vector<std::string>& more) {
    QStringList list;
    for (const char* a : {"--puti", "", "--year", "2026", "--period", "3"}) list << a;
    list[1] = QString::fromStdString(program_);
    for (const auto& a : more) list << QString::fromStdString(a);
    QProcess p;
    p.start(QString::fromUtf8(TAMREL_RUNACTION), list);
    EXPECT_TRUE(p.waitForFinished(os::HangGuardMs()));
    Outcome o;
    o.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = p.readAllStandardOutput().toStdString();
    std::size_t at = 0;
    while ((at = o.out.find("file: ", at)) != std::string::npos) {
      const std::size_t end = o.out.find('\n', at);
      o.file = o.out.substr(at + 6, end - at - 6);
      at = end;
    }
    return o;
  }
  // The institutions of the demo: code, name, consolidation code.
  struct Org {
    int kod;
    std::string name;
    int city;
  };
  std::vector<Org> Orgs() const {
    std::vector<Org> out;
    for (const auto& r : testing::ReadDbf(os::ResolveOrSame(root_ + "/SCHOOL26.dbf")))
      out.push_back({static_cast<int>(r[0].num()), AllTrim(r[1].str()), static_cast<int>(r[3].num())});
    return out;
  }
};

std::string CellText(const workbook::Sheet& s, int row, int col) { return s.Get(row, col).text; }

TEST_F(LinesDemo, OneBalanceSheetLineOfEveryInstitutionAndItsTotal) {
  // The balance sheet is the catalogue's first report; its line 010 is the blank's second row.
  const Outcome o = Run({"--role", "1", "--choose", "1,2", "MakeSvo1String", "8888"});
  ASSERT_EQ(o.code, 0) << o.out;
  ASSERT_FALSE(o.file.empty()) << o.out;
  workbook::Workbook book = workbook::Workbook::Open(o.file);
  const workbook::Sheet& s = book.sheet(0);
  EXPECT_NE(CellText(s, 1, 1).find(" по строке \""), std::string::npos);
  EXPECT_EQ(CellText(s, 2, 1), "период: 3 квартал 2026г.");
  const std::vector<Org> orgs = Orgs();
  const int n = 8;  // KOLSTOLB of the balance sheet
  std::vector<double> total(n, 0.0);
  int row = 5;
  for (const Org& org : orgs) {
    EXPECT_EQ(CellText(s, row, 2), org.name);
    const std::string form = os::ResolveOrSame(root_ + "/DBF/D" + std::to_string(org.kod) + "/F1263.DBF");
    if (!os::FileExists(form)) {
      EXPECT_EQ(CellText(s, row, n + 3), "нет отчета") << org.name;
    } else {
      const auto rec = testing::ReadDbf(form).at(1);  // record 2
      const auto fields = table::ReadStructure(form);
      for (int j = 1; j <= n; ++j) {
        int pos = -1;
        for (std::size_t f = 0; f < fields.size(); ++f)
          if (fields[f].name == "N" + std::to_string(j)) pos = static_cast<int>(f);
        ASSERT_GE(pos, 0);
        const double v = rec[static_cast<std::size_t>(pos)].num();
        EXPECT_NEAR(s.Get(row, 2 + j).number, v, 0.001) << org.name << " N" << j;
        total[static_cast<std::size_t>(j - 1)] += v;
      }
    }
    ++row;
  }
  EXPECT_EQ(CellText(s, row, 2), "ИТОГО");
  for (int j = 1; j <= n; ++j) EXPECT_NEAR(s.Get(row, 2 + j).number, total[static_cast<std::size_t>(j - 1)], 0.001) << j;
  // The value columns beyond the report's went, and the note column's number moved with it.
  EXPECT_EQ(s.Get(4, n + 3).number, n + 3);
  EXPECT_TRUE(s.Get(row + 1, 1).IsEmpty());  // no pattern row left
}

TEST_F(LinesDemo, ByKindOnlyItsInstitutions) {
  const Outcome o = Run({"--role", "1", "--choose", "1,2", "MakeSvo1String", "1"});
  ASSERT_EQ(o.code, 0) << o.out;
  workbook::Workbook book = workbook::Workbook::Open(o.file);
  const workbook::Sheet& s = book.sheet(0);
  int row = 5;
  for (const Org& org : Orgs()) {
    if (org.city != 1) continue;
    EXPECT_EQ(CellText(s, row++, 2), org.name);
  }
  EXPECT_EQ(CellText(s, row, 2), "ИТОГО");
  EXPECT_NE(CellText(s, 1, 1).find("  Свод по коду 1"), std::string::npos);
}

TEST_F(LinesDemo, EveryUserRoleHasTheLineAcrossInstitutions) {
  for (const char* role : {"2", "3"}) {
    SCOPED_TRACE(role);
    Outcome o = Run({"--role", role, "--choose", "1,2", "MakeSvo1String", "8888"});
    ASSERT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.out.find("не предусмотрено"), std::string::npos) << o.out;
    EXPECT_FALSE(o.file.empty()) << o.out;
    o = Run({"--role", role, "--answers", "n", "PROVER_F3"});
    ASSERT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.out.find("не предусмотрено"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("ask: "), std::string::npos) << o.out;
  }
}

TEST_F(LinesDemo, RefusalsLeaveTheContextAsItWas) {
  // The first report of the period's catalogue, which "--choose 1" picks.
  const std::string catalogue = os::ResolveOrSame(root_ + "/WED/OTHE263.DBF");
  const table::Structure s = table::ReadStructure(catalogue);
  std::size_t failAt = 0;
  while (failAt < s.size() && s[failAt].name != "FAIL") ++failAt;
  ASSERT_LT(failAt, s.size());
  const std::string blank = root_ + "/WED/20263/" + AllTrim(testing::ReadDbf(catalogue).at(0).at(failAt).str());
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::function<void()> before;  // what the case takes away first (cases build on each other)
  } cases[] = {
      {{"--role", "1", "--choose", "1", "MakeSvo1String", "8899"}, "message: Неправильно выбран отчет", {}},
      {{"--role", "1", "--choose", "1", "MakeSvo1String", "8888"}, "message: Нет бланка отчета: ",
       [&] { ASSERT_TRUE(os::EraseFile(os::ResolveOrSame(blank))) << blank; }},
      {{"--role", "1", "--choose", "1", "MakeSvo1String", "8888"}, "message: Нет бланка для печати: ",
       [&] {
         for (const char* t : {"/WED/XLSS/svod1str.xlsx", "/WED/XLSS/svod1str.xls"})
           if (const auto p = os::Resolve(root_ + t)) { ASSERT_TRUE(os::EraseFile(*p)); }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    if (c.before) c.before();
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_NE(o.out.find(c.message), std::string::npos) << o.out;
    EXPECT_TRUE(o.file.empty()) << o.out;
  }
}

TEST_F(LinesDemo, LineViewShowsEachInstitutionWithRunningTotals) {
  // Defaults: the first report, line 10, columns 3 and 4 (N1 and N2 of the balance sheet).
  const Outcome o = Run({"--role", "1", "--answers", "y,y,n", "PROVER_F3"});
  ASSERT_EQ(o.code, 0) << o.out;
  std::vector<std::string> asks;
  for (std::size_t at = 0; (at = o.out.find("ask: ", at)) != std::string::npos; ++at) asks.push_back(o.out.substr(at, 20));
  EXPECT_EQ(asks.size(), 3u) << o.out;  // the third answer, No, ends the walk
}

TEST_F(LinesDemo, SpreadsheetLinkTestSavesItsWorkbook) {
  const Outcome o = Run({"DanEXP"});
  ASSERT_EQ(o.code, 0) << o.out;
  ASSERT_FALSE(o.file.empty()) << o.out;
  EXPECT_NE(o.file.find("/OUT/"), std::string::npos);
  workbook::Workbook book = workbook::Workbook::Open(o.file);
  EXPECT_EQ(book.sheet(0).Get(1, 1).text, "Hello!");
}

}  // namespace
}  // namespace tamrel
