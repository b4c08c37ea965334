// Every form with a treasury export and an import, in seeded states, exported and read back in
// process: for institutions 1-7 and the consolidated report, random figures (zero, small,
// negative, the widest a sum of the form's rows still holds) on every cell the import fills that
// the user types (the in-row rules compute the rest), of every row (headings, groups with and
// without detail rows, totals), and in 0503769 lines added as the form editor adds them
// (DOBAVIT3: the cursor's line repeated below it). The state is
// recalculated as the form's ПЕРЕСЧИТАТЬ leaves it and checked by the program's own check
// (Proverk1, with the period's formulas and norms): where a box names a line, a column and the
// figure its formula wants, the difference goes on a typed cell the line, or a line its rule
// names, is summed from, and 0503769's account rules (one column at least another, a column 0,
// column 9 not below 0, the rule of three rows) are met on the typed rows the line is made of,
// until the check passes or gives no more; it passes at least half of each kind's states. A
// state the check passes must come back whole, a figure that does not named by the export itself
// (or a total over such a row; or the import's word where the file's codes cannot tell its rows
// apart). The state is then exported by the treasury export's own rules and imported, as ZA_IZ_FK
// does (load, in-row and whole-form recalculation, the total lines settled), into the unchanged
// form, a copy with every amount emptied and the fresh blank of the period: a cell that ends
// other than the state had it without the run naming its row fails, and so does a row of the
// file no layout reads. A fixed pair of seeds runs here (TAMREL_STATES_SEEDS more, from
// TAMREL_STATES_FIRST; scripts/treasury-states takes a count); a failing seed prints the state it
// made, and the end says how many states of each kind the check passes.
//
// The state-owned root has no form of this kind: the export serves institutions of type 1 only.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "calc/provsym.h"
#include "calc/recalc.h"
#include "checks/catalogue.h"
#include "checks/checks.h"
#include "checks/informcheck.h"
#include "checks/norms.h"
#include "forms/formmodel.h"
#include "forms/line769.h"
#include "forms/properties.h"
#include "platform/gui/ui_port.h"
#include "platform/os/hang_guard.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/table/table.h"
#include "platform/table/testing.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "platform/xbase/testing.h"
#include "runaction_run.h"
#include "shell/period.h"
#include "treasury/export/export_context.h"
#include "treasury/export/kinds.h"
#include "treasury/export/recode0503723.h"
#include "treasury/export/rules.h"
#include "treasury/format/exchange_file.h"
#include "treasury/import/engine.h"
#include "treasury/import/layouts.h"

