#include "update/update.h"
#include "update/download.h"

#include <gtest/gtest.h>

#include <fstream>

#include "catalog/temporaries.h"
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <iostream>
#include <functional>

#include "platform/gui/events.h"
#include "platform/gui/ui_port.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "platform/os/file.h"
#include "platform/os/process.h"
#include "platform/os/swap.h"
#include "platform/os/swap_progress.h"
#include "platform/os/testing.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "catalog/paths.h"
#include "catalog/school.h"
#include "forms/properties.h"
#include "platform/xbase/testing.h"
#include "ui/runprogress.h"
#include "support/dbf_fixture.h"
#include "support/kill_points.h"
#include "ui/testing.h"
#include "update/testing.h"
#include "platform/os/hang_guard.h"

namespace tamrel::update {
namespace {

using testing::Row;

std::string Bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::EnsureApplication();
    SetContextForTests(&ctx_);
    ctx_.MARV = root_.path() + "/";
    ctx_.GODD = 2026;
    ctx_.nKvart = 3;
    previousUi_ = gui::SetUi(&ui_);
  }
  void TearDown() override {
    SetRebuildFailureAfterRowsForTests(-1);
    table::Areas().CloseAll();
    gui::SetUi(previousUi_);
    SetContextForTests(nullptr);
  }
  // An institutions table of an old version: no load marks, a short NAME, a numeric GLAVA, none
  // of the later columns; the second row marked deleted.
  // The rebuild's temporaries left beside the table (its marked ones, and the name earlier
  // versions used), by name; empty when none.
  std::string RebuildLeftovers(const std::string& path) {
    std::string left;
    for (const std::string& name : os::FolderEntryNames(os::FolderOf(path)))
      if (os::UpperAscii(TargetOfMarkedTemporary(name)) == os::UpperAscii(os::FileNameOf(path)) ||
          os::UpperAscii(name) == os::UpperAscii(os::StemOf(os::FileNameOf(path))) + "_TEMP.DBF")
        left += name + " ";
    return left;
  }
  std::string OldSchool() {
    const std::string path = root_.File("SCHOOL26.dbf");
    testing::MakeDbfDeleted(path,
                            {{"KOD", 'N', 3, 0}, {"NAME", 'C', 40, 0}, {"KPP", 'C', 9, 0}, {"GLAVA", 'N', 3, 0}},
                            {{Value(1.0), Value("МБОУ СОШ № 1"), Value("990101001"), Value(75.0)},
                             {Value(2.0), Value("удалена"), Value(""), Value(0.0)},
                             {Value(3.0), Value("Гимназия № 5"), Value("990101003"), Value(75.0)}},
                            {false, true, false});
    return path;
  }
  // Python with dbfread; empty when the script passed.
  std::string Python(const std::string& script) {
    const std::string file = root_.File("check.py");
    const std::string said = root_.File("check.err");
    // The failed assertion reaches the test's output.
    std::ofstream(file) << "import sys\nsys.stderr = open('" << said << "', 'w')\n" << script;
    const os::ProcessResult r = os::RunProgram("/usr/bin/python3", {file}, root_.path(), os::HangGuardMs());
    return r.started && !r.timedOut && r.exitCode == 0
               ? ""
               : "python exit " + std::to_string(r.exitCode) + " " + r.error + " " + os::ReadFile(said).value_or("");
  }

  testing::TempRoot root_;
  WorkContext ctx_;
  gui::ScriptedUi ui_;
  gui::UiPort* previousUi_ = nullptr;
};

// The installer records the update it put in place in the statistics table; without that table
// it says so and makes none.
TEST_F(UpdateTest, RecordingAnUpdateWithoutTheStatisticsTableSaysSoAndMakesNone) {
  const std::string path = GetDirStatOB();
  SetParamLastOB("O0000007.ZIP");
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Не найден файл статистики обновлений: \r" + path});
  EXPECT_FALSE(os::FileExists(path));
}

TEST_F(UpdateTest, OldInstitutionsTableGainsEveryColumnInOneRebuild) {
  const std::string path = OldSchool();
  EXPECT_TRUE(UpdateSchool());
  EXPECT_EQ(RebuildLeftovers(path), "");
  EXPECT_EQ(Python("from dbfread import DBF\n"
                   "t = DBF('" + path + "', encoding='cp866')\n"
                   "f = {x.name: (x.type, x.length) for x in t.fields}\n"
                   "want = {'KPP': 9, 'LOAD_K1': 2, 'LOAD_K2': 2, 'LOAD_K3': 2, 'LOAD_K4': 2, 'NUM_ERROR': 4,\n"
                   "        'RYKORG_P': 50, 'GLABUX_P': 50, 'NAME': 60, 'POLNNAME': 250, 'OKTMO': 11, 'REENUM': 21,\n"
                   "        'GLAVA': 3, 'RAZDEL1': 4, 'RAZDEL2': 4, 'RAZDEL3': 4, 'RAZDEL4': 4}\n"
                   "for k, n in want.items(): assert f[k][1] >= n, (k, f.get(k))\n"
                   "assert f['GLAVA'][0] == 'N'\n"  // a column of another type keeps it
                   "rows = list(t)\n"
                   "assert [r['KOD'] for r in rows] == [1, 3], rows\n"
                   "assert rows[1]['NAME'] == 'Гимназия № 5' and rows[1]['KPP'] == '990101003', rows\n"
                   "assert rows[0]['LOAD_K4'] in (0, None) and rows[0]['GLAVA'] == 75, rows\n"),
            "");
  // The chapter of the first row, taken while the test of GLAVA ran.
  EXPECT_EQ(ctx_.GLAVVA, "75");
  // Up to date: nothing is written again.
  const std::string before = Bytes(path);
  ctx_.GLAVVA = "001";
  EXPECT_TRUE(UpdateSchool());
  EXPECT_EQ(Bytes(path), before);
  EXPECT_EQ(ctx_.GLAVVA, "001");
  EXPECT_TRUE(ui_.texts("message").empty());

  // LOAD_K4 stands for the four load marks: with it present the others are not added.
  testing::MakeDbf(path, {{"KOD", 'N', 3, 0}, {"LOAD_K4", 'N', 2, 0}}, {{Value(1.0), Value(1.0)}});
  EXPECT_TRUE(UpdateSchool());
  EXPECT_TRUE(CheckLastDB(path, "KPP", 9));
  EXPECT_FALSE(CheckLastDB(path, "LOAD_K1"));
}

// Codes are record numbers and name the institutions' folders: a rebuild keeps every record,
// deleted ones with their mark, where it stood. Read back from the raw file.
TEST_F(UpdateTest, InstitutionsTableRebuildKeepsEveryRecordAndCode) {
  const std::string path = root_.File("SCHOOL26.dbf");
  std::vector<Row> rows;
  for (int k = 1; k <= 7; ++k)
    rows.push_back({Value(static_cast<double>(k)), Value("Учреждение " + std::to_string(k)), Value("99010100" + std::to_string(k))});
  testing::MakeDbfDeleted(path, {{"KOD", 'N', 3, 0}, {"NAME", 'C', 60, 0}, {"KPP", 'C', 9, 0}}, rows,
                          {false, false, true, false, false, false, false});
  EXPECT_TRUE(UpdateSchool());
  EXPECT_EQ(Python("import struct\n"
                   "b = open('" + path + "', 'rb').read()\n"
                   "n, hl, rl = struct.unpack('<IHH', b[4:12])\n"
                   "fields = []\n"
                   "o, at = 32, 1\n"
                   "while b[o] != 0x0D:\n"
                   "    name = b[o:o+11].split(b'\\0')[0].decode(); ln = b[o+16]\n"
                   "    fields.append((name, at, ln)); at += ln; o += 32\n"
                   "f = {x[0]: x for x in fields}\n"
                   "for k in ('OKTMO', 'REENUM', 'LOAD_K1', 'LOAD_K2', 'LOAD_K3', 'LOAD_K4'): assert k in f, fields\n"
                   "assert n == 7, n\n"
                   "for i in range(n):\n"
                   "    r = b[hl + i*rl: hl + (i+1)*rl]\n"
                   "    _, a, ln = f['KOD']\n"
                   "    assert int(r[a:a+ln]) == i + 1, (i, r)\n"
                   "    _, a, ln = f['NAME']\n"
                   "    assert r[a:a+ln].decode('cp866').strip() == 'Учреждение %d' % (i + 1), (i, r)\n"
                   "    assert r[0:1] == (b'*' if i == 2 else b' '), (i, r[0:1])\n"),
            "");
  // The next institution takes the code after the last record, not an existing one's.
  table::Areas().CloseAll();
  table::WorkArea& a = table::Areas().Use(path);
  EXPECT_EQ(GetNewKodSchool(a), 8);
  table::Areas().CloseAll();
}

// A user's file under the name the rebuild once used ("<table>_TEMP.DBF", in any letter case)
// is not the rebuild's: it stays byte for byte, and the rebuild goes through its marked name.
TEST_F(UpdateTest, ARebuildKeepsAUsersFileUnderItsOldTemporaryName) {
  const std::string path = OldSchool();
  const std::string mine = root_.File("SCHOOL26_TEMP.DBF"), other = root_.File("school26_temp.dbf");
  std::ofstream(mine, std::ios::binary) << "my own copy of the table";
  std::ofstream(other, std::ios::binary) << "another of mine";
  EXPECT_TRUE(UpdateSchool());
  const auto exact = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(exact(mine), "my own copy of the table");
  EXPECT_EQ(exact(other), "another of mine");
  EXPECT_TRUE(testing::ReadDbf(path).size() > 0);
  for (const std::string& name : os::FolderEntryNames(root_.path()))
    EXPECT_EQ(TargetOfMarkedTemporary(name), "") << name;
}

