// The program's leftover names: made with a checked mark, swept only when marked and dead, a work
// folder's mark removed last.
#include "platform/os/leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/os/swap_test_support.h"
#include "platform/os/testing.h"
#include "support/main/temp_folder.h"

namespace tamrel::os {
namespace {

namespace fs = std::filesystem;
using namespace swap_testing;

// Runs fn in a child killed at its n-th write (0: fn sets its own); false when it ended before.
bool KilledAt(long long n, const std::function<void()>& fn) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (n > 0) KillAtWriteForTests(n);
    fn();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

TEST(Leftovers, ATokenIsKnownByItsCheckAndNoUsersTextHasIt) {
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(IsMarkToken(NewMarkToken()));
  EXPECT_EQ(MarkTokenOf("0000abcd").substr(0, 8), "0000abcd");
  EXPECT_TRUE(IsMarkToken(MarkTokenOf("0000abcd")));
  for (const char* text : {"mycopy202603", "ab12cd34ef56", "backup", "Ab3xY9", "", "0000ABCDaqa2"})
    EXPECT_FALSE(IsMarkToken(text)) << text;
  std::string upper = UpperAscii(MarkTokenOf("0000abcd"));
  EXPECT_FALSE(IsMarkToken(upper));
  EXPECT_TRUE(MarkTokenOf("0000ABCD").empty());
  EXPECT_TRUE(MarkTokenOf("abc").empty());
}

TEST(Leftovers, AMarkedNameIsReadBackAndNearNamesAreNone) {
  const std::string token = NewMarkToken();
  const std::string safe = MarkedName(kSafeWriteKind, "REINN.DBF", token);
  EXPECT_EQ(safe, "REINN.DBF.tamrel-tmp." + token);
  EXPECT_EQ(TargetOfSafeTemporary(safe), "REINN.DBF");
  const std::string run = MarkedName(kRunTemporaryKind, "F1263.DBF", token);
  EXPECT_EQ(run, ".F1263.DBF.tamrel-" + token);
  const auto m = MarkOf(run);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, kRunTemporaryKind);
  EXPECT_EQ(m->base, "F1263.DBF");
  // The safe write of a marked name is that name's run's.
  const auto through = MarkOf(run + ".tamrel-tmp." + NewMarkToken());
  ASSERT_TRUE(through);
  EXPECT_EQ(through->kind, kRunTemporaryKind);
  EXPECT_TRUE(through->throughSafeWrite);
  for (const std::string& near : std::vector<std::string>{std::string("UPDATEALL.RUN.tamrel-tmp.backup"), std::string(".UPDATEALL.RUN.tamrel-mycopy202603"),
        std::string("F1263.DBF.tamrel-tmp.Ab3xY9"), "F1263.DBF.TAMREL-TMP." + token, "F1263.DBF.tamrel-tmp." + UpperAscii(token),
        "F1263.DBF.tamrel-tmp." + token.substr(1), "F1263.DBF.tamrel-tmp." + token + "0", ".tamrel-tmp." + token,
        "F1263.DBF.tamrel-tmp." + token + ".copy", "F1263.DBF.backup", "F1263.DBF.20260930.tmp"})
    EXPECT_FALSE(MarkOf(near)) << near;
  EXPECT_THROW(MarkedName("no-such-kind", "F1263.DBF"), PathError);
  EXPECT_THROW(MarkedName(kSafeWriteKind, "a/b"), PathError);
}

// A companion another layer adds to a marked name is that name's; the kind's own test of a live
// run keeps it while that run lives.
TEST(Leftovers, AKindsOwnTestOfALiveRunKeepsItsLeftoversAndCompanions) {
  Root r;
  bool live = true;
  LeftoverKind kind;
  kind.id = "test-work";
  kind.tag = "tst";
  kind.companions = {"-journal"};
  kind.live = [&](const std::string&, const std::string& base, const std::string&) { return live && base == "A.DBF"; };
  RegisterLeftoverKind(kind);
  const std::string a = MarkedName("test-work", "A.DBF"), b = MarkedName("test-work", "B.DBF");
  for (const std::string& n : {a, a + "-journal", b, b + "-journal", std::string("A.DBF.tamrel-tst.mine-journal")})
    Put(r.At(n), "x");
  LeftoverSweep ask;
  ask.kinds = {"test-work"};
  std::vector<SweptLeftover> swept = SweepLeftovers(r.dir, ask);
  EXPECT_EQ(swept.size(), 2u);
  EXPECT_TRUE(fs::exists(r.At(a)));
  EXPECT_TRUE(fs::exists(r.At(a + "-journal")));
  EXPECT_FALSE(fs::exists(r.At(b)));
  EXPECT_FALSE(fs::exists(r.At(b + "-journal")));
  live = false;
  ask.only = "a.dbf";
  EXPECT_EQ(SweepLeftovers(r.dir, ask).size(), 2u);
  EXPECT_TRUE(fs::exists(r.At("A.DBF.tamrel-tst.mine-journal")));
}

// A sweep asked for several bases (a run that rewrites a set of names, the media send's) takes
// the marked names of those bases in any letter case and leaves the others'.
TEST(Leftovers, ASweepOfSeveralBasesTakesOnlyTheirs) {
  Root r;
  const std::string a = MarkedName(kRunTemporaryKind, "OPIS.TXT"), b = MarkedName(kRunTemporaryKind, "f1263.dbf"),
                    c = MarkedName(kRunTemporaryKind, "F2263.DBF");
  for (const std::string& n : {a, b, c}) Put(r.At(n), "x");
  LeftoverSweep ask;
  ask.kinds = {kRunTemporaryKind};
  ask.bases = {"opis.txt", "F1263.DBF"};
  ask.callerHoldsRun = true;
  EXPECT_EQ(SweepLeftovers(r.dir, ask).size(), 2u);
  EXPECT_FALSE(fs::exists(r.At(a)));
  EXPECT_FALSE(fs::exists(r.At(b)));
  EXPECT_TRUE(fs::exists(r.At(c)));
}

// A safe write's temporary is held by its writer: a sweep meanwhile leaves it; one a kill left
// goes, and a link or folder of that name stays (nothing followed).
TEST(Leftovers, ASafeWritesTemporaryGoesOnlyWhenItsWriterIsDead) {
  Root r;
  const std::string held = r.At(MarkedName(kSafeWriteKind, "REINN.DBF"));
  const int fd = ::open(held.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(LockAsLive(fd));
  const pid_t pid = fork();
  if (pid == 0) _exit(SweepLeftovers(r.dir).empty() ? 0 : 1);  // another process's sweep
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists(held));
  ::close(fd);
  const std::string target = r.At("outside.txt");
  Put(target, "the user's");
  const std::string link = r.At(MarkedName(kSafeWriteKind, "L.DBF"));
  fs::create_symlink(target, link);
  fs::create_directory(r.At(MarkedName(kSafeWriteKind, "D.DBF")));
  EXPECT_EQ(SweepLeftovers(r.dir).size(), 1u);
  EXPECT_FALSE(fs::exists(held));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(target).value_or(""), "the user's");
}

