// Form 0503769 in seeded states, exported and read back in process: for every kind with an
// import, institutions 1-7 and the consolidated report, nine months and year, the demo's form with
// random figures on both sides of every pair of codes the export writes under one (73x/83x,
// 56x/66x; either side, both, zero, the widest), lines added as the form editor adds them
// (DOBAVIT3: the cursor's line repeated below it), the rows of a pair swapped and emptied, a КОСГУ
// typed into a name. Each state is exported by the treasury export's own rules and imported into
// the unchanged form and into a copy with every amount emptied: a cell that ends other than the
// form had it without the closing message naming its row fails, and so does a line loaded into a
// row of another code. A fixed set of seeds runs here (TAMREL_STATE769_SEEDS more, from
// TAMREL_STATE769_FIRST; scripts/states769 takes a count); a failing seed prints its state.
// Every demo treasury file is also imported into every institution: each line whose account or
// row code the form has is loaded.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "forms/formmodel.h"
#include "forms/line769.h"
#include "platform/os/hang_guard.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/testing.h"
#include "runaction_run.h"
#include "treasury/export/export_context.h"
#include "treasury/export/kinds.h"
#include "treasury/export/rules.h"
#include "treasury/format/exchange_file.h"
#include "treasury/import/engine.h"
#include "treasury/import/layouts.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;
using treasury::fkimport::FileRow;
using treasury::fkimport::LoadResult;
using treasury::fkimport::ParsedLine;

struct Kind769 {
  int kind;
  const char* stem;
  int grupa;
};
const Kind769 kKinds[] = {{912, "F69P", 69}, {914, "F69G", 69}, {915, "F69", 69},
                          {922, "F39P", 39}, {924, "F39G", 39}, {925, "F39", 39}};
constexpr int kInstitutions = 7;

using Record = std::vector<Value>;

// A form table as records of values, with the positions the states change.
struct Form {
  table::Structure structure;
  std::vector<Record> records;
  int kodpokaz = 0, name = 0, ttn5 = 0, n1 = 0;  // 0-based positions; n1: N1, N2 … follow
  int columns = 13;

  static Form Of(const forms::FormModel& m) {
    Form f;
    f.structure = m.structure();
    for (long r = 1; r <= m.RecCount(); ++r) {
      if (m.Deleted(r)) continue;
      Record rec;
      for (int pos = 1; pos <= static_cast<int>(f.structure.size()); ++pos) rec.push_back(m.Get(r, pos));
      f.records.push_back(std::move(rec));
    }
    f.kodpokaz = m.FieldPos("KODPOKAZ") - 1, f.name = m.FieldPos("NAME") - 1, f.ttn5 = m.FieldPos("TTN5") - 1;
    f.n1 = m.NPos(1) - 1;
    f.columns = m.NCount();
    return f;
  }
  double N(const Record& r, int k) const { return r[static_cast<std::size_t>(n1 + k - 1)].num(); }
  void SetN(Record& r, int k, double v) const { r[static_cast<std::size_t>(n1 + k - 1)] = Value(v); }
  bool Detail(const Record& r) const { return forms::IsDetail769(r[static_cast<std::size_t>(kodpokaz)].num()); }
  std::string Name(const Record& r) const { return r[static_cast<std::size_t>(name)].str(); }
  // The twelve digits the export writes (КВР, КФО, account, КОСГУ), "" for a name of no code.
  std::string Code(const Record& r) const {
    std::string packed;
    for (char ch : Name(r))
      if (ch != ' ') packed += ch;
    if (packed.size() >= 29) packed.erase(0, 3);
    if (packed.size() != 26 || packed.find_first_not_of("0123456789") != std::string::npos) return {};
    return packed.substr(14);
  }
  std::string Kosgu(const Record& r) const {
    const std::string c = Code(r);
    return c.empty() ? c : c.substr(9);
  }
  bool Pair(const Record& r) const {
    const std::string k = Kosgu(r);
    return Detail(r) && (k.rfind("73", 0) == 0 || k.rfind("83", 0) == 0 || k.rfind("56", 0) == 0 || k.rfind("66", 0) == 0);
  }
  bool OfTable01(const Record& r) const {
    const std::string c = Code(r);
    return Detail(r) && !c.empty() && c.substr(4, 3) != "401";
  }

