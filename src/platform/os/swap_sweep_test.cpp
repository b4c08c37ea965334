// Work folders of runs: a killed run's swept by its free mark, a live one's and a user's kept.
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
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "platform/os/testing.h"

namespace tamrel::os {
namespace {

namespace fs = std::filesystem;
using namespace swap_testing;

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
    Put(r.At(".unpack-Ab3xY9/.live"), LiveMarkText());
    Put(r.At(".unpack-Ab3xY9/A1012343/F1263.DBF"), "unpacked");
    Put(r.At(".unpack-Cd4zW0/.live"), LiveMarkText());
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

// A user's copy of a killed run's work folder carries its free mark too, but not the name Make
// gives: only the folder of the prefix and six letters or digits goes.
TEST(FileSwapFolder, AUsersCopyOfADeadWorkFolderStays) {
  Root r;
  Put(r.At("unpack-Ab3xY9/.live"), LiveMarkText());
  const char* const kept[] = {"unpack-Ab3xY9.copy01", "unpack-Ab3xY9 копия", "unpack-Ab3xY9~", "unpack-old",
                              "unpack-Ab3xY9Z", "UNPACK-Ab3xY9", "unpack-Ab3-Y9"};
  for (const char* name : kept) Put(r.At(std::string(name) + "/.live"), LiveMarkText());
  EXPECT_EQ(SweepDeadWorkFolders(r.dir, "unpack-"), 1);
  EXPECT_FALSE(fs::exists(r.At("unpack-Ab3xY9")));
  for (const char* name : kept) EXPECT_TRUE(fs::exists(r.At(std::string(name) + "/.live"))) << name;
}

// A user's folder of the exact shape holding a ".live" of its own (empty, as an older version
// left too, or notes) is no run's: its mark carries no checked token, and it stays whole.
TEST(FileSwapFolder, AFolderOfAWorkFoldersShapeWithAnUnmarkedLiveStays) {
  Root r;
  const std::pair<const char*, const char*> users[] = {{"unpack-saved1/.live", ""},
                                                       {"unpack-Ab3xY9/.live", "notes"},
                                                       {"unpack-Cd4zW0/.live", "tamrel-live abcdefgh0000\n"},
                                                       {".unpack-Ef5vU1/.live", ""},
                                                       {".unpack-Gh6tS2/.live.new", ""}};
  for (const auto& [mark, text] : users) {
    Put(r.At(mark), text);
    Put(r.At(FolderOf(mark) + "notes.txt"), "the user's");
  }
  EXPECT_EQ(SweepDeadWorkFolders(r.dir, "unpack-"), 0);
  LiveFolder live;
  ASSERT_TRUE(live.Make(r.dir, "unpack-"));
  EXPECT_TRUE(IsLiveMarkFile(live.folder() + ".live"));
  for (const auto& [mark, text] : users) {
    EXPECT_EQ(ReadFile(r.At(mark)).value_or("?"), text) << mark;
    EXPECT_EQ(ReadFile(r.At(FolderOf(mark) + "notes.txt")).value_or("?"), "the user's") << mark;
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

}  // namespace
}  // namespace tamrel::os
