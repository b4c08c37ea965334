// The update download and hand-over against FTPS servers of the test's own on 127.0.0.1,
// with the real Pulvar and a stand-in installer that records its start.
#include <gtest/gtest.h>

#include <fstream>

#include "support/main/temp_folder.h"

#include <QApplication>
#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <regex>

#include "catalog/settings.h"
#include "exchange/settings.h"
#include "installer/installer.h"
#include "platform/os/clock.h"
#include "platform/gui/ui_port.h"
#include "platform/os/archive.h"
#include "platform/os/file.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "platform/xbase/context.h"
#include "platform/xbase/memvars.h"
#include "support/test_control.h"
#include "transfer/ftps.h"
#include "transfer/programs.h"
#include "update/download.h"
#include "support/dbf_fixture.h"
#include "update/signing/signing.h"
#include "ui/runprogress.h"
#include "support/silent_server.h"
#include "support/transfer_conf.h"
#include "platform/os/hang_guard.h"

namespace {

using namespace tamrel;
using namespace tamrel::os;

std::string g_root;

bool Shell(const std::string& command) {
  QProcess p;
  p.setWorkingDirectory(QString::fromStdString(g_root));
  p.start("sh", {"-c", QString::fromStdString(command)});
  return p.waitForFinished(os::HangGuardMs()) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class Server {
 public:
  explicit Server(const std::string& name, const QStringList& extra = {}) {
    root_ = JoinPath(g_root, "served-" + name);
    MakeFolders(JoinPath(root_, "BU_RECIV/OBN_AVT"));
    std::string portFile = JoinPath(g_root, "port-" + name);
    QStringList args = {QString(DEMO_SERVER), "--port", "0", "--port-file", QString::fromStdString(portFile),
                        "--root", QString::fromStdString(root_), "--cert", QString::fromStdString(JoinPath(g_root, "cert.pem")),
                        "--key", QString::fromStdString(JoinPath(g_root, "key.pem")),
                        "--netrc", QString::fromStdString(JoinPath(g_root, "config/netrc"))};
    process_.start("/usr/bin/python3", args + extra);
    os::WaitUntil([&] { return FileExists(portFile); });
    port_ = std::stoi(ReadFile(portFile).value_or("0"));
  }
  ~Server() {
    process_.terminate();
    if (!process_.waitForFinished(os::AskedToEndMs())) process_.kill(), process_.waitForFinished(os::HangGuardMs());
  }
  std::string port() const { return std::to_string(port_); }
  std::string updates() const { return JoinPath(root_, "BU_RECIV/OBN_AVT"); }

 private:
  std::string root_;
  int port_ = 0;
  QProcess process_;
};

std::unique_ptr<Server> g_server, g_truncating, g_padding, g_noSize;

// The names each server was asked to send (RETR), one a line; cleared by Asked.
std::string RetrLog(const std::string& name) { return JoinPath(g_root, "retr-" + name); }
std::string Asked(const std::string& name) {
  const std::string asked = ReadFile(RetrLog(name)).value_or("");
  EraseFile(RetrLog(name));
  return asked;
}

class UpdateFlow : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    g_root = tamrel::testing::TempFolder("update-flow");
    MakeFolders(JoinPath(g_root, "config"));
    ASSERT_TRUE(Shell(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout key.pem -out cert.pem "
        "-days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null"));
    std::string netrc = JoinPath(g_root, "config/netrc");
    ASSERT_TRUE(WriteFileSafe(netrc, "machine 127.0.0.1\n  login inst\n  password pw-update-test\n"));
    QFile::setPermissions(QString::fromStdString(netrc), QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(WriteFileSafe(JoinPath(g_root, "config/transfer.conf"),
                              tamrel::testing::TransferConfText(JoinPath(g_root, "cert.pem"))));
    setenv("TAMREL_CONFIG_DIR", JoinPath(g_root, "config").c_str(), 1);
    g_server = std::make_unique<Server>("main", QStringList{"--retr-log", QString::fromStdString(RetrLog("main"))});
    g_truncating = std::make_unique<Server>("truncating", QStringList{"--truncate-downloads", "100"});
    // Gives no size before a download and sends 64 MB of zeros after every archive.
    g_padding = std::make_unique<Server>("padding", QStringList{"--pad-downloads", QString::number(64 << 20),
                                                                "--pad-only", "*.zip", "--no-size"});
    g_noSize = std::make_unique<Server>("nosize", QStringList{"--no-size", "--retr-log",
                                                              QString::fromStdString(RetrLog("nosize"))});
    ASSERT_NE(g_server->port(), "0");
  }
  static void TearDownTestSuite() {
    g_server.reset();
    g_truncating.reset();
    g_padding.reset();
    g_noSize.reset();
    RemoveFolderTree(g_root);
  }

 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = JoinPath(g_root, name);
    program_ = WithSeparator(JoinPath(dir_, "program"));
    data_ = WithSeparator(JoinPath(dir_, "data"));
    MakeFolders(program_);
    MakeFolders(data_);
    ASSERT_TRUE(QFile::copy(PULVAR, QString::fromStdString(program_ + "Pulvar")));
    std::string sevlan = program_ + "Sevlan";
    ASSERT_TRUE(WriteFileSafe(sevlan, "#!/bin/sh\necho started > \"$(pwd)/sevlan-started\"\n"));
    QFile::setPermissions(QString::fromStdString(sevlan), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SetProgramFolder(program_);
    ctx_.MARV = data_;
    ctx_.MARDB = data_ + "DBF/D1/";
    ctx_.nKvart = 4;
    ctx_.P_PRM_USER = 2;
    ctx_.ry5 = "7701234567  ";
    ctx_.Imma = "ГБУ \"Тест\" №1";
    SetContextForTests(&ctx_);
    Settings(g_server->port());
    ASSERT_TRUE(CreateNamedSettingsTable(data_ + "PARAMOB.dbf", false));
    update::SetProgramEnd([this] { ++ended_; });
    RemoveFolderTree(g_server->updates());
    MakeFolders(g_server->updates());
  }
  void TearDown() override {
    update::SetProgramEnd({});
    SetContextForTests(nullptr);
  }
  void Settings(const std::string& port) {
    std::string path = data_ + "PARAMB.dbf";
    EraseFile(path);
    ASSERT_TRUE(CreateNamedSettingsTable(path, false));
    WriteNamedSettings(path, {{"PRM_IPSERVER", "", Value("127.0.0.1")},
                              {"PRM_FLDSERVER", "", Value("BU_RECIV/")},
                              {"PRM_PORT", "", Value(port)}});
  }
  // A signed update on the server (with a file of that many random bytes, when asked).
  void Publish(const std::string& stem, const std::string& serverFolder, std::size_t bulk = 0) {
    std::string src = JoinPath(dir_, "src/" + stem);
    RemoveFolderTree(src);
    MakeFolders(JoinPath(src, "WED"));
    WriteFileSafe(JoinPath(src, "OB_LIST.txt"), "Новое в " + stem + "\r\n");
    WriteFileSafe(JoinPath(src, "WED/new.txt"), "file of " + stem);
    if (bulk > 0) {
      std::mt19937 gen(7);
      std::string bytes(bulk, '\0');
      for (char& b : bytes) b = static_cast<char>(gen());
      WriteFileSafe(JoinPath(src, "WED/bulk.bin"), bytes);
    }
    ASSERT_TRUE(Shell(std::string(SIGN_UPDATE) + " pack '" + UPDATE_SECRET_KEY + "' '" + src + "' '" +
                      JoinPath(serverFolder, stem + ".ZIP") + "'"));
  }
  // The installer started: its mark comes soon after the start, waited for within the guard.
  bool Started() {
    return os::WaitUntil([&] { return FileExists(program_ + "sevlan-started"); });
  }
  // Not started: no mark within a 150th of the guard (two seconds at scale 1, longer where
  // programs run slower, as a wrong start would come later there too). A refusal never starts
  // it, so this cannot fail on a slow machine; it could only miss a start that came later still.
  bool NotStarted() {
    return !os::WaitUntil([&] { return FileExists(program_ + "sevlan-started"); }, os::HangGuardMs() / 150);
  }
  static std::string Handover(const std::string& archive) {
    return "Обновление " + archive +
           " загружено.\r\rПрограмма будет закрыта: программа установки обновлений установит обновление и "
           "запустит её снова.\n";
  }
  std::string Run(gui::ScriptedUi& ui) {
    gui::ScopedUi scoped(ui);
    update::SetUpdates();
    std::string all;
    for (const auto& t : ui.texts("message")) all += t + "\n";
    return all;
  }

  WorkContext ctx_;
  std::string dir_, program_, data_;
  int ended_ = 0;
};

TEST_F(UpdateFlow, GoodUpdateIsHandedOverThenAskedAgain) {
  Publish("O0000002", g_server->updates());
  gui::ScriptedUi ui;
  // Before its window closes the main program says why, and that it comes back.
  EXPECT_EQ(Run(ui), Handover("O0000002.ZIP"));
  EXPECT_TRUE(Started());
  EXPECT_EQ(ended_, 1);
  EXPECT_TRUE(FileExists(data_ + "ARH/O0000002.ZIP"));

  // Recorded as installed: the question; "Нет" erases the archive, nothing is started.
  update::SetParamLastOB("O0000002.ZIP");
  EraseFile(program_ + "sevlan-started");
  gui::ScriptedUi again;
  again.confirmAnswers = {false};
  Run(again);
  ASSERT_EQ(again.texts("confirm").size(), 1u);
  EXPECT_EQ(again.texts("confirm")[0], "Обновление уже установлено.\rЗагрузить и установить его снова?");
  EXPECT_FALSE(FileExists(data_ + "ARH/O0000002.ZIP"));
  EXPECT_TRUE(NotStarted());
  EXPECT_EQ(ended_, 1);
}

// A user's own file at the top of the download folder under the name of the update the server
// offers (no manifest beside it, so no set a download left) is kept as it is, never taken for the
// download nor written over: the update waits, and the box names the file and what to do.
TEST_F(UpdateFlow, AUsersFileUnderTheUpdatesNameIsKeptAndNamed) {
  // The archive's name, and the manifest's or the signature's (a user's notes, no manifest).
  struct Case {
    const char* file;
    const char* says;
  } cases[] = {{"o0000003.zip", "под именем обновления; он оставлен как есть"},
               {"O0000003.manifest", "под именем описи или подписи обновления; он оставлен как есть"},
               {"o0000003.SIG", "под именем описи или подписи обновления; он оставлен как есть"}};
  Publish("O0000003", g_server->updates());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    os::RemoveFolderTree(data_ + "ARH");
    ASSERT_TRUE(MakeFolders(data_ + "ARH/"));
    ASSERT_TRUE(WriteFileSafe(data_ + "ARH/" + c.file, "the user's own"));
    gui::ScriptedUi ui;
    const std::string said = Run(ui);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_NE(said.find(c.file), std::string::npos) << said;
    EXPECT_EQ(ReadFile(data_ + "ARH/" + c.file).value_or(""), "the user's own");
    EXPECT_EQ(ListFolder(data_ + "ARH/", "*", os::ListKind::Files), std::vector<std::string>{c.file});
    EXPECT_TRUE(NotStarted());
  }
}

