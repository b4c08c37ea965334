/*
 * Drives the form checks against small tables written to disk for each test and compares what they
 * return with what they tell the user. A test lays out catalogue, institution, pair or form tables
 * under the folders of ctx_, calls the check, then reads the result, the protocol lines and the
 * boxes the fake UI recorded in ui_. Busy files are made by opening a table in a second workspace,
 * damaged ones by cutting or overwriting bytes. The protocol, the collector variables and the stop
 * hook outlive a single call, so tests restart or clear them where an earlier call could colour
 * the next result.
 */
#include <fstream>

#include "checks/checks_fixture.h"
#include "checks/collectors.h"
#include "checks/errorcount.h"
#include "checks/files.h"
#include "checks/fullcheck.h"
#include "checks/progress.h"
#include "checks/protocol.h"
#include "checks/testing.h"
#include "platform/os/paths.h"

namespace tamrel::testing {
namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class FilesTest : public ChecksTest {};

// One file is taken from sound through busy to damaged, so each state is told apart on the same
// path; only the missing table uses another name.
TEST_F(FilesTest, SoundBusyDamagedAndMissingTables) {
  const std::string path = MakeForm("F1263.DBF", 2, {{Value("010"), Value(1.0), Value(2.0)}});
  EXPECT_EQ(checks::TableStateOf(path), checks::TableState::Sound);
  EXPECT_EQ(checks::TableStateOf(ctx_.MARDB + "NONE.DBF"), checks::TableState::Missing);
  {
    // Another workplace holds it exclusively.
    table::Workspace other;
    table::OpenOptions o;
    // The exclusive open comes from a separate workspace, so it stands for another user's lock. It
    // has to be closed before the file is rewritten below.
    o.exclusive = true;
    other.Use(path, o);
    EXPECT_EQ(checks::TableStateOf(path), checks::TableState::Busy);
    EXPECT_EQ(checks::TableStateText(checks::TableState::Busy), "занята");
    other.CloseAll();
  }
  // Truncated inside its records.
  auto bytes = *os::ReadFile(path);
  // Only the tail goes. The header still announces the full record, so the damage shows in the
  // file's length and not in an unreadable header.
  bytes.resize(bytes.size() - 20);
  os::WriteFileSafe(path, bytes);
  EXPECT_EQ(checks::TableStateOf(path), checks::TableState::Damaged);
}

// The search for damaged forms names what it found; a stop never reads as a clean result.
TEST_F(FilesTest, DamagedFormsAreNamedAndAStoppedSearchIsNotClean) {
  ctx_.P_PRM_USER = 1;
  ctx_.IMOTH = "OTHE263.DBF";
  // The second form gets no table in either folder. The first case still expects the clean text,
  // so a form that is missing must not be reported as damaged.
  MakeDbf(ctx_.MARV + "WED/OTHE263.DBF", {{"KOD", 'N', 3, 0}, {"NAME", 'C', 40, 0}, {"FAIL", 'C', 12, 0}},
          {{Value(1.0), Value("Баланс"), Value("F1.DBF")}, {Value(2.0), Value("Отчет 2"), Value("F2.DBF")}});
  MakeDbf(ctx_.MARV + "SCHOOL26.dbf", {{"KOD", 'N', 3, 0}, {"NAME", 'C', 40, 0}, {"INN_O", 'C', 12, 0}},
          {{Value(1.0), Value("Первое"), Value("")}, {Value(2.0), Value("Второе"), Value("")}});
  os::MakeFolders(ctx_.MARV + "DBF/D1");
  // The file name is the catalogue's F1 followed by the period: 26 for the year and 3 for the
  // quarter, as in OTHE263. The sound copy here belongs to institution 1, while MakeForm below
  // writes the one of institution 2.
  MakeDbf(ctx_.MARV + "DBF/D1/F1263.DBF", {{"KODSTR", 'C', 10, 0}}, {{Value("010")}});
  MakeForm("F1263.DBF", 1, {{Value("010"), Value(1.0)}});
  const struct {
    const char* name;
    int stopAfter;  // steps before the stop button is pressed (0: never)
    bool damaged;
    std::string said;
  } cases[] = {
      {"all sound", 0, false, "Нет поврежденных отчетов. Прверка окончена."},
      {"stopped at the first form", 1, false,
       "Проверка прервана пользователем: проверены не все отчеты.\rСреди проверенных поврежденных отчетов нет."},
      {"a damaged form", 0, true,
       "Повреждены следующие отчеты:\r\n------------------------------\r\nОрганизация: Второе\r\nОтчет: Баланс\r\n"},
  };
  // The cases share the tables and nothing repairs them between passes, so the case that damages a
  // form has to stay last.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.damaged) os::WriteFileSafe(ctx_.MARDB + "F1263.DBF", std::string("\x03garbage"));
    int asked = 0;
    // With stopAfter at 0 the && ends early, so nothing is counted and no stop is asked for. With
    // 1 the first query already answers yes, before any form can be called damaged.
    checks::SetStopRequestForTests([&] { return c.stopAfter > 0 && ++asked >= c.stopAfter; });
    ui_.clear();
    ui_.confirmAnswers = {true};
    checks::CheckAllKorrupt();
    // The hook holds references to this pass's counter and case, so it must be removed before they
    // go out of scope.
    checks::SetStopRequestForTests({});
    // The whole list is compared: a stopped search that also showed the clean text in a second box
    // would fail here.
    EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{c.said});
  }
}

