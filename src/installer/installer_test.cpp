#include "installer/installer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/main/temp_folder.h"
#include <sodium.h>

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "catalog/settings.h"
#include "installer/testing.h"
#include "platform/gui/ui_port.h"
#include "platform/os/archive.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/testing.h"
#include "platform/xbase/context.h"
#include "platform/xbase/testing.h"
#include "support/dbf_fixture.h"
#include "update/signing/signing.h"
#include "platform/os/hang_guard.h"

namespace {

using namespace tamrel;
using os::JoinPath;

class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = os::WithSeparator(tamrel::testing::TempFolder("installer"));
    tmp_ = dir_ + "tmp/";
    os::MakeFolders(tmp_);
    oldTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", tmp_.c_str(), 1);
    root_ = dir_ + "data/";
    os::MakeFolders(root_ + "ARH");
    os::MakeFolders(root_ + "WED");
    os::WriteFileSafe(root_ + "WED/FORM.DBF", "old form");
    ASSERT_TRUE(CreateNamedSettingsTable(root_ + "PARAMOB.dbf", false));
    SetContextForTests(&ctx_);
    os::SetClockForTests(os::DateTime{2024, 3, 5, 10, 0, 0});
    auto key = os::ReadFile(UPDATE_SECRET_KEY);
    ASSERT_TRUE(key);
    std::size_t len = 0;
    ASSERT_EQ(sodium_init() >= 0, true);
    ASSERT_EQ(sodium_hex2bin(sk_, sizeof sk_, key->data(), key->size(), "\n", &len, nullptr), 0);
  }
  void TearDown() override {
    installer::SetRenameFailureAfterForTests(-1);
    os::SetClockForTests(std::nullopt);
    SetContextForTests(nullptr);
    if (oldTmp_.empty()) unsetenv("TMPDIR"); else setenv("TMPDIR", oldTmp_.c_str(), 1);
    os::RemoveFolderTree(dir_);
  }
  // A manifest of the archive as it is (entries as listed), signed with the build's key.
  void Sign(const std::string& zip) {
    update::Manifest m;
    m.archive = os::FileNameOf(zip);
    m.version = update::UpdateArchiveNumber(m.archive, false);
    m.size = *os::FileSize(zip);
    m.sha256 = update::FileSha256(zip);
    update::Manifest full;
    if (update::BuildManifest(zip, full, nullptr)) {
      m.entries = full.entries;
    } else {
      for (const auto& e : os::ListArchive(zip).entries)
        if (e.kind != os::ArchiveEntryKind::Folder) m.entries.push_back({e.name, e.size, std::string(64, '0')});
    }
    std::string text = update::FormatManifest(m);
    std::string stem = os::StemOf(m.archive);
    os::WriteFileSafe(JoinPath(os::FolderOf(zip), stem + ".manifest"), text);
    os::WriteFileSafe(JoinPath(os::FolderOf(zip), stem + ".sig"), update::SignText(text, sk_));
  }
  std::string Publish(const std::string& stem, const std::map<std::string, std::string>& files) {
    std::string src = dir_ + "src/" + stem;
    for (const auto& [rel, bytes] : files) {
      os::MakeFolders(os::FolderOf(JoinPath(src, rel)));
      os::WriteFileSafe(JoinPath(src, rel), bytes);
    }
    std::string zip = root_ + "ARH/" + stem + ".ZIP";
    EXPECT_TRUE(os::PackFolder(src, zip));
    Sign(zip);
    return zip;
  }
  // A zip made by Python's zipfile with the given entries (name -> bytes; a name ending
  // "@link" becomes a symbolic link).
  std::string Raw(const std::string& stem, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string zip = root_ + "ARH/" + stem + ".ZIP";
    std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
    for (const auto& [name, bytes] : entries) {
      if (name.size() > 5 && name.substr(name.size() - 5) == "@link") {
        script += "i=zipfile.ZipInfo('" + name.substr(0, name.size() - 5) + "')\ni.create_system=3\n"
                  "i.external_attr=(0o120777<<16)\nz.writestr(i,'" + bytes + "')\n";
      } else {
        script += "z.writestr('" + name + "','" + bytes + "')\n";
      }
    }
    script += "z.close()\n";
    QProcess p;
    p.start("/usr/bin/python3", {"-c", QString::fromStdString(script), QString::fromStdString(zip)});
    EXPECT_TRUE(p.waitForFinished(os::HangGuardMs()) && p.exitCode() == 0);
    Sign(zip);
    return zip;
  }
  // A zip made by Python: the code writes the archive `out` (zipfile imported).
  std::string Code(const std::string& stem, const std::string& code) {
    std::string zip = root_ + "ARH/" + stem + ".ZIP";
    QProcess p;
    p.start("/usr/bin/python3", {"-c", QString::fromStdString("import zipfile,sys,struct\nout=sys.argv[1]\n" + code),
                                 QString::fromStdString(zip)});
    EXPECT_TRUE(p.waitForFinished(os::HangGuardMs()) && p.exitCode() == 0);
    Sign(zip);
    return zip;
  }
  // Every file under the test's folder but the temporary one, with its contents.
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> out;
    std::function<void(const std::string&)> walk = [&](const std::string& folder) {
      for (const std::string& n : os::ListFolder(folder, "*", os::ListKind::Files))
        out[folder + n] = os::ReadFile(folder + n).value_or("?");
      for (const std::string& n : os::ListFolder(folder, "*", os::ListKind::Folders))
        if (folder + n + "/" != tmp_) walk(folder + n + "/");
    };
    walk(dir_);
    return out;
  }
  std::string LastOB() {
    std::vector<NamedSetting> items = {{"PRM_LASTOB", "", Value("")}};
    ReadNamedSettings(root_ + "PARAMOB.dbf", items);
    return items[0].value.IsChar() ? items[0].value.str() : "";
  }
  bool Run(gui::ScriptedUi& ui) {
    gui::ScopedUi scoped(ui);
    installer::InstallerView view;
    view.news = [this](const std::string& n) { news_ = n; };
    return installer::SetupOB(root_, view, installer::InstallerSettings{0, 0});
  }
  bool TempEmpty() { return os::ListFolder(tmp_, "*", os::ListKind::Both).empty(); }

  WorkContext ctx_;
  unsigned char sk_[update::kSecretKeyBytes];
  std::string dir_, tmp_, oldTmp_, root_, news_;
};

