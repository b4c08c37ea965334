/*
 * Runs the opening, quiet opening, deletion and damage check of a report form against DBF files
 * that the fixture writes. A test keeps the default period or sets one with Period, writes a blank
 * or a form table, queues the answers to the confirmation dialogs and calls the function. The
 * outcome is read from the returned flag, the OTKR variable, the OTHET work area, the recorded
 * messages and the institution's error count. The upgrade passes are registered as recorders that
 * add their names to calls_, so a table keeps its rows and columns unless a test registers an
 * action that changes them. Period has to come before the tables are made, because the file name
 * and the period folder follow from the context it sets.
 */
#include "forms/formtable.h"

#include "forms/forms_fixture.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"

namespace tamrel {
namespace {

using testing::FormsTest;

// Goes with the forms judged outdated that still open: in the rule table it is paired with flag 1
// and OTKR 1. The \r characters belong to the compared text.
const char* const kDelete = "Бланк отчета не соответствует периоду.\r\rУдалите форму и введите заново !!";
// Goes with the forms that are refused: in the rule table it is paired with flag 0 and OTKR 2, and
// OTHET is not left open.
const char* const kVestran = "Бланк отчета не соответствует периоду.\r\rВыведите форму заново из программу ВЕСТРАН !!";

class OtkritTest : public FormsTest {
 protected:
  // The base fixture is set up first; the recorders are then registered by name, so a rule that
  // calls for an upgrade shows up in calls_ without touching the table.
  void SetUp() override {
    FormsTest::SetUp();
    for (const char* n : {"RAZNES714", "RAZNES712", "RAZNES24", "RAZNE24SV", "RAZNES769", "RAZNES425", "DOBDOB124_2",
                          "DOBDOB124_3", "DOBDOB164", "DOBDOB123", "Update769"})
      Record(n);
  }
  // Moves the context to another period and form kind. MakeSchool comes last because the
  // institution table carries the year in its file name, so it has to be made after GODD is set.
  void Period(int year, int q, int mediki, int group) {
    ctx_.GODD = year;
    ctx_.nKvart = q;
    ctx_.MEDIKI = mediki;
    ctx_.grupa = group;
    ctx_.IMA = "F1" + YearToStrYY(year) + std::to_string(q) + ".DBF";
    MakeSchool();
  }
  // OTKR is 1 when the form is open in OTHET. When it is not, OTKRIT leaves 2 and the quiet OT3
  // leaves 0, so the two failures must not be compared with one number.
  int Otkr() { return static_cast<int>(vars_.GetNum("OTKR")); }
};

// With the answer "yes" the blank's 5 rows become the form. Institution 2, the current one, goes
// from 5 errors to 99, while institution 1 keeps its 5, which shows that just one row of the
// institution table is written.
TEST_F(OtkritTest, MissingTableIsCreatedFromTheBlankAndMarksTheInstitutionUnchecked) {
  MakeBlank({"N1", "N2"}, 5);
  ui_.confirmAnswers = {true};
  EXPECT_EQ(OTKRIT(), 1);
  EXPECT_EQ(Otkr(), 1);
  ASSERT_EQ(ui_.texts("confirm").size(), 1u);
  EXPECT_EQ(ui_.texts("confirm")[0], "Нет данного отчета\r\rВзять чистый бланк для ввода данных?");
  EXPECT_EQ(ui_.titles("confirm")[0], "    ");
  EXPECT_TRUE(os::FileExists(TablePath()));
  EXPECT_EQ(testing::ReadDbf(TablePath()).size(), 5u);
  EXPECT_EQ(NumError(2), 99);
  EXPECT_EQ(NumError(1), 5);
  ASSERT_NE(ws_.Find("OTHET"), nullptr);
  EXPECT_EQ(ws_.Current(), ws_.Find("OTHET"));
  EXPECT_EQ(vars_.Get("wekva").str(), "20263/");
  EXPECT_TRUE(ui_.texts("message").empty());
}

// A declined blank leaves nothing behind: no file, no work area, and the error count stays at 5
// because no form was made that would need checking.
TEST_F(OtkritTest, DeclinedBlankCreatesNothing) {
  MakeBlank({"N1"}, 3);
  ui_.confirmAnswers = {false};
  EXPECT_EQ(OTKRIT(), 0);
  EXPECT_EQ(Otkr(), 2);
  EXPECT_FALSE(os::FileExists(TablePath()));
  EXPECT_EQ(NumError(2), 5);
  EXPECT_TRUE(ui_.texts("message").empty());
  EXPECT_EQ(ws_.Find("OTHET"), nullptr);
}

// A blank is a write into the institution: while the guard refuses, none is offered nor made.
TEST_F(OtkritTest, NoBlankIsOfferedWhileTheWriteGuardRefuses) {
  // The blank exists and the queued answer is "yes", so the refusal can come from the guard alone.
  // Its text is appended to the message, and the empty confirm list proves that the question was
  // not put at all.
  MakeBlank({"N1"}, 3);
  table::SetWriteGuard([](const std::string&) { return std::string("Операция «Прием отчетов» была прервана"); });
  ui_.confirmAnswers = {true};
  EXPECT_EQ(OTKRIT(), 0);
  // The guard is set through a free function and not through the fixture, so it is cleared
  // straight after the call; left in place it would refuse the writes of later tests.
  table::SetWriteGuard({});
  EXPECT_EQ(Otkr(), 2);
  EXPECT_TRUE(ui_.texts("confirm").empty());
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Нет данного отчета.\r\rОперация «Прием отчетов» была прервана"});
  EXPECT_FALSE(os::FileExists(TablePath()));
  EXPECT_EQ(NumError(2), 5);
  EXPECT_EQ(ws_.Find("OTHET"), nullptr);
}

// A form a refused run moved aside, the run settled by keeping every file as it was, and the
// form's own line of the set-aside record the damaged one: its figures lie in one of the run's
// old files, so no blank is offered where they are to go, and those files are named.
TEST_F(OtkritTest, NoBlankIsOfferedForAFormWhoseLineOfAKeptRecordIsDamaged) {
  MakeBlank({"N1"}, 3);
  // The record names forms relative to MARV, so that prefix is cut off the full path.
  const std::string rel = TablePath().substr(ctx_.MARV.size());
  const std::string kept = ctx_.MARV + "SWAPKEPT/";
  const std::string stage = kept + "RECEIVE-D1.20261001-120000.stage/";
  ASSERT_TRUE(os::MakeFolders(stage));
  // The item line is damaged on purpose: the form's name lacks its last four characters and
  // nothing follows it, so it cannot be matched to the form by an exact comparison.
  ASSERT_TRUE(os::WriteFileSafe(kept + "RECEIVE-D1.20261001-120000.record",
                                "TAMREL-SWAP 4\nkind\tПрием отчетов: учреждение 1\nstate\tplanned\nitem\t1\t" +
                                    rel.substr(0, rel.size() - 4) + "\n"));
  ASSERT_TRUE(os::WriteFileSafe(stage + "1.old", "the form's figures"));
  ui_.confirmAnswers = {true};
  EXPECT_EQ(OTKRIT(), 0);
  EXPECT_TRUE(ui_.texts("confirm").empty());
  ASSERT_EQ(ui_.texts("message").size(), 1u);
  const std::string said = ui_.texts("message")[0];
  EXPECT_NE(said.find("Ее строка в записи операции повреждена"), std::string::npos) << said;
  // The old file has to be named on a line of its own, hence the \r on both sides of the path.
  EXPECT_NE(said.find("\r" + stage + "1.old\r"), std::string::npos) << said;
  EXPECT_NE(said.find("Чистый бланк на ее место не берется"), std::string::npos) << said;
  EXPECT_FALSE(os::FileExists(TablePath()));
  // The old file still holds the figures, so refusing the blank must leave its content as it was.
  EXPECT_EQ(*os::ReadFile(stage + "1.old"), "the form's figures");
}

// No blank is made here, so "yes" and "no" must end alike. The messages are cleared on each turn,
// because the comparison expects exactly one.
TEST_F(OtkritTest, MissingBlankIsToldAfterEitherAnswer) {
  for (bool answer : {true, false}) {
    ui_.clear();
    ui_.confirmAnswers = {answer};
    EXPECT_EQ(OTKRIT(), 0);
    EXPECT_EQ(Otkr(), 2);
    EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Нет бланка данного отчета: 20263/F1.DBF"});
    EXPECT_EQ(ui_.titles("message")[0], "Внимание");
    EXPECT_FALSE(os::FileExists(TablePath()));
  }
}

// The blank has 130 rows, the count at which the 2019 rule for group 164 asks for DOBDOB164. The
// upgrade must run on a table made a moment ago as well, and the new form still ends with 99
// errors.
TEST_F(OtkritTest, NewTableGetsTheYearRulesLikeAnyOther) {
  Period(2019, 3, 2, 164);
  MakeBlank({"N1"}, 130);
  ui_.confirmAnswers = {true};
  EXPECT_EQ(OTKRIT(), 1);
  EXPECT_EQ(calls_, std::vector<std::string>{"DOBDOB164"});
  EXPECT_EQ(NumError(2), 99);
}

// year, period, kind, group, catalogue code, fields, rows -> flag, OTKR, message, upgrades
struct RuleCase {
  // Becomes the suffix of the test name, so it must be unique and consist of letters, digits and
  // underscores.
  const char* name;
  int year, q, mediki, group, n;
  std::vector<std::string> fields;
  int rows;
  // The returned flag and OTKR are separate results: 0 with 1 means that the form is open but the
  // flag is refused, as in y2018_18_q4_without_N5, and 0 with 2 that it was not opened.
  int flag, otkr;
  std::string message;  // "" none
  // Compared as a whole list, so an extra upgrade or another order fails the case.
  std::vector<std::string> upgrades;
};

class OtkritRules : public OtkritTest, public ::testing::WithParamInterface<RuleCase> {};

// Runs one row of the rule table on a form that already exists, so no confirmation may appear
// whatever the rule decides.
TEST_P(OtkritRules, ExistingTable) {
  const RuleCase& c = GetParam();
  Period(c.year, c.q, c.mediki, c.group);
  ctx_.N = c.n;
  MakeForm(TablePath(), c.fields, c.rows);
  EXPECT_EQ(OTKRIT(), c.flag);
  EXPECT_EQ(Otkr(), c.otkr);
  if (c.message.empty()) {
    // The streamed text is evaluated only when the check fails, and then the list has a first
    // element.
    EXPECT_TRUE(ui_.texts("message").empty()) << ui_.texts("message")[0];
  } else {
    ASSERT_EQ(ui_.texts("message").size(), 1u);
    EXPECT_EQ(ui_.texts("message")[0], c.message);
  }
  EXPECT_EQ(calls_, c.upgrades);
  // OTHET must be open exactly when OTKR is 1; a refused form may not leave its area behind.
  EXPECT_EQ(ws_.Find("OTHET") != nullptr, c.otkr == 1);
  EXPECT_TRUE(ui_.texts("confirm").empty());
}

const std::vector<std::string> kN6 = {"N1", "N2", "N3", "N4", "N5", "N6"};

// Several cases come in pairs on both sides of a row limit: 80 and 81 rows for 769 in 2015, 105
// and 106 for the balance, 129 and 130 for group 164, 180 and 181 for 723. When a limit moves,
// both cases of its pair have to move with it.
INSTANTIATE_TEST_SUITE_P(
    Years, OtkritRules,
    ::testing::Values(
        RuleCase{"y2015_769_short", 2015, 2, 1, 69, 13, kN6, 80, 1, 1, kDelete, {}},
        RuleCase{"y2015_769_ok", 2015, 2, 1, 69, 13, kN6, 81, 1, 1, "", {}},
        RuleCase{"y2015_balance_q4", 2015, 4, 1, 1, 1, {"N1"}, 105, 1, 1, kDelete, {}},
        RuleCase{"y2015_balance_q4_ok", 2015, 4, 1, 1, 1, {"N1"}, 106, 1, 1, "", {}},
        RuleCase{"y2015_kind2_39_no_rule", 2015, 2, 2, 39, 15, {"N1"}, 5, 1, 1, "", {}},
        RuleCase{"y2016_39_tiny_never_outdated", 2016, 2, 1, 39, 15, {"N1"}, 3, 1, 1, "", {}},
        RuleCase{"y2016_39_small", 2016, 2, 1, 39, 15, {"N1"}, 4, 1, 1, kDelete, {}},
        RuleCase{"y2017_769_without_K1", 2017, 2, 2, 69, 13, {"N1"}, 90, 1, 1, kDelete, {}},
        RuleCase{"y2017_124_q4_73", 2017, 4, 2, 124, 5, {"N1"}, 73, 1, 1, "", {"DOBDOB124_2"}},
        RuleCase{"y2017_124_q4_87", 2017, 4, 2, 124, 5, {"N1"}, 87, 1, 1, "", {"DOBDOB124_3"}},
        RuleCase{"y2018_714_without_TTN1", 2018, 4, 1, 714, 33, {"N1"}, 20, 0, 2, kVestran, {}},
        RuleCase{"y2018_714_with_TTN1", 2018, 4, 1, 714, 33, {"TTN1", "N1"}, 20, 1, 1, "", {"RAZNES714"}},
        RuleCase{"y2018_18_q4_without_N5", 2018, 4, 1, 18, 9, {"N1", "N4"}, 95, 0, 1, "", {}},
        RuleCase{"y2018_723_rebuilt", 2018, 4, 1, 723, 3, {"N1"}, 100, 1, 1, "", {"DOBDOB123"}},
        RuleCase{"y2018_724_codes", 2018, 3, 1, 724, 7, {"N1"}, 10, 1, 1, "", {"RAZNES24"}},
        RuleCase{"y2018_kind3_no_rule", 2018, 4, 3, 714, 33, {"N1"}, 20, 1, 1, "", {}},
        RuleCase{"y2019_164_130", 2019, 4, 2, 164, 5, {"N1"}, 130, 1, 1, "", {"DOBDOB164"}},
        RuleCase{"y2019_164_129", 2019, 4, 2, 164, 5, {"N1"}, 129, 1, 1, kDelete, {}},
        RuleCase{"y2019_769_q2_no_rule", 2019, 2, 1, 69, 13, {"N1"}, 10, 1, 1, "", {}},
        RuleCase{"y2019_769_q3_with_TTN1", 2019, 3, 1, 69, 13, {"TTN1", "N1"}, 10, 1, 1, "", {"RAZNES769"}},
        RuleCase{"y2019_769_q3_not_updated", 2019, 3, 1, 69, 13, {"N1"}, 10, 0, 2, kVestran, {"Update769"}},
        RuleCase{"y2020_723_180", 2020, 1, 1, 723, 3, {"N1"}, 180, 1, 1, kDelete, {}},
        RuleCase{"y2020_723_181", 2020, 1, 1, 723, 3, {"N1"}, 181, 1, 1, "", {}},
        RuleCase{"y2020_425", 2020, 4, 2, 425, 40, {"N1"}, 10, 1, 1, "", {"RAZNES425"}},
        RuleCase{"y2020_124_87", 2020, 2, 2, 124, 5, {"N1"}, 87, 1, 1, "", {"DOBDOB124_3"}},
        RuleCase{"y2021_714_no_rule", 2021, 4, 1, 714, 33, {"N1"}, 5, 0, 1, "", {}},
        RuleCase{"y2026_769_with_codes", 2026, 3, 1, 69, 13, {"TTN1", "TTN3", "TTN5", "N1"}, 5, 1, 1, "", {}},
        RuleCase{"y2026_769_without_codes", 2026, 3, 1, 69, 13, {"N1"}, 5, 0, 1, "", {}},
        RuleCase{"y2026_balance", 2026, 3, 1, 1, 1, {"N1"}, 2, 1, 1, "", {}},
        RuleCase{"y2006_q4_without_N8", 2006, 4, 1, 1, 1, {"N1"}, 5, 1, 1,
                 "Бланк отчета не соответствует периоду: 4 кв 2006", {}}),
    [](const ::testing::TestParamInfo<RuleCase>& c) { return std::string(c.param.name); });

// The period stands in the title, not in the text, and is built from quarter and year: 4 and 2019
// give "4кв. 2019г.".
TEST_F(OtkritTest, OutdatedTitleNamesThePeriod) {
  Period(2019, 4, 2, 164);
  MakeForm(TablePath(), {"N1"}, 100);
  OTKRIT();
  ASSERT_EQ(ui_.titles("message").size(), 1u);
  EXPECT_EQ(ui_.titles("message")[0], "Бланк отчета не соответствует периоду: 4кв. 2019г.");
}

// Here Update769 really adds the columns, so the opening goes on to RAZNES769 and succeeds. In
// y2019_769_q3_not_updated the recorder adds nothing, and the same step ends in a refusal.
TEST_F(OtkritTest, StructureUpdateThatAddsTheCodeColumnsLetsThe769TableOpen) {
  Period(2020, 1, 1, 39);
  MakeForm(TablePath(), {"N1"}, 4);
  RegisterAction("Update769", [this](const ActionArgs&) -> Value {
    calls_.push_back("Update769");
    // The area is closed before the file under it is replaced; OTKRIT then has to find the new
    // structure by itself.
    ws_.Close("OTHET");
    MakeForm(TablePath(), {"TTN1", "TTN2", "TTN3", "TTN4", "TTN5", "N1"}, 4);
    return Value();
  });
  EXPECT_EQ(OTKRIT(), 1);
  EXPECT_EQ(Otkr(), 1);
  EXPECT_EQ(calls_, (std::vector<std::string>{"Update769", "RAZNES769"}));
  ASSERT_NE(ws_.Find("OTHET"), nullptr);
  EXPECT_TRUE(ws_.Find("OTHET")->HasField("TTN1"));
  EXPECT_TRUE(ui_.texts("message").empty());
}

// The action appends 14 records, so 73 becomes 87, the count that calls for DOBDOB124_3. The row
// count must therefore be read again after the first upgrade.
TEST_F(OtkritTest, Kind2Group124Of73RowsGetsBothUpgradesFrom2018) {
  Period(2018, 4, 2, 124);
  MakeForm(TablePath(), {"N1"}, 73);
  RegisterAction("DOBDOB124_2", [this](const ActionArgs&) -> Value {
    calls_.push_back("DOBDOB124_2");
    auto* a = ws_.Find("OTHET");
    for (int i = 0; i < 14; ++i) a->AppendBlank();
    a->UnlockAll();
    return Value();
  });
  OTKRIT();
  EXPECT_EQ(calls_, (std::vector<std::string>{"DOBDOB124_2", "DOBDOB124_3"}));
}

// The pass needs the path of the period's blank as its argument, with year and quarter joined in
// the folder name: 2018 and 4 give 20184.
TEST_F(OtkritTest, RebuildGetsTheBlankPath) {
  Period(2018, 4, 2, 123);
  MakeForm(TablePath(), {"N1"}, 124);
  OTKRIT();
  ASSERT_EQ(calls_, std::vector<std::string>{"DOBDOB123"});
  EXPECT_EQ(lastArgs_["DOBDOB123"].at(0).str(), ctx_.MARV + "WED/20184/F1.DBF");
}

// The 93 records grow to 107. ReadDbf counts from 0, so rows[90] is record 91, whose formula spans
// records 92 to 107, and these are rows[91] to rows[106].
TEST_F(OtkritTest, Group737Of2017GetsTheAnalyticRows) {
  Period(2017, 4, 1, 737);
  MakeForm(TablePath(), {"N1"}, 93);
  EXPECT_EQ(OTKRIT(), 1);
  EXPECT_EQ(ws_.Find("OTHET")->RecNo(), 1);
  // The areas are closed before the file is read back by a second path.
  ws_.CloseAll();
  auto rows = testing::ReadDbf(TablePath());
  ASSERT_EQ(rows.size(), 107u);
  EXPECT_EQ(rows[90][3].str(), PadR("[[A92+A107]]", 80));
  EXPECT_EQ(rows[91][0].num(), 951);
  EXPECT_EQ(RTrim(rows[91][1].str()), "951");
  EXPECT_EQ(RTrim(rows[91][2].str()), "    из них по кодам аналитики: 111");
  EXPECT_EQ(rows[92][0].num(), 952);
  EXPECT_EQ(RTrim(rows[92][2].str()), Space(31) + "112");
  EXPECT_EQ(rows[106][0].num(), 969);
  EXPECT_EQ(RTrim(rows[106][2].str()), Space(31) + "853");
  EXPECT_EQ(rows[93][3].str(), Space(80));
}

// Covers the error count and then the three table states. A missing file passes CheckKorruptDB,
// while a table that is held open fails it although its state is Busy and not Damaged.
TEST_F(OtkritTest, ErrorCountAndDamagedFile) {
  WriteCurKolErrors(0);
  EXPECT_EQ(NumError(2), 0);
  ctx_.kodorg = 9;  // no such row: nothing changes
  WriteCurKolErrors(99);
  EXPECT_EQ(NumError(1), 5);

  EXPECT_TRUE(CheckKorruptDB(root_.File("none.dbf")));
  MakeForm(TablePath(), {"N1"}, 2);
  EXPECT_TRUE(CheckKorruptDB(TablePath()));
  EXPECT_EQ(ws_.Current(), nullptr);
  auto& held = ws_.Use(TablePath());
  EXPECT_FALSE(CheckKorruptDB(TablePath()));  // held open: not exclusive
  EXPECT_EQ(TableStateOf(TablePath()), TableState::Busy);
  // The check must give the caller's work area back as the current one.
  EXPECT_EQ(ws_.Current(), &held);
  ws_.CloseAll();
  {
    // Another workplace holds it exclusively: busy, not damaged.
    table::Workspace other;
    table::OpenOptions o;
    o.exclusive = true;
    other.Use(TablePath(), o);
    EXPECT_EQ(TableStateOf(TablePath()), TableState::Busy);
    EXPECT_EQ(TableStateText(TableState::Busy), "занята");
    other.CloseAll();
  }
  EXPECT_EQ(TableStateOf(TablePath()), TableState::Sound);
  // Truncated inside its records: damaged.
  auto bytes = *os::ReadFile(TablePath());
  // Five bytes less cuts the file short while its header still promises whole records.
  bytes.resize(bytes.size() - 5);
  os::WriteFileSafe(TablePath(), bytes);
  EXPECT_EQ(TableStateOf(TablePath()), TableState::Damaged);
  EXPECT_FALSE(CheckKorruptDB(TablePath()));
  os::WriteFileSafe(TablePath(), "garbage, not a table");
  EXPECT_EQ(TableStateOf(TablePath()), TableState::Damaged);
}

// 12345 is stored as 9999, the cap. Then another workspace locks record 2, so the write must
// return false and tell the user.
TEST_F(OtkritTest, ErrorCountIsCappedAndARefusedWriteIsTold) {
  Period(2017, 4, 1, 737);
  EXPECT_TRUE(WriteCurKolErrors(12345));
  EXPECT_EQ(NumError(2), 9999);
  {
    table::Workspace other;
    table::WorkArea& a = other.Use(ctx_.MARV + "SCHOOL" + YearToStrYY(ctx_.GODD) + ".dbf");
    ASSERT_TRUE(a.RLock(2));
    EXPECT_FALSE(WriteCurKolErrors(0));
    EXPECT_TRUE(ui_.anyTextContains("Число ошибок учреждения не записано"));
    // After a refused write the reader gives 99 and not the stored number; the successful write
    // further down brings the stored number back.
    EXPECT_EQ(ReadCurKolErrors(), 99);  // the file still holds 9999
    other.CloseAll();
  }
  EXPECT_TRUE(WriteCurKolErrors(0));
  EXPECT_EQ(NumError(2), 0);
  EXPECT_EQ(ReadCurKolErrors(), 0);
}

// A write that fails for another cause than a busy record is told with that cause.
TEST_F(OtkritTest, AFailedWriteOfTheErrorCountIsToldWithItsCause) {
  // The one-digit NUM_ERROR column cannot take 12, so the write fails with no lock involved, and
  // the message may not say that the record is busy. The areas are closed first because the
  // institution table is replaced.
  Period(2017, 4, 1, 737);
  ws_.CloseAll();
  testing::MakeDbf(ctx_.MARV + "SCHOOL" + YearToStrYY(ctx_.GODD) + ".dbf", {{"KOD", 'N', 3, 0}, {"NUM_ERROR", 'N', 1, 0}},
          {{Value(2), Value(0)}});
  EXPECT_FALSE(WriteCurKolErrors(12));
  EXPECT_TRUE(ui_.anyTextContains("Число ошибок учреждения не записано"));
  EXPECT_FALSE(ui_.anyTextContains("занята"));
  EXPECT_EQ(ReadCurKolErrors(), 99);
}

// OT3 with no argument or with true says nothing about a missing form, and false adds the
// organisation's name and a message. None of them offers a blank.
TEST_F(OtkritTest, QuietOpening) {
  ctx_.naorg = "МБОУ СОШ № 3";
  OT3();
  EXPECT_EQ(Otkr(), 0);
  OT3(true);
  EXPECT_TRUE(ui_.texts("message").empty());
  OT3(false);
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"МБОУ СОШ № 3\r\rНет данного отчета"});
  EXPECT_EQ(Otkr(), 0);