// The demo road with pauses 0: download, the installer, the main program started again.
TEST_F(UpdateFlow, DownloadInstallAndRestart) {
  Publish("O0000005", g_server->updates());
  MakeFolders(data_ + "WED");
  tamrel::testing::MakeDbf(program_ + "PUTI.DBF", {{"PUTR", 'C', 254, 0}, {"MANE2", 'C', 20, 0}, {"ZNAH", 'N', 3, 0}},
                           {{Value("")}, {Value(data_)}, {Value(data_)}, {Value("")}});
  ASSERT_TRUE(WriteFileSafe(program_ + "tamrel_win", "#!/bin/sh\necho started > \"$(pwd)/main-started\"\n"));
  QFile::setPermissions(QString::fromStdString(program_ + "tamrel_win"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  gui::ScriptedUi ui;
  EXPECT_EQ(Run(ui), Handover("O0000005.ZIP"));
  EXPECT_TRUE(Started());
  gui::ScriptedUi installing;
  {
    gui::ScopedUi scoped(installing);
    installer::RunInstaller({}, installer::InstallerSettings{0, 5});
  }
  EXPECT_EQ(installing.texts("message"), std::vector<std::string>{"Обновление установлено"});
  EXPECT_EQ(ReadFile(data_ + "WED/new.txt"), "file of O0000005");
  std::vector<NamedSetting> items = {{"PRM_LASTOB", "", Value("")}};
  ReadNamedSettings(data_ + "PARAMOB.dbf", items);
  EXPECT_EQ(items[0].value.str().find("O0000005.ZIP"), std::string("Обновление ").size());
  EXPECT_TRUE(os::WaitUntil([&] { return FileExists(program_ + "main-started"); }));
}

TEST_F(UpdateFlow, RefusedArchivesAreErasedAndNothingStarts) {
  struct Case {
    const char* name;
    std::function<void(const std::string& zip)> spoil;
    const char* says;
    bool fetched;  // an unsigned archive is never asked for: it could only be refused
  };
  std::vector<Case> cases = {
      {"flipped byte",
       [](const std::string& zip) {
         std::string b = *ReadFile(zip);
         b[b.size() / 2] ^= 1;
         WriteFileSafe(zip, b);
       },
       "контрольная сумма", true},
      {"no signature", [](const std::string& zip) { EraseFile(update::SignaturePathOf(zip)); },
       "Причина: обновление O0000003.ZIP на сервере не подписано, архив не загружен.", false},
      {"foreign signature",
       [](const std::string& zip) { WriteFileSafe(update::SignaturePathOf(zip), std::string(128, 'a')); },
       "Причина: подпись обновления O0000003.ZIP на сервере не подтверждена, архив не загружен.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveFolderTree(g_server->updates());
    MakeFolders(g_server->updates());
    Publish("O0000003", g_server->updates());
    c.spoil(JoinPath(g_server->updates(), "O0000003.ZIP"));
    Asked("main");
    gui::ScriptedUi ui;
    std::string said = Run(ui);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(said.find("архив удалён") != std::string::npos, c.fetched) << said;
    EXPECT_EQ(Asked("main").find("O0000003.ZIP") != std::string::npos, c.fetched);
    EXPECT_TRUE(ListFolder(data_ + "ARH/", "*").empty());
    EXPECT_TRUE(NotStarted());
    EXPECT_EQ(ended_, 0);
  }
}

// Signed archives whose entries would land outside their top folder: refused at the download,
// so the installer is never started with them.
TEST_F(UpdateFlow, HostileEntriesAreRefusedBeforeTheHandOver) {
  std::string keyHex = ReadFile(UPDATE_SECRET_KEY).value_or("");
  unsigned char sk[update::kSecretKeyBytes] = {};
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < keyHex.size() && n < sizeof sk; i += 2)
    sk[n++] = static_cast<unsigned char>(std::stoi(keyHex.substr(i, 2), nullptr, 16));
  ASSERT_EQ(n, sizeof sk);
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"parent path", "z.writestr('O0000007/../../evil.txt','x')\n"},
      {"beside the top folder", "z.writestr('O0000007/WED/new.txt','x')\nz.writestr('evil.txt','x')\n"},
      {"link", "i=zipfile.ZipInfo('O0000007/WED/new.txt')\ni.create_system=3\ni.external_attr=(0o120777<<16)\n"
               "z.writestr(i,'/etc/passwd')\n"},
  };
  for (const auto& [name, entries] : cases) {
    SCOPED_TRACE(name);
    RemoveFolderTree(g_server->updates());
    MakeFolders(g_server->updates());
    const std::string zip = JoinPath(g_server->updates(), "O0000007.ZIP");
    ASSERT_TRUE(Shell("python3 -c \"import zipfile\nz=zipfile.ZipFile('" + zip + "','w')\n" + entries +
                      "z.close()\""));
    // Signed as it is, entries as listed: the signature and the hashes are good.
    update::Manifest m;
    m.archive = "O0000007.ZIP";
    m.version = 7;
    m.size = *FileSize(zip);
    m.sha256 = update::FileSha256(zip);
    for (const auto& e : ListArchive(zip).entries)
      if (e.kind != ArchiveEntryKind::Folder) m.entries.push_back({e.name, e.size, std::string(64, '0')});
    const std::string text = update::FormatManifest(m);
    ASSERT_TRUE(WriteFileSafe(JoinPath(g_server->updates(), "O0000007.manifest"), text));
    ASSERT_TRUE(WriteFileSafe(JoinPath(g_server->updates(), "O0000007.sig"), update::SignText(text, sk)));
    gui::ScriptedUi ui;
    const std::string said = Run(ui);
    EXPECT_NE(said.find("архив удалён"), std::string::npos) << said;
    EXPECT_FALSE(FileExists(data_ + "ARH/O0000007.ZIP"));
    EXPECT_TRUE(NotStarted());
    EXPECT_EQ(ended_, 0);
  }
}

