// A writer killed at random moments, and writers racing on one record: the table and its
// index must agree after every kill, and nothing committed may be lost or changed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>

#include "platform/table/internal.h"
#include "platform/table/table.h"
#include "support/dbf_fixture.h"

namespace tamrel::table {
namespace {

using testing::TempRoot;

const Structure kCrashTable = {{"K", 'C', 8, 0}, {"N", 'N', 10, 0}};

std::string RandomKey(std::mt19937& rng) {
  std::string k(8, ' ');
  for (char& c : k) c = static_cast<char>('A' + rng() % 26);
  return k;
}

int EnvNumber(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// The child: appends and key rewrites, each committed and then told to the parent as
// "C rec key n"; "B rec" before each operation (0: an append). A kill leaves the system's
// file cache as it was, so flushing to disk changes nothing of what survives it, only the
// pace: by default every 16th operation flushes (TAMREL_CRASH_COMMIT_EVERY=1: each one).
[[noreturn]] void Writer(const std::string& dbf, const std::string& ntx, int out, unsigned seed) {
  try {
    std::mt19937 rng(seed);
    Workspace ws;
    WorkArea& w = ws.Use(dbf);
    w.OpenIndex(ntx);
    const int commitEvery = EnvNumber("TAMREL_CRASH_COMMIT_EVERY", 16);
    if (write(out, "R\n", 2) < 0) _exit(3);
    for (long n = 1;; ++n) {
      const long last = w.LastRec();
      const bool append = last < 20 || rng() % 3 == 0;
      long rec = append ? 0 : 1 + static_cast<long>(rng() % last);
      std::string line = "B " + std::to_string(rec) + "\n";
      if (write(out, line.data(), line.size()) < 0) _exit(3);
      if (append) {
        if (!w.AppendBlank()) _exit(4);
        rec = w.RecNo();
      } else {
        w.GoTo(rec);
        if (!w.RLock()) _exit(5);
      }
      const std::string key = RandomKey(rng);
      w.Put(1, Value(key));
      w.Put(2, Value(static_cast<double>(n)));
      if (n % commitEvery == 0) w.Commit();
      w.UnlockAll();
      line = "C " + std::to_string(rec) + " " + key + " " + std::to_string(n) + "\n";
      if (write(out, line.data(), line.size()) < 0) _exit(3);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "writer: %s\n", e.what());
    _exit(2);
  }
}

struct Committed {
  std::string key;
  long n = 0;
};


TEST(CrashTest, KilledWriterLeavesTableAndIndexInStep) {
  TempRoot root;
  const std::string dbf = root.File("crash.dbf"), ntx = root.File("crash.ntx");
  CreateTable(dbf, kCrashTable);
  {
    Workspace ws;
    ws.Use(dbf).CreateIndex(ntx, "K");
  }
  int repairs = 0;
  SetRepairLog([&](const std::string&) { ++repairs; });
  std::map<long, Committed> committed;
  std::mt19937 rng(20261217);
  const int kills = EnvNumber("TAMREL_CRASH_KILLS", 30);
  int midWrite = 0, cutAppends = 0;
  std::set<long> loose;  // records whose last change was cut short: old, new or a mix
  for (int round = 0; round < kills; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const unsigned seed = static_cast<unsigned>(rng());
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      Writer(dbf, ntx, fds[1], seed);
    }
    close(fds[1]);
    // Once the writer is at work, a kill at a moment of no particular operation.
    std::string log(2, '\0');
    if (read(fds[0], log.data(), 2) != 2 || log != "R\n") FAIL() << "the writer did not start";
    log.clear();
    timespec pause{0, static_cast<long>(rng() % 20'000'000)};
    nanosleep(&pause, nullptr);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;
    char buf[4096];
    for (ssize_t got; (got = read(fds[0], buf, sizeof buf)) > 0;) log.append(buf, static_cast<std::size_t>(got));
    close(fds[0]);
    // What the writer had committed, and the operation it was in (if any).
    long inFlight = -1;
    std::size_t pos = 0;
    while (true) {
      std::size_t nl = log.find('\n', pos);
      if (nl == std::string::npos) break;
      std::string line = log.substr(pos, nl - pos);
      pos = nl + 1;
      char kind = 0, key[16] = {0};
      long rec = 0, n = 0;
      if (std::sscanf(line.c_str(), "%c %ld %15s %ld", &kind, &rec, key, &n) < 2) continue;
      if (kind == 'B') {
        inFlight = rec;
      } else {
        committed[rec] = Committed{key, n};
        loose.erase(rec);
        inFlight = -1;
      }
    }
    if (inFlight >= 0) ++midWrite;
    if (inFlight > 0) loose.insert(inFlight);
    if (inFlight == 0) ++cutAppends;

    Workspace ws;
    WorkArea* w = nullptr;
    ASSERT_NO_THROW(w = &ws.Use(dbf)) << "round " << round;
    ASSERT_NO_THROW(w->OpenIndex(ntx)) << "round " << round;
    const long last = w->LastRec();
    ASSERT_GE(last, static_cast<long>(committed.size()));
    // Every record's key is in the index once, under its own number, and nothing else is.
    std::multiset<std::pair<std::string, long>> inTable, inIndex;
    int neverCommitted = 0;
    w->SetOrder(0);
    for (long r = 1; r <= last; ++r) {
      w->GoTo(r);
      inTable.emplace(std::string(w->Raw(1)), r);
      auto it = committed.find(r);
      if (it == committed.end()) {
        // Only an append cut short may leave a record the writer never reported.
        ASSERT_LE(++neverCommitted, cutAppends) << "round " << round << ", record " << r;
        continue;
      }
      if (loose.count(r)) continue;
      ASSERT_EQ(std::string(w->Raw(1)), it->second.key) << "round " << round << ", record " << r;
      ASSERT_EQ(w->GetNum(2), it->second.n) << "round " << round << ", record " << r;
    }
    w->SetOrder(1);
    std::string prev;
    for (w->GoTop(); !w->Eof(); w->Skip(1)) {
      std::string k(w->Raw(1));
      ASSERT_LE(prev, k) << "round " << round;
      prev = k;
      inIndex.emplace(k, w->RecNo());
    }
    ASSERT_EQ(inIndex, inTable) << "round " << round;
    for (const auto& [key, rec] : inTable) {
      ASSERT_TRUE(w->Seek(Value(key))) << "round " << round << ", key " << key;
    }
  }
  SetRepairLog({});
  std::printf("%d kills, %d inside an operation, %d index rebuilds, %zu records\n", kills, midWrite, repairs,
              committed.size());
}

// Four processes add one to one record under its lock; none of the updates is lost.
TEST(CrashTest, IncrementsUnderRecordLocksLoseNothing) {
  TempRoot root;
  const std::string dbf = root.File("count.dbf"), ntx = root.File("count.ntx");
  CreateTable(dbf, kCrashTable);
  {
    Workspace ws;
    WorkArea& w = ws.Use(dbf);
    w.CreateIndex(ntx, "STR(N,10)");
    ASSERT_TRUE(w.AppendBlank());
    w.Put(1, Value("COUNTER"));
    w.Put(2, Value(0));
  }
  constexpr int kProcs = 4, kEach = 250;
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      try {
        Workspace ws;
        WorkArea& w = ws.Use(dbf);
        w.OpenIndex(ntx);
        for (int i = 0; i < kEach; ++i) {
          w.SetOrder(0);
          w.GoTo(1);
          while (!w.RLock()) {
          }
          w.Put(2, Value(w.GetNum(2) + 1));
          w.UnlockAll();
        }
      } catch (...) {
        _exit(1);
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Workspace ws;
  WorkArea& w = ws.Use(dbf);
  w.OpenIndex(ntx);
  w.GoTop();
  EXPECT_EQ(w.GetNum(2), kProcs * kEach);
  char key[16];
  std::snprintf(key, sizeof key, "%10d", kProcs * kEach);
  EXPECT_TRUE(w.Seek(Value(std::string(key))));
  EXPECT_EQ(detail::Ntx::Open(ntx, false)->All().size(), 1u);
}

}  // namespace
}  // namespace tamrel::table
