#include "consolidation/consolidation.h"

#include "consolidation/consolidation_fixture.h"

#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <algorithm>
#include <filesystem>

#include <QCoreApplication>
#include <QEvent>

#include "catalog/dialogs.h"
#include "catalog/paths.h"
#include "catalog/run_kinds.h"
#include "catalog/testing.h"
#include "consolidation/lines.h"
#include "consolidation/testing.h"
#include "platform/gui/events.h"
#include "platform/gui/ui_port.h"
#include "platform/workbook/myoffice.h"
#include "platform/os/file.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/os/swap_progress.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "support/dbf_fixture.h"
#include "ui/actions.h"
#include "ui/testing.h"

namespace tamrel {
namespace {

using testing::Row;

void Dbf(const std::string& path, const table::Structure& s, const std::vector<Row>& rows) {
  os::MakeFolders(os::FolderOf(path));
  testing::MakeDbf(path, s, rows);
}
void DbfDeleted(const std::string& path, const table::Structure& s, const std::vector<Row>& rows,
                const std::vector<bool>& deleted) {
  os::MakeFolders(os::FolderOf(path));
  testing::MakeDbfDeleted(path, s, rows, deleted);
}

class ConsolidationTest : public testing::ConsolidationFixture {
 protected:
  ConsolidationTest() : ConsolidationFixture("svod") {}
  void SetUp() override {
    ConsolidationFixture::SetUp();
    vars_.DeclarePublic("BA", Value("  Управление образования  "));
    vars_.DeclarePublic("RYKOV", Value("Руководитель"));
    vars_.DeclarePublic("GLBUX", Value("Главбух"));
    vars_.DeclarePublic("ryfin", Value("Финансист"));
    ctx_.ZA_NUFA = "Все учреждения";
    ctx_.KO_NUFA = 0;
    ctx_.IM = "F1.DBF";
    ctx_.IMA = "F1263.DBF";
    ctx_.IZZ = "Баланс";
    ctx_.izfor = "0503730";
    ctx_.kstolb = 2;
    ctx_.grupa = 1;
    ctx_.IMOTH = "OTHE263.DBF";
    MakeSchool({{1, "Школа 1", 421}, {2, "Школа 2", 421}, {3, "Сад 3", 1}});
    MakeBlank(4);
  }

