// Filling and saving a 400-line form: the template made once, then per iteration a workbook
// opened from it, the layout run over 400 report lines, and the result saved.
#include <benchmark/benchmark.h>

#include "support/main/temp_folder.h"

#include "platform/os/paths.h"
#include "platform/workbook/myoffice.h"
#include "platform/workbook/mysheet.h"
#include "platform/workbook/workbook.h"
#include "sheetout/layout.h"

namespace tamrel::sheetout {
namespace {

void FillAndSave(benchmark::State& state, int group, int marked, bool paper = false) {
  const std::string folder = tamrel::testing::TempFolder("tamrel-sheetout-bench");
  auto book = workbook::Workbook::CreateNew("Лист1");
  int money = book.AddStyle({.numberFormat = "#,##0.00", .border = true});
  for (int r = 0; r < marked; ++r) {
    book.sheet(0).Set(22 + r, 1, workbook::CellValue::Str("Показатель " + std::to_string(r + 1)));
    book.sheet(0).Set(22 + r, 4, workbook::CellValue::Str("#1"));
    for (int c = 5; c <= 10; ++c) book.sheet(0).SetStyle(22 + r, c, money);
  }
  if (paper) {  // laid out for A4 as the demo templates are: rows refitted, pages broken
    const int wrap = book.AddStyle({.fontSize = 8, .border = true, .wrap = true});
    for (int r = 0; r < marked; ++r) book.sheet(0).SetStyle(22 + r, 1, wrap);
    book.sheet(0).SetColumnWidth(1, 50);
    book.sheet(0).SetPageSetup({.landscape = true, .fitToPage = true, .fitToWidth = 1, .fitToHeight = 0});
    book.sheet(0).SetPrintArea({1, 1, 22 + marked + 5, 10});
    book.sheet(0).SetPrintTitleRows(20, 21);
    book.sheet(0).Set(22 + marked + 2, 1, workbook::CellValue::Str("Руководитель"));
    book.sheet(0).DefineName("Подписи", {22 + marked + 1, 1, 22 + marked + 5, 10});
  }
  const std::string tpl = folder + "/T.xlsx";
  book.Save(tpl);
  std::vector<ReportRow> rows(400);
  for (int i = 0; i < 400; ++i)
    for (int k = 1; k <= 17; ++k) rows[i].an[k] = DenFormat(1234567.89 * (i + 1) + k);
  OutputContext c;
  c.GODD = 2026;
  c.nKvart = 3;
  c.grupa = group;
  c.NAORG = "МБОУ СОШ № 1";
  Derive(c);
  MyOffice office;
  office.Create(1);
  for (auto _ : state) {
    auto copy = rows;
    office.Add(tpl);
    FillSheet(*office.activeSheet, copy, c);
    if (paper) LayPages(*office.activeSheet->oSheet(), c);
    office.ActiveWorkbook()->Save(folder + "/out.xlsx");
  }
  os::RemoveFolderTree(folder);
}

// Every line on a marked row of the template (group 300's layout reaches row 200 only, so
// the 0503769 block of 335 rows and the repeated model row carry the rest).
void BM_Fill400LinesMarked(benchmark::State& state) { FillAndSave(state, 69, 400); }
// The template marks 183 rows; the other 217 lines repeat its last marked row.
void BM_Fill400LinesRepeated(benchmark::State& state) { FillAndSave(state, 737, 183); }
// The same, on a template laid out for paper: the rows refitted and the pages broken too.
void BM_Fill400LinesRepeatedOnPaper(benchmark::State& state) { FillAndSave(state, 737, 183, true); }
BENCHMARK(BM_Fill400LinesMarked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill400LinesRepeatedOnPaper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill400LinesRepeated)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel::sheetout
