// A user's own files beside the program's: in every folder a run reads or writes (the forms
// folders, IMPORT/ with REFUSED/ and DONE/, EXPORT/, the program folder, ARH/, the data root where
// the run records lie, TMPDIR) files and folders kept under near names — a form's name with
// ".backup", ".copy01", ".2026Q3", "~", ".orig", «копия», other letter cases, a folder named like a
// work folder, names like a run's record. Then each run kind the swap engine registers, and each
// run with a progress record, runs whole, is killed at its first write and runs again: every
// clutter file stays byte for byte. A sweep removes only what the program marked.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/os/hang_guard.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/os/swap_progress.h"
#include "installer/installer.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  bool killed = false;
  std::string out;
};

// A user's names near `near` (a file the program keeps in that folder), and folders like a work
// folder's, each with content of its own.
std::map<std::string, std::string> NearNames(const std::string& near) {
  std::string lower = near;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string stem = os::StemOf(near), ext = os::ExtensionOf(near);
  std::map<std::string, std::string> names;
  for (const std::string& n : std::vector<std::string>{near + ".backup", near + ".Backup", near + ".copy01", near + ".2026Q3", near + "~", near + ".orig",
        lower + ".backup", lower + ".abc123", near + ".XYZ789", "копия " + near, stem + " (копия)." + ext,
        stem + ".RUN.mine", stem + ".SWAP.orig", "SVODALL.RUN.backup", "RECEIVE-D1.SWAP.copy01",
        "CARRY-D1.SWAPLCK.orig", "PRIEM-D1.RUN.2026Q3", "A1012343.zip.mine"})
    names[n] = "the user's own " + n;
  for (const char* folder : {".unpack-x", ".unpack-mine01", "unpack copy", "unpack-mine", ".tamrel-mine", "RECEIVE-D1.SWAPDIR.backup"})
    names[std::string(folder) + "/kept.txt"] = std::string("kept in ") + folder;
  return names;
}

class Clutter : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = tamrel::testing::TempFolder("tamrel-clutter");
    RunMakeDemo();
    tmp_ = base_ + "/tmp";
    ASSERT_TRUE(os::MakeFolders(tmp_));
  }
  void TearDown() override { os::RemoveFolderTree(base_); }

  void RunMakeDemo() {
    QProcess p;
    p.start(QString::fromUtf8(TAMREL_MAKE_DEMO),
            {TAMREL_DEMO_SOURCES, QString::fromStdString(Root()), QString::fromStdString(base_ + "/program")});
    ASSERT_TRUE(p.waitForFinished(os::HangGuardMs()) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
    // The send packs and the receive reads only when their transfer programs are at hand.
    ASSERT_TRUE(QFile::link(TAMREL_HALVIT, QString::fromStdString(base_ + "/program/Halvit")));
    ASSERT_TRUE(QFile::link(TAMREL_MORVIT, QString::fromStdString(base_ + "/program/Morvit")));
  }
  std::string Root() const { return base_ + "/root"; }

  Outcome Run(std::vector<std::string> args, const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> a = {"--puti", base_ + "/program", "--year", "2026", "--period", "3"};
    a.insert(a.end(), args.begin(), args.end());
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    e.insert("TMPDIR", QString::fromStdString(tmp_));
    for (const auto& [k, v] : env) e.insert(QString::fromStdString(k), QString::fromStdString(v));
    p.setProcessEnvironment(e);
    QStringList list;
    for (const auto& s : a) list << QString::fromStdString(s);
    p.start(QString::fromUtf8(TAMREL_RUNACTION), list);
    EXPECT_TRUE(p.waitForFinished(os::HangGuardMs())) << "runaction did not finish";
    Outcome o;
    o.killed = p.exitStatus() == QProcess::CrashExit;
    o.out = p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
    return o;
  }

  // Plants the names near `near` in the folder (made when missing) and remembers their bytes.
  void Plant(const std::string& folder, const std::string& near) {
    ASSERT_TRUE(os::MakeFolders(folder));
    for (const auto& [name, bytes] : NearNames(near)) {
      const std::string path = folder + "/" + name;
      ASSERT_TRUE(os::MakeFolders(os::FolderOf(path)));
      std::ofstream(path, std::ios::binary) << bytes;
      planted_[path] = bytes;
    }
  }
  void PlantEverywhere() {
    Plant(Root() + "/DBF/D1", "F1263.DBF");
    Plant(Root() + "/DBF/D2", "F1263.DBF");
    Plant(Root() + "/DBF/S31", "F1263.DBF");
    Plant(Root() + "/IMPORT", "A1012343.zip");
    Plant(Root() + "/IMPORT/REFUSED", "A1012343.zip.txt");
    Plant(Root() + "/IMPORT/DONE", "A1012343.zip");
    Plant(Root() + "/EXPORT", "A1012343.zip");
    Plant(Root() + "/ARH", "O0000002.ZIP");
    Plant(Root(), "PUTI.DBF");
    Plant(base_ + "/program", "PUTI.DBF");
    Plant(tmp_, "tamrel-unpack");
    // Folders named as the work folders there are, without the mark a run's own carries.
    for (const char* folder : {"tamrel-media-mine", "tamrel-update-mine", ".tamrel-media-abc123", ".tamrel-update-Xy12z9"}) {
      const std::string path = tmp_ + "/" + folder + "/kept.txt";
      ASSERT_TRUE(os::MakeFolders(os::FolderOf(path)));
      std::ofstream(path) << folder;
      planted_[path] = folder;
    }
  }

  // Every planted file as it was planted: the names of those gone or changed.
  std::string Changed() const {
    std::string out;
    for (const auto& [path, bytes] : planted_) {
      const auto now = os::ReadFile(path);
      if (!now) out += "\n  gone: " + path;
      else if (*now != bytes) out += "\n  changed: " + path;
    }
    return out;
  }

  // The run whole, killed at its first write, and run again (as a user starts it again), each
  // followed by a look at the clutter.
  // `says`: a line of the whole run's output that shows it did its work.
  void WholeKilledAndAgain(const std::string& what, const std::vector<std::string>& args, const std::string& says) {
    SCOPED_TRACE(what);
    const Outcome whole = Run(args);
    EXPECT_NE(whole.out.find(says), std::string::npos) << what << ":\n" << whole.out;
    EXPECT_EQ(Changed(), "") << "after " << what;
    const Outcome killed = Run(args, {{"TAMREL_KILL_AT_WRITE", "1"}});
    EXPECT_TRUE(killed.killed) << what << " wrote nothing:\n" << killed.out;
    EXPECT_EQ(Changed(), "") << "after " << what << " killed at its first write";
    Run(args);
    EXPECT_EQ(Changed(), "") << "after " << what << " run again";
  }

  std::string base_, tmp_;
  std::map<std::string, std::string> planted_;
};

