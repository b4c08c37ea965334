// The real installer killed at every change it makes to the disk, with a package that carries
// files outside "WED/" too: after the next start (the installer's or the main program's) the
// files are the old set whole or the new set whole, the cut-off installation told, and a second
// installation succeeds.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <map>

#include "catalog/settings.h"
#include "installer/installer.h"
#include "platform/gui/ui_port.h"
#include "platform/os/archive.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/xbase/context.h"
#include "support/dbf_fixture.h"
#include "support/test_control.h"
#include "update/signing/signing.h"
#include "update/update.h"
#include "platform/os/hang_guard.h"

namespace {

using namespace tamrel;
using namespace tamrel::os;

constexpr int kBlanks = 6;

std::string Blank(int k) { return "WED/20263/F" + std::to_string(k) + ".DBF"; }
// An update may carry any file under the data root: these lie outside "WED/".
const std::vector<std::string> kOutsideWed = {"XML/NOTE.TXT", "PIC/F1.PNG"};

class SevlanKill : public ::testing::Test {
 protected:
  void SetUp() override {
    installer::RegisterAllRunKinds();  // as the program does at its start
    dir_ = WithSeparator(tamrel::testing::TempFolder("sevlan-kill"));
    program_ = dir_ + "program/";
    root_ = dir_ + "data/";
    tmp_ = dir_ + "tmp/";
    MakeFolders(program_);
    MakeFolders(tmp_);
    setenv("TMPDIR", tmp_.c_str(), 1);
    ASSERT_TRUE(QFile::copy(SEVLAN, QString::fromStdString(program_ + "Sevlan")));
    QFile::setPermissions(QString::fromStdString(program_ + "Sevlan"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    tamrel::testing::MakeDbf(program_ + "PUTI.DBF", {{"PUTR", 'C', 254, 0}, {"MANE2", 'C', 20, 0}, {"ZNAH", 'N', 3, 0}},
                     {{Value("")}, {Value(root_)}, {Value(root_)}, {Value("")}});
    // The signed update, made once: every blank new, and its news.
    const std::string src = dir_ + "src/O0000125/";
    for (int k = 1; k <= kBlanks; ++k) {
      MakeFolders(FolderOf(src + Blank(k)));
      WriteFileSafe(src + Blank(k), "new " + std::to_string(k));
    }
    for (const std::string& f : kOutsideWed) {
      MakeFolders(FolderOf(src + f));
      WriteFileSafe(src + f, "new " + f);
    }
    WriteFileSafe(src + "OB_LIST.txt", "Новые бланки");
    archive_ = dir_ + "O0000125.ZIP";
    ASSERT_TRUE(PackFolder(src, archive_));
    QProcess sign;
    sign.start(SIGN_UPDATE, {"sign", UPDATE_SECRET_KEY, QString::fromStdString(archive_)});
    ASSERT_TRUE(sign.waitForFinished(os::HangGuardMs()) && sign.exitCode() == 0);
    SetContextForTests(&ctx_);
    SetProgramFolder(program_);
  }
  void TearDown() override {
    SetProgramFolder("");
    SetContextForTests(nullptr);
    RemoveFolderTree(dir_);
  }
  // The data root before the installation: the old blanks, the update table, the archive.
  void FreshRoot() {
    RemoveFolderTree(root_);
    for (int k = 1; k <= kBlanks; ++k) {
      MakeFolders(FolderOf(root_ + Blank(k)));
      WriteFileSafe(root_ + Blank(k), "old " + std::to_string(k));
    }
    for (const std::string& f : kOutsideWed) {
      MakeFolders(FolderOf(root_ + f));
      WriteFileSafe(root_ + f, "old " + f);
    }
    ASSERT_TRUE(CreateNamedSettingsTable(root_ + "PARAMOB.dbf", false));
    MakeFolders(root_ + "ARH");
    for (const char* ext : {".ZIP", ".manifest", ".sig"})
      ASSERT_TRUE(CopyFileSafe(dir_ + "O0000125" + ext, root_ + "ARH/O0000125" + ext));
  }
  // Starts the installer on the root as a user does, without its pauses; killed at its n-th
  // change (0: never).
  void StartSevlan(QProcess& sevlan, long long killAt) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TAMREL_INSTALL_PAUSE", "0");
    env.insert("TAMREL_INSTALL_WAIT", "0");
    env.insert("TAMREL_INSTALL_BOX", "1");
    if (killAt > 0) env.insert("TAMREL_KILL_AT_WRITE", QString::number(killAt));
    else env.remove("TAMREL_KILL_AT_WRITE");
    sevlan.setProcessEnvironment(env);
    sevlan.setWorkingDirectory(QString::fromStdString(program_));
    sevlan.start(QString::fromStdString(program_ + "Sevlan"), {});
  }
  // "old", "new", or "mixed: …" for the blanks as they lie.
  std::string BlankSet() {
    std::map<std::string, int> kinds;
    std::string what;
    for (int k = 1; k <= kBlanks; ++k) {
      const std::string bytes = ReadFile(root_ + Blank(k)).value_or("missing");
      const std::string kind = bytes.substr(0, bytes.find(' '));
      ++kinds[kind];
      what += " F" + std::to_string(k) + "=" + bytes;
    }
    for (const std::string& f : kOutsideWed) {
      const std::string bytes = ReadFile(root_ + f).value_or("missing");
      ++kinds[bytes.substr(0, bytes.find(' '))];
      what += " " + f + "=" + bytes;
    }
    const int files = kBlanks + static_cast<int>(kOutsideWed.size());
    if (kinds.size() == 1 && kinds.begin()->second == files && kinds.count("old")) return "old";
    if (kinds.size() == 1 && kinds.begin()->second == files && kinds.count("new")) return "new";
    return "mixed:" + what;
  }
  bool InstallInProcess(gui::ScriptedUi& ui) {
    gui::ScopedUi scoped(ui);
    return installer::SetupOB(root_, {}, installer::InstallerSettings{0, 0});
  }

  void KillLoop(bool emptyArh);

  WorkContext ctx_;
  std::string dir_, program_, root_, tmp_, archive_;
};

// emptyArh: another workplace's download empties "ARH/" between the kill and the next start, so
// the package the cut-off installation took is gone when its record is settled.
void SevlanKill::KillLoop(bool emptyArh) {
  // The changes a whole run makes, counted in this process on the same root.
  FreshRoot();
  const long long before = WritesCounted();
  {
    gui::ScriptedUi ui;
    gui::ScopedUi scoped(ui);
    installer::RunInstaller({}, installer::InstallerSettings{0, 0});
    ASSERT_EQ(ui.texts("message"), std::vector<std::string>{"Обновление установлено"});
  }
  const long long writes = WritesCounted() - before;
  ASSERT_GT(writes, 2 * kBlanks);
  ASSERT_EQ(BlankSet(), "new");

  // The count guides the loop; it runs until the installer is no longer killed, so every
  // change of its own run is a kill point.
  int oldSets = 0, newSets = 0, recovered = 0, kills = 0;
  // Installations cut off before their swap, and those of them told with the update's name: all
  // but the kills between the making of the stage and its words.
  int beforeSwap = 0, beforeSwapNamed = 0;
  bool reachedTheEnd = false;
  for (long long n = 1; n <= writes + 20 && !reachedTheEnd; ++n) {
    SCOPED_TRACE("killed at change " + std::to_string(n));
    FreshRoot();
    QProcess sevlan;
    StartSevlan(sevlan, n);
    // Killed at change n; past its last change it ends by itself once its boxes have closed
    // (a second each here), a normal exit.
    if (!sevlan.waitForFinished(os::HangGuardMs())) {
      sevlan.kill();
      sevlan.waitForFinished(os::HangGuardMs());
      FAIL() << "the installer neither was killed nor ended";
    }
    if (sevlan.exitStatus() == QProcess::NormalExit) {
      ASSERT_GT(n, 2 * kBlanks) << "the installer was not killed";
      EXPECT_EQ(BlankSet(), "new");
      reachedTheEnd = true;
      break;
    }
    ++kills;

    // The next start puts the data root right first: the installer's own (a second
    // installation), or, every other kill, the main program's start-up sweep, which knows the
    // installer's kind of run as well.
    const bool cutOff = Exists(root_ + "UPDATE.SWAP") || Exists(root_ + "UPDATE.SWAPDIR");
    if (emptyArh) {
      RemoveFolderTree(root_ + "ARH");
      MakeFolders(root_ + "ARH");
    }
    std::vector<std::string> said;
    if (n % 2) {
      said = installer::RecoverUpdateRuns(root_);
    } else {
      for (const SwapRecovery& r : RecoverFileSwaps(root_, true)) {
        said.push_back(DescribeSwapRecovery(r));
        ForgetToldSwap(root_, r);
      }
    }
    recovered += said.empty() ? 0 : 1;
    if (cutOff) { EXPECT_FALSE(said.empty()) << "a cut-off installation not told"; }
    for (const std::string& text : said) {
      EXPECT_EQ(text.find("не приведена в порядок"), std::string::npos) << text;
      EXPECT_EQ(text.find("Не удалось"), std::string::npos) << text;
      if (text.find("до замены файлов") != std::string::npos) {
        ++beforeSwap;
        if (text.find("«Установка обновления O0000125") != std::string::npos) ++beforeSwapNamed;
      }
    }
    EXPECT_FALSE(Exists(root_ + "UPDATE.SWAP"));
    EXPECT_FALSE(Exists(root_ + "UPDATE.SWAPDIR"));
    const std::string set = BlankSet();
    ASSERT_TRUE(set == "old" || set == "new") << set;
    (set == "old" ? oldSets : newSets)++;
    EXPECT_TRUE(ListFolder(root_ + "WED/20263/", "*", ListKind::Both).size() == kBlanks);

    if (emptyArh) {
      for (const char* ext : {".ZIP", ".manifest", ".sig"})
        ASSERT_TRUE(CopyFileSafe(dir_ + "O0000125" + ext, root_ + "ARH/O0000125" + ext));
    }
    gui::ScriptedUi ui;
    EXPECT_TRUE(InstallInProcess(ui));
    EXPECT_EQ(ui.texts("message"), std::vector<std::string>{"Обновление установлено"});
    EXPECT_EQ(BlankSet(), "new");
  }
  // Kills before the record stands leave the old set; kills after it the new one.
  EXPECT_GT(oldSets, 0);
  EXPECT_GT(newSets, 0);
  EXPECT_GT(recovered, 0);
  EXPECT_GT(beforeSwapNamed, 0);
  // Every installation cut off before its swap is told with the update's name: the stage is put
  // in place with its words in it.
  EXPECT_EQ(beforeSwap, beforeSwapNamed) << beforeSwap << " cut off before the swap";
  EXPECT_TRUE(reachedTheEnd);
  EXPECT_GT(kills, 2 * kBlanks);
}

TEST_F(SevlanKill, EveryKillLeavesOneWholeSetAndTheNextInstallationSucceeds) { KillLoop(false); }

TEST_F(SevlanKill, EveryKillIsSettledAfterTheArchiveFolderWasEmptied) { KillLoop(true); }

// A record of the previous format (no grant: what it writes read from "ARH/") is still settled
// while its package lies there; with "ARH/" emptied it is refused and told, and the settle
// command puts the old files back by it, nothing deleted, so the installer runs again.
TEST_F(SevlanKill, APreviousFormatRecordIsSettledByItsPackageOrByTheUsersCommand) {
  // The first kill that leaves the blanks mixed under a record, written as the previous version
  // wrote it.
  auto cutMixed = [&]() -> bool {
    for (long long n = 1; n < 400; ++n) {
      FreshRoot();
      QProcess sevlan;
      StartSevlan(sevlan, n);
      if (!sevlan.waitForFinished(os::HangGuardMs())) {
        sevlan.kill();
        sevlan.waitForFinished(os::HangGuardMs());
        return false;
      }
      if (sevlan.exitStatus() == QProcess::NormalExit) return false;
      const auto text = ReadFile(root_ + "UPDATE.SWAP");
      if (!text || BlankSet().rfind("mixed", 0) != 0 || text->find("state\tplanned") == std::string::npos) continue;
      std::string body = text->substr(0, text->rfind("end\t"));
      body.replace(0, body.find('\n'), "TAMREL-SWAP 3");
      const std::size_t grant = body.find("\ngrant\t");
      EXPECT_NE(grant, std::string::npos);
      if (grant != std::string::npos) body.erase(grant, body.find('\n', grant + 1) - grant);
      std::uint64_t h = 14695981039346656037ULL;
      for (unsigned char c : body) h = (h ^ c) * 1099511628211ULL;
      EXPECT_TRUE(WriteFileSafe(root_ + "UPDATE.SWAP", body + "end\t" + std::to_string(h) + "\n"));
      return true;
    }
    return false;
  };
  // Its package in "ARH/": settled as before.
  ASSERT_TRUE(cutMixed());
  std::vector<std::string> said = installer::RecoverUpdateRuns(root_);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].find("не приведена в порядок"), std::string::npos) << said[0];
  EXPECT_EQ(BlankSet(), "old");
  EXPECT_FALSE(Exists(root_ + "UPDATE.SWAP"));

