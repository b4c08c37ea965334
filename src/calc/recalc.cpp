/*
 * Recomputes a form's figures from the formulas in its FORMULA column and, for the 0503769 forms,
 * from sums of detail rows into total rows. The two entry points at the end read the current table
 * into a FormModel, RecalculateModel changes that model alone, and Run writes it back under record
 * locks. Formulas are compiled per form, put in dependency order and computed column by column.
 * Warnings and failures collect in a RecalcReport, so one bad formula does not stop the others.
 * The A<n> memory variables are shared state that general formulas read, and they are zeroed after
 * a run.
 */
#include "calc/recalc.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "forms/properties.h"
#include "platform/gui/ui_port.h"
#include "platform/macro/macro.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "forms/entry.h"
#include "ui/reclock.h"
#include "forms/line769.h"

namespace tamrel::calc {
namespace {

// A1 to A440 can be named whatever the form's length: in a form of 50 rows, A300 is valid and
// reads as 0. Longer forms extend the range to their own row count.
constexpr int kCells = 440;
constexpr int kChecks = 650;

void Warn(RecalcReport& r, std::string text, std::string title = {}) {
  r.warnings.push_back({std::move(text), std::move(title)});
}

// ------------------------------------------------------------------ compiled formulas

struct Term {
  long rec;
  double coef;
};

// The form one row's formula takes after compiling. The evaluation tests the cases in a fixed
// order: `bad` first, then `linear`, then a missing `expr`, whose reason is in `compileError`.
// `refs` is filled for linear formulas too, since the ordering depends on it.
struct Compiled {
  std::string source;   // trimmed FORMULA
  std::string text;     // with its range marker expanded
  std::string bad;      // why it cannot be computed at all (malformed marker)
  bool linear = false;  // a sum of A<n> terms and numbers: computed without the evaluator
  std::vector<Term> terms;
  double constant = 0;
  std::shared_ptr<const macro::Expression> expr;
  std::string compileError;
  std::vector<long> refs;  // A<n> the text names
};

// Everything about a form's formulas that does not depend on its figures, so it can be reused
// between runs. `formulas` doubles as the check that a cached copy still matches the form. `units`
// and `unitCycle` run in parallel and must be extended together.
struct CompiledForm {
  long recCount = 0;
  std::vector<std::string> formulas;  // per record, "" on entered and deleted rows
  std::vector<Compiled> rows;         // per record
  std::vector<std::vector<long>> units;  // evaluation order: a row, or the rows of one cycle
  std::vector<char> unitCycle;
  std::vector<std::vector<long>> cycles;
  bool anyGeneric = false;
  long maxRef = 0;
};

std::map<std::string, std::shared_ptr<CompiledForm>>& Cache() {
  static std::map<std::string, std::shared_ptr<CompiledForm>> cache;
  return cache;
}

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// Every A<n> the text names as a variable (not a field after "->").
std::vector<long> References(const std::string& t) {
  // Names are returned in text order with repeats kept. A0 is dropped because records count from
  // 1, and so is a name such as A5B or AA5 that has more than digits after its first letter.
  std::vector<long> out;
  std::size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    // A quote that is never closed swallows the rest of the text, which ends the scan.
    if (c == '"' || c == '\'') {  // string literals name nothing
      const std::size_t e = t.find(c, i + 1);
      i = e == std::string::npos ? t.size() : e + 1;
      continue;
    }
    if (!IsIdentStart(c)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < t.size() && IsIdentChar(t[j])) ++j;
    // In X->A5 the name A5 is a column of a table, so it must not create a dependency on row 5.
    const bool field = i >= 2 && t[i - 1] == '>' && t[i - 2] == '-';
    if (!field && (c == 'A' || c == 'a') && j > i + 1) {
      long n = 0;
      bool digits = true;
      for (std::size_t k = i + 1; k < j; ++k) {
        if (t[k] < '0' || t[k] > '9') {
          digits = false;
          break;
        }
        // Stops growing after six digits so that a long run of digits cannot overflow: A1234567 is
        // taken as 123456.
        if (n < 100000) n = n * 10 + (t[k] - '0');
      }
      if (digits && n > 0) out.push_back(n);
    }
    i = j;
  }
  return out;
}

// "A1+A2-A3+100": terms and numbers joined by + and -. False for anything else.
bool ParseLinear(const std::string& t, long maxRec, Compiled& c) {
  std::size_t i = 0;
  auto skip = [&] {
    while (i < t.size() && t[i] == ' ') ++i;
  };
  bool any = false;
  for (;;) {
    skip();
    double sign = 1;
    // A run of signs folds into one, so A1--A2 adds A2 and A1+-A2 subtracts it.
    while (i < t.size() && (t[i] == '+' || t[i] == '-')) {
      if (t[i] == '-') sign = -sign;
      ++i;
      skip();
    }
    // A text that ends on an operator, such as "A1+", is not linear. The general compiler then
    // gets it and gives its own error text.
    if (i >= t.size()) return false;
    if (t[i] == 'A' || t[i] == 'a') {
      std::size_t j = i + 1;
      long n = 0;
      while (j < t.size() && t[j] >= '0' && t[j] <= '9' && n < 100000) n = n * 10 + (t[j++] - '0');
      // A row number outside 1 to maxRec would index past the column array, so such a formula goes
      // to the evaluator instead.
      if (j == i + 1 || n < 1 || n > maxRec) return false;
      if (j < t.size() && IsIdentChar(t[j])) return false;
      // Terms are stored while parsing, so a text refused further on leaves some behind. The
      // caller clears them before taking the general route.
      c.terms.push_back({n, sign});
      i = j;
    } else if (t[i] >= '0' && t[i] <= '9') {
      std::size_t j = i;
      while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
      if (j < t.size() && t[j] == '.') {
        ++j;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
      }
      if (j < t.size() && IsIdentChar(t[j])) return false;
      c.constant += sign * std::strtod(t.substr(i, j - i).c_str(), nullptr);
      i = j;
    } else {
      return false;
    }
    any = true;
    skip();
    if (i >= t.size()) return any;
    if (t[i] != '+' && t[i] != '-') return false;
  }
}

// Tarjan's strongly connected components over the formula rows: a row comes after the
// rows it names; a component of several rows (or a row naming itself) is a cycle.
void Order(CompiledForm& f) {
  const long n = f.recCount;
  std::vector<long> index(static_cast<std::size_t>(n + 1), -1), low(static_cast<std::size_t>(n + 1), 0);
  std::vector<char> onStack(static_cast<std::size_t>(n + 1), 0);
  std::vector<long> stack;
  long counter = 0;
  // Entered and deleted rows are plain inputs and take no part in the ordering. A name beyond the
  // form's end is likewise no dependency.
  auto isFormula = [&](long r) { return r >= 1 && r <= n && !f.formulas[static_cast<std::size_t>(r - 1)].empty(); };
  // Iterative, so a long chain cannot exhaust the stack.
  struct Frame {
    long v;
    std::size_t next;
  };
  for (long s = 1; s <= n; ++s) {
    if (!isFormula(s) || index[static_cast<std::size_t>(s)] >= 0) continue;
    std::vector<Frame> calls{{s, 0}};
    index[static_cast<std::size_t>(s)] = low[static_cast<std::size_t>(s)] = counter++;
    stack.push_back(s);
    onStack[static_cast<std::size_t>(s)] = 1;
    while (!calls.empty()) {
      Frame& fr = calls.back();
      const auto& refs = f.rows[static_cast<std::size_t>(fr.v - 1)].refs;
      if (fr.next < refs.size()) {
        // The position moves on before the frame for w is pushed. That push may relocate the
        // vector and leave `fr` dangling, so `fr` must not be used after it; the loop takes a
        // fresh reference each time round.
        const long w = refs[fr.next++];
        if (!isFormula(w)) continue;
        const auto wi = static_cast<std::size_t>(w);
        if (index[wi] < 0) {
          index[wi] = low[wi] = counter++;
          stack.push_back(w);
          onStack[wi] = 1;
          calls.push_back({w, 0});
        } else if (onStack[wi]) {
          low[static_cast<std::size_t>(fr.v)] = std::min(low[static_cast<std::size_t>(fr.v)], index[wi]);
        }
        continue;
      }
      const long v = fr.v;
      const auto vi = static_cast<std::size_t>(v);
      // A row whose low value is its own index is the root of a component, and everything above it
      // on the stack belongs to that component. Units are therefore emitted dependencies first: if
      // row 1 is "A2+A5" and row 2 is "A7", with 5 and 7 entered, the order is 2, then 1.
      if (low[vi] == index[vi]) {
        std::vector<long> unit;
        long w;
        do {
          w = stack.back();
          stack.pop_back();
          onStack[static_cast<std::size_t>(w)] = 0;
          unit.push_back(w);
        } while (w != v);
        // The stack yields the rows of a cycle in reverse order of visiting. Sorting makes the
        // three passes run in row order and lists the rows that way in the warning.
        std::sort(unit.begin(), unit.end());
        const auto& vr = f.rows[vi - 1].refs;
        // A row such as A5 = "A5+A6" forms a unit of one but is still a cycle, which the size
        // alone would miss.
        const bool cycle = unit.size() > 1 || std::find(vr.begin(), vr.end(), v) != vr.end();
        if (cycle) f.cycles.push_back(unit);
        f.units.push_back(std::move(unit));
        f.unitCycle.push_back(cycle ? 1 : 0);
      }
      calls.pop_back();
      if (!calls.empty()) {
        const auto pi = static_cast<std::size_t>(calls.back().v);
        low[pi] = std::min(low[pi], low[vi]);
      }
    }
  }
}

// Returns the compiled formulas for the form, from the cache where possible. The key alone is not
// enough: the row count and every formula text must match too, so an edited formula or a newly
// deleted row causes a recompile. An empty key bypasses the cache both ways.
std::shared_ptr<CompiledForm> CompileForm(const forms::FormModel& m, const std::string& key) {
  const long n = m.RecCount();
  const int fpos = m.FieldPos("FORMULA");
  std::vector<std::string> formulas(static_cast<std::size_t>(n));
  for (long r = 1; r <= n; ++r)
    if (!m.Deleted(r)) formulas[static_cast<std::size_t>(r - 1)] = AllTrim(m.Text(r, fpos));
  auto& cache = Cache();
  if (!key.empty()) {
    auto it = cache.find(key);
    if (it != cache.end() && it->second->recCount == n && it->second->formulas == formulas) return it->second;
  }
  auto f = std::make_shared<CompiledForm>();
  f->recCount = n;
  f->formulas = std::move(formulas);
  f->rows.resize(static_cast<std::size_t>(n));
  const long maxRec = std::max<long>(kCells, n);
  for (long r = 1; r <= n; ++r) {
    const std::string& src = f->formulas[static_cast<std::size_t>(r - 1)];
    if (src.empty()) continue;
    Compiled& c = f->rows[static_cast<std::size_t>(r - 1)];
    c.source = src;
    c.text = macro::OBRRA_FM(src);
    // The row keeps its place in the evaluation order even though it cannot be computed, so that
    // the evaluation reaches it and reports this reason.
    if (c.text.empty()) {
      c.bad = "неверная отметка диапазона строк [[A<i>+A<j>]]";
      continue;
    }
    c.refs = References(c.text);
    for (long x : c.refs) f->maxRef = std::max(f->maxRef, x);
    if (ParseLinear(c.text, maxRec, c)) {
      c.linear = true;
      continue;
    }
    c.terms.clear();
    c.constant = 0;
    f->anyGeneric = true;
    macro::Error e;
    // An error is stored rather than raised, so the other rows still compute, and the result is
    // cached with the error in it.
    if (!macro::Compile(c.text, c.expr, e)) {
      c.expr.reset();
      c.compileError = e.Describe();
    }
  }
  Order(*f);
  if (!key.empty()) cache[key] = f;
  return f;
}

// Fields a general formula reads: the model's row being computed.
class ModelFields : public macro::FieldSource {
 public:
  // Keeps a reference to the model, not a copy, so the model must outlive this object. A formula
  // thus sees the columns already recomputed in the same run.
  explicit ModelFields(const forms::FormModel& m) : m_(m) {}
  long rec = 0;
  bool ReadField(std::string_view alias, std::string_view name, Value& out) override {
    if (alias.empty() || Upper(alias) == "FIELD") {
      const int pos = m_.FieldPos(name);
      if (pos > 0) {
        out = m_.Get(rec, pos);
        return true;
      }
      // An unknown FIELD-> name fails here, while an unknown bare name goes on to the open tables.
      if (!alias.empty()) return false;
    }
    return macro::TableFields().ReadField(alias, name, out);
  }

