// Sending and receiving report archives with stand-ins for Halvit and Morvit (small shell
// scripts in the program folder that write the log and exit with the status a case asks).
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include "support/main/temp_folder.h"
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <functional>
#include <map>

#include "catalog/run_kinds.h"
#include "catalog/school.h"
#include "exchange/exchange.h"
#include "exchange/exchange_fixture.h"
#include "exchange/formjudge.h"
#include "exchange/network.h"
#include "platform/os/archive.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/swap.h"
#include "platform/os/testing.h"
#include "ui/runprogress.h"
#include "ui/testing.h"
#include "support/kill_points.h"
#include "platform/os/hang_guard.h"

namespace tamrel::testing {
namespace {

using namespace exchange;

class NetworkTest : public ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    program = root + "program/";
    server = root + "server/";
    os::MakeFolders(program);
    os::MakeFolders(server);
    os::SetProgramFolder(program);
    os::SetClockForTests(os::DateTime{2026, 10, 15, 9, 5, 7});
    ctx_.naorg = "МБОУ СОШ № 1";
    MakeDbf(root + "PARAMB.dbf", kParamb,
            {{Value(2), Value("PRM_EXPORT"), Value(""), Value(false), Value("EXPORT/")},
             {Value(3), Value("PRM_IMPORT"), Value(""), Value(false), Value("IMPORT/")},
             {Value(4), Value("PRM_IPSERVER"), Value(""), Value(false), Value("127.0.0.1")},
             {Value(5), Value("PRM_FLDSERVER"), Value(""), Value(false), Value("BU_RECIV")},
             {Value(6), Value("PRM_PORT"), Value(""), Value(false), Value("2121")},
             {Value(7), Value("PRM_TOSERV2"), Value(""), Value(false), Value("")}});
    for (const char* stem : {"F1", "F2", "F724"}) MakeForm(root + "DBF/D1/" + stem + "263.DBF", 4, Lines(3, 1));
    MakeSchool({{1, "МБОУ СОШ № 1", "9901012343", 0}, {2, "МБОУ СОШ № 3", "9901045677", 0}});
  }
  void TearDown() override {
    os::SetClockForTests(std::nullopt);
    ExchangeTest::TearDown();
  }

  void Script(const std::string& name, const std::string& body) {
    const std::string path = program + name;
    ASSERT_TRUE(os::WriteFileSafe(path, "#!/bin/sh\n" + body));
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  // Halvit that copies the archive to the "server", writes `log` (nothing when empty) and
  // exits with `status`.
  void FakeHalvit(const std::string& log, int status) {
    std::string body = "cp \"$2$1\" \"" + server + "$1\" || exit 1\n";
    if (!log.empty()) body += "printf '" + log + "' > FTPReportSender.log\n";
    Script("Halvit", body + "exit " + std::to_string(status) + "\n");
  }
  void FakeMorvit(const std::string& log, int status) {
    Script("Morvit", "cp \"" + server + "\"* \"$1\" 2>/dev/null\nprintf '" + log + "' > FTPReportReceiver.log\nexit " +
                         std::to_string(status) + "\n");
  }
  void SetSchool(long kod, const char* field, const Value& v) {
    table::Workspace w;
    table::WorkArea& t = w.Use(root + "SCHOOL26.dbf");
    t.GoTo(kod);
    ASSERT_TRUE(t.RLock(kod));
    t.Put(field, v);
    w.CloseAll();
  }
  std::string Field(long kod, const char* field) {
    table::Workspace w;
    table::WorkArea& t = w.Use(root + "SCHOOL26.dbf");
    t.GoTo(kod);
    return AllTrim(t.Get(field).IsChar() ? t.Get(field).str() : Str(t.Get(field).num()));
  }
  // An archive of `name` holding the folder `top` with the files {name, bytes}.
  std::string Archive(const std::string& name, const std::string& top, const std::map<std::string, std::string>& files) {
    const std::string work = root + "pack-" + name + "/" + top + "/";
    os::MakeFolders(work);
    for (const auto& [file, bytes] : files) {
      os::MakeFolders(os::FolderOf(work + file));
      EXPECT_TRUE(os::WriteFileSafe(work + file, bytes));
    }
    os::MakeFolders(root + "IMPORT");
    const std::string out = root + "IMPORT/" + name;
    std::string error;
    EXPECT_TRUE(os::PackFolder(work, out, &error)) << error;
    os::RemoveFolderTree(root + "pack-" + name);
    return out;
  }
  std::string Bytes(const std::string& path) { return os::ReadFile(os::ResolveOrSame(path)).value_or(""); }
  // A zip made by python code with `out` bound to its path (for entries the helper never writes).
  std::string PyZip(const std::string& name, const std::string& code) {
    os::MakeFolders(root + "IMPORT");
    const std::string out = root + "IMPORT/" + name;
    std::string script = "import sys, zipfile\nout = sys.argv[1]\n" + code;
    const os::ProcessResult r = os::RunProgram("/usr/bin/python3", {"-c", script, out}, root, os::HangGuardMs());
    EXPECT_EQ(r.exitCode, 0) << r.error;
    return out;
  }
  // Every file under the data root with its bytes, the import folder left out.
  std::map<std::string, std::string> RootFiles() {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      if (e.is_regular_file() && e.path().string().find("/IMPORT/") == std::string::npos)
        out[e.path().string()] = Bytes(e.path().string());
    return out;
  }
  // A form table of the period with other figures than D1's.
  std::string OtherForm(double factor) {
    const std::string path = root + "scratch.dbf";
    MakeForm(path, 4, Lines(3, factor));
    std::string bytes = Bytes(path);
    os::EraseFile(path);
    return bytes;
  }
  std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const std::string& name : os::ListFolder(folder, "*", os::ListKind::Files)) out[name] = Bytes(folder + name);
    return out;
  }

  // A fresh start for the next case of a table.
  void Fresh() {
    os::RemoveFolderTree(root + "EXPORT");
    os::RemoveFolderTree(server);
    SetUp();
    ui_.clear();
  }

  std::string program, server;
};

TEST_F(NetworkTest, SmallRules) {
  EXPECT_EQ(WordFORMA(1), "форма");
  EXPECT_EQ(WordFORMA(21), "форма");
  for (int n : {2, 4, 22}) EXPECT_EQ(WordFORMA(n), "формы") << n;
  for (int n : {0, 5, 11, 12, 14, 20, 25, 30, 31, 32, -1}) EXPECT_EQ(WordFORMA(n), "форм") << n;

  // The institution's ИНН as every export judges it: 10 digits (an institution is a legal
  // entity), not from 00, without the placeholder of eight ones.
  for (const char* inn : {"  9901012343 "}) EXPECT_TRUE(CheckInnForArh(inn)) << inn;
  for (const char* inn : {"", "99010123431", "9911111111", "7711111111", "770123456789", "0001012343", "99/1012343",
                          "..01012343", "99 1012343"}) {
    EXPECT_FALSE(CheckInnForArh(inn)) << inn;
    // The XML export's readiness asks the same judge.
    if (!AllTrim(inn).empty()) {
      EXPECT_NE(IdentityFault("ИНН подразделения", AllTrim(inn), Identity::Inn), "") << inn;
    }
  }
  EXPECT_EQ(IdentityFault("ИНН подразделения", "7711111111", Identity::Inn),
            "ИНН подразделения не может содержать восемь единиц подряд (условный номер), а не «7711111111»");
  ctx_.ry5 = " 9901012343 ";
  EXPECT_EQ(GetNameArh(), "A1012343");
  ctx_.MEDIKI = 2;
  EXPECT_EQ(GetNameArh(), "K1012343");

  struct Log {
    const char* text;
    int code;
  };
  for (const Log& l : std::vector<Log>{{nullptr, -1},
                                       {"nothing", -1},
                                       {"ExitCode=0\r\n", 0},
                                       {"ExitCode=0\r\nExitCode:2\r\n", 2},
                                       {"ExitCode=x", -1},
                                       {"ExitCode=", -1},
                                       {"ExitCode=12", 12}}) {
    os::EraseFile(program + "FTPReportSender.log");
    if (l.text) os::WriteFileSafe(program + "FTPReportSender.log", l.text);
    EXPECT_EQ(ReadKodResultSender(), l.code) << (l.text ? l.text : "no log");
  }

  std::vector<std::string> names = {"/i/A1012343.zip", "/i/K1012343.zip", "/i/B1012343.7z", "/i/a1012343.zip",
                                    "/i/A0000000.zip", "/i/A1012343.zip.part", "/i/B1012343.PART", "/i/X.zip",
                                    // a user's copies beside the archives
                                    "/i/A1012343.zip.mine", "/i/A1012343.zip~", "/i/A1012343 - копия.zip",
                                    "/i/A1012343.zip.backup", "/i/A1012343.txt", "/i/A10123430.zip", "/i/K1012343.ZIP"};
  GetArhFiles(names);
  EXPECT_EQ(names, (std::vector<std::string>{"/i/A1012343.zip", "/i/K1012343.zip", "/i/B1012343.7z", "/i/K1012343.ZIP"}));
  EXPECT_EQ(ArchiveBaseName("/i/B1012343.7z"), "B1012343");
}

TEST_F(NetworkTest, SendingIsRefusedBeforeAnythingIsWritten) {
  std::unique_ptr<table::Workspace> live;
  std::unique_ptr<table::WriteRun> run;
  std::unique_ptr<os::FileSwap> receive;
  std::unique_ptr<os::FolderHold> otherSend;
  struct Case {
    const char* what;
    std::function<void()> spoil;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"no period", [&] { ctx_.nKvart = 0; }, "Не выбран период отчета. Передача невозможна"},
      {"bad INN", [&] { ctx_.ry5 = "99011111111"; }, "Не верно указан ИНН подразделения"},
      {"no Halvit", [&] { os::EraseFile(program + "Halvit"); }, "Отсутствует программа передачи Halvit.exe!"},
      {"not checked", [&] { SetSchool(1, "NUM_ERROR", Value(99)); }, "Сначала выполните Полную проверку отчета."},
      {"errors", [&] { SetSchool(1, "NUM_ERROR", Value(3)); }, "В отчете есть ошибки! "},
      {"a form missing", [&] { os::EraseFile(root + "DBF/D1/F2263.DBF"); }, "Открыты не все отчеты!\rНе открыты формы (1):\rF2263.DBF — "},
      {"the last form missing", [&] { os::EraseFile(root + "DBF/D1/F724263.DBF"); }, "Открыты не все отчеты!\rНе открыты формы (1):\rF724263.DBF — "},
      // Each missing form is named, with the way to make it.
      {"two forms missing",
       [&] {
         os::EraseFile(root + "DBF/D1/F2263.DBF");
         os::EraseFile(root + "DBF/D1/F724263.DBF");
       },
       "Не открыты формы (2):\rF2263.DBF — "},
      {"the way to open them", [&] { os::EraseFile(root + "DBF/D1/F2263.DBF"); }, "кнопкой «Полная проверка отчета» в списке отчетов"},
      // Its journal not put back: it is half-written as it stands.
      {"a form being written elsewhere",
       [&] {
         live = std::make_unique<table::Workspace>();
         run = std::make_unique<table::WriteRun>(live->Use(root + "DBF/D1/F2263.DBF"));
         run->Keep({1});
       },
       "Форма F2263.DBF не передана"},
      // The institution's forms being received, by network or from a medium.
      {"the institution being received",
       [&] {
         receive = std::make_unique<os::FileSwap>(root, "RECEIVE-D1", "Прием отчетов: подразделение 1");
         EXPECT_TRUE(receive->Begin());
       },
       "МБОУ СОШ № 1\r\rПрием или передача отчетов этого учреждения уже выполняется на другом рабочем месте или в "
       "другом окне программы. Повторите позже.\r\rОтправка отчетов невозможна."},
      // Another send packing into the same export folder.
      {"another send through the export folder",
       [&] {
         os::MakeFolders(root + "EXPORT");
         otherSend = std::make_unique<os::FolderHold>();
         EXPECT_EQ(otherSend->Take(root + "EXPORT"), os::FolderHold::Result::Held);
       },
       "EXPORT/ уже выполняется передача отчетов (на другом рабочем месте или в другом окне программы). Повторите "
       "позже.\r\rОтправка отчетов невозможна."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Fresh();
    FakeHalvit("ExitCode=0", 0);
    k.spoil();
    ArhData();
    ASSERT_EQ(ui_.texts("message").size(), 1u);
    EXPECT_NE(LastMessage().find(k.says), std::string::npos) << LastMessage();
    EXPECT_TRUE(os::ListFolder(server).empty());
    EXPECT_FALSE(os::FileExists(root + "EXPORT/A1012343.zip"));
    run.reset();
    live.reset();
    receive.reset();
    otherSend.reset();
  }
}

// A consolidated report goes under the body's requisites as «Настройка → Реквизиты» holds them
// when it is sent, not as they were read at start-up; requisites that do not read refuse the send.
TEST_F(NetworkTest, AConsolidatedSendTakesTheBodysRequisitesAsTheyStandNow) {
  ctx_.CHE = 3;
  ctx_.NUFA = 4;
  ctx_.Imma = "СВОДНЫЙ ОТЧЕТ: Все";
  os::MakeFolders(root + "DBF/S34");
  for (const char* stem : {"F1", "F2", "F724"}) MakeForm(root + "DBF/S34/" + stem + "263.DBF", 4, Lines(3, 7));
  // What the start read; REGIM.DBF (the fixture's) has been changed since.
  vars_.DeclarePublic("BA", Value("Старое управление"));
  vars_.DeclarePublic("IIINN", Value("9901000999"));
  FakeHalvit("ExitCode=0", 0);
  ArhData();
  EXPECT_NE(LastMessage().find("Отчеты отправлены:"), std::string::npos) << LastMessage();
  EXPECT_TRUE(os::FileExists(server + "A1000115.zip"));
  EXPECT_FALSE(os::FileExists(server + "A1000999.zip"));
  EXPECT_NE(LastMessage().find("СВОДНЫЙ ОТЧЕТ: Все\rУправление образования"), std::string::npos) << LastMessage();
  EXPECT_EQ(MessagesContaining("Старое управление"), 0);

  // While the consolidation of all forms rewrites the kind's reports (it holds them as a receive
  // does), the send is refused and sends nothing, rather than some reports old and the rest new.
  {
    os::RemoveFolderTree(server);
    os::MakeFolders(server);
    os::RunHold consolidation;
    ASSERT_TRUE(consolidation.Take(os::WithoutSeparator(os::ResolveOrSame(root)), "RECEIVE-S34"));
    ui_.clear();
    ArhData();
    EXPECT_NE(LastMessage().find("Сводный отчет сейчас формируется или передается на другом рабочем месте или в другом "
                                 "окне программы. Повторите позже."),
              std::string::npos)
        << LastMessage();
    EXPECT_TRUE(os::ListFolder(server).empty());
  }

  os::EraseFile(root + "REGIM.DBF");
  ui_.clear();
  ArhData();
  EXPECT_EQ(ui_.texts("message"), (std::vector<std::string>{"Не прочитаны реквизиты (Настройка → Реквизиты): " + root +
                                                            "REGIM.DBF.\rПередача сводного отчета невозможна!"}));
}

