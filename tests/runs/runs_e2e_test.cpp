// Runs cut off midway and runs at two workplaces at once, on a fresh demo root driven through
// tools/runaction. A recalculation, a carry of opening balances and a consolidation of all forms
// are killed (SIGKILL) at sampled writes and at random moments; after each kill the forms are
// opened again, and every form must hold wholly the old figures or wholly the new ones, the
// user must be told when a form was put back or a run was cut off, and nothing may be left
// behind. Two consolidations started at once, one of them slowed, must end as one run does.
//
// A run of at most kEveryWriteUpTo writes is killed at every one of them; a longer one at
// TAMREL_KILL_SAMPLES points spread over its writes (8; 0: every write). After each kill and the
// next opening, the same run is started again and must end as the whole run did.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"
#include "platform/os/hang_guard.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  bool killed = false;
  int code = -1;
  std::string out, err;
  bool says(const std::string& part) const { return out.find(part) != std::string::npos; }
};

// One run of the tool; with killAfterMs >= 0 it is killed that long after it started (if
// still going).
Outcome Runaction(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                  int killAfterMs = -1) {
  QProcess p;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert("QT_QPA_PLATFORM", "offscreen");
  for (const auto& [k, v] : env) e.insert(QString::fromStdString(k), QString::fromStdString(v));
  p.setProcessEnvironment(e);
  QStringList list;
  for (const auto& a : args) list << QString::fromStdString(a);
  p.start(QString::fromUtf8(TAMREL_RUNACTION), list);
  EXPECT_TRUE(p.waitForStarted(os::HangGuardMs()));
  bool finished = killAfterMs >= 0 && p.waitForFinished(killAfterMs);
  if (!finished && killAfterMs >= 0) p.kill();
  if (!finished) finished = p.waitForFinished(os::HangGuardMs());
  EXPECT_TRUE(finished) << "runaction did not finish";
  Outcome o;
  o.killed = p.exitStatus() == QProcess::CrashExit;
  o.code = o.killed ? -1 : p.exitCode();
  o.out = p.readAllStandardOutput().toStdString();
  o.err = p.readAllStandardError().toStdString();
  return o;
}

// A table's bytes with its date of last change blanked (a run on another day writes the same),
// and the number of the last run that wrote it (each run writes its own; no figure).
std::string Masked(const std::string& path) {
  std::string b = os::ReadFile(path).value_or("");
  for (std::size_t i = 1; i < 4 && i < b.size(); ++i) b[i] = 0;
  for (std::size_t i = 16; i < 24 && i < b.size(); ++i) b[i] = 0;
  return b;
}

// The longest run killed at every one of its writes (each kill is three runs of the tool);
// TAMREL_KILL_EVERY_UP_TO lowers it where each run is several times slower (the sanitizer
// stage samples what the normal stage kills at every write).
constexpr long long kEveryWriteUpTo = 400;
long long EveryWriteUpTo() {
  const char* v = std::getenv("TAMREL_KILL_EVERY_UP_TO");
  return v ? std::atoll(v) : kEveryWriteUpTo;
}

using State = std::map<std::string, std::string>;  // file name -> masked bytes ("" when missing)

