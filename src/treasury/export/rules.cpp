/*
 * Turns the rule tables of a form into the text rows of its export. BuildRows opens each source
 * table, checks the listed fields and passes the records to an Engine, which takes the first rule
 * whose conditions hold and renders its template. Templates become tokens when the Engine is
 * built, and field positions are then remembered in them, so compiled rules belong to one open
 * table. For every record the table must be positioned, the text cache reset and the amounts
 * filled before the rules run. Refusals over data come back as an error text; mistakes in the
 * rules throw std::logic_error, which BuildRows lets through.
 */
#include "treasury/export/rules.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <stdexcept>

#include "catalog/tables.h"
#include "platform/os/paths.h"
#include "platform/text/codepage.h"
#include "platform/xbase/functions.h"
#include "treasury/format/exchange_file.h"
#include "treasury/export/export_context.h"
#include "treasury/export/kinds.h"

namespace tamrel::treasury {

// The year decides first, the period only within the same year, and the bound itself counts: for
// {2018, 4}, both 2018/4 and 2019/1 pass, 2018/3 does not.
bool AtOrAfter(int year, int period, const Period& p) {
  return year > p.year || (year == p.year && period >= p.period);
}

namespace {

// ---- templates ----
struct Modifier {
  std::string name;
  std::vector<std::string> args;
  int op = 0;  // index in kModifiers
  // Read by str as a width, by left and right as a count, and by sub as the first and last
  // character; 0 when the argument is absent.
  int a = 0, b = 0;  // the numeric arguments
};

// The order must match ModifierOp: Compile stores the index of the name found here, and Modify
// switches on it as the enum value.
const char* const kModifiers[] = {"raw", "pack", "sub", "left", "right", "str", "trim", "map", "or", "append"};
enum ModifierOp { kRaw, kPack, kSub, kLeft, kRight, kStr, kTrim, kMap, kOr, kAppend };

// One piece of a compiled template; kind decides which of the other members carry meaning.
struct Token {
  enum Kind { Literal, Amount, Amounts, Field, Part, Ctx, Hook } kind = Literal;
  std::string text;  // literal text, field, context or hook name
  // A single amount uses a alone; a series runs from a to b, both included.
  int a = 0, b = 0;  // amount numbers
  bool raw = false;
  std::vector<Modifier> mods{};
  // Zero means not looked up yet, which is why a part's index is stored plus one.
  mutable int pos = 0;  // a field's position or a part's index, found at first use
};

[[noreturn]] void BadTemplate(const std::string& form, const std::string& row, const std::string& why) {
  throw std::logic_error("Правила выгрузки формы " + form + ": шаблон \"" + row + "\": " + why);
}

// Gives 0 for whatever is not N1 to N20, and callers read that as "not an amount": "N7" gives 7,
// while "N21" and "NAME" give 0 and can still be field names.
int AmountNumber(std::string_view s) {
  if (s.size() < 2 || (s[0] != 'N' && s[0] != 'n')) return 0;
  int n = 0;
  for (char ch : s.substr(1)) {
    if (ch < '0' || ch > '9') return 0;
    n = n * 10 + (ch - '0');
  }
  return n >= 1 && n <= 20 ? n : 0;
}

// Text outside braces gathers in `lit`, and each {…} becomes one token. The forms are tried in
// order: context or hook, series of amounts, single amount, then part or field with modifiers. So
// "A|{N4..N6}" gives the literal "A|" and the series 4 to 6.
std::vector<Token> Compile(const std::string& form, const std::string& row) {
  std::vector<Token> out;
  std::size_t i = 0;
  std::string lit;
  // Must run before a field's token is stored, or the text in front of the field would end up
  // after it.
  auto flush = [&] {
    if (!lit.empty()) out.push_back(Token{Token::Literal, lit});
    lit.clear();
  };
  while (i < row.size()) {
    if (row[i] != '{') {
      lit += row[i++];
      continue;
    }
    // The first closing brace ends the field, so a modifier's argument cannot contain one.
    const std::size_t close = row.find('}', i);
    if (close == std::string::npos) BadTemplate(form, row, "нет закрывающей скобки");
    const std::string body = row.substr(i + 1, close - i - 1);
    i = close + 1;
    flush();
    Token t;
    if (body.empty()) BadTemplate(form, row, "пустое поле");
    // The name is the whole rest of the body, in its own letter case; these two forms take no
    // modifiers.
    if (body[0] == '$' || body[0] == '@') {
      t.kind = body[0] == '$' ? Token::Ctx : Token::Hook;
      t.text = body.substr(1);
      out.push_back(t);
      continue;
    }
    // Tested before the body is split at colons, so two dots anywhere in it select this form.
    if (const std::size_t dots = body.find(".."); dots != std::string::npos) {
      t.kind = Token::Amounts;
      t.a = AmountNumber(body.substr(0, dots));
      t.b = AmountNumber(body.substr(dots + 2));
      if (!t.a || !t.b || t.a > t.b) BadTemplate(form, row, "неверный ряд сумм " + body);
      out.push_back(t);
      continue;
    }
    // FIELD[:mod[:mod…]]; a modifier's arguments in parentheses, separated by commas.
    std::vector<std::string> parts;
    {
      std::string cur;
      // Colons inside parentheses do not split: "X:or(a:b)" gives "X" and "or(a:b)".
      int depth = 0;
      for (char ch : body) {
        if (ch == '(') ++depth;
        if (ch == ')') --depth;
        if (ch == ':' && depth == 0) {
          parts.push_back(cur);
          cur.clear();
        } else {
          cur += ch;
        }
      }
      parts.push_back(cur);
    }
    // An amount with modifiers, such as {N3:str(5)}, goes on below as an ordinary field N3,
    // because Modify works on text and not on Amount tokens.
    if (const int n = AmountNumber(parts[0]); n && parts.size() == 1) {
      t.kind = Token::Amount;
      t.a = n;
      out.push_back(t);
      continue;
    }
    t.kind = parts[0][0] == '%' ? Token::Part : Token::Field;
    // Field names go to upper case to match the keys of Source::pos; part names must match the
    // form's table of parts exactly.
    t.text = t.kind == Token::Part ? parts[0].substr(1) : Upper(parts[0]);
    for (std::size_t k = 1; k < parts.size(); ++k) {
      Modifier m;
      const std::string& p = parts[k];
      const std::size_t open = p.find('(');
      m.name = p.substr(0, open);
      if (open != std::string::npos) {
        if (p.back() != ')') BadTemplate(form, row, "неверный модификатор " + p);
        // For "str(4)" the bracket is at 3 and the size is 6, so one character from position 4 is
        // taken: "4".
        std::string args = p.substr(open + 1, p.size() - open - 2);
        std::size_t s = 0;
        // Yields at least one argument, so "or()" has a single empty one. Blanks around commas
        // stay in the arguments.
        while (true) {
          const std::size_t comma = args.find(',', s);
          m.args.push_back(args.substr(s, comma == std::string::npos ? std::string::npos : comma - s));
          if (comma == std::string::npos) break;
          s = comma + 1;
        }
      }
      m.op = -1;
      for (int op = 0; op < static_cast<int>(std::size(kModifiers)); ++op)
        if (m.name == kModifiers[op]) m.op = op;
      if (m.op < 0) BadTemplate(form, row, "неизвестный модификатор " + m.name);
      m.a = m.args.size() > 0 ? static_cast<int>(Val(m.args[0])) : 0;
      m.b = m.args.size() > 1 ? static_cast<int>(Val(m.args[1])) : 0;
      // Not a step for Modify: it chooses which cached text the field starts from, so it has to
      // precede the other modifiers.
      if (m.name == "raw") {
        if (k != 1) BadTemplate(form, row, "raw стоит первым");
        t.raw = true;
        continue;
      }
      t.mods.push_back(std::move(m));
    }
    out.push_back(t);
  }
  flush();
  return out;
}

// Whole numbers lose their decimals, others get two: 12 gives "12", 12.5 gives "12.50". The 1e15
// bound keeps the cast within the range of long long.
std::string NumberText(double n) {
  if (n == std::floor(n) && std::fabs(n) < 1e15) return std::to_string(static_cast<long long>(n));
  return AllTrim(Str(n, 20, 2));
}

// ---- reading one source ----
struct Source {
  // Not owned: it points at the ScopedTable of BuildRows, which is declared first and so outlives
  // this struct.
  table::WorkArea* area = nullptr;
  std::map<std::string, int> pos;  // field name (upper) -> position
  std::string fileName;
  // 0 when the source has no key; rules are then not tested against lo and hi.
  int keyPos = 0;