TEST_F(UpdateTest, FailedOrRefusedRebuildLeavesTheTableByteForByte) {
  const std::string path = OldSchool();
  const std::string before = Bytes(path);
  SetRebuildFailureAfterRowsForTests(1);
  EXPECT_TRUE(UpdateSchool());
  EXPECT_EQ(Bytes(path), before);
  EXPECT_EQ(RebuildLeftovers(path), "");
  ASSERT_EQ(ui_.texts("message").size(), 1u);
  EXPECT_NE(ui_.texts("message")[0].find("Таблица оставлена без изменений."), std::string::npos);

  SetRebuildFailureAfterRowsForTests(-1);
  ui_.clear();
  table::OpenOptions other;
  other.exclusive = true;
  other.alias = "ELSEWHERE";
  table::Areas().Use(path, other);
  EXPECT_FALSE(UpdateDBField(path, "OKTMO", 11, "C", 0));
  table::Areas().CloseAll();
  EXPECT_EQ(Bytes(path), before);
  ASSERT_EQ(ui_.texts("message").size(), 1u);
  EXPECT_NE(ui_.texts("message")[0].find("открыта на другом рабочем месте"), std::string::npos);

  // A missing table: nothing to do.
  EXPECT_TRUE(CheckLastDB(root_.File("none.dbf"), "KPP", 9));
  EXPECT_FALSE(UpdateDBField(root_.File("none.dbf"), "KPP", 9));
}

TEST_F(UpdateTest, Form769WithoutCodeColumnsKeepsFormulasAndFigures) {
  ctx_.MARDB = root_.path() + "/DBF/D1/";
  ctx_.IMA = "F69263.DBF";
  const std::string path = root_.File("DBF/D1/F69263.DBF");
  testing::MakeDbfDeleted(path,
                          {{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 150, 0}, {"FORMULA", 'C', 250, 0},
                           {"KODPOKAZ", 'N', 12, 0}, {"N1", 'N', 15, 2}, {"N13", 'N', 15, 2}, {"K1", 'C', 20, 0},
                           {"KGLAVA", 'C', 3, 0}},
                          {{Value(10.0), Value("010"), Value("Итого"), Value("[[A2+A4]]"), Value(0.0), Value(300.0)},
                           {Value(20.0), Value("020"), Value("075 07020000000000 611 230120560"), Value(""),
                            Value(302060000.0), Value(100.0), Value(5.0), Value("k1"), Value("075")},
                           {Value(25.0), Value("025"), Value("gone"), Value(""), Value(0.0), Value(1.0)},
                           {Value(30.0), Value("030"), Value("07507020000000000611230120560"), Value(""),
                            Value(302060000.0), Value(200.0)}},
                          {false, false, true, false});
  table::OpenOptions o;
  o.alias = "OTHET";
  table::Areas().Use(path, o);  // the editor has it open
  EXPECT_TRUE(Update769());
  EXPECT_FALSE(table::Areas().Find("OTHET"));
  EXPECT_EQ(ui_.texts("info").size(), 2u);
  EXPECT_EQ(Python("from dbfread import DBF\n"
                   "t = DBF('" + path + "', encoding='cp866')\n"
                   "names = [f.name for f in t.fields]\n"
                   "assert names[-5:] == ['TTN1', 'TTN2', 'TTN3', 'TTN4', 'TTN5'], names\n"
                   "rows = list(t)\n"
                   "assert [r['KODN'] for r in rows] == [101, 102, 103], rows\n"
                   "assert [r['KODSTR'] for r in rows] == ['   101', '   102', '   103'], rows\n"
                   "assert rows[0]['FORMULA'] == '[[A2+A4]]', rows\n"
                   "assert [r['N1'] for r in rows] == [300, 100, 200], rows\n"
                   "assert rows[1]['N13'] == 5 and rows[1]['K1'] == 'k1' and rows[1]['KGLAVA'] == '075', rows\n"
                   "want = '075 07020000000000 611 230120560'\n"
                   "assert rows[1]['NAME'] == want and rows[2]['NAME'] == want, rows\n"
                   "assert rows[0]['NAME'] == 'Итого', rows\n"),
            "");
}

// An earlier year (the carry is refused from 2018): a blank that gained line 015.
class CarryTest : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    ctx_.GODD = 2017;
    ctx_.nKvart = 1;
    ctx_.MARDB = root_.path() + "/DBF/D1/";
    const table::Structure form = {{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"N1", 'N', 15, 2}, {"N2", 'N', 15, 2}};
    testing::MakeDbf(root_.File("WED/OTHE171.DBF"), {{"FAIL", 'C', 12, 0}, {"GRUPPA", 'N', 4, 0}},
                     {{Value("F1.DBF"), Value(1.0)}, {Value("F2.DBF"), Value(2.0)}});
    testing::MakeDbf(root_.File("WED/20171/F1.DBF"), form,
                     {{Value(10.0), Value("010")}, {Value(15.0), Value("015"), Value(9.0)}, {Value(20.0), Value("020")},
                      {Value(30.0), Value("030")}});
    testing::MakeDbf(root_.File("DBF/D1/F1171.DBF"), {{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"N1", 'N', 15, 2}},
                     {{Value(10.0), Value("010"), Value(1.0)}, {Value(20.0), Value("020"), Value(2.0)},
                      {Value(30.0), Value("030"), Value(3.0)}, {Value(40.0), Value("040"), Value(4.0)}});
  }
};

TEST_F(CarryTest, EveryFigureGoesToItsOwnLineCode) {
  Memvars().Set("ISTOLB", Value(8.0));
  ui_.confirmAnswers = {true};
  Update_Cur(ctx_.MARDB, "МБОУ СОШ № 1");
  const auto rows = testing::ReadDbf(root_.File("DBF/D1/F1171.DBF"));
  ASSERT_EQ(rows.size(), 4u);
  std::vector<std::pair<std::string, double>> got;
  for (const Row& r : rows) got.push_back({AllTrim(r[1].str()), r[2].num()});
  EXPECT_EQ(got, (std::vector<std::pair<std::string, double>>{{"010", 1}, {"015", 9}, {"020", 2}, {"030", 3}}));
  // The question names the figure before anything is written; the end lists it again.
  ASSERT_EQ(ui_.texts("confirm").size(), 1u);
  EXPECT_NE(ui_.texts("confirm")[0].find("F1: строка 040, графа N1 — 4.00"), std::string::npos) << ui_.texts("confirm")[0];
  EXPECT_EQ(ui_.texts("message"),
            (std::vector<std::string>{"Обновление завершено!\r\rНе перенесены данные, для которых нет места в текущих "
                                      "бланках, всего 1:\rF1: строка 040, графа N1 — 4.00"}));
  EXPECT_EQ(Memvars().Get("ISTOLB").num(), 8);
  EXPECT_EQ(os::ListFolder(ctx_.MARDB, "*").size(), 1u);  // no temporary table left
}

// A form held at another workplace carries nothing: no line is said to be left out of a carry
// that did not happen, and the run is not said to be finished.
TEST_F(CarryTest, AFormHeldElsewhereCarriesNothingAndSaysSo) {
  const table::Structure form = {{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"N1", 'N', 15, 2}};
  testing::MakeDbf(root_.File("WED/20171/F2.DBF"), form, {{Value(10.0), Value("010")}});
  testing::MakeDbf(root_.File("DBF/D1/F2171.DBF"), form, {{Value(10.0), Value("010"), Value(1.0)}});
  const auto before = *os::ReadFile(root_.File("DBF/D1/F1171.DBF"));
  table::Workspace other;
  table::OpenOptions o;
  o.exclusive = true;
  other.Use(root_.File("DBF/D1/F2171.DBF"), o);
  ui_.confirmAnswers = {true};
  Update_Cur(ctx_.MARDB, "МБОУ СОШ № 1");
  other.CloseAll();
  EXPECT_EQ(*os::ReadFile(root_.File("DBF/D1/F1171.DBF")), before);
  EXPECT_EQ(ui_.texts("message"),
            std::vector<std::string>{"Открыты на другом рабочем месте: F2171.DBF\rФормы учреждения оставлены без изменений."});
}

TEST_F(CarryTest, RefusalsSayWhy) {
  const std::string before = Bytes(root_.File("DBF/D1/F1171.DBF"));
  ctx_.GODD = 2018;
  Update_Cur(ctx_.MARDB, "x");
  ctx_.GODD = 2017;
  const std::string chosen = ctx_.MARDB;
  ctx_.MARDB = " ";
  Update_Cur(ctx_.MARDB, "x");
  ctx_.MARDB = chosen;
  std::filesystem::remove(root_.File("WED/OTHE171.DBF"));
  ui_.confirmAnswers = {true};
  Update_Cur(ctx_.MARDB, "x");
  EXPECT_EQ(ui_.texts("message"), (std::vector<std::string>{"Пользователю на разрешена данная операция!",
                                                             "Учреждение не выбрано.",
                                                             "Не найден справочник отчетов " + root_.File("WED/OTHE171.DBF") +
                                                                 "\rОбновление не выполнено."}));
  // Without the catalogue there is no plan to show: no question.
  EXPECT_TRUE(ui_.texts("confirm").empty());
  EXPECT_EQ(Bytes(root_.File("DBF/D1/F1171.DBF")), before);
}