class RunsOnDemo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = new std::string(tamrel::testing::TempFolder("tamrel-runs"));
    const os::ProcessResult r = os::RunProgram(TAMREL_MAKE_DEMO, {TAMREL_DEMO_SOURCES, *base_ + "/demo/root", *base_ + "/demo/program"},
                                               *base_, os::HangGuardMs());
    ASSERT_TRUE(r.started && !r.timedOut && r.exitCode == 0) << "make_demo: " << r.error;
  }
  static void TearDownTestSuite() {
    os::RemoveFolderTree(*base_);
    delete base_;
    base_ = nullptr;
  }
  void SetUp() override {
    static int n = 0;
    work_ = *base_ + "/w" + std::to_string(++n);
    fs::copy(*base_ + "/demo", work_, fs::copy_options::recursive);
    const char* s = std::getenv("TAMREL_KILL_SAMPLES");
    samples_ = s ? std::atoi(s) : samples_;
  }

  std::string Root() const { return work_ + "/root"; }
  std::vector<std::string> Args(int period, std::vector<std::string> more) const {
    std::vector<std::string> a = {"--puti", work_ + "/program", "--year", "2026", "--period", std::to_string(period)};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }

  // Files a run may leave behind: journals, consolidation and import temporaries, run records.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(Root())) {
      const std::string n = e.path().filename().string();
      const std::string u = Upper(n);
      if ((u.size() > 8 && u.compare(u.size() - 8, 8, "-JOURNAL") == 0) ||
          (u.size() > 4 && u.compare(u.size() - 4, 4, ".$$$") == 0) ||
          (u.size() > 4 && u.compare(u.size() - 4, 4, ".TMP") == 0) ||
          (u.size() > 11 && u.compare(u.size() - 11, 5, ".TMP.") == 0) || u == "SVODALL.RUN" || u == "SVODALL.RUN.NEW" ||
          u.rfind(".SVODALL.RUN.TAMREL-", 0) == 0 || Upper(os::TargetOfSafeTemporary(n)) == "SVODALL.RUN")
        out.push_back(e.path().string());
    }
    return out;
  }
  bool JournalLeft() const {
    for (const std::string& f : Leftovers())
      if (Upper(f).find("-JOURNAL") != std::string::npos) return true;
    return false;
  }

  // The state of the given tables, or of every table of a folder.
  static State Snapshot(const std::vector<std::string>& paths) {
    State s;
    for (const std::string& p : paths) s[p] = os::FileExists(p) ? Masked(p) : std::string();
    return s;
  }
  static std::vector<std::string> TablesOf(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      const std::string u = Upper(e.path().filename().string());
      if (u.size() > 4 && u.compare(u.size() - 4, 4, ".DBF") == 0) out.push_back(e.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  static void PutState(const State& s) {
    for (const auto& [path, bytes] : s) {
      std::error_code ec;
      fs::remove(path, ec);
      if (bytes.empty()) continue;
      std::string b = bytes;
      os::WriteFileSafe(path, b);
    }
  }

  // The amounts N1..N<columns> of the given records set by f (the table engine, as a user's edit).
  static void Amounts(const std::string& path, const std::function<bool(table::WorkArea&)>& which,
                      const std::function<double(double)>& f, int columns = 17) {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(path);
    for (a.GoTop(); !a.Eof(); a.Skip()) {
      if (!which(a)) continue;
      ASSERT_TRUE(a.RLock());
      std::vector<std::pair<int, Value>> cells;
      for (int k = 1; k <= columns; ++k) {
        const int p = a.FieldPos("N" + std::to_string(k));
        if (p > 0 && a.Field(p).type == 'N') cells.emplace_back(p, Value(f(a.GetNum(p))));
      }
      a.PutFields(cells);
      a.Unlock(a.RecNo());
    }
  }

  // The kill points: spread over the run's writes, its first and last, and one past the end.
  std::vector<long long> KillPoints(long long writes) const {
    std::set<long long> at;
    if (samples_ <= 0 || writes <= EveryWriteUpTo()) {
      for (long long n = 1; n <= writes + 1; ++n) at.insert(n);
    } else {
      for (int i = 0; i < samples_; ++i) at.insert(1 + (writes - 1) * i / std::max(1, samples_ - 1));
      at.insert(writes);
      at.insert(writes + 1);
    }
    return {at.begin(), at.end()};
  }

  struct KillCase {
    std::vector<std::string> run;     // the run
    std::vector<std::string> reopen;  // the next opening
    std::vector<std::string> tables;  // the tables the run writes
    bool consolidation = false;       // tables replaced whole; a run record tells the cut
    std::string record;               // the run's record (default: SVODALL.RUN beside the tables)
    std::string againSays;            // after the next opening the run again says it, ending as a whole run
    // Two runs of writes one after the other (the treasury import loads, then recalculates): a
    // kill between them leaves one more whole state, the first run's.
    bool twoRuns = false;
  };
  struct Tally {
    int kills = 0, restored = 0, mixedAfterKill = 0, toldCut = 0;
  };

  // Runs the case whole (writes counted), then killed at each point and at random moments;
  // after each kill the next opening must leave every table old or new.
  Tally KillAndReopen(const KillCase& c) {
    Tally t;
    const State before = Snapshot(c.tables);
    const std::string countFile = work_ + "/writes.txt";
    const auto started = std::chrono::steady_clock::now();
    const Outcome whole = Runaction(c.run, {{"TAMREL_WRITE_COUNT", countFile}});
    const int wholeMs = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    EXPECT_EQ(whole.code, 0) << whole.out << whole.err;
    const long long writes = std::atoll(os::ReadFile(countFile).value_or("0").c_str());
    EXPECT_GT(writes, 3);
    const State after = Snapshot(c.tables);
    int changed = 0;
    for (const auto& [p, bytes] : after) changed += bytes != before.at(p);
    EXPECT_GT(changed, 0) << "the run changed nothing: nothing to cut off";
    if (::testing::Test::HasFailure()) return t;

    std::vector<std::pair<long long, int>> kills;  // at write n, or after ms
    for (long long n : KillPoints(writes)) kills.emplace_back(n, -1);
    std::set<std::string> between;  // the first run's figures, of a run of two
    std::mt19937 rng(20261218);
    for (int i = 0; i < 2; ++i) kills.emplace_back(0, static_cast<int>(rng() % std::max(1, wholeMs)));
    for (const auto& [n, ms] : kills) {
      SCOPED_TRACE(ms < 0 ? "killed at write " + std::to_string(n) + " of " + std::to_string(writes)
                          : "killed after " + std::to_string(ms) + " ms");
      PutState(before);
      const Outcome k = ms < 0 ? Runaction(c.run, {{"TAMREL_KILL_AT_WRITE", std::to_string(n)}})
                               : Runaction(c.run, {}, ms);
      if (ms < 0) { EXPECT_EQ(k.killed, n <= writes) << k.out << k.err; }
      t.kills += k.killed;
      bool mixed = false;
      const State killedState = Snapshot(c.tables);
      for (const auto& [p, bytes] : killedState) mixed |= bytes != before.at(p) && bytes != after.at(p);
      // Between its runs the form is whole, the first run's: half-written is what the next
      // opening puts back.
      if (c.twoRuns) mixed = false;
      t.mixedAfterKill += mixed;
      const bool recordLeft =
          os::FileExists(c.record.empty() ? os::JoinPath(os::FolderOf(c.tables.front()), "SVODALL.RUN") : c.record);
      bool importLeft = false;  // an import's private copy of the form, or the copy's own temporary
      for (const std::string& f : Leftovers()) importLeft |= Upper(f).find(".TMP") != std::string::npos;

      const Outcome o = Runaction(c.reopen);
      EXPECT_EQ(o.code, 0) << o.out << o.err;
      for (const auto& [p, bytes] : Snapshot(c.tables)) {
        if (c.twoRuns && bytes != before.at(p) && bytes != after.at(p)) {
          between.insert(bytes);
          EXPECT_EQ(between.size(), 1u) << p << ": more than one state between the two runs";
          continue;
        }
        EXPECT_TRUE(bytes == before.at(p) || bytes == after.at(p)) << p << ": neither the old figures nor the new";
      }
      if (c.twoRuns && Snapshot(c.tables) != killedState) {
        mixed = true;
        ++t.mixedAfterKill;
      }
      const bool restored = o.says("восстановлена в прежнем виде");
      t.restored += restored;
      if (mixed && !c.consolidation) { EXPECT_TRUE(restored) << "a form put back without a word\n" << o.out; }
      if (restored) { EXPECT_TRUE(o.says("была прервана и записала ее не полностью")) << o.out; }
      if (importLeft) { EXPECT_TRUE(o.says("Загрузка из Excel была прервана до замены формы")) << o.out; }
      if (recordLeft) {
        EXPECT_TRUE(o.says("был прерван")) << o.out;
        EXPECT_FALSE(o.says("Свод по всем формам (), начатый ,")) << "a record cut short\n" << o.out;
        ++t.toldCut;
      }
      const std::vector<std::string> left = Leftovers();
      EXPECT_TRUE(left.empty()) << left.front();
      // A run cut off anywhere can be run again: the same run now ends as the whole one did.
      const Outcome again = Runaction(c.run);
      EXPECT_EQ(again.code, 0) << again.out << again.err;
      EXPECT_FALSE(again.says("не приведена в порядок")) << again.out;
      for (const auto& [p, bytes] : Snapshot(c.tables)) { EXPECT_TRUE(bytes == after.at(p)) << p << ": run again, not the new figures"; }
      if (!c.againSays.empty()) {
        EXPECT_TRUE(again.says(c.againSays)) << again.out << again.err;
        EXPECT_FALSE(again.says("был прерван")) << "told twice\n" << again.out;
        if (!c.record.empty()) { EXPECT_FALSE(os::FileExists(c.record)); }
      }
      if (::testing::Test::HasFailure()) break;
    }
    PutState(before);
    std::cout << "writes " << writes << ", kills " << t.kills << ", mixed after the kill " << t.mixedAfterKill
              << ", put back " << t.restored << ", cut runs told " << t.toldCut << std::endl;
    return t;
  }

  static std::string* base_;
  std::string work_;
  int samples_ = 8;
};

std::string* RunsOnDemo::base_ = nullptr;

TEST_F(RunsOnDemo, RecalculationKilledAtAnyWriteLeavesTheFormOldOrNewAndTellsTheRestore) {
  const std::string form = Root() + "/DBF/D1/F1263.DBF";
  // The totals emptied, as when the user has typed new figures: the recalculation writes them all.
  Amounts(form, [](table::WorkArea& a) { return !AllTrim(a.Get("FORMULA").str()).empty(); },
          [](double) { return 0.0; });
  KillCase c;
  c.run = Args(3, {"--org", "1", "--file", "F1", "ZAPO_FO"});
  c.reopen = Args(3, {"--org", "1", "--file", "F1", "OBNUL_A"});
  c.tables = {form};
  const Tally t = KillAndReopen(c);
  EXPECT_GT(t.mixedAfterKill, 0) << "no kill fell between the first and the last write of the form";
  EXPECT_GE(t.restored, t.mixedAfterKill);
}

TEST_F(RunsOnDemo, CarryKilledAtAnyWriteLeavesTheFormOldOrNewAndTellsTheRestore) {
  const std::string form = Root() + "/DBF/D5/F1263.DBF";
  // The opening columns emptied, as before anything was carried.
  Amounts(form, [](table::WorkArea&) { return true; }, [](double) { return 0.0; }, 4);
  KillCase c;
  c.run = Args(3, {"--org", "5", "--form", "1", "--answers", "y,y,y", "GetOstPred"});
  c.reopen = Args(3, {"--org", "5", "--form", "1", "OBNUL_A"});
  c.tables = {form};
  const Tally t = KillAndReopen(c);
  EXPECT_GT(t.mixedAfterKill, 0);
  EXPECT_GE(t.restored, t.mixedAfterKill);
}

// The spreadsheet import writes the form through its journal under its hold; a form of another
// layout than its blank is rebuilt beside it and renamed over it. Killed anywhere (the rename
// included), the form is old or new after the next start and nothing is left beside it.
TEST_F(RunsOnDemo, ImportKilledAtAnyWriteLeavesTheFormOldOrNewAndNothingBeside) {
  const std::string form = Root() + "/DBF/D3/F1263.DBF";
  Amounts(form, [](table::WorkArea&) { return true; }, [](double) { return 0.0; }, 8);
  const State zeroed = Snapshot({form});
  for (const bool otherLayout : {false, true}) {
    SCOPED_TRACE(otherLayout ? "a form of another layout, renamed over" : "the blank's layout, through the journal");
    PutState(zeroed);
    if (otherLayout) {
      table::Structure st = table::ReadStructure(form);
      st.push_back({"EXTRA", 'C', 4, 0});
      const std::string other = work_ + "/other.dbf";
      table::CreateTable(other, st);
      {
        table::Workspace ws;
        ws.Use(other).AppendFrom(form);
      }
      fs::copy_file(other, form, fs::copy_options::overwrite_existing);
    }
    KillCase c;
    c.run = Args(3, {"--org", "3", "--choose", Root() + "/XLS_IMPORT/0503730.xlsx", "--answers", "y", "ImportXLS", "1"});
    c.reopen = Args(3, {"--org", "3", "--file", "F1", "OBNUL_A"});
    c.tables = {form};
    const Tally t = KillAndReopen(c);
    EXPECT_GT(t.kills, 0);
    if (!otherLayout) { EXPECT_GE(t.restored, t.mixedAfterKill); }
  }
}

// The treasury text import writes the figures of its file through the form's journal, then the
// recalculation writes the form again: killed anywhere, the form is old, loaded or recalculated,
// a half-written one is put back and told, and the import run again ends as the whole one did.
TEST_F(RunsOnDemo, TreasuryImportKilledAtAnyWriteLeavesTheFormWholeAndRunsAgain) {
  const std::string form = os::ResolveOrSame(Root() + "/DBF/D2/F737263.DBF");
  ASSERT_TRUE(os::FileExists(form));
  Amounts(form, [](table::WorkArea&) { return true; }, [](double) { return 0.0; });
  KillCase c;
  c.run = Args(3, {"--org", "2", "--file", "F737", "--answers", "y", "ZA_IZ_FK"});
  c.reopen = Args(3, {"--org", "2", "--file", "F737", "OBNUL_A"});
  c.tables = {form};
  c.twoRuns = true;
  const Tally t = KillAndReopen(c);
  EXPECT_GT(t.kills, 0);
  EXPECT_GT(t.mixedAfterKill, 0);
  EXPECT_GE(t.restored, t.mixedAfterKill);
}

TEST_F(RunsOnDemo, ConsolidationOfAllFormsKilledAnywhereLeavesEachFormOldOrNewAndTellsTheCut) {
  const std::vector<std::string> all = Args(3, {"--role", "1", "--answers", "y,y", "MakeAllSvod"});
  const Outcome first = Runaction(all);
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  ASSERT_TRUE(first.says("Формирование свода всех форм окончено.")) << first.out;
  const std::string kind = Root() + "/DBF/S31";
  const std::vector<std::string> tables = TablesOf(kind);
  ASSERT_GT(tables.size(), 20u);
  // One member's figures change: the next run's consolidated forms differ from these.
  for (const std::string& member : TablesOf(Root() + "/DBF/D1")) {
    if (Upper(member).find("263.DBF") == std::string::npos) continue;
    Amounts(member, [](table::WorkArea&) { return true; }, [](double v) { return v == 0 ? 0.0 : v + 1; });
  }
  KillCase c;
  c.run = all;
  c.reopen = Args(3, {"--role", "1", "--answers", "n", "OBNUL_A"});
  c.tables = tables;
  c.consolidation = true;
  const Tally t = KillAndReopen(c);
  EXPECT_GT(t.toldCut, 0) << "no kill fell inside the run over all forms";
}

// A receive from a medium writes the institution's forms one after the other: killed anywhere,
// each form is old or new, the next start says after how many of how many forms the receive
// stopped, and the receive run again finishes it.
TEST_F(RunsOnDemo, MediaReceiveKilledAnywhereIsToldAndFinishedByRunningItAgain) {
  const Outcome checked = Runaction(Args(3, {"--org", "1", "OpenAllForms", "--", "Proverk2", "2299"}));
  ASSERT_TRUE(checked.says("Обнаружено ошибок -   0")) << checked.out;
  const std::string stick = work_ + "/stick/";
  fs::create_directories(stick);
  const Outcome sent = Runaction(Args(3, {"--org", "1", "--choose", stick, "PRIEM", "2"}));
  ASSERT_TRUE(sent.says("Копирование окончено.")) << sent.out;
  std::vector<std::string> tables;
  for (const std::string& t : TablesOf(Root() + "/DBF/D1")) {
    const std::string u = Upper(os::FileNameOf(t));
    if (u.find("263.DBF") != std::string::npos && u != "SDISK.DBF" && u != "VRREE.DBF") tables.push_back(t);
  }
  ASSERT_GT(tables.size(), 20u);
  // The institution's figures change after the send: the receive brings the sent ones back.
  for (const std::string& t : tables)
    Amounts(t, [](table::WorkArea&) { return true; }, [](double v) { return v == 0 ? 0.0 : v + 1; });
  KillCase c;
  c.run = Args(3, {"--org", "1", "--choose", stick, "PRIEM", "1"});
  c.reopen = Args(3, {"--answers", "n", "OBNUL_A"});
  c.tables = tables;
  c.record = Root() + "/PRIEM-D1.RUN";
  c.againSays = "Копирование окончено.";
  const Tally t = KillAndReopen(c);
  EXPECT_GT(t.toldCut, 0) << "no kill fell between two forms";
}

// The consolidation of one form, reached as the program reaches it (a kind chosen, then
// Korrekt 3), killed anywhere: the consolidated form is old or new and nothing is left.
TEST_F(RunsOnDemo, ConsolidationOfOneFormKilledAnywhereLeavesItOldOrNew) {
  const std::vector<std::string> one = Args(3, {"--role", "1", "--kind", "1", "--file", "F1", "--answers", "y", "Korrekt", "3"});
  const Outcome first = Runaction(one);
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  EXPECT_FALSE(first.says("открыт на другом рабочем месте")) << first.out;
  const std::string table = Root() + "/DBF/S31/F1263.DBF";
  ASSERT_TRUE(os::FileExists(table)) << first.out;
  Amounts(Root() + "/DBF/D1/F1263.DBF", [](table::WorkArea&) { return true; },
          [](double v) { return v == 0 ? 0.0 : v + 1; });
  KillCase c;
  c.run = one;
  c.reopen = Args(3, {"--role", "1", "--answers", "n", "OBNUL_A"});
  c.tables = {table};
  c.consolidation = true;
  const Tally t = KillAndReopen(c);
  EXPECT_GT(t.kills, 0);
}

TEST_F(RunsOnDemo, TwoConsolidationsAtOnceEndAsOneRunEvenWithOneSlowed) {
  const std::vector<std::string> all = Args(3, {"--role", "1", "--answers", "y,y", "MakeAllSvod"});
  const std::string kind = Root() + "/DBF/S31";
  // Last year's consolidated report lies there before any consolidation and stays.
  const std::vector<std::string> lastYear = TablesOf(kind);
  const Outcome single = Runaction(all);
  ASSERT_TRUE(single.says("Формирование свода всех форм окончено.")) << single.out;
  const State reference = Snapshot(TablesOf(kind));
  struct Round {
    const char* what;
    bool tablesBefore;
    const char* slowFirst;   // TAMREL_CONSOLIDATION_PAUSE of the first run
    const char* slowSecond;  // of the second
  };
  const std::vector<Round> rounds = {
      {"first ever, the first slowed while it holds each table", false, "locked:40", ""},
      {"tables there, the first slowed before each rename", true, "rename:40", ""},
      {"tables there, the second slowed at every step", true, "", "*:15"},
  };
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.what);
    if (!r.tablesBefore) PutState([&] {
        State none = reference;
        for (auto& [p, b] : none)
          if (std::find(lastYear.begin(), lastYear.end(), p) == lastYear.end()) b.clear();
        return none;
      }());
    QProcess a, b;
    auto start = [&](QProcess& p, const char* pause) {
      QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
      e.insert("QT_QPA_PLATFORM", "offscreen");
      if (*pause) e.insert("TAMREL_CONSOLIDATION_PAUSE", pause);
      p.setProcessEnvironment(e);
      QStringList list;
      for (const auto& x : all) list << QString::fromStdString(x);
      p.start(QString::fromUtf8(TAMREL_RUNACTION), list);
    };
    start(a, r.slowFirst);
    start(b, r.slowSecond);
    ASSERT_TRUE(a.waitForFinished(os::HangGuardMs()));
    ASSERT_TRUE(b.waitForFinished(os::HangGuardMs()));
    const std::string outA = a.readAllStandardOutput().toStdString(), outB = b.readAllStandardOutput().toStdString();
    EXPECT_EQ(a.exitCode(), 0) << outA;
    EXPECT_EQ(b.exitCode(), 0) << outB;
    for (const auto& [p, bytes] : Snapshot(TablesOf(kind))) {
      ASSERT_TRUE(reference.count(p)) << p;
      EXPECT_TRUE(bytes == reference.at(p)) << p << " differs from a single run's table";
    }
    EXPECT_EQ(TablesOf(kind).size(), reference.size());
    const std::vector<std::string> left = Leftovers();
    EXPECT_TRUE(left.empty()) << left.front();
  }
}

}  // namespace
}  // namespace tamrel
