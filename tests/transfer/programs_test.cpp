// Halvit, Morvit and Pulvar against FTPS servers of the test's own on 127.0.0.1.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>

#include "platform/os/archive.h"
#include "platform/os/file.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "support/silent_server.h"
#include "support/transfer_conf.h"
#include "platform/os/hang_guard.h"

namespace {

using namespace tamrel::os;
using tamrel::SilentServer;

std::string g_root;      // everything of the suite lives here
std::string g_password;  // the server login's password: must never show
// Both are self-signed for the same address. g_ca is what the servers present and what the
// programs are normally told to accept; g_wrongCa differs in its key, so a run configured with it
// must fail on the certificate and not on the host name.
std::string g_ca, g_wrongCa;

// Maps paths below the folder, hidden entries too, to the SHA-256 of their bytes, so that two
// snapshots compare by content and not by time. A folder has the word "dir" in place of a hash,
// and so does a file that cannot be opened.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  QDirIterator it(QString::fromStdString(folder), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QString path = it.next();
    QFile f(path);
    std::string hash = "dir";
    if (it.fileInfo().isFile() && f.open(QIODevice::ReadOnly))
      hash = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
    out[path.toStdString()] = hash;
  }
  return out;
}

// Runs in g_root, so relative names in the command, such as key.pem, land there. True only for a
// normal end with code 0 within the guard time.
bool Shell(const std::string& command) {
  QProcess p;
  p.setWorkingDirectory(QString::fromStdString(g_root));
  p.start("sh", {"-c", QString::fromStdString(command)});
  return p.waitForFinished(HangGuardMs()) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// One FTPS server process; stopped when destroyed.
class Server {
 public:
  Server(const std::string& name, const QStringList& extra) {
    root_ = JoinPath(g_root, "served-" + name);
    MakeFolders(JoinPath(root_, "BU_RECIV"));
    std::string portFile = JoinPath(g_root, "port-" + name);
    // The server is asked for port 0 and writes the port it really got to the port file, so
    // several servers can run side by side without agreed numbers.
    QStringList args = {QString(DEMO_SERVER), "--port", "0", "--port-file", QString::fromStdString(portFile),
                        "--root", QString::fromStdString(root_), "--cert", QString::fromStdString(g_ca),
                        "--key", QString::fromStdString(JoinPath(g_root, "key.pem")),
                        "--netrc", QString::fromStdString(JoinPath(g_root, "server-netrc")),
                        "--auth-failed-delay", "0.1"};
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start("/usr/bin/python3", args + extra);
    // start() does not wait for the server to be ready, so the port file is awaited before it is
    // read. Without a readable file port_ is 0, which the suite's set-up checks for.
    WaitUntil([&] { return FileExists(portFile); });
    auto text = ReadFile(portFile);
    port_ = text ? std::stoi(*text) : 0;
  }
  ~Server() { Stop(); }
  // Does nothing when the process is no longer running, so the destructor may follow an earlier
  // Stop. The server is asked to end first and killed only when it does not do so in time.
  void Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(AskedToEndMs())) {
      process_.kill();
      process_.waitForFinished(HangGuardMs());
    }
  }
  std::string port() const { return std::to_string(port_); }
  std::string folder() const { return JoinPath(root_, "BU_RECIV"); }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
  int port_ = 0;
  QProcess process_;
};

// Shared by all cases of the suite: an archive one case leaves on a server is seen by the next, so
// cases erase what they left there.
std::unique_ptr<Server> g_server, g_readOnly, g_truncating;

struct RunResult {
  int code = -1;
  std::string output;
  std::string log;
};

