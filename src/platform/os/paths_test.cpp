/*
 * Exercises the path, file and folder routines with GoogleTest: text functions on literals, the
 * rest on real files in a temporary folder. The fixture makes that folder before each of its tests
 * and Put fills it through a plain stream, so the routines under test meet entries they did not
 * write. Tests then ask for those entries in a different letter case and compare with the spelling
 * on disk. The copy failure point and the test clock outlive the call that sets them, so both are
 * reset after use.
 */
#include "platform/os/paths.h"

#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <fstream>
#include <thread>

#include "platform/os/clock.h"
#include "platform/os/testing.h"

namespace tamrel::os {
namespace {

// The leading "::" matters: inside tamrel::os a bare testing:: would find tamrel::testing, which
// holds the helper called in SetUp, and not GoogleTest's namespace.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tamrel::testing::TempFolder("paths-test");
    // A fatal failure here skips the test body, so no test joins its names to an empty folder
    // path.
    ASSERT_FALSE(dir_.empty());
  }
  // GoogleTest calls this even after SetUp failed. dir_ is then empty, a path RemovalRefusal
  // refuses, so nothing is removed. The failure point is cleared here too, so a test that ends
  // early cannot make later copies fail.
  void TearDown() override {
    SetCopyFailureAfterBytesForTests(-1);
    RemoveFolderTree(dir_);
  }
  // Makes no parent folders and reports no error: a stream that cannot open writes nothing, so
  // MakeFolders must come first for a nested name.
  std::string Put(const std::string& rel, const std::string& bytes) {
    std::string p = JoinPath(dir_, rel);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::string dir_;
};

TEST(PathText, JoinAndSplit) {
  EXPECT_EQ(JoinPath("/a/", "/b"), "/a/b");
  // A trailing backslash counts as a separator and is replaced, giving "a/b" and not "a\/b".
  EXPECT_EQ(JoinPath("a\\", "b"), "a/b");
  // An empty first piece adds no separator; "/b" would turn a relative name into one under the
  // root.
  EXPECT_EQ(JoinPath("", "b"), "b");
  EXPECT_TRUE(EndsWithSeparator("C:\\DATA\\"));
  EXPECT_FALSE(EndsWithSeparator("/data"));
  EXPECT_EQ(WithSeparator("/data"), "/data/");
  EXPECT_EQ(WithSeparator("/data//"), "/data/");
  EXPECT_EQ(WithSeparator("/"), "/");
  // An empty folder path is no folder: refused by name, never the root.
  EXPECT_THROW(WithSeparator(""), PathError);
  EXPECT_EQ(WithoutSeparator("/data//"), "/data");
  EXPECT_EQ(WithoutSeparator("/"), "/");
  EXPECT_EQ(NormalizeSeparators("A:\\X\\Y.DBF"), "A:/X/Y.DBF");
  EXPECT_EQ(FileNameOf("/a/b/F1214.DBF"), "F1214.DBF");
  EXPECT_EQ(FolderOf("/a/b/F1214.DBF"), "/a/b/");
  EXPECT_EQ(StemOf("F1214.DBF"), "F1214");
  EXPECT_EQ(ExtensionOf("/x.y/F1214.DBF"), "DBF");
  EXPECT_EQ(ExtensionOf("README"), "");
  // A leading dot starts the name and does not split off an extension.
  EXPECT_EQ(ExtensionOf(".hidden"), "");
}

// The one ASCII upper-casing: Latin letters only, every other byte (a Cyrillic name's UTF-8, a
// digit, a separator) as it was.
TEST(PathText, UpperAsciiTouchesLatinLettersOnly) {
  EXPECT_EQ(UpperAscii("receive-d1.swap"), "RECEIVE-D1.SWAP");
  EXPECT_EQ(UpperAscii("dbf/d12/f1263.dbf"), "DBF/D12/F1263.DBF");
  EXPECT_EQ(UpperAscii("отчет_f1.dbf"), "отчет_F1.DBF");
  // The explicit length 3 carries the bytes after the NUL; built from the bare literal, both
  // strings would end at "a" and "A".
  EXPECT_EQ(UpperAscii(std::string("a\0z", 3)), std::string("A\0Z", 3));
  EXPECT_EQ(UpperAscii(""), "");
}

TEST(PathText, BareFileNameAndMasks) {
  EXPECT_TRUE(IsBareFileName("F1214.DBF"));
  for (const char* bad : {"", ".", "..", "a/b", "..\\x"}) EXPECT_FALSE(IsBareFileName(bad)) << bad;
  EXPECT_FALSE(IsBareFileName(std::string_view("a\0b", 3)));
  struct Case { const char* mask; const char* name; bool match; };
  const Case cases[] = {
      {"*.DBF", "f1214.dbf", true},  {"*.DBF", "f1214.ntx", false}, {"D???", "d123", true},
      {"D???", "d12", false},        {"*", "x", true},              {"*.*", "noext", true},
      {"Ф*.DBF", "ф01.dbf", true},   {"*1*", "A1B", true},          {"a*b*c", "aXbYbc", true},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskMatches(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

TEST_F(TempFolder, ResolvesCaseInsensitively) {
  Put("F1214.DBF", "x");
  ASSERT_TRUE(MakeFolders(JoinPath(dir_, "Отчеты/2024")));
  Put("Отчеты/2024/ФОРМА.dbf", "y");

  EXPECT_EQ(Resolve(JoinPath(dir_, "f1214.dbf")), JoinPath(dir_, "F1214.DBF"));
  EXPECT_EQ(Resolve(JoinPath(dir_, "ОТЧЕТЫ\\2024\\форма.DBF")), JoinPath(dir_, "Отчеты/2024/ФОРМА.dbf"));
  EXPECT_EQ(Resolve(JoinPath(dir_, "missing.dbf")), std::nullopt);
  // F1214.DBF exists but is a regular file, so no component can be found below it.
  EXPECT_EQ(Resolve(JoinPath(dir_, "F1214.DBF/x")), std::nullopt);
  EXPECT_TRUE(FileExists(JoinPath(dir_, "f1214.DBF")));
  EXPECT_FALSE(FolderExists(JoinPath(dir_, "f1214.DBF")));
  EXPECT_TRUE(FolderExists(JoinPath(dir_, "отчеты")));
  EXPECT_TRUE(Exists(JoinPath(dir_, "отчеты/2024")));
  // A new name goes into the resolved folder with its own spelling.
  EXPECT_EQ(ResolveOrSame(JoinPath(dir_, "отчеты/new.txt")), JoinPath(dir_, "Отчеты/new.txt"));
}

TEST_F(TempFolder, PrefersExactSpelling) {
  // Needs a case-sensitive file system: elsewhere the second Put would overwrite the first file.
  Put("a.dbf", "lower");
  Put("A.DBF", "upper");
  EXPECT_EQ(Resolve(JoinPath(dir_, "A.DBF")), JoinPath(dir_, "A.DBF"));
  EXPECT_EQ(Resolve(JoinPath(dir_, "a.dbf")), JoinPath(dir_, "a.dbf"));
  EXPECT_EQ(ReadFile(JoinPath(dir_, "A.DBF")), "upper");
}

TEST_F(TempFolder, ListsWithMasks) {
  Put("B.DBF", "");
  Put("a.dbf", "");
  Put("c.ntx", "");
  Put(".hidden.dbf", "");
  MakeFolders(JoinPath(dir_, "SUB.DBF"));
  // Sorting is by byte value, so 'B' (0x42) comes before 'a' (0x61). SUB.DBF fits the mask but is
  // a folder, which the default kind leaves out.
  EXPECT_EQ(ListFolder(dir_, "*.DBF"), (std::vector<std::string>{"B.DBF", "a.dbf"}));
  EXPECT_EQ(ListFolder(dir_, "*.dbf", ListKind::Folders), (std::vector<std::string>{"SUB.DBF"}));
  // The four are B.DBF, a.dbf, c.ntx and SUB.DBF; .hidden.dbf is skipped even under "*".
  EXPECT_EQ(ListFolder(dir_, "*", ListKind::Both).size(), 4u);
  EXPECT_TRUE(ListFolder(JoinPath(dir_, "nope")).empty());
}

TEST_F(TempFolder, FileOperations) {
  std::string a = Put("A.TXT", "abc");
  EXPECT_EQ(FileSize(JoinPath(dir_, "a.txt")), 3);
  EXPECT_TRUE(RenameFile(JoinPath(dir_, "a.txt"), JoinPath(dir_, "b.txt")));
  EXPECT_FALSE(FileExists(a));
  Put("C.TXT", "c");
  // The target exists as C.TXT, so the refusal must hold across letter case. b.txt stays in place
  // for the erase that follows.
  EXPECT_FALSE(RenameFile(JoinPath(dir_, "b.txt"), JoinPath(dir_, "c.txt")));  // never over another file
  EXPECT_TRUE(EraseFile(JoinPath(dir_, "B.TXT")));
  EXPECT_FALSE(EraseFile(JoinPath(dir_, "B.TXT")));
  EXPECT_EQ(ReadFile(JoinPath(dir_, "b.txt")), std::nullopt);
  EXPECT_TRUE(MakeFolders(JoinPath(dir_, "x/y/z/")));
  EXPECT_TRUE(FolderExists(JoinPath(dir_, "X/Y/Z")));
  EXPECT_TRUE(RemoveFolderTree(JoinPath(dir_, "x")));
  EXPECT_FALSE(FolderExists(JoinPath(dir_, "x")));
}

// Two removals of one folder at once (a receive clearing its unpacking folder while another's
// sweep takes it for a dead one's): whatever the other has already removed is not a failure, and
// the folder goes.
TEST_F(TempFolder, TwoRemovalsOfOneFolderAtOnceLeaveNothing) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string tree = JoinPath(dir_, "unpack-" + std::to_string(round));
    ASSERT_TRUE(MakeFolders(JoinPath(tree, "A/")));
    // 600 files in two levels keep both removals busy long enough to overlap; the rounds repeat it
    // because thread timing varies.
    for (int i = 0; i < 300; ++i) {
      Put("unpack-" + std::to_string(round) + "/F" + std::to_string(i) + ".DBF", "x");
      Put("unpack-" + std::to_string(round) + "/A/F" + std::to_string(i) + ".DBF", "x");
    }
    bool first = false, second = false;
    std::thread other([&] { second = RemoveFolderTree(tree); });
    first = RemoveFolderTree(tree);
    // The join must precede the checks: the other thread writes second and may still be deleting.
    other.join();
    EXPECT_FALSE(FolderExists(tree));
    // One caller may report false, but not both.
    EXPECT_TRUE(first || second);
  }
}

TEST_F(TempFolder, SafeCopyNeverLosesTarget) {
  std::string big(300000, 'n');
  std::string src = Put("NEW.DBF", big);
  std::string dst = Put("OLD.DBF", "old contents");
  std::string error;

  // The copy breaks off after 100000 of 300000 bytes, when a partly written temporary exists.
  SetCopyFailureAfterBytesForTests(100000);
  EXPECT_FALSE(CopyFileSafe(src, JoinPath(dir_, "old.dbf"), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadFile(dst), "old contents");
  EXPECT_EQ(ListFolder(dir_, "*", ListKind::Both).size(), 2u) << "no temporary file left";

  SetCopyFailureAfterBytesForTests(-1);
  EXPECT_TRUE(CopyFileSafe(src, JoinPath(dir_, "old.dbf"), &error)) << error;
  EXPECT_EQ(ReadFile(dst), big);
  // Still two entries: the copy to "old.dbf" replaced OLD.DBF and did not create a second file
  // beside it.
  EXPECT_EQ(ListFolder(dir_, "*").size(), 2u);

  EXPECT_FALSE(CopyFileSafe(JoinPath(dir_, "missing"), dst, &error));
  EXPECT_FALSE(CopyFileSafe(src, JoinPath(dir_, "nofolder/x.dbf"), &error));
  EXPECT_TRUE(WriteFileSafe(JoinPath(dir_, "w.txt"), "w", &error));
  EXPECT_EQ(ReadFile(JoinPath(dir_, "W.TXT")), "w");
}

// A file that must be new is put in place only where no entry of its name is: an entry in any
// letter case is left as it was and told, no temporary left behind.
TEST_F(TempFolder, ANewFileNeverReplacesOneThatTookItsName) {
  std::string error;
  // Starts as true so that the first write has to clear it.
  bool taken = true;
  const std::string path = JoinPath(dir_, "NO_1.XML");
  EXPECT_TRUE(WriteNewFileSafe(path, "first", &taken, &error)) << error;
  EXPECT_FALSE(taken);
  EXPECT_EQ(ReadFile(path), "first");
  for (const char* name : {"NO_1.XML", "no_1.xml"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(WriteNewFileSafe(JoinPath(dir_, name), "second", &taken, &error));
    EXPECT_TRUE(taken);
    EXPECT_NE(error.find("уже есть"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(path), "first");
  }
  EXPECT_EQ(ListFolder(dir_, "*", ListKind::Both), std::vector<std::string>{"NO_1.XML"});
  // A missing folder is a failure of another kind: taken, left true by the loop, must go back to
  // false.
  EXPECT_FALSE(WriteNewFileSafe(JoinPath(dir_, "no/such/a.xml"), "x", &taken, &error));
  EXPECT_FALSE(taken);
}

TEST(Settings, FoldersAndClock) {
  SetProgramFolder("/opt/tamrel");
  EXPECT_EQ(ProgramFolder(), "/opt/tamrel/");
  SetProgramFolder("");
  EXPECT_TRUE(EndsWithSeparator(ProgramFolder()));
  SetMediaFolder("/media/u/FLASH");
  EXPECT_EQ(MediaFolder(), "/media/u/FLASH/");
  SetMediaFolder("");
  EXPECT_TRUE(EndsWithSeparator(MediaFolder()));

  SetClockForTests(DateTime{2024, 3, 31, 23, 59, 0});
  EXPECT_EQ(Now().day, 31);
  SetClockForTests(std::nullopt);
  EXPECT_GE(Now().year, 2024);
  long long t = MonotonicMs();
  // Equality is allowed because two readings can fall within the same millisecond.
  EXPECT_GE(MonotonicMs(), t);
}

}  // namespace
}  // namespace tamrel::os