  // "ARH/" emptied: refused, told, listed with its files, and put back through the command.
  ASSERT_TRUE(cutMixed());
  const std::string mixed = BlankSet();
  RemoveFolderTree(root_ + "ARH");
  MakeFolders(root_ + "ARH");
  said = installer::RecoverUpdateRuns(root_);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("не приведена в порядок"), std::string::npos) << said[0];
  EXPECT_EQ(BlankSet(), mixed);
  const std::vector<KeptRun> kept = KeptRuns(root_);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(kept[0].refusal.find("эта операция не записывает"), std::string::npos) << kept[0].refusal;
  EXPECT_TRUE(kept[0].canPutBack);
  std::string error;
  ASSERT_TRUE(SettleKeptRun(root_, kept[0], KeptChoice::KeepWritten, &error)) << error;
  EXPECT_EQ(BlankSet(), "old");
  EXPECT_FALSE(Exists(root_ + "UPDATE.SWAP"));
  EXPECT_TRUE(installer::RecoverUpdateRuns(root_).empty());
  for (const char* ext : {".ZIP", ".manifest", ".sig"})
    ASSERT_TRUE(CopyFileSafe(dir_ + "O0000125" + ext, root_ + "ARH/O0000125" + ext));
  gui::ScriptedUi ui;
  EXPECT_TRUE(InstallInProcess(ui));
  EXPECT_EQ(ui.texts("message"), std::vector<std::string>{"Обновление установлено"});
  EXPECT_EQ(BlankSet(), "new");
}

