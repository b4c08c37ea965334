// The opening-balances button on a 440-line form: the finder, the earlier file read whole,
// the carry in memory and the write of every changed line under its lock. Two earlier files
// take turns, so every run rewrites all 440 lines.
#include <benchmark/benchmark.h>

#include "support/main/temp_folder.h"

#include <cstdio>
#include <string>
#include <vector>

#include "balances/balances.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/table/testing.h"
#include "platform/xbase/context.h"
#include "platform/xbase/memvars.h"
#include "platform/xbase/testing.h"
#include "support/dbf_fixture.h"

namespace tamrel {
namespace {

constexpr int kLines = 440;

table::Structure Structure(int columns) {
  table::Structure s = {{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 150, 0}, {"FORMULA", 'C', 250, 0}};
  if (columns == 13) s.push_back({"K1", 'N', 9, 0});
  for (int k = 1; k <= columns; ++k) s.push_back({"N" + std::to_string(k), 'N', 15, 2});
  return s;
}

// A line's name: the 0503769 forms are matched by their account codes.
std::string Name(int i, bool account) {
  if (!account) return "Строка " + std::to_string(i);
  char code[40];
  std::snprintf(code, sizeof code, "075 07020000000000 244 4%05d%03d", 20000 + i, i % 1000);
  return code;
}

void MakeForm(const std::string& path, int columns, bool account, double base) {
  std::vector<testing::Row> rows;
  for (int i = 1; i <= kLines; ++i) {
    testing::Row r = {Value(static_cast<double>(i)), Value(std::to_string(i)), Value(Name(i, account)), Value("")};
    if (columns == 13) r.push_back(Value(0.0));
    for (int k = 1; k <= columns; ++k) r.push_back(Value(base + i * 10.0 + k));
    rows.push_back(std::move(r));
  }
  testing::MakeDbf(path, Structure(columns), rows);
}

// stem, column count, by account name
void Carry(benchmark::State& state, const char* stem, int columns, bool account) {
  const std::string folder = tamrel::testing::TempFolder("tamrel-bench");
  WorkContext ctx;
  MemVars vars;
  table::Workspace ws;
  gui::ScriptedUi ui;
  gui::ScopedUi scoped(ui);
  SetContextForTests(&ctx);
  SetMemvarsForTests(&vars);
  table::SetWorkspaceForTests(&ws);
  vars.DeclarePublic("nVKOL769", Value(3));
  ctx.GODD = 2026;
  ctx.nKvart = 3;
  ctx.MEDIKI = 1;
  ctx.MARDB = folder + "/";
  ctx.IM = std::string(stem) + ".DBF";
  ctx.kstolb = columns;
  const std::string form = ctx.MARDB + stem + "263.DBF";
  const std::string earlier = ctx.MARDB + stem + (account ? "254.dbf" : "262.dbf");
  MakeForm(form, columns, account, 0);
  MakeForm(earlier + ".a", columns, account, 1000);
  MakeForm(earlier + ".b", columns, account, 2000);
  ws.Use(form);
  bool turn = false;
  double base = 0;
  for (auto _ : state) {
    state.PauseTiming();
    os::CopyFileSafe(earlier + (turn ? ".a" : ".b"), earlier);
    base = turn ? 1000 : 2000;
    turn = !turn;
    ui.clear();
    state.ResumeTiming();
    balances::GetOstPred();
  }
  ws.CloseAll();
  // The first line holds the last earlier file's closing figure: the runs really carried.
  const double want = base + 10 + (account ? 8 : 1);
  if (forms::FormModel::Load(form).N(1, 1) != want) state.SkipWithError("the carry did not write");
  table::SetWorkspaceForTests(nullptr);
  SetMemvarsForTests(nullptr);
  SetContextForTests(nullptr);
  os::RemoveFolderTree(folder);
}

void BM_Carry737(benchmark::State& state) { Carry(state, "F737", 7, false); }
void BM_Carry769(benchmark::State& state) { Carry(state, "F69", 13, true); }
BENCHMARK(BM_Carry737)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Carry769)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
