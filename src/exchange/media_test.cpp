#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <condition_variable>

#include <filesystem>
#include "support/main/temp_folder.h"
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "exchange/exchange.h"
#include "exchange/exchange_fixture.h"
#include "exchange/formjudge.h"
#include "exchange/media.h"
#include "exchange/medialist.h"
#include "catalog/run_kinds.h"
#include "catalog/temporaries.h"
#include "support/kill_points.h"
#include "forms/formmodel.h"
#include "platform/os/file.h"
#include "platform/os/hang_guard.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/os/swap_progress.h"
#include "platform/os/testing.h"
#include "ui/runprogress.h"

namespace tamrel::testing {
namespace {

using exchange::PRIEM;
using exchange::PRIEM_VIB;

class MediaTest : public ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    MakeSchool({{1, "МБОУ СОШ № 1", "9901012343", 0}, {2, "МБОУ СОШ № 3", "9901045677", 0}});
    for (const char* stem : {"F1", "F2", "F724"}) MakeForm(root + "DBF/D1/" + std::string(stem) + "263.DBF", 4, Lines(3, 100));
    Card(media);
  }
  std::string D1(const std::string& name) { return root + "DBF/D1/" + name; }
  std::string D2(const std::string& name) { return root + "DBF/D2/" + name; }
  void Folder(const std::string& folder) { ui_.folderAnswers.push_back(folder); }
  // The system's temporary folder of this case alone, inside the case's own folder; the case's
  // guard puts TMPDIR back when it ends.
  std::string OwnTmp() {
    const std::string tmp = root + "TMP/";
    EXPECT_TRUE(os::MakeFolders(tmp));
    qputenv("TMPDIR", QByteArray::fromStdString(tmp));
    return tmp;
  }
};

TEST_F(MediaTest, GatesRefuseBeforeAnythingIsAsked) {
  struct Case {
    const char* what;
    int dir;
    std::function<void(WorkContext&)> set;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no institution", 2, [](WorkContext& c) { c.Imma = "Организация не выбрана"; },
       "Организация не выбрана\r\rЗапись невозможна"},
      {"no period", 1, [](WorkContext& c) { c.nKvart = 0; }, "Не выбран период отчета\r\rЗапись невозможна"},
      {"consolidated receive", 1, [](WorkContext& c) { c.CHE = 3; },
       "Некорректное действие\r\rПрием сводных отчетов не предусмотрен"},
      {"no kind", 2, [](WorkContext& c) { c.CHE = 3, c.NUFA = 0; }, "Не определен вид сводного отчета"},
      {"period not open", 1, [](WorkContext& c) { c.nam_peri = "9 месяцев 2026 г. (НЕ ОТКРЫТ)"; },
       "9 месяцев 2026 г. (НЕ ОТКРЫТ)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    WorkContext kept = ctx_;
    k.set(ctx_);
    ui_.clear();
    PRIEM(k.dir);
    ASSERT_EQ(ui_.texts("message").size(), 1u);
    EXPECT_EQ(ui_.texts("message")[0], k.message);
    EXPECT_TRUE(ui_.texts("folder").empty());
    ctx_ = kept;
  }
  EXPECT_EQ(vars_.GetNum("NAB"), 1);
}

TEST_F(MediaTest, SendingNeedsAPassedFullCheckAndEveryForm) {
  struct Case {
    int errors;
    bool allForms;
    std::string message;
  };
  for (const Case& k : std::vector<Case>{{99, true, "Сначала выполните Полную проверку отчета. \rОтправка отчетов невозможна."},
                                         {3, true, "В отчете есть ошибки! \rОтправка отчетов невозможна."},
                                         {0, false, "МБОУ СОШ № 1\r\rНе удалось отправить отчеты!\r\rОткрыты не все отчеты!"}}) {
    SCOPED_TRACE(k.message);
    MakeSchool({{1, "МБОУ СОШ № 1", "9901012343", k.errors}});
    if (!k.allForms) os::EraseFile(D1("F2263.DBF"));
    ui_.clear();
    PRIEM(2);
    ASSERT_EQ(ui_.texts("message").size(), 1u);
    const std::string said = ui_.texts("message")[0];
    if (k.allForms) {
      EXPECT_EQ(said, k.message);
    } else {
      // The refusal names the missing form and how to make it.
      EXPECT_EQ(said.rfind(k.message + "\rНе открыты формы (1):\rF2263.DBF — ", 0), 0u) << said;
      EXPECT_NE(said.find("«Ввод и корректировка данных»"), std::string::npos) << said;
    }
    EXPECT_TRUE(ui_.texts("folder").empty());
  }
}

TEST_F(MediaTest, ConsolidatedSendingSkipsTheInstitutionsErrorCount) {
  // Institution 1 is chosen and unchecked; the kind's forms are complete.
  MakeSchool({{1, "МБОУ СОШ № 1", "9901012343", 99}});
  ctx_.CHE = 3;
  ctx_.NUFA = 4;
  const std::string kind = root + "DBF/S34/";
  os::MakeFolders(kind);
  for (const char* stem : {"F1", "F2", "F724"}) MakeForm(kind + stem + "263.DBF", 4, Lines(3, 7));
  vars_.DeclarePublic("IIINN", Value("9901000115"));  // the body's requisites
  Folder(media);
  PRIEM(2);
  EXPECT_EQ(ctx_.MARDB, kind);
  EXPECT_EQ(LastMessage(), "Копирование окончено.\r\rЗаписано отчетов - 3\rв папку " + media);
  EXPECT_EQ(ReadDbf(media + "F1263.DBF")[1][3].num(), 2 * 7 + 1);
}

// A consolidated report goes to the medium under the body's requisites as «Настройка → Реквизиты»
// holds them when it is sent: the ИНН judged and the heads on the card are REGIM.DBF's now, not
// those read at start-up or taken by a consolidation before the change.
TEST_F(MediaTest, AConsolidatedSendTakesTheBodysRequisitesAsTheyStandNow) {
  MakeSchool({{1, "МБОУ СОШ № 1", "9901012343", 99}});
  ctx_.CHE = 3;
  ctx_.NUFA = 4;
  ctx_.Imma = "СВОДНЫЙ ОТЧЕТ: Все";
  const std::string kind = root + "DBF/S34/";
  os::MakeFolders(kind);
  for (const char* stem : {"F1", "F2", "F724"}) MakeForm(kind + stem + "263.DBF", 4, Lines(3, 7));
  // The start read a wrong ИНН, since mended; the consolidation took the heads before the change.
  vars_.DeclarePublic("IIINN", Value("0001000115"));
  // The kind chosen forgets the institution (catalog's ForgetInstitution).
  ctx_.ry5.clear();
  ctx_.ry4.clear();
  ctx_.ry2 = "Прежний руководитель";
  ctx_.ry3 = "Прежний бухгалтер";
  Folder(media);
  PRIEM(2);
  EXPECT_EQ(LastMessage(), "Копирование окончено.\r\rЗаписано отчетов - 3\rв папку " + media);
  const auto card = ReadDbf(media + "REINN.DBF");
  EXPECT_EQ(AllTrim(card[0][0].str()), "СВОДНЫЙ ОТЧЕТ: Все");
  EXPECT_EQ(AllTrim(card[0][1].str()), "9901000115");
  EXPECT_EQ(AllTrim(card[0][2].str()), "Кравцова");
  EXPECT_EQ(AllTrim(card[0][3].str()), "Лапшина");
}

// The consolidation of all forms rewrites the kind's reports one after the other and holds them
// while it does, as a send of them holds them: a send meanwhile is refused and writes nothing,
// rather than sending some reports old and the rest new; once the hold is gone it goes.
TEST_F(MediaTest, AConsolidatedSendWaitsForTheConsolidationRewritingItsReports) {
  MakeSchool({{1, "МБОУ СОШ № 1", "9901012343", 99}});
  ctx_.CHE = 3;
  ctx_.NUFA = 4;
  const std::string kind = root + "DBF/S34/";
  os::MakeFolders(kind);
  for (const char* stem : {"F1", "F2", "F724"}) MakeForm(kind + stem + "263.DBF", 4, Lines(3, 7));
  vars_.DeclarePublic("IIINN", Value("9901000115"));
  {
    os::RunHold consolidation;  // what the run over all forms takes for the kind's folder
    ASSERT_TRUE(consolidation.Take(os::WithoutSeparator(os::ResolveOrSame(root)), "RECEIVE-S34"));
    Folder(media);
    PRIEM(2);
    EXPECT_EQ(LastMessage(), "Сводный отчет сейчас формируется или передается на другом рабочем месте или в другом окне "
                             "программы. Повторите позже.\r\rКопирование невозможно.");
    EXPECT_FALSE(os::FileExists(media + "F1263.DBF"));
  }
  Folder(media);
  PRIEM(2);
  EXPECT_EQ(LastMessage(), "Копирование окончено.\r\rЗаписано отчетов - 3\rв папку " + media);
}

TEST_F(MediaTest, SendingWritesFormsCardAndCheckTablesAndReceivingTheSameChangesNothing) {
  Folder(media);
  PRIEM(2);
  EXPECT_EQ(LastMessage(), "Копирование окончено.\r\rЗаписано отчетов - 3\rв папку " + media);
  EXPECT_EQ(ui_.titles("message").back(), "Передача отчетов на носитель: МБОУ СОШ № 1");  // whose forms
  for (const char* name : {"F1263.DBF", "F2263.DBF", "F724263.DBF", "REINN.DBF", "OTHE263.DBF", "FORM263.DBF",
                           "PROV263.DBF"})
    EXPECT_TRUE(os::FileExists(media + name)) << name;
  const auto card = ReadDbf(media + "REINN.DBF");
  EXPECT_EQ(AllTrim(card[0][0].str()), "МБОУ СОШ № 1");
  EXPECT_EQ(AllTrim(card[0][1].str()), "9901012343");
  EXPECT_EQ(AllTrim(card[0][2].str()), "Руководитель 1");
  EXPECT_EQ(AllTrim(card[0][5].str()), "12-34-56");
  EXPECT_EQ(vars_.GetNum("NAB"), 2);

  const auto before = *os::ReadFile(D1("F1263.DBF"));
  ui_.clear();
  Folder(media);
  PRIEM(1);
  EXPECT_TRUE(ui_.texts("confirm").empty());
  EXPECT_EQ(LastMessage(), "Копирование окончено.\r\rЗаписано отчетов - 3\rиз папки " + media);
  EXPECT_EQ(ui_.titles("message").back(), "Прием отчетов с носителя: МБОУ СОШ № 1");
  EXPECT_EQ(*os::ReadFile(D1("F1263.DBF")), before);
}

// No usable temporary folder for the forms being prepared: the send is refused by name and the
// medium is left as it was.
TEST_F(MediaTest, NoTemporaryFolderRefusesTheSendByName) {
  const std::string gone = os::WithSeparator(os::FolderOf(os::WithoutSeparator(media))) + "no-tmp";
  qputenv("TMPDIR", QByteArray::fromStdString(gone));  // put back when the case ends
  os::MakeFolders(media);
  const auto before = os::ListFolder(media, "*", os::ListKind::Both);
  Folder(media);
  PRIEM(2);
  EXPECT_NE(LastMessage().find("Нет папки для подготовки отчетов"), std::string::npos) << LastMessage();
  EXPECT_NE(LastMessage().find("Копирование невозможно."), std::string::npos);
  EXPECT_EQ(os::ListFolder(media, "*", os::ListKind::Both), before);
}

