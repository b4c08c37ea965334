// tools/runaction as a child process on a fresh demo root: a function that asks before it
// writes, answered yes (its tables read back) and no (every file as it was), the chaining of
// actions, and the refusals with their exit codes.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <map>
#include <string>
#include <vector>

#include "demo_root_fixture.h"
#include "runaction_run.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "support/dbf_fixture.h"

namespace tamrel {
namespace {

using Outcome = testing::RunOutcome;

class RunAction : public DemoRootTest {
 protected:
  static Outcome Run(const std::vector<std::string>& args) { return testing::RunTool(args); }
  std::map<std::string, QByteArray> Snapshot() const { return testing::FileSnapshot(root_); }
  // The root without its fourth period of 2026, so that it can be opened again.
  void DropFourthPeriod() {
    for (const char* t : {"FORM264.DBF", "PROV264.DBF", "OTHE264.DBF"})
      ASSERT_TRUE(QFile::remove(QString::fromStdString(root_ + "/WED/" + t))) << t;
    ASSERT_TRUE(QDir(QString::fromStdString(root_ + "/WED/20264")).removeRecursively());
  }
  std::vector<std::string> Start() const { return {"--puti", program_, "--year", "2026", "--period", "3"}; }
  static std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  void ExpectUnchanged(const std::map<std::string, QByteArray>& before) const {
    const auto after = Snapshot();
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [path, bytes] : before) {
      auto it = after.find(path);
      ASSERT_NE(it, after.end()) << path;
      EXPECT_TRUE(it->second == bytes) << path << " changed";
    }
  }
};

TEST_F(RunAction, NewPeriodOpenedOnYes) {
  DropFourthPeriod();
  const Outcome o = Run(With(Start(), {"--answers", "y,n", "Vibr_Peri", "4", "--", "NOVIP"}));
  EXPECT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_TRUE(o.has("ask: Открыть период год 2026 ? -> Да")) << o.out;
  EXPECT_TRUE(o.has("ask: Переносить остатки по балансу на начало года? -> Нет")) << o.out;
  EXPECT_TRUE(o.has("message: Период открыт")) << o.out;

  // The new period's catalogue is the previous one's, read back with the table engine.
  const auto made = testing::ReadDbf(root_ + "/WED/OTHE264.DBF");
  const auto previous = testing::ReadDbf(root_ + "/WED/OTHE263.DBF");
  ASSERT_FALSE(made.empty());
  ASSERT_EQ(made.size(), previous.size());
  EXPECT_EQ(made[0][1].str(), previous[0][1].str());
  EXPECT_TRUE(os::FileExists(root_ + "/WED/FORM264.DBF"));
  EXPECT_TRUE(os::FileExists(root_ + "/WED/PROV264.DBF"));
  EXPECT_TRUE(os::FileExists(root_ + "/WED/20264/F1.DBF"));
}

TEST_F(RunAction, NewPeriodRefusedLeavesEveryFileAsItWas) {
  DropFourthPeriod();
  const auto before = Snapshot();
  const Outcome o = Run(With(Start(), {"--answers", "n", "Vibr_Peri", "4", "--", "NOVIP"}));
  EXPECT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_TRUE(o.has("ask: Открыть период год 2026 ? -> Нет")) << o.out;
  ExpectUnchanged(before);
}

// The carry onto the current blanks is refused from 2018 on by its workers too, which the action
// list reaches: the demo's 2026 forms keep their detail lines and codes, and the refusal is said.
TEST_F(RunAction, CarryWorkersRefuseTheCurrentYearAndChangeNothing) {
  const auto before = Snapshot();
  for (const std::vector<std::string>& call : {std::vector<std::string>{"Update_AllGO"},
                                                std::vector<std::string>{"--org", "1", "Update_CurGO"}}) {
    const Outcome o = Run(With(With(Start(), {"--role", "1"}), call));
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_TRUE(o.has("message: Пользователю на разрешена данная операция!")) << o.out;
    EXPECT_FALSE(o.has("обновлено форм")) << o.out;
  }
  ExpectUnchanged(before);
}

// A program folder given relative to the working folder is the same program: a send packs its
// archive through a work folder it clears, which the platform refuses to clear by a relative path.
TEST_F(RunAction, ARelativeProgramFolderSendsAsAFullOne) {
  ASSERT_TRUE(QFile::link(TAMREL_HALVIT, QString::fromStdString(program_ + "/Halvit")));
  ASSERT_EQ(Run(With(Start(), {"--org", "1", "--answers", "y", "Proverk2", "2299", ".T."})).code, 0);
  QProcess p;
  p.setWorkingDirectory(QString::fromStdString(program_));
  p.start(QString::fromUtf8(TAMREL_RUNACTION), {"--puti", ".", "--year", "2026", "--period", "3", "--org", "1", "ArhData"});
  ASSERT_TRUE(p.waitForFinished(os::HangGuardMs()));
  const std::string out = p.readAllStandardOutput().toStdString();
  EXPECT_NE(out.find("Архив сформирован: 53 форм."), std::string::npos) << out;
  EXPECT_EQ(out.find("относительный"), std::string::npos) << out;
}

TEST_F(RunAction, RefusalsAndExitCodes) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
    std::string inOut, inErr;
  };
  const std::vector<Case> cases = {
      {"unknown institution", With(Start(), {"--org", "999", "Vibr_Peri", "3"}), 2, "",
       "нет учреждения с кодом 999 в списке подразделений"},
      // Named by the year asked for, not the year of the start.
      {"period not opened", {"--puti", program_, "--year", "2031", "--period", "2", "Vibr_Peri", "2"}, 2,
       "message: Период 1 полугодие 2031 НЕ ОТКРЫТ", "период 2 2031 не открыт"},
      {"no such form", With(Start(), {"--org", "1", "--file", "NOFORM", "Vibr_Peri", "3"}), 2, "",
       "нет формы с файлом NOFORM в справочнике отчетов"},
      {"bad arguments", {"--year", "2026", "NOVIP"}, 2, "", "нужен один из ключей --puti или --root"},
      {"a cursor without a form", With(Start(), {"--org", "1", "--record", "3", "Vibr_Peri", "3"}), 2, "",
       "для --record нужен ключ --form или --file"},
      {"a cursor past the form", With(Start(), {"--org", "1", "--file", "F39G", "--record", "9999", "Vibr_Peri", "3"}), 2,
       "", "в форме нет записи 9999"},
      // The cursor on a heading: the form editor's insertion says where to stand.
      {"a cursor on a row", With(Start(), {"--org", "1", "--file", "F39G", "--record", "1", "DOBAVIT3"}), 0,
       "message: Переместите курсор на строку с полным кодом счета", ""},
      {"unregistered action", With(Start(), {"NoSuchAction"}), 1,
       "message: Функция «NoSuchAction» в этой версии программы недоступна.", ""},
  };
  for (const Case& c : cases) {
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.code, c.code) << c.what << "\n" << o.out << o.err;
    if (!c.inOut.empty()) { EXPECT_TRUE(o.has(c.inOut)) << c.what << "\n" << o.out; }
    if (!c.inErr.empty()) { EXPECT_NE(o.err.find(c.inErr), std::string::npos) << c.what << "\n" << o.err; }
  }
}

