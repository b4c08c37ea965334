// What the removing and clearing routines refuse, and a temporary folder that cannot be had: a
// failure of either is told, never taken for a path, so nothing outside a run's own folder goes.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "support/main/temp_folder.h"

namespace tamrel::os {
namespace {

class Removal : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tamrel::testing::TempFolder("removal");
    // A home of the case's own, so the refusal of a home folder is shown on a folder that may go.
    home_ = dir_ + "/users/clerk";
    ASSERT_TRUE(MakeFolders(home_));
    std::ofstream(home_ + "/canary.txt") << "keep";
    ::setenv("HOME", home_.c_str(), 1);  // put back when the case ends
  }
  void TearDown() override {
    if (!oldCwd_.empty()) {
      EXPECT_EQ(::chdir(oldCwd_.c_str()), 0);
    }
    ::unsetenv("HOME");  // the case's home lies in the folder removed next
    RemoveFolderTree(dir_);
  }
  std::string dir_, home_, oldCwd_;
};

// Each routine asked to remove or clear each refused path: refused by name, nothing touched.
TEST_F(Removal, RefusesWhatIsNotARunsOwn) {
  ASSERT_TRUE(MakeFolders(dir_ + "/cwd/rel"));
  std::ofstream(dir_ + "/cwd/rel/canary.txt") << "keep";
  oldCwd_ = std::filesystem::current_path().string();
  ASSERT_EQ(::chdir((dir_ + "/cwd").c_str()), 0);
  ASSERT_EQ(::symlink("/", (dir_ + "/to-root").c_str()), 0);

  struct Case {
    std::string what, path, words;
  };
  const std::vector<Case> cases = {
      {"empty path", "", "пуст"},
      {"relative path", "rel", "относительный"},
      {"root", "/", "корневая"},
      {"root with dots", "/usr/..", "корневая"},
      {"one component", "/usr", "первого уровня"},
      {"one component with separator", "/usr/", "первого уровня"},
      {"reached through a link to the root", dir_ + "/to-root/usr", "первого уровня"},
      {"home folder", home_, "домашняя"},
      {"home folder with separator", home_ + "/", "домашняя"},
      {"folder holding the home", dir_ + "/users", "домашняя"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The routines below are called only once the refusal stands, so a fault here never
    // reaches the disk.
    const std::string refused = RemovalRefusal(c.path);
    ASSERT_NE(refused.find(c.words), std::string::npos) << refused;
    std::string error;
    EXPECT_FALSE(RemoveFolderTree(c.path, &error));
    EXPECT_NE(error.find(c.words), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(ClearWorkFolder(c.path, &error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(EraseFilesUnder({JoinPath(c.path, "canary.txt")}, c.path, &error));
    EXPECT_NE(error.find(c.words), std::string::npos) << error;
  }
  EXPECT_TRUE(FileExists(home_ + "/canary.txt"));
  EXPECT_TRUE(FileExists(dir_ + "/cwd/rel/canary.txt"));
}

// The path judged is the one the removal walks: a home reached in other letters (every lookup
// ignores case), through a link ending in "/." or "/..", a link to the root ending in "/.", a
// folder the program neither made nor marked, every account's home. Refused by name, and nothing
// of the home touched.
TEST_F(Removal, JudgesThePathTheRemovalWalks) {
  ASSERT_TRUE(MakeFolders(home_ + "/sub"));
  ASSERT_EQ(::symlink(home_.c_str(), (dir_ + "/to-home").c_str()), 0);
  ASSERT_EQ(::symlink((home_ + "/sub").c_str(), (dir_ + "/to-sub").c_str()), 0);
  ASSERT_EQ(::symlink("/", (dir_ + "/to-root").c_str()), 0);
  struct Case {
    std::string what, path, words;
  };
  std::vector<Case> cases = {
      {"home in other letters", dir_ + "/users/CLERK", "домашняя"},
      {"home's parent in other letters", dir_ + "/USERS", "домашняя"},
      {"link to the home ending in /.", dir_ + "/to-home/.", "домашняя"},
      {"link into the home ending in /..", dir_ + "/to-sub/..", "домашняя"},
      {"link to the root ending in /.", dir_ + "/to-root/.", "корневая"},
      {"link to the root ending in /./", dir_ + "/to-root/./", "корневая"},
      {"a system folder", "/usr/lib", "не рабочая папка"},
      {"a system folder reached through a link", dir_ + "/to-root/usr/lib/.", "не рабочая папка"},
      {"below a system folder", "/etc/ssl", "не рабочая папка"},
  };
  // Every account's home, as root reaches the others' as its own.
  ::setpwent();
  while (const passwd* pw = ::getpwent())
    if (pw->pw_dir && pw->pw_dir[0] == '/' && std::string(pw->pw_dir).size() > 1)
      cases.push_back({std::string("the home of ") + pw->pw_name, pw->pw_dir, ""});
  ::endpwent();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + ": " + c.path);
    // The routines below are called only once the refusal stands.
    const std::string refused = RemovalRefusal(c.path);
    ASSERT_FALSE(refused.empty());
    ASSERT_NE(refused.find(c.words), std::string::npos) << refused;
    std::string error;
    EXPECT_FALSE(RemoveFolderTree(c.path, &error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(ClearWorkFolder(c.path, &error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_TRUE(FileExists(home_ + "/canary.txt"));
  EXPECT_TRUE(FolderExists(home_ + "/sub"));
}

// A run's own folder reached through a link ending in "/." is removed where it lies; a link at
// the path itself goes as a link.
TEST_F(Removal, RemovesTheFolderALinkLeadsTo) {
  const std::string own = dir_ + "/work";
  ASSERT_TRUE(MakeFolders(own + "/sub"));
  std::ofstream(own + "/sub/f.txt") << "x";
  ASSERT_EQ(::symlink(own.c_str(), (dir_ + "/to-work").c_str()), 0);
  EXPECT_TRUE(RemoveFolderTree(dir_ + "/to-work"));
  EXPECT_TRUE(FileExists(own + "/sub/f.txt"));
  ASSERT_EQ(::symlink(own.c_str(), (dir_ + "/to-work").c_str()), 0);
  EXPECT_EQ(RemovalRefusal(dir_ + "/to-work/."), "");
  EXPECT_TRUE(RemoveFolderTree(dir_ + "/to-work/."));
  EXPECT_FALSE(FolderExists(own));
}

// Only the listed files that lie in the folder are erased: one named outside it (a full path
// elsewhere, ".." out of it) stays, and the call says which.
TEST_F(Removal, ErasesOnlyFilesInTheFolder) {
  const std::string own = dir_ + "/work";
  ASSERT_TRUE(MakeFolders(own));
  std::ofstream(own + "/a.txt") << "x";
  std::ofstream(dir_ + "/outside.txt") << "keep";
  std::ofstream(dir_ + "/beside.txt") << "keep";
  std::string error;
  EXPECT_FALSE(EraseFilesUnder({own + "/a.txt", dir_ + "/outside.txt", own + "/../beside.txt"}, own, &error));
  EXPECT_NE(error.find("outside.txt"), std::string::npos) << error;
  EXPECT_FALSE(FileExists(own + "/a.txt"));
  EXPECT_TRUE(FileExists(dir_ + "/outside.txt"));
  EXPECT_TRUE(FileExists(dir_ + "/beside.txt"));
}

TEST_F(Removal, TakesARunsOwnFolder) {
  const std::string own = dir_ + "/work/";
  ASSERT_TRUE(MakeFolders(own + "sub"));
  std::ofstream(own + "sub/f.txt") << "x";
  EXPECT_EQ(RemovalRefusal(own), "");
  std::string error;
  EXPECT_TRUE(RemoveFolderTree(own, &error)) << error;
  EXPECT_FALSE(FolderExists(own));
  EXPECT_TRUE(FileExists(home_ + "/canary.txt"));
}

// TMPDIR that names no usable folder: a failure with its reason, never "" or the root.
TEST(TempFolderMade, UnusableTmpdirIsAFailureByName) {
  const std::string dir = tamrel::testing::TempFolder("tmpdir");
  std::ofstream(dir + "/file") << "x";
  struct Case {
    std::string what, tmpdir, words;
  };
  const std::vector<Case> cases = {
      {"missing folder", dir + "/gone", "не существует"},
      {"a file", dir + "/file", "не является папкой"},
      {"relative", "tmp", "не полным путем"},
      {"the root", "/", "корень"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::setenv("TMPDIR", c.tmpdir.c_str(), 1);  // the case's environment is put back at its end
    std::string why;
    EXPECT_EQ(UsableTempFolder(&why), std::nullopt);
    EXPECT_NE(why.find("TMPDIR"), std::string::npos) << why;
    EXPECT_NE(why.find(c.words), std::string::npos) << why;
    try {
      const std::string made = MakeTempFolder("never");
      ADD_FAILURE() << "made " << made;
    } catch (const TempFolderError& e) {
      EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
    }
    EXPECT_THROW(SystemTempFolder(), TempFolderError);
    LiveFolder live;
    std::string error;
    EXPECT_FALSE(live.Make("", "never-", &error));
    EXPECT_FALSE(error.empty());
  }
  ::unsetenv("TMPDIR");
  RemoveFolderTree(dir);
}

TEST(TempFolderMade, NameMustBeBare) {
  EXPECT_THROW(MakeTempFolder("../up"), TempFolderError);
  EXPECT_THROW(MakeTempFolder("a/b"), TempFolderError);
}

}  // namespace
}  // namespace tamrel::os

namespace tamrel::os {
namespace {

// What one case sets in the environment is gone when the next one starts (the shared main puts
// every case's environment back), so a TMPDIR of one case never reaches another's folders.
TEST(CaseGuards, AEnvironmentSetByACase) { ::setenv("TAMREL_CASE_GUARD_PROBE", "set", 1); }
TEST(CaseGuards, BIsGoneForTheNext) { EXPECT_EQ(std::getenv("TAMREL_CASE_GUARD_PROBE"), nullptr); }

}  // namespace
}  // namespace tamrel::os
