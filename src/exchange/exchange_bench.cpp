// The media exchange of 33 forms of 400 lines (two media take turns, so every run rewrites
// every line of every form under its locks), and the reception log over 500 institutions
// whose folders hold 40 forms each (the log brought in line and filled), and the reception of
// 500 institutions' report archives of 40 forms (transfers aside: the archives are in the
// import folder already).
#include <cstdlib>
#include <benchmark/benchmark.h>

#include "support/main/temp_folder.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/school.h"
#include "exchange/exchange.h"
#include "exchange/network.h"
#include "platform/os/archive.h"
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

constexpr int kLines = 400;
constexpr int kArchiveLines = 40;  // the size of a demo form (about 21 KB)

// One record takes 5 + 10 + 150 + 250 + 8 * 15 = 535 bytes and the deletion mark, 536 in all. A
// form of 400 lines is thus about 214 KB.
table::Structure FormStructure() {
  table::Structure s = {{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 150, 0}, {"FORMULA", 'C', 250, 0}};
  for (int k = 1; k <= 8; ++k) s.push_back({"N" + std::to_string(k), 'N', 15, 2});
  return s;
}

void MakeForm(const std::string& path, double base, int lines = kLines) {
  std::vector<testing::Row> rows;
  for (int i = 1; i <= lines; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "%03d", i);
    testing::Row r = {Value(static_cast<double>(i)), Value(std::string(code)), Value("Строка " + std::to_string(i)),
                      Value("")};
    for (int k = 1; k <= 8; ++k) r.push_back(Value(base + i * 10.0 + k));
    rows.push_back(std::move(r));
  }
  testing::MakeDbf(path, FormStructure(), rows);
}

// Stands in for the test fixture: the context, memory variables, work areas and UI are installed
// as the program's current ones for the life of the object. scoped refers to ui, so it has to be
// declared after it.
struct Scope {
  WorkContext ctx;
  MemVars vars;
  table::Workspace ws;
  gui::ScriptedUi ui;
  gui::ScopedUi scoped{ui};
  std::string root;
  Scope() {
    SetContextForTests(&ctx);
    // A name not found among the memory variables is looked up in the context, so the fields set
    // below can be read as variables too.
    vars.SetFallback(LookupContextField);
    SetMemvarsForTests(&vars);
    table::SetWorkspaceForTests(&ws);
    ui.showDialogs = false;
    root = tamrel::testing::TempFolder("tamrel-bench") + "/";
    ctx.MARV = root;
    ctx.MARREG = root;
    ctx.GODD = 2026;
    ctx.nKvart = 3;
    ctx.nam_peri = "9 месяцев 2026 г.";
    ctx.IMOTH = "OTHE263.DBF";
    ctx.Imma = "МБОУ СОШ № 1";
    ctx.kodorg = 1;
    ctx.CHE = 1;
    ctx.MARDB = root + "DBF/D1/";
    ctx.P_PRM_USER = 1;
  }
  // Tables are closed before their folder is removed, and the global pointers are cleared before
  // the members they point to are destroyed.
  ~Scope() {
    ws.CloseAll();
    table::SetWorkspaceForTests(nullptr);
    SetMemvarsForTests(nullptr);
    SetContextForTests(nullptr);
    os::RemoveFolderTree(root);
  }
  // GRUPPA is 1 in every row, unlike the 724 of the fixture's whole-file form. The catalogue names
  // F1.DBF, while the period's copy of that form is F1263.DBF.
  void Catalogue(int forms) {
    std::vector<testing::Row> rows;
    for (int i = 1; i <= forms; ++i)
      rows.push_back({Value(i), Value("Форма " + std::to_string(i)), Value("F" + std::to_string(i) + ".DBF"), Value(1)});
    testing::MakeDbf(root + "WED/OTHE263.DBF",
                     {{"KOD", 'N', 3, 0}, {"NAME", 'C', 100, 0}, {"FAIL", 'C', 12, 0}, {"GRUPPA", 'N', 4, 0}}, rows);
  }
};