  // The table written over `path` (records rewritten in place, the rest appended, the surplus
  // deleted), through the table engine as the form editor writes.
  void Write(const std::string& path) const {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(path);
    long count = 0;
    for (a.GoTop(); !a.Eof(); a.Skip()) ++count;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const long rec = static_cast<long>(i) + 1;
      if (rec <= count) {
        a.GoTo(rec);
      } else {
        EXPECT_TRUE(a.AppendBlank());
      }
      EXPECT_TRUE(a.RLock(a.RecNo()));
      for (std::size_t pos = 0; pos < structure.size(); ++pos) a.Put(structure[pos].name, records[i][pos]);
      a.Commit();
    }
    for (long rec = static_cast<long>(records.size()) + 1; rec <= count; ++rec) {
      a.GoTo(rec);
      EXPECT_TRUE(a.RLock(rec));
      a.Delete();
      a.Commit();
    }
    ws.CloseAll();
  }

  std::string Describe() const {
    std::string out;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (!Detail(records[i])) continue;
      out += "  #" + std::to_string(i + 1) + " " + AllTrim(Name(records[i])) + " (" +
             std::to_string(static_cast<long long>(records[i][static_cast<std::size_t>(kodpokaz)].num())) + "):";
      for (int k = 1; k <= columns; ++k)
        if (N(records[i], k) != 0) out += " N" + std::to_string(k) + " " + treasury::AmountText(N(records[i], k));
      out += "\n";
    }
    return out;
  }
};

// A seeded state of a form: what was done to it, in order.
struct State {
  Form form;
  std::vector<std::string> steps;
};

