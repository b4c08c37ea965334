#include "platform/macro/macro.h"

#include <cmath>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/text/codepage.h"
#include "platform/xbase/functions.h"

namespace tamrel::macro {

std::string Error::Describe() const {
  std::string s = message;
  if (position > 0) s += " (позиция " + std::to_string(position) + ")";
  s += ": ";
  s += text;
  return s;
}

namespace {

// ---------------------------------------------------------------- lexer

enum class Tok {
  End, Number, String, Ident, True, False,
  Plus, Minus, Star, Slash, Percent, Power,
  Eq, ExactEq, Ne, Lt, Gt, Le, Ge,
  Not, And, Or, LParen, RParen, Comma, Arrow,
};

struct Token {
  Tok kind = Tok::End;
  std::size_t pos = 0;  // byte offset
  std::string_view lexeme;
  double number = 0;
  int decimals = 0;
  std::string text;  // string literal contents
};

// Thrown inside the compiler and the evaluator; turned into an Error at the boundary.
struct Failure {
  Error::Kind kind;
  std::string message;
  std::size_t pos;  // byte offset
};

[[noreturn]] void Fail(Error::Kind kind, std::string message, std::size_t pos) {
  throw Failure{kind, std::move(message), pos};
}

int CharPosition(std::string_view text, std::size_t byteOffset) {
  int n = 1;
  for (std::size_t i = 0; i < byteOffset && i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
  return n;
}

bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string FirstChar(std::string_view s, std::size_t i) {
  std::size_t n = 1;
  while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
  return std::string(s.substr(i, n));
}

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  Token Next() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
    Token t;
    t.pos = i_;
    if (i_ >= s_.size()) return t;
    const char c = s_[i_];
    auto rest = s_.substr(i_);
    auto take = [&](Tok k, std::size_t n) {
      t.kind = k;
      t.lexeme = s_.substr(i_, n);
      i_ += n;
      return t;
    };
    if (IsDigit(c) || (c == '.' && i_ + 1 < s_.size() && IsDigit(s_[i_ + 1]))) return LexNumber(t);
    if (c == '.') {
      // .T. .F. .NOT. .AND. .OR.
      std::size_t j = i_ + 1;
      while (j < s_.size() && IsIdentStart(s_[j])) ++j;
      if (j < s_.size() && s_[j] == '.' && j > i_ + 1) {
        const std::string word = UpperName(s_.substr(i_ + 1, j - i_ - 1));
        const std::size_t n = j - i_ + 1;
        if (word == "T") return take(Tok::True, n);
        if (word == "F") return take(Tok::False, n);
        if (word == "NOT") return take(Tok::Not, n);
        if (word == "AND") return take(Tok::And, n);
        if (word == "OR") return take(Tok::Or, n);
        Fail(Error::Kind::Syntax, "неизвестный оператор ." + word + ".", i_);
      }
      Fail(Error::Kind::Syntax, "лишняя точка", i_);
    }
    if (c == '"' || c == '\'') {
      const std::size_t end = s_.find(c, i_ + 1);
      if (end == std::string_view::npos) Fail(Error::Kind::Syntax, "строка не закрыта", i_);
      t.kind = Tok::String;
      t.text = std::string(s_.substr(i_ + 1, end - i_ - 1));
      t.lexeme = s_.substr(i_, end - i_ + 1);
      i_ = end + 1;
      return t;
    }
    if (IsIdentStart(c)) {
      std::size_t j = i_;
      while (j < s_.size() && IsIdentChar(s_[j])) ++j;
      return take(Tok::Ident, j - i_);
    }
    auto starts = [&](const char* op) { return rest.substr(0, std::strlen(op)) == op; };
    if (starts(":=") || starts("+=") || starts("-=") || starts("*=") || starts("/=") ||
        starts("%=") || starts("^=") || starts("++") || starts("--"))
      Fail(Error::Kind::Syntax, "присваивание не разрешено: " + std::string(rest.substr(0, 2)), i_);
    if (starts("**=")) Fail(Error::Kind::Syntax, "присваивание не разрешено: **=", i_);
    if (starts("->")) return take(Tok::Arrow, 2);
    if (starts("**")) return take(Tok::Power, 2);
    if (starts("==")) return take(Tok::ExactEq, 2);
    if (starts("!=")) return take(Tok::Ne, 2);
    if (starts("<>")) return take(Tok::Ne, 2);
    if (starts("<=")) return take(Tok::Le, 2);
    if (starts(">=")) return take(Tok::Ge, 2);
    switch (c) {
      case '+': return take(Tok::Plus, 1);
      case '-': return take(Tok::Minus, 1);
      case '*': return take(Tok::Star, 1);
      case '/': return take(Tok::Slash, 1);
      case '%': return take(Tok::Percent, 1);
      case '^': return take(Tok::Power, 1);
      case '=': return take(Tok::Eq, 1);
      case '#': return take(Tok::Ne, 1);
      case '<': return take(Tok::Lt, 1);
      case '>': return take(Tok::Gt, 1);
      case '!': return take(Tok::Not, 1);
      case '(': return take(Tok::LParen, 1);
      case ')': return take(Tok::RParen, 1);
      case ',': return take(Tok::Comma, 1);
      case '&': Fail(Error::Kind::Syntax, "макроподстановка (&) не разрешена", i_);
      case '{': Fail(Error::Kind::Syntax, "блоки кода и массивы ({) не разрешены", i_);
      case '[':
      case ']': Fail(Error::Kind::Syntax, "квадратные скобки не разрешены (необработанный маркер диапазона?)", i_);
      case '$': Fail(Error::Kind::Syntax, "оператор $ не разрешён", i_);
      case ':': Fail(Error::Kind::Syntax, "отправка сообщений (:) не разрешена", i_);
      case ';': Fail(Error::Kind::Syntax, "несколько выражений (;) не разрешены", i_);
      default: break;
    }
    Fail(Error::Kind::Syntax, "недопустимый символ «" + FirstChar(s_, i_) + "»", i_);
  }