// A list the search could not read stops it with the file named: an empty list is never a
// clean result.
TEST_F(FilesTest, TheSearchForDamagedFormsStopsOnAListItCannotRead) {
  ctx_.P_PRM_USER = 1;
  ctx_.IMOTH = "OTHE263.DBF";
  const std::string catalogue = ctx_.MARV + "WED/OTHE263.DBF", school = ctx_.MARV + "SCHOOL26.dbf";
  const struct {
    const char* name;
    bool damagedCatalogue, damagedSchool;
    std::string named;
  } cases[] = {
      {"institutions", false, true, school},
      {"catalogue", true, false, catalogue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both lists are written afresh on each pass, otherwise the institution list damaged by the
    // first case would also stop the second and the wrong file would be named.
    MakeDbf(catalogue, {{"KOD", 'N', 3, 0}, {"NAME", 'C', 40, 0}, {"FAIL", 'C', 12, 0}},
            {{Value(1.0), Value("Баланс"), Value("F1.DBF")}});
    MakeDbf(school, {{"KOD", 'N', 3, 0}, {"NAME", 'C', 40, 0}, {"INN_O", 'C', 12, 0}},
            {{Value(1.0), Value("Первое"), Value("")}});
    if (c.damagedCatalogue) os::WriteFileSafe(catalogue, std::string("\x03garbage"));
    if (c.damagedSchool) os::WriteFileSafe(school, std::string("\x03garbage"));
    ui_.clear();
    ui_.confirmAnswers = {true};
    checks::CheckAllKorrupt();
    const auto said = ui_.texts("message");
    // Fatal on purpose, because the checks below index the first message.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(c.named), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("Поиск поврежденных отчетов не выполнен."), std::string::npos) << said[0];
    EXPECT_EQ(said[0].find("Нет поврежденных отчетов"), std::string::npos) << said[0];
  }
}

TEST_F(FilesTest, ErrorCountIsCappedAndAnUnstoredCountNeverReadsZero) {
  ctx_.kodorg = 2;
  const std::string school = ctx_.MARV + "SCHOOL26.dbf";
  MakeDbf(school, {{"KOD", 'N', 3, 0}, {"NAME", 'C', 20, 0}, {"NUM_ERROR", 'N', 4, 0}},
          {{Value(1), Value("a"), Value(0)}, {Value(2), Value("b"), Value(0)}});
  os::MakeFolders(ctx_.MARV + "WED");
  MakeDbf(ctx_.MARV + "WED/OTHE263.DBF", {{"KOD", 'N', 3, 0}}, {});
  // NUM_ERROR is four digits wide, so 12345 cannot be stored; it is capped to 9999 and the write
  // still counts as done.
  EXPECT_TRUE(checks::WriteCurKolErrors(12345));
  EXPECT_EQ(checks::ReadCurKolErrors(), 9999);
  EXPECT_TRUE(checks::WriteCurKolErrors(0));
  EXPECT_EQ(checks::ReadCurKolErrors(), 0);
  {
    table::Workspace other;
    table::WorkArea& a = other.Use(school);
    // Record 2 is the row of institution 2, the one chosen in kodorg, so this lock blocks exactly
    // the record the count goes to.
    ASSERT_TRUE(a.RLock(2));
    EXPECT_FALSE(checks::WriteCurKolErrors(3));
    EXPECT_TRUE(ui_.anyTextContains("Число ошибок учреждения не записано"));
    // The refused write is remembered apart from the table: reading the stored 0 would pass an
    // unrecorded result off as a report without errors, so 99 is given instead.
    EXPECT_EQ(checks::ReadCurKolErrors(), 99);  // the file still holds 0
    other.CloseAll();
  }
  // A write that succeeds ends that state, and the stored number is read again.
  EXPECT_TRUE(checks::WriteCurKolErrors(4));
  EXPECT_EQ(checks::ReadCurKolErrors(), 4);
  // The table has no institution 9, and a count that cannot be found also reads as 99, not 0.
  ctx_.kodorg = 9;
  EXPECT_EQ(checks::ReadCurKolErrors(), 99);
}

// A reconciliation that could not run is told, in a box and the protocol, but is no numbered
// error: it does not hold the send.
TEST_F(FilesTest, MissingPairTableIsToldInABoxAndTheProtocolButNotNumbered) {
  checks::StartProtocol();
  // Called with 2 the reconciliation fails with the same -1 but leaves the protocol empty; called
  // with 1 it writes the reason there. The protocol is not restarted in between, so the lines
  // compared below belong to the second call alone.
  EXPECT_EQ(checks::SVER0910(2), -1);
  EXPECT_TRUE(checks::ProtocolLines().empty());
  const std::string why = "Сверка остатков на начало года не выполнена: нет таблицы пар SVER2526.DBF";
  std::vector<std::string> notDone;
  EXPECT_EQ(checks::SVER0910(1, {}, &notDone), -1);
  EXPECT_EQ(checks::ProtocolLines(), (std::vector<std::string>{why, std::string(60, '-')}));
  EXPECT_EQ(checks::ErrorNumber(), 0);
  EXPECT_EQ(notDone, std::vector<std::string>{why});
  EXPECT_TRUE(ui_.anyTextContains(why));
}

// In the first three periods a missing balance sheet (a new institution: no year-end balance
// of last year) skips the balance pass only: the forms pass runs, and the skipped pass is told
// but is no error.
TEST_F(FilesTest, ASkippedBalancePassIsToldNotCounted) {
  const table::Structure pairs{{"VKL", 'N', 1, 0},   {"NFORM1", 'N', 3, 0}, {"NFORM2", 'N', 3, 0},
                               {"NSTR1", 'N', 4, 0}, {"NSTR2", 'N', 4, 0}};
  MakeDbf(ctx_.MARV + "WED/SVER2526.DBF", pairs, {{Value(1), Value(1), Value(1), Value(1), Value(1)}});
  MakeForm("F1263.DBF", 8, {{Value("010"), Value(5.0)}});
  checks::StartProtocol();
  std::vector<std::string> notDone;
  // The result is 0 and not -1, because part of the work was done. Proverk2 relies on this
  // difference: with a text in notDone it writes "сверка выполнена не полностью" for 0 and "сверка
  // не выполнена" for -1.
  EXPECT_EQ(checks::SVER0910(1, {}, &notDone), 0);
  EXPECT_EQ(notDone, std::vector<std::string>{"Баланс не сверен: нет баланса за 4 квартал 2025"});
  EXPECT_EQ(checks::ErrorNumber(), 0);
  EXPECT_TRUE(ui_.anyTextContains("Баланс не сверен: нет баланса за 4 квартал 2025"));
}

// Unlike a sheet that does not exist, one that exists but cannot be read counts as an error, and
// the protocol must tell a file in use from a broken one.
TEST_F(FilesTest, AnUnreadableBalanceSheetIsCountedAndToldAsSuch) {
  const table::Structure pairs{{"VKL", 'N', 1, 0},   {"NFORM1", 'N', 3, 0}, {"NFORM2", 'N', 3, 0},
                               {"NSTR1", 'N', 4, 0}, {"NSTR2", 'N', 4, 0}};
  MakeDbf(ctx_.MARV + "WED/SVER2526.DBF", pairs, {{Value(1), Value(1), Value(1), Value(1), Value(1)}});
  // Both sheets carry the same 5, so the single error expected below comes from the unreadable
  // file and not from differing figures.
  const std::string last = MakeForm("F1254.DBF", 8, {{Value("010"), Value(0.0), Value(0.0), Value(0.0), Value(0.0), Value(5.0)}});
  MakeForm("F1263.DBF", 8, {{Value("010"), Value(5.0)}});
  auto protocol = [] {
    std::string t;
    for (const auto& l : checks::ProtocolLines()) t += l + "\n";
    return t;
  };
  {
    table::Workspace other;  // held exclusively at another workplace
    table::OpenOptions ex;
    ex.exclusive = true;
    other.Use(last, ex);
    checks::StartProtocol();
    EXPECT_EQ(checks::SVER0910(1), 1) << "its numbered entry is counted";
    other.CloseAll();
  }
  // The numbered entries and the returned count agree: one each.
  EXPECT_EQ(checks::ErrorNumber(), 1);
  EXPECT_NE(protocol().find("F1254.DBF занят (открыт на другом рабочем месте)"), std::string::npos) << protocol();
  EXPECT_EQ(protocol().find("нет баланса"), std::string::npos) << protocol();
  // The bytes can be read and cut only now that the other workspace has let go of the file. The
  // protocol is then restarted, so the busy text of the first run cannot satisfy or spoil the next
  // checks.
  auto bytes = *os::ReadFile(last);
  bytes.resize(bytes.size() - 20);
  os::WriteFileSafe(last, bytes);
  checks::StartProtocol();
  EXPECT_EQ(checks::SVER0910(1), 1);
  EXPECT_NE(protocol().find("F1254.DBF испорчен или поврежден"), std::string::npos) << protocol();
  EXPECT_EQ(protocol().find("нет баланса"), std::string::npos) << protocol();
}

TEST_F(FilesTest, CollectorsAreResetAndFilledAsTheEdgeCasesSay) {
  checks::DeclareCollectors();
  // A leftover from an earlier run. Without the reset it would be added to the new sums.
  vars_.Set("KWRP111", Value(5.0));
  ctx_.MEDIKI = 2;
  checks::OBNUVW710();
  EXPECT_EQ(vars_.GetNum("KWRP111"), 0.0);  // every family, whatever the institution type
  ctx_.MEDIKI = 1;
  const table::Structure s714{{"KODN", 'N', 5, 0}, {"TTN4", 'N', 6, 0}, {"TTN5", 'N', 3, 0}, {"N1", 'N', 15, 2},
                              {"N2", 'N', 15, 2},  {"N3", 'N', 15, 2},  {"N4", 'N', 15, 2}};
  // Worked sums: the first row gives 250 - 10 = 240 under 130 with suffix 4, the second 30 - 5 =
  // 25 under both 160 and 162, the third 100 - 40 = 60 under both 290 and 296. The rows whose TTN4
  // starts with 6 and with 5 both end in suffix 5.
  MakeDbf(ctx_.MARDB + "F714.DBF", s714,
          {{Value(100), Value(440110), Value(131), Value(0), Value(0), Value(10), Value(250)},
           {Value(100), Value(640110), Value(162), Value(5), Value(30), Value(0), Value(0)},
           {Value(500), Value(540120), Value(296), Value(100), Value(40), Value(0), Value(0)}});
  checks::ZABOR_710(forms::FormModel::Load(ctx_.MARDB + "F714.DBF"), "714");
  EXPECT_EQ(vars_.GetNum("RS1304"), 240);
  EXPECT_EQ(vars_.GetNum("RS1605"), 25);
  EXPECT_EQ(vars_.GetNum("RS1625"), 25);
  EXPECT_EQ(vars_.GetNum("RS2905"), 60);
  EXPECT_EQ(vars_.GetNum("RS2965"), 60);
  const table::Structure s724{{"KODN", 'N', 5, 0}, {"N1", 'N', 15, 2}, {"N2", 'N', 15, 2}, {"N4", 'N', 15, 2}};
  // N2 selects the KWR variable and N1 the KG one, where 262 feeds both KG262 and its group KG260.
  // The row with KODN 900 is left out, so KWR111 stays 0 despite its 500.
  MakeDbf(ctx_.MARDB + "F724.DBF", s724,
          {{Value(900), Value(211), Value(111), Value(500)}, {Value(901), Value(262), Value(244), Value(100)},
           {Value(10), Value(349), Value(242), Value(7)}});
  checks::ZABOR_724(forms::FormModel::Load(ctx_.MARDB + "F724.DBF"), "724");
  EXPECT_EQ(vars_.GetNum("KWR111"), 0);
  EXPECT_EQ(vars_.GetNum("KWR244"), 100);
  EXPECT_EQ(vars_.GetNum("KG260"), 100);
  EXPECT_EQ(vars_.GetNum("KG262"), 100);
  EXPECT_EQ(vars_.GetNum("KG340"), 7);
  EXPECT_EQ(vars_.GetNum("KG349"), 7);
  // A form without the fields a collector reads is a protocol line, not a crash.
  checks::StartProtocol();
  MakeDbf(ctx_.MARDB + "X.DBF", {{"KODN", 'N', 5, 0}}, {{Value(1)}});
  checks::ZABOR_737(forms::FormModel::Load(ctx_.MARDB + "X.DBF"), "737");
  ASSERT_FALSE(checks::ProtocolLines().empty());
  EXPECT_EQ(checks::ProtocolLines()[1], "В форме нет поля N2: суммы для связей между формами не собраны");
  // The absent field is told without a number, so it does not raise the error count.
  EXPECT_EQ(checks::ErrorNumber(), 0);
}

TEST_F(FilesTest, YearEnd2013ReconcilesWithTheNineMonthsByItsOwnPairTable) {
  ctx_.GODD = 2013;
  ctx_.nKvart = 4;
  const table::Structure pairs{{"VKL", 'N', 1, 0},   {"NFORM1", 'N', 3, 0}, {"NFORM2", 'N', 3, 0},
                               {"NSTR1", 'N', 4, 0}, {"NSTR2", 'N', 4, 0}};
  MakeDbf(ctx_.MARV + "WED/SVEG1213.DBF", pairs, {{Value(1), Value(1), Value(1), Value(1), Value(1)}});
  MakeDbf(ctx_.MARV + "WED/SVEM1313.DBF", pairs, {{Value(1), Value(1), Value(1), Value(2), Value(1)}});
  table::Structure bal{{"KODSTR", 'C', 5, 0}, {"NAME", 'C', 20, 0}};
  for (int i = 1; i <= 8; ++i) bal.push_back({"N" + std::to_string(i), 'N', 15, 2});
  // Fills only N1, N4 and N8 and leaves the other figures at 0.
  auto row = [](const char* code, double n1, double n4, double n8) {
    return Row{Value(code), Value("Основные средства"), Value(n1), Value(0), Value(0), Value(n4),
               Value(0),    Value(0),                   Value(0),  Value(n8)};
  };
  MakeDbf(ctx_.MARDB + "F1134.DBF", bal, {row("010", 100, 60, 0)});
  struct Case {
    int mediki;
    bool nineMonths;
    std::string firstLine;
  } cases[] = {
      {1, true, "1. Баланс строка 010   гр6      Основные средства   "},
      {2, true, ""},   // not a budget institution: the previous year's pair table
      {1, false, ""},  // no nine months' balance sheet: the same
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mediki);
    ctx_.MEDIKI = c.mediki;
    // Removes the sheet left by the first case, otherwise the last case would still find nine
    // months' figures.
    os::EraseFile(ctx_.MARDB + "F1133.DBF");
    // The nine months' opening columns hold the figures (its record 2 is paired with record 1).
    if (c.nineMonths) MakeDbf(ctx_.MARDB + "F1133.DBF", bal, {row("010", 1, 1, 1), row("010", 100, 50, 999)});
    checks::StartProtocol();
    ui_.clear();
    const int r = checks::SVER0910(1);
    const auto lines = checks::ProtocolLines();
    if (c.firstLine.empty()) {
      EXPECT_EQ(r, -1);  // SVEG1213 wants last year's year-end balance sheet, which is missing
      EXPECT_TRUE(ui_.anyTextContains("Нет баланса за 4 квартал 2012")) << ui_.texts("message").size();
      continue;
    }
    EXPECT_EQ(r, 1);
    ASSERT_GE(lines.size(), 5u);
    // The column is named by its place in the table: N4 comes after KODSTR and NAME, so it is the
    // sixth.
    EXPECT_EQ(lines[0], c.firstLine);
    EXPECT_EQ(lines[1], "остатки на начало 4 кв. 2013 не совпадают с остатками на начало 3 кв. 2013");
    EXPECT_EQ(lines[2], "начало  4кв.   2013      __________60.00");
    EXPECT_EQ(lines[3], "конец    3кв.   2013      __________50.00");
    EXPECT_EQ(lines[5], "БАЛАНС. Сверены остатки на начало 4 кв. 2013 с остатками на начало 3 кв. 2013");
  }

  // The run's stop asked for while the mismatch's box was up: no further box, the step says it
  // was stopped.
  ctx_.MEDIKI = 1;
  MakeDbf(ctx_.MARDB + "F1133.DBF", bal, {row("010", 1, 1, 1), row("010", 100, 50, 999)});
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop);
    checks::StartProtocol();
    ui_.clear();
    int asked = 0;
    // The comma expression counts each query and then answers with stop. The run that is not
    // stopped thus also proves that the hook is consulted, and the same mismatch gives 1 in one
    // pass and -3 in the other.
    EXPECT_EQ(checks::SVER0910(1, [&] { return ++asked, stop; }), stop ? -3 : 1);
    EXPECT_GT(asked, 0);
    EXPECT_EQ(ui_.anyTextContains("БАЛАНС. Сверены"), !stop);
  }
}

}  // namespace
}  // namespace tamrel::testing

