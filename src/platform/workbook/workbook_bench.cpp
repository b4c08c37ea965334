// Filling a 400-row template with 10 columns through MySheet, as the report output does
// (one copied template row per report row), and saving it.
#include <benchmark/benchmark.h>

#include "support/main/temp_folder.h"
#include <zip.h>

#include <fstream>

#include "platform/os/paths.h"
#include "platform/workbook/myoffice.h"
#include "platform/workbook/mysheet.h"
#include "platform/workbook/package_parts_testing.h"
#include "platform/workbook/xls_book_testing.h"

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
  std::string dir = tamrel::testing::TempFolder("wbbench");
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
  std::string dir = tamrel::testing::TempFolder("wbbench");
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

// The import's bounded open of two hostile books: a sheet of 1,000,000 rows, and a small
// sheet beside an unused 250 MB part (stored). Counters: the bytes unpacked and the peak
// memory the refusal (or the open) added (VmHWM, reset before each run).
long long StatusKb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size()));
  return 0;
}
void ResetHighWater() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string HostileBook(const std::string& dir, bool millionRows) {
  auto book = workbook::Workbook::CreateNew("Лист1");
  std::string bytes = book.SaveToBytes();
  auto parts = workbook::PackageParts(bytes);
  if (millionRows) {
    std::string rows;
    for (int r = 1; r <= 1000000; ++r)
      rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) +
              "</v></c></row>";
    for (auto& [name, data] : parts)
      if (name == "xl/worksheets/sheet1.xml") data.replace(data.find("<sheetData/>"), 12, "<sheetData>" + rows + "</sheetData>");
  } else {
    parts.emplace_back("xl/media/unused.bin", std::string(250u << 20, 'x'));
  }
  const std::string path = os::JoinPath(dir, millionRows ? "rows.xlsx" : "part.xlsx");
  zip_t* zw = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
  for (auto& [name, data] : parts) {
    const zip_int64_t idx = zip_file_add(zw, name.c_str(), zip_source_buffer(zw, data.data(), data.size(), 0), 0);
    if (name == "xl/media/unused.bin") zip_set_file_compression(zw, idx, ZIP_CM_STORE, 0);
  }
  zip_close(zw);
  return path;
}

void BoundedOpen(benchmark::State& state, bool millionRows) {
  std::string dir = tamrel::testing::TempFolder("wbbench");
  const std::string path = HostileBook(dir, millionRows);
  long long added = 0, unpacked = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetHighWater();
    const long long base = StatusKb("VmRSS:");
    state.ResumeTiming();
    workbook::ReadCount count;
    try {
      workbook::Workbook::OpenFirstSheet(path, workbook::SheetBounds(), &count);
    } catch (const workbook::WorkbookError&) {
      // The refusal is what is measured.
    }
    added = std::max(added, StatusKb("VmHWM:") - base);
    unpacked = count.unpackedBytes;
  }
  state.counters["unpacked_bytes"] = static_cast<double>(unpacked);
  state.counters["peak_added_kb"] = static_cast<double>(added);
  os::RemoveFolderTree(dir);
}
void BM_BoundedOpenRefusesMillionRows(benchmark::State& state) { BoundedOpen(state, true); }
void BM_BoundedOpenRefusesUnused250MbPart(benchmark::State& state) { BoundedOpen(state, false); }
BENCHMARK(BM_BoundedOpenRefusesMillionRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundedOpenRefusesUnused250MbPart)->Unit(benchmark::kMillisecond);

// The import's bounded open of a legacy xls of a few kilobytes whose sheets each declare a whole
// legacy sheet (65,536 × 256 cells): refused from the declared sizes before the reader makes
// room for them. Argument: the number of sheets. Counter: the peak memory the refusal added.
void BM_BoundedOpenRefusesXlsDeclaringHugeSheets(benchmark::State& state) {
  std::string dir = tamrel::testing::TempFolder("wbbench");
  const std::string path = os::JoinPath(dir, "huge.xls");
  std::ofstream(path, std::ios::binary)
      << workbook::XlsDeclaringSheets(std::vector<std::pair<unsigned, unsigned>>(state.range(0), {65536, 256}));
  long long added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetHighWater();
    const long long base = StatusKb("VmRSS:");
    state.ResumeTiming();
    try {
      workbook::Workbook::OpenFirstSheet(path, workbook::SheetBounds());
      state.SkipWithError("opened");
    } catch (const workbook::WorkbookError&) {
      // The refusal is what is measured.
    }
    added = std::max(added, StatusKb("VmHWM:") - base);
  }
  state.counters["peak_added_kb"] = static_cast<double>(added);
  os::RemoveFolderTree(dir);
}
BENCHMARK(BM_BoundedOpenRefusesXlsDeclaringHugeSheets)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
