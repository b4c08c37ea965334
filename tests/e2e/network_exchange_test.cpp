// Report archives over the network through tools/runaction on a fresh demo root, with the
// real Halvit and Morvit and an FTPS server of the test's own on 127.0.0.1: an institution
// sends its checked forms, the consolidating body fetches and loads them, a stopped server
// is a failure whatever an old log says, and hostile or misdirected archives change nothing.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "exchange_root_fixture.h"
#include "platform/os/archive.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"
#include "runaction_run.h"
#include "platform/os/hang_guard.h"
#include "support/transfer_conf.h"

namespace tamrel {
namespace {

// The certificate, key and logins of the suite, made once.
struct Tls {
  std::string folder, password;
};
Tls& SuiteTls() {
  static Tls tls;
  return tls;
}

// One FTPS server over a folder; stopped when destroyed.
class FtpsServer {
 public:
  explicit FtpsServer(const std::string& root) : root_(root) {
    const Tls& tls = SuiteTls();
    os::MakeFolders(os::JoinPath(root_, "BU_RECIV"));
    const std::string portFile = root_ + ".port";
    os::EraseFile(portFile);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start("/usr/bin/python3",
                   {TAMREL_DEMO_SERVER, "--port", "0", "--port-file", QString::fromStdString(portFile), "--root",
                    QString::fromStdString(root_), "--cert", QString::fromStdString(tls.folder + "/cert.pem"), "--key",
                    QString::fromStdString(tls.folder + "/key.pem"), "--netrc",
                    QString::fromStdString(tls.folder + "/server-netrc"), "--auth-failed-delay", "0.1"});
    os::WaitUntil([&] { return os::FileExists(portFile); });
    port_ = os::ReadFile(portFile).value_or("0");
    while (!port_.empty() && (port_.back() == '\n' || port_.back() == '\r')) port_.pop_back();
  }
  ~FtpsServer() {
    process_.terminate();
    if (!process_.waitForFinished(os::AskedToEndMs())) {
      process_.kill();
      process_.waitForFinished(os::HangGuardMs());
    }
  }
  const std::string& port() const { return port_; }
  std::string folder() const { return os::JoinPath(root_, "BU_RECIV") + "/"; }