class Programs : public ::testing::Test {
 public:
  // The order counts: the certificates and the netrc must exist before the servers start, because
  // their paths are on the servers' command lines. An ASSERT that fails here leaves the later
  // servers unmade.
  static void SetUpTestSuite() {
    g_root = tamrel::testing::TempFolder("transfer-e2e");
    std::random_device rd;
    // Drawn anew for each run of the suite, so a match in an output or a log can only be this
    // run's login leaking.
    g_password = "pw-" + std::to_string(rd()) + "-" + std::to_string(rd());
    ASSERT_TRUE(Shell(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout key.pem -out cert.pem "
        "-days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout wrong-key.pem "
        "-out wrong.pem -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null"));
    g_ca = JoinPath(g_root, "cert.pem");
    g_wrongCa = JoinPath(g_root, "wrong.pem");
    std::string netrc = "machine 127.0.0.1\n  login inst\n  password " + g_password + "\n";
    ASSERT_TRUE(WriteFileSafe(JoinPath(g_root, "server-netrc"), netrc));
    QFile::setPermissions(QString::fromStdString(JoinPath(g_root, "server-netrc")), QFile::ReadOwner | QFile::WriteOwner);
    // These names carry path parts that would lead out of the import folder; the download case
    // looks for each of them in Morvit's log.
    g_server = std::make_unique<Server>("main", QStringList{"--extra-name", "../A1111111.zip", "--extra-name",
                                                            "/A2222222.zip", "--extra-name", "../x"});
    g_readOnly = std::make_unique<Server>("readonly", QStringList{"--read-only"});
    g_truncating = std::make_unique<Server>("truncating", QStringList{"--truncate-downloads", "100"});
    ASSERT_NE(g_server->port(), "0");
    ASSERT_NE(g_readOnly->port(), "0");
    ASSERT_NE(g_truncating->port(), "0");
  }
  static void TearDownTestSuite() {
    // The servers are stopped before the folder they serve from is removed.
    g_server.reset();
    g_readOnly.reset();
    g_truncating.reset();
    RemoveFolderTree(g_root);
  }

 protected:
  void SetUp() override {
    // Each case works in a folder named after itself, so cases share g_root without meeting each
    // other's files.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = JoinPath(g_root, name);
    program_ = JoinPath(dir_, "program");
    config_ = JoinPath(dir_, "config");
    ASSERT_TRUE(MakeFolders(program_));
    ASSERT_TRUE(MakeFolders(config_));
    // Every case starts with the right certificate and login; one that needs others writes over
    // them with WriteConfig.
    WriteConfig(g_ca, "machine 127.0.0.1 login inst password " + g_password + "\n");
  }

  // May be called again within a case to change what the next run finds. The netrc is narrowed to
  // its owner each time, since the programs refuse one that others may read.
  void WriteConfig(const std::string& ca, const std::string& netrc) {
    ASSERT_TRUE(WriteFileSafe(JoinPath(config_, "transfer.conf"), tamrel::testing::TransferConfText(ca)));
    std::string path = JoinPath(config_, "netrc");
    ASSERT_TRUE(WriteFileSafe(path, netrc));
    QFile::setPermissions(QString::fromStdString(path), QFile::ReadOwner | QFile::WriteOwner);
  }

  // Runs a program from the program folder and checks that nothing secret shows.
  RunResult Start(const char* program, const std::string& logName, const std::vector<std::string>& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the program at the case's own transfer.conf and netrc.
    env.insert("TAMREL_CONFIG_DIR", QString::fromStdString(config_));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(program_));
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList list;
    for (const std::string& a : args) {
      // Arguments can be read in the system's process list, so the password must not be among
      // them.
      EXPECT_EQ(a.find(g_password), std::string::npos);
      list << QString::fromStdString(a);
    }
    p.start(program, list);
    EXPECT_TRUE(p.waitForFinished(HangGuardMs()));
    RunResult r;
    // A crash becomes -1, a code that no case expects.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = p.readAll().toStdString();
    // A missing log reads as empty and so fails the check of its last line below.
    r.log = ReadFile(JoinPath(program_, logName)).value_or("");
    EXPECT_EQ(r.output.find(g_password), std::string::npos) << r.output;
    EXPECT_EQ(r.log.find(g_password), std::string::npos) << r.log;
    // The log ends with this run's code, and holds no other.
    std::string last = "ExitCode=" + std::to_string(r.code) + "\r\n";
    // For code 0 the last 12 characters must be "ExitCode=0" with CR and LF. A log shorter than
    // that is compared whole: the subtraction would wrap around and substr would throw.
    EXPECT_EQ(r.log.size() >= last.size() ? r.log.substr(r.log.size() - last.size()) : r.log, last) << r.log;
    // The first and the last place found are the same only when the word stands there once, or not
    // at all, which the check above rules out.
    EXPECT_EQ(r.log.find("ExitCode"), r.log.rfind("ExitCode")) << r.log;
    return r;
  }
  RunResult Halvit(const std::string& name, const std::string& folder, const std::string& port,
             const std::string& serverFolder = "BU_RECIV") {
    return Start(HALVIT, "FTPReportSender.log", {name, folder, serverFolder, "127.0.0.1", port});
  }
  RunResult Morvit(const std::string& import, const std::string& port) {
    return Start(MORVIT, "FTPReportReceiver.log", {import, "BU_RECIV", "127.0.0.1", port});
  }
  RunResult Pulvar(const std::string& target, const std::string& port, const std::string& folder = "BU_RECIV/OBN_AVT/") {
    // The number ends in two spaces and the name holds quotation marks and Cyrillic letters, so
    // awkward arguments are passed on every full run of Pulvar; one case looks for the number in
    // the log.
    return Start(PULVAR, "PulvarReport.log", {target, folder, "127.0.0.1", port, "7701234567  ", "ГБУ \"Тест\" №1"});
  }
  std::string PutLocal(const std::string& rel, size_t size) {
    std::string bytes;
    // Seeded with the size, so a size gives the same bytes on every run, and a failure can be
    // repeated. Another size gives other content, which lets a case tell a new upload from the old
    // one.
    std::mt19937 gen(static_cast<unsigned>(size));
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(gen());
    std::string path = JoinPath(dir_, rel);
    MakeFolders(FolderOf(path));
    EXPECT_TRUE(WriteFileSafe(path, bytes));
    return path;
  }
  // A zip of that name in the folder with its manifest and signature beside it.
  void Sign(const std::string& folder, const std::string& name) {
    const std::string src = JoinPath(dir_, "src/" + StemOf(name));
    ASSERT_TRUE(MakeFolders(src));
    // The text holds the archive's name, so archives of different names differ in content. The
    // source folder lies under the case's own folder and never under the served one.
    ASSERT_TRUE(WriteFileSafe(JoinPath(src, "OB_LIST.txt"), "news of " + name));
    ASSERT_TRUE(Shell(std::string(SIGN_UPDATE) + " pack '" + UPDATE_SECRET_KEY + "' '" + src + "' '" +
                      JoinPath(folder, name) + "'"));
  }
  std::string dir_, program_, config_;
};