// A grant that does not verify (its manifest changed to name a file the package does not carry)
// refuses the record: nothing is done by it.
TEST_F(SevlanKill, ARecordWhoseGrantDoesNotVerifyIsRefused) {
  for (long long n = 1; n < 400; ++n) {
    FreshRoot();
    QProcess sevlan;
    StartSevlan(sevlan, n);
    ASSERT_TRUE(sevlan.waitForFinished(os::HangGuardMs()));
    ASSERT_NE(sevlan.exitStatus(), QProcess::NormalExit) << "no kill left a record";
    const auto text = ReadFile(root_ + "UPDATE.SWAP");
    if (!text || text->find("state\tplanned") == std::string::npos) continue;
    std::string body = text->substr(0, text->rfind("end\t"));
    const std::size_t at = body.find("PIC/F1.PNG");
    ASSERT_NE(at, std::string::npos);
    body.replace(at, 10, "PIC/F2.PNG");
    std::uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : body) h = (h ^ c) * 1099511628211ULL;
    ASSERT_TRUE(WriteFileSafe(root_ + "UPDATE.SWAP", body + "end\t" + std::to_string(h) + "\n"));
    const std::string before = BlankSet();
    const std::vector<std::string> said = installer::RecoverUpdateRuns(root_);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("не приведена в порядок"), std::string::npos) << said[0];
    EXPECT_EQ(BlankSet(), before);
    EXPECT_TRUE(Exists(root_ + "UPDATE.SWAP"));
    return;
  }
  FAIL() << "no kill left a planned record";
}