 private:
  Token LexNumber(Token& t) {
    const std::size_t start = i_;
    double v = 0;
    while (i_ < s_.size() && IsDigit(s_[i_])) v = v * 10 + (s_[i_++] - '0');
    int dec = 0;
    // A '.' followed by a letter begins an operator (1.AND.), so it is not the number's.
    if (i_ < s_.size() && s_[i_] == '.' && !(i_ + 1 < s_.size() && IsIdentStart(s_[i_ + 1]))) {
      ++i_;
      double scale = 1;
      while (i_ < s_.size() && IsDigit(s_[i_])) {
        scale /= 10;
        v += (s_[i_++] - '0') * scale;
        ++dec;
      }
      // Exact decimal value: 0.1 parsed digit by digit drifts; re-read the text.
      // from_chars: no allocation, and the user's locale may have a comma for the point.
      std::from_chars(s_.data() + start, s_.data() + i_, v);
    }
    if (i_ < s_.size() && IsIdentStart(s_[i_]))
      Fail(Error::Kind::Syntax, "недопустимое число", start);
    t.kind = Tok::Number;
    t.number = v;
    t.decimals = dec;
    t.lexeme = s_.substr(start, i_ - start);
    return t;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// ---------------------------------------------------------------- tree

enum class Op : std::uint8_t {
  Literal, Name, FieldOnly, MemvarOnly, AliasField,
  Neg, Pos, Not,
  Add, Sub, Mul, Div, Mod, Pow,
  Eq, ExactEq, Ne, Lt, Gt, Le, Ge,
  And, Or, Call,
};

enum class Fn : std::uint8_t {
  ROUND, ABS, INT, MAX, MIN, IIF, VAL, STR, SUBSTR, LEFT, RIGHT, LEN, EMPTY,
  ALLTRIM, TRIM, RTRIM, LTRIM, UPPER, LOWER,
};

struct FnInfo {
  const char* name;
  Fn fn;
  int minArgs;
  int maxArgs;
};

constexpr FnInfo kFunctions[] = {
    {"ROUND", Fn::ROUND, 2, 2}, {"ABS", Fn::ABS, 1, 1},       {"INT", Fn::INT, 1, 1},
    {"MAX", Fn::MAX, 2, 2},     {"MIN", Fn::MIN, 2, 2},       {"IIF", Fn::IIF, 3, 3},
    {"IF", Fn::IIF, 3, 3},      {"VAL", Fn::VAL, 1, 1},       {"STR", Fn::STR, 1, 3},
    {"SUBSTR", Fn::SUBSTR, 2, 3}, {"LEFT", Fn::LEFT, 2, 2},   {"RIGHT", Fn::RIGHT, 2, 2},
    {"LEN", Fn::LEN, 1, 1},     {"EMPTY", Fn::EMPTY, 1, 1},   {"ALLTRIM", Fn::ALLTRIM, 1, 1},
    {"TRIM", Fn::TRIM, 1, 1},   {"RTRIM", Fn::RTRIM, 1, 1},   {"LTRIM", Fn::LTRIM, 1, 1},
    {"UPPER", Fn::UPPER, 1, 1}, {"LOWER", Fn::LOWER, 1, 1},
};

struct Node {
  Op op = Op::Literal;
  Fn fn = Fn::ABS;
  std::size_t pos = 0;
  int a = -1, b = -1;       // operands (node indices)
  bool numeric = false;     // arithmetic over names and numbers: the double-only path first
  std::vector<int> args;    // call arguments
  Value literal;
  std::string name;         // upper case
  std::string alias;        // upper case (AliasField)
  // Memory-variable lookup cache: valid while the store and its generation are the same.
  mutable const MemVars* store = nullptr;
  mutable std::uint64_t generation = 0;
  mutable const Value* slot = nullptr;
};

}  // namespace

namespace {

// The numeric fast path: the formula as a compact postfix program, so that thousands of
// formulas evaluate without walking (and missing the cache on) the full tree.
// One contiguous array per formula: a name's instruction carries the pointer to its value.
struct Instr {
  Op op;
  std::int32_t arg;  // Literal: decimals; Name/MemvarOnly: the name's node
  union {
    double constant;
    const Value* slot;
  };
};
constexpr int kMaxStack = 64;
constexpr int kMaxNesting = 300;
constexpr int kMaxDepth = 20000;

}  // namespace

class Expression {
 public:
  std::string text;
  std::vector<Node> nodes;
  int root = -1;
  // Empty: no fast path. The slots are the values the names stood for in one store at one
  // generation of it.
  mutable std::vector<Instr> program;
  mutable const MemVars* store = nullptr;
  mutable std::uint64_t generation = 0;
};

namespace {

class Parser {
 public:
  Parser(std::string_view text, Expression& e) : lex_(text), e_(e) { Advance(); }