TEST_F(Programs, UploadThenDownloadGiveTheSameBytes) {
  std::string local = PutLocal("Отправка отчётов/A1012343.zip", 300000);
  // The folder is given with a closing separator here and without one in the second upload; both
  // forms must work.
  RunResult up = Halvit("A1012343.zip", JoinPath(dir_, "Отправка отчётов") + "/", g_server->port());
  EXPECT_EQ(up.code, 0) << up.log;
  std::string remote = JoinPath(g_server->folder(), "A1012343.zip");
  EXPECT_EQ(ReadFile(remote), ReadFile(local));
  // An upload under way uses the ".part" name, so after a success only the final name may remain.
  EXPECT_FALSE(FileExists(remote + ".part"));

  // Sent again over a ".part" a cut upload left: the copy on the server is replaced and
  // the stale part is gone.
  ASSERT_TRUE(WriteFileSafe(remote + ".part", "cut off"));
  // 1000 bytes now replace 300000, so an upload that wrote over the old file without shortening it
  // would fail the comparison.
  PutLocal("Отправка отчётов/A1012343.zip", 1000);
  EXPECT_EQ(Halvit("A1012343.zip", JoinPath(dir_, "Отправка отчётов"), g_server->port()).code, 0);
  EXPECT_EQ(ReadFile(remote), ReadFile(local));
  EXPECT_FALSE(FileExists(remote + ".part"));

  // Stands beside the archive to show that Morvit neither fetches nor erases a file of another
  // kind.
  ASSERT_TRUE(WriteFileSafe(JoinPath(g_server->folder(), "notes.txt"), "not an archive"));
  std::string import = JoinPath(dir_, "Приём архивов") + "/";
  // Taken after the uploads and right before the download, so any difference found later is the
  // work of Morvit.
  auto outside = Snapshot(dir_);
  RunResult down = Morvit(import, g_server->port());
  EXPECT_EQ(down.code, 0) << down.log;
  EXPECT_EQ(ReadFile(JoinPath(import, "A1012343.zip")), ReadFile(local));
  EXPECT_FALSE(FileExists(remote)) << "a fetched archive is erased on the server";
  EXPECT_TRUE(FileExists(JoinPath(g_server->folder(), "notes.txt")));
  // The hostile names the server offered were refused and nothing landed beside the import folder.
  EXPECT_NE(down.log.find("\"../A1111111.zip\""), std::string::npos) << down.log;
  EXPECT_NE(down.log.find("\"/A2222222.zip\""), std::string::npos) << down.log;
  EXPECT_NE(down.log.find("\"../x\""), std::string::npos) << down.log;
  auto after = Snapshot(dir_);
  // The import and program folders are left out, because the archive and the log change there. A
  // path that is new gets an empty string from outside[path], which equals neither a hash nor
  // "dir", so an added file fails here just as a changed one does.
  for (auto& [path, hash] : after)
    if (path.rfind(WithoutSeparator(import), 0) != 0 && path.rfind(program_, 0) != 0) {
      EXPECT_EQ(outside[path], hash) << path;
    }
  // This is where "../A1111111.zip" would land if it were joined to the import folder.
  EXPECT_FALSE(FileExists(JoinPath(dir_, "A1111111.zip")));
  EXPECT_EQ(ListFolder(import, "*"), std::vector<std::string>{"A1012343.zip"});
}