TEST_F(RunAction, NamedFormOpenedAsTheReportListDoes) {
  // Institution 2 has no 0503710 of the year: the opening asks for the blank.
  const std::string table = root_ + "/DBF/D2/F110264.DBF";
  ASSERT_FALSE(os::FileExists(table));
  const std::vector<std::string> start = {"--puti", program_, "--year", "2026", "--period", "4", "--org", "2",
                                          "--file", "f110"};
  Outcome o = Run(With(start, {"--answers", "n", "Vibr_Peri", "4"}));
  EXPECT_EQ(o.code, 2) << o.out << o.err;
  EXPECT_TRUE(o.has("ask: Нет данного отчета Взять чистый бланк для ввода данных? -> Нет")) << o.out;
  EXPECT_NE(o.err.find("форма с файлом f110 не открыта"), std::string::npos) << o.err;
  EXPECT_FALSE(os::FileExists(table));

  o = Run(With(start, {"Vibr_Peri", "4"}));
  EXPECT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_TRUE(o.has("ask: Нет данного отчета Взять чистый бланк для ввода данных? -> Да")) << o.out;
  ASSERT_TRUE(os::FileExists(table));
  EXPECT_EQ(testing::ReadDbf(table).size(), testing::ReadDbf(root_ + "/WED/20264/F110.DBF").size());
}