TEST_F(NetworkTest, SentOnlyWhenTheLogOfThisRunAndTheExitStatusSaySo) {
  struct Case {
    const char* what;
    std::string log;  // what Halvit writes ("" nothing)
    int status;
    bool sent;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"sent", "ExitCode=0", 0, true, "Отчеты отправлены:"},
      {"old log only", "", 0, false, "НЕ удалось отправить отчеты по интернету!"},
      {"status counts", "ExitCode=0", 3, false, "Ошибка при попытке передачи файла на сервер."},
      {"no connection", "ExitCode=2", 2, false, "Ошибка при попытке соединения с сервером"},
      // The server reached, the login refused: told as such, never as a missing Internet.
      {"login refused", "Причина: сервер не принял имя пользователя или пароль\\r\\nExitCode=2", 2, false,
       "НЕ удалось отправить отчеты по интернету!\r\rСервер не принял имя пользователя или пароль: вход на сервер "
       "отклонён. Проверьте учётные данные обмена на этом компьютере.\r\rПричина: сервер не принял имя пользователя или "
       "пароль.\rПодробности в журнале "},
      // The server reached, its certificate not trusted: told as such, not as a missing Internet.
      {"certificate not trusted",
       "Причина: сертификат сервера не признан доверенным или сервер не принял защищённое соединение\\r\\nExitCode=2", 2,
       false,
       "НЕ удалось отправить отчеты по интернету!\r\rЗащищённое соединение с сервером не установлено: сертификат сервера "
       "не признан доверенным.\r\rПричина: сертификат сервера"},
      {"garbled code", "ExitCode=?", 0, false, "НЕ удалось отправить отчеты по интернету!"},
      {"the file to send not found", "ExitCode=1", 1, false, "Файл отправки не найден!"},
      // No login file on this computer: no connection was tried, so none is blamed.
      {"no netrc", "Причина: файл учётных данных не годится: Нет файла с учётными данными /home/u/.config/tamrel/netrc.\\r\\nExitCode=2",
       2, false,
       "НЕ удалось отправить отчеты по интернету!\r\rНе годятся учётные данные или настройки обмена на этом компьютере: "
       "соединение с сервером не устанавливалось.\r\rПричина: файл учётных данных не годится: Нет файла с учётными "
       "данными /home/u/.config/tamrel/netrc.\rПодробности в журнале "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Fresh();
    FakeHalvit(k.log, k.status);
    // A log of an earlier run that must not count.
    os::WriteFileSafe(program + "FTPReportSender.log", "ExitCode=0\r\n");
    // A folder of the user's named like the archive: nothing of it goes out, nothing of it is removed.
    os::MakeFolders(root + "EXPORT/A1012343/old");
    os::WriteFileSafe(root + "EXPORT/A1012343/stale.dbf", "x");
    ArhData();
    const std::string archive = root + "EXPORT/A1012343.zip";
    EXPECT_NE(LastMessage().find(k.says), std::string::npos) << LastMessage();
    if (std::string(k.what) != "no connection") { EXPECT_EQ(LastMessage().find("Интернетом"), std::string::npos) << LastMessage(); }
    if (!k.sent) { EXPECT_NE(LastMessage().find("Подробности в журнале " + program + "FTPReportSender.log."), std::string::npos); }
    // Named where the archive lies now, not in the folder it has just left.
    if (k.sent) { EXPECT_NE(LastMessage().find("Отчеты отправлены:\r\r" + root + "EXPORT/DONE/A1012343.zip"), std::string::npos) << LastMessage(); }
    EXPECT_EQ(MessagesContaining("Архив сформирован: 3 формы."), 1);
    EXPECT_EQ(Bytes(root + "EXPORT/A1012343/stale.dbf"), "x");
    EXPECT_TRUE(os::FolderExists(root + "EXPORT/A1012343/old"));
    EXPECT_TRUE(os::ListFolder(root + "EXPORT/", "tamrel-send-*", os::ListKind::Both).empty());
    EXPECT_EQ(os::FileExists(root + "EXPORT/DONE/A1012343.zip"), k.sent);
    EXPECT_EQ(os::FileExists(archive), !k.sent);
    // What reached the server: the institution's folder and every form of the catalogue.
    const os::ArchiveResult listed = os::ListArchive(server + "A1012343.zip");
    ASSERT_TRUE(listed.ok) << listed.error;
    std::vector<std::string> entries;
    for (const auto& e : listed.entries) entries.push_back(e.name);
    EXPECT_EQ(entries, (std::vector<std::string>{"A1012343/", "A1012343/F1263.DBF", "A1012343/F2263.DBF",
                                                 "A1012343/F724263.DBF"}));
  }
}

// The archive's name in the export folder held by a file the send did not pack, in any letter
// case: asked about by name (No keeps it byte for byte, writes nothing and sends nothing; Yes
// replaces it). The send's own earlier archive — a failed send's, another period's — is replaced
// without a question, as ever.
TEST_F(NetworkTest, AUsersFileUnderTheArchivesNameIsAskedAboutTheSendsOwnIsReplaced) {
  const std::string form = OtherForm(2);
  const auto zipped = [&](const std::string& top, const std::map<std::string, std::string>& files) {
    const std::string made = Archive("made.zip", top, files);
    std::string bytes = Bytes(made);
    os::EraseFile(made);
    return bytes;
  };
  const struct {
    const char* what;
    const char* name;
    std::string bytes;
  } users[] = {
      {"a text", "A1012343.zip", "Мои заметки об архиве\n"},
      {"an empty file", "A1012343.zip", ""},
      {"a text in another letter case", "a1012343.ZIP", "список форм\n"},
      {"a zip of other files", "A1012343.zip", zipped("A1012343", {{"notes.txt", "мое"}})},
      {"a zip of a folder of another name", "A1012343.zip", zipped("Мои", {{"F1263.DBF", form}})},
      {"a zip of tables one folder down", "A1012343.zip", zipped("A1012343", {{"old/F1263.DBF", form}})},
      {"a zip whose table is no table", "A1012343.zip", zipped("A1012343", {{"F1263.DBF", "не таблица"}})},
      {"a zip of the folder alone", "A1012343.zip", zipped("A1012343", {})},
  };
  for (const auto& k : users) {
    SCOPED_TRACE(k.what);
    Fresh();
    FakeHalvit("ExitCode=0", 0);
    ASSERT_TRUE(os::MakeFolders(root + "EXPORT"));
    const std::string path = root + "EXPORT/" + k.name;
    ASSERT_TRUE(os::WriteFileSafe(path, k.bytes));
    ui_.confirmAnswers = {false};
    ArhData();
    ASSERT_EQ(ui_.texts("confirm").size(), 1u) << LastMessage();
    const std::string asked = ui_.texts("confirm")[0];
    EXPECT_EQ(asked.find("МБОУ СОШ № 1\r\rВ папке экспорта есть файл «" + path +
                         "», записанный не программой: это не архив отчетов A1012343.zip. Передача записывает на его "
                         "место архив отчетов A1012343.zip"),
              0u)
        << asked;
    EXPECT_NE(asked.find("\r\rЗаменить файл «" + path + "»?"), std::string::npos) << asked;
    EXPECT_EQ(ui_.texts("message").size(), 1u);
    EXPECT_NE(LastMessage().find("Файл «" + path + "» оставлен как есть. Архив не сформирован: ничего не записано."),
              std::string::npos)
        << LastMessage();
    EXPECT_EQ(Bytes(path), k.bytes);
    EXPECT_EQ(os::FolderEntryNames(root + "EXPORT"), std::vector<std::string>{k.name});
    EXPECT_TRUE(os::ListFolder(server).empty());
    // Yes: the send's archive in its place, in the send's spelling alone.
    ui_.clear();
    ui_.confirmAnswers = {true};
    ArhData();
    EXPECT_EQ(ui_.texts("confirm").size(), 1u);
    EXPECT_NE(LastMessage().find("Отчеты отправлены:\r\r" + root + "EXPORT/DONE/A1012343.zip"), std::string::npos)
        << LastMessage();
    EXPECT_FALSE(os::FileExists(path));
    EXPECT_TRUE(IsSendArchive(server + "A1012343.zip", "A1012343"));
  }

  // The send's own: a failed send's archive left in the export folder, and another period's.
  Fresh();
  FakeHalvit("ExitCode=3", 3);
  ArhData();
  ASSERT_TRUE(os::FileExists(root + "EXPORT/A1012343.zip")) << LastMessage();
  EXPECT_TRUE(IsSendArchive(root + "EXPORT/A1012343.zip", "A1012343"));
  const std::string earlierPeriod = zipped("A1012343", {{"F1253.DBF", form}, {"f2253.dbf", form}});
  for (const std::string& own : {Bytes(root + "EXPORT/A1012343.zip"), earlierPeriod}) {
    SCOPED_TRACE(own == earlierPeriod ? "another period's" : "a failed send's");
    Fresh();
    FakeHalvit("ExitCode=0", 0);
    ASSERT_TRUE(os::MakeFolders(root + "EXPORT"));
    ASSERT_TRUE(os::WriteFileSafe(root + "EXPORT/A1012343.zip", own));
    ArhData();
    EXPECT_TRUE(ui_.texts("confirm").empty());
    EXPECT_NE(LastMessage().find("Отчеты отправлены:"), std::string::npos) << LastMessage();
    const os::ArchiveResult sent = os::ListArchive(server + "A1012343.zip");
    ASSERT_TRUE(sent.ok);
    EXPECT_EQ(sent.entries.size(), 4u);  // this send's three forms and their folder
  }
}

// The sent archive's place in "DONE/" held by a file the send did not pack: asked about by name;
// on No the sent archive stays in the export folder and the user's file as it was. An archive an
// earlier send moved there is replaced without a question.
TEST_F(NetworkTest, AUsersFileWhereTheSentArchiveGoesIsAskedAbout) {
  for (const char* name : {"A1012343.zip", "a1012343.zip"}) {
    SCOPED_TRACE(name);
    Fresh();
    FakeHalvit("ExitCode=0", 0);
    ASSERT_TRUE(os::MakeFolders(root + "EXPORT/DONE"));
    const std::string users = root + "EXPORT/DONE/" + name;
    ASSERT_TRUE(os::WriteFileSafe(users, "мой архив"));
    ui_.confirmAnswers = {false};
    ArhData();
    ASSERT_EQ(ui_.texts("confirm").size(), 1u) << LastMessage();
    const std::string asked = ui_.texts("confirm")[0];
    EXPECT_EQ(asked.find("В папке отправленных архивов есть файл «" + users + "», записанный не программой"), 0u) << asked;
    EXPECT_NE(asked.find("Заменить файл «" + users + "»?"), std::string::npos) << asked;
    EXPECT_EQ(MessagesContaining("Файл «" + users + "» оставлен как есть.\rАрхив остался в папке экспорта:\r" + root +
                                 "EXPORT/A1012343.zip"),
              1);
    EXPECT_NE(LastMessage().find("Отчеты отправлены:\r\r" + root + "EXPORT/A1012343.zip"), std::string::npos)
        << LastMessage();
    EXPECT_EQ(Bytes(users), "мой архив");
    EXPECT_TRUE(IsSendArchive(root + "EXPORT/A1012343.zip", "A1012343"));
    EXPECT_TRUE(os::FileExists(server + "A1012343.zip"));
    // Yes: the sent archive in its place; sent again, the earlier one there is the send's own.
    for (const bool again : {false, true}) {
      ui_.clear();
      ui_.confirmAnswers = {true};
      ArhData();
      EXPECT_EQ(ui_.texts("confirm").size(), again ? 0u : 1u);
      EXPECT_NE(LastMessage().find("Отчеты отправлены:\r\r" + root + "EXPORT/DONE/A1012343.zip"), std::string::npos)
          << LastMessage();
      EXPECT_TRUE(IsSendArchive(root + "EXPORT/DONE/A1012343.zip", "A1012343"));
      EXPECT_EQ(os::FolderEntryNames(root + "EXPORT/DONE"), std::vector<std::string>{"A1012343.zip"});
    }
  }
}

// Halvit killed midway (even after a log of success) wrote no result of its own: the send says it
// was ended from outside, not a bare failure with no cause, and the archive stays to be sent again.
TEST_F(NetworkTest, AKilledHalvitIsSaidToHaveBeenEnded) {
  for (const std::string& log : {std::string(), std::string("ExitCode=0")}) {
    SCOPED_TRACE(log);
    Fresh();
    Script("Halvit", (log.empty() ? std::string() : "printf '" + log + "' > FTPReportSender.log\n") + "kill -9 $$\n");
    ArhData();
    EXPECT_NE(LastMessage().find("НЕ удалось отправить отчеты по интернету!\r\rПрограмма передачи Halvit завершена "
                                 "извне или аварийно, не закончив работу и не записав результат ("),
              std::string::npos)
        << LastMessage();
    EXPECT_TRUE(os::FileExists(root + "EXPORT/A1012343.zip"));
  }
}