  // The texts of the current record read so far, by position (trimmed, as stored): the rules
  // read a field many times.
  mutable std::vector<std::string> texts[2];
  // Index 0 is for trimmed texts, 1 for raw ones. A flag says that the entry in `texts` belongs to
  // the current record.
  mutable std::vector<char> known[2];

  // Fields outside the list checked by BuildRows are looked up in the table itself; a result of 0
  // or less means there is no such field.
  int Pos(const std::string& field) const {
    auto it = pos.find(field);
    if (it != pos.end()) return it->second;
    return area->FieldPos(field);
  }
  bool IsNumeric(int p) const { return p > 0 && area->Field(p).type == 'N'; }
  // Needed after every move of the table, or TextAt would go on returning the previous record's
  // texts. Clearing the flags is enough, as the strings are overwritten on the next read.
  void NewRecord() const {
    for (auto& k : known) std::fill(k.begin(), k.end(), 0);
  }
  // The reference points into the cache: a later call for a higher position may resize the vector
  // and invalidate it. Numeric fields give the same text whether raw or not.
  const std::string& TextAt(int p, bool raw) const {
    const std::size_t i = static_cast<std::size_t>(p), r = raw ? 1 : 0;
    if (known[r].size() <= i) known[r].resize(i + 1, 0), texts[r].resize(i + 1);
    if (!known[r][i]) {
      std::string s;
      if (IsNumeric(p)) {
        s = NumberText(area->GetNum(p));
      } else {
        const Value v = area->Get(p);
        s = v.IsChar() ? v.str() : AllTrim(Str(v));
        if (!raw) s = AllTrim(s);
      }
      texts[r][i] = std::move(s);
      known[r][i] = 1;
    }
    return texts[r][i];
  }
  // An absent field gives an empty text here, whereas a field named in a condition or template
  // stops the export.
  std::string Text(const std::string& field, bool raw) const {
    const int p = Pos(field);
    return p <= 0 ? std::string() : TextAt(p, raw);
  }
  double Number(const std::string& field) const {
    const int p = Pos(field);
    if (p <= 0) return 0;
    if (IsNumeric(p)) return area->GetNum(p);
    return Val(Text(field, false));
  }
};

// Its message is already complete with the form's name, so BuildRows passes it on unchanged.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Points to the condition inside the FormBuilder's rules, which must stay in place while the
// Engine lives.
struct CompiledCond {
  const Cond* cond;
  bool templ = false;
  std::vector<Token> tokens{};
  bool byText = false;   // compares the text (lists, lengths, a text to equal), not the number
  std::string field{};   // the field, upper case
  mutable int pos = 0;   // its position, found at first use
};

struct CompiledRule {
  const LineRule* rule;
  std::vector<CompiledCond> conds;
  std::vector<Token> tokens;
  std::vector<std::pair<std::string, std::vector<Token>>> also;
};

// Without `withRow` the row is not compiled, so its template is not checked either. The Engine
// does this for rules with no tag, which write no row.
CompiledRule CompileRule(const std::string& form, const LineRule& r, bool withRow) {
  CompiledRule cr{&r, {}, {}, {}};
  for (const Cond& c : r.when) {
    CompiledCond cc{&c};
    if (!c.field.empty() && c.field[0] == '{') {
      cc.templ = true;
      cc.tokens = Compile(form, c.field);
    }
    cc.field = Upper(c.field);
    // "=" and "!=" compare texts only when the condition lists some: C("X", "=", 5) compares
    // numbers, T("X", "=", {"05"}) compares strings.
    cc.byText = c.op == "in" || c.op == "notin" || c.op.rfind("len", 0) == 0 ||
                (!c.texts.empty() && (c.op == "=" || c.op == "!="));
    cr.conds.push_back(std::move(cc));
  }
  if (withRow) {
    cr.tokens = Compile(form, r.row);
    for (const auto& [tag, row] : r.also) cr.also.emplace_back(tag, Compile(form, row));
  }
  return cr;
}

// One source's records through the rules.
class Engine {
 public:
  // Keeps references to the builder, context, source and view, so all four must outlive it. Parts
  // are looked up by name at first rendering, so their order does not matter.
  Engine(const FormBuilder& b, ExportContext& ctx, Source& src, RecordView& view, std::string formName,
         const SourceRules& sr)
      : b_(b), ctx_(ctx), src_(src), view_(view), formName_(std::move(formName)), amounts_(sr.amounts) {
    const std::string& form = b.rules.form;
    for (const LineRule& r : sr.rules) rules_.push_back(CompileRule(form, r, !r.tag.empty()));
    for (const auto& [name, list] : b.rules.parts) {
      parts_[name] = partRules_.size();
      auto& v = partRules_.emplace_back();
      for (const LineRule& r : list) v.push_back(CompileRule(form, r, true));
    }
    partText_.resize(partRules_.size());
    partState_.resize(partRules_.size());
  }