  struct Inst {
    int kod;
    std::string name;
    int kodcity;
  };
  void MakeSchool(const std::vector<Inst>& list) {
    std::vector<Row> rows;
    for (const Inst& i : list) rows.push_back({Value(i.kod), Value(i.name), Value(i.kodcity)});
    Dbf(ctx_.MARV + "SCHOOL26.dbf", {{"KOD", 'N', 3, 0}, {"NAME", 'C', 60, 0}, {"KODCITY", 'N', 4, 0}},
                     rows);
  }
  static table::Structure Form(int columns) {
    table::Structure s = {{"KODN", 'N', 6, 0}, {"KODSTR", 'C', 6, 0}, {"NAME", 'C', 40, 0}};
    for (int k = 1; k <= columns; ++k) s.push_back({"N" + std::to_string(k), 'N', 15, 2});
    return s;
  }
  void MakeBlank(int rows, int columns = 3) {
    blankRows_ = rows;
    std::vector<Row> data;
    for (int r = 1; r <= rows; ++r) data.push_back({Value(r * 10), Value(std::to_string(r * 10)), Value("Строка")});
    Dbf(BlankFolder() + "F1.DBF", Form(columns), data);
  }
  // A member's form: figures[row][col-1]; the rows past the figures up to the blank's are
  // zeros, unless the form is to stay as short as its figures.
  void MakeReport(int kod, const std::vector<std::vector<double>>& figures, int columns = 3, bool toBlank = true) {
    std::vector<Row> data;
    const std::size_t rows = toBlank ? std::max(figures.size(), static_cast<std::size_t>(blankRows_)) : figures.size();
    for (std::size_t r = 0; r < rows; ++r) {
      Row row{Value(static_cast<int>(r + 1) * 10), Value(""), Value("Строка")};
      if (r < figures.size())
        for (double v : figures[r]) row.push_back(Value(v));
      data.push_back(row);
    }
    Dbf(InstitutionFolder(kod) + "F1263.DBF", Form(columns), data);
  }
  int blankRows_ = 0;
  std::string Target() const { return KindFolder(ctx_.nKvart, ctx_.NUFA) + "F1263.DBF"; }
  std::vector<Row> Svod() { return testing::ReadDbf(Target()); }
  std::string Bytes(const std::string& path) { return os::ReadFile(path).value_or("<missing>"); }

};

// The consolidated report's head is the body's as «Настройка → Реквизиты» holds it when the
// consolidation ends, not as the start read it (the variables above); unreadable, those stay.
TEST_F(ConsolidationTest, TheHeadIsTheBodysRequisitesAsTheyStandNow) {
  MakeReport(1, {{1, 2, 3}});
  ctx_.MARREG = root_.path() + "/";
  testing::MakeDbf(ctx_.MARREG + "REGIM.DBF",
                   {{"BANK", 'C', 100, 0}, {"INNO", 'C', 12, 0}, {"RYKORG", 'C', 40, 0}, {"GLABUX", 'C', 40, 0},
                    {"RYKFIN", 'C', 40, 0}, {"CENA2", 'C', 60, 0}},
                   {{Value("Департамент образования"), Value("9901000115"), Value("Кравцова"), Value("Лапшина"),
                     Value("Осипов"), Value("")}});
  ZAPSVOD(true);
  EXPECT_EQ(ctx_.naorg, "Департамент образования ( Все учреждения )");
  EXPECT_EQ(AllTrim(ctx_.ry2), "Кравцова");
  EXPECT_EQ(AllTrim(ctx_.ry3), "Лапшина");
  EXPECT_EQ(AllTrim(ctx_.ry4), "Осипов");
  ws_.CloseAll();
}

TEST_F(ConsolidationTest, SumsByPositionOverTheKindAndLeavesTheTableOpen) {
  MakeReport(1, {{1.10, 2, 100}, {3, 4, 100}});
  MakeReport(2, {{10, 20, 100}, {30, 40, 100}, {50, 60, 100}});
  MakeReport(3, {{0.01, 0.02, 100}});
  ZAPSVOD(true);
  auto rows = Svod();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_DOUBLE_EQ(rows[0][3].num(), 11.11);
  EXPECT_DOUBLE_EQ(rows[0][4].num(), 22.02);
  EXPECT_DOUBLE_EQ(rows[1][3].num(), 33);
  EXPECT_DOUBLE_EQ(rows[2][4].num(), 60);
  EXPECT_DOUBLE_EQ(rows[3][3].num(), 0);
  EXPECT_DOUBLE_EQ(rows[0][5].num(), 0) << "columns above the column count are not summed";
  EXPECT_EQ(rows[2][0].num(), 30) << "codes stay as the blank has them";
  ASSERT_NE(ws_.Current(), nullptr);
  EXPECT_EQ(ws_.Current()->alias(), "SVOD");
  EXPECT_EQ(ctx_.Imma, "СВОДНЫЙ ОТЧЕТ: Все учреждения     3 учрежд.");
  EXPECT_EQ(ctx_.naorg, "Управление образования ( Все учреждения )");
  EXPECT_EQ(ctx_.ry1, std::string(20, ' '));
  EXPECT_EQ(ctx_.ry4, "Финансист");
  EXPECT_EQ(ctx_.MARDB, KindFolder(3, 1));
  EXPECT_FALSE(os::FileExists(KindFolder(3, 1) + "F1263.$$$"));
  ws_.CloseAll();

  // A kind takes the institutions of its code only.
  ctx_.NUFA = 2;
  ctx_.KO_NUFA = 421;
  ctx_.ZA_NUFA = "Школы";
  ZAPSVOD(true);
  rows = Svod();
  EXPECT_DOUBLE_EQ(rows[0][3].num(), 11.10);
  EXPECT_EQ(ctx_.Imma, "СВОДНЫЙ ОТЧЕТ: Школы     2 учрежд.");
}

TEST_F(ConsolidationTest, EveryInstitutionLeftOutIsNamedWithItsReason) {
  MakeSchool({{1, "Школа 1", 421}, {2, "Школа 2", 421}, {3, "Сад 3", 1}, {4, "Сад 4", 1}, {5, "Центр 5", 1}});
  MakeReport(1, {{1, 1, 0}});
  // 2: no report; 3: held by another workplace; 4: damaged; 5: another layout.
  MakeReport(3, {{5, 5, 0}});
  os::MakeFolders(InstitutionFolder(4));
  os::WriteFileSafe(InstitutionFolder(4) + "F1263.DBF", "not a table");
  MakeReport(5, {{7, 7}}, 1);
  table::Workspace other;
  other.Use(InstitutionFolder(3) + "F1263.DBF", {.exclusive = true});
  ctx_.kstolb = 2;
  ZAPSVOD(false);
  // A missing column stops the form: nothing is built.
  EXPECT_NE(ui_.texts("message").back().find("Центр 5\r"), std::string::npos);
  EXPECT_NE(ui_.texts("message").back().find("Отчеты не соответствуют бланкам. Формирование СВОДА прервано."),
            std::string::npos);
  EXPECT_FALSE(os::FileExists(Target()));
  EXPECT_EQ(ws_.Find("svod"), nullptr);

  // Without the broken layout the others are summed, the caption counts them and the
  // summary names every one left out.
  os::EraseFile(InstitutionFolder(5) + "F1263.DBF");
  ui_.clear();
  ZAPSVOD(false);
  other.CloseAll();
  const auto msgs = ui_.texts("message");
  ASSERT_GE(msgs.size(), 3u);
  EXPECT_NE(msgs.front().find("Школа 2\r\rНет данного отчета"), std::string::npos);
  const std::string summary = msgs.back();
  EXPECT_NE(summary.find("не взято учреждений без отчета: 2"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Сад 3 — отчет открыт на другом рабочем месте"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Сад 4 — файл отчета поврежден"), std::string::npos) << summary;
  EXPECT_NE(summary.find("\r\rНет отчета у учреждений (2):\rШкола 2\rЦентр 5"), std::string::npos) << summary;
  EXPECT_EQ(ctx_.Imma, "СВОДНЫЙ ОТЧЕТ: Все учреждения     1 учрежд.");
  const auto questions = ui_.texts("confirm");
  ASSERT_EQ(questions.size(), 2u) << "a question for each member that could not be opened";
  EXPECT_EQ(questions[0].rfind("Отчет открыт на другом рабочем месте:\rСад 3\r", 0), 0u) << questions[0];
  EXPECT_EQ(questions[1].rfind("Файл базы данных поврежден:\rСад 4\r", 0), 0u) << questions[1];
  EXPECT_DOUBLE_EQ(Svod()[0][3].num(), 1);
}

// A member whose amount column is not a number would count as zeros in the total: it is left
// out and named, the others are summed.
TEST_F(ConsolidationTest, AMemberWithATextAmountColumnIsLeftOutAndNamed) {
  MakeReport(1, {{1, 2, 3}});
  table::Structure odd = Form(3);
  odd[4] = {"N2", 'C', 15, 0};
  Dbf(InstitutionFolder(2) + "F1263.DBF", odd,
      {{Value(10), Value(""), Value("Строка"), Value(100.0), Value("200"), Value(300.0)}});
  ZAPSVOD(false);
  const auto said = ui_.texts("message");
  ASSERT_FALSE(said.empty());
  EXPECT_NE(said.front().find("Школа 2\r"), std::string::npos) << said.front();
  EXPECT_NE(said.front().find("В отчете нет поля N2. Отчет не соответствует бланку. В СВОД не берем."), std::string::npos)
      << said.front();
  const auto rows = Svod();
  ASSERT_FALSE(rows.empty());
  EXPECT_DOUBLE_EQ(rows[0][3].num(), 1);
  EXPECT_DOUBLE_EQ(rows[0][4].num(), 2);
}

TEST_F(ConsolidationTest, NoToTheDamagedFileQuestionLeavesThePreviousTableUnchanged) {
  MakeReport(1, {{1, 1, 0}});
  MakeReport(2, {{2, 2, 0}});
  ZAPSVOD(true);
  ws_.CloseAll();
  const std::string before = Bytes(Target());
  MakeReport(1, {{100, 100, 0}});
  table::Workspace other;
  other.Use(InstitutionFolder(2) + "F1263.DBF", {.exclusive = true});
  ui_.confirmAnswers = {false};
  ZAPSVOD(true);
  other.CloseAll();
  EXPECT_EQ(ws_.Find("svod"), nullptr);
  EXPECT_EQ(Bytes(Target()), before);
  EXPECT_FALSE(os::FileExists(KindFolder(3, 1) + "F1263.$$$"));

  // The stop button leaves it as well.
  int asked = 0;
  SetStopRequestForTests([&] { return ++asked == 2; });
  ZAPSVOD(true);
  EXPECT_EQ(Bytes(Target()), before);

  // So does "Нет" to rebuilding an existing report: it is shown as it is.
  SetStopRequestForTests({});
  ui_.confirmAnswers = {false};
  ZAPSVOD(false);
  EXPECT_EQ(ctx_.Imma, "СВОДНЫЙ ОТЧЕТ: Все учреждения");
  ASSERT_NE(ws_.Find("svod"), nullptr);
  ws_.CloseAll();
  EXPECT_EQ(Bytes(Target()), before);
}

TEST_F(ConsolidationTest, FailuresEndTheFormWithAMessageAndNoChange) {
  MakeReport(1, {{1, 1, 0}});
  ZAPSVOD(true);
  ws_.CloseAll();
  const std::string before = Bytes(Target());
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"more records than the blank", [&] { MakeReport(2, {{1}, {1}, {1}, {1}, {1}}); }, "В отчете 5 строк, в бланке 4"},
      // Rows go by position: a short form's figures, or none, would stand on other lines.
      {"fewer records than the blank", [&] { MakeReport(2, {{1}, {1}}, 3, false); },
       "Школа 2\r" + InstitutionFolder(2) + "\r\rВ отчете 2 строк, в бланке 4. Формирование СВОДА прервано."},
      {"every record marked deleted",
       [&] {
         DbfDeleted(InstitutionFolder(2) + "F1263.DBF", Form(3), std::vector<Row>(4, Row{Value(10), Value(""), Value("")}),
                    std::vector<bool>(4, true));
       },
       "В отчете 0 строк, в бланке 4"},
      {"missing blank", [&] { os::EraseFile(BlankFolder() + "F1.DBF"); }, "Не найден бланк отчета"},
      {"missing institutions table", [&] { os::EraseFile(ctx_.MARV + "SCHOOL26.dbf"); }, "Не найден список учреждений"},
      {"path in the file name", [&] { ctx_.IMA = "../F1263.DBF"; }, "недопустимо"},
      {"role 2", [&] { ctx_.P_PRM_USER = 2; }, "Формирование сводного отчета не предусмотрено."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    ui_.clear();
    ZAPSVOD(true);
    ASSERT_FALSE(ui_.texts("message").empty());
    EXPECT_NE(ui_.texts("message").back().find(c.message), std::string::npos) << ui_.texts("message").back();
    EXPECT_EQ(ws_.Find("svod"), nullptr);
    EXPECT_EQ(Bytes(Target()), before);
    ws_.CloseAll();
  }
}

// The consolidated table's folder is the program's own: a report table there under the form's
// name in another letter case (copied from Windows) is the table and is written; a user's file
// under the name (a text, a table without amounts) is named and kept, nothing opened as the report.
TEST_F(ConsolidationTest, AFileUnderTheFormsNameInAnotherCaseIsWrittenOnlyWhenItIsAReportTable) {
  MakeReport(1, {{1, 2, 3}});
  const std::string folder = KindFolder(3, 1);
  ASSERT_TRUE(os::MakeFolders(folder));
  const std::string lower = folder + "f1263.dbf";
  testing::MakeDbf(root_.path() + "/ADDR.DBF", {{"ADDR", 'C', 60, 0}}, {{Value("ул. Ленина, 1")}});
  for (const std::string& bytes : {std::string("мои заметки о своде\n"), Bytes(root_.path() + "/ADDR.DBF")}) {
    SCOPED_TRACE(bytes.size());
    ASSERT_TRUE(os::WriteFileSafe(lower, bytes));
    for (const bool all : {true, false}) {
      ui_.clear();
      ZAPSVOD(all);
      ASSERT_FALSE(ui_.texts("message").empty());
      EXPECT_NE(ui_.texts("message").back().find("лежит файл «" + lower + "», это не таблица формы F1263.DBF (Баланс)"),
                std::string::npos)
          << ui_.texts("message").back();
      EXPECT_TRUE(ui_.texts("confirm").empty());
      EXPECT_EQ(ws_.Find("svod"), nullptr);
      EXPECT_EQ(Bytes(lower), bytes);
      EXPECT_EQ(os::FolderEntryNames(folder), std::vector<std::string>{"f1263.dbf"});
      ws_.CloseAll();
    }
  }
  // An earlier consolidated table of two amount columns under the name: built anew in its place.
  ASSERT_TRUE(os::EraseFile(lower));
  testing::MakeDbf(lower, Form(2), {{Value(10), Value("10"), Value("Строка"), Value(7), Value(7)}});
  ui_.clear();
  ZAPSVOD(true);
  ws_.CloseAll();
  const auto rows = testing::ReadDbf(lower);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_DOUBLE_EQ(rows[0][4].num(), 2);
  EXPECT_FALSE(os::KindAt(folder + "F1263.DBF") == os::EntryKind::File);
}

// A sum too wide for the consolidated form's column stops the form naming its line and column
// and the sum, not the temporary table the run was building; the form stays as it was.
TEST_F(ConsolidationTest, ASumTooWideIsNamedByTheFormsLine) {
  MakeReport(1, {{1, 1, 0}});
  ZAPSVOD(true);
  ws_.CloseAll();
  const std::string before = Bytes(Target());
  MakeReport(1, {{0, 1, 0}, {990000000000.0, 1, 0}});
  MakeReport(2, {{0, 1, 0}, {990000000000.0, 1, 0}});
  ui_.clear();
  ZAPSVOD(true);
  ASSERT_FALSE(ui_.texts("message").empty());
  const std::string said = ui_.texts("message").back();
  EXPECT_NE(said.find("строка 20, графа N1 — сумма 1980000000000.00 не помещается в графу шириной 15"), std::string::npos)
      << said;
  EXPECT_EQ(said.find("$$$"), std::string::npos) << said;
  EXPECT_EQ(Bytes(Target()), before);
  ws_.CloseAll();
}

std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(os::ResolveOrSame(folder), ec)) {
    const std::string n = e.path().filename().string();
    const std::optional<os::MarkedLeftover> m = os::MarkOf(n);
    if (m && m->kind == kConsolidationWorkKind) names.push_back(n);
  }
  return names;
}

