/*
 * Exercises the path, folder, copy, listing and numbering helpers, mostly against real files and
 * tables made by each test. The path cases are pure text and need no fixture; the others run on
 * CatalogTest, whose infos() and messages() record what would have been shown to the user. Several
 * tests build on their own earlier steps, so the order of the calls inside a test matters.
 */
#include "catalog/files.h"

#include "catalog/test_fixture.h"
#include "platform/os/testing.h"

namespace tamrel {
namespace {

using testing::CatalogTest;

TEST(PathPieces, TakesPathsApart) {
  // Each row gives one path and the three results expected from it. A path without a separator
  // comes back whole from all three functions, extension included.
  struct Case {
    const char* path;
    const char* folder;
    const char* file;
    const char* stem;
  } cases[] = {
      {"/a/B.DBF", "/a/", "B.DBF", "B"},
      {"C:\\A\\FILE.DBF", "C:\\A\\", "FILE.DBF", "FILE"},
      {"B.DBF", "B.DBF", "B.DBF", "B.DBF"},
      {"/a/X.D", "/a/", "X.D", ""},
      {"", "", "", ""},
      {"/a/ОТЧЕТ.DBF", "/a/", "ОТЧЕТ.DBF", "ОТЧЕТ"},
  };
  for (const auto& c : cases) {
    // The path is added to the output so that a failure names its row.
    EXPECT_EQ(GetPathFromDir(c.path), c.folder) << c.path;
    EXPECT_EQ(GetFileFromDir(c.path), c.file) << c.path;
    EXPECT_EQ(GetFNameFromDir(c.path), c.stem) << c.path;
  }
}

TEST_F(CatalogTest, CreateLongDirMakesTheChain) {
  const std::string deep = P("A/B/C/");
  // Shows that even the top level is missing, so the next call has to create all three.
  EXPECT_FALSE(DirExists(P("A")));
  EXPECT_TRUE(CreateLongDir(deep));
  EXPECT_TRUE(DirExists(P("A/B/")));
  EXPECT_TRUE(DirExists(deep));
  EXPECT_TRUE(CreateLongDir(deep));  // again: nothing to make, still true
  EXPECT_FALSE(CreateLongDir("NOSEPARATOR"));
  // Ends at the separator check, as the line before does.
  EXPECT_FALSE(CreateLongDir(""));
  // Lookups ignore letter case.
  EXPECT_TRUE(DirExists(P("a/b/c/")));
}

TEST_F(CatalogTest, MyCopyFileReplacesSafely) {
  ASSERT_TRUE(os::WriteFileSafe(P("src.txt"), "new"));
  ASSERT_TRUE(os::WriteFileSafe(P("dst.txt"), "old"));
  EXPECT_TRUE(MyCopyFile(P("src.txt"), P("dst.txt")));
  EXPECT_EQ(*os::ReadFile(P("dst.txt")), "new");
  EXPECT_FALSE(MyCopyFile(P("missing.txt"), P("dst2.txt")));
  EXPECT_FALSE(MyCopyFile(P("src.txt"), P("nofolder/dst.txt")));
  // GetPathFromDir gives back "dst.txt" itself, which MyCopyFile takes as having no folder.
  EXPECT_FALSE(MyCopyFile(P("src.txt"), "dst.txt"));  // no folder part
  EXPECT_FALSE(MyCopyFile("", ""));
  // A copy that fails half-way keeps the old target.
  ASSERT_TRUE(os::WriteFileSafe(P("dst.txt"), "old"));
  // One byte is less than the three of "new", so the copy breaks off after it has begun.
  os::SetCopyFailureAfterBytesForTests(1);
  EXPECT_FALSE(MyCopyFile(P("src.txt"), P("dst.txt")));
  // The setting outlives the call and has to be reset before anything else copies. The check above
  // is an EXPECT, so this line runs even if it fails.
  os::SetCopyFailureAfterBytesForTests(-1);
  EXPECT_EQ(*os::ReadFile(P("dst.txt")), "old");
}

TEST_F(CatalogTest, ListsFilesBelowAFolder) {
  os::MakeFolders(P("L/s"));
  os::WriteFileSafe(P("L/a"), "1");
  os::WriteFileSafe(P("L/b"), "2");
  os::WriteFileSafe(P("L/s/c"), "3");
  std::vector<std::string> all;
  GetFilesFromDir(P("L/"), all);
  // The vectors are compared in order, so this also relies on the listing giving a, b and then s.
  EXPECT_EQ(all, (std::vector<std::string>{P("L/a"), P("L/b"), P("L/s/c")}));
  std::vector<std::string> own;
  GetFilesFromCurDir(P("L/"), own);
  EXPECT_EQ(own, (std::vector<std::string>{P("L/a"), P("L/b")}));
}

TEST_F(CatalogTest, SozDiirMakesFolderAndProbe) {
  // Existing folder without probe: the probe, nothing shown.
  os::MakeFolders(P("E"));
  // The folder is passed without a closing separator, unlike in the listing functions.
  SOZ_DIIR(P("E"), "ошибка");
  EXPECT_TRUE(os::FileExists(P("E/est.txt")));
  EXPECT_TRUE(infos().empty());
  // Missing folder whose parent exists: the notice, the folder and the probe.
  SOZ_DIIR(P("DBF"), "ошибка");
  // Works only after the call before it: SOZ_DIIR makes one level, and DBF must already be there
  // to hold D6.
  SOZ_DIIR(P("DBF/D6"), "ошибка");
  EXPECT_TRUE(os::FileExists(P("DBF/D6/est.txt")));
  EXPECT_EQ(*os::ReadFile(P("DBF/D6/est.txt")), P("DBF/D6"));
  // One notice for DBF and one for DBF/D6; the existing folder E added none.
  EXPECT_EQ(infos().size(), 2u);
  EXPECT_TRUE(messages().empty());
  // Missing parent too: the notice and then the caller's error text with the folder.
  SOZ_DIIR(P("X/Y"), "Функция Sprav_new_line: ошибка создания директории");
  // An ASSERT, because the next line reads the first element.
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Функция Sprav_new_line: ошибка создания директории\r" + P("X/Y"));
  EXPECT_FALSE(os::Exists(P("X/Y/est.txt")));
  // An empty folder name never reaches the file system's root.
  SOZ_DIIR("", "ошибка");
  // The text ends right after the carriage return because the folder name that follows it is
  // empty.
  EXPECT_EQ(messages().back(), "ошибка\r");
}

TEST_F(CatalogTest, GetNewIdKeepsTheCallersArea) {
  const std::string path = P("ids.dbf");
  table::CreateTable(path, {{"ID", 'N', 6, 0}, {"X", 'C', 5, 0}});
  EXPECT_EQ(GetNewID(path, "ID"), 1);  // no rows
  EXPECT_EQ(GetNewID(path, "NOPE"), 0);
  EXPECT_EQ(GetNewID(P("missing.dbf"), "ID"), 0);
  {
    auto& a = ws_.Use(path);
    for (double v : {3.0, 7.0, 5.0}) {
      ASSERT_TRUE(a.AppendBlank());
      a.Put("ID", Value(v));
      a.UnlockAll();
    }
    // Record 3 holds the 5, the last of the three values added.
    a.GoTo(3);
    ASSERT_TRUE(a.RLock());
    a.Delete();
    a.UnlockAll();  // the 5 is hidden; 7 stays the greatest
    a.GoTo(2);
  }
  const std::string other = P("other.dbf");
  table::CreateTable(other, {{"Y", 'N', 3, 0}});
  auto& caller = ws_.Use(other);
  caller.AppendBlank();
  caller.AppendBlank();
  caller.UnlockAll();
  // Two rows were added so that record 1 differs from the place where appending ended, which makes
  // the final RecNo check meaningful.
  caller.GoTo(1);
  // The visible values are 3 and 7, so the answer is 7 + 1 = 8.
  EXPECT_EQ(GetNewID(path, "ID"), 8);
  ASSERT_NE(ws_.Current(), nullptr);
  EXPECT_EQ(ws_.Current()->number(), caller.number());
  EXPECT_EQ(caller.RecNo(), 1);
}

}  // namespace
}  // namespace tamrel