TEST_F(Programs, ConnectionFailuresAreCodeTwo) {
  std::string local = PutLocal("send/A1012343.zip", 5000);
  std::string folder = JoinPath(dir_, "send");
  // Server down: a port where nothing listens any more.
  std::string downPort;
  {
    // The closing brace stops this server, after its port has been copied out.
    Server gone("gone", {});
    downPort = gone.port();
  }
  RunResult gone = Halvit("A1012343.zip", folder, downPort);
  EXPECT_EQ(gone.code, 2);
  EXPECT_NE(gone.log.find("Причина: нет соединения с сервером\r\n"), std::string::npos) << gone.log;
  EXPECT_EQ(Morvit(JoinPath(dir_, "in"), downPort).code, 2);
  EXPECT_EQ(Pulvar(JoinPath(dir_, "ARH"), downPort).code, 2);
  // A certificate that does not chain to the configured CA: nothing is sent.
  WriteConfig(g_wrongCa, "machine 127.0.0.1 login inst password " + g_password + "\n");
  RunResult r = Halvit("A1012343.zip", folder, g_server->port());
  EXPECT_EQ(r.code, 2) << r.log;
  EXPECT_NE(r.log.find("Причина: сертификат сервера не признан доверенным"), std::string::npos) << r.log;
  EXPECT_FALSE(FileExists(JoinPath(g_server->folder(), "A1012343.zip")));
  EXPECT_FALSE(FileExists(JoinPath(g_server->folder(), "A1012343.zip.part")));
  // Pulvar's codes tell a server that cannot be reached from one it cannot agree with: 2 above
  // with the server down, 3 here for the certificate and again below for the password. Halvit
  // gives 2 in all three.
  EXPECT_EQ(Pulvar(JoinPath(dir_, "ARH"), g_server->port()).code, 3);
  // Wrong password, no login for the host, a netrc others may read.
  WriteConfig(g_ca, "machine 127.0.0.1 login inst password wrong-" + g_password.substr(3) + "\n");
  r = Halvit("A1012343.zip", folder, g_server->port());
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.log.find("Причина: сервер не принял имя пользователя или пароль\r\n"), std::string::npos) << r.log;
  EXPECT_EQ(Pulvar(JoinPath(dir_, "ARH"), g_server->port()).code, 3);
  WriteConfig(g_ca, "machine 10.0.0.1 login inst password " + g_password + "\n");
  EXPECT_EQ(Halvit("A1012343.zip", folder, g_server->port()).code, 2);
  WriteConfig(g_ca, "machine 127.0.0.1 login inst password " + g_password + "\n");
  // Must come after WriteConfig, which sets the file back to owner-only access. The file's content
  // is right, so only its permissions can cause the failure.
  QFile::setPermissions(QString::fromStdString(JoinPath(config_, "netrc")),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  r = Halvit("A1012343.zip", folder, g_server->port());
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.log.find("0600"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("Причина: файл учётных данных не годится: "), std::string::npos) << r.log;
  // Covers every attempt since the certificate was changed: none may have brought the archive to
  // the server.
  EXPECT_FALSE(FileExists(JoinPath(g_server->folder(), "A1012343.zip")));
  // A malformed address or port never reaches the network.
  EXPECT_EQ(Start(HALVIT, "FTPReportSender.log", {"A1012343.zip", folder, "BU_RECIV", "127.0.0.1;x", "21"}).code, 2);
  // 70000 is above 65535, the highest port there is.
  EXPECT_EQ(Halvit("A1012343.zip", folder, "70000").code, 2);
}

