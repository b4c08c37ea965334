// A data root where shared data is usually kept, under /var (/var/lib/<program>) or under /usr:
// the demo roots and their program folders bind-mounted onto a folder there in a private mount
// namespace of each run (unshare -m, as root), so nothing outside the run sees a change; TMPDIR
// lies in that folder too. The archive send and receive, the media exchange, the consolidation,
// the listing's print, the carry to the current blanks (on a demo root of 2017, the last year it
// is offered for) and the installer each run twice:
// nothing refused, no run said to be cut off, and nothing of the program's left behind; the runs
// that make a work folder are killed midway through its removal, and the next start removes it
// there. Where
// such a namespace cannot be made (not root, no unshare, no folder to mount onto) the case says
// so and is skipped.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/runaction_run.h"
#include "platform/os/hang_guard.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "support/main/temp_folder.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

// The words of a refusal by the removal guard, of a stage left that blocks the next run, of a run
// wrongly said to be cut off or left unsettled, and of a carry or an installation not made.
const char* const kRefused[] = {"системная папка", "не очищается",  "не удаляется",           "не рабочая папка",
                                "такая уже есть",  "была прервана", "не приведена в порядок", "Не удалось создать",
                                "не полностью",    "не обновлено",  "НЕ установлено"};

struct Place {
  const char* tree;
  std::vector<const char*> mountPoints;  // existing folders of that tree a bind may cover
};

// A demo root of the test's folder as its runs see it: the program folder beside it and the
// period its runs open.
struct Demo {
  std::string program;  // "program": its root is "root" beside it (the demo names it relatively)
  int year = 2026, period = 3;
};

class SystemTreeRoot : public ::testing::TestWithParam<Place> {
 protected:
  void SetUp() override {
    base_ = tamrel::testing::TempFolder("tamrel-tree");
    tmp_ = base_ + "/tmp";
    ASSERT_TRUE(os::MakeFolders(tmp_));
    if (::geteuid() != 0) GTEST_SKIP() << "A private mount namespace needs root (unshare -m, mount --bind).";
    unshare_ = os::FindProgram("unshare");
    if (unshare_.empty()) GTEST_SKIP() << "No unshare program for a private mount namespace.";
    for (const char* m : GetParam().mountPoints)
      if (fs::is_directory(m) && !fs::is_symlink(m)) {
        mount_ = m;
        break;
      }
    if (mount_.empty()) GTEST_SKIP() << "No folder under " << GetParam().tree << " to mount the data root onto.";
    MakeDemo(TAMREL_DEMO_SOURCES, "root", "program");
    ASSERT_TRUE(QFile::link(TAMREL_HALVIT, QString::fromStdString(base_ + "/program/Halvit")));
    ASSERT_TRUE(QFile::link(TAMREL_MORVIT, QString::fromStdString(base_ + "/program/Morvit")));
    const testing::RunOutcome probe = InNamespace({"test", "-d", QString::fromStdString(mount_ + "/root/DBF")});
    if (probe.code == 97) GTEST_SKIP() << "A private mount namespace cannot be made here: " << probe.err;
    ASSERT_EQ(probe.code, 0) << probe.err;
  }
  void TearDown() override { os::RemoveFolderTree(base_); }