// Blanks that have no place for some of the old figures (fewer value columns, fewer lines) and a
// 0503769 blank without the institution's account lines; one institution of 2017.
class CarryPlaceTest : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    ctx_.GODD = 2017;
    ctx_.nKvart = 1;
    ctx_.MARDB = InstitutionFolder(1);
    testing::MakeDbf(root_.File("SCHOOL17.dbf"), {{"KOD", 'N', 3, 0}, {"NAME", 'C', 60, 0}},
                     {{Value(1.0), Value("Первое")}});
    testing::MakeDbf(root_.File("WED/OTHE171.DBF"), {{"KOD", 'N', 3, 0}, {"FAIL", 'C', 12, 0}, {"GRUPPA", 'N', 4, 0}},
                     {{Value(2.0), Value("F2.DBF"), Value(2.0)}, {Value(15.0), Value("F39.DBF"), Value(39.0)}});
    // F2: the blank has N1, N2 and lines 010, 020; the form N1 to N4 and a line 030 besides.
    testing::MakeDbf(root_.File("WED/20171/F2.DBF"), {{"KODSTR", 'C', 10, 0}, {"N1", 'N', 15, 2}, {"N2", 'N', 15, 2}},
                     {{Value("010")}, {Value("020")}});
    testing::MakeDbf(root_.File("DBF/D1/F2171.DBF"),
                     {{"KODSTR", 'C', 10, 0}, {"N1", 'N', 15, 2}, {"N2", 'N', 15, 2}, {"N3", 'N', 15, 2}, {"N4", 'N', 15, 2}},
                     {{Value("010"), Value(1.0), Value(2.0), Value(1500000.0), Value(0.0)},
                      {Value("020"), Value(3.0), Value(0.0), Value(2080000.0), Value(4.5)},
                      {Value("030"), Value(0.0), Value(6.0), Value(0.0), Value(0.0)}});
    // F39: the blank's account and total lines; the form has two account lines of its own below 900.
    const table::Structure f39 = {{"KODSTR", 'C', 10, 0}, {"NAME", 'C', 32, 0}, {"KODPOKAZ", 'N', 12, 0},
                                  {"K1", 'N', 8, 0},      {"N1", 'N', 15, 2},   {"N4", 'N', 15, 2}};
    // (N1 and N4 only: a run of value columns of one, so N4 is no value column here.)
    const std::vector<Row> blank = {{Value("401"), Value("401"), Value(0.0), Value(40100000.0)},
                                    {Value("40140"), Value("40140"), Value(0.0), Value(40140.0)},
                                    {Value("40160"), Value("40160"), Value(0.0), Value(40160.0)},
                                    {Value("900"), Value("Итого"), Value(0.0), Value(88000000.0)}};
    testing::MakeDbf(root_.File("WED/20171/F39.DBF"), f39, blank);
    std::vector<Row> form = blank;
    form[0].push_back(Value(35.0));
    form[1].push_back(Value(30.0));
    form[2].push_back(Value(5.0));
    form[3].push_back(Value(35.0));
    form.push_back({Value("40140152"), Value("075 00000000000000 000 540140152"), Value(540140152.0), Value(0.0),
                    Value(30.0), Value(225.0)});
    form.push_back({Value("40160000"), Value("075 00000000000000 000 540160000"), Value(540160000.0), Value(0.0),
                    Value(5.0)});
    testing::MakeDbf(root_.File("DBF/D1/F39171.DBF"), f39, form);
  }
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_.path()))
      if (e.is_regular_file() && e.path().filename().string().find(".SWAPLCK") == std::string::npos)
        out[e.path().string()] = Bytes(e.path().string());
    return out;
  }
  // KODSTR and N1 of each record of the institution's F39.
  std::vector<std::pair<std::string, double>> Lines39() {
    std::vector<std::pair<std::string, double>> got;
    for (const Row& r : testing::ReadDbf(root_.File("DBF/D1/F39171.DBF"))) got.push_back({AllTrim(r[0].str()), r[4].num()});
    return got;
  }
};

const std::vector<std::string> kLost = {"F2: строка 010, графа N3 — 1500000.00", "F2: строка 020, графа N3 — 2080000.00",
                                        "F2: строка 020, графа N4 — 4.50", "F2: строка 030, графа N2 — 6.00"};

// Every figure the blanks have no place for is named in the question, before anything is written;
// "No" leaves every file as it was; "Yes" carries and the closing message names them again.
TEST_F(CarryPlaceTest, EveryFigureWithoutAPlaceIsNamedBeforeTheUserAnswers) {
  struct Case {
    const char* what;
    bool yes;
  };
  for (const Case& c : {Case{"no", false}, Case{"yes", true}}) {
    SCOPED_TRACE(c.what);
    ui_.clear();
    const auto before = Files();
    ui_.confirmAnswers = {c.yes};
    Update_Cur(ctx_.MARDB, "Первое");
    ASSERT_EQ(ui_.texts("confirm").size(), 1u);
    const std::string asked = ui_.texts("confirm")[0];
    EXPECT_EQ(asked.rfind("Обновить выбранное учреждение?\r\rПервое\r" + ctx_.MARDB, 0), 0u) << asked;
    std::string list;
    for (const std::string& l : kLost) list += "\r" + l;
    EXPECT_NE(asked.find("всего 4:" + list), std::string::npos) << asked;
    EXPECT_NE(asked.find("будут добавлены в формы:\rF39: 40140152\rF39: 40160000"), std::string::npos) << asked;
    if (!c.yes) {
      EXPECT_EQ(Files(), before);
      EXPECT_TRUE(ui_.texts("message").empty());
      continue;
    }
    EXPECT_EQ(ui_.texts("message"),
              std::vector<std::string>{"Обновление завершено!\r\rНе перенесены данные, для которых нет места в текущих "
                                       "бланках, всего 4:" + list + "\rДобавлены строки счетов, которых нет в бланках:"
                                       "\rF39: 40140152\rF39: 40160000"});
    const auto f2 = testing::ReadDbf(root_.File("DBF/D1/F2171.DBF"));
    ASSERT_EQ(f2.size(), 2u);
    EXPECT_EQ((std::vector<double>{f2[0][1].num(), f2[0][2].num(), f2[1][1].num(), f2[1][2].num()}),
              (std::vector<double>{1, 2, 3, 0}));
  }
  // The account lines follow their account's line, as the form editor adds one, with their codes.
  EXPECT_EQ(Lines39(), (std::vector<std::pair<std::string, double>>{
                           {"401", 35}, {"40140", 30}, {"40140152", 30}, {"40160", 5}, {"40160000", 5}, {"900", 35}}));
  const auto f39 = testing::ReadDbf(root_.File("DBF/D1/F39171.DBF"));
  EXPECT_EQ(f39[2][1].str(), "075 00000000000000 000 540140152");
  EXPECT_EQ(f39[2][2].num(), 540140152);
}

// A period formula that reads the form's lines by record number keeps them where they are: the
// account lines go after the form's last line (where the form had them), none is dropped.
TEST_F(CarryPlaceTest, AccountLinesGoLastWhenPeriodFormulasReadTheLinesBelow) {
  testing::MakeDbf(root_.File("WED/FORM171.DBF"), {{"IDEN", 'C', 20, 0}, {"KOD_OTH", 'N', 3, 0}, {"FOR_V", 'C', 40, 0}},
                   {{Value("A4"), Value(15.0), Value("A1")}});
  ui_.confirmAnswers = {true};
  Update_Cur(ctx_.MARDB, "Первое");
  EXPECT_EQ(Lines39(), (std::vector<std::pair<std::string, double>>{
                           {"401", 35}, {"40140", 30}, {"40160", 5}, {"900", 35}, {"40140152", 30}, {"40160000", 5}}));
}

// While the question is up the old forms are held; Update_All names every institution's figures
// in its one question and carries an institution only as it was shown.
class AnsweringUi : public gui::ScriptedUi {
 public:
  std::function<void()> whileAsked;
  bool Confirm(const std::string& text, const std::string& title, gui::ConfirmButtons buttons, bool defaultYes,
               gui::MsgIcon icon) override {
    if (whileAsked) whileAsked();
    return ScriptedUi::Confirm(text, title, buttons, defaultYes, icon);
  }
};