  // The rows of the current record.
  void Rows(std::vector<std::string>& out) {
    // Read before the search because Holds compares against key_, also for the rules of parts.
    key_ = src_.keyPos > 0 ? src_.area->GetNum(src_.keyPos) : 0.0;
    std::fill(partState_.begin(), partState_.end(), 0);
    const CompiledRule* hit = First(rules_);
    if (!hit) return;
    // A note replaces the row: nothing is written for the record, and `also` and `unwritten` are
    // not looked at. Its text is rendered without the check, since it does not go into the rows.
    if (hit->rule->tag == kNoteTag)
      return ctx_.notes.push_back(hit->rule->row.empty() ? FiguresNote() : Render(hit->tokens, false));
    // A rule without a row still names the figures it lists that no other row carries.
    if (!hit->rule->tag.empty()) {
      out.push_back(hit->rule->tag + Render(hit->tokens));
      for (const auto& [tag, tokens] : hit->also) out.push_back(tag + Render(tokens));
    }
    // Slot 0 stays unused so that indexes match the amount numbers. Amounts not listed stay zero,
    // and FiguresNote skips zeros.
    double left[21] = {};
    bool any = false;
    for (int k : hit->rule->unwritten)
      if (k >= 1 && k <= 20 && view_.N[k] != 0) left[k] = view_.N[k], any = true;
    if (any) ctx_.notes.push_back(treasury::FiguresNote(lineName(), left, 20) + " (в файле нет этих граф)");
  }

