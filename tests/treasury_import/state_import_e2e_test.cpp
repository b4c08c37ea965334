// ZA_IZ_FK through runaction on a fresh state-owned demo root (demo/state), institution 2, nine
// months of 2026: a treasury file for 0503127 (group 3, "227") and one for 0503128 (group 28,
// "228"), written here (the program has no export of them), loaded and judged by an independent
// reader (dbfread) of the file and the form; a file of another period is refused.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <QProcess>
#include <string>
#include <vector>

#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/xbase/functions.h"
#include "runaction_run.h"
#include "treasury/format/exchange_file.h"
#include "platform/os/hang_guard.h"

namespace tamrel {
namespace {

struct StateFile {
  int group;
  const char* stem;
  const char* code;
  std::vector<std::string> rows;
  int lines, cells;                    // loaded, as the closing message counts them
  std::vector<std::string> notLoaded;  // its list
};

// Figures of institution 2 that agree with the form's in-row columns and totals, so that the
// recalculation after the import leaves every loaded amount as the file gives it.
const std::vector<StateFile>& Files() {
  static const std::vector<StateFile> files{
      {3,
       "F3",
       "227",
       {
           // Revenue: the total into row 10 (which keeps its name), the lines into 11, 12.
           "010|806|00000000000000000|100000|75500|0|0|75500|24500|0|0|",
           "010|806|11301995050000130|90000|71500|0|0|71500|18500|0|0|",
           "010|806|11610123010051140|10000|4000|0|0|4000|6000|0|0|",
           // Expenses: the total into row 200, the lines into 210, 211, 212.
           "200|806|0000|0000000000|000|8460000.50|8460000.50|6093000.25|0|0|6093000.25|2367000.25|2367000.25|",
           "200|806|0801|0810100590|111|5760000|5760000|4188000|0|0|4188000|1572000|1572000|",
           "200|806|0801|0810100590|119|1740000|1740000|1260000|0|0|1260000|480000|480000|",
           "200|806|0801|0810100590|244|960000.50|960000.50|645000.25|0|0|645000.25|315000.25|315000.25|",
           "450|806|0000|0000000000|000|-8360000.50|0|-6017500.25|0|0|-6017500.25|0|0|",
           // Two lines of one code above the border: the first takes the row, the second is listed.
           "811|806|00000000000000000|0|-75500|0|0|-75500|0|0|0|",
           "811|806|00000000000000000|0|-80000|0|0|-80000|0|0|0|",
           // A line code the form has no row for.
           "860|806|00000000000000000|1|1|0|0|1|0|0|0|",
       },
       9,
       72,
       {"код строки 811: 80600000000000000000 (строка 20 файла; ее строку формы заняла строка 19 файла)",
        "код строки 860: 80600000000000000000"}},
      {28,
       "F28",
       "228",
       {
           "200|806|0000|0000000000|000|8220000|8220000|198700|7562400|0|6763200|5964000|1598400|799200|",
           "200|806|0801|0810100590|111|5760000|5760000|0|5299200|0|4743600|4188000|1111200|555600|",
           "200|806|0801|0810100590|119|1740000|1740000|0|1600800|0|1430400|1260000|340800|170400|",
           "200|806|0801|0810100590|244|720000|720000|198700|662400|0|589200|516000|146400|73200|",
           // Other lines by code, amounts from position 9; the ninth lands in N9.
           "910|806|0|0|0|1327500|0|265000|0|1327500|265000|",
           "911|806|0|0|0|265500|0|0|0|265500|0|",
       },
       6,
       54,
       {}},
  };
  return files;
}

class StateTreasuryImport : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = tamrel::testing::TempFolder("tamrel-fks");
    root_ = base_ + "/root";
    program_ = base_ + "/program";
    const os::ProcessResult r = os::RunProgram(
        TAMREL_MAKE_DEMO, {std::string(TAMREL_DEMO_SOURCES) + "/state", root_, program_}, base_, os::HangGuardMs());
    ASSERT_TRUE(r.started && !r.timedOut && r.exitCode == 0) << "make_demo: " << r.error;
  }
  void TearDown() override { os::RemoveFolderTree(base_); }