// A link where the send packs its forms, writes its archive or moves it when sent is removed
// as a link: the tree or file it points to stays as it was, and the send goes on.
TEST_F(NetworkTest, ALinkWhereTheSendWritesIsRemovedNeverFollowed) {
  const std::string outside = tamrel::testing::TempFolder("send-outside") + "/";
  struct Case {
    const char* what;
    std::string at;      // where the link is planted
    std::string target;  // what it points to
  };
  const std::vector<Case> cases = {
      {"the packing folder a link to a tree", root + "EXPORT/A1012343", outside + "tree"},
      {"the archive's part a link to a file", root + "EXPORT/A1012343.zip.part", outside + "file.txt"},
      {"the archive a link to a file", root + "EXPORT/A1012343.zip", outside + "file.txt"},
      {"the sent archive's place a link to a file", root + "EXPORT/DONE/A1012343.zip", outside + "file.txt"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Fresh();
    FakeHalvit("ExitCode=0", 0);
    os::RemoveFolderTree(outside + "tree");
    ASSERT_TRUE(os::MakeFolders(outside + "tree/sub"));
    ASSERT_TRUE(os::WriteFileSafe(outside + "tree/planted.dbf", "planted"));
    ASSERT_TRUE(os::WriteFileSafe(outside + "tree/sub/kept.txt", "kept"));
    ASSERT_TRUE(os::WriteFileSafe(outside + "file.txt", "outside file"));
    ASSERT_TRUE(os::MakeFolders(os::FolderOf(k.at)));
    std::filesystem::create_symlink(k.target, k.at);
    ArhData();
    EXPECT_NE(LastMessage().find("Отчеты отправлены:\r\r" + root + "EXPORT/DONE/A1012343.zip"), std::string::npos)
        << LastMessage();
    EXPECT_EQ(Bytes(outside + "tree/planted.dbf"), "planted");
    EXPECT_EQ(Bytes(outside + "tree/sub/kept.txt"), "kept");
    EXPECT_EQ(Bytes(outside + "file.txt"), "outside file");
    EXPECT_EQ(os::KindAt(root + "EXPORT/DONE/A1012343.zip"), os::EntryKind::File);
    EXPECT_TRUE(os::ListArchive(root + "EXPORT/DONE/A1012343.zip").ok);
  }
  os::RemoveFolderTree(outside);
}

// The clean-up of a file list erases only what lies in its folder: a file listed through a
// linked folder lies elsewhere and stays; the link itself goes.
TEST_F(NetworkTest, TheCleanUpOfAListNeverErasesThroughALink) {
  ASSERT_TRUE(os::MakeFolders(root + "ARH/old"));
  ASSERT_TRUE(os::WriteFileSafe(root + "ARH/old/O0000001.ZIP", "stale"));
  std::filesystem::create_symlink(root + "DBF/D1", root + "ARH/D1");
  std::filesystem::create_symlink(root + "DBF/D1", root + "ARH2");
  const std::string form = Bytes(root + "DBF/D1/F1263.DBF");
  DeleteFiles({root + "ARH/old/O0000001.ZIP", root + "ARH/D1/F1263.DBF"}, root + "ARH/");
  DeleteFiles({root + "ARH2/F2263.DBF"}, root + "ARH2/");
  EXPECT_EQ(Bytes(root + "DBF/D1/F1263.DBF"), form);
  EXPECT_TRUE(os::FileExists(root + "DBF/D1/F2263.DBF"));
  EXPECT_FALSE(os::FileExists(root + "ARH/old/O0000001.ZIP"));
}

// Without the download program, or without an import folder in the settings, the receive says
// so alone: nothing fetched, nothing loaded, the archive waiting where it lies.
TEST_F(NetworkTest, ReceivingIsRefusedWithoutMorvitOrAnImportFolder) {
  const std::map<std::string, std::string> before = Snapshot(root + "DBF/D1/");
  const std::string archive = Archive("A1012343.zip", "A1012343", {{"F1263.DBF", OtherForm(7)}});
  ReArh();  // no Morvit in the program folder
  EXPECT_EQ(ui_.texts("message"),
            (std::vector<std::string>{"Не найдена программа приема Morvit.exe! Прием отчетов не возможен."}));
  FakeMorvit("ExitCode=0", 0);
  MakeDbf(root + "PARAMB.dbf", kParamb,
          {{Value(2), Value("PRM_EXPORT"), Value(""), Value(false), Value("EXPORT/")},
           {Value(3), Value("PRM_IMPORT"), Value(""), Value(false), Value("")}});
  ui_.clear();
  ReArh();
  EXPECT_EQ(ui_.texts("message"),
            (std::vector<std::string>{"Не указана папка импорта в настройках обмена.\rПрием отчетов не возможен."}));
  EXPECT_TRUE(ui_.texts("confirm").empty());
  EXPECT_EQ(Snapshot(root + "DBF/D1/"), before);
  EXPECT_TRUE(os::FileExists(archive));
}

TEST_F(NetworkTest, ReceivingLoadsTheFormsWholeStampsAndMovesTheArchive) {
  FakeMorvit("ExitCode=0", 0);
  const std::map<std::string, std::string> before = Snapshot(root + "DBF/D1/");
  const std::string f1 = OtherForm(7), f724 = OtherForm(9);
  const std::string archive = Archive("A1012343.zip", "A1012343", {{"F1263.DBF", f1}, {"f724263.dbf", f724}});

  // "No": nothing changes, the archive stays for the next run.
  ui_.confirmAnswers = {false};
  ReArh();
  EXPECT_EQ(Snapshot(root + "DBF/D1/"), before);
  EXPECT_TRUE(os::FileExists(archive));
  EXPECT_EQ(Field(1, "CITY"), "");
  EXPECT_EQ(LastMessage(), "Загрузка завершена.\rЗагружено 0 подразделений.");

  ui_.clear();
  ReArh();
  ASSERT_EQ(ui_.texts("confirm").size(), 1u);
  EXPECT_EQ(ui_.titles("confirm")[0], "Подтверждение");
  EXPECT_EQ(Bytes(root + "DBF/D1/F1263.DBF"), f1);
  EXPECT_EQ(Bytes(root + "DBF/D1/F724263.DBF"), f724);
  EXPECT_EQ(Bytes(root + "DBF/D1/F2263.DBF"), before.at("F2263.DBF"));
  // The existing spelling is kept; no second file, no staging file left.
  EXPECT_EQ(os::ListFolder(root + "DBF/D1/", "*", os::ListKind::Files), (std::vector<std::string>{"F1263.DBF", "F2263.DBF", "F724263.DBF"}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root + "DBF/D1"), std::filesystem::directory_iterator()), 3);
  EXPECT_EQ(Field(1, "CITY"), "15/10/2026 09:05:07");
  EXPECT_EQ(Field(2, "CITY"), "");
  EXPECT_FALSE(os::FileExists(archive));
  EXPECT_TRUE(os::FileExists(root + "IMPORT/DONE/A1012343.zip"));
  EXPECT_EQ(MessagesContaining("Архив загружен: МБОУ СОШ № 1"), 1);
  // A partial archive merges as copying does; the message names what was replaced and kept.
  EXPECT_EQ(MessagesContaining("\r\rЗаменены формы (2): F1263.DBF, F724263.DBF\r\rОставлены прежние формы, которых "
                               "нет в архиве (1): F2263.DBF"),
            1);
  EXPECT_EQ(LastMessage(), "Загрузка завершена.\rЗагружено 1 подразделений.");
  // Nothing of the run is left in the import folder or beside the forms.
  EXPECT_EQ(os::ListFolder(root + "IMPORT/", "*", os::ListKind::Both), (std::vector<std::string>{"DONE"}));
}

TEST_F(NetworkTest, ABadArchiveIsRefusedAndNothingChanges) {
  FakeMorvit("ExitCode=0", 0);
  const std::string good = OtherForm(5);
  struct Case {
    const char* what;
    std::string name, top;
    std::map<std::string, std::string> files;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"another period", "A1012343.zip", "A1012343", {{"F1263.DBF", good}, {"F2253.DBF", good}},
       "Файлы не соответствуют загружаемому периоду\rF2253.DBF"},
      {"not a catalogue form", "A1012343.zip", "A1012343", {{"F1263.DBF", good}, {"EVIL263.DBF", good}},
       "Файл EVIL263.DBF не является формой отчетов периода."},
      {"a journal beside a form", "A1012343.zip", "A1012343", {{"F1263.DBF", good}, {"F1263.DBF-journal", "j"}},
       "Файл F1263.DBF-journal не является формой отчетов периода."},
      {"not a table", "A1012343.zip", "A1012343", {{"F1263.DBF", good}, {"F2263.DBF", "garbage"}},
       "\"A1012343/F2263.DBF\" — не таблица: нет заголовка"},
      {"nested folder", "A1012343.zip", "A1012343", {{"F1263.DBF", good}, {"sub/F2263.DBF", good}},
       "В архиве есть вложенная папка"},
      {"wrong inner folder", "A1012343.zip", "A9999999", {{"F1263.DBF", good}}, "лежит вне папки A1012343"},
      {"empty", "A1012343.zip", "A1012343", {}, "В архиве нет файлов отчетов."},
      {"unknown institution", "A7777777.zip", "A7777777", {{"F1263.DBF", good}}, "НЕ найдено подразделение в справочнике."},
  };
  const std::map<std::string, std::string> before = Snapshot(root + "DBF/D1/");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ui_.clear();
    const std::string archive = Archive(k.name, k.top, k.files);
    ReArh();
    EXPECT_TRUE(ui_.anyTextContains(k.says)) << ui_.texts("message")[0];
    EXPECT_EQ(LastMessage(), "Загрузка завершена.\rЗагружено 0 подразделений.");
    EXPECT_EQ(Snapshot(root + "DBF/D1/"), before);
    EXPECT_EQ(Field(1, "CITY"), "");
    EXPECT_TRUE(os::FileExists(archive));
    os::EraseFile(archive);
  }
  // A table without the form's line codes.
  MakeDbf(root + "nocode.dbf", {{"NAME", 'C', 10, 0}, {"N1", 'N', 15, 2}}, {});
  const std::string archive = Archive("A1012343.zip", "A1012343", {{"F1263.DBF", Bytes(root + "nocode.dbf")}});
  ui_.clear();
  ReArh();
  EXPECT_TRUE(ui_.anyTextContains("Файл F1263.DBF не является таблицей формы: нет поля KODN.")) << ui_.texts("message")[0];
  EXPECT_EQ(Snapshot(root + "DBF/D1/"), before);
  EXPECT_TRUE(os::FileExists(archive));
  os::EraseFile(archive);

  // The period's catalogue missing, then there and damaged: the archive is refused by it.
  const std::string catalog = os::ResolveOrSame(root + "WED/OTHE263.DBF");
  const std::string kept = *os::ReadFile(catalog);
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged catalogue" : "no catalogue");
    if (damaged) {
      ASSERT_TRUE(os::WriteFileSafe(catalog, "not a table"));
    } else {
      ASSERT_TRUE(os::EraseFile(catalog));
    }
    const std::string sent = Archive("A1012343.zip", "A1012343", {{"F1263.DBF", good}});
    ui_.clear();
    ReArh();
    EXPECT_TRUE(ui_.anyTextContains(damaged ? "Не читается справочник отчетов " + catalog + "\r"
                                            : "Не найден справочник отчетов " + catalog + "\r"))
        << ui_.texts("message")[0];
    EXPECT_EQ(LastMessage(), "Загрузка завершена.\rЗагружено 0 подразделений.");
    EXPECT_EQ(Snapshot(root + "DBF/D1/"), before);
    EXPECT_TRUE(os::FileExists(sent));
    os::EraseFile(sent);
  }
  ASSERT_TRUE(os::WriteFileSafe(catalog, kept));
}

TEST_F(NetworkTest, HostileArchivesAreRefusedBeforeTheirBytesAndTheRootStaysAsItWas) {
  FakeMorvit("ExitCode=0", 0);
  const std::string good = OtherForm(5);
  // A form of the same fields but other widths: another form's table under this form's name.
  MakeDbf(root + "wide.dbf", {{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 40, 0}, {"N1", 'N', 17, 2},
                              {"N2", 'N', 15, 2}, {"N3", 'N', 15, 2}, {"N4", 'N', 15, 2}},
          {});
  const std::string wide = Bytes(root + "wide.dbf");
  os::EraseFile(root + "wide.dbf");
  os::WriteFileSafe(root + "good.bin", good);
  os::WriteFileSafe(root + "wide.bin", wide);
  struct Case {
    const char* what;
    std::string code;  // python writing the zip `out`
    const char* says;
  };
  const std::string g = "g = open('" + root + "good.bin', 'rb').read()\n";
  const std::vector<Case> cases = {
      {"a bomb: four zero files of 24 MB named as forms",
       "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n"
       "for n in ['F1263.DBF', 'F2263.DBF', 'F724263.DBF', 'F1263.dbf']:\n"
       "    z.writestr('A1012343/' + n, bytes(24 << 20))\n"
       "z.close()\n",
       "\"A1012343/F1263.DBF\" — размер больше допустимого"},
      {"more entries than the catalogue has forms",
       g + "z = zipfile.ZipFile(out, 'w')\nz.writestr('A1012343/F1263.DBF', g)\nfor i in range(10):\n"
           "    z.writestr('A1012343/d%d/' % i, '')\nz.close()\n",
       "слишком много элементов"},
      {"another form's table under the name",
       g + "z = zipfile.ZipFile(out, 'w')\nz.writestr('A1012343/F1263.DBF', g)\n"
           "z.writestr('A1012343/F2263.DBF', open('" + root + "wide.bin', 'rb').read())\nz.close()\n",
       "Файл F2263.DBF не является таблицей формы: поле N1 другого типа или размера, чем в бланке: N(17,2) вместо N(15,2)."},
      {"a FIFO named as a form",
       g + "z = zipfile.ZipFile(out, 'w')\nz.writestr('A1012343/F1263.DBF', g)\n"
           "i = zipfile.ZipInfo('A1012343/F2263.DBF')\ni.create_system = 3\ni.external_attr = 0o010644 << 16\n"
           "z.writestr(i, '')\nz.close()\n",
       "\"A1012343/F2263.DBF\" — устройство или особый файл"},
  };
  const auto before = RootFiles();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ui_.clear();
    const std::string archive = PyZip("A1012343.zip", k.code);
    const long long written = os::UnpackedBytes();
    ReArh();
    EXPECT_TRUE(ui_.anyTextContains(k.says)) << ui_.texts("message")[0];
    EXPECT_EQ(LastMessage(), "Загрузка завершена.\rЗагружено 0 подразделений.");
    EXPECT_LT(os::UnpackedBytes() - written, 1LL << 20);
    EXPECT_EQ(RootFiles(), before);
    EXPECT_TRUE(os::FileExists(archive));
    // Nothing of the unpack is left: beside the archive only the note of its refusal.
    EXPECT_EQ(os::ListFolder(root + "IMPORT/", "*", os::ListKind::Both),
              (std::vector<std::string>{"A1012343.zip", "REFUSED"}));
    EXPECT_EQ(os::ListFolder(root + "IMPORT/REFUSED/", "*", os::ListKind::Both),
              (std::vector<std::string>{"A1012343.zip.txt"}));
    os::EraseFile(archive);
  }
}