  // Must be set before the first call of Rows, since notes and refusals call it.
  std::function<std::string()> lineName;

 private:
  std::string FiguresNote() const { return treasury::FiguresNote(lineName(), view_.N, std::min(amounts_, 20)); }

  // The order of the list is the priority: a matching rule hides those after it, even if it has no
  // tag and writes nothing.
  const CompiledRule* First(const std::vector<CompiledRule>& list) {
    for (const CompiledRule& cr : list)
      if (Holds(cr)) return &cr;
    return nullptr;
  }

  // The groups of conditions are joined by "and"; within `only`, `kinds` and `nonZero` one match
  // is enough. An empty group sets no limit. The named test comes last, so it runs only for
  // records that passed the rest.
  bool Holds(const CompiledRule& cr) {
    const LineRule& r = *cr.rule;
    if (src_.keyPos > 0 && (key_ < r.lo || key_ > r.hi)) return false;
    if (!r.only.empty()) {
      bool in = false;
      for (double v : r.only) in = in || v == key_;
      if (!in) return false;
    }
    if (!r.kinds.empty()) {
      bool in = false;
      for (auto [a, e] : r.kinds) in = in || (ctx_.nTypeRep >= a && ctx_.nTypeRep <= e);
      if (!in) return false;
    }
    // Year 0 means no bound. `from` includes its period and `until` excludes it, so two rules
    // split at {2018, 4} leave neither a gap nor an overlap: 2018/3 goes to the old one, 2018/4 to
    // the new.
    if (r.from.year != 0 && !AtOrAfter(ctx_.GODD, ctx_.nKvart, r.from)) return false;
    if (r.until.year != 0 && AtOrAfter(ctx_.GODD, ctx_.nKvart, r.until)) return false;
    if (!r.nonZero.empty()) {
      bool any = false;
      for (int k : r.nonZero) any = any || (k >= 1 && k <= 20 && view_.N[k] != 0);
      if (!any) return false;
    }
    for (const CompiledCond& cc : cr.conds)
      if (!CondHolds(cc)) return false;
    if (!r.test.empty()) {
      auto h = b_.tests.find(r.test);
      if (h == b_.tests.end()) throw std::logic_error("Нет условия " + r.test);
      if (!h->second(view_)) return false;
    }
    return true;
  }