TEST_F(Installer, GoodUpdateIsInPlaceAndRecorded) {
  Publish("O0000125", {{"OB_LIST.txt", "  Новое: формы  "}, {"WED/FORM.DBF", "new form"}, {"top.txt", "top"}});
  gui::ScriptedUi ui;
  EXPECT_TRUE(Run(ui));
  EXPECT_EQ(ui.texts("message"), std::vector<std::string>{"Обновление установлено"});
  EXPECT_EQ(os::ReadFile(root_ + "WED/FORM.DBF"), "new form");
  EXPECT_EQ(os::ReadFile(root_ + "top.txt"), "top");
  EXPECT_EQ(os::ReadFile(root_ + "OB_LIST.txt"), "  Новое: формы  ");
  EXPECT_EQ(news_, "Новое: формы");
  EXPECT_EQ(LastOB(), "Обновление O0000125.ZIP от 05/03/2024");
  EXPECT_TRUE(TempEmpty());
  EXPECT_TRUE(os::ListFolder(root_ + "WED", "*.sevlan-*").empty());
}

// No usable temporary folder: the installation is refused by name and nothing is unpacked or
// replaced anywhere.
TEST_F(Installer, NoTemporaryFolderRefusesTheInstallationByName) {
  Publish("O0000125", {{"WED/FORM.DBF", "new form"}});
  setenv("TMPDIR", (dir_ + "gone").c_str(), 1);
  gui::ScriptedUi ui;
  EXPECT_FALSE(Run(ui));
  ASSERT_EQ(ui.texts("message").size(), 1u);
  EXPECT_NE(ui.texts("message")[0].find("Нет папки для распаковки обновления"), std::string::npos) << ui.texts("message")[0];
  EXPECT_NE(ui.texts("message")[0].find("TMPDIR"), std::string::npos);
  EXPECT_EQ(os::ReadFile(root_ + "WED/FORM.DBF"), "old form");
  setenv("TMPDIR", tmp_.c_str(), 1);
  EXPECT_TRUE(TempEmpty());
}

