// Run records that travel and that lie: a folder moved, copied or reached by two paths; forged, unreadable
// and mutated records, and records unlike their stage.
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

}  // namespace
}  // namespace tamrel::os