// Judged by the signed manifest before the archive is asked for: an update older than the
// installed one, the installed one itself (fetched only when the user asks for it again), and
// a manifest declaring more than an update can be.
TEST_F(UpdateFlow, TheManifestIsJudgedBeforeTheArchiveIsFetched) {
  std::string keyHex = ReadFile(UPDATE_SECRET_KEY).value_or("");
  unsigned char sk[update::kSecretKeyBytes] = {};
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < keyHex.size() && n < sizeof sk; i += 2)
    sk[n++] = static_cast<unsigned char>(std::stoi(keyHex.substr(i, 2), nullptr, 16));
  ASSERT_EQ(n, sizeof sk);
  struct Case {
    const char* what;
    const char* installed;  // recorded as the last installed update ("" none)
    bool huge;              // the manifest declares 50 TB (signed)
    std::vector<bool> answers;
    std::string says;       // a part of the last box
    bool fetched;           // the archive was asked of the server
    bool started;
  };
  const std::string log = "Подробности в журнале " + program_ + "PulvarReport.log.";
  const std::vector<Case> cases = {
      {"older than the installed one", "O0000009.ZIP", false, {},
       "Обновление на сервере старее установленного (Обновление O0000009.ZIP от ", false, false},
      {"installed, not again", "O0000003.ZIP", false, {false}, "", false, false},
      {"installed, again", "O0000003.ZIP", false, {true}, "Обновление O0000003.ZIP загружено.", true, true},
      {"50 TB declared", "", true, {},
       "Причина: обновление O0000003.ZIP по подписанной описи занимает 52428800 МБ, больше допустимого размера "
       "обновления (2048 МБ), архив не загружен.",
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveFolderTree(g_server->updates());
    MakeFolders(g_server->updates());
    Publish("O0000003", g_server->updates());
    if (c.huge) {
      const std::string manifest = JoinPath(g_server->updates(), "O0000003.manifest");
      update::Manifest m;
      ASSERT_TRUE(update::ParseManifest(*ReadFile(manifest), m));
      m.size = 50LL << 40;
      const std::string text = update::FormatManifest(m);
      ASSERT_TRUE(WriteFileSafe(manifest, text));
      ASSERT_TRUE(WriteFileSafe(JoinPath(g_server->updates(), "O0000003.sig"), update::SignText(text, sk)));
    }
    EraseFile(data_ + "PARAMOB.dbf");
    ASSERT_TRUE(CreateNamedSettingsTable(data_ + "PARAMOB.dbf", false));
    if (*c.installed) update::SetParamLastOB(c.installed);
    EraseFile(program_ + "sevlan-started");
    Asked("main");
    gui::ScriptedUi ui;
    ui.confirmAnswers = {c.answers.begin(), c.answers.end()};
    const std::string said = Run(ui);
    EXPECT_EQ(ui.texts("confirm").size(), c.answers.size());
    if (!c.answers.empty()) {
      EXPECT_EQ(ui.texts("confirm")[0], "Обновление уже установлено.\rЗагрузить и установить его снова?");
    }
    if (c.says.empty()) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
    if (!c.fetched && !c.says.empty()) {
      EXPECT_NE(said.find(log), std::string::npos) << said;
    }
    EXPECT_EQ(Asked("main").find("O0000003.ZIP") != std::string::npos, c.fetched);
    if (!c.started) {
      EXPECT_TRUE(ListFolder(data_ + "ARH/", "*").empty());
      EXPECT_TRUE(NotStarted());
    } else {
      EXPECT_TRUE(Started());
    }
  }
}

