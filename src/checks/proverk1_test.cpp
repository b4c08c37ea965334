#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "checks/checks.h"
#include "checks/norms.h"
#include "checks/checks_fixture.h"
#include "checks/informcheck.h"
#include "checks/protocol.h"
#include "platform/macro/parse_count.h"
#include "platform/xbase/functions.h"

namespace tamrel::testing {
namespace {

class Proverk1Test : public ChecksTest {
 protected:
  void SetUp() override {
    ChecksTest::SetUp();
    ctx_.N = 1;
    ctx_.grupa = 1;
    ctx_.ndop = 2;
    vars_.Set("ISTOLB", Value(2));
  }
};

TEST_F(Proverk1Test, MismatchIsShownCountedAndWrittenInEveryColumnOfAZeroColumnFormula) {
  SetFormulas({{"A3", "A1+A2", 1, 0, 0, "030", "Стр.030"},
               {"", "A1*2", 1, 0, 0, "", ""},        // only computes AA2
               {"A1", "A1", 1, 0, 3, "010", ""}});   // printed column 3 only
  const std::string path = MakeForm("F1263.DBF", 2, {{Value("010"), Value(10.0), Value(1.0)},
                                                     {Value("020"), Value(5.004), Value(2.0)},
                                                     {Value("030"), Value(15.001), Value(4.0)}});
  Open(path).GoTo(2);
  Proverk1();
  // Column 1 agrees at the kopeck (15.004 and 15.001), column 2 is 3 against 4.
  const auto boxes = ui_.texts("checkerror");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].substr(0, boxes[0].find('\n')), "Форма\r\rОшибка в строке 030 колонка  4");
  EXPECT_EQ(ui_.texts("message").back(), "Проверено формул -   3. Обнаружено ошибок -   1.");
  EXPECT_EQ(vars_.GetNum("AA2"), 2.0);  // the last column's value
  EXPECT_EQ(ws_.Current()->RecNo(), 2);
  const auto lines = checks::ProtocolLines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "1.Форма");
  EXPECT_EQ(lines[1], "Ошибка в строке 030 колонка  4   (  1)");
  EXPECT_EQ(lines[2], std::string("введено_____") + "___________4.00");
  EXPECT_EQ(lines[3], std::string("по формуле__") + "___________3.00");
}

TEST_F(Proverk1Test, CellsAboveTheLastRecordAreZeroNotAnotherFormsFigures) {
  vars_.Set("A7", Value(1000.0));  // left by a longer form
  SetFormulas({{"A1", "A7", 1, 0, 0, "010", ""}});
  Open(MakeForm("F1263.DBF", 1, {{Value("010"), Value(0.0)}}));
  Proverk1();
  EXPECT_TRUE(ui_.texts("checkerror").empty());
  EXPECT_EQ(vars_.GetNum("A7"), 0.0);
}

TEST_F(Proverk1Test, AFormulaThatCannotBeEvaluatedIsAProtocolLineAndTheCheckGoesOn) {
  SetFormulas({{"A1", "A1+", 1, 0, 0, "010", ""}, {"A1", "NOSUCHVAR", 1, 0, 0, "010", ""}, {"A1", "A1", 1}});
  Open(MakeForm("F1263.DBF", 1, {{Value("010"), Value(5.0)}}));
  ui_.confirmAnswers = {false};
  Proverk1();
  // Counted and named: they had no error box of their own.
  const std::string summary = ui_.texts("message").back();
  EXPECT_EQ(summary.substr(0, summary.find('\r')), "Проверено формул -   3. Обнаружено ошибок -   2.");
  EXPECT_NE(summary.find("Проверочная формула 1"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Проверочная формула 2"), std::string::npos) << summary;
  EXPECT_EQ(ui_.texts("confirm").back(), "Напечатать протокол проверки?");
  const auto lines = checks::ProtocolLines();
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "1.Форма");
  EXPECT_NE(lines[1].find("Проверочная формула 1"), std::string::npos);
  EXPECT_NE(lines[5].find("Проверочная формула 2"), std::string::npos);
}

TEST_F(Proverk1Test, InRowColumnsThatCannotBeWrittenAreAnErrorAndTheStoredValuesAreJudged) {
  ctx_.grupa = 2;  // N4 := N1 + N2 + N3
  vars_.Set("ISTOLB", Value(4));
  SetFormulas({{"A1", "A1", 1, 0, 4, "010", ""}});
  const std::string path = MakeForm("F1263.DBF", 4, {{Value("010"), Value(1.0), Value(2.0), Value(3.0), Value(9.0)}});
  table::Workspace other;
  table::WorkArea& held = other.Use(path);
  held.GoTo(1);
  ASSERT_TRUE(held.RLock());
  Open(path);
  ui_.confirmAnswers = {false, false};  // give up the lock, no printout
  Proverk1();
  EXPECT_FALSE(ui_.texts("confirm").empty());
  const std::string summary = ui_.texts("message").back();
  EXPECT_EQ(summary.substr(0, summary.find('\r')), "Проверено формул -   2. Обнаружено ошибок -   1.") << summary;
  EXPECT_NE(summary.find("Рассчитанные графы формы не записаны"), std::string::npos) << summary;
  held.UnlockAll();
  ws_.CloseAll();
  EXPECT_EQ(ReadDbf(path)[0][4].num(), 9.0);
}

// The recalculation could not compute line 010 (its sum does not fit the column) and left the
// old figure: the check must not pass it, whether or not a check formula names the line.
TEST_F(Proverk1Test, ATotalTheRecalculationCannotComputeIsAnErrorNamingItsLine) {
  vars_.Set("ISTOLB", Value(1));
  SetFormulas({{"A4", "A4", 1, 0, 0, "040", ""}});
  const std::string path = ctx_.MARDB + "F1263.DBF";
  MakeDbf(path, {{"KODSTR", 'C', 10, 0}, {"FORMULA", 'C', 40, 0}, {"N1", 'N', 15, 2}},
          {{Value("010"), Value("A2+A3"), Value(5.0)},
           {Value("020"), Value(""), Value(999999999999.99)},
           {Value("030"), Value(""), Value(999999999999.99)},
           {Value("040"), Value(""), Value(1.0)}});
  Open(path);
  ui_.confirmAnswers = {false};
  Proverk1();
  const std::string summary = ui_.texts("message").back();
  EXPECT_EQ(summary.substr(0, summary.find('\r')), "Проверено формул -   2. Обнаружено ошибок -   1.") << summary;
  EXPECT_NE(summary.find("Формула строки 010 не вычисляется: A2+A3"), std::string::npos) << summary;
  const auto lines = checks::ProtocolLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "значение 1999999999999.98 не помещается в графу"), lines.end());
  ws_.CloseAll();
  EXPECT_EQ(ReadDbf(path)[0][2].num(), 5.0);  // the check computes on a copy
}

