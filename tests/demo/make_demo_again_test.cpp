// make_demo over a root it made before: an unchanged root is made afresh in place; one a user
// worked in (a figure typed, a file changed, added or removed) is set aside whole beside it,
// named in the output, and never over anything that stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/os/hang_guard.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/table/table.h"
#include "support/main/temp_folder.h"

namespace fs = std::filesystem;
using namespace tamrel;

namespace {

// Every entry under a folder: a file's bytes, "/" for a folder, "-> target" for a link.
using Tree = std::map<std::string, std::string>;
Tree TreeOf(const fs::path& dir) {
  Tree out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = e.path().lexically_relative(dir).generic_string();
    if (e.is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      out[rel] = "/";
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return out;
}
std::set<std::string> Names(const Tree& t) {
  std::set<std::string> out;
  for (const auto& [rel, bytes] : t) out.insert(rel);
  return out;
}
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class MakeDemoAgain : public ::testing::Test {
 protected:
  // One root made for the suite (the state-owned one, the smaller); each case works in a copy of
  // it (the list of what make_demo wrote holds paths relative to the root, so a copy is the same).
  static void SetUpTestSuite() {
    made_ = tamrel::testing::TempFolder("tamrel-demo-again");
    const os::ProcessResult r = MakeDemo(made_ + "/demo-root", made_ + "/program");
    ok_ = r.started && !r.running && r.exitCode == 0;
    if (ok_) pristine_ = TreeOf(made_ + "/demo-root");
  }
  static void TearDownTestSuite() { os::RemoveFolderTree(made_); }
  // Both output channels go to `said` (in the folder above the root's, so never in a tree looked at).
  static os::ProcessResult MakeDemo(const std::string& root, const std::string& program, std::string* said = nullptr) {
    const std::string log = fs::path(root).parent_path().parent_path().string() + "/" +
                            fs::path(root).parent_path().filename().string() + ".log";
    const std::vector<std::string> args = {std::string(TAMREL_DEMO_SOURCES) + "/state", root, program};
    os::ProcessResult r = os::RunWatched(TAMREL_MAKE_DEMO, args, log, os::HangGuardMs(), {}, {}, {});
    std::ifstream in(log);
    if (said) *said = std::string(std::istreambuf_iterator<char>(in), {});
    fs::remove(log);
    return r;
  }
  void SetUp() override {
    ASSERT_TRUE(ok_) << "make_demo failed";
    base_ = tamrel::testing::TempFolder("tamrel-demo-again-case");
    fs::copy(made_ + "/demo-root", Root(), fs::copy_options::recursive);
  }
  void TearDown() override { os::RemoveFolderTree(base_); }
  std::string Root() const { return base_ + "/demo-root"; }
  // make_demo again over the case's root; its output.
  std::string Again() {
    std::string said;
    const os::ProcessResult r = MakeDemo(Root(), base_ + "/program", &said);
    EXPECT_TRUE(r.started && !r.running && r.exitCode == 0) << said << r.error;
    return said;
  }
  // The fresh root holds what a first make_demo writes, and nothing of the old one.
  void ExpectFresh() {
    const Tree fresh = TreeOf(Root());
    EXPECT_EQ(Names(fresh), Names(pristine_));
    for (const char* rel : {"DBF/D1/est.txt", "PUTI.DBF", "DBF/D1/F1263.DBF"})
      EXPECT_EQ(fresh.at(rel), pristine_.at(rel)) << rel;
  }

  static inline std::string made_;
  static inline bool ok_ = false;
  static inline Tree pristine_;
  std::string base_;
};

TEST_F(MakeDemoAgain, AnUnchangedRootIsMadeAfreshInPlace) {
  const std::string said = Again();
  EXPECT_EQ(said.find("kept"), std::string::npos) << said;
  EXPECT_EQ(Entries(base_), (std::vector<std::string>{"demo-root", "program"}));
  ExpectFresh();
}

// What the program writes by merely opening the demo — none — leaves the root its to remake: a
// user who only looked loses nothing, and no old root piles up beside the fresh one.
TEST_F(MakeDemoAgain, ARootTheProgramOnlyOpenedIsMadeAfreshInPlace) {
  const std::vector<std::string> args = {"--root", Root(), "--year", "2026", "--period", "3",
                                         "--org",  "1",    "--form", "1",    "SERV2"};
  const os::ProcessResult opened = os::RunWatched(TAMREL_RUNACTION, args, "", os::HangGuardMs(), {}, {}, {});
  ASSERT_TRUE(opened.started && !opened.running && opened.exitCode == 0) << opened.error;
  const std::string said = Again();
  EXPECT_EQ(said.find("kept"), std::string::npos) << said;
  EXPECT_EQ(Entries(base_), (std::vector<std::string>{"demo-root", "program"}));
}

struct Change {
  std::string what;
  std::function<void(const std::string& root)> make;
  std::string said;  // what the output names as differing
};
std::ostream& operator<<(std::ostream& os, const Change& c) { return os << c.what; }

void TypeFigure(const std::string& root) {
  table::Workspace ws;
  table::WorkArea& a = ws.Use(root + "/DBF/D1/F1263.DBF");
  a.GoTo(1);
  ASSERT_TRUE(a.RLock(1));
  a.Put("N1", Value(a.Get("N1").num() + 1000));
  a.Commit();
  ws.CloseAll();
}

class MakeDemoOverAChangedRoot : public MakeDemoAgain, public ::testing::WithParamInterface<Change> {};

TEST_P(MakeDemoOverAChangedRoot, KeepsTheOldRootWholeUnderANewNameAndMakesAFreshOne) {
  GetParam().make(Root());
  if (HasFatalFailure()) return;
  const Tree changed = TreeOf(Root());
  const std::string said = Again();
  std::vector<std::string> entries = Entries(base_);
  ASSERT_EQ(entries.size(), 3u) << said;
  const std::string kept = entries[1];
  EXPECT_EQ(kept.rfind("demo-root.kept-", 0), 0u) << kept;
  EXPECT_TRUE(TreeOf(base_ + "/" + kept) == changed) << "the kept root is not the old one byte for byte";
  EXPECT_NE(said.find(Root() + " is not as make_demo wrote it (" + GetParam().said + ")"), std::string::npos) << said;
  EXPECT_NE(said.find("kept whole as " + base_ + "/" + kept), std::string::npos) << said;
  ExpectFresh();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, MakeDemoOverAChangedRoot,
    ::testing::Values(
        Change{"a figure typed", TypeFigure, "DBF/D1/F1263.DBF was changed"},
        Change{"a file changed", [](const std::string& r) { std::ofstream(r + "/DBF/D1/est.txt", std::ios::app) << "!"; },
               "DBF/D1/est.txt was changed"},
        Change{"a file added", [](const std::string& r) { std::ofstream(r + "/EXPORT/notes.txt") << "mine"; },
               "EXPORT/notes.txt was added"},
        Change{"a folder added", [](const std::string& r) { fs::create_directory(r + "/MINE"); }, "MINE was added"},
        Change{"a file removed", [](const std::string& r) { fs::remove(r + "/WED/XLSS/LOG_ARH.xlsx"); },
               "WED/XLSS/LOG_ARH.xlsx was removed"},
        Change{"a link put in", [](const std::string& r) { fs::create_symlink("/", r + "/EXPORT/up"); },
               "EXPORT/up is not a file make_demo writes"},
        Change{"a root of an earlier make_demo (no list)",
               [](const std::string& r) { fs::remove(r + "/.tamrel-demo-root.files"); },
               "no list of the files make_demo wrote there (an earlier make_demo made it)"}),
    [](const ::testing::TestParamInfo<Change>& i) {
      std::string n;
      for (char c : i.param.what) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

// Every name the set-aside could take this run stands (a folder of the user's, empty, or a file):
// none is replaced, and the root goes to a name of its own.
TEST_F(MakeDemoAgain, ASetAsideNameThatStandsIsNeverReplaced) {
  std::ofstream(Root() + "/DBF/D1/est.txt", std::ios::app) << "!";
  const Tree changed = TreeOf(Root());
  // From a second before the run to the guard's end after it: a run longer than that is ended.
  const std::time_t from = std::time(nullptr) - 1, to = from + os::HangGuardMs() / 1000 + 2;
  std::set<std::string> planted;
  for (std::time_t t = from; t <= to; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string name = std::string("demo-root.kept-") + stamp;
    if (!planted.insert(name).second) continue;
    if (t % 2) fs::create_directory(base_ + "/" + name);
    else std::ofstream(base_ + "/" + name) << "mine " << name;
  }
  const std::string said = Again();
  std::vector<std::string> added;
  for (const std::string& n : Entries(base_))
    if (n != "demo-root" && n != "program" && !planted.count(n)) added.push_back(n);
  ASSERT_EQ(added.size(), 1u) << said;
  ASSERT_GT(added[0].size(), 2u);
  EXPECT_EQ(added[0].substr(added[0].size() - 2), "-2") << added[0];
  EXPECT_TRUE(planted.count(added[0].substr(0, added[0].size() - 2))) << added[0];
  EXPECT_TRUE(TreeOf(base_ + "/" + added[0]) == changed);
  for (const std::string& n : planted) {
    const fs::path p = base_ + "/" + n;
    if (fs::is_directory(p)) {
      EXPECT_TRUE(fs::is_empty(p)) << n;
    } else {
      std::ifstream in(p);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine " + n);
    }
  }
  ExpectFresh();
}

}  // namespace
