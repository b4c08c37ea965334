// Every output a user carries away, written to a real FAT file system (a flash drive: no hard
// links, no symbolic links, names in any letter case) and read back whole after the image is
// mounted again: the XML of every kind and every treasury file of the demo's first institution,
// the archive in its export folder, the media send and its receive, the printouts. Where the FAT
// file system cannot be had (no /dev/fuse, no fusefat) each case says so and is skipped.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/export_items.h"
#include "e2e/runaction_run.h"
#include "platform/os/hang_guard.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/value.h"
#include "shell/mainwindow.h"
#include "support/fat_mount.h"
#include "support/main/temp_folder.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

const std::string kXmlDone = "message: Отчет в XML сформировался\u00A0 ";
const std::string kFkDone = "message: Отчет сформирован\u00A0 ";

// Every file under the folder with its bytes, by its path below it.
std::map<std::string, std::string> FilesUnder(const std::string& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file()) out[fs::relative(e.path(), folder).string()] = os::ReadFile(e.path().string()).value_or("");
  return out;
}

// A table's bytes with its date of last change blanked (two runs may straddle a day).
std::string Undated(std::string b) {
  // And the stamp of the run that last wrote it (each run writes its own).
  if (b.size() > 24 && (b[0] == 0x03 || b[0] == static_cast<char>(0x83) || b[0] == static_cast<char>(0xF5))) {
    for (std::size_t i = 1; i < 4; ++i) b[i] = 0;
    for (std::size_t i = 16; i < 24; ++i) b[i] = 0;
  }
  return b;
}

class FatOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = tamrel::testing::TempFolder("tamrel-fat");
    tmp_ = base_ + "/tmp";
    ASSERT_TRUE(os::MakeFolders(tmp_));
    fat_ = std::make_unique<tamrel::testing::FatMount>(base_);
  }
  void TearDown() override {
    fat_.reset();
    os::RemoveFolderTree(base_);
  }

  // A fresh demo root beside its program folder, with the transfer programs at hand.
  void MakeDemo() {
    QProcess p;
    p.start(QString::fromUtf8(TAMREL_MAKE_DEMO),
            {TAMREL_DEMO_SOURCES, QString::fromStdString(Root()), QString::fromStdString(base_ + "/program")});
    ASSERT_TRUE(p.waitForFinished(os::HangGuardMs()) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
    ASSERT_TRUE(QFile::link(TAMREL_HALVIT, QString::fromStdString(base_ + "/program/Halvit")));
    ASSERT_TRUE(QFile::link(TAMREL_MORVIT, QString::fromStdString(base_ + "/program/Morvit")));
  }
  std::string Root() const { return base_ + "/root"; }
  std::string Fat() const { return fat_->path(); }

  testing::RunOutcome Tool(std::vector<std::string> args) {
    std::vector<std::string> a = {"--puti", base_ + "/program", "--year", "2026", "--period", "3"};
    a.insert(a.end(), args.begin(), args.end());
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    e.insert("TMPDIR", QString::fromStdString(tmp_));
    p.setProcessEnvironment(e);
    QStringList list;
    for (const auto& s : a) list << QString::fromStdString(s);
    p.start(QString::fromUtf8(TAMREL_RUNACTION), list);
    EXPECT_TRUE(p.waitForFinished(os::HangGuardMs())) << "runaction did not finish";
    testing::RunOutcome o;
    o.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = p.readAllStandardOutput().toStdString();
    o.err = p.readAllStandardError().toStdString();
    return o;
  }

  // A folder of the data root put on the flash drive (the root's name a link to it), as a user
  // whose export or output folder is the drive.
  void OnFat(const std::string& name) {
    ASSERT_FALSE(fat_->MakeFolder(name).empty());
    std::error_code ec;
    fs::remove_all(Root() + "/" + name, ec);
    fs::create_directory_symlink(Fat() + "/" + name, Root() + "/" + name);
  }

  // The files on the drive, read before and after it is mounted again: the same, byte for byte,
  // and none of them empty.
  std::map<std::string, std::string> ReadBackAfterRemount() {
    const auto before = FilesUnder(Fat());
    EXPECT_TRUE(fat_->Remount()) << fat_->why();
    const auto after = FilesUnder(Fat());
    EXPECT_EQ(before.size(), after.size());
    for (const auto& [name, bytes] : before) {
      const auto it = after.find(name);
      EXPECT_TRUE(it != after.end() && it->second == bytes) << name << " reads otherwise after the drive is mounted again";
      EXPECT_FALSE(bytes.empty()) << name;
    }
    return after;
  }

  std::string base_, tmp_;
  std::unique_ptr<tamrel::testing::FatMount> fat_;
};

