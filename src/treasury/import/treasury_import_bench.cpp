// The whole import (file read and judged, question answered, form zeroed and loaded in one
// write, in-row recalculation) of 1,000 lines into a 1,000-row form.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/table/testing.h"
#include "platform/xbase/context.h"
#include "platform/xbase/memvars.h"
#include "platform/xbase/testing.h"
#include "support/dbf_fixture.h"
#include "treasury/format/exchange_file.h"
#include "treasury/import/import.h"

namespace tamrel::treasury::fkimport {
namespace {

// Builds the files and process-wide state that an import needs. The root folder is declared first,
// so it is destroyed last, after the workspace whose tables lie in it.
struct Bench {
  testing::TempRoot root{"tamrel-fki-bench"};
  WorkContext ctx;
  MemVars vars;
  table::Workspace ws;
  gui::ScriptedUi ui;
  std::string pristine, form;

  // grupa 768 of a state-owned institution: rows by the end of KODSTR, 1,000 codes; or the
  // 0503769 rows of one account, which every line walks past the rows taken before it.
  Bench(int grupa, int n) {
    SetContextForTests(&ctx);
    SetMemvarsForTests(&vars);
    table::SetWorkspaceForTests(&ws);
    ctx.MARV = root.path() + "/", ctx.GODD = 2026, ctx.nKvart = 3, ctx.GLAVVA = "075", ctx.grupa = grupa;
    ctx.MEDIKI = grupa == 768 ? 2 : 1, ctx.N = grupa == 768 ? 9 : 14;
    table::Structure s{{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 150, 0}, {"KODPOKAZ", 'N', 15, 0}};
    for (int k = 1; k <= 13; ++k) s.push_back({"N" + std::to_string(k), 'N', 15, 2});
    std::vector<testing::Row> rows;
    std::vector<std::string> lines;
    // For i = 7 the 768 row gets KODN 17 and KODSTR 1007, and its line starts with code 007 and
    // the amount 71.25 (7 * 10 + 1 + 0.25). In the other layout the lines share one account key
    // and differ only in their amounts.
    for (int i = 0; i < n; ++i) {
      char code[16];
      std::snprintf(code, sizeof code, "%03d", i);
      rows.push_back({Value(10.0 + i), Value(std::string("1") + code), Value("строка"),
                      Value(grupa == 768 ? 0.0 : 244420626000.0)});
      std::string amounts;
      for (int k = 1; k <= (grupa == 768 ? 8 : 13); ++k) amounts += AmountText(i * 10 + k + 0.25) + "|";
      lines.push_back(grupa == 768 ? std::string(code) + "|" + amounts : "07020000000000244|4|20626|560|" + amounts);
    }
    pristine = root.File("pristine.DBF");
    form = root.File("DBF/D2/FORM263.DBF");
    testing::MakeDbf(pristine, s, rows);
    ExchangeFile f;
    f.formCode = grupa == 768 ? "268B" : "359z", f.reportDate = "01.10.2026", f.periodKind = "4";
    f.tables.push_back({1, lines});
    std::string bytes;
    EncodeExchangeFile(f, bytes, nullptr);
    os::WriteFileSafe(root.File("FK_IMPORT/" + f.formCode + "Q01.TXT"), bytes);
  }
  // The tables are closed while the workspace is still installed, and the global pointers are
  // dropped before the members they point at are destroyed.
  ~Bench() {
    ws.CloseAll();
    table::SetWorkspaceForTests(nullptr);
    SetMemvarsForTests(nullptr);
    SetContextForTests(nullptr);
  }
};

void Import(benchmark::State& state, int grupa) {
  Bench b(grupa, static_cast<int>(state.range(0)));
  gui::ScopedUi scoped(b.ui);
  for (auto _ : state) {
    state.PauseTiming();
    // The import changes the form, so each pass starts from a fresh copy. The table is closed
    // first because the copy replaces the file it was open on; the paused timer leaves both out of
    // the result.
    b.ws.CloseAll();
    os::CopyFileSafe(b.pristine, b.form);
    table::OpenOptions o;
    o.alias = "OTHET";
    b.ws.Use(b.form, o);
    b.ui.clear();
    b.ui.confirmAnswers = {true};
    state.ResumeTiming();
    ZA_IZ_FK();
  }
  // Only the last pass is checked, as the log is cleared before each one. A first message without
  // " 1000 строк," turns the result into an error, so that a failed import is not taken for a fast
  // one.
  const auto said = b.ui.texts("message");
  if (said.size() < 2 || said[0].find(" " + std::to_string(state.range(0)) + " строк,") == std::string::npos)
    state.SkipWithError(said.empty() ? "nothing said" : said[0].c_str());
}

void BM_Import768Lines(benchmark::State& state) { Import(state, 768); }
// For the fixture, a grupa other than 768 selects the one-account layout.
void BM_Import769OneAccount(benchmark::State& state) { Import(state, 69); }
BENCHMARK(BM_Import768Lines)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import769OneAccount)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel::treasury::fkimport
