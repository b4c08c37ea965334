// A user's own files beside the program's: in every folder a run reads or writes (the forms
// folders, IMPORT/ with REFUSED/ and DONE/, EXPORT/, the program folder, ARH/, the data root where
// the run records lie, TMPDIR) files and folders kept under near names — a form's name with
// ".backup", ".copy01", ".2026Q3", "~", ".orig", «копия», other letter cases, a folder named like a
// work folder, names like a run's record, the program's fixed names as a user's files. Then a bare
// start, and every run a user starts whole, killed at its first write and midway through each
// removal of a work folder, each followed by the next start: every clutter file stays byte for
// byte (or was asked about by name), and nothing of the program's is left. A sweep removes only
// what the program marked. The near names of the program's own leftovers come from the registry
// of their kinds, so a new kind brings its own clutter.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <cstdlib>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "consolidation/consolidation.h"
#include "platform/os/file.h"
#include "platform/os/hang_guard.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/os/swap_progress.h"
#include "installer/installer.h"
#include "sheetin/sheetin.h"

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
  for (const std::string& n : std::vector<std::string>{near + ".backup", near + ".Backup", near + ".copy01", near + ".2026Q3", near + "~", near + ".orig", near + ".part",
        lower + ".backup", lower + ".abc123", near + ".XYZ789", "копия " + near, stem + " (копия)." + ext,
        stem + ".RUN.mine", stem + ".SWAP.orig", "SVODALL.RUN.backup", "RECEIVE-D1.SWAP.copy01",
        "CARRY-D1.SWAPLCK.orig", "PRIEM-D1.RUN.2026Q3", "A1012343.zip.mine"})
    names[n] = "the user's own " + n;
  for (const char* folder : {".unpack-x", ".unpack-mine01", "unpack copy", "unpack-mine", ".tamrel-mine", "RECEIVE-D1.SWAPDIR.backup"})
    names[std::string(folder) + "/kept.txt"] = std::string("kept in ") + folder;
  return names;
}

std::map<std::string, std::string> RegistryNearNames();

