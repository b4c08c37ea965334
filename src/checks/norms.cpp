/*
 * Checks a form against relations kept in the period's NORM table, where each rule has a left
 * side, a sign and a right side. The table is read and compiled into a one-period cache, from
 * which GetANorm picks the rules for a report code and group. CalcCurNORM opens a private variable
 * scope, loads one column's figures into variables named after the row codes, and evaluates both
 * sides of each rule. A broken relation or a side that cannot be evaluated raises both the
 * result's error count and the caller's `ie`, and goes to the protocol.
 */
#include "checks/norms.h"

#include <map>

#include "catalog/paths.h"
#include "checks/informcheck.h"
#include "checks/protocol.h"
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/actions.h"
#include "ui/msgbox.h"

namespace tamrel::checks {

// An empty sign means equality. An unknown sign becomes None, and GetANorm drops such rules.
Relation NormalizeRelation(const std::string& znak) {
  const std::string z = AllTrim(znak);
  if (z.empty() || z == "=" || z == ":=" || z == "==") return Relation::Equal;
  if (z == "!=" || z == "<>" || z == "#" || z == ".NOT.") return Relation::NotEqual;
  if (z == "<") return Relation::Less;
  if (z == ">") return Relation::Greater;
  if (z == "<=" || z == "=<") return Relation::LessEqual;
  if (z == ">=" || z == "=>") return Relation::GreaterEqual;
  return Relation::None;
}

// Spellings of equality are unified to "=="; other known signs keep their own, so "=<" stays "=<".
std::string RelationText(const std::string& znak) {
  const std::string z = AllTrim(znak);
  switch (NormalizeRelation(z)) {
    case Relation::None: return {};
    case Relation::Equal: return "==";
    default: return z;
  }
}

// Equality is decided first and the strict signs exclude it, so amounts that AmountsEqual accepts
// are never also less or greater. For example, 10.004 and 10.001 both round to 10.00: LessEqual
// holds and Greater does not.
bool RelationHolds(Relation r, double left, double right) {
  const double a = Round(left, 2), b = Round(right, 2);
  const bool eq = AmountsEqual(a, b);
  switch (r) {
    case Relation::Equal: return eq;
    case Relation::NotEqual: return !eq;
    case Relation::Less: return !eq && a < b;
    case Relation::Greater: return !eq && a > b;
    case Relation::LessEqual: return eq || a < b;
    case Relation::GreaterEqual: return eq || a > b;
    case Relation::None: return false;
  }
  return false;
}

std::string GetDirNORM(const std::string& cYYM) { return WedPath("NORM" + cYYM + ".DBF"); }

namespace {

struct StoredRule {
  double kodOth = 0, kodGrup = 0;
  NormRule rule;  // group filled per request
};

struct Stamp {
  long long size = -1;
  std::filesystem::file_time_type modified{};
  bool operator==(const Stamp&) const = default;
};

// The error_code overloads keep a file that vanishes after the existence test from throwing; its
// size then reads -1.
Stamp StampOf(const std::string& path) {
  Stamp s;
  std::error_code ec;
  const std::string real = os::ResolveOrSame(path);
  s.size = static_cast<long long>(std::filesystem::file_size(real, ec));
  if (ec) s.size = -1;
  s.modified = std::filesystem::last_write_time(real, ec);
  return s;
}

struct NormTable {
  std::string path;
  Stamp info;
  bool present = false;
  std::vector<StoredRule> rules;
};

// A table without the column, or with another type in it, gives empty text instead of an error;
// FieldN does the same with 0.
std::string Field(table::WorkArea& a, const char* name) {
  const int pos = a.FieldPos(name);
  if (!pos) return {};
  Value v = a.Get(pos);
  return v.IsChar() ? v.str() : std::string();
}
double FieldN(table::WorkArea& a, const char* name) {
  const int pos = a.FieldPos(name);
  if (!pos) return 0;
  Value v = a.Get(pos);
  return v.IsNum() ? v.num() : 0;
}

// The period comes from the work context, so a change of period changes the path and reloads the
// table. For the same path, a file that appears, vanishes or changes in size or time does so too.
const NormTable& PeriodNorms() {
  static NormTable cache;
  const WorkContext& c = Ctx();
  const std::string path = GetDirNORM(PeriodFileName("", "", c.GODD, c.nKvart));
  const bool present = os::FileExists(path);
  Stamp info;
  if (present) info = StampOf(path);
  if (cache.path == path && cache.present == present && cache.info == info) return cache;
  cache = NormTable{};
  // The key is set before reading, so an absent table is remembered as well, and rows read before
  // an error serve until the key changes.
  cache.path = path;
  cache.present = present;
  cache.info = info;
  if (!present) return cache;
  auto& ws = table::Areas();
  // The caller's current work area is restored at the end. CalcCurNORM depends on this: with
  // lNeedOpen false it reads the form from the current area after the rules have been fetched.
  const int previous = ws.CurrentNumber();
  try {
    table::OpenOptions opt;
    opt.readOnly = true;
    opt.alias = "NORM_RULES";
    table::WorkArea& a = ws.Use(path, opt);
    for (a.GoTop(); !a.Eof(); a.Skip(1)) {
      StoredRule s;
      s.kodOth = FieldN(a, "KOD_OTH");
      s.kodGrup = FieldN(a, "KOD_GRUP");
      NormRule& r = s.rule;
      r.left = AllTrim(Field(a, "IDEN"));
      r.name = AllTrim(Field(a, "NAZV"));
      r.reportCode = s.kodOth;
      r.column = FieldN(a, "KOLONK");
      r.rowCode = AllTrim(Field(a, "KODSTR"));
      r.relationText = RelationText(Field(a, "ZNAK"));
      r.relation = NormalizeRelation(Field(a, "ZNAK"));
      r.right = AllTrim(Field(a, "FOR_V"));
      r.note = AllTrim(Field(a, "PRIMEH"));
      r.code = FieldN(a, "KODD");
      macro::Error e;
      // A side that does not compile keeps its error text, which CalcCurNORM reports when the rule
      // is applied.
      if (!r.left.empty() && !macro::Compile(r.left, r.lx, e)) r.lError = e.Describe();
      if (!r.right.empty() && !macro::Compile(r.right, r.rx, e)) r.rError = e.Describe();
      cache.rules.push_back(std::move(s));
    }
    ws.Close(a.number());
  } catch (const table::TableError&) {
    // What was read before the error is used.
    if (auto* a = ws.Find("NORM_RULES")) ws.Close(a->number());
  }
  if (previous) ws.Select(previous);
  return cache;
}

// The 724 line variables of a run.
const std::vector<std::string>& NormVariableNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    // Codes below 100 are padded to three digits: 10 gives Y010 and 100 gives Y100. These 711
    // names and the 11 below make 722; CalcCurNORM declares the other two, Y3617 and Y3627,
    // itself.
    for (int code = 10; code <= 720; ++code) v.push_back((code < 100 ? "Y0" : "Y") + std::to_string(code));
    for (const char* n : {"Y800", "Y810", "Y811", "Y812", "Y820", "Y821", "Y822", "Y900", "Y910", "Y911", "Y920"})
      v.push_back(n);
    return v;
  }();
  return names;
}

