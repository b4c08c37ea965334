// What the removing and clearing routines refuse, and a temporary folder that cannot be had: a
// failure of either is told, never taken for a path, so nothing outside a run's own folder goes.
#include <gtest/gtest.h>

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
