#include "support/main/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/os/paths.h"

extern char** environ;

namespace tamrel::testing {

std::string TempFolder(std::string_view prefix) {
  try {
    return os::MakeTempFolder(prefix);
  } catch (const os::TempFolderError& e) {
    ADD_FAILURE() << "No temporary folder for the case: " << e.what();
    throw;  // the case stops here: nothing of it runs without its folder
  }
}

TempDir::TempDir(std::string_view prefix) : path_(TempFolder(prefix)) {}
TempDir::~TempDir() { os::RemoveFolderTree(path_); }

namespace {

using Environment = std::map<std::string, std::string>;

Environment Now() {
  Environment env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return env;
}

void PutBack(const Environment& was) {
  for (const auto& [name, value] : Now())
    if (!was.count(name)) ::unsetenv(name.c_str());
  for (const auto& [name, value] : was) {
    const char* now = std::getenv(name.c_str());
    if (!now || value != now) ::setenv(name.c_str(), value.c_str(), 1);
  }
}

class EnvironmentKeeper : public ::testing::EmptyTestEventListener {
  void OnTestSuiteStart(const ::testing::TestSuite&) override { suite_ = Now(); }
  void OnTestStart(const ::testing::TestInfo&) override { case_ = Now(); }
  void OnTestEnd(const ::testing::TestInfo&) override { PutBack(case_); }
  void OnTestSuiteEnd(const ::testing::TestSuite&) override { PutBack(suite_); }

  Environment suite_, case_;
};

// No usable temporary folder at all: the program fails by name before any case runs, so no case
// meets half a fixture.
class TempFolderAtHand : public ::testing::Environment {
  void SetUp() override {
    std::string why;
    if (!os::UsableTempFolder(&why)) FAIL() << "No temporary folder for the tests: " << why;
  }
};

// Each test program, and every program it starts, works in a temporary folder of its own. The
// program's start-up sweeps take what a dead run left in TMPDIR; another test program's leftovers
// there, swept or not as the two happen to run side by side, would change what a run does (the
// kill tests count a run's writes and kill it at one of them). No usable folder: TMPDIR is left as
// it is, and the cases meet it and say so.
std::string& OwnTempFolder() {
  static std::string folder;
  return folder;
}
// TMPDIR as the program found it, put back before its own folder goes.
std::optional<std::string>& EarlierTmpdir() {
  static std::optional<std::string> was;
  return was;
}

void TakeOwnTempFolder() {
  std::string why;
  if (!os::UsableTempFolder(&why)) return;
  try {
    const std::string own = os::MakeTempFolder("tamrel-tests");
    if (const char* was = std::getenv("TMPDIR")) EarlierTmpdir() = was;
    ::setenv("TMPDIR", own.c_str(), 1);
    OwnTempFolder() = own;
    std::atexit([] {
      if (EarlierTmpdir()) ::setenv("TMPDIR", EarlierTmpdir()->c_str(), 1);
      else ::unsetenv("TMPDIR");
      std::error_code ec;
      if (!OwnTempFolder().empty()) std::filesystem::remove_all(OwnTempFolder(), ec);
    });
  } catch (const os::TempFolderError&) {
  }
}

}  // namespace

void InstallCaseGuards() {
  TakeOwnTempFolder();
  ::testing::UnitTest::GetInstance()->listeners().Append(new EnvironmentKeeper);
  ::testing::AddGlobalTestEnvironment(new TempFolderAtHand);
}

}  // namespace tamrel::testing
