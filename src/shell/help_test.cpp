// Help texts of the period, the reminder mailing and the information windows.
#include <gtest/gtest.h>

#include <QFile>

#include "catalog/dialogs.h"
#include "catalog/testing.h"
#include "platform/gui/keys.h"
#include "platform/text/codepage.h"
#include "shell/help.h"
#include "shell/shell_fixture.h"
#include "shell/startup.h"

namespace tamrel::testing {
namespace {

// Fixes the period so that the help file under test is HELP213.txt: the last digit is the quarter
// set in SetUp. WriteHelp writes that name whatever the quarter is later, so a test that changes
// nKvart no longer finds the file.
class HelpTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ctx_.nKvart = 3;
  }
  void WriteHelp(const std::string& text) { os::WriteFileSafe(Wed("HELP213.txt"), text); }
};

// REP_F10 stands before REP_F1, so a search by a shorter prefix would return the wrong section.
// Words after a start marker are ignored, leading blanks stay and trailing ones go, and a marker
// that is indented or in lower case does not count.
TEST_F(HelpTest, SectionsAreFoundByTheirExactMarkers) {
  WriteHelp(
      "вступление\r\n"
      "<RAZDEL=REP_F10>\r\nдесятый\r\n<RAZDELEND=REP_F10>\r\n"
      "<RAZDEL=REP_F1> комментарий\r\n  первая строка   \r\n\r\nтретья\r\n<RAZDELEND=REP_F1>\r\n"
      " <RAZDEL=INDENT>\r\nx\r\n<RAZDELEND=INDENT>\r\n"
      "<razdel=LOWER>\r\nx\r\n<razdelend=LOWER>\r\n"
      "<RAZDELEND=BACK>\r\n<RAZDEL=BACK>\r\nx\r\n"
      "<RAZDEL=EMPTY>\r\n<RAZDELEND=EMPTY>\r\n"
      "<RAZDEL=TAIL>\r\nдо конца\r\n");
  EXPECT_EQ(HelpFilePath(), Wed("HELP213.txt"));
  EXPECT_EQ(Read_Help("REP_F1"), (std::vector<std::string>{"  первая строка", "", "третья"}));
  EXPECT_EQ(Read_Help("REP_F10"), std::vector<std::string>{"десятый"});
  EXPECT_TRUE(Read_Help("INDENT").empty());
  EXPECT_TRUE(Read_Help("LOWER").empty());
  // Read_Help stops at the end marker, which comes first here, and does not reach the start marker
  // below it.
  EXPECT_TRUE(Read_Help("BACK").empty());
  EXPECT_TRUE(Read_Help("EMPTY").empty());
  EXPECT_EQ(Read_Help("TAIL"), std::vector<std::string>{"до конца"});
}

// Ten words of ten characters, blank included: the first 81 characters have their last blank at
// 80, so the first line gets 79 characters and the remaining 20 lose their trailing blank. 79, the
// joining blank and 19 make the 99 of the trimmed source.
TEST_F(HelpTest, LongLinesAreWrappedAt80Characters) {
  std::string line;
  for (int i = 0; i < 10; ++i) line += "слово" + std::to_string(i) + "___ ";  // 100 characters
  WriteHelp("<RAZDEL=A>\r\n" + line + "\r\n<RAZDELEND=A>\r\n");
  const auto lines = Read_Help("A");
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& l : lines) EXPECT_LE(Len(l), 80);
  EXPECT_EQ(lines[0] + " " + lines[1], RTrim(line));
}

// The period's files come in code page 866; one saved on Linux may end its lines with LF alone.
TEST_F(HelpTest, FileInCodePage866WithBareLineFeedsIsRead) {
  const std::string utf8 = "<RAZDEL=REP_LIST>\nСписок отчетов периода.\n\nВыберите отчет.\n<RAZDELEND=REP_LIST>\n";
  os::WriteFileSafe(Wed("HELP213.txt"), text::EncodeOrThrow(utf8, text::CodePage::CP866));
  EXPECT_EQ(Read_Help("REP_LIST"), (std::vector<std::string>{"Список отчетов периода.", "", "Выберите отчет."}));
  WriteHelp("<RAZDEL=A>\r\nпервая\nвторая\r\n<RAZDELEND=A>\r\n");
  EXPECT_EQ(Read_Help("A"), (std::vector<std::string>{"первая", "вторая"}));
}