 private:
  std::string root_, port_ = "0";
  QProcess process_;
};

std::string Sha(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

class NetworkOnDemo : public ExchangeRootTest {
 protected:
  static void SetUpTestSuite() {
    Tls& tls = SuiteTls();
    tls.folder = tamrel::testing::TempFolder("tamrel-net-tls");
    std::random_device rd;
    tls.password = "pw-" + std::to_string(rd()) + std::to_string(rd());
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(tls.folder));
    p.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                        "key.pem", "-out", "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                        "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(p.waitForFinished(os::HangGuardMs()) && p.exitCode() == 0);
    const std::string netrc = "machine 127.0.0.1\n  login inst\n  password " + tls.password + "\n";
    for (const char* name : {"server-netrc", "netrc"}) {
      ASSERT_TRUE(os::WriteFileSafe(tls.folder + "/" + name, netrc));
      QFile::setPermissions(QString::fromStdString(tls.folder + "/" + name), QFile::ReadOwner | QFile::WriteOwner);
    }
    ASSERT_TRUE(os::WriteFileSafe(tls.folder + "/transfer.conf",
                                  tamrel::testing::TransferConfText(tls.folder + "/cert.pem")));
    // The transfer programs find the login and the certificate here.
    qputenv("TAMREL_CONFIG_DIR", QByteArray::fromStdString(tls.folder));
  }
  static void TearDownTestSuite() {
    qunsetenv("TAMREL_CONFIG_DIR");
    os::RemoveFolderTree(SuiteTls().folder);
  }
  testing::RunOutcome Run(const std::vector<std::string>& tail) const {
    std::vector<std::string> args = {"--puti", program_, "--year", "2026", "--period", "3"};
    args.insert(args.end(), tail.begin(), tail.end());
    return testing::RunTool(args);
  }
  std::string City(long kod) const {
    table::Workspace ws;
    table::OpenOptions ro;
    ro.readOnly = true;
    table::WorkArea& t = ws.Use(os::ResolveOrSame(root_ + "/SCHOOL26.dbf"), ro);
    t.GoTo(kod);
    return AllTrim(t.Get("CITY").str());
  }
  // Hashes of every file under the folder (tables only when asked).
  std::map<std::string, std::string> Hashes(const std::string& folder, bool tablesOnly = false) const {
    std::map<std::string, std::string> out;
    for (const auto& [path, bytes] : testing::FileSnapshot(folder))
      if (!tablesOnly || Upper(os::ExtensionOf(path)) == "DBF") out[path] = Sha(bytes);
    return out;
  }
  // The files of a zip by the system's 7-Zip, "name" per entry.
  static std::vector<std::string> SevenZipList(const std::string& zip) {
    QProcess p;
    p.start("7zz", {"l", "-ba", "-slt", QString::fromStdString(zip)});
    EXPECT_TRUE(p.waitForFinished(os::HangGuardMs()));
    std::vector<std::string> names;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
      if (line.startsWith("Path = ")) names.push_back(line.mid(7).trimmed().toStdString());
    return names;
  }
  static bool Python(const std::string& script, const std::vector<std::string>& args) {
    QProcess p;
    QStringList list = {"-c", QString::fromStdString(script)};
    for (const auto& a : args) list << QString::fromStdString(a);
    p.start("/usr/bin/python3", list);
    return p.waitForFinished(os::HangGuardMs()) && p.exitCode() == 0;
  }
};

TEST_F(NetworkOnDemo, AnInstitutionSendsAndTheBodyLoadsItsForms) {
  auto server = std::make_unique<FtpsServer>(base_ + "/served");
  ASSERT_NE(server->port(), "0");
  Setting("PRM_PORT", Value(server->port()));
  const std::string sent = server->folder() + "A1012343.zip";

  // Three forms of the fresh root were never opened: the archive is refused.
  testing::RunOutcome o = Run({"--org", "1", "Proverk2", "--", "ArhData"});
  EXPECT_NE(o.out.find("Не удалось отправить отчеты по интернету! Открыты не все отчеты!"), std::string::npos) << o.out;
  EXPECT_FALSE(os::FileExists(sent));

  // The full check makes them first; then the archive goes.
  o = Run({"--org", "1", "Proverk2", "2299", ".T.", "--", "ArhData"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(o.has("message: МБОУ СОШ № 1 Отчеты отправлены: " + root_ + "/EXPORT/DONE/A1012343.zip")) << o.out;
  ASSERT_TRUE(os::FileExists(sent));
  EXPECT_TRUE(os::FileExists(root_ + "/EXPORT/DONE/A1012343.zip"));
  EXPECT_FALSE(os::FileExists(root_ + "/EXPORT/A1012343.zip"));
  EXPECT_FALSE(os::FolderExists(root_ + "/EXPORT/A1012343"));
  std::vector<std::string> want = {"A1012343"};
  for (const std::string& f : CatalogueFiles()) want.push_back("A1012343/" + f);
  std::vector<std::string> listed = SevenZipList(sent);
  std::sort(want.begin(), want.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, want);
  std::map<std::string, QByteArray> archived;
  for (const std::string& f : CatalogueFiles()) archived[f] = testing::FileSnapshot(root_ + "/DBF/D1/")[os::ResolveOrSame(root_ + "/DBF/D1/" + f)];

  // At the body one form has changed since; "n" keeps every table as it is.
  ASSERT_TRUE(os::CopyFileSafe(os::ResolveOrSame(root_ + "/DBF/D2/F1263.DBF"), os::ResolveOrSame(root_ + "/DBF/D1/F1263.DBF")));
  const auto tables = Hashes(root_, true);
  o = Run({"--role", "1", "--answers", "n", "ReArh"});
  EXPECT_NE(o.out.find("Такие файлы уже имеются в базе:"), std::string::npos) << o.out;
  EXPECT_TRUE(o.has("message: Загрузка завершена. Загружено 0 подразделений.")) << o.out;
  EXPECT_EQ(Hashes(root_, true), tables);
  EXPECT_FALSE(os::FileExists(sent));  // fetched: it waits in the import folder
  EXPECT_TRUE(os::FileExists(root_ + "/IMPORT/A1012343.zip"));

  o = Run({"--role", "1", "--answers", "y", "ReArh"});
  EXPECT_NE(o.out.find("message: Архив загружен: МБОУ СОШ № 1 " + root_ + "/IMPORT/A1012343.zip Заменены формы ("),
            std::string::npos)
      << o.out;
  EXPECT_TRUE(o.has("message: Загрузка завершена. Загружено 1 подразделений.")) << o.out;
  for (const auto& [name, bytes] : archived)
    EXPECT_EQ(testing::FileSnapshot(root_ + "/DBF/D1/")[os::ResolveOrSame(root_ + "/DBF/D1/" + name)], bytes) << name;
  EXPECT_EQ(City(1).size(), 19u) << City(1);
  EXPECT_EQ(City(2), "");
  EXPECT_TRUE(os::FileExists(root_ + "/IMPORT/DONE/A1012343.zip"));
  EXPECT_FALSE(os::FileExists(root_ + "/IMPORT/A1012343.zip"));

  // The server stopped: a failure, whatever an old log of the upload says.
  server.reset();
  ASSERT_TRUE(os::WriteFileSafe(program_ + "/FTPReportSender.log", "Halvit\r\nExitCode=0\r\n"));
  o = Run({"--org", "1", "ArhData"});
  EXPECT_NE(o.out.find("НЕ удалось отправить отчеты по интернету! Ошибка при попытке соединения с сервером"),
            std::string::npos)
      << o.out;
  EXPECT_EQ(o.out.find("Отчеты отправлены"), std::string::npos) << o.out;
  EXPECT_TRUE(os::FileExists(root_ + "/EXPORT/A1012343.zip"));
}

// A user's "a1012343.zip" in the import folder and "A1012343.zip" in IMPORT/DONE/: the archive the
// institution sent lands under its own name, is loaded and only then erased on the server, and goes
// into DONE/ beside the user's file; both of the user's files stay byte for byte.
TEST_F(NetworkOnDemo, TheReceiveKeepsAUsersFilesUnderTheArchivesName) {
  auto server = std::make_unique<FtpsServer>(base_ + "/served");
  ASSERT_NE(server->port(), "0");
  Setting("PRM_PORT", Value(server->port()));
  const std::string mine = root_ + "/IMPORT/a1012343.zip", done = root_ + "/IMPORT/DONE/A1012343.zip";
  ASSERT_TRUE(os::MakeFolders(root_ + "/IMPORT/DONE"));
  ASSERT_TRUE(os::WriteFileSafe(mine, "x\n"));
  ASSERT_TRUE(os::WriteFileSafe(done, "the user's own list of archives\n"));
  testing::RunOutcome o = Run({"--org", "1", "Proverk2", "2299", ".T.", "--", "ArhData"});
  ASSERT_TRUE(os::FileExists(server->folder() + "A1012343.zip")) << o.out;
  const std::string sent = os::ReadFile(server->folder() + "A1012343.zip").value_or("");
  o = Run({"--role", "1", "--answers", "y", "ReArh"});
  EXPECT_NE(o.out.find("message: Загрузка завершена. Загружено 1 подразделений."), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("Нет архивов для загрузки"), std::string::npos) << o.out;
  EXPECT_EQ(os::ReadFile(mine), "x\n");
  EXPECT_EQ(os::ReadFile(done), "the user's own list of archives\n");
  EXPECT_EQ(os::ReadFile(root_ + "/IMPORT/DONE/A1012343 (2).zip"), sent);
  EXPECT_NE(o.out.find("Архив перенесен под именем «A1012343 (2).zip»"), std::string::npos) << o.out;
  EXPECT_FALSE(os::FileExists(server->folder() + "A1012343.zip"));
  EXPECT_EQ(City(1).size(), 19u) << City(1);
}

TEST_F(NetworkOnDemo, BadArchivesAreRefusedAndNothingChanges) {
  Setting("PRM_TOSERV2", Value(false));
  const std::string form = os::ResolveOrSame(root_ + "/DBF/D2/F1263.DBF");
  // name in the zip -> what it is: a file with the form's bytes, or a link.
  const std::string make =
      "import sys, zipfile\n"
      "out, form = sys.argv[1], open(sys.argv[2], 'rb').read()\n"
      "with zipfile.ZipFile(out, 'w') as z:\n"
      "    for entry in sys.argv[3:]:\n"
      "        kind, name = entry.split(':', 1)\n"
      "        if kind == 'as':\n"
      "            source, name = name.split('>', 1)\n"
      "            z.writestr(name, open(source, 'rb').read())\n"
      "        elif kind == 'link':\n"
      "            info = zipfile.ZipInfo(name)\n"
      "            info.external_attr = 0o120777 << 16\n"
      "            z.writestr(info, '/etc/passwd')\n"
      "        else:\n"
      "            z.writestr(name, form)\n";
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"parent folder", {"file:A1012343/F1263.DBF", "file:A1012343/../../F2263.DBF"}, "путь содержит \"..\""},
      {"absolute path", {"file:/tmp/A1012343/F1263.DBF"}, "абсолютный путь"},
      {"link", {"file:A1012343/F2263.DBF", "link:A1012343/F1263.DBF"}, "ссылка"},
      {"wrong inner folder", {"file:A9999999/F1263.DBF"}, "лежит вне папки A1012343"},
      {"not a catalogue form", {"file:A1012343/F1263.DBF", "file:A1012343/EVIL263.DBF"},
       "Файл EVIL263.DBF не является формой отчетов периода."},
      {"another period", {"file:A1012343/F1253.DBF"}, "Файлы не соответствуют загружаемому периоду F1253.DBF"},
      {"two forms' tables swapped",
       {"as:" + os::ResolveOrSame(root_ + "/DBF/D2/F2263.DBF") + ">A1012343/F1263.DBF",
        "as:" + form + ">A1012343/F2263.DBF"},
       "Файл F1263.DBF не является таблицей формы: "},
      {"INN tail of two institutions", {"file:A1012343/F1263.DBF"}, "есть у нескольких подразделений: 1 МБОУ СОШ № 1"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string archive = root_ + "/IMPORT/A1012343.zip";
    std::vector<std::string> args = {archive, form};
    args.insert(args.end(), k.entries.begin(), k.entries.end());
    ASSERT_TRUE(Python(make, args));
    if (std::string(k.what) == "INN tail of two institutions") {
      table::Workspace ws;
      table::WorkArea& t = ws.Use(os::ResolveOrSame(root_ + "/SCHOOL26.dbf"));
      t.GoTo(2);
      ASSERT_TRUE(t.RLock());
      t.Put("INN_O", Value(std::string("8801012343")));
      ws.CloseAll();
    }
    const auto data = Hashes(root_), programs = Hashes(program_);
    const testing::RunOutcome o = Run({"--role", "1", "ReArh"});
    EXPECT_NE(o.out.find(k.says), std::string::npos) << o.out;
    EXPECT_TRUE(o.has("message: Загрузка завершена. Загружено 0 подразделений.")) << o.out;
    // Besides the note of the refused archive in the import folder, nothing of the root changed.
    auto after = Hashes(root_);
    const std::string note = os::ResolveOrSame(root_ + "/IMPORT") + "/REFUSED/A1012343.zip.txt";
    EXPECT_EQ(after.erase(note), 1u) << note;
    auto before = data;
    before.erase(note);  // the earlier case's
    EXPECT_EQ(after, before);
    EXPECT_EQ(Hashes(program_), programs);
    os::EraseFile(archive);
  }
}

// The forms' bytes of the institution's folder, by upper-case name (empty: absent).
std::map<std::string, QByteArray> FormsOf(const std::string& folder, const std::vector<std::string>& names) {
  std::map<std::string, QByteArray> out;
  for (const std::string& n : names) {
    QFile f(QString::fromStdString(os::ResolveOrSame(folder + n)));
    out[n] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  return out;
}

TEST_F(NetworkOnDemo, AReceiveKilledAtAnyWriteLeavesTheFormsOldOrNewAndTheNextStartSaysWhich) {
  Setting("PRM_TOSERV2", Value(false));
  // The archive carries institution 2's forms under institution 1's name: other figures.
  std::vector<std::string> names;
  const std::string pack = base_ + "/pack/A1012343/";
  CopyInstitution2Forms(pack, names);
  ASSERT_GT(names.size(), 10u);
  const std::string archive = root_ + "/IMPORT/A1012343.zip", kept = base_ + "/A1012343.zip";
  std::string error;
  ASSERT_TRUE(os::PackFolder(pack, kept, &error)) << error;
  const std::string d1 = root_ + "/DBF/D1/";
  const auto oldForms = FormsOf(d1, names), newForms = FormsOf(pack, names);
  ASSERT_NE(oldForms, newForms);
  auto reset = [&] {
    for (const auto& [n, bytes] : oldForms) {
      const std::string path = os::ResolveOrSame(d1 + n);
      if (bytes.isEmpty()) os::EraseFile(path);
      else ASSERT_TRUE(os::WriteFileSafe(path, bytes.toStdString()));
    }
    os::RemoveFolderTree(root_ + "/IMPORT/DONE");
    ASSERT_TRUE(os::CopyFileSafe(kept, archive));
  };
  // The write points of a receive refused at the question, then of a whole one.
  auto counted = [&](const char* answer) {
    reset();
    const std::string countFile = base_ + "/writes";
    qputenv("TAMREL_WRITE_COUNT", QByteArray::fromStdString(countFile));
    const testing::RunOutcome o = Run({"--role", "1", "--answers", answer, "ReArh"});
    qunsetenv("TAMREL_WRITE_COUNT");
    EXPECT_EQ(o.code, 0) << o.err;
    return std::stol(os::ReadFile(countFile).value_or("0"));
  };
  const long before = counted("n"), whole = counted("y");
  EXPECT_EQ(FormsOf(d1, names), newForms);
  ASSERT_GT(whole, before + static_cast<long>(names.size()));
  // Every point with TAMREL_KILL_SAMPLES=0, else about sixteen spread over the receive's own.
  const char* env = std::getenv("TAMREL_KILL_SAMPLES");
  const long samples = env ? std::atol(env) : 16;
  const long step = samples <= 0 ? 1 : std::max(1L, (whole - before) / samples);
  int oldSeen = 0, newSeen = 0;
  for (long k = before + 1; k <= whole; k += step) {
    SCOPED_TRACE("killed at write " + std::to_string(k));
    reset();
    qputenv("TAMREL_KILL_AT_WRITE", QByteArray::number(static_cast<qlonglong>(k)));
    const testing::RunOutcome cut = Run({"--role", "1", "--answers", "y", "ReArh"});
    qunsetenv("TAMREL_KILL_AT_WRITE");
    EXPECT_EQ(cut.code, -1) << cut.out;
    const bool recorded = os::Exists(root_ + "/RECEIVE-D1.SWAP");
    // The next start puts the set right before anything is opened, and says which way.
    const testing::RunOutcome next = Run({"--role", "1", "--answers", "n", "ReArh"});
    const auto now = FormsOf(d1, names);
    const bool isOld = now == oldForms, isNew = now == newForms;
    EXPECT_TRUE(isOld || isNew) << next.out;
    oldSeen += isOld;
    newSeen += isNew;
    if (next.out.find("восстановлены прежние файлы") != std::string::npos) { EXPECT_TRUE(isOld) << next.out; }
    if (next.out.find("завершена: на месте новые файлы") != std::string::npos) { EXPECT_TRUE(isNew) << next.out; }
    if (recorded) { EXPECT_NE(next.out.find("«Прием отчетов: подразделение 1 (МБОУ СОШ № 1)»"), std::string::npos) << next.out; }
    EXPECT_FALSE(os::Exists(root_ + "/RECEIVE-D1.SWAP"));
    EXPECT_FALSE(os::Exists(root_ + "/RECEIVE-D1.SWAPDIR"));
    EXPECT_TRUE(os::ListFolder(root_ + "/IMPORT/", "unpack-*", os::ListKind::Folders).empty());
    // The same receive started again takes the archive whole.
    if (!os::FileExists(archive)) { ASSERT_TRUE(os::CopyFileSafe(kept, archive)); }
    const testing::RunOutcome again = Run({"--role", "1", "--answers", "y", "ReArh"});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.out.find("не приведена в порядок"), std::string::npos) << again.out;
    EXPECT_TRUE(FormsOf(d1, names) == newForms) << "run again, not the archive's forms\n" << again.out;
  }
  EXPECT_GT(oldSeen, 0);
  EXPECT_GT(newSeen, 0);

  // A receive cut off midway, its data folder then copied (a backup restored elsewhere) or moved
  // (another disk, another mount path): the next start on the folder puts that folder right and
  // touches no other.
  auto cutMixed = [&](long k) {
    reset();
    qputenv("TAMREL_KILL_AT_WRITE", QByteArray::number(static_cast<qlonglong>(k)));
    Run({"--role", "1", "--answers", "y", "ReArh"});
    qunsetenv("TAMREL_KILL_AT_WRITE");
    const auto now = FormsOf(d1, names);
    return os::Exists(root_ + "/RECEIVE-D1.SWAP") && now != oldForms && now != newForms;
  };
  // Cuts the receive at the last write (of every third) that leaves the forms half swapped.
  auto cutHalfway = [&] {
    for (long k = whole; k > before; k -= 3)
      if (cutMixed(k)) return true;
    return false;
  };
  ASSERT_TRUE(cutHalfway()) << "no write of the receive leaves its forms half swapped";
  auto startOn = [&](const std::string& root) {
    return testing::RunTool({"--root", root, "--year", "2026", "--period", "3", "--role", "1", "--answers", "n", "ReArh"});
  };
  auto wholeIn = [&](const std::string& root) {
    const auto now = FormsOf(root + "/DBF/D1/", names);
    EXPECT_TRUE(now == oldForms || now == newForms) << root << ": forms mixed";
    EXPECT_FALSE(os::Exists(root + "/RECEIVE-D1.SWAP")) << root;
    EXPECT_FALSE(os::Exists(root + "/RECEIVE-D1.SWAPDIR")) << root;
    return (now == oldForms || now == newForms) && !os::Exists(root + "/RECEIVE-D1.SWAP") &&
           !os::Exists(root + "/RECEIVE-D1.SWAPDIR");
  };
  auto shell = [](const QStringList& args) { return QProcess::execute(args[0], args.mid(1)) == 0; };
  const std::string copy = base_ + "/copied", moved = base_ + "/moved";
  {
    SCOPED_TRACE("copied");
    const auto original = Hashes(root_);
    ASSERT_TRUE(shell({"cp", "-a", QString::fromStdString(root_), QString::fromStdString(copy)}));
    const testing::RunOutcome next = startOn(copy);
    EXPECT_TRUE(wholeIn(copy)) << next.out;
    EXPECT_NE(next.out.find(copy + "/DBF/D1/"), std::string::npos) << next.out;
    EXPECT_EQ(next.out.find(root_ + "/"), std::string::npos) << next.out;
    EXPECT_EQ(Hashes(root_), original) << "the start on the copy changed the original";
    os::RemoveFolderTree(copy);
    // The original, cut off as it was, is put right by a start of its own.
    const testing::RunOutcome own = startOn(root_);
    EXPECT_TRUE(wholeIn(root_)) << own.out;
  }
  {
    SCOPED_TRACE("moved");
    ASSERT_TRUE(cutHalfway());
    ASSERT_TRUE(shell({"mv", QString::fromStdString(root_), QString::fromStdString(moved)}));
    const testing::RunOutcome next = startOn(moved);
    EXPECT_TRUE(wholeIn(moved)) << next.out;
    EXPECT_NE(next.out.find(moved + "/DBF/D1/"), std::string::npos) << next.out;
    ASSERT_TRUE(shell({"mv", QString::fromStdString(moved), QString::fromStdString(root_)}));
  }
}

}  // namespace
}  // namespace tamrel