State MakeState(const Form& original, std::mt19937& random) {
  State s{original, {}};
  Form& f = s.form;
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  auto amount = [&]() {
    switch (pick(4)) {
      case 0: return 9999999999.99;  // the widest whose sums and differences over ten lines N 15,2 still holds
      case 1: return 0.01;
      default: return static_cast<double>(std::uniform_int_distribution<long long>(1, 99999999)(random)) / 100.0;
    }
  };
  // Either side, both, or none; the increase in N4 or N5, the decrease in N6 or N7.
  auto figures = [&](Record& r) {
    for (int k = 4; k <= 7; ++k) f.SetN(r, k, 0);
    const int side = pick(4);
    if (side & 1) f.SetN(r, pick(2) ? 4 : 5, amount());
    if (side & 2) f.SetN(r, pick(2) ? 6 : 7, amount());
    if (pick(3) == 0) f.SetN(r, 1, amount());
  };
  for (Record& r : f.records)
    if (f.Pair(r) && f.OfTable01(r)) figures(r);
  s.steps.push_back("figures on every pair row");
  // DOBAVIT3 at random rows: the cursor's line repeated below it, its own figures.
  for (int added = pick(3); added > 0; --added) {
    std::vector<std::size_t> details;
    for (std::size_t i = 0; i < f.records.size(); ++i)
      if (f.OfTable01(f.records[i])) details.push_back(i);
    if (details.empty()) break;
    const std::size_t at = details[static_cast<std::size_t>(pick(static_cast<int>(details.size())))];
    Record copy = f.records[at];
    for (int k = 1; k <= f.columns; ++k) f.SetN(copy, k, 0);
    figures(copy);
    f.records.insert(f.records.begin() + static_cast<long>(at) + 1, copy);
    s.steps.push_back("DOBAVIT3 at #" + std::to_string(at + 1));
  }
  // The rows of a pair swapped (the form editor's order, 83x before 73x).
  for (std::size_t i = 0; i + 1 < f.records.size(); ++i) {
    const Record &a = f.records[i], &b = f.records[i + 1];
    if (!f.Pair(a) || !f.Pair(b) || !f.OfTable01(a) || f.Code(a).substr(0, 9) != f.Code(b).substr(0, 9) || f.Kosgu(a) == f.Kosgu(b))
      continue;
    if (pick(2)) continue;
    std::swap(f.records[i], f.records[i + 1]);
    s.steps.push_back("swapped #" + std::to_string(i + 1) + " and #" + std::to_string(i + 2));
    ++i;
  }
  // A row of a pair emptied.
  if (pick(2)) {
    std::vector<std::size_t> pairs;
    for (std::size_t i = 0; i < f.records.size(); ++i)
      if (f.Pair(f.records[i]) && f.OfTable01(f.records[i])) pairs.push_back(i);
    if (!pairs.empty()) {
      const std::size_t at = pairs[static_cast<std::size_t>(pick(static_cast<int>(pairs.size())))];
      for (int k = 1; k <= f.columns; ++k) f.SetN(f.records[at], k, 0);
      s.steps.push_back("emptied #" + std::to_string(at + 1));
    }
  }
  // A КОСГУ typed: the name's last digit changed, TTN5 with it, KODPOKAZ as the in-row rule moves it.
  if (pick(3) == 0) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < f.records.size(); ++i)
      if (f.OfTable01(f.records[i]) && f.Kosgu(f.records[i]) != "000") rows.push_back(i);
    if (!rows.empty()) {
      Record& r = f.records[rows[static_cast<std::size_t>(pick(static_cast<int>(rows.size())))]];
      const std::string was = f.Name(r);
      std::string now = RTrim(was);
      now.back() = static_cast<char>('0' + (now.back() - '0' + 1 + pick(8)) % 10);
      r[static_cast<std::size_t>(f.name)] = Value(now);
      if (f.ttn5 >= 0) r[static_cast<std::size_t>(f.ttn5)] = Value(Val(now.substr(now.size() - 3)));
      r[static_cast<std::size_t>(f.kodpokaz)] =
          Value(forms::IndicatorCodeAfterRename(r[static_cast<std::size_t>(f.kodpokaz)].num(), was, now));
      s.steps.push_back("КОСГУ typed: " + AllTrim(was) + " -> " + AllTrim(now));
    }
  }
  // As the recalculation leaves the form (the export is of a recalculated form): a balance line's
  // turnovers are its turnover lines' sums, its closing balance N1 + N4 - N6.
  for (Record& balance : f.records) {
    if (!f.OfTable01(balance) || f.Kosgu(balance) != "000") continue;
    const std::string name = AllTrim(f.Name(balance));
    for (int k = 4; k <= 7; ++k) {
      double sum = 0;
      for (const Record& r : f.records)
        if (f.Detail(r) && forms::BalanceNameOf769(AllTrim(f.Name(r))) == name) sum += f.N(r, k);
      f.SetN(balance, k, Round(sum, 2));
    }
    f.SetN(balance, 8, Round(f.N(balance, 1) + f.N(balance, 4) - f.N(balance, 6), 2));
  }
  return s;
}