TEST_F(HelpTest, ShowHelpShowsTheSectionOrSaysItIsMissing) {
  WriteHelp("<RAZDEL=REP_LIST>\r\nстрока 1\r\nстрока 2\r\n<RAZDELEND=REP_LIST>\r\n");
  // ShowHelp ignores its parent, so a null one serves. The text begins with a carriage return
  // because one is put before each line, the first included.
  ShowHelp(nullptr, "Список отчетов", "REP_LIST");
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "\rстрока 1\rстрока 2");
  EXPECT_EQ(ui_.titles("message")[0], "Список отчетов");
  ui_.clear();
  ShowHelp(nullptr, "Отчет", "REP_F12");
  EXPECT_EQ(messages(), std::vector<std::string>{"Справка не загружена."});
  ui_.clear();
  ctx_.nKvart = 0;  // no period: HELP210.txt, missing
  ShowHelp(nullptr, "Список отчетов", "REP_LIST");
  EXPECT_EQ(messages(), std::vector<std::string>{"Справка не загружена."});
}

TEST_F(HelpTest, HelpWindowShowsTheLinesUntilItsButtonIsPressed) {
  // The main window has to exist first: DlgHelp returns without opening anything when it gets no
  // parent and finds none.
  AppSys();
  DlgHelp(RootWindow(), "Баланс", {"строка 1", "строка 2"});
  gui::Dialog* help = nullptr;
  for (gui::Part* p : gui::AppDesktop()->childList())
    if (p->name == "DlgHelp") help = dynamic_cast<gui::Dialog*>(p);
  ASSERT_NE(help, nullptr);
  const std::shared_ptr<gui::Part> keep = help->shared_from_this();  // read after it closes
  auto* text = dynamic_cast<gui::Static*>(FindPartByName(help, "text"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->caption, "\rстрока 1\rстрока 2");
  EXPECT_FALSE(RootWindow()->isEnabled());
  // Posting only queues the press; the handler that closes the window and enables the main one
  // again runs during the dispatch.
  gui::PostAppEvent(gui::ev::Activate, Value(), Value(), FindPartByName(help, "ok"));
  gui::DispatchWaitingEvents();
  EXPECT_TRUE(RootWindow()->isEnabled());
  EXPECT_FALSE(help->status());
}

TEST_F(HelpTest, HelpOfAReportThroughTheRegistry) {
  // The action is called by name, so it must be registered first. The first NIL argument takes the
  // place of the parent window.
  RegisterShellActions();
  WriteHelp("<RAZDEL=REP_F12>\r\nбаланс\r\n<RAZDELEND=REP_F12>\r\n");
  CallAction("ShowHelp", {Value(), Value("Баланс"), Value("REP_F12")});
  EXPECT_EQ(messages(), std::vector<std::string>{"\rбаланс"});
}

// Builds the two tables DunmereEmail checks, the institutions table SCHOOL21 and the settings
// table PARAMBIM. The mailer itself is a file that a test puts into the program folder or leaves
// out.
class MailTest : public ShellTest {
 protected:
  void MakeSchool(bool withEmail) {
    table::Structure s = {{"KOD", 'N', 3, 0}, {"NAME", 'C', 20, 0}};
    if (withEmail) s.push_back({"EMAIL", 'C', 40, 0});
    MakeDbf(P("SCHOOL21.dbf"), s, {{Value(1), Value("Школа")}});
  }
  void MakeParams(const std::vector<Row>& rows) {
    MakeDbf(P("PARAMBIM.dbf"),
            {{"ID", 'N', 5, 0}, {"PARAMR", 'C', 20, 0}, {"NAME", 'C', 30, 0}, {"VAL_L", 'L', 1, 0},
             {"VAL_N", 'N', 10, 0}, {"VAL_C", 'C', 60, 0}},
            rows);
  }
  // The values must follow the column order of MakeParams: the key lands in PARAMR and the value
  // in VAL_C.
  Row Param(const std::string& key, const std::string& value) {
    return {Value(1), Value(key), Value(""), Value(false), Value(0), Value(value)};
  }
};

// No tables and no mailer are made, so the single message shows that the user kind is checked
// before them.
TEST_F(MailTest, OnlyTheConsolidatingBodySendsReminders) {
  ctx_.P_PRM_USER = 2;
  DunmereEmail();
  EXPECT_EQ(messages(), std::vector<std::string>{"Функция доступна только главному распорядителю"});
}

TEST_F(MailTest, TheMailerRunsWhenEverythingIsInPlace) {
  ctx_.P_PRM_USER = 1;
  ctx_.nKvart = 1;
  MakeSchool(true);
  MakeParams({Param("EMAIL_MO", "mo@example.ru"), Param("EMAIL_PASSWORD", "x"), Param("SMTP", "smtp")});
  const std::string mailer = os::WithSeparator(prog_) + "Dunmere";
  // The script leaves a file in its working directory, so finding it in the program folder shows
  // where the mailer ran. The check comes right after the call and needs DunmereEmail to wait for
  // the script to end.
  os::WriteFileSafe(mailer, "#!/bin/sh\ntouch \"$PWD/ran\"\n");
  QFile::setPermissions(QString::fromStdString(mailer), QFile::permissions(QString::fromStdString(mailer)) |
                                                            QFileDevice::ExeOwner);
  DunmereEmail();
  EXPECT_TRUE(messages().empty());
  EXPECT_TRUE(os::FileExists(os::WithSeparator(prog_) + "ran"));
}

// A mailer that is there but cannot be started (a file that is no program) is named with the
// cause, and the mailing is said not done.
TEST_F(MailTest, AMailerThatCannotStartIsNamedWithTheCause) {
  ctx_.P_PRM_USER = 1;
  ctx_.nKvart = 1;
  MakeSchool(true);
  MakeParams({Param("EMAIL_MO", "mo@example.ru"), Param("EMAIL_PASSWORD", "x"), Param("SMTP", "smtp")});
  const std::string mailer = os::WithSeparator(prog_) + "Dunmere";
  // The file gets the execute permission but no runnable content, so the check that it exists
  // passes and only the start fails.
  os::WriteFileSafe(mailer, std::string("\x7f\x01no program\n"));
  QFile::setPermissions(QString::fromStdString(mailer), QFile::permissions(QString::fromStdString(mailer)) |
                                                            QFileDevice::ExeOwner);
  DunmereEmail();
  const auto m = messages();
  ASSERT_EQ(m.size(), 2u);
  const std::string head = "Не удалось запустить программу рассылки " + mailer + "\r";
  EXPECT_EQ(m[0].rfind(head, 0), 0u) << m[0];
  EXPECT_GT(m[0].size(), head.size()) << "the cause is named";
  EXPECT_EQ(m[1], "Рассылка не выполнена!");
}

TEST_F(MailTest, EveryMissingPreconditionIsReportedInOrder) {
  ctx_.P_PRM_USER = 1;
  ctx_.nKvart = 1;
  MakeForm("FORM211.DBF", {});
  EXPECT_TRUE(os::FileExists(Wed("FORM211.DBF")));
  DunmereEmail();
  auto m = messages();
  // The size is asserted before the erase, because with fewer than four messages m.end() - 4 would
  // point before the beginning.
  ASSERT_GE(m.size(), 4u);
  m.erase(m.begin(), m.end() - 4);  // the institutions table may have said something first
  EXPECT_EQ(m[0], "В справочнике подразделений нет поля с E-mail!");
  EXPECT_EQ(m[1], "В файле настроек нет нужных параметров!");
  EXPECT_EQ(m[2].rfind("Не найдена программа, рассылающая напоминания: ", 0), 0u);
  EXPECT_EQ(m[3], "Рассылка не выполнена!");
}

// An institutions table that does not open is named with its cause, not taken for one without
// the field.
TEST_F(MailTest, AnUnreadableInstitutionsTableIsNamed) {
  ctx_.P_PRM_USER = 1;
  ctx_.nKvart = 1;
  MakeSchool(true);
  // Replaces the table just made by forty equal bytes: the file is there but is no table. No
  // settings are made either, so other messages may come too and the wanted one is searched for at
  // any position.
  os::WriteFileSafe(P("SCHOOL21.dbf"), std::string(40, '\x55'));
  DunmereEmail();
  const auto m = messages();
  EXPECT_EQ(std::count(m.begin(), m.end(), "В справочнике подразделений нет поля с E-mail!"), 0);
  ASSERT_FALSE(m.empty());
  EXPECT_TRUE(std::any_of(m.begin(), m.end(), [](const std::string& s) {
    return s.rfind("Не открывается справочник подразделений ", 0) == 0 && s.find("SCHOOL21") != std::string::npos;
  }));
  EXPECT_EQ(m.back(), "Рассылка не выполнена!");
}

TEST_F(MailTest, SettingsKeysAreCheckedByTheirFirstRow) {
  ctx_.P_PRM_USER = 1;
  ctx_.nKvart = 1;
  MakeSchool(true);
  // The cases in turn: blanks around a key are ignored; a key in lower case is not found; an empty
  // first row for a key wins over a filled later one; a value of blanks counts as empty; a table
  // without rows has no settings.
  const struct {
    std::vector<Row> rows;
    bool ok;
  } cases[] = {
      {{Param("  EMAIL_MO  ", "mo@example.ru"), Param("EMAIL_PASSWORD", "x"), Param("SMTP", "smtp.example.ru")}, true},
      {{Param("email_mo", "mo@example.ru"), Param("EMAIL_PASSWORD", "x"), Param("SMTP", "smtp")}, false},
      {{Param("EMAIL_MO", ""), Param("EMAIL_MO", "mo@example.ru"), Param("EMAIL_PASSWORD", "x"), Param("SMTP", "s")},
       false},
      {{Param("EMAIL_MO", "   "), Param("EMAIL_PASSWORD", "x"), Param("SMTP", "s")}, false},
      {{}, false}};
  for (const auto& c : cases) {
    ui_.clear();
    MakeParams(c.rows);
    DunmereEmail();
    const auto m = messages();
    const bool settingsMessage = std::count(m.begin(), m.end(), "В файле настроек нет нужных параметров!") > 0;
    EXPECT_EQ(settingsMessage, !c.ok);
    EXPECT_EQ(std::count(m.begin(), m.end(), "В справочнике подразделений нет поля с E-mail!"), 0);
    EXPECT_EQ(m.back(), "Рассылка не выполнена!");  // no mailer in the program folder
  }
}

TEST_F(HelpTest, AboutBoxClosesOnEnterAndMakesRoomForTheLogo) {
  int width = 0;
  gui::Point logo;
  gui::Size logoSize;
  // The hook runs while the box is open, so it copies the sizes out and then posts the key that
  // lets ABOUT_TR return.
  SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
    if (id != "AboutBox") return;
    width = dlg.currentSize().width;
    for (gui::Part* p : dlg.drawingArea()->childList())
      if (p->name == "logoframe") logo = p->currentPos(), logoSize = p->currentSize();
    gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::Return), Value(), gui::AppFocus());
  });
  ABOUT_TR();
  // The hook holds locals of this test by reference and must not outlive them.
  SetDialogShownHookForTests({});
  // Wide enough for the program's name on its lines, and for the logo beside it.
  EXPECT_GE(width, 420);
  EXPECT_EQ(logoSize, (gui::Size{158, 174}));
  EXPECT_EQ(logo, (gui::Point{12, 56}));
}

TEST_F(HelpTest, AboutBoxWithoutLogoKeepsItsDesignAndEscCloses) {
  gui::Size size;
  gui::Point version;
  SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
    if (id != "AboutBox") return;
    size = dlg.currentSize();
    version = FindPartByName(&dlg, "version")->currentPos();
    gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::Esc), Value(), gui::AppFocus());
  });
  AboutBox("О программе ", "Тамрел", "Версия 1.15t", "", false);
  SetDialogShownHookForTests({});
  // Without the logo the size is exact, while the test with it only sets a lower bound for the
  // width.
  EXPECT_EQ(size, (gui::Size{250, 280}));
  EXPECT_EQ(version, (gui::Point{16, 132}));
}

}  // namespace
}  // namespace tamrel::testing