TEST_F(ConsolidationTest, TwoRunsAtOnceEndWithOneRunsTableNeverTheBlank) {
  MakeReport(1, {{1, 2, 0}, {3, 4, 0}});
  MakeReport(2, {{10, 20, 0}});
  ZAPSVOD(true);
  ws_.CloseAll();
  const std::vector<Row> single = Svod();
  ASSERT_DOUBLE_EQ(single[0][3].num(), 11);
  const std::string folder = KindFolder(3, 1);
  struct Case {
    const char* what;
    bool tableBefore;        // a consolidated table exists when the runs start
    const char* slowedStep;  // the first run waits here while the second one runs
    const char* refusal;     // the second run's message (empty: it builds as well)
  };
  const std::vector<Case> cases = {
      {"second run while the first replaces the table", true, "rename", "формируется на другом рабочем месте"},
      {"second run while the first holds the table", true, "locked", "открыт на другом рабочем месте"},
      {"first ever table, second run while the first replaces it", false, "rename", "формируется на другом рабочем месте"},
      {"first ever table, both build", false, "locked", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.tableBefore) os::EraseFile(Target());
    ui_.clear();
    bool nested = false;
    std::vector<std::string> secondMessages;
    SetConsolidationStepHookForTests([&](const std::string& step) {
      if (nested || step != c.slowedStep) return;
      nested = true;
      ZAPSVOD(true);
      secondMessages = ui_.texts("message");
      ws_.CloseAll();
    });
    ZAPSVOD(true);
    SetConsolidationStepHookForTests({});
    ASSERT_TRUE(nested);
    if (*c.refusal) {
      ASSERT_EQ(secondMessages.size(), 1u);
      EXPECT_NE(secondMessages[0].find(c.refusal), std::string::npos) << secondMessages[0];
    } else {
      EXPECT_TRUE(secondMessages.empty());
    }
    EXPECT_NE(ws_.Find("svod"), nullptr) << "the first run finished";
    ws_.CloseAll();
    EXPECT_EQ(Svod(), single);
    EXPECT_TRUE(Temporaries(folder).empty());
  }
}

// A run's temporary of the form: "<stem>.tamrel-svod.<token>", the token's eight characters the
// hex number of its mark.
std::string RunTemporary(const std::string& stem, const char* hex) {
  RegisterConsolidationLeftoverKinds();
  return os::MarkedName(kConsolidationWorkKind, stem, os::MarkTokenOf(hex));
}

TEST_F(ConsolidationTest, TemporariesOfDeadRunsGoAndALiveRunsTemporaryStops) {
  MakeReport(1, {{1, 2, 0}});
  ZAPSVOD(true);
  ws_.CloseAll();
  const std::string before = Bytes(Target());
  const std::string folder = os::ResolveOrSame(KindFolder(3, 1));
  // A user's files under the shapes earlier versions gave their temporaries: never swept.
  const std::vector<std::string> users = {"F1263.$$$", "F1263.0000ABCD.$$$", "F1263.20260930.$$$", "Заметки.20261001.$$$",
                                          "F1263.tamrel-svod.mycopy202603",
                                          "F1263.TAMREL-SVOD." + os::UpperAscii(os::MarkTokenOf("5555abcd"))};
  for (const std::string& u : users) os::WriteFileSafe(folder + u, "the user's " + u);
  os::WriteFileSafe(folder + RunTemporary("F1263", "0000abcd"), Bytes(BlankFolder() + "F1.DBF"));
  os::WriteFileSafe(folder + RunTemporary("F1", "0000abcd"), "another form's");
  const std::string alive = RunTemporary("F1263", "1234abcd");
  {
    // A run alive at another workplace: the form is not built meanwhile.
    os::WriteFileSafe(folder + alive, Bytes(BlankFolder() + "F1.DBF"));
    os::File live;
    ASSERT_TRUE(live.Open(folder + alive, true));
    ASSERT_TRUE(live.TryLock(3000000010LL, 1, os::File::LockKind::Exclusive));
    MakeReport(1, {{5, 5, 0}});
    ui_.clear();
    ZAPSVOD(true);
    ASSERT_FALSE(ui_.texts("message").empty());
    EXPECT_NE(ui_.texts("message").back().find("формируется на другом рабочем месте"), std::string::npos);
    EXPECT_EQ(Bytes(Target()), before);
    auto left = Temporaries(folder);
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = {RunTemporary("F1", "0000abcd"), alive};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected) << "dead ones go, the live one stays";
  }
  ZAPSVOD(true);
  ws_.CloseAll();
  EXPECT_DOUBLE_EQ(Svod()[0][3].num(), 5);
  EXPECT_EQ(Temporaries(folder), std::vector<std::string>{RunTemporary("F1", "0000abcd")});
  // The start's sweep takes the other form's dead one, and nothing of the user's.
  SweepDeadRunTemporaries(folder);
  EXPECT_TRUE(Temporaries(folder).empty());
  for (const std::string& u : users) EXPECT_EQ(os::ReadFile(folder + u).value_or(""), "the user's " + u) << u;
}

// A run takes its live mark before its temporary exists: frozen between making the file and
// locking it, it is not taken for dead by another run's sweep.
TEST_F(ConsolidationTest, ARunsMarkComesBeforeItsTemporary) {
  MakeReport(1, {{1, 2, 0}});
  const std::string folder = os::ResolveOrSame(KindFolder(3, 1));
  bool markedWhileBuilding = false;
  SetConsolidationStepHookForTests([&](const std::string& step) {
    if (step != "rename") return;
    const auto temps = Temporaries(folder);
    ASSERT_EQ(temps.size(), 1u);
    const long long number = std::strtoll(temps[0].substr(temps[0].size() - 12, 8).c_str(), nullptr, 16);
    os::File marks;
    ASSERT_TRUE(marks.Open(folder + "SVODRUN.LCK", true));
    markedWhileBuilding = !marks.TryLock(4000000000LL + number, 1, os::File::LockKind::Exclusive);
  });
  ZAPSVOD(true);
  SetConsolidationStepHookForTests({});
  ws_.CloseAll();
  EXPECT_TRUE(markedWhileBuilding);
  EXPECT_TRUE(Temporaries(folder).empty());

  // Frozen with its temporary made but not yet locked: the mark alone keeps it.
  os::WriteFileSafe(folder + RunTemporary("F1263", "00c0ffee"), Bytes(BlankFolder() + "F1.DBF"));
  {
    os::File marks;
    ASSERT_TRUE(marks.Open(folder + "SVODRUN.LCK", true));
    ASSERT_TRUE(marks.TryLock(4000000000LL + 0x00C0FFEE, 1, os::File::LockKind::Exclusive));
    SweepDeadRunTemporaries(folder);
    EXPECT_EQ(Temporaries(folder), std::vector<std::string>{RunTemporary("F1263", "00c0ffee")});
  }
  SweepDeadRunTemporaries(folder);
  EXPECT_TRUE(Temporaries(folder).empty());
}

TEST_F(ConsolidationTest, SumsStayExactToTheKopeckOverManyInstitutions) {
  std::vector<Inst> list;
  double expected = 0;
  for (int k = 1; k <= 300; ++k) {
    list.push_back({k, "Учреждение " + std::to_string(k), 1});
    const double v = 1234567.89 + k * 0.01 + (k % 7) * 0.1;
    MakeReport(k, {{v, -v, 0}});
    expected += v;
  }
  MakeSchool(list);
  ZAPSVOD(true);
  const auto rows = Svod();
  EXPECT_EQ(Str(rows[0][3].num(), 20, 2), Str(Round(expected, 2), 20, 2));
  EXPECT_EQ(Str(rows[0][4].num(), 20, 2), Str(Round(-expected, 2), 20, 2));
}

