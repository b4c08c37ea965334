// Runs of writes with their rollback journal: a run lands whole or not at all, whether it ends
// by an exception, is killed at any of its writes, or races a live writer at another workplace.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/os/testing.h"
#include "platform/table/internal.h"
#include "platform/table/table.h"
#include "support/dbf_fixture.h"

namespace tamrel::table {
namespace {

using testing::Row;
using testing::TempRoot;

const Structure kTable = {{"K", 'C', 8, 0}, {"N", 'N', 10, 0}, {"M", 'N', 10, 0}};

std::string Key(const char* prefix, long r) {
  char b[16];
  std::snprintf(b, sizeof b, "%s%02ld", prefix, r);
  return b;
}

// What a table holds: every record with its deletion mark.
struct Content {
  std::vector<Row> rows;
  std::vector<bool> deleted;
  bool operator==(const Content& o) const {
    if (rows.size() != o.rows.size() || deleted != o.deleted) return false;
    for (std::size_t i = 0; i < rows.size(); ++i)
      for (std::size_t k = 0; k < rows[i].size(); ++k)
        if (!(rows[i][k] == o.rows[i][k])) return false;
    return true;
  }
};

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRepairLog([this](const std::string& line) { log_.push_back(line); });
    SetRestoreNotice([this](const RestoreNotice& n) { notices_.push_back(n); });
    std::vector<Row> rows;
    for (long r = 1; r <= 30; ++r) rows.push_back({Value(Key("K", r)), Value(static_cast<double>(r)), Value(0.0)});
    testing::MakeDbf(dbf_, kTable, rows);
    {
      Workspace ws;
      ws.Use(dbf_).CreateIndex(ntx_, "K");
    }
    oldDbf_ = *os::ReadFile(dbf_);
    oldNtx_ = *os::ReadFile(ntx_);
    old_ = Read();
  }
  void TearDown() override {
    SetRepairLog({});
    SetRestoreNotice({});
    os::KillAtWriteForTests(0);
  }

  // The run of the tests: records 5..14 get new keys and figures (two writes each), record 20
  // is deleted and two records are appended under the file lock.
  static void TheRun(WorkArea& w, bool commit) {
    WriteRun run(w);
    std::vector<long> recs;
    for (long r = 5; r <= 14; ++r) recs.push_back(r);
    recs.push_back(20);
    for (long r : recs)
      if (!w.RLock(r)) throw TableError("lock refused", w.path());
    run.Keep(recs);
    for (long r = 5; r <= 14; ++r) {
      w.GoTo(r);
      w.Put(1, Value(Key("X", r)));
      w.Put(2, Value(1000.0 + r));
    }
    w.GoTo(20);
    w.Delete();
    if (!w.FLock()) throw TableError("file lock refused", w.path());
    for (long k = 1; k <= 2; ++k) {
      if (!w.AppendBlank()) throw TableError("append refused", w.path());
      w.PutFields({{1, Value(Key("A", k))}, {2, Value(static_cast<double>(k))}});
    }
    if (commit) run.Commit();
    w.UnlockAll();
  }