class States769 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = tamrel::testing::TempFolder("tamrel-769states");
    root_ = base_ + "/root";
    made_ = os::RunProgram(TAMREL_MAKE_DEMO, {TAMREL_DEMO_SOURCES, root_}, base_, os::HangGuardMs());
    if (!made_.started || made_.timedOut || made_.exitCode != 0) return;
    for (const int period : {3, 4}) {
      const testing::RunOutcome o = testing::RunTool({"--root", root_, "--year", "2026", "--period", std::to_string(period),
                                                      "--role", "1", "--answers", "y,y", "--choose", "1", "MakeAllSvod"},
                                                     3 * os::HangGuardMs());
      consolidated_ = consolidated_ && o.out.find("Формирование свода всех форм окончено") != std::string::npos;
    }
  }
  static void TearDownTestSuite() { os::RemoveFolderTree(base_); }
  void SetUp() override {
    ASSERT_TRUE(made_.started && !made_.timedOut && made_.exitCode == 0) << "make_demo: " << made_.error;
    ASSERT_TRUE(consolidated_) << "MakeAllSvod";
    ctx_.GODD = 2026, ctx_.nKvart = 3, ctx_.MEDIKI = 1, ctx_.CHE = 1;
    ctx_.MARV = os::WithSeparator(root_);
    ctx_.kodorg = 1, ctx_.GLAVVA = "075";
    SetContextForTests(&ctx_);
    work_ = base_ + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    os::MakeFolders(work_);
  }
  void TearDown() override {
    SetContextForTests(nullptr);
    os::RemoveFolderTree(work_);
  }

  // The form's table: an institution's, or (org 0) the consolidated report's.
  static std::string Table(int org, const std::string& stem, int period) {
    const std::string folder = org > 0 ? "D" + std::to_string(org) : "S" + std::to_string(period) + "1";
    return os::ResolveOrSame(root_ + "/DBF/" + folder + "/" + stem + "26" + std::to_string(period) + ".DBF");
  }

  // The rows of the export of the table at `path` (its folder and name as the export reads them).
  static std::vector<FileRow> Export(const Kind769& k, int period, bool consolidated, const std::string& folder,
                                     std::vector<std::string>& notes, std::string& error) {
    treasury::ExportContext x;
    x.nTypeRep = k.kind;
    x.kind = treasury::FindReportKind(k.kind);
    x.GODD = 2026, x.nKvart = period;
    x.TTTyeme = "26" + std::to_string(period);
    x.GLAVVA = "075";
    x.consolidated = consolidated;
    x.folder = folder;
    x.cDirDB = x.TablePath(k.stem);
    std::vector<std::string> rows;
    if (!treasury::BuildRows(*treasury::FindFormBuilder(x.kind->rows), x, rows, &error)) return {};
    notes = x.notes;
    std::vector<FileRow> out;
    for (const std::string& r : rows)
      if (r.size() > 4 && r.substr(2, 2) == "TB") out.push_back(FileRow{std::stoi(r.substr(0, 2)), r.substr(4), static_cast<int>(out.size()) + 1});
    return out;
  }

  static inline std::string base_, root_;
  static inline os::ProcessResult made_;
  static inline bool consolidated_ = true;
  WorkContext ctx_;
  std::string work_;
};

// One import of `file` into the table at `path`: the result, the lines, and every text the run
// says (not loaded, not carried, the cells it changed).
struct Imported {
  LoadResult result;
  std::vector<ParsedLine> lines;
  std::string said;
  forms::FormModel after;
};

Imported Import(const std::string& path, int grupa, const std::vector<FileRow>& file) {
  Imported out;
  forms::FormModel model = forms::FormModel::Load(path);
  const forms::FormModel before = model;
  const treasury::fkimport::Layout* layout = treasury::fkimport::FindLayout(grupa, 1);
  treasury::fkimport::ParseResult parsed = treasury::fkimport::ParseRows(*layout, grupa, file, {1, "075"});
  for (const std::string& d : parsed.damagedList) out.said += "damaged: " + d + "\n";
  out.result = treasury::fkimport::LoadIntoModel(layout, grupa, 1, parsed.lines, model);
  out.lines = std::move(parsed.lines);
  for (const auto* list : {&out.result.notLoadedList, &out.result.noColumnsList, &out.result.unwritable, &out.result.notCarried})
    for (const std::string& s : *list) out.said += " " + s + "\n";
  for (const std::string& s : treasury::fkimport::ChangedAfterLoad(out.result, before, model, grupa, 1)) out.said += " " + s + "\n";
  out.after = std::move(model);
  return out;
}

// Whether a text names the row of this identity (RowId): the identity standing whole, not the
// start of a longer code or of another row's "(запись N)".
bool Names(const std::string& said, const std::string& id) {
  if (id.empty()) return false;
  for (std::size_t at = said.find(id); at != std::string::npos; at = said.find(id, at + 1)) {
    const std::size_t end = at + id.size();
    if (at > 0 && std::isdigit(static_cast<unsigned char>(said[at - 1]))) continue;
    if (end < said.size() && std::isdigit(static_cast<unsigned char>(said[end]))) continue;
    if (said.compare(end, 9, " (\xD0\xB7\xD0\xB0\xD0\xBF") == 0) continue;  // " (зап…"
    return true;
  }
  return false;
}