// Forms of one layout are told apart by their line codes: another form's table under a
// form's name, or two forms exchanged, refuse the archive whole, naming the file; so does an
// amount that is not a number.
TEST_F(NetworkTest, AnotherFormsTableOfTheSameLayoutOrANonNumberRefusesTheArchive) {
  FakeMorvit("ExitCode=0", 0);
  // F2's blank has lines of its own; institution 1's F2 follows it.
  std::vector<Row> f2Lines;
  for (int i = 1; i <= 3; ++i)
    f2Lines.push_back({Value(200 + i * 10), Value(std::to_string(200 + i * 10)), Value("Строка " + std::to_string(i))});
  MakeForm(root + "WED/20263/F2.DBF", 4, f2Lines);
  MakeForm(root + "DBF/D1/F2263.DBF", 4, f2Lines);
  auto table = [&](const std::vector<Row>& rows) {
    MakeForm(root + "t.dbf", 4, rows);
    std::string bytes = Bytes(root + "t.dbf");
    os::EraseFile(root + "t.dbf");
    return bytes;
  };
  // F724 is carried whole: its lines after the blank's first are its own, renumbered.
  MakeForm(root + "WED/20263/F724.DBF", 4, {{Value(900), Value("900"), Value("Итого")}, {Value(0), Value(""), Value("")}});
  const std::string f724 = table({{Value(900), Value("900"), Value("Итого"), Value(7)},
                                  {Value(101), Value("101"), Value("0702 611 241")},
                                  {Value(102), Value("102"), Value("0702 612 241")}});
  const std::string f1 = table(Lines(3, 5)), f2 = table(f2Lines);
  std::string notANumber = f1;
  const std::size_t header = static_cast<unsigned char>(f1[8]) | (static_cast<unsigned char>(f1[9]) << 8);
  const std::size_t record = static_cast<unsigned char>(f1[10]) | (static_cast<unsigned char>(f1[11]) << 8);
  notANumber.replace(header + record + 1 + 5 + 10 + 40, 15, "       12abc.00");  // N1 of the second line
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"F2's table under F1's name", {{"F1263.DBF", f2}}, "Файл F1263.DBF не является таблицей формы: строка 1: код в архиве «210», в бланке «010»."},
      {"F1 and F2 exchanged", {{"F1263.DBF", f2}, {"F2263.DBF", f1}}, "Файл F1263.DBF не является таблицей формы: строка 1: код в архиве «210», в бланке «010»."},
      {"F1 under F2's name beside a sound F1", {{"F1263.DBF", f1}, {"F2263.DBF", f1}}, "Файл F2263.DBF не является таблицей формы: строка 1: код в архиве «010», в бланке «210»."},
      {"an amount that is not a number", {{"F1263.DBF", notANumber}}, "Файл F1263.DBF не является таблицей формы: графа N1, строка 2: «12abc.00» не число."},
      {"F2's table under the name of a form carried whole", {{"F1263.DBF", f1}, {"F724263.DBF", f2}},
       "Файл F724263.DBF не является таблицей формы: строка 1: код в архиве «210», в бланке «900»."},
  };
  const std::map<std::string, std::string> before = Snapshot(root + "DBF/D1/");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ui_.clear();
    const std::string archive = Archive("A1012343.zip", "A1012343", k.files);
    ReArh();
    EXPECT_TRUE(ui_.anyTextContains(k.says)) << ui_.texts("message")[0];
    EXPECT_EQ(LastMessage(), "Загрузка завершена.\rЗагружено 0 подразделений.");
    EXPECT_EQ(Snapshot(root + "DBF/D1/"), before);
    EXPECT_TRUE(os::FileExists(archive));
    os::EraseFile(archive);
  }
  // The sound pair comes in.
  ui_.clear();
  Archive("A1012343.zip", "A1012343", {{"F1263.DBF", f1}, {"F2263.DBF", f2}, {"F724263.DBF", f724}});
  ReArh();
  EXPECT_EQ(LastMessage(), "Загрузка завершена.\rЗагружено 1 подразделений.");
  EXPECT_EQ(Bytes(root + "DBF/D1/F1263.DBF"), f1);
  EXPECT_EQ(Bytes(root + "DBF/D1/F724263.DBF"), f724);
}

// An archive refused for what it holds stays in the import folder, and the next receive that
// finds the same bytes there tells it as refused before instead of judging it again as new, naming
// the note and asking whether to judge it again; an archive changed since is judged anew, and once
// one loads the note goes.
TEST_F(NetworkTest, ARefusedArchiveIsToldAsRefusedBeforeNotJudgedAgain) {
  FakeMorvit("ExitCode=0", 0);
  const std::string sound = Bytes(root + "DBF/D1/F1263.DBF");
  const std::string archive = Archive("A1012343.zip", "A1012343", {{"F1263.DBF", "not a table"}});
  const std::string note = root + "IMPORT/REFUSED/A1012343.zip.txt";
  const std::string bytes = Bytes(archive);
  ReArh();
  EXPECT_TRUE(ui_.anyTextContains("\"A1012343/F1263.DBF\" — не таблица")) << ui_.texts("message")[0];
  EXPECT_TRUE(ui_.anyTextContains("Отклонение отмечено в " + note +
                                  ": при следующем приеме этот же архив будет предложено проверить заново."))
      << ui_.texts("message")[0];
  EXPECT_FALSE(ui_.anyTextContains("уже был отклонен ранее"));
  for (int again = 0; again < 2; ++again) {
    ui_.clear();
    ui_.confirmAnswers = {false};
    ASSERT_TRUE(os::WriteFileSafe(archive, bytes));  // fetched anew from the server, the same bytes
    ReArh();
    ASSERT_EQ(ui_.texts("confirm").size(), 1u);
    const std::string told = ui_.texts("confirm")[0];
    EXPECT_NE(told.find("Этот архив уже был отклонен ранее и с тех пор не изменился: "), std::string::npos) << told;
    EXPECT_NE(told.find("\"A1012343/F1263.DBF\" — не таблица"), std::string::npos) << told;  // the reason, as first told
    EXPECT_NE(told.find("Отметка об отклонении: " + note), std::string::npos) << told;
    EXPECT_NE(told.find("Архив оставлен в папке импорта. Проверить его заново? (Нет: архив не загружается.)"),
              std::string::npos)
        << told;
    EXPECT_FALSE(ui_.anyTextContains("удалите"));  // the body's only copy is never to be thrown away
    EXPECT_EQ(LastMessage(), "Загрузка завершена.\rЗагружено 0 подразделений.");
    EXPECT_TRUE(os::FileExists(archive));
  }
  // "Да": judged anew, and refused anew for what it holds.
  ui_.clear();
  ui_.confirmAnswers = {true};
  ReArh();
  EXPECT_TRUE(ui_.anyTextContains("\"A1012343/F1263.DBF\" — не таблица")) << ui_.texts("message")[0];
  EXPECT_EQ(ui_.texts("confirm").size(), 1u);
  EXPECT_TRUE(os::FileExists(note));
  // Replaced by a sound one: judged and taken, and the note of the refusal is gone.
  ui_.clear();
  ui_.confirmAnswers = {true};
  Archive("A1012343.zip", "A1012343", {{"F1263.DBF", sound}});
  ReArh();
  EXPECT_EQ(LastMessage(), "Загрузка завершена.\rЗагружено 1 подразделений.") << ui_.texts("message")[0];
  EXPECT_FALSE(os::FileExists(note));
}

// A user's file under the note's name in other letters is not the program's note: a refusal is told
// and not noted over it.
TEST_F(NetworkTest, AUsersFileUnderTheNotesNameInOtherLettersIsKept) {
  FakeMorvit("ExitCode=0", 0);
  Archive("A1012343.zip", "A1012343", {{"F1263.DBF", "not a table"}});
  const std::string mine = root + "IMPORT/REFUSED/a1012343.ZIP.TXT";
  ASSERT_TRUE(os::MakeFolders(root + "IMPORT/REFUSED"));
  ASSERT_TRUE(WriteExact(mine, "the user's own notes"));
  ReArh();
  EXPECT_TRUE(ui_.anyTextContains("\"A1012343/F1263.DBF\" — не таблица")) << ui_.texts("message")[0];
  EXPECT_FALSE(ui_.anyTextContains("Отклонение отмечено"));
  EXPECT_EQ(ReadExact(mine), "the user's own notes");
  EXPECT_EQ(os::ListFolder(root + "IMPORT/REFUSED/", "*", os::ListKind::Both), std::vector<std::string>{"a1012343.ZIP.TXT"});
}