// The period's catalogue missing, or there and damaged: the run says which, both ways, and the
// medium gets nothing.
TEST_F(MediaTest, ACatalogueMissingOrUnreadableIsToldAsSuch) {
  const std::string catalog = root + "WED/OTHE263.DBF";
  for (const bool damaged : {false, true}) {
    for (const int dir : {1, 2}) {
      SCOPED_TRACE(std::string(damaged ? "damaged" : "missing") + (dir == 1 ? ", receive" : ", send"));
      os::EraseFile(catalog);
      if (damaged) {
        ASSERT_TRUE(os::WriteFileSafe(catalog, "not a table"));
      }
      ui_.clear();
      Folder(media);
      PRIEM(dir);
      const std::string told = damaged ? "Не читается справочник отчетов " + catalog + "\r"
                                       : "Не найден справочник отчетов " + catalog;
      ASSERT_FALSE(ui_.texts("message").empty());
      EXPECT_EQ(ui_.texts("message")[0].rfind(told, 0), 0u) << ui_.texts("message")[0];
      if (damaged) {
        EXPECT_GT(ui_.texts("message")[0].size(), told.size());  // with the reason
      }
      EXPECT_FALSE(os::FileExists(media + "F1263.DBF"));
    }
  }
}

TEST_F(MediaTest, CancelInTheFolderDialogEndsQuietly) {
  ui_.folderAnswers.push_back(std::nullopt);
  PRIEM(1);
  EXPECT_TRUE(ui_.texts("message").empty());
}

TEST_F(MediaTest, TheCardDecidesWhetherToAsk) {
  struct Case {
    const char* bank;
    const char* inn;
    bool asks;
  };
  // Chosen: "МБОУ СОШ № 3", INN 9901045677.
  for (const Case& k : std::vector<Case>{{"Другая школа", "9901045677", false},
                                         {"МБОУ СОШ № 3", "1111111111", false},
                                         {"Другая школа", "", true},
                                         {"МБОУ СОШ", "", false},
                                         {"МБОУ СОШ", "1111111111", true}}) {
    SCOPED_TRACE(std::string(k.bank) + " " + k.inn);
    Choose(2);
    MakeDbf(media + "REINN.DBF", {{"BANK", 'C', 100, 0}, {"INNO", 'C', 12, 0}}, {{Value(k.bank), Value(k.inn)}});
    ui_.clear();
    ui_.confirmAnswers = {true};
    Folder(media);
    PRIEM(1);
    EXPECT_EQ(ui_.texts("confirm").size(), k.asks ? 1u : 0u);
    if (k.asks) {
      EXPECT_EQ(ui_.texts("confirm")[0], "Название в базе:      МБОУ СОШ № 3\r\rНазвание на носителе:" +
                                             std::string(k.bank) + "\r\rПрекратить копирование ?");
      // Stopped: told that nothing was taken.
      EXPECT_EQ(ui_.texts("message"),
                std::vector<std::string>{"Копирование прекращено: с носителя ничего не принято, формы «МБОУ СОШ № 3» не изменены."});
      EXPECT_FALSE(os::FileExists(root + "REINN.DBF"));
    }
  }
}

TEST_F(MediaTest, FewerSourceRowsWarnPerRowUnlessTheGroupIsExempt) {
  struct Case {
    int year;
    int group;
    int warnings;
    bool whole;
  };
  for (const Case& k : std::vector<Case>{{2026, 1, 5, false}, {2026, 724, 0, true}, {2026, 737, 0, false},
                                         {2017, 724, 5, false}, {2017, 737, 5, false}}) {
    SCOPED_TRACE(std::to_string(k.year) + " group " + std::to_string(k.group));
    ctx_.GODD = k.year;
    const std::string yyq = std::to_string(k.year % 100) + "3";
    ctx_.IMOTH = "OTHE" + yyq + ".DBF";
    os::MakeFolders(root + "WED/" + std::to_string(k.year) + "3");
    MakeDbf(root + "WED/" + ctx_.IMOTH, {{"KOD", 'N', 3, 0}, {"NAME", 'C', 100, 0}, {"FAIL", 'C', 12, 0}, {"GRUPPA", 'N', 4, 0}},
            {{Value(7), Value("Форма"), Value("F9.DBF"), Value(k.group)}});
    // The medium's form has its blank's 40 lines; the institution's has 5 more.
    MakeForm(root + "WED/" + std::to_string(k.year) + "3/F9.DBF", 4, Lines(40, 0));
    MakeForm(media + "F9" + yyq + ".DBF", 4, Lines(40, 1000));
    MakeForm(D1("F9" + yyq + ".DBF"), 4, Lines(45, 5));
    ui_.clear();
    Folder(media);
    PRIEM(1);
    EXPECT_EQ(MessagesContaining("на носителе содержит меньше строк, чем нужно."), k.warnings);
    const auto rows = ReadDbf(D1("F9" + yyq + ".DBF"));
    if (k.whole) {
      EXPECT_EQ(*os::ReadFile(D1("F9" + yyq + ".DBF")), *os::ReadFile(media + "F9" + yyq + ".DBF"));
    } else {
      ASSERT_EQ(rows.size(), 45u);
      EXPECT_EQ(rows[39][3].num(), 40 * 1000 + 1);
      EXPECT_EQ(rows[44][3].num(), 45 * 5 + 1);
    }
    EXPECT_NE(LastMessage().find("Записано отчетов - 1"), std::string::npos);
  }
}

TEST_F(MediaTest, AFormWhoseLineCodesDifferIsLeftUnchangedAndNamed) {
  auto rows = Lines(3, 1000);
  rows[1][1] = Value("021");  // line 020 on the medium carries another code
  MakeForm(media + "F1263.DBF", 4, rows);
  MakeForm(media + "F2263.DBF", 4, Lines(3, 1000));
  const auto before = *os::ReadFile(D1("F1263.DBF"));
  Folder(media);
  PRIEM(1);
  EXPECT_EQ(*os::ReadFile(D1("F1263.DBF")), before);
  std::string text = LastMessage();
  EXPECT_NE(text.find("Записано отчетов - 1"), std::string::npos);
  EXPECT_NE(text.find("Форма F1.DBF (Баланс): файл на носителе " + media +
                      "F1263.DBF: строка 2: код на носителе «021», в бланке «020»; не принята"),
            std::string::npos)
      << text;
  EXPECT_EQ(ReadDbf(D1("F2263.DBF"))[0][3].num(), 1001);

  // The medium's form as its blank, the institution's with another code.
  MakeForm(media + "F1263.DBF", 4, Lines(3, 1000));
  MakeForm(D1("F1263.DBF"), 4, rows);
  const auto kept = *os::ReadFile(D1("F1263.DBF"));
  ui_.clear();
  Folder(media);
  PRIEM(1);
  EXPECT_EQ(*os::ReadFile(D1("F1263.DBF")), kept);
  text = LastMessage();
  EXPECT_NE(text.find("Форма F1.DBF (Баланс): коды строк не совпадают, строка 2: код на носителе «020», в форме "
                      "учреждения «021»"),
            std::string::npos)
      << text;
}

// Amounts go in by position: a form of the medium emptied, deleted or run on with another
// form's lines is left out naming its file, by either receive; the others come. One cut short
// with its blank's codes is written line by line, the institution's further lines keeping their
// figures with the warning.
TEST_F(MediaTest, AFormWithOtherLinesThanItsBlankIsLeftOutNamingItsFile) {
  const std::map<std::string, std::string> titles = {{"F1263.DBF", "F1.DBF (Баланс)"}, {"F724263.DBF", "F724.DBF (Выбытия)"}};
  for (const bool byChoice : {false, true}) {
    for (const LinesCase& k : LinesCases("на носителе")) {
      SCOPED_TRACE(std::string(byChoice ? "by choice: " : "") + k.what);
      std::filesystem::remove_all(media);
      os::MakeFolders(media);
      Card(media);
      MakeForm(D1("F1263.DBF"), 4, Lines(3, 100));
      ASSERT_TRUE(os::WriteFileSafe(media + k.file, k.bytes));
      MakeForm(media + "F2263.DBF", 4, Lines(3, 7));
      const std::string before = *os::ReadFile(D1(k.file));
      ui_.clear();
      Folder(media);
      if (byChoice) PRIEM_VIB(1, {"  1.Баланс", "  2.Результаты", "  3.Выбытия"});
      else PRIEM(1);
      const std::string text = LastMessage();
      EXPECT_EQ(ReadDbf(D1("F2263.DBF"))[0][3].num(), 8);
      if (k.mediumTakes > 0) {
        EXPECT_EQ(text.find("не принята"), std::string::npos) << text;
        EXPECT_NE(text.find("Записано отчетов - 2"), std::string::npos) << text;
        const auto rows = ReadDbf(D1(k.file));
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0][3].num(), 6);
        EXPECT_EQ(rows[2][3].num(), 301);  // a line the medium lacks keeps its figure
        EXPECT_EQ(MessagesContaining("на носителе содержит меньше строк, чем нужно."), 3 - k.mediumTakes);
        continue;
      }
      EXPECT_NE(text.find("Форма " + titles.at(k.file) + ": файл на носителе " + media + k.file + ": " + k.says +
                          "; не принята"),
                std::string::npos)
          << text;
      EXPECT_NE(text.find("Записано отчетов - 1"), std::string::npos) << text;
      EXPECT_EQ(*os::ReadFile(D1(k.file)), before);
      EXPECT_EQ(MessagesContaining("на носителе содержит меньше строк, чем нужно."), 0);
    }
  }
}

