// Opening a new period: every institution's balance sheet of the period put aside into the
// first free backup slot and replaced by the period's blank.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "balances/balances.h"
#include "catalog/tables.h"
#include "forms/forms_fixture.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "ui/actions.h"

namespace tamrel::testing {
namespace {

class OsttatTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    RegisterBalancesActions();
    vars_.DeclarePublic("NOVI", Value("263.DBF"));
    vars_.DeclarePublic("PREGOD", Value("254.DBF"));
    MakeDbf(ctx_.MARV + "SCHOOL26.dbf", {{"KOD", 'N', 3, 0}, {"NAME", 'C', 30, 0}},
            {{Value(1), Value("  Школа ")}, {Value(0), Value("Без кода")}, {Value(2), Value("Сад")}});
    for (int k : {1, 2}) os::MakeFolders(D(k));
    os::MakeFolders(ctx_.MARV + "WED/20263");
    os::WriteFileSafe(ctx_.MARV + "WED/20263/f1.dbf", "blank");
    os::WriteFileSafe(D(1) + "f1263.DBF", "entered");
    ctx_.MARDB = "/chosen/";
    ctx_.IZZ = "Отчет";
  }
  std::string D(int k) const { return ctx_.MARV + "DBF/D" + std::to_string(k) + "/"; }
  std::string File(const std::string& path) const { return os::ReadFile(path).value_or("(none)"); }
  // Every file under the data root with its bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(ctx_.MARV))
      if (e.is_regular_file()) all[e.path().string()] = File(e.path().string());
    return all;
  }
};

