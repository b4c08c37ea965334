// Every item of the treasury pop-up, as the toolbar offers it, run on a fresh demo root for
// institution 1: each writes its file, and each file is judged by the independent readers of
// the exchange file's rules (check_737.py, check_rows.py, check_cash.py).
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <QProcess>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/os/hang_guard.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "export_items.h"
#include "runaction_run.h"
#include "shell/mainwindow.h"
#include "platform/os/hang_guard.h"

namespace tamrel {
namespace {

using testing::ItemCodes;


class TreasuryPopup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = tamrel::testing::TempFolder("tamrel-fkpopup");
    root_ = base_ + "/root";
    made_ = os::RunProgram(TAMREL_MAKE_DEMO, {TAMREL_DEMO_SOURCES, root_, base_ + "/program"}, base_, os::HangGuardMs());
  }
  static void TearDownTestSuite() { os::RemoveFolderTree(base_); }
  void SetUp() override {
    ASSERT_TRUE(made_.started && !made_.timedOut && made_.exitCode == 0) << "make_demo: " << made_.error;
  }
  // Runs every item of the pop-up after `before` (institution 1, or the consolidated kind that
  // MakeAllSvod makes first) and judges each file by the tables of `folder` of the period; the
  // files are named `out` and the item's code.
  void RunEveryItem(const std::vector<std::string>& start, const std::string& choice, const std::string& before,
                    const std::string& folder, int period = 3, const std::string& out = "") {
    const std::string prefix = out.empty() ? folder : out;
    const std::vector<int> codes = ItemCodes(TreasuryPopupDefinition().items, "CreatELBU");
    ASSERT_EQ(codes.size(), 53u);
    // One run for all: each item's save dialog is answered with its own path.
    std::vector<std::string> args = start;
    std::string chosen = choice;
    if (!before.empty()) args.push_back(before);
    for (int code : codes) {
      chosen += (chosen.empty() ? "" : ",") + base_ + "/" + prefix + std::to_string(code) + ".TXT";
      if (args.size() > start.size()) args.push_back("--");
      for (const std::string& a : {std::string("CreatELBU"), std::string("0"), std::to_string(code)}) args.push_back(a);
    }
    args.insert(args.begin() + static_cast<long>(start.size()), {"--choose", chosen});
    const testing::RunOutcome o = testing::RunTool(args, 2 * os::HangGuardMs());  // 53 exports in one run
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    const std::string tables = *os::Resolve(root_ + "/DBF/" + folder);
    for (int code : codes) {
      SCOPED_TRACE(code);
      const std::string path = base_ + "/" + prefix + std::to_string(code) + ".TXT";
      ASSERT_NE(("\n" + o.out).find("\nmessage: Отчет сформирован\xC2\xA0 " + path), std::string::npos) << o.out;
      const std::string bytes = os::ReadFile(path).value_or("");
      const std::size_t at = bytes.find("Trelvik ");
      ASSERT_NE(at, std::string::npos);
      auto table = [&](const std::string& stem) { return tables + "/" + stem + "26" + std::to_string(period) + ".DBF"; };
      const auto [rc, report] =
          testing::JudgeTreasury(code, path, bytes.substr(at + 8, 10), table, tables, folder == "D1" ? "0702" : "", period);
      EXPECT_EQ(rc, 0) << report;
      EXPECT_NE(report.find("rows: "), std::string::npos) << report;
      EXPECT_EQ(report.find("rows: 0\n"), std::string::npos) << "an empty file: " << report;
    }
  }


  static inline std::string base_, root_;
  static inline os::ProcessResult made_;
};

TEST_F(TreasuryPopup, EveryItemWritesItsFileForInstitution1) {
  RunEveryItem({"--root", root_, "--year", "2026", "--period", "3", "--org", "1"}, "", "", "D1");
}

// The consolidating body: every form consolidated over all institutions (kind 1), then each item
// exported from the consolidated tables.
// The year's report (period 4): every file dated as the exchange rules date the year end,
// 0503737 on its three dates of the year, every other form on the first day of the next year.
TEST_F(TreasuryPopup, EveryItemWritesItsYearEndFileForInstitution1) {
  RunEveryItem({"--root", root_, "--year", "2026", "--period", "4", "--org", "1"}, "", "", "D1", 4, "Y1_");
  for (int code : ItemCodes(TreasuryPopupDefinition().items, "CreatELBU")) {
    SCOPED_TRACE(code);
    const std::string bytes = os::ReadFile(base_ + "/Y1_" + std::to_string(code) + ".TXT").value_or("");
    const std::string date = code >= 10001 && code <= 10005   ? "01.11.2026"
                             : code >= 10011 && code <= 10015 ? "01.12.2026"
                             : code >= 10016 && code <= 10020 ? "31.12.2026"
                                                              : "01.01.2027";
    const std::string kind = date == "01.01.2027" ? "5" : "4";
    // The header in code page 1251: "ПРД=" and "РДТ=".
    EXPECT_NE(bytes.find("\xCF\xD0\xC4=" + kind + "\r\n\xD0\xC4\xD2=" + date + "\r\n"), std::string::npos)
        << bytes.substr(0, 80);
  }
}

TEST_F(TreasuryPopup, EveryItemWritesItsFileForTheConsolidatedReport) {
  RunEveryItem({"--root", root_, "--year", "2026", "--period", "3", "--role", "1"}, "1", "MakeAllSvod", "S31");
}

}  // namespace
}  // namespace tamrel