 private:
  const forms::FormModel& m_;
};

// A figure that the field cannot hold would be refused on the write, after other records
// were written: it is refused here instead, as a failure of its formula.
bool Fits(const forms::FormModel& m, int pos, double v) {
  // Field positions count from 1 and the structure from 0. The test is on printed width, where the
  // sign and the point take room too: a field of 15 with 2 decimals holds 999999999999.99 but no
  // negative number of that size. Where the buffer is too short, snprintf still returns the full
  // length, so a huge value is refused.
  const table::FieldDef& d = m.structure()[static_cast<std::size_t>(pos - 1)];
  char buf[128];
  const int n = std::snprintf(buf, sizeof buf, "%.*f", d.decimals, Round(v, d.decimals));
  return n > 0 && n <= d.length;
}

// The label by which messages name a row: KODSTR if it is filled, otherwise KODN, otherwise the
// record number.
std::string LineCode(const forms::FormModel& m, long rec) {
  if (m.HasField("KODSTR")) {
    const std::string s = AllTrim(m.Text(rec, "KODSTR"));
    if (!s.empty()) return s;
  }
  if (m.HasField("KODN")) return AllTrim(Str(m.Num(rec, "KODN")));
  return std::to_string(rec);
}

// The A<n> variables of the memory store while general formulas run.
class CellVars {
 public:
  // Writes through the existing variable when there is one. Only a name above A440 that had to be
  // declared here is remembered, so the destructor removes just those and leaves variables that
  // someone else declared.
  void Set(long n, double v) {
    MemVars& mv = Memvars();
    const std::string name = "A" + std::to_string(n);
    if (Value* p = mv.Find(name)) {
      *p = Value(v);
      return;
    }
    mv.DeclarePublic(name, Value(v));
    if (n > kCells) created_.push_back(name);
  }
  ~CellVars() {
    for (const auto& n : created_) Memvars().Release(n);
  }

