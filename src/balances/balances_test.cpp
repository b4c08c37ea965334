// The opening-balance carry: finders, the balance-sheet carry and the button's driver.
#include <gtest/gtest.h>

#include "balances/balances.h"
#include "forms/forms_fixture.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"

namespace tamrel::testing {
namespace {

using balances::Found;
using balances::PredRow;

class BalancesTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    RegisterBalancesActions();
    ctx_.IM = "F1.DBF";
    ctx_.IMA = "F1263.DBF";
    ctx_.kstolb = 8;
  }
  static std::vector<std::string> Cols(int n) {
    std::vector<std::string> c;
    for (int i = 1; i <= n; ++i) c.push_back("N" + std::to_string(i));
    return c;
  }
  // A balance sheet: rows {code, N1..N8}.
  void MakeSheet(const std::string& path, const std::vector<std::vector<double>>& rows) {
    std::vector<Row> data;
    for (const auto& r : rows) {
      Row row = {Value(r[0]), Value(std::to_string(static_cast<long>(r[0]))), Value("Строка"), Value("")};
      for (std::size_t i = 1; i < r.size(); ++i) row.push_back(Value(r[i]));
      data.push_back(row);
    }
    MakeDbf(path, FormStructure(Cols(8)), data);
  }
  std::string Earlier(int yy, int q) const { return ctx_.MARDB + "F1" + std::to_string(yy) + std::to_string(q) + ".dbf"; }
  table::WorkArea& OpenForm() { return ws_.Use(TablePath()); }
  double Cell(int rec, int col) { return ReadDbf(TablePath()).at(rec - 1).at(3 + col).num(); }
  std::string Bytes(const std::string& path) { return *os::ReadFile(path); }
};

