// The reconciliation of opening balances over all institutions: pairs of 0503769 found by
// their K1 codes, the refusals of the frame and the text of every block.
#include <gtest/gtest.h>

#include "balances/balances.h"
#include "checks/fullcheck.h"
#include "forms/forms_fixture.h"
#include "platform/gui/parts.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "ui/actions.h"
#include "ui/runprogress.h"
#include "ui/testing.h"

namespace tamrel::testing {
namespace {

// Drives the CheckAllOstatki action over a few institutions and examines the text it produces:
// this year's opening amounts are held against last year's closing ones, as the rows of a pair
// table prescribe. SetUp lays out the institutions list, the public arrays that describe the forms
// and a folder per institution. PairTable, Sheets and Debts add tables only where a test wants
// them, because absent ones are cases of their own. With showDialogs off the text is collected as
// protocol lines, which Text() joins; the last test turns dialogs on to look at the window itself.
class ReconcileTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    RegisterBalancesActions();
    // Role 1 is let in; BlocksAndRefusals shows role 2 turned away.
    ctx_.P_PRM_USER = 1;
    ctx_.nam_peri = "9 месяцев 2026 г.";
    ui_.showDialogs = false;
    MakeDbf(ctx_.MARV + "SCHOOL26.dbf", {{"KOD", 'N', 3, 0}, {"NAME", 'C', 30, 0}, {"INN_O", 'C', 12, 0}},
            {{Value(1), Value("Школа"), Value("111")}, {Value(2), Value("Сад"), Value("222")}});
    // Publishes an array under a memory variable's name. The arrays below run in parallel:
    // position 1 describes the balance sheet in F1.DBF, position 2 the 0503769 in F69.DBF.
    auto arr = [this](const char* name, ValueArray v) { vars_.DeclarePublic(name, Value::Array(std::move(v))); };
    arr("KK", {Value(1), Value(2)});
    arr("NAM", {Value("Баланс"), Value("Отчет 0503769")});
    arr("FAF", {Value("F1.DBF"), Value("F69.DBF")});
    arr("KNDOPP", {Value(3), Value(4)});
    arr("grup", {Value(1), Value(69)});
    os::MakeFolders(ctx_.MARV + "WED");
    for (int k : {1, 2}) os::MakeFolders(Folder(k));
  }
  std::string Folder(int kod) const { return ctx_.MARV + "DBF/D" + std::to_string(kod) + "/"; }
  // Side 1 of a pair is last year and side 2 this year; the name SVER2526 carries both years. For
  // the 0503769, column 8 of 2025 is paired with column 1 of 2026, and HTO_V_K1 holds the code by
  // which the line is found. The balance-sheet pair has 0 for both columns and the code.
  void PairTable() {
    const table::Structure s = {{"VKL", 'N', 1, 0},    {"NFORM1", 'N', 3, 0},  {"NFORM2", 'N', 3, 0},
                                {"NSTR1", 'N', 4, 0},  {"NSTR2", 'N', 4, 0},   {"NSTOLB1", 'N', 2, 0},
                                {"NSTOLB2", 'N', 2, 0}, {"HTO_V_K1", 'N', 8, 0}};
    // The form number f goes on both sides and matches the position in SetUp's arrays: 1 for the
    // balance sheet, 2 for the 0503769.
    auto row = [](int f, int r1, int r2, int c1, int c2, double code) {
      return Row{Value(1), Value(f), Value(f), Value(r1), Value(r2), Value(c1), Value(c2), Value(code)};
    };
    // The rows named here are last year's order; this year's lines come in any order.
    MakeDbf(ctx_.MARV + "WED/SVER2526.DBF", s,
            {row(1, 1, 1, 0, 0, 0), row(2, 1, 1, 8, 1, 20511), row(2, 2, 2, 8, 1, 20611)});
  }
  // Balance sheet: one line; opening N1 this year, closing N5 last year.
  void Sheets(int kod, double opening, double closing) {
    std::vector<std::string> cols;
    for (int i = 1; i <= 8; ++i) cols.push_back("N" + std::to_string(i));
    // The row stops at N1; the seven columns after it exist in the table but are given no figure.
    MakeDbf(Folder(kod) + "F1263.DBF", FormStructure(cols),
            {{Value(10), Value("010"), Value("Основные средства"), Value(""), Value(opening)}});
    Row last = {Value(10), Value("010"), Value("Основные средства"), Value("")};
    for (int i = 1; i <= 8; ++i) last.push_back(Value(i == 5 ? closing : 0.0));
    // Suffix 254 is the fourth quarter of 2025: closing amounts come from the year's end although
    // this year's file is of the third quarter.
    MakeDbf(Folder(kod) + "F1254.DBF", FormStructure(cols), {last});
  }
  // 0503769 lines {K1, amount}: the amount in N8 last year, in N1 this year.
  void Debts(int kod, bool lastYear, const std::vector<std::pair<double, double>>& lines) {
    std::vector<std::string> cols = {"K1"};
    for (int i = 1; i <= 8; ++i) cols.push_back("N" + std::to_string(i));
    std::vector<Row> rows;
    // The code is stored as number, as text, inside the name and in K1; K1 is the field that
    // HTO_V_K1 is matched with.
    for (const auto& [k1, v] : lines) {
      Row r = {Value(k1), Value(std::to_string(static_cast<long>(k1))), Value("Счет " + std::to_string(static_cast<long>(k1))),
               Value(""), Value(k1)};
      for (int i = 1; i <= 8; ++i) r.push_back(Value(i == (lastYear ? 8 : 1) ? v : 0.0));
      rows.push_back(r);
    }
    MakeDbf(Folder(kod) + (lastYear ? "F69254.DBF" : "F69263.DBF"), FormStructure(cols), rows);
  }
  std::string Text() const {
    std::string t;
    for (const auto& l : ui_.texts("protocol")) t += l + "\n";
    return t;
  }
  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

TEST_F(ReconcileTest, Pairs769AreFoundByTheirCodesInEveryInstitution) {
  PairTable();
  for (int k : {1, 2}) {
    Sheets(k, 100, 100);
    Debts(k, true, {{20511, 100}, {20611, 200}});
  }
  Debts(1, false, {{20511, 100}, {20611, 200}});
  // Matched by row number, this would give two mismatches: 200 against 100 and 150 against 200.
  // Matched by K1, code 20611 agrees at 200 and only 20511 differs, 150 against 100.
  Debts(2, false, {{20611, 200}, {20511, 150}});  // other order, one amount wrong
  ctx_.MARDB = "/kept/";
  CallAction("CheckAllOstatki");
  const std::string t = Text();
  // The run goes through the institutions' folders, yet the folder chosen before must be back
  // afterwards.
  EXPECT_EQ(ctx_.MARDB, "/kept/");
  EXPECT_EQ(Count(t, "не совпадают"), 1) << t;
  EXPECT_NE(t.find("2.   Сад   ИНН 222\n"), std::string::npos) << t;
  EXPECT_NE(t.find("1.   Отчет 0503769\nстрока 20511      гр4 Счет 20511" + std::string(50, ' ') +  // as stored
                   "\nостатки на начало 2026 не совпадают с остатками на конец 2025\n"
                   "         150.00 #          100.00\n"),
            std::string::npos)
      << t;
  EXPECT_EQ(Count(t, "\n1 форм. Сверены остатки на начало 2026 с остатками на конец 2025\nошибок       0\n"), 1) << t;
  EXPECT_EQ(Count(t, "\n1 форм. Сверены остатки на начало 2026 с остатками на конец 2025\nошибок       1\n"), 1) << t;
  EXPECT_EQ(Count(t, "БАЛАНС. Сверены остатки на начало 2026 с остатками на конец 2025\nошибок       0\n"), 2) << t;
  // The full check of the same institution finds the same one mismatch.
  ctx_.MARDB = Folder(2);
  // The check works on the folder in MARDB and returns its number of mismatches, here the one for
  // code 20511.
  EXPECT_EQ(checks::SVER0910(1), 1);
}

TEST_F(ReconcileTest, EarlierTableWithoutItsColumnsIsToldAsSuch) {
  PairTable();
  for (int k : {1, 2}) Sheets(k, 100, 100);
  // Last year's 0503769 of the school has no N8, the balance sheet of the kindergarten no N5.
  MakeDbf(Folder(1) + "F69254.DBF", FormStructure({"K1", "N1", "N2"}),
          {{Value(20511), Value("20511"), Value("Счет"), Value(""), Value(20511), Value(1.0), Value(2.0)}});
  Debts(1, false, {{20511, 100}});
  // Replaces the F1254.DBF that Sheets has just written with a table ending at N4.
  MakeDbf(Folder(2) + "F1254.DBF", FormStructure({"N1", "N2", "N3", "N4"}),
          {{Value(10), Value("010"), Value("Основные средства"), Value(""), Value(1.0)}});
  CallAction("CheckAllOstatki");
  const std::string t = Text();
  // A mismatch prints its two amounts around a #, as in 150.00 # 100.00. A missing N8 read as 0
  // would show up here as 100 against 0.
  EXPECT_EQ(Count(t, "# "), 0) << "no line is compared with a missing column\n" << t;
  EXPECT_NE(t.find("F69254.DBF (нет графы N8)"), std::string::npos) << t;
  // The closing bracket is left out of the search, so the text may name further columns after N5.
  EXPECT_NE(t.find("F1254.DBF (нет графы N5"), std::string::npos) << t;
  // The sheet of 2025 is there and lacks only columns; calling it missing would send the user
  // after the wrong cause.
  EXPECT_EQ(t.find("Нет баланса"), std::string::npos) << t;
}

TEST_F(ReconcileTest, AnInstitutionsTableThatDoesNotReadStopsTheRunNamed) {
  os::WriteFileSafe(ctx_.MARV + "SCHOOL26.dbf", std::string("\x03garbage"));
  // A yes takes the run past its question and on to reading the list.
  ui_.confirmAnswers = {true};
  CallAction("CheckAllOstatki");
  const auto said = ui_.texts("message");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("SCHOOL26.dbf"), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("Проверка начальных остатков не выполнена."), std::string::npos) << said[0];
  EXPECT_TRUE(ui_.texts("protocol").empty());
}

