/*
 * Times the table engine on generated DBF tables: opening, whole-table scans at several depths of
 * decoding, number parsing, field lookup by name, a read over a thousand files and locked appends.
 * The tables are built once per process behind a function-local static, and the benchmarks that
 * need them ask for it before their timed loops, so generation stays out of the figures. The
 * 100,000-record scans reopen the same file on each pass, so they differ in the work done per
 * record and field; a plain block read of that file gives the floor to compare them with.
 */
#include <benchmark/benchmark.h>

#include "support/main/temp_folder.h"

#include <cstring>

#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"

namespace tamrel::table {
namespace {

// Field positions count from 1 in this order: N1 to N10 are 1 to 10, C1 to C5 are 11 to 15, and K
// is 20; benchmarks below rely on it. A record takes 1 + 150 + 100 + 16 + 2 + 5 = 274 bytes, the
// first being the deletion mark.
Structure TwentyFields() {
  Structure s;
  for (int i = 1; i <= 10; ++i) s.push_back({"N" + std::to_string(i), 'N', 15, 2});
  for (int i = 1; i <= 5; ++i) s.push_back({"C" + std::to_string(i), 'C', 20, 0});
  s.push_back({"D1", 'D', 8, 0});
  s.push_back({"D2", 'D', 8, 0});
  s.push_back({"L1", 'L', 1, 0});
  s.push_back({"L2", 'L', 1, 0});
  s.push_back({"K", 'N', 5, 0});
  return s;
}

Structure FormFields() {
  Structure s = {{"KODN", 'C', 6, 0}, {"NAME", 'C', 60, 0}};
  for (int i = 1; i <= 17; ++i) s.push_back({"N" + std::to_string(i), 'N', 17, 2});
  return s;
}

// Writes the records straight into a new file (fixture only; the engine's own append
// path is measured separately).
void Fill(const std::string& path, const Structure& s, long count) {
  // The table must be created first: its header is read back below to learn where the records
  // begin.
  CreateTable(path, s);
  std::string rec(1, ' ');
  for (const auto& f : s) {
    std::string v;
    if (f.type == 'N') {
      // Both texts are padded on the left to the field's width, so a whole number needs a width of
      // at least 2 and a number with decimals at least 7.
      v = f.decimals == 0 ? std::string(f.length - 2, ' ') + "42" : std::string(f.length - 7, ' ') + "1234.56";
    } else if (f.type == 'C') {
      v = std::string(f.length, 'x');
    } else if (f.type == 'D') {
      v = "20240131";
    } else {
      v = "T";
    }
    rec += v;
  }
  std::string body;
  for (long i = 0; i < count; ++i) body += rec;
  body += '\x1A';
  os::File file;
  file.Open(path, true);
  char h[32];
  file.ReadAt(0, h, 32);
  int headerSize = static_cast<unsigned char>(h[8]) | (static_cast<unsigned char>(h[9]) << 8);
  file.WriteAt(headerSize, body.data(), body.size());
  // The record count goes in at offset 4, low byte first: 100000 is 0x186A0 and is written as A0
  // 86 01 00. Until then the header still describes an empty table.
  unsigned char c[4] = {static_cast<unsigned char>(count & 0xFF), static_cast<unsigned char>((count >> 8) & 0xFF),
                        static_cast<unsigned char>((count >> 16) & 0xFF), static_cast<unsigned char>(count >> 24)};
  file.WriteAt(4, c, 4);
}

// Members are initialised in order of declaration, so root must stay ahead of the two paths built
// from it. The destructor removes the folder with its tables.
struct Data {
  std::string root = tamrel::testing::TempFolder("tamrel-bench");
  std::string big = os::JoinPath(root, "big.dbf");
  std::string small = os::JoinPath(root, "small.dbf");
  std::vector<std::string> forms;
  Data() {
    Fill(big, TwentyFields(), 100000);
    Fill(small, TwentyFields(), 10);
  }
  ~Data() { os::RemoveFolderTree(root); }
  void MakeForms() {
    // The forms take about 178 MB, so they are made on the first request only; later calls find
    // the list filled.
    if (!forms.empty()) return;
    std::string folder = os::JoinPath(root, "forms");
    os::MakeFolders(folder);
    for (int i = 0; i < 1000; ++i) {
      forms.push_back(os::JoinPath(folder, "F" + std::to_string(i) + ".DBF"));
      Fill(forms.back(), FormFields(), 500);
    }
  }
};

Data& TheData() {
  static Data d;
  return d;
}

void BM_OpenClose20Fields(benchmark::State& state) {
  Data& d = TheData();
  Workspace ws;
  for (auto _ : state) {
    WorkArea& w = ws.Use(d.small);
    benchmark::DoNotOptimize(w.RecNo());
    // Closing inside the loop frees the alias; a second Use of the same path would otherwise be
    // refused.
    ws.CloseAll();
  }
}
BENCHMARK(BM_OpenClose20Fields);

void BM_PlainRead100k(benchmark::State& state) {
  Data& d = TheData();
  std::vector<char> buf(64 * 1024);
  for (auto _ : state) {
    os::File f;
    f.Open(d.big, false);
    long long off = 0, n;
    while ((n = f.ReadAt(off, buf.data(), buf.size())) > 0) off += n;
    benchmark::DoNotOptimize(off);
  }
}
BENCHMARK(BM_PlainRead100k)->Unit(benchmark::kMillisecond);

// Every field of every record through the fast accessors (numbers parsed, text as bytes).
void BM_Scan100kAllFieldsRaw(benchmark::State& state) {
  Data& d = TheData();
  Workspace ws;
  for (auto _ : state) {
    WorkArea& w = ws.Use(d.big);
    double sum = 0;
    std::size_t bytes = 0;
    const Structure& s = w.structure();
    for (w.GoTop(); !w.Eof(); w.Skip(1)) {
      for (int i = 1; i <= w.FieldCount(); ++i) {
        if (s[i - 1].type == 'N')
          sum += w.GetNum(i);
        else
          bytes += w.Raw(i).size();
      }
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bytes);
    ws.CloseAll();
  }
}
BENCHMARK(BM_Scan100kAllFieldsRaw)->Unit(benchmark::kMillisecond);

// Every field of every record as its bytes in the file (no conversion).
void BM_Scan100kAllFieldsBytes(benchmark::State& state) {
  Data& d = TheData();
  Workspace ws;
  for (auto _ : state) {
    WorkArea& w = ws.Use(d.big);
    std::size_t sum = 0;
    const int n = w.FieldCount();
    // Adding the last byte of each field forces its memory to be read. back() needs a non-empty
    // view, which holds for fields at least 1 wide.
    for (w.GoTop(); !w.Eof(); w.Skip(1))
      for (int i = 1; i <= n; ++i) sum += static_cast<unsigned char>(w.Raw(i).back());
    benchmark::DoNotOptimize(sum);
    ws.CloseAll();
  }
}
BENCHMARK(BM_Scan100kAllFieldsBytes)->Unit(benchmark::kMillisecond);

// The N field parse alone.
void BM_ParseFieldNumber(benchmark::State& state) {
  const std::string_view texts[] = {"        1234.56", "       -98765.4", "              0", "   123456789.01"};
  double sum = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    sum += WorkArea::ParseFieldNumber(texts[i++ & 3]);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ParseFieldNumber);

// The scan path's reading of N(15,2) fields (GetNum): the point's place is known.
void BM_ParseNumberAt(benchmark::State& state) {
  const std::string_view texts[] = {"        1234.56", "      -98765.40", "           0.00", "   123456789.01"};
  double sum = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    // Only a pointer is passed, so each text must have the full 15 characters with its point third
    // from the end.
    sum += WorkArea::ParseNumberAt(texts[i++ & 3].data(), 15, 2);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ParseNumberAt);

// Navigation alone: every record visited, its deletion mark read.
void BM_Scan100kRecordsOnly(benchmark::State& state) {
  Data& d = TheData();
  Workspace ws;
  for (auto _ : state) {
    WorkArea& w = ws.Use(d.big);
    long n = 0;
    for (w.GoTop(); !w.Eof(); w.Skip(1)) n += w.Deleted() ? 0 : 1;
    benchmark::DoNotOptimize(n);
    ws.CloseAll();
  }
}
BENCHMARK(BM_Scan100kRecordsOnly)->Unit(benchmark::kMillisecond);

// Every field as a Value (texts decoded to UTF-8, dates parsed).
void BM_Scan100kAllFieldsValues(benchmark::State& state) {
  Data& d = TheData();
  Workspace ws;
  for (auto _ : state) {
    WorkArea& w = ws.Use(d.big);
    std::size_t n = 0;
    for (w.GoTop(); !w.Eof(); w.Skip(1))
      for (int i = 1; i <= w.FieldCount(); ++i) n += w.Get(i).IsNil() ? 0 : 1;
    benchmark::DoNotOptimize(n);
    ws.CloseAll();
  }
}
BENCHMARK(BM_Scan100kAllFieldsValues)->Unit(benchmark::kMillisecond);

// A field found by its name, as formulas and forms read fields (mixed case, with the alias).
void BM_FieldPosByName(benchmark::State& state) {
  Data& d = TheData();
  Workspace ws;
  WorkArea& w = ws.Use(d.small);
  // These resolve to positions 7, 13, 20 and 19. The alias comes from the file name small.dbf, so
  // renaming that file would make the second name miss.
  const std::string_view names[] = {"n7", "small->C3", "field->K", "l2"};
  std::size_t i = 0;
  long sum = 0;
  for (auto _ : state) {
    sum += w.FieldPos(names[i++ & 3]);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_FieldPosByName);

// The consolidation: 1,000 tables of 500 records, 17 numeric fields each.
void BM_Consolidation1000Tables(benchmark::State& state) {
  Data& d = TheData();
  d.MakeForms();
  Workspace ws;
  for (auto _ : state) {
    double sum = 0;
    for (const auto& path : d.forms) {
      WorkArea& w = ws.Use(path);
      int pos[17];
      // Names are resolved once per table and the scan then uses positions: 17 lookups against
      // 8,500 number reads per file.
      for (int i = 0; i < 17; ++i) pos[i] = w.FieldPos("N" + std::to_string(i + 1));
      for (w.GoTop(); !w.Eof(); w.Skip(1))
        for (int i = 0; i < 17; ++i) sum += w.GetNum(pos[i]);
      ws.CloseAll();
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_Consolidation1000Tables)->Unit(benchmark::kMillisecond);

// 10,000 appends in shared mode, each record locked, three fields written.
void BM_Append10kWithLocks(benchmark::State& state) {
  Data& d = TheData();
  std::string path = os::JoinPath(d.root, "append.dbf");
  for (auto _ : state) {
    state.PauseTiming();
    // Each pass starts from an empty table. The workspace is local to the pass, so it no longer
    // has the file open when the next pass creates it anew.
    CreateTable(path, TwentyFields());
    Workspace ws;
    WorkArea& w = ws.Use(path);
    state.ResumeTiming();
    for (int i = 0; i < 10000; ++i) {
      if (!w.AppendBlank()) state.SkipWithError("append refused");
      w.Put(1, Value(i * 1.25));
      w.Put(11, Value("строка"));
      w.Put(20, Value(i % 1000));
      // AppendBlank leaves the new record locked, so the lock is given back here by number.
      w.Unlock(w.RecNo());
    }
    w.Commit();
  }
}
BENCHMARK(BM_Append10kWithLocks)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel::table
