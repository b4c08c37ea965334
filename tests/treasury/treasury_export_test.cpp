// CreatELBU through runaction on a fresh demo root: the forms of institution 1, 2026, period 3.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <sys/stat.h>

#include <QProcess>

#include <string>

#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "runaction_run.h"
#include "treasury/format/exchange_file.h"
#include "platform/os/hang_guard.h"

namespace tamrel {
namespace {

class TreasuryExport : public ::testing::Test {
 protected:
  // One fresh demo root for the suite: the export reads it and writes only outside it.
  static void SetUpTestSuite() {
    base_ = tamrel::testing::TempFolder("tamrel-fk");
    root_ = base_ + "/root";
    made_ = os::RunProgram(TAMREL_MAKE_DEMO, {TAMREL_DEMO_SOURCES, root_, base_ + "/program"}, base_, os::HangGuardMs());
  }
  static void TearDownTestSuite() { os::RemoveFolderTree(base_); }
  void SetUp() override {
    ASSERT_TRUE(made_.started && !made_.timedOut && made_.exitCode == 0) << "make_demo: " << made_.error;
  }

  testing::RunOutcome Export(int code, const std::string& path, const std::string& answers = "y") {
    return testing::RunTool({"--root", root_, "--year", "2026", "--period", "3", "--org", "1", "--answers", answers,
                             "--choose", path, "CreatELBU", "0", std::to_string(code)});
  }
  static inline std::string base_, root_;
  static inline os::ProcessResult made_;
};

TEST_F(TreasuryExport, Form0503737OfInstitution1ToAGivenPath) {
  const struct {
    int code;
    const char* stem;
  } kinds[] = {{1, "F737"}, {2, "F73B"}, {3, "F73C"}};
  for (const auto& k : kinds) {
    const std::string path = base_ + "/out" + std::to_string(k.code) + ".TXT";
    testing::RunOutcome o = Export(k.code, path);
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_TRUE(o.has("message: Отчет сформирован\xC2\xA0 " + path)) << o.out;
    // Written today by the program's clock: the checker takes the date from the file's trailer.
    const std::string bytes = os::ReadFile(path).value_or("");
    const std::size_t at = bytes.find("Trelvik ");
    ASSERT_NE(at, std::string::npos);
    const std::string today = bytes.substr(at + 8, 10);
    const std::string table = *os::Resolve(root_ + "/DBF/D1/" + k.stem + "263.DBF");
    QProcess check;
    check.start("/usr/bin/python3", {TAMREL_CHECK_737, QString::fromStdString(table), QString::fromStdString(path),
                                     QString::number(k.code), "2026", "3", QString::fromStdString(today)});
    ASSERT_TRUE(check.waitForFinished(os::HangGuardMs()));
    EXPECT_EQ(check.exitCode(), 0) << k.stem << ": " << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();
  }
}

TEST_F(TreasuryExport, BalanceResultsAndAssetsRowsEqualTheirTables) {
  const struct {
    int code;
    const char* table;
    const char* second;
  } kinds[] = {{7, "F1263.DBF", "F300263.DBF"}, {8, "F2263.DBF", ""}, {7684, "F68263.DBF", ""},
                {7110, "F110263.DBF", "F712263.DBF"}};
  for (const auto& k : kinds) {
    const std::string path = base_ + "/rows" + std::to_string(k.code) + ".TXT";
    testing::RunOutcome o = Export(k.code, path);
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    ASSERT_NE(("\n" + o.out).find("\nmessage: Отчет сформирован\xC2\xA0 " + path), std::string::npos) << o.out;
    // The off-balance line 021 has no row in the layout: named with its figures.
    if (k.code == 7) {
      EXPECT_TRUE(o.has(testing::FkDoneWithNotes(path, "строка 021: N2 7500.00, N4 7500.00, N6 7500.00, N8 7500.00"))) << o.out;
    }
    QStringList args{TAMREL_CHECK_ROWS, QString::number(k.code), QString::fromStdString(path),
                     QString::fromStdString(*os::Resolve(root_ + "/DBF/D1/" + k.table))};
    if (*k.second) args << QString::fromStdString(*os::Resolve(root_ + "/DBF/D1/" + k.second));
    QProcess check;
    check.start("/usr/bin/python3", args);
    ASSERT_TRUE(check.waitForFinished(os::HangGuardMs()));
    EXPECT_EQ(check.exitCode(), 0) << k.code << ": " << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();
  }
  // Line 30 of 0503710 gives its two rows of fixed codes, the total line its asterisk row.
  const std::string rows710 = os::ReadFile(base_ + "/rows7110.TXT").value_or("");
  EXPECT_NE(rows710.find("00000000000000000|4|30406|000|"), std::string::npos);
  EXPECT_NE(rows710.find("00000000000000000|5|30406|000|18750.75|"), std::string::npos);
  EXPECT_NE(rows710.find("*****************|*|*****|***|"), std::string::npos);
  // The off-balance line 021 of the demo is one of the excluded codes.
  EXPECT_EQ(os::ReadFile(base_ + "/rows7.TXT").value_or("").find("|021|"), std::string::npos);
}

// The debts, obligations and plan information of institution 1: each file's rows equal its
// tables by the rows rules (the independent reader), and the demo's lines of each rule land.
TEST_F(TreasuryExport, DebtsObligationsAndPlanInformationRowsEqualTheirTables) {
  const struct {
    int code;
    const char* table;
    std::vector<std::string> rows;  // lines the file holds (the demo's own cases)
  } kinds[] = {
      // 66x written 56x; the target article zeroed.
      {914, "F69G263.DBF", {"07020000000000244|4|20626|560|0|0|0|75000.00|0|0|0|0|0|0|0|0|0|"}},
      // 401.40 of KVR 000 and KOSGU 000 as 130/131, its 131 line and the account total left out;
      // 401.60 by KVR: 111 as 211, 119 as 213.
      {924, "F39G263.DBF",
       {"00000000000000130|4|40140|131|45000.00|0|0|18000.00|0|13500.00|0|49500.00|0|0|0|0|0|",
        "07020000000000111|4|40160|211|120000.00|0|0|75000.00|0|67500.00|0|127500.00|0|0|0|0|0|",
        "07020000000000119|4|40160|213|36000.00|0|0|22500.00|0|20250.00|0|38250.00|0|0|0|0|0|"}},
      {925, "F39263.DBF", {"00000000000000150|5|40140|152|30000.00|0|0|225000.00|0|180000.00|0|75000.00|0|0|0|0|0|"}},
      {384, "F384263.DBF", {"200|244|", "510|***|75000.00|0|75000.00|75000.00|75000.00|60000.00|15000.00|15000.00|",
                            "700|***|0|0|30000.00|", "900|***|0|0|600000.00|0|0|0|600000.00|0|"}},
      {388, "F38N263.DBF", {"200|****|**********|***|225000.00|", "200|0702|011E151690|244|150000.00|",
                            "700|****|**********|***|0|0|7500.00|"}},
      {7753, "F775263.DBF",
       {"00000000000000244|2|50211|221|6000.00|12.2026|12.2026|-|-|-|-|",
        "00000000000000244|4|50212|340|9000.00|12.2026|12.2026|-|-|-|-|",
        "00000000000000244|4|50211|225|75000.00|375000.00|18000.00|12.2026|12.2026|-|-|",
        "00000000000000244|2|50217|225|1500.00|7500.00|750.00|"}},
      {80101, "F766263.DBF", {"010|225000.00|180000.00|45000.00|*****|", "010|225000.00|180000.00|45000.00|150|",
                              "200|225000.00|180000.00|45000.00|2441075.01.0001|"}},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.code);
    const std::string path = base_ + "/rows" + std::to_string(k.code) + ".TXT";
    testing::RunOutcome o = Export(k.code, path);
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    ASSERT_NE(("\n" + o.out).find("\nmessage: Отчет сформирован\xC2\xA0 " + path), std::string::npos) << o.out;
    // The group total of account 401 has no row from the annual report of 2019, nor over nine
    // months the totals of accounts 401.40 and 401.60: named with their figures.
    if (k.code == 924) {
      EXPECT_TRUE(o.has(testing::FkDoneWithNotes(path, "строка 401: N1 201000.00, N4 115500.00, N6 101250.00, N8 215250.00 "
                                                       "строка 40140: N1 45000.00, N4 18000.00, N6 13500.00, N8 49500.00 строка 40160: "
                                         "N1 156000.00, N4 97500.00, N6 87750.00, N8 165750.00")))
          << o.out;
    }
    // 0503775: an account or section total has no row (the file carries no sums): named unless
    // a row of its kind and section has its figures (line 107 is line 104, 399 is 302).
    if (k.code == 7753) {
      EXPECT_TRUE(o.has(testing::FkDoneWithNotes(
          path, "строка 199: N1 15000.00 строка 103: N1 30000.00 строка 199: N1 142500.00 строка 299: N1 36000.00")))
          << o.out;
    }
    QProcess check;
    check.start("/usr/bin/python3", {TAMREL_CHECK_ROWS, QString::number(k.code), QString::fromStdString(path),
                                     QString::fromStdString(*os::Resolve(root_ + "/DBF/D1/" + k.table))});
    ASSERT_TRUE(check.waitForFinished(os::HangGuardMs()));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();
    std::string text;
    for (const std::string& line : treasury::DecodeExchangeLines(os::ReadFile(path).value_or(""))) text += line + "\n";
    for (const std::string& row : k.rows) EXPECT_NE(text.find("\n" + row), std::string::npos) << row << "\n" << text;
  }
}

TEST_F(TreasuryExport, AReadOnlyTargetIsNotReportedAsWritten) {
  const std::string path = base_ + "/ro.TXT";
  ASSERT_TRUE(os::WriteFileSafe(path, "old"));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  testing::RunOutcome o = Export(1, path);
  EXPECT_EQ(o.out.find("Отчет сформирован"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Не удалось сформировать файл выгрузки"), std::string::npos) << o.out;
  EXPECT_EQ(os::ReadFile(path).value_or(""), "old");
}

}  // namespace
}  // namespace tamrel
