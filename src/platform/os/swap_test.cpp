// A set of files replaced as one step: after a kill at any change, the next sweep leaves the
// old set whole or the new set whole, and a dead run never blocks the next one.
#include "platform/os/swap.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <map>
#include <set>

#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/testing.h"

namespace tamrel::os {
namespace {

namespace fs = std::filesystem;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The kinds of run these tests use, stated as the subsystems state theirs: "RECEIVE-D<n>" and
// "CARRY-<folder>" write the tables right in their folder under "DBF/", "UPDATE" the files
// under "WED/" and the plain files at the top.
class TestRunKinds : public ::testing::Environment {
 public:
  void SetUp() override {
    auto folderRun = [](const std::string& prefix, bool digits) {
      auto folderOf = [prefix, digits](const std::string& name) -> std::string {
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return {};
        const std::string f = name.substr(prefix.size());
        if (digits && f.find_first_not_of("0123456789") != std::string::npos) return {};
        return (digits ? "D" : "") + f;
      };
      RunKind k;
      k.owns = [folderOf](const std::string& n) { return !folderOf(n).empty(); };
      k.words = [prefix](const std::string& n) { return "Прием отчетов: подразделение " + n.substr(prefix.size()); };
      k.writes = [folderOf](const std::string&, const std::string& n) {
        return std::function<bool(const std::string&)>([folder = Upper(folderOf(n))](const std::string& t) {
          const std::string u = Upper(t), head = "DBF/" + folder + "/";
          return u.compare(0, head.size(), head) == 0 && u.find('/', head.size()) == std::string::npos &&
                 u.size() > head.size() + 4 && u.compare(u.size() - 4, 4, ".DBF") == 0;
        });
      };
      k.folders = [folderOf](const std::string&, const std::string& n) {
        return std::vector<std::string>{"DBF/" + folderOf(n)};
      };
      return k;
    };
    RegisterRunKind("receive", folderRun("RECEIVE-D", true));
    RegisterRunKind("carry", folderRun("CARRY-", false));
    RunKind update;
    update.owns = [](const std::string& n) { return n == "UPDATE"; };
    update.words = [](const std::string&) { return std::string("Установка обновления"); };
    update.writes = [](const std::string&, const std::string&) {
      return std::function<bool(const std::string&)>([](const std::string& t) {
        const std::string u = Upper(t);
        return u.compare(0, 4, "WED/") == 0 || (u.find('/') == std::string::npos && u.find(".DBF") == std::string::npos);
      });
    };
    update.folders = [](const std::string&, const std::string&) { return std::vector<std::string>{"WED"}; };
    RegisterRunKind("update", update);
  }
};
::testing::Environment* const kTestRunKinds = ::testing::AddGlobalTestEnvironment(new TestRunKinds);

struct Root {
  std::string dir = tamrel::testing::TempFolder("swaptest");
  ~Root() {
    tamrel::os::RemoveFolderTree(dir);
    // A run's source or blank staged from beside the root, left by a kill with its unfinished
    // temporaries, goes with it: nothing of a case stays in the system's temporary folder.
    const fs::path p(dir);
    std::error_code ec;
    if (!dir.empty())
      for (const auto& e : fs::directory_iterator(p.parent_path(), ec))
        if (e.path().filename().string().rfind(p.filename().string() + "-", 0) == 0) fs::remove(e.path(), ec);
  }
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

// What a case puts beside its root (a source, a blank, a copy's unfinished temporary) goes with it.
TEST(FileSwapRoot, WhatLiesBesideTheRootGoesWithIt) {
  std::string dir;
  {
    Root r;
    dir = r.dir;
    Put(r.dir + "-source-D", "new D");
    Put(r.dir + "-source-D.Ab12Cd", "new");
    Put(r.dir + "-blank", "blank");
  }
  for (const char* tail : {"", "-source-D", "-source-D.Ab12Cd", "-blank"}) EXPECT_FALSE(fs::exists(dir + tail)) << tail;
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

// Runs the swap (SwapToNew, or the run given) in a child process killed at its n-th change;
// true when the kill came.
bool KilledAtChange(const Root& r, long long n,
                    const std::function<bool(const Root&, std::string*)>& run = SwapToNew) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    KillAtWriteForTests(n);
    std::string error;
    run(r, &error);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

// The changes a whole run makes.
long long ChangesOfAWholeRun() {
  Root r;
  MakeOld(r);
  const long long before = WritesCounted();
  std::string error;
  EXPECT_TRUE(SwapToNew(r, &error)) << error;
  return WritesCounted() - before;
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
  const long long changes = ChangesOfAWholeRun();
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
    if (!rec.empty()) { EXPECT_FALSE(DescribeSwapRecovery(rec[0]).empty()); }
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

// ---- a data folder moved, copied, reached by two paths; records forged or unreadable ----

// The kills that leave a run record saying "planned" with some of the swaps made: the runs a
// sweep must undo by the record alone.
std::vector<long long> KillsLeavingAPlannedRun() {
  std::vector<long long> out;
  for (long long n = 1; n < 64; ++n) {
    Root r;
    MakeOld(r);
    if (!KilledAtChange(r, n)) break;
    const auto text = ReadFile(r.At("RECEIVE-D1.SWAP"));
    if (text && text->find("state\tplanned") != std::string::npos && !fs::exists(r.At("DBF/D1/C.DBF"))) out.push_back(n);
  }
  return out;
}

bool Whole(const std::map<std::string, std::string>& forms) { return forms == kOld || forms == kNew; }

std::string Joined(const std::vector<SwapRecovery>& rec) {
  std::string out;
  for (const SwapRecovery& x : rec) out += DescribeSwapRecovery(x) + "\n";
  return out;
}

TEST(FileSwapFolder, AKilledRunFollowsItsFolderMovedOrCopied) {
  const std::vector<long long> kills = KillsLeavingAPlannedRun();
  ASSERT_FALSE(kills.empty());
  for (const long long n : {kills.front(), kills.back()}) {
    // Moved: the next start on the new place puts the set right there, and names it there.
    {
      Root r;
      MakeOld(r);
      ASSERT_TRUE(KilledAtChange(r, n));
      const std::string moved = r.dir + "-moved";
      fs::rename(r.dir, moved);
      const std::vector<SwapRecovery> rec = RecoverFileSwaps(moved);
      fs::rename(moved, r.dir);
      ASSERT_EQ(rec.size(), 1u) << "kill at " << n;
      EXPECT_TRUE(rec[0].error.empty()) << rec[0].error;
      const std::string text = DescribeSwapRecovery(rec[0]);
      EXPECT_NE(text.find(moved + "/DBF/D1/A.DBF"), std::string::npos) << text;
      const auto all = Snapshot(r.dir);
      EXPECT_EQ(FormsOf(all), kOld) << "kill at " << n;
      EXPECT_EQ(all.size(), 3u) << "leftovers after a kill at " << n;
    }
    // Copied with its times (a backup, a restore): each start acts on its own folder alone.
    {
      Root r;
      MakeOld(r);
      ASSERT_TRUE(KilledAtChange(r, n));
      const auto killed = Snapshot(r.dir);
      Root copy;
      tamrel::os::RemoveFolderTree(copy.dir);
      ASSERT_EQ(std::system(("cp -a '" + r.dir + "' '" + copy.dir + "'").c_str()), 0);
      ASSERT_EQ(RecoverFileSwaps(copy.dir).size(), 1u);
      EXPECT_EQ(FormsOf(Snapshot(copy.dir)), kOld) << "kill at " << n;
      EXPECT_EQ(Snapshot(r.dir), killed) << "the sweep of the copy touched the original";
      ASSERT_EQ(RecoverFileSwaps(r.dir).size(), 1u);
      EXPECT_EQ(FormsOf(Snapshot(r.dir)), kOld);
    }
  }
}

// Copied without its times (a plain copy, a restore that does not keep them): the stamps are
// the files' contents, so the copy's start undoes the run as the original's would, rather than
// taking a changed time for a write and finishing it.
TEST(FileSwapFolder, AKilledRunCopiedWithoutItsTimesIsStillUndone) {
  const std::vector<long long> kills = KillsLeavingAPlannedRun();
  ASSERT_FALSE(kills.empty());
  Root r;
  MakeOld(r);
  ASSERT_TRUE(KilledAtChange(r, kills.back()));
  Root copy;
  tamrel::os::RemoveFolderTree(copy.dir);
  ASSERT_EQ(std::system(("sleep 0.01; cp -r '" + r.dir + "' '" + copy.dir + "'").c_str()), 0);
  const std::vector<SwapRecovery> rec = RecoverFileSwaps(copy.dir);
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_FALSE(rec[0].forward) << DescribeSwapRecovery(rec[0]);
  EXPECT_EQ(FormsOf(Snapshot(copy.dir)), kOld);
}

// One data folder reached by two paths, as two workplaces reach a share: two links to it, or the
// folder itself and a bind mount of it (where the system lets this process mount).
struct TwoPaths {
  Root real, place;
  std::string one, two;
  bool ready = false, mounted = false;
  explicit TwoPaths(bool bind) {
    if (bind) {
      one = real.dir;
      two = place.At("mnt");
      fs::create_directory(two);
      ready = mounted = std::system(("mount --bind '" + real.dir + "' '" + two + "' 2>/dev/null").c_str()) == 0;
    } else {
      one = place.At("one");
      two = place.At("two");
      fs::create_directory_symlink(real.dir, one);
      fs::create_directory_symlink(real.dir, two);
      ready = true;
    }
  }
  ~TwoPaths() {
    if (mounted && std::system(("umount '" + two + "'").c_str()) != 0) place.dir.clear();  // never through a mount
  }
  void Fresh() {
    for (const auto& e : fs::directory_iterator(real.dir)) fs::remove_all(e.path());
    MakeOld(real);
  }
};

// The kill-and-start pair through both paths, both ways: one whole set, nothing left over.
TEST(FileSwapFolder, TheKillAndStartPairThroughTwoPaths) {
  const long long changes = ChangesOfAWholeRun();
  int kinds = 0;
  for (const bool bind : {false, true}) {
    TwoPaths paths(bind);
    if (!paths.ready) continue;  // no bind mount here: the links stand for it
    ++kinds;
    for (int way = 0; way < 2; ++way) {
      for (long long n = 1; n <= changes; ++n) {
        paths.Fresh();
        Root viaRun{way == 0 ? paths.one : paths.two}, viaStart{way == 0 ? paths.two : paths.one};
        ASSERT_TRUE(KilledAtChange(viaRun, n));
        const std::vector<SwapRecovery> rec = RecoverFileSwaps(viaStart.dir);
        for (const SwapRecovery& x : rec) EXPECT_TRUE(x.error.empty() && !x.refused) << DescribeSwapRecovery(x);
        const auto all = Snapshot(paths.real.dir);
        EXPECT_TRUE(Whole(FormsOf(all))) << "mixed set after a kill at change " << n << " way " << way << " bind " << bind;
        EXPECT_EQ(all.size(), FormsOf(all).size()) << "leftovers after a kill at change " << n << " bind " << bind;
        viaRun.dir.clear();  // the paths go with `paths`
        viaStart.dir.clear();
      }
    }
  }
  EXPECT_GE(kinds, 1);
}

std::uint64_t Fnv(const std::string& s) {
  std::uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

std::string Sealed(const std::string& body) { return body + "end\t" + std::to_string(Fnv(body)) + "\n"; }

// Forged records change nothing, whatever they name, and are told; the record stays.
TEST(FileSwapFolder, ForgedRecordsAreRefusedAndTold) {
  Root outside;
  Put(outside.At("precious.txt"), "precious");
  // Each case's record is well formed and sealed; only what it names is wrong.
  struct Case {
    const char* what;
    std::string name;
    std::string body;  // {R}: the data folder, {O}: a folder outside it
  };
  const std::vector<Case> cases = {
      {"foreign run name", "A7654321",
       "TAMREL-SWAP 2\nkind\tx\nstate\tplanned\nitem\t1\tDBF/D1/A.DBF\tA7654321.SWAPDIR/1.new\tA7654321.SWAPDIR/1.old\t\n"},
      {"absolute target", "RECEIVE-D1",
       "TAMREL-SWAP 2\nkind\tx\nstate\tplanned\nitem\t1\t{O}/precious.txt\tRECEIVE-D1.SWAPDIR/1.new\tRECEIVE-D1.SWAPDIR/1.old\t\n"},
      {"target up and out", "RECEIVE-D1",
       "TAMREL-SWAP 2\nkind\tx\nstate\tdone\nitem\t1\tDBF/../../x\tRECEIVE-D1.SWAPDIR/1.new\tRECEIVE-D1.SWAPDIR/1.old\t\n"},
      {"backup outside the stage", "RECEIVE-D1",
       "TAMREL-SWAP 2\nkind\tx\nstate\tdone\nitem\t1\tDBF/D1/A.DBF\tRECEIVE-D1.SWAPDIR/1.new\tDBF/D1/B.DBF\t\n"},
      {"staged from another run's stage", "RECEIVE-D1",
       "TAMREL-SWAP 2\nkind\tx\nstate\tplanned\nitem\t0\tDBF/D1/A.DBF\tUPDATE.SWAPDIR/1.new\t\t\n"},
      {"old record naming another folder", "RECEIVE-D1",
       "TAMREL-SWAP 1\nkind\tx\nstate\tplanned\nitem\t1\t{O}/precious.txt\t{O}/x.new\t{O}/x.old\n"},
      {"a receive naming the settings", "RECEIVE-D1",
       "TAMREL-SWAP 2\nkind\tx\nstate\tplanned\nitem\t1\tPARAMB.dbf\tRECEIVE-D1.SWAPDIR/1.new\tRECEIVE-D1.SWAPDIR/1.old\t\n"},
      {"a receive naming another institution's form", "RECEIVE-D1",
       "TAMREL-SWAP 3\nkind\tx\nstate\tdone\nitem\t1\tDBF/D2/A.DBF\t\tRECEIVE-D1.SWAPDIR/1.old\t\t\n"},
      {"an update naming the settings", "UPDATE",
       "TAMREL-SWAP 3\nkind\tx\nstate\tdone\nitem\t1\tPARAMB.dbf\t\tUPDATE.SWAPDIR/1.old\t\t\n"},
      {"an update naming an institution's form", "UPDATE",
       "TAMREL-SWAP 3\nkind\tx\nstate\tdone\nitem\t1\tDBF/D1/A.DBF\t\tUPDATE.SWAPDIR/1.old\t\t\n"},
      {"a carry naming another folder's form", "CARRY-D2",
       "TAMREL-SWAP 3\nkind\tx\nstate\tdone\nitem\t1\tDBF/D1/A.DBF\t\tCARRY-D2.SWAPDIR/1.old\t\t\n"},
      {"one file named twice", "RECEIVE-D1",
       "TAMREL-SWAP 2\nkind\tx\nstate\tplanned\nitem\t1\tDBF/D1/A.DBF\tRECEIVE-D1.SWAPDIR/1.new\tRECEIVE-D1.SWAPDIR/1.old\t\n"
       "item\t1\tDBF/D1/A.DBF\tRECEIVE-D1.SWAPDIR/2.new\tRECEIVE-D1.SWAPDIR/1.old\t\n"},
      {"one kept file named for two", "RECEIVE-D1",
       "TAMREL-SWAP 3\nkind\tx\nstate\tdone\nitem\t1\tDBF/D1/A.DBF\t\tRECEIVE-D1.SWAPDIR/1.old\t\t\n"
       "item\t1\tDBF/D1/B.DBF\t\tRECEIVE-D1.SWAPDIR/1.old\t\t\n"},
  };
  for (const Case& c : cases) {
    Root r;
    MakeOld(r);
    Put(r.At("PARAMB.dbf"), "settings");
    Put(r.At("DBF/D2/A.DBF"), "institution 2");
    Put(r.At(c.name + ".SWAPDIR/1.old"), "kept aside");
    std::string body = c.body;
    for (std::size_t at; (at = body.find("{O}")) != std::string::npos;) body.replace(at, 3, outside.dir);
    Put(r.At(c.name + ".SWAP"), Sealed(body));
    const auto before = Snapshot(r.dir);
    const std::vector<SwapRecovery> rec = RecoverFileSwaps(r.dir);
    ASSERT_EQ(rec.size(), 1u) << c.what;
    EXPECT_TRUE(rec[0].refused) << c.what;
    EXPECT_FALSE(rec[0].deferred) << c.what;
    EXPECT_NE(DescribeSwapRecovery(rec[0]).find("файлы операции не изменялись"), std::string::npos) << c.what;
    EXPECT_EQ(Snapshot(r.dir), before) << c.what;
    EXPECT_EQ(*ReadFile(outside.At("precious.txt")), "precious") << c.what;
    // The next run of the name is refused too rather than clearing what the record kept.
    if (IsRunName(c.name)) {
      FileSwap next(r.dir, c.name, "Прием");
      std::string error;
      EXPECT_FALSE(next.Begin(&error)) << c.what;
      EXPECT_EQ(Snapshot(r.dir), before) << c.what;
    }
  }
  EXPECT_FALSE(IsRunName("A7654321"));
  EXPECT_FALSE(IsRunName("RECEIVE-DX"));
  EXPECT_TRUE(IsRunName("CARRY-D12"));
}

// A record that does not check out (damaged on the medium) keeps it and its stage, where the
// old files already moved aside lie; the user is told.
TEST(FileSwapFolder, AnUnreadableRecordKeepsTheOldFiles) {
  const std::vector<long long> kills = KillsLeavingAPlannedRun();
  ASSERT_FALSE(kills.empty());
  Root r;
  MakeOld(r);
  ASSERT_TRUE(KilledAtChange(r, kills.back()));
  std::string text = *ReadFile(r.At("RECEIVE-D1.SWAP"));
  text[text.find("state")] = 'S';
  Put(r.At("RECEIVE-D1.SWAP"), text);
  const auto before = Snapshot(r.dir);
  const std::vector<SwapRecovery> rec = RecoverFileSwaps(r.dir);
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_TRUE(rec[0].refused);
  EXPECT_NE(DescribeSwapRecovery(rec[0]).find("не читается"), std::string::npos) << Joined(rec);
  EXPECT_EQ(Snapshot(r.dir), before);
  // The old files are all still there, in place or in the stage.
  std::size_t olds = 0;
  for (const auto& [k, v] : before) olds += v.rfind("old ", 0) == 0;
  EXPECT_EQ(olds, 3u);
}

// A file made in a form's place after the run moved the old one aside, while the run's new file
// still lies in its stage, was not put there by the run, even with the new file's very bytes:
// it is shown as written since, never as replaced by the run.
TEST(FileSwapFolder, AFileTheRunNeverMovedInIsNotShownAsReplaced) {
  bool found = false;
  for (long long n = 1; n < 64 && !found; ++n) {
    Root r;
    MakeOld(r);
    if (!KilledAtChange(r, n)) break;
    bool staged = false;
    if (fs::exists(r.At("RECEIVE-D1.SWAPDIR")))
      for (const auto& e : fs::directory_iterator(r.At("RECEIVE-D1.SWAPDIR")))
        staged |= ReadFile(e.path().string()) == std::optional<std::string>("new A");
    if (fs::exists(r.At("DBF/D1/A.DBF")) || !staged) continue;
    found = true;
    SCOPED_TRACE(n);
    Put(r.At("DBF/D1/A.DBF"), "new A");
    RecoverFileSwaps(r.dir, true);
    const std::vector<KeptRun> kept = KeptRuns(r.dir);
    ASSERT_EQ(kept.size(), 1u);
    for (const KeptRun::Entry& e : kept[0].files) {
      if (e.path == r.At("DBF/D1/A.DBF")) { EXPECT_EQ(e.state, KeptRun::State::Written); }
    }
  }
  EXPECT_TRUE(found);
}

// A record the start refuses blocks the forms it names, and is the user's to settle all the
// same: a damaged record, and one of a kind this version does not know (a newer version's), are
// listed with what they name and settled by the user's choice; nothing is deleted (the record and
// its stage go aside whole) and every writer of those forms works afterwards.
TEST(FileSwapFolder, ARefusedRecordIsListedAndSettledWithNothingLost) {
  const std::vector<long long> kills = KillsLeavingAPlannedRun();
  ASSERT_FALSE(kills.empty());
  struct Case {
    const char* what;
    bool damaged;       // the record does not read; otherwise it is renamed to a kind nobody registered
    KeptChoice choice;  // the user's
    bool oldAfter;      // the forms are the old set afterwards (else: as the cut left them)
  };
  const Case cases[] = {{"damaged, kept as is", true, KeptChoice::KeepInPlace, false},
                        {"unknown kind, old files back", false, KeptChoice::KeepWritten, true},
                        {"unknown kind, kept as is", false, KeptChoice::KeepInPlace, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Root r;
    MakeOld(r);
    ASSERT_TRUE(KilledAtChange(r, kills.back()));
    std::string name = "RECEIVE-D1";
    std::string text = *ReadFile(r.At(name + ".SWAP"));
    if (c.damaged) {
      text[text.find("state")] = 'S';
      Put(r.At(name + ".SWAP"), text);
    } else {
      name = "FUTURE-D1";
      text = text.substr(0, text.rfind("end\t"));
      for (std::size_t at; (at = text.find("RECEIVE-D1")) != std::string::npos;) text.replace(at, 10, name);
      fs::rename(r.At("RECEIVE-D1.SWAPDIR"), r.At(name + ".SWAPDIR"));
      fs::remove(r.At("RECEIVE-D1.SWAP"));
      if (fs::exists(r.At("RECEIVE-D1.SWAP.tmp"))) fs::rename(r.At("RECEIVE-D1.SWAP.tmp"), r.At(name + ".SWAP.tmp"));
      Put(r.At(name + ".SWAP"), Sealed(text));
    }
    const auto cut = Snapshot(r.dir);
    // Blocks the institution's writers, and the start tells it with the way out.
    EXPECT_FALSE(UnsettledRunOver(r.dir, r.At("DBF/D1")).empty());
    const std::vector<SwapRecovery> told = RecoverFileSwaps(r.dir, true);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].refused);
    EXPECT_EQ(Snapshot(r.dir), cut);

    const std::vector<KeptRun> kept = KeptRuns(r.dir);
    ASSERT_EQ(kept.size(), 1u);
    const KeptRun& k = kept[0];
    EXPECT_EQ(k.name, name);
    EXPECT_FALSE(k.refusal.empty());
    EXPECT_NE(k.refusal.find(c.damaged ? "не читается" : "неизвестен"), std::string::npos) << k.refusal;
    EXPECT_EQ(k.readable, !c.damaged);
    EXPECT_EQ(k.canPutBack, !c.damaged);
    if (!c.damaged) {
      // What it names, as it stands: C moved aside by the cut run.
      ASSERT_EQ(k.files.size(), 4u);
      bool aside = false;
      for (const KeptRun::Entry& e : k.files) aside |= e.path == r.At("DBF/D1/C.DBF") && e.state == KeptRun::State::Aside;
      EXPECT_TRUE(aside);
    }
    std::string error, movedTo;
    // A refused record is never finished by it.
    EXPECT_FALSE(SettleKeptRun(r.dir, k, KeptChoice::Finish, &error));
    EXPECT_EQ(Snapshot(r.dir), cut);
    ASSERT_TRUE(SettleKeptRun(r.dir, k, c.choice, &error, &movedTo)) << error;
    EXPECT_EQ(movedTo, r.At("SWAPKEPT"));
    const auto after = Snapshot(r.dir);
    if (c.oldAfter) EXPECT_EQ(FormsOf(after), kOld);
    else EXPECT_EQ(FormsOf(after), FormsOf(cut));
    // A form the cut run had moved aside is named with the file its figures lie in.
    for (const auto& [form, bytes] : kOld) {
      const std::string lies = FormKeptAside(r.dir, r.At(form));
      if (after.count(form)) {
        EXPECT_EQ(lies, "") << form;
        continue;
      }
      ASSERT_FALSE(lies.empty()) << form << " absent, its figures not named";
      EXPECT_EQ(lies.rfind(r.At("SWAPKEPT/"), 0), 0u) << lies;
      EXPECT_EQ(ReadFile(lies).value_or(""), bytes) << lies;
    }
    // Nothing lost: every file of the cut is still there, in place or aside.
    std::multiset<std::string> before, now;
    for (const auto& [f, bytes] : cut) before.insert(bytes);
    for (const auto& [f, bytes] : after) now.insert(bytes);
    EXPECT_EQ(now, before);
    EXPECT_FALSE(fs::exists(r.At(name + ".SWAP")));
    EXPECT_FALSE(fs::exists(r.At(name + ".SWAPDIR")));
    EXPECT_TRUE(KeptRuns(r.dir).empty());
    EXPECT_TRUE(RecoverFileSwaps(r.dir).empty());
    // Every writer of the institution works again.
    EXPECT_TRUE(UnsettledRunOver(r.dir, r.At("DBF/D1")).empty());
    EXPECT_TRUE(SwapToNew(r, &error)) << error;
    EXPECT_EQ(FormsOf(Snapshot(r.dir)), kNew);
  }
}

// A record written before records named files relatively is still settled in its own folder.
TEST(FileSwapFolder, AnOldRecordInItsOwnFolderIsStillSettled) {
  Root r;
  MakeOld(r);
  fs::create_directories(r.At("RECEIVE-D1.SWAPDIR"));
  fs::rename(r.At("DBF/D1/A.DBF"), r.At("RECEIVE-D1.SWAPDIR/1.old"));
  Put(r.At("DBF/D1/A.DBF"), "new A");
  const std::string R = r.dir + "/";
  Put(r.At("RECEIVE-D1.SWAP"), Sealed("TAMREL-SWAP 1\nkind\tПрием\nstate\tplanned\nitem\t1\t" + R + "DBF/D1/A.DBF\t" + R +
                                      "RECEIVE-D1.SWAPDIR/1.new\t" + R + "RECEIVE-D1.SWAPDIR/1.old\n"));
  const std::vector<SwapRecovery> rec = RecoverFileSwaps(r.dir);
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_FALSE(rec[0].refused) << Joined(rec);
  EXPECT_EQ(Snapshot(r.dir), kOld);
}

// Holds the byte an open table holds (a workplace with the form open).
struct OpenElsewhere {
  int fd = -1;
  explicit OpenElsewhere(const std::string& path) {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kTableOpenByte;
    fl.l_len = 1;
    EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
  }
  ~OpenElsewhere() { ::close(fd); }
};

// A workplace opened a form the dead run had swapped in: while it has it open the run is left
// for later (told); once it wrote into it, its figures are kept: the run is finished instead.
TEST(FileSwapFolder, ASwappedInFormOpenOrWrittenElsewhereIsNeverUndoneUnderIt) {
  const std::vector<long long> kills = KillsLeavingAPlannedRun();
  ASSERT_FALSE(kills.empty());
  Root r;
  MakeOld(r);
  ASSERT_TRUE(KilledAtChange(r, kills.back()));
  ASSERT_EQ(*ReadFile(r.At("DBF/D1/A.DBF")), "new A");
  {
    OpenElsewhere open(r.At("DBF/D1/A.DBF"));
    const auto before = Snapshot(r.dir);
    const std::vector<SwapRecovery> rec = RecoverFileSwaps(r.dir);
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_TRUE(rec[0].deferred);
    EXPECT_NE(DescribeSwapRecovery(rec[0]).find("открыты на другом рабочем месте"), std::string::npos) << Joined(rec);
    EXPECT_EQ(Snapshot(r.dir), before);
    FileSwap next(r.dir, "RECEIVE-D1", "Прием");
    EXPECT_FALSE(next.Begin());
    EXPECT_EQ(Snapshot(r.dir), before);
    // Its carry into the form goes in.
    const int fd = ::open(r.At("DBF/D1/A.DBF").c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(::write(fd, " carried", 8), 8);
    ::close(fd);
  }
  const std::vector<SwapRecovery> rec = RecoverFileSwaps(r.dir);
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_TRUE(rec[0].forward && rec[0].completed) << Joined(rec);
  auto want = kNew;
  want["DBF/D1/A.DBF"] = "new A carried";
  const auto all = Snapshot(r.dir);
  EXPECT_EQ(all, want);
}

// Runs the start-up sweep in a child process killed at its n-th change; true when the kill came.
bool SweepKilledAtChange(const Root& r, long long n) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    KillAtWriteForTests(n);
    RecoverFileSwaps(r.dir, true);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

// The sweep itself cut off at any of its changes, the run left planned and its swapped-in form
// written into before the sweep, after the cut-off sweep, or not at all: the next sweep still
// leaves one whole set (the written figures kept), and nothing behind.
TEST(FileSwapFolder, ASweepKilledAtEveryChangeStillLeavesOneWholeSet) {
  const std::vector<long long> kills = KillsLeavingAPlannedRun();
  ASSERT_FALSE(kills.empty());
  auto carried = kNew;
  carried["DBF/D1/A.DBF"] = "new A carried";
  auto carry = [](const Root& r) {
    const int fd = ::open(r.At("DBF/D1/A.DBF").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::write(fd, " carried", 8), 8);
    ::close(fd);
  };
  enum { kNone, kBefore, kAfterTheCut };
  for (const int written : {kNone, kBefore, kAfterTheCut}) {
    int cut = 0;
    for (long long m = 1; m < 64; ++m) {
      Root r;
      MakeOld(r);
      ASSERT_TRUE(KilledAtChange(r, kills.back()));
      if (written == kBefore) carry(r);
      if (!SweepKilledAtChange(r, m)) break;
      ++cut;
      // A workplace opens the form the cut-off sweep left in place and writes into it.
      const bool wrote = written == kBefore || (written == kAfterTheCut && ReadFile(r.At("DBF/D1/A.DBF")).value_or("") == "new A");
      if (written == kAfterTheCut && wrote) carry(r);
      const std::vector<SwapRecovery> rec = RecoverFileSwaps(r.dir, true);
      for (const SwapRecovery& x : rec) {
        EXPECT_TRUE(x.error.empty() && !x.refused) << DescribeSwapRecovery(x);
        ForgetToldSwap(r.dir, x);
      }
      EXPECT_EQ(Snapshot(r.dir), wrote ? carried : kOld)
          << "sweep killed at change " << m << ", written " << written << "\n" << Joined(rec);
    }
    EXPECT_GT(cut, 2) << "written " << written;
  }
}

// A killed run's work folder goes at the next sweep; a live one's and other folders stay.
TEST(FileSwapFolder, WorkFoldersOfKilledRunsAreSweptLiveOnesKept) {
  Root r;
  const pid_t pid = fork();
  if (pid == 0) {
    LiveFolder dying;
    if (dying.Make(r.dir, "tamrel-update-")) {
      Put(dying.folder() + "a/b.txt", "unpacked");
      ::kill(::getpid(), SIGKILL);
    }
    _exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  LiveFolder live;
  ASSERT_TRUE(live.Make(r.dir, "tamrel-update-"));
  Put(r.At("tamrel-other/x.txt"), "not ours");
  ASSERT_EQ(ListFolder(r.dir, "tamrel-update-*", ListKind::Folders).size(), 2u);
  EXPECT_EQ(SweepDeadWorkFolders(r.dir, "tamrel-update-"), 1);
  EXPECT_EQ(ListFolder(r.dir, "tamrel-update-*", ListKind::Folders), std::vector<std::string>{FileNameOf(WithoutSeparator(live.folder()))});
  EXPECT_TRUE(fs::exists(r.At("tamrel-other/x.txt")));
}


// A kill between a work folder's making and its rename leaves it hidden with its mark: the next
// sweep, and the next run that makes one of the prefix, removes it by its free mark. A hidden
// folder whose mark a live run holds, one without a mark and a user's of a near name stay.
TEST(FileSwapFolder, AHiddenWorkFolderOfAKilledRunGoesByItsMark) {
  for (const bool bySweep : {true, false}) {
    SCOPED_TRACE(bySweep ? "the start's sweep" : "the next run's making");
    Root r;
    Put(r.At(".unpack-Ab3xY9/.live"), "");
    Put(r.At(".unpack-Ab3xY9/A1012343/F1263.DBF"), "unpacked");
    Put(r.At(".unpack-Cd4zW0/.live"), "");
    Put(r.At(".unpack-Ef5vU1/kept.txt"), "no mark: cut before it, or a user's");
    Put(r.At(".unpack-x/.live"), "a user's");
    Put(r.At(".unpack-mine01/kept.txt"), "a user's, of a work folder's shape");
    File held;
    ASSERT_TRUE(held.Open(r.At(".unpack-Cd4zW0/.live"), true));
    ASSERT_TRUE(held.TryLock(0, 1, File::LockKind::Exclusive));
    LiveFolder live;
    if (bySweep) EXPECT_EQ(SweepDeadWorkFolders(r.dir, "unpack-"), 1);
    else ASSERT_TRUE(live.Make(r.dir, "unpack-"));
    EXPECT_FALSE(fs::exists(r.At(".unpack-Ab3xY9")));
    EXPECT_TRUE(fs::exists(r.At(".unpack-Cd4zW0/.live")));
    EXPECT_TRUE(fs::exists(r.At(".unpack-Ef5vU1/kept.txt")));
    EXPECT_TRUE(fs::exists(r.At(".unpack-x/.live")));
    EXPECT_TRUE(fs::exists(r.At(".unpack-mine01/kept.txt")));
  }
}

// A sweep that runs while another program makes its work folder never takes the new folder:
// it is seen under the prefix only once its mark is held.
TEST(FileSwapFolder, ASweepMeetsAWorkFolderOnlyOnceItIsMarkedLive) {
  Root r;
  const pid_t pid = fork();
  if (pid == 0) {
    for (;;) SweepDeadWorkFolders(r.dir, "tamrel-media-");
  }
  struct Reaped {
    pid_t pid;
    ~Reaped() {
      ::kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
    }
  } sweeper{pid};
  for (int round = 0; round < 400; ++round) {
    LiveFolder live;
    ASSERT_TRUE(live.Make(r.dir, "tamrel-media-"));
    ASSERT_TRUE(fs::is_directory(live.folder())) << "round " << round;
    ASSERT_TRUE(WriteFileSafe(live.folder() + "F1263.DBF", "form")) << "round " << round;
    ASSERT_TRUE(fs::exists(live.folder() + ".live")) << "round " << round;
  }
}

// ---- a settle never takes away a later write, nor clears what it did not place ----

// A kill after A was swapped in and before B was: the run waits with B's old file in place.
long long KillBetweenTheFirstTwoSwaps() {
  for (long long n = 1; n < 64; ++n) {
    Root r;
    MakeOld(r);
    if (!KilledAtChange(r, n)) break;
    if (fs::exists(r.At("RECEIVE-D1.SWAP")) && ReadFile(r.At("DBF/D1/A.DBF")).value_or("") == "new A" &&
        ReadFile(r.At("DBF/D1/B.DBF")).value_or("") == "old B")
      return n;
  }
  return 0;
}

void Append(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// The run is deferred by a workplace holding its swapped-in A; meanwhile B, which it had not
// swapped, is written by a recalculation. No start then undoes or finishes it over B: the record
// and the stage stay, the user is told B, and every writer into the institution is refused.
TEST(FileSwapFolder, AnOldFileWrittenWhileTheRunWaitedIsNeitherUndoneNorReplaced) {
  const long long n = KillBetweenTheFirstTwoSwaps();
  ASSERT_GT(n, 0);
  struct Case {
    const char* what;
    bool holdA, writeA, writeB;
    bool changed;  // kept for the user
  };
  const std::vector<Case> cases = {
      {"held, then B written", true, false, true, true},
      {"B written, never held", false, false, true, true},
      {"both written", false, true, true, true},
      {"only A written: finished forward", false, true, false, false},
      {"nothing written: undone", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Root r;
    MakeOld(r);
    ASSERT_TRUE(KilledAtChange(r, n));
    if (c.holdA) {
      OpenElsewhere open(r.At("DBF/D1/A.DBF"));
      const std::vector<SwapRecovery> rec = RecoverFileSwaps(r.dir, true);
      ASSERT_EQ(rec.size(), 1u);
      EXPECT_TRUE(rec[0].deferred);
    }
    if (c.writeA) Append(r.At("DBF/D1/A.DBF"), " carried");
    if (c.writeB) Append(r.At("DBF/D1/B.DBF"), " recalculated");
    const auto before = Snapshot(r.dir);
    const std::vector<SwapRecovery> rec = RecoverFileSwaps(r.dir, true);
    ASSERT_EQ(rec.size(), 1u);
    const std::string text = DescribeSwapRecovery(rec[0]);
    EXPECT_EQ(rec[0].changed, c.changed) << text;
    EXPECT_TRUE(LeftUnsettled(rec[0]) == c.changed) << text;
    if (c.changed) {
      EXPECT_EQ(Snapshot(r.dir), before) << "a file changed by a settle that must wait";
      EXPECT_EQ(rec[0].changedFiles, std::vector<std::string>{r.At("DBF/D1/B.DBF")});
      EXPECT_NE(text.find("после этого изменялись:\r" + r.At("DBF/D1/B.DBF")), std::string::npos) << text;
      EXPECT_NE(text.find(r.At("RECEIVE-D1.SWAPDIR")), std::string::npos) << text;
      // Told again at every start, and the next run of the name is refused with it.
      EXPECT_EQ(RecoverFileSwaps(r.dir, true).size(), 1u);
      std::string error;
      {
        FileSwap next(r.dir, "RECEIVE-D1", "Прием");
        EXPECT_FALSE(next.Begin(&error));
        EXPECT_NE(error.find("после этого изменялись"), std::string::npos) << error;
      }
      // Every writer of the institution's forms is told of the cut-off run; another's are free.
      const std::string why = UnsettledRunOver(r.dir, r.At("DBF/D1"));
      EXPECT_NE(why.find("«Прием отчетов: учреждение 1»"), std::string::npos) << why;
      EXPECT_NE(why.find("была прервана"), std::string::npos) << why;
      EXPECT_EQ(UnsettledRunOver(r.dir, r.At("DBF/D2")), "");
      RunHold hold;
      std::vector<SwapRecovery> settled;
      RunHold::Refusal refusal = RunHold::Refusal::None;
      EXPECT_FALSE(hold.TakeSettled(r.dir, "RECEIVE-D1", &settled, &error, &refusal));
      EXPECT_EQ(refusal, RunHold::Refusal::Unsettled);
      EXPECT_NE(error.find("после этого изменялись"), std::string::npos) << error;
      EXPECT_EQ(Snapshot(r.dir), before);
      // Nothing the writes put there was taken away.
      EXPECT_EQ(*ReadFile(r.At("DBF/D1/B.DBF")), "old B recalculated");
    } else {
      for (const SwapRecovery& x : rec) ForgetToldSwap(r.dir, x);
      auto want = c.writeA ? kNew : kOld;
      if (c.writeA) want["DBF/D1/A.DBF"] = "new A carried";
      EXPECT_EQ(Snapshot(r.dir), want);
      EXPECT_EQ(UnsettledRunOver(r.dir, r.At("DBF/D1")), "");
    }
  }
}

// The run kept above, settled by the user's choice: keeping every file written since and putting
// the rest back, or finishing it. A kill at any change of the settle and the next start leave
// the written figures (or, finished, the new set), and the same choice made again settles it.
TEST(FileSwapFolder, AKeptRunIsSettledByTheUsersChoiceEvenWhenCutOff) {
  const long long n = KillBetweenTheFirstTwoSwaps();
  ASSERT_GT(n, 0);
  auto keptRun = [&](const Root& r, bool writeA) {
    MakeOld(r);
    EXPECT_TRUE(KilledAtChange(r, n));
    if (writeA) Append(r.At("DBF/D1/A.DBF"), " carried");
    Append(r.At("DBF/D1/B.DBF"), " recalculated");
    EXPECT_TRUE(RecoverFileSwaps(r.dir, true).at(0).changed);
  };
  const std::map<std::string, std::string> keptOld = {
      {"DBF/D1/A.DBF", "old A"}, {"DBF/D1/B.DBF", "old B recalculated"}, {"DBF/D1/C.DBF", "old C"}};
  struct Case {
    const char* what;
    bool writeA;
    KeptChoice choice;
    std::map<std::string, std::string> after;
  };
  std::map<std::string, std::string> keptBoth = keptOld;
  keptBoth["DBF/D1/A.DBF"] = "new A carried";
  std::map<std::string, std::string> finishedBoth = kNew;
  finishedBoth["DBF/D1/A.DBF"] = "new A carried";
  const std::vector<Case> cases = {
      {"keep B written, put A back", false, KeptChoice::KeepWritten, keptOld},
      {"keep both written", true, KeptChoice::KeepWritten, keptBoth},
      {"finish over B", false, KeptChoice::Finish, kNew},
      {"finish, A written kept", true, KeptChoice::Finish, finishedBoth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      Root r;
      keptRun(r, c.writeA);
      const std::vector<KeptRun> kept = KeptRuns(r.dir);
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(kept[0].kind, "Прием отчетов: учреждение 1");
      std::map<std::string, KeptRun::State> states;
      for (const KeptRun::Entry& e : kept[0].files) states[e.path] = e.state;
      EXPECT_EQ(states[r.At("DBF/D1/A.DBF")], c.writeA ? KeptRun::State::Written : KeptRun::State::New);
      EXPECT_EQ(states[r.At("DBF/D1/B.DBF")], KeptRun::State::Written);
      EXPECT_EQ(states[r.At("DBF/D1/C.DBF")], KeptRun::State::Old);
      // Held at another workplace, or written again since it was shown: nothing is done.
      const auto before = Snapshot(r.dir);
      std::string error;
      {
        OpenElsewhere open(r.At("DBF/D1/C.DBF"));
        EXPECT_FALSE(SettleKeptRun(r.dir, kept[0], c.choice, &error));
        EXPECT_NE(error.find("открыт на другом рабочем месте"), std::string::npos) << error;
      }
      KeptRun stale = kept[0];
      for (KeptRun::Entry& e : stale.files) e.state = KeptRun::State::Old;
      EXPECT_FALSE(SettleKeptRun(r.dir, stale, c.choice, &error));
      EXPECT_NE(error.find("изменились"), std::string::npos) << error;
      EXPECT_EQ(Snapshot(r.dir), before);
      ASSERT_TRUE(SettleKeptRun(r.dir, kept[0], c.choice, &error)) << error;
      EXPECT_EQ(Snapshot(r.dir), c.after);
      EXPECT_EQ(UnsettledRunOver(r.dir, r.At("DBF/D1")), "");
      EXPECT_TRUE(KeptRuns(r.dir).empty());
      EXPECT_TRUE(RecoverFileSwaps(r.dir, true).empty());
    }
    // Cut off at every change of the settle: the next start and the same choice made again.
    for (long long k = 1;; ++k) {
      ASSERT_LT(k, 64);
      Root r;
      keptRun(r, c.writeA);
      const KeptRun shown = KeptRuns(r.dir).at(0);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        KillAtWriteForTests(k);
        SettleKeptRun(r.dir, shown, c.choice, nullptr);
        _exit(0);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      const bool killed = WIFSIGNALED(status);
      // The next start finishes the settle the user's way once the choice is in the record, and
      // says so; cut off before that, the run is kept for the user as it was.
      const std::vector<SwapRecovery> told = RecoverFileSwaps(r.dir, true);
      for (const SwapRecovery& x : told) ForgetToldSwap(r.dir, x);
      if (const std::vector<KeptRun> still = KeptRuns(r.dir); !still.empty()) {
        EXPECT_TRUE(killed);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].changed) << "cut " << k << ": " << DescribeSwapRecovery(told[0]);
        std::string error;
        ASSERT_TRUE(SettleKeptRun(r.dir, still[0], c.choice, &error)) << "cut " << k << ": " << error;
      } else if (killed && !told.empty()) {
        EXPECT_EQ(told.size(), 1u);
        const std::string said = DescribeSwapRecovery(told[0]);
        EXPECT_NE(said.find("так, как выбрал пользователь"), std::string::npos) << "cut " << k << ": " << said;
        EXPECT_NE(said.find(c.choice == KeptChoice::Finish ? "операция завершена" : "измененные после прерывания файлы "
                                                                                    "оставлены"),
                  std::string::npos)
            << "cut " << k << ": " << said;
      }
      EXPECT_EQ(Snapshot(r.dir), c.after) << "cut " << k;
      EXPECT_EQ(UnsettledRunOver(r.dir, r.At("DBF/D1")), "") << "cut " << k;
      if (!killed) break;
    }
  }
}

// A kill between the two renames of one form leaves it absent: the run that moved it aside is
// named for it (so no blank is put there), for no other form, and no longer once settled.
TEST(FileSwapFolder, AFormMovedAsideNamesItsRun) {
  for (long long n = 1;; ++n) {
    ASSERT_LT(n, 64);
    Root r;
    MakeOld(r);
    ASSERT_TRUE(KilledAtChange(r, n));
    if (fs::exists(r.At("DBF/D1/A.DBF")) || !fs::exists(r.At("RECEIVE-D1.SWAP"))) continue;
    const std::string said = RunHoldingAside(r.dir, r.At("DBF/D1/A.DBF"));
    EXPECT_NE(said.find("«Прием отчетов: учреждение 1»"), std::string::npos) << said;
    EXPECT_NE(said.find(r.At("RECEIVE-D1.SWAP")), std::string::npos) << said;
    EXPECT_EQ(RunHoldingAside(r.dir, r.At("DBF/D1/B.DBF")), "");
    EXPECT_EQ(RunHoldingAside(r.dir, r.At("DBF/D1/D.DBF")), "");
    RecoverFileSwaps(r.dir);
    EXPECT_EQ(*ReadFile(r.At("DBF/D1/A.DBF")), "old A");
    EXPECT_EQ(RunHoldingAside(r.dir, r.At("DBF/D1/A.DBF")), "");
    return;
  }
}

// Records that read (their checksum right) but do not match their stage, and stages holding what
// no record names: nothing is undone into a mixed set, nothing in the stage is cleared.
TEST(FileSwapFolder, ARecordUnlikeItsStageChangesNothing) {
  const long long n = KillBetweenTheFirstTwoSwaps();
  ASSERT_GT(n, 0);
  struct Case {
    const char* what;
    std::function<void(const Root&)> spoil;
  };
  auto reseal = [](const Root& r, const std::function<void(std::string&)>& edit) {
    std::string text = *ReadFile(r.At("RECEIVE-D1.SWAP"));
    std::string body = text.substr(0, text.rfind("end\t"));
    edit(body);
    Put(r.At("RECEIVE-D1.SWAP"), Sealed(body));
  };
  auto swapText = [](std::string& s, const std::string& a, const std::string& b) {
    const std::size_t x = s.find(a), y = s.find(b);
    ASSERT_TRUE(x != std::string::npos && y != std::string::npos && x < y);
    s = s.substr(0, x) + b + s.substr(x + a.size(), y - x - a.size()) + a + s.substr(y + b.size());
  };
  const std::vector<Case> cases = {
      {"the staged files of two lines crossed",
       [&](const Root& r) { reseal(r, [&](std::string& b) { swapText(b, "SWAPDIR/1.new", "SWAPDIR/2.new"); }); }},
      {"the new and the old file of a line crossed",
       [&](const Root& r) {
         reseal(r, [&](std::string& b) {
           const std::size_t at = b.find("DBF/D1/B.DBF");
           std::string line = b.substr(at);
           std::string rest = line.substr(line.find('\n'));
           line = line.substr(0, line.find('\n'));
           swapText(line, "2.new", "2.old");
           b = b.substr(0, at) + line + rest;
         });
       }},
      {"a line says its swap is made",
       [&](const Root& r) { fs::rename(r.At("RECEIVE-D1.SWAPDIR/2.new"), r.At("RECEIVE-D1.SWAPDIR/9.tmp")); }},
      {"a file in the stage no line names", [&](const Root& r) { Put(r.At("RECEIVE-D1.SWAPDIR/7.old"), "old Z"); }},
      {"a stage file changed", [&](const Root& r) { Append(r.At("RECEIVE-D1.SWAPDIR/1.old"), "!"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Root r;
    MakeOld(r);
    ASSERT_TRUE(KilledAtChange(r, n));
    c.spoil(r);
    const auto before = Snapshot(r.dir);
    const std::vector<SwapRecovery> rec = RecoverFileSwaps(r.dir, true);
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_TRUE(rec[0].refused) << DescribeSwapRecovery(rec[0]);
    EXPECT_NE(DescribeSwapRecovery(rec[0]).find("не соответствует ее папке"), std::string::npos)
        << DescribeSwapRecovery(rec[0]);
    EXPECT_EQ(DescribeSwapRecovery(rec[0]).find("восстановлены прежние файлы"), std::string::npos);
    EXPECT_EQ(Snapshot(r.dir), before);
  }
}

// Records mutated at random (fields of a line crossed, a flag flipped, a line dropped or doubled),
// each resealed: whatever the sweep does, it leaves the files as they were, or one whole set and
// nothing behind.
TEST(FileSwapFolder, MutatedRecordsNeverLeaveAMixedSetNorLoseAFile) {
  const long long n = KillBetweenTheFirstTwoSwaps();
  ASSERT_GT(n, 0);
  Root seed;
  MakeOld(seed);
  ASSERT_TRUE(KilledAtChange(seed, n));
  const auto killed = Snapshot(seed.dir);
  const std::string text = killed.at("RECEIVE-D1.SWAP");
  const std::string body = text.substr(0, text.rfind("end\t"));
  std::mt19937 rng(74);
  int acted = 0, refused = 0;
  for (int round = 0; round < 150; ++round) {
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < body.size();) {
      const std::size_t end = body.find('\n', from);
      lines.push_back(body.substr(from, end - from));
      from = end + 1;
    }
    for (int m = 0, count = 1 + static_cast<int>(rng() % 3); m < count; ++m) {
      const std::size_t at = 3 + rng() % (lines.size() - 3);  // an item line
      std::vector<std::string> f;
      for (std::size_t from = 0;;) {
        const std::size_t tab = lines[at].find('\t', from);
        f.push_back(lines[at].substr(from, tab == std::string::npos ? std::string::npos : tab - from));
        if (tab == std::string::npos) break;
        from = tab + 1;
      }
      switch (rng() % 5) {
        case 0: std::swap(f[2 + rng() % 5], f[2 + rng() % 5]); break;
        case 1: f[1] = f[1] == "1" ? "0" : "1"; break;
        case 2: lines.erase(lines.begin() + static_cast<long>(at)); continue;
        case 3: lines.push_back(lines[at]); continue;
        default: {
          const std::size_t other = 3 + rng() % (lines.size() - 3);
          std::swap(lines[at], lines[other]);
          continue;
        }
      }
      std::string joined;
      for (std::size_t i = 0; i < f.size(); ++i) joined += (i ? "\t" : "") + f[i];
      lines[at] = joined;
      if (lines.size() <= 3) break;
    }
    std::string mutated;
    for (const std::string& l : lines) mutated += l + "\n";
    Root r;
    for (const auto& [rel, bytes] : killed) Put(r.At(rel), bytes);
    Put(r.At("RECEIVE-D1.SWAP"), Sealed(mutated));
    const auto before = Snapshot(r.dir);
    const std::vector<SwapRecovery> rec = RecoverFileSwaps(r.dir);
    const auto after = Snapshot(r.dir);
    if (after == before) {
      ++refused;
      continue;
    }
    ++acted;
    EXPECT_TRUE(Whole(FormsOf(after))) << "round " << round << "\n" << mutated << Joined(rec);
    EXPECT_EQ(after.size(), FormsOf(after).size()) << "round " << round << "\n" << mutated << Joined(rec);
  }
  EXPECT_GT(refused, 0);
  std::cout << "mutated records acted on " << acted << ", left as they were " << refused << std::endl;
}

// A run cut off while it staged its new files (before its record) is told at the next start;
// nothing was changed. A stage holding old files without its record is kept and told.
TEST(FileSwapFolder, ARunCutOffBeforeItsRecordIsToldAndAStageWithOldFilesKept) {
  long long n = 1;
  for (; n < 64; ++n) {
    Root r;
    MakeOld(r);
    ASSERT_TRUE(KilledAtChange(r, n));
    if (fs::exists(r.At("RECEIVE-D1.SWAP"))) break;
    if (!fs::exists(r.At("RECEIVE-D1.SWAPDIR"))) continue;
    const bool labelled = fs::exists(r.At("RECEIVE-D1.SWAPDIR/RUN.TXT"));
    const std::vector<SwapRecovery> rec = RecoverFileSwaps(r.dir, true);
    ASSERT_EQ(rec.size(), 1u) << "kill at " << n;
    EXPECT_TRUE(rec[0].abandoned);
    EXPECT_FALSE(LeftUnsettled(rec[0]));
    // Told by the run's own words once its stage holds them, else by its kind's.
    const std::string said = DescribeSwapRecovery(rec[0]);
    EXPECT_TRUE(said.find("«Прием отчетов: учреждение 1» была прервана до замены файлов") != std::string::npos ||
                said.find("«Прием отчетов: подразделение 1» была прервана до замены файлов") != std::string::npos)
        << said;
    if (labelled) { EXPECT_NE(said.find("учреждение 1"), std::string::npos) << said; }
    EXPECT_EQ(Snapshot(r.dir), kOld);
    EXPECT_FALSE(fs::exists(r.At("RECEIVE-D1.SWAPDIR")));
  }
  Root r;
  MakeOld(r);
  Put(r.At("RECEIVE-D1.SWAPDIR/1.new"), "new A");
  Put(r.At("RECEIVE-D1.SWAPDIR/2.old"), "old X");
  const auto before = Snapshot(r.dir);
  const std::vector<SwapRecovery> rec = RecoverFileSwaps(r.dir, true);
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_TRUE(rec[0].refused);
  EXPECT_EQ(Snapshot(r.dir), before);
}

// A run that stages its new files by a safe copy (a carry stages every new form so) killed at
// any change: a kill inside a copy leaves that copy's unfinished temporary in the stage, which
// the next start clears as the run's own; the set is old or new and the same run succeeds again.
TEST(FileSwapFolder, ARunKilledWhileItCopiesIntoItsStageCanBeRunAgain) {
  auto run = [](const Root& r, std::string* error) {
    FileSwap swap(r.dir, "CARRY-D1", "Перенос форм на текущие бланки: D1");
    if (!swap.Begin(error)) return false;
    Put(r.dir + "-blank", std::string(5000, 'n'));
    for (const char* form : {"DBF/D1/A.DBF", "DBF/D1/B.DBF"})
      if (!CopyFileSafe(r.dir + "-blank", swap.StagePath(r.At(form)), error)) return false;
    return swap.Commit(error);
  };
  int temporaries = 0, kills = 0;
  for (long long n = 1; n < 64; ++n) {
    Root r;
    MakeOld(r);
    if (!KilledAtChange(r, n, run)) break;
    ++kills;
    SCOPED_TRACE("killed at change " + std::to_string(n));
    if (fs::exists(r.At("CARRY-D1.SWAPDIR")))
      for (const auto& e : fs::directory_iterator(r.At("CARRY-D1.SWAPDIR")))
        temporaries += e.path().filename().string().find(".new.") != std::string::npos;
    const std::vector<SwapRecovery> rec = RecoverFileSwaps(r.dir, false);
    for (const SwapRecovery& x : rec) EXPECT_FALSE(LeftUnsettled(x)) << DescribeSwapRecovery(x);
    EXPECT_FALSE(fs::exists(r.At("CARRY-D1.SWAPDIR")));
    const std::string a = ReadFile(r.At("DBF/D1/A.DBF")).value_or(""), b = ReadFile(r.At("DBF/D1/B.DBF")).value_or("");
    EXPECT_TRUE((a == "old A" && b == "old B") || (a == b && a == std::string(5000, 'n'))) << a.substr(0, 9) << b.substr(0, 9);
    std::string error;
    EXPECT_TRUE(run(r, &error)) << error;
    EXPECT_EQ(ReadFile(r.At("DBF/D1/A.DBF")).value_or(""), std::string(5000, 'n'));
  }
  EXPECT_GT(kills, 6);
  EXPECT_GT(temporaries, 0) << "no kill fell inside a copy into the stage";
}

// Without its record, a stage is cleared only when it holds new files and their unfinished
// copies, by the names the program gives them; anything else stays, told.
TEST(FileSwapFolder, AStageWithoutItsRecordIsClearedOnlyOfTheRunsOwnFiles) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    bool cleared;
  };
  const std::vector<Case> cases = {
      {"new files and a copy cut off", {"1.new", "2.new.8JcvyI"}, true},
      {"only a copy cut off", {"1.new.Ab3xY9"}, true},
      {"a copy cut off, as this version names it", {"1.new", "2.new.tamrel-tmp.Ab3xY9"}, true},
      {"an old file", {"1.new", "2.old"}, false},
      {"a copy of an old file", {"1.old.8JcvyI"}, false},
      {"a short suffix", {"1.new.8Jc"}, false},
      {"a suffix of other letters", {"1.new.8Jc-yI"}, false},
      {"a file of the user's", {"notes.txt"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Root r;
    MakeOld(r);
    for (const std::string& e : c.entries) Put(r.At("RECEIVE-D1.SWAPDIR/" + e), "x");
    const auto before = Snapshot(r.dir);
    const std::vector<SwapRecovery> rec = RecoverFileSwaps(r.dir, false);
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].abandoned, c.cleared);
    EXPECT_EQ(rec[0].refused, !c.cleared);
    EXPECT_EQ(fs::exists(r.At("RECEIVE-D1.SWAPDIR")), !c.cleared);
    if (!c.cleared) { EXPECT_EQ(Snapshot(r.dir), before); }
    if (c.cleared) { EXPECT_EQ(Snapshot(r.dir), kOld); }
  }
}

// A record that names an added file without its stamp (an older version's) cannot tell that
// file from one made there since: it is never undone (removed), the record is kept and told.
TEST(FileSwapFolder, AnAddedFileWithoutItsStampIsNeverRemoved) {
  for (const bool stamped : {false, true}) {
    SCOPED_TRACE(stamped ? "stamped: the run's own file is undone" : "no stamp: kept");
    Root r;
    MakeOld(r);
    Put(r.At("DBF/D1/D.DBF"), "the form in place");
    fs::create_directories(r.At("RECEIVE-D1.SWAPDIR"));
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Fnv("the form in place")));
    // A stamp of the file as it lies: the run's own new file, moved in.
    const std::string stamp = stamped ? "c17:" + std::string(hex) : std::string();
    Put(r.At("RECEIVE-D1.SWAP"), Sealed(std::string(stamped ? "TAMREL-SWAP 3" : "TAMREL-SWAP 2") +
                                        "\nkind\tx\nstate\tplanned\nitem\t0\tDBF/D1/D.DBF\tRECEIVE-D1.SWAPDIR/1.new\t\t" +
                                        stamp + (stamped ? "\t\n" : "\n")));
    const std::vector<SwapRecovery> rec = RecoverFileSwaps(r.dir, false);
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].refused, !stamped) << DescribeSwapRecovery(rec[0]);
    EXPECT_EQ(fs::exists(r.At("DBF/D1/D.DBF")), !stamped);
    if (!stamped) {
      EXPECT_EQ(ReadFile(r.At("DBF/D1/D.DBF")).value_or(""), "the form in place");
      EXPECT_NE(DescribeSwapRecovery(rec[0]).find("DBF/D1/D.DBF"), std::string::npos) << DescribeSwapRecovery(rec[0]);
      EXPECT_TRUE(fs::exists(r.At("RECEIVE-D1.SWAP")));
    }
  }
}

// The stage folder reaches the disk after the renames out of it and into it, as the targets' do.
TEST(FileSwap, TheStageFolderIsFlushedAfterTheSwaps) {
  Root r;
  MakeOld(r);
  std::vector<std::string> folders;
  SetSyncObserverForTests([&](const std::string& path, bool folder) {
    if (folder) folders.push_back(WithoutSeparator(path));
  });
  std::string error;
  const bool ok = SwapToNew(r, &error);
  SetSyncObserverForTests({});
  ASSERT_TRUE(ok) << error;
  const auto record = std::find(folders.begin(), folders.end(), WithoutSeparator(r.dir));
  ASSERT_NE(record, folders.end());
  EXPECT_NE(std::find(record, folders.end(), r.At("RECEIVE-D1.SWAPDIR")), folders.end())
      << "the stage not flushed after the swaps";
}

}  // namespace
}  // namespace tamrel::os