TEST_F(Programs, UploadFailuresAndAPlantedLog) {
  std::string folder = JoinPath(dir_, "send");
  PutLocal("send/A1012343.zip", 5000);
  // A stale success must never be read as this run's result.
  ASSERT_TRUE(WriteFileSafe(JoinPath(program_, "FTPReportSender.log"), "old run\r\nExitCode=0\r\n"));
  RunResult r = Halvit("A1012343.zip", folder, g_readOnly->port());
  EXPECT_EQ(r.code, 3) << r.log;
  // Start has already found a single ExitCode line; this shows that the old text is gone too, so a
  // log is begun anew and not added to.
  EXPECT_EQ(r.log.find("old run"), std::string::npos);
  // The server that refuses writes must be left with neither the archive nor a part of it.
  EXPECT_TRUE(ListFolder(JoinPath(g_readOnly->root(), "BU_RECIV"), "*").empty());
  // Code 1 is for the file to be sent: here it does not exist, and on the next line its name
  // carries a folder. That second path does lead to a real file, so it is the form of the name
  // that is refused.
  EXPECT_EQ(Halvit("A7777777.zip", folder, g_server->port()).code, 1);
  EXPECT_EQ(Halvit("../send/A1012343.zip", folder, g_server->port()).code, 1);
  // A server folder that leads out of the served root fails as the server's refusal, with code 3,
  // and not as a bad local file.
  EXPECT_EQ(Halvit("A1012343.zip", folder, g_server->port(), "../outside").code, 3);
  // Too few arguments give code 9 in all three programs, and Start checks that even then the log
  // ends with the code.
  EXPECT_EQ(Start(HALVIT, "FTPReportSender.log", {"A1012343.zip"}).code, 9);
  EXPECT_EQ(Start(MORVIT, "FTPReportReceiver.log", {}).code, 9);
  EXPECT_EQ(Start(PULVAR, "PulvarReport.log", {"x"}).code, 9);
}

TEST_F(Programs, PulvarFetchesTheNewestUpdateWithItsManifestAndSignature) {
  std::string served = JoinPath(g_server->root(), "BU_RECIV/OBN_AVT");
  ASSERT_TRUE(MakeFolders(served));
  // None of these may win over O0000100.ZIP, signed below: the first has a lower number, the
  // second six digits in place of seven, the third the number zero, and the last a higher number
  // behind a small letter.
  for (const char* name : {"O0000099.zip", "O000101.zip", "O0000000.zip", "o0000200.zip"})
    ASSERT_TRUE(WriteFileSafe(JoinPath(served, name), std::string("content of ") + name));
  // The newest is signed; its signature's name in other letters.
  Sign(served, "O0000100.ZIP");
  // Renamed by way of a third name, so the change of letter case also takes effect where a file
  // system ignores case.
  ASSERT_TRUE(RenameFile(JoinPath(served, "O0000100.sig"), JoinPath(served, "O0000100.SIG.new")));
  ASSERT_TRUE(RenameFile(JoinPath(served, "O0000100.SIG.new"), JoinPath(served, "O0000100.SIG")));
  std::string arh = JoinPath(dir_, "root/ARH") + "/";
  RunResult r = Pulvar(arh, g_server->port());
  EXPECT_EQ(r.code, 0) << r.log;
  // The files keep the letters they have on the server, though the signature's ending differs in
  // case from what was packed. Capitals sort before small letters, so the manifest comes last.
  EXPECT_EQ(ListFolder(arh, "*"), (std::vector<std::string>{"O0000100.SIG", "O0000100.ZIP", "O0000100.manifest"}));
  EXPECT_EQ(ReadFile(JoinPath(arh, "O0000100.ZIP")), ReadFile(JoinPath(served, "O0000100.ZIP")));
  EXPECT_NE(r.log.find("7701234567"), std::string::npos);
  EXPECT_TRUE(FileExists(JoinPath(served, "O0000100.ZIP"))) << "updates stay on the server";

  // Not on the server; the set broken midway is not left behind; a download folder that
  // cannot be written.
  EXPECT_EQ(Pulvar(JoinPath(dir_, "ARH2"), g_server->port(), "BU_RECIV/EMPTY_OR_MISSING").code, 1);
  const std::string truncated = JoinPath(g_truncating->root(), "BU_RECIV/OBN_AVT");
  ASSERT_TRUE(MakeFolders(truncated));
  Sign(truncated, "O0000005.zip");
  std::string broken = JoinPath(dir_, "ARH3");
  r = Pulvar(broken, g_truncating->port());
  // The archive, manifest and signature arrive together or not at all: a download cut short gives
  // code 4 and leaves the folder empty.
  EXPECT_EQ(r.code, 4) << r.log;
  EXPECT_TRUE(ListFolder(broken, "*").empty());
  // A plain file stands where the download folder should be, so the folder can be neither made nor
  // written to.
  ASSERT_TRUE(WriteFileSafe(JoinPath(dir_, "file-not-folder"), "x"));
  EXPECT_EQ(Pulvar(JoinPath(dir_, "file-not-folder"), g_server->port()).code, 4);
}