class AllFormsTest : public ConsolidationTest {
 protected:
  // Forms F1…Fn of one line, institution 1 reporting k × scale on form k; the dialogs of the run
  // close as they open.
  void ReportsOfOneLine(int forms, double scale) {
    for (int k = 1; k <= forms; ++k) {
      const std::string stem = "F" + std::to_string(k);
      Dbf(BlankFolder() + stem + ".DBF", Form(2), {{Value(10)}});
      Dbf(InstitutionFolder(1) + stem + "263.DBF", Form(2), {{Value(10), Value(""), Value(""), Value(k * scale), Value(0)}});
    }
    SetDialogShownHookForTests([](const std::string&, gui::Dialog& dlg) {
      gui::PostAppEvent(gui::ev::Close, Value(), Value(), &dlg);
    });
  }
  static double ConsolidatedFigure(int k) {
    return testing::ReadDbf(KindFolder(3, 1) + "F" + std::to_string(k) + "263.DBF")[0][3].num();
  }
  void MakeCatalog(const std::vector<std::pair<std::string, int>>& forms, bool withDeleted = false) {
    table::Structure s = {{"KOD", 'N', 3, 0},     {"NAME", 'C', 100, 0}, {"FAIL", 'C', 12, 0},
                          {"KOLSTOLB", 'N', 2, 0}, {"GRUPPA", 'N', 4, 0}, {"NAM1", 'C', 30, 0}};
    std::vector<Row> rows;
    std::vector<bool> deleted;
    int kod = 0;
    for (const auto& [fail, columns] : forms) {
      ++kod;
      rows.push_back({Value(kod), Value("  Форма " + std::to_string(kod) + "  "), Value(fail), Value(columns), Value(1),
                      Value(" Графа 1 ")});
      deleted.push_back(withDeleted && kod == 2);
    }
    DbfDeleted(WedPath("OTHE263.DBF"), s, rows, deleted);
  }
  void MakeKinds() {
    Dbf(WedPath("SVOD26.dbf"), {{"NAME", 'C', 40, 0}, {"KOD", 'N', 4, 0}},
                     {{Value("Все учреждения"), Value(0)}, {Value("Школы"), Value(421)}});
  }
};

// One line across institutions: an institution without the form, or with one that cannot be
// read, has its row say so and adds nothing to the total.
TEST_F(ConsolidationTest, OneLineAcrossInstitutionsNamesAMissingOrUnreadableForm) {
  MakeReport(1, {{1, 2, 0}, {3, 4, 0}});
  os::MakeFolders(InstitutionFolder(3));
  os::WriteFileSafe(InstitutionFolder(3) + "F1263.DBF", "not a table");
  CatalogRow report;
  report.kod = 1;
  report.fail = "F1.DBF";
  report.name = "Баланс";
  report.kolstolb = 2;
  std::vector<Svod1Row> rows;
  ASSERT_TRUE(RepSvod1Str(report, 1, 2, "Строка", 8888, rows));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].note.str(), "");
  EXPECT_DOUBLE_EQ(rows[0].amounts[1].num(), 4);
  EXPECT_EQ(rows[1].name, "Школа 2");
  EXPECT_EQ(rows[1].note.str(), "нет отчета");
  EXPECT_TRUE(rows[1].amounts[0].IsNil());
  EXPECT_EQ(rows[2].name, "Сад 3");
  EXPECT_EQ(rows[2].note.str(), "отчет не читается");
  EXPECT_EQ(rows[3].name, "ИТОГО");
  EXPECT_DOUBLE_EQ(rows[3].amounts[0].num(), 3);
  EXPECT_DOUBLE_EQ(rows[3].amounts[1].num(), 4);

  // The print template missing: said, nothing opened.
  ui_.clear();
  LoadSvod1StrToXL(report, 1, 2, "Строка", 8888, rows);
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Нет бланка для печати: " + WedPath("XLSS/svod1str.xls")});

  // No spreadsheet program: the wrapper's words, then the print's own, before the template is looked for.
  ui_.clear();
  OfficeHooks hooks = CurrentOfficeHooks();
  const OfficeHooks kept = hooks;
  hooks.available = [] { return false; };
  hooks.showMessage = [this](const std::string& t) { ui_.Message(t, "", gui::MsgIcon::Information); };
  SetOfficeHooks(hooks);
  EXPECT_EQ(LoadSvod1StrToXL(report, 1, 2, "Строка", 8888, rows), 0);
  SetOfficeHooks(kept);
  EXPECT_EQ(ui_.texts("message"), (std::vector<std::string>{"На компьютере не найден ни Microsoft Office Excel, ни OpenOffice.org Calc.\r\rПечать не возможна!",
                                                            "Ошибка при запуске Excel. Печать невозможна."}));
}

// The line across institutions without a period, or in a period not open: said alone, nothing shown.
TEST_F(ConsolidationTest, OneLineAcrossInstitutionsNeedsAnOpenPeriod) {
  ctx_.nKvart = 0;
  EXPECT_EQ(PROVER_F3(), 0);
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Не выбран период отчета"});
  ui_.clear();
  ctx_.nKvart = 3;
  ctx_.nam_peri = "9 месяцев 2026 г. (НЕ ОТКРЫТ)";
  EXPECT_EQ(PROVER_F3(), 0);
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"9 месяцев 2026 г. (НЕ ОТКРЫТ)"});
}

TEST_F(ConsolidationTest, OneLineAcrossInstitutionsWithoutTheCatalogueSaysSoAndPutsTheContextBack) {
  os::MakeFolders(WedPath("XLSS"));
  os::WriteFileSafe(WedPath("XLSS/svod1str.xls"), "template");
  ctx_.MARDB = InstitutionFolder(1);
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present ? "a catalogue without rows" : "no catalogue");
    if (present)
      Dbf(WedPath("OTHE263.DBF"), {{"KOD", 'N', 3, 0}, {"NAME", 'C', 100, 0}, {"FAIL", 'C', 12, 0}}, {});
    ui_.clear();
    EXPECT_FALSE(MakeSvo1String(8888));
    const auto said = ui_.texts("message");
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "Нет БД отчетов: " + WedPath("OTHE263.DBF"));
    EXPECT_EQ(said.size(), present ? 1u : 2u) << "a missing catalogue is named by its reader first";
    EXPECT_EQ(ctx_.IMA, "");
    EXPECT_EQ(ctx_.MARDB, "");
    EXPECT_EQ(ctx_.IM, "F1.DBF");
  }
}

TEST(FormStem, IsTheTextBeforeTheLastDot) {
  for (const auto& [dir, stem] : std::vector<std::pair<std::string, std::string>>{
           {"F1.DBF", "F1"}, {"F69.A.DBF", "F69.A"}, {"F30", "F30"}, {".DBF", ""}, {"", ""}})
    EXPECT_EQ(GetDBNameFromDir(dir), stem) << dir;
}

TEST_F(AllFormsTest, CatalogueArrayReadsRowsInOrderTrimmed) {
  MakeCatalog({{"F1.DBF", 8}, {"F2.DBF", 4}, {"F3.DBF", 2}}, true);
  Value a = GetOTHArray();
  ASSERT_TRUE(a.IsArray());
  ASSERT_EQ(a.arr().size(), 2u) << "a deleted row is not in the array";
  const auto& e = a.arr()[1].arr();
  ASSERT_EQ(e.size(), 22u);
  EXPECT_EQ(e[0].num(), 3);
  EXPECT_EQ(e[1].str(), "F3.DBF");
  EXPECT_EQ(e[2].str(), "Форма 3");
  EXPECT_EQ(e[3].num(), 2);
  EXPECT_EQ(e[5].str(), "Графа 1");
  EXPECT_EQ(e[6].str(), "");
  os::EraseFile(WedPath("OTHE263.DBF"));
  a = GetOTHArray();
  EXPECT_TRUE(a.IsNum());
  EXPECT_EQ(ui_.texts("message").back(), "Не найден справочник отчетов " + WedPath("OTHE263.DBF"));
}