int SeedCount() {
  const char* more = std::getenv("TAMREL_STATE769_SEEDS");
  return more && std::atoi(more) > 0 ? std::atoi(more) : 2;
}
int FirstSeed() {
  const char* first = std::getenv("TAMREL_STATE769_FIRST");
  return first && std::atoi(first) > 0 ? std::atoi(first) : 1;
}

TEST_F(States769, EverySeededStateComesBackOrIsNamed) {
  int states = 0, cells = 0;
  for (int seed = FirstSeed(); seed < FirstSeed() + SeedCount(); ++seed)
    for (const int period : {3, 4})
      for (const Kind769& k : kKinds)
        for (int org = 0; org <= kInstitutions; ++org) {
          const std::string source = Table(org, k.stem, period);
          if (!os::FileExists(source)) continue;
          std::mt19937 random(static_cast<unsigned>(seed * 1000003 + period * 7919 + k.kind * 31 + org));
          const Form original = Form::Of(forms::FormModel::Load(source));
          const State state = MakeState(original, random);
          const std::string where = "seed " + std::to_string(seed) + ", " + k.stem + " of " +
                                    (org > 0 ? "institution " + std::to_string(org) : std::string("the consolidated report")) +
                                    ", period " + std::to_string(period);
          std::string steps;
          for (const std::string& s : state.steps) steps += "  " + s + "\n";
          const std::string folder = work_ + "state/";
          os::RemoveFolderTree(folder);
          os::MakeFolders(folder);
          const std::string path = folder + k.stem + "26" + std::to_string(period) + ".DBF";
          ASSERT_TRUE(os::CopyFileSafe(source, path));
          state.form.Write(path);
          const forms::FormModel before = forms::FormModel::Load(path);
          std::vector<std::string> notes;
          std::string error;
          const std::vector<FileRow> file = Export(k, period, org == 0, folder, notes, error);
          ASSERT_TRUE(error.empty()) << where << ": " << error << "\n" << steps << state.form.Describe();
          std::string exportSaid;
          for (const std::string& n : notes) exportSaid += " " + n + "\n";
          // Into the unchanged form, then into a copy with every amount emptied.
          const Imported same = Import(path, k.grupa, file);
          Form emptied = state.form;
          for (Record& r : emptied.records)
            for (int c = 1; c <= emptied.columns; ++c) emptied.SetN(r, c, 0);
          emptied.Write(path);
          const Imported empty = Import(path, k.grupa, file);
          ++states;
          std::vector<std::string> faults;
          for (const Imported* run : {&same, &empty})
            for (const ParsedLine& line : run->lines) {
              if (line.state != ParsedLine::State::Loaded || line.total || line.table != 1 || line.row <= 0) continue;
              const Record& r = state.form.records[static_cast<std::size_t>(line.row - 1)];
              std::string code = state.form.Code(r), written = code;
              if (written.size() == 12 && written.compare(9, 2, "83") == 0) written.replace(9, 2, "73");
              if (written.size() == 12 && written.compare(9, 2, "66") == 0) written.replace(9, 2, "56");
              if (line.key != code && line.key != written)
                faults.push_back(std::string(run == &same ? "unchanged" : "emptied") + ": line " + std::to_string(line.fileLine) +
                                 " (" + line.key + ") on #" + std::to_string(line.row) + " of code " + code);
            }
          for (long rec = 1; rec <= before.RecCount(); ++rec) {
            const Record& r = state.form.records[static_cast<std::size_t>(rec - 1)];
            if (!state.form.OfTable01(r)) continue;
            const std::vector<std::string> ids{treasury::fkimport::RowId(before, rec), treasury::fkimport::RowId(same.after, rec),
                                               treasury::fkimport::RowId(empty.after, rec)};
            auto named = [&](const std::string& said) {
              for (const std::string& id : ids)
                if (Names(said, id)) return true;
              return false;
            };
            for (int c = 1; c <= before.NCount(); ++c) {
              ++cells;
              const double was = before.N(rec, c);
              const std::string cell = "#" + std::to_string(rec) + " " + ids[0] + " N" + std::to_string(c) + " " +
                                       treasury::AmountText(was) + " -> ";
              if (!AmountsEqual(was, same.after.N(rec, c)) && !named(same.said) && !named(exportSaid))
                faults.push_back("unchanged: " + cell + treasury::AmountText(same.after.N(rec, c)));
              if (!AmountsEqual(was, empty.after.N(rec, c)) && !named(empty.said) && !named(same.said) && !named(exportSaid))
                faults.push_back("emptied: " + cell + treasury::AmountText(empty.after.N(rec, c)));
            }
          }
          EXPECT_TRUE(faults.empty()) << where << "\n" << ::testing::PrintToString(faults) << "\nthe state:\n" << steps
                                      << state.form.Describe() << "the unchanged form's run:\n" << same.said
                                      << "the emptied copy's run:\n" << empty.said;
          if (!faults.empty()) return;  // one state's print is enough to go on
        }
  EXPECT_GT(states, 0);
  EXPECT_GT(cells, 0);
}