TEST_F(RunAction, ChoicesAndShownFiles) {
  // A report chosen by its number in the list, then by a part of its text; the entry dialog
  // that the choice opens is closed at once.
  for (const char* choice : {"2", "финансовых результатах"}) {
    const Outcome o = Run(With(Start(), {"--org", "1", "--choose", choice, "Vibor_OTHE", "1", "1"}));
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_TRUE(o.has("choose: Выберите отчет -> 2.Отчет о финансовых результатах деятельности учреждения"))
        << choice << "\n" << o.out;
  }
  // A print goes to a PDF under OUT/ and is shown as a file.
  const Outcome o = Run(With(Start(), {"Sprav1", "--", "Peh_spra"}));
  EXPECT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_TRUE(o.has("file: " + root_ + "/OUT/print1.pdf")) << o.out;
  EXPECT_TRUE(os::FileExists(root_ + "/OUT/print1.pdf"));
}

// The exchange by choice as the menu calls it: its pick list answered by --choose (rows joined
// by '+'), then the folder chooser; sending and receiving both run to their end.
TEST_F(RunAction, ExchangeByChoiceSendsAndReceivesTheChosenReports) {
  const std::string media = base_ + "/media";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(media)));
  const Outcome sent = Run(With(Start(), {"--org", "1", "--choose", "1+финансовых результатах," + media, "ViborOTH", "2"}));
  EXPECT_EQ(sent.code, 0) << sent.out << sent.err;
  EXPECT_TRUE(sent.has("choose: Выбрать отчеты -> 1.Баланс государственного (муниципального) учреждения; "
                       "2.Отчет о финансовых результатах деятельности учреждения")) << sent.out;
  EXPECT_TRUE(sent.has("message: Копирование окончено. Записано отчетов - 2 в папку " + media + "/")) << sent.out;
  EXPECT_TRUE(sent.has("message: Передача отчетов завершена. МБОУ СОШ № 1")) << sent.out;
  EXPECT_TRUE(os::FileExists(media + "/F1263.DBF"));
  EXPECT_TRUE(os::FileExists(media + "/F2263.DBF"));
  EXPECT_FALSE(os::FileExists(media + "/F723263.DBF"));

  // Received back: the balance only, which the institution had lost meanwhile.
  const std::string f1 = *os::Resolve(root_ + "/DBF/D1/F1263.DBF");
  ASSERT_TRUE(QFile::remove(QString::fromStdString(f1)));
  const Outcome received = Run(With(Start(), {"--org", "1", "--choose", "1," + media, "ViborOTH", "1"}));
  EXPECT_EQ(received.code, 0) << received.out << received.err;
  EXPECT_TRUE(received.has("message: Копирование окончено. Записано отчетов - 1 из папки " + media + "/"))
      << received.out;
  EXPECT_TRUE(os::FileExists(f1)) << received.out;

  // A row that is not there cancels the choice: nothing is exchanged.
  const Outcome cancelled = Run(With(Start(), {"--org", "1", "--choose", "1+99," + media, "ViborOTH", "2"}));
  EXPECT_EQ(cancelled.code, 0) << cancelled.out << cancelled.err;
  EXPECT_TRUE(cancelled.has("choose: Выбрать отчеты -> нет строки 99, выбор отменен")) << cancelled.out;
  EXPECT_EQ(cancelled.out.find("Копирование окончено"), std::string::npos) << cancelled.out;
}

// No data root is needed for the list.
TEST(RunActionList, ListsTheRegisteredActions) {
  const testing::RunOutcome o = testing::RunTool({"--list"});
  EXPECT_EQ(o.code, 0) << o.err;
  for (const char* name : {"Korrekt", "NOVIP", "Vibor_OTHE", "Vibr_Peri", "osttat"}) EXPECT_TRUE(o.has(name)) << name;
}

}  // namespace
}  // namespace tamrel