  // The run of the tests from the table as it was, in a child killed at its kill-th change.
  void KillTheRunAt(long kill) {
    PutBack();
    const pid_t pid = fork();
    if (pid == 0) {
      Workspace ws;
      WorkArea& w = ws.Use(dbf_);
      w.OpenIndex(ntx_);
      os::KillAtWriteForTests(kill);
      try {
        TheRun(w, true);
      } catch (...) {
      }
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << kill;
    ASSERT_TRUE(JournalLeft()) << kill;
  }

  Content Read() const {
    Content c;
    c.rows = testing::ReadDbf(dbf_, &c.deleted);
    return c;
  }
  static void Write(const std::string& path, const std::string& bytes) {
    os::File f;
    ASSERT_TRUE(f.Create(path));
    ASSERT_TRUE(f.WriteAt(0, bytes.data(), bytes.size()));
  }
  void PutBack() const {
    Write(dbf_, oldDbf_);
    Write(ntx_, oldNtx_);
    std::error_code ec;
    std::filesystem::remove(detail::JournalPath(dbf_), ec);
  }
  bool JournalLeft() const { return std::filesystem::exists(detail::JournalPath(dbf_)); }
  // The index agrees with the table: every visible record is found by its key, and the order
  // walks exactly the visible records.
  void ExpectIndexInStep() const {
    Workspace ws;
    WorkArea& w = ws.Use(dbf_);
    w.OpenIndex(ntx_);
    long walked = 0;
    for (w.GoTop(); !w.Eof(); w.Skip()) ++walked;
    long visible = 0;
    w.SetOrder(0);
    std::vector<std::pair<std::string, long>> keys;
    for (w.GoTop(); !w.Eof(); w.Skip()) {
      ++visible;
      keys.emplace_back(w.Get(1).str(), w.RecNo());
    }
    EXPECT_EQ(walked, visible);
    w.SetOrder(1);
    for (const auto& [key, rec] : keys) {
      ASSERT_TRUE(w.Seek(Value(key))) << key;
      EXPECT_EQ(w.RecNo(), rec) << key;
    }
  }

  TempRoot root_;
  std::string dbf_ = root_.File("t.dbf"), ntx_ = root_.File("t.ntx");
  std::string oldDbf_, oldNtx_;
  Content old_;
  std::vector<std::string> log_;
  std::vector<RestoreNotice> notices_;
};

TEST_F(JournalTest, CommittedRunStandsAndARunEndedByAnErrorIsPutBack) {
  {
    Workspace ws;
    WorkArea& w = ws.Use(dbf_);
    w.OpenIndex(ntx_);
    TheRun(w, true);
    EXPECT_FALSE(JournalLeft());
  }
  const Content fresh = Read();
  EXPECT_FALSE(fresh == old_);
  EXPECT_EQ(fresh.rows.size(), 32u);
  ExpectIndexInStep();

  PutBack();
  {
    Workspace ws;
    WorkArea& w = ws.Use(dbf_);
    w.OpenIndex(ntx_);
    TheRun(w, false);  // no Commit: as when a write fails midway
    EXPECT_FALSE(JournalLeft());
    EXPECT_EQ(w.LastRec(), 30) << "the area sees the table put back";
  }
  EXPECT_TRUE(Read() == old_);
  // Byte for byte, the header (its date of the last change, its record count) included.
  EXPECT_EQ(os::ReadFile(dbf_).value_or(""), oldDbf_);
  ExpectIndexInStep();
  EXPECT_TRUE(notices_.empty()) << "the run's own caller tells of its failure";

  // A run on an area closed before its Commit is put back too; a table opened for a
  // rebuild keeps no journal at all.
  {
    Workspace ws;
    WorkArea& w = ws.Use(dbf_);
    WriteRun run(w);
    w.GoTo(3);
    ASSERT_TRUE(w.RLock());
    w.Put(2, Value(77.0));
    EXPECT_TRUE(JournalLeft());
    ws.CloseAll();
  }
  EXPECT_TRUE(Read() == old_);
  {
    Workspace ws;
    OpenOptions o;
    o.journal = false;
    WorkArea& w = ws.Use(dbf_, o);
    WriteRun run(w);
    w.GoTo(3);
    ASSERT_TRUE(w.RLock());
    w.Put(2, Value(77.0));
    EXPECT_FALSE(JournalLeft());
  }
  EXPECT_DOUBLE_EQ(Read().rows[2][1].num(), 77);
}

// The notice of a dead run that the next run's start puts back may fail (its box refused): the
// start fails with it and leaves neither the run's lock held nor a run in the area that nobody
// ends, which would undo the next run's figures when the area closes.
TEST_F(JournalTest, ARunWhoseRestoreNoticeFailsHoldsNothing) {
  Workspace ws;
  WorkArea& w = ws.Use(dbf_);  // open before the run died: the next run's start puts it back
  KillTheRunAt(10);
  SetRestoreNotice([](const RestoreNotice&) { throw std::runtime_error("окно не показано"); });
  EXPECT_THROW(WriteRun run(w), std::runtime_error);
  SetRestoreNotice({});
  EXPECT_FALSE(JournalLeft());
  {
    os::File other;
    ASSERT_TRUE(other.Open(dbf_, true));
    EXPECT_TRUE(other.TryLock(detail::kRunByte, 1, os::File::LockKind::Exclusive)) << "the run's lock stayed held";
    other.Unlock(detail::kRunByte, 1);
  }
  {
    WriteRun run(w);
    w.GoTo(3);
    ASSERT_TRUE(w.RLock());
    w.Put(2, Value(77.0));
    run.Commit();
    w.UnlockAll();
  }
  ws.CloseAll();
  EXPECT_DOUBLE_EQ(Read().rows[2][1].num(), 77) << "the next run was undone with the one nobody ended";
}

TEST_F(JournalTest, KilledAtEveryWriteTheNextOpeningFindsOldOrNewAndTellsTheRestore) {
  Content fresh;
  long long writes = 0;
  {
    Workspace ws;
    WorkArea& w = ws.Use(dbf_);
    w.OpenIndex(ntx_);
    const long long before = os::WritesCounted();
    TheRun(w, true);
    writes = os::WritesCounted() - before;
    fresh = Read();
  }
  ASSERT_GT(writes, 20);
  int restored = 0, oldSeen = 0, newSeen = 0;
  for (long long n = 1; n <= writes + 1; ++n) {
    SCOPED_TRACE("killed at write " + std::to_string(n) + " of " + std::to_string(writes));
    PutBack();
    notices_.clear();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        RunLabel outer("пересчет");
        RunLabel inner("", "Баланс учреждения");
        Workspace ws;
        WorkArea& w = ws.Use(dbf_);
        w.OpenIndex(ntx_);
        os::KillAtWriteForTests(n);
        TheRun(w, true);
      } catch (...) {
        _exit(2);
      }
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (n <= writes) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    {
      Workspace ws;
      ws.Use(dbf_);
    }
    EXPECT_FALSE(JournalLeft());
    const Content now = Read();
    const bool isOld = now == old_, isNew = now == fresh;
    ASSERT_TRUE(isOld || isNew) << "a mix of old and new records";
    oldSeen += isOld;
    newSeen += isNew;
    ExpectIndexInStep();
    if (!notices_.empty()) {
      ++restored;
      EXPECT_TRUE(isOld);
      EXPECT_EQ(notices_[0].work, "пересчет");
      EXPECT_EQ(notices_[0].form, "Баланс учреждения");
      const std::string text = RestoreNoticeText(notices_[0]);
      EXPECT_EQ(text.rfind("Форма «Баланс учреждения» (" + os::ResolveOrSame(dbf_) + ") восстановлена", 0), 0u) << text;
      EXPECT_NE(text.find("Работа «пересчет», начатая "), std::string::npos) << text;
    }
  }
  EXPECT_GT(restored, writes / 2);
  EXPECT_GT(oldSeen, 0);
  EXPECT_GT(newSeen, 0);
}