namespace tamrel {
namespace {

using treasury::fkimport::FileRow;
using treasury::fkimport::LoadResult;
using treasury::fkimport::ParsedLine;

// A form of an export kind and the import that reads it back (a second form of the same file
// has its own group).
struct Member {
  const char* stem;
  int grupa;
};
struct Kind {
  int kind;
  std::vector<Member> members;
};
const Kind kKinds[] = {
    {1, {{"F737", 737}}},  {2, {{"F73B", 737}}},  {3, {{"F73C", 737}}},  {384, {{"F384", 38}}},
    {382, {{"F382", 38}}}, {385, {{"F385", 38}}}, {7, {{"F1", 1}, {"F300", 300}}}, {8, {{"F2", 2}}},
    {723, {{"F723", 723}, {"F724", 724}}}, {7682, {{"F68P", 768}}}, {7684, {{"F68", 768}}}, {7685, {{"F68C", 768}}},
    {912, {{"F69P", 69}}}, {914, {{"F69G", 69}}}, {915, {{"F69", 69}}},
    {922, {{"F39P", 39}}}, {924, {{"F39G", 39}}}, {925, {{"F39", 39}}},
};
constexpr int kInstitutions = 7;
constexpr int kPeriod = 3;
// The checks a state's mending may ask for each form.
constexpr int kMendChecks = 48;

using Record = std::vector<Value>;

struct State {
  std::vector<Record> records;
  std::vector<std::string> steps;
};

// The records of a model, deleted ones left out.
std::vector<Record> RecordsOf(const forms::FormModel& m) {
  std::vector<Record> out;
  for (long r = 1; r <= m.RecCount(); ++r) {
    if (m.Deleted(r)) continue;
    Record rec;
    for (int pos = 1; pos <= static_cast<int>(m.structure().size()); ++pos) rec.push_back(m.Get(r, pos));
    out.push_back(std::move(rec));
  }
  return out;
}

// The records written over the table at `path` as the form editor writes (in place, the rest
// appended, the surplus deleted).
void WriteRecords(const std::string& path, const table::Structure& structure, const std::vector<Record>& records) {
  table::Workspace ws;
  table::WorkArea& a = ws.Use(path);
  long count = 0;
  for (a.GoTop(); !a.Eof(); a.Skip()) ++count;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const long rec = static_cast<long>(i) + 1;
    if (rec <= count) a.GoTo(rec);
    else EXPECT_TRUE(a.AppendBlank());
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

// The widest figure the field holds, parted among `rows` so that a sum of them still fits.
double Widest(const table::FieldDef& f, long rows) {
  const int digits = f.length - (f.decimals > 0 ? f.decimals + 1 : 0) - 1;
  const double widest = std::pow(10.0, digits) - std::pow(10.0, -f.decimals);
  return std::floor(widest / static_cast<double>(std::max<long>(rows, 1)) * 100.0) / 100.0;
}

// What the in-row rules make of a figure put in column `c` of a record: whether they keep it
// there (a cell the user types), and how far column `of` moves with it. The record is left as
// it was.
struct InRowEffect {
  bool kept = false;
  double moved = 0;
};
InRowEffect InRowOf(forms::FormModel& m, long rec, int c, int of, const calc::InRowContext& x) {
  const Record was = [&] {
    Record r;
    for (int pos = 1; pos <= static_cast<int>(m.structure().size()); ++pos) r.push_back(m.Get(rec, pos));
    return r;
  }();
  calc::ApplyInRow(m, rec, x);
  const double before = m.N(rec, c), ofBefore = m.N(rec, of);
  m.SetN(rec, c, Round(before + 1, 2));
  calc::ApplyInRow(m, rec, x);
  const InRowEffect out{AmountsEqual(m.N(rec, c), before + 1), m.N(rec, of) - ofBefore};
  for (int pos = 1; pos <= static_cast<int>(m.structure().size()); ++pos) {
    const char type = m.structure()[static_cast<std::size_t>(pos - 1)].type;
    if (type == 'N' || type == 'F') m.SetNum(rec, pos, was[static_cast<std::size_t>(pos - 1)].num());
    else if (type == 'C') m.SetText(rec, pos, was[static_cast<std::size_t>(pos - 1)].str());
  }
  return out;
}

State MakeState(const forms::FormModel& m, int grupa, std::mt19937& random) {
  State s{RecordsOf(m), {}};
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  const std::vector<int> columns = treasury::fkimport::ZeroedColumns(grupa, 1);
  const long rows = static_cast<long>(s.records.size());
  const int posKp = m.FieldPos("KODPOKAZ");
  auto figure = [&](const table::FieldDef& f) {
    switch (pick(6)) {
      case 0:
      case 1: return 0.0;
      case 2: return Widest(f, rows * 4);
      case 3: return -static_cast<double>(std::uniform_int_distribution<long long>(1, 9999999)(random)) / 100.0;
      case 4: return 0.01;
      default: return static_cast<double>(std::uniform_int_distribution<long long>(1, 99999999)(random)) / 100.0;
    }
  };
  if (grupa == 724) {
    // The analytics of payments: codes (КОСГУ, КВР, section) and an amount, or a record left
    // empty between them; the total row holds the payments' sum, as the user types it.
    double sum = 0;
    for (std::size_t i = 1; i < s.records.size(); ++i) {
      Record& r = s.records[i];
      const bool empty = pick(4) == 0;
      const double codes[] = {empty ? 0.0 : 211 + pick(80), empty ? 0.0 : 111 + pick(800), empty ? 0.0 : 100 + pick(1300)};
      for (int c = 1; c <= 3; ++c) r[static_cast<std::size_t>(m.NPos(c) - 1)] = Value(codes[c - 1]);
      const double amount = empty ? 0.0 : figure(m.structure()[static_cast<std::size_t>(m.NPos(4) - 1)]);
      r[static_cast<std::size_t>(m.NPos(4) - 1)] = Value(amount);
      sum += amount;
    }
    for (int c = 1; c <= 3; ++c) s.records[0][static_cast<std::size_t>(m.NPos(c) - 1)] = Value(0.0);
    s.records[0][static_cast<std::size_t>(m.NPos(4) - 1)] = Value(Round(sum, 2));
    s.steps.push_back("payments on every record, some left empty");
    return s;
  }
  // Figures only where the user types them: a column the row's in-row rules compute (0503737's
  // 9 and 10, held at 0 on some lines; 0503730's totals of the kinds) takes what they make of
  // the rest.
  forms::FormModel probe = m;
  calc::InRowContext inRow = calc::ContextInRow();
  inRow.N = grupa;
  std::vector<std::vector<int>> typedColumns(s.records.size());
  for (std::size_t i = 0; i < s.records.size(); ++i)
    for (const int c : columns)
      if (m.NPos(c) && !m.Deleted(static_cast<long>(i) + 1) && InRowOf(probe, static_cast<long>(i) + 1, c, c, inRow).kept)
        typedColumns[i].push_back(c);
  // A row in five is left without figures (the export writes no line for it).
  for (std::size_t i = 0; i < s.records.size(); ++i) {
    const bool empty = pick(5) == 0;
    for (const int c : typedColumns[i])
      s.records[i][static_cast<std::size_t>(m.NPos(c) - 1)] = Value(empty ? 0.0 : figure(m.structure()[static_cast<std::size_t>(m.NPos(c) - 1)]));
    if (empty) s.steps.push_back("#" + std::to_string(i + 1) + " left empty");
  }
  // DOBAVIT3 in 0503769: the cursor's detail line repeated below it, with figures of its own.
  if (forms::Lines769(grupa) && posKp)
    for (int added = pick(3); added > 0; --added) {
      std::vector<std::size_t> details;
      for (std::size_t i = 0; i < s.records.size(); ++i)
        if (forms::IsDetail769(s.records[i][static_cast<std::size_t>(posKp - 1)].num())) details.push_back(i);
      if (details.empty()) break;
      const std::size_t at = details[static_cast<std::size_t>(pick(static_cast<int>(details.size())))];
      Record copy = s.records[at];
      for (const int c : typedColumns[at]) copy[static_cast<std::size_t>(m.NPos(c) - 1)] = Value(figure(m.structure()[static_cast<std::size_t>(m.NPos(c) - 1)]));
      // Half of them get another section typed into the name: one code in two sections.
      std::string step = "DOBAVIT3 at #" + std::to_string(at + 1);
      const int posName = m.FieldPos("NAME"), posTtn1 = m.FieldPos("TTN1");
      std::string name = copy[static_cast<std::size_t>(posName - 1)].str();
      const std::size_t section = name.find(' ');
      if (pick(2) && posName && section != std::string::npos && section + 5 <= name.size() &&
          name.find_first_not_of("0123456789", section + 1) == section + 15) {
        const std::string typed = pick(2) ? "0801" : "1003";
        if (name.compare(section + 1, 4, typed) != 0) {
          name.replace(section + 1, 4, typed);
          copy[static_cast<std::size_t>(posName - 1)] = Value(name);
          if (posTtn1) copy[static_cast<std::size_t>(posTtn1 - 1)] = Value(Val(typed));
          step += ", section " + typed + " typed";
        }
      }
      s.records.insert(s.records.begin() + static_cast<long>(at) + 1, copy);
      typedColumns.insert(typedColumns.begin() + static_cast<long>(at) + 1, typedColumns[at]);
      s.steps.push_back(step);
    }
  return s;
}

std::string Describe(const forms::FormModel& m) {
  std::string out;
  const int posKodn = m.FieldPos("KODN");
  for (long r = 1; r <= m.RecCount(); ++r) {
    std::string cells;
    for (int c = 1; c <= m.NCount(); ++c)
      if (m.N(r, c) != 0) cells += " N" + std::to_string(c) + " " + treasury::AmountText(m.N(r, c));
    if (cells.empty()) continue;
    out += "  #" + std::to_string(r) + " KODN " + std::to_string(static_cast<long long>(posKodn ? m.Num(r, posKodn) : 0)) +
           " " + treasury::fkimport::RowId(m, r) + ":" + cells + "\n";
  }
  return out;
}

// A 0503769 account row's section, target article, КВР, КФО, account and КОСГУ from its name
// (twenty-six digits), "" for a name of no such code.
std::string Code769(const std::string& name) {
  std::string packed;
  for (char ch : name)
    if (ch != ' ') packed += ch;
  if (packed.size() >= 29) packed.erase(0, 3);
  return packed.size() == 26 && packed.find_first_not_of("0123456789") == std::string::npos ? packed : std::string();
}

// Whether a text names the row of this identity: the identity standing whole, not the start of
// a longer code or of another row's "(запись N)".
bool Names(const std::string& said, const std::string& id) {
  if (id.empty()) return false;
  for (std::size_t at = said.find(id); at != std::string::npos; at = said.find(id, at + 1)) {
    const std::size_t end = at + id.size();
    if (at > 0 && (std::isdigit(static_cast<unsigned char>(said[at - 1])) || said[at - 1] == '-' || said[at - 1] == '.')) continue;
    if (end < said.size() && std::isdigit(static_cast<unsigned char>(said[end]))) continue;
    // A figure that begins with these digits ("225.13") names no row.
    if (end + 1 < said.size() && said[end] == '.' && std::isdigit(static_cast<unsigned char>(said[end + 1]))) continue;
    if (said.compare(end, 9, " (\xD0\xB7\xD0\xB0\xD0\xBF") == 0) continue;  // " (зап…"
    return true;
  }
  return false;
}

// 0503769: the balance line the recalculation fills from the turnover lines of this name (the
// first detail line of it; a second one, as DOBAVIT3 makes it, keeps the turnovers typed on it),
// 0 for none.
long BalanceLine769(const forms::FormModel& m, const std::string& name) {
  for (long r = 1; r <= m.RecCount(); ++r)
    if (!m.Deleted(r) && forms::SummedAsDetail769(m.Num(r, "KODPOKAZ"), m.Num(r, "K1")) && AllTrim(m.Text(r, "NAME")) == name)
      return r;
  return 0;
}

// 0503769: the typed figures a line's column is made of. A detail line types its own (a
// balance line's N4-N7 are its turnover lines'); a total sums the details of its account or
// group (K1's digits the start of theirs), N11-N13 the account totals, where they are typed.
std::vector<long> Sources769(const forms::FormModel& m, long rec, int column) {
  std::vector<long> out;
  const double k1 = m.Num(rec, "K1");
  const forms::Kind769 kind = forms::KindOf(m.Num(rec, "KODPOKAZ"), k1);
  if (forms::SummedAsDetail769(m.Num(rec, "KODPOKAZ"), k1)) {
    const std::string name = AllTrim(m.Text(rec, "NAME"));
    if (column < 4 || column > 7 || !forms::IsBalanceName769(name) || BalanceLine769(m, name) != rec) return {rec};
    for (long r = 1; r <= m.RecCount(); ++r)
      if (!m.Deleted(r) && forms::SummedAsDetail769(m.Num(r, "KODPOKAZ"), m.Num(r, "K1")) &&
          forms::BalanceNameOf769(AllTrim(m.Text(r, "NAME"))) == name)
        out.push_back(r);
    return out;
  }
  if (kind == forms::Kind769::AccountTotal && column >= 11) return {rec};
  std::string prefix;
  if (kind == forms::Kind769::AccountTotal || kind == forms::Kind769::GroupTotal) {
    prefix = treasury::AmountText(k1);
    prefix = prefix.substr(0, prefix.find('.'));
    if (kind == forms::Kind769::GroupTotal) prefix.erase(prefix.find_last_not_of('0') + 1);
  } else if (kind != forms::Kind769::GrandTotal) {
    return {};
  }
  for (long r = 1; r <= m.RecCount(); ++r) {
    if (m.Deleted(r) || r == rec) continue;
    const double kp = m.Num(r, "KODPOKAZ"), k = m.Num(r, "K1");
    const forms::Kind769 is = forms::KindOf(kp, k);
    std::string digits = treasury::AmountText(column >= 11 ? k : kp);
    digits = digits.substr(0, digits.find('.'));
    const std::string account = column >= 11 ? digits : digits.size() == 9 ? digits.substr(1, 5) : digits.size() == 12 ? digits.substr(4, 5) : "";
    if (column >= 11 ? is != forms::Kind769::AccountTotal : is != forms::Kind769::Detail) continue;
    if (account.compare(0, prefix.size(), prefix) != 0) continue;
    for (const long s : Sources769(m, r, column))
      if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  }
  return out;
}

// The records whose figures are summed, at any depth, from a record `said` names: by their
// formula (A<record> cells; a "[[A92+A107]]" range takes every record between) or, in 0503769, by
// the codes (a balance line over its turnover lines, a total over its account's or group's lines).
std::set<long> TotalsOver(const forms::FormModel& m, int grupa, const std::string& said) {
  std::set<long> named, out;
  for (long r = 1; r <= m.RecCount(); ++r)
    if (Names(said, treasury::fkimport::RowId(m, r))) named.insert(r);
  if (named.empty()) return out;
  std::map<long, std::vector<long>> refs;
  for (long r = 1; m.HasField("FORMULA") && r <= m.RecCount(); ++r) {
    const std::string f = AllTrim(m.Text(r, "FORMULA"));
    std::vector<long> cells;
    for (std::size_t at = 0; at + 1 < f.size(); ++at)
      if (f[at] == 'A' && std::isdigit(static_cast<unsigned char>(f[at + 1])) && (at == 0 || !std::isalnum(static_cast<unsigned char>(f[at - 1]))))
        cells.push_back(std::atol(f.c_str() + at + 1));
    if (f.rfind("[[", 0) == 0 && cells.size() == 2)
      for (long c = cells[0] + 1; c < cells[1]; ++c) cells.push_back(c);
    if (!cells.empty()) refs[r] = cells;
  }
  if (forms::Lines769(grupa) && m.HasField("K1") && m.HasField("KODPOKAZ"))
    for (long r = 1; r <= m.RecCount(); ++r)
      for (int c = 1; c <= std::min(m.NCount(), 13); ++c)
        for (const long s : Sources769(m, r, c))
          if (s != r) refs[r].push_back(s);
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [r, cells] : refs)
      if (!named.count(r))
        for (const long c : cells)
          if (named.count(c)) {
            named.insert(r), out.insert(r), grew = true;
            break;
          }
  }
  return out;
}

int EnvNumber(const char* name, int otherwise) {
  const char* v = std::getenv(name);
  return v && std::atoi(v) > 0 ? std::atoi(v) : otherwise;
}

class TreasuryStates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = tamrel::testing::TempFolder("tamrel-fkstates");
    root_ = base_ + "/root";
    made_ = os::RunProgram(TAMREL_MAKE_DEMO, {TAMREL_DEMO_SOURCES, root_}, base_, os::HangGuardMs());
    if (!made_.started || made_.timedOut || made_.exitCode != 0) return;
    const testing::RunOutcome o = testing::RunTool({"--root", root_, "--year", "2026", "--period", std::to_string(kPeriod),
                                                    "--role", "1", "--answers", "y,y", "--choose", "1", "MakeAllSvod"},
                                                   3 * os::HangGuardMs());
    consolidated_ = o.out.find("Формирование свода всех форм окончено") != std::string::npos;
  }
  static void TearDownTestSuite() { os::RemoveFolderTree(base_); }
  void SetUp() override {
    ASSERT_TRUE(made_.started && !made_.timedOut && made_.exitCode == 0) << "make_demo: " << made_.error;
    ASSERT_TRUE(consolidated_) << "MakeAllSvod";
    ctx_.GODD = 2026, ctx_.nKvart = kPeriod, ctx_.MEDIKI = 1, ctx_.CHE = 1;
    ctx_.MARV = os::WithSeparator(root_);
    ctx_.kodorg = 1, ctx_.GLAVVA = "075";
    SetContextForTests(&ctx_);
    vars_.SetFallback(LookupContextField);
    SetMemvarsForTests(&vars_);
    table::SetWorkspaceForTests(&ws_);
    vars_.DeclarePublic("nVKOL769", Value(3));
    // The period's catalogue and check formulas, as the period choice loads them.
    ASSERT_EQ(NANA(0), 0);
    ASSERT_FALSE(checks::PeriodCatalogue().empty());
    work_ = base_ + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    os::MakeFolders(work_);
  }
  void TearDown() override {
    ws_.CloseAll();
    table::SetWorkspaceForTests(nullptr);
    SetMemvarsForTests(nullptr);
    SetContextForTests(nullptr);
    os::RemoveFolderTree(work_);
  }

  static std::string Table(int org, const std::string& stem) {
    const std::string folder = org > 0 ? "D" + std::to_string(org) : "S" + std::to_string(kPeriod) + "1";
    return os::ResolveOrSame(root_ + "/DBF/" + folder + "/" + stem + "26" + std::to_string(kPeriod) + ".DBF");
  }
  static std::string Blank(const std::string& stem) {
    return os::ResolveOrSame(root_ + "/WED/2026" + std::to_string(kPeriod) + "/" + stem + ".DBF");
  }

  // The form as ПЕРЕСЧИТАТЬ leaves it: the in-row columns, then the blank's formulas.
  void Recalculate(forms::FormModel& m, int grupa, const std::string& stem) {
    ctx_.grupa = grupa, ctx_.N = grupa, ctx_.IM = stem + ".DBF", ctx_.kstolb = m.NCount();
    calc::InRowContext inRow = calc::ContextInRow();
    inRow.N = grupa;
    for (long r = 1; r <= m.RecCount(); ++r)
      if (!m.Deleted(r)) calc::ApplyInRow(m, r, inRow);
    if (m.HasField("FORMULA")) {
      calc::RecalcReport report;
      calc::RecalculateModel(m, calc::ContextOptions(true), report);
    }
  }

  // The program's own check of the form (Proverk1, the form editor's check button) over the
  // table at `path`, as the form's editor opens it: the number of errors it found (-1 when it
  // said no summary), its error boxes and what it said.
  struct Checked {
    int errors = -1;
    std::vector<gui::CheckErrorBox> boxes;
    std::string said;
  };
  class CheckUi : public gui::ScriptedUi {
   public:
    std::vector<gui::CheckErrorBox> boxes;
    int CheckError(const gui::CheckErrorBox& box) override {
      boxes.push_back(box);
      return ScriptedUi::CheckError(box);
    }
  };
  Checked Check(const std::string& path, const Member& member, bool consolidated) {
    Checked out;
    const std::string stem = member.stem;
    for (const checks::CatalogueForm& f : checks::PeriodCatalogue())
      if (Upper(AllTrim(f.fail)) == stem + ".DBF") checks::SetFormContext(f);
    ctx_.CHE = consolidated ? 3 : 1;
    ctx_.IM = stem + ".DBF";
    CheckUi ui;
    ui.defaultConfirm = false;  // no printout of the protocol
    {
      gui::ScopedUi scoped(ui);
      table::OpenOptions o;
      o.alias = "OTHET";
      ws_.Use(path, o);
      Proverk1();
      ws_.CloseAll();
    }
    for (const auto& e : ui.log)
      if (e.kind == "checkerror" || e.kind == "message") out.said += "  " + e.text + "\n";
    const std::vector<std::string> messages = ui.texts("message");
    const std::string mark = "Обнаружено ошибок -";
    if (!messages.empty())
      if (const std::size_t at = messages.back().find(mark); at != std::string::npos)
        out.errors = std::atoi(messages.back().c_str() + at + mark.size());
    out.boxes = std::move(ui.boxes);
    ctx_.CHE = 1;
    return out;
  }

  // The typed rows a line's figure is summed from: the line itself when the blank computes
  // nothing on it, else (down each cell A<record> of its formula, added or taken away; a
  // "[[A92+A107]]" range takes every record between) the typed rows below it.
  static void EntryRows(const forms::FormModel& m, long rec, std::vector<long>& out, int depth = 0) {
    if (depth > 8 || rec < 1 || rec > m.RecCount() || out.size() >= 6) return;
    const std::string formula = m.HasField("FORMULA") ? AllTrim(m.Text(rec, "FORMULA")) : std::string();
    if (formula.empty()) {
      if (std::find(out.begin(), out.end(), rec) == out.end()) out.push_back(rec);
      return;
    }
    std::vector<long> cells;
    for (std::size_t at = 0; at < formula.size(); ++at)
      if (formula[at] == 'A' && (at == 0 || formula[at - 1] == '+' || formula[at - 1] == '-' || formula[at - 1] == '[') &&
          at + 1 < formula.size() && std::isdigit(static_cast<unsigned char>(formula[at + 1])))
        cells.push_back(std::atol(formula.c_str() + at + 1));
    if (formula.rfind("[[", 0) == 0 && cells.size() == 2)
      for (long c = cells[0] + 1; c < cells[1]; ++c) cells.insert(cells.end() - 1, c);
    for (const long c : cells) EntryRows(m, c, out, depth + 1);
  }

  // A side of a check's rule as the form's cells it adds (+1) or takes away (-1): A<record>
  // of the in-form formulas, Y<line> of the norms (0 for a line the form lacks, as the norms
  // read it). False for any other text: the side is not a sum of cells.
  static bool Terms(const forms::FormModel& m, const std::string& text, std::vector<std::pair<long, int>>& out) {
    std::size_t at = 0;
    const auto digits = [&](std::size_t from) {
      std::size_t to = from;
      while (to < text.size() && std::isdigit(static_cast<unsigned char>(text[to]))) ++to;
      return to;
    };
    while (at < text.size()) {
      int sign = 1;
      while (at < text.size() && (text[at] == ' ' || text[at] == '+' || text[at] == '-')) sign = text[at++] == '-' ? -sign : sign;
      if (at >= text.size()) return false;
      const char kind = text[at];
      const std::size_t to = digits(at + 1);
      if ((kind != 'A' && kind != 'Y') || to == at + 1) return false;
      const std::string number = text.substr(at + 1, to - at - 1);
      long rec = 0;
      if (kind == 'A') rec = std::atol(number.c_str());
      else
        for (long r = 1; !rec && m.HasField("KODSTR") && r <= m.RecCount(); ++r)
          if (!m.Deleted(r) && AllTrim(m.Text(r, "KODSTR")) == number) rec = r;
      if (rec > m.RecCount()) return false;
      out.emplace_back(rec, sign);
      at = to;
      while (at < text.size() && text[at] == ' ') ++at;
      if (at < text.size() && text[at] != '+' && text[at] != '-') return false;
    }
    return !out.empty();
  }

  // A box of the check that names a line, a column and the figure its formula wants there;
  // where its rule's sides are sums of the form's cells, those cells (the rule then tells what
  // a change does to the box before the check is asked).
  struct Wanted {
    long rec = 0;
    int column = 0;
    double difference = 0;
    std::string key;  // the same box in another check
    std::vector<std::pair<long, int>> entered, byFormula;
    bool known = false;
  };
  // What the box of `w` would say of the form after the check's own pass over the in-row
  // columns: its formula's figure less the one entered.
  double Predicted(const forms::FormModel& m, const Wanted& w, int grupa) {
    forms::FormModel seen = m;
    calc::InRowContext inRow = calc::ContextInRow();
    inRow.N = grupa;
    for (long r = 1; r <= seen.RecCount(); ++r)
      if (!seen.Deleted(r)) calc::ApplyInRow(seen, r, inRow);
    const auto side = [&](const std::vector<std::pair<long, int>>& terms) {
      double sum = 0;
      for (const auto& [rec, sign] : terms)
        if (rec > 0 && !seen.Deleted(rec)) sum += sign * seen.N(rec, w.column);
      return Round(sum, 2);
    };
    return side(w.byFormula) - side(w.entered);
  }
  std::vector<Wanted> WantedOf(const forms::FormModel& m, const std::vector<gui::CheckErrorBox>& boxes) const {
    const std::string mark = "Ошибка в строке ";
    std::vector<Wanted> out;
    for (const gui::CheckErrorBox& box : boxes) {
      const std::size_t at = box.message.find(mark);
      if (at == std::string::npos || box.label1 != "введено" || box.label2 != "по формуле") continue;
      std::string line, word;
      int printed = 0;
      std::istringstream in(box.message.substr(at + mark.size()));
      in >> line >> word >> printed;
      const int c = printed - ctx_.ndop;
      if (word != "колонка" || c < 1 || c > m.NCount()) continue;
      for (long r = 1; m.HasField("KODSTR") && r <= m.RecCount(); ++r)
        if (!m.Deleted(r) && AllTrim(m.Text(r, "KODSTR")) == line) {
          Wanted w{r, c, Val(AllTrim(box.value2)) - Val(AllTrim(box.value1)), box.caption + box.message + "#" + std::to_string(box.errorNumber), {}, {}, false};
          // The rule of the box: an in-form formula by its number, a norm (the second check's
          // caption) by its number and line, of the form whose check the boxes are (the
          // context the check set).
          std::string entered, byFormula;
          const auto& formulas = checks::PeriodCheckFormulas();
          if (box.caption == "Проверка внутри формы" && box.errorNumber >= 1 && box.errorNumber <= static_cast<int>(formulas.size())) {
            entered = formulas[static_cast<std::size_t>(box.errorNumber - 1)].iden;
            byFormula = formulas[static_cast<std::size_t>(box.errorNumber - 1)].formula;
          } else if (box.caption == "Проверка внутри формы 2") {
            for (const checks::NormRule& rule : checks::GetANorm(ctx_.N, ctx_.grupa))
              if (static_cast<int>(rule.code) == box.errorNumber && AllTrim(rule.rowCode) == line &&
                  (rule.column == 0 || static_cast<int>(rule.column) == printed)) {
                entered = rule.left, byFormula = rule.right;
                break;
              }
          }
          w.known = Terms(m, entered, w.entered) && Terms(m, byFormula, w.byFormula);
          out.push_back(std::move(w));
          break;
        }
    }
    return out;
  }

  // The check's boxes of 0503769's account rules, read as what they ask of the typed figures
  // the line is made of: «графа A >= графа B» lowers B to half of A (to A below zero) on each
  // of them that has it above A; «графа X = 0, кроме …» empties X there; «графа 9 д.б.>=0» raises
  // column 2 of the balance line by what column 9 lacks; «графа 2,9 не заполняются» empties
  // column 2 and makes the decrease the increase; the rule of three rows evens the lines its
  // total takes otherwise than its balance lines. Every other figure stays as it was; warnings,
  // which the check's count leaves out, are left. All of a check's boxes go into one change,
  // kept when the check finds fewer errors; returns whether it was.
  bool MendByRule(const std::string& path, const Member& member, bool consolidated, forms::FormModel& m, Checked& c, int& mended) {
    if (!forms::Lines769(member.grupa) || !m.HasField("KODSTR")) return false;
    const std::string mark = "Ошибка в строке ";
    forms::FormModel trial = m;
    int changed = 0;
    auto set = [&](long rec, int column, double value) {
      if (column < 1 || column > trial.NCount() || AmountsEqual(trial.N(rec, column), value)) return;
      trial.SetN(rec, column, value);
      ++changed;
    };
    auto column = [](const std::string& label) {
      return label.rfind("графа ", 0) == 0 ? std::atoi(label.c_str() + std::string("графа ").size()) - 1 : 0;
    };
    for (const gui::CheckErrorBox& box : c.boxes) {
      // The rule of three rows: an account's balance lines and its total differ in column 9 by
      // the turnovers of a line with no balance line of its own (the total takes them, no
      // balance line does) and of a second balance line of one name (the other way round):
      // their decrease made their increase.
      const std::string three = "yyyy00000000..";
      if (const std::size_t t = box.rule.find(three); t != std::string::npos && box.rule.size() >= t + three.size() + 8) {
        const std::string account = box.rule.substr(t + three.size(), 5);
        for (long rec = 1; rec <= trial.RecCount(); ++rec) {
          const double kp = trial.Num(rec, "KODPOKAZ");
          if (trial.Deleted(rec) || !forms::IsDetail769(kp)) continue;
          char digits[32];
          std::snprintf(digits, sizeof digits, "%012.0f", std::floor(kp));  // КВР, КФО, account, КОСГУ
          if (std::string(digits).compare(4, 5, account) != 0) continue;
          const std::string name = AllTrim(trial.Text(rec, "NAME"));
          const bool balance = forms::IsBalanceName769(name);
          if (balance ? BalanceLine769(trial, name) != rec : BalanceLine769(trial, forms::BalanceNameOf769(name)) == 0)
            set(rec, 6, trial.N(rec, 4));
        }
        continue;
      }
      const std::size_t at = box.message.find(mark);
      if (at == std::string::npos) continue;
      std::string line;
      std::istringstream(box.message.substr(at + mark.size())) >> line;
      const int a = column(box.label1), b = column(box.label2);
      for (long rec = 1; rec <= trial.RecCount(); ++rec) {
        if (trial.Deleted(rec) || AllTrim(trial.Text(rec, "KODSTR")) != line) continue;
        if (box.rule == box.label1 + " >= " + box.label2 && a > 0 && b > 0) {
          for (const long s : Sources769(trial, rec, b)) {
            const double high = trial.N(s, a);
            if (trial.N(s, b) > high && !AmountsEqual(trial.N(s, b), high))
              set(s, b, high < 0 ? high : std::floor(high * 50.0) / 100.0);
          }
        } else if (a > 0 && box.rule.rfind(box.label1 + " = 0, кроме", 0) == 0) {
          for (const long s : Sources769(trial, rec, a)) set(s, a, 0);
        } else if (a == 8 && box.rule.rfind("графа 9 д.б.>=0", 0) == 0) {
          // As far as the parts of columns 9 and 2 (columns 10, 11, 3, 4), which a figure below
          // zero let stand.
          const double wanted = std::max({0.0, trial.N(rec, 9), trial.N(rec, 10)});
          if (trial.N(rec, 8) < 0)
            set(rec, 1, std::max({Round(trial.N(rec, 1) + wanted - trial.N(rec, 8), 2), trial.N(rec, 2), trial.N(rec, 3)}));
        } else if (box.rule.rfind("графа 2,9 не заполняются", 0) == 0) {
          set(rec, 1, 0);
          set(rec, 6, trial.N(rec, 4));
        }
      }
    }
    if (changed == 0) return false;
    Recalculate(trial, member.grupa, member.stem);
    Checked t = WriteAndCheck(path, member, consolidated, trial);
    if (t.errors < 0 || t.errors >= c.errors) return false;
    m = std::move(trial);
    c = std::move(t);
    mended += changed;
    return true;
  }

  // The state written over the table at `path` and checked; the table read back (the check
  // writes the in-row columns it computes).
  Checked WriteAndCheck(const std::string& path, const Member& member, bool consolidated, forms::FormModel& m) {
    ++checks_;
    // Every figure: the table may hold a trial's. Only the cells that differ are written, in
    // one run, as the form editor writes.
    forms::FormModel onDisk = forms::FormModel::Load(path);
    if (onDisk.RecCount() == m.RecCount()) {
      for (long r = 1; r <= m.RecCount(); ++r)
        for (int c = 1; c <= m.NCount(); ++c)
          if (m.N(r, c) != onDisk.N(r, c)) onDisk.SetN(r, c, m.N(r, c));
      table::Workspace ws;
      EXPECT_TRUE(onDisk.Write(ws.Use(path)).ok) << path;
      ws.CloseAll();
    } else {
      WriteRecords(path, m.structure(), RecordsOf(m));
    }
    Checked c = Check(path, member, consolidated);
    m = forms::FormModel::Load(path);
    return c;
  }

  // A typed cell a box's difference may be put on.
  struct Place {
    long rec = 0;
    int column = 0;
  };
  // The typed cells that move the box's line and column: on the entry rows of its line and of
  // every line its rule names, the box's column where the row's in-row rules keep a typed
  // figure there, else the columns they compute it from (0503737's column 10 from 4 and 9).
  std::vector<Place> Places(const forms::FormModel& m, const Wanted& w, int grupa, const std::set<long>& spared = {}) {
    std::vector<long> lines{w.rec};
    for (const auto* side : {&w.entered, &w.byFormula})
      for (const auto& [rec, sign] : *side)
        if (rec > 0 && std::find(lines.begin(), lines.end(), rec) == lines.end()) lines.push_back(rec);
    calc::InRowContext inRow = calc::ContextInRow();
    inRow.N = grupa;
    forms::FormModel probe = m;
    std::vector<Place> out;
    std::set<std::pair<long, int>> seen;
    for (const long line : lines) {
      std::vector<long> rows;
      EntryRows(m, line, rows);
      for (const long rec : rows) {
        if (spared.count(rec)) continue;
        // A column feeds the box's column when its in-row rules keep a figure put there and the
        // box's column moves with it.
        std::vector<int> order{w.column}, feeds;
        for (int c = 1; c <= m.NCount(); ++c)
          if (c != w.column) order.push_back(c);
        for (const int c : order) {
          const InRowEffect e = InRowOf(probe, rec, c, w.column, inRow);
          if (e.kept && !AmountsEqual(e.moved, 0)) feeds.push_back(c);
          if ((c == w.column && e.kept) || feeds.size() >= 2) break;
        }
        for (const int c : feeds)
          if (seen.insert({rec, c}).second) out.push_back({rec, c});
      }
    }
    return out;
  }

  // One change for the box of `w` on each typed cell that moves it, by the amount its rule
  // says mends it (the box's difference where the rule is not known), the form recalculated and
  // checked; taken when the check finds fewer errors than `c`. A change that mends the box but
  // upsets another rule (a balance's two sides) is followed by one for a box it made, on cells
  // the first box's lines leave alone. False when no change was taken or `checks` ran out.
  bool MendWanted(const std::string& path, const Member& member, bool consolidated, const Wanted& w, forms::FormModel& m,
                  Checked& c, int& mended, int& checks, bool followed = false, const std::set<long>& spared = {}) {
    std::set<std::string> keys;
    for (const Wanted& was : WantedOf(m, c.boxes)) keys.insert(was.key);
    const std::vector<Place> places = Places(m, w, member.grupa, spared);
    // The rule read as the check reads it: the form's figures give the box's own difference.
    const bool known = w.known && AmountsEqual(Predicted(m, w, member.grupa), w.difference);
    for (std::size_t i = 0; i < places.size() && checks > 0; ++i) {
      const Place& p = places[i];
      double by = w.difference;
      forms::FormModel trial = m;
      if (known) {
        // The rule is linear in the cell: a trial move of the difference tells by how much.
        forms::FormModel probe = m;
        probe.SetN(p.rec, p.column, Round(probe.N(p.rec, p.column) + by, 2));
        Recalculate(probe, member.grupa, member.stem);
        const double moved = w.difference - Predicted(probe, w, member.grupa);
        if (AmountsEqual(moved, 0)) continue;
        by = Round(by * w.difference / moved, 2);
        if (AmountsEqual(by, w.difference)) trial = std::move(probe);
      } else if (i >= 6) {
        break;
      }
      if (AmountsEqual(by, 0)) continue;
      if (!AmountsEqual(by, w.difference) || !known) {
        trial.SetN(p.rec, p.column, Round(trial.N(p.rec, p.column) + by, 2));
        Recalculate(trial, member.grupa, member.stem);
      }
      --checks;
      Checked t = WriteAndCheck(path, member, consolidated, trial);
      if (t.errors >= 0 && t.errors < c.errors) {
        m = std::move(trial);
        c = std::move(t);
        ++mended;
        return true;
      }
      if (followed || t.errors < 0) continue;
      const std::vector<Wanted> after = WantedOf(trial, t.boxes);
      if (std::any_of(after.begin(), after.end(), [&](const Wanted& a) { return a.key == w.key; })) continue;
      std::set<long> keep{p.rec};
      for (const auto* side : {&w.entered, &w.byFormula})
        for (const auto& [rec, sign] : *side) {
          std::vector<long> rows;
          EntryRows(m, rec, rows);
          keep.insert(rows.begin(), rows.end());
        }
      for (const Wanted& made : after) {
        if (keys.count(made.key)) continue;
        int inner = std::min(checks, 4);
        const int had = inner;
        forms::FormModel next = trial;
        Checked nextChecked = t;
        nextChecked.errors = c.errors;  // taken only when it ends with fewer errors than before the first
        if (MendWanted(path, member, consolidated, made, next, nextChecked, mended, inner, true, keep)) {
          checks -= had - inner;
          m = std::move(next);
          c = std::move(nextChecked);
          ++mended;
          return true;
        }
        checks -= had - inner;
        break;
      }
    }
    return false;
  }

  // Figures that satisfy the check, where its boxes tell how: the difference a box names is put
  // on a typed cell its line is summed from, the form recalculated and checked again; a change
  // is kept when the check finds fewer errors. Returns the last check of the state written.
  Checked Mend(const std::string& path, const Member& member, bool consolidated, forms::FormModel& m, int& mended) {
    Checked c = WriteAndCheck(path, member, consolidated, m);
    int checks = kMendChecks;
    for (int pass = 0; pass < 32 && c.errors > 0 && checks > 0; ++pass) {
      bool better = MendByRule(path, member, consolidated, m, c, mended);
      const std::vector<Wanted> wanted = WantedOf(m, c.boxes);
      for (std::size_t w = 0; w < wanted.size() && !better && checks > 0; ++w)
        better = MendWanted(path, member, consolidated, wanted[w], m, c, mended, checks);
      if (!better) break;
    }
    return WriteAndCheck(path, member, consolidated, m);
  }

  std::vector<FileRow> Export(const Kind& k, bool consolidated, const std::string& folder, std::vector<std::string>& notes,
                              std::string& error) {
    treasury::ExportContext x;
    x.nTypeRep = k.kind;
    x.kind = treasury::FindReportKind(k.kind);
    x.GODD = 2026, x.nKvart = kPeriod;
    x.TTTyeme = "26" + std::to_string(kPeriod);
    x.GLAVVA = "075";
    x.consolidated = consolidated;
    x.folder = folder;
    x.cDirDB = x.TablePath(k.members.front().stem);
    if (k.members.size() > 1) x.cDirDB2 = x.TablePath(k.members[1].stem);
    std::vector<std::string> rows;
    if (!treasury::BuildRows(*treasury::FindFormBuilder(x.kind->rows), x, rows, &error)) return {};
    notes = x.notes;
    std::vector<FileRow> out;
    for (const std::string& r : rows)
      if (r.size() > 4 && r.substr(2, 2) == "TB")
        out.push_back(FileRow{std::stoi(r.substr(0, 2)), r.substr(4), static_cast<int>(out.size()) + 1});
    return out;
  }

  // One run of the import into the table at `path`, as ZA_IZ_FK does it in memory.
  struct Imported {
    LoadResult result;
    std::vector<ParsedLine> lines;
    std::string said;
    forms::FormModel after;
  };
  Imported Import(const std::string& path, const Member& member, const std::vector<FileRow>& file) {
    Imported out;
    forms::FormModel model = forms::FormModel::Load(path);
    const forms::FormModel before = model;
    const treasury::fkimport::Layout* layout = treasury::fkimport::FindLayout(member.grupa, 1);
    treasury::fkimport::ParseResult parsed = treasury::fkimport::ParseRows(*layout, member.grupa, file, {1, "075"});
    for (const std::string& d : parsed.damagedList) out.said += " damaged: " + d + "\n";
    out.result = treasury::fkimport::LoadIntoModel(layout, member.grupa, 1, parsed.lines, model);
    forms::FormModel recalculated = model;
    auto recalculate = [&] {
      recalculated = model;
      Recalculate(recalculated, member.grupa, member.stem);
    };
    recalculate();
    if (treasury::fkimport::SettleSums(layout, parsed.lines, before, recalculated, model, out.result)) recalculate();
    // The names of the operations a loaded analytics row gets say nothing of its figures.
    for (const auto* list : {&out.result.notLoadedList, &out.result.noColumnsList, &out.result.unwritable, &out.result.notCarried})
      for (const std::string& s : *list)
        if (s.find("наименование КОСГУ") == std::string::npos) out.said += " " + s + "\n";
    for (const std::string& s : treasury::fkimport::ChangedAfterLoad(out.result, before, recalculated, member.grupa, 1))
      out.said += " " + s + "\n";
    out.lines = std::move(parsed.lines);
    out.after = std::move(recalculated);
    return out;
  }

  static inline long checks_ = 0;  // of every state, the mending's trials among them
  static inline std::string base_, root_;
  static inline os::ProcessResult made_;
  static inline bool consolidated_ = false;
  WorkContext ctx_;
  MemVars vars_;
  table::Workspace ws_;
  std::string work_;
};