// Blank, institution's form and both media hold the same line codes and differ only in their
// figures: base 0 at the start, then 1000 from the first medium and 2000 from the second.
void BM_Priem33Forms400Lines(benchmark::State& state) {
  Scope s;
  os::MakeFolders(s.root + "WED/20263");
  os::MakeFolders(s.ctx.MARDB);
  os::MakeFolders(s.root + "WED");
  s.Catalogue(33);
  const std::string media[2] = {s.root + "M1/", s.root + "M2/"};
  for (const std::string& m : media) os::MakeFolders(m);
  for (int i = 1; i <= 33; ++i) {
    const std::string name = "F" + std::to_string(i);
    MakeForm(s.root + "WED/20263/" + name + ".DBF", 0);
    MakeForm(s.ctx.MARDB + name + "263.DBF", 0);
    MakeForm(media[0] + name + "263.DBF", 1000);
    MakeForm(media[1] + name + "263.DBF", 2000);
  }
  int turn = 0;
  for (auto _ : state) {
    s.ui.folderAnswers.push_back(media[turn]);
    // Flips between 0 and 1. Were one medium used twice running, the second run would find its
    // figures already in place and have nothing to change.
    turn ^= 1;
    exchange::PRIEM(1);
  }
  if (s.ui.texts("message").back().rfind("Копирование окончено.\r\rЗаписано отчетов - 33\r", 0) != 0)
    state.SkipWithError("not written");
}
BENCHMARK(BM_Priem33Forms400Lines)->Unit(benchmark::kMillisecond);

// The smoke run (TAMREL_BENCH_SMOKE) takes a tenth of the institutions: it checks the code runs.
const bool kSmoke = std::getenv("TAMREL_BENCH_SMOKE") != nullptr;
// The variable's presence counts, even with an empty value. kSmoke has to stay defined above this
// line and the registrations below, which read it while the program's globals are being
// initialised.
const int kLogInstitutions = kSmoke ? 50 : 500;

void BM_ReceptionLog500Institutions(benchmark::State& state) {
  Scope s;
  os::MakeFolders(s.root + "WED");
  s.Catalogue(40);
  std::vector<testing::Row> schools;
  const table::Structure structure = SchoolStructure();
  for (int k = 1; k <= kLogInstitutions; ++k) {
    testing::Row r(structure.size());
    r[0] = Value(k);
    r[1] = Value("Учреждение " + std::to_string(k));
    r[2] = Value(std::to_string(9901000000 + k));
    r[11] = Value(std::string("01/10/2026 14:35"));
    r[12] = Value("u" + std::to_string(k) + "@x.ru");
    schools.push_back(std::move(r));
    const std::string folder = s.root + "DBF/D" + std::to_string(k) + "/";
    os::MakeFolders(folder);
    // One byte is enough, as these forms are counted and not read as tables.
    for (int f = 1; f <= 40; ++f) os::WriteFileSafe(folder + "F" + std::to_string(f) + "263.DBF", "x");
  }
  testing::MakeDbf(s.root + "SCHOOL26.dbf", structure, schools);
  const std::string log = s.root + "ARH263.dbf";
  // Made once, outside the timing: the first pass starts from the new log, and later passes work
  // on the same file.
  exchange::CreateArhLogFile(log);
  for (auto _ : state) {
    std::vector<exchange::LogRow> rows = exchange::GetArhLogDB(log);
    exchange::FillMassArhLog(rows);
    // The size is tested first, so back() is not reached on an empty log. The total of 40 is the
    // count of forms, above the 20 file names a row has room for.
    if (rows.size() != static_cast<std::size_t>(kLogInstitutions) || rows.back().total != 40)
      state.SkipWithError("wrong log");
  }
}
BENCHMARK(BM_ReceptionLog500Institutions)->Unit(benchmark::kMillisecond);