// Each run this test drives, by the registry's names: a kind the engine registers that no run
// here covers fails the case, so a new kind comes with its run.
const std::set<std::string> kRunKindsDriven = {"receive"};
// The installer's, killed at every change in tests/update; the carry onto the blanks is refused
// from 2018 on (the demo's year), its runs are src/update's.
const std::set<std::string> kRunKindsElsewhere = {"install", "carry"};

TEST_F(Clutter, EveryRunKindWholeKilledAndAgainLeavesTheUsersFiles) {
  installer::RegisterAllRunKinds();
  for (const std::string& id : os::RegisteredRunKinds())
    EXPECT_TRUE(kRunKindsDriven.count(id) || kRunKindsElsewhere.count(id)) << "run kind " << id << " is not driven here";
  PlantEverywhere();

  // The sends and receives of an archive ("receive"): institution 1 checked and packed into
  // EXPORT/, the archive moved into IMPORT/ and received at the body.
  Outcome o = Run({"--org", "1", "--answers", "y", "Proverk2", "2299", ".T.", "--", "ArhData"});
  EXPECT_EQ(Changed(), "") << "after the send of an archive";
  std::vector<std::string> archives;
  for (const std::string& name : os::ListFolder(Root() + "/EXPORT/", "*.zip", os::ListKind::Files))
    if (!planted_.count(Root() + "/EXPORT/" + name)) archives.push_back(name);
  ASSERT_EQ(archives.size(), 1u) << o.out;
  const std::string archive = Root() + "/EXPORT/" + archives[0];
  const std::string bytes = os::ReadFile(archive).value_or("");
  for (const std::string kill : {"", "1", ""}) {
    ASSERT_TRUE(os::WriteFileSafe(Root() + "/IMPORT/" + archives[0], bytes));
    std::map<std::string, std::string> env;
    if (!kill.empty()) env["TAMREL_KILL_AT_WRITE"] = kill;
    o = Run({"--role", "1", "ReArh"}, env);
    if (kill.empty()) {
      EXPECT_NE(o.out.find("Загружено 1 подразделений"), std::string::npos) << o.out;
    }
    EXPECT_EQ(Changed(), "") << "after the archive receive" << (kill.empty() ? "" : " killed") << "\n" << o.out;
  }

  // The consolidation of all forms (a progress record).
  WholeKilledAndAgain("the consolidation of all forms", {"--role", "1", "--answers", "y,y", "--choose", "1", "MakeAllSvod"},
                      "53 из 53");
  // The start-up's sweeps (run records, work folders in TMPDIR) with the kill's leftovers in place.
  o = Run({"--answers", "n,n,n", "OBNUL_A"});
  EXPECT_EQ(Changed(), "") << "after the start-up\n" << o.out;
}

// The media exchange: the send writes the institution's forms onto a medium that holds the
// user's copies, the receive takes them back into a forms folder that holds them too; each
// whole, killed at its first write and run again.
TEST_F(Clutter, TheMediaSendAndReceiveLeaveTheUsersFiles) {
  PlantEverywhere();
  const std::string medium = base_ + "/medium";
  Plant(medium, "F1263.DBF");
  Run({"--org", "1", "--answers", "y", "Proverk2", "2299", ".T."});
  WholeKilledAndAgain("the media send", {"--org", "1", "--choose", medium, "PRIEM", "2"}, "Записано отчетов - 53");
  WholeKilledAndAgain("the media receive", {"--role", "1", "--org", "1", "--choose", medium, "PRIEM", "1"},
                      "Записано отчетов - 53");
  const Outcome o = Run({"--answers", "n,n,n", "OBNUL_A"});
  EXPECT_EQ(Changed(), "") << "after the start-up\n" << o.out;
}

}  // namespace
}  // namespace tamrel