// A write killed before its rename leaves its temporary, which the start's sweep takes; the
// target and the user's near names stay.
TEST(Leftovers, AKilledSafeWriteLeavesWhatTheSweepTakes) {
  Root r;
  Put(r.At("REINN.DBF"), "old");
  for (const char* near : {"REINN.DBF.tamrel-tmp.backup", "REINN.DBF.tamrel-tmp.Ab3xY9", ".REINN.DBF.tamrel-mycopy202603"})
    Put(r.At(near), near);
  bool leftOne = false;
  for (long long n = 1; n < 10 && !leftOne; ++n) {
    if (!KilledAt(n, [&] { WriteFileSafe(r.At("REINN.DBF"), std::string(4096, 'n')); })) break;
    for (const std::string& e : FolderEntryNames(WithSeparator(r.dir)))
      if (MarkOf(e)) leftOne = true;
    SweepLeftovers(r.dir);
  }
  EXPECT_TRUE(leftOne) << "no kill fell while the temporary stood";
  for (const std::string& e : FolderEntryNames(WithSeparator(r.dir))) EXPECT_FALSE(MarkOf(e)) << e;
  for (const char* near : {"REINN.DBF.tamrel-tmp.backup", "REINN.DBF.tamrel-tmp.Ab3xY9", ".REINN.DBF.tamrel-mycopy202603"})
    EXPECT_EQ(ReadFile(r.At(near)).value_or(""), near);
}

// A kill at any removal of a finished run's work folder leaves its mark in place (it goes last),
// so the next sweep removes what is left; a kill at the mark's rename leaves a hidden folder
// holding only ".live.new", which the sweep removes too.
TEST(Leftovers, AWorkFolderKilledMidRemovalOrAtItsMarkIsSwept) {
  Root r;
  int killedMidRemoval = 0;
  for (long long n = 1; n < 200; ++n) {
    const bool killed = KilledAt(0, [&] {
      LiveFolder f;
      if (!f.Make(r.dir, "unpack-")) _exit(2);
      for (int i = 0; i < 5; ++i) Put(f.folder() + "F" + std::to_string(i) + ".DBF", "form");
      Put(f.folder() + "sub/x.txt", "x");
      KillAtWriteForTests(n);  // counted from here: the removal's writes only
    });
    if (!killed) break;
    const auto left = ListFolder(r.dir, "unpack-*", ListKind::Folders);
    if (!left.empty()) {
      ++killedMidRemoval;
      EXPECT_TRUE(fs::exists(r.At(left[0] + "/.live"))) << "kill " << n << ": the mark went before the files";
    }
    SweepDeadWorkFolders(r.dir, "unpack-");
    EXPECT_TRUE(FolderEntryNames(WithSeparator(r.dir)).empty()) << "kill " << n;
  }
  EXPECT_GT(killedMidRemoval, 3);
  // Killed at the mark's rename: only ".live.new" in the hidden folder, its lock free.
  Put(r.At(".unpack-Ab3xY9/.live.new"), LiveMarkText());
  // A user's hidden folder of that shape with files of its own, and one of another shape, stay.
  Put(r.At(".unpack-Zz9yX8/.live.new"), LiveMarkText());
  Put(r.At(".unpack-Zz9yX8/kept.txt"), "the user's");
  Put(r.At(".unpack-x/.live.new"), "");
  EXPECT_EQ(SweepDeadWorkFolders(r.dir, "unpack-"), 1);
  EXPECT_FALSE(fs::exists(r.At(".unpack-Ab3xY9")));
  EXPECT_TRUE(fs::exists(r.At(".unpack-Zz9yX8/kept.txt")));
  EXPECT_TRUE(fs::exists(r.At(".unpack-x/.live.new")));
}

}  // namespace
}  // namespace tamrel::os
