/*
 * Formula text is evaluated in two stages. A lexer and a recursive parser turn it into a postfix
 * program with jumps, and the result, or the refusal, goes into a process-wide cache keyed by the
 * text. A machine then runs the program on a stack, first with plain doubles where the formula
 * allows it, taking names from the field source and the memory variables. Errors travel as thrown
 * Failures with byte offsets and become Error objects in the public functions. The cache, the
 * parser's buffers and each expression's lookup slots are shared state without locks, so calls
 * from different threads must not overlap.
 */
#include "platform/macro/macro.h"
#include "platform/macro/parse_count.h"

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

// UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the result is a 1-based
// character number. In «Я+1» the plus sign is at byte 2: byte 0 counts, byte 1 does not, and the
// position is 2.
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
    // A point followed by a digit begins a number (.5), so this test has to come before the dotted
    // operators.
    if (IsDigit(c) || (c == '.' && i_ + 1 < s_.size() && IsDigit(s_[i_ + 1]))) return LexNumber(t);
    if (c == '.') {
      // .T. .F. .NOT. .AND. .OR.
      std::size_t j = i_ + 1;
      while (j < s_.size() && IsIdentStart(s_[j])) ++j;
      // At least one letter must stand between the points. For .AND. at i_ = 0, j stops at 4 on
      // the closing point, the word is the 3 bytes from 1, and the token takes n = 5 bytes.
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
      // There are no escapes: the literal runs to the next quote of the same kind, so a text
      // holding one kind is written inside the other. `text` gets the contents, `lexeme` keeps the
      // quotes for error messages.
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
    // Two-character operators: only after a character that can begin one.
    const char next = i_ + 1 < s_.size() ? s_[i_ + 1] : '\0';
    // strchr also matches the terminating zero of its list, so zero characters are excluded first;
    // `next` is zero at the end of the text.
    if (c != '\0' && next != '\0' && std::strchr(":+-*/%^<>=!", c) && std::strchr("=+->*", next)) {
      auto starts = [&](const char* op) { return rest.substr(0, std::strlen(op)) == op; };
      // ++ and -- are refused even between operands, so 1--2 is an error while 1- -2 is accepted.
      if (starts(":=") || starts("+=") || starts("-=") || starts("*=") || starts("/=") ||
          starts("%=") || starts("^=") || starts("++") || starts("--"))
        Fail(Error::Kind::Syntax, "присваивание не разрешено: " + std::string(rest.substr(0, 2)), i_);
      // Tested before ** below, which would otherwise take the first two characters and leave a
      // lone equals sign.
      if (starts("**=")) Fail(Error::Kind::Syntax, "присваивание не разрешено: **=", i_);
      if (starts("->")) return take(Tok::Arrow, 2);
      if (starts("**")) return take(Tok::Power, 2);
      if (starts("==")) return take(Tok::ExactEq, 2);
      if (starts("!=")) return take(Tok::Ne, 2);
      if (starts("<>")) return take(Tok::Ne, 2);
      if (starts("<=")) return take(Tok::Le, 2);
      if (starts(">=")) return take(Tok::Ge, 2);
    }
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
  // Reads digits, an optional point and more digits, counting the latter as decimals: 12.50 gives
  // 12.5 with `decimals` 2. There is no exponent form: in 1e5 the letter right after the digit
  // raises the error below.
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

// ---------------------------------------------------------------- compiled form

// A formula compiles to a postfix program run on a value stack: nothing recurses, so a
// chain of ten thousand terms runs on any stack, and a formula costs a few dozen bytes a
// term. Branches (IIF, .AND., .OR.) are jumps.
enum class Op : std::uint8_t {
  Literal,     // a number: constant, decimals in `small`
  Const,       // another constant: constants[a]
  Name,        // a field of the current area, else a variable: name at pool offset a, slot b
  FieldOnly,   // FIELD->name: name at a
  MemvarOnly,  // M->name: name at a, slot b
  AliasField,  // alias->name: alias at a, name at b
  Neg, Pos, Not,
  Add, Sub, Mul, Div, Mod, Pow,
  Eq, ExactEq, Ne, Lt, Gt, Le, Ge,
  AndJump,     // a logical left operand: false jumps to a keeping it, true is dropped
  OrJump,      // the same for true
  AndEnd,      // the right operand must be logical
  OrEnd,
  IifJump,     // the condition (function name at b): false jumps to a
  Jump,        // to a
  Call,        // fn, `small` arguments, function name at b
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

// IF and IIF share one Fn, so both compile to jumps. A new function needs an upper-case row here,
// a value in Fn and a case in Machine::Call; a name without a row is refused while parsing.
constexpr FnInfo kFunctions[] = {
    {"ROUND", Fn::ROUND, 2, 2}, {"ABS", Fn::ABS, 1, 1},       {"INT", Fn::INT, 1, 1},
    {"MAX", Fn::MAX, 2, 2},     {"MIN", Fn::MIN, 2, 2},       {"IIF", Fn::IIF, 3, 3},
    {"IF", Fn::IIF, 3, 3},      {"VAL", Fn::VAL, 1, 1},       {"STR", Fn::STR, 1, 3},
    {"SUBSTR", Fn::SUBSTR, 2, 3}, {"LEFT", Fn::LEFT, 2, 2},   {"RIGHT", Fn::RIGHT, 2, 2},
    {"LEN", Fn::LEN, 1, 1},     {"EMPTY", Fn::EMPTY, 1, 1},   {"ALLTRIM", Fn::ALLTRIM, 1, 1},
    {"TRIM", Fn::TRIM, 1, 1},   {"RTRIM", Fn::RTRIM, 1, 1},   {"LTRIM", Fn::LTRIM, 1, 1},
    {"UPPER", Fn::UPPER, 1, 1}, {"LOWER", Fn::LOWER, 1, 1},
};

// The union keeps two layouts in the same eight bytes: Literal uses `constant`, any other op with
// an operand there uses `ref`. `op` therefore decides which of the two may be read.
struct Instr {
  Op op = Op::Literal;
  Fn fn = Fn::ABS;
  std::int16_t small = 0;  // Literal: decimals; Call: argument count
  std::uint32_t pos = 0;   // byte offset in the text, for the error
  union {
    double constant;
    struct {
      std::uint32_t a;
      std::uint32_t b;
    } ref;
  };
  Instr() : constant(0) {}
};
static_assert(sizeof(Instr) == 16, "a compiled term stays small");

constexpr int kMaxStack = 64;
// Counts parser recursion, not brackets: a nested pair passes through ParseOr, ParseNot and
// ParseUnary and costs 3. The outermost formula takes 3 as well, so 99 nested pairs reach exactly
// 300 and one more is refused.
constexpr int kMaxNesting = 300;

}  // namespace

// A formula ready to run. Parser fills it once; afterwards just the mutable members change, when a
// Machine empties or fills the slots. `pool` and `constants` are addressed by offsets and indexes
// inside `code`, so the three belong together.
class Expression {
 public:
  std::string text;
  std::vector<Instr> code;
  std::string pool;  // names: a length byte, then the upper-case name
  std::vector<Value> constants;
  // Largest number of values on the stack at once, worked out by Parser::Emit; the machine sizes
  // its stack by it and relies on it while running.
  int maxStack = 0;
  bool numeric = false;  // numbers, names and + - * / % and signs only: the double-only path first
  // Memory-variable lookups, one per distinct name: valid while the store and its generation
  // are the same.
  mutable std::vector<const Value*> slots;
  // The store and generation for which `slots` was filled; a Machine that finds either of them
  // different empties the slots first.
  mutable const MemVars* store = nullptr;
  mutable std::uint64_t generation = 0;

  // The length byte goes through unsigned char because names may have up to 255 bytes; as a signed
  // char, lengths above 127 would turn negative.
  std::string_view NameAt(std::uint32_t offset) const {
    return std::string_view(pool).substr(offset + 1, static_cast<unsigned char>(pool[offset]));
  }
  std::size_t Bytes() const {
    return sizeof(*this) + text.capacity() + code.capacity() * sizeof(Instr) + pool.capacity() +
           constants.capacity() * sizeof(Value) + slots.capacity() * sizeof(const Value*);
  }
};

namespace {

// The compiler's working buffers, kept between compilations: a formula's parts are copied
// out once at their final size.
struct Scratch {
  std::vector<Instr> code;
  std::string pool;
  // The slot stays 0 until the name is used as a variable; a name used just as a function, alias
  // or qualified field needs none.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> interned;  // pool offset, 1-based slot
};

// Recursive descent, one level of precedence per method from .OR. down to names and literals.
// Operands are emitted before their operator, which yields postfix order directly. `cur_` is the
// token not yet consumed; the constructor loads the first one, so an object parses one formula.
class Parser {
 public:
  Parser(std::string_view text, Expression& e, Scratch& scratch)
      : lex_(text), e_(e), code_(scratch.code), pool_(scratch.pool), interned_(scratch.interned) {
    code_.clear();
    pool_.clear();
    interned_.clear();
    Advance();
  }

  void Parse() {
    if (cur_.kind == Tok::End) Fail(Error::Kind::Syntax, "пустое выражение", cur_.pos);
    ParseOr();
    if (cur_.kind != Tok::End)
      Fail(Error::Kind::Syntax, "лишний текст «" + std::string(cur_.lexeme) + "»", cur_.pos);
    e_.maxStack = maxDepth_;
    e_.numeric = numeric_;
    // Copied out of the scratch buffers at their final size; the constants are already in the
    // expression. After a failure this point is not reached, and CompileCached drops the
    // half-filled expression.
    e_.code.assign(code_.begin(), code_.end());
    e_.pool = pool_;
    e_.slots.assign(slotCount_, nullptr);
  }

 private:
  void Advance() { cur_ = lex_.Next(); }

  // Appends an instruction and follows the stack depth it will cause. A+B*C emits three names
  // (depth 3), then Mul and Add (2, then 1), so maxDepth_ is 3. The reference returned is good
  // only until the next Emit, which may move the vector.
  Instr& Emit(Op op, std::size_t pos, int stackChange) {
    // The ops listed are the ones RunNumeric can execute; any other clears the flag for the whole
    // formula. An op added in one of the two places must be added in the other.
    switch (op) {
      case Op::Literal:
      case Op::Name:
      case Op::MemvarOnly:
      case Op::Neg:
      case Op::Pos:
      case Op::Add:
      case Op::Sub:
      case Op::Mul:
      case Op::Div:
      case Op::Mod: break;
      default: numeric_ = false;
    }
    if (code_.size() >= 0x7FFFFFF0u) Fail(Error::Kind::Syntax, "выражение слишком сложное", pos);
    code_.emplace_back();
    Instr& in = code_.back();
    in.op = op;
    in.pos = static_cast<std::uint32_t>(pos);
    depth_ += stackChange;
    if (depth_ > maxDepth_) maxDepth_ = depth_;
    return in;
  }
  void Binary(Op op, std::size_t pos) { Emit(op, pos, -1); }
  std::uint32_t Here() const { return static_cast<std::uint32_t>(code_.size()); }

  std::string_view NameAt(std::uint32_t offset) const {
    return std::string_view(pool_).substr(offset + 1, static_cast<unsigned char>(pool_[offset]));
  }
  // A name once in the pool; its offset.
  std::uint32_t Intern(std::string_view name, std::size_t pos) {
    if (name.size() > 255) Fail(Error::Kind::Syntax, "слишком длинное имя", pos);
    // Names repeat within one formula (A1 ... A440): the recent ones are looked up.
    for (auto it = interned_.rbegin(); it != interned_.rend() && it - interned_.rbegin() < 64; ++it)
      if (NameAt(it->first) == name) return it->first;
    // A name last interned more than 64 entries ago is stored again, with a second offset and, for
    // a variable, a second slot. Both lead to the same name, so the cost is some memory and one
    // more lookup.
    const auto offset = static_cast<std::uint32_t>(pool_.size());
    pool_.push_back(static_cast<char>(name.size()));
    pool_ += name;
    interned_.push_back({offset, 0});
    return offset;
  }
  // The lookup slot of a variable name.
  std::uint32_t Slot(std::uint32_t offset) {
    for (auto it = interned_.rbegin(); it != interned_.rend() && it - interned_.rbegin() < 64; ++it)
      if (it->first == offset) {
        // Slots are kept 1-based in `interned_` so that 0 can mean none: the first variable stores
        // 1 and is given slot 0.
        if (it->second == 0) it->second = ++slotCount_;
        return it->second - 1;
      }
    return slotCount_++;
  }

  // Nesting (brackets, signs, negations) recurses in the parser.
  struct Nest {
    // Throws before the recursion goes deeper; the destructor takes the level back when the
    // parsing method returns. If this constructor throws, the destructor does not run, but the
    // parser is abandoned then anyway.
    explicit Nest(Parser& p) : p_(p) {
      if (++p_.nesting_ > kMaxNesting) Fail(Error::Kind::Syntax, "слишком глубокая вложенность", p_.cur_.pos);
    }
    ~Nest() { --p_.nesting_; }
    Parser& p_;
  };

  // A .OR. B becomes A, OrJump, B, OrEnd. The target is unknown when the jump is emitted, so it is
  // patched afterwards to the instruction following OrEnd. The jump counts as -1 because falling
  // through drops A, and B then takes its place; both routes end with one value.
  void ParseOr() {
    Nest nest(*this);
    ParseAnd();
    while (cur_.kind == Tok::Or) {
      const std::size_t pos = cur_.pos;
      Advance();
      const std::uint32_t jump = Here();
      Emit(Op::OrJump, pos, -1);
      ParseAnd();
      Emit(Op::OrEnd, pos, 0);
      code_[jump].ref.a = Here();
    }
  }
  // Binds tighter than .OR., so A .OR. B .AND. C groups as A .OR. (B .AND. C). The layout is that
  // of ParseOr, with a false left operand taking the jump.
  void ParseAnd() {
    ParseNot();
    while (cur_.kind == Tok::And) {
      const std::size_t pos = cur_.pos;
      Advance();
      const std::uint32_t jump = Here();
      Emit(Op::AndJump, pos, -1);
      ParseNot();
      Emit(Op::AndEnd, pos, 0);
      code_[jump].ref.a = Here();
    }
  }
  // .NOT. covers a whole relation: .NOT. A = B negates the comparison, not A.
  void ParseNot() {
    Nest nest(*this);
    if (cur_.kind == Tok::Not) {
      const std::size_t pos = cur_.pos;
      Advance();
      ParseNot();
      Emit(Op::Not, pos, 0);
      return;
    }
    ParseRelation();
  }
  // Relations chain from the left: 1 < 2 = .T. first gives a logical and then compares it with
  // .T., while 1 < 2 < 3 compiles but fails with a type mismatch when run.
  void ParseRelation() {
    ParseSum();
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
        default: return;
      }
      const std::size_t pos = cur_.pos;
      Advance();
      ParseSum();
      Binary(op, pos);
    }
  }
  void ParseSum() {
    ParseProduct();
    while (cur_.kind == Tok::Plus || cur_.kind == Tok::Minus) {
      const Op op = cur_.kind == Tok::Plus ? Op::Add : Op::Sub;
      const std::size_t pos = cur_.pos;
      Advance();
      ParseProduct();
      Binary(op, pos);
    }
  }
  void ParseProduct() {
    ParsePower();
    while (cur_.kind == Tok::Star || cur_.kind == Tok::Slash || cur_.kind == Tok::Percent) {
      const Op op = cur_.kind == Tok::Star ? Op::Mul : cur_.kind == Tok::Slash ? Op::Div : Op::Mod;
      const std::size_t pos = cur_.pos;
      Advance();
      ParsePower();
      Binary(op, pos);
    }
  }
  // The sign binds tighter than the power, as in the runtime: -2^2 is 4.
  void ParsePower() {
    ParseUnary();
    // Repeated powers group from the left: 2^3^2 is (2^3)^2 = 64. The right side is read by
    // ParseUnary, so 2^-1 needs no brackets.
    while (cur_.kind == Tok::Power) {
      const std::size_t pos = cur_.pos;
      Advance();
      ParseUnary();
      Binary(Op::Pow, pos);
    }
  }
  void ParseUnary() {
    Nest nest(*this);
    if (cur_.kind == Tok::Minus || cur_.kind == Tok::Plus) {
      const Op op = cur_.kind == Tok::Minus ? Op::Neg : Op::Pos;
      const std::size_t pos = cur_.pos;
      Advance();
      ParseUnary();
      Emit(op, pos, 0);
      return;
    }
    // A negation in operand position takes the whole relation after it: A = .NOT. B = C groups as
    // A = (.NOT. (B = C)).
    if (cur_.kind == Tok::Not) {
      ParseNot();
      return;
    }
    ParsePrimary();
  }
  // Text and logical literals go straight into the expression's constant list, one entry per
  // occurrence; numbers travel inside their instruction instead.
  void Constant(Value v, std::size_t pos) {
    Instr& in = Emit(Op::Const, pos, 1);
    in.ref.a = static_cast<std::uint32_t>(e_.constants.size());
    e_.constants.push_back(std::move(v));
  }
  void ParsePrimary() {
    Token t = cur_;
    switch (t.kind) {
      case Tok::Number: {
        Advance();
        Instr& in = Emit(Op::Literal, t.pos, 1);
        in.constant = t.number;
        in.small = static_cast<std::int16_t>(std::min(t.decimals, 1000));
        return;
      }
      case Tok::String:
        Advance();
        Constant(Value(std::move(t.text)), t.pos);
        return;
      case Tok::True:
      case Tok::False:
        Advance();
        Constant(Value(t.kind == Tok::True), t.pos);
        return;
      case Tok::LParen: {
        Advance();
        // Brackets start again at the lowest precedence and emit nothing of their own; they act
        // through the order of the code.
        ParseOr();
        if (cur_.kind != Tok::RParen) Expected("«)»");
        Advance();
        return;
      }
      case Tok::Ident: ParseName(t); return;
      case Tok::End: Fail(Error::Kind::Syntax, "выражение оборвано", t.pos);
      default: Fail(Error::Kind::Syntax, "неожиданное «" + std::string(t.lexeme) + "»", t.pos);
    }
  }
  // Names are ASCII: upper-cased into the caller's buffer.
  static std::string_view Upper(std::string_view s, char (&buffer)[256], std::size_t pos) {
    // Checked before copying, as the buffer has 256 bytes. The view returned points into it, so
    // the buffer must outlive the use of the name.
    if (s.size() > 255) Fail(Error::Kind::Syntax, "слишком длинное имя", pos);
    for (std::size_t i = 0; i < s.size(); ++i) buffer[i] = (s[i] >= 'a' && s[i] <= 'z') ? s[i] - 32 : s[i];
    return std::string_view(buffer, s.size());
  }
  [[noreturn]] void Expected(const std::string& what) {
    if (cur_.kind == Tok::End) Fail(Error::Kind::Syntax, "ожидалось " + what + ", выражение оборвано", cur_.pos);
    Fail(Error::Kind::Syntax, "ожидалось " + what + " вместо «" + std::string(cur_.lexeme) + "»", cur_.pos);
  }
  // The token after the name decides: an opening bracket makes it a function, an arrow a
  // qualifier, anything else a field or variable. So LEN without brackets is an ordinary name. `t`
  // must be a copy, not `cur_`, which Advance replaces.
  void ParseName(const Token& t) {
    Advance();
    char upper[256];
    const std::string_view name = Upper(t.lexeme, upper, t.pos);
    if (cur_.kind == Tok::LParen) {
      const FnInfo* info = nullptr;
      for (const auto& f : kFunctions)
        if (name == f.name) info = &f;
      if (!info) Fail(Error::Kind::Syntax, "функция " + std::string(name) + " не разрешена", t.pos);
      const std::uint32_t fname = Intern(name, t.pos);
      Advance();
      const bool iif = info->fn == Fn::IIF;
      int count = 0;
      std::uint32_t iifJump = 0, elseJump = 0;
      const int depthBefore = depth_;
      if (cur_.kind != Tok::RParen) {
        for (;;) {
          ParseOr();
          ++count;
          if (iif && count == 1) {
            // IIF(c, x, y) is laid out as c, IifJump, x, Jump, y. A false condition goes to the
            // start of y, and the Jump after x skips y. So just the chosen branch is evaluated,
            // and an unknown name in the other goes unreported.
            iifJump = Here();
            Emit(Op::IifJump, t.pos, -1).ref.b = fname;
          } else if (iif && count == 2) {
            elseJump = Here();
            Emit(Op::Jump, t.pos, -1);  // one of the two branches stays on the stack
          }
          if (cur_.kind == Tok::Comma) {
            Advance();
            continue;
          }
          break;
        }
      }
      if (cur_.kind != Tok::RParen) Expected("«)» или «,»");
      Advance();
      // The count is checked before the jumps are patched, because with fewer than two arguments
      // `elseJump` has not been set.
      if (count < info->minArgs || count > info->maxArgs)
        Fail(Error::Kind::Syntax, "неверное число аргументов функции " + std::string(name), t.pos);
      if (iif) {
        code_[iifJump].ref.a = elseJump + 1;
        code_[elseJump].ref.a = Here();
        depth_ = depthBefore + 1;
        numeric_ = false;
        return;
      }
      Instr& in = Emit(Op::Call, t.pos, 1 - count);
      in.fn = info->fn;
      in.small = static_cast<std::int16_t>(count);
      in.ref.b = fname;
      return;
    }
    if (cur_.kind == Tok::Arrow) {
      Advance();
      if (cur_.kind != Tok::Ident) Expected("имя после «->»");
      char fieldUpper[256];
      const std::string_view field = Upper(cur_.lexeme, fieldUpper, cur_.pos);
      Advance();
      // M and MEMVAR select the variable store, FIELD and _FIELD the source's own area; any other
      // word is taken as an alias and looked up when the formula runs.
      if (name == "M" || name == "MEMVAR") {
        const std::uint32_t off = Intern(field, t.pos);
        Instr& in = Emit(Op::MemvarOnly, t.pos, 1);
        in.ref.a = off;
        in.ref.b = Slot(off);
      } else if (name == "FIELD" || name == "_FIELD") {
        Emit(Op::FieldOnly, t.pos, 1).ref.a = Intern(field, t.pos);
      } else {
        const std::uint32_t alias = Intern(name, t.pos);
        const std::uint32_t fieldName = Intern(field, t.pos);
        Instr& in = Emit(Op::AliasField, t.pos, 1);
        in.ref.a = alias;
        in.ref.b = fieldName;
      }
      return;
    }
    // An unqualified name gets a slot although it may turn out to be a field: the machine decides
    // that anew at each evaluation.
    const std::uint32_t off = Intern(name, t.pos);
    Instr& in = Emit(Op::Name, t.pos, 1);
    in.ref.a = off;
    in.ref.b = Slot(off);
  }

  Lexer lex_;
  Expression& e_;
  Token cur_;
  int nesting_ = 0;
  int depth_ = 0, maxDepth_ = 0;
  bool numeric_ = true;
  std::uint32_t slotCount_ = 0;
  std::vector<Instr>& code_;
  std::string& pool_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>>& interned_;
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
    case Op::AndJump:
    case Op::AndEnd: return ".AND.";
    case Op::OrJump:
    case Op::OrEnd: return ".OR.";
    default: return "";
  }
}

