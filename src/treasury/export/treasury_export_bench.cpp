// The treasury export's speed: the writer over 100,000 rows, and a whole 0503737 export of
// 440 lines (the save dialog answered at once).
#include <benchmark/benchmark.h>

#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "treasury/export/driver.h"
#include "treasury/format/exchange_file.h"
#include "treasury/export/treasury_fixture.h"
#include "treasury/export/writer.h"
#include "ui/test_app.h"

namespace tamrel::treasury {
namespace {

void BM_Write100000Rows(benchmark::State& state) {
  testfix::Root r;
  std::vector<std::string> rows;
  rows.reserve(100000);
  for (int i = 0; i < 100000; ++i) {
    std::string row = std::string(kTags[i % 4]) + std::to_string(100 + i % 900) + "|244|";
    for (int k = 1; k <= 7; ++k) row += AmountText(1234567.89 * k + i) + "|";
    rows.push_back(std::move(row));
  }
  const std::string path = r.root.File("out/337zQ01.TXT");
  std::string error;
  for (auto _ : state) {
    if (!WRIT_ELBU(rows, 1, path, "337zQ01", &error)) state.SkipWithError(error.c_str());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Write100000Rows)->Unit(benchmark::kMillisecond);

void BM_Export0503737Of440Lines(benchmark::State& state) {
  uitest::EnsureApp();
  testfix::Root r;
  std::vector<testing::Row> lines;
  const int codes[] = {10, 30, 40, 50, 223, 211, 450, 521, 591, 710, 911, 912, 915, 951};
  for (int i = 0; i < 440; ++i) {
    const int kodn = codes[i % 14] + (i % 14 == 4 ? i % 20 : 0);
    lines.push_back(testfix::Line737(kodn, std::to_string(kodn), {1000.5 * i, 900.25 * i, 10, 0, 5.5 * i}));
  }
  testing::MakeDbf(r.Institution("F737263.DBF"), testfix::Structure737(), lines);
  gui::ScriptedUi ui;
  gui::ScopedUi scoped(ui);
  const std::string path = r.root.File("out/337zQ01.TXT");
  for (auto _ : state) {
    ui.fileAnswers = {path};
    ui.log.clear();
    CreatELBU(1);
  }
  if (ui.texts("message").empty() || ui.texts("message")[0].find("Отчет сформирован") == std::string::npos)
    state.SkipWithError("no file");
}
BENCHMARK(BM_Export0503737Of440Lines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel::treasury

namespace tamrel::treasury {
namespace {
// The writer alone over 440 rows: what the file's temporary copy, sync and rename cost.
void BM_Write440Rows(benchmark::State& state) {
  testfix::Root r;
  std::vector<std::string> rows(440, "01TB010|***|250.00|120.50|0|0|0|0|0|");
  const std::string path = r.root.File("out/337zQ01.TXT");
  std::string error;
  for (auto _ : state) WRIT_ELBU(rows, 1, path, "337zQ01", &error);
}
BENCHMARK(BM_Write440Rows)->Unit(benchmark::kMillisecond);
}  // namespace
}  // namespace tamrel::treasury

// A consolidated 0503769 (4), creditor part, of 20,000 detail lines (code 924, period 3 of the
// demo year): the scaled demo root (make_demo --institutions 40) gives the institutions' forms;
// the consolidated folder of kind 1 takes the totals of institution 1 and the detail lines of
// every institution, each copy under a target article of its own (so that a consolidation would
// keep them apart), until there are 20,000. The save dialog is answered at once.
#include "platform/os/process.h"
#include "platform/table/table.h"
#include "platform/xbase/testing.h"
#include "support/dbf_fixture.h"
#include "platform/os/hang_guard.h"
#include "forms/line769.h"

namespace tamrel::treasury {
namespace {

void BM_ExportConsolidated0503769Of20000Lines(benchmark::State& state) {
  uitest::EnsureApp();
  testing::TempRoot base("tamrel-fk769");
  const std::string root = base.File("root");
  const os::ProcessResult made =
      os::RunProgram(TAMREL_MAKE_DEMO, {"--institutions", "40", TAMREL_DEMO_SOURCES, root}, base.path(), os::HangGuardMs());
  if (!made.started || made.exitCode != 0) {
    state.SkipWithError(("make_demo failed: " + made.error).c_str());
    return;
  }
  const std::string first = root + "/DBF/D1/F39G263.DBF";
  const table::Structure structure = table::ReadStructure(first);
  int namePos = 0, kodpokazPos = 0;
  for (std::size_t i = 0; i < structure.size(); ++i) {
    if (structure[i].name == "NAME") namePos = static_cast<int>(i);
    if (structure[i].name == "KODPOKAZ") kodpokazPos = static_cast<int>(i);
  }
  std::vector<testing::Row> lines, details;
  for (const testing::Row& row : testing::ReadDbf(first))
    if (!forms::IsDetail769(row[static_cast<std::size_t>(kodpokazPos)].num())) lines.push_back(row);
  for (int kod = 1; kod <= 40; ++kod)
    for (const testing::Row& row : testing::ReadDbf(root + "/DBF/D" + std::to_string(kod) + "/F39G263.DBF"))
      if (forms::IsDetail769(row[static_cast<std::size_t>(kodpokazPos)].num())) details.push_back(row);
  if (details.empty()) {
    state.SkipWithError("no detail lines");
    return;
  }
  for (int copy = 0; static_cast<int>(lines.size()) < 20000 + 20; ++copy)
    for (const testing::Row& row : details) {
      testing::Row line = row;
      // "ГГГ РРРРЦЦЦЦЦЦЦЦЦЦ ВВВ …": the target article stands at characters 9 to 18.
      std::string name = line[static_cast<std::size_t>(namePos)].str();
      char target[16];
      std::snprintf(target, sizeof target, "%010d", copy);
      if (name.size() >= 18) name.replace(8, 10, target);
      line[static_cast<std::size_t>(namePos)] = Value(name);
      lines.push_back(std::move(line));
    }
  os::MakeFolders(root + "/DBF/S31/");
  testing::MakeDbf(root + "/DBF/S31/F39G263.DBF", structure, lines);

  WorkContext ctx;
  ctx.GODD = 2026, ctx.nKvart = 3, ctx.MEDIKI = 1, ctx.CHE = 3, ctx.NUFA = 1, ctx.KO_NUFA = 1;
  ctx.MARV = os::WithSeparator(root);
  ctx.Imma = "СВОДНЫЙ ОТЧЕТ: Все учреждения";
  SetContextForTests(&ctx);
  gui::ScriptedUi ui;
  gui::ScopedUi scoped(ui);
  const std::string path = base.File("out/369zQ01.TXT");
  for (auto _ : state) {
    ui.fileAnswers = {path};
    ui.log.clear();
    CreatELBU(924);
  }
  const auto said = ui.texts("message");
  if (said.empty() || said[0].find("Отчет сформирован") == std::string::npos)
    state.SkipWithError(said.empty() ? "no message" : said[0].c_str());
  state.counters["lines"] = static_cast<double>(lines.size());
  SetContextForTests(nullptr);
}
BENCHMARK(BM_ExportConsolidated0503769Of20000Lines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel::treasury