// Which of two files of one form in different letter cases is the form only the sender knows.
TEST_F(MediaTest, TwoFilesOfAFormInDifferentCasesAreBothNamedAndNeitherTaken) {
  MakeForm(media + "F2263.DBF", 4, Lines(3, 7));
  MakeForm(root + "twin.dbf", 4, Lines(3, 9));
  std::filesystem::copy_file(root + "twin.dbf", media + "f2263.dbf");  // the exact name, not the form's found
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(media), std::filesystem::directory_iterator()), 3);  // and the card
  MakeForm(media + "F1263.DBF", 4, Lines(3, 5));
  const std::string before = *os::ReadFile(D1("F2263.DBF"));
  Folder(media);
  PRIEM(1);
  const std::string text = LastMessage();
  EXPECT_NE(text.find("Форма F2.DBF (Результаты): на носителе несколько файлов формы, различающихся только регистром "
                      "букв: F2263.DBF и f2263.dbf; не принята"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Записано отчетов - 1"), std::string::npos) << text;
  EXPECT_EQ(*os::ReadFile(D1("F2263.DBF")), before);
  EXPECT_EQ(ReadDbf(D1("F1263.DBF"))[0][3].num(), 6);
}

TEST_F(MediaTest, SurplusSourceRowsAreReportedAndMissingColumnsWriteZero) {
  // The source has the blank's N1 and N2 and its four lines, one more than the institution's
  // form, whose N3 and N4 the blank lacks.
  MakeForm(root + "WED/20263/F1.DBF", 2, Lines(4, 0, 2));
  MakeForm(media + "F1263.DBF", 2, Lines(4, 1000, 2));
  Folder(media);
  PRIEM(1);
  const auto rows = ReadDbf(D1("F1263.DBF"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2][3].num(), 3001);
  EXPECT_EQ(rows[2][4].num(), 3002);
  EXPECT_EQ(rows[2][5].num(), 0);
  EXPECT_NE(LastMessage().find("Форма F1.DBF (Баланс): в форме учреждения меньше строк, чем в бланке; не приняты строки: 1"),
            std::string::npos)
      << LastMessage();
}

// The institution's form with narrower columns than the medium's (a text shorter, a figure with
// fewer decimals or narrower): a value that fits goes across whole; one that does not is never
// cut or rounded: the form is left as it was and each such value named by line and column.
TEST_F(MediaTest, AValueTheFormsColumnCannotHoldWholeIsNamedAndTheFormLeftAsItWas) {
  const table::Structure narrow{{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 20, 0},
                                {"N1", 'N', 15, 0},  {"N2", 'N', 8, 2},      {"N3", 'N', 15, 2}};
  struct Case {
    const char* what;
    std::vector<Row> medium;
    std::string named;  // "" when the form is written
  };
  auto line = [](int code, const std::string& name, double n1, double n2) {
    char kod[8];
    std::snprintf(kod, sizeof kod, "%03d", code);
    return Row{Value(code), Value(std::string(kod)), Value(name), Value(n1), Value(n2), Value(3.0), Value(4.0)};
  };
  const Case cases[] = {
      {"fits", {line(10, "0702 130", 12, 12345.67), line(20, "Строка 2", 0, 0), line(30, "", 7, 0)}, ""},
      {"does not",
       {line(10, "0702 130", 12.5, 0), line(20, "07020000000000130 240110131", 0, 0), line(30, "", 7, 1234567.89)},
       "Форма F1.DBF (Баланс): значения не помещаются в графы формы, форма не изменена: строка 010, графа N1 — 12.50 "
       "(в графе бланка знаков после запятой: 0); строка 020, графа NAME — 07020000000000130 240110131 (в графе бланка "
       "знаков: 20); строка 030, графа N2 — 1234567.89 (не помещается в графу бланка шириной 8)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeDbf(D1("F1263.DBF"), narrow, Lines(3, 0, 3));
    const std::string before = *os::ReadFile(D1("F1263.DBF"));
    MakeDbf(media + "F1263.DBF", FormLayout(4), c.medium);
    Folder(media);
    PRIEM(1);
    if (c.named.empty()) {
      const auto rows = ReadDbf(D1("F1263.DBF"));
      ASSERT_EQ(rows.size(), 3u);
      EXPECT_EQ(AllTrim(rows[0][2].str()), "0702 130");
      EXPECT_EQ(rows[0][3].num(), 12);
      EXPECT_EQ(rows[0][4].num(), 12345.67);
      EXPECT_EQ(LastMessage().find("не помещаются"), std::string::npos) << LastMessage();
    } else {
      EXPECT_EQ(*os::ReadFile(D1("F1263.DBF")), before);
      EXPECT_NE(LastMessage().find(c.named), std::string::npos) << LastMessage();
    }
  }
}

TEST_F(MediaTest, AMissingTargetIsMadeFromTheBlank) {
  Choose(2);
  Card(media);
  MakeForm(media + "F2263.DBF", 4, Lines(3, 1000));
  Folder(media);
  PRIEM(1);
  const auto rows = ReadDbf(D2("F2263.DBF"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(AllTrim(rows[0][2].str()), "Строка 1");  // the blank's names stay
  EXPECT_EQ(rows[0][3].num(), 1001);
}

TEST_F(MediaTest, SendingNeverWritesThroughALinkOrIntoASpecialFile) {
  MakeForm(D2("F2263.DBF"), 4, Lines(3, 7));
  const std::string other = *os::ReadFile(D2("F2263.DBF"));
  ASSERT_TRUE(std::filesystem::exists(D2("F2263.DBF")));
  std::filesystem::create_symlink(D2("F2263.DBF"), media + "F2263.DBF");
  ASSERT_TRUE(os::EraseFile(media + "REINN.DBF"));
  std::filesystem::create_symlink(D2("REINN.DBF"), media + "REINN.DBF");
  ASSERT_EQ(mkfifo((media + "F724263.DBF").c_str(), 0644), 0);
  // An older copy of a form on the medium is replaced by a new file, not written in place.
  MakeForm(media + "F1263.DBF", 4, Lines(3, 1));
  struct stat before {};
  ASSERT_EQ(stat((media + "F1263.DBF").c_str(), &before), 0);
  Folder(media);
  PRIEM(2);
  EXPECT_EQ(*os::ReadFile(D2("F2263.DBF")), other);
  EXPECT_FALSE(std::filesystem::exists(D2("REINN.DBF")));
  EXPECT_TRUE(std::filesystem::is_symlink(media + "F2263.DBF"));
  EXPECT_TRUE(std::filesystem::is_fifo(media + "F724263.DBF"));
  const std::string text = LastMessage();
  EXPECT_NE(text.find("Записано отчетов - 1"), std::string::npos) << text;
  EXPECT_NE(text.find("Форма F2.DBF (Результаты): не записана: в папке обмена на его месте символическая ссылка"),
            std::string::npos) << text;
  EXPECT_NE(text.find("Форма F724.DBF (Выбытия): не записана: в папке обмена на его месте папка или особый файл"),
            std::string::npos) << text;
  EXPECT_NE(text.find("Карточка организации REINN.DBF не записана: в папке обмена на его месте символическая ссылка"),
            std::string::npos) << text;
  struct stat after {};
  ASSERT_EQ(stat((media + "F1263.DBF").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadDbf(media + "F1263.DBF")[0][3].num(), 101);
}

TEST_F(MediaTest, ReceivingReadsTheMediumAndLeavesACutOffFormOut) {
  MakeForm(media + "F1263.DBF", 4, Lines(3, 5));
  MakeForm(media + "F2263.DBF", 4, Lines(3, 6));
  ASSERT_TRUE(os::WriteFileSafe(media + "F1263.DBF-journal", std::string(64, 'j')));
  auto snapshot = [&] {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(media))
      out[e.path().filename().string()] = *os::ReadFile(e.path().string());
    return out;
  };
  const auto medium = snapshot();
  const auto before = *os::ReadFile(D1("F1263.DBF"));
  Folder(media);
  PRIEM(1);
  EXPECT_EQ(snapshot(), medium);
  EXPECT_EQ(*os::ReadFile(D1("F1263.DBF")), before);
  EXPECT_EQ(ReadDbf(D1("F2263.DBF"))[0][3].num(), 7);
  const std::string text = LastMessage();
  EXPECT_NE(text.find("Записано отчетов - 1"), std::string::npos) << text;
  EXPECT_NE(text.find("Форма F1.DBF (Баланс): на носителе записана не полностью (рядом лежит ее журнал "
                      "F1263.DBF-journal); не принята"),
            std::string::npos) << text;
}

// A link to this computer's other institution, a FIFO and a form of 2 GiB on the medium:
// each refused by the medium's name before a byte of it is copied; what is sound still comes.
TEST_F(MediaTest, ReceivingRefusesLinksSpecialFilesAndHugeFormsBeforeCopyingAByte) {
  MakeForm(D2("F2263.DBF"), 4, Lines(3, 7));
  MakeForm(media + "F1263.DBF", 4, Lines(3, 5));
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"a link to another institution's form",
       [&](const std::string& p) { std::filesystem::create_symlink(D2("F2263.DBF"), p); }, "это символическая ссылка"},
      {"a dangling link", [&](const std::string& p) { std::filesystem::create_symlink(root + "nowhere.dbf", p); },
       "это символическая ссылка"},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "это папка или особый файл"},
      {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }, "это папка или особый файл"},
      {"a form of 2 GiB",
       [](const std::string& p) {
         ASSERT_TRUE(os::WriteFileSafe(p, ""));
         std::filesystem::resize_file(p, 2LL << 30);  // sparse: nothing is written to the disk
       },
       "размер 2147483648 байт больше допустимого для формы"},
      {"a table larger than its header says",
       [&](const std::string& p) {
         MakeForm(p, 4, Lines(3, 9));
         std::filesystem::resize_file(p, std::filesystem::file_size(p) + (1 << 20));
       },
       "больше, чем по заголовку таблицы"},
      {"zeros under a form's name", [](const std::string& p) { ASSERT_TRUE(os::WriteFileSafe(p, std::string(4096, '\0'))); },
       "не таблица: заголовок не читается"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ui_.clear();
    const std::string entry = media + "F2263.DBF";
    std::filesystem::remove_all(entry);
    k.make(entry);
    const auto d1 = *os::ReadFile(D1("F2263.DBF"));
    os::EraseFile(D1("sdisk.dbf"));
    const long long copied = os::PlainCopiedBytes();
    Folder(media);
    PRIEM(1);
    const std::string text = LastMessage();
    const std::size_t named = text.find("Форма F2.DBF (Результаты): файл на носителе " + entry + ": ");
    ASSERT_NE(named, std::string::npos) << text;
    EXPECT_NE(text.find(k.says, named), std::string::npos) << text;
    EXPECT_EQ(*os::ReadFile(D1("F2263.DBF")), d1);
    // Only the sound F1 was copied off the medium.
    EXPECT_EQ(os::PlainCopiedBytes() - copied, static_cast<long long>(std::filesystem::file_size(media + "F1263.DBF")));
    EXPECT_EQ(ReadDbf(D1("F1263.DBF"))[0][3].num(), 6);
    EXPECT_NE(text.find("Записано отчетов - 1"), std::string::npos) << text;
  }
  std::filesystem::remove_all(media + "F2263.DBF");
}

// The medium's two side files, the card and the inventory, are judged as its forms are: by
// what lies under the name (a link not followed, a FIFO never waited on), within a bound of
// their kind, and read once from what was judged. A refused one is named and nothing is
// written; reading stops at the bound, so a huge or endless file costs neither memory nor time.
TEST_F(MediaTest, ACardOrInventoryOfAnyOtherShapeIsRefusedByNameReadingWithinItsBound) {
  namespace fs = std::filesystem;
  const std::string outside = root + "OUTSIDE/";
  os::MakeFolders(outside);
  // The data root's files (the medium and the outside folder aside), to show nothing is written.
  auto rootNow = [&] {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string p = it->path().string();
      if (p.rfind(media, 0) == 0 || p.rfind(outside, 0) == 0 || p + "/" == media || p + "/" == outside) {
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      const fs::file_status st = it->symlink_status(ec);
      out[p] = fs::is_regular_file(st) ? os::ReadFile(p).value_or("?") : fs::is_directory(st) ? "<dir>" : "<other>";
    }
    return out;
  };
  auto sparse = [](long long bytes) {
    return [bytes](const std::string& p) {
      ASSERT_TRUE(os::WriteFileSafe(p, ""));
      fs::resize_file(p, static_cast<std::uintmax_t>(bytes));  // sparse: nothing reaches the disk
    };
  };
  const auto fifo = [](const std::string& p) {
    fs::remove(p);
    ASSERT_EQ(mkfifo(p.c_str(), 0644), 0);
  };
  const auto folder = [](const std::string& p) {
    fs::remove(p);
    fs::create_directory(p);
  };
  const auto device = [](const std::string& p) {
    // A character device such as /dev/zero; only a privileged user may make one.
    fs::remove(p);
    mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 5));
  };
  // A sound copy of the file elsewhere, and the name a link to it.
  auto linkTo = [&](const std::string& at) {
    return [at](const std::string& p) {
      fs::copy_file(p, at, fs::copy_options::overwrite_existing);
      fs::remove(p);
      fs::create_symlink(at, p);
    };
  };
  auto withBytes = [](std::string bytes) {
    return [bytes](const std::string& p) { ASSERT_TRUE(os::WriteFileSafe(p, bytes)); };
  };
  // The sent inventory with one form's size as 23 digits, its checksum made to hold.
  const auto hugeSize = [](const std::string& p) {
    std::string text = *os::ReadFile(p);
    const std::size_t line = text.find("form\tF1263.DBF\t");
    ASSERT_NE(line, std::string::npos) << text;
    const std::size_t from = line + std::string("form\tF1263.DBF\t").size();
    text.replace(from, text.find('\n', from) - from, "12345678901234567890123");
    const std::string body = text.substr(0, text.rfind("end\t"));
    std::uint64_t h = 14695981039346656037ULL;
    for (unsigned char ch : body) h = (h ^ ch) * 1099511628211ULL;
    ASSERT_TRUE(os::WriteFileSafe(p, body + "end\t" + std::to_string(h) + "\n"));
  };
  struct Case {
    const char* file;
    const char* what;
    std::function<void(const std::string&)> make;
    const char* says;
  };
  const std::string card = "Карточка организации REINN.DBF на носителе " + media + "REINN.DBF: ";
  const std::string list = "Опись носителя " + media + "OPIS.TXT";
  const std::vector<Case> cases = {
      {"REINN.DBF", "1 GB, sparse", sparse(1LL << 30), "размер 1073741824 байт больше допустимого"},
      {"REINN.DBF", "300 MB", sparse(300LL << 20), "размер 314572800 байт больше допустимого"},
      {"REINN.DBF", "a FIFO", fifo, "это папка или особый файл"},
      {"REINN.DBF", "a device", device, "это папка или особый файл"},
      {"REINN.DBF", "a folder", folder, "это папка или особый файл"},
      {"REINN.DBF", "a link inside the medium", linkTo(media + "CARD.DBF"), "это символическая ссылка"},
      {"REINN.DBF", "a link outside the medium", linkTo(outside + "REINN.DBF"), "это символическая ссылка"},
      {"REINN.DBF", "a damaged header", withBytes(std::string(4096, '\0')), "не таблица: заголовок не читается"},
      {"REINN.DBF", "cut short of its header's records",
       [](const std::string& p) { fs::resize_file(p, fs::file_size(p) / 2 + 16); }, "меньше, чем по заголовку таблицы"},
      {"OPIS.TXT", "1 GB, sparse", sparse(1LL << 30), ": размер 1073741824 байт больше допустимого"},
      {"OPIS.TXT", "300 MB", sparse(300LL << 20), ": размер 314572800 байт больше допустимого"},
      {"OPIS.TXT", "a FIFO", fifo, ": это не обычный файл"},
      {"OPIS.TXT", "a device", device, ": это не обычный файл"},
      {"OPIS.TXT", "a folder", folder, ": это не обычный файл"},
      {"OPIS.TXT", "a link inside the medium", linkTo(media + "OPIS.BAK"), ": это символическая ссылка"},
      {"OPIS.TXT", "a link outside the medium", linkTo(outside + "OPIS.TXT"), ": это символическая ссылка"},
      {"OPIS.TXT", "a damaged header", withBytes("TAMREL-MEDIA 9\nstate\tdone\n"), " не читается (повреждена)"},
      {"OPIS.TXT", "a size of 23 digits", hugeSize, " не читается (повреждена)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.file) + ": " + k.what);
    os::RemoveFolderTree(media);
    os::MakeFolders(media);
    Folder(media);
    PRIEM(2);
    ASSERT_NE(LastMessage().find("Записано отчетов - 3"), std::string::npos) << LastMessage();
    const std::string entry = media + k.file;
    k.make(entry);
    if (os::KindAt(entry) == os::EntryKind::Missing) continue;  // a device where none may be made
    // Figures of the institution's own since the send, which a receive would overwrite.
    MakeForm(D1("F1263.DBF"), 4, Lines(3, 7));
    const auto before = rootNow();
    const long long read = os::PlainCopiedBytes() + os::PlainReadBytes();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long peakKb = usage.ru_maxrss;
    // A receive that waits on the FIFO is let go by a writer at the hang guard, and fails.
    struct Guard {
      std::mutex m;
      std::condition_variable cv;
      bool ended = false, hung = false;
      std::thread watch;
      explicit Guard(const std::string& fifoPath) {
        watch = std::thread([this, fifoPath] {
          std::unique_lock<std::mutex> lock(m);
          if (cv.wait_for(lock, std::chrono::milliseconds(os::HangGuardMs()), [this] { return ended; })) return;
          hung = true;
          const int fd = ::open(fifoPath.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) ::close(fd);
        });
      }
      bool End() {
        {
          std::lock_guard<std::mutex> lock(m);
          ended = true;
        }
        cv.notify_all();
        if (watch.joinable()) watch.join();
        return hung;
      }
      ~Guard() { End(); }
    };
    bool hung = false;
    {
      Guard guard(entry);
      ui_.clear();
      Folder(media);
      PRIEM(1);
      hung = guard.End();
    }
    EXPECT_FALSE(hung);
    const std::string said = LastMessage();
    const std::string named = std::string(k.file) == "REINN.DBF" ? card : list;
    EXPECT_EQ(said.find(named), 0u) << said;
    EXPECT_NE(said.find(k.says), std::string::npos) << said;
    EXPECT_NE(said.find("Прием невозможен: ничего не записано."), std::string::npos) << said;
    EXPECT_TRUE(ui_.texts("confirm").empty());
    EXPECT_TRUE(rootNow() == before) << "the refused receive wrote into the data root";
    EXPECT_LE(os::PlainCopiedBytes() + os::PlainReadBytes() - read, 1 << 20);
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss - peakKb, 100L << 10) << "kilobytes of memory taken";
    fs::remove_all(entry);
  }
}