TEST_F(JournalTest, ALiveWritersJournalIsNeverRolledBackByAnotherOpening) {
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    try {
      Workspace ws;
      WorkArea& w = ws.Use(dbf_);
      WriteRun run(w);
      std::vector<long> recs = {5, 6, 7, 8};
      for (long r : recs) w.RLock(r);
      run.Keep(recs);
      for (long r : {5L, 6L}) {
        w.GoTo(r);
        w.Put(2, Value(500.0 + r));
      }
      char c = 'h';
      if (write(toParent[1], &c, 1) != 1 || read(toChild[0], &c, 1) != 1) _exit(3);
      for (long r : {7L, 8L}) {
        w.GoTo(r);
        w.Put(2, Value(500.0 + r));
      }
      run.Commit();
      w.UnlockAll();
    } catch (...) {
      _exit(2);
    }
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  {
    // The writer is half-way: its journal stays, the opening sees its writes as they are.
    Workspace ws;
    WorkArea& w = ws.Use(dbf_);
    EXPECT_TRUE(notices_.empty());
    EXPECT_TRUE(JournalLeft());
    w.GoTo(5);
    EXPECT_DOUBLE_EQ(w.GetNum(2), 505);
    w.GoTo(7);
    EXPECT_DOUBLE_EQ(w.GetNum(2), 7);
    // Another run on the table waits for it, then gives up with a word.
    try {
      WriteRun second(w, 0.2);
      ADD_FAILURE() << "a second run began beside a live one";
    } catch (const TableError& e) {
      EXPECT_NE(std::string(e.what()).find("записывается на другом рабочем месте"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(RecoverTable(dbf_) == false);
    EXPECT_TRUE(JournalLeft());
  }
  ASSERT_EQ(write(toChild[1], "g", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(JournalLeft());
  const Content now = Read();
  for (long r = 5; r <= 8; ++r) EXPECT_DOUBLE_EQ(now.rows[static_cast<std::size_t>(r - 1)][1].num(), 500 + r);
  EXPECT_TRUE(notices_.empty());
}

TEST_F(JournalTest, JournalsThatCannotApplyLeaveTheTableAsItIs) {
  // A dead run's journal, made by a child killed at its second write to the table.
  auto deadRun = [&]() { KillTheRunAt(6); };

  // The table was replaced by another file since (a rebuild, a receive renamed into place): the
  // journal is not applied to it, and not thrown away: kept aside, the user told.
  deadRun();
  {
    const std::string other = root_.File("other.dbf");
    os::WriteFileSafe(other, oldDbf_);
    std::filesystem::rename(other, dbf_);
  }
  notices_.clear();
  {
    Workspace ws;
    ws.Use(dbf_);
  }
  EXPECT_FALSE(JournalLeft());
  EXPECT_EQ(*os::ReadFile(dbf_), oldDbf_);
  ASSERT_EQ(notices_.size(), 1u);
  ASSERT_FALSE(notices_[0].keptAs.empty());
  EXPECT_TRUE(std::filesystem::exists(notices_[0].keptAs));
  EXPECT_NE(RestoreNoticeText(notices_[0]).find("не применен"), std::string::npos) << RestoreNoticeText(notices_[0]);
  std::filesystem::remove(notices_[0].keptAs);
  notices_.clear();

  // A journal whose head was cut short: its run never reached the table.
  deadRun();
  const std::string before = *os::ReadFile(dbf_);
  std::filesystem::resize_file(detail::JournalPath(dbf_), 20);
  {
    Workspace ws;
    ws.Use(dbf_);
  }
  EXPECT_FALSE(JournalLeft());
  EXPECT_EQ(*os::ReadFile(dbf_), before);
  EXPECT_TRUE(notices_.empty());

  // A table created anew over a dead run's table drops its journal.
  deadRun();
  notices_.clear();
  CreateTable(dbf_, kTable);
  EXPECT_FALSE(JournalLeft());

  // Code that copies a table without opening it puts it back first.
  deadRun();
  EXPECT_TRUE(RecoverTable(dbf_));
  EXPECT_FALSE(JournalLeft());
  EXPECT_TRUE(Read() == old_);
  EXPECT_EQ(notices_.size(), 1u);
  EXPECT_FALSE(RecoverTable(dbf_));
}

// A run killed midway, its folder then copied (a backup, a restore, a move to another disk) or
// reached by another path (a share mounted elsewhere at another workplace): the form opened
// there is put back whole and the user told; the original folder is left to its own opening.
TEST_F(JournalTest, AKilledRunFollowsItsTableCopiedOrReachedByAnotherPath) {
  for (const long kill : {5L, 10L, 31L}) {  // writes into the records (the first four: the journal, the header)
    KillTheRunAt(kill);
    if (HasFatalFailure()) return;
    const std::string half = *os::ReadFile(dbf_);

    TempRoot elsewhere;
    const std::string copy = elsewhere.File("copy");
    ASSERT_EQ(std::system(("cp -a '" + root_.path() + "' '" + copy + "'").c_str()), 0);
    notices_.clear();
    {
      Workspace ws;
      ws.Use(copy + "/t.dbf");
    }
    EXPECT_FALSE(std::filesystem::exists(detail::JournalPath(copy + "/t.dbf"))) << kill;
    Content inCopy;
    inCopy.rows = testing::ReadDbf(copy + "/t.dbf", &inCopy.deleted);
    EXPECT_TRUE(inCopy == old_) << "the copy stays half-written after a kill at " << kill;
    ASSERT_EQ(notices_.size(), 1u) << kill;
    EXPECT_TRUE(notices_[0].keptAs.empty());
    EXPECT_EQ(notices_[0].path, copy + "/t.dbf");
    EXPECT_EQ(*os::ReadFile(dbf_), half);
    EXPECT_TRUE(JournalLeft());

    // The original, opened through a second path to its folder.
    const std::string link = elsewhere.File("link");
    std::filesystem::create_directory_symlink(root_.path(), link);
    notices_.clear();
    {
      Workspace ws;
      ws.Use(link + "/t.dbf");
    }
    EXPECT_FALSE(JournalLeft());
    EXPECT_TRUE(Read() == old_) << kill;
    EXPECT_EQ(notices_.size(), 1u);
  }
}

// A receive killed after it swapped this table in; another workplace has the table open and
// writes into it: the start-up sweep does not undo the swap under it, and once its figures are
// in the new table they stay (the run is finished rather than undone).
TEST_F(JournalTest, ATableSwappedInByADeadRunKeepsTheFiguresWrittenIntoIt) {
  const std::string folder = root_.path();
  const std::string incoming = root_.File("incoming.dbf");
  // An institution's form, as a receive replaces it.
  std::filesystem::create_directories(root_.File("DBF/D1"));
  const std::string form = root_.File("DBF/D1/T.DBF"), other = root_.File("DBF/D1/U.DBF");
  // The receive's kind, as its subsystem registers it: the tables of its institution's folder.
  os::RunKind receive;
  receive.owns = [](const std::string& name) { return name == "RECEIVE-D1"; };
  receive.writes = [](const std::string&, const std::string&) {
    return std::function<bool(const std::string&)>([](const std::string& t) { return t.rfind("DBF/D1/", 0) == 0; });
  };
  os::RegisterRunKind("receive", receive);
  for (long long n = 1;; ++n) {
    ASSERT_LT(n, 64) << "no kill left the table swapped in under a planned record";
    PutBack();
    std::filesystem::copy_file(dbf_, form, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(other);
    std::filesystem::remove_all(folder + "/RECEIVE-D1.SWAPDIR");
    std::filesystem::remove(folder + "/RECEIVE-D1.SWAP");
    std::filesystem::copy_file(dbf_, incoming, std::filesystem::copy_options::overwrite_existing);
    {
      Workspace ws;
      WorkArea& w = ws.Use(incoming);
      ASSERT_TRUE(w.RLock(1));
      w.GoTo(1);
      w.Put(2, Value(777.0));
      w.UnlockAll();
    }
    const pid_t pid = fork();
    if (pid == 0) {
      os::KillAtWriteForTests(n);
      os::FileSwap swap(folder, "RECEIVE-D1", "Прием отчетов: учреждение 1");
      if (swap.Begin() && swap.StageCopy(incoming, form) && swap.StageCopy(incoming, other)) swap.Commit();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto record = os::ReadFile(folder + "/RECEIVE-D1.SWAP");
    if (record && record->find("state\tplanned") != std::string::npos && testing::ReadDbf(form)[0][1].num() == 777) break;
  }
  {
    Workspace elsewhere;
    WorkArea& w = elsewhere.Use(form);
    const std::vector<os::SwapRecovery> held = os::RecoverFileSwaps(folder);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_TRUE(held[0].deferred) << os::DescribeSwapRecovery(held[0]);
    ASSERT_TRUE(w.RLock(1));
    WriteRun run(w);
    w.GoTo(1);
    w.Put(2, Value(4242.0));
    run.Commit();
    w.UnlockAll();
  }
  const std::vector<os::SwapRecovery> rec = os::RecoverFileSwaps(folder);
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_TRUE(rec[0].forward) << os::DescribeSwapRecovery(rec[0]);
  EXPECT_EQ(testing::ReadDbf(form)[0][1].num(), 4242);
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_FALSE(std::filesystem::exists(folder + "/RECEIVE-D1.SWAP"));
}

// Every run reaches the disk in the order a power cut needs, with no setting to ask for it:
// the journal and its folder entry before the table changes, the table before the journal
// goes, and the folder after its removal (else the journal comes back and undoes the run).
TEST_F(JournalTest, EveryRunFlushesInTheOrderAPowerCutNeeds) {
  const std::string folder = std::filesystem::path(dbf_).parent_path().string();
  struct Flush {
    std::string path;
    bool folder, journalThere;
    Content table;
  };
  std::vector<Flush> flushes;
  os::SetSyncObserverForTests([&](const std::string& path, bool isFolder) {
    flushes.push_back({path, isFolder, JournalLeft(), Read()});
  });
  {
    Workspace ws;
    WorkArea& w = ws.Use(dbf_);
    w.OpenIndex(ntx_);
    TheRun(w, true);
  }
  os::SetSyncObserverForTests({});
  EXPECT_FALSE(JournalLeft());
  EXPECT_EQ(Read().rows.size(), 32u);
  ExpectIndexInStep();

  auto first = [&](auto pred) {
    for (std::size_t i = 0; i < flushes.size(); ++i)
      if (pred(flushes[i])) return static_cast<long>(i);
    return -1L;
  };
  auto last = [&](auto pred) {
    for (std::size_t i = flushes.size(); i-- > 0;)
      if (pred(flushes[i])) return static_cast<long>(i);
    return -1L;
  };
  const std::string journal = detail::JournalPath(dbf_);
  const long journalFlushed = first([&](const Flush& f) { return !f.folder && f.path == journal; });
  const long entryFlushed = first([&](const Flush& f) { return f.folder && f.path == folder && f.journalThere; });
  const long tableFlushed = last([&](const Flush& f) { return !f.folder && f.path == dbf_; });
  const long removalFlushed = last([&](const Flush& f) { return f.folder && f.path == folder && !f.journalThere; });
  ASSERT_GE(journalFlushed, 0);
  ASSERT_GE(entryFlushed, 0);
  ASSERT_GE(tableFlushed, 0);
  ASSERT_GE(removalFlushed, 0) << "the journal's removal is never flushed";
  // The journal and its entry are on disk while the table is still as it was.
  EXPECT_TRUE(flushes[static_cast<std::size_t>(journalFlushed)].table == old_);
  EXPECT_TRUE(flushes[static_cast<std::size_t>(entryFlushed)].table == old_);
  // The table is flushed whole while the journal still stands; the removal's flush is last.
  EXPECT_TRUE(flushes[static_cast<std::size_t>(tableFlushed)].journalThere);
  EXPECT_EQ(flushes[static_cast<std::size_t>(tableFlushed)].table.rows.size(), 32u);
  EXPECT_GT(removalFlushed, tableFlushed);
}

}  // namespace
}  // namespace tamrel::table