TEST_F(Proverk1Test, ChoiceByReportAndByGroup) {
  // Another report of the group is taken only with a checked cell; a group-less form
  // takes nothing of other reports' group formulas.
  SetFormulas({{"", "A1+1", 7, 1, 0, "", ""}, {"A1", "A1+1", 7, 1, 0, "010", ""}, {"A1", "A1+1", 7, 2, 0, "010", ""}});
  Open(MakeForm("F1263.DBF", 1, {{Value("010"), Value(5.0)}}));
  Proverk1();
  EXPECT_EQ(ui_.texts("checkerror").size(), 1u);
  EXPECT_EQ(vars_.GetNum("AA1"), 0.0);
}

TEST_F(Proverk1Test, OldBlankOfGroup18IsOneErrorAndNoFormula) {
  ctx_.grupa = 18;
  SetFormulas({{"A1", "A1+1", 1, 0, 0, "010", ""}});
  Open(MakeForm("F1263.DBF", 2, {{Value("010"), Value(5.0)}}));
  Proverk1();
  EXPECT_TRUE(ui_.texts("checkerror").empty());
  const auto msgs = ui_.texts("message");
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0], "Форма\r\rФорма не соответствует периоду! Удалите форму и введите заново!");
  EXPECT_EQ(msgs[1], "Проверено формул -   2. Обнаружено ошибок -   1.");
}

}  // namespace
}  // namespace tamrel::testing