// The demo's treasury files, each imported into the form of every institution: every line whose
// account (0503769) or row the form has is loaded; the only line left out is the F69G file's
// line of account 205.31, which no institution's form has.
TEST_F(States769, EveryDemoTreasuryFileLoadsIntoEveryInstitution) {
  const struct {
    const char* stem;
    const char* code;
    int grupa;
    std::vector<std::string> notLoaded;
  } files[] = {
      {"F1", "330", 1, {}},     {"F300", "VVVV", 300, {}}, {"F2", "321", 2, {}},     {"F723", "323", 723, {}},
      {"F724", "323", 724, {}}, {"F737", "337z", 737, {}}, {"F73B", "337d", 737, {}}, {"F73C", "337c", 737, {}},
      {"F384", "338z", 38, {}}, {"F382", "338d", 38, {}},  {"F385", "338c", 38, {}},  {"F68", "368z", 768, {}},
      {"F68P", "368d", 768, {}}, {"F68C", "368c", 768, {}}, {"F69", "359c", 69, {}},  {"F69P", "359d", 69, {}},
      {"F69G", "359z", 69, {"075 07020000000000 130 420531000"}},
      {"F39", "369c", 39, {}},  {"F39G", "369z", 39, {}},  {"F39P", "369d", 39, {}},
  };
  int loaded = 0;
  for (const auto& f : files) {
    treasury::ExchangeFile x;
    std::string error;
    ASSERT_TRUE(treasury::ParseExchangeFile(os::ReadFile(root_ + "/FK_IMPORT/" + f.code + "Q01.TXT").value_or(""), x, &error))
        << f.code << ": " << error;
    std::vector<FileRow> rows;
    for (const auto& t : x.tables)
      for (const std::string& r : t.rows) rows.push_back(FileRow{t.number, r, static_cast<int>(rows.size()) + 1});
    for (int org = 1; org <= kInstitutions; ++org) {
      SCOPED_TRACE(std::string(f.stem) + " of institution " + std::to_string(org));
      const std::string path = work_ + f.stem + ".DBF";
      ASSERT_TRUE(os::CopyFileSafe(Table(org, f.stem, 3), path));
      const Imported run = Import(path, f.grupa, rows);
      EXPECT_EQ(run.result.notLoadedList, f.notLoaded) << run.said;
      EXPECT_EQ(run.result.notLoaded, static_cast<int>(f.notLoaded.size()));
      EXPECT_EQ(run.result.noColumns, 0) << run.said;
      EXPECT_TRUE(run.result.unwritable.empty()) << run.said;
      EXPECT_EQ(run.said.find("damaged: "), std::string::npos) << run.said;
      loaded += run.result.loadedLines;
    }
  }
  EXPECT_GT(loaded, 0);
}