  // Fills either the text or the number, as byText says, and the comparisons below must read that
  // same one.
  bool CondHolds(const CompiledCond& cc) {
    const Cond& c = *cc.cond;
    std::string text;
    double number = 0;
    if (cc.templ) {
      text = Render(cc.tokens, false);
      if (!cc.byText) number = Val(text);
    } else {
      if (cc.pos == 0) cc.pos = src_.Pos(cc.field);
      const int p = cc.pos;
      // A missing field ends the export rather than counting as a failed condition, which would
      // silently choose another rule.
      if (p <= 0) throw Failure(formName_ + ": в таблице нет поля " + cc.field + ". Выгрузка невозможна.");
      if (cc.byText) text = src_.TextAt(p, false);
      else number = src_.IsNumeric(p) ? src_.area->GetNum(p) : Val(src_.TextAt(p, false));
    }
    if (c.op == "in" || c.op == "notin") {
      bool in = false;
      for (const auto& t : c.texts) in = in || t == text;
      return c.op == "in" ? in : !in;
    }
    if (c.op == "len<" || c.op == "len>=" || c.op == "len=") {
      const double len = static_cast<double>(text::CharLength(text));
      return c.op == "len<" ? len < c.number : c.op == "len=" ? len == c.number : len >= c.number;
    }
    if (!c.texts.empty() && (c.op == "=" || c.op == "!=")) {
      const bool eq = text == c.texts[0];
      return c.op == "=" ? eq : !eq;
    }
    if (c.op == "=") return number == c.number;
    if (c.op == "!=") return number != c.number;
    if (c.op == "<") return number < c.number;
    if (c.op == "<=") return number <= c.number;
    if (c.op == ">") return number > c.number;
    if (c.op == ">=") return number >= c.number;
    // Reached only when a record gets as far as this condition, so a misspelt comparison does not
    // show when the rules are compiled.
    throw std::logic_error("Правила выгрузки: неизвестное сравнение " + c.op);
  }

  // Conditions, notes and the first rendering of a part pass check = false, because their text is
  // not yet going into a row.
  std::string Checked(std::string value, const std::string& field, bool check) {
    if (!check) return value;
    if (auto problem = FieldTextProblem(value))
      throw Failure(formName_ + ", строка " + lineName() + ", поле " + field + ": " + *problem +
                    ". Выгрузка невозможна.");
    return value;
  }