  void Parse() {
    if (cur_.kind == Tok::End) Fail(Error::Kind::Syntax, "пустое выражение", cur_.pos);
    e_.root = ParseOr();
    // Evaluation recurses along the tree: a bound keeps a long text from exhausting the stack.
    std::vector<int> depth(e_.nodes.size(), 1);
    for (std::size_t i = 0; i < e_.nodes.size(); ++i) {
      const Node& n = e_.nodes[i];
      int d = 0;
      if (n.a >= 0) d = std::max(d, depth[n.a]);
      if (n.b >= 0) d = std::max(d, depth[n.b]);
      for (int arg : n.args) d = std::max(d, depth[arg]);
      depth[i] = d + 1;
      if (depth[i] > kMaxDepth) Fail(Error::Kind::Syntax, "выражение слишком сложное", n.pos);
    }
    for (Node& n : e_.nodes) n.numeric = NumericShape(n);
    if (e_.nodes[e_.root].numeric) {
      int depth = 0, maxDepth = 0;
      Emit(e_.root, depth, maxDepth);
      if (maxDepth > kMaxStack) e_.program.clear();
    }
    if (cur_.kind != Tok::End)
      Fail(Error::Kind::Syntax, "лишний текст «" + std::string(cur_.lexeme) + "»", cur_.pos);
  }

 private:
  void Advance() { cur_ = lex_.Next(); }

  void Emit(int index, int& depth, int& maxDepth) {
    const Node& n = e_.nodes[index];
    switch (n.op) {
      case Op::Literal:
        e_.program.push_back(Instr{Op::Literal, n.literal.decimals(), {n.literal.num()}});
        ++depth;
        break;
      case Op::Name:
      case Op::MemvarOnly:
        e_.program.push_back(Instr{n.op, index, {0.0}});
        e_.program.back().slot = nullptr;
        ++depth;
        break;
      case Op::Neg:
      case Op::Pos:
        Emit(n.a, depth, maxDepth);
        e_.program.push_back(Instr{n.op, 0, {0.0}});
        break;
      default:
        Emit(n.a, depth, maxDepth);
        Emit(n.b, depth, maxDepth);
        e_.program.push_back(Instr{n.op, 0, {0.0}});
        --depth;
        break;
    }
    if (depth > maxDepth) maxDepth = depth;
  }

  // Children precede their parents in the node list, so their marks are already set.
  bool NumericShape(const Node& n) const {
    switch (n.op) {
      case Op::Literal: return n.literal.IsNum();
      case Op::Name:
      case Op::MemvarOnly: return true;
      case Op::Neg:
      case Op::Pos: return e_.nodes[n.a].numeric;
      case Op::Add:
      case Op::Sub:
      case Op::Mul:
      case Op::Div:
      case Op::Mod: return e_.nodes[n.a].numeric && e_.nodes[n.b].numeric;
      default: return false;
    }
  }

  int Add(Node n) {
    e_.nodes.push_back(std::move(n));
    return static_cast<int>(e_.nodes.size() - 1);
  }
  int Binary(Op op, std::size_t pos, int a, int b) {
    Node n;
    n.op = op;
    n.pos = pos;
    n.a = a;
    n.b = b;
    return Add(std::move(n));
  }

  // Nesting (brackets, signs, negations) recurses in the parser.
  struct Nest {
    explicit Nest(Parser& p) : p_(p) {
      if (++p_.nesting_ > kMaxNesting) Fail(Error::Kind::Syntax, "слишком глубокая вложенность", p_.cur_.pos);
    }
    ~Nest() { --p_.nesting_; }
    Parser& p_;
  };

