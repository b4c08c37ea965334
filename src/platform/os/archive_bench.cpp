// Packing and unpacking a report archive of 40 forms of about 125 KB each (5 MB of tables).
#include <benchmark/benchmark.h>

#include "support/main/temp_folder.h"

#include <filesystem>
#include <random>

#include "platform/os/archive.h"
#include "platform/os/paths.h"
#include "platform/os/testing.h"

namespace tamrel::os {
namespace {

// A folder "A1012343" of 40 DBF-like tables: fixed-width records of a line code, a blank-padded
// name and ten right-aligned amounts, as the form tables are.
struct Fixture {
  Fixture() {
    root = tamrel::testing::TempFolder("archive-bench");
    folder = JoinPath(root, "A1012343");
    MakeFolders(folder);
    std::mt19937 gen(42);
    for (int form = 0; form < 40; ++form) {
      std::string table(32 + 32 * 12 + 1, '\0');
      for (int record = 0; record < 300; ++record) {
        std::string line = " " + std::to_string(100 + record * 10);
        line.resize(11, ' ');
        std::string name = "Строка отчета номер " + std::to_string(record);
        name.resize(200, ' ');
        line += name;
        for (int field = 0; field < 10; ++field) {
          std::string amount = gen() % 3 ? std::to_string(gen() % 100000000) + "." + std::to_string(10 + gen() % 90) : "0.00";
          line += std::string(19 - amount.size(), ' ') + amount;
        }
        table += line;
      }
      table += '\x1a';
      WriteFileSafe(JoinPath(folder, "F05037" + std::to_string(10 + form) + "_263.dbf"), table);
    }
    archive = JoinPath(root, "A1012343.zip");
    PackFolder(folder, archive);
  }
  ~Fixture() { RemoveFolderTree(root); }
  std::string root, folder, archive;
};

Fixture& Forms() {
  static Fixture f;
  return f;
}

void BM_Unpack40Forms(benchmark::State& state) {
  Fixture& f = Forms();
  ArchiveLimits limits;
  limits.topFolder = "A1012343";
  for (auto _ : state) {
    ArchiveResult r = UnpackArchive(f.archive, limits, f.root);
    if (!r.ok) state.SkipWithError(r.error.c_str());
    RemoveFolderTree(r.folder);
  }
  state.counters["zip_bytes"] = static_cast<double>(FileSize(f.archive).value_or(0));
}
BENCHMARK(BM_Unpack40Forms)->Unit(benchmark::kMillisecond);

// A zip of four 500 MB zero files named as forms (about 2 MB packed, made once from sparse
// files), refused by a report archive's bounds (16 MB a table) before anything is written.
void BM_RefuseBomb4x500MB(benchmark::State& state) {
  static const std::string bomb = [] {
    const std::string root = JoinPath(Forms().root, "bomb");
    const std::string folder = JoinPath(root, "A1012343");
    MakeFolders(folder);
    for (const char* name : {"F1263.DBF", "F2263.DBF", "F3263.DBF", "F4263.DBF"}) {
      WriteFileSafe(JoinPath(folder, name), "");
      std::filesystem::resize_file(JoinPath(folder, name), 500LL << 20);
    }
    const std::string zip = JoinPath(root, "A1012343.zip");
    PackFolder(folder, zip);
    RemoveFolderTree(folder);
    return zip;
  }();
  ArchiveLimits limits;
  limits.topFolder = "A1012343";
  limits.maxEntryBytes = 16LL << 20;
  limits.maxEntries = 41;
  const long long before = UnpackedBytes();
  for (auto _ : state) {
    ArchiveResult r = UnpackArchive(bomb, limits, Forms().root);
    if (r.ok) state.SkipWithError("the bomb was unpacked");
  }
  state.counters["zip_bytes"] = static_cast<double>(FileSize(bomb).value_or(0));
  state.counters["written"] = static_cast<double>(UnpackedBytes() - before);
}
BENCHMARK(BM_RefuseBomb4x500MB)->Unit(benchmark::kMillisecond);

void BM_Pack40Forms(benchmark::State& state) {
  Fixture& f = Forms();
  std::string out = JoinPath(f.root, "packed.zip");
  for (auto _ : state)
    if (!PackFolder(f.folder, out)) state.SkipWithError("pack failed");
}
BENCHMARK(BM_Pack40Forms)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel::os