  MakeForm(TablePath(), {"N1"}, 2);
  OT3();
  EXPECT_EQ(Otkr(), 1);
  ASSERT_NE(ws_.Find("OTHET"), nullptr);
  EXPECT_EQ(ws_.Current(), ws_.Find("OTHET"));
  ws_.Close("OTHET");

  os::WriteFileSafe(TablePath(), "garbage, not a table");
  OT3(false);
  EXPECT_EQ(Otkr(), 0);
  EXPECT_EQ(ws_.Find("OTHET"), nullptr);
  // The list was not cleared after the missing-form message, so a count of one means that the
  // damaged file added no message.
  EXPECT_EQ(ui_.texts("message").size(), 1u);
}

// Both confirmations are needed. After "yes, no" the file and OTHET remain; after "yes, yes" the
// two areas on the file are closed, the file is gone and the error count is 99.
TEST_F(OtkritTest, DeleteFormAfterTwoConfirmations) {
  MakeForm(TablePath(), {"N1"}, 2);
  table::OpenOptions o;
  o.alias = "OTHET";
  ws_.Use(TablePath(), o);
  ws_.Use(TablePath());  // the entry dialog's own area, current

  ui_.confirmAnswers = {true, false};
  EXPECT_FALSE(DeleteForm(TablePath()));
  EXPECT_TRUE(os::FileExists(TablePath()));
  EXPECT_NE(ws_.Find("OTHET"), nullptr);
  ASSERT_EQ(ui_.texts("confirm").size(), 2u);
  EXPECT_EQ(ui_.texts("confirm")[0], "Удалить открытую форму?\rДанные будут потеряны.");
  EXPECT_EQ(ui_.texts("confirm")[1], "Вы действительно хотите удалить открытую форму?");
  EXPECT_EQ(ui_.titles("confirm")[1], "Подтверждение");

  ui_.clear();
  ui_.confirmAnswers = {true, true};
  EXPECT_TRUE(DeleteForm(TablePath()));
  EXPECT_FALSE(os::FileExists(TablePath()));
  EXPECT_EQ(ws_.Find("OTHET"), nullptr);
  EXPECT_EQ(ws_.Current(), nullptr);
  EXPECT_EQ(NumError(2), 99);
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Форма удалена."});

  // The next opening offers the blank again.
  ui_.clear();
  ui_.confirmAnswers = {false};
  OTKRIT();
  EXPECT_EQ(ui_.texts("confirm"), std::vector<std::string>{"Нет данного отчета\r\rВзять чистый бланк для ввода данных?"});
}

// A folder that holds another folder is passed instead of a file, so the erase fails. The error
// count must then stay at 5 and the message must tell of the failure.
TEST_F(OtkritTest, FailedEraseIsNotReportedAsSuccess) {
  ui_.confirmAnswers = {true, true};
  const std::string folder = root_.File("folder-not-file/");
  os::MakeFolders(folder + "inner");
  EXPECT_FALSE(DeleteForm(os::WithoutSeparator(folder)));
  EXPECT_EQ(NumError(2), 5);
  ASSERT_EQ(ui_.texts("message").size(), 1u);
  EXPECT_NE(ui_.texts("message")[0].find("Форма не удалена"), std::string::npos);
}

}  // namespace
}  // namespace tamrel