  int ParseOr() {
    Nest nest(*this);
    int left = ParseAnd();
    while (cur_.kind == Tok::Or) {
      const std::size_t pos = cur_.pos;
      Advance();
      left = Binary(Op::Or, pos, left, ParseAnd());
    }
    return left;
  }
  int ParseAnd() {
    int left = ParseNot();
    while (cur_.kind == Tok::And) {
      const std::size_t pos = cur_.pos;
      Advance();
      left = Binary(Op::And, pos, left, ParseNot());
    }
    return left;
  }
  int ParseNot() {
    Nest nest(*this);
    if (cur_.kind == Tok::Not) {
      const std::size_t pos = cur_.pos;
      Advance();
      return Binary(Op::Not, pos, ParseNot(), -1);
    }
    return ParseRelation();
  }
  int ParseRelation() {
    int left = ParseSum();
    for (;;) {
      Op op;
      switch (cur_.kind) {
        case Tok::Eq: op = Op::Eq; break;
        case Tok::ExactEq: op = Op::ExactEq; break;
        case Tok::Ne: op = Op::Ne; break;
        case Tok::Lt: op = Op::Lt; break;
        case Tok::Gt: op = Op::Gt; break;
        case Tok::Le: op = Op::Le; break;
        case Tok::Ge: op = Op::Ge; break;
        default: return left;
      }
      const std::size_t pos = cur_.pos;
      Advance();
      left = Binary(op, pos, left, ParseSum());
    }
  }
  int ParseSum() {
    int left = ParseProduct();
    while (cur_.kind == Tok::Plus || cur_.kind == Tok::Minus) {
      const Op op = cur_.kind == Tok::Plus ? Op::Add : Op::Sub;
      const std::size_t pos = cur_.pos;
      Advance();
      left = Binary(op, pos, left, ParseProduct());
    }
    return left;
  }
  int ParseProduct() {
    int left = ParsePower();
    while (cur_.kind == Tok::Star || cur_.kind == Tok::Slash || cur_.kind == Tok::Percent) {
      const Op op = cur_.kind == Tok::Star ? Op::Mul : cur_.kind == Tok::Slash ? Op::Div : Op::Mod;
      const std::size_t pos = cur_.pos;
      Advance();
      left = Binary(op, pos, left, ParsePower());
    }
    return left;
  }
  // The sign binds tighter than the power, as in the runtime: -2^2 is 4.
  int ParsePower() {
    int left = ParseUnary();
    while (cur_.kind == Tok::Power) {
      const std::size_t pos = cur_.pos;
      Advance();
      left = Binary(Op::Pow, pos, left, ParseUnary());
    }
    return left;
  }
  int ParseUnary() {
    Nest nest(*this);
    if (cur_.kind == Tok::Minus || cur_.kind == Tok::Plus) {
      const Op op = cur_.kind == Tok::Minus ? Op::Neg : Op::Pos;
      const std::size_t pos = cur_.pos;
      Advance();
      return Binary(op, pos, ParseUnary(), -1);
    }
    if (cur_.kind == Tok::Not) return ParseNot();
    return ParsePrimary();
  }
  int ParsePrimary() {
    Token t = cur_;
    switch (t.kind) {
      case Tok::Number: {
        Advance();
        Node n;
        n.pos = t.pos;
        n.literal = Value::Number(t.number, -1, t.decimals);
        return Add(std::move(n));
      }
      case Tok::String: {
        Advance();
        Node n;
        n.pos = t.pos;
        n.literal = Value(std::move(t.text));
        return Add(std::move(n));
      }
      case Tok::True:
      case Tok::False: {
        Advance();
        Node n;
        n.pos = t.pos;
        n.literal = Value(t.kind == Tok::True);
        return Add(std::move(n));
      }
      case Tok::LParen: {
        Advance();
        const int inner = ParseOr();
        if (cur_.kind != Tok::RParen) Expected("«)»");
        Advance();
        return inner;
      }
      case Tok::Ident: return ParseName(t);
      case Tok::End: Fail(Error::Kind::Syntax, "выражение оборвано", t.pos);
      default: Fail(Error::Kind::Syntax, "неожиданное «" + std::string(t.lexeme) + "»", t.pos);
    }
  }
  [[noreturn]] void Expected(const std::string& what) {
    if (cur_.kind == Tok::End) Fail(Error::Kind::Syntax, "ожидалось " + what + ", выражение оборвано", cur_.pos);
    Fail(Error::Kind::Syntax, "ожидалось " + what + " вместо «" + std::string(cur_.lexeme) + "»", cur_.pos);
  }
  int ParseName(const Token& t) {
    Advance();
    const std::string name = UpperName(t.lexeme);
    if (cur_.kind == Tok::LParen) {
      const FnInfo* info = nullptr;
      for (const auto& f : kFunctions)
        if (name == f.name) info = &f;
      if (!info) Fail(Error::Kind::Syntax, "функция " + name + " не разрешена", t.pos);
      Advance();
      Node n;
      n.op = Op::Call;
      n.fn = info->fn;
      n.pos = t.pos;
      n.name = name;
      if (cur_.kind != Tok::RParen) {
        for (;;) {
          n.args.push_back(ParseOr());
          if (cur_.kind == Tok::Comma) {
            Advance();
            continue;
          }
          break;
        }
      }
      if (cur_.kind != Tok::RParen) Expected("«)» или «,»");
      Advance();
      const int count = static_cast<int>(n.args.size());
      if (count < info->minArgs || count > info->maxArgs)
        Fail(Error::Kind::Syntax, "неверное число аргументов функции " + name, t.pos);
      return Add(std::move(n));
    }
    Node n;
    n.pos = t.pos;
    if (cur_.kind == Tok::Arrow) {
      Advance();
      if (cur_.kind != Tok::Ident) Expected("имя после «->»");
      n.name = UpperName(cur_.lexeme);
      Advance();
      if (name == "M" || name == "MEMVAR") {
        n.op = Op::MemvarOnly;
      } else if (name == "FIELD" || name == "_FIELD") {
        n.op = Op::FieldOnly;
      } else {
        n.op = Op::AliasField;
        n.alias = name;
      }
      return Add(std::move(n));
    }
    n.op = Op::Name;
    n.name = name;
    return Add(std::move(n));
  }