// The note of a refusal is read as a medium's card is: a FIFO, a link (to /dev/zero, to a planted
// text), a file past its bound is no note, never waited on, followed or read whole; a note without
// the program's mark and checksum, or whose words are not fit to be shown, is not shown as the
// cause (the archive is judged anew). A user's own file under the note's name is never removed.
TEST_F(NetworkTest, ARefusalNoteIsReadWithinItsBoundAndItsWordsJudgedBeforeTheyAreShown) {
  FakeMorvit("ExitCode=0", 0);
  const std::string note = root + "IMPORT/REFUSED/A1012343.zip.txt";
  const std::string sound = Bytes(root + "DBF/D1/F1263.DBF");
  const auto fnv = [](const std::string& s) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char ch : s) h = (h ^ ch) * 1099511628211ULL;
    return std::to_string(h);
  };
  // A note the program wrote for this archive, rewritten with other words: under the mark with
  // its checksum made to hold, or in the unmarked layout of stamp, state and words.
  const auto rewritten = [&](const std::string& words, bool marked) {
    return [&, words, marked](const std::string& p) {
      const std::string real = Bytes(p);
      const std::size_t state = real.find("state\t");
      ASSERT_NE(state, std::string::npos) << real;
      const std::size_t stampAt = real.rfind('\n', state - 2) == std::string::npos ? 0 : real.rfind('\n', state - 2) + 1;
      const std::string head = real.substr(stampAt, real.find('\n', state) + 1 - stampAt);
      std::string text = marked ? "TAMREL-REFUSAL 1\n" + head + words + "\n" : head + words;
      if (marked) text += "end\t" + fnv(text) + "\n";
      ASSERT_TRUE(os::WriteFileSafe(p, text));
    };
  };
  const auto replaced = [](std::function<void(const std::string&)> make) {
    return [make](const std::string& p) {
      std::filesystem::remove(p);
      make(p);
    };
  };
  struct Case {
    const char* what;
    bool refusedArchive;  // the note stands for this very archive (else a sound one is received)
    std::function<void(const std::string&)> make;
  };
  const std::string planted = root + "planted.txt";
  ASSERT_TRUE(os::WriteFileSafe(planted, "Архив подменен: позвоните по номеру 8-800-000-00-00"));
  const std::vector<Case> cases = {
      {"a FIFO", false, replaced([](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); })},
      {"a link to /dev/zero", false, replaced([](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); })},
      {"a link to a planted text", false, replaced([&](const std::string& p) { std::filesystem::create_symlink(planted, p); })},
      {"a file of 2 MB", false, replaced([](const std::string& p) { ASSERT_TRUE(os::WriteFileSafe(p, std::string(2 << 20, 'a'))); })},
      {"the unmarked layout with planted words", true, rewritten("Архив подменен: позвоните по номеру 8-800-000-00-00", false)},
      {"a marked note whose words hold a control character", true, rewritten("не таблица\x1b[2J", true)},
      {"a marked note whose checksum fails", true, [this](const std::string& p) {
         std::string text = Bytes(p);
         text.replace(text.find("не таблица"), std::string("не таблица").size(), "подменено!");
         ASSERT_TRUE(os::WriteFileSafe(p, text));
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::filesystem::remove(note);
    // A real note first, of the refused archive.
    Archive("A1012343.zip", "A1012343", {{"F1263.DBF", "not a table"}});
    ui_.clear();
    ReArh();
    ASSERT_TRUE(ui_.anyTextContains("Отклонение отмечено в " + note)) << ui_.texts("message")[0];
    ASSERT_FALSE(Bytes(note).find("TAMREL-REFUSAL 1\n") != 0) << "not the program's marked note";
    if (!k.refusedArchive) Archive("A1012343.zip", "A1012343", {{"F1263.DBF", sound}});
    k.make(note);
    struct Release {
      std::string fifo;
      std::thread watch;
      std::mutex m;
      std::condition_variable cv;
      bool ended = false, hung = false;
      explicit Release(const std::string& p) : fifo(p) {
        watch = std::thread([this] {
          std::unique_lock<std::mutex> lock(m);
          if (cv.wait_for(lock, std::chrono::milliseconds(os::HangGuardMs()), [this] { return ended; })) return;
          hung = true;
          const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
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
      ~Release() { End(); }
    };
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long peakKb = usage.ru_maxrss;
    bool hung = false;
    {
      Release release(note);
      ui_.clear();
      ui_.confirmAnswers = {true};
      ReArh();
      hung = release.End();
    }
    EXPECT_FALSE(hung) << "the receive waited on the note";
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss - peakKb, 100L << 10) << "kilobytes of memory taken";
    EXPECT_FALSE(ui_.anyTextContains("уже был отклонен ранее"));
    EXPECT_FALSE(ui_.anyTextContains("позвоните"));
    EXPECT_FALSE(ui_.anyTextContains("подменено"));
    if (k.refusedArchive) {
      EXPECT_TRUE(ui_.anyTextContains("\"A1012343/F1263.DBF\" — не таблица")) << ui_.texts("message")[0];
    } else {
      EXPECT_EQ(LastMessage(), "Загрузка завершена.\rЗагружено 1 подразделений.") << ui_.texts("message")[0];
      // Not the program's note: left where it stands.
      EXPECT_NE(os::KindAt(note), os::EntryKind::Missing);
    }
  }
  EXPECT_EQ(Bytes(planted), "Архив подменен: позвоните по номеру 8-800-000-00-00");

  // A user's own file under the note's name: neither written over by a refusal nor removed by a load.
  std::filesystem::remove(note);
  ASSERT_TRUE(os::WriteFileSafe(note, "мои заметки об архиве"));
  Archive("A1012343.zip", "A1012343", {{"F1263.DBF", "not a table"}});
  ui_.clear();
  ReArh();
  EXPECT_TRUE(ui_.anyTextContains("\"A1012343/F1263.DBF\" — не таблица")) << ui_.texts("message")[0];
  EXPECT_FALSE(ui_.anyTextContains("Отклонение отмечено"));
  Archive("A1012343.zip", "A1012343", {{"F1263.DBF", sound}});
  ui_.clear();
  ui_.confirmAnswers = {true};
  ReArh();
  EXPECT_EQ(LastMessage(), "Загрузка завершена.\rЗагружено 1 подразделений.") << ui_.texts("message")[0];
  EXPECT_EQ(Bytes(note), "мои заметки об архиве");
}

// The note keeps the archive's size and a hash of its bytes as every version has written it (FNV-1a
// from the notes' own seed): a stamp computed otherwise would make each note written so far
// unreadable, and an archive refused before would be judged as new.
TEST_F(NetworkTest, TheArchiveStampIsTheOneNotesWrittenSoFarHold) {
  const std::string archive = root + "IMPORT/A1012343.zip";
  os::MakeFolders(root + "IMPORT");
  ASSERT_TRUE(os::WriteFileSafe(archive, "abc"));
  EXPECT_EQ(exchange::ArchiveStamp(archive), "3 16242233503745875709");
}

// A refusal for the workplace's state is not remembered: the archive of period 3 tried while
// period 4 is chosen is refused, and the same bytes load once period 3 is chosen; a refusal
// against the form's blank is remembered only while the blanks stay as they were; a note of the
// previous version (no state in it) is not trusted.
TEST_F(NetworkTest, ARefusalForTheWorkplacesStateIsNotRememberedAndTheArchiveLoadsOnceItIsRight) {
  FakeMorvit("ExitCode=0", 0);
  const std::string note = root + "IMPORT/REFUSED/A1012343.zip.txt";
  const std::string sound = Bytes(root + "DBF/D1/F1263.DBF");
  const std::string archive = Archive("A1012343.zip", "A1012343", {{"F1263.DBF", sound}});
  // Period 4 chosen: its catalogue and blanks are there, the archive's files are of period 3.
  ASSERT_TRUE(os::CopyFileSafe(root + "WED/OTHE263.DBF", root + "WED/OTHE264.DBF"));
  os::MakeFolders(root + "WED/20264");
  for (const char* stem : {"F1", "F2", "F724"})
    ASSERT_TRUE(os::CopyFileSafe(root + "WED/20263/" + stem + ".DBF", root + "WED/20264/" + stem + ".DBF"));
  auto choosePeriod = [&](int q) {
    ctx_.nKvart = q;
    ctx_.IMOTH = "OTHE26" + std::to_string(q) + ".DBF";
  };
  choosePeriod(4);
  ReArh();
  EXPECT_TRUE(ui_.anyTextContains("Файлы не соответствуют загружаемому периоду")) << ui_.texts("message")[0];
  EXPECT_FALSE(ui_.anyTextContains("Отклонение отмечено"));
  EXPECT_FALSE(os::FileExists(note));
  choosePeriod(3);
  ui_.clear();
  ui_.confirmAnswers = {true};
  ReArh();
  EXPECT_TRUE(ui_.texts("confirm").size() <= 1u);
  EXPECT_FALSE(ui_.anyTextContains("уже был отклонен ранее"));
  EXPECT_EQ(LastMessage(), "Загрузка завершена.\rЗагружено 1 подразделений.") << ui_.texts("message")[0];

  // Refused against its blank (the blank has a column more): noted with the blanks' state; the
  // blank put right, the same bytes are judged anew without a question and load.
  const std::string blank = Bytes(root + "WED/20263/F1.DBF");
  MakeForm(root + "WED/20263/F1.DBF", 5, {});
  const std::string again = Archive("A1012343.zip", "A1012343", {{"F1263.DBF", sound}});
  ui_.clear();
  ReArh();
  EXPECT_TRUE(ui_.anyTextContains("не является таблицей формы: нет поля N5")) << ui_.texts("message")[0];
  EXPECT_TRUE(os::FileExists(note));
  ASSERT_TRUE(os::WriteFileSafe(root + "WED/20263/F1.DBF", blank));
  ui_.clear();
  ui_.confirmAnswers = {true};
  ReArh();
  EXPECT_FALSE(ui_.anyTextContains("уже был отклонен ранее"));
  EXPECT_EQ(LastMessage(), "Загрузка завершена.\rЗагружено 1 подразделений.") << ui_.texts("message")[0];

  // A note the previous version wrote (the archive's stamp, then why: no state) is judged anew.
  Archive("A1012343.zip", "A1012343", {{"F1263.DBF", sound}});
  const std::string stamp = exchange::ArchiveStamp(again);
  ASSERT_FALSE(stamp.empty());
  os::MakeFolders(root + "IMPORT/REFUSED");
  ASSERT_TRUE(os::WriteFileSafe(note, stamp + "\nФайлы не соответствуют загружаемому периоду"));
  ui_.clear();
  ui_.confirmAnswers = {true};
  ReArh();
  EXPECT_FALSE(ui_.anyTextContains("уже был отклонен ранее"));
  EXPECT_EQ(LastMessage(), "Загрузка завершена.\rЗагружено 1 подразделений.") << ui_.texts("message")[0];
  EXPECT_FALSE(os::FileExists(note));
}

// Amounts go in by position: a form cut short, emptied, deleted or run on with another
// form's lines would load other figures, or none, under a clean message. The archive is
// refused naming the file, its sound forms with it.
TEST_F(NetworkTest, AFormWithOtherLinesThanItsBlankRefusesTheArchive) {
  FakeMorvit("ExitCode=0", 0);
  const std::string f2 = OtherForm(5);
  const std::map<std::string, std::string> before = Snapshot(root + "DBF/D1/");
  for (const LinesCase& k : LinesCases("в архиве")) {
    SCOPED_TRACE(k.what);
    ui_.clear();
    const std::string archive = Archive("A1012343.zip", "A1012343", {{k.file, k.bytes}, {"F2263.DBF", f2}});
    ReArh();
    const std::string says = "Файл " + k.file + " не является таблицей формы: " + k.says + ".";
    EXPECT_TRUE(ui_.anyTextContains(says)) << ui_.texts("message")[0];
    EXPECT_EQ(LastMessage(), "Загрузка завершена.\rЗагружено 0 подразделений.");
    EXPECT_EQ(Snapshot(root + "DBF/D1/"), before);
    EXPECT_TRUE(os::FileExists(archive));
    os::EraseFile(archive);
  }
}

// One judgement of a received table on both receives: each case goes through the archive and
// the medium with the same verdict; a refused form changes no byte of the institution's forms
// (the medium's working copies sdisk.dbf and vrree.dbf aside). Deleted records between the
// lines are taken with the live lines only, which the rules of a form count by record number.
// Only the length differs by path: the archive refuses a table shorter than its blank, the
// medium writes it line by line.
TEST_F(NetworkTest, OneJudgementOfAReceivedTableOnBothReceives) {
  FakeMorvit("ExitCode=0", 0);
  const std::string scratch = root + "case.dbf";
  auto bytesOf = [&](const table::Structure& s, const std::vector<Row>& rows, const std::vector<bool>& deleted = {}) {
    MakeDbfDeleted(scratch, s, rows, deleted.empty() ? std::vector<bool>(rows.size(), false) : deleted);
    std::string b = Bytes(scratch);
    os::EraseFile(scratch);
    return b;
  };
  const table::Structure form = FormLayout(4);
  auto with = [&](const char* field, char type, int length, int decimals) {
    table::Structure s = form;
    for (table::FieldDef& f : s)
      if (f.name == field) f.type = type, f.length = length, f.decimals = decimals;
    return s;
  };
  table::Structure noN3 = form;
  noN3.erase(noN3.begin() + 5);
  std::vector<Row> textN3 = Lines(3, 5), lessN3 = Lines(3, 5);
  for (Row& r : textN3) r[5] = Value(Str(r[5].num(), 15, 2));
  for (Row& r : lessN3) r.erase(r.begin() + 5);
  // Two deleted records between the blank's three lines.
  std::vector<Row> between = Lines(3, 5);
  between.insert(between.begin() + 1, Row{Value(15), Value("015"), Value("Удаленная"), Value(9e6)});
  between.insert(between.begin() + 3, Row{Value(25), Value("025"), Value("Удаленная"), Value(9e6)});
  std::vector<Row> otherCode = Lines(3, 5);
  otherCode[1][1] = Value("021");
  const std::string sound = bytesOf(form, Lines(3, 5));
  const std::size_t header = static_cast<unsigned char>(sound[8]) | (static_cast<unsigned char>(sound[9]) << 8);
  const std::size_t record = static_cast<unsigned char>(sound[10]) | (static_cast<unsigned char>(sound[11]) << 8);
  std::string endMark = sound, threeDecimals = sound;
  endMark[header + record] = '\x1A';  // the second record's mark
  threeDecimals.replace(header + record + 1 + 5 + 10 + 40, 15, "       1234.567");

  struct Case {
    std::string what, bytes;
    std::function<std::string(const std::string& here)> says;  // "" the form is taken
  };
  auto fixed = [](std::string text) { return [text](const std::string&) { return text; }; };
  const std::vector<Case> cases = {
      {"deleted records between its lines", bytesOf(form, between, {false, true, false, true, false}), fixed("")},
      {"N3 declared as text with the same digits", bytesOf(with("N3", 'C', 15, 0), textN3),
       fixed("поле N3 другого типа или размера, чем в бланке: C(15) вместо N(15,2)")},
      {"N3 missing", bytesOf(noN3, lessN3), fixed("нет поля N3")},
      {"N3 narrower", bytesOf(with("N3", 'N', 12, 2), Lines(3, 5)),
       fixed("поле N3 другого типа или размера, чем в бланке: N(12,2) вместо N(15,2)")},
      {"N3 with other decimals", bytesOf(with("N3", 'N', 15, 3), Lines(3, 5)),
       fixed("поле N3 другого типа или размера, чем в бланке: N(15,3) вместо N(15,2)")},
      {"another code", bytesOf(form, otherCode),
       [](const std::string& here) { return "строка 2: код " + here + " «021», в бланке «020»"; }},
      {"the end mark in a record's place", endMark, fixed("запись 2 из 3: на месте отметки записи знак конца данных (1Ah)")},
      {"an amount with more decimals than its field", threeDecimals,
       fixed("графа N1, строка 2: «1234.567»: знаков после точки больше, чем в поле (2)")},
  };
  const std::string d1 = root + "DBF/D1/";
  auto forms = [&] {
    auto s = Snapshot(d1);
    s.erase("sdisk.dbf");
    s.erase("vrree.dbf");
    return s;
  };
  for (const Case& k : cases) {
    for (const bool archive : {true, false}) {
      SCOPED_TRACE(k.what + (archive ? " (archive)" : " (medium)"));
      MakeForm(d1 + "F1263.DBF", 4, Lines(3, 1));
      const auto before = forms();
      ui_.clear();
      std::string text;
      const std::string why = k.says(archive ? "в архиве" : "на носителе");
      if (archive) {
        ui_.confirmAnswers = {true};
        const std::string path = Archive("A1012343.zip", "A1012343", {{"F1263.DBF", k.bytes}});
        ReArh();
        text = ui_.texts("message").front();
        if (why.empty()) {
          EXPECT_EQ(LastMessage(), "Загрузка завершена.\rЗагружено 1 подразделений.") << text;
        } else {
          EXPECT_NE(text.find("Файл F1263.DBF не является таблицей формы: " + why + "."), std::string::npos) << text;
          EXPECT_TRUE(os::FileExists(path));
          os::EraseFile(path);
        }
      } else {
        tamrel::os::RemoveFolderTree(media);
        os::MakeFolders(media);
        Card(media);
        ASSERT_TRUE(os::WriteFileSafe(media + "F1263.DBF", k.bytes));
        ui_.folderAnswers.push_back(media);
        PRIEM(1);
        text = LastMessage();
        if (why.empty()) {
          EXPECT_NE(text.find("Записано отчетов - 1"), std::string::npos) << text;
          EXPECT_EQ(text.find("не принята"), std::string::npos) << text;
        } else {
          EXPECT_NE(text.find("Форма F1.DBF (Баланс): файл на носителе " + media + "F1263.DBF: " + why + "; не принята"),
                    std::string::npos)
              << text;
        }
      }
      if (!why.empty()) {
        EXPECT_EQ(forms(), before);
        continue;
      }
      std::vector<bool> deleted;
      const auto rows = ReadDbf(d1 + "F1263.DBF", &deleted);
      EXPECT_EQ(rows.size(), 3u);
      if (rows.size() != 3u) continue;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_FALSE(deleted[i]);
        EXPECT_EQ(rows[i][3].num(), 5.0 * static_cast<double>(i + 1) + 1);
      }
    }
  }
}

// A table is no larger than its header says: sixteen tables of zeros (or of a sound header
// followed by zeros) under the forms' names stop at the first one's first bytes.
TEST_F(NetworkTest, TablesLargerThanTheirHeaderAreRefusedBeforeAMegabyteIsWritten) {
  FakeMorvit("ExitCode=0", 0);
  std::vector<Row> catalogue;
  for (int i = 1; i <= 16; ++i) {
    const std::string stem = "F" + std::to_string(i);
    catalogue.push_back({Value(i), Value("Форма " + std::to_string(i)), Value(""), Value(stem + ".DBF"), Value(1)});
    MakeForm(root + "WED/20263/" + stem + ".DBF", 4, {});
  }
  MakeDbf(root + "WED/OTHE263.DBF",
          {{"KOD", 'N', 3, 0}, {"NAME", 'C', 100, 0}, {"FORMA", 'C', 20, 0}, {"FAIL", 'C', 12, 0}, {"GRUPPA", 'N', 4, 0}},
          catalogue);
  os::WriteFileSafe(root + "good.bin", OtherForm(5));
  struct Case {
    const char* what;
    std::string body;  // python: the bytes of entry i
    const char* says;
  };
  const std::vector<Case> cases = {
      {"zeros", "bytes(4 << 20)", "\"A1012343/F1263.DBF\" — не таблица: заголовок не читается"},
      {"a sound header, then zeros", "g + bytes((4 << 20) - len(g))", "\"A1012343/F1263.DBF\" — размер 4194304 байт больше, чем по заголовку таблицы"},
  };
  const auto before = RootFiles();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ui_.clear();
    const std::string archive =
        PyZip("A1012343.zip", "g = open('" + root + "good.bin', 'rb').read()\n"
                              "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n"
                              "for i in range(1, 17):\n"
                              "    z.writestr('A1012343/F%d263.DBF' % i, " + k.body + ")\n"
                              "z.close()\n");
    const long long written = os::UnpackedBytes();
    ReArh();
    EXPECT_TRUE(ui_.anyTextContains(k.says)) << ui_.texts("message")[0];
    EXPECT_LT(os::UnpackedBytes() - written, 1LL << 20);
    EXPECT_EQ(LastMessage(), "Загрузка завершена.\rЗагружено 0 подразделений.");
    EXPECT_EQ(RootFiles(), before);
    EXPECT_TRUE(os::FileExists(archive));
    os::EraseFile(archive);
  }
}