// The inventory's and the card's names on the medium, held by a user's own files in any letter
// case: a send asks before it replaces one, naming the file that stands there (No keeps it and
// writes nothing), and a receive never takes a user's text for the inventory: an older version's
// medium without one is taken as ever.
TEST_F(MediaTest, AUsersFileUnderTheInventorysOrTheCardsNameIsAskedAboutNeverTakenForIt) {
  const struct {
    const char* name;
    std::string bytes;
    std::string what, writes;
  } cases[] = {
      {"OPIS.TXT", "Мои заметки о носителе\n", "опись носителя OPIS.TXT", "опись носителя OPIS.TXT"},
      {"opis.txt", "список файлов\n", "опись носителя OPIS.TXT", "опись носителя OPIS.TXT"},
      {"Opis.Txt", "", "опись носителя OPIS.TXT", "опись носителя OPIS.TXT"},
      // past the inventory's bound
      {"OPIS.TXT", std::string(2 << 20, 'z'), "опись носителя OPIS.TXT", "опись носителя OPIS.TXT"},
      {"REINN.DBF", "не таблица, а текст", "карточка организации REINN.DBF", "карточку организации REINN.DBF"},
      {"reinn.dbf", std::string(4096, 'x'), "карточка организации REINN.DBF", "карточку организации REINN.DBF"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.name) + ", " + std::to_string(k.bytes.size()) + " bytes");
    os::RemoveFolderTree(media);
    os::MakeFolders(media);
    const std::string users = media + k.name;
    ASSERT_TRUE(WriteExact(users, k.bytes));
    // No: the file is kept byte for byte and nothing reaches the medium.
    ui_.clear();
    ui_.confirmAnswers = {false};
    Folder(media);
    PRIEM(2);
    ASSERT_EQ(ui_.texts("confirm").size(), 1u) << LastMessage();
    const std::string asked = ui_.texts("confirm")[0];
    EXPECT_NE(asked.find("«" + users + "», записанный не программой: это не " + k.what), std::string::npos) << asked;
    EXPECT_NE(asked.find(". Передача записывает на его место " + k.writes + " ("), std::string::npos) << asked;
    EXPECT_NE(asked.find("Заменить файл «" + users + "»?"), std::string::npos) << asked;
    EXPECT_EQ(LastMessage().find("Файл «" + users + "» оставлен как есть. Копирование невозможно: ничего не записано."),
              0u)
        << LastMessage();
    EXPECT_EQ(ReadExact(users), k.bytes);
    EXPECT_EQ(os::FolderEntryNames(media), std::vector<std::string>{k.name});
    // Yes: replaced where it stands, in its own spelling, and the medium is whole.
    ui_.clear();
    ui_.confirmAnswers = {true};
    Folder(media);
    PRIEM(2);
    EXPECT_EQ(ui_.texts("confirm").size(), 1u);
    EXPECT_NE(LastMessage().find("Записано отчетов - 3"), std::string::npos) << LastMessage();
    EXPECT_NE(ReadExact(users), k.bytes);
    EXPECT_FALSE(os::KindAt(media + Upper(k.name)) == os::EntryKind::File && Upper(k.name) != k.name);
    // Sent again, the file under the name is the program's own: nothing is asked.
    ui_.clear();
    Folder(media);
    PRIEM(2);
    EXPECT_TRUE(ui_.texts("confirm").empty());
    EXPECT_NE(LastMessage().find("Записано отчетов - 3"), std::string::npos) << LastMessage();
  }

  // An older version's medium (forms and card, no inventory) beside a user's OPIS.TXT, in each
  // letter case: received as ever, the user's text untouched.
  for (const char* name : {"OPIS.TXT", "opis.txt", "Opis.Txt"}) {
    SCOPED_TRACE(std::string("older medium, ") + name);
    os::RemoveFolderTree(media);
    os::MakeFolders(media);
    ui_.clear();
    Folder(media);
    PRIEM(2);
    ASSERT_TRUE(os::EraseFile(media + "OPIS.TXT"));
    ASSERT_TRUE(WriteExact(media + name, "Мои заметки\n"));
    MakeForm(D1("F1263.DBF"), 4, Lines(3, 7));
    ui_.clear();
    Folder(media);
    PRIEM(1);
    EXPECT_EQ(LastMessage().find("Копирование окончено.\r\rЗаписано отчетов - 3"), 0u) << LastMessage();
    EXPECT_EQ(ReadDbf(D1("F1263.DBF"))[0][3].num(), 101);
    EXPECT_EQ(ReadExact(media + name), "Мои заметки\n");
  }

  // The program's inventory beside a user's file of another spelling is the one read: a begun
  // send is still refused.
  os::RemoveFolderTree(media);
  os::MakeFolders(media);
  ui_.clear();
  Folder(media);
  PRIEM(2);
  std::string begun = *ReadExact(media + "OPIS.TXT");
  exchange::MediumList list = exchange::ReadMediumList(media);
  list.done = false;
  ASSERT_TRUE(exchange::WriteMediumList(media, list, NewRunToken(), nullptr));
  ASSERT_TRUE(WriteExact(media + "opis.txt", "Мои заметки\n"));
  ui_.clear();
  Folder(media);
  PRIEM(1);
  EXPECT_EQ(LastMessage().find("Передача отчетов на этот носитель не была завершена (прервана)"), 0u) << LastMessage();
  EXPECT_EQ(ReadExact(media + "opis.txt"), "Мои заметки\n");
}

// A send makes each form afresh from its blank: a file already on the medium under the form's
// name (an older table of two amount columns here) does not decide what reaches the medium. A
// form of the institution whose codes differ from the blank is named with its sides as they are.
TEST_F(MediaTest, ASendBuildsEachFormFromItsBlankNotOnAFileTheMediumHolds) {
  MakeForm(media + "F1263.DBF", 2, Lines(3, 9, 2));
  MakeForm(D1("F1263.DBF"), 4, Lines(3, 100));
  Folder(media);
  PRIEM(2);
  EXPECT_NE(LastMessage().find("Записано отчетов - 3"), std::string::npos) << LastMessage();
  const auto sent = ReadDbf(media + "F1263.DBF");
  ASSERT_EQ(sent.size(), 3u);
  for (std::size_t line = 0; line < 3; ++line)
    for (std::size_t col = 3; col < 7; ++col) {
      ASSERT_LT(col, sent[line].size()) << "column N" << col - 2 << " is not on the medium";
      EXPECT_EQ(sent[line][col].num(), static_cast<double>((line + 1) * 100 + col - 2)) << line << " " << col;
    }

  auto rows = Lines(3, 100);
  rows[1][1] = Value("021");
  MakeForm(D1("F1263.DBF"), 4, rows);
  ui_.clear();
  Folder(media);
  PRIEM_VIB(2, {"  1.Баланс"});
  EXPECT_EQ(MessagesContaining("Форма F1.DBF (Баланс): коды строк не совпадают, строка 2: код в форме учреждения "
                               "«021», в бланке «020»"),
            1)
      << LastMessage();
}