  Lexer lex_;
  Expression& e_;
  Token cur_;
  int nesting_ = 0;
};

// ---------------------------------------------------------------- evaluation

const char* TypeName(const Value& v) {
  switch (v.type()) {
    case Value::Type::Nil: return "NIL";
    case Value::Type::Character: return "C";
    case Value::Type::Numeric: return "N";
    case Value::Type::Date: return "D";
    case Value::Type::Logical: return "L";
    case Value::Type::Array: return "A";
  }
  return "?";
}

const char* OpText(Op op) {
  switch (op) {
    case Op::Neg: return "-";
    case Op::Pos: return "+";
    case Op::Not: return ".NOT.";
    case Op::Add: return "+";
    case Op::Sub: return "-";
    case Op::Mul: return "*";
    case Op::Div: return "/";
    case Op::Mod: return "%";
    case Op::Pow: return "**";
    case Op::Eq: return "=";
    case Op::ExactEq: return "==";
    case Op::Ne: return "!=";
    case Op::Lt: return "<";
    case Op::Gt: return ">";
    case Op::Le: return "<=";
    case Op::Ge: return ">=";
    case Op::And: return ".AND.";
    case Op::Or: return ".OR.";
    default: return "";
  }
}

[[noreturn]] void Mismatch(const Node& n, const Value& a, const Value* b = nullptr) {
  std::string m = "несовместимые типы: ";
  if (b) {
    m += std::string(TypeName(a)) + " " + OpText(n.op) + " " + TypeName(*b);
  } else {
    m += std::string(OpText(n.op)) + " " + TypeName(a);
  }
  Fail(Error::Kind::TypeMismatch, std::move(m), n.pos);
}

// Decimals carried by results: unknown (-1) gives way to known.
int MaxDec(int a, int b) { return a > b ? a : b; }
// Decimals of a number whose own are unknown: none to speak of when it is whole, else the
// default two (as the runtime shows it).
int KnownDec(double v, int dec) { return dec >= 0 || v == std::floor(v) ? dec : 2; }
// A quotient or a power carries the default two unless it is whole.
int ResultDec(double v) { return v == std::floor(v) ? -1 : 2; }
// A sum or a difference (or a remainder) carries the larger decimals of its operands.
int SumDec(double x, int dx, double y, int dy) { return MaxDec(KnownDec(x, dx), KnownDec(y, dy)); }
Value Num(double v, int dec) { return Value::Number(v, -1, dec); }

int DecimalsOfText(std::string_view s) {
  const auto dot = s.find('.');
  if (dot == std::string_view::npos) return 0;
  int n = 0;
  for (std::size_t i = dot + 1; i < s.size() && IsDigit(s[i]); ++i) ++n;
  return n;
}

// Whether the store bumps its generation on every structural change; pointers to values
// are kept between evaluations only then (otherwise every name is looked up each time).
bool StoreKeepsGeneration() {
  static const bool kept = [] {
    MemVars m;
    const auto g0 = m.generation();
    m.DeclarePublic("X", Value(1));
    const auto g1 = m.generation();
    m.PushScope();
    m.DeclarePrivate("X", Value(2));
    const auto g2 = m.generation();
    m.PopScope();
    const auto g3 = m.generation();
    m.Release("X");
    return g1 != g0 && g2 != g1 && g3 != g2 && m.generation() != g3;
  }();
  return kept;
}

class Machine {
 public:
  Machine(const Expression& e, MemVars& vars, FieldSource* fields)
      : e_(e), vars_(vars), fields_(fields), keepPointers_(StoreKeepsGeneration()) {}

  // The postfix program; false when a name is not a plain number (the tree path then
  // gives the value or the error).
  bool Run(double& result, int& resultDec) {
    double stack[kMaxStack];
    int decs[kMaxStack];
    int sp = 0;
    const bool cached = keepPointers_ && e_.store == &vars_ && e_.generation == vars_.generation();
    if (!cached) {
      for (Instr& in : e_.program)
        if (in.op == Op::Name || in.op == Op::MemvarOnly) in.slot = vars_.Find(e_.nodes[in.arg].name);
      e_.store = &vars_;
      e_.generation = vars_.generation();
    }
    for (const Instr& in : e_.program) {
      const Op op = in.op;
      switch (op) {
        case Op::Literal:
          stack[sp] = in.constant;
          decs[sp++] = in.arg;
          break;
        case Op::Name:
        case Op::MemvarOnly: {
          if (op == Op::Name && fields_) {
            Value out;
            if (fields_->ReadField({}, e_.nodes[in.arg].name, out)) {
              if (!out.IsNum()) return false;
              stack[sp] = out.num();
              decs[sp++] = out.decimals();
              break;
            }
          }
          const Value* p = in.slot;
          if (!p || !p->IsNum()) return false;
          stack[sp] = p->num();
          decs[sp++] = p->decimals();
          break;
        }
        case Op::Neg: stack[sp - 1] = -stack[sp - 1]; break;
        case Op::Pos: break;
        default: {
          const double y = stack[--sp];
          const int dy = decs[sp];
          double& x = stack[sp - 1];
          int& dx = decs[sp - 1];
          switch (op) {
            case Op::Add: dx = SumDec(x, dx, y, dy); x += y; break;
            case Op::Sub: dx = SumDec(x, dx, y, dy); x -= y; break;
            case Op::Mul: x *= y; dx = dx < 0 || dy < 0 ? -1 : dx + dy; break;
            case Op::Div:
              if (y == 0) { x = 0; dx = 0; } else { x /= y; dx = ResultDec(x); }
              break;
            case Op::Mod:
              if (y == 0) { x = 0; dx = 0; } else { dx = SumDec(x, dx, y, dy); x = std::fmod(x, y); }
              break;
            default: return false;
          }
        }
      }
    }
    result = stack[0];
    resultDec = decs[0];
    return true;
  }

