// A data root where shared data is usually kept, under /var (/var/lib/<program>) or under /usr:
// the demo root and its program folder bind-mounted onto a folder there in a private mount
// namespace of each run (unshare -m, as root), so nothing outside the run sees a change. The
// archive send and receive, the media exchange and the consolidation each run twice: nothing
// refused, no run said to be cut off, and nothing of the program's left behind. Where such a
// namespace cannot be made (not root, no unshare, no folder to mount onto) the case says so and
// is skipped.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <filesystem>
#include <functional>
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

// The words of a refusal by the removal guard, of a stage left that blocks the next run, and of
// a run wrongly said to be cut off.
const char* const kRefused[] = {"системная папка", "не очищается", "не удаляется", "не рабочая папка",
                                "такая уже есть", "была прервана", "Не удалось создать"};

struct Place {
  const char* tree;
  std::vector<const char*> mountPoints;  // existing folders of that tree a bind may cover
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
    QProcess p;
    p.start(QString::fromUtf8(TAMREL_MAKE_DEMO),
            {TAMREL_DEMO_SOURCES, QString::fromStdString(base_ + "/root"), QString::fromStdString(base_ + "/program")});
    ASSERT_TRUE(p.waitForFinished(os::HangGuardMs()) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
    ASSERT_TRUE(QFile::link(TAMREL_HALVIT, QString::fromStdString(base_ + "/program/Halvit")));
    ASSERT_TRUE(QFile::link(TAMREL_MORVIT, QString::fromStdString(base_ + "/program/Morvit")));
    const testing::RunOutcome probe = Tool({"--version"}, /*runaction=*/false);
    if (probe.code == 97) GTEST_SKIP() << "A private mount namespace cannot be made here: " << probe.err;
    ASSERT_EQ(probe.code, 0) << probe.err;
  }
  void TearDown() override { os::RemoveFolderTree(base_); }

  // One run in a mount namespace of its own, where the case's folder lies at the mount point:
  // the root is "<mount>/root", the program folder "<mount>/program" (the demo names its root
  // relatively). Exit code 97: the namespace could not be made.
  testing::RunOutcome Tool(const std::vector<std::string>& args, bool runaction = true) {
    QStringList list = {"-m", "--propagation", "private", "sh", "-c",
                        "mount --bind \"$1\" \"$2\" || exit 97; shift 2; exec \"$@\"", "sh",
                        QString::fromStdString(base_), QString::fromStdString(mount_)};
    if (runaction) {
      list << QString::fromUtf8(TAMREL_RUNACTION) << "--puti" << QString::fromStdString(mount_ + "/program") << "--year"
           << "2026" << "--period" << "3";
      for (const auto& a : args) list << QString::fromStdString(a);
    } else {
      list << "test" << "-d" << QString::fromStdString(mount_ + "/root/DBF");
    }
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    e.insert("TMPDIR", QString::fromStdString(tmp_));
    p.setProcessEnvironment(e);
    p.start(QString::fromStdString(unshare_), list);
    EXPECT_TRUE(p.waitForFinished(os::HangGuardMs())) << "the run did not finish";
    testing::RunOutcome o;
    o.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = p.readAllStandardOutput().toStdString();
    o.err = p.readAllStandardError().toStdString();
    return o;
  }

  // The run said `done` and none of the refusals.
  void Twice(const std::string& what, const std::vector<std::string>& args, const std::string& done,
             const std::function<void()>& before = {}) {
    for (int pass = 1; pass <= 2; ++pass) {
      SCOPED_TRACE(what + ", run " + std::to_string(pass));
      if (before) before();
      const testing::RunOutcome o = Tool(args);
      EXPECT_EQ(o.code, 0) << o.out << o.err;
      EXPECT_NE(o.out.find(done), std::string::npos) << o.out;
      for (const char* words : kRefused) EXPECT_EQ(o.out.find(words), std::string::npos) << words << "\n" << o.out;
      EXPECT_EQ(Left(), "") << "after " << what;
    }
  }

  // What the program's runs may leave under the root and in TMPDIR: their work folders, stages
  // and temporaries.
  std::string Left() const {
    std::string out;
    for (const std::string& top : {base_ + "/root", base_ + "/medium", tmp_}) {
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (n == ".tamrel-demo-root") continue;  // make_demo's mark of the root
        if (n.find("unpack-") != std::string::npos || n.find("tamrel-") != std::string::npos ||
            n.find(".SWAPDIR") != std::string::npos || n.find(".MAKING") != std::string::npos ||
            n.find(".live") == 0 || !os::TargetOfSafeTemporary(n).empty())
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
  // The start-up's sweeps and settles find nothing to tell.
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