// A row code becomes part of a variable name, so a code such as "12.1" is refused. The unsigned
// type keeps non-ASCII bytes within the range isalnum accepts.
bool IsNameText(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char ch : s)
    if (!(std::isalnum(ch) || ch == '_')) return false;
  return true;
}

}  // namespace

std::vector<NormRule> GetANorm(double nKodOthe, double nGruppa) {
  const WorkContext& c = Ctx();
  std::vector<NormRule> out;
  for (const StoredRule& s : PeriodNorms().rules) {
    // A rule with a group is matched by group alone: one with group 5 and code 37 is not taken for
    // a request with code 37 and group 2.
    bool take = (s.kodGrup != 0 && s.kodGrup == nGruppa) || (s.kodGrup == 0 && s.kodOth == nKodOthe);
    // This exception touches rules picked by report code; a rule that carries a group passes it.
    if (take && s.kodGrup == 0 && s.kodOth == 37 && c.GODD >= 2017 && c.nKvart == 4 && c.CHE == 3) take = false;
    if (!take) continue;
    NormRule r = s.rule;
    r.group = nGruppa;
    // The group here is the requested one, so a request with group 0 gets no rules at all, not
    // even those matching its report code.
    if (r.relation == Relation::None || r.right.empty() || Len(r.left) < 4 || r.group == 0 || r.rowCode.empty())
      continue;
    out.push_back(std::move(r));
  }
  return out;
}

// No scope is pushed here, unlike in CalcCurNORM, so the zeros stay after the return.
void InitNormYY() {
  MemVars& vars = Memvars();
  for (const auto& n : NormVariableNames()) vars.Set(n, Value(0));
}

