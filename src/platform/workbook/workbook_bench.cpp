// Filling a 400-row template with 10 columns through MySheet, as the report output does
// (one copied template row per report row), and saving it.
#include <benchmark/benchmark.h>

#include "platform/os/paths.h"
#include "platform/workbook/myoffice.h"
#include "platform/workbook/mysheet.h"

namespace tamrel {
namespace {

std::string MakeTemplate(const std::string& dir) {
  auto book = workbook::Workbook::CreateNew("Лист1");
  int money = book.AddStyle({.numberFormat = "#,##0.00", .border = true});
  auto& s = book.sheet(0);
  s.Set(1, 1, workbook::CellValue::Str("Отчет"));
  s.AddMerge({1, 1, 1, 10});
  for (int c = 1; c <= 10; ++c) {
    s.Set(2, c, workbook::CellValue::Str("Графа " + std::to_string(c)));
    s.SetStyle(3, c, money);
  }
  s.Set(3, 1, workbook::CellValue::Str("#1"));
  s.SetRowHeight(3, 22.5);
  s.Set(4, 1, workbook::CellValue::Str("Итого"));
  std::string path = os::JoinPath(dir, "template.xlsx");
  book.Save(path);
  return path;
}

void BM_Fill400RowsAndSave(benchmark::State& state) {
  std::string dir = os::MakeTempFolder("wbbench");
  std::string tpl = MakeTemplate(dir);
  std::string out = os::JoinPath(dir, "out.xlsx");
  for (auto _ : state) {
    MyOffice office;
    office.Create(1);
    office.Add(tpl);
    MySheet* sheet = office.activeSheet.get();
    for (int r = 0; r < 400; ++r) {
      if (r < 399) sheet->Insert(3 + r);
      for (int c = 1; c <= 10; ++c) {
        if (c == 1) sheet->Cells(3 + r, c)->Value(Value("строка " + std::to_string(r + 1)));
        else sheet->Cells(3 + r, c)->Value(Value(r * 1000.0 + c + 0.25));
      }
    }
    office.ActiveWorkbook()->Save(out);
  }
  os::RemoveFolderTree(dir);
}
BENCHMARK(BM_Fill400RowsAndSave)->Unit(benchmark::kMillisecond);

void BM_Open400RowsAndReadTexts(benchmark::State& state) {
  std::string dir = os::MakeTempFolder("wbbench");
  auto book = workbook::Workbook::CreateNew();
  int money = book.AddStyle({.numberFormat = "#,##0.00"});
  for (int r = 1; r <= 400; ++r)
    for (int c = 1; c <= 10; ++c) {
      book.sheet(0).Set(r, c, workbook::CellValue::Num(r * 1000.0 + c));
      book.sheet(0).SetStyle(r, c, money);
    }
  std::string path = os::JoinPath(dir, "data.xlsx");
  book.Save(path);
  for (auto _ : state) {
    MyOffice office;
    office.Create(1);
    office.Add(path);
    std::size_t n = 0;
    for (int r = 1; r <= 400; ++r)
      for (int c = 1; c <= 10; ++c) n += office.activeSheet->Cells(r, c)->Text().str().size();
    benchmark::DoNotOptimize(n);
    office.Quit();
  }
  os::RemoveFolderTree(dir);
}
BENCHMARK(BM_Open400RowsAndReadTexts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
