// A set of files replaced as one step: after a kill at any change, the next sweep leaves the
// old set whole or the new set whole, and a dead run never blocks the next one.
#include "platform/os/swap.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "platform/os/file.h"
#include "platform/os/paths.h"

namespace tamrel::os {
namespace {

namespace fs = std::filesystem;

struct Root {
  std::string dir = MakeTempFolder("swaptest");
  ~Root() { fs::remove_all(dir); }
  std::string At(const std::string& rel) const { return dir + "/" + rel; }
};

void Put(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_TRUE(WriteFileSafe(path, bytes));
}

// Every regular file under dir, relative name → bytes; the run's lock file stays on purpose
// (removing it would let two runs lock two different files of one name).
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() != ".SWAPLCK") out[fs::relative(e.path(), dir).string()] = *ReadFile(e.path().string());
  return out;
}

// The old set: A, B, C in the forms' folder. The new one: A and B changed, C removed, D added.
void MakeOld(const Root& r) {
  Put(r.At("DBF/D1/A.DBF"), "old A");
  Put(r.At("DBF/D1/B.DBF"), "old B");
  Put(r.At("DBF/D1/C.DBF"), "old C");
}

bool SwapToNew(const Root& r, std::string* error) {
  FileSwap swap(r.dir, "RECEIVE-D1", "Прием отчетов: учреждение 1");
  if (!swap.Begin(error)) return false;
  if (!swap.StageBytes("new A", r.At("DBF/D1/A.DBF"), error)) return false;
  if (!swap.StageBytes("new B", r.At("DBF/D1/B.DBF"), error)) return false;
  swap.StageRemoval(r.At("DBF/D1/C.DBF"));
  const std::string source = r.dir + "-source-D";
  if (!WriteFileSafe(source, "new D")) return false;
  const bool copied = swap.StageCopy(source, r.At("DBF/D1/D.DBF"), error);
  EraseFile(source);
  if (!copied) return false;
  return swap.Commit(error);
}

// Runs the swap in a child process killed at its n-th change; true when the kill came.
bool KilledAtChange(const Root& r, long long n) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    KillAtWriteForTests(n);
    std::string error;
    SwapToNew(r, &error);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

const std::map<std::string, std::string> kOld = {
    {"DBF/D1/A.DBF", "old A"}, {"DBF/D1/B.DBF", "old B"}, {"DBF/D1/C.DBF", "old C"}};
const std::map<std::string, std::string> kNew = {
    {"DBF/D1/A.DBF", "new A"}, {"DBF/D1/B.DBF", "new B"}, {"DBF/D1/D.DBF", "new D"}};

std::map<std::string, std::string> FormsOf(const std::map<std::string, std::string>& all) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : all)
    if (k.rfind("DBF/", 0) == 0) out[k] = v;
  return out;
}

TEST(FileSwap, CommitPutsTheNewSetAndLeavesNothingBehind) {
  Root r;
  MakeOld(r);
  std::string error;
  ASSERT_TRUE(SwapToNew(r, &error)) << error;
  const auto all = Snapshot(r.dir);
  EXPECT_EQ(FormsOf(all), kNew);
  for (const auto& [k, v] : all) EXPECT_EQ(k.rfind("DBF/", 0), 0u) << "left behind: " << k;
  EXPECT_TRUE(RecoverFileSwaps(r.dir).empty());
}

TEST(FileSwap, AbandonedRunTouchesNoTarget) {
  Root r;
  MakeOld(r);
  {
    FileSwap swap(r.dir, "RECEIVE-D1", "Прием");
    ASSERT_TRUE(swap.Begin());
    ASSERT_TRUE(swap.StageBytes("new A", r.At("DBF/D1/A.DBF")));
  }  // destroyed without Commit
  EXPECT_EQ(FormsOf(Snapshot(r.dir)), kOld);
  EXPECT_FALSE(fs::exists(r.At("RECEIVE-D1.SWAPDIR")));
}