 private:
  std::vector<std::string> created_;
};

// Computes the formula rows of each column in turn. A failed row keeps its earlier figure, and
// rows that name it go on with that figure. A row is reported once, at the first column where it
// fails, so the failure count is in rows and not in cells.
void FormulaStage(forms::FormModel& m, const RecalcOptions& o, RecalcReport& r) {
  auto f = CompileForm(m, o.cacheKey);
  const long n = m.RecCount();
  // The column range is cut to what the form has. For two groups it narrows further from the
  // fourth quarter of 2018: group 724 starts at N4, and group 18 without N5 ends at N4.
  int first = 1, last = std::min(o.istolb, m.NCount());
  const bool late2018 = o.GODD > 2018 || (o.GODD == 2018 && o.nKvart == 4);
  if (o.grupa == 724 && late2018) first = 4;
  if (o.grupa == 18 && late2018 && !m.HasField("N5")) last = std::min(last, 4);
  r.cycles = f->cycles;
  for (const auto& cyc : f->cycles) {
    std::string lines;
    for (long rec : cyc) lines += (lines.empty() ? "" : ", ") + LineCode(m, rec);
    Warn(r, (o.quiet ? o.IZZ + "\r\r" : std::string()) + "Формулы строк " + lines +
                         " ссылаются друг на друга по кругу. Эти строки вычислены тремя проходами, их итоги могут быть неточными.");
  }
  // Index 0 is unused, hence the extra one. Taking the largest named row into account keeps the
  // array long enough for any reference.
  const long size = std::max<long>({kCells, n, f->maxRef}) + 1;
  std::vector<double> col(static_cast<std::size_t>(size), 0.0);
  std::set<long> failedRows;
  std::unique_ptr<CellVars> vars;
  ModelFields fields(m);
  macro::Evaluator ev(Memvars(), &fields);
  for (int c = first; c <= last; ++c) {
    // Each column starts from zeros and the model's figures, so nothing carries over from the
    // previous one. Deleted rows stay at 0 for the formulas that name them.
    std::fill(col.begin(), col.end(), 0.0);
    for (long rec = 1; rec <= n; ++rec)
      if (!m.Deleted(rec)) col[static_cast<std::size_t>(rec)] = m.N(rec, c);
    if (f->anyGeneric) {
      // Created only if some formula needs the evaluator, since filling hundreds of variables per
      // column is wasted on linear ones. It lives until the stage ends, when the variables it
      // declared are released.
      if (!vars) vars = std::make_unique<CellVars>();
      for (long k = 1; k < size; ++k)
        if (k <= kCells || k <= n) vars->Set(k, col[static_cast<std::size_t>(k)]);
    }
    auto fail = [&](long rec, const Compiled& cf, const std::string& why, bool tooWide = false) {
      if (!failedRows.insert(rec).second) return;
      r.failures.push_back({rec, c, LineCode(m, rec), cf.source, why, tooWide});
    };
    auto eval = [&](long rec) {
      const Compiled& cf = f->rows[static_cast<std::size_t>(rec - 1)];
      double v = 0;
      if (!cf.bad.empty()) {
        fail(rec, cf, cf.bad);
        return;
      }
      if (cf.linear) {
        v = cf.constant;
        // "A1+A2-A3+100" over 5, 7 and 2 gives 100 + 5 + 7 - 2 = 110.
        for (const Term& t : cf.terms) v += t.coef * col[static_cast<std::size_t>(t.rec)];
      } else if (!cf.expr) {
        fail(rec, cf, cf.compileError);
        return;
      } else {
        // Must be set before the evaluation: it tells the field source which row a column name in
        // the formula refers to.
        fields.rec = rec;
        macro::Result res = ev.Evaluate(*cf.expr);
        if (!res.ok()) {
          fail(rec, cf, res.error().Describe());
          return;
        }
        if (!res.value().IsNum()) {
          fail(rec, cf, "значение формулы не является числом");
          return;
        }
        v = res.value().num();
      }
      // Checked before the width test so that a division by zero gets its own wording and not the
      // one for a figure too wide.
      if (!std::isfinite(v)) {
        fail(rec, cf, "значение формулы не является конечным числом");
        return;
      }
      if (!Fits(m, m.NPos(c), v)) {
        fail(rec, cf, "значение " + AllTrim(Str(v, 30, 2)) + " не помещается в графу", true);
        return;
      }
      // A refusal by the model becomes this row's failure, and the remaining rows are still
      // computed.
      try {
        m.SetComputedN(rec, c, v);
      } catch (const std::exception& e) {
        fail(rec, cf, e.what());
        return;
      }
      // Later rows read this array and not the model, so it must follow each success. The
      // variables below are kept in step for the same reason, as linear and general formulas may
      // name each other's rows.
      col[static_cast<std::size_t>(rec)] = v;
      if (vars) vars->Set(rec, v);
      ++r.evaluated;
    };
    for (std::size_t u = 0; u < f->units.size(); ++u) {
      if (!f->unitCycle[u]) {
        eval(f->units[u].front());
        continue;
      }
      // Each pass uses the figures of the one before. All passes count in `evaluated`, so a cycle
      // of two rows adds 6 per column when nothing fails.
      for (int pass = 0; pass < 3; ++pass)
        for (long rec : f->units[u]) eval(rec);
    }
  }
  r.failedFormulas = static_cast<int>(failedRows.size());
}

// ------------------------------------------------------------------ 0503769 totals

std::string Digits(double v) {
  // Gives the digits of a code without sign or decimals. Leading zeros are lost, so callers tell
  // codes apart by length or pad the result.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", std::fabs(v));
  return buf;
}

// Gives the eight-digit key of the group total an account belongs to: 20626 gives 20600000.
// Accounts under 210 split further, 21005 giving 21005000 and 21012 giving 21010000.
std::string GroupKeyOfAccount(const std::string& acc) {
  if (Left(acc, 5) == "21005") return "21005000";
  if (Left(acc, 4) == "2101") return "21010000";
  return Left(acc, 3) + "00000";
}

std::string NumText(const forms::FormModel& m, long rec, int c) {
  const int pos = m.NPos(c);
  const auto& d = m.structure()[static_cast<std::size_t>(pos - 1)];
  return Str(m.N(rec, c), d.length, d.decimals);
}

std::string NoBlanks(const std::string& s) {
  std::string out;
  for (char ch : s)
    if (ch != ' ') out.push_back(ch);
  return out;
}

// Sums N4 to N7 of the movement lines into the balance line of the same account, then sets its N8
// to N1 + N4 - N6: an opening 10 with movements 5 and 3 closes at 12. A movement counts only if
// its balance line stands earlier in the form, and of two balance lines with one name the first is
// used.
void Column9(forms::FormModel& m, const RecalcOptions& o, RecalcReport& r) {
  struct Zero {
    std::string name;
    long rec;
    double s[4] = {0, 0, 0, 0};
  };
  std::vector<Zero> zeros;
  const long n = m.RecCount();
  auto find = [&](const std::string& name) -> Zero* {
    for (Zero& z : zeros)
      if (z.name == name) return &z;
    return nullptr;
  };
  for (long rec = 1; rec <= n; ++rec) {
    // The lines the totals sum as details (forms::KindOf): a stray K1 on a detail keeps it one.
    if (m.Deleted(rec) || !forms::SummedAsDetail769(m.Num(rec, "KODPOKAZ"), m.Num(rec, "K1"))) continue;
    const std::string name = AllTrim(m.Text(rec, "NAME"));
    if (forms::IsBalanceName769(name)) {
      if (!find(name)) zeros.push_back({name, rec});
    } else if (const std::string balance = forms::BalanceNameOf769(name); !balance.empty()) {
      if (Zero* z = find(balance))
        for (int k = 0; k < 4; ++k) z->s[k] += m.N(rec, 4 + k);
    }
  }
  for (const Zero& z : zeros) {
    // Read before the writes below, because the warning compares the earlier figure with the new
    // one.
    const double old = m.N(z.rec, 8);
    const double now = Round(m.N(z.rec, 1) + z.s[0] - z.s[2], 2);
    m.SetComputedN(z.rec, 8, now);
    // The sums replace whatever was entered in the balance line. Without any movements all four
    // become 0, and N8 equals N1.
    for (int k = 0; k < 4; ++k) m.SetComputedN(z.rec, 4 + k, z.s[k]);
    if (Round(old, 2) != now) {
      const auto& d = m.structure()[static_cast<std::size_t>(m.NPos(8) - 1)];
      Warn(r, "Код строки " + Str(m.Num(z.rec, "KODN")) + "  " + z.name + "\r\r" +
                           "Старое значение гр.9=" + Str(old, d.length, d.decimals) + "\r" +
                           "Новое значение  гр.9=" + Str(now, d.length, d.decimals));
    }
  }
  r.column9 = true;
  if (!o.quiet) Warn(r, "Пересчет гр.9 выполнен");
}

// Rebuilds the account, group and grand total rows from the detail rows in three passes: collect
// the total rows, add the details into them, write the sums. Nothing is written if a needed field
// or one of the thirteen columns is missing; a warning says so instead.
void AccountTotals(forms::FormModel& m, const RecalcOptions& o, bool rule2019, RecalcReport& r) {
  for (const char* fld : {"K1", "KODPOKAZ", "NAME", "KODN"}) {
    if (!m.HasField(fld)) {
      Warn(r, (o.quiet ? o.IZZ + "\r\r" : std::string()) + "Итоги по счетам не пересчитаны: в форме нет поля " + fld + ".");
      return;
    }
  }
  if (m.NCount() < 13) {
    Warn(r, (o.quiet ? o.IZZ + "\r\r" : std::string()) + "Итоги по счетам не пересчитаны: в форме нет граф N1-N13.");
    return;
  }
  const std::string prefix = o.quiet ? o.IZZ + "\r\r" : std::string();
  const long n = m.RecCount();
  // Column 9 first, so that the totals take its final figures in the same run.
  const bool col9 = o.quiet ? o.GODD > 2020 : (o.GODD >= 2019 && rule2019);
  if (col9) Column9(m, o, r);

  struct Entry {
    std::string key;
    long rec;
    double s[14] = {};
  };
  std::vector<Entry> accounts, groups;
  // Returns the first entry with the key. Further total rows of the same account or group keep an
  // empty entry of their own, so they add nothing to the grand total, yet receive the first one's
  // sums when written. The pointers stay good because neither vector grows after the collecting
  // pass.
  auto find = [](std::vector<Entry>& v, const std::string& key) -> Entry* {
    for (Entry& e : v)
      if (e.key == key) return &e;
    return nullptr;
  };
  auto k1 = [&](long rec) { return m.Num(rec, "K1"); };
  auto kind = [&](long rec) { return forms::KindOf(m.Num(rec, "KODPOKAZ"), k1(rec)); };
  // The total rows: one entry per account (K1 of five digits) and per group (eight digits).
  for (long rec = 1; rec <= n; ++rec) {
    if (m.Deleted(rec)) continue;
    const double k = k1(rec);
    if (kind(rec) == forms::Kind769::AccountTotal) accounts.push_back({PadL(Digits(k), 5), rec});
    if (kind(rec) == forms::Kind769::GroupTotal) groups.push_back({PadL(Digits(k), 8), rec});
  }
  // Accounts that are added into another account's total. This applies only when the form has no
  // total row for the account itself, so a form that lists 20583 keeps it apart from 20581.
  static const std::map<std::string, std::string> kReplace = {
      {"20583", "20581"}, {"20589", "20581"}, {"30296", "30291"}, {"20896", "20891"},
      {"20934", "20930"}, {"20941", "20940"}, {"20696", "20691"}, {"20989", "20983"}};
  // Detail rows add into their account and group; an account total's own figures of a year ago
  // (N11-N13), which no detail row carries, add into its group.
  for (long rec = 1; rec <= n; ++rec) {
    if (m.Deleted(rec)) continue;
    const double k = k1(rec);
    const forms::Kind769 is = kind(rec);
    if (forms::SummedAsDetail769(m.Num(rec, "KODPOKAZ"), k)) {
      const std::string d = Digits(m.Num(rec, "KODPOKAZ"));
      // The account sits in a different place in the two code lengths: 420626000 is read from
      // digit 2 and 244420626000 from digit 5, and both give 20626.
      std::string key = Len(d) == 9 ? SubStr(d, 2, 5) : SubStr(d, 5, 5);
      const std::string gkey = Len(d) == 9 ? GroupKeyOfAccount(key)
                               : SubStr(d, 5, 5) == "21005" ? std::string("21005000")
                               : SubStr(d, 5, 4) == "2101"  ? std::string("21010000")
                                                            : SubStr(d, 5, 3) + "00000";
      std::vector<int> cols;
      // Under the 2019 rule a line ending in 000 supplies the balances and the other lines the
      // movements N4 to N7. Column9 writes the movement sums into balance lines as well, so taking
      // those columns from both would count them twice.
      if (!rule2019) cols = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
      else if (Right(NoBlanks(m.Text(rec, "NAME")), 3) == "000") cols = {1, 2, 3, 8, 9, 10};
      else cols = {4, 5, 6, 7};
      Entry* a = find(accounts, key);
      if (!a) {
        auto it = kReplace.find(key);
        if (it != kReplace.end()) {
          key = it->second;
          a = find(accounts, key);
        }
      }
      if (a && !key.empty()) {
        for (int c : cols) a->s[c] += m.N(rec, c);
      } else {
        std::string others;
        // Looks at four main columns even where this line does not supply them, so a line with
        // figures in the wrong columns is reported as well.
        bool any = m.N(rec, 1) != 0 || m.N(rec, 4) != 0 || m.N(rec, 6) != 0 || m.N(rec, 8) != 0;
        for (int c : cols) {
          if (m.N(rec, c) == 0) continue;
          any = true;
          // N4 is left out because the message prints it separately. Column numbers shown to the
          // user are one above the N number, so N4 appears as гр.5.
          if (c != 4) others += (others.empty() ? "" : "; ") + ("гр." + std::to_string(c + 1) + "=" + AllTrim(NumText(m, rec, c)));
        }
        if (any) {
          std::string text = prefix + "Счет " + AllTrim(m.Text(rec, "NAME")) + "    /" + key + "/" + "\r\r" + "Код строки " +
                             Str(m.Num(rec, "KODN"), 6) + "  Сумма гр.5=" + NumText(m, rec, 4) + "\r\r" +
                             "Значение не суммируется в ИТОГО по счетам";
          if (!others.empty()) text += "\rНе суммируются также: " + others;
          Warn(r, text, "Настройка бланка !");
        }
      }
      // Independent of the account: a detail whose account has no total row still counts in its
      // group, and through it in the grand total.
      if (Entry* g = find(groups, gkey))
        for (int c : cols) g->s[c] += m.N(rec, c);
    } else if (is == forms::Kind769::AccountTotal) {
      const std::string key = PadL(Digits(k), 5);
      Entry* a = find(accounts, key);
      // A second total row of the same account receives the same sums; its own figures
      // are not added again, or every run would grow them.
      if (!a || a->rec != rec) continue;
      Entry* g = find(groups, GroupKeyOfAccount(Digits(k)));
      for (int c = 11; c <= 13; ++c) {
        // The entry starts at 0 and takes the row's own figures once, so writing it back leaves
        // N11 to N13 of an account total unchanged however often the recalculation runs.
        a->s[c] += m.N(rec, c);
        if (g) g->s[c] += m.N(rec, c);
      }
    }
  }
  // The grand total is the sum of the groups.
  double grand[14] = {};
  // Amounts whose group has no total row in the form are not part of this sum.
  for (const Entry& g : groups)
    for (int c = 1; c <= 13; ++c) grand[c] += g.s[c];
  // Write the sums into the total rows; detail rows carry no figures of a year ago.
  for (long rec = 1; rec <= n; ++rec) {
    if (m.Deleted(rec)) continue;
    const double k = k1(rec);
    const forms::Kind769 is = kind(rec);
    const double* sums = nullptr;
    if (forms::SummedAsDetail769(m.Num(rec, "KODPOKAZ"), k)) {
      if (m.N(rec, 11) != 0)
        Warn(r, prefix + "Код строки=" + Str(m.Num(rec, "KODN"), 6) + "  Сумма в гр.12=" + NumText(m, rec, 11) +
                             "\r\r" + "Остатки на конец аналог. периода нужно вносить в строки ИТОГО по коду счета" + "\r" +
                             "гр.12 = 0");
      for (int c = 11; c <= 13; ++c) m.SetComputedN(rec, c, 0);
      continue;
    }
    if (is == forms::Kind769::AccountTotal) {
      if (Entry* a = find(accounts, PadL(Digits(k), 5))) sums = a->s;
    } else if (is == forms::Kind769::GroupTotal) {
      if (Entry* g = find(groups, PadL(Digits(k), 8))) sums = g->s;
    } else if (is == forms::Kind769::GrandTotal) {
      sums = grand;
    }
    // Rows of other kinds have no sums and keep their figures.
    if (sums)
      for (int c = 1; c <= 13; ++c) m.SetComputedN(rec, c, sums[c]);
  }
}

}  // namespace