// The installer on a screen nobody sees, left alone: each box closes by itself, the text of
// each reaches the run's output, and the program ends (it used to wait at its last box for ever).
TEST_F(SevlanKill, LeftAloneItEndsByItselfAndSaysWhatItDid) {
  struct Case {
    const char* what;
    bool withArchive;
    const char* says;
  } cases[] = {{"installed", true, "Обновление установлено"},
               {"nothing to install", false, "Нет файлов для обновления в директории: "}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FreshRoot();
    if (!k.withArchive) RemoveFolderTree(root_ + "ARH");
    QProcess sevlan;
    StartSevlan(sevlan, 0);
    // A hang guard only, far above a run whose box waits its one second.
    const bool ended = sevlan.waitForFinished(os::HangGuardMs());
    if (!ended) {
      sevlan.kill();
      sevlan.waitForFinished(os::HangGuardMs());
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(sevlan.exitStatus(), QProcess::NormalExit);
    const std::string said = QString::fromUtf8(sevlan.readAllStandardError()).toStdString();
    EXPECT_NE(said.find(k.says), std::string::npos) << said;
    EXPECT_EQ(BlankSet(), k.withArchive ? "new" : "old");
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  tamrel::testing::InstallCaseGuards();
  return RUN_ALL_TESTS();
}