TEST(FileSwap, TheSameRunLiveElsewhereIsRefused) {
  Root r;
  MakeOld(r);
  FileSwap first(r.dir, "RECEIVE-D1", "Прием");
  ASSERT_TRUE(first.Begin());
  FileSwap second(r.dir, "RECEIVE-D1", "Прием");
  std::string error;
  EXPECT_FALSE(second.Begin(&error));
  EXPECT_NE(error.find("другом рабочем месте"), std::string::npos) << error;
  // Nor does the start-up sweep touch a live run's stage.
  EXPECT_TRUE(RecoverFileSwaps(r.dir).empty());
  EXPECT_TRUE(fs::exists(first.stageFolder()));
}

TEST(FileSwap, ALinkAsTargetIsReplacedNotWrittenThrough) {
  Root r;
  MakeOld(r);
  Put(r.At("DBF/D2/A.DBF"), "other institution");
  fs::remove(r.At("DBF/D1/A.DBF"));
  fs::create_symlink(r.At("DBF/D2/A.DBF"), r.At("DBF/D1/A.DBF"));
  std::string error;
  ASSERT_TRUE(SwapToNew(r, &error)) << error;
  EXPECT_EQ(*ReadFile(r.At("DBF/D2/A.DBF")), "other institution");
  EXPECT_FALSE(fs::is_symlink(r.At("DBF/D1/A.DBF")));
  EXPECT_EQ(*ReadFile(r.At("DBF/D1/A.DBF")), "new A");
}

// Kills the run at its n-th change (in a child process) and sweeps as the next start does.
TEST(FileSwap, AKillAtEveryChangeLeavesOneWholeSet) {
  // Count the changes of a whole run first.
  long long changes = 0;
  {
    Root r;
    MakeOld(r);
    const long long before = WritesCounted();
    std::string error;
    ASSERT_TRUE(SwapToNew(r, &error)) << error;
    changes = WritesCounted() - before;
  }
  ASSERT_GT(changes, 8);
  int sawOld = 0, sawNew = 0;
  for (long long n = 1; n <= changes; ++n) {
    Root r;
    MakeOld(r);
    ASSERT_TRUE(KilledAtChange(r, n)) << "the run ended before its change " << n;
    std::vector<SwapRecovery> rec = RecoverFileSwaps(r.dir);
    for (const SwapRecovery& x : rec) EXPECT_TRUE(x.error.empty()) << x.error;
    const auto all = Snapshot(r.dir);
    const auto forms = FormsOf(all);
    if (forms == kOld) {
      ++sawOld;
    } else {
      EXPECT_EQ(forms, kNew) << "mixed set after a kill at change " << n;
      ++sawNew;
    }
    EXPECT_EQ(all.size(), forms.size()) << "leftovers after a kill at change " << n;
    if (!rec.empty()) EXPECT_FALSE(DescribeSwapRecovery(rec[0]).empty());
    // A leftover never blocks the next run.
    std::string error;
    EXPECT_TRUE(SwapToNew(r, &error)) << "after a kill at change " << n << ": " << error;
    EXPECT_EQ(FormsOf(Snapshot(r.dir)), kNew);
  }
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
}

TEST(FileSwap, TheNextRunOfTheSameNameSettlesADeadOne) {
  // The first kill that leaves a run record behind.
  for (long long n = 1; n < 64; ++n) {
    Root r;
    MakeOld(r);
    ASSERT_TRUE(KilledAtChange(r, n));
    if (!fs::exists(r.At("RECEIVE-D1.SWAP"))) continue;
    FileSwap next(r.dir, "RECEIVE-D1", "Прием отчетов: учреждение 1");
    ASSERT_TRUE(next.Begin());
    ASSERT_EQ(next.Recovered().size(), 1u);
    EXPECT_EQ(next.Recovered()[0].kind, "Прием отчетов: учреждение 1");
    const std::string text = DescribeSwapRecovery(next.Recovered()[0]);
    EXPECT_NE(text.find("Прием отчетов: учреждение 1"), std::string::npos) << text;
    EXPECT_NE(text.find("A.DBF"), std::string::npos) << text;
    return;
  }
  FAIL() << "no kill left a run record";
}

}  // namespace
}  // namespace tamrel::os