TEST_F(NetworkTest, UnpackingFoldersOfDeadRunsAreRemovedAndALiveOneIsKept) {
  FakeMorvit("ExitCode=0", 0);
  // What a killed receive left: its folder with the mark no live run holds.
  for (const std::string& dead : {root + "IMPORT/unpack-dead01/A1012343/", root + "DBF/unpack-old001/old/"}) {
    os::MakeFolders(dead);
    os::WriteFileSafe(dead + "F1263.DBF", std::string(4096, 'x'));
    os::WriteFileSafe(os::FolderOf(os::WithoutSeparator(dead)) + ".live", os::LiveMarkText());
  }
  // A user's folders named like one, without the mark: not the program's.
  for (const std::string& mine : {root + "IMPORT/unpack-2026/", root + "IMPORT/Unpack-copy01/", root + "DBF/unpack-mine/"}) {
    os::MakeFolders(mine);
    os::WriteFileSafe(mine + "F1263.DBF.backup", "the user's own");
  }
  os::MakeFolders(root + "IMPORT/unpack-live01");
  os::File live;
  ASSERT_TRUE(live.Create(root + "IMPORT/unpack-live01/.live"));
  const std::string mark = os::LiveMarkText();
  ASSERT_TRUE(live.WriteAt(0, mark.data(), mark.size()));
  ASSERT_TRUE(live.TryLock(0, 1, os::File::LockKind::Exclusive));
  ReArh();
  // Downloading is switched off: the message says the server was not asked.
  EXPECT_EQ(LastMessage().rfind("Нет архивов для загрузки.\r\rЗагрузка архивов с сервера выключена в настройках обмена", 0), 0u)
      << LastMessage();
  EXPECT_FALSE(os::FolderExists(root + "IMPORT/unpack-dead01"));
  EXPECT_FALSE(os::FolderExists(root + "DBF/unpack-old001"));
  EXPECT_TRUE(os::FolderExists(root + "IMPORT/unpack-live01"));
  live.Close();
  ReArh();
  EXPECT_FALSE(os::FolderExists(root + "IMPORT/unpack-live01"));
  for (const std::string& mine : {root + "IMPORT/unpack-2026/", root + "IMPORT/Unpack-copy01/", root + "DBF/unpack-mine/"})
    EXPECT_EQ(os::ReadFile(mine + "F1263.DBF.backup").value_or(""), "the user's own") << mine;
}

TEST_F(NetworkTest, AReceiveFindsItsInstitutionsDeadRunPutsItRightAndSaysSo) {
  FakeMorvit("ExitCode=0", 0);
  const std::string old = Bytes(root + "DBF/D1/F1263.DBF");
  const std::string fresh = OtherForm(8);
  // The first kill that leaves a run record of the institution behind: a receive that died.
  bool left = false;
  for (long long n = 1; n < 64 && !left; ++n) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      os::FileSwap dying(os::WithoutSeparator(root), "RECEIVE-D1", "Прием отчетов: подразделение 1 (МБОУ СОШ № 1)");
      if (!dying.Begin()) _exit(1);
      dying.StageBytes(fresh, root + "DBF/D1/F1263.DBF");
      os::KillAtWriteForTests(n);
      dying.Commit();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << n;
    left = os::Exists(root + "RECEIVE-D1.SWAP");
  }
  ASSERT_TRUE(left);
  const std::string archive = Archive("A1012343.zip", "A1012343", {{"F2263.DBF", OtherForm(9)}});
  ReArh();
  const std::string now = Bytes(root + "DBF/D1/F1263.DBF");
  EXPECT_TRUE(now == old || now == fresh);
  EXPECT_EQ(MessagesContaining(now == old ? "была прервана; восстановлены прежние файлы:"
                                          : "была прервана после замены файлов и завершена: на месте новые файлы:"),
            1);
  EXPECT_EQ(MessagesContaining("«Прием отчетов: подразделение 1 (МБОУ СОШ № 1)»"), 1);
  EXPECT_FALSE(os::Exists(root + "RECEIVE-D1.SWAP"));
  EXPECT_EQ(MessagesContaining("Архив загружен: МБОУ СОШ № 1"), 1);
  EXPECT_FALSE(os::FileExists(archive));
}

TEST_F(NetworkTest, WhoseArchiveItIs) {
  FakeMorvit("ExitCode=0", 0);
  const std::string form = OtherForm(3);
  // Two institutions end in the same seven digits: neither gets the forms.
  MakeSchool({{1, "МБОУ СОШ № 1", "9901012343", 0}, {2, "МБОУ СОШ № 3", "8801012343", 0}});
  EXPECT_EQ(CheckOrgByInn7("1012343").code, -1);
  EXPECT_EQ(CheckOrgByInn7("1012343").ambiguous, (std::vector<std::string>{"1 МБОУ СОШ № 1", "2 МБОУ СОШ № 3"}));
  std::string archive = Archive("A1012343.zip", "A1012343", {{"F1263.DBF", form}});
  ReArh();
  EXPECT_TRUE(ui_.anyTextContains("есть у нескольких подразделений:\r1 МБОУ СОШ № 1\r2 МБОУ СОШ № 3"));
  EXPECT_NE(Bytes(root + "DBF/D1/F1263.DBF"), form);
  EXPECT_TRUE(os::FileExists(archive));

  // Marked as loaded: moved to REDONE unopened.
  MakeSchool({{1, "МБОУ СОШ № 1", "9901012343", 0}, {2, "МБОУ СОШ № 3", "9901045677", 0}});
  SetSchool(1, "LOAD_K3", Value(1));
  EXPECT_EQ(CheckOrgByInn7("1012343").code, 0);
  ui_.clear();
  ReArh();
  EXPECT_TRUE(ui_.anyTextContains("Отчеты по подразделению уже были загружены ранее и проверены: МБОУ СОШ № 1"));
  EXPECT_TRUE(os::FileExists(root + "IMPORT/REDONE/A1012343.zip"));
  EXPECT_FALSE(os::FileExists(archive));
  EXPECT_NE(Bytes(root + "DBF/D1/F1263.DBF"), form);

  // The institution's record held by another user: the load waits for another run.
  SetSchool(1, "LOAD_K3", Value(0));
  archive = Archive("A1012343.zip", "A1012343", {{"F1263.DBF", form}});
  table::Workspace other;
  table::WorkArea& held = other.Use(root + "SCHOOL26.dbf");
  ASSERT_TRUE(held.RLock(1));
  ui_.clear();
  ReArh();
  other.CloseAll();
  EXPECT_TRUE(ui_.anyTextContains("занята другим пользователем"));
  EXPECT_NE(Bytes(root + "DBF/D1/F1263.DBF"), form);
  EXPECT_TRUE(os::FileExists(archive));

  // Only the consolidating body receives.
  ctx_.P_PRM_USER = 2;
  ui_.clear();
  ReArh();
  EXPECT_EQ(ui_.texts("message"), (std::vector<std::string>{"Функция доступна только Главному Распорядителю!"}));
}