TEST_F(ReconcileTest, BlocksAndRefusals) {
  struct Case {
    const char* name;
    int role, year, kvart;
    std::string caption;
    bool yes;
    std::string message;  // empty: the run goes on
  };
  // Each case breaks one condition of a run. For a period that is not open, the caption itself is
  // the message. The second quarter of 2016 is the last one refused, since the function starts
  // with the third.
  const std::vector<Case> cases = {
      {"role 2", 2, 2026, 3, "", true, "Функция доступна только Главному распорядителю."},
      {"answered no", 1, 2026, 3, "", false, ""},
      {"no period", 1, 2026, 0, "", true, "Не выбран период отчета"},
      {"not open", 1, 2026, 3, "9 месяцев 2026 г. (НЕ ОТКРЫТ)", true, "9 месяцев 2026 г. (НЕ ОТКРЫТ)"},
      {"half-year of 2016", 1, 2016, 2, "", true, "Функция доступна с 3 квартала 2016 года."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_.clear();
    ctx_.P_PRM_USER = c.role;
    ctx_.GODD = c.year;
    ctx_.nKvart = c.kvart;
    ctx_.nam_peri = c.caption;
    ui_.confirmAnswers = {c.yes};
    CallAction("CheckAllOstatki");
    // The role is checked before the question is put, so role 2 sees none; the other refusals come
    // after it.
    EXPECT_EQ(ui_.texts("confirm").size(), c.role == 1 ? 1u : 0u);
    EXPECT_EQ(ui_.texts("message"), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    EXPECT_TRUE(ui_.texts("protocol").empty());
  }
  // Without the period's pair table each block says that its reconciliation did not run.
  ui_.clear();
  // The last case left 2016 and quarter 2 in the context; all four values are set again so that
  // the run passes every refusal.
  ctx_.P_PRM_USER = 1;
  ctx_.GODD = 2026;
  ctx_.nKvart = 3;
  ctx_.nam_peri = "9 месяцев 2026 г.";
  ui_.confirmAnswers = {true};
  CallAction("CheckAllOstatki");
  const std::string eq(70, '='), dash(40, '-');
  const std::string notRun = "Сверка остатков на начало года не выполнена: нет таблицы пар SVER2526.DBF\n";
  // The text is compared whole, so an extra block or a lost separator fails here.
  EXPECT_EQ(Text(), "\n" + eq + "\n1.   Школа   ИНН 111\n" + dash + "\n" + notRun + dash + "\n" + eq +
                        "\n2.   Сад   ИНН 222\n" + dash + "\n" + notRun + dash + "\n\n");
  // Fourth period: a missing balance sheet is a text of its block, the walk goes on.
  PairTable();
  // The same pairs are laid under the SVEG name too, so the fourth-quarter run finds them under
  // either name.
  os::CopyFileSafe(ctx_.MARV + "WED/SVER2526.DBF", ctx_.MARV + "WED/SVEG2526.DBF");
  Sheets(1, 5, 5);
  // This year's sheet moves from 263 to 264 to match the quarter now set; last year's keeps 254,
  // the year's end in both runs.
  os::RenameFile(Folder(1) + "F1263.DBF", Folder(1) + "F1264.DBF");
  ui_.clear();
  ctx_.nKvart = 4;
  ui_.confirmAnswers = {true};
  CallAction("CheckAllOstatki");
  const std::string t = Text();
  EXPECT_NE(t.find("1.   Школа   ИНН 111\n" + dash + "\n\nБАЛАНС. Сверены"), std::string::npos) << t;
  // Institution 2 has no sheet of either year, and the notice names last year's.
  EXPECT_NE(t.find("2.   Сад   ИНН 222\n" + dash + "\nНет баланса за 4 квартал 2025\nНевозможно сверить остатки на начало "
                   "2026\n" + dash),
            std::string::npos)
      << t;
}

TEST_F(ReconcileTest, StopButtonEndsTheWalk) {
  int asked = 0;
  // Answers no the first time and yes from the second on, so the walk finishes one institution and
  // stops before the next.
  SetStopRequestForTests([&asked] { return ++asked > 1; });
  ui_.confirmAnswers = {true};
  CallAction("CheckAllOstatki");
  // The hook refers to the local counter, so it is removed before that goes out of scope.
  SetStopRequestForTests({});
  const std::string t = Text();
  EXPECT_NE(t.find("Школа"), std::string::npos);
  EXPECT_EQ(t.find("Сад"), std::string::npos) << t;
  EXPECT_NE(t.find("Проверка прервана"), std::string::npos);
}

TEST_F(ReconcileTest, ResultWindowStaysOpenUntilOk) {
  auto main = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{0, 0}, gui::Size{1000, 700});
  main->create();
  RootWindow(main.get());
  ui_.showDialogs = true;
  ui_.confirmAnswers = {true};
  CallAction("CheckAllOstatki");
  gui::Dialog* window = nullptr;
  // The action has returned while its window is still open, so the window is looked up among the
  // desktop's children; status() leaves out dialogs that are not live.
  for (gui::Part* p : gui::AppDesktop()->childList())
    if (auto* d = dynamic_cast<gui::Dialog*>(p); d && d->title == "Проверка " && d->status()) window = d;
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->sysMenu);  // no close box
  EXPECT_EQ(window->currentSize(), (gui::Size{700, 500}));
  gui::Mle* text = nullptr;
  gui::PushButton* ok = nullptr;
  int buttons = 0;
  for (gui::Part* p : window->drawingArea()->childList()) {
    if (auto* m = dynamic_cast<gui::Mle*>(p)) text = m;
    if (auto* b = dynamic_cast<gui::PushButton*>(p)) {
      ++buttons;
      if (b->caption == "OK") ok = b;
    }
  }
  EXPECT_EQ(buttons, 2);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(text->getData().find("1.   Школа   ИНН 111"), std::string::npos);
  // With dialogs on, the text goes into the window's text field instead of the collected protocol.
  EXPECT_TRUE(ui_.texts("protocol").empty());
  ASSERT_NE(ok, nullptr);
  // Calls the button's handler directly, as a press would.
  ok->activate(Value(), Value(), ok);
  EXPECT_FALSE(window->status());
  // Cleared before main is destroyed, so the root setting does not outlive its window.
  RootWindow(nullptr);
  main->destroy();
}

}  // namespace
}  // namespace tamrel::testing