// The create-only write on the drive: put in place and read back; a second write of the same
// name, in this or another letter case, is told the name is taken and leaves the first's bytes.
TEST_F(FatOutputs, ANewFileIsWrittenOnceAndReadBack) {
  TAMREL_SKIP_WITHOUT_FAT(*fat_);
  const std::string path = Fat() + "/B.XML";
  bool taken = true;
  std::string error;
  ASSERT_TRUE(os::WriteNewFileSafe(path, "first", &taken, &error)) << error;
  EXPECT_FALSE(taken);
  for (const char* name : {"B.XML", "b.xml", "B.xml"}) {
    SCOPED_TRACE(name);
    taken = false;
    error.clear();
    EXPECT_FALSE(os::WriteNewFileSafe(Fat() + "/" + name, "second", &taken, &error));
    EXPECT_TRUE(taken) << error;
  }
  // A folder renamed only where no entry of its name stands, as a run's work folder is.
  ASSERT_TRUE(os::MakeFolders(Fat() + "/.work-new"));
  ASSERT_TRUE(os::MakeFolders(Fat() + "/WORK"));
  errno = 0;
  EXPECT_FALSE(os::RenameNoReplace(Fat() + "/.work-new", Fat() + "/work"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(os::RenameNoReplace(Fat() + "/.work-new", Fat() + "/work2"));
  // A file replaced the safe way (a form on the medium written again).
  ASSERT_TRUE(os::WriteFileSafe(Fat() + "/F1263.DBF", "old"));
  ASSERT_TRUE(os::WriteFileSafe(Fat() + "/f1263.dbf", "new"));
  // Names compared in capitals: a file rewritten under another letter case may take it.
  std::map<std::string, std::string> files;
  for (const auto& [name, bytes] : ReadBackAfterRemount()) files[os::UpperAscii(name)] = bytes;
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"B.XML", "first"}, {"F1263.DBF", "new"}}))
      << "a temporary or a placeholder was left";
}