  Value EvalRoot() {
    if (!e_.program.empty()) {
      double v;
      int dec;
      if (Run(v, dec)) return Num(v, dec);
    }
    return Eval(e_.root);
  }

  Value Eval(int index) {
    const Node& n = e_.nodes[index];
    if (n.numeric) {
      double v;
      int dec;
      if (Fast(n, v, dec)) return Num(v, dec);
    }
    switch (n.op) {
      case Op::Literal: return n.literal;
      case Op::Name: return ReadName(n);
      case Op::MemvarOnly: return ReadMemvar(n);
      case Op::FieldOnly: {
        Value out;
        if (fields_ && fields_->ReadField({}, n.name, out)) return out;
        Fail(Error::Kind::UnknownName, "нет поля FIELD->" + n.name, n.pos);
      }
      case Op::AliasField: {
        Value out;
        if (fields_ && fields_->ReadField(n.alias, n.name, out)) return out;
        Fail(Error::Kind::UnknownName, "нет поля " + n.alias + "->" + n.name, n.pos);
      }
      case Op::Neg:
      case Op::Pos: {
        Value v = Eval(n.a);
        if (!v.IsNum()) Mismatch(n, v);
        return n.op == Op::Neg ? Num(-v.num(), v.decimals()) : v;
      }
      case Op::Not: {
        Value v = Eval(n.a);
        if (!v.IsLogical()) Mismatch(n, v);
        return Value(!v.logical());
      }
      case Op::And:
      case Op::Or: {
        Value a = Eval(n.a);
        if (!a.IsLogical()) Mismatch(n, a);
        if (n.op == Op::And ? !a.logical() : a.logical()) return a;
        Value b = Eval(n.b);
        if (!b.IsLogical()) Mismatch(n, a, &b);
        return b;
      }
      case Op::Add:
      case Op::Sub:
      case Op::Mul:
      case Op::Div:
      case Op::Mod:
      case Op::Pow: return Arithmetic(n, Eval(n.a), Eval(n.b));
      case Op::Eq:
      case Op::ExactEq:
      case Op::Ne:
      case Op::Lt:
      case Op::Gt:
      case Op::Le:
      case Op::Ge: return Value(Relation(n, Eval(n.a), Eval(n.b)));
      case Op::Call: return Call(n);
    }
    return Value();
  }

 private:
  // Numbers only, no Value built: false sends the node to the general path (which also
  // reports the errors).
  bool Fast(const Node& n, double& v, int& dec) {
    switch (n.op) {
      case Op::Literal:
        v = n.literal.num();
        dec = n.literal.decimals();
        return true;
      case Op::Name:
      case Op::MemvarOnly: {
        if (n.op == Op::Name && fields_) {
          Value out;
          if (fields_->ReadField({}, n.name, out)) {
            if (!out.IsNum()) return false;
            v = out.num();
            dec = out.decimals();
            return true;
          }
        }
        const Value* p = FindMemvar(n);
        if (!p || !p->IsNum()) return false;
        v = p->num();
        dec = p->decimals();
        return true;
      }
      case Op::Neg:
      case Op::Pos:
        if (!Fast(e_.nodes[n.a], v, dec)) return false;
        if (n.op == Op::Neg) v = -v;
        return true;
      default: break;
    }
    double x, y;
    int dx, dy;
    if (!Fast(e_.nodes[n.a], x, dx) || !Fast(e_.nodes[n.b], y, dy)) return false;
    switch (n.op) {
      case Op::Add: v = x + y; dec = SumDec(x, dx, y, dy); return true;
      case Op::Sub: v = x - y; dec = SumDec(x, dx, y, dy); return true;
      case Op::Mul: v = x * y; dec = dx < 0 || dy < 0 ? -1 : dx + dy; return true;
      case Op::Div:
        if (y == 0) { v = 0; dec = 0; } else { v = x / y; dec = ResultDec(v); }
        return true;
      case Op::Mod:
        if (y == 0) { v = 0; dec = 0; } else { v = std::fmod(x, y); dec = SumDec(x, dx, y, dy); }
        return true;
      default: return false;
    }
  }

  const Value* FindMemvar(const Node& n) {
    if (!keepPointers_) return vars_.Find(n.name);
    if (n.store == &vars_ && n.generation == vars_.generation() && n.slot) return n.slot;
    const Value* v = vars_.Find(n.name);
    n.store = &vars_;
    n.generation = vars_.generation();
    n.slot = v;
    return v;
  }
  Value ReadMemvar(const Node& n) {
    if (const Value* v = FindMemvar(n)) return *v;
    Value out;
    if (vars_.Lookup(n.name, out)) return out;
    Fail(Error::Kind::UnknownName, "неизвестное имя " + n.name, n.pos);
  }
  // A field of the current work area first, then a private, then a public variable.
  Value ReadName(const Node& n) {
    if (fields_) {
      Value out;
      if (fields_->ReadField({}, n.name, out)) return out;
    }
    return ReadMemvar(n);
  }

