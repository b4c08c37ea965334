// Recalculation of a 440-line form with 16 amount columns and a formula on every total
// line (read and write included), and the browse's per-line hook on a line that is right.
#include <benchmark/benchmark.h>

#include "support/main/temp_folder.h"

#include <chrono>
#include <string>
#include <vector>

#include "calc/provsym.h"
#include "calc/recalc.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/memvars.h"
#include "support/dbf_fixture.h"

namespace {

using namespace tamrel;

constexpr int kLines = 440;
constexpr int kCols = 16;

// Blocks of ten lines: nine entered lines and their total; every fifth block's total also
// takes the four block totals before it, and the last line is the grand total of all.
std::string FormulaOf(int rec) {
  if (rec == kLines) {
    std::string f;
    for (int r = 10; r < kLines; r += 10) f += (f.empty() ? "A" : "+A") + std::to_string(r);
    return f;
  }
  if (rec % 10 != 0) return "";
  std::string f = "[[A" + std::to_string(rec - 9) + "+A" + std::to_string(rec - 1) + "]]";
  if (rec % 50 == 0)
    for (int k = 1; k <= 4; ++k) f += "+A" + std::to_string(rec - 10 * k);
  return f;
}

struct Form {
  std::string folder = tamrel::testing::TempFolder("calc-bench");
  std::string path = folder + "/F1263.DBF";
  gui::ScriptedUi ui;
  explicit Form(int group, int cols) {
    table::Structure s = {{"KODN", 'N', 6, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 150, 0}, {"FORMULA", 'C', 250, 0}};
    for (int c = 1; c <= cols; ++c) s.push_back({"N" + std::to_string(c), 'N', 17, 2});
    std::vector<testing::Row> rows;
    for (int r = 1; r <= kLines; ++r) {
      testing::Row row = {Value(r * 10), Value(std::to_string(r * 10)), Value("Строка " + std::to_string(r)),
                          Value(group == 1 ? std::string() : FormulaOf(r))};
      for (int c = 1; c <= cols; ++c) {
        double v = r * 10.0 + c;
        if (group == 1 && c == 4) v = (r * 10.0 + 1) + (r * 10.0 + 2) + (r * 10.0 + 3);
        if (group == 1 && c == 8) v = (r * 10.0 + 5) + (r * 10.0 + 6) + (r * 10.0 + 7);
        row.push_back(Value(v));
      }
      rows.push_back(row);
    }
    testing::MakeDbf(path, s, rows);
    Ctx().GODD = 2026;
    Ctx().nKvart = 3;
    Ctx().MEDIKI = 1;
    Ctx().grupa = group;
    Ctx().IM = "BENCH" + std::to_string(group);
    Memvars().DeclarePublic("ISTOLB", Value(cols));
    gui::SetUi(&ui);
  }
  ~Form() {
    table::Areas().CloseAll();
    gui::SetUi(nullptr);
    os::RemoveFolderTree(folder);
  }
};

void BM_RecalcForm440x16(benchmark::State& state) {
  Form form(0, kCols);
  table::WorkArea& a = table::Areas().Use(form.path);
  a.GoTo(1);
  calc::ZAPO_FODUBBL();  // the stored totals right, formulas compiled
  double v = 0;
  for (auto _ : state) {
    // One typed figure per run, so that its totals change and are written.
    a.GoTo(1);
    a.RLock();
    a.Put("N1", Value(v += 1));
    a.Unlock(1);
    calc::ZAPO_FODUBBL();
  }
  state.counters["lines"] = kLines;
}
BENCHMARK(BM_RecalcForm440x16)->Unit(benchmark::kMillisecond);

void BM_ProvLinUnchanged(benchmark::State& state) {
  Form form(1, 8);
  table::WorkArea& a = table::Areas().Use(form.path);
  a.GoTo(200);
  for (auto _ : state) calc::PROV_LIN();
  if (a.IsLocked(200)) state.SkipWithError("a lock was taken");
}
BENCHMARK(BM_ProvLinUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {
void BM_RecalcForm440x16NothingToWrite(benchmark::State& state) {
  Form form(0, kCols);
  table::WorkArea& a = table::Areas().Use(form.path);
  a.GoTo(1);
  calc::ZAPO_FODUBBL();
  for (auto _ : state) calc::ZAPO_FODUBBL();
}
BENCHMARK(BM_RecalcForm440x16NothingToWrite)->Unit(benchmark::kMillisecond);
}  // namespace

// The same recalculation with and without the table's rollback journal (and the flushes to disk
// that come with it), alternated in one run (a form's table opened twice: one area keeps a
// journal, the other is opened as a rebuild's temporary is, without one). Counters: mean
// milliseconds of each and their ratio.
namespace {
void BM_RecalcForm440x16JournalPaired(benchmark::State& state) {
  Form form(0, kCols);
  table::Workspace& ws = table::Areas();
  table::OpenOptions plainOptions;
  plainOptions.alias = "PLAIN";
  plainOptions.journal = false;
  const int plain = ws.Use(form.path, plainOptions).number();
  table::OpenOptions journalOptions;
  journalOptions.alias = "JOURNAL";
  const int journal = ws.Use(form.path, journalOptions).number();
  for (int area : {plain, journal}) {
    ws.Select(area)->GoTo(1);
    calc::ZAPO_FODUBBL();
  }
  double v = 0, withMs = 0, withoutMs = 0;
  long pairs = 0;
  auto one = [&](int area) {
    table::WorkArea& a = *ws.Select(area);
    a.GoTo(1);
    a.RLock();
    a.Put("N1", Value(v += 1));
    a.Unlock(1);
    const auto t0 = std::chrono::steady_clock::now();
    calc::ZAPO_FODUBBL();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  for (auto _ : state) {
    const double w = one(journal), p = one(plain);
    withMs += w;
    withoutMs += p;
    ++pairs;
    state.SetIterationTime((w + p) / 1000.0);
  }
  state.counters["journal_ms"] = withMs / static_cast<double>(pairs);
  state.counters["plain_ms"] = withoutMs / static_cast<double>(pairs);
  state.counters["ratio"] = withMs / withoutMs;
}
BENCHMARK(BM_RecalcForm440x16JournalPaired)->UseManualTime()->Unit(benchmark::kMillisecond);
}  // namespace