// Institution 3's F69G holds the 56x/66x pair of 206.26 as a 564 row (KODSTR 20626560) and a 660
// row, which the export writes with the code 560. A treasury file of a period without decreases
// has the 560 line alone: by its code and place it is the 660 row's, where it stays (the
// program's own file reads back so), but an increase in the decrease row while the increase row
// of the same account is free is said, never left to look like a load. Where the 660 row held
// that increase before (the program's own file), nothing is said.
TEST_F(States769, AnIncreaseOnThePartnersRowIsSaidWhileItsOwnSidesRowIsFree) {
  treasury::ExchangeFile x;
  std::string error;
  ASSERT_TRUE(treasury::ParseExchangeFile(os::ReadFile(root_ + "/FK_IMPORT/359zQ01.TXT").value_or(""), x, &error)) << error;
  const std::string free = "20626560 того же счета свободна";
  const struct {
    const char* what;
    const char* dropped;  // the КОСГУ of the 20626 line left out of the demo's file
    bool said;
    bool otherSection = false;  // the free 560 row typed into another section: the section tells
  } cases[] = {{"the 560 line alone, an increase", "660", true},
               {"the demo's file whole", "", false},
               {"the 560 line alone, the free 560 row in another section", "660", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<FileRow> rows;
    for (const auto& t : x.tables)
      for (const std::string& r : t.rows)
        if (!*c.dropped || r.find("|20626|" + std::string(c.dropped) + "|") == std::string::npos)
          rows.push_back(FileRow{t.number, r, static_cast<int>(rows.size()) + 1});
    const std::string path = work_ + "F69G.DBF";
    ASSERT_TRUE(os::CopyFileSafe(Table(3, "F69G", 3), path));
    if (c.otherSection) {
      forms::FormModel m = forms::FormModel::Load(path);
      long up = 0;
      for (long r = 1; r <= m.RecCount(); ++r)
        if (AllTrim(m.Text(r, "KODSTR")) == "20626560") up = r;
      ASSERT_GT(up, 0);
      std::string name = m.Text(up, "NAME");
      const std::size_t at = name.find(' ');
      ASSERT_NE(at, std::string::npos);
      const std::string typed = name.compare(at + 1, 4, "0801") == 0 ? "1003" : "0801";
      name.replace(at + 1, 4, typed);
      m.SetText(up, "NAME", name);
      if (m.HasField("TTN1")) {
        if (m.Get(up, m.FieldPos("TTN1")).IsNum()) m.SetNum(up, "TTN1", Val(typed));
        else m.SetText(up, "TTN1", typed);
      }
      table::Workspace ws;
      table::WorkArea& a = ws.Use(path);
      ASSERT_TRUE(m.Write(a).ok);
      ws.CloseAll();
    }
    const Imported run = Import(path, 69, rows);
    EXPECT_EQ(run.said.find(free) != std::string::npos, c.said) << run.said;
    if (c.said) {
      EXPECT_NE(run.said.find("20626660: записана строка"), std::string::npos) << run.said;
    }
  }
  // The program's own file of the form with that increase typed into the 660 row and the 564
  // row empty: read back into the unchanged form, nothing to say.
  const std::string folder = work_ + "own/";
  os::MakeFolders(folder);
  const std::string path = folder + "F69G263.DBF";
  ASSERT_TRUE(os::CopyFileSafe(Table(3, "F69G", 3), path));
  {
    forms::FormModel m = forms::FormModel::Load(path);
    long up = 0, down = 0;
    for (long r = 1; r <= m.RecCount(); ++r) {
      const std::string code = AllTrim(m.Text(r, "KODSTR"));
      if (code == "20626560") up = r;
      if (code == "20626660") down = r;
    }
    ASSERT_GT(up, 0);
    ASSERT_GT(down, 0);
    for (int c = 1; c <= m.NCount(); ++c) m.SetN(up, c, 0), m.SetN(down, c, 0);
    m.SetN(down, 4, 5);
    table::Workspace ws;
    table::WorkArea& a = ws.Use(path);
    ASSERT_TRUE(m.Write(a).ok);
    ws.CloseAll();
  }
  std::vector<std::string> notes;
  const std::vector<FileRow> own = Export(Kind769{914, "F69G", 69}, 3, false, folder, notes, error);
  ASSERT_TRUE(error.empty()) << error;
  const Imported back = Import(path, 69, own);
  EXPECT_EQ(back.said.find(free), std::string::npos) << back.said;
}

}  // namespace
}  // namespace tamrel