// A form sent by choice over a whole send: the medium's inventory names that form alone, so the
// send says which earlier forms the receive will leave out.
TEST_F(MediaTest, ASendByChoiceOverAnEarlierSendNamesTheFormsTheReceiveWillLeaveOut) {
  Folder(media);
  PRIEM(2);
  ASSERT_NE(LastMessage().find("Записано отчетов - 3"), std::string::npos) << LastMessage();
  ui_.clear();
  Folder(media);
  PRIEM_VIB(2, {"  1.Баланс"});
  EXPECT_NE(LastMessage().find("Записано отчетов - 1"), std::string::npos) << LastMessage();
  EXPECT_NE(LastMessage().find("Формы прежней передачи на этом носителе, не переданные сейчас, прием с него не примет "
                               "(их нет в описи OPIS.TXT этой передачи): F2263.DBF, F724263.DBF."),
            std::string::npos)
      << LastMessage();
  // Sent again by choice, the one form alone: nothing earlier is left to name.
  ui_.clear();
  Folder(media);
  PRIEM_VIB(2, {"  1.Баланс"});
  EXPECT_EQ(LastMessage().find("Формы прежней передачи"), std::string::npos) << LastMessage();
}

// An amount that is not a number is not read as the number it starts with.
TEST_F(MediaTest, ReceivingRefusesAnAmountThatIsNoNumberNamingFieldAndRow) {
  MakeForm(media + "F1263.DBF", 4, Lines(3, 5));
  std::string bytes = *os::ReadFile(media + "F1263.DBF");
  const std::size_t header = static_cast<unsigned char>(bytes[8]) | (static_cast<unsigned char>(bytes[9]) << 8);
  const std::size_t record = static_cast<unsigned char>(bytes[10]) | (static_cast<unsigned char>(bytes[11]) << 8);
  bytes.replace(header + record + 1 + 5 + 10 + 40, 15, "       12abc.00");  // N1 of the second line
  ASSERT_TRUE(os::WriteFileSafe(media + "F1263.DBF", bytes));
  const auto before = *os::ReadFile(D1("F1263.DBF"));
  Folder(media);
  PRIEM(1);
  EXPECT_EQ(*os::ReadFile(D1("F1263.DBF")), before);
  EXPECT_NE(LastMessage().find("Форма F1.DBF (Баланс): файл на носителе " + media +
                               "F1263.DBF: графа N1, строка 2: «12abc.00» не число; не принята"),
            std::string::npos)
      << LastMessage();
}

TEST_F(MediaTest, AWholeFileFormOfAnotherStructureIsRefused) {
  table::Structure other{{"KODSTR", 'C', 10, 0}, {"N1", 'N', 15, 2}};
  MakeDbf(media + "F724263.DBF", other, {{Value("010"), Value(5)}});
  const auto before = *os::ReadFile(D1("F724263.DBF"));
  Folder(media);
  PRIEM(1);
  EXPECT_EQ(*os::ReadFile(D1("F724263.DBF")), before);
  EXPECT_NE(LastMessage().find("Форма F724.DBF (Выбытия): файл на носителе " + media + "F724263.DBF: нет поля KODN; не принята"),
            std::string::npos)
      << LastMessage();
  EXPECT_NE(LastMessage().find("Записано отчетов - 0"), std::string::npos);
}

// A form carried whole keeps its blank's first line; another form's table of the same layout
// under its name is refused by it, while lines of its own after it come whole.
TEST_F(MediaTest, AWholeFileFormHoldingAnotherFormsTableIsRefusedByItsFirstLine) {
  MakeForm(root + "WED/20263/F724.DBF", 4, {{Value(900), Value("900"), Value("Итого")}});
  MakeForm(media + "F724263.DBF", 4, Lines(3, 5));
  const auto before = *os::ReadFile(D1("F724263.DBF"));
  Folder(media);
  PRIEM(1);
  EXPECT_EQ(*os::ReadFile(D1("F724263.DBF")), before);
  EXPECT_NE(LastMessage().find("Форма F724.DBF (Выбытия): файл на носителе " + media +
                               "F724263.DBF: строка 1: код на носителе «010», в бланке «900»; не принята"),
            std::string::npos)
      << LastMessage();
  MakeForm(media + "F724263.DBF", 4,
           {{Value(900), Value("900"), Value("Итого"), Value(7)}, {Value(101), Value("101"), Value("0702 611 241"), Value(7)}});
  ui_.clear();
  Folder(media);
  PRIEM(1);
  EXPECT_EQ(*os::ReadFile(D1("F724263.DBF")), *os::ReadFile(media + "F724263.DBF"));
}

// The consolidation's own layout of the receivables and payables forms (lines 101, 102, … in
// record order) passes the first-line rule of a form carried whole when its group totals are the
// blank's; a gap in the numbering or another form's group total does not.
TEST_F(MediaTest, TheConsolidatedLayoutOfAWholeFileFormIsTakenByItsGroupTotals) {
  const table::Structure s{{"KODN", 'N', 6, 0}, {"KODSTR", 'C', 10, 0}, {"K1", 'N', 10, 0}, {"N1", 'N', 15, 2}};
  const std::string blank = root + "WED/20263/F39.DBF";
  MakeDbf(blank, s,
          {{Value(10), Value("302"), Value(30200000), Value(0)},
           {Value(11), Value("30211"), Value(30211), Value(0)},
           {Value(90), Value("900"), Value(88000000), Value(0)}});
  using Line = std::vector<Row>;
  auto line = [](int code, double k1) { return Row{Value(code), Value(std::to_string(code)), Value(k1), Value(5)}; };
  const struct Case {
    const char* what;
    Line lines;
    bool taken;
  } cases[] = {
      {"consolidated", {line(101, 30211), line(102, 30200000), line(103, 88000000)}, true},
      {"consolidated, nothing summed", {line(101, 0), line(102, 0), line(103, 0)}, true},
      {"the blank's own first line", {{Value(10), Value("302"), Value(30200000), Value(1)}}, true},
      {"a gap in the numbering", {line(101, 30211), line(103, 30200000)}, false},
      {"another form's group total", {line(101, 20531), line(102, 20500000), line(103, 88000000)}, false},
      {"numbered from 102", {line(102, 30211), line(103, 30200000)}, false},
  };
  for (const Case& c : cases) {
    const std::string path = media + "F39263.DBF";
    MakeDbf(path, s, c.lines);
    for (const exchange::ReceivePath& how : {exchange::kArchivePath, exchange::kMediumPath})
      EXPECT_EQ(exchange::JudgeReceivedTable(path, blank, true, how, forms::ConsolidatedLines::ByCode769).empty(),
                c.taken)
          << c.what << " " << how.here;
  }
  // The numbering is the 0503769's consolidated layout, as the property table says: another form
  // carried whole, whose consolidated table stands as its blank, is held to the blank's first line.
  MakeDbf(media + "F39263.DBF", s, cases[0].lines);
  EXPECT_NE(exchange::JudgeReceivedTable(media + "F39263.DBF", blank, true, exchange::kArchivePath), "");
  EXPECT_EQ(forms::PropertiesOf(39, 2026, 1).consolidatedLines, forms::ConsolidatedLines::ByCode769);
  EXPECT_EQ(forms::PropertiesOf(724, 2026, 1).consolidatedLines, forms::ConsolidatedLines::AsBlank);
}

TEST_F(MediaTest, ALockedRecordLeavesTheFormUnchangedAndUncounted) {
  MakeForm(media + "F1263.DBF", 4, Lines(3, 1000));
  const auto before = *os::ReadFile(D1("F1263.DBF"));
  // Another holder of the table locks line 2; the user declines to wait again.
  table::Workspace other;
  table::WorkArea& held = other.Use(D1("F1263.DBF"));
  ASSERT_TRUE(held.RLock(2));
  ui_.confirmAnswers = {false};
  Folder(media);
  PRIEM(1);
  other.CloseAll();
  EXPECT_EQ(*os::ReadFile(D1("F1263.DBF")), before);
  EXPECT_NE(LastMessage().find("Записано отчетов - 0"), std::string::npos);
  EXPECT_NE(LastMessage().find("Форма F1.DBF (Баланс): запись 2 занята, форма не изменена"), std::string::npos);
}

TEST_F(MediaTest, ByChoiceOnlyTheChosenFormsPassWithoutTheErrorGate) {
  MakeSchool({{1, "МБОУ СОШ № 1", "9901012343", 99}});
  ctx_.nam_peri = "9 месяцев 2026 г. (НЕ ОТКРЫТ)";
  Folder(media);
  EXPECT_TRUE(PRIEM_VIB(2, {"  1.Баланс", "  3.Выбытия"}));
  EXPECT_TRUE(os::FileExists(media + "F1263.DBF"));
  EXPECT_FALSE(os::FileExists(media + "F2263.DBF"));
  EXPECT_TRUE(os::FileExists(media + "F724263.DBF"));
  EXPECT_EQ(LastMessage(), "Копирование окончено.\r\rЗаписано отчетов - 2\rв папку " + media);
  // A form whose lines are its own travels whole by choice too: written line by line into the
  // institution's, its lines would be cut to the target's (the surplus one kept, warned about).
  // The form is put on the medium by hand, as on an older version's medium (no inventory).
  MakeForm(media + "F724263.DBF", 4, Lines(2, 1000));
  ASSERT_TRUE(os::EraseFile(media + "OPIS.TXT"));
  ui_.clear();
  Folder(media);
  EXPECT_TRUE(PRIEM_VIB(1, {"  3.Выбытия"}));
  EXPECT_EQ(MessagesContaining("на носителе содержит меньше строк, чем нужно."), 0);
  EXPECT_EQ(*os::ReadFile(D1("F724263.DBF")), *os::ReadFile(media + "F724263.DBF"));
  // Every other form by choice warns about each target line the medium has no figures for.
  MakeForm(media + "F1263.DBF", 4, Lines(2, 1000));
  ui_.clear();
  Folder(media);
  EXPECT_TRUE(PRIEM_VIB(1, {"  1.Баланс"}));
  EXPECT_EQ(MessagesContaining("на носителе содержит меньше строк, чем нужно."), 1);
  EXPECT_EQ(ReadDbf(D1("F1263.DBF"))[2][3].num(), 301);
}