// A link at "<name>.part" (an older version's partial download, or planted) is none of the
// download's: it stays as it is, the file it points to outside the folder too, and the download
// lands as a plain file with nothing of its own left beside it.
TEST_F(Programs, APartLeftAsALinkIsNeverWrittenThrough) {
  const std::string outside = JoinPath(dir_, "outside.txt");
  // publish puts the files on the server, name is the file whose ".part" is a link beforehand, and
  // run starts the program that fetches it into folder.
  struct Case {
    const char* what;
    std::function<void()> publish;
    std::string folder, name;
    std::function<RunResult()> run;
  };
  const std::string import = JoinPath(dir_, "IMPORT") + "/", arh = JoinPath(dir_, "ARH") + "/";
  const std::string served = JoinPath(g_server->root(), "BU_RECIV/OBN_AVT");
  // The two Pulvar cases publish the same set and differ only in which of its files meets the
  // link. The functions hold references to the locals above, so they must be called within this
  // test.
  const std::vector<Case> cases = {
      {"Morvit's archive",
       [&] { ASSERT_TRUE(WriteFileSafe(JoinPath(g_server->folder(), "A1012343.zip"), std::string(3000, 'a'))); },
       import, "A1012343.zip", [&] { return Morvit(import, g_server->port()); }},
      {"Pulvar's archive", [&] { MakeFolders(served); Sign(served, "O0000003.ZIP"); }, arh, "O0000003.ZIP",
       [&] { return Pulvar(arh, g_server->port()); }},
      {"Pulvar's manifest", [&] { MakeFolders(served); Sign(served, "O0000003.ZIP"); }, arh, "O0000003.manifest",
       [&] { return Pulvar(arh, g_server->port()); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The server is shared: an O0000100.ZIP left there by another case would be newer than
    // O0000003.ZIP and be fetched in its place.
    RemoveFolderTree(served);
    // Written again each round, so that damage done in one round is not taken for damage in the
    // next.
    ASSERT_TRUE(WriteFileSafe(outside, "a file outside the folder"));
    k.publish();
    ASSERT_TRUE(MakeFolders(k.folder));
    const std::string part = JoinPath(k.folder, k.name + ".part");
    // The link must be there before the run, with a target that exists: a program opening the
    // ".part" for writing would then change outside.txt.
    std::filesystem::create_symlink(outside, part);
    const RunResult r = k.run();
    EXPECT_EQ(r.code, 0) << r.log;
    EXPECT_EQ(ReadFile(outside), "a file outside the folder");
    // Checks the link itself and not what it points to; the line after it checks that the download
    // did not become a link either.
    EXPECT_EQ(KindAt(part), EntryKind::Link);
    EXPECT_EQ(KindAt(JoinPath(k.folder, k.name)), EntryKind::File);
    // A name MarkOf recognises counts as a working file the program should have cleared away.
    for (const std::string& name : FolderEntryNames(k.folder)) EXPECT_FALSE(MarkOf(name)) << name << " left";
    RemoveFolderTree(k.folder);
  }
}

// Morvit never writes over what stands in the import folder: a user's file in other letters stays
// and the archive lands under its own name; a file of its very name keeps the archive on the
// server (erased there only when the file holds the same bytes); the log names each.
TEST_F(Programs, MorvitReplacesNothingInTheImportFolder) {
  const std::string import = JoinPath(dir_, "in") + "/";
  const std::string remote = JoinPath(g_server->folder(), "A1012343.zip");
  const std::string archive(4000, 'a');
  // there lists what stands in the import folder beforehand, by relative name and bytes. fetched
  // tells whether the archive must land, erasedOnServer whether the server's copy must go, and
  // says is text the log must hold.
  struct Case {
    const char* what;
    std::map<std::string, std::string> there;
    bool fetched, erasedOnServer;
    const char* says;
  };
  // Two rows expect the server's copy to be erased: in one the archive has just landed, in the
  // other the same bytes were there already. In the rows between, erasing would lose the only
  // copy. The name "A1012343.zip/kept.txt" makes a folder with the archive's name.
  const std::vector<Case> cases = {
      {"a user's file in other letters", {{"a1012343.zip", "the user's own"}}, true, true, "Получен архив A1012343.zip."},
      {"a file of the very name", {{"A1012343.zip", "the user's own"}}, false, false,
       "Архив оставлен на сервере: A1012343.zip — в папке импорта уже есть файл "},
      {"a folder of the very name", {{"A1012343.zip/kept.txt", "the user's own"}}, false, false,
       "Архив оставлен на сервере: A1012343.zip — в папке импорта уже есть файл "},
      {"the same archive fetched before", {{"A1012343.zip", archive}}, false, true,
       "Архив A1012343.zip уже есть в папке импорта с теми же байтами."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each round starts with no import folder, so the files of the row before cannot decide this
    // one.
    RemoveFolderTree(import);
    for (const auto& [name, bytes] : k.there) {
      ASSERT_TRUE(MakeFolders(FolderOf(JoinPath(import, name))));
      ASSERT_TRUE(WriteFileSafe(JoinPath(import, name), bytes));
    }
    ASSERT_TRUE(WriteFileSafe(remote, archive));
    const RunResult r = Morvit(import, g_server->port());
    EXPECT_EQ(r.code, 0) << r.log;
    EXPECT_NE(r.log.find(k.says), std::string::npos) << r.log;
    // Holds in every row, whether the archive was fetched or not: what stood there keeps its
    // bytes.
    for (const auto& [name, bytes] : k.there) EXPECT_EQ(ReadFile(JoinPath(import, name)), bytes) << name;
    if (k.fetched) { EXPECT_EQ(ReadFile(JoinPath(import, "A1012343.zip")), archive); }
    // A run that leaves the archive on the server still ends with code 0, so the file itself has
    // to be looked at.
    EXPECT_EQ(FileExists(remote), !k.erasedOnServer);
    for (const std::string& name : FolderEntryNames(import)) EXPECT_FALSE(MarkOf(name)) << name << " left";
  }
  // An archive still on the shared server would be fetched by the next case that runs Morvit.
  EraseFile(remote);
}

// Morvit takes a report archive only up to the size reception unpacks: one the server
// announces as larger is not fetched, and one a server sends past its size is stopped at the
// bound. Either stays on the server and nothing of it is left in the import folder.
TEST_F(Programs, MorvitStopsAnOversizedArchiveAtTheBound) {
  const std::string import = JoinPath(dir_, "in") + "/";
  const std::string cause = "Причина: файл на сервере больше допустимого размера\r\n";
  {
    SCOPED_TRACE("announced larger than the bound");
    const std::string zip = JoinPath(g_server->folder(), "A1012344.zip");
    ASSERT_TRUE(WriteFileSafe(zip, ""));
    // One byte over is the smallest size that must be refused. Growing the file writes no data, so
    // even a large bound costs hardly any disk space.
    std::filesystem::resize_file(zip, kMaxReportArchiveBytes + 1);  // sparse
    RunResult r = Morvit(import, g_server->port());
    EXPECT_EQ(r.code, 3) << r.log;
    EXPECT_NE(r.log.find("не загружен"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find(cause), std::string::npos) << r.log;
    EXPECT_TRUE(ListFolder(import, "*").empty());
    EXPECT_TRUE(FileExists(zip)) << "an archive not taken stays on the server";
    EraseFile(zip);
  }
  {
    SCOPED_TRACE("no size announced, more sent than the bound");
    // Sends 8388608 bytes more than the bound and announces no size, so the program cannot refuse
    // beforehand and must stop while data is coming in. A server of its own keeps these options
    // away from the other cases.
    Server padding("padding", {"--pad-downloads", QString::number(kMaxReportArchiveBytes + (8 << 20)), "--pad-only",
                               "*.zip", "--no-size"});
    ASSERT_NE(padding.port(), "0");
    const std::string zip = JoinPath(padding.folder(), "A1012345.zip");
    ASSERT_TRUE(WriteFileSafe(zip, std::string(5000, 'z')));
    RunResult r = Morvit(import, padding.port());
    EXPECT_EQ(r.code, 3) << r.log;
    const std::string mark = "передача остановлена, получено ";
    const std::size_t at = r.log.find(mark);
    ASSERT_NE(at, std::string::npos) << r.log;
    // stoll reads the number that follows the mark and ignores the text behind it. The count must
    // not pass the bound, so the check has to come before the excess is taken in, not after.
    EXPECT_LE(std::stoll(r.log.substr(at + mark.size())), kMaxReportArchiveBytes) << r.log;
    EXPECT_NE(r.log.find(cause), std::string::npos) << r.log;
    // What had arrived before the stop must be removed as well.
    EXPECT_TRUE(ListFolder(import, "*").empty());
    EXPECT_TRUE(FileExists(zip));
  }
}

// An archive the disk has no room for is not fetched: the log names the cause, nothing is
// left in the import folder and the archive stays on the server.
TEST_F(Programs, MorvitTakesNothingTheDiskHasNoRoomFor) {
  const std::string import = JoinPath(dir_, "in") + "/";
  const std::string zip = JoinPath(g_server->folder(), "A1012346.zip");
  ASSERT_TRUE(WriteFileSafe(zip, std::string(300000, 'z')));
  // The program inherits this variable and takes it for the free space: 16778216 bytes, shown as
  // 16,0 МБ. The archive's 300000 bytes alone would fit; the 16,3 МБ in the message matches them
  // plus another 16 MiB (17077216 bytes), so room has to remain beyond the file itself.
  setenv("TAMREL_FREE_BYTES", std::to_string((16LL << 20) + 1000).c_str(), 1);
  const RunResult r = Morvit(import, g_server->port());
  // Removed right after the run, so that no later program started from here sees the made-up
  // figure.
  unsetenv("TAMREL_FREE_BYTES");
  EXPECT_EQ(r.code, 3) << r.log;
  EXPECT_NE(r.log.find("Причина: недостаточно места на диске в папке " + import + ": свободно 16,0 МБ, нужно 16,3 МБ\r\n"),
            std::string::npos)
      << r.log;
  EXPECT_TRUE(ListFolder(import, "*").empty());
  EXPECT_TRUE(FileExists(zip));
  EraseFile(zip);
}

// Asked to end (SIGTERM) while the server keeps silent, each program ends by itself: its
// log gives its code and the cause, and it leaves no part of a file behind.
TEST_F(Programs, AskedToEndTheyEndCleanly) {
  SilentServer silent;
  ASSERT_GT(silent.port, 0);
  const std::string port = std::to_string(silent.port);
  // Halvit needs an archive to send; a missing one ends it with code 1 instead of the code
  // expected here.
  PutLocal("send/A1012343.zip", 5000);
  const std::string import = JoinPath(dir_, "in") + "/", arh = JoinPath(dir_, "ARH") + "/";
  struct Case {
    const char* program;
    const char* log;
    QStringList args;
    int code;
  };
  // Pulvar gets only the first four of its arguments, which is enough for it to connect.
  const std::vector<Case> cases = {
      {HALVIT, "FTPReportSender.log", {"A1012343.zip", QString::fromStdString(JoinPath(dir_, "send")), "BU_RECIV", "127.0.0.1", QString::fromStdString(port)}, 3},
      {MORVIT, "FTPReportReceiver.log", {QString::fromStdString(import), "BU_RECIV", "127.0.0.1", QString::fromStdString(port)}, 3},
      {PULVAR, "PulvarReport.log", {QString::fromStdString(arh), "BU_RECIV/OBN_AVT/", "127.0.0.1", QString::fromStdString(port)}, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.program);
    const std::string log = JoinPath(program_, k.log);
    // Start is of no use here, as it waits for the program to end, while this case has to act in
    // the middle of the run.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAMREL_CONFIG_DIR", QString::fromStdString(config_));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(program_));
    p.start(k.program, k.args);
    ASSERT_TRUE(p.waitForStarted(HangGuardMs()));
    // Once its connection has come, the program waits for the server's greeting.
    ASSERT_TRUE(silent.AcceptOne(HangGuardMs()));
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(HangGuardMs()));
    // A program that did not handle SIGTERM would be ended by the signal, which Qt reports as
    // CrashExit. NormalExit shows that it finished by its own code.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), k.code);
    const std::string text = ReadFile(log).value_or("");
    // The cause must stand directly before the line with the code, as one piece of text, so
    // nothing else may be logged between them.
    EXPECT_NE(text.find("Причина: передача прервана пользователем\r\nExitCode=" + std::to_string(k.code)),
              std::string::npos)
        << text;
  }
  // Checked once after all three programs, which are run one after another: neither Morvit nor
  // Pulvar may have left anything in its folder.
  EXPECT_TRUE(ListFolder(import, "*").empty());
  EXPECT_TRUE(ListFolder(arh, "*").empty());
}

}  // namespace