[[noreturn]] void Mismatch(const Instr& n, const Value& a, const Value* b = nullptr) {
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

// Counts the digits after the first point and stops at anything else: 12.50 gives 2, a text
// without a point 0.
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
  // Runs the probe once per process on a temporary store. A declaration, a shadowing private, the
  // end of its scope and a release must each change the number; if one did not, a kept pointer
  // could refer to a variable that is gone.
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
      : e_(e), vars_(vars), fields_(fields), keepPointers_(StoreKeepsGeneration()) {
    // The slots hold pointers into the store, so they are used again only when store and
    // generation both match. For a store that fails the probe they are emptied at every
    // evaluation.
    if (!keepPointers_ || e_.store != &vars_ || e_.generation != vars_.generation()) {
      for (const Value*& s : e_.slots) s = nullptr;
      e_.store = &vars_;
      e_.generation = vars_.generation();
    }
  }

  Value EvalRoot() {
    // When the double-only run gives up, the whole formula starts again in Run, so a field may be
    // read twice within one evaluation.
    if (e_.numeric) {
      double v;
      int dec;
      if (e_.maxStack <= kMaxStack) {
        double stack[kMaxStack];
        int decs[kMaxStack];
        if (RunNumeric(stack, decs, v, dec)) return Num(v, dec);
      } else {
        std::vector<double> stack(e_.maxStack);
        std::vector<int> decs(e_.maxStack);
        if (RunNumeric(stack.data(), decs.data(), v, dec)) return Num(v, dec);
      }
    }
    return Run();
  }

 private:
  // A variable's value through the formula's lookup slot.
  const Value* Variable(const Instr& in) {
    // The slots were emptied when the store or its generation changed (or, for a store that
    // keeps no generation, when this evaluation began).
    const Value*& slot = e_.slots[in.ref.b];
    if (!slot) slot = vars_.Find(e_.NameAt(in.ref.a));
    return slot;
  }

  // Numbers only, no Value built; false sends the formula to the general run (which also
  // reports the errors).
  bool RunNumeric(double* stack, int* decs, double& result, int& resultDec) {
    // Numbers and decimals must come out as they do in Arithmetic, since the caller cannot tell
    // which of the two runs gave the result.
    int sp = 0;
    for (const Instr& in : e_.code) {
      const Op op = in.op;
      switch (op) {
        case Op::Literal:
          stack[sp] = in.constant;
          decs[sp++] = in.small;
          break;
        case Op::Name:
        case Op::MemvarOnly: {
          // Fields come before variables, as in ReadName. A field that exists but is not a number
          // ends this run instead of giving way to a variable of the same name.
          if (op == Op::Name && fields_) {
            Value out;
            if (fields_->ReadField({}, e_.NameAt(in.ref.a), out)) {
              if (!out.IsNum()) return false;
              stack[sp] = out.num();
              decs[sp++] = out.decimals();
              break;
            }
          }
          const Value* p = Variable(in);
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
            // The decimals are worked out before `x` changes, because SumDec looks at whether the
            // operand itself is whole.
            case Op::Add: dx = SumDec(x, dx, y, dy); x += y; break;
            case Op::Sub: dx = SumDec(x, dx, y, dy); x -= y; break;
            // Decimals add up: 1.5 * 2.25 has 1 + 2 = 3. If either count is unknown, the product's
            // is unknown too.
            case Op::Mul: x *= y; dx = dx < 0 || dy < 0 ? -1 : dx + dy; break;
            case Op::Div:
              // Division by zero gives 0 with no decimals instead of an error, as does the
              // remainder below.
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

  Value Run() {
    // Short formulas run on the machine's own stack: evaluating allocates nothing.
    constexpr int kInline = 16;
    if (e_.maxStack < kInline) {
      Value stack[kInline];
      return Run(stack);
    }
    std::vector<Value> stack(static_cast<std::size_t>(e_.maxStack) + 1);
    return Run(stack.data());
  }

  // `pc` already points to the next instruction when an op runs, so a jump just assigns it, and a
  // target equal to `count` ends the loop. `sp` is the number of values held, the top one being at
  // sp - 1.
  Value Run(Value* stack) {
    std::size_t sp = 0;
    auto push = [&](Value v) { stack[sp++] = std::move(v); };
    const std::size_t count = e_.code.size();
    for (std::size_t pc = 0; pc < count;) {
      const Instr& in = e_.code[pc++];
      switch (in.op) {
        case Op::Literal: push(Num(in.constant, in.small)); break;
        case Op::Const: push(e_.constants[in.ref.a]); break;
        case Op::Name: push(ReadName(in)); break;
        case Op::MemvarOnly: push(ReadMemvar(in)); break;
        case Op::FieldOnly: {
          Value out;
          // A qualified field has no fallback to a variable: without a source, or without the
          // field, the evaluation fails.
          if (!fields_ || !fields_->ReadField({}, e_.NameAt(in.ref.a), out))
            Fail(Error::Kind::UnknownName, "нет поля FIELD->" + std::string(e_.NameAt(in.ref.a)), in.pos);
          push(std::move(out));
          break;
        }
        case Op::AliasField: {
          Value out;
          if (!fields_ || !fields_->ReadField(e_.NameAt(in.ref.a), e_.NameAt(in.ref.b), out))
            Fail(Error::Kind::UnknownName,
                 "нет поля " + std::string(e_.NameAt(in.ref.a)) + "->" + std::string(e_.NameAt(in.ref.b)), in.pos);
          push(std::move(out));
          break;
        }
        case Op::Neg:
        case Op::Pos: {
          Value& v = stack[sp - 1];
          if (!v.IsNum()) Mismatch(in, v);
          if (in.op == Op::Neg) v = Num(-v.num(), v.decimals());
          break;
        }
        case Op::Not: {
          Value& v = stack[sp - 1];
          if (!v.IsLogical()) Mismatch(in, v);
          v = Value(!v.logical());
          break;
        }
        case Op::AndJump:
        case Op::OrJump: {
          const Value& a = stack[sp - 1];
          if (!a.IsLogical()) Mismatch(in, a);
          // On the jump the left operand stays as the result of the whole operation; otherwise it
          // is dropped, and the right operand becomes the result.
          if (in.op == Op::AndJump ? !a.logical() : a.logical()) {
            pc = in.ref.a;
          } else {
            --sp;
          }
          break;
        }
        case Op::AndEnd:
        case Op::OrEnd: {
          const Value& b = stack[sp - 1];
          if (!b.IsLogical()) {
            // The left operand is no longer on the stack. For .AND. it must have been true and for
            // .OR. false, or the jump would have skipped this point, so it can be rebuilt for the
            // message.
            const Value a(in.op == Op::AndEnd);
            Mismatch(in, a, &b);
          }
          break;
        }
        case Op::IifJump: {
          Value c = std::move(stack[sp - 1]);
          --sp;
          if (!c.IsLogical()) ArgError(e_.NameAt(in.ref.b), in.pos, 0, c);
          if (!c.logical()) pc = in.ref.a;
          break;
        }
        case Op::Jump: pc = in.ref.a; break;
        case Op::Add:
        case Op::Sub:
        case Op::Mul:
        case Op::Div:
        case Op::Mod:
        case Op::Pow: {
          Value b = std::move(stack[sp - 1]);
          --sp;
          stack[sp - 1] = Arithmetic(in, stack[sp - 1], b);
          break;
        }
        case Op::Eq:
        case Op::ExactEq:
        case Op::Ne:
        case Op::Lt:
        case Op::Gt:
        case Op::Le:
        case Op::Ge: {
          Value b = std::move(stack[sp - 1]);
          --sp;
          stack[sp - 1] = Value(Relation(in, stack[sp - 1], b));
          break;
        }
        case Op::Call: {
          const std::size_t n = static_cast<std::size_t>(in.small);
          // The arguments are read in place, the first one lowest. The result is taken before `sp`
          // drops, then overwrites the first argument.
          Value r = Call(in, &stack[sp - n]);
          sp -= n;
          push(std::move(r));
          break;
        }
      }
    }
    return sp == 0 ? Value() : std::move(stack[sp - 1]);
  }

  Value ReadMemvar(const Instr& in) {
    if (const Value* v = Variable(in)) return *v;
    Value out;
    // When Find gives no pointer, the store is asked once more by value; if that fails too, the
    // name is reported as unknown.
    if (vars_.Lookup(e_.NameAt(in.ref.a), out)) return out;
    Fail(Error::Kind::UnknownName, "неизвестное имя " + std::string(e_.NameAt(in.ref.a)), in.pos);
  }
  // A field of the current work area first, then a private, then a public variable.
  Value ReadName(const Instr& in) {
    if (fields_) {
      Value out;
      if (fields_->ReadField({}, e_.NameAt(in.ref.a), out)) return out;
    }
    return ReadMemvar(in);
  }

  Value Arithmetic(const Instr& n, const Value& a, const Value& b) {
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
        // "AB  " minus "C" gives "ABC  ": the result is as long as both operands together.
        return Value(left + b.str() + std::string(a.str().size() - left.size(), ' '));
      }
    }
    if (a.IsDate() && b.IsNum() && (n.op == Op::Add || n.op == Op::Sub)) {
      // Fractions of a day are cut toward zero, so adding 1.9 moves one day.
      const long days = static_cast<long>(b.num());
      return Value(a.date().AddDays(n.op == Op::Add ? days : -days));
    }
    if (a.IsNum() && b.IsDate() && n.op == Op::Add) return Value(b.date().AddDays(static_cast<long>(a.num())));
    if (a.IsDate() && b.IsDate() && n.op == Op::Sub) return Num(static_cast<double>(a.date() - b.date()), 0);
    Mismatch(n, a, &b);
  }

  // Reduces a pair of values to a three-way `cmp` (below, equal to or above zero), which the
  // operator reads at the end. Numbers are compared directly, with no tolerance, and .F. sorts
  // below .T. by their values 0 and 1. For texts == has its own test; for other types it equals =.
  bool Relation(const Instr& n, const Value& a, const Value& b) {
    int cmp = 0;
    bool equalOnly = false;
    if (a.IsNum() && b.IsNum()) {
      cmp = a.num() < b.num() ? -1 : a.num() > b.num() ? 1 : 0;
    } else if (a.IsChar() && b.IsChar()) {
      const bool eq = n.op == Op::ExactEq ? TextExactEqual(a.str(), b.str()) : TextEqual(a.str(), b.str());
      cmp = eq ? 0 : text::Compare866(a.str(), b.str());
      // Texts found unequal may still sort alike; their bytes then decide, so that `cmp` is not 0
      // and != stays true.
      if (!eq && cmp == 0) cmp = a.str() < b.str() ? -1 : 1;
    } else if (a.IsDate() && b.IsDate()) {
      cmp = a.date() < b.date() ? -1 : a.date() > b.date() ? 1 : 0;
    } else if (a.IsLogical() && b.IsLogical()) {
      cmp = static_cast<int>(a.logical()) - static_cast<int>(b.logical());
    } else if (a.IsNil() || b.IsNil()) {
      // NIL may be tested for equality with a value of any type, and equals just another NIL;
      // ordering it is a mismatch.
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

  [[noreturn]] static void ArgError(std::string_view name, std::size_t pos, int i, const Value& v) {
    Fail(Error::Kind::TypeMismatch,
         "несовместимый тип аргумента " + std::to_string(i + 1) + " функции " + std::string(name) + ": " +
             TypeName(v),
         pos);
  }

  // Argument types are checked at run time, mostly by the lambdas that read them. The number of
  // arguments was settled while parsing, so `args` holds exactly `count` values.
  Value Call(const Instr& n, const Value* args) {
    const std::string_view name = e_.NameAt(n.ref.b);
    const int count = n.small;
    auto num = [&](int i) {
      if (!args[i].IsNum()) ArgError(name, n.pos, i, args[i]);
      return args[i].num();
    };
    auto integer = [&](int i) {
      const double d = num(i);
      // Clamped before the cast, since converting a double outside the range of int is undefined.
      // Within the range the fraction is cut off: 2.9 becomes 2.
      if (d > 1e9) return 1000000000;
      if (d < -1e9) return -1000000000;
      return static_cast<int>(d);
    };
    auto str = [&](int i) -> const std::string& {
      if (!args[i].IsChar()) ArgError(name, n.pos, i, args[i]);
      return args[i].str();
    };
    switch (n.fn) {
      case Fn::ROUND: {
        const double x = num(0);
        const int d = integer(1);
        return Num(Round(x, d), d > 0 ? d : 0);
      }
      case Fn::ABS: {
        const Value& v = args[0];
        if (!v.IsNum()) ArgError(name, n.pos, 0, v);
        return Num(std::fabs(v.num()), v.decimals());
      }
      case Fn::INT: return Num(Int(num(0)), 0);
      case Fn::MAX:
      case Fn::MIN: {
        const Value& a = args[0];
        const Value& b = args[1];
        const bool wantMax = n.fn == Fn::MAX;
        // For MAX(3, 5), 3 >= 5 is false and differs from wantMax, so b is taken; for MIN(3, 5)
        // the two agree and a is taken. On a tie MAX returns the first and MIN the second, which
        // can show in the decimals carried.
        if (a.IsNum() && b.IsNum()) return (a.num() >= b.num()) == wantMax ? a : b;
        if (a.IsDate() && b.IsDate()) return (a.date() >= b.date()) == wantMax ? a : b;
        ArgError(name, n.pos, a.IsNum() || a.IsDate() ? 1 : 0, a.IsNum() || a.IsDate() ? b : a);
      }
      case Fn::IIF: break;  // compiled to jumps
      case Fn::VAL: {
        const std::string& s = str(0);
        return Num(Val(s), DecimalsOfText(s));
      }
      case Fn::STR: {
        const Value& v = args[0];
        if (!v.IsNum()) ArgError(name, n.pos, 0, v);
        if (count == 1) return Value(Str(v));
        const int w = integer(1);
        // A width outside 0 to 1000 yields an empty text rather than an error, which bounds the
        // length a formula can ask for.
        if (w < 0 || w > 1000) return Value(std::string());
        if (count == 2) return Value(Str(v.num(), w));
        const int d = integer(2);
        return Value(Str(v.num(), w, d < 0 ? 0 : d > 100 ? 100 : d));
      }
      case Fn::SUBSTR: {
        const std::string& s = str(0);
        const int start = integer(1);
        if (count == 2) return Value(SubStr(s, start));
        return Value(SubStr(s, start, integer(2)));
      }
      case Fn::LEFT: return Value(Left(str(0), integer(1)));
      case Fn::RIGHT: return Value(Right(str(0), integer(1)));
      case Fn::LEN: {
        if (args[0].IsChar()) return Num(Len(args[0].str()), 0);
        ArgError(name, n.pos, 0, args[0]);
      }
      case Fn::EMPTY: return Value(Empty(args[0]));
      case Fn::ALLTRIM: return Value(AllTrim(str(0)));
      case Fn::TRIM: return Value(Trim(str(0)));
      case Fn::RTRIM: return Value(RTrim(str(0)));
      case Fn::LTRIM: return Value(LTrim(str(0)));
      case Fn::UPPER: return Value(Upper(str(0)));
      case Fn::LOWER: return Value(Lower(str(0)));
    }
    return Value();
  }

  const Expression& e_;
  MemVars& vars_;
  FieldSource* fields_;
  bool keepPointers_;
};

// ---------------------------------------------------------------- cache

// The texts point into their own entry (the expression's text, or the refusal's).
struct CacheEntry {
  // Exactly one of the two is set once CompileCached is done. Both objects live on the heap, so
  // moving the entry into the map leaves their texts, and the key that views one, where they are.
  std::shared_ptr<const Expression> expression;
  std::unique_ptr<Error> error;
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Cache {
  std::unordered_map<std::string_view, CacheEntry, TextHash> entries;
  std::size_t bytes = 0;
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

// Formulas come from data: bounds keep a stream of distinct texts from growing the cache,
// by count and by the memory the compiled formulas take.
constexpr std::size_t kCacheLimit = 50000;
// 8 MiB. The test comes before a formula is added, so the total can pass the bound by the last
// entry.
constexpr std::size_t kCacheBytes = 8u << 20;
constexpr std::size_t kEntryOverhead = 96;  // the map's node and bucket

// Counts the texts really parsed, refused ones included; a cache hit leaves it alone.
long long g_parses = 0;

// Finds or compiles a formula. The reference stays good until the cache is next emptied, which a
// later call may do, so callers copy what they keep. Refusals are stored like successes, so a
// wrong formula is not parsed again while its entry lasts.
const CacheEntry& CompileCached(std::string_view text) {
  Cache& cache = TheCache();
  if (auto it = cache.entries.find(text); it != cache.entries.end()) return it->second;
  ++g_parses;
  // There is no eviction by age: the whole cache is emptied, and formulas still in use live on
  // through their shared pointers.
  if (cache.entries.size() >= kCacheLimit || cache.bytes >= kCacheBytes) {
    cache.entries.clear();
    cache.bytes = 0;
  }
  CacheEntry entry;
  auto e = std::make_shared<Expression>();
  e->text = std::string(text);
  std::string_view key;
  std::size_t bytes = kEntryOverhead;
  static Scratch scratch;
  try {
    Parser(text, *e, scratch).Parse();
    // Taken before the move below empties `e`. The key must view the expression's own copy, since
    // the caller's `text` may not outlive this call.
    key = e->text;
    bytes += e->Bytes();
    entry.expression = std::move(e);
  } catch (const Failure& f) {
    entry.error = std::make_unique<Error>(Error{f.kind, f.message, std::string(text), CharPosition(text, f.pos)});
    key = entry.error->text;
    bytes += sizeof(Error) + entry.error->text.capacity() + entry.error->message.capacity();
  }
  cache.bytes += bytes;
  return cache.entries.emplace(key, std::move(entry)).first->second;
}

}  // namespace

// On success `out` alone is written, on failure `error` alone. The shared pointer lets the caller
// keep the formula after the cache is emptied.
bool Compile(std::string_view text, std::shared_ptr<const Expression>& out, Error& error) {
  const CacheEntry& entry = CompileCached(text);
  if (entry.expression) {
    out = entry.expression;
    return true;
  }
  error = *entry.error;
  return false;
}

long long ParsesDone() { return g_parses; }

void ClearCache() {
  TheCache().entries.clear();
  TheCache().bytes = 0;
}

// Covers syntax, function names and argument counts; unknown variables and mismatched types come
// to light when the formula is evaluated.
bool Check(std::string_view text, Error& error) {
  const CacheEntry& entry = CompileCached(text);
  if (entry.expression) return true;
  error = *entry.error;
  return false;
}

Result Evaluator::Evaluate(std::string_view text) const {
  const CacheEntry& entry = CompileCached(text);
  if (!entry.expression) return Result(*entry.error);
  // Kept alive even if the cache were cleared meanwhile.
  const std::shared_ptr<const Expression> e = entry.expression;
  try {
    return Result(Machine(*e, vars_, fields_).EvalRoot());
  } catch (const Failure& f) {
    return Result(Error{f.kind, f.message, std::string(text), CharPosition(text, f.pos)});
  }
}

// Skips the cache lookup; the caller must keep `e` alive during the call. Although `e` is const,
// its lookup slots are updated.
Result Evaluator::Evaluate(const Expression& e) const {
  try {
    return Result(Machine(e, vars_, fields_).EvalRoot());
  } catch (const Failure& f) {
    return Result(Error{f.kind, f.message, e.text, CharPosition(e.text, f.pos)});
  }
}

// `out` is written on success alone. An evaluation error is passed through; a value that is not a
// number becomes a type error with position 0, which Describe leaves out, since no single place is
// to blame.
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