// One judge of the sender's ИНН on every send: the medium, whole and by choice, refuses an ИНН
// the network send refuses, the institution's or (for a consolidated report) the body's, before
// the folder is asked and with nothing written.
TEST_F(MediaTest, AnInnTheNetworkRefusesIsRefusedOnTheMediumToo) {
  MakeSchool({{1, "МБОУ СОШ № 1", "990101234312", 0}});
  const struct {
    const char* what;
    std::function<void()> set;
    bool byChoice;
    std::string says;
  } cases[] = {
      {"twelve digits", [this] { ctx_.ry5 = "990101234312"; }, false,
       "Не верно указан ИНН подразделения, передача невозможна!"},
      {"twelve digits, by choice", [this] { ctx_.ry5 = "990101234312"; }, true,
       "Не верно указан ИНН подразделения, передача невозможна!"},
      // REGIM.DBF's own: the ИНН read at start-up was a valid one.
      {"the body's requisites", [this] {
         ctx_.CHE = 3, ctx_.NUFA = 4;
         vars_.DeclarePublic("IIINN", Value("9901000115"));
         MakeDbf(root + "REGIM.DBF", {{"BANK", 'C', 100, 0}, {"INNO", 'C', 12, 0}},
                 {{Value("Управление образования"), Value("0001000115")}});
       }, false, "Не верно указан ИНН в реквизитах (Настройка → Реквизиты), передача сводного отчета невозможна!"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ui_.clear();
    Choose(1);
    k.set();
    ui_.folderAnswers.push_back(media);
    if (k.byChoice) EXPECT_FALSE(PRIEM_VIB(2, {"  1.Баланс"}));
    else PRIEM(2);
    ASSERT_FALSE(ui_.texts("message").empty());
    EXPECT_EQ(ui_.texts("message")[0].rfind(k.says, 0), 0u) << ui_.texts("message")[0];
    EXPECT_TRUE(ui_.texts("folder").empty());
    EXPECT_FALSE(os::FileExists(media + "F1263.DBF"));
  }
}

TEST_F(MediaTest, TheOutdatedBlankAlertOfTheAnnual2007Report) {
  ctx_.GODD = 2007;
  ctx_.nKvart = 4;
  ctx_.IMOTH = "OTHE074.DBF";
  os::MakeFolders(root + "WED/20074");
  MakeDbf(root + "WED/OTHE074.DBF", {{"KOD", 'N', 3, 0}, {"NAME", 'C', 100, 0}, {"FAIL", 'C', 12, 0}},
          {{Value(1), Value("Баланс"), Value("F1.DBF")}});
  MakeForm(root + "WED/20074/F1.DBF", 4, Lines(60, 0));
  for (int n : {60, 59}) {
    SCOPED_TRACE(n);
    MakeForm(media + "F1074.DBF", 4, Lines(n, 1));
    ui_.clear();
    Folder(media);
    PRIEM_VIB(1, {"  1.Баланс"});
    EXPECT_EQ(MessagesContaining("выполнена на устаревшем бланке"), n == 60 ? 1 : 0);
  }
}

// The data folders are no medium: the data root, a folder holding it, or a folder in its forms or
// blanks, however it is spelled or reached, is refused naming it, in both directions, before
// anything is written. Another folder of the root is a medium (the demo's MEDIA/).
TEST_F(MediaTest, AMediaFolderInsideTheDataRootIsRefusedBothWays) {
  MakeForm(D2("F1263.DBF"), 4, Lines(3, 7));
  const std::string outside = tamrel::testing::TempFolder("tamrel-media-link");
  std::filesystem::create_symlink(root + "DBF/D2", outside + "/stick");
  auto files = [&] {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      if (e.is_regular_file()) out[e.path().string()] = *os::ReadFile(e.path().string());
    return out;
  };
  const std::string parent = os::FolderOf(os::WithoutSeparator(root));
  for (const std::string& folder : {D2(""), root, root + "dbf/d2/", media + "../DBF/D2/", outside + "/stick/", parent,
                                    root + "DBF/", root + "WED/20263/"}) {
    for (const int direction : {1, 2}) {
      SCOPED_TRACE(folder + (direction == 1 ? " receive" : " send"));
      const auto before = files();
      ui_.clear();
      Folder(folder);
      PRIEM(direction);
      ASSERT_EQ(ui_.texts("message").size(), 1u) << LastMessage();
      EXPECT_EQ(LastMessage().rfind("Папка обмена не может быть папкой данных, ее папкой форм или бланков (DBF, WED) "
                                    "или лежать в них, а также содержать папку данных: «",
                                    0),
                0u)
          << LastMessage();
      EXPECT_EQ(files(), before);
    }
  }
  os::RemoveFolderTree(outside);
}

// Another data root's forms folders (DBF/, WED/ and the root itself) are refused as the current
// root's are, known by its start-up table, requisites or catalogue beside them; its other folders
// and a folder that merely has folders of those names are media.
TEST_F(MediaTest, AnotherDataRootsFormsFoldersAreRefusedBothWays) {
  const std::string other = tamrel::testing::TempFolder("tamrel-other-root") + "/";
  os::MakeFolders(other + "DBF/D2");
  os::MakeFolders(other + "WED/20263");
  os::MakeFolders(other + "MEDIA");
  MakeForm(other + "DBF/D2/F1263.DBF", 4, Lines(3, 7));
  const std::string lookalike = tamrel::testing::TempFolder("tamrel-lookalike") + "/";
  os::MakeFolders(lookalike + "DBF");
  os::MakeFolders(lookalike + "WED");
  auto files = [&] {
    std::map<std::string, std::string> out;
    for (const std::string& top : {other, lookalike})
      for (const auto& e : std::filesystem::recursive_directory_iterator(top))
        if (e.is_regular_file()) out[e.path().string()] = *os::ReadFile(e.path().string());
    return out;
  };
  const std::string refusal = "Папка обмена не может быть папкой данных, ее папкой форм или бланков (DBF, WED) ";
  for (const char* shownBy : {"PUTI.DBF", "REGIM.DBF", "WED/OTHE263.DBF"}) {
    MakeDbf(other + shownBy, {{"X", 'C', 1, 0}}, {});
    for (const std::string& folder : {other + "DBF/D2/", other + "dbf/d2/", other, other + "WED/20263/"}) {
      for (const int direction : {1, 2}) {
        SCOPED_TRACE(std::string(shownBy) + ": " + folder + (direction == 1 ? " receive" : " send"));
        const auto before = files();
        ui_.clear();
        Folder(folder);
        PRIEM(direction);
        ASSERT_EQ(ui_.texts("message").size(), 1u) << LastMessage();
        EXPECT_EQ(LastMessage().rfind(refusal, 0), 0u) << LastMessage();
        EXPECT_EQ(files(), before);
      }
    }
    os::EraseFile(other + shownBy);
  }
  MakeDbf(other + "PUTI.DBF", {{"X", 'C', 1, 0}}, {});
  for (const std::string& folder : {other + "MEDIA/", lookalike + "DBF/"}) {
    SCOPED_TRACE(folder);
    ui_.clear();
    Folder(folder);
    PRIEM(2);
    EXPECT_EQ(LastMessage().rfind("Копирование окончено.", 0), 0u) << LastMessage();
  }
  os::RemoveFolderTree(other);
  os::RemoveFolderTree(lookalike);
}

// A bare copy of another root's forms folder (no inventory, no card) is no medium: named DBF, or
// holding institutions' D<n> folders, it is refused by name and nothing is received; a medium an
// older version wrote (forms and card, no inventory) is still taken.
TEST_F(MediaTest, ABareCopyOfAFormsFolderIsNoMedium) {
  const std::string copies = tamrel::testing::TempFolder("tamrel-dbf-copy") + "/";
  os::MakeFolders(copies + "DBF/D2");
  MakeForm(copies + "DBF/D2/F1263.DBF", 4, Lines(3, 7));
  MakeForm(copies + "DBF/F1263.DBF", 4, Lines(3, 7));
  os::MakeFolders(copies + "renamed/d1");
  MakeForm(copies + "renamed/F1263.DBF", 4, Lines(3, 7));
  const std::string form = *os::ReadFile(D1("F1263.DBF"));
  for (const std::string& folder : {copies + "DBF/", copies + "dbf/", copies + "renamed/"}) {
    if (!os::FolderExists(folder)) continue;  // a file system that keeps letter case apart
    SCOPED_TRACE(folder);
    ui_.clear();
    Folder(folder);
    PRIEM(1);
    // Named as it lies (a case-folded spelling resolved to the folder's own).
    EXPECT_EQ(LastMessage().rfind("Папка " + copies, 0), 0u) << LastMessage();
    EXPECT_NE(LastMessage().find(" похожа на папку форм (DBF) другой папки данных, а не на носитель: на ней нет ни "
                                 "описи OPIS.TXT, ни карточки организации REINN.DBF."),
              std::string::npos)
        << LastMessage();
    EXPECT_EQ(*os::ReadFile(D1("F1263.DBF")), form);
  }
  // An institution's forms folder copied bare, as it is named there or renamed: no card says whose
  // forms these are, so nothing is taken, said by name.
  os::MakeFolders(copies + "forms of school 3");
  for (const char* stem : {"F1", "F2", "F724"}) {
    MakeForm(copies + "DBF/D2/" + std::string(stem) + "263.DBF", 4, Lines(3, 7));
    MakeForm(copies + "forms of school 3/" + std::string(stem) + "263.DBF", 4, Lines(3, 7));
  }
  std::map<std::string, std::string> d1;
  for (const char* n : {"F1263.DBF", "F2263.DBF", "F724263.DBF"}) d1[n] = *os::ReadFile(D1(n));
  for (const std::string& folder : {copies + "DBF/D2/", copies + "forms of school 3/"}) {
    SCOPED_TRACE(folder);
    ui_.clear();
    Folder(folder);
    PRIEM(1);
    EXPECT_EQ(LastMessage(), "В папке " + folder + " нет карточки организации REINN.DBF: не известно, чьи это формы.\r\r"
                             "Прием невозможен: ничего не записано. Выберите папку носителя, на который отчеты записаны "
                             "передачей отчетов на носитель (она записывает карточку).");
    ui_.clear();
    Folder(folder);
    PRIEM_VIB(1, {"  1.Баланс", "  2.Результаты", "  3.Выбытия"});
    EXPECT_NE(LastMessage().find("нет карточки организации REINN.DBF"), std::string::npos) << LastMessage();
    for (const auto& [n, bytes] : d1) EXPECT_EQ(*os::ReadFile(D1(n)), bytes) << n;
  }
  // A send from a workplace without the running body's requisites writes a card of the
  // institution all the same, and its medium is received.
  ASSERT_TRUE(os::EraseFile(root + "REGIM.DBF"));
  const std::string bare = copies + "forms of school 3/";
  ui_.clear();
  Folder(bare);
  PRIEM(2);
  ASSERT_NE(LastMessage().find("Записано отчетов - 3"), std::string::npos) << LastMessage();
  const auto card = ReadDbf(bare + "REINN.DBF");
  ASSERT_EQ(card.size(), 1u);
  EXPECT_EQ(AllTrim(card[0][0].str()), "МБОУ СОШ № 1");
  EXPECT_EQ(AllTrim(card[0][1].str()), "9901012343");
  ui_.clear();
  Folder(bare);
  PRIEM(1);
  EXPECT_TRUE(ui_.texts("confirm").empty());
  EXPECT_NE(LastMessage().find("Записано отчетов - 3"), std::string::npos) << LastMessage();

  Folder(copies + "DBF/");
  PRIEM(2);  // a send there writes a medium: card and inventory
  ui_.clear();
  ASSERT_TRUE(os::EraseFile(copies + "DBF/OPIS.TXT"));
  Folder(copies + "DBF/");
  PRIEM(1);
  EXPECT_NE(LastMessage().find("Записано отчетов - 3"), std::string::npos) << LastMessage();
  os::RemoveFolderTree(copies);
}

// A receive cut off between two forms leaves its record: the next start tells how far it got and
// that running it again finishes it, unless the receive lives on at another workplace; the next
// receive into the institution tells it too, and a finished receive leaves no record.
TEST_F(MediaTest, AReceiveCutOffBetweenFormsIsToldAtTheNextStart) {
  const std::string record = root + "PRIEM-D1.RUN";
  const std::string cut = "started\t24.12.2026 в 19:20\norg\tМБОУ СОШ № 1\nforms\t3\ndone\t1\n";
  const std::string told =
      "Прием отчетов с носителя в учреждение «МБОУ СОШ № 1» (папка DBF/D1), начатый 24.12.2026 в 19:20, был прерван после "
      "1 из 3 форм: формы, принятые до перерыва, записаны, остальные остались прежними.\r\rВыполните прием отчетов с "
      "носителя снова, чтобы закончить его.";
  ASSERT_TRUE(os::WriteFileSafe(record, cut));
  {
    os::RunHold elsewhere;
    ASSERT_TRUE(elsewhere.Take(root, "RECEIVE-D1"));
    EXPECT_FALSE(exchange::CheckInterruptedMediaReceive());
    EXPECT_TRUE(ui_.texts("message").empty());
    EXPECT_TRUE(os::FileExists(record));
  }
  EXPECT_TRUE(exchange::CheckInterruptedMediaReceive());
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{told});
  EXPECT_FALSE(os::FileExists(record));
  EXPECT_FALSE(exchange::CheckInterruptedMediaReceive());
  // This version's record (the kind's header first) and the previous one's are told alike by the
  // start's one loop.
  for (const std::string& text : {"run\tmedia-receive\nnames\tD1\n" + cut, cut}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(os::WriteFileSafe(record, text));
    ui_.clear();
    std::vector<std::string> refused;
    EXPECT_TRUE(os::SettleProgressRecords(root, &refused));
    EXPECT_TRUE(refused.empty());
    EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{told});
    EXPECT_FALSE(os::FileExists(record));
  }
  ui_.clear();

  ASSERT_TRUE(os::WriteFileSafe(record, cut));
  MakeForm(media + "F1263.DBF", 4, Lines(3, 5));
  ui_.clear();
  Folder(media);
  PRIEM(1);
  ASSERT_EQ(ui_.texts("message").size(), 2u);
  EXPECT_EQ(ui_.texts("message")[0], told);
  EXPECT_NE(LastMessage().find("Записано отчетов - 1"), std::string::npos) << LastMessage();
  EXPECT_FALSE(os::FileExists(record));
}