// A run that owns no sheet writes none: outside the opening of the working period (no suffix,
// or another period's) it is refused before its question; an institutions list that does not
// read stops it with the list named.
TEST_F(OsttatTest, ARunThatOwnsNoSheetWritesNothingAndSaysWhy) {
  const struct {
    const char* name;
    const char* novi;
    bool damagedList;
    bool asked;
    const char* told;
  } cases[] = {
      {"outside the period opening", "", false, false, "Бланки баланса готовятся при открытии нового периода"},
      {"another period's suffix", "254.DBF", false, false, "Бланки баланса готовятся при открытии нового периода"},
      {"the list does not read", "263.DBF", true, true, "Не удалось прочитать справочник учреждений "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vars_.Set("NOVI", Value(c.novi));
    if (c.damagedList) os::WriteFileSafe(ctx_.MARV + "SCHOOL26.dbf", std::string(40, '\x03'));
    const auto before = Files();
    ui_.clear();
    ui_.confirmAnswers = {true};
    CallAction("osttat");
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(ui_.texts("confirm").size(), c.asked ? 1u : 0u);
    EXPECT_TRUE(ui_.texts("info").empty());
    const auto& m = ui_.texts("message");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NE(m[0].find(c.told), std::string::npos) << m[0];
    if (c.damagedList) {
      EXPECT_NE(m[0].find("SCHOOL26.dbf"), std::string::npos) << m[0];
      EXPECT_NE(m[0].find("Бланки баланса не подготовлены."), std::string::npos) << m[0];
    }
  }
}

TEST_F(OsttatTest, EverySheetGoesToTheNextFreeBackup) {
  ui_.confirmAnswers = {false};
  CallAction("osttat");
  EXPECT_EQ(File(D(1) + "f1263.DBF"), "entered");
  EXPECT_FALSE(os::FileExists(D(2) + "f1263.DBF"));
  EXPECT_TRUE(ui_.texts("info").empty());
  EXPECT_TRUE(ui_.texts("message").empty());

  ui_.confirmAnswers = {true};
  CallAction("osttat");
  EXPECT_EQ(ui_.texts("confirm").back(), "Переносить остатки по балансу на начало года?");
  EXPECT_EQ(ui_.texts("info"), (std::vector<std::string>{"ПЕРЕНОШУ ОСТАТКИ:\r\rШкола", "ПЕРЕНОШУ ОСТАТКИ:\r\rСад"}));
  EXPECT_EQ(File(D(1) + "af1263.DBF"), "entered");
  EXPECT_EQ(File(D(1) + "f1263.DBF"), "blank");
  EXPECT_EQ(File(D(2) + "f1263.DBF"), "blank");
  EXPECT_FALSE(os::FileExists(D(2) + "af1263.DBF"));  // nothing to keep there
  EXPECT_EQ(ctx_.MARDB, "/chosen/");
  EXPECT_EQ(ctx_.IZZ, "Отчет");
  // Later runs: bf1, then cf1 again and again.
  for (const char* slot : {"bf1", "cf1", "cf1"}) {
    os::WriteFileSafe(D(1) + "f1263.DBF", std::string("typed ") + slot);
    ui_.confirmAnswers = {true};
    CallAction("osttat");
    EXPECT_EQ(File(D(1) + slot + "263.DBF"), std::string("typed ") + slot);
  }
  EXPECT_EQ(File(D(1) + "af1263.DBF"), "entered");
  EXPECT_EQ(File(D(1) + "bf1263.DBF"), "typed bf1");
  // Without the period's blank an institution is told about and the walk goes on.
  os::EraseFile(ctx_.MARV + "WED/20263/f1.dbf");
  ui_.clear();
  ui_.confirmAnswers = {true};
  CallAction("osttat");
  EXPECT_EQ(ui_.texts("message").size(), 3u);
  EXPECT_NE(ui_.texts("message")[0].find("Школа: баланс f1263.DBF не создан"), std::string::npos);
  EXPECT_NE(ui_.texts("message")[1].find("Сад: баланс f1263.DBF не создан"), std::string::npos);
}

TEST_F(OsttatTest, SheetOpenElsewhereOrMissingFolderIsToldAndKept) {
  MakeDbf(ctx_.MARV + "SCHOOL26.dbf", {{"KOD", 'N', 3, 0}, {"NAME", 'C', 30, 0}},
          {{Value(1), Value("Школа")}, {Value(2), Value("Сад")}, {Value(3), Value("Лицей")}});
  MakeDbf(D(2) + "f1263.DBF", {{"KOD", 'C', 6, 0}}, {{Value("typing")}});
  {
    ScopedTable open(D(2) + "f1263.DBF");  // another workplace types into it
    ASSERT_TRUE(open);
    ui_.confirmAnswers = {true};
    CallAction("osttat");
  }
  const auto& m = ui_.texts("message");
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0], "f1263.DBF;Сад уже открыт");
  EXPECT_NE(m[1].find("Нет папки учреждения"), std::string::npos) << m[1];
  EXPECT_NE(m[1].find("Лицей"), std::string::npos);
  EXPECT_EQ(m[1].find("Нет бланка"), std::string::npos);
  EXPECT_TRUE(os::FileExists(D(2) + "f1263.DBF"));
  EXPECT_FALSE(os::FileExists(D(2) + "af1263.DBF"));
  EXPECT_EQ(File(D(1) + "f1263.DBF"), "blank");
  EXPECT_FALSE(os::FolderExists(D(3)));
}

// An institution whose forms a cut-off run has not settled keeps its sheet: erasing it and
// putting the blank there is a write the guard refuses, told with its words; the walk goes on.
TEST_F(OsttatTest, AnInstitutionUnderAnUnsettledRunKeepsItsSheet) {
  const std::string guarded = D(1);
  table::SetWriteGuard([guarded](const std::string& path) {
    return path.rfind(guarded, 0) == 0 ? std::string("Операция «Прием отчетов» была прервана") : std::string();
  });
  ui_.confirmAnswers = {true};
  CallAction("osttat");
  table::SetWriteGuard({});
  EXPECT_EQ(File(D(1) + "f1263.DBF"), "entered");
  EXPECT_FALSE(os::FileExists(D(1) + "af1263.DBF"));
  EXPECT_EQ(File(D(2) + "f1263.DBF"), "blank");
  const auto& m = ui_.texts("message");
  ASSERT_GE(m.size(), 1u);
  EXPECT_NE(m[0].find("Школа: баланс f1263.DBF не создан.\r\rОперация «Прием отчетов» была прервана"), std::string::npos)
      << m[0];
}

}  // namespace
}  // namespace tamrel::testing