namespace tamrel::testing {
namespace {

// No period, no institution, no consolidated report opened (mode 3 checks the consolidated
// report): the check says so alone and asks nothing.
TEST_F(FilesTest, TheGatesRefuseEveryModeBeforeTheQuestion) {
  const WorkContext kept = ctx_;
  for (int mode : {2299, 2217, 2216, 3}) {
    const struct {
      int nKvart;
      bool opened;
      const char* says;
    } cases[] = {{0, true, "Не выбран период отчета"},
                 {3, false, mode == 3 ? "Ошибка. Сначала откройте отчет." : "ОТЧЕТЫ: Не выбрано учреждение"}};
    // The period is tested before the institution, and both before the question, so the expected
    // box is the only one and no confirm is recorded.
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(k.says) + ", mode " + std::to_string(mode));
      // Starts from the kept context, so the zero quarter of the first case cannot hide the
      // refusal the second one expects.
      ctx_ = kept;
      ctx_.nKvart = k.nKvart;
      if (!k.opened) ctx_.MARDB.clear();
      ui_.clear();
      EXPECT_EQ(checks::Proverk2(mode, false), 0);
      EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{k.says});
      EXPECT_TRUE(ui_.texts("confirm").empty());
    }
  }
  ctx_ = kept;
}

// The check's mode stands in the working mode only while the check runs: a check refused or
// declined leaves the mode the caption names (the consolidated report stays consolidated).
TEST_F(FilesTest, CheckGivesTheWorkingModeBack) {
  // Proverk2 puts its own mode into CHE before its gates, so each early return has to undo that.
  // Crossing the working modes with the check modes makes a forgotten restore visible, as when
  // 2299 would replace 3.
  for (int working : {3, 1}) {
    for (int mode : {2299, 2217, 3}) {
      ctx_.CHE = working;
      ctx_.nKvart = 0;  // refused: no period
      checks::Proverk2(mode, false);
      EXPECT_EQ(ctx_.CHE, working) << mode;
      ctx_.nKvart = 3;
      // A no at the question returns before the missing forms are made or the institution's error
      // count is touched.
      ui_.confirmAnswers = {false};  // declined
      checks::Proverk2(mode, false);
      EXPECT_EQ(ctx_.CHE, working) << mode;
    }
  }
}

}  // namespace
}  // namespace tamrel::testing