// A receive from a medium and the network receive of the same institution never write its forms
// at once: whichever comes second is refused, nothing written.
TEST_F(MediaTest, AReceiveIntoAnInstitutionItsNetworkReceiveHoldsIsRefused) {
  Folder(media);
  PRIEM(2);
  ASSERT_NE(LastMessage().find("Записано отчетов - 3"), std::string::npos) << LastMessage();
  const std::string before = *os::ReadFile(D1("F1263.DBF"));
  MakeForm(media + "F1263.DBF", 4, Lines(3, 7));
  {
    os::FileSwap network(root, "RECEIVE-D1", "Прием отчетов: подразделение 1");
    ASSERT_TRUE(network.Begin());
    ui_.clear();
    Folder(media);
    PRIEM(1);
    EXPECT_NE(LastMessage().find("уже выполняется на другом рабочем месте"), std::string::npos) << LastMessage();
    EXPECT_EQ(*os::ReadFile(D1("F1263.DBF")), before);
  }
  // And the other way round: a network receive's run is refused while the medium's holds it.
  os::RunHold medium;
  ASSERT_TRUE(medium.Take(root, "RECEIVE-D1"));
  os::FileSwap second(root, "RECEIVE-D1", "Прием отчетов: подразделение 1");
  EXPECT_FALSE(second.Begin());
}

// One exchange of a medium, and of an institution, at a time: a second send into a folder that
// another run holds, or a send (by choice too) or receive while the institution's network
// receive runs, is told and writes nothing, to the medium or to the forms.
TEST_F(MediaTest, ASecondExchangeOfTheMediumOrTheInstitutionIsToldAndWritesNothing) {
  auto mediumNow = [&] {
    std::map<std::string, std::string> out;
    for (const std::string& e : os::ListFolder(media, "*", os::ListKind::Files)) out[e] = *os::ReadFile(media + e);
    return out;
  };
  Folder(media);
  PRIEM(2);
  ASSERT_NE(LastMessage().find("Записано отчетов - 3"), std::string::npos) << LastMessage();
  MakeForm(D1("F1263.DBF"), 4, Lines(3, 7));
  const auto onMedium = mediumNow();
  const auto d1 = *os::ReadFile(D1("F1263.DBF"));
  const std::vector<std::function<void()>> runs = {[] { PRIEM(2); }, [] { PRIEM_VIB(2, {"  1.Баланс"}); },
                                                   [] { PRIEM(1); }};
  {
    // Another send into the same folder, from this institution or another.
    os::FolderHold other;
    ASSERT_EQ(other.Take(os::WithoutSeparator(media)), os::FolderHold::Result::Held);
    for (std::size_t k = 0; k < runs.size(); ++k) {
      SCOPED_TRACE("run " + std::to_string(k) + " while the medium is held");
      ui_.clear();
      Folder(media);
      runs[k]();
      EXPECT_EQ(LastMessage().find("С папкой обмена " + media + " уже выполняется прием или передача отчетов"), 0u)
          << LastMessage();
      EXPECT_TRUE(mediumNow() == onMedium);
      EXPECT_EQ(*os::ReadFile(D1("F1263.DBF")), d1);
    }
  }
  {
    // The institution's network receive going on.
    os::FileSwap network(root, "RECEIVE-D1", "Прием отчетов: подразделение 1");
    ASSERT_TRUE(network.Begin());
    for (std::size_t k = 0; k < runs.size(); ++k) {
      SCOPED_TRACE("run " + std::to_string(k) + " while the institution is held");
      ui_.clear();
      Folder(media);
      runs[k]();
      EXPECT_NE(LastMessage().find("Прием или передача отчетов этого учреждения уже выполняется"), std::string::npos)
          << LastMessage();
      EXPECT_TRUE(mediumNow() == onMedium);
      EXPECT_EQ(*os::ReadFile(D1("F1263.DBF")), d1);
    }
  }
  {
    // The consolidation over all forms holding its member, as it does for its whole run: named.
    os::File marks;
    os::MakeFolders(root + "DBF/S34");
    ASSERT_TRUE(MarkMemberHeld(marks, root + "DBF/S34", 1));
    os::RunHold consolidation;
    ASSERT_TRUE(consolidation.Take(os::WithoutSeparator(root), "RECEIVE-D1"));
    for (std::size_t k = 0; k < runs.size(); ++k) {
      SCOPED_TRACE("run " + std::to_string(k) + " while the consolidation holds the institution");
      ui_.clear();
      Folder(media);
      runs[k]();
      EXPECT_NE(LastMessage().find("Формы этого учреждения заняты: идет формирование свода по всем формам (папка "
                                   "DBF/S34) на другом рабочем месте или в другом окне программы. Повторите, когда "
                                   "свод будет сформирован."),
                std::string::npos)
          << LastMessage();
      EXPECT_EQ(LastMessage().find("уже выполняется"), std::string::npos) << LastMessage();
      EXPECT_TRUE(mediumNow() == onMedium);
      EXPECT_EQ(*os::ReadFile(D1("F1263.DBF")), d1);
    }
    // Another member's mark does not name it for this one.
    ASSERT_TRUE(MarkMemberHeld(marks, root + "DBF/S34", 2));
    EXPECT_EQ(ConsolidationHoldingMember(3), "");
  }
  // Neither held: the send goes on.
  ui_.clear();
  Folder(media);
  PRIEM(2);
  EXPECT_NE(LastMessage().find("Записано отчетов - 3"), std::string::npos) << LastMessage();
  EXPECT_EQ(ReadDbf(media + "F1263.DBF")[0][3].num(), 8);
}