TEST_F(BalancesTest, FindersTryTheirPeriodsInOrder) {
  struct Case {
    const char* name;
    int year, kvart;
    std::vector<std::pair<int, int>> present;  // (yy, q)
    char order;
    int foundYY, foundQ;
    std::string missing;
    bool fallback;
  };
  const std::vector<Case> cases = {
      {"A: last Q4 first", 2026, 3, {{25, 4}, {26, 2}}, 'A', 25, 4, "", false},
      {"A: Q1 of 2019 only last Q4", 2019, 1, {}, 'A', 0, 0, "4 квартал 2018г.\r\n", false},
      {"A: falls back to Q2", 2019, 4, {{19, 2}}, 'A', 19, 2, "4 квартал 2018г.\r\n3 квартал 2019г.\r\n", true},
      {"B: Q1 looks for nothing", 2026, 1, {{25, 4}}, 'B', 0, 0, "", false},
      {"B: this year only", 2026, 3, {{25, 4}, {26, 1}}, 'B', 26, 1, "2 квартал 2026г.\r\n", false},
      {"C: Q4 only", 2026, 3, {{25, 4}}, 'C', 0, 0, "", false},
      {"C: Q4", 2026, 4, {{25, 4}}, 'C', 25, 4, "", false},
      {"D: Q3 of 2018", 2018, 3, {{17, 4}}, 'D', 17, 4, "", false},
      {"D: Q3 of 2019 nothing", 2019, 3, {{18, 4}}, 'D', 0, 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::RemoveFolderTree(ctx_.MARDB);
    os::MakeFolders(ctx_.MARDB);
    for (const auto& [yy, q] : c.present) MakeSheet(Earlier(yy, q), {});
    std::string missing;
    Found f;
    switch (c.order) {
      case 'A': f = balances::FindOrderA(ctx_.MARDB, c.year, c.kvart, "F1", missing); break;
      case 'B': f = balances::FindOrderB(ctx_.MARDB, c.year, c.kvart, "F1", missing); break;
      case 'C': f = balances::FindOrderC(ctx_.MARDB, c.year, c.kvart, "F1", missing); break;
      default: f = balances::FindOrderD(ctx_.MARDB, c.year, c.kvart, "F1", missing); break;
    }
    EXPECT_EQ(f.path, c.foundYY ? Earlier(c.foundYY, c.foundQ) : std::string());
    EXPECT_EQ(missing, c.missing);
    EXPECT_EQ(f.fallback, c.fallback);
  }
}

TEST_F(BalancesTest, BalanceSheetCarryMatchesByCode) {
  struct Case {
    const char* name;
    bool mediki1;
    int year, kvart;
    std::vector<std::vector<double>> form;   // code, N1..N8
    std::vector<std::vector<double>> pred;   // code, N1..N8
    std::vector<std::vector<double>> opening;  // expected N1..N4 per form row
    std::vector<double> left;
  };
  const std::vector<Case> cases = {
      {"other order",
       true, 2026, 3,
       {{10, 9, 9, 9, 9}, {20}},
       {{20, 0, 0, 0, 0, 5, 6, 7, 8}, {10, 0, 0, 0, 0, 1, 2, 3, 4}},
       {{1, 2, 3, 4}, {5, 6, 7, 8}},
       {}},
      {"same code twice",
       true, 2026, 3,
       {{10}, {10}},
       {{10, 0, 0, 0, 0, 1, 1, 1, 1}, {10, 0, 0, 0, 0, 2, 2, 2, 2}, {30, 0, 0, 0, 0, 0, 0, 0, 0}, {40, 0, 0, 0, 0, 1, 0, 0, 0}},
       {{1, 1, 1, 1}, {2, 2, 2, 2}},
       {40}},
      {"other type keeps zero rows listed",
       false, 2026, 3,
       {{10, 5, 5, 5, 5}},
       {{10, 0, 0, 0, 1, 2, 3, 0, 0}, {30}},
       {{1, 2, 3, 5}},
       {30}},
      {"2018 remap",
       true, 2018, 4,
       {{150}, {190}, {300}},
       {{140, 0, 0, 0, 0, 1, 1, 1, 1}, {150, 0, 0, 0, 0, 2, 2, 2, 2}, {300, 0, 0, 0, 0, 3, 0, 0, 0}},
       {{1, 1, 1, 1}, {2, 2, 2, 2}, {0, 0, 0, 0}},
       {300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeSheet(TablePath(), c.form);
    forms::FormModel m = forms::FormModel::Load(TablePath());
    std::vector<PredRow> pred;
    for (const auto& p : c.pred) {
      PredRow r{p[0], {}};
      for (int i = c.mediki1 ? 5 : 4; i <= (c.mediki1 ? 8 : 6); ++i) r.n.push_back(i < static_cast<int>(p.size()) ? p[i] : 0);
      pred.push_back(r);
    }
    const auto left = balances::CarryF1(m, pred, c.mediki1, c.year, c.kvart);
    for (std::size_t r = 0; r < c.opening.size(); ++r)
      for (int k = 1; k <= 4; ++k) EXPECT_EQ(m.N(static_cast<long>(r + 1), k), c.opening[r][k - 1]) << r << "/" << k;
    std::vector<double> codes;
    for (const auto& l : left) codes.push_back(l.kod);
    EXPECT_EQ(codes, c.left);
  }
  EXPECT_EQ(balances::NotFoundMessage({{20, {}}, {370, {}}}), "Всего не найдено кодов: 2\r\n20   370   ");
}

TEST_F(BalancesTest, ButtonCarriesLastYearsClosingBalance) {
  MakeSheet(TablePath(), {{10}, {20}});
  MakeSheet(Earlier(25, 4), {{20, 0, 0, 0, 0, 5, 6, 7, 8}, {10, 0, 0, 0, 0, 1, 2, 3, 4}, {99, 0, 0, 0, 0, 1}});
  auto& a = OpenForm();
  a.GoTo(2);
  CallAction("GetOstPred");
  EXPECT_EQ(ws_.Current()->RecNo(), 2);
  ws_.CloseAll();
  EXPECT_EQ(Cell(1, 1), 1);
  EXPECT_EQ(Cell(1, 4), 4);
  EXPECT_EQ(Cell(2, 2), 6);
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Всего не найдено кодов: 1\r\n99   "});
  EXPECT_TRUE(ui_.texts("confirm").empty());
}

TEST_F(BalancesTest, RefusalsLeaveTheFormByteForByte) {
  MakeSheet(TablePath(), {{10, 7}, {20}});
  const std::string before = Bytes(TablePath());
  {
    SCOPED_TRACE("no earlier file");
    OpenForm();
    ui_.confirmAnswers = {true, true};
    CallAction("GetOstPred");
    ws_.CloseAll();
    EXPECT_EQ(ui_.texts("message").back(),
              "Не найден: 4 квартал 2025г.\r\n2 квартал 2026г.\r\n1 квартал 2026г.\r\n\r\rОстатки на начало периода перенести невозможно!");
    EXPECT_EQ(Bytes(TablePath()), before);
  }
  {
    SCOPED_TRACE("fallback quarter declined");
    ui_.clear();
    MakeSheet(Earlier(26, 2), {{10, 0, 0, 0, 0, 1, 2, 3, 4}});
    OpenForm();
    ui_.confirmAnswers = {true, true, false};
    CallAction("GetOstPred");
    ws_.CloseAll();
    const auto asked = ui_.texts("confirm");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_NE(asked[2].find(Earlier(26, 2)), std::string::npos) << asked[2];
    EXPECT_NE(asked[2].find("4 квартал 2025г."), std::string::npos) << asked[2];
    EXPECT_EQ(Bytes(TablePath()), before);
  }
  {
    SCOPED_TRACE("second question declined");
    ui_.clear();
    OpenForm();
    ui_.confirmAnswers = {true, false};
    CallAction("GetOstPred");
    ws_.CloseAll();
    EXPECT_EQ(Bytes(TablePath()), before);
  }
  {
    SCOPED_TRACE("a line held by another user");
    ui_.clear();
    MakeSheet(Earlier(25, 4), {{10, 0, 0, 0, 0, 1, 2, 3, 4}, {20, 0, 0, 0, 0, 5, 5, 5, 5}});
    table::Workspace other;
    OpenForm();
    table::SetWorkspaceForTests(&other);
    auto& blocker = other.Use(TablePath());
    ASSERT_TRUE(blocker.RLock(2));
    table::SetWorkspaceForTests(&ws_);
    ui_.confirmAnswers = {true, true, false};
    CallAction("GetOstPred");
    ws_.CloseAll();
    other.CloseAll();
    bool told = false;
    for (const auto& t : ui_.texts("message"))
      told = told || t.find("Строка 20 (запись 2) занята другим пользователем.\rОстатки не перенесены") != std::string::npos;
    EXPECT_TRUE(told);
    EXPECT_EQ(Bytes(TablePath()), before);
  }
  {
    SCOPED_TRACE("damaged earlier file");
    ui_.clear();
    os::WriteFileSafe(Earlier(25, 4), "not a table");
    OpenForm();
    ui_.confirmAnswers = {true, true};
    CallAction("GetOstPred");
    ws_.CloseAll();
    EXPECT_NE(ui_.texts("message").back().find("Не удалось прочитать файл"), std::string::npos);
    EXPECT_EQ(Bytes(TablePath()), before);
  }
}

TEST_F(BalancesTest, ClosedYearsAndOtherFormsAreRefused) {
  MakeSheet(TablePath(), {{10}});
  ctx_.GODD = 2017;
  OpenForm();
  CallAction("GetOstPred");
  EXPECT_EQ(ui_.texts("message").back(), "Год закрыт. Перенос остатков невозможен.");
  ctx_.GODD = 2026;
  ctx_.IM = "F999.DBF";
  CallAction("GetOstPred");
  EXPECT_EQ(ui_.texts("message").back(), "По отчету не предусмотрена загрузка данных из предыдущих периодов.");
}

}  // namespace
}  // namespace tamrel::testing
