// "Свод всех форм" on a fresh demo root as the menu runs it, every positional consolidated
// form checked cell by cell against sums read independently from the members' own tables.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>

#include "catalog/dialogs.h"
#include "catalog/paths.h"
#include "consolidation/consolidation.h"
#include "demo_root_fixture.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"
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
  EXPECT_FALSE(os::FolderExists(root_ + "/DBF/S31"));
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