class Clutter : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = tamrel::testing::TempFolder("tamrel-clutter");
    if (makeDemo_) RunMakeDemo();
    if (::testing::Test::HasFatalFailure()) return;
    tmp_ = base_ + "/tmp";
    ASSERT_TRUE(os::MakeFolders(tmp_));
  }
  void TearDown() override { os::RemoveFolderTree(base_); }

  // The demo of the year the case opens: another year's is the demo's sources with that year (and
  // without the state-owned root's).
  void RunMakeDemo() {
    QString sources = TAMREL_DEMO_SOURCES;
    if (year_ != 2026) {
      const std::string copy = base_ + "/sources" + std::to_string(year_);
      std::error_code ec;
      fs::copy(TAMREL_DEMO_SOURCES, copy, fs::copy_options::recursive, ec);
      ASSERT_FALSE(ec) << ec.message();
      fs::remove_all(copy + "/state", ec);
      ASSERT_TRUE(os::WriteFileSafe(copy + "/demo.txt",
                                    "year=" + std::to_string(year_) + "\nfilled_period=" + std::to_string(period_) + "\n"));
      sources = QString::fromStdString(copy);
    }
    QProcess p;
    p.start(QString::fromUtf8(TAMREL_MAKE_DEMO),
            {sources, QString::fromStdString(Root()), QString::fromStdString(base_ + "/program")});
    ASSERT_TRUE(p.waitForFinished(os::HangGuardMs()) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
    // The send packs and the receive reads only when their transfer programs are at hand.
    ASSERT_TRUE(QFile::link(TAMREL_HALVIT, QString::fromStdString(base_ + "/program/Halvit")));
    ASSERT_TRUE(QFile::link(TAMREL_MORVIT, QString::fromStdString(base_ + "/program/Morvit")));
  }
  std::string Root() const { return base_ + "/root"; }

  Outcome Run(std::vector<std::string> args, const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> a = {"--puti", base_ + "/program", "--year", std::to_string(year_), "--period",
                                  std::to_string(period_)};
    a.insert(a.end(), args.begin(), args.end());
    return Start(TAMREL_RUNACTION, a, env);
  }
  // The installer as the main program starts it, from the program folder (its copy there), without
  // its pauses.
  Outcome RunInstaller(std::map<std::string, std::string> env = {}) {
    for (const auto& [k, v] : std::map<std::string, std::string>{
             {"TAMREL_INSTALL_PAUSE", "0"}, {"TAMREL_INSTALL_WAIT", "0"}, {"TAMREL_INSTALL_BOX", "1"}})
      env.emplace(k, v);
    return Start(base_ + "/program/Sevlan", {}, env);
  }
  Outcome Start(const std::string& program, const std::vector<std::string>& a, const std::map<std::string, std::string>& env) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    e.insert("TMPDIR", QString::fromStdString(tmp_));
    // The transfer programs' login and settings: a folder of the test's, with none in it.
    e.insert("TAMREL_CONFIG_DIR", QString::fromStdString(base_ + "/config"));
    for (const auto& [k, v] : env) e.insert(QString::fromStdString(k), QString::fromStdString(v));
    p.setProcessEnvironment(e);
    QStringList list;
    for (const auto& s : a) list << QString::fromStdString(s);
    if (program != TAMREL_RUNACTION) p.setWorkingDirectory(QString::fromStdString(base_ + "/program"));
    p.start(QString::fromStdString(program), list);
    EXPECT_TRUE(p.waitForFinished(os::HangGuardMs())) << program << " did not finish";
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
    // The loaded archive's very name there, a user's file: the archive goes beside it.
    PlantFile(Root() + "/IMPORT/DONE/A1012343.zip", "the user's own A1012343.zip");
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

  // The registry's near names and the program's fixed names in every folder a run touches (the
  // user's own "DBF/Копия D1/" too).
  void PlantRegistryNearNames() {
    const std::map<std::string, std::string> near = RegistryNearNames();
    for (const std::string& folder : {Root(), Root() + "/DBF/D1", Root() + "/DBF/S31", Root() + "/DBF/Копия D1",
                                      Root() + "/IMPORT", Root() + "/IMPORT/DONE", Root() + "/EXPORT",
                                      Root() + "/EXPORT/DONE", Root() + "/ARH", base_ + "/program", tmp_})
      for (const auto& [name, bytes] : near) {
        const std::string path = folder + "/" + name;
        ASSERT_TRUE(os::MakeFolders(os::FolderOf(path)));
        std::ofstream(path, std::ios::binary) << bytes;
        planted_[path] = bytes;
      }
  }
  void PlantFile(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(os::MakeFolders(os::FolderOf(path)));
    std::ofstream(path, std::ios::binary) << bytes;
    planted_[path] = bytes;
  }

  // What of the program's is left in the folders where its kinds lie: a marked name, a folder of
  // a work folder's name (hidden or not) that is none of the user's.
  std::string LeftOfTheProgram(std::vector<std::string> folders) const {
    for (const std::string& f : {Root(), Root() + "/DBF/D1", Root() + "/DBF/D2", Root() + "/DBF/D3", Root() + "/DBF/S31",
                                 Root() + "/DBF/Копия D1", Root() + "/IMPORT", Root() + "/IMPORT/DONE", Root() + "/EXPORT",
                                 Root() + "/EXPORT/DONE", Root() + "/ARH", base_ + "/program", tmp_})
      folders.push_back(f);
    std::vector<std::string> tags;
    for (const os::LeftoverKind& kind : os::LeftoverKinds())
      if (kind.shape == os::LeftoverKind::Shape::Folder) tags.push_back(kind.tag);
    std::string out;
    for (const std::string& folder : folders)
      for (const std::string& name : os::FolderEntryNames(folder + "/")) {
        const std::string path = folder + "/" + name;
        if (os::MarkOf(name)) out += "\n  left: " + path;
        // A run's record or stage (".RUN", ".SWAP", ".SWAPDIR") the next start did not settle.
        if (!planted_.count(path))
          for (const std::string tail : {".RUN", ".SWAP", ".SWAPDIR"})
            if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
              out += "\n  left: " + path;
        if (os::KindAt(path) != os::EntryKind::Folder) continue;
        const auto users = planted_.lower_bound(path + "/");
        if (users != planted_.end() && users->first.compare(0, path.size() + 1, path + "/") == 0) continue;
        for (const std::string& tag : tags)
          if (os::IsWorkFolderName(name, tag) || (name[0] == '.' && os::IsWorkFolderName(name.substr(1), tag)))
            out += "\n  left: " + path + "/";
      }
    return out;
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
  int year_ = 2026, period_ = 3;
  bool makeDemo_ = true;
  std::map<std::string, std::string> planted_;
};

// Each run kind driven here, by the registry's names: a kind the engine registers that no run
// here covers fails the case, so a new kind comes with its run. The archive receive below; the
// carry (on a demo root of 2017) and the installer among ClutterRuns.
const std::set<std::string> kRunKindsDriven = {"receive", "carry", "install"};

TEST_F(Clutter, EveryRunKindWholeKilledAndAgainLeavesTheUsersFiles) {
  installer::RegisterAllRunKinds();
  for (const std::string& id : os::RegisteredRunKinds())
    EXPECT_TRUE(kRunKindsDriven.count(id)) << "run kind " << id << " is not driven here";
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

// Every kind of leftover the program registers, by its shape: the user's names beside it (the shape
// without the mark, a mark whose check fails, other lengths, other letter cases), folders of a
// work folder's shape without the mark, and copies of a marked name in a subfolder of the user's.
std::map<std::string, std::string> RegistryNearNames() {
  std::map<std::string, std::string> names;
  auto put = [&](const std::string& name) { names[name] = "the user's own " + name; };
  for (const os::LeftoverKind& kind : os::LeftoverKinds()) {
    if (kind.shape == os::LeftoverKind::Shape::File) {
      const std::string token = os::NewMarkToken();
      const std::string exact = os::MarkedName(kind.id, kind.sampleBase, token);
      const std::string head = exact.substr(0, exact.size() - token.size());
      std::string otherDigits = token;
      otherDigits[0] = otherDigits[0] == 'a' ? 'b' : 'a';
      std::string unmarked = exact;
      unmarked.replace(unmarked.find(".tamrel-"), 8, ".");
      std::vector<std::string> near = {head + "mycopy202603", head + "ab12cd34ef56", head + otherDigits,
                                       head + token.substr(1), head + token + "0", head + os::UpperAscii(token),
                                       os::UpperAscii(exact), unmarked, head + "backup"};
      for (const std::string& n : std::vector<std::string>(near))
        for (const std::string& companion : kind.companions) near.push_back(n + companion);
      for (const std::string& n : near) put(n);
      // The program's exact name, but in a folder of the user's: no sweep looks below its folder.
      put("saved/" + exact);
      for (const std::string& companion : kind.companions) put("saved/" + exact + companion);
    } else {
      for (const std::string& folder : {kind.tag + "Ab3xY", kind.tag + "Ab3xY99", os::UpperAscii(kind.tag) + "Ab3xY9",
                                        "saved/" + kind.tag + "Ab3xY9", "." + kind.tag + "Ab3xY9"}) {
        names[folder + "/.live" + (folder[0] == '.' ? ".new" : "")] = "";
        put(folder + "/kept.txt");
      }
      put(kind.tag + "Zz9yX8/kept.txt");  // the exact shape without its mark
      // The exact shape holding a ".live" of the user's (empty, as older versions left theirs).
      names[kind.tag + "saved1/.live"] = "";
      put(kind.tag + "saved1/kept.txt");
    }
  }
  // The program's fixed names and the shapes earlier versions swept by a pattern of their own.
  for (const char* n : {"F1263.DBF.20260930.tmp", "notes.20261231.tmp", "F1263.DBF.0000abcd.TMP", "копия.12345678.tmp",
                        "F1263.DBF.0a1b2c3d.tmp-journal", "F1263.20260930.$$$", "Заметки.20261001.$$$", "F1263.$$$",
                        "F1263.0000ABCD.$$$", "SVODALL.RUN.NEW", "svodall.run.new", "UPDATEALL.RUN.tamrel-tmp.backup",
                        ".UPDATEALL.RUN.tamrel-mycopy202603", "REINN.DBF.tamrel-tmp.Ab3xY9", "O2024.zip", "O0000001.ZIP",
                        "saved/O0000001.ZIP", "saved/O2024.zip"})
    put(n);
  return names;
}

// The leftovers a dead run of each kind leaves where that kind lies, the program's own: each must
// be gone after the next start.
std::vector<std::string> DeadLeftovers(const std::string& root, const std::string& tmp) {
  std::vector<std::string> files = {
      root + "/" + os::MarkedName(os::kSafeWriteKind, "REINN.DBF"),
      root + "/EXPORT/DONE/" + os::MarkedName(os::kSafeWriteKind, "A1012343.zip"),
      root + "/DBF/D1/" + os::MarkedName(os::kSafeWriteKind, "F1263.DBF"),
      root + "/" + os::MarkedName(os::kRunTemporaryKind, "UPDATEALL.RUN"),
      root + "/DBF/D1/" + os::MarkedName(sheetin::kImportWorkKind, "F1263.DBF"),
      root + "/DBF/S31/" + os::MarkedName(kConsolidationWorkKind, "F1263"),
  };
  files.push_back(files.back().substr(0, files.back().rfind('/') + 1) +
                  os::MarkedName(os::kSafeWriteKind, os::FileNameOf(files.back())));
  for (const std::string& folder : {root + "/IMPORT/unpack-Dd1Ee2", root + "/EXPORT/tamrel-send-Dd1Ee2",
                                    tmp + "/tamrel-media-Dd1Ee2", tmp + "/tamrel-update-Dd1Ee2",
                                    tmp + "/tamrel-listing-Dd1Ee2"}) {
    files.push_back(folder + "/.live");
    files.push_back(folder + "/F1263.DBF");
  }
  files.push_back(root + "/IMPORT/.unpack-Ff3Gg4/.live.new");  // killed at its mark's rename
  return files;
}

// The registry's near names and the program's fixed names as a user's files in every folder a
// run touches (the user's own "DBF/Копия D1/" too), then a bare start and the runs that sweep:
// every user's file stays byte for byte, and what dead runs of each kind left is gone after the
// next start. (The update check takes "ARH/O0000001.ZIP" at the top of ARH/ as its own download:
// tests/update keeps the rest of ARH/ as it is.)
TEST_F(Clutter, TheRegistrysNearNamesStayAndEveryKindsDeadLeftoversGoAtTheStart) {
  installer::RegisterAllRunKinds();
  sheetin::RegisterImportWorkKind();
  RegisterConsolidationLeftoverKinds();
  std::set<std::string> ids;
  for (const os::LeftoverKind& kind : os::LeftoverKinds()) ids.insert(kind.id);
  for (const char* id : {os::kSafeWriteKind, os::kRunTemporaryKind, sheetin::kImportWorkKind, kConsolidationWorkKind,
                         "work-folder unpack-", "work-folder tamrel-send-", "work-folder tamrel-media-",
                         "work-folder tamrel-update-"})
    EXPECT_TRUE(ids.count(id)) << "kind " << id << " is not registered";
  PlantRegistryNearNames();
  const std::vector<std::string> dead = DeadLeftovers(Root(), tmp_);
  for (const std::string& path : dead) {
    ASSERT_TRUE(os::MakeFolders(os::FolderOf(path)));
    const std::string name = os::FileNameOf(path);
    std::ofstream(path, std::ios::binary) << (name == ".live" || name == ".live.new" ? os::LiveMarkText() : "a dead run's");
  }
  auto leftOver = [&] {
    std::string out;
    for (const std::string& path : dead)
      if (fs::exists(fs::symlink_status(path))) out += "\n  left: " + path;
    return out;
  };
  Outcome o = Run({"--answers", "n,n,n", "OBNUL_A"});
  EXPECT_EQ(Changed(), "") << "after a bare start\n" << o.out;
  EXPECT_EQ(leftOver(), "") << "after a bare start\n" << o.out;
  EXPECT_EQ(o.out.find("Загрузка из Excel была прервана"), o.out.rfind("Загрузка из Excel была прервана"))
      << "one cut-off import, told once:\n" << o.out;
  EXPECT_NE(o.out.find("Загрузка из Excel была прервана"), std::string::npos) << o.out;
  // The runs that sweep, whole, killed at their first write and again; then the next start.
  WholeKilledAndAgain("the consolidation of all forms", {"--role", "1", "--answers", "y,y", "--choose", "1", "MakeAllSvod"},
                      "53 из 53");
  o = Run({"--org", "1", "--answers", "y", "Proverk2", "2299", ".T.", "--", "ArhData"});
  EXPECT_EQ(Changed(), "") << "after the send of an archive\n" << o.out;
  o = Run({"--org", "1", "--answers", "y", "--", "ArhData"}, {{"TAMREL_KILL_AT_WRITE", "1"}});
  o = Run({"--answers", "n,n,n", "OBNUL_A"});
  EXPECT_EQ(Changed(), "") << "after the next start\n" << o.out;
  // Nothing of the program's is left where its kinds lie: no marked name, no marked work folder.
  for (const std::string& folder : {Root(), Root() + "/DBF/D1", Root() + "/DBF/S31", Root() + "/DBF/Копия D1",
                                    Root() + "/IMPORT", Root() + "/EXPORT", Root() + "/EXPORT/DONE", tmp_})
    for (const std::string& name : os::FolderEntryNames(folder + "/")) {
      EXPECT_FALSE(os::MarkOf(name)) << "left: " << folder << "/" << name;
      if (os::KindAt(folder + "/" + name) == os::EntryKind::Folder && !planted_.count(folder + "/" + name + "/kept.txt")) {
        EXPECT_FALSE(fs::exists(folder + "/" + name + "/.live")) << "left: " << folder << "/" << name;
      }
    }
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

// Whether a question of the run's output names the file.
bool AskedAbout(const std::string& out, const std::string& path) {
  for (std::size_t at = out.find("ask: "); at != std::string::npos; at = out.find("ask: ", at + 1))
    if (out.substr(at, out.find('\n', at) - at).find("«" + path + "»") != std::string::npos) return true;
  return false;
}

// The program's fixed names standing as a user's files (the medium's inventory in two letter
// cases, a REINN.DBF that is no card, the update's names in ARH/ and a subfolder of it, b.xml
// beside an export named B.XML) with the registry's near names everywhere: a bare start and the
// update check leave them, a send onto the medium and the export ask about the one they would
// write over (No keeps it, nothing written), and whatever is replaced was asked about by name.
TEST_F(Clutter, TheProgramsFixedNamesAsAUsersFilesAreKeptOrAskedAbout) {
  installer::RegisterAllRunKinds();
  sheetin::RegisterImportWorkKind();
  RegisterConsolidationLeftoverKinds();
  PlantEverywhere();
  PlantRegistryNearNames();
  const std::string medium = base_ + "/medium", xml = base_ + "/xml";
  for (const std::string& folder : {medium, Root(), Root() + "/DBF/D1", base_ + "/program"})
    for (const char* name : {"OPIS.TXT", "opis.txt", "REINN.DBF"})
      PlantFile(folder + "/" + name, std::string("the user's own ") + name + ", no inventory, no card");
  PlantFile(xml + "/b.xml", "the user's own b.xml");
  ASSERT_TRUE(QFile::link(TAMREL_PULVAR, QString::fromStdString(base_ + "/program/Pulvar")));
  ASSERT_TRUE(QFile::link(TAMREL_SEVLAN, QString::fromStdString(base_ + "/program/Sevlan")));

  Outcome o = Run({"--answers", "n,n,n", "OBNUL_A"});
  EXPECT_EQ(Changed(), "") << "after a bare start\n" << o.out;
  // The update check with no login at hand: the download ends at once, its clean-up after it.
  o = Run({"--answers", "y,y,y", "SetUpdates"});
  EXPECT_NE(o.out.find("НЕ удалось загрузить обновление"), std::string::npos) << o.out;
  EXPECT_EQ(Changed(), "") << "after the update check\n" << o.out;

  Run({"--org", "1", "--answers", "y", "Proverk2", "2299", ".T."});
  o = Run({"--org", "1", "--answers", "n,n", "--choose", medium, "PRIEM", "2"});
  EXPECT_TRUE(AskedAbout(o.out, medium + "/OPIS.TXT") || AskedAbout(o.out, medium + "/opis.txt")) << o.out;
  EXPECT_NE(o.out.find("Копирование невозможно: ничего не записано."), std::string::npos) << o.out;
  EXPECT_EQ(Changed(), "") << "after the media send told No\n" << o.out;
  o = Run({"--org", "1", "--answers", "y,y", "--choose", medium, "PRIEM", "2"});
  EXPECT_NE(o.out.find("Записано отчетов - 53"), std::string::npos) << o.out;
  for (const char* name : {"OPIS.TXT", "opis.txt", "REINN.DBF"})
    if (AskedAbout(o.out, medium + "/" + name)) planted_.erase(medium + "/" + name);
  EXPECT_EQ(Changed(), "") << "after the media send told Yes: a file replaced without a question\n" << o.out;
  o = Run({"--role", "1", "--org", "1", "--choose", medium, "PRIEM", "1"});
  EXPECT_NE(o.out.find("Записано отчетов - 53"), std::string::npos) << o.out;
  EXPECT_EQ(Changed(), "") << "after the media receive\n" << o.out;

  // No keeps the user's file and shows the dialog again, then cancelled.
  o = Run({"--org", "1", "--answers", "n", "--choose", xml + "/B.XML,", "CreateXML", "NIL", "8"});
  EXPECT_TRUE(AskedAbout(o.out, xml + "/b.xml") || o.out.find("ask: Файл " + xml + "/b.xml уже существует") != std::string::npos)
      << o.out;
  EXPECT_EQ(Changed(), "") << "after the XML export told No\n" << o.out;
  EXPECT_EQ(os::FolderEntryNames(xml + "/"), std::vector<std::string>{"b.xml"});

  o = Run({"--answers", "n,n,n", "OBNUL_A"});
  EXPECT_EQ(Changed(), "") << "after the next start\n" << o.out;
  EXPECT_EQ(LeftOfTheProgram({medium, xml}), "") << o.out;
}

// A user's files under names the media exchange writes or reads, in another letter case than the
// program's: a working card in the data root, a form and a period's file on the medium, a journal's
// name beside a form there. The send asks about those it would write over (No keeps them, nothing
// written) and never writes the card over; the receive takes the form beside the user's "journal".
TEST_F(Clutter, TheMediaExchangeKeepsOrAsksAboutAUsersFilesOfNamesInAnotherCase) {
  const std::string medium = base_ + "/medium";
  PlantFile(Root() + "/reinn.dbf", "the user's own reinn.dbf, no card");
  PlantFile(medium + "/f1263.dbf", "the user's own f1263.dbf, no form");
  PlantFile(medium + "/form263.dbf", "the user's own form263.dbf");
  PlantFile(medium + "/f1263.dbf-journal", "the user's own f1263.dbf-journal, no journal");
  Run({"--org", "1", "--answers", "y", "Proverk2", "2299", ".T."});
  Outcome o = Run({"--org", "1", "--answers", "n", "--choose", medium, "PRIEM", "2"});
  EXPECT_TRUE(AskedAbout(o.out, medium + "/f1263.dbf")) << o.out;
  EXPECT_NE(o.out.find("Копирование невозможно: ничего не записано."), std::string::npos) << o.out;
  EXPECT_EQ(Changed(), "") << "after the media send told No\n" << o.out;
  EXPECT_EQ(os::FolderEntryNames(medium + "/").size(), 3u);
  o = Run({"--org", "1", "--answers", "y,y", "--choose", medium, "PRIEM", "2"});
  EXPECT_NE(o.out.find("Записано отчетов - 53"), std::string::npos) << o.out;
  for (const char* name : {"f1263.dbf", "form263.dbf"}) {
    EXPECT_TRUE(AskedAbout(o.out, medium + "/" + name)) << name << "\n" << o.out;
    planted_.erase(medium + "/" + name);
  }
  EXPECT_EQ(Changed(), "") << "after the media send told Yes\n" << o.out;
  o = Run({"--role", "1", "--org", "1", "--choose", medium, "PRIEM", "1"});
  EXPECT_NE(o.out.find("Записано отчетов - 53"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("записана не полностью"), std::string::npos) << o.out;
  EXPECT_EQ(Changed(), "") << "after the media receive\n" << o.out;
}

// make_demo, the one tool that writes a data root, given a folder of the user's that holds the
// clutter and no demo root's mark: refused, nothing in it touched. (Over a demo root it made, it
// clears that root: the tool's own folder.)
TEST_F(Clutter, MakeDemoOverAUsersFolderRefusesAndTouchesNothing) {
  installer::RegisterAllRunKinds();
  sheetin::RegisterImportWorkKind();
  RegisterConsolidationLeftoverKinds();
  const std::string users = base_ + "/users";
  for (const auto& [name, bytes] : RegistryNearNames()) PlantFile(users + "/" + name, bytes);
  Plant(users, "PUTI.DBF");
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QString::fromUtf8(TAMREL_MAKE_DEMO), {TAMREL_DEMO_SOURCES, QString::fromStdString(users)});
  ASSERT_TRUE(p.waitForFinished(os::HangGuardMs()));
  const std::string said = p.readAll().toStdString();
  EXPECT_NE(p.exitCode(), 0) << said;
  EXPECT_NE(said.find("refusing to clear it"), std::string::npos) << said;
  EXPECT_EQ(Changed(), "");
}

// make_demo given a program folder of the user's that holds the clutter: it writes its PUTI.DBF
// there and nothing else, every file of the user's as it was. (No demo root of the case's own.)
class ClutterBesideMakeDemo : public Clutter {
 protected:
  ClutterBesideMakeDemo() { makeDemo_ = false; }
};
TEST_F(ClutterBesideMakeDemo, MakeDemoIntoAUsersProgramFolderWritesOnlyItsPuti) {
  installer::RegisterAllRunKinds();
  sheetin::RegisterImportWorkKind();
  RegisterConsolidationLeftoverKinds();
  const std::string users = base_ + "/users";
  for (const auto& [name, bytes] : RegistryNearNames()) PlantFile(users + "/" + name, bytes);
  Plant(users, "PUTI.DBF");
  std::set<std::string> before;
  for (const std::string& name : os::FolderEntryNames(users + "/")) before.insert(name);
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QString::fromUtf8(TAMREL_MAKE_DEMO),
          {TAMREL_DEMO_SOURCES, QString::fromStdString(base_ + "/root2"), QString::fromStdString(users)});
  ASSERT_TRUE(p.waitForFinished(os::HangGuardMs()));
  const std::string said = p.readAll().toStdString();
  EXPECT_EQ(p.exitCode(), 0) << said;
  EXPECT_EQ(Changed(), "") << said;
  EXPECT_EQ(os::KindAt(users + "/PUTI.DBF"), os::EntryKind::File) << said;
  before.insert("PUTI.DBF");
  for (const std::string& name : os::FolderEntryNames(users + "/")) EXPECT_TRUE(before.count(name)) << "left: " << name;
}

// A run a user starts, in the program's words: what it is, its call, a line its whole run says,
// and what it needs (an archive in IMPORT/ before each start, a medium written, an update downloaded).
struct ClutterRun {
  std::string what;
  std::vector<std::string> args;
  std::string says;
  std::string needs;  // "archive" | "medium" | "update" | ""
  // The demo's year and period the run opens (the carry is offered up to 2017), and whether it is
  // the installer's run (started from the program folder) rather than the program's.
  int year = 2026, period = 3;
  bool installer = false;
};
std::ostream& operator<<(std::ostream& os, const ClutterRun& r) { return os << r.what; }

class ClutterRuns : public Clutter, public ::testing::WithParamInterface<ClutterRun> {
 protected:
  ClutterRuns() {
    year_ = GetParam().year;
    period_ = GetParam().period;
  }
  std::string Medium() const { return base_ + "/medium"; }
  std::string Out() const { return base_ + "/out"; }  // where a user saves the exports
  std::vector<std::string> Args(const ClutterRun& r) const {
    std::vector<std::string> a;
    for (std::string s : r.args) {
      for (const auto& [name, value] :
           {std::pair<std::string, std::string>{"{medium}", Medium()}, {"{root}", Root()}, {"{out}", Out()}})
        if (const std::size_t at = s.find(name); at != std::string::npos) s.replace(at, name.size(), value);
      a.push_back(s);
    }
    return a;
  }
  // What the run needs in place before each start.
  void Needs(const std::string& needs) {
    if (needs == "archive") {
      ASSERT_FALSE(archive_.empty());
      ASSERT_TRUE(os::WriteFileSafe(Root() + "/IMPORT/" + archiveName_, archive_));
    }
  }
  // The signed demo update as the update check leaves it at the top of ARH/: its archive beside
  // its manifest and signature, under a number of its own (the user's "O0000001.ZIP" there is no
  // download's).
  // `ours`: the installer takes it as it is (its bytes are checked after each run); an update check
  // clears an earlier download's set before its own.
  void Download(bool ours) {
    const std::string source = base_ + "/update/" + kDownload;
    ASSERT_TRUE(os::MakeFolders(source));
    std::error_code ec;
    fs::copy(std::string(TAMREL_DEMO_SOURCES) + "/update/O0000001", source, fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    QProcess sign;
    sign.start(QString::fromUtf8(TAMREL_SIGN_UPDATE), {"pack", TAMREL_UPDATE_SECRET_KEY, QString::fromStdString(source),
                                                      QString::fromStdString(Root() + "/ARH/" + kDownload + ".ZIP")});
    ASSERT_TRUE(sign.waitForFinished(os::HangGuardMs()) && sign.exitCode() == 0) << sign.readAllStandardError().toStdString();
    for (const char* ext : {".ZIP", ".manifest", ".sig"}) {
      const std::string path = Root() + "/ARH/" + kDownload + ext;
      ASSERT_FALSE(planted_.count(path)) << path;
      if (ours) planted_[path] = os::ReadFile(path).value_or("");
    }
    // The user's own copies under the download's name in other letter cases, and near it.
    Plant(Root() + "/ARH", std::string(kDownload) + ".ZIP");
    for (const std::string& name : {std::string("o") + (kDownload + 1) + ".zip", std::string(kDownload) + ".zip"})
      PlantFile(Root() + "/ARH/" + name, "the user's own " + name);
  }
  static constexpr const char* kDownload = "O0000007";
  std::string archive_, archiveName_;
};

// Each run whole, then killed midway through each removal of a marked work folder it makes (or
// sweeps), and at its first write; after each kill the next start. Every user's file stays byte
// for byte, and after the next start nothing of the program's is left where its kinds lie. The
// runs' kinds are checked against the registry: a work folder kind no run here makes fails.
TEST_P(ClutterRuns, WholeAndKilledAtEachRemovalOfAWorkFolderLeaveTheUsersFilesAndNothingOfTheProgramsAfterTheNextStart) {
  installer::RegisterAllRunKinds();
  sheetin::RegisterImportWorkKind();
  RegisterConsolidationLeftoverKinds();
  const ClutterRun& run = GetParam();
  PlantEverywhere();
  PlantRegistryNearNames();
  Plant(Medium(), "F1263.DBF");
  Plant(Out(), "x8.xml");
  Plant(Out(), "t7.txt");
  // The blanks' folders, where the installer and the carry write: names near an update's file and
  // near a blank of the period the run opens.
  const std::string wed = Root() + "/WED", blanks = wed + "/" + std::to_string(year_) + std::to_string(period_);
  Plant(wed, "O0000001.txt");
  Plant(blanks, "F1.DBF");
  ASSERT_TRUE(QFile::link(TAMREL_PULVAR, QString::fromStdString(base_ + "/program/Pulvar")));
  // A copy, not a link: the installer finds its program folder by its own file.
  ASSERT_TRUE(QFile::copy(TAMREL_SEVLAN, QString::fromStdString(base_ + "/program/Sevlan")));
  ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(base_ + "/program/Sevlan"),
                                    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  Outcome o;
  if (run.needs == "update" || run.needs == "downloaded") {
    ASSERT_NO_FATAL_FAILURE(Download(run.needs == "update"));
  }
  if (run.year == 2026) {
    o = Run({"--org", "1", "--answers", "y", "Proverk2", "2299", ".T.", "--", "ArhData"});
    for (const std::string& name : os::ListFolder(Root() + "/EXPORT/", "*.zip", os::ListKind::Files))
      if (!planted_.count(Root() + "/EXPORT/" + name)) archiveName_ = name;
    archive_ = os::ReadFile(Root() + "/EXPORT/" + archiveName_).value_or("");
    ASSERT_FALSE(archive_.empty()) << o.out;
  }
  auto start = [&](const std::map<std::string, std::string>& env) {
    return run.installer ? RunInstaller(env) : Run(Args(run), env);
  };
  if (run.needs == "medium") {
    o = Run({"--org", "1", "--choose", Medium(), "PRIEM", "2"});
    ASSERT_NE(o.out.find("Записано отчетов - 53"), std::string::npos) << o.out;
  }
  ASSERT_EQ(Changed(), "");
  const std::string counted = base_ + "/removals.txt";
  Needs(run.needs);
  const std::string writesCounted = base_ + "/writes.txt";
  o = start({{"TAMREL_REMOVAL_COUNT", counted}, {"TAMREL_WRITE_COUNT", writesCounted}});
  EXPECT_NE(o.out.find(run.says), std::string::npos) << o.out;
  EXPECT_EQ(Changed(), "") << "after the whole run\n" << o.out;
  const long long removals = std::atoll(os::ReadFile(counted).value_or("0").c_str());
  const long long writes = std::atoll(os::ReadFile(writesCounted).value_or("0").c_str());
  EXPECT_GT(writes, 0) << run.what << " wrote nothing\n" << o.out;
  // Its first write (each of its writes is the kill tests' of its kind, tests/runs/runs_e2e_test.cpp
  // and tests/update); then midway through each removal of a work folder.
  std::vector<std::pair<std::string, std::string>> kills = {{"TAMREL_KILL_AT_WRITE", "1"}};
  for (long long n = 1; n <= removals; ++n) kills.emplace_back("TAMREL_KILL_AT_REMOVAL", std::to_string(n));
  for (const auto& [seam, n] : kills) {
    SCOPED_TRACE(seam + "=" + n + " (of " + std::to_string(removals) + " removals)");
    Needs(run.needs);
    const Outcome killed = start({{seam, n}});
    EXPECT_TRUE(killed.killed) << killed.out;
    EXPECT_EQ(Changed(), "") << "after the kill\n" << killed.out;
    o = Run({"--answers", "n,n,n", "OBNUL_A"});
    EXPECT_EQ(Changed(), "") << "after the next start\n" << o.out;
    EXPECT_EQ(LeftOfTheProgram({Medium(), Out(), wed, blanks}), "") << "after the next start\n" << o.out;
    if (::testing::Test::HasFailure()) break;
  }
  std::cout << run.what << ": " << removals << " removals of work folders" << std::endl;
}

// Every run a user starts that makes a work folder or a leftover of a registered kind (the archive
// send and receive, the media send and receive, the listing's print, the update check), the
// exports to a folder of the user's (XML, treasury) and the runs of the forms (the consolidation,
// the spreadsheet and treasury imports).
// The carry onto the current blanks (offered up to 2017: on a demo root of that year) and the
// installer over the update the check downloaded into ARH/.
INSTANTIATE_TEST_SUITE_P(
    Every, ClutterRuns,
    ::testing::Values(
        ClutterRun{"the archive send", {"--org", "1", "--answers", "y", "ArhData"}, "Архив сформирован: 53 форм.", ""},
        ClutterRun{"the archive receive", {"--role", "1", "ReArh"}, "Загружено 1 подразделений", "archive"},
        ClutterRun{"the media send", {"--org", "1", "--choose", "{medium}", "PRIEM", "2"}, "Записано отчетов - 53", ""},
        ClutterRun{"the media receive", {"--role", "1", "--org", "1", "--choose", "{medium}", "PRIEM", "1"},
                   "Записано отчетов - 53", "medium"},
        ClutterRun{"the listing's print", {"--answers", "y", "Sprav1", "--", "Peh_spra"}, "file: ", ""},
        ClutterRun{"the update check", {"--answers", "y,y,y", "SetUpdates"}, "НЕ удалось загрузить обновление", "downloaded"},
        ClutterRun{"the XML export", {"--org", "1", "--answers", "y", "--choose", "{out}/x8.xml", "CreateXML", "NIL", "8"},
                   "Отчет в XML сформировался", ""},
        ClutterRun{"the treasury export", {"--org", "1", "--answers", "y", "--choose", "{out}/t7.txt", "CreatELBU", "0", "7"},
                   "Отчет сформирован", ""},
        ClutterRun{"the consolidation of all forms", {"--role", "1", "--answers", "y,y", "--choose", "1", "MakeAllSvod"},
                   "53 из 53", ""},
        ClutterRun{"the spreadsheet import",
                   {"--org", "3", "--choose", "{root}/XLS_IMPORT/0503730.xlsx", "--answers", "y", "ImportXLS", "1"},
                   "", ""},
        // Its recalculation after the load: the demo's computed figures alone are written by no
        // recalculation of its own.
        ClutterRun{"the treasury import", {"--org", "2", "--file", "F737", "--answers", "y", "ZA_IZ_FK"}, "", ""},
        ClutterRun{"the carry of one institution", {"--role", "1", "--org", "1", "--answers", "y", "Update_Cur"},
                   "message: Обновление завершено!", "", 2017, 1},
        ClutterRun{"the carry of every institution", {"--role", "1", "--answers", "y,y", "Update_All"}, "обновлено форм: ",
                   "", 2017, 1},
        ClutterRun{"the installer", {}, "Обновление установлено", "update", 2026, 3, true}),
    [](const ::testing::TestParamInfo<ClutterRun>& p) {
      std::string name;
      for (char c : p.param.what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// The work folder kinds the runs above make: each registered one is one of them, so a new kind
// comes with its run.
TEST(ClutterRunKinds, EveryWorkFolderKindIsMadeByARunDrivenHere) {
  installer::RegisterAllRunKinds();
  sheetin::RegisterImportWorkKind();
  RegisterConsolidationLeftoverKinds();
  const std::set<std::string> driven = {"unpack-", "tamrel-send-", "tamrel-media-", "tamrel-listing-", "tamrel-update-"};
  for (const os::LeftoverKind& kind : os::LeftoverKinds())
    if (kind.shape == os::LeftoverKind::Shape::Folder) {
      EXPECT_TRUE(driven.count(kind.tag)) << kind.id;
    }
}

}  // namespace
}  // namespace tamrel
