/*
 * Checks a form against the period's formulas one value column at a time. The formulas come from
 * arrays held in memory variables and are compiled once; a column's figures go into the cell
 * variables, and the expressions are evaluated over that same store. A formula's result is stored
 * back under its AA name before the next formula runs, so array order matters when one formula
 * reads another's result. Outcomes go to the caller's counters, a message box and the protocol.
 * The compiled formulas, name lists and cell addresses are function statics shared between calls,
 * so calls must not run in parallel.
 */
#include "checks/informcheck.h"

#include <cstdint>

#include <algorithm>
#include <cmath>

#include "checks/protocol.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/actions.h"
#include "ui/msgbox.h"

namespace tamrel::checks {

void PublishCounters(const Counters& c) {
  Memvars().Set("IE", Value(c.IE));
  Memvars().Set("IOSIB", Value(c.IOSIB));
}

namespace {

// Null stands for a missing variable and for one that is not an array; TextAt and NumAt accept
// that null and read it as empty or 0.
const Value* ArrayVar(const char* name) {
  const Value* v = Memvars().Find(name);
  return v && v->IsArray() ? v : nullptr;
}

// The index is zero-based. A short array or an element of another type reads as empty, so the
// parallel arrays need not have equal lengths.
std::string TextAt(const Value* a, std::size_t i) {
  if (!a || i >= a->arr().size()) return {};
  const Value& v = a->arr()[i];
  return v.IsChar() ? v.str() : std::string();
}
double NumAt(const Value* a, std::size_t i) {
  if (!a || i >= a->arr().size()) return 0;
  const Value& v = a->arr()[i];
  return v.IsNum() ? v.num() : 0;
}

// The second character picks the list: in "A" it is the terminating zero, in "AA" it is a letter.
std::vector<std::string>& Names(const char* prefix) {
  static std::vector<std::string> a, aa;
  return prefix[1] == 'A' ? aa : a;
}

// Starting at 440 makes even the first load of a small form set every cell up to A440. The value
// only grows.
long& HighestCell() {
  static long high = 440;
  return high;
}

}  // namespace

// An element's index equals its number, so the list starts with an A0 and n must not be negative.
// The reference points into a growing vector: a later call with a larger n can invalidate it, so
// don't hold it across calls.
const std::string& CellName(long n) {
  auto& v = Names("A");
  while (static_cast<long>(v.size()) <= n) v.push_back("A" + std::to_string(v.size()));
  return v[static_cast<std::size_t>(n)];
}

const std::string& ResultName(long k) {
  auto& v = Names("AA");
  while (static_cast<long>(v.size()) <= k) v.push_back("AA" + std::to_string(v.size()));
  return v[static_cast<std::size_t>(k)];
}

static void SetNumVar(MemVars& vars, const std::string& name, double x) {
  // Assigning through the found pointer leaves the variable in place, so addresses kept by SetCell
  // stay good. A missing or non-numeric variable goes through Set.
  if (Value* p = vars.Find(name); p && p->IsNum()) {
    *p = Value(x);
    return;
  }
  vars.Set(name, Value(x));
}

// A cell variable set by record number. The variables' addresses are kept while the store's
// generation stays (no variable made, hidden or released): a column load is then one store
// per record, not a name lookup.
static void SetCell(MemVars& vars, long r, double x) {
  static std::vector<Value*> cellSlots;
  static std::uint64_t generation = 0;
  // After a generation change the kept addresses may point at variables that are gone, so they are
  // dropped before one is followed.
  if (generation != vars.generation()) {
    cellSlots.clear();
    generation = vars.generation();
  }
  const auto i = static_cast<std::size_t>(r);
  // A null slot is a record whose address has not been looked up yet. The type test sends a cell
  // that no longer holds a number down the slow path.
  if (i < cellSlots.size() && cellSlots[i] && cellSlots[i]->IsNum()) {
    *cellSlots[i] = Value(x);
    return;
  }
  SetNumVar(vars, CellName(r), x);
  // SetNumVar may just have created the variable and so moved the generation. While a first load
  // creates A1 to A440, each creation empties the list; the next load fills it by lookup, and
  // later ones store directly until the generation moves again.
  if (generation != vars.generation()) {
    cellSlots.clear();
    generation = vars.generation();
  }
  if (cellSlots.size() <= i) cellSlots.resize(i + 1, nullptr);
  cellSlots[i] = vars.Find(CellName(r));
}

void LoadCells(const forms::FormModel& m, int c, const std::vector<long>* lines) {
  MemVars& vars = Memvars();
  // An empty list counts as no list, and the records are then taken in their own order.
  const long n = lines && !lines->empty() ? static_cast<long>(lines->size()) : m.RecCount();
  const int pos = m.NPos(c);
  for (long r = 1; r <= n; ++r) {
    // With lines {3, 0, 5}, A1 comes from record 3, A2 is 0 and A3 comes from record 5. The test
    // rec < 1 stands first so that record 0 is never asked for.
    const long rec = lines && !lines->empty() ? (*lines)[static_cast<std::size_t>(r - 1)] : r;
    SetCell(vars, r, rec < 1 || m.Deleted(rec) ? 0.0 : m.Num(rec, pos));
  }
  long& high = HighestCell();
  // After a form of 500 records, one of 30 clears A31 to A500. The mark is raised after this loop,
  // which needs the old one.
  for (long r = n + 1; r <= high; ++r) SetCell(vars, r, 0.0);
  high = std::max(high, n);
}

// The cache is keyed by the addresses of three arrays and the length of FORMYLA. Elements changed
// in place are not noticed, so a new period has to bring new arrays. The returned reference shows
// the new list after a recompilation.
const std::vector<CheckFormula>& PeriodCheckFormulas() {
  static std::vector<CheckFormula> compiled;
  static const void* key[3] = {nullptr, nullptr, nullptr};
  // The largest possible size never equals a real one, so the first call fills the cache even when
  // all three arrays are missing and their null addresses match the initial key.
  static std::size_t keySize = static_cast<std::size_t>(-1);
  const Value* formyla = ArrayVar("FORMYLA");
  const Value* idv = ArrayVar("IDV");
  const Value* koo = ArrayVar("KOO");
  const void* now[3] = {formyla ? &formyla->arr() : nullptr, idv ? &idv->arr() : nullptr,
                        koo ? &koo->arr() : nullptr};
  const std::size_t size = formyla ? formyla->arr().size() : 0;
  if (std::equal(now, now + 3, key) && size == keySize) return compiled;
  compiled.clear();
  const Value* koogrup = ArrayVar("KOOGRUP");
  const Value* kodkol = ArrayVar("kodkol");
  const Value* kodst = ArrayVar("KODST");
  const Value* prim = ArrayVar("PRIM");
  for (std::size_t i = 0; i < size; ++i) {
    CheckFormula f;
    f.k = static_cast<int>(i + 1);
    f.formula = AllTrim(TextAt(formyla, i));
    f.iden = AllTrim(TextAt(idv, i));
    f.kodst = TextAt(kodst, i);
    f.prim = AllTrim(TextAt(prim, i));
    f.koo = NumAt(koo, i);
    f.koogrup = NumAt(koogrup, i);
    f.kodkol = NumAt(kodkol, i);
    macro::Error e;
    // A text that does not compile keeps its error and is reported when the formula is run, so one
    // bad formula does not stop the others from loading.
    if (!f.formula.empty() && !macro::Compile(f.formula, f.fx, e)) f.fxError = e.Describe();
    if (!f.iden.empty() && !macro::Compile(f.iden, f.ix, e)) f.ixError = e.Describe();
    compiled.push_back(std::move(f));
  }
  std::copy(now, now + 3, key);
  keySize = size;
  return compiled;
}

void ReportEvaluationError(const std::string& title, const std::string& which, const std::string& text,
                           const std::string& why) {
  ProtocolProblem(title, which + " не вычисляется: " + AllTrim(text), why);
}

void ReportUncomputedLines(const std::string& title, const std::vector<calc::FormulaFailure>& failures, int& errors) {
  for (const calc::FormulaFailure& f : failures) {
    ++errors;
    ProtocolProblem(AllTrim(title), "Формула строки " + AllTrim(f.line) + " не вычисляется: " + AllTrim(f.formula), f.description);
  }
}

namespace {

// A missing expression, an evaluation error and a non-numeric value all end in false with the
// reason in `why`. `out` is written on success alone.
bool Evaluate(const macro::Evaluator& ev, const std::shared_ptr<const macro::Expression>& x,
              const std::string& compileError, double& out, std::string& why) {
  if (!x) {
    why = compileError;
    return false;
  }
  macro::Result r = ev.Evaluate(*x);
  if (!r.ok()) {
    why = r.error().Describe();
    return false;
  }
  if (!r.value().IsNum()) {
    why = "значение формулы не число";
    return false;
  }
  out = r.value().num();
  return true;
}

}  // namespace

void RunFormulaCheck(const forms::FormModel& m, const FormulaCheckParams& p, Counters& counters,
                     macro::FieldSource* fields) {
  const auto& formulas = PeriodCheckFormulas();
  MemVars& vars = Memvars();
  macro::Evaluator ev(vars, fields);
  for (int i = 1; i <= p.columns; ++i) {
    vars.Set("II", Value(i));
    LoadCells(m, i, p.lines);
    // With ndop = 2, value column 1 is printed column 3, so a formula whose kodkol is 3 runs there
    // alone, while one with kodkol 0 runs in each column.
    const double printed = i + p.ndop;
    for (const CheckFormula& f : formulas) {
      if (f.formula.empty()) continue;
      const bool column = f.kodkol == 0 || f.kodkol == printed;
      if (!column) continue;
      const bool byReport = f.koo == p.reportCode;
      // A group match needs a checked cell; a formula without one is chosen by report code alone.
      const bool byGroup = !f.iden.empty() && f.koogrup == p.group;
      if (!byReport && !byGroup) continue;
      if (!p.compare && !f.iden.empty()) continue;
      const std::string where = "Проверочная формула " + std::to_string(f.k) + ", строка " + AllTrim(f.kodst) +
                                " колонка " + std::to_string(static_cast<int>(printed));
      double byFormula = 0;
      std::string why;
      if (!Evaluate(ev, f.fx, f.fxError, byFormula, why)) {
        ReportEvaluationError(p.title, where, f.formula, why);
        ++counters.IE;
        continue;
      }
      // Stored before the comparison, so later formulas can read the result even when it disagrees
      // with the entered figure.
      SetNumVar(vars, ResultName(f.k), byFormula);
      // Without a checked cell the formula is an intermediate result and touches neither counter.
      if (f.iden.empty()) continue;
      double entered = 0;
      if (!Evaluate(ev, f.ix, f.ixError, entered, why)) {
        ReportEvaluationError(p.title, where, f.iden, why);
        ++counters.IE;
        continue;
      }
      // Rounding comes first: 100.004 and 100.001 both become 100.00 and agree. The messages below
      // are given the unrounded figures.
      const double a = Round(entered, 2), b = Round(byFormula, 2);
      if (AmountsEqual(a, b)) {
        ++counters.IOSIB;
        continue;
      }
      MyMsgBox1(RootWindow(), "Проверка внутри формы",
                p.boxPrefix + p.title + "\r\r" + "Ошибка в строке " + f.kodst + " колонка " + Str(printed, 2),
                "введено", "по формуле", f.prim, Amount15(entered), Amount15(byFormula), f.k);
      ++counters.IE;
      // The protocol number is not counters.IE, which also counts formulas that could not be
      // evaluated.
      const int n = NextErrorNumber();
      ProtocolLine(std::to_string(n) + "." + p.title);
      ProtocolLine("Ошибка в строке " + f.kodst + " колонка " + Str(printed, 2) + "   (" + Str(f.k, 3) + ")");
      ProtocolLine("введено_____" + AmountUnderscored(entered));
      ProtocolLine("по формуле__" + AmountUnderscored(byFormula));
      ProtocolLine(f.prim);
      ProtocolLine(Dashes(60));
    }
  }
}

}  // namespace tamrel::checks