// A run over all forms stopped after two of five: the summary counts what was made of all the
// forms, names each one not made and says that those keep the earlier run's figures, as they do.
TEST_F(AllFormsTest, AStoppedRunCountsEveryFormAndNamesThoseNotMade) {
  MakeKinds();
  MakeCatalog({{"F1.DBF", 2}, {"F2.DBF", 2}, {"F3.DBF", 2}, {"F4.DBF", 2}, {"F5.DBF", 2}});
  auto reports = [this](double scale) { ReportsOfOneLine(5, scale); };
  auto figure = [](int k) { return ConsolidatedFigure(k); };
  reports(1);
  ui_.confirmAnswers = {true, true};
  MakeAllSvod();
  ASSERT_DOUBLE_EQ(figure(5), 5);

  reports(100);
  int replaced = 0;
  SetConsolidationStepHookForTests([&](const std::string& step) { replaced += step == "rename" ? 1 : 0; });
  SetStopRequestForTests([&] { return replaced >= 2; });
  ui_.clear();
  ui_.confirmAnswers = {true, true};
  MakeAllSvod();
  SetStopRequestForTests({});
  SetConsolidationStepHookForTests({});
  const std::string said = ui_.texts("message").back();
  EXPECT_EQ(said.rfind("Формирование свода остановлено", 0), 0u) << said;
  EXPECT_NE(said.find("Сформировано сводных отчетов: 2 из 5."), std::string::npos) << said;
  EXPECT_NE(said.find("Не сформировано: 3"), std::string::npos) << said;
  EXPECT_NE(said.find("остались прежние цифры"), std::string::npos) << said;
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE(k);
    const std::string line = "Форма " + std::to_string(k) + ": ";
    if (k <= 2) {
      EXPECT_NE(said.find(line + "сложено учреждений"), std::string::npos) << said;
      EXPECT_DOUBLE_EQ(figure(k), k * 100);
    } else {
      EXPECT_NE(said.find(line + "не сформирован (остановлено), прежний свод не изменен"), std::string::npos) << said;
      EXPECT_DOUBLE_EQ(figure(k), k) << "the earlier run's figure";
    }
  }
}

// A run whose record cannot be written could not be told if it were cut off: at its start no
// form is built; while a form is about to replace its table, that table stays and the run stops
// there; each time the closing text says why.
TEST_F(AllFormsTest, ARunWhoseRecordCannotBeWrittenStopsAndSaysWhy) {
  MakeKinds();
  MakeCatalog({{"F1.DBF", 2}, {"F2.DBF", 2}, {"F3.DBF", 2}});
  auto reports = [this](double scale) { ReportsOfOneLine(3, scale); };
  auto figure = [](int k) { return ConsolidatedFigure(k); };
  reports(1);
  ui_.confirmAnswers = {true, true};
  MakeAllSvod();
  ASSERT_DOUBLE_EQ(figure(3), 3);
  const std::string record = KindFolder(3, 1) + "SVODALL.RUN";
  // A folder where the record goes: its rename fails, as on a disk that refuses it.
  auto block = [&] {
    std::filesystem::remove(record);
    std::filesystem::create_directories(record + "/x");
  };

  reports(100);
  block();
  ui_.clear();
  ui_.confirmAnswers = {true, true};
  MakeAllSvod();
  std::filesystem::remove_all(record);
  std::string said = ui_.texts("message").back();
  EXPECT_EQ(said.rfind("Формирование свода остановлено: не записан файл хода формирования свода " + record, 0), 0u)
      << said;
  for (int k = 1; k <= 3; ++k) EXPECT_DOUBLE_EQ(figure(k), k) << k;

  SetConsolidationStepHookForTests([&](const std::string& step) {
    if (step == "locked" && ctx_.IMA == "F2263.DBF") block();
  });
  ui_.clear();
  ui_.confirmAnswers = {true, true};
  MakeAllSvod();
  SetConsolidationStepHookForTests({});
  std::filesystem::remove_all(record);
  said = ui_.texts("message").back();
  EXPECT_EQ(said.rfind("Формирование свода остановлено: не записан файл хода формирования свода " + record, 0), 0u)
      << said;
  EXPECT_NE(said.find("Сформировано сводных отчетов: 1 из 3."), std::string::npos) << said;
  EXPECT_DOUBLE_EQ(figure(1), 100);
  EXPECT_DOUBLE_EQ(figure(2), 2) << "the table whose replacing was not recorded stays";
  EXPECT_DOUBLE_EQ(figure(3), 3);

  // A folder planted where the run's live mark goes: no mark, no record, no form built.
  const std::string mark = KindFolder(3, 1) + "SVODALL.LCK";
  std::filesystem::remove(mark);
  std::filesystem::create_directories(mark + "/x");
  reports(7);
  ui_.clear();
  ui_.confirmAnswers = {true, true};
  MakeAllSvod();
  std::filesystem::remove_all(mark);
  said = ui_.texts("message").back();
  EXPECT_EQ(said.rfind("Формирование свода остановлено: не создан файл отметки хода формирования свода " + mark, 0), 0u)
      << said;
  EXPECT_DOUBLE_EQ(figure(1), 100);
  EXPECT_DOUBLE_EQ(figure(3), 3);
}

TEST_F(AllFormsTest, ARunCutOffMidwayIsToldAtTheNextStart) {
  MakeKinds();
  MakeCatalog({{"F1.DBF", 2}, {"F9.DBF", 2}});
  MakeReport(1, {{1, 2, 0}});
  Dbf(BlankFolder() + "F9.DBF", Form(2), {{Value(10)}});
  SetDialogShownHookForTests([](const std::string&, gui::Dialog& dlg) {
    gui::PostAppEvent(gui::ev::Close, Value(), Value(), &dlg);
  });
  // What the record says while the second form is being replaced: a kill there leaves it.
  const std::string record = KindFolder(3, 1) + "SVODALL.RUN";
  std::string midway;
  SetConsolidationStepHookForTests([&](const std::string& step) {
    if (step == "rename" && ctx_.IMA == "F9263.DBF") midway = Bytes(record);
  });
  ui_.confirmAnswers = {true, true};
  MakeAllSvod();
  SetConsolidationStepHookForTests({});
  EXPECT_NE(midway.find("new\tФорма 1\n"), std::string::npos) << midway;
  EXPECT_NE(midway.find("going\tF9263.DBF\t"), std::string::npos) << "the intent precedes the rename\n" << midway;
  EXPECT_NE(midway.find("\tФорма 2\n"), std::string::npos) << midway;
  EXPECT_FALSE(os::FileExists(record)) << "a run that ended leaves no record";
  EXPECT_FALSE(CheckInterruptedAllFormsRun());

  os::WriteFileSafe(record, midway);
  {
    // A run still going at another workplace is not reported (its mark, or an older program's
    // mark on the record itself).
    for (const std::string& mark : {KindFolder(3, 1) + "SVODALL.LCK", record}) {
      os::File live;
      ASSERT_TRUE(live.Open(os::ResolveOrSame(mark), true) || live.Create(mark));
      ASSERT_TRUE(live.TryLock(3000000010LL, 1, os::File::LockKind::Exclusive));
      EXPECT_FALSE(CheckInterruptedAllFormsRun()) << mark;
    }
  }
  // Cut after the rename: the form's file is the new table, so the form is told as new; cut
  // before it (the file another one), as old.
  struct Cut {
    bool renamed;
    std::string told;
  } cuts[] = {{true, "Сформированы заново: Форма 1, Форма 2.\rОстались от прежнего свода: нет."},
              {false, "Сформированы заново: Форма 1.\rОстались от прежнего свода: Форма 2."}};
  for (const Cut& cut : cuts) {
    std::string text = midway;
    if (!cut.renamed) {
      const std::size_t at = text.find("going\tF9263.DBF\t") + 15;
      text.replace(at, text.find('\t', at) - at, "0:0");
    }
    os::WriteFileSafe(record, text);
    ui_.clear();
    ui_.confirmAnswers = {false};
    EXPECT_TRUE(CheckInterruptedAllFormsRun());
    ASSERT_EQ(ui_.texts("confirm").size(), 1u);
    const std::string told = ui_.texts("confirm")[0];
    EXPECT_NE(told.find("Свод по всем формам (Все учреждения), начатый "), std::string::npos) << told;
    EXPECT_NE(told.find(cut.told), std::string::npos) << told;
    EXPECT_FALSE(os::FileExists(record));
  }
  // The run writes a progress record of its kind; the previous version's (the consolidated kind
  // under "kind", no header) is told the same, by the start's one loop too.
  EXPECT_EQ(midway.rfind("run\tconsolidate-all\nnames\tВсе учреждения\nstarted\t", 0), 0u) << midway;
  RegisterConsolidationRunKinds();
  const std::string previous = "kind\tВсе учреждения\nstarted\t01.02.2026 10:00\nnew\tФорма 1\nold\tФорма 2\n";
  for (const bool oneLoop : {false, true}) {
    os::WriteFileSafe(record, previous);
    ui_.clear();
    ui_.confirmAnswers = {false};
    EXPECT_TRUE(oneLoop ? os::SettleProgressRecords(DataRoot()) : CheckInterruptedAllFormsRun());
    ASSERT_EQ(ui_.texts("confirm").size(), 1u);
    const std::string told = ui_.texts("confirm")[0];
    EXPECT_NE(told.find("Свод по всем формам (Все учреждения), начатый 01.02.2026 10:00, был прерван.\r\rСформированы "
                        "заново: Форма 1.\rОстались от прежнего свода: Форма 2."),
              std::string::npos)
        << told;
    EXPECT_FALSE(os::FileExists(record));
  }
  // A file of the record's name that does not read as one (a user's notes, an empty file, a text
  // cut short: the run writes its record whole) is the user's: kept, and no run is told of it,
  // whatever is answered.
  for (const std::string& users : {std::string("\x01\x02\xff garbage"), std::string(), previous.substr(0, 12),
                                   std::string("мои заметки о своде\n"), std::string("run\tconsolidate-all\n")}) {
    SCOPED_TRACE(users);
    os::WriteFileSafe(record, users);
    ui_.clear();
    ui_.confirmAnswers = {false};
    EXPECT_FALSE(CheckInterruptedAllFormsRun());
    EXPECT_TRUE(ui_.texts("confirm").empty());
    EXPECT_TRUE(ui_.texts("message").empty());
    EXPECT_EQ(os::ReadFile(record).value_or("?"), users);
  }
}