void OBNUL_A() {
  MemVars& mv = Memvars();
  // The 1,090 variables are found once per store and generation: every recalculation
  // zeroes them, and finding them by name each time costs more than the formulas.
  static const MemVars* store = nullptr;
  static std::uint64_t generation = 0;
  static std::vector<Value*> cells;
  // The pointers are good only for the store and generation they were taken from. The size check
  // also covers the first call and a list left incomplete.
  if (store != &mv || generation != mv.generation() || cells.size() != kCells + kChecks) {
    cells.clear();
    auto find = [&mv](const std::string& name) {
      if (!mv.Find(name)) mv.DeclarePublic(name, Value(0.0));
      return mv.Find(name);
    };
    for (int i = 1; i <= kCells; ++i) cells.push_back(find("A" + std::to_string(i)));
    for (int i = 1; i <= kChecks; ++i) cells.push_back(find("AA" + std::to_string(i)));
    store = &mv;
    // Taken after the declarations above, so that whatever they do to the generation does not make
    // the fresh list look stale on the next call.
    generation = mv.generation();
  }
  for (Value* p : cells) *p = Value(0.0);
}

// A recalculation already under way keeps its compiled form through its own shared pointer.
void ClearFormulaCache() { Cache().clear(); }

// Recalculates the model in memory and returns false, with nothing touched, if the form has no
// FORMULA column. Errors in single formulas do not change the result; they are in the report.
bool RecalculateModel(forms::FormModel& m, const RecalcOptions& o, RecalcReport& r) {
  if (!m.HasField("FORMULA")) return false;
  auto inRow = [&m, &o]() {
    if (!o.inRow) return;
    for (long rec = 1; rec <= m.RecCount(); ++rec)
      if (!m.Deleted(rec)) ApplyInRow(m, rec, o.inRowContext);
  };
  // In-row columns come first, so that formulas and totals read figures that agree within each
  // line.
  inRow();
  const bool accounts = forms::Lines769(o.grupa);
  // From 2019 the 0503769 forms take their totals from the account codes alone, and their formulas
  // are not run.
  if (!(accounts && o.GODD >= 2019)) FormulaStage(m, o, r);
  const bool rule2019 = o.GODD > 2019 || (o.GODD == 2019 && o.nKvart <= 2) ||
                        (o.GODD == 2019 && o.nKvart >= 3 && o.kALGOR769 == 1);
  // From 2018 a form without K1 is passed over silently, while in 2017 the totals are attempted
  // and a missing field produces a warning. In those years formulas have run before this, and the
  // totals overwrite them in the rows they cover.
  if (accounts && ((o.GODD == 2017 && o.nKvart >= 2) || (o.GODD >= 2018 && m.HasField("K1"))))
    AccountTotals(m, o, rule2019, r);
  // Run again because formulas and totals may have changed columns from which others in the same
  // line are derived.
  inRow();
  return true;
}