TEST_F(TreasuryStates, EverySeededStateOfEveryKindComesBackOrIsNamed) {
  const int first = EnvNumber("TAMREL_STATES_FIRST", 1), seeds = EnvNumber("TAMREL_STATES_SEEDS", 2);
  int states = 0, checkedWhole = 0, cells = 0, failed = 0;
  std::map<int, std::pair<int, int>> byKind;  // the states of a kind, and those the check passes
  for (int seed = first; seed < first + seeds; ++seed)
    for (const Kind& k : kKinds)
      for (int org = 0; org <= kInstitutions; ++org) {
        if (!os::FileExists(Table(org, k.members.front().stem))) continue;
        const std::string where = "seed " + std::to_string(seed) + ", kind " + std::to_string(k.kind) + " (" +
                                  k.members.front().stem + ") of " +
                                  (org > 0 ? "institution " + std::to_string(org) : std::string("the consolidated report"));
        const std::string folder = work_ + "state/";
        os::RemoveFolderTree(folder);
        os::MakeFolders(folder);
        // Each form of the kind in a seeded state, recalculated.
        std::vector<State> made;
        std::vector<forms::FormModel> stateOf;
        std::vector<Checked> checked;
        for (std::size_t i = 0; i < k.members.size(); ++i) {
          const Member& member = k.members[i];
          const std::string source = Table(org, member.stem), path = folder + member.stem + "26" + std::to_string(kPeriod) + ".DBF";
          ASSERT_TRUE(os::CopyFileSafe(source, path)) << source;
          std::mt19937 random(static_cast<unsigned>(seed * 1000003 + k.kind * 31 + org * 7 + static_cast<int>(i)));
          const forms::FormModel original = forms::FormModel::Load(path);
          made.push_back(MakeState(original, member.grupa, random));
          WriteRecords(path, original.structure(), made.back().records);
          forms::FormModel m = forms::FormModel::Load(path);
          Recalculate(m, member.grupa, member.stem);
          // Checked as the user checks it, what its boxes tell mended.
          int mended = 0;
          checked.push_back(Mend(path, member, org == 0, m, mended));
          if (mended > 0) made.back().steps.push_back(std::to_string(mended) + " figures mended by the check's boxes");
          stateOf.push_back(forms::FormModel::Load(path));
        }
        std::vector<std::string> notes;
        std::string error;
        const std::vector<FileRow> file = Export(k, org == 0, folder, notes, error);
        std::string printed;
        for (std::size_t i = 0; i < k.members.size(); ++i) {
          printed += std::string(k.members[i].stem) + ":\n";
          for (const std::string& step : made[i].steps) printed += "  " + step + "\n";
          printed += "  the check: " + (checked[i].errors == 0 ? std::string("passed") : std::to_string(checked[i].errors) + " errors") + "\n";
          printed += Describe(stateOf[i]);
        }
        if (!error.empty()) {
          ADD_FAILURE() << where << ": the export refused: " << error << "\nthe state:\n" << printed;
          ++failed;
          continue;
        }
        std::string exportSaid;
        for (const std::string& n : notes) exportSaid += " " + n + "\n";
        std::vector<std::string> faults;
        std::set<int> readRows;
        for (std::size_t i = 0; i < k.members.size(); ++i) {
          const Member& member = k.members[i];
          const std::string path = folder + member.stem + "26" + std::to_string(kPeriod) + ".DBF";
          const forms::FormModel& state = stateOf[i];
          // Into the unchanged form, an emptied copy and the fresh blank.
          std::vector<std::pair<std::string, Imported>> runs;
          runs.emplace_back("unchanged", Import(path, member, file));
          {
            forms::FormModel emptied = state;
            for (long r = 1; r <= emptied.RecCount(); ++r)
              for (int c = 1; c <= emptied.NCount(); ++c) emptied.SetN(r, c, 0);
            table::Workspace ws;
            table::WorkArea& a = ws.Use(path);
            ASSERT_TRUE(emptied.Write(a).ok);
            ws.CloseAll();
            runs.emplace_back("emptied", Import(path, member, file));
          }
          const std::string blank = Blank(member.stem);
          const bool blankAlike = os::FileExists(blank) && forms::FormModel::Load(blank).RecCount() == state.RecCount();
          if (blankAlike) {
            ASSERT_TRUE(os::CopyFileSafe(blank, path));
            runs.emplace_back("blank", Import(path, member, file));
          }
          for (const auto& [name, run] : runs)
            for (const ParsedLine& line : run.lines) {
              if (line.fileLine > 0) readRows.insert(line.fileLine);
              // 0503769: a line on a row of its own codes and section (83x, 66x written as 73x, 56x).
              if (!forms::Lines769(member.grupa) || line.state != ParsedLine::State::Loaded || line.total || line.row <= 0 ||
                  line.table != 1 || name == "blank")
                continue;
              const std::string rowName = state.Text(line.row, "NAME");
              const std::string rowCode = Code769(rowName), lineCode = line.codes.size() > 3 ? line.codes[0] + line.codes[3] + line.key : "";
              std::string written = rowCode;
              if (written.size() == 26 && (written.compare(23, 2, "83") == 0 || written.compare(23, 2, "66") == 0))
                written.replace(23, 2, written.compare(23, 2, "83") == 0 ? "73" : "56");
              if (!rowCode.empty() && lineCode != rowCode && lineCode != written)
                faults.push_back(name + ": line " + std::to_string(line.fileLine) + " (" + lineCode + ") on " + member.stem + " #" +
                                 std::to_string(line.row) + " of code " + rowCode);
            }
          std::string allSaid = exportSaid;
          for (const auto& [name, run] : runs) allSaid += run.said;
          // Where the file's codes cannot tell two rows apart (0503769's 66x written as 56x, a
          // pair of which one row was empty and left out; the turnover rows of 401.40 and 401.60,
          // which the file carries as one sum on their balance line), the import's word that its
          // placing is a guess is the word there is.
          std::string guessSaid;
          for (std::size_t at = 0; at < allSaid.size();) {
            const std::size_t end = std::min(allSaid.find('\n', at), allSaid.size());
            const std::string said = allSaid.substr(at, end - at);
            if (said.find("не определить") != std::string::npos || said.find("строки файла не осталось") != std::string::npos ||
                said.find("в файле переданы одной суммой") != std::string::npos || said.find("(в файле одной суммой)") != std::string::npos)
              guessSaid += said + "\n";
            at = end + 1;
          }
          // A total of lines the export names (0503737's 920 over its analytics, 900 over 920;
          // 0503769's totals over an account's lines) or whose placing the import says is a guess
          // (0503769's balance line over its turnover lines) is recomputed without them: named
          // with them.
          const std::set<long> overNamed = TotalsOver(state, member.grupa, exportSaid + guessSaid);
          for (long rec = 1; rec <= state.RecCount(); ++rec) {
            std::vector<std::string> ids{treasury::fkimport::RowId(state, rec)};
            for (const auto& [name, run] : runs) ids.push_back(treasury::fkimport::RowId(run.after, rec));
            // A row without a line code of its own (a heading) is named by the export as it
            // leaves the row out: its caption in quotes and its record.
            if (state.HasField("KODSTR") && AllTrim(state.Text(rec, "KODSTR")).empty()) {
              const std::string caption = AllTrim(state.Text(rec, "NAME"));
              const std::string heading = "без кода " + (caption.empty() ? std::string() : "«" + caption + "» ") +
                                          "(запись " + std::to_string(rec) + ")";
              ids.push_back(heading);
              bool figures = false;
              for (const int c : treasury::fkimport::ZeroedColumns(member.grupa, 1))
                figures = figures || (state.NPos(c) && state.N(rec, c) != 0);
              // A heading (a caption without a line code): the export itself names the figure it
              // leaves out; the import's word alone is not enough. The records of 0503723's analytics
              // are no headings: they are written by their codes.
              if (figures && !caption.empty() && member.grupa != 724 && !Names(exportSaid, heading))
                faults.push_back(std::string(member.stem) + " #" + std::to_string(rec) + " " + ids[0] + ": a figure on a row without a line code, not named by the export");
            }
            // A state the program's own check passes comes back whole: a figure that does not is
            // one the export itself names (a line the file has no code for); the import's word
            // alone is not enough. A state the check refuses may be named by either.
            const bool passed = checked[i].errors == 0;
            bool named = false;
            for (const std::string& id : ids)
              named = named || Names(passed ? exportSaid : allSaid, id) || (passed && Names(guessSaid, id));
            named = named || overNamed.count(rec) > 0;
            // An empty record of the analytics above it: the export names the move of the records below.
            for (long above = 2; member.grupa == 724 && above <= rec && !named; ++above)
              named = Names(exportSaid, "запись " + std::to_string(above));
            for (const int c : treasury::fkimport::ZeroedColumns(member.grupa, 1)) {
              if (!state.NPos(c)) continue;
              ++cells;
              double was = state.N(rec, c);
              // The export writes an analytics row's KОСГУ and КВР recoded to the codes in force
              // (as the driver writes them into the form too, naming each).
              if (member.grupa == 724 && c <= 2 && state.NPos(4) &&
                  treasury::RecodeConsidered(state.HasField("KODN") ? state.Num(rec, state.FieldPos("KODN")) : 0, state.N(rec, 4))) {
                const treasury::KosguKvr code = treasury::RecodeKosguKvr(state.N(rec, 1), state.N(rec, 2));
                was = c == 1 ? code.kosgu : code.kvr;
              }
              for (const auto& [name, run] : runs) {
                const double now = run.after.N(rec, c);
                if (AmountsEqual(was, now) || named) continue;
                faults.push_back(name + ": " + member.stem + " #" + std::to_string(rec) + " " + ids[0] + " N" +
                                 std::to_string(c) + " " + treasury::AmountText(was) + " -> " + treasury::AmountText(now) +
                                 (passed ? " (the check passes the state)" : ""));
              }
            }
          }
          if (!faults.empty()) {
            printed += "the runs of " + std::string(member.stem) + ":\n";
            for (const auto& [name, run] : runs) printed += name + ":\n" + run.said;
          }
        }
        // Every row of the file is read by the import of one of the kind's forms.
        for (const FileRow& row : file)
          if (!readRows.count(row.line)) faults.push_back("file row " + std::to_string(row.line) + " read by no import: " + row.text);
        ++states;
        bool all = true;
        for (const Checked& c : checked) all = all && c.errors == 0;
        checkedWhole += all;
        ++byKind[k.kind].first;
        byKind[k.kind].second += all;
        if (!faults.empty()) {
          ++failed;
          ADD_FAILURE() << where << "\n" << ::testing::PrintToString(faults) << "\nthe state:\n" << printed
                        << "the export said:\n" << exportSaid;
          if (failed >= EnvNumber("TAMREL_STATES_PRINTS", 3)) return;  // a few states' prints are enough to go on
        }
      }
  EXPECT_GT(states, 0);
  EXPECT_GT(cells, 0);
  // The check passes a fair share of the states (every form of most kinds), so that the whole
  // round trip is asked of them.
  EXPECT_GT(checkedWhole * 3, states);
  std::printf("%d states, %d of them the check passes; %d cells; %ld checks\n", states, checkedWhole, cells, checks_);
  for (const Kind& k : kKinds) {
    const auto& [made, passed] = byKind[k.kind];
    std::printf("  kind %d: the check passes %d of %d\n", k.kind, passed, made);
    // The check's boxes tell how to mend most states of every kind (its sums, and 0503769's
    // account rules): the whole round trip is asked of them.
    EXPECT_GE(passed * 2, made) << "kind " << k.kind;
  }
}

}  // namespace
}  // namespace tamrel