TEST_F(CarryPlaceTest, TheOldFormsAreHeldWhileAskedAndUpdateAllCarriesOnlyWhatItShowed) {
  AnsweringUi ui;
  gui::SetUi(&ui);
  bool held = false;
  ui.whileAsked = [&] {
    table::Workspace other;
    table::OpenOptions o;
    o.exclusive = true;
    try {
      other.Use(root_.File("DBF/D1/F2171.DBF"), o);
    } catch (const table::TableError&) {
      held = true;
    }
  };
  ui.confirmAnswers = {false};
  Update_Cur(ctx_.MARDB, "Первое");
  EXPECT_TRUE(held);

  // Update_All: the question names the institution's figures; a figure added to the form after
  // the question leaves that institution as it was, named.
  const auto before = Files();
  ui.whileAsked = [&] {
    testing::MakeDbf(root_.File("DBF/D1/F2171.DBF"),
                     {{"KODSTR", 'C', 10, 0}, {"N1", 'N', 15, 2}, {"N2", 'N', 15, 2}, {"N3", 'N', 15, 2}},
                     {{Value("010"), Value(1.0), Value(2.0), Value(9.0)}});
  };
  ui.clear();
  ui.confirmAnswers = {true};
  Update_All();
  ASSERT_EQ(ui.texts("confirm").size(), 1u);
  EXPECT_NE(ui.texts("confirm")[0].find("Учреждение 1, F2: строка 020, графа N4 — 4.50"), std::string::npos)
      << ui.texts("confirm")[0];
  const auto said = ui.texts("message");
  ASSERT_EQ(said.size(), 2u);
  EXPECT_NE(said[0].find("Учреждение 1 «Первое»: не обновлено\rПричина: формы учреждения изменились после вопроса"),
            std::string::npos) << said[0];
  EXPECT_NE(said[1].find("не обновлено учреждений — 1"), std::string::npos) << said[1];
  EXPECT_EQ(Bytes(root_.File("DBF/D1/F39171.DBF")), before.at(root_.File("DBF/D1/F39171.DBF")));

  // Asked again with the form as it now is: carried, and the closing summary names the figure.
  ui.whileAsked = {};
  ui.clear();
  ui.confirmAnswers = {true};
  Update_All();
  ASSERT_EQ(ui.texts("message").size(), 2u);
  EXPECT_NE(ui.texts("message")[0].find("обновлено форм: 2\rНе перенесены данные, для которых нет места в текущих "
                                        "бланках, всего 1:\rF2: строка 010, графа N3 — 9.00"),
            std::string::npos) << ui.texts("message")[0];
  EXPECT_EQ(ui.texts("message")[1], "Обновление завершено!");
  gui::SetUi(&ui_);
}

// Forms of 2017 whose lines hold the codes and texts institutions enter: 0503710 (F714 and F110 in
// the blank's layout, F712 in an old one with fewer amounts), 0503766 in an old layout with a
// narrower analytic code, 0503775 with its texts and a text column the blank no longer has.
class CarryEnteredTest : public UpdateTest {
 protected:
  struct Form {
    const char* stem;
    int group;
    table::Structure blank, old;
  };
  void SetUp() override {
    UpdateTest::SetUp();
    ctx_.GODD = 2017;
    ctx_.nKvart = 1;
    ctx_.MEDIKI = 1;
    ctx_.MARDB = InstitutionFolder(1);
    testing::MakeDbf(root_.File("SCHOOL17.dbf"), {{"KOD", 'N', 3, 0}, {"NAME", 'C', 60, 0}}, {{Value(1.0), Value("Первое")}});
    const table::Structure head = {{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 150, 0},
                                   {"FORMULA", 'C', 250, 0}};
    auto with = [&head](std::vector<table::FieldDef> more, int amounts) {
      table::Structure s = head;
      for (auto& f : more) s.push_back(f);
      for (int c = 1; c <= amounts; ++c) s.push_back({"N" + std::to_string(c), 'N', 15, 2});
      return s;
    };
    const std::vector<table::FieldDef> ttn5 = {{"TTN1", 'N', 4, 0}, {"TTN2", 'N', 10, 0}, {"TTN3", 'N', 3, 0},
                                               {"TTN4", 'N', 6, 0}, {"TTN5", 'N', 3, 0}};
    std::vector<table::FieldDef> ttn7 = ttn5;
    ttn7.push_back({"TTN6", 'N', 4, 0});
    ttn7.push_back({"TTN7", 'N', 3, 0});
    std::vector<table::FieldDef> te;
    for (int t = 1; t <= 6; ++t) te.push_back({"TE" + std::to_string(t), 'C', 10, 0});
    std::vector<table::FieldDef> te7 = te;
    te7.push_back({"TE7", 'C', 10, 0});
    forms_ = {{"F714", 714, with(ttn5, 4), with(ttn5, 4)},
              {"F110", 11, with(ttn5, 12), with(ttn5, 12)},
              {"F712", 712, with(ttn7, 4), with(ttn7, 2)},
              {"F766", 766, with({{"KOD_ANALI", 'C', 20, 0}}, 4), with({{"KOD_ANALI", 'C', 10, 0}}, 3)},
              {"F775", 775, with(te, 3), with(te7, 3)}};
    std::vector<Row> catalog;
    for (const Form& f : forms_) catalog.push_back({Value(std::string(f.stem) + ".DBF"), Value(double(f.group))});
    testing::MakeDbf(root_.File("WED/OTHE171.DBF"), {{"FAIL", 'C', 12, 0}, {"GRUPPA", 'N', 4, 0}}, catalog);
    const std::string zeros = "00000000000000000 000000000";
    for (const Form& f : forms_) {
      // The blank: a caption line with its formula, two slots the institution fills.
      const bool slot = f.group == 714 || f.group == 11 || f.group == 712;
      const std::string empty = f.group == 712 ? "" : zeros;
      std::vector<Row> blank = {{Value(10.0), Value("010"), Value("Доходы, всего"), Value("[[A2+A3]]")},
                                {Value(80.0), Value("080"), Value(slot ? empty : "Поступления")},
                                {Value(90.0), Value("090"), Value(slot ? empty : "Выплаты")}};
      testing::MakeDbf(root_.File("WED/20171/" + std::string(f.stem) + ".DBF"), f.blank, blank);
      // The institution's form: every code and text column filled, on every line.
      std::vector<Row> old;
      for (int r = 0; r < 3; ++r) {
        Row row;
        for (const table::FieldDef& fd : f.old) {
          const std::string n = fd.name;
          if (n == "KODN") row.push_back(blank[r][0]);
          else if (n == "KODSTR") row.push_back(blank[r][1]);
          else if (n == "FORMULA") row.push_back(Value(r == 0 ? "[[A2+A3]]" : ""));
          else if (n == "NAME") row.push_back(Value(r == 0 ? "Доходы, всего" : "0702000000000024" + std::to_string(r) + " 52062622" + std::to_string(r)));
          else if (fd.type == 'N') row.push_back(Value(double(std::min(999, 100 + r * 10 + int(row.size())))));
          else row.push_back(Value(n + "/" + std::to_string(r)));
        }
        old.push_back(row);
      }
      testing::MakeDbf(root_.File("DBF/D1/" + std::string(f.stem) + "171.DBF"), f.old, old);
    }
  }
  // Each line's columns that the owner says travel onto the blank: "stem|KODSTR|column".
  std::string Travelling() {
    std::string out;
    for (const Form& f : forms_) {
      const forms::FormProperties p = forms::PropertiesOf(f.group, ctx_.GODD, ctx_.MEDIKI);
      const auto rows = testing::ReadDbf(root_.File("WED/20171/" + std::string(f.stem) + ".DBF"));
      for (const Row& r : rows)
        for (std::size_t i = 0; i < f.blank.size(); ++i) {
          const table::FieldDef& fd = f.blank[i];
          bool inOld = false;
          for (const table::FieldDef& o : f.old) inOld = inOld || (o.name == fd.name && o.type == fd.type);
          if (inOld && forms::TravelsToNewBlank(p, fd, fd.type == 'C' ? r[i].str() : std::string()))
            out += std::string(f.stem) + "|" + AllTrim(r[1].str()) + "|" + fd.name + "\n";
        }
    }
    return out;
  }
  std::vector<Form> forms_;
};

// The carry keeps every code and text an institution entered, in forms of the blank's layout and
// of an old one, as an outside reader sees them before and after; the blank keeps its own captions
// and formulas; an entered text whose column the blank dropped is named before anything is written.
TEST_F(CarryEnteredTest, EveryEnteredCodeAndTextGoesWithItsLine) {
  std::filesystem::create_directories(root_.File("before"));
  for (const Form& f : forms_)
    std::filesystem::copy_file(root_.File("DBF/D1/" + std::string(f.stem) + "171.DBF"),
                               root_.File("before/" + std::string(f.stem) + "171.DBF"));
  std::ofstream(root_.File("travelling.txt")) << Travelling();
  ui_.confirmAnswers = {true};
  Update_Cur(ctx_.MARDB, "Первое");
  ASSERT_EQ(ui_.texts("confirm").size(), 1u);
  EXPECT_NE(ui_.texts("confirm")[0].find("F775: строка 080, графа TE7 — TE7/1"), std::string::npos)
      << ui_.texts("confirm")[0];
  EXPECT_EQ(ui_.texts("message").size(), 1u);
  EXPECT_EQ(Python("from dbfread import DBF\n"
                   "root = '" + root_.path() + "/'\n"
                   "def rows(p): return {r['KODSTR'].strip(): r for r in DBF(root + p, encoding='cp866')}\n"
                   "listed = [l.split('|') for l in open(root + 'travelling.txt').read().split()]\n"
                   "seen = {}\n"
                   "for stem, code, col in listed:\n"
                   "  was = rows('before/%s171.DBF' % stem)[code][col]\n"
                   "  now = rows('DBF/D1/%s171.DBF' % stem)[code][col]\n"
                   "  assert was not in ('', 0, None), (stem, code, col, was)\n"  // the fixture enters it
                   "  assert now == was, (stem, code, col, was, now)\n"
                   "  seen.setdefault(stem, set()).add(col)\n"
                   "want = {'F714': {'NAME', 'TTN1', 'TTN2', 'TTN3', 'TTN4', 'TTN5', 'N1'},\n"
                   "        'F110': {'NAME', 'TTN1', 'TTN5', 'N12'},\n"
                   "        'F712': {'NAME', 'TTN1', 'TTN4', 'TTN6', 'TTN7', 'N2'},\n"
                   "        'F766': {'KOD_ANALI', 'N3'}, 'F775': {'TE1', 'TE6', 'N3'}}\n"
                   "for stem, cols in want.items(): assert cols <= seen[stem], (stem, seen.get(stem))\n"
                   "for stem in want:\n"
                   "  now, blank = rows('DBF/D1/%s171.DBF' % stem), rows('WED/20171/%s.DBF' % stem)\n"
                   "  assert now['010']['NAME'] == 'Доходы, всего' and now['010']['FORMULA'] == '[[A2+A3]]', now\n"
                   "  assert [now[c]['KODN'] for c in ('010', '080', '090')] == [10, 80, 90], now\n"
                   "  if stem == 'F766': assert now['080']['NAME'] == 'Поступления', now\n"
                   "  if stem == 'F712': assert now['080']['N3'] in (0, None) and now['080']['N4'] in (0, None), now\n"),
            "");
}