// Over hundreds of institutions the summary stays short: a count per form, the names once and
// only the first 20 of them, as of the lines a form could not place; the whole summary is kept
// in the file the box names.
TEST(RunSummaryTest, FiveHundredInstitutionsMakeABoundedSummary) {
  tamrel::testing::TempDir dir;
  const std::string log = dir.path().toStdString() + "/SVODLIST.TXT";
  std::vector<FormOutcome> forms(3);
  for (int f = 0; f < 3; ++f) {
    forms[f].title = "Форма " + std::to_string(f + 1);
    forms[f].built = true;
    forms[f].summed = 1;
    for (int i = 0; i < 500; ++i) forms[f].leftOut.push_back({i, "Школа " + std::to_string(i), LeftOutReason::NoReport});
  }
  forms[1].leftOut.push_back({900, "Лицей", LeftOutReason::Busy});
  for (int i = 0; i < 72; ++i) forms[1].notes.push_back("строка не по маске разделов, не записана: код «" + std::to_string(i) + "»");
  const std::string s = RunSummary(forms, true, 3, log);
  for (int f = 1; f <= 3; f += 2)
    EXPECT_NE(s.find("Форма " + std::to_string(f) + ": сложено учреждений 1\r   не взято учреждений без отчета: 500"),
              std::string::npos)
        << f;
  EXPECT_NE(s.find("другом рабочем месте\r   не взято учреждений без отчета: 500\r"), std::string::npos) << s;
  EXPECT_NE(s.find("не взято: Лицей — отчет открыт на другом рабочем месте"), std::string::npos);
  EXPECT_NE(s.find("\r\rНет отчета у учреждений (500):\rШкола 0\rШкола 1\r"), std::string::npos) << s;
  EXPECT_NE(s.find("Школа 19\r... и еще 480 (весь список: " + log + ")"), std::string::npos) << s;
  EXPECT_EQ(s.find("Школа 20\r"), std::string::npos);
  EXPECT_NE(s.find("код «19»\r... и еще 52 (весь список: " + log + ")"), std::string::npos) << s;
  EXPECT_EQ(s.find("код «20»"), std::string::npos);
  EXPECT_LE(std::count(s.begin(), s.end(), '\r'), 60) << "a box a user can read";
  // The file holds the whole summary: every name once, every line.
  const std::string whole = os::ReadFile(log).value_or("");
  EXPECT_NE(whole.find("\nШкола 499\n"), std::string::npos);
  EXPECT_NE(whole.find("код «71»"), std::string::npos);
  std::size_t names = 0;
  for (std::size_t p = whole.find("\nШкола 17\n"); p != std::string::npos; p = whole.find("\nШкола 17\n", p + 1)) ++names;
  EXPECT_EQ(names, 1u);
  // A short list is shown whole, without a file.
  forms.resize(1);
  forms[0].leftOut.resize(20);
  const std::string shortOne = RunSummary(forms, false, -1, dir.path().toStdString() + "/none.txt");
  EXPECT_NE(shortOne.find("Школа 19"), std::string::npos);
  EXPECT_EQ(shortOne.find("и еще"), std::string::npos);
  EXPECT_FALSE(os::FileExists(dir.path().toStdString() + "/none.txt"));
}

TEST_F(AllFormsTest, RunBuildsEveryFormSkipsPlaceholdersAndPutsTheContextBack) {
  MakeKinds();
  MakeCatalog({{"F1.DBF", 2}, {"F0.DBF", 0}, {"F9.DBF", 2}});
  MakeReport(1, {{1, 2, 0}});
  Dbf(BlankFolder() + "F9.DBF", Form(2), {{Value(10)}});
  Dbf(InstitutionFolder(2) + "F9263.DBF", Form(2), {{Value(10), Value(""), Value(""), Value(5), Value(6)}});
  ctx_.IMA = "X.DBF";
  ctx_.IM = "X";
  ctx_.N = 77;
  ctx_.kstolb = 9;
  ctx_.grupa = 5;
  SetDialogShownHookForTests([](const std::string&, gui::Dialog& dlg) {
    gui::PostAppEvent(gui::ev::Close, Value(), Value(), &dlg);
  });
  ui_.confirmAnswers = {true, true};
  MakeAllSvod();
  EXPECT_EQ(ctx_.NUFA, 1);
  EXPECT_DOUBLE_EQ(testing::ReadDbf(KindFolder(3, 1) + "F1263.DBF")[0][3].num(), 1);
  EXPECT_DOUBLE_EQ(testing::ReadDbf(KindFolder(3, 1) + "F9263.DBF")[0][4].num(), 6);
  EXPECT_FALSE(os::FileExists(KindFolder(3, 1) + "F0263.DBF"));
  const std::string closing = ui_.texts("message").back();
  EXPECT_EQ(closing.rfind("Формирование свода всех форм окончено.", 0), 0u) << closing;
  EXPECT_NE(closing.find("Форма 1: сложено учреждений 1"), std::string::npos) << closing;
  EXPECT_NE(closing.find("Форма 1: сложено учреждений 1\r   не взято учреждений без отчета: 2"), std::string::npos)
      << closing;
  EXPECT_NE(closing.find("\r\rНет отчета у учреждений (3):\rШкола 2\r"), std::string::npos) << closing;
  EXPECT_EQ(ctx_.IM, "X");
  EXPECT_EQ(ctx_.N, 77);
  EXPECT_EQ(ctx_.kstolb, 9);
  EXPECT_EQ(ctx_.grupa, 5);
  EXPECT_EQ(ctx_.IMA, "");
  EXPECT_EQ(ctx_.MARDB, "");
  EXPECT_EQ(ws_.Current(), nullptr);

  // A form that is not built: no closing text, the summary says which.
  os::EraseFile(BlankFolder() + "F9.DBF");
  ui_.clear();
  ui_.confirmAnswers = {true, true};
  MakeAllSvod();
  const std::string summary = ui_.texts("message").back();
  EXPECT_EQ(summary.find("окончено"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Форма 3: не сформирован"), std::string::npos) << summary;
}

// A member's form shorter than its blank stops that form alone; the closing text counts it
// as not built and says why.
TEST_F(AllFormsTest, AMemberShorterThanTheBlankIsToldAndItsFormNotBuilt) {
  MakeKinds();
  MakeCatalog({{"F1.DBF", 2}, {"F9.DBF", 2}});
  MakeReport(1, {{1, 2, 0}});
  MakeReport(2, {{5, 5, 0}}, 3, false);
  Dbf(BlankFolder() + "F9.DBF", Form(2), {{Value(10)}});
  Dbf(InstitutionFolder(2) + "F9263.DBF", Form(2), {{Value(10), Value(""), Value(""), Value(5), Value(6)}});
  SetDialogShownHookForTests([](const std::string&, gui::Dialog& dlg) {
    gui::PostAppEvent(gui::ev::Close, Value(), Value(), &dlg);
  });
  ui_.confirmAnswers = {true, true};
  MakeAllSvod();
  EXPECT_FALSE(os::FileExists(KindFolder(3, 1) + "F1263.DBF"));
  EXPECT_DOUBLE_EQ(testing::ReadDbf(KindFolder(3, 1) + "F9263.DBF")[0][4].num(), 6);
  const std::string closing = ui_.texts("message").back();
  EXPECT_EQ(closing.find("окончено"), std::string::npos) << closing;
  EXPECT_NE(closing.find("Сформировано сводных отчетов: 1 из 2."), std::string::npos) << closing;
  const std::size_t form1 = closing.find("Форма 1: не сформирован");
  ASSERT_NE(form1, std::string::npos) << closing;
  EXPECT_NE(closing.find("Школа 2", form1), std::string::npos) << closing;
  EXPECT_NE(closing.find("В отчете 1 строк, в бланке 4", form1), std::string::npos) << closing;
}

// A form no member has is built of zeros, as the rule has it, but the closing text says so, in its
// heading and on the form's line: it is no consolidation of the kind's figures.
TEST_F(AllFormsTest, AFormNoMemberHasIsToldNotCountedAsConsolidated) {
  MakeKinds();
  MakeCatalog({{"F1.DBF", 2}, {"F2.DBF", 2}, {"F3.DBF", 2}});
  ReportsOfOneLine(2, 1);
  Dbf(BlankFolder() + "F3.DBF", Form(2), {{Value(10)}});
  ui_.confirmAnswers = {true, true};
  MakeAllSvod();
  const std::string closing = ui_.texts("message").back();
  EXPECT_EQ(closing.rfind("Формирование свода всех форм окончено.\r\rСформировано сводных отчетов: 3 из 3.\rИз них без "
                          "единого отчета учреждений: 1",
                          0),
            0u)
      << closing;
  EXPECT_NE(closing.find("Форма 3: нет ни одного отчета учреждений, графы заполнены нулями"), std::string::npos) << closing;
  EXPECT_NE(closing.find("Форма 2: сложено учреждений 1"), std::string::npos) << closing;
}

TEST_F(AllFormsTest, RefusalsAndAnswers) {
  MakeKinds();
  MakeCatalog({{"F1.DBF", 2}});
  ctx_.P_PRM_USER = 2;
  MakeAllSvod();
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Формирование свода по всем формам не предусмотрено."});
  EXPECT_TRUE(ui_.texts("confirm").empty());
  MakeAllSvod_GO();
  EXPECT_EQ(ui_.texts("message").size(), 2u);
  ctx_.P_PRM_USER = 1;
  ui_.clear();
  ui_.confirmAnswers = {true, false};
  MakeAllSvod();
  EXPECT_EQ(ui_.texts("confirm"), (std::vector<std::string>{"Cформировать свод по всем формам?",
                                                            "Вы действительно хотите сформировать свод по всем формам?"}));
  EXPECT_FALSE(os::FileExists(KindFolder(3, 1) + "F1263.DBF"));
  // A missing catalogue: nothing asked for, the report names emptied.
  os::EraseFile(WedPath("OTHE263.DBF"));
  ui_.clear();
  ctx_.IMA = "F1263.DBF";
  MakeAllSvod_GO();
  EXPECT_EQ(ctx_.IMA, "");
  EXPECT_EQ(ui_.texts("message").size(), 1u);
  // One that does not read is named with its cause, the run's own message, not an error's.
  os::WriteFileSafe(WedPath("OTHE263.DBF"), std::string(40, '\x55'));
  ui_.clear();
  ctx_.IMA = "F1263.DBF";
  MakeAllSvod_GO();
  EXPECT_EQ(ctx_.IMA, "");
  ASSERT_EQ(ui_.texts("message").size(), 1u);
  EXPECT_EQ(ui_.texts("message")[0].rfind("Не читается справочник отчетов " + WedPath("OTHE263.DBF") + "\r", 0), 0u)
      << ui_.texts("message")[0];
}

}  // namespace
}  // namespace tamrel