  // Modifiers run left to right, each on the result of the one before. `number` is the field's
  // stored value and counts only when `numeric` is set.
  std::string Modify(std::string s, const Token& tk, double number, bool numeric) {
    const auto& tables = b_.rules.tables;
    for (const Modifier& m : tk.mods) {
      switch (m.op) {
        case kPack: {
          std::string packed;
          for (char ch : AllTrim(s))
            if (ch != ' ') packed += ch;
          s = std::move(packed);
          break;
        }
        case kTrim: s = AllTrim(s); break;
        case kSub:
          // Both ends are counted from 1 and included: sub(2,4) skips one character and takes
          // three, "BCD" from "ABCDE". Bounds in the wrong order give an empty text.
          s = m.a >= 1 && m.b >= m.a ? text::CharSubstr(s, static_cast<std::size_t>(m.a - 1),
                                                          static_cast<std::size_t>(m.b - m.a + 1))
                                     : std::string();
          break;
        case kLeft: s = text::CharSubstr(s, 0, static_cast<std::size_t>(std::max(0, m.a))); break;
        case kRight: {
          const std::size_t len = text::CharLength(s), n = static_cast<std::size_t>(std::max(0, m.a));
          // A text no longer than n stays whole; the test also keeps the unsigned subtraction from
          // wrapping round.
          if (n < len) s = text::CharSubstr(s, len - n);
          break;
        }
        case kStr: {
          // As first modifier, str rounds the stored number, since the text already has two
          // decimals: 2.4999 gives 2, but through "2.50" it would give 3. Later in the chain only
          // the text is left to parse.
          const double n = numeric && &m == &tk.mods.front() ? number : Val(s);
          s = Str(std::round(n), m.a);
          break;
        }
        case kMap: {
          const std::string tableName = m.args.empty() ? std::string() : m.args[0];
          auto tb = tables.find(tableName);
          if (tb == tables.end()) throw std::logic_error("Нет таблицы кодов " + tableName);
          // A code not in the table becomes the second argument, stays as it is if that argument
          // is "=", and becomes "***" if there is none.
          auto it = tb->second.find(s);
          if (it != tb->second.end()) s = it->second;
          else if (m.args.size() > 1) s = m.args[1] == "=" ? s : m.args[1];
          else s = "***";
          break;
        }
        case kOr:
          if (s.empty()) s = m.args.empty() ? std::string() : m.args[0];
          break;
        case kAppend: s += m.args.empty() ? std::string() : m.args[0]; break;
        default: break;
      }
    }
    return s;
  }

  // Literals and amounts go in as they are; `check` concerns the context values, hooks, parts and
  // fields.
  std::string Render(const std::vector<Token>& tokens, bool check = true) {
    std::string row;
    for (const Token& tk : tokens) {
      switch (tk.kind) {
        case Token::Literal: row += tk.text; break;
        case Token::Amount: row += AmountText(view_.N[tk.a]); break;
        case Token::Amounts:
          // The separator stands only between amounts: {N4..N6} writes three amounts and two bars.
          for (int k = tk.a; k <= tk.b; ++k) {
            if (k > tk.a) row += '|';
            row += AmountText(view_.N[k]);
          }
          break;
        case Token::Ctx: {
          std::string v;
          if (tk.text == "ACT") v = ctx_.kind ? ctx_.kind->ActivityOf(ctx_.nTypeRep) : std::string();
          else if (tk.text == "GLAVVA") v = ctx_.GLAVVA;
          else if (tk.text == "REASON") v = ctx_.TTTprihina;
          else if (tk.text == "YEAR") v = std::to_string(ctx_.GODD);
          else if (tk.text == "PERIOD") v = std::to_string(ctx_.nKvart);
          else throw std::logic_error("Неизвестное значение $" + tk.text);
          row += Checked(std::move(v), tk.text, check);
          break;
        }
        case Token::Hook: {
          auto h = b_.fields.find(tk.text);
          if (h == b_.fields.end()) throw std::logic_error("Нет поля @" + tk.text);
          row += Checked(h->second(view_), tk.text, check);
          break;
        }
        case Token::Part: {
          if (tk.pos == 0) {
            auto p = parts_.find(tk.text);
            if (p == parts_.end()) throw std::logic_error("Нет части %" + tk.text);
            tk.pos = static_cast<int>(p->second) + 1;
          }
          row += Modify(PartText(static_cast<std::size_t>(tk.pos - 1), check), tk, 0.0, false);
          break;
        }
        case Token::Field: {
          // The record number is no table field, so it must be caught before the lookup. With
          // map(REC), record 2 looks up the key "2".
          if (tk.text == "#RECNO") {
            row += Modify(std::to_string(view_.recNo), tk, static_cast<double>(view_.recNo), true);
            break;
          }
          if (tk.pos == 0) tk.pos = src_.Pos(tk.text);
          const int p = tk.pos;
          if (p <= 0) throw Failure(formName_ + ": в таблице нет поля " + tk.text + ". Выгрузка невозможна.");
          const bool numeric = src_.IsNumeric(p);
          const std::string& text = src_.TextAt(p, tk.raw);
          // The check follows the modifiers, because it is their result that enters the row.
          if (tk.mods.empty()) row += Checked(text, tk.text, check);
          else row += Checked(Modify(text, tk, numeric ? src_.area->GetNum(p) : 0.0, numeric), tk.text, check);
          break;
        }
      }
    }
    return row;
  }