// The window's bar moves through every step and its pause, a tenth of a second at a time, from
// the first step to the whole.
TEST_F(Installer, TheBarMovesThroughTheStepsAndTheirPauses) {
  Publish("O0000127", {{"WED/FORM.DBF", "new form"}});
  gui::ScriptedUi ui;
  gui::ScopedUi scoped(ui);
  std::vector<double> moves;
  installer::InstallerView view;
  view.progress = [&](double done) { moves.push_back(done); };
  EXPECT_TRUE(installer::SetupOB(root_, view, installer::InstallerSettings{40, 0}));
  ASSERT_EQ(moves.size(), 4u * installer::kInstallSteps);  // 40 hundredths: four moves a step
  EXPECT_TRUE(std::is_sorted(moves.begin(), moves.end()));
  EXPECT_GT(moves.front(), 0.0);
  EXPECT_DOUBLE_EQ(moves.back(), 1.0);
  EXPECT_EQ(ui.texts("sleep").size(), moves.size());
}

// The newest of the archives the download writes (the top of ARH/, "O" and seven digits) is
// installed; a user's archives under other names or in a folder of their own below ARH/ are
// never taken, whatever their number.
TEST_F(Installer, TheNewestDownloadedArchiveWinsAndTheUsersArchivesAreNeverTaken) {
  Publish("O0000099", {{"WED/FORM.DBF", "99"}});
  Publish("O0000100", {{"WED/FORM.DBF", "100"}});
  Publish("O2024", {{"WED/FORM.DBF", "the user's 2024"}});
  ASSERT_TRUE(os::MakeFolders(root_ + "ARH/saved/"));
  Publish("O0000999", {{"WED/FORM.DBF", "the user's saved 999"}});
  ASSERT_TRUE(os::RenameFile(root_ + "ARH/O0000999.ZIP", root_ + "ARH/saved/O0000999.ZIP"));
  // A user's file of the download's shape at the top, newer, with no manifest beside it: the
  // download fetches the manifest first, so this one is no download's.
  ASSERT_TRUE(os::WriteFileSafe(root_ + "ARH/O0000500.ZIP", "the user's own"));
  gui::ScriptedUi ui;
  EXPECT_TRUE(Run(ui));
  EXPECT_EQ(os::ReadFile(root_ + "WED/FORM.DBF"), "100");
  EXPECT_EQ(LastOB(), "Обновление O0000100.ZIP от 05/03/2024");
  EXPECT_TRUE(os::FileExists(root_ + "ARH/O2024.ZIP"));
  EXPECT_TRUE(os::FileExists(root_ + "ARH/saved/O0000999.ZIP"));
  EXPECT_EQ(os::ReadFile(root_ + "ARH/O0000500.ZIP"), "the user's own");
}