// A medium holding many other files is walked over once: each file the run reads there is
// looked up among the names listed, and only what the inventory names is looked at.
TEST_F(MediaTest, AMediumOfManyOtherFilesIsListedOnceAndOnlyItsFormsAreRead) {
  Folder(media);
  PRIEM(2);
  ASSERT_NE(LastMessage().find("Записано отчетов - 3"), std::string::npos) << LastMessage();
  constexpr int kOther = 20000;
  for (int i = 0; i < kOther; ++i) {
    const int fd = ::open((media + "X" + std::to_string(i) + ".TXT").c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  MakeForm(D1("F1263.DBF"), 4, Lines(3, 7));
  const long long listed = os::FolderEntriesRead();
  ui_.clear();
  Folder(media);
  PRIEM(1);
  EXPECT_NE(LastMessage().find("Записано отчетов - 3"), std::string::npos) << LastMessage();
  EXPECT_EQ(ReadDbf(D1("F1263.DBF"))[0][3].num(), 101);
  const long long walks = (os::FolderEntriesRead() - listed) / kOther;
  // The run's one listing, and the look for a data root's DBF and WED folders in the medium.
  EXPECT_LE(walks, 3);
}

// A receive from a medium killed at every change of a counting run: after the next start's
// repair of half-written forms each form is its old or its new table whole, nothing scratch is
// left, and the same receive started again takes every form.
TEST_F(MediaTest, AReceiveKilledAtAnyChangeLeavesEachFormWholeAndRunsAgain) {
  MakeForm(media + "F1263.DBF", 4, Lines(3, 5));
  MakeForm(media + "F2263.DBF", 4, Lines(3, 6));
  std::map<std::string, std::string> old;
  for (const char* n : {"F1263.DBF", "F2263.DBF", "F724263.DBF"}) old[n] = *os::ReadFile(D1(n));
  auto putBack = [&] {
    for (const auto& [n, bytes] : old) ASSERT_TRUE(os::WriteFileSafe(D1(n), bytes));
  };
  auto receive = [&] {
    Folder(media);
    PRIEM(1);
  };
  receive();
  ASSERT_NE(LastMessage().find("Записано отчетов - 2"), std::string::npos) << LastMessage();
  std::map<std::string, std::vector<Row>> received, before;
  for (const char* n : {"F1263.DBF", "F2263.DBF"}) received[n] = ReadDbf(D1(n));
  putBack();
  for (const char* n : {"F1263.DBF", "F2263.DBF"}) before[n] = ReadDbf(D1(n));
  auto is = [](const std::vector<Row>& a, const std::vector<Row>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      for (std::size_t k = 0; k < a[i].size() && k < b[i].size(); ++k)
        if (!(a[i][k] == b[i][k])) return false;
    return true;
  };
  auto wholeNew = [&] { return is(ReadDbf(D1("F1263.DBF")), received["F1263.DBF"]) && is(ReadDbf(D1("F2263.DBF")), received["F2263.DBF"]); };
  putBack();
  const long long writes = ChangesOf(receive);
  ASSERT_GT(writes, 4);
  int kills = 0;
  for (long long n = 1; n <= writes + 1; ++n) {
    SCOPED_TRACE("killed at change " + std::to_string(n) + " of " + std::to_string(writes));
    putBack();
    if (!KilledAtChange(n, receive)) break;
    ++kills;
    // The next start: a form a run left half-written is put back.
    for (const std::string& j : os::ListFolder(D1(""), "*-journal"))
      table::RecoverTable(D1(j.substr(0, j.size() - 8)));
    for (const auto& [name, rows] : received) {
      const std::vector<Row> now = ReadDbf(D1(name));
      EXPECT_TRUE(is(now, before[name]) || is(now, rows)) << name << ": neither the old figures nor the new";
    }
    EXPECT_EQ(*os::ReadFile(D1("F724263.DBF")), old["F724263.DBF"]);
    // The start tells the cut truly: the forms before the one it names are received, those after
    // it are not; and nothing of the record is left, its temporaries neither.
    ui_.clear();
    exchange::CheckInterruptedMediaReceive();
    EXPECT_TRUE(os::ListFolder(root, "PRIEM-*", os::ListKind::Files).empty());
    if (!ui_.texts("message").empty()) {
      const std::string told = ui_.texts("message").front();
      const std::vector<std::string> order = {"F1263.DBF", "F2263.DBF", "F724263.DBF"};
      int namedAt = -1;
      for (int i = 0; i < 3; ++i)
        if (told.find("(" + order[i] + ", ") != std::string::npos) namedAt = i;
      EXPECT_GE(namedAt, 0) << told;
      for (int i = 0; i < 2; ++i) {
        const std::vector<Row> now = ReadDbf(D1(order[i]));
        if (i < namedAt) {
          EXPECT_TRUE(is(now, received[order[i]])) << order[i] << " not received: " << told;
        }
        if (i > namedAt) {
          EXPECT_TRUE(is(now, before[order[i]])) << order[i] << " received: " << told;
        }
      }
    }
    // The same receive again takes both forms.
    ui_.clear();
    receive();
    EXPECT_NE(LastMessage().find("Записано отчетов - 2"), std::string::npos) << LastMessage();
    EXPECT_TRUE(wholeNew());
    EXPECT_TRUE(os::ListFolder(D1(""), "*-journal").empty());
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(kills, 4);
}

// A receive killed at any change of a form carried whole (its copy renamed over the old file):
// what the copy left beside the form is removed by the next start, or else by the next receive.
TEST_F(MediaTest, WhatAKillLeftOfAFormCarriedWholeIsRemovedByTheStartOrTheNextReceive) {
  MakeForm(media + "F724263.DBF", 4, Lines(3, 5));
  const std::string old = *os::ReadFile(D1("F724263.DBF"));
  auto receive = [&] {
    Folder(media);
    PRIEM(1);
  };
  auto leftovers = [&] {
    std::vector<std::string> out;
    for (const std::string& e : os::FolderEntryNames(D1("")))
      if (!TargetOfMarkedTemporary(e).empty()) out.push_back(e);
    return out;
  };
  const long long writes = ChangesOf(receive);
  ASSERT_GT(writes, 2);
  int left = 0;
  for (long long n = 1; n <= writes + 1; ++n) {
    SCOPED_TRACE("killed at change " + std::to_string(n) + " of " + std::to_string(writes));
    ASSERT_TRUE(os::WriteFileSafe(D1("F724263.DBF"), old));
    if (!KilledAtChange(n, receive)) break;
    if (!leftovers().empty()) ++left;
    ui_.clear();
    if (n % 2 == 1) exchange::CheckInterruptedMediaReceive();
    else receive();
    EXPECT_TRUE(leftovers().empty()) << leftovers().front() << (n % 2 == 1 ? " after the start" : " after the receive");
  }
  EXPECT_GT(left, 1);
}

// A send to a medium killed at every change of a counting run: the receive from what it left
// takes it only when the send ended; otherwise it names what is missing and writes nothing. A
// medium an older version wrote (no inventory) is received as it always was.
TEST_F(MediaTest, AMediumASendWasCutOffOnIsNamedAndNothingIsReceived) {
  const std::vector<std::string> forms = {"F1263.DBF", "F2263.DBF", "F724263.DBF"};
  std::map<std::string, std::string> sentFigures, later;
  for (const std::string& n : forms) sentFigures[n] = *os::ReadFile(D1(n));
  // The institution's figures after the send, so a receive that writes shows.
  for (const char* stem : {"F1", "F2", "F724"}) MakeForm(root + "DBF/D2/" + std::string(stem) + "263.DBF", 4, Lines(3, 7));
  for (const std::string& n : forms) later[n] = *os::ReadFile(D2(n));
  auto putSent = [&] {
    os::RemoveFolderTree(media);
    os::MakeFolders(media);
    for (const auto& [n, bytes] : sentFigures) ASSERT_TRUE(os::WriteFileSafe(D1(n), bytes));
  };
  auto send = [&] {
    Folder(media);
    PRIEM(2);
  };
  auto formsNow = [&] {
    std::map<std::string, std::string> out;
    for (const std::string& n : forms) out[n] = os::ReadFile(D1(n)).value_or("");
    return out;
  };
  const std::string tmp = OwnTmp();
  putSent();
  const long long writes = ChangesOf(send);
  ASSERT_GT(writes, 6);
  int refused = 0, named = 0, whole = 0;
  for (long long n = 1; n <= writes + 1; ++n) {
    SCOPED_TRACE("send killed at change " + std::to_string(n) + " of " + std::to_string(writes));
    putSent();
    const bool killed = KilledAtChange(n, send);
    for (const auto& [f, bytes] : later) ASSERT_TRUE(os::WriteFileSafe(D1(f), bytes));
    // What the killed send left of its own: the temporaries of its files on the medium, its
    // private folder in the system's temporary folder. The next send clears both.
    {
      const std::string medium = media, copy = root + "MEDIA-COPY/";
      os::RemoveFolderTree(copy);
      std::filesystem::copy(medium, copy);
      Folder(copy);
      PRIEM(2);
      for (const std::string& e : os::FolderEntryNames(copy))
        EXPECT_TRUE(TargetOfMarkedTemporary(e).empty()) << e << " left on the medium";
      for (const std::string& e : os::ListFolder(tmp, "*", os::ListKind::Both))
        EXPECT_NE(e.rfind("tamrel-media-", 0), 0u) << e << " left in the temporary folder";
      os::RemoveFolderTree(copy);
      ui_.clear();
    }
    ui_.clear();
    Folder(media);
    PRIEM(1);
    const std::string said = LastMessage();
    if (said.find("Записано отчетов - 0") != std::string::npos) {
      // Cut off before it wrote anything: the medium as it was, empty.
      EXPECT_TRUE(killed);
      EXPECT_TRUE(formsNow() == later);
      continue;
    }
    if (said.find("Записано отчетов") != std::string::npos) {
      // Received: only a medium whose send ended, every form as sent.
      EXPECT_FALSE(killed && os::Exists(media + "OPIS.TXT") &&
                   os::ReadFile(media + "OPIS.TXT")->find("state\tbegun") != std::string::npos);
      EXPECT_NE(said.find("Записано отчетов - 3"), std::string::npos) << said;
      for (const std::string& f : forms) {
        const auto rows = ReadDbf(D1(f));
        ASSERT_EQ(rows.size(), 3u) << f;
        EXPECT_EQ(rows[0][3].num(), 101) << f << ": not the sent figures";
      }
      ++whole;
      if (!killed) break;
      continue;
    }
    ASSERT_TRUE(killed) << said;
    ++refused;
    EXPECT_NE(said.find("ничего не записано"), std::string::npos) << said;
    EXPECT_TRUE(formsNow() == later) << "a refused medium wrote a form\n" << said;
    if (said.find("Не записаны формы:") != std::string::npos) {
      ++named;
      // Each form named is one the medium lacks.
      for (const std::string& f : forms) {
        if (said.find("\r" + f.substr(0, f.size() - 7) + ".DBF") != std::string::npos) {
          EXPECT_FALSE(os::FileExists(media + f)) << f << " named though on the medium";
        }
      }
    }
  }
  EXPECT_GT(refused, 2);
  EXPECT_GT(named, 0);
  EXPECT_GT(whole, 0);

  // A form the done inventory names, lost from the medium since: named, nothing written.
  putSent();
  send();
  ASSERT_TRUE(os::EraseFile(media + "F2263.DBF"));
  for (const auto& [f, bytes] : later) ASSERT_TRUE(os::WriteFileSafe(D1(f), bytes));
  ui_.clear();
  Folder(media);
  PRIEM(1);
  EXPECT_NE(LastMessage().find("На носителе нет форм, записанных на него при передаче:\rF2.DBF"), std::string::npos)
      << LastMessage();
  EXPECT_TRUE(formsNow() == later);

  // The same medium as an older version wrote it, without the inventory: taken as always.
  ASSERT_TRUE(os::EraseFile(media + "OPIS.TXT"));
  ui_.clear();
  Folder(media);
  PRIEM(1);
  EXPECT_NE(LastMessage().find("Записано отчетов - 2"), std::string::npos) << LastMessage();
}

}  // namespace
}  // namespace tamrel::testing

namespace tamrel::testing {
namespace {

class MediaClutterTest : public MediaTest {};

// Every media send and receive, whole and killed at each of its changes and then run again,
// leaves a user's files beside the forms, on the medium and in the data root as they were;
// only the runs' own marked temporaries are swept, and none is left.
TEST_F(MediaClutterTest, AUsersNearNamedFilesSurviveEverySendAndReceiveKilledOrNot) {
  const std::string tmp = OwnTmp();
  const std::map<std::string, std::string> planted = PlantClutter({D1(""), media, root, tmp});
  auto send = [&] {
    Folder(media);
    PRIEM(2);
  };
  auto receive = [&] {
    Folder(media);
    PRIEM(1);
  };
  auto marked = [&] {
    std::string left;
    for (const std::string& at : {D1(""), media, root})
      for (const std::string& e : os::FolderEntryNames(at))
        if (!TargetOfMarkedTemporary(e).empty()) left += " " + at + e;
    return left;
  };
  send();
  ASSERT_NE(LastMessage().find("Записано отчетов - 3"), std::string::npos) << LastMessage();
  EXPECT_EQ(ClutterChanged(planted), "");
  MakeForm(media + "F724263.DBF", 4, Lines(3, 5));  // a form carried whole, replaced by the receive
  const std::string medium724 = *os::ReadFile(media + "F724263.DBF");
  exchange::MediumList list = exchange::ReadMediumList(media);
  for (exchange::MediumList::Form& f : list.forms)
    if (f.name == "F724263.DBF") f.size = static_cast<long long>(medium724.size());
  ASSERT_TRUE(exchange::WriteMediumList(media, list, NewRunToken(), nullptr));
  ui_.clear();
  receive();
  ASSERT_NE(LastMessage().find("Записано отчетов - 3"), std::string::npos) << LastMessage();
  EXPECT_EQ(*os::ReadFile(D1("F724263.DBF")), medium724);
  EXPECT_EQ(ClutterChanged(planted), "");
  const std::map<std::string, std::string> mediumNow = [&] {
    std::map<std::string, std::string> out;
    for (const char* n : {"F1263.DBF", "F2263.DBF", "F724263.DBF", "REINN.DBF", "OPIS.TXT"}) out[n] = *os::ReadFile(media + n);
    return out;
  }();
  for (const auto& [what, run] : std::vector<std::pair<std::string, std::function<void()>>>{{"receive", receive}, {"send", send}}) {
    const long long writes = ChangesOf(run);
    ASSERT_GT(writes, 4) << what;
    for (long long n = 1; n <= writes + 1; ++n) {
      SCOPED_TRACE(what + " killed at change " + std::to_string(n) + " of " + std::to_string(writes));
      if (!KilledAtChange(n, run)) break;
      ui_.clear();
      exchange::CheckInterruptedMediaReceive();  // the next start
      EXPECT_EQ(ClutterChanged(planted), "");
      // Run again: what the kill left of the run's own is gone, the user's files stay.
      ui_.clear();
      if (what == "send") {
        // The medium a receive reads again as it was after the send.
        send();
        EXPECT_NE(LastMessage().find("Записано отчетов - 3"), std::string::npos) << LastMessage();
      } else {
        receive();
        EXPECT_NE(LastMessage().find("Записано отчетов - 3"), std::string::npos) << LastMessage();
      }
      EXPECT_EQ(marked(), "");
      EXPECT_EQ(ClutterChanged(planted), "");
      if (what == "receive") {
        for (const auto& [n2, bytes] : mediumNow) EXPECT_EQ(*os::ReadFile(media + n2), bytes) << n2;
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace tamrel::testing

namespace tamrel::testing {
namespace {

// A medium holding none of the period's forms says why nothing was written: its forms of another
// period are named, or that it holds none at all.
TEST_F(MediaTest, AMediumOfAnotherPeriodSaysWhyNothingWasWritten) {
  MakeForm(media + "F1264.DBF", 4, Lines(3, 5));
  MakeForm(media + "F2264.DBF", 4, Lines(3, 5));
  MakeForm(media + "F12264.DBF", 4, Lines(3, 5));  // no form of the catalogue
  const std::string before = *os::ReadFile(D1("F1263.DBF"));
  Folder(media);
  PRIEM(1);
  EXPECT_EQ(LastMessage(), "Копирование окончено.\r\rЗаписано отчетов - 0\rиз папки " + media +
                               "\r\rНа носителе нет форм выбранного периода «9 месяцев 2026 г.» (файлов вида F1263.DBF), на "
                               "нем формы другого периода: F1264.DBF, F2264.DBF. Выберите в программе период этих форм "
                               "или другой носитель.");
  EXPECT_EQ(*os::ReadFile(D1("F1263.DBF")), before);
  for (const char* n : {"F1264.DBF", "F2264.DBF", "F12264.DBF"}) ASSERT_TRUE(os::EraseFile(media + n));
  ui_.clear();
  Folder(media);
  PRIEM(1);
  EXPECT_NE(LastMessage().find("Записано отчетов - 0"), std::string::npos) << LastMessage();
  EXPECT_NE(LastMessage().find("На носителе нет ни одной формы выбранного периода «9 месяцев 2026 г.» (файлов вида "
                               "F1263.DBF)."),
            std::string::npos)
      << LastMessage();
}

}  // namespace
}  // namespace tamrel::testing