namespace tamrel::testing {
namespace {

// A member's receive writes its forms one after the other: the run over all forms holds every
// member as the receives hold an institution, so a receive going on keeps the run out, named,
// and nothing of the consolidated reports changes; once it has ended the run goes.
TEST_F(AllFormsTest, AReceiveOfAMemberGoingOnKeepsTheRunOverAllFormsOut) {
  // The receives' kind of run, as the exchange registers it at the program's start.
  os::RegisterRunKind("receive", ReceiveRunKind());
  MakeKinds();
  MakeCatalog({{"F1.DBF", 2}, {"F2.DBF", 2}});
  ReportsOfOneLine(2, 1);
  ui_.confirmAnswers = {true, true};
  MakeAllSvod();
  ASSERT_DOUBLE_EQ(ConsolidatedFigure(2), 2);
  ReportsOfOneLine(2, 100);
  {
    os::RunHold receive;
    // Taken as the receive takes it (receive.cpp, media_run.cpp): by the institution's folder.
    ASSERT_TRUE(receive.Take(os::WithoutSeparator(os::ResolveOrSame(DataRoot())), ReceiveRunName(InstitutionFolder(1))));
    ui_.clear();
    ui_.confirmAnswers = {true, true};
    MakeAllSvod();
    const std::string said = ui_.texts("message").back();
    EXPECT_EQ(said.rfind("Формирование свода по всем формам не начато: идет прием или передача отчетов учреждения «", 0), 0u)
        << said;
    EXPECT_NE(said.find("(папка DBF/D1)"), std::string::npos) << said;
    EXPECT_NE(said.find("Сводные отчеты не изменены."), std::string::npos) << said;
    EXPECT_DOUBLE_EQ(ConsolidatedFigure(1), 1);
    EXPECT_DOUBLE_EQ(ConsolidatedFigure(2), 2);
  }
  // While the run holds its members, each is marked as held by it (its receive names the run);
  // the marks go with the run.
  std::string during;
  SetConsolidationStepHookForTests([&](const std::string& step) {
    if (step == "rename" && during.empty()) during = ConsolidationHoldingMember(1) + "|" + ConsolidationHoldingMember(2);
  });
  ui_.clear();
  ui_.confirmAnswers = {true, true};
  MakeAllSvod();
  SetConsolidationStepHookForTests({});
  EXPECT_DOUBLE_EQ(ConsolidatedFigure(2), 200);
  const std::string kindFolder = os::FileNameOf(os::WithoutSeparator(KindFolder(ctx_.nKvart, ctx_.NUFA)));
  EXPECT_EQ(during, "идет формирование свода по всем формам (папка DBF/" + kindFolder +
                        ")|идет формирование свода по всем формам (папка DBF/" + kindFolder + ")");
  EXPECT_EQ(ConsolidationHoldingMember(1), "");
}

// A send of the consolidated reports holds the kind's folder as the run over all forms does: one
// going on keeps the run out, named, and no report changes (an archive packed meanwhile had held
// 47 forms from before the run and 3 from after it); once it has ended the run goes.
TEST_F(AllFormsTest, ASendOfTheConsolidatedReportsGoingOnKeepsTheRunOverAllFormsOut) {
  // The receives' kind of run with the consolidated kinds' folders, as the exchange registers it.
  os::RegisterRunKind("receive", FormsFolderRunKind(
                                     "RECEIVE-",
                                     [](const std::string& folder) {
                                       return folder.size() > 1 && (folder[0] == 'D' || folder[0] == 'S') &&
                                              folder.find_first_not_of("0123456789", 1) == std::string::npos;
                                     },
                                     [](const std::string& folder) { return "Прием отчетов: " + folder; }));
  MakeKinds();
  MakeCatalog({{"F1.DBF", 2}, {"F2.DBF", 2}});
  ReportsOfOneLine(2, 1);
  ui_.confirmAnswers = {true, true};
  MakeAllSvod();
  ASSERT_DOUBLE_EQ(ConsolidatedFigure(2), 2);
  ReportsOfOneLine(2, 100);
  {
    os::RunHold send;
    ASSERT_TRUE(send.Take(os::WithoutSeparator(os::ResolveOrSame(DataRoot())), "RECEIVE-S31"));
    ui_.clear();
    ui_.confirmAnswers = {true, true};
    MakeAllSvod();
    const std::string said = ui_.texts("message").back();
    EXPECT_EQ(said, "Формирование свода по всем формам не начато: идет передача сводного отчета (папка DBF/S31) на другом "
                    "рабочем месте или в другом окне программы. Повторите формирование свода, когда передача "
                    "закончится.\r\rСводные отчеты не изменены.");
    EXPECT_DOUBLE_EQ(ConsolidatedFigure(2), 2);
  }
  ui_.clear();
  ui_.confirmAnswers = {true, true};
  MakeAllSvod();
  EXPECT_DOUBLE_EQ(ConsolidatedFigure(2), 200);
}

}  // namespace
}  // namespace tamrel::testing

