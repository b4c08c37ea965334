#include "treasury/export/rules.h"

#include <cmath>
#include <stdexcept>

#include "catalog/tables.h"
#include "platform/os/paths.h"
#include "platform/text/codepage.h"
#include "platform/xbase/functions.h"
#include "treasury/export/exchange_file.h"
#include "treasury/export/export_context.h"
#include "treasury/export/kinds.h"

namespace tamrel::treasury {

bool AtOrAfter(int year, int period, const Period& p) {
  return year > p.year || (year == p.year && period >= p.period);
}

namespace {

// ---- templates ----
struct Modifier {
  std::string name;
  std::vector<std::string> args;
};

struct Token {
  enum Kind { Literal, Amount, Amounts, Field, RecNo, Ctx, Hook } kind = Literal;
  std::string text;  // literal text, field, context or hook name
  int a = 0, b = 0;  // amount numbers
  bool raw = false;
  std::vector<Modifier> mods;
};

[[noreturn]] void BadTemplate(const std::string& form, const std::string& row, const std::string& why) {
  throw std::logic_error("Правила выгрузки формы " + form + ": шаблон \"" + row + "\": " + why);
}

int AmountNumber(std::string_view s) {
  if (s.size() < 2 || (s[0] != 'N' && s[0] != 'n')) return 0;
  int n = 0;
  for (char ch : s.substr(1)) {
    if (ch < '0' || ch > '9') return 0;
    n = n * 10 + (ch - '0');
  }
  return n >= 1 && n <= 20 ? n : 0;
}

std::vector<Token> Compile(const std::string& form, const std::string& row) {
  std::vector<Token> out;
  std::size_t i = 0;
  std::string lit;
  auto flush = [&] {
    if (!lit.empty()) out.push_back(Token{Token::Literal, lit});
    lit.clear();
  };
  while (i < row.size()) {
    if (row[i] != '{') {
      lit += row[i++];
      continue;
    }
    const std::size_t close = row.find('}', i);
    if (close == std::string::npos) BadTemplate(form, row, "нет закрывающей скобки");
    const std::string body = row.substr(i + 1, close - i - 1);
    i = close + 1;
    flush();
    Token t;
    if (body.empty()) BadTemplate(form, row, "пустое поле");
    if (body[0] == '$' || body[0] == '@') {
      t.kind = body[0] == '$' ? Token::Ctx : Token::Hook;
      t.text = body.substr(1);
      out.push_back(t);
      continue;
    }
    if (body == "#RECNO") {
      t.kind = Token::RecNo;
      out.push_back(t);
      continue;
    }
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
    if (const int n = AmountNumber(parts[0]); n && parts.size() == 1) {
      t.kind = Token::Amount;
      t.a = n;
      out.push_back(t);
      continue;
    }
    t.kind = Token::Field;
    t.text = Upper(parts[0]);
    for (std::size_t k = 1; k < parts.size(); ++k) {
      Modifier m;
      const std::string& p = parts[k];
      const std::size_t open = p.find('(');
      m.name = p.substr(0, open);
      if (open != std::string::npos) {
        if (p.back() != ')') BadTemplate(form, row, "неверный модификатор " + p);
        std::string args = p.substr(open + 1, p.size() - open - 2);
        std::size_t s = 0;
        while (true) {
          const std::size_t comma = args.find(',', s);
          m.args.push_back(args.substr(s, comma == std::string::npos ? std::string::npos : comma - s));
          if (comma == std::string::npos) break;
          s = comma + 1;
        }
      }
      static const char* const known[] = {"raw", "pack", "sub", "left", "right", "str", "trim", "map", "or"};
      bool ok = false;
      for (const char* kname : known) ok = ok || m.name == kname;
      if (!ok) BadTemplate(form, row, "неизвестный модификатор " + m.name);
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

int ArgInt(const Modifier& m, std::size_t i) {
  return i < m.args.size() ? static_cast<int>(Val(m.args[i])) : 0;
}

std::string NumberText(double n) {
  if (n == std::floor(n) && std::fabs(n) < 1e15) return std::to_string(static_cast<long long>(n));
  return AllTrim(Str(n, 20, 2));
}

// ---- reading one source ----
struct Source {
  table::WorkArea* area = nullptr;
  std::map<std::string, int> pos;  // field name (upper) -> position
  std::string fileName;

  int Pos(const std::string& field) const {
    auto it = pos.find(field);
    if (it != pos.end()) return it->second;
    return area->FieldPos(field);
  }
  bool IsNumeric(int p) const { return p > 0 && area->Field(p).type == 'N'; }
  std::string Text(const std::string& field, bool raw) const {
    const int p = Pos(field);
    if (p <= 0) return std::string();
    if (IsNumeric(p)) return NumberText(area->GetNum(p));
    const Value v = area->Get(p);
    const std::string s = v.IsChar() ? v.str() : AllTrim(Str(v));
    return raw ? s : AllTrim(s);
  }
  double Number(const std::string& field) const {
    const int p = Pos(field);
    if (p <= 0) return 0;
    if (IsNumeric(p)) return area->GetNum(p);
    return Val(Text(field, false));
  }
};

struct CompiledRule {
  const LineRule* rule;
  std::vector<Token> tokens;
};

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool CondHolds(const Cond& c, const Source& src) {
  const int p = src.Pos(c.field);
  if (c.op == "in" || c.op == "notin") {
    const std::string v = src.Text(c.field, false);
    bool in = false;
    for (const auto& t : c.texts) in = in || t == v;
    return c.op == "in" ? in : !in;
  }
  if (c.op == "len<" || c.op == "len>=") {
    const double len = static_cast<double>(text::CharLength(src.Text(c.field, false)));
    return c.op == "len<" ? len < c.number : len >= c.number;
  }
  if (!c.texts.empty() && (c.op == "=" || c.op == "!=")) {
    const bool eq = src.Text(c.field, false) == c.texts[0];
    return c.op == "=" ? eq : !eq;
  }
  const double v = src.IsNumeric(p) ? src.area->GetNum(p) : Val(src.Text(c.field, false));
  if (c.op == "=") return v == c.number;
  if (c.op == "!=") return v != c.number;
  if (c.op == "<") return v < c.number;
  if (c.op == "<=") return v <= c.number;
  if (c.op == ">") return v > c.number;
  if (c.op == ">=") return v >= c.number;
  throw std::logic_error("Правила выгрузки: неизвестное сравнение " + c.op);
}

}  // namespace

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
    std::vector<CompiledRule> compiled;
    compiled.reserve(sr.rules.size());
    for (const LineRule& r : sr.rules) compiled.push_back({&r, r.tag.empty() ? std::vector<Token>{} : Compile(rules.form, r.row)});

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
    for (const std::string& f : need) {
      const int p = t->FieldPos(f);
      if (p <= 0) return failWith(formName + ": в таблице нет поля " + Upper(f) + ". Выгрузка невозможна.");
      src.pos[Upper(f)] = p;
    }
    std::vector<int> amountPos(static_cast<std::size_t>(sr.amounts) + 1, 0);
    for (int k = 1; k <= sr.amounts; ++k) amountPos[static_cast<std::size_t>(k)] = src.pos["N" + std::to_string(k)];
    const int keyPos = sr.key.empty() ? 0 : src.pos[Upper(sr.key)];

    RecordView view;
    view.ctx = &ctx;
    view.text = [&src](const std::string& f, bool raw) { return src.Text(Upper(f), raw); };
    view.number = [&src](const std::string& f) { return src.Number(Upper(f)); };

    auto lineName = [&]() {
      std::string line;
      if (!sr.lineField.empty() && t->FieldPos(sr.lineField) > 0) line = src.Text(Upper(sr.lineField), false);
      if (line.empty() && keyPos > 0) line = NumberText(t->GetNum(keyPos));
      if (line.empty()) line = "запись " + std::to_string(view.recNo);
      return line;
    };
    auto checked = [&](const std::string& value, const std::string& field) -> const std::string& {
      if (auto problem = FieldTextProblem(value))
        throw Failure(formName + ", строка " + lineName() + ", поле " + field + ": " + *problem +
                      ". Выгрузка невозможна.");
      return value;
    };

    std::string row;
    try {
      for (t->GoTop(); !t->Eof(); t->Skip()) {
        view.recNo = t->RecNo();
        for (int k = 1; k <= 20; ++k)
          view.N[k] = k <= sr.amounts ? t->GetNum(amountPos[static_cast<std::size_t>(k)]) : 0.0;
        if (!sr.before.empty()) {
          auto h = builder.records.find(sr.before);
          if (h == builder.records.end()) throw std::logic_error("Нет обработчика записи " + sr.before);
          if (!h->second(view)) continue;
        }
        bool any = sr.nonZero.empty();
        for (int k : sr.nonZero) any = any || view.N[k] != 0;
        if (!any) continue;
        const double key = keyPos > 0 ? t->GetNum(keyPos) : 0.0;

        const CompiledRule* hit = nullptr;
        for (const CompiledRule& cr : compiled) {
          const LineRule& r = *cr.rule;
          if (keyPos > 0 && (key < r.lo || key > r.hi)) continue;
          if (!r.only.empty()) {
            bool in = false;
            for (double v : r.only) in = in || v == key;
            if (!in) continue;
          }
          if (!r.kinds.empty()) {
            bool in = false;
            for (auto [a, b] : r.kinds) in = in || (ctx.nTypeRep >= a && ctx.nTypeRep <= b);
            if (!in) continue;
          }
          if (r.from.year != 0 && !AtOrAfter(ctx.GODD, ctx.nKvart, r.from)) continue;
          if (r.until.year != 0 && AtOrAfter(ctx.GODD, ctx.nKvart, r.until)) continue;
          bool all = true;
          for (const Cond& c : r.when) all = all && CondHolds(c, src);
          if (!all) continue;
          if (!r.test.empty()) {
            auto h = builder.tests.find(r.test);
            if (h == builder.tests.end()) throw std::logic_error("Нет условия " + r.test);
            if (!h->second(view)) continue;
          }
          hit = &cr;
          break;
        }
        if (!hit || hit->rule->tag.empty()) continue;

        row = hit->rule->tag;
        for (const Token& tk : hit->tokens) {
          switch (tk.kind) {
            case Token::Literal: row += tk.text; break;
            case Token::Amount: row += AmountText(view.N[tk.a]); break;
            case Token::Amounts:
              for (int k = tk.a; k <= tk.b; ++k) {
                if (k > tk.a) row += '|';
                row += AmountText(view.N[k]);
              }
              break;
            case Token::RecNo: row += std::to_string(view.recNo); break;
            case Token::Ctx: {
              std::string v;
              if (tk.text == "ACT") v = ctx.kind ? ctx.kind->ActivityOf(ctx.nTypeRep) : std::string();
              else if (tk.text == "GLAVVA") v = ctx.GLAVVA;
              else if (tk.text == "REASON") v = ctx.TTTprihina;
              else if (tk.text == "YEAR") v = std::to_string(ctx.GODD);
              else if (tk.text == "PERIOD") v = std::to_string(ctx.nKvart);
              else throw std::logic_error("Неизвестное значение $" + tk.text);
              row += checked(v, tk.text);
              break;
            }
            case Token::Hook: {
              auto h = builder.fields.find(tk.text);
              if (h == builder.fields.end()) throw std::logic_error("Нет поля @" + tk.text);
              row += checked(h->second(view), tk.text);
              break;
            }
            case Token::Field: {
              const int p = src.Pos(tk.text);
              if (p <= 0) throw Failure(formName + ": в таблице нет поля " + tk.text + ". Выгрузка невозможна.");
              std::string s = src.Text(tk.text, tk.raw);
              const bool numeric = src.IsNumeric(p);
              for (const Modifier& m : tk.mods) {
                if (m.name == "pack") {
                  std::string packed;
                  for (char ch : AllTrim(s))
                    if (ch != ' ') packed += ch;
                  s = packed;
                } else if (m.name == "trim") {
                  s = AllTrim(s);
                } else if (m.name == "sub") {
                  const int a = ArgInt(m, 0), b = ArgInt(m, 1);
                  s = a >= 1 && b >= a ? text::CharSubstr(s, static_cast<std::size_t>(a - 1),
                                                          static_cast<std::size_t>(b - a + 1))
                                       : std::string();
                } else if (m.name == "left") {
                  s = text::CharSubstr(s, 0, static_cast<std::size_t>(std::max(0, ArgInt(m, 0))));
                } else if (m.name == "right") {
                  const std::size_t len = text::CharLength(s), n = static_cast<std::size_t>(std::max(0, ArgInt(m, 0)));
                  s = n >= len ? s : text::CharSubstr(s, len - n);
                } else if (m.name == "str") {
                  const int w = ArgInt(m, 0);
                  const double n = numeric && &m == &tk.mods.front() ? src.area->GetNum(p) : Val(s);
                  s = Str(std::round(n), w);
                } else if (m.name == "map") {
                  const std::string tableName = m.args.empty() ? std::string() : m.args[0];
                  auto tb = rules.tables.find(tableName);
                  if (tb == rules.tables.end()) throw std::logic_error("Нет таблицы кодов " + tableName);
                  auto it = tb->second.find(s);
                  if (it != tb->second.end()) s = it->second;
                  else if (!(m.args.size() > 1 && m.args[1] == "=")) s = "***";
                } else if (m.name == "or") {
                  if (s.empty()) s = m.args.empty() ? std::string() : m.args[0];
                }
              }
              row += checked(s, tk.text);
              break;
            }
          }
        }
        rows.push_back(row);
      }
    } catch (const Failure& f) {
      return failWith(f.what());
    }
  }
  if (builder.after && !builder.after(ctx, rows, error)) return false;
  return true;
}

}  // namespace tamrel::treasury
