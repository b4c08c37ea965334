// The recode of 0503723's second part over 10,000 rows: every considered row locked, the
// changed codes written (first run) or nothing left to change (the runs after it).
#include <benchmark/benchmark.h>

#include "platform/table/table.h"
#include "treasury/export/recode0503723.h"
#include "treasury/export/treasury_fixture.h"

namespace tamrel::treasury {
namespace {

const table::Structure kF724{{"KODN", 'N', 5, 0}, {"N1", 'N', 15, 2}, {"N2", 'N', 15, 2}, {"N3", 'N', 15, 2},
                             {"N4", 'N', 15, 2}};

std::vector<testing::Row> Rows10000() {
  std::vector<testing::Row> rows{{Value(900.0), Value(0.0), Value(0.0), Value(0.0), Value(1.0)}};
  const double codes[][2] = {{0, 0}, {290, 851}, {290, 244}, {211, 111}, {225, 244}};
  for (int i = 1; i < 10000; ++i)
    rows.push_back({Value(0.0), Value(codes[i % 5][0]), Value(codes[i % 5][1]), Value(702.0), Value(10.0 + i)});
  return rows;
}

void BM_Recode10000Rows(benchmark::State& state) {
  testfix::Root r;
  const std::string path = r.Institution("F724263.DBF");
  const auto rows = Rows10000();
  const auto lock = [](table::WorkArea& a, long rec) { return a.RLock(rec); };
  long changed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The table is made anew for each iteration, untimed, because a recoded table has nothing left
    // to change.
    testing::MakeDbf(path, kF724, rows);
    table::Workspace ws;
    table::WorkArea& a = ws.Use(path);
    state.ResumeTiming();
    // The year must be 2018 or later; an earlier one returns at once with 0 changed.
    changed = OBRN1N2N3(a, 2026, lock).changed;
    state.PauseTiming();
    ws.CloseAll();
    state.ResumeTiming();
  }
  if (changed != 5999) state.SkipWithError("not every row recoded");
}
BENCHMARK(BM_Recode10000Rows)->Unit(benchmark::kMillisecond);

void BM_RecodeAgain10000Rows(benchmark::State& state) {
  testfix::Root r;
  const std::string path = r.Institution("F724263.DBF");
  testing::MakeDbf(path, kF724, Rows10000());
  table::Workspace ws;
  table::WorkArea& a = ws.Use(path);
  const auto lock = [](table::WorkArea& w, long rec) { return w.RLock(rec); };
  // This untimed call does the rewriting. The new codes recode to themselves, so the timed calls
  // below still read and lock the considered rows but rewrite no codes.
  OBRN1N2N3(a, 2026, lock);
  for (auto _ : state) benchmark::DoNotOptimize(OBRN1N2N3(a, 2026, lock).changed);
}
BENCHMARK(BM_RecodeAgain10000Rows)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel::treasury