// What stands under a loaded archive's name in IMPORT/DONE/ (and REDONE/): an earlier archive the
// receive moved there, in any letter case, is replaced; anything else is kept byte for byte, the
// archive goes beside it under a free name and that is told.
TEST_F(NetworkTest, AnEarlierArchiveInDoneIsReplacedAndAnythingElseThereIsKept) {
  FakeMorvit("ExitCode=0", 0);
  const std::string earlier = Bytes(Archive("A1012343.zip", "A1012343", {{"F2263.DBF", OtherForm(6)}}));
  const std::string others = Bytes(Archive("A1012343.zip", "A1012343", {{"notes.txt", "not a form"}}));
  const std::string user = "the user's own A1012343.zip";
  struct Case {
    const char* what;
    const char* sub;                            // DONE or REDONE
    std::map<std::string, std::string> there;  // name -> bytes ("/" at the end: a folder)
    std::vector<std::string> after;            // the folder's names after the receive
    std::string placed;                        // where the archive went
  };
  const std::vector<Case> cases = {
      {"a user's file under the name", "DONE", {{"A1012343.zip", user}}, {"A1012343 (2).zip", "A1012343.zip"}, "A1012343 (2).zip"},
      {"a user's file in other letters", "DONE", {{"a1012343.zip", user}}, {"A1012343 (2).zip", "a1012343.zip"}, "A1012343 (2).zip"},
      {"the free name taken as well", "DONE", {{"A1012343.zip", user}, {"a1012343 (2).ZIP", user}},
       {"A1012343 (3).zip", "A1012343.zip", "a1012343 (2).ZIP"}, "A1012343 (3).zip"},
      {"a zip of other files", "DONE", {{"A1012343.zip", others}}, {"A1012343 (2).zip", "A1012343.zip"}, "A1012343 (2).zip"},
      {"a folder of the name", "DONE", {{"A1012343.zip/", ""}}, {"A1012343 (2).zip", "A1012343.zip"}, "A1012343 (2).zip"},
      {"an earlier archive of the name", "DONE", {{"A1012343.zip", earlier}}, {"A1012343.zip"}, "A1012343.zip"},
      {"an earlier archive in other letters", "DONE", {{"a1012343.ZIP", earlier}}, {"A1012343.zip"}, "A1012343.zip"},
      {"a user's file in REDONE/", "REDONE", {{"A1012343.zip", user}}, {"A1012343 (2).zip", "A1012343.zip"}, "A1012343 (2).zip"},
      {"an earlier archive in REDONE/", "REDONE", {{"A1012343.zip", earlier}}, {"A1012343.zip"}, "A1012343.zip"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    os::RemoveFolderTree(root + "IMPORT");
    const std::string archive = Archive("A1012343.zip", "A1012343", {{"F1263.DBF", OtherForm(4)}});
    const std::string bytes = Bytes(archive);
    const std::string folder = root + "IMPORT/" + k.sub + "/";
    ASSERT_TRUE(os::MakeFolders(folder));
    for (const auto& [name, content] : k.there) {
      if (name.back() == '/') ASSERT_TRUE(os::MakeFolders(folder + name + "kept/"));
      else ASSERT_TRUE(WriteExact(folder + name, content));
    }
    SetSchool(1, "LOAD_K3", Value(std::string(k.sub) == "REDONE" ? 1 : 0));
    ui_.clear();
    ReArh();
    EXPECT_FALSE(os::Exists(archive));
    EXPECT_EQ(os::ListFolder(folder, "*", os::ListKind::Both), k.after);
    EXPECT_EQ(ReadExact(folder + k.placed), bytes);
    const bool kept = k.placed != "A1012343.zip";
    for (const auto& [name, content] : k.there) {
      if (!kept) break;
      if (name.back() == '/') EXPECT_TRUE(os::FolderExists(folder + name + "kept/")) << name;
      else EXPECT_EQ(ReadExact(folder + name), content) << name;
    }
    const std::string standing = k.there.begin()->first.back() == '/' ? "A1012343.zip" : k.there.begin()->first;
    EXPECT_EQ(ui_.anyTextContains("В папке " + folder + " уже есть «" + standing +
                                  "», записанный не программой: он оставлен как есть. Архив перенесен под именем «" +
                                  k.placed + "»."),
              kept)
        << ui_.texts("message")[0];
  }
}

// Morvit left an archive on the server because the import folder holds a file of its name: the
// receive names them, and loads what the import folder holds.
TEST_F(NetworkTest, ArchivesMorvitLeftOnTheServerAreNamed) {
  {
    table::Workspace w;
    table::WorkArea& t = w.Use(root + "PARAMB.dbf");
    t.GoTo(6);
    ASSERT_TRUE(t.RLock(6));
    t.Put("VAL_L", Value(true));
    w.CloseAll();
  }
  Script("Morvit", "printf 'Архив оставлен на сервере: A1012343.zip — в папке импорта уже есть файл " + root +
                       "IMPORT/A1012343.zip\\r\\nПолучено архивов: 0.\\r\\nExitCode=0\\r\\n' > FTPReportReceiver.log\n");
  Archive("A1012343.zip", "A1012343", {{"F1263.DBF", OtherForm(4)}});
  ReArh();
  EXPECT_TRUE(ui_.anyTextContains("Не получены с сервера архивы, под именами которых в папке импорта уже лежат файлы (1):\r"
                                  "A1012343.zip — в папке импорта уже есть файл " + root + "IMPORT/A1012343.zip\r\r"
                                  "Эти файлы оставлены как есть, архивы остались на сервере."))
      << ui_.texts("message")[0];
  EXPECT_FALSE(ui_.anyTextContains("Не удалось загрузить архивы с сервера"));
  EXPECT_EQ(LastMessage(), "Загрузка завершена.\rЗагружено 1 подразделений.");
}

// Files of the import folder with an archive's extension under a name no sender writes are named
// as passed over, with why, whether or not another archive was loaded; other files are not.
TEST_F(NetworkTest, ArchivesUnderNamesNoSenderWritesAreNamedAsPassedOver) {
  FakeMorvit("ExitCode=0", 0);
  const std::string sound = Bytes(root + "DBF/D1/F1263.DBF");
  const std::string made = Archive("A1012343.zip", "A1012343", {{"F1263.DBF", sound}});
  const std::string bytes = Bytes(made);
  os::EraseFile(made);
  for (const char* name : {"a1012343.zip", "A1012343 (1).zip", "b1045677.7Z", "отчет.rar"})
    ASSERT_TRUE(WriteExact(root + "IMPORT/" + name, bytes));
  ASSERT_TRUE(WriteExact(root + "IMPORT/notes.txt", "not an archive"));
  const std::string named = "\r\rНе загружались файлы архивов под именами, которые отправитель не пишет (4):"
                            "\rA1012343 (1).zip\ra1012343.zip (первая буква строчная)\rb1045677.7Z (первая буква "
                            "строчная)\rотчет.rar\rАрхив отчетов называется заглавной буквой A, B или K и семью "
                            "последними цифрами ИНН подразделения, например A1012343.zip. Если это архив отчетов, "
                            "переименуйте его так и выполните прием снова.";
  ReArh();
  EXPECT_EQ(LastMessage().rfind("Нет архивов для загрузки.\r\rЗагрузка архивов с сервера выключена", 0), 0u) << LastMessage();
  EXPECT_NE(LastMessage().find(std::string("просмотрена только папка импорта ") + root + "IMPORT" ), std::string::npos)
      << LastMessage();
  EXPECT_EQ(LastMessage().substr(LastMessage().size() - std::min(LastMessage().size(), named.size())), named);
  // Renamed as the sender names it, the archive loads; the rest are named again.
  std::filesystem::rename(root + "IMPORT/a1012343.zip", root + "IMPORT/A1012343.zip");
  ui_.clear();
  ui_.confirmAnswers = {true};
  ReArh();
  EXPECT_EQ(LastMessage().rfind("Загрузка завершена.\rЗагружено 1 подразделений.\r\rНе загружались файлы архивов под "
                                "именами, которые отправитель не пишет (3):\rA1012343 (1).zip\rb1045677.7Z",
                                0),
            0u)
      << LastMessage();
  for (const char* name : {"A1012343 (1).zip", "b1045677.7Z", "отчет.rar"}) EXPECT_EQ(ReadExact(root + "IMPORT/" + name), bytes);
}

// A receive refused while the consolidation over all forms holds the institution names that run,
// not "another receive".
TEST_F(NetworkTest, AReceiveOfAMemberTheConsolidationHoldsNamesTheConsolidation) {
  FakeMorvit("ExitCode=0", 0);
  const std::string before = Bytes(root + "DBF/D1/F1263.DBF");
  Archive("A1012343.zip", "A1012343", {{"F1263.DBF", OtherForm(4)}});
  os::File marks;
  os::MakeFolders(root + "DBF/S34");
  ASSERT_TRUE(MarkMemberHeld(marks, root + "DBF/S34", 1));
  os::RunHold consolidation;
  ASSERT_TRUE(consolidation.Take(os::WithoutSeparator(root), "RECEIVE-D1"));
  ReArh();
  EXPECT_TRUE(ui_.anyTextContains("Формы этого учреждения заняты: идет формирование свода по всем формам (папка DBF/S34)"))
      << ui_.texts("message")[0];
  EXPECT_FALSE(ui_.anyTextContains("уже выполняется"));
  EXPECT_EQ(Bytes(root + "DBF/D1/F1263.DBF"), before);
  EXPECT_TRUE(os::FileExists(root + "IMPORT/A1012343.zip"));
}

TEST_F(NetworkTest, AFailedDownloadIsToldAndWhatIsThereIsStillLoaded) {
  {
    table::Workspace w;
    table::WorkArea& t = w.Use(root + "PARAMB.dbf");
    t.GoTo(6);
    ASSERT_TRUE(t.RLock(6));
    t.Put("VAL_L", Value(true));
    w.CloseAll();
  }
  FakeMorvit("ExitCode=2", 2);
  os::WriteFileSafe(program + "FTPReportReceiver.log", "ExitCode=0");
  ReArh();
  EXPECT_TRUE(ui_.anyTextContains("Не удалось загрузить архивы с сервера: нет соединения с сервером 127.0.0.1:2121."));
  EXPECT_EQ(LastMessage(), "Нет архивов для загрузки.");

  // Without its login file Morvit tried no connection: none is blamed.
  FakeMorvit("Причина: файл учётных данных не годится: Нет файла с учётными данными /x/netrc.\\r\\nExitCode=2", 2);
  ui_.clear();
  ReArh();
  EXPECT_TRUE(ui_.anyTextContains("Не удалось загрузить архивы с сервера: не годятся учётные данные или настройки "
                                  "обмена на этом компьютере, соединение с сервером не устанавливалось."));
  EXPECT_FALSE(ui_.anyTextContains("нет соединения с сервером"));

  // The server reached, the login refused: told as such, not as no connection.
  FakeMorvit("Причина: сервер не принял имя пользователя или пароль\\r\\nExitCode=2", 2);
  ui_.clear();
  ReArh();
  EXPECT_TRUE(ui_.anyTextContains("Не удалось загрузить архивы с сервера: сервер 127.0.0.1:2121 не принял имя "
                                  "пользователя или пароль, вход на сервер отклонён."));
  EXPECT_FALSE(ui_.anyTextContains("нет соединения с сервером"));

  // Fetched into the import folder, then loaded; a partial upload is not taken.
  FakeMorvit("ExitCode=0", 0);
  const std::string form = OtherForm(4);
  const std::string archive = Archive("A1012343.zip", "A1012343", {{"F1263.DBF", form}});
  ASSERT_TRUE(os::RenameFile(archive, server + "A1012343.zip"));
  os::WriteFileSafe(server + "K1012343.zip.part", "partial");
  ui_.clear();
  ReArh();
  EXPECT_EQ(Bytes(root + "DBF/D1/F1263.DBF"), form);
  EXPECT_TRUE(os::FileExists(root + "IMPORT/K1012343.zip.part"));
  EXPECT_EQ(LastMessage(), "Загрузка завершена.\rЗагружено 1 подразделений.");

  // Morvit ended from outside midway: said so, not as a code, and its unfinished file is gone.
  const std::string partial = os::MarkedName(os::kSafeWriteKind, "A7654321.zip");
  Script("Morvit", "printf partial > \"$1" + partial + "\"\nkill -9 $$\n");
  // A user's files of the same ending are not the download's, nor the name an older version's
  // download took.
  for (const char* mine : {"notes.part", "A7654321 - копия.zip.part", "A7654321.zip.mine.part", "A7654321.zip.part"})
    ASSERT_TRUE(os::WriteFileSafe(root + "IMPORT/" + mine, "the user's own"));
  ui_.clear();
  ReArh();
  for (const char* mine : {"notes.part", "A7654321 - копия.zip.part", "A7654321.zip.mine.part", "A7654321.zip.part"})
    EXPECT_EQ(Bytes(root + "IMPORT/" + mine), "the user's own") << mine;
  EXPECT_TRUE(ui_.anyTextContains("Не удалось загрузить архивы с сервера: программа приема Morvit завершена извне или "
                                  "аварийно, не закончив работу и не записав результат"))
      << ui_.texts("message")[0];
  EXPECT_FALSE(ui_.anyTextContains("код завершения"));
  EXPECT_FALSE(os::FileExists(root + "IMPORT/" + partial));
}

// An import folder stored as the data root or a folder holding it (settings kept from before
// the settings window refused it): nothing is fetched there nor taken from there, and it is told.
TEST_F(NetworkTest, AnImportFolderThatIsOrHoldsTheDataRootIsRefused) {
  for (const std::string& import : {root, std::string("./"), root + "../", std::string("../")}) {
    SCOPED_TRACE(import);
    // An absolute path longer than the settings field is not one the window stores: the relative
    // ones stand for it under a long temporary folder.
    if (Len(import) > 50) continue;
    Fresh();
    {
      table::Workspace w;
      table::WorkArea& t = w.Use(root + "PARAMB.dbf");
      for (const long rec : {2L, 6L}) {
        t.GoTo(rec);
        ASSERT_TRUE(t.RLock(rec));
      }
      t.GoTo(2);
      t.Put("VAL_C", Value(import));
      t.GoTo(6);
      t.Put("VAL_L", Value(true));
      w.CloseAll();
    }
    Script("Morvit", "printf x > \"" + root + "fetched\"\n");
    const std::string before = Bytes(root + "DBF/D1/F1263.DBF");
    os::EraseFile(root + "A1012343.zip");
    ASSERT_TRUE(os::RenameFile(Archive("A1012343.zip", "A1012343", {{"F1263.DBF", OtherForm(4)}}), root + "A1012343.zip"));
    ReArh();
    ASSERT_EQ(ui_.texts("message").size(), 1u) << ui_.texts("message")[0];
    EXPECT_NE(LastMessage().find("Папка импорта не может быть папкой данных"), std::string::npos) << LastMessage();
    EXPECT_FALSE(os::FileExists(root + "fetched"));
    EXPECT_TRUE(os::FileExists(root + "A1012343.zip"));
    EXPECT_EQ(Bytes(root + "DBF/D1/F1263.DBF"), before);
  }
}

// A transfer program that leaves a part of a download, tells its pid and then waits as on a
// server that never answers.
TEST_F(NetworkTest, AStoppedTransferEndsItsProgramAndLeavesNothingHalfDone) {
  struct Case {
    const char* what;
    bool receive;
    const char* says;
  };
  for (const Case& k : std::vector<Case>{{"receive", true, "Прием отчетов из интернета прерван."},
                                         {"send", false, "Отправка отчетов прервана."}}) {
    SCOPED_TRACE(k.what);
    Fresh();
    {
      table::Workspace w;
      table::WorkArea& t = w.Use(root + "PARAMB.dbf");
      t.GoTo(6);
      ASSERT_TRUE(t.RLock(6));
      t.Put("VAL_L", Value(true));
      w.CloseAll();
    }
    const std::string waits = "printf partial > \"$1" + os::MarkedName(os::kSafeWriteKind, "K7654321.zip") +
                              "\"\necho $$ > pid.tmp && mv pid.tmp pid\nexec sleep 60\n";
    Script(k.receive ? "Morvit" : "Halvit", waits);
    // An archive fetched whole before the stop stays for the next receive, unloaded.
    const std::string waiting = Archive("A1012343.zip", "A1012343", {{"F1263.DBF", OtherForm(5)}});
    const std::map<std::string, std::string> forms = Snapshot(root + "DBF/D1/");
    SetStopRequestForTests([&] { return os::FileExists(program + "pid"); });
    if (k.receive) ReArh();
    else ArhData();
    SetStopRequestForTests({});
    ASSERT_EQ(ui_.texts("message").size(), 1u) << LastMessage();
    EXPECT_NE(LastMessage().find(k.says), std::string::npos) << LastMessage();
    const long pid = std::atol(Bytes(program + "pid").c_str());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), -1) << "the program still runs";
    EXPECT_EQ(Snapshot(root + "DBF/D1/"), forms);
    EXPECT_EQ(Field(1, "CITY"), "");
    if (k.receive) {
      EXPECT_EQ(os::ListFolder(root + "IMPORT/", "*"), std::vector<std::string>{"A1012343.zip"});
      EXPECT_TRUE(os::FileExists(waiting));
    } else {
      // The archive waits in the export folder for the next send; the copies are gone.
      EXPECT_TRUE(os::FileExists(root + "EXPORT/A1012343.zip"));
      EXPECT_FALSE(os::FolderExists(root + "EXPORT/DONE/") && os::FileExists(root + "EXPORT/DONE/A1012343.zip"));
      EXPECT_FALSE(os::FolderExists(root + "EXPORT/A1012343"));
    }
    os::EraseFile(program + "pid");
  }
}