  const FormBuilder& b_;
  ExportContext& ctx_;
  Source& src_;
  RecordView& view_;
  std::string formName_;
  int amounts_ = 0;
  std::vector<CompiledRule> rules_;
  // The index found here serves partRules_, partText_ and partState_ alike, so the three must keep
  // the same length and order.
  std::map<std::string, std::size_t> parts_;
  std::vector<std::vector<CompiledRule>> partRules_;
  // A part's text depends on the record alone: worked out once per record (state 1), and once
  // more when a row needs its texts checked (state 2).
  std::vector<std::string> partText_;
  std::vector<char> partState_;

  // A part may use other parts, but never itself, even through another: the state is set only
  // after rendering, so a circle would not end. When no rule holds, the text is empty.
  const std::string& PartText(std::size_t i, bool check) {
    if (partState_[i] == 0) {
      const CompiledRule* hit = First(partRules_[i]);
      partText_[i] = hit ? Render(hit->tokens, false) : std::string();
      partState_[i] = 1;
    }
    if (check && partState_[i] == 1) {
      // Rendered again only when the text would break the file, so that the refusal names the
      // field it came from.
      if (FieldTextProblem(partText_[i])) {
        const CompiledRule* hit = First(partRules_[i]);
        if (hit) Render(hit->tokens, true);
      }
      partState_[i] = 2;
    }
    return partText_[i];
  }
  double key_ = 0;
};

}  // namespace

// n is read from index 1 to count, so it needs count + 1 elements. For line "010" with N2 = 5 and
// N4 = 1.5 the text is "строка 010: N2 5.00, N4 1.50".
std::string FiguresNote(const std::string& line, const double* n, int count) {
  std::string text = "строка " + line + ":";
  const char* sep = " ";
  for (int k = 1; k <= count; ++k) {
    if (n[k] == 0) continue;
    text += sep + ("N" + std::to_string(k)) + " " + AllTrim(Str(n[k], 20, 2));
    sep = ", ";
  }
  return text;
}

// Rows are appended as they are made and not taken back on failure, so after false the caller may
// hold part of the export. `error` may be null.
bool BuildRows(const FormBuilder& builder, ExportContext& ctx, std::vector<std::string>& rows,
               std::string* error) {
  const FormRules& rules = builder.rules;
  auto failWith = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  if (builder.before && !builder.before(ctx, rows, error)) return false;

  for (const SourceRules& sr : rules.sources) {
    std::string path;
    if (sr.table.empty()) path = ctx.cDirDB;
    else if (sr.table == "2") path = ctx.cDirDB2;
    else path = ctx.TablePath(sr.table);
    if (!os::FileExists(path)) {
      if (sr.table.empty()) return failWith("Не найдена база данных отчета: " + path);
      continue;  // an optional part: its rows are left out (the driver has warned)
    }
    ScopedTable t(path, true);
    if (!t) return failWith(t.error().empty() ? "Не удалось открыть " + path : t.error());
    Source src;
    src.area = &*t;
    src.fileName = os::FileNameOf(path);
    const std::string formName = "Форма " + rules.form + " (" + (sr.name.empty() ? src.fileName : sr.name) + ")";

    // The fields the rules read must all be there.
    std::vector<std::string> need = sr.fields;
    for (int k = 1; k <= sr.amounts; ++k) need.push_back("N" + std::to_string(k));
    if (!sr.key.empty()) need.push_back(sr.key);
    // Checked before the first record, so a missing field is reported before this source adds a
    // row.
    for (const std::string& f : need) {
      const int p = t->FieldPos(f);
      if (p <= 0) return failWith(formName + ": в таблице нет поля " + Upper(f) + ". Выгрузка невозможна.");
      src.pos[Upper(f)] = p;
    }
    std::vector<int> amountPos(static_cast<std::size_t>(sr.amounts) + 1, 0);
    // Kept apart from the map so that the record loop reads amounts without building names.
    for (int k = 1; k <= sr.amounts; ++k) amountPos[static_cast<std::size_t>(k)] = src.pos["N" + std::to_string(k)];
    src.keyPos = sr.key.empty() ? 0 : src.pos[Upper(sr.key)];

    RecordView view;
    view.ctx = &ctx;
    // The lambdas hold src by reference, so the view must not be used after this source's pass.
    view.text = [&src](const std::string& f, bool raw) { return src.Text(Upper(f), raw); };
    view.number = [&src](const std::string& f) { return src.Number(Upper(f)); };

    try {
      Engine engine(builder, ctx, src, view, formName, sr);
      // A line code that several records share (a line the form editor repeated) names its
      // record too, as the import names the rows.
      const int linePos = sr.lineField.empty() ? 0 : t->FieldPos(sr.lineField);
      std::map<std::string, int> lineCount;
      // A full pass ahead of the export: the first of two records with the same code must already
      // be named with its record number.
      for (t->GoTop(); linePos > 0 && !t->Eof(); t->Skip()) {
        src.NewRecord();
        ++lineCount[src.Text(Upper(sr.lineField), false)];
      }
      // Tries the line field, then the key, then the record number. If code "010" occurs twice,
      // record 7 is named "010 (запись 7)".
      engine.lineName = [&]() {
        std::string line;
        if (linePos > 0) line = src.Text(Upper(sr.lineField), false);
        if (!line.empty() && lineCount[line] > 1) line += " (запись " + std::to_string(view.recNo) + ")";
        if (line.empty() && src.keyPos > 0) line = NumberText(t->GetNum(src.keyPos));
        if (line.empty()) line = "запись " + std::to_string(view.recNo);
        return line;
      };
      for (t->GoTop(); !t->Eof(); t->Skip()) {
        view.recNo = t->RecNo();
        src.NewRecord();
        // Amounts beyond those of the source are set to zero, so a shared rule may name them
        // without reading a field that is not there.
        for (int k = 1; k <= 20; ++k)
          view.N[k] = k <= sr.amounts ? t->GetNum(amountPos[static_cast<std::size_t>(k)]) : 0.0;
        if (!sr.before.empty()) {
          auto h = builder.records.find(sr.before);
          if (h == builder.records.end()) throw std::logic_error("Нет обработчика записи " + sr.before);
          if (!h->second(view)) continue;
        }
        // With an empty list every record goes on; otherwise one non-zero amount among those
        // listed is enough.
        bool any = sr.nonZero.empty();
        for (int k : sr.nonZero) any = any || view.N[k] != 0;
        if (!any) continue;
        engine.Rows(rows);
      }
    } catch (const Failure& f) {
      return failWith(f.what());
    } catch (const RowRefusal& r) {
      // A RowRefusal does not pass through Failure's wording, so the form's name and the closing
      // sentence are added here.
      return failWith(formName + ", " + r.what() + ". Выгрузка невозможна.");
    }
  }
  // Runs after the last source, when `rows` holds the whole export.
  if (builder.after && !builder.after(ctx, rows, error)) return false;
  return true;
}

}  // namespace tamrel::treasury