// A user's copies of the download under its name in other letter cases share its manifest (the
// names are looked up letter case aside): the signed one is installed, the copies stay.
TEST_F(Installer, AUsersCopyOfTheDownloadInAnotherLetterCaseIsNotTakenForIt) {
  Publish("O0000100", {{"WED/FORM.DBF", "100"}});
  // Under their exact names (the program's writes find a name letter case aside).
  for (const char* copy : {"o0000100.zip", "O0000100.zip"})
    ASSERT_TRUE(std::ofstream(root_ + "ARH/" + copy, std::ios::binary) << "the user's own " << copy);
  gui::ScriptedUi ui;
  EXPECT_TRUE(Run(ui)) << ::testing::PrintToString(ui.texts("message"));
  EXPECT_EQ(os::ReadFile(root_ + "WED/FORM.DBF"), "100");
  for (const char* copy : {"o0000100.zip", "O0000100.zip"})
    EXPECT_EQ(os::ReadFile(root_ + "ARH/" + copy), std::string("the user's own ") + copy);
}

TEST_F(Installer, HostileOrUnsignedArchivesInstallNothing) {
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  std::vector<Case> cases = {
      {"parent path", [&] { Raw("O0000200", {{"O0000200/../../evil.txt", "x"}}); }},
      {"absolute path", [&] { Raw("O0000200", {{"/tmp/evil.txt", "x"}}); }},
      {"beside the top folder", [&] { Raw("O0000200", {{"O0000200/WED/FORM.DBF", "x"}, {"evil.txt", "x"}}); }},
      {"other top folder", [&] { Raw("O0000200", {{"OTHER/WED/FORM.DBF", "x"}}); }},
      {"link", [&] { Raw("O0000200", {{"O0000200/WED/FORM.DBF@link", "/etc/passwd"}}); }},
      {"flipped byte",
       [&] {
         std::string zip = Publish("O0000200", {{"WED/FORM.DBF", "new form"}});
         std::string b = *os::ReadFile(zip);
         b[b.size() / 2] ^= 1;
         os::WriteFileSafe(zip, b);
       }},
      {"no signature",
       [&] { os::EraseFile(update::SignaturePathOf(Publish("O0000200", {{"WED/FORM.DBF", "new form"}}))); }},
      // The rest of the archive helper's hostile table, each signed as it is.
      {"inner parent path", [&] { Code("O0000200", "z=zipfile.ZipFile(out,'w')\nz.writestr('O0000200/../../y','x')\nz.close()\n"); }},
      {"backslashes",
       [&] { Code("O0000200", "z=zipfile.ZipFile(out,'w')\nz.writestr('O0000200\\\\..\\\\..\\\\w','x')\nz.close()\n"); }},
      {"drive", [&] { Code("O0000200", "z=zipfile.ZipFile(out,'w')\nz.writestr('C:/x','x')\nz.close()\n"); }},
      {"device",
       [&] {
         Code("O0000200", "z=zipfile.ZipFile(out,'w')\ni=zipfile.ZipInfo('O0000200/dev')\ni.create_system=3\n"
                          "i.external_attr=0o020644<<16\nz.writestr(i,'')\nz.close()\n");
       }},
      {"duplicate",
       [&] {
         Code("O0000200", "z=zipfile.ZipFile(out,'w')\nz.writestr('O0000200/WED/FORM.DBF','one')\n"
                          "z.writestr('O0000200/WED/FORM.DBF','two')\nz.close()\n");
       }},
      {"truncated",
       [&] {
         Code("O0000200", "d=bytes(range(256))*400\nz=zipfile.ZipFile(out,'w')\nz.writestr('O0000200/a.txt','first')\n"
                          "z.writestr('O0000200/WED/big.bin',d)\nz.close()\nb=open(out,'rb').read()\n"
                          "open(out,'wb').write(b[:len(b)//2])\n");
       }},
      {"bad CRC",
       [&] {
         Code("O0000200", "d=bytes(range(256))*400\nz=zipfile.ZipFile(out,'w')\nz.writestr('O0000200/WED/big.bin',d)\n"
                          "z.close()\nb=bytearray(open(out,'rb').read())\nb[1000]^=0xff\nopen(out,'wb').write(b)\n");
       }},
      {"declared 2 GB",
       [&] {
         Code("O0000200", "z=zipfile.ZipFile(out,'w')\nz.writestr('O0000200/a.txt','ok')\n"
                          "z.writestr('O0000200/WED/huge.dbf','small')\nz.close()\nb=bytearray(open(out,'rb').read())\n"
                          "c=b.rfind(b'PK\\x01\\x02')\nb[c+24:c+28]=struct.pack('<I',0x80000000)\n"
                          "l=b.rfind(b'PK\\x03\\x04')\nb[l+22:l+26]=struct.pack('<I',0x80000000)\n"
                          "open(out,'wb').write(b)\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::RemoveFolderTree(root_ + "ARH");
    os::MakeFolders(root_ + "ARH");
    os::RemoveFolderTree(dir_ + "src");
    c.make();
    const auto before = Files();
    gui::ScriptedUi ui;
    EXPECT_FALSE(Run(ui));
    EXPECT_EQ(Files(), before);
    EXPECT_FALSE(os::FileExists("/tmp/evil.txt"));
    ASSERT_EQ(ui.texts("message").size(), 1u);
    EXPECT_EQ(ui.texts("message")[0].rfind("Обновление НЕ установлено…", 0), 0u) << ui.texts("message")[0];
    EXPECT_EQ(os::ReadFile(root_ + "WED/FORM.DBF"), "old form");
    EXPECT_FALSE(os::FileExists(root_ + "evil.txt"));
    EXPECT_EQ(LastOB(), "");
    EXPECT_TRUE(TempEmpty());
  }
}

TEST_F(Installer, AFailureMidwayLeavesNoUpdateFile) {
  // The second file's folder is missing: the first file is not left behind.
  Publish("O0000300", {{"A/first.txt", "1"}, {"WED/FORM.DBF", "new form"}, {"ZZZ/none.txt", "z"}});
  os::MakeFolders(root_ + "A");
  gui::ScriptedUi ui;
  EXPECT_FALSE(Run(ui));
  // The box names the cause: the folder the update does not find under the data root.
  EXPECT_EQ(ui.texts("message").back(),
            "Обновление НЕ установлено: ошибка распаковки или копирования файлов.\r\rНет папки " + root_ + "ZZZ/");
  EXPECT_FALSE(os::FileExists(root_ + "A/first.txt"));
  EXPECT_EQ(os::ReadFile(root_ + "WED/FORM.DBF"), "old form");
  EXPECT_EQ(LastOB(), "");

  // A copy that fails after two files: the old contents stay.
  os::MakeFolders(root_ + "ZZZ");
  installer::SetRenameFailureAfterForTests(2);
  gui::ScriptedUi again;
  EXPECT_FALSE(Run(again));
  EXPECT_EQ(again.texts("message").back(),
            "Обновление НЕ установлено: ошибка распаковки или копирования файлов.\r\rКопирование прервано.");
  EXPECT_FALSE(os::FileExists(root_ + "A/first.txt"));
  EXPECT_EQ(os::ReadFile(root_ + "WED/FORM.DBF"), "old form");
  EXPECT_TRUE(os::ListFolder(root_ + "WED", "*.sevlan-*").empty());
  EXPECT_EQ(LastOB(), "");
  EXPECT_TRUE(TempEmpty());
}

// The program's whole run on a good archive: installed, recorded, the temporary folder gone
// and the main program started; with pauses 0 it takes a moment.
TEST_F(Installer, WholeRunInstallsAndStartsTheMainProgram) {
  Publish("O0000126", {{"OB_LIST.txt", "Новое"}, {"WED/FORM.DBF", "new form"}});
  std::string program = dir_ + "program/";
  os::MakeFolders(program);
  tamrel::testing::MakeDbf(program + "PUTI.DBF", {{"PUTR", 'C', 254, 0}, {"MANE2", 'C', 20, 0}, {"ZNAH", 'N', 3, 0}},
                           {{Value("")}, {Value(root_)}, {Value(root_)}, {Value("")}});
  os::WriteFileSafe(program + "tamrel_win", "#!/bin/sh\necho started > \"$(pwd)/main-started\"\n");
  QFile::setPermissions(QString::fromStdString(program + "tamrel_win"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  os::SetProgramFolder(program);
  gui::ScriptedUi ui;
  {
    gui::ScopedUi scoped(ui);
    installer::InstallerView view;
    view.news = [this](const std::string& n) { news_ = n; };
    installer::RunInstaller(view, installer::InstallerSettings{0, 5});
  }
  EXPECT_EQ(ui.texts("message"), std::vector<std::string>{"Обновление установлено"});
  EXPECT_EQ(os::ReadFile(root_ + "WED/FORM.DBF"), "new form");
  EXPECT_EQ(news_, "Новое");
  EXPECT_EQ(LastOB(), "Обновление O0000126.ZIP от 05/03/2024");
  EXPECT_TRUE(TempEmpty());
  EXPECT_TRUE(os::WaitUntil([&] { return os::FileExists(program + "main-started"); }));
}

TEST_F(Installer, NoArchiveAndNoStartupTable) {
  gui::ScriptedUi ui;
  EXPECT_FALSE(Run(ui));
  EXPECT_EQ(ui.texts("message"), std::vector<std::string>{"Нет файлов для обновления в директории: " + root_ + "ARH/"});

  // Without PUTI.DBF: refused, and the main program is started all the same.
  std::string program = dir_ + "program/";
  os::MakeFolders(program);
  os::WriteFileSafe(program + "tamrel_win", "#!/bin/sh\necho started > \"$(pwd)/main-started\"\n");
  QFile::setPermissions(QString::fromStdString(program + "tamrel_win"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  os::SetProgramFolder(program);
  gui::ScriptedUi ui2;
  {
    gui::ScopedUi scoped(ui2);
    installer::RunInstaller({}, installer::InstallerSettings{0, 0});
  }
  ASSERT_EQ(ui2.texts("message").size(), 1u);
  EXPECT_NE(ui2.texts("message")[0].find("PUTI.DBF"), std::string::npos);
  EXPECT_TRUE(os::WaitUntil([&] { return os::FileExists(program + "main-started"); }));
}

}  // namespace

namespace tamrel::installer {
namespace {

// A closing or step box is placed beside the update's news, never over it, on every screen the
// installer's window fits (its 600 × 400 window centred, the news at its top), and on the screen.
TEST(InstallerBoxes, ABoxNeverCoversTheNews) {
  auto overlaps = [](const std::array<int, 4>& a, int x, int y, int w, int h) {
    return x < a[0] + a[2] && a[0] < x + w && y < a[1] + a[3] && a[1] < y + h;
  };
  const struct {
    int screenW, screenH, boxW, boxH;
  } cases[] = {{1920, 1080, 420, 140}, {1024, 768, 420, 140}, {1024, 768, 560, 220},
               {800, 600, 420, 140},   {800, 600, 300, 90},   {1280, 1024, 600, 320}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.screenW) + "x" + std::to_string(k.screenH) + " box " + std::to_string(k.boxW) +
                 "x" + std::to_string(k.boxH));
    const int wx = (k.screenW - 600) / 2, wy = (k.screenH - 400) / 2;
    const std::array<int, 4> news{wx + 20, wy + 20 + 24, 560, 280};
    const std::array<int, 4> screen{0, 0, k.screenW, k.screenH};
    const auto at = PlaceBesideNews(news, k.boxW, k.boxH, screen);
    EXPECT_FALSE(overlaps(news, at[0], at[1], k.boxW, k.boxH)) << at[0] << "," << at[1];
    EXPECT_GE(at[0], 0);
    EXPECT_GE(at[1], 0);
    EXPECT_LE(at[0] + k.boxW, k.screenW);
    EXPECT_LE(at[1] + k.boxH, k.screenH);
  }
}

}  // namespace
}  // namespace tamrel::installer