// Finds the formulas that would fail without altering the caller's form: the whole recalculation
// runs on a copy, of which only the failures are kept.
std::vector<FormulaFailure> UncomputedLines(const forms::FormModel& m, const RecalcOptions& o) {
  if (!m.HasField("FORMULA")) return {};
  forms::FormModel copy = m;
  RecalcOptions quiet = o;
  quiet.quiet = true;
  RecalcReport r;
  RecalculateModel(copy, quiet, r);
  // General formulas leave the last column's figures in the A<n> variables, so they are cleared
  // here as after a real run.
  OBNUL_A();
  return r.failures;
}

// Gathers the options from the working context. Without a numeric ISTOLB the column limit falls
// back to kstolb, and without a numeric kALGOR769 that option is 1.
RecalcOptions ContextOptions(bool quiet) {
  const WorkContext& c = Ctx();
  RecalcOptions o;
  o.quiet = quiet;
  o.grupa = c.grupa;
  o.GODD = c.GODD;
  o.nKvart = c.nKvart;
  const Value ist = Memvars().Get("ISTOLB");
  o.istolb = ist.IsNum() ? static_cast<int>(ist.num()) : c.kstolb;
  const Value alg = Memvars().Get("kALGOR769");
  o.kALGOR769 = alg.IsNum() ? static_cast<int>(alg.num()) : 1;
  o.ndop = c.ndop;
  o.IZZ = c.IZZ;
  // The name is upper-cased so that two spellings share one entry. Year and quarter belong to the
  // key because the formulas may differ by period.
  o.cacheKey = Upper(c.IM) + "|" + std::to_string(c.GODD) + "|" + std::to_string(c.nKvart);
  o.inRow = true;
  o.inRowContext = ContextInRow();
  // Changes only the copy held in the options, so the selector in the working context stays as it
  // was.
  if (c.grupa > 0) o.inRowContext.N = c.grupa;
  return o;
}