// Every XML kind and every treasury item the institution's forms take, in one run, each to its
// own file on the drive; each read back whole (an XML file valid against its schema).
TEST_F(FatOutputs, EveryXmlAndTreasuryExport) {
  TAMREL_SKIP_WITHOUT_FAT(*fat_);
  MakeDemo();
  if (HasFatalFailure()) return;
  std::vector<int> xml, fk;
  for (int code : testing::ItemCodes(XmlExportPopupDefinition().items, "CreateXML"))
    if (code != 6) xml.push_back(code);  // 6 is the state-owned institutions' balance
  for (int code : testing::ItemCodes(TreasuryPopupDefinition().items, "CreatELBU")) {
    const std::vector<std::string> stems = testing::TreasuryStems(code);
    for (const std::string& stem : stems)
      if (os::FileExists(Root() + "/DBF/D1/" + stem + "263.DBF")) {
        fk.push_back(code);
        break;
      }
  }
  ASSERT_FALSE(xml.empty());
  ASSERT_FALSE(fk.empty());
  std::vector<std::string> args;
  std::string chosen;
  auto add = [&](const std::string& action, const std::string& first, int code, const std::string& path) {
    chosen += (chosen.empty() ? "" : ",") + path;
    if (!args.empty()) args.push_back("--");
    args.insert(args.end(), {action, first, std::to_string(code)});
  };
  for (int code : xml) add("CreateXML", "NIL", code, Fat() + "/x" + std::to_string(code) + ".xml");
  for (int code : fk) add("CreatELBU", "0", code, Fat() + "/t" + std::to_string(code) + ".txt");
  args.insert(args.begin(), {"--org", "1", "--choose", chosen});
  const testing::RunOutcome o = Tool(args);
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_EQ(o.out.find("Не удалось"), std::string::npos) << o.out;
  const auto files = ReadBackAfterRemount();
  for (int code : xml) {
    SCOPED_TRACE("XML kind " + std::to_string(code));
    const std::string name = "x" + std::to_string(code) + ".xml", path = Fat() + "/" + name;
    EXPECT_NE(o.out.find(kXmlDone + path), std::string::npos) << o.out;
    ASSERT_TRUE(files.count(name));
    QProcess lint;
    lint.setProcessChannelMode(QProcess::MergedChannels);
    lint.start("xmllint", {"--noout", "--schema", QString::fromStdString(Root() + "/" + testing::XmlSchemaOf(code)),
                           QString::fromStdString(path)});
    ASSERT_TRUE(lint.waitForFinished(os::HangGuardMs()));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAll().toStdString();
  }
  for (int code : fk) {
    SCOPED_TRACE("treasury kind " + std::to_string(code));
    const std::string name = "t" + std::to_string(code) + ".txt";
    EXPECT_NE(o.out.find(kFkDone + Fat() + "/" + name), std::string::npos) << o.out;
    ASSERT_TRUE(files.count(name));
    EXPECT_NE(files.at(name).find("Trelvik "), std::string::npos);
  }
  EXPECT_EQ(files.size(), xml.size() + fk.size()) << "a temporary was left on the drive";
}

// The archive of a send packed into an export folder on the drive, and the printouts (a form's,
// the exchange log's) saved to an output folder there. The form's book is named after the
// institution; fusefat takes only ASCII names, so the institution is named in Latin letters.
TEST_F(FatOutputs, TheArchiveAndThePrintouts) {
  TAMREL_SKIP_WITHOUT_FAT(*fat_);
  MakeDemo();
  if (HasFatalFailure()) return;
  OnFat("EXPORT");
  OnFat("OUT");
  {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(Root() + "/SCHOOL26.dbf");
    for (a.GoTop(); !a.Eof(); a.Skip())
      if (a.Get("KOD").num() == 1) {
        ASSERT_TRUE(a.RLock());
        a.Put("NAME", Value("School 1"));
        a.Unlock(a.RecNo());
      }
    ws.CloseAll();
  }
  testing::RunOutcome o = Tool({"--org", "1", "--answers", "y", "Proverk2", "2299", ".T.", "--", "ArhData"});
  EXPECT_NE(o.out.find("Архив сформирован: 53 форм. " + Root() + "/EXPORT/A1012343.zip"), std::string::npos) << o.out;
  o = Tool({"--org", "1", "--file", "F1", "PEHA_EXL", "--", "PrintLogARH"});
  EXPECT_EQ(o.code, 0) << o.out << o.err;
  std::vector<std::string> books;
  for (std::size_t at = o.out.find("file: "); at != std::string::npos; at = o.out.find("file: ", at + 1))
    books.push_back(o.out.substr(at + 6, o.out.find('\n', at) - at - 6));
  EXPECT_EQ(books.size(), 2u) << o.out;
  const auto files = ReadBackAfterRemount();
  // The archive whole: every member reads back (the test of a zip checks each member's sum).
  QProcess unzip;
  unzip.setProcessChannelMode(QProcess::MergedChannels);
  unzip.start("/usr/bin/python3", {"-m", "zipfile", "-t", QString::fromStdString(Fat() + "/EXPORT/A1012343.zip")});
  ASSERT_TRUE(unzip.waitForFinished(os::HangGuardMs()));
  EXPECT_EQ(unzip.exitCode(), 0);
  EXPECT_EQ(unzip.readAll().trimmed().toStdString(), "Done testing");  // else it names a damaged member
  for (const std::string& book : books) {
    SCOPED_TRACE(book);
    const std::string name = "OUT/" + os::FileNameOf(book);
    ASSERT_TRUE(files.count(name));
    EXPECT_EQ(files.at(name).substr(0, 2), "PK");  // a workbook is a zip
    QProcess test;
    test.setProcessChannelMode(QProcess::MergedChannels);
    test.start("/usr/bin/python3", {"-m", "zipfile", "-t", QString::fromStdString(Fat() + "/" + name)});
    ASSERT_TRUE(test.waitForFinished(os::HangGuardMs()));
    EXPECT_EQ(test.exitCode(), 0);
    EXPECT_EQ(test.readAll().trimmed().toStdString(), "Done testing");
  }
  std::set<std::string> names;
  for (const auto& [name, bytes] : files) names.insert(name);
  EXPECT_EQ(names.size(), 1 + books.size()) << "a work folder or a temporary was left on the drive";
}