  std::string Table(const std::string& stem) const {
    return os::ResolveOrSame(root_ + "/DBF/D2/" + stem + "263.DBF");
  }
  std::string FkFile(const std::string& code) const { return root_ + "/FK_IMPORT/" + code + "Q01.TXT"; }

  void WriteFile(const StateFile& f, int period) const {
    treasury::ExchangeFile x;
    x.formCode = f.code;
    const treasury::HeaderDates d = treasury::HeaderDatesOf(2026, period);
    x.reportDate = d.reportDate, x.periodKind = d.periodKind;
    x.tables.push_back({1, f.rows});
    x.signatures = {"Руководитель=Орлова Н.В.", "Гл. бухгалтер=Сомова Е.П."};
    std::string bytes, error;
    ASSERT_TRUE(treasury::EncodeExchangeFile(x, bytes, &error)) << error;
    ASSERT_TRUE(os::WriteFileSafe(FkFile(f.code), bytes));
  }

  testing::RunOutcome Import(const std::string& stem, const std::string& answers) const {
    return testing::RunTool({"--puti", program_, "--year", "2026", "--period", "3", "--org", "2", "--file", stem,
                             "--answers", answers, "ZA_IZ_FK"});
  }

  std::string base_, root_, program_;
};

TEST_F(StateTreasuryImport, EachGroupLoadsItsFileIntoNumberedAndCodedRows) {
  for (const StateFile& f : Files()) {
    SCOPED_TRACE(f.stem);
    WriteFile(f, 3);
    const std::string before = base_ + "/" + f.stem + "-before.DBF";
    ASSERT_TRUE(os::CopyFileSafe(Table(f.stem), before));
    const testing::RunOutcome o = Import(f.stem, "y");
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_TRUE(o.has("ask: Перед заполнением форма будет обнулена. Выполнить загрузку? Файл: " + FkFile(f.code) +
                      " Отчетная дата: 01.10.2026 -> Да"))
        << o.out;
    std::string done = "message: Загрузка выполнена. Загружено   " + Str(f.lines, 8) + " строк, " + Str(f.cells, 8) +
                       " ячеек Не загружено" + Str(static_cast<double>(f.notLoaded.size()), 8) + " строк:";
    for (const std::string& s : f.notLoaded) done += " " + s;
    // The form's rows the small file has no line for are cleared, and named after the counts.
    EXPECT_TRUE(o.out.find(done + "\n") != std::string::npos ||
                o.out.find(done + " Не возвращено из файла") != std::string::npos)
        << o.out;
    EXPECT_TRUE(o.has("message: Предварительный расчет формы выполнен. Нажмите кнопку 'ПЕРЕСЧИТАТЬ'")) << o.out;

    QProcess check;
    check.start("/usr/bin/python3", {TAMREL_CHECK_STATE, QString::number(f.group), QString::fromStdString(FkFile(f.code)),
                                     QString::fromStdString(before), QString::fromStdString(Table(f.stem))});
    ASSERT_TRUE(check.waitForFinished(os::HangGuardMs()));
    const std::string verdict = check.readAllStandardOutput().toStdString() + check.readAllStandardError().toStdString();
    EXPECT_EQ(check.exitCode(), 0) << verdict;
    EXPECT_EQ(verdict.substr(0, verdict.find(':')), "loaded " + std::to_string(f.lines) + " cells " +
                                                      std::to_string(f.cells) + " not loaded " +
                                                      std::to_string(f.notLoaded.size()))
        << verdict;
  }
}

TEST_F(StateTreasuryImport, AFileOfAnotherPeriodIsRefusedAndTheFormKept) {
  const StateFile& f = Files().front();
  WriteFile(f, 2);
  const std::string table = os::ReadFile(Table(f.stem)).value_or("");
  ASSERT_FALSE(table.empty());
  const testing::RunOutcome o = Import(f.stem, "y");
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_TRUE(o.has("message: Файл " + FkFile(f.code) +
                    " составлен на дату 01.07.2026, а форма открыта за период на 01.10.2026. Загрузка не выполнена"))
      << o.out;
  EXPECT_EQ(o.out.find("ask:"), std::string::npos) << o.out;
  EXPECT_EQ(os::ReadFile(Table(f.stem)).value_or(""), table);
}

}  // namespace
}  // namespace tamrel