// The edge lines the form property table knows, through both receives and the media sends
// (whole and by choice), with one verdict: every line arrives with the sender's amounts, codes
// and texts, and nothing is told as left out. A state-owned budget execution whose detail lines
// are known by the budget code in NAME (the code changed since the receiver's copy), a 0503769
// with a detail line of its own that carries a K1, a balance sheet's line, and a form of
// contractor texts whose lines the receiver's copy has other texts on.
TEST_F(NetworkTest, EdgeLinesArriveAsTheirSenderHadThemOnEveryPath) {
  const table::Structure layout = {{"KODN", 'N', 5, 0},     {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 40, 0},
                                   {"FORMULA", 'C', 20, 0}, {"KODPOKAZ", 'N', 15, 0}, {"K1", 'N', 9, 0},
                                   {"TE1", 'C', 12, 0},     {"N1", 'N', 15, 2},     {"N2", 'N', 15, 2}};
  auto line = [](int kodn, const std::string& name, double kodpokaz, double k1, const std::string& te, double n1,
                 double n2) {
    char code[16];
    std::snprintf(code, sizeof code, "%03d", kodn);
    return Row{Value(kodn), Value(std::string(code)), Value(name), Value(""), Value(kodpokaz), Value(k1),
               Value(te), Value(n1), Value(n2)};
  };
  struct Form {
    std::string stem, title;
    int group;
    std::vector<Row> blank, receivers, senders;
  };
  const std::vector<Form> forms = {
      {"F1", "Баланс", 1, {line(10, "Основные средства", 0, 0, "", 0, 0), line(20, "Итого", 0, 0, "", 0, 0)},
       {line(10, "Основные средства", 0, 0, "", 1, 1), line(20, "Итого", 0, 0, "", 1, 1)},
       {line(10, "Основные средства", 0, 0, "", 401.4, 0), line(20, "Итого", 0, 0, "", 401.4, 0)}},
      {"F164", "Исполнение бюджета", 164,
       {line(10, "Доходы, всего", 0, 0, "", 0, 0), line(11, "", 0, 0, "", 0, 0), line(200, "Расходы", 0, 0, "", 0, 0)},
       {line(10, "Доходы, всего", 0, 0, "", 40000, 0), line(11, "80611302995050000130", 0, 0, "", 40000, 0),
        line(200, "Расходы", 0, 0, "", 0, 0)},
       {line(10, "Доходы, всего", 0, 0, "", 40000, 0), line(11, "80611302995050001130", 0, 0, "", 40000, 0),
        line(200, "Расходы", 0, 0, "", 0, 0)}},
      {"F39G", "Дебиторская задолженность", 39,
       {line(1, "Итого", 0, 88000000, "", 0, 0), line(2, "Счет 20500000", 0, 20500000, "", 0, 0)},
       {line(1, "Итого", 0, 88000000, "", 0, 0), line(2, "Счет 20500000", 0, 20500000, "", 0, 0)},
       {line(1, "Итого", 0, 88000000, "", 112500, 0), line(2, "Счет 20500000", 0, 20500000, "", 112500, 0),
        line(3, "24420531560", 244205315600, 20531, "", 112500, 0)}},
      {"F75P", "Сведения о контрагентах", 775,
       {line(10, "", 0, 0, "", 0, 0), line(20, "", 0, 0, "", 0, 0)},
       {line(10, "ООО Прежний", 0, 0, "7700000001", 5, 0), line(20, "ООО Старый", 0, 0, "01.01.2025", 6, 0)},
       {line(10, "", 0, 0, "", 5, 0), line(20, "ООО Новый", 0, 0, "01.10.2026", 6, 0)}},
  };
  auto setUp = [&] {
    ctx_.MEDIKI = 2;
    std::vector<Row> catalogue;
    int kod = 0;
    for (const Form& f : forms) {
      catalogue.push_back({Value(++kod), Value(f.title), Value("0503" + std::to_string(kod)), Value(f.stem + ".DBF"),
                           Value(f.group)});
      MakeDbf(root + "WED/20263/" + f.stem + ".DBF", layout, f.blank);
    }
    MakeDbf(root + "WED/OTHE263.DBF",
            {{"KOD", 'N', 3, 0}, {"NAME", 'C', 100, 0}, {"FORMA", 'C', 20, 0}, {"FAIL", 'C', 12, 0}, {"GRUPPA", 'N', 4, 0}},
            catalogue);
    for (const char* stem : {"F1", "F2", "F724"}) os::EraseFile(root + "DBF/D1/" + stem + "263.DBF");
  };
  auto formsIn = [&](const std::string& folder, bool senders) {
    for (const Form& f : forms) MakeDbf(folder + f.stem + "263.DBF", layout, senders ? f.senders : f.receivers);
  };
  auto shown = [](const Value& v) { return v.IsChar() ? RTrim(v.str()) : Str(v.num(), 18, 2); };

  enum class Path { ArchiveReceive, MediumReceive, MediumSend, ChoiceSend, ChoiceReceive };
  const std::vector<std::pair<Path, const char*>> paths = {{Path::ArchiveReceive, "archive receive"},
                                                           {Path::MediumReceive, "medium receive"},
                                                           {Path::MediumSend, "medium send"},
                                                           {Path::ChoiceSend, "send by choice"},
                                                           {Path::ChoiceReceive, "receive by choice"}};
  std::vector<std::string> chosen;
  for (std::size_t i = 0; i < forms.size(); ++i) chosen.push_back(ChoiceItem(static_cast<long>(i + 1), forms[i].title));
  for (const auto& [path, what] : paths) {
    SCOPED_TRACE(what);
    Fresh();
    setUp();
    FakeMorvit("ExitCode=0", 0);
    tamrel::os::RemoveFolderTree(media);
    os::MakeFolders(media);
    Card(media);
    const std::string d1 = root + "DBF/D1/";
    const bool receives = path == Path::ArchiveReceive || path == Path::MediumReceive || path == Path::ChoiceReceive;
    formsIn(d1, !receives);
    std::string text;
    if (path == Path::ArchiveReceive) {
      const std::string pack = root + "pack/";
      os::MakeFolders(pack);
      formsIn(pack, true);
      std::map<std::string, std::string> files;
      for (const Form& f : forms) files[f.stem + "263.DBF"] = Bytes(pack + f.stem + "263.DBF");
      os::RemoveFolderTree(pack);
      Archive("K1012343.zip", "K1012343", files);
      ui_.confirmAnswers = {true};
      ReArh();
      text = LastMessage();
      EXPECT_EQ(text, "Загрузка завершена.\rЗагружено 1 подразделений.") << ui_.texts("message").front();
    } else {
      if (path == Path::MediumReceive || path == Path::ChoiceReceive) formsIn(media, true);
      ui_.folderAnswers.push_back(media);
      if (path == Path::MediumReceive) PRIEM(1);
      else if (path == Path::MediumSend) PRIEM(2);
      else PRIEM_VIB(path == Path::ChoiceSend ? 2 : 1, chosen);
      text = ui_.texts("message").empty() ? "" : ui_.texts("message").front();
      EXPECT_NE(text.find("Записано отчетов - 4"), std::string::npos) << text;
      EXPECT_EQ(text.find("не при"), std::string::npos) << text;
      EXPECT_EQ(ui_.texts("message").size(), 1u) << LastMessage();
    }
    const std::string arrived = receives ? d1 : media;
    for (const Form& f : forms) {
      SCOPED_TRACE(f.stem);
      const std::vector<Row> got = ReadDbf(arrived + f.stem + "263.DBF");
      ASSERT_EQ(got.size(), f.senders.size());
      for (std::size_t r = 0; r < got.size(); ++r)
        for (std::size_t c = 0; c < layout.size(); ++c) {
          if (layout[c].name == "FORMULA") continue;
          EXPECT_EQ(shown(got[r][c]), shown(f.senders[r][c])) << "line " << r + 1 << ", " << layout[c].name;
        }
    }
  }
}

// A form carried whole that another workplace has open is not replaced from under it, on either
// receive: the archive and the medium ask one judge and leave the form as it was, named.
TEST_F(NetworkTest, AWholeFileFormOpenElsewhereIsLeftAsItWasOnBothReceives) {
  FakeMorvit("ExitCode=0", 0);
  const std::string d1 = root + "DBF/D1/";
  for (const bool archive : {true, false}) {
    SCOPED_TRACE(archive ? "archive" : "medium");
    MakeForm(d1 + "F724263.DBF", 4, Lines(3, 1));
    const std::string before = Bytes(d1 + "F724263.DBF");
    table::Workspace workplace;
    workplace.Use(d1 + "F724263.DBF");
    ui_.clear();
    if (archive) {
      ui_.confirmAnswers = {true};
      const std::string path = Archive("A1012343.zip", "A1012343", {{"F724263.DBF", OtherForm(9)}});
      ReArh();
      EXPECT_TRUE(ui_.anyTextContains("Форма F724263.DBF открыта другим пользователем.")) << LastMessage();
      os::EraseFile(path);
    } else {
      tamrel::os::RemoveFolderTree(media);
      os::MakeFolders(media);
      Card(media);
      ASSERT_TRUE(os::WriteFileSafe(media + "F724263.DBF", OtherForm(9)));
      ui_.folderAnswers.push_back(media);
      PRIEM(1);
      EXPECT_NE(LastMessage().find("Форма F724.DBF (Выбытия): открыта другим пользователем, форма не изменена"),
                std::string::npos)
          << LastMessage();
    }
    workplace.CloseAll();
    EXPECT_EQ(Bytes(d1 + "F724263.DBF"), before);
  }
}

// A table's header sizes have one judge (the table layer's): the engine opening a table and a table
// from outside (and the tell of a table held elsewhere) take and refuse the same headers; the
// exchange adds only its bounds.
TEST_F(NetworkTest, OneJudgementOfATablesHeaderSizes) {
  const std::string path = root + "head.dbf";
  MakeDbf(path, FormLayout(2), Lines(2, 1, 2));
  const std::string sound = Bytes(path);
  auto put16 = [](std::string b, std::size_t at, unsigned v) {
    b[at] = static_cast<char>(v & 0xFF), b[at + 1] = static_cast<char>(v >> 8);
    return b;
  };
  const unsigned header = static_cast<unsigned char>(sound[8]) | (static_cast<unsigned char>(sound[9]) << 8);
  struct Case {
    std::string what, bytes;
    bool sound;
  };
  std::string more = sound;
  more[4] = 3;  // three records counted, two there
  const std::vector<Case> cases = {
      {"as written", sound, true},
      {"header shorter than one field", put16(sound, 8, 64), false},
      {"record of one byte", put16(sound, 10, 1), false},
      {"header longer than the file", put16(sound, 8, static_cast<unsigned>(sound.size() + 1)), false},
      {"more records counted than there are", more, false},
      {"only the first bytes", sound.substr(0, 11), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(os::WriteFileSafe(path, k.bytes));
    const std::string fault = table::HeadSizesFault(k.bytes, static_cast<long long>(k.bytes.size()));
    EXPECT_EQ(fault.empty(), k.sound) << fault;
    bool opens = true;
    try {
      table::ReadStructure(path);
    } catch (const std::exception&) {
      opens = false;
    }
    EXPECT_EQ(opens, k.sound);
    // The medium judges the head before the whole file is there.
    if (table::HeadSizesFault(k.bytes, -1).empty()) {
      EXPECT_EQ(exchange::TableHeadFault(k.bytes, -1, kMaxFormTableBytes), "");
    } else {
      EXPECT_NE(exchange::TableHeadFault(k.bytes, -1, kMaxFormTableBytes), "");
    }
  }
  (void)header;
}

// A refusal reads as words: a line with no code is said to have none, and a header declaring
// a table of terabytes is told in megabytes or gigabytes, not as a count of bytes.
TEST_F(NetworkTest, RefusalsSayALineWithNoCodeAndASizeInWords) {
  const std::string got = root + "got.dbf", blank = root + "blank.dbf";
  std::vector<Row> heading = Lines(3, 1);
  heading[0][1] = Value("");  // the balance's first line: a heading with no code
  MakeDbf(blank, FormLayout(4), heading);
  MakeDbf(got, FormLayout(4), Lines(3, 1));
  const auto g = forms::FormModel::Load(got), b = forms::FormModel::Load(blank);
  EXPECT_EQ(CodeMismatch(g, VisibleRecords(g), b, VisibleRecords(b), "в архиве", "в бланке"),
            "строка 1: код в архиве «010», в бланке кода нет");
  EXPECT_EQ(CodeMismatch(b, VisibleRecords(b), g, VisibleRecords(g), "на носителе", "в бланке"),
            "строка 1: код в бланке «010», на носителе кода нет");

  std::string head = Bytes(got);
  for (int i = 4; i < 8; ++i) head[static_cast<std::size_t>(i)] = '\xFF';  // 4,294,967,295 records
  const std::string huge = TableHeadFault(head, -1, kMaxFormTableBytes);
  EXPECT_NE(huge.find("по заголовку таблица больше допустимого (больше "), std::string::npos) << huge;
  EXPECT_NE(huge.find(" ГБ, допустимо 4 МБ)"), std::string::npos) << huge;
  EXPECT_EQ(huge.find("байт"), std::string::npos) << huge;
  head[4] = '\x00', head[5] = '\x00', head[6] = '\x01', head[7] = '\x00';  // 65,536 records
  EXPECT_NE(TableHeadFault(head, -1, kMaxFormTableBytes).find(" МБ, допустимо 4 МБ)"), std::string::npos);
}

// A user's files and folders under near names beside the forms, in the import folder and its
// REFUSED/ and DONE/, in the export folder and its DONE/, in the data root and the program folder:
// byte-identical after every archive send and receive, each also killed at each of its changes
// and run again.
TEST_F(NetworkTest, AUsersNearNamedFilesSurviveEveryArchiveSendAndReceiveKilledOrNot) {
  FakeHalvit("ExitCode=0", 0);
  FakeMorvit("ExitCode=0", 0);
  for (const char* f : {"IMPORT/REFUSED", "IMPORT/DONE", "EXPORT/DONE"}) os::MakeFolders(root + f);
  const std::map<std::string, std::string> planted =
      PlantClutter({root + "DBF/D1/", root + "IMPORT/", root + "IMPORT/REFUSED/", root + "IMPORT/DONE/", root + "EXPORT/",
                    root + "EXPORT/DONE/", root, program});
  const std::string sound = Bytes(root + "DBF/D1/F1263.DBF");
  auto send = [&] { ArhData(); };
  auto receive = [&] {
    ui_.confirmAnswers = {true};
    Archive("A1012343.zip", "A1012343", {{"F1263.DBF", sound}});
    ReArh();
  };
  send();
  ASSERT_NE(LastMessage().find("Отчеты отправлены"), std::string::npos) << LastMessage();
  EXPECT_EQ(ClutterChanged(planted), "");
  ui_.clear();
  receive();
  // The user's copy with an archive's extension is named as passed over, and left as it is.
  ASSERT_EQ(LastMessage().rfind("Загрузка завершена.\rЗагружено 1 подразделений.\r\rНе загружались файлы архивов под "
                                "именами, которые отправитель не пишет (1):\rA1012343 - копия.zip\r", 0),
            0u)
      << ui_.texts("message")[0];
  EXPECT_EQ(ClutterChanged(planted), "");
  for (const auto& [what, run] : std::vector<std::pair<std::string, std::function<void()>>>{{"receive", receive}, {"send", send}}) {
    const long long writes = ChangesOf(run);
    ASSERT_GT(writes, 3) << what;
    for (long long n = 1; n <= writes + 1; ++n) {
      SCOPED_TRACE(what + " killed at change " + std::to_string(n) + " of " + std::to_string(writes));
      if (!KilledAtChange(n, run)) break;
      EXPECT_EQ(ClutterChanged(planted), "");
      ui_.clear();
      run();
      EXPECT_EQ(ClutterChanged(planted), "");
      // The send's own folder goes; the user's of a like name stays.
      EXPECT_EQ(os::ListFolder(root + "EXPORT/", "tamrel-send-*", os::ListKind::Both),
                std::vector<std::string>{"tamrel-send-mine"});
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace tamrel::testing