// The fourth quarter of 2016: 0503769 of the old four-column layout is converted line by line by
// indicator code into the thirteen columns, and its total lines recalculated.
TEST_F(UpdateTest, Old769IsConvertedByIndicatorCodeAndRecalculated) {
  ctx_.GODD = 2016;
  ctx_.nKvart = 4;
  ctx_.MEDIKI = 1;
  ctx_.MARDB = InstitutionFolder(1);
  testing::MakeDbf(root_.File("WED/OTHE164.DBF"), {{"FAIL", 'C', 12, 0}, {"GRUPPA", 'N', 4, 0}},
                   {{Value("F769.DBF"), Value(39.0)}});
  table::Structure blank = {{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"KODPOKAZ", 'N', 6, 0}};
  for (int c = 1; c <= 13; ++c) blank.push_back({"N" + std::to_string(c), 'N', 15, 2});
  blank.push_back({"FORMULA", 'C', 60, 0});
  std::vector<Row> lines = {{Value(100.0), Value("100"), Value(0.0)},
                            {Value(101.0), Value("101"), Value(1001.0)},
                            {Value(102.0), Value("102"), Value(1002.0)}};
  for (Row& r : lines) {
    for (int c = 1; c <= 13; ++c) r.push_back(Value(0.0));
    r.push_back(Value(""));
  }
  lines[0].back() = Value("[[A2+A3]]");
  testing::MakeDbf(root_.File("WED/20164/F769.DBF"), blank, lines);
  const table::Structure old = {{"KODN", 'N', 5, 0},     {"KODSTR", 'C', 10, 0}, {"KODPOKAZ", 'N', 6, 0},
                                {"N1", 'N', 15, 2},      {"N2", 'N', 15, 2},     {"N3", 'N', 15, 2},
                                {"N4", 'N', 15, 2}};
  // The old order differs from the blank's: the codes, not the places, say where a line goes.
  testing::MakeDbf(root_.File("DBF/D1/F769164.DBF"), old,
                   {{Value(102.0), Value("102"), Value(1002.0), Value(10.0), Value(1.0), Value(2.0), Value(25.0)},
                    {Value(101.0), Value("101"), Value(1001.0), Value(30.0), Value(3.0), Value(4.0), Value(20.0)}});
  Memvars().Set("ISTOLB", Value(4.0));
  ASSERT_TRUE(Update_CurGO(ctx_.MARDB));
  const auto rows = testing::ReadDbf(root_.File("DBF/D1/F769164.DBF"));
  ASSERT_EQ(rows.size(), 3u);
  auto n = [&](std::size_t r, int c) { return rows[r][2 + c].num(); };
  // 1001: N4 - N1 below 0, so N4 0 and N6 the difference; N8 the old N4.
  EXPECT_EQ((std::vector<double>{n(1, 1), n(1, 2), n(1, 3), n(1, 4), n(1, 6), n(1, 8)}),
            (std::vector<double>{30, 3, 4, 0, 10, 20}));
  EXPECT_EQ((std::vector<double>{n(2, 1), n(2, 2), n(2, 3), n(2, 4), n(2, 6), n(2, 8)}),
            (std::vector<double>{10, 1, 2, 15, 0, 25}));
  // The total line recalculated over the thirteen columns.
  EXPECT_EQ((std::vector<double>{n(0, 1), n(0, 4), n(0, 6), n(0, 8)}), (std::vector<double>{40, 15, 10, 45}));
  EXPECT_EQ(Memvars().Get("ISTOLB").num(), 4);
}

// The 2016 conversion recalculates its totals after the plan was shown: a total too wide for the
// blank's column refuses the carry before anything is written, naming the form's line and column
// (not the stage's file), and every form stays as it was.
TEST_F(UpdateTest, AConvertedTotalTooWideForTheBlankNamesItsLine) {
  ctx_.GODD = 2016;
  ctx_.nKvart = 4;
  ctx_.MEDIKI = 1;
  ctx_.MARDB = InstitutionFolder(1);
  testing::MakeDbf(root_.File("WED/OTHE164.DBF"), {{"FAIL", 'C', 12, 0}, {"GRUPPA", 'N', 4, 0}},
                   {{Value("F769.DBF"), Value(39.0)}});
  table::Structure blank = {{"KODSTR", 'C', 10, 0}, {"KODPOKAZ", 'N', 6, 0}};
  for (int c = 1; c <= 13; ++c) blank.push_back({"N" + std::to_string(c), 'N', 15, 2});
  blank.push_back({"FORMULA", 'C', 60, 0});
  std::vector<Row> lines = {{Value("100"), Value(0.0)}, {Value("101"), Value(1001.0)}, {Value("102"), Value(1002.0)}};
  for (Row& r : lines) {
    for (int c = 1; c <= 13; ++c) r.push_back(Value(0.0));
    r.push_back(Value(""));
  }
  lines[0].back() = Value("[[A2+A3]]");
  testing::MakeDbf(root_.File("WED/20164/F769.DBF"), blank, lines);
  const table::Structure old = {{"KODSTR", 'C', 10, 0}, {"KODPOKAZ", 'N', 6, 0}, {"N1", 'N', 15, 2}, {"N2", 'N', 15, 2},
                                {"N3", 'N', 15, 2},     {"N4", 'N', 15, 2}};
  testing::MakeDbf(root_.File("DBF/D1/F769164.DBF"), old,
                   {{Value("101"), Value(1001.0), Value(900000000000.0)}, {Value("102"), Value(1002.0), Value(900000000000.0)}});
  const std::string before = Bytes(root_.File("DBF/D1/F769164.DBF"));
  EXPECT_FALSE(Update_CurGO(ctx_.MARDB));
  EXPECT_EQ(ui_.texts("message"),
            std::vector<std::string>{"Не удалось обновить: F769164.DBF\rПричина: F769: строка 100, графа N1 — значение "
                                     "1800000000000.00 не помещается в графу\rФормы учреждения оставлены без изменений."});
  EXPECT_EQ(Bytes(root_.File("DBF/D1/F769164.DBF")), before);
}

// The 2016 conversion: an old account line the blank lacks is added, converted as every line
// is, after the form's lines (the blank has formulas of its own); none of its figures is lost.
TEST_F(UpdateTest, AnAccountLineTheConvertedBlankLacksIsAdded) {
  ctx_.GODD = 2016;
  ctx_.nKvart = 4;
  ctx_.MEDIKI = 1;
  ctx_.MARDB = InstitutionFolder(1);
  testing::MakeDbf(root_.File("WED/OTHE164.DBF"), {{"FAIL", 'C', 12, 0}, {"GRUPPA", 'N', 4, 0}},
                   {{Value("F769.DBF"), Value(39.0)}});
  table::Structure blank = {{"KODSTR", 'C', 10, 0}, {"KODPOKAZ", 'N', 12, 0}};
  for (int c = 1; c <= 13; ++c) blank.push_back({"N" + std::to_string(c), 'N', 15, 2});
  blank.push_back({"FORMULA", 'C', 60, 0});
  testing::MakeDbf(root_.File("WED/20164/F769.DBF"), blank,
                   {{Value("100"), Value(0.0)}, {Value("101"), Value(1001.0)}});
  testing::MakeDbf(root_.File("DBF/D1/F769164.DBF"),
                   {{"KODSTR", 'C', 10, 0}, {"KODPOKAZ", 'N', 12, 0}, {"N1", 'N', 15, 2}, {"N2", 'N', 15, 2},
                    {"N3", 'N', 15, 2}, {"N4", 'N', 15, 2}},
                   {{Value("101"), Value(1001.0), Value(1.0), Value(0.0), Value(0.0), Value(2.0)},
                    {Value("40140152"), Value(540140152.0), Value(30.0), Value(0.0), Value(0.0), Value(225.0)}});
  ui_.confirmAnswers = {true};
  ctx_.MARDB = InstitutionFolder(1);
  ASSERT_TRUE(Update_CurGO(ctx_.MARDB));
  const auto rows = testing::ReadDbf(root_.File("DBF/D1/F769164.DBF"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(AllTrim(rows[2][0].str()), "40140152");
  EXPECT_EQ(rows[2][1].num(), 540140152);
  auto n = [&](std::size_t r, int c) { return rows[r][1 + c].num(); };
  // N4 - N1 = 195 above 0: N4 195, N6 0, N8 the old N4.
  EXPECT_EQ((std::vector<double>{n(2, 1), n(2, 4), n(2, 6), n(2, 8)}), (std::vector<double>{30, 195, 0, 225}));
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Обновление завершено!\r\rДобавлены строки счетов, "
                                                           "которых нет в бланках:\rF769: 40140152"});
}