// The media send onto the drive and the receive from it: every form on the drive is the
// institution's, byte for byte, and after the receive the institution's forms are the drive's.
TEST_F(FatOutputs, TheMediaSendAndReceive) {
  TAMREL_SKIP_WITHOUT_FAT(*fat_);
  MakeDemo();
  if (HasFatalFailure()) return;
  const std::string medium = Fat() + "/MEDIUM", local = base_ + "/medium";
  ASSERT_EQ(fat_->MakeFolder("MEDIUM"), medium);
  ASSERT_TRUE(os::MakeFolders(local));
  Tool({"--org", "1", "--answers", "y", "Proverk2", "2299", ".T."});
  // The same send to a folder of an ordinary disk, for what the drive must hold.
  testing::RunOutcome o = Tool({"--org", "1", "--choose", local, "PRIEM", "2"});
  EXPECT_NE(o.out.find("Записано отчетов - 53"), std::string::npos) << o.out;
  o = Tool({"--org", "1", "--choose", medium, "PRIEM", "2"});
  EXPECT_NE(o.out.find("Записано отчетов - 53"), std::string::npos) << o.out;
  const auto files = ReadBackAfterRemount();
  const auto want = FilesUnder(local);
  EXPECT_EQ(files.size(), want.size());
  for (const auto& [name, bytes] : want) {
    const auto it = files.find("MEDIUM/" + name);
    EXPECT_TRUE(it != files.end() && Undated(it->second) == Undated(bytes)) << name << " on the drive is not the send's";
  }
  // The receive from the drive gives the forms the receive from the disk gives.
  o = Tool({"--role", "1", "--org", "1", "--choose", local, "PRIEM", "1"});
  EXPECT_NE(o.out.find("Записано отчетов - 53 из папки"), std::string::npos) << o.out;
  const auto fromDisk = FilesUnder(Root() + "/DBF/D1");
  o = Tool({"--role", "1", "--org", "1", "--choose", medium, "PRIEM", "1"});
  EXPECT_NE(o.out.find("Записано отчетов - 53 из папки"), std::string::npos) << o.out;
  const auto fromDrive = FilesUnder(Root() + "/DBF/D1");
  EXPECT_EQ(fromDrive.size(), fromDisk.size());
  for (const auto& [name, bytes] : fromDisk) {
    const auto it = fromDrive.find(name);
    EXPECT_TRUE(it != fromDrive.end() && Undated(it->second) == Undated(bytes)) << name << " received from the drive differs";
  }
  EXPECT_EQ(FilesUnder(Fat()).size(), files.size()) << "the receive left something on the drive";
}

}  // namespace
}  // namespace tamrel