NormResult CalcCurNORM(const forms::FormModel& m, double nGrup, double nKodOth, int nNumClm1, int nKolClm,
                      const std::string& title, int& ie) {
  NormResult res;
  const std::vector<NormRule> rules = GetANorm(nKodOth, nGrup);
  if (rules.empty()) return res;
  MemVars& vars = Memvars();
  // The private variables hide the caller's variables of the same names until PopScope, so the run
  // leaves those figures as they were.
  vars.PushScope();
  for (const auto& n : NormVariableNames()) vars.DeclarePrivate(n, Value(0));
  // Lines the form may lack read 0 like every other line variable.
  vars.DeclarePrivate("Y3617", Value(0));
  vars.DeclarePrivate("Y3627", Value(0));
  // Row variable of every row, declared before the first column so the scope holds them all.
  std::vector<std::pair<long, std::string>> rows;
  for (long r = 1; r <= m.RecCount(); ++r) {
    if (m.Deleted(r)) continue;
    const std::string code = AllTrim(m.Text(r, "KODSTR"));
    if (!IsNameText(code)) continue;
    std::string name = "Y" + code;
    // Rows with the same code share one variable. Records are assigned in ascending order, so it
    // ends up with the later row's figure.
    if (!vars.Exists(name)) vars.DeclarePrivate(name, Value(0));
    rows.emplace_back(r, std::move(name));
  }
  macro::Evaluator ev(vars, nullptr);
  // Counted before the column filter: 5 rules over 3 columns give 15, even when a rule is tied to
  // a single column.
  res.checked = static_cast<int>(rules.size()) * nKolClm;
  for (int j = 1; j <= nKolClm; ++j) {
    const int pos = m.NPos(j);
    // Find cannot return null here, since each name in `rows` existed or was declared in the loop
    // above.
    for (const auto& [r, name] : rows) *vars.Find(name) = Value(m.Num(r, pos));
    // With nNumClm1 = 2 the first value column is printed column 3, the number a rule's column is
    // compared with.
    const int printed = nNumClm1 + j;
    for (const NormRule& rule : rules) {
      if (rule.column != 0 && rule.column != printed) continue;
      // Evaluates one side and, on failure, counts and reports it itself, so the caller merely
      // moves on. A failed left side skips the right one, and a rule thus adds at most one error
      // per column.
      auto side = [&](const std::shared_ptr<const macro::Expression>& x, const std::string& err,
                      const std::string& text, double& out) {
        std::string why = err;
        if (x) {
          macro::Result rr = ev.Evaluate(*x);
          if (rr.ok() && rr.value().IsNum()) {
            out = rr.value().num();
            return true;
          }
          why = rr.ok() ? "значение не число" : rr.error().Describe();
        }
        ++ie;
        ++res.errors;
        ReportEvaluationError(title, "Норма " + std::to_string(static_cast<long>(rule.code)) + ", строка " +
                                         rule.rowCode + " колонка " + std::to_string(printed),
                              text, why);
        return false;
      };
      double left = 0, right = 0;
      if (!side(rule.lx, rule.lError, rule.left, left)) continue;
      if (!side(rule.rx, rule.rError, rule.right, right)) continue;
      // The relation gets the raw figures and rounds them itself; the texts below show two
      // decimals.
      if (RelationHolds(rule.relation, left, right)) continue;
      ++ie;
      ++res.errors;
      const int n = NextErrorNumber();
      const std::string lt = AllTrim(Str(left, 15, 2)), rt = AllTrim(Str(right, 15, 2));
      const std::string head = "Ошибка в строке " + rule.rowCode + " колонка " + std::to_string(printed);
      MyMsgBox1(RootWindow(), "Проверка внутри формы 2", title + "\r\r" + head, "введено", "по формуле", rule.note, lt,
                rt, rule.code);
      ProtocolLine(std::to_string(n) + "." + title);
      ProtocolLine(head + "   (" + Str(rule.code, 3) + ")");
      ProtocolLine("введено_____" + PadL(lt, 15, U'_'));
      ProtocolLine("по формуле__" + PadL(rt, 15, U'_'));
      ProtocolLine(rule.note);
      ProtocolLine(Dashes(60));
    }
  }
  vars.PopScope();
  return res;
}

NormResult CalcCurNORM(double nGrup, double nKodOth, int nNumClm1, int nKolClm, const std::string& cCurIM,
                       bool lNeedOpen, int& ie) {
  // Asked first so that a form without rules is never opened. The call also fills the rule cache
  // before the current area is used.
  if (GetANorm(nKodOth, nGrup).empty()) return {};
  const WorkContext& c = Ctx();
  const std::string stem = AllTrim(cCurIM);
  // The last four characters are cut off as the extension: "ABCD.DBF" leaves "ABCD". A name passed
  // without an extension would lose part of its stem.
  const std::string file = RTrim(c.MARDB) + PeriodFileName(Left(stem, Len(stem) - 4), ".DBF");
  if (!os::FileExists(file)) return {};
  auto& ws = table::Areas();
  forms::FormModel m;
  if (lNeedOpen) {
    try {
      m = forms::FormModel::Load(file);
    } catch (const table::TableError& e) {
      // A form that cannot be read counts as one error and goes to the protocol, whereas a missing
      // file above returns an empty result without one.
      ++ie;
      ProtocolProblem(c.IZZ, "Форма не прочитана: " + file, e.what());
      return {0, 1};
    }
  } else {
    table::WorkArea* a = ws.Current();
    if (!a) return {};
    m = forms::FormModel::Read(*a);
  }
  return CalcCurNORM(m, nGrup, nKodOth, nNumClm1, nKolClm, c.IZZ, ie);
}

}  // namespace tamrel::checks