  void MakeDemo(const std::string& sources, const std::string& root, const std::string& program) {
    QProcess p;
    p.start(QString::fromUtf8(TAMREL_MAKE_DEMO), {QString::fromStdString(sources), QString::fromStdString(base_ + "/" + root),
                                                  QString::fromStdString(base_ + "/" + program)});
    ASSERT_TRUE(p.waitForFinished(os::HangGuardMs()) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
  }

  // One program run in a mount namespace of its own, where the case's folder lies at the mount
  // point. Exit code 97: the namespace could not be made.
  testing::RunOutcome InNamespace(const QStringList& command, const std::map<QString, QString>& env = {}) {
    QStringList list = {"-m", "--propagation", "private", "sh", "-c",
                        "mount --bind \"$1\" \"$2\" || exit 97; shift 2; exec \"$@\"", "sh",
                        QString::fromStdString(base_), QString::fromStdString(mount_)};
    list << command;
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    // The system's temporary folder under the mount point as well: the work folders of the
    // installer, the media exchange and the listing lie in that tree too.
    e.insert("TMPDIR", QString::fromStdString(mount_ + "/tmp"));
    for (const auto& [name, value] : env) e.insert(name, value);
    p.setProcessEnvironment(e);
    p.start(QString::fromStdString(unshare_), list);
    EXPECT_TRUE(p.waitForFinished(os::HangGuardMs())) << "the run did not finish";
    testing::RunOutcome o;
    o.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = p.readAllStandardOutput().toStdString();
    o.err = p.readAllStandardError().toStdString();
    return o;
  }
  // tools/runaction on a demo root, its program folder "<mount>/<program>".
  testing::RunOutcome Tool(const std::vector<std::string>& args, const Demo& demo = {"program"},
                           const std::map<QString, QString>& env = {}) {
    QStringList list = {QString::fromUtf8(TAMREL_RUNACTION), "--puti", QString::fromStdString(mount_ + "/" + demo.program),
                        "--year", QString::number(demo.year), "--period", QString::number(demo.period)};
    for (const auto& a : args) list << QString::fromStdString(a);
    return InNamespace(list, env);
  }

  // The run said `done` and none of the refusals.
  void Twice(const std::string& what, const std::function<testing::RunOutcome()>& run, const std::string& done,
             const std::function<void()>& before = {}) {
    for (int pass = 1; pass <= 2; ++pass) {
      SCOPED_TRACE(what + ", run " + std::to_string(pass));
      if (before) before();
      const testing::RunOutcome o = run();
      const std::string said = o.out + o.err;
      EXPECT_EQ(o.code, 0) << said;
      EXPECT_NE(said.find(done), std::string::npos) << said;
      for (const char* words : kRefused) EXPECT_EQ(said.find(words), std::string::npos) << words << "\n" << said;
      EXPECT_EQ(Left(), "") << "after " << what;
    }
  }
  void Twice(const std::string& what, const std::vector<std::string>& args, const std::string& done,
             const std::function<void()>& before = {}) {
    Twice(what, [&] { return Tool(args); }, done, before);
  }

  // The run killed midway through the removal of its first work folder: that folder is left in
  // `where` (TMPDIR or a folder of the root, under the tree), and the next start removes it there.
  void KilledAtItsRemovalThenSwept(const std::string& what, const std::function<testing::RunOutcome()>& killed,
                                   const std::string& where) {
    SCOPED_TRACE(what + ", killed at the removal of its work folder");
    const testing::RunOutcome o = killed();
    EXPECT_EQ(o.code, -1) << o.out << o.err;
    EXPECT_NE(Left().find(where + "/"), std::string::npos) << "no work folder of its in " << where << "\n" << o.out << o.err;
    const testing::RunOutcome start = Tool({"--answers", "n,n,n", "OBNUL_A"});
    for (const char* words : kRefused) EXPECT_EQ(start.out.find(words), std::string::npos) << words << "\n" << start.out;
    EXPECT_EQ(Left(), "") << "after the next start\n" << start.out << start.err;
  }

  // What the program's runs may leave under the roots and in TMPDIR: their work folders, stages,
  // records and temporaries.
  std::string Left() const {
    std::string out;
    for (const std::string& top : {base_ + "/root", base_ + "/root17", base_ + "/medium", tmp_}) {
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (n == ".tamrel-demo-root" || n == ".tamrel-demo-root.files") continue;  // make_demo's mark and list
        auto ends = [&n](const std::string& tail) {
          return n.size() >= tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (n.find("unpack-") != std::string::npos || n.find("tamrel-") != std::string::npos ||
            n.find(".SWAPDIR") != std::string::npos || n.find(".MAKING") != std::string::npos || ends(".SWAP") ||
            ends(".RUN") || n.find(".live") == 0 || !os::TargetOfSafeTemporary(n).empty())
          out += "\n  " + it->path().string();
      }
    }
    return out;
  }

  std::string base_, tmp_, unshare_, mount_;
};

TEST_P(SystemTreeRoot, EveryRunTwiceNothingRefusedNothingLeft) {
  const std::string root = mount_ + "/root";
  Twice("the archive send", {"--org", "1", "--answers", "y", "Proverk2", "2299", ".T.", "--", "ArhData"},
        "Архив сформирован: 53 форм. " + root + "/EXPORT/A1012343.zip");
  const auto archive = os::ReadFile(base_ + "/root/EXPORT/A1012343.zip");
  ASSERT_TRUE(archive);
  Twice("the archive receive", {"--role", "1", "ReArh"}, "Загружено 1 подразделений",
        [&] { ASSERT_TRUE(os::WriteFileSafe(base_ + "/root/IMPORT/A1012343.zip", *archive)); });
  ASSERT_TRUE(os::MakeFolders(base_ + "/medium"));
  Twice("the media send", {"--org", "1", "--choose", mount_ + "/medium", "PRIEM", "2"}, "Записано отчетов - 53");
  Twice("the media receive", {"--role", "1", "--org", "1", "--choose", mount_ + "/medium", "PRIEM", "1"},
        "Записано отчетов - 53 из папки");
  Twice("the consolidation of all forms", {"--role", "1", "--answers", "y,y", "--choose", "1", "MakeAllSvod"}, "53 из 53");
  Twice("the listing's print", {"--answers", "y", "Sprav1", "--", "Peh_spra"}, "file: ");
  const std::map<QString, QString> killAtRemoval = {{"TAMREL_KILL_AT_REMOVAL", "1"}};
  KilledAtItsRemovalThenSwept("the archive send", [&] {
    return Tool({"--org", "1", "--answers", "y", "ArhData"}, {"program"}, killAtRemoval);
  }, base_ + "/root/EXPORT");
  KilledAtItsRemovalThenSwept("the archive receive", [&] {
    EXPECT_TRUE(os::WriteFileSafe(base_ + "/root/IMPORT/A1012343.zip", *archive));
    return Tool({"--role", "1", "ReArh"}, {"program"}, killAtRemoval);
  }, base_ + "/root/IMPORT");
  KilledAtItsRemovalThenSwept("the media send", [&] {
    return Tool({"--org", "1", "--choose", mount_ + "/medium", "PRIEM", "2"}, {"program"}, killAtRemoval);
  }, tmp_);
  KilledAtItsRemovalThenSwept("the listing's print",
                              [&] { return Tool({"--answers", "y", "Sprav1", "--", "Peh_spra"}, {"program"}, killAtRemoval); },
                              tmp_);
  // The start-up's sweeps and settles find nothing to tell.
  const testing::RunOutcome o = Tool({"--answers", "n,n,n", "OBNUL_A"});
  for (const char* words : kRefused) EXPECT_EQ(o.out.find(words), std::string::npos) << words << "\n" << o.out;
  EXPECT_EQ(Left(), "") << "after the start-up";
}

// The carry to the current blanks, offered up to 2017: the demo made for 2017 (its own sources
// with that year), one institution's forms and every institution's, each twice.
TEST_P(SystemTreeRoot, TheCarryTwiceNothingRefusedNothingLeft) {
  const std::string sources = base_ + "/sources17";
  std::error_code ec;
  fs::copy(TAMREL_DEMO_SOURCES, sources, fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  fs::remove_all(sources + "/state", ec);
  ASSERT_TRUE(os::WriteFileSafe(sources + "/demo.txt", "year=2017\nfilled_period=1\n"));
  MakeDemo(sources, "root17", "program17");
  const Demo demo{"program17", 2017, 1};
  Twice("the carry of one institution",
        [&] { return Tool({"--role", "1", "--org", "1", "--answers", "y", "Update_Cur"}, demo); },
        "message: Обновление завершено!");
  Twice("the carry of every institution", [&] { return Tool({"--role", "1", "--answers", "y,y", "Update_All"}, demo); },
        "обновлено форм: ");
  const testing::RunOutcome o = Tool({"--answers", "n,n,n", "OBNUL_A"}, demo);
  for (const char* words : kRefused) EXPECT_EQ(o.out.find(words), std::string::npos) << words << "\n" << o.out;
  EXPECT_EQ(Left(), "") << "after the start-up";
}

// The installer, started from the program folder as the main program starts it, installs the
// signed demo update of the root's "ARH/" twice (the second over the first).
TEST_P(SystemTreeRoot, TheInstallerTwiceNothingRefusedNothingLeft) {
  const std::string sevlan = base_ + "/program/Sevlan";
  // A copy, not a link: the installer finds its program folder by its own file.
  ASSERT_TRUE(QFile::copy(TAMREL_SEVLAN, QString::fromStdString(sevlan)));
  ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(sevlan),
                                    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  ASSERT_TRUE(os::MakeFolders(base_ + "/root/ARH"));
  QProcess sign;
  sign.start(QString::fromUtf8(TAMREL_SIGN_UPDATE),
             {"pack", TAMREL_UPDATE_SECRET_KEY, QString::fromUtf8(TAMREL_DEMO_SOURCES) + "/update/O0000001",
              QString::fromStdString(base_ + "/root/ARH/O0000001.ZIP")});
  ASSERT_TRUE(sign.waitForFinished(os::HangGuardMs()) && sign.exitCode() == 0) << sign.readAllStandardError().toStdString();
  const std::string installed = base_ + "/root/WED/O0000001.txt";
  Twice("the installer",
        [&] {
          return InNamespace({QString::fromStdString(mount_ + "/program/Sevlan")},
                             {{"TAMREL_INSTALL_PAUSE", "0"}, {"TAMREL_INSTALL_WAIT", "0"}, {"TAMREL_INSTALL_BOX", "1"}});
        },
        "Обновление установлено");
  KilledAtItsRemovalThenSwept("the installer", [&] {
    return InNamespace({QString::fromStdString(mount_ + "/program/Sevlan")},
                       {{"TAMREL_INSTALL_PAUSE", "0"}, {"TAMREL_INSTALL_WAIT", "0"}, {"TAMREL_INSTALL_BOX", "1"},
                        {"TAMREL_KILL_AT_REMOVAL", "1"}});
  }, tmp_);
  EXPECT_EQ(os::ReadFile(installed), os::ReadFile(std::string(TAMREL_DEMO_SOURCES) + "/update/O0000001/WED/O0000001.txt"));
  const testing::RunOutcome o = Tool({"--answers", "n,n,n", "OBNUL_A"});
  for (const char* words : kRefused) EXPECT_EQ(o.out.find(words), std::string::npos) << words << "\n" << o.out;
  EXPECT_EQ(Left(), "") << "after the start-up";
}

INSTANTIATE_TEST_SUITE_P(Trees, SystemTreeRoot,
                         ::testing::Values(Place{"/var", {"/var/local", "/var/opt", "/var/mail", "/var/backups"}},
                                           Place{"/usr", {"/usr/local/src", "/usr/local/games", "/usr/src", "/usr/games"}}),
                         [](const ::testing::TestParamInfo<Place>& p) {
                           return std::string(p.param.tree + 1);
                         });

}  // namespace
}  // namespace tamrel