namespace tamrel::testing {
namespace {

// What a kill left of the record's rewrite carries the run's mark and goes at the start; a user's
// copies of the record under near names stay, byte for byte.
TEST_F(AllFormsTest, TheStartRemovesOnlyTheRecordsMarkedTemporaries) {
  const std::string kind = KindFolder(3, 1);
  os::MakeFolders(kind);
  const std::string token = os::NewMarkToken();
  const std::vector<std::string> ours = {".SVODALL.RUN.tamrel-" + token,
                                         ".SVODALL.RUN.tamrel-" + token + ".tamrel-tmp." + os::NewMarkToken()};
  // Near names, the shapes of earlier versions and marks whose check fails included.
  const std::vector<std::string> mine = {"SVODALL.RUN.backup", "SVODALL.RUN.Ab12Cd", "SVODALL.RUN.copy01",
                                         ".SVODALL.RUN.tamrel-mine", "svodall.run.2026Q3", "SVODALL.RUN.NEW",
                                         ".SVODALL.RUN.tamrel-ab12cd34ef56",
                                         ".SVODALL.RUN.tamrel-mycopy202603", "SVODALL.RUN.tamrel-tmp.backup",
                                         ".SVODALL.RUN.tamrel-" + os::UpperAscii(os::NewMarkToken())};
  for (const std::string& n : ours) ASSERT_TRUE(os::WriteFileSafe(kind + n, "cut"));
  for (const std::string& n : mine) ASSERT_TRUE(os::WriteFileSafe(kind + n, "the user's own " + n));
  CheckInterruptedAllFormsRun();
  for (const std::string& n : ours) EXPECT_FALSE(os::Exists(kind + n)) << n;
  for (const std::string& n : mine) EXPECT_EQ(os::ReadFile(kind + n).value_or(""), "the user's own " + n) << n;
}

}  // namespace
}  // namespace tamrel::testing

namespace tamrel {
namespace {

// 0503738-НП: the free lines 201-203 carry the line's code in NAME. The consolidation unites
// them by that code (blanks inside it do not count, as the treasury file has none), each code
// on a free line of its own in order of first appearance; the other lines by position.
class FreeCodeLinesTest : public ConsolidationTest {
 protected:
  void SetUp() override {
    ConsolidationTest::SetUp();
    ctx_.IM = "F38N.DBF";
    ctx_.IMA = "F38N263.DBF";
    ctx_.IZZ = "Отчет 0503738-НП";
    ctx_.izfor = "0503738-НП";
    ctx_.kstolb = 8;
    ctx_.grupa = 38;
    Dbf(BlankFolder() + "F38N.DBF", Structure(), {Line(200, "", 0), Line(201, "", 0), Line(202, "", 0), Line(203, "", 0),
                                                  Line(700, "", 0)});
  }
  static table::Structure Structure() {
    table::Structure s = {{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 30, 0}, {"FORMULA", 'C', 60, 0}};
    for (int k = 1; k <= 8; ++k) s.push_back({"N" + std::to_string(k), 'N', 15, 2});
    return s;
  }
  // N3 twice N1: the consolidated N7 (N3 - N6) is computed on the sums.
  static Row Line(int kodn, const std::string& name, double n1) {
    Row r{Value(kodn), Value(std::to_string(kodn)), Value(name), Value(kodn == 200 ? "{201}+{202}+{203}" : "")};
    for (int k = 1; k <= 8; ++k) r.push_back(Value(k == 1 ? n1 : k == 3 ? 2 * n1 : 0.0));
    return r;
  }
  struct Free {
    std::string name;
    double n1 = 0;
  };
  void Member(int kod, const std::vector<Free>& free) {
    std::vector<Row> rows{Row{}};
    double total = 0;
    for (int i = 0; i < 3; ++i) {
      const Free f = i < static_cast<int>(free.size()) ? free[static_cast<std::size_t>(i)] : Free{};
      rows.push_back(Line(201 + i, f.name, f.n1));
      total += f.n1;
    }
    rows[0] = Line(200, "", total);
    rows.push_back(Line(700, "", 1));
    Dbf(InstitutionFolder(kod) + "F38N263.DBF", Structure(), rows);
  }
  std::string Path() const { return KindFolder(3, 1) + "F38N263.DBF"; }
};

const std::string kA = "0702 011E151690 244", kB = "0702 011E452100 244", kC = "0709 011E151690 244",
                  kD = "0702 021P152300 612";

TEST_F(FreeCodeLinesTest, EachCodeIsSummedOnAFreeLineOfItsOwn) {
  struct Want {
    std::string name;
    double n1;
  };
  const struct {
    const char* what;
    std::vector<Free> members[3];
    std::vector<Want> lines;  // 201, 202, 203
    std::vector<std::string> notes;
  } cases[] = {
      {"one code, written with and without blanks, on other places",
       {{{kA, 100}, {kB, 50}}, {{"", 0}, {"  0702011E151690244", 10}}, {}},
       {{kA, 110}, {kB, 50}, {"", 0}},
       {}},
      {"other codes on one place are never summed together",
       {{{kA, 100}}, {{kC, 7}}, {{kB, 1}, {kA, 2}}},
       {{kA, 102}, {kC, 7}, {kB, 1}},
       {}},
      {"a line without a code is summed by its place, apart from the codes",
       {{{kA, 100}, {"", 3}}, {{"", 4}, {kA, 10}}, {{"", 0}, {"   ", 5}}},
       {{kA, 110}, {"", 8}, {"", 4}},
       {"строка 202 без кода (Школа 1): сложена по месту строки, отдельно от строк с кодом",
        "строка 201 без кода (Школа 2): сложена по месту строки, отдельно от строк с кодом",
        "строка 202 без кода (Сад 3): сложена по месту строки, отдельно от строк с кодом"}},
      {"a code without figures takes no line",
       {{{kA, 100}, {kD, 0}}, {{kB, 5}}, {}},
       {{kA, 100}, {kB, 5}, {"", 0}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int m = 0; m < 3; ++m) Member(m + 1, c.members[m]);
    const FormOutcome o = ConsolidateForm(true);
    ws_.CloseAll();
    ASSERT_TRUE(o.built) << o.failure;
    EXPECT_EQ(o.notes, c.notes);
    const auto rows = testing::ReadDbf(Path());
    ASSERT_EQ(rows.size(), 5u);
    double total = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const Row& r = rows[i + 1];
      EXPECT_EQ(r[0].num(), 201 + static_cast<double>(i)) << "the lines stay in the blank's order";
      EXPECT_EQ(AllTrim(r[2].str()), c.lines[i].name) << "line " << 201 + i;
      EXPECT_DOUBLE_EQ(r[4].num(), c.lines[i].n1) << "line " << 201 + i;
      EXPECT_DOUBLE_EQ(r[10].num(), 2 * c.lines[i].n1) << "N7 of line " << 201 + i;
      total += c.lines[i].n1;
    }
    EXPECT_DOUBLE_EQ(rows[0][4].num(), total) << "line 200 by position";
    EXPECT_EQ(AllTrim(rows[0][2].str()), "");
    EXPECT_DOUBLE_EQ(rows[4][4].num(), 3) << "line 700 by position";
  }
}

// More codes than free lines: no line may carry two codes' figures, so the form is not built;
// the codes left over are named, the previous table stays, and the run over all forms says so.
TEST_F(FreeCodeLinesTest, MoreCodesThanFreeLinesStopTheFormByName) {
  Member(1, {{kA, 1}, {kB, 2}});
  Member(2, {});
  Member(3, {});
  ASSERT_TRUE(ConsolidateForm(true).built);
  ws_.CloseAll();
  const std::string before = Bytes(Path());
  Member(2, {{kC, 3}, {kB, 1}});
  Member(3, {{kD, 4}, {"", 5}});
  ui_.clear();
  const FormOutcome o = ConsolidateForm(true);
  EXPECT_FALSE(o.built);
  const std::string want = "Строки свода не помещаются в бланк (строк для кодов 3, кодов 5). Не помещаются:\r" + kD +
                           " (Сад 3)\rстрока 202 без кода (Сад 3)\rФормирование СВОДА прервано.";
  EXPECT_EQ(o.failure, want);
  ASSERT_FALSE(ui_.texts("message").empty());
  EXPECT_EQ(ui_.texts("message").back(), want);
  EXPECT_EQ(Bytes(Path()), before);
  EXPECT_EQ(ws_.Find("svod"), nullptr);
  const std::string summary = RunSummary({o}, true);
  EXPECT_NE(summary.find("Отчет 0503738-НП: не сформирован — Строки свода не помещаются в бланк"), std::string::npos)
      << summary;
}

// Any other form keeps its lines by place, names and all.
TEST_F(FreeCodeLinesTest, OtherFormsOfTheGroupStaySummedByPlace) {
  ctx_.IM = "F384.DBF";
  ctx_.IMA = "F384263.DBF";
  Dbf(BlankFolder() + "F384.DBF", Structure(), {Line(200, "", 0), Line(201, "", 0), Line(202, "", 0), Line(203, "", 0),
                                                Line(700, "", 0)});
  for (int m = 1; m <= 3; ++m) {
    Member(m, {{m == 1 ? kA : kB, 1}});
    os::RenameFile(InstitutionFolder(m) + "F38N263.DBF", InstitutionFolder(m) + "F384263.DBF");
  }
  ASSERT_TRUE(ConsolidateForm(true).built);
  ws_.CloseAll();
  const auto rows = testing::ReadDbf(KindFolder(3, 1) + "F384263.DBF");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(AllTrim(rows[1][2].str()), "");
  EXPECT_DOUBLE_EQ(rows[1][4].num(), 3);
}

}  // namespace
}  // namespace tamrel