  Value Arithmetic(const Node& n, const Value& a, const Value& b) {
    if (a.IsNum() && b.IsNum()) {
      const double x = a.num(), y = b.num();
      switch (n.op) {
        case Op::Add: return Num(x + y, SumDec(x, a.decimals(), y, b.decimals()));
        case Op::Sub: return Num(x - y, SumDec(x, a.decimals(), y, b.decimals()));
        case Op::Mul:
          return Num(x * y, a.decimals() < 0 || b.decimals() < 0 ? -1 : a.decimals() + b.decimals());
        case Op::Div: return y == 0 ? Num(0, 0) : Num(x / y, ResultDec(x / y));
        case Op::Mod: return y == 0 ? Num(0, 0) : Num(std::fmod(x, y), SumDec(x, a.decimals(), y, b.decimals()));
        case Op::Pow: {
          const double p = std::pow(x, y);
          return Num(p, ResultDec(p));
        }
        default: break;
      }
    }
    if (a.IsChar() && b.IsChar()) {
      if (n.op == Op::Add) return Value(a.str() + b.str());
      if (n.op == Op::Sub) {
        // The left operand's trailing blanks move to the end of the result.
        const std::string left = RTrim(a.str());
        return Value(left + b.str() + std::string(a.str().size() - left.size(), ' '));
      }
    }
    if (a.IsDate() && b.IsNum() && (n.op == Op::Add || n.op == Op::Sub)) {
      const long days = static_cast<long>(b.num());
      return Value(a.date().AddDays(n.op == Op::Add ? days : -days));
    }
    if (a.IsNum() && b.IsDate() && n.op == Op::Add) return Value(b.date().AddDays(static_cast<long>(a.num())));
    if (a.IsDate() && b.IsDate() && n.op == Op::Sub) return Num(static_cast<double>(a.date() - b.date()), 0);
    Mismatch(n, a, &b);
  }

  bool Relation(const Node& n, const Value& a, const Value& b) {
    int cmp = 0;
    bool equalOnly = false;
    if (a.IsNum() && b.IsNum()) {
      cmp = a.num() < b.num() ? -1 : a.num() > b.num() ? 1 : 0;
    } else if (a.IsChar() && b.IsChar()) {
      const bool eq = n.op == Op::ExactEq ? TextExactEqual(a.str(), b.str()) : TextEqual(a.str(), b.str());
      cmp = eq ? 0 : text::Compare866(a.str(), b.str());
      if (!eq && cmp == 0) cmp = a.str() < b.str() ? -1 : 1;
    } else if (a.IsDate() && b.IsDate()) {
      cmp = a.date() < b.date() ? -1 : a.date() > b.date() ? 1 : 0;
    } else if (a.IsLogical() && b.IsLogical()) {
      cmp = static_cast<int>(a.logical()) - static_cast<int>(b.logical());
    } else if (a.IsNil() || b.IsNil()) {
      equalOnly = true;
      cmp = a.IsNil() && b.IsNil() ? 0 : 1;
    } else {
      Mismatch(n, a, &b);
    }
    switch (n.op) {
      case Op::Eq:
      case Op::ExactEq: return cmp == 0;
      case Op::Ne: return cmp != 0;
      default: break;
    }
    if (equalOnly) Mismatch(n, a, &b);
    switch (n.op) {
      case Op::Lt: return cmp < 0;
      case Op::Gt: return cmp > 0;
      case Op::Le: return cmp <= 0;
      case Op::Ge: return cmp >= 0;
      default: return false;
    }
  }

  [[noreturn]] void ArgError(const Node& n, int i, const Value& v) {
    Fail(Error::Kind::TypeMismatch,
         "несовместимый тип аргумента " + std::to_string(i + 1) + " функции " + n.name + ": " + TypeName(v),
         n.pos);
  }
  double NumArg(const Node& n, int i) {
    Value v = Eval(n.args[i]);
    if (!v.IsNum()) ArgError(n, i, v);
    return v.num();
  }
  int IntArg(const Node& n, int i) {
    const double d = NumArg(n, i);
    if (d > 1e9) return 1000000000;
    if (d < -1e9) return -1000000000;
    return static_cast<int>(d);
  }
  std::string StrArg(const Node& n, int i) {
    Value v = Eval(n.args[i]);
    if (!v.IsChar()) ArgError(n, i, v);
    return v.str();
  }