namespace tamrel::testing {
namespace {

// A filled form of 440 lines and 10 columns with 100 check formulas and 20 norms: once the
// period's formulas are compiled, the whole check (1,200 formula runs, norms, summary) parses
// no text again. Its time is printed for docs/performance.md, not asserted.
TEST_F(Proverk1Test, FilledFormOf440LinesIsCheckedWithoutParsingAgain) {
  vars_.Set("ISTOLB", Value(10));
  std::vector<Row> rows;
  for (int r = 1; r <= 440; ++r) {
    Row row{Value(std::to_string(100 + r))};
    for (int c = 1; c <= 10; ++c) row.push_back(Value(r <= 400 ? r * 1.25 + c : 0.0));
    rows.push_back(row);
  }
  // Line 400 + k holds nothing; formula k: A(400+k) = A(k) - A(k) + A(400+k) style sums.
  std::vector<F> fs;
  for (int k = 1; k <= 100; ++k) {
    const int a = k, b = k + 100, c = k + 200;
    fs.push_back({"A" + std::to_string(c) + "-A" + std::to_string(b),
                  "A" + std::to_string(a) + "+A" + std::to_string(a + 1) + "-A" + std::to_string(a) + "-A" +
                      std::to_string(a + 1) + "+A" + std::to_string(c) + "-A" + std::to_string(b),
                  1, 0, 0, std::to_string(100 + c), ""});
  }
  SetFormulas(fs);
  std::vector<Row> norms;
  for (int k = 1; k <= 20; ++k)
    norms.push_back({Value(1), Value(1), Value("Y" + std::to_string(300 + k)), Value("n"), Value(0),
                     Value(std::to_string(300 + k)), Value(">="), Value("Y" + std::to_string(200 + k)), Value(""),
                     Value(k)});
  MakeDbf(checks::GetDirNORM("263"),
          {{"KOD_OTH", 'N', 3, 0}, {"KOD_GRUP", 'N', 4, 0}, {"IDEN", 'C', 60, 0}, {"NAZV", 'C', 60, 0},
           {"KOLONK", 'N', 2, 0}, {"KODSTR", 'C', 10, 0}, {"ZNAK", 'C', 5, 0}, {"FOR_V", 'C', 250, 0},
           {"PRIMEH", 'C', 120, 0}, {"KODD", 'N', 5, 0}},
          norms);
  Open(MakeForm("F1263.DBF", 10, rows));
  const int warmups = std::max(1, std::getenv("TAMREL_BENCH_LOOPS") ? std::atoi(std::getenv("TAMREL_BENCH_LOOPS")) : 2);
  for (int warm = 0; warm < warmups; ++warm) Proverk1();
  ui_.clear();
  const long long parsed = macro::ParsesDone();
  const auto t0 = std::chrono::steady_clock::now();
  Proverk1();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(ui_.texts("message").back(), "Проверено формул -1200. Обнаружено ошибок -   0.");
  std::printf("in-form check of 440 lines x 10 columns, 100 formulas, 20 norms: %.2f ms\n", ms);
  EXPECT_EQ(macro::ParsesDone(), parsed);
}

}  // namespace
}  // namespace tamrel::testing

namespace tamrel::testing {
namespace {

// A consolidated 0503769 numbers its lines 101… (accounts first, then the totals): the check
// of the open consolidated form reads the formulas' lines where the consolidation put them.
TEST_F(Proverk1Test, ConsolidatedForm769IsReadInItsBlanksOrder) {
  ctx_.GODD = 2018;
  ctx_.nKvart = 2;
  ctx_.grupa = 39;
  ctx_.N = 14;
  ctx_.ndop = 1;
  ctx_.CHE = 3;
  ctx_.IM = "F39G.DBF";
  vars_.Set("ISTOLB", Value(1));
  table::Structure s = {{"KODN", 'N', 6, 0}, {"KODSTR", 'C', 6, 0}, {"NAME", 'C', 40, 0}, {"FORMULA", 'C', 40, 0},
                        {"KODPOKAZ", 'N', 15, 0}, {"K1", 'N', 10, 0}};
  for (int k = 1; k <= 8; ++k) s.push_back({"N" + std::to_string(k), 'N', 15, 2});
  auto row = [](double kodn, const std::string& name, double kp, double k1, double n1) {
    return Row{Value(kodn), Value(Str(kodn, 6)), Value(name), Value(""), Value(kp), Value(k1), Value(n1),
               Value(0.0),  Value(0.0),          Value(0.0),  Value(0.0), Value(0.0), Value(0.0), Value(n1)};
  };
  os::MakeFolders(ctx_.MARV + "WED/20182");
  MakeDbf(ctx_.MARV + "WED/20182/F39G.DBF", s,
          {row(10, "Расчеты по принятым обязательствам", 0, 30200000, 0), row(90, "Итого", 0, 88000000, 0)});
  const std::string path = ctx_.MARDB + "F39G182.DBF";
  MakeDbf(path, s,
          {row(101, "075 07020000000000 244 430226000", 244430226000, 0, 7),
           row(102, "075 07020000000000 111 430211000", 111430211000, 0, 3),
           row(103, "Расчеты по принятым обязательствам", 0, 30200000, 10), row(104, "Итого", 0, 88000000, 10)});
  SetFormulas({{"A2", "A1", 14, 39, 0, "900", "Итого = сумма строк по счетам"}});
  Open(path);
  Proverk1();
  EXPECT_TRUE(ui_.texts("checkerror").empty()) << ui_.texts("checkerror").front();
  EXPECT_EQ(ui_.texts("message").back(), "Проверено формул -   1. Обнаружено ошибок -   0.");
  // In an institution's folder (a consolidated report received from below) the table keeps
  // the layout the consolidation wrote, and is read so.
  ctx_.CHE = 1;
  ui_.clear();
  Proverk1();
  EXPECT_TRUE(ui_.texts("checkerror").empty()) << ui_.texts("checkerror").front();
  // An institution's own form, in its blank's layout, is read as stored.
  table::Areas().CloseAll();
  MakeDbf(path, s, {row(10, "Расчеты по принятым обязательствам", 0, 30200000, 10), row(90, "Итого", 0, 88000000, 7)});
  Open(path);
  ui_.clear();
  Proverk1();
  EXPECT_EQ(ui_.texts("checkerror").size(), 1u);
}

}  // namespace
}  // namespace tamrel::testing