namespace {

// Reads the table, recalculates in memory, reports problems and writes last, so that the formulas
// that failed are known before anything is saved. The return value is 0 on every path, so a caller
// cannot learn the outcome from it.
int Run(bool quiet) {
  gui::UiPort& ui = gui::Ui();
  table::WorkArea* wa = table::Areas().Current();
  if (!wa || wa->FieldPos("FORMULA") == 0) {
    if (!quiet) ui.Message("По данному отчету пересчет не предусмотрен");
    return 0;
  }
  const long rec = wa->RecNo();
  const RecalcOptions o = ContextOptions(quiet);
  const std::string prefix = quiet ? o.IZZ + "\r\r" : std::string();
  forms::FormModel m = forms::FormModel::Read(*wa);
  RecalcReport r;
  RecalculateModel(m, o, r);
  for (const Warning& w : r.warnings) ui.Message(w.text, w.title);
  if (!r.failures.empty()) {
    std::string text = prefix;
    // At most ten failures are spelled out, to keep the message readable; the rest are given as a
    // count.
    const std::size_t shown = std::min<std::size_t>(r.failures.size(), 10);
    for (std::size_t i = 0; i < shown; ++i) {
      const FormulaFailure& f = r.failures[i];
      text += "Ошибка в формуле: " + o.IZZ + "\rстрока " + f.line + " (запись " + std::to_string(f.rec) + "), графа " +
              std::to_string(f.column + o.ndop) + "\rформула: " + f.formula + "\r" + f.description + "\r\r";
    }
    if (r.failures.size() > shown) text += "... и еще " + std::to_string(r.failures.size() - shown) + "\r\r";
    text += "Не вычислено формул: " + std::to_string(r.failedFormulas) + ". Эти строки не изменены, остальные пересчитаны.";
    ui.Message(text, "ОШИБКА");
  }
  bool written = true;
  // Kept from before the write, because the screen refresh further down needs to know whether this
  // run altered anything.
  const bool changed = m.Changed();
  if (changed) {
    auto lock = [](table::WorkArea& area, long record) { return RECLOCK(area, record, 5); };
    const table::RunLabel label("пересчет", o.IZZ);
    const forms::FormModel::WriteResult w = m.Write(*wa, lock, 5.0);
    // A record number above 0 means a lock was refused, and the user is told which row is busy.
    // Otherwise the error text is shown.
    if (!w.ok) {
      written = false;
      if (w.refusedRecord > 0)
        ui.Message(prefix + "Строка " + LineCode(m, w.refusedRecord) + " (запись " + std::to_string(w.refusedRecord) +
                       ") занята другим пользователем.\rПересчет не записан: форма не изменилась.",
                   "Внимание");
      else
        ui.Message(prefix + "Пересчет не записан: форма не изменилась.\r" + w.error, "ОШИБКА");
    }
  }
  OBNUL_A();
  if (!quiet && written && changed) {
    // The grid shows the new figures before the box tells of them.
    wa->GoTo(rec);
    RefreshEntryBrowse();
  }
  // Also shown when no figure changed, so the user knows the run took place. A refused write gets
  // its own message above instead.
  if (!quiet && written) {
    std::string end = "Пересчет выполнен";
    if (r.failedFormulas > 0) end += ". Не вычислено формул: " + std::to_string(r.failedFormulas);
    ui.Message(end);
  }
  return 0;
}

}  // namespace

int ZAPO_FO() { return Run(false); }
// The quiet variant omits the notice of an unsupported form and the closing message, and it does
// not refresh the grid. Warnings and failures are still shown, headed with IZZ so the user can
// tell which form they concern.
int ZAPO_FODUBBL() { return Run(true); }

}  // namespace tamrel::calc