// A set cut midway and a Pulvar killed before it wrote its result: the box names the cause.
TEST_F(UpdateFlow, ACutSetAndAKilledPulvarSayTheCause) {
  {
    SCOPED_TRACE("cut midway");
    Publish("O0000004", JoinPath(g_root, "served-truncating/BU_RECIV/OBN_AVT"));
    Settings(g_truncating->port());
    gui::ScriptedUi ui;
    const std::string said = Run(ui);
    EXPECT_NE(said.find("Причина: передача файла O0000004.manifest оборвалась: получено 100 байт из "), std::string::npos)
        << said;
    EXPECT_TRUE(ListFolder(data_ + "ARH/", "*").empty());
  }
  {
    SCOPED_TRACE("every file of the set padded past its size");
    Server padded("padded-set", QStringList{"--pad-downloads", QString::number(8 << 20)});
    Publish("O0000004", padded.updates());
    Settings(padded.port());
    gui::ScriptedUi ui;
    const std::string said = Run(ui);
    // The server breaks the transfer off once it has sent more than it announced (426).
    EXPECT_NE(said.find("Причина: сервер передавал файл O0000004.manifest дальше объявленного им размера ("),
              std::string::npos)
        << said;
    EXPECT_TRUE(ListFolder(data_ + "ARH/", "*").empty());
  }
  {
    SCOPED_TRACE("killed");
    Settings(g_server->port());
    // Killed midway through the archive: its part is in the download folder.
    ASSERT_TRUE(WriteFileSafe(program_ + "Pulvar", "#!/bin/sh\nprintf part > \"$1/" + MarkedName(kSafeWriteKind, "O0000004.ZIP") +
                                                   "\"\nkill -9 $$\n"));
    QFile::setPermissions(QString::fromStdString(program_ + "Pulvar"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    gui::ScriptedUi ui;
    const std::string said = Run(ui);
    EXPECT_NE(said.find("Причина: программа загрузки обновлений завершилась, не сообщив результата"), std::string::npos)
        << said;
    EXPECT_TRUE(ListFolder(data_ + "ARH/", "*").empty()) << "the killed download's part is left";
  }
  EXPECT_TRUE(NotStarted());
}

// The download reads the exchange settings as the exchange does: a missing server row gives the
// exchange's default address.
TEST_F(UpdateFlow, MissingServerRowTakesTheExchangesDefault) {
  const std::string path = data_ + "PARAMB.dbf";
  EraseFile(path);
  ASSERT_TRUE(CreateNamedSettingsTable(path, false));
  WriteNamedSettings(path, {{"PRM_FLDSERVER", "", Value("BU_RECIV/")}, {"PRM_PORT", "", Value("2121")}});
  const std::string pulvar = program_ + "Pulvar";
  EraseFile(pulvar);
  ASSERT_TRUE(WriteFileSafe(pulvar, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(pwd)/pulvar-args\"\n"
                                    "echo 'ExitCode=2' > \"$(pwd)/PulvarReport.log\"\n"));
  QFile::setPermissions(QString::fromStdString(pulvar), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  gui::ScriptedUi ui;
  Run(ui);
  const std::string args = ReadFile(program_ + "pulvar-args").value_or("");
  EXPECT_NE(args.find("\n" + exchange::DefaultParamArh().server + "\n2121\n"), std::string::npos) << args;
}

// The consolidating body asks for its update under its requisites as «Настройка → Реквизиты» holds
// them when it asks, not as the start read them.
TEST_F(UpdateFlow, TheBodyAsksUnderItsRequisitesAsTheyStandNow) {
  ctx_.P_PRM_USER = 1;
  ctx_.MARREG = data_;
  tamrel::testing::MakeDbf(data_ + "REGIM.DBF", {{"BANK", 'C', 100, 0}, {"INNO", 'C', 12, 0}},
                   {{Value("Департамент образования"), Value("9901000115")}});
  Memvars().Set("BA", Value("Старое управление"));
  Memvars().Set("IIINN", Value("9901000999"));
  const std::string pulvar = program_ + "Pulvar";
  EraseFile(pulvar);
  ASSERT_TRUE(WriteFileSafe(pulvar, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(pwd)/pulvar-args\"\n"
                                    "echo 'ExitCode=2' > \"$(pwd)/PulvarReport.log\"\n"));
  QFile::setPermissions(QString::fromStdString(pulvar), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  gui::ScriptedUi ui;
  Run(ui);
  const std::string args = ReadFile(program_ + "pulvar-args").value_or("");
  EXPECT_NE(args.find("\n9901000115"), std::string::npos) << args;
  EXPECT_NE(args.find("Департамент"), std::string::npos) << args;
  EXPECT_EQ(args.find("9901000999"), std::string::npos) << args;
}

// The server reached and the login refused (Pulvar's code 3): told as a refused login, not as a
// connection that failed.
TEST_F(UpdateFlow, ARefusedLoginIsToldAsSuch) {
  const std::string pulvar = program_ + "Pulvar";
  EraseFile(pulvar);
  ASSERT_TRUE(WriteFileSafe(pulvar, "#!/bin/sh\nprintf 'Причина: сервер не принял имя пользователя или пароль\\r\\n"
                                    "ExitCode=3\\r\\n' > \"$(pwd)/PulvarReport.log\"\nexit 3\n"));
  QFile::setPermissions(QString::fromStdString(pulvar), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  gui::ScriptedUi ui;
  const std::string said = Run(ui);
  EXPECT_EQ(said.rfind("НЕ удалось загрузить обновление!\r\rСервер не принял имя пользователя или пароль: вход на "
                       "сервер отклонён. Проверьте учётные данные обмена на этом компьютере.\r\rПричина: сервер не "
                       "принял имя пользователя или пароль.\r",
                       0),
            0u)
      << said;
  EXPECT_EQ(said.find("Ошибка соединения"), std::string::npos) << said;
}

TEST_F(UpdateFlow, FailedDownloadsSayThePartsMessages) {
  const std::string transfer = "НЕ удалось загрузить обновление!\r\rОшибка при попытке передачи файла с сервера.";
  const std::string connection = "НЕ удалось загрузить обновление!\r\rОшибка соединения с сервером.";
  // Each names Pulvar's log (and the cause it wrote there), as the send's failure does.
  const auto says = [this](const std::string& said, const std::string& what) {
    EXPECT_EQ(said.rfind(what + "\r\r", 0), 0u) << said;
    EXPECT_NE(said.find("\rПодробности в журнале " + program_ + "PulvarReport.log.\n"), std::string::npos) << said;
  };
  {
    SCOPED_TRACE("nothing on the server");
    gui::ScriptedUi ui;
    says(Run(ui), transfer);
  }
  {
    SCOPED_TRACE("broken midway");
    Publish("O0000004", JoinPath(g_root, "served-truncating/BU_RECIV/OBN_AVT"));
    Settings(g_truncating->port());
    gui::ScriptedUi ui;
    says(Run(ui), transfer);
    EXPECT_FALSE(FileExists(data_ + "ARH/O0000004.ZIP"));
  }
  {
    SCOPED_TRACE("server down");
    Settings("1");
    gui::ScriptedUi ui;
    says(Run(ui), connection);
  }
  EXPECT_TRUE(NotStarted());
  EXPECT_EQ(ended_, 0);
}

// What Pulvar takes is bounded by the signed manifest's size (an unsigned archive is never
// asked for): a larger archive is not fetched at all, and a server that sends more than it
// announced is stopped at the bound. Nothing is left in the download folder.
TEST_F(UpdateFlow, AnOversizedUpdateIsStoppedAtTheBound) {
  // The box names Pulvar's cause and its log.
  const std::string transfer = "НЕ удалось загрузить обновление!\r\rОшибка при попытке передачи файла с сервера.\r\r"
                               "Причина: файл на сервере больше допустимого размера.\rПодробности в журнале " +
                               program_ + "PulvarReport.log.";
  auto bytesTaken = [](const std::string& log) {
    const std::string mark = "передача остановлена, получено ";
    const std::size_t at = log.find(mark);
    return at == std::string::npos ? -1LL : std::stoll(log.substr(at + mark.size()));
  };
  {
    SCOPED_TRACE("larger on the server than signed");
    Publish("O0000006", g_server->updates());
    const std::string zip = JoinPath(g_server->updates(), "O0000006.ZIP");
    const long long signedSize = *FileSize(zip);
    std::filesystem::resize_file(zip, signedSize + (8 << 20));
    gui::ScriptedUi ui;
    EXPECT_EQ(Run(ui), transfer + "\n");
    const std::string log = ReadFile(program_ + "PulvarReport.log").value_or("");
    EXPECT_NE(log.find("Размер обновления по подписанной описи: " + std::to_string(signedSize) + " байт."), std::string::npos) << log;
    EXPECT_NE(log.find("не загружен"), std::string::npos) << log;
    EXPECT_NE(log.find("Причина: файл на сервере больше допустимого размера\r\nExitCode=4"), std::string::npos) << log;
    EXPECT_TRUE(ListFolder(data_ + "ARH/", "*").empty());
  }
  {
    SCOPED_TRACE("unsigned and larger than any update: never asked for");
    RemoveFolderTree(g_server->updates());
    MakeFolders(g_server->updates());
    const std::string zip = JoinPath(g_server->updates(), "O0000007.ZIP");
    ASSERT_TRUE(WriteFileSafe(zip, ""));
    std::filesystem::resize_file(zip, 300LL << 20);  // sparse: the server's disk holds nothing of it
    Asked("main");
    gui::ScriptedUi ui;
    EXPECT_EQ(Run(ui), "НЕ удалось загрузить обновление!\r\rПричина: обновление O0000007.ZIP на сервере не подписано, "
                       "архив не загружен.\rПодробности в журнале " + program_ + "PulvarReport.log.\n");
    EXPECT_EQ(Asked("main"), "");
    EXPECT_TRUE(ListFolder(data_ + "ARH/", "*").empty());
  }
  {
    SCOPED_TRACE("the server gives no size and sends more than was signed");
    const std::string served = JoinPath(g_root, "served-padding/BU_RECIV/OBN_AVT");
    RemoveFolderTree(served);
    MakeFolders(served);
    Publish("O0000008", served);
    const long long signedSize = *FileSize(JoinPath(served, "O0000008.ZIP"));
    Settings(g_padding->port());
    gui::ScriptedUi ui;
    EXPECT_EQ(Run(ui), transfer + "\n");
    const std::string log = ReadFile(program_ + "PulvarReport.log").value_or("");
    const long long taken = bytesTaken(log);
    EXPECT_GE(taken, 0) << log;
    EXPECT_LE(taken, signedSize) << log;
    EXPECT_TRUE(ListFolder(data_ + "ARH/", "*").empty());
  }
  EXPECT_TRUE(NotStarted());
  EXPECT_EQ(ended_, 0);
}

TEST_F(UpdateFlow, ResultCodeIsTheWholeNumberOfTheLastKey) {
  struct Case {
    std::string log;
    int code;
  } cases[] = {{"ExitCode=0\r\n", 0},           {"ExitCode: 2\r\n", 2},  {"ExitCode=10\r\n", 10},
               {"ExitCode=0\r\nExitCode=4", 4}, {"ExitCode=", -1},       {"ExitCode=x", -1},
               {"no key", -1}};
  for (const Case& c : cases) {
    WriteFileSafe(program_ + "PulvarReport.log", c.log);
    EXPECT_EQ(update::ReadKodResultPulvar(), c.code) << c.log;
  }
  EraseFile(program_ + "PulvarReport.log");
  EXPECT_EQ(update::ReadKodResultPulvar(), -1);
}

TEST_F(UpdateFlow, ContextChecksAndMissingPrograms) {
  gui::ScriptedUi ui;
  ctx_.MARDB.clear();
  ctx_.nKvart = 0;
  EXPECT_EQ(Run(ui), "Не выбрано подразделение!\n");
  ctx_.P_PRM_USER = 1;
  gui::ScriptedUi ui2;
  EXPECT_EQ(Run(ui2), "Не выбран период отчета. Обновление невозможна\n");
  ctx_.nKvart = 4;
  EraseFile(program_ + "Sevlan");
  EraseFile(data_ + "PARAMOB.dbf");
  gui::ScriptedUi ui3;
  std::string said = Run(ui3);
  EXPECT_NE(said.find("Нет файла статистики обновлений: \r"), std::string::npos) << said;
  EXPECT_NE(said.find("Отсутствует программа установки обновлений Sevlan.exe!"), std::string::npos) << said;
  // Without the download program nothing is asked of the server; it is named first.
  EraseFile(program_ + "Pulvar");
  gui::ScriptedUi ui4;
  said = Run(ui4);
  EXPECT_NE(said.find("Отсутствует программа загрузки обновлений Pulvar.exe! Установить обновление не возможно.\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("Sevlan.exe"), std::string::npos) << said;
}

// A server that takes the connection and never answers: the wait is stopped, Pulvar ends by
// itself (its log says why), no set or part is left in the download folder (a user's own files
// there stay) and nothing is installed.
TEST_F(UpdateFlow, AStoppedDownloadLeavesNothingAndInstallsNothing) {
  SilentServer silent;
  ASSERT_GT(silent.port, 0);
  Settings(std::to_string(silent.port));
  // An earlier run's leftovers: the download writes only at the top of its folder.
  ASSERT_TRUE(MakeFolders(data_ + "ARH/old/deep/"));
  ASSERT_TRUE(MakeFolders(data_ + "ARH/saved/"));
  const std::string fetched = "ARH/" + MarkedName(kSafeWriteKind, "O0000009.ZIP");  // a killed run's, unheld
  ASSERT_TRUE(WriteFileSafe(data_ + fetched, "stale"));
  // An earlier download's set: its manifest reads as one.
  const auto manifestOf = [](const char* archive) {
    update::Manifest m;
    m.archive = archive;
    m.version = update::UpdateArchiveNumber(archive, true);
    m.size = 5;
    m.sha256 = std::string(64, '0');
    return update::FormatManifest(m);
  };
  ASSERT_TRUE(WriteFileSafe(data_ + "ARH/o0000009.manifest", manifestOf("O0000009.ZIP")));
  ASSERT_TRUE(WriteFileSafe(data_ + "ARH/O0000008.ZIP", "stale"));
  ASSERT_TRUE(WriteFileSafe(data_ + "ARH/O0000008.manifest", manifestOf("O0000008.ZIP")));
  ASSERT_TRUE(WriteFileSafe(data_ + "ARH/O0000008.sig", std::string(128, 'a')));
  // A user's own files there, under near names, and the download's names in the user's folders
  // below it: they stay as they are.
  const std::vector<std::string> mine = {"ARH/O0000009.ZIP.backup", "ARH/O0000009 - копия.ZIP", "ARH/notes.txt",
                                         "ARH/old/O0000009.zip.orig", "ARH/Oбновление.zip", "ARH/O2024.zip",
                                         "ARH/O00000091.ZIP", "ARH/saved/O0000001.ZIP", "ARH/old/deep/O0000009.ZIP",
                                         "ARH/saved/O2024.zip", "ARH/O0000001.ZIP", "ARH/O0000009.ZIP.part",
                                         "ARH/O0000007.manifest", "ARH/O0000007.sig", "ARH/O0000006.sig"};
  for (const std::string& m : mine) ASSERT_TRUE(WriteFileSafe(data_ + m, "the user's own " + m));
  SetStopRequestForTests([this] { return FileExists(program_ + "PulvarReport.log"); });
  gui::ScriptedUi ui;
  const std::string said = Run(ui);
  SetStopRequestForTests({});
  EXPECT_EQ(said, "Загрузка обновления прервана.\r\rОбновление не установлено.\n");
  EXPECT_TRUE(FolderExists(data_ + "ARH"));
  for (const std::string& left : {fetched, std::string("ARH/o0000009.manifest"), std::string("ARH/O0000008.ZIP"),
                                  std::string("ARH/O0000008.manifest"), std::string("ARH/O0000008.sig")})
    EXPECT_FALSE(FileExists(data_ + left)) << left;
  for (const std::string& m : mine) EXPECT_EQ(ReadFile(data_ + m).value_or(""), "the user's own " + m) << m;
  const std::string log = ReadFile(program_ + "PulvarReport.log").value_or("");
  EXPECT_NE(log.find("Причина: передача прервана пользователем\r\nExitCode=4"), std::string::npos) << log;
  EXPECT_TRUE(NotStarted());
  EXPECT_EQ(ended_, 0);
}

// A user's copies of an earlier download's archive under its name in other letter cases share its
// manifest (names are looked up letter case aside): the download cannot tell which it wrote, so
// the copies stay (the archive with them), and the rest of the set goes.
TEST_F(UpdateFlow, AUsersCopyOfAnEarlierDownloadInAnotherLetterCaseStays) {
  SilentServer silent;
  ASSERT_GT(silent.port, 0);
  Settings(std::to_string(silent.port));
  update::Manifest m;
  m.archive = "O0000008.ZIP";
  m.version = 8;
  m.size = 5;
  m.sha256 = std::string(64, '0');
  ASSERT_TRUE(MakeFolders(data_ + "ARH/"));
  ASSERT_TRUE(WriteFileSafe(data_ + "ARH/O0000008.ZIP", "stale"));
  ASSERT_TRUE(WriteFileSafe(data_ + "ARH/O0000008.manifest", update::FormatManifest(m)));
  ASSERT_TRUE(WriteFileSafe(data_ + "ARH/O0000008.sig", std::string(128, 'a')));
  const std::vector<std::string> mine = {"ARH/o0000008.zip", "ARH/O0000008.zip"};
  // Under their exact names (the program's writes and reads find a name letter case aside).
  for (const std::string& f : mine) ASSERT_TRUE(std::ofstream(data_ + f, std::ios::binary) << "the user's own " << f);
  SetStopRequestForTests([this] { return FileExists(program_ + "PulvarReport.log"); });
  gui::ScriptedUi ui;
  const std::string said = Run(ui);
  SetStopRequestForTests({});
  EXPECT_EQ(said, "Загрузка обновления прервана.\r\rОбновление не установлено.\n");
  for (const std::string& f : mine) {
    std::ifstream in(data_ + f, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own " + f) << f;
  }
  EXPECT_FALSE(FileExists(data_ + "ARH/O0000008.sig"));
  EXPECT_TRUE(NotStarted());
}

// A server that gives no size, and a disk with little room: every bound is weighed against the
// free space before a byte is written, an unsigned archive is never asked for, and the box
// names the cause.
TEST_F(UpdateFlow, ANoSizeServerAndASmallDiskWriteNothingPastTheFreeSpace) {
  const std::string served = JoinPath(g_root, "served-nosize/BU_RECIV/OBN_AVT");
  const std::string noSpace = "НЕ удалось загрузить обновление!\r\rОшибка при попытке передачи файла с сервера.\r\r"
                              "Причина: недостаточно места на диске в папке " + data_ + "ARH/: свободно ";
  struct Case {
    const char* what;
    long long room;  // free beyond what every download leaves free
    std::function<void()> publish;
    std::string says;  // the box begins so (a handed-over update: the handover box alone)
    bool archiveAsked;
  };
  const std::vector<Case> cases = {
      {"signed, larger than the room", 256 << 10, [&] { Publish("O0000011", served, 1 << 20); }, noSpace, false},
      {"the manifest alone fills the disk", 100, [&] { Publish("O0000011", served); }, noSpace, false},
      {"unsigned",
       256 << 10,
       [&] {
         const std::string zip = JoinPath(served, "O0000011.ZIP");
         ASSERT_TRUE(WriteFileSafe(zip, ""));
         std::filesystem::resize_file(zip, 300LL << 20);  // sparse
       },
       "НЕ удалось загрузить обновление!\r\rПричина: обновление O0000011.ZIP на сервере не подписано, архив не загружен.",
       false},
      {"signed, fits", 256 << 10, [&] { Publish("O0000011", served); }, Handover("O0000011.ZIP"), true},
  };
  Settings(g_noSize->port());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RemoveFolderTree(served);
    MakeFolders(served);
    k.publish();
    EraseFile(program_ + "sevlan-started");
    Asked("nosize");
    setenv("TAMREL_FREE_BYTES", std::to_string(transfer::kDownloadReserveBytes + k.room).c_str(), 1);
    gui::ScriptedUi ui;
    const std::string said = Run(ui);
    unsetenv("TAMREL_FREE_BYTES");
    EXPECT_EQ(said.rfind(k.says, 0), 0u) << said;
    if (k.archiveAsked) { EXPECT_EQ(said, k.says); }
    EXPECT_EQ(Asked("nosize").find("O0000011.ZIP") != std::string::npos, k.archiveAsked);
    EXPECT_TRUE(k.archiveAsked ? Started() : NotStarted());
    // What reached the disk, by Pulvar's count: never more than the room.
    const std::string log = ReadFile(program_ + "PulvarReport.log").value_or("");
    long long written = 0;
    const std::regex counted("(Получен файл \\S+ \\(|получено )([0-9]+) байт");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), counted); it != std::sregex_iterator(); ++it)
      written += std::stoll((*it)[2].str());
    EXPECT_LE(written, k.room) << log;
    if (!k.archiveAsked) { EXPECT_TRUE(ListFolder(data_ + "ARH/", "*").empty()); }
  }
}

// A link at the download folder, or in it, is removed as a link when the folder is emptied:
// what it points to (an institution's forms) stays as it was, and the update goes on.
TEST_F(UpdateFlow, ALinkAtTheDownloadFolderIsRemovedNeverFollowed) {
  const std::string d1 = data_ + "DBF/D1/";
  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  const std::vector<Case> cases = {
      {"the folder a link into DBF/D1", [&] { std::filesystem::create_symlink(d1, data_ + "ARH"); }},
      {"a folder in it a link into DBF/D1",
       [&] {
         MakeFolders(data_ + "ARH/old");
         std::filesystem::create_symlink(d1, data_ + "ARH/old/D1");
       }},
      {"the part of the archive a link to a form",
       [&] {
         MakeFolders(data_ + "ARH");
         std::filesystem::create_symlink(d1 + "F110263.DBF", data_ + "ARH/O0000002.ZIP.part");
       }},
  };
  Publish("O0000002", g_server->updates());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RemoveFolderTree(data_ + "ARH");
    MakeFolders(d1 + "sub");
    ASSERT_TRUE(WriteFileSafe(d1 + "F110263.DBF", "institution 1's form"));
    ASSERT_TRUE(WriteFileSafe(d1 + "sub/kept.txt", "kept"));
    EraseFile(program_ + "sevlan-started");
    k.plant();
    gui::ScriptedUi ui;
    EXPECT_EQ(Run(ui), Handover("O0000002.ZIP"));
    EXPECT_TRUE(Started());
    EXPECT_EQ(ReadFile(d1 + "F110263.DBF"), "institution 1's form");
    EXPECT_EQ(ReadFile(d1 + "sub/kept.txt"), "kept");
    EXPECT_EQ(ListFolder(d1, "*", ListKind::Both), (std::vector<std::string>{"F110263.DBF", "sub"}));
    EXPECT_EQ(KindAt(WithoutSeparator(data_ + "ARH")), EntryKind::Folder);
    EXPECT_EQ(KindAt(data_ + "ARH/O0000002.ZIP"), EntryKind::File);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  tamrel::testing::InstallCaseGuards();
  return RUN_ALL_TESTS();
}
