#include "platform/os/process.h"

#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <QCoreApplication>

#include <optional>
#include <utility>

#include "platform/os/hang_guard.h"
#include "platform/os/paths.h"

namespace tamrel::os {
namespace {

TEST(Process, ExitCodes) {
  ProcessResult ok = RunProgram("true", {}, "");
  EXPECT_TRUE(ok.started);
  EXPECT_EQ(ok.exitCode, 0);
  ProcessResult bad = RunProgram("/bin/false", {}, "");
  EXPECT_TRUE(bad.started);
  EXPECT_EQ(bad.exitCode, 1);
  // Arguments are passed as they are, never through a shell.
  ProcessResult three = RunProgram("sh", {"-c", "exit 3"}, "/");
  EXPECT_EQ(three.exitCode, 3);
}

// A child that would outlive the suite: only the time limit can end the wait.
TEST(Process, TimeLimitAndPump) {
  int pumps = 0;
  ProcessResult r = RunProgram("sleep", {"3600"}, "", 200, [&] { ++pumps; });
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timedOut);
  EXPECT_GE(pumps, 1);
}

TEST(Process, MissingProgramAndFolder) {
  ProcessResult r = RunProgram("no-such-program-tamrel", {}, "");
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.error.empty());
  ProcessResult f = RunProgram("true", {}, "/no/such/folder/tamrel");
  EXPECT_FALSE(f.started);
  std::string error;
  EXPECT_FALSE(StartDetached("no-such-program-tamrel", {}, "", &error));
  EXPECT_FALSE(error.empty());
}

TEST(Process, WorkFolderAndStandardInput) {
  std::string dir = tamrel::testing::TempFolder("proc-test");
  // stdin is closed: cat ends at once instead of waiting.
  ProcessResult r = RunProgram("sh", {"-c", "cat; pwd > out.txt"}, dir, HangGuardMs());
  EXPECT_EQ(r.exitCode, 0);
  auto out = ReadFile(JoinPath(dir, "out.txt"));
  ASSERT_TRUE(out);
  EXPECT_NE(out->find("proc-test"), std::string::npos);
  RemoveFolderTree(dir);
}

TEST(Process, StartDetachedRunsInItsFolder) {
  std::string dir = tamrel::testing::TempFolder("detached-test");
  std::string error;
  // Write under a temporary name and rename: the file appears complete or not at all.
  ASSERT_TRUE(StartDetached("sh", {"-c", "cat; pwd > out.tmp && mv out.tmp out.txt"}, dir, &error)) << error;
  std::optional<std::string> out;
  WaitUntil([&] { return (out = ReadFile(JoinPath(dir, "out.txt"))).has_value(); });
  ASSERT_TRUE(out) << "the detached program did not run";
  EXPECT_NE(out->find("detached-test"), std::string::npos);
  RemoveFolderTree(dir);
}

// A watched run: its output goes after what the file holds; one that ends in the wait tells its
// code, one that runs on is left running and told of once it ends (from the event loop).
TEST(Process, RunWatchedEndsInTheWaitOrIsLeftToRunOn) {
  int argc = 0;
  std::optional<QCoreApplication> app;
  if (!QCoreApplication::instance()) app.emplace(argc, nullptr);
  const std::string dir = tamrel::testing::TempFolder("watched-test");
  const std::string log = JoinPath(dir, "out.log");
  ASSERT_TRUE(WriteFileSafe(log, "head\n"));
  int pumps = 0;
  ProcessResult r = RunWatched("sh", {"-c", "echo said; echo told >&2; exit 3"}, log, HangGuardMs(), [&] { ++pumps; }, {},
                               [](int, bool) { ADD_FAILURE() << "told of an end within the wait"; });
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.running);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(ReadFile(log).value_or(""), "head\nsaid\ntold\n");

  std::optional<std::pair<int, bool>> ended;
  bool stop = false;
  // The program ends only once the test lets it (a file appears).
  const std::string go = JoinPath(dir, "go");
  r = RunWatched("sh", {"-c", "while [ ! -e \"$0\" ]; do sleep 0.05; done; exit 4", go}, "", HangGuardMs(),
                 [&] { stop = ++pumps > 0; }, [&] { return stop; }, [&](int code, bool normal) { ended = {code, normal}; });
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.running) << "a stop ends the wait only";
  EXPECT_FALSE(ended);
  ASSERT_TRUE(WriteFileSafe(go, ""));
  EXPECT_TRUE(WaitUntil([&] { return ended.has_value(); }, HangGuardMs(), [] { QCoreApplication::processEvents(); }));
  EXPECT_EQ(ended, (std::pair<int, bool>{4, true}));

  r = RunWatched("no-such-program-tamrel", {}, "", 100, {}, {}, {});
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.error.empty());
  RemoveFolderTree(dir);
}

TEST(Process, FindProgram) {
  EXPECT_FALSE(FindProgram("sh.exe").empty());
  EXPECT_EQ(FindProgram(""), "");
  std::string dir = tamrel::testing::TempFolder("find-test");
  SetProgramFolder(dir);
  WriteFileSafe(JoinPath(dir, "TOOL"), "#!/bin/sh\n");
  EXPECT_EQ(FindProgram("tool.exe"), "") << "not executable";
  SetProgramFolder("");
  RemoveFolderTree(dir);
}

TEST(Process, DesktopOpenDisabledInTests) {
  setenv("TAMREL_NO_DESKTOP_OPEN", "1", 1);
  std::string error;
  EXPECT_FALSE(OpenWithDesktop("/tmp/x.xlsx", &error));
}

}  // namespace
}  // namespace tamrel::os