// Times only the reception itself. The folders, tables and archives are built beforehand, and the
// check and reset after each pass run with the clock stopped.
void BM_ReArh500Archives40Forms(benchmark::State& state) {
  Scope s;
  const int kInstitutions = static_cast<int>(state.range(0)), kForms = 40;
  os::MakeFolders(s.root + "WED/20263");
  s.Catalogue(kForms);
  const std::string program = s.root + "program/";
  os::MakeFolders(program);
  os::SetProgramFolder(program);
  os::WriteFileSafe(program + "Morvit", "");  // present, never run: nothing to download
  testing::MakeDbf(s.root + "PARAMB.dbf",
                   {{"ID", 'N', 6, 0}, {"PARAMR", 'C', 20, 0}, {"VAL_L", 'L', 1, 0}, {"VAL_C", 'C', 250, 0}},
                   {{Value(3), Value("PRM_IMPORT"), Value(false), Value("IMPORT/")}});
  MakeForm(s.root + "form.dbf", 0, kArchiveLines);
  // Base 500 against the installed form's 0, so a loaded form can be told from the one it
  // replaces. Both tables are built once and then copied: 500 institutions with 40 forms take
  // 20,000 copies of each.
  MakeForm(s.root + "received.dbf", 500, kArchiveLines);
  for (int f = 1; f <= kForms; ++f)
    std::filesystem::copy_file(s.root + "form.dbf", s.root + "WED/20263/F" + std::to_string(f) + ".DBF");
  const table::Structure structure = SchoolStructure();
  std::vector<testing::Row> schools;
  std::vector<std::string> names;
  const std::string import = s.root + "IMPORT/", pack = s.root + "pack/";
  os::MakeFolders(import);
  for (int k = 1; k <= kInstitutions; ++k) {
    testing::Row r(structure.size());
    r[0] = Value(k);
    r[1] = Value("Учреждение " + std::to_string(k));
    const std::string inn = std::to_string(9901000000LL + k);
    r[2] = Value(inn);
    schools.push_back(std::move(r));
    // The archive is named by the INN without its first three digits: 9901000001 gives
    // A1000001.zip.
    const std::string name = "A" + inn.substr(3);
    const std::string folder = s.root + "DBF/D" + std::to_string(k) + "/", packed = pack + name + "/";
    os::MakeFolders(folder);
    os::MakeFolders(packed);
    for (int f = 1; f <= kForms; ++f) {
      const std::string file = "F" + std::to_string(f) + "263.DBF";
      std::filesystem::copy_file(s.root + "form.dbf", folder + file);
      std::filesystem::copy_file(s.root + "received.dbf", packed + file);
    }
    os::PackFolder(packed, import + name + ".zip");
    // The unpacked copy goes as soon as it is zipped, so only one institution's set lies on the
    // disk at a time.
    os::RemoveFolderTree(packed);
    names.push_back(name + ".zip");
  }
  testing::MakeDbf(s.root + "SCHOOL26.dbf", structure, schools);
  for (auto _ : state) {
    exchange::ReArh();
    state.PauseTiming();
    // The closing message must name the full number of institutions. The last form of the last
    // institution is then compared byte for byte with the received table.
    if (s.ui.texts("message").back() !=
            "Загрузка завершена.\rЗагружено " + std::to_string(kInstitutions) + " подразделений." ||
        os::ReadFile(s.root + "DBF/D" + std::to_string(kInstitutions) + "/F40263.DBF") != os::ReadFile(s.root + "received.dbf")) {
      state.SkipWithError(("not loaded: " + s.ui.texts("message").front()).c_str());
      // Leaves before the renames below, which count on the archives having been moved to DONE.
      break;
    }
    // Emptied so that the next pass is judged by its own messages.
    s.ui.clear();
    // A loaded archive ends up in DONE under the import folder. Without moving it back, the next
    // pass would have nothing to load.
    for (const std::string& n : names) os::RenameFile(import + "DONE/" + n, import + n);
    state.ResumeTiming();
  }
}
// The number of passes is fixed, one in a smoke run and two otherwise, instead of being chosen by
// the library from the time taken. Arg is what range(0) returns above.
BENCHMARK(BM_ReArh500Archives40Forms)->Arg(kSmoke ? 50 : 500)->Unit(benchmark::kMillisecond)->Iterations(kSmoke ? 1 : 2);

}  // namespace
}  // namespace tamrel
