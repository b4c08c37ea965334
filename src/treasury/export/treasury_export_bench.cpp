// The treasury export's speed: the writer over 100,000 rows, and a whole 0503737 export of
// 440 lines (the save dialog answered at once).
#include <benchmark/benchmark.h>

#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "treasury/export/driver.h"
#include "treasury/export/exchange_file.h"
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
