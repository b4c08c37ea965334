// The settle of a run left behind: never over a later write or an open file, never clearing what it did
// not place, a sweep itself cut off.
#include "platform/os/leftovers.h"
#include "platform/os/swap.h"

#include "platform/os/swap_test_support.h"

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
using namespace swap_testing;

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
      {"a copy cut off, as the previous version named it", {"1.new", "2.new.tamrel-tmp.Ab3xY9"}, true},
      {"a copy cut off, as this version names it", {"1.new", "2.new." + std::string("tamrel-tmp.") + NewMarkToken()}, true},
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

}  // namespace
}  // namespace tamrel::os