// A root of 2017 with old forms: three institutions (the second deleted in the book), two
// reports whose current blanks gained a line and a column.
class CarryAllTest : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    ctx_.GODD = 2017;
    ctx_.nKvart = 1;
    testing::MakeDbfDeleted(root_.File("SCHOOL17.dbf"), {{"KOD", 'N', 3, 0}, {"NAME", 'C', 60, 0}},
                            {{Value(1.0), Value("Первое")}, {Value(2.0), Value("Удалено")}, {Value(3.0), Value("Третье")}},
                            {false, true, false});
    testing::MakeDbf(root_.File("WED/OTHE171.DBF"), {{"FAIL", 'C', 12, 0}, {"GRUPPA", 'N', 4, 0}},
                     {{Value("F1.DBF"), Value(1.0)}, {Value("F2.DBF"), Value(2.0)}});
    const table::Structure blank = {{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"N1", 'N', 15, 2},
                                    {"N2", 'N', 15, 2}, {"N3", 'N', 15, 2}};
    for (const char* f : {"F1", "F2"})
      testing::MakeDbf(root_.File(std::string("WED/20171/") + f + ".DBF"), blank,
                       {{Value(10.0), Value("010")}, {Value(15.0), Value("015"), Value(0.0), Value(0.0), Value(7.0)},
                        {Value(20.0), Value("020")}, {Value(30.0), Value("030")}});
    const table::Structure old = {{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"N1", 'N', 15, 2}, {"N2", 'N', 15, 2}};
    for (int kod : {1, 2, 3})
      for (const char* f : {"F1", "F2"}) {
        const double b = kod * 100 + (f[1] - '0') * 10;
        testing::MakeDbf(root_.File("DBF/D" + std::to_string(kod) + "/" + f + "171.DBF"), old,
                         {{Value(10.0), Value("010"), Value(b + 1), Value(b + 2)},
                          {Value(20.0), Value("020"), Value(b + 3), Value(b + 4)},
                          {Value(30.0), Value("030"), Value(b + 5), Value(b + 6)}});
      }
  }
  void TearDown() override {
    SetStopRequestForTests({});
    UpdateTest::TearDown();
  }
  // The independent reader: every institution's forms, their records and each carried value.
  std::string Counted(const std::string& want) {
    return Python("from dbfread import DBF\n"
                  "import os\n"
                  "root = '" + root_.path() + "'\n"
                  "got = []\n"
                  "for kod in (1, 2, 3):\n"
                  "  for f in ('F1', 'F2'):\n"
                  "    t = DBF(os.path.join(root, 'DBF/D%d/%s171.DBF' % (kod, f)), encoding='cp866')\n"
                  "    rows = list(t)\n"
                  "    new = len(t.fields) == 5\n"
                  "    b = kod * 100 + int(f[1]) * 10\n"
                  "    if new:\n"
                  "      assert [r['KODSTR'] for r in rows] == ['010', '015', '020', '030'], rows\n"
                  "      vals = [(r['KODSTR'], r['N1'] or 0, r['N2'] or 0, r['N3'] or 0) for r in rows]\n"
                  "      assert vals == [('010', b+1, b+2, 0), ('015', 0, 0, 7), ('020', b+3, b+4, 0), ('030', b+5, b+6, 0)], vals\n"
                  "    else:\n"
                  "      vals = [(r['KODSTR'], r['N1'], r['N2']) for r in rows]\n"
                  "      assert vals == [('010', b+1, b+2), ('020', b+3, b+4), ('030', b+5, b+6)], vals\n"
                  "    got.append('%d%s:%s' % (kod, f, 'new' if new else 'old'))\n"
                  "assert ' '.join(got) == '" + want + "', got\n"
                  "leftovers = [n for n in os.listdir(os.path.join(root, 'DBF/D1')) if not n.endswith('171.DBF')]\n"
                  "assert not leftovers, leftovers\n");
  }
};

TEST_F(CarryAllTest, EveryInstitutionIsCarriedWholeAndNamedInTheSummary) {
  ctx_.GODD = 2018;
  Update_All();
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Пользователю на разрешена данная операция!"});
  EXPECT_EQ(Counted("1F1:old 1F2:old 2F1:old 2F2:old 3F1:old 3F2:old"), "");
  ctx_.GODD = 2017;
  ui_.clear();
  ui_.confirmAnswers = {true};
  Update_All();
  EXPECT_EQ(ui_.texts("confirm"),
            std::vector<std::string>{"Вы действительно хотите обновить базы данных всех учреждений?"});
  // Every value and record carried; the deleted institution is not in the book's walk.
  EXPECT_EQ(Counted("1F1:new 1F2:new 2F1:old 2F2:old 3F1:new 3F2:new"), "");
  const auto said = ui_.texts("message");
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "Учреждение 1 «Первое»: обновлено форм: 2\r\rУчреждение 3 «Третье»: обновлено форм: 2");
  EXPECT_EQ(said[1], "Обновление завершено!");
}

TEST_F(CarryAllTest, OneInstitutionIsCarriedAndTheOthersStayAsTheyWere) {
  ctx_.MARDB = InstitutionFolder(3);
  ui_.confirmAnswers = {true};
  Update_Cur(ctx_.MARDB, "Третье");
  EXPECT_EQ(Counted("1F1:old 1F2:old 2F1:old 2F2:old 3F1:new 3F2:new"), "");
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Обновление завершено!"});
}

TEST_F(CarryAllTest, TheWorkersRefuseTheYearsTheirCallersRefuse) {
  // Forms of 2018 on carry lines of their own that their blanks lack: the workers themselves,
  // which the action list reaches, refuse them and change nothing.
  ctx_.GODD = 2018;
  ctx_.MARDB = InstitutionFolder(1);
  EXPECT_FALSE(Update_CurGO(ctx_.MARDB));
  EXPECT_TRUE(Update_AllGO(root_.File("SCHOOL17.dbf")).empty());
  EXPECT_EQ(ui_.texts("message"), (std::vector<std::string>{"Пользователю на разрешена данная операция!",
                                                             "Пользователю на разрешена данная операция!"}));
  ctx_.GODD = 2017;
  EXPECT_EQ(Counted("1F1:old 1F2:old 2F1:old 2F2:old 3F1:old 3F2:old"), "");
}

TEST_F(CarryAllTest, AFormHeldElsewhereIsNotReportedAsCarried) {
  ctx_.MARDB = InstitutionFolder(3);
  table::Workspace other;  // another workplace has the second form open
  table::OpenOptions o;
  o.exclusive = true;
  other.Use(root_.File("DBF/D3/F2171.DBF"), o);
  ui_.confirmAnswers = {true};
  Update_Cur(ctx_.MARDB, "Третье");
  other.CloseAll();
  EXPECT_EQ(Counted("1F1:old 1F2:old 2F1:old 2F2:old 3F1:old 3F2:old"), "");
  EXPECT_EQ(ui_.texts("message"),
            std::vector<std::string>{"Открыты на другом рабочем месте: F2171.DBF\rФормы учреждения оставлены без изменений."});
}

TEST_F(CarryAllTest, AStopLeavesTheInstitutionsNotYetCarried) {
  int asked = 0;
  // The first institution's forms are carried; the stop comes before the third's.
  SetStopRequestForTests([&asked] { return ++asked > 3; });
  const std::vector<InstitutionCarry> r = Update_AllGO(root_.File("SCHOOL17.dbf"));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].replaced, 2);
  EXPECT_EQ(r[1].replaced, 0);
  EXPECT_TRUE(r[1].stopped);
  EXPECT_EQ(Counted("1F1:new 1F2:new 2F1:old 2F2:old 3F1:old 3F2:old"), "");
  ASSERT_EQ(ui_.texts("message").size(), 1u);
  EXPECT_NE(ui_.texts("message")[0].find("Учреждение 3 «Третье»: не обновлено"), std::string::npos)
      << ui_.texts("message")[0];
}

