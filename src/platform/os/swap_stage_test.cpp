// Runs that replace a set of files: the stage, the commit, a kill at every change, the next run of a name.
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

::testing::Environment* const kTestRunKinds = ::testing::AddGlobalTestEnvironment(new TestRunKinds);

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
