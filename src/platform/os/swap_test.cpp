// A set of files replaced as one step: after a kill at any change, the next sweep leaves the
// old set whole or the new set whole, and a dead run never blocks the next one.
#include "platform/os/swap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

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
      fs::remove_all(copy.dir);
      ASSERT_EQ(std::system(("cp -a '" + r.dir + "' '" + copy.dir + "'").c_str()), 0);
      ASSERT_EQ(RecoverFileSwaps(copy.dir).size(), 1u);
      EXPECT_EQ(FormsOf(Snapshot(copy.dir)), kOld) << "kill at " << n;
      EXPECT_EQ(Snapshot(r.dir), killed) << "the sweep of the copy touched the original";
      ASSERT_EQ(RecoverFileSwaps(r.dir).size(), 1u);
      EXPECT_EQ(FormsOf(Snapshot(r.dir)), kOld);
    }
  }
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
  };
  for (const Case& c : cases) {
    Root r;
    MakeOld(r);
    Put(r.At(c.name + ".SWAPDIR/1.old"), "kept aside");
    std::string body = c.body;
    for (std::size_t at; (at = body.find("{O}")) != std::string::npos;) body.replace(at, 3, outside.dir);
    Put(r.At(c.name + ".SWAP"), Sealed(body));
    const auto before = Snapshot(r.dir);
    const std::vector<SwapRecovery> rec = RecoverFileSwaps(r.dir);
    ASSERT_EQ(rec.size(), 1u) << c.what;
    EXPECT_TRUE(rec[0].refused) << c.what;
    EXPECT_NE(DescribeSwapRecovery(rec[0]).find("Файлы не изменялись"), std::string::npos) << c.what;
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

}  // namespace
}  // namespace tamrel::os