TEST_F(CarryAllTest, AFailedFormLeavesItsWholeInstitutionAsItWas) {
  // The second report's form of institution 3 is not a table: nothing of institution 3 changes.
  os::WriteFileSafe(root_.File("DBF/D3/F2171.DBF"), "not a table");
  const std::vector<InstitutionCarry> r = Update_AllGO(root_.File("SCHOOL17.dbf"));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].replaced, 2);
  EXPECT_EQ(r[1].replaced, 0);
  EXPECT_EQ(r[1].failed, std::vector<std::string>{"F2171.DBF"});
  const auto rows = testing::ReadDbf(root_.File("DBF/D3/F1171.DBF"));
  EXPECT_EQ(rows.size(), 3u);  // the old layout, untouched
  ASSERT_EQ(ui_.texts("message").size(), 1u);
  EXPECT_NE(ui_.texts("message")[0].find("Формы учреждения оставлены без изменений."), std::string::npos)
      << ui_.texts("message")[0];
}

// A folder standing in the place of the run's live mark: the run could not be told live to
// another workplace, so it does not start, and a record left is not settled without the mark.
TEST_F(CarryAllTest, AFolderInThePlaceOfTheLiveMarkStopsTheRunBeforeAnything) {
  ASSERT_TRUE(os::MakeFolders(root_.File("UPDATEALL.LCK")));
  EXPECT_TRUE(Update_AllGO(root_.File("SCHOOL17.dbf")).empty());
  EXPECT_EQ(Counted("1F1:old 1F2:old 2F1:old 2F2:old 3F1:old 3F2:old"), "");
  ASSERT_EQ(ui_.texts("message").size(), 1u);
  EXPECT_EQ(ui_.texts("message")[0], "Не создан файл отметки хода обновления " + root_.File("UPDATEALL.LCK") +
                                         ": на его месте папка\rОбновление не выполнено.");
  EXPECT_FALSE(os::Exists(root_.File("UPDATEALL.RUN")));
  ASSERT_TRUE(os::WriteFileSafe(root_.File("UPDATEALL.RUN"), "pending\t1\tПервое\n"));
  ui_.clear();
  EXPECT_FALSE(CheckInterruptedUpdateAll());
  EXPECT_TRUE(ui_.texts("message").empty());
  EXPECT_TRUE(os::FileExists(root_.File("UPDATEALL.RUN")));
}

// The most writes a kill test walks through before it calls the run endless: a count of the
// run's writes (each kill point is one), not a time.
constexpr long long kMostKillPoints = 400;

// A run of every institution cut off between institutions (outside any institution's swap) is
// told at the next start: which institutions were carried and which not.
TEST_F(CarryAllTest, ARunCutOffBetweenInstitutionsIsToldAtTheNextStart) {
  const std::string record = root_.File("UPDATEALL.RUN");
  for (long long n = 1;; ++n) {
    ASSERT_LT(n, kMostKillPoints) << "no kill fell between the institutions";
    const pid_t pid = fork();
    if (pid == 0) {
      os::KillAtWriteForTests(n);
      Update_AllGO(root_.File("SCHOOL17.dbf"));
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before a kill between institutions";
    const auto text = os::ReadFile(record);
    if (text && text->find("carried\t1") != std::string::npos && !os::Exists(root_.File("CARRY-D3.SWAP")) &&
        os::RecoverFileSwaps(root_.path()).empty())
      break;
    os::RecoverFileSwaps(root_.path());
  }
  const std::string left = *os::ReadFile(record);
  ui_.clear();
  EXPECT_TRUE(CheckInterruptedUpdateAll());
  ASSERT_EQ(ui_.texts("message").size(), 1u);
  const std::string said = ui_.texts("message")[0];
  EXPECT_NE(said.find("было прервано"), std::string::npos) << said;
  EXPECT_NE(said.find("Обновлены учреждения:\r1 «Первое»"), std::string::npos) << said;
  EXPECT_NE(said.find("Не обновлены или обновлены не до конца:\r3 «Третье»"), std::string::npos) << said;
  EXPECT_FALSE(os::Exists(record));
  EXPECT_FALSE(CheckInterruptedUpdateAll());
  // The record is a run's progress record, settled by the start's one loop; the previous
  // version's (the same lines without the kind's header) is told the same.
  ASSERT_EQ(left.rfind("run\tcarry-all\nnames\t\nstarted\t", 0), 0u) << left;
  for (const std::string& text : {left, left.substr(left.find("started\t"))}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(os::WriteFileSafe(record, text));
    ui_.clear();
    std::vector<std::string> refused;
    EXPECT_TRUE(os::SettleProgressRecords(root_.path(), &refused));
    EXPECT_TRUE(refused.empty());
    EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{said});
    EXPECT_FALSE(os::Exists(record));
  }
  // A rewrite of the record a kill cut off leaves its marked temporary: the start removes it, told
  // of nothing. A user's copies of the record under near names stay.
  const std::string marked = root_.File(".UPDATEALL.RUN.tamrel-" + os::NewMarkToken());
  const std::string markedCopy = marked + ".tamrel-tmp." + os::NewMarkToken();
  const std::string recordCopy = record + ".tamrel-tmp." + os::NewMarkToken();
  ASSERT_TRUE(os::WriteFileSafe(marked, left));
  ASSERT_TRUE(os::WriteFileSafe(markedCopy, left));
  ASSERT_TRUE(os::WriteFileSafe(recordCopy, left));
  // The shapes without a mark whose check holds: the earlier version's, and a user's.
  const std::vector<std::string> mine = {"UPDATEALL.RUN.Ab12Cd", "UPDATEALL.RUN.backup", ".UPDATEALL.RUN.tamrel-mine",
                                         "UPDATEALL.RUN.tamrel-tmp.backup", ".UPDATEALL.RUN.tamrel-mycopy202603",
                                         ".UPDATEALL.RUN.tamrel-ab12cd34ef56", "UPDATEALL.RUN.tamrel-tmp.Ab12Cd"};
  for (const std::string& m : mine) ASSERT_TRUE(os::WriteFileSafe(root_.File(m), "the user's own"));
  ui_.clear();
  EXPECT_FALSE(os::SettleProgressRecords(root_.path()));
  EXPECT_FALSE(os::Exists(marked));
  EXPECT_FALSE(os::Exists(markedCopy));
  EXPECT_FALSE(os::Exists(recordCopy));
  for (const std::string& m : mine) {
    EXPECT_EQ(os::ReadFile(root_.File(m)).value_or(""), "the user's own") << m;
    os::EraseFile(root_.File(m));
  }
  EXPECT_TRUE(ui_.texts("message").empty());
  EXPECT_EQ(Counted("1F1:new 1F2:new 2F1:old 2F2:old 3F1:old 3F2:old"), "");

  // Not told at a start (the run was cut off at another workplace since): the next such run
  // tells it before its own record takes its place.
  ASSERT_TRUE(os::WriteFileSafe(record, left));
  ui_.clear();
  Update_AllGO(root_.File("SCHOOL17.dbf"));
  ASSERT_FALSE(ui_.texts("message").empty());
  EXPECT_NE(ui_.texts("message")[0].find("Не обновлены или обновлены не до конца:\r3 «Третье»"), std::string::npos)
      << ui_.texts("message")[0];
  EXPECT_FALSE(os::Exists(record));
}


// A run whose record cannot be written would go on untold if it were cut off: at its start it
// carries nothing, after an institution it stops there, and each time it says why, never
// «Обновление завершено!».
TEST_F(CarryAllTest, ARunWhoseRecordCannotBeWrittenStopsAndSaysWhy) {
  const std::string record = root_.File("UPDATEALL.RUN");
  // A folder where the record goes: its rename fails, as on a disk that refuses it.
  auto block = [&] {
    std::filesystem::remove(record);
    std::filesystem::create_directories(record + "/x");
  };
  block();
  ui_.confirmAnswers = {true};
  Update_All();
  std::filesystem::remove_all(record);
  EXPECT_EQ(Counted("1F1:old 1F2:old 2F1:old 2F2:old 3F1:old 3F2:old"), "");
  ASSERT_FALSE(ui_.texts("message").empty());
  EXPECT_EQ(ui_.texts("message").back().rfind("Не записан файл хода обновления " + record, 0), 0u)
      << ui_.texts("message").back();
  EXPECT_NE(ui_.texts("message").back().find("\rОбновление не выполнено."), std::string::npos);

  // The record fails while the first institution is carried: the run stops after it.
  int asked = 0;
  SetStopRequestForTests([&] {
    if (++asked == 2) block();
    return false;
  });
  ui_.clear();
  ui_.confirmAnswers = {true};
  Update_All();
  SetStopRequestForTests({});
  std::filesystem::remove_all(record);
  EXPECT_EQ(Counted("1F1:new 1F2:new 2F1:old 2F2:old 3F1:old 3F2:old"), "");
  const auto said = ui_.texts("message");
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0].rfind("Обновление остановлено: не записан файл хода обновления " + record, 0), 0u) << said[0];
  EXPECT_NE(said[0].find("Учреждение 1 «Первое»: обновлено форм: 2"), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("Учреждение 3 «Третье»: не обновлено"), std::string::npos) << said[0];
  EXPECT_NE(said[1].find("не обновлено учреждений — 1.\rПричина: не записан файл хода обновления"), std::string::npos)
      << said[1];
}