  Value Call(const Node& n) {
    const int count = static_cast<int>(n.args.size());
    switch (n.fn) {
      case Fn::ROUND: {
        const double x = NumArg(n, 0);
        const int d = IntArg(n, 1);
        return Num(Round(x, d), d > 0 ? d : 0);
      }
      case Fn::ABS: {
        Value v = Eval(n.args[0]);
        if (!v.IsNum()) ArgError(n, 0, v);
        return Num(std::fabs(v.num()), v.decimals());
      }
      case Fn::INT: return Num(Int(NumArg(n, 0)), 0);
      case Fn::MAX:
      case Fn::MIN: {
        Value a = Eval(n.args[0]);
        Value b = Eval(n.args[1]);
        const bool wantMax = n.fn == Fn::MAX;
        if (a.IsNum() && b.IsNum()) return (a.num() >= b.num()) == wantMax ? a : b;
        if (a.IsDate() && b.IsDate()) return (a.date() >= b.date()) == wantMax ? a : b;
        ArgError(n, a.IsNum() || a.IsDate() ? 1 : 0, a.IsNum() || a.IsDate() ? b : a);
      }
      case Fn::IIF: {
        Value c = Eval(n.args[0]);
        if (!c.IsLogical()) ArgError(n, 0, c);
        return Eval(n.args[c.logical() ? 1 : 2]);
      }
      case Fn::VAL: {
        const std::string s = StrArg(n, 0);
        return Num(Val(s), DecimalsOfText(s));
      }
      case Fn::STR: {
        Value v = Eval(n.args[0]);
        if (!v.IsNum()) ArgError(n, 0, v);
        if (count == 1) return Value(Str(v));
        const int w = IntArg(n, 1);
        if (w < 0 || w > 1000) return Value(std::string());
        if (count == 2) return Value(Str(v.num(), w));
        const int d = IntArg(n, 2);
        return Value(Str(v.num(), w, d < 0 ? 0 : d > 100 ? 100 : d));
      }
      case Fn::SUBSTR: {
        const std::string s = StrArg(n, 0);
        const int start = IntArg(n, 1);
        if (count == 2) return Value(SubStr(s, start));
        return Value(SubStr(s, start, IntArg(n, 2)));
      }
      case Fn::LEFT: {
        const std::string s = StrArg(n, 0);
        return Value(Left(s, IntArg(n, 1)));
      }
      case Fn::RIGHT: {
        const std::string s = StrArg(n, 0);
        return Value(Right(s, IntArg(n, 1)));
      }
      case Fn::LEN: {
        Value v = Eval(n.args[0]);
        if (v.IsChar()) return Num(Len(v.str()), 0);
        ArgError(n, 0, v);
      }
      case Fn::EMPTY: return Value(Empty(Eval(n.args[0])));
      case Fn::ALLTRIM: return Value(AllTrim(StrArg(n, 0)));
      case Fn::TRIM: return Value(Trim(StrArg(n, 0)));
      case Fn::RTRIM: return Value(RTrim(StrArg(n, 0)));
      case Fn::LTRIM: return Value(LTrim(StrArg(n, 0)));
      case Fn::UPPER: return Value(Upper(StrArg(n, 0)));
      case Fn::LOWER: return Value(Lower(StrArg(n, 0)));
    }
    return Value();
  }

  const Expression& e_;
  MemVars& vars_;
  FieldSource* fields_;
  bool keepPointers_;
};

// ---------------------------------------------------------------- cache

struct CacheEntry {
  std::shared_ptr<const Expression> expression;
  Error error;
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using Cache = std::unordered_map<std::string, CacheEntry, TextHash, std::equal_to<>>;

Cache& TheCache() {
  static Cache cache;
  return cache;
}

// Formulas come from data: a bound keeps a stream of distinct texts from growing the cache.
constexpr std::size_t kCacheLimit = 50000;

const CacheEntry& CompileCached(std::string_view text) {
  Cache& cache = TheCache();
  if (auto it = cache.find(text); it != cache.end()) return it->second;
  if (cache.size() >= kCacheLimit) cache.clear();
  CacheEntry entry;
  auto e = std::make_shared<Expression>();
  e->text = std::string(text);
  try {
    Parser(text, *e).Parse();
    entry.expression = std::move(e);
  } catch (const Failure& f) {
    entry.error = Error{f.kind, f.message, std::string(text), CharPosition(text, f.pos)};
  }
  return cache.emplace(std::string(text), std::move(entry)).first->second;
}

}  // namespace

bool Compile(std::string_view text, std::shared_ptr<const Expression>& out, Error& error) {
  const CacheEntry& entry = CompileCached(text);
  if (entry.expression) {
    out = entry.expression;
    return true;
  }
  error = entry.error;
  return false;
}

void ClearCache() { TheCache().clear(); }

bool Check(std::string_view text, Error& error) {
  const CacheEntry& entry = CompileCached(text);
  if (entry.expression) return true;
  error = entry.error;
  return false;
}

Result Evaluator::Evaluate(std::string_view text) const {
  const CacheEntry& entry = CompileCached(text);
  if (!entry.expression) return Result(entry.error);
  // Keep the expression alive even if evaluation clears the cache (it cannot today).
  const Expression& e = *entry.expression;
  try {
    return Result(Machine(e, vars_, fields_).EvalRoot());
  } catch (const Failure& f) {
    return Result(Error{f.kind, f.message, std::string(text), CharPosition(text, f.pos)});
  }
}

Result Evaluator::Evaluate(const Expression& e) const {
  try {
    return Result(Machine(e, vars_, fields_).EvalRoot());
  } catch (const Failure& f) {
    return Result(Error{f.kind, f.message, e.text, CharPosition(e.text, f.pos)});
  }
}

bool Evaluator::EvaluateNumber(std::string_view text, double& out, Error& error) const {
  Result r = Evaluate(text);
  if (!r.ok()) {
    error = r.error();
    return false;
  }
  if (!r.value().IsNum()) {
    error = Error{Error::Kind::TypeMismatch, std::string("значение не число: ") + TypeName(r.value()),
                  std::string(text), 0};
    return false;
  }
  out = r.value().num();
  return true;
}

Result Eval(std::string_view text) { return Evaluator(Memvars(), &TableFields()).Evaluate(text); }

}  // namespace tamrel::macro