// A carry that cannot write (a full disk) carries nothing and ends naming the cause, not
// "Обновление завершено!"; the run's record reaches the disk with its folder. A disk that takes
// not even the run's record stops the run before any institution.
TEST_F(CarryAllTest, ACarryThatCannotWriteEndsNamingTheCause) {
  // Room for the run's small records, none for a blank.
  std::vector<std::string> folders;
  os::SetSyncObserverForTests([&](const std::string& path, bool folder) {
    if (folder) folders.push_back(os::WithoutSeparator(path));
  });
  os::SetCopyFailureAfterBytesForTests(300);
  ui_.confirmAnswers = {true};
  Update_All();
  os::SetCopyFailureAfterBytesForTests(-1);
  os::SetSyncObserverForTests({});
  EXPECT_EQ(Counted("1F1:old 1F2:old 2F1:old 2F2:old 3F1:old 3F2:old"), "");
  auto said = ui_.texts("message");
  ASSERT_FALSE(said.empty());
  EXPECT_NE(said.back(), "Обновление завершено!");
  EXPECT_NE(said.back().find("не обновлено учреждений — 2"), std::string::npos) << said.back();
  EXPECT_NE(said.back().find("Причина: бланк не скопирован: Ошибка записи файла"), std::string::npos) << said.back();
  EXPECT_NE(said.front().find("Причина: "), std::string::npos) << said.front();
  EXPECT_NE(std::find(folders.begin(), folders.end(), os::WithoutSeparator(root_.path())), folders.end());

  // No room at all.
  ui_.clear();
  os::SetCopyFailureAfterBytesForTests(0);
  ui_.confirmAnswers = {true};
  Update_All();
  os::SetCopyFailureAfterBytesForTests(-1);
  EXPECT_EQ(Counted("1F1:old 1F2:old 2F1:old 2F2:old 3F1:old 3F2:old"), "");
  said = ui_.texts("message");
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back().rfind("Не записан файл хода обновления ", 0), 0u) << said.back();
  EXPECT_NE(said.back().find("\rОбновление не выполнено."), std::string::npos) << said.back();
}

// Update_Cur killed while it builds its forms (before any form is replaced): the next start says
// so, and every form is as it was.
TEST_F(CarryAllTest, ACarryKilledWhileBuildingItsFormsIsToldAtTheNextStart) {
  for (long long n = 1;; ++n) {
    ASSERT_LT(n, kMostKillPoints) << "no kill fell while the forms were built";
    const pid_t pid = fork();
    if (pid == 0) {
      os::KillAtWriteForTests(n);
      CarryInstitution(InstitutionFolder(3));
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the carry ended before its record";
    if (os::Exists(root_.File("CARRY-D3.SWAP"))) FAIL() << "no kill fell before the record";
    if (!os::Exists(root_.File("CARRY-D3.SWAPDIR"))) continue;
    std::vector<os::SwapRecovery> rec = os::RecoverFileSwaps(root_.path(), true);
    ASSERT_EQ(rec.size(), 1u);
    const std::string said = os::DescribeSwapRecovery(rec[0]);
    EXPECT_NE(said.find("«Перенос форм на текущие бланки: D3» была прервана до замены файлов"), std::string::npos)
        << said;
    EXPECT_EQ(Counted("1F1:old 1F2:old 2F1:old 2F2:old 3F1:old 3F2:old"), "");
    EXPECT_FALSE(os::Exists(root_.File("CARRY-D3.SWAPDIR")));
    return;
  }
}


// Update_Cur (one institution) and Update_All (every institution) killed at every change of a
// counting run: after the next start each institution's forms are old or new whole, a run cut
// off is told, nothing of it is left, and the same run started again carries every form.
TEST_F(CarryAllTest, ACarryKilledAtAnyChangeIsToldAndRunsAgain) {
  auto layouts = [&] {
    std::string out;
    for (int kod : {1, 2, 3})
      for (const char* f : {"F1", "F2"}) {
        const std::string path = root_.File("DBF/D" + std::to_string(kod) + "/" + f + "171.DBF");
        const std::size_t fields = os::Exists(path) ? table::ReadStructure(path).size() : 0;
        out += (out.empty() ? "" : " ") + std::to_string(kod) + f + ":" +
               (fields == 5 ? "new" : fields == 4 ? "old" : "missing");
      }
    return out;
  };
  const std::string allOld = "1F1:old 1F2:old 2F1:old 2F2:old 3F1:old 3F2:old";
  std::map<std::string, std::string> before;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root_.File("DBF")))
    if (e.is_regular_file()) before[e.path().string()] = *os::ReadFile(e.path().string());
  auto putBack = [&] {
    for (const auto& [path, bytes] : before) ASSERT_TRUE(os::WriteFileSafe(path, bytes));
  };
  auto leftBehind = [&] {
    std::vector<std::string> out;
    for (const std::string& e : os::ListFolder(root_.path(), "*", os::ListKind::Both))
      if (e.rfind("CARRY-", 0) == 0 && e.find(".SWAPLCK") == std::string::npos) out.push_back(e);
    return out;
  };
  struct Case {
    const char* what;
    std::function<bool()> run;  // true: every form of the run carried
    std::vector<std::string> wholeAfter;  // the states a kill may leave
  };
  const std::vector<Case> cases = {
      {"Update_Cur", [&] { return CarryInstitution(InstitutionFolder(3)).replaced == 2; },
       {allOld, "1F1:old 1F2:old 2F1:old 2F2:old 3F1:new 3F2:new"}},
      {"Update_All",
       [&] {
         const std::vector<InstitutionCarry> r = Update_AllGO(root_.File("SCHOOL17.dbf"));
         return r.size() == 2 && r[0].replaced == 2 && r[1].replaced == 2;
       },
       {allOld, "1F1:new 1F2:new 2F1:old 2F2:old 3F1:old 3F2:old", "1F1:new 1F2:new 2F1:old 2F2:old 3F1:new 3F2:new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Counted on a second run, so what only a first run makes (a lock file) is not a point.
    putBack();
    ASSERT_TRUE(c.run());
    putBack();
    bool carried = false;
    const long long writes = testing::ChangesOf([&] { carried = c.run(); });
    ASSERT_TRUE(carried);
    ASSERT_GT(writes, 4);
    int kills = 0, told = 0;
    for (long long n = 1; n <= writes + 1; ++n) {
      SCOPED_TRACE("killed at change " + std::to_string(n) + " of " + std::to_string(writes));
      putBack();
      if (!testing::KilledAtChange(n, [&] { c.run(); })) {
        EXPECT_GT(n, writes) << "the run was not killed";
        break;
      }
      ++kills;
      const bool cutOff = !leftBehind().empty() || os::Exists(root_.File("UPDATEALL.RUN"));
      // The next start, as the program's: every run left behind settled and told.
      ui_.clear();
      std::vector<std::string> said;
      for (const os::SwapRecovery& r : os::RecoverFileSwaps(root_.path(), true)) {
        EXPECT_FALSE(os::LeftUnsettled(r)) << os::DescribeSwapRecovery(r);
        // The run named by its folder as every other message names it, not by a path that
        // changes when the root is copied elsewhere.
        if (r.name.rfind("CARRY-", 0) == 0) {
          EXPECT_NE(os::DescribeSwapRecovery(r).find("«Перенос форм на текущие бланки: " + r.name.substr(6) + "»"),
                    std::string::npos)
              << os::DescribeSwapRecovery(r);
        }
        said.push_back(os::DescribeSwapRecovery(r));
        os::ForgetToldSwap(root_.path(), r);
      }
      CheckInterruptedUpdateAll();
      for (const std::string& m : ui_.texts("message")) said.push_back(m);
      if (cutOff) {
        EXPECT_FALSE(said.empty()) << "a cut-off run not told";
        told += !said.empty();
      }
      const std::string state = layouts();
      EXPECT_NE(std::find(c.wholeAfter.begin(), c.wholeAfter.end(), state), c.wholeAfter.end()) << state;
      EXPECT_EQ(leftBehind(), std::vector<std::string>{});
      // The same run again succeeds.
      ui_.clear();
      EXPECT_TRUE(c.run()) << (ui_.texts("message").empty() ? std::string() : ui_.texts("message").back());
      EXPECT_EQ(layouts(), c.wholeAfter.back());
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(kills, 4);
    EXPECT_GT(told, 0);
    std::cout << c.what << ": writes " << writes << ", kills " << kills << ", cut-off runs told " << told << std::endl;
  }
  EXPECT_EQ(Counted("1F1:new 1F2:new 2F1:old 2F2:old 3F1:new 3F2:new"), "");
}

// A receive into the institution left unsettled (its record kept: unreadable here) keeps the
// carry out, named, and no form changes; another institution is carried.
TEST_F(CarryAllTest, AnUnsettledReceiveOfTheInstitutionKeepsTheCarryOut) {
  ASSERT_TRUE(os::WriteFileSafe(root_.File("RECEIVE-D3.SWAP"), "TAMREL-SWAP 3\ndamaged"));
  const InstitutionCarry r = CarryInstitution(InstitutionFolder(3));
  EXPECT_EQ(r.replaced, 0);
  EXPECT_NE(r.error.find("«Прием отчетов: подразделение 3» над этими файлами была прервана"), std::string::npos)
      << r.error;
  EXPECT_EQ(CarryInstitution(InstitutionFolder(1)).replaced, 2);
  EXPECT_EQ(Counted("1F1:new 1F2:new 2F1:old 2F2:old 3F1:old 3F2:old"), "");
  EXPECT_TRUE(os::Exists(root_.File("RECEIVE-D3.SWAP")));
}

}  // namespace
}  // namespace tamrel::update
