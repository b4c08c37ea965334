// Numbers of N fields, and the built-in parser of index key expressions.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "platform/os/paths.h"
#include "platform/table/internal.h"

namespace tamrel::table::detail {

// Turns numbers into field text and sortable key bytes, and compiles an index key expression into
// a tree of nodes that yields a record's key. ParseKey runs a Parser once; the nodes copy the
// offsets, lengths and code page they need, so Eval can be called on record after record without
// parsing again. A KeyResult carries either a number or bytes, and its numeric flag decides how a
// plus joins two of them. FormatNumber serves both STR and NumericKey, which differ in their
// filler for a value that does not fit.
std::string Upper(std::string_view ascii) { return os::UpperAscii(ascii); }

void Fail(const std::string& message, const std::string& file) { throw TableError(message, file); }

double ParseNumber(std::string_view raw) { return WorkArea::ParseFieldNumber(raw); }

// Writes v right-aligned in exactly width characters, or returns false and leaves out untouched
// when v is not finite or does not fit. Rounding works on decimal digits: 2.675 with 2 decimals
// keeps 3 of them, "267", and the 5 that follows makes it "268", so the text is "2.68".
bool FormatNumber(double v, int width, int decimals, std::string& out) {
  if (!std::isfinite(v)) return false;
  bool neg = v < 0;
  double a = std::fabs(v);
  // 16 significant digits drop the binary noise (2.675 is 2.67499999…), then the decimal
  // text is rounded half away from zero.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15e", a);
  std::string digits;
  digits.push_back(buf[0]);
  const char* p = buf + 2;
  while (*p && *p != 'e') digits.push_back(*p++);
  int exp10 = std::atoi(p + 1);
  // value = 0.digits * 10^(exp10 + 1); keep intDigits + decimals digits.
  int keep = exp10 + 1 + decimals;
  std::string scaled;  // the value times 10^decimals, as digits
  if (keep < 0) {
    scaled = "0";
  } else if (keep < static_cast<int>(digits.size())) {
    scaled = digits.substr(0, keep);
    if (digits[keep] >= '5') {
      // The carry runs left through nines and may need a new leading digit: 9.995 with 2 decimals
      // goes from "999" to "000" to "1000", hence "10.00". With keep at 0 there is no digit to
      // raise, so 0.007 with 2 decimals becomes "1", a single hundredth.
      int k = static_cast<int>(scaled.size()) - 1;
      while (k >= 0 && scaled[k] == '9') scaled[k--] = '0';
      if (k >= 0)
        ++scaled[k];
      else
        scaled.insert(scaled.begin(), '1');
    }
    if (scaled.empty()) scaled = "0";
  } else {
    scaled = digits + std::string(keep - digits.size(), '0');
  }
  std::size_t nz = scaled.find_first_not_of('0');
  if (nz == std::string::npos) {
    scaled = "0";
    // A negative value rounded to nothing loses its sign: -0.001 with 2 decimals gives "0.00".
    neg = false;
  } else {
    scaled.erase(0, nz);
  }
  // The split below needs at least one digit before the point: "1" with 2 decimals is padded to
  // "001" and comes out as "0.01".
  if (static_cast<int>(scaled.size()) <= decimals)
    scaled.insert(0, std::string(decimals + 1 - scaled.size(), '0'));
  std::string text;
  if (neg) text.push_back('-');
  text.append(scaled, 0, scaled.size() - decimals);
  if (decimals > 0) {
    text.push_back('.');
    text.append(scaled, scaled.size() - decimals, decimals);
  }
  if (static_cast<int>(text.size()) > width) {
    // N(3,2) holds ".50": the leading zero goes when it alone does not fit.
    std::size_t zero = neg ? 1 : 0;
    if (decimals > 0 && text.compare(zero, 2, "0.") == 0) text.erase(zero, 1);
    if (static_cast<int>(text.size()) > width) return false;
  }
  out.assign(width - text.size(), ' ');
  out += text;
  return true;
}

// Maps byte for byte through a table filled on the first call, so the length stays the same. A
// byte whose capital has no place in the code page is kept as it is.
std::string UpperBytes(std::string_view bytes, text::CodePage cp) {
  static unsigned char table866[256], table1251[256];
  static bool ready = false;
  if (!ready) {
    for (int b = 0; b < 256; ++b) {
      char32_t u = text::ToUpperChar(text::From866(static_cast<unsigned char>(b)));
      int back = text::To866(u);
      table866[b] = static_cast<unsigned char>(back < 0 ? b : back);
      u = text::ToUpperChar(text::From1251(static_cast<unsigned char>(b)));
      back = text::To1251(u);
      table1251[b] = static_cast<unsigned char>(back < 0 ? b : back);
    }
    ready = true;
  }
  const unsigned char* t = cp == text::CodePage::CP866 ? table866 : table1251;
  std::string out(bytes);
  for (char& c : out) c = static_cast<char>(t[static_cast<unsigned char>(c)]);
  return out;
}

// Makes text whose byte order follows the numeric order. Blanks and the minus become zeros; then,
// for a negative, each digit d becomes the character with code 44 - d, which sorts below '0' and
// falls as d grows. So -12 in length 5 turns from "00012" into ",,,+*", and -13 into the smaller
// ",,,+)".
std::string NumericKey(double v, int length, int decimals) {
  std::string s;
  if (!FormatNumber(v, length, decimals, s)) s.assign(length, '9');
  bool neg = false;
  for (char& c : s) {
    if (c == ' ')
      c = '0';
    else if (c == '-')
      c = '0', neg = true;
  }
  if (neg)
    for (char& c : s)
      if (c >= '0' && c <= '9') c = static_cast<char>('0' - (c - '0') - 4);
  return s;
}

namespace {

std::string StrText(double v, int width, int decimals) {
  std::string s;
  if (!FormatNumber(v, width, decimals, s)) s.assign(width, '*');
  return s;
}

// Numeric fields pass on their declared width and decimals with the value; other types give their
// raw bytes at full length, padding included.
struct FieldNode : KeyNode {
  int offset, length, decimals;
  char type;
  KeyResult Eval(const char* rec) const override {
    KeyResult r;
    if (type == 'N' || type == 'F') {
      r.numeric = true;
      r.num = ParseNumber(std::string_view(rec + offset, length));
      r.width = length;
      r.decimals = decimals;
    } else {
      r.bytes.assign(rec + offset, length);
    }
    return r;
  }
};

struct LiteralNode : KeyNode {
  KeyResult value;
  KeyResult Eval(const char*) const override { return value; }
};

struct FuncNode : KeyNode {
  std::string name;
  std::vector<std::unique_ptr<KeyNode>> args;
  text::CodePage cp;
  KeyResult Eval(const char* rec) const override {
    KeyResult a = args[0]->Eval(rec);
    KeyResult r;
    if (name == "STR") {
      int w = args.size() > 1 ? static_cast<int>(args[1]->Eval(rec).num) : 10;
      int d = args.size() > 2 ? static_cast<int>(args[2]->Eval(rec).num) : 0;
      r.bytes = StrText(a.num, w, d);
    } else if (name == "DTOS") {
      r.bytes = a.bytes;  // the field holds YYYYMMDD (blanks when empty)
    } else if (name == "UPPER") {
      r.bytes = UpperBytes(a.bytes, cp);
    } else if (name == "SUBSTR" || name == "LEFT") {
      // LEFT(x, n) is handled as SUBSTR(x, 1, n). Positions count from 1, and a start below that
      // is taken as 1; a start past the end or a negative count gives an empty text. SUBSTR of
      // "ABCDEF" with 3 and 2 gives "CD".
      int start = name == "LEFT" ? 1 : static_cast<int>(args[1]->Eval(rec).num);
      std::size_t countArg = name == "LEFT" ? 1 : 2;
      int count = args.size() > countArg ? static_cast<int>(args[countArg]->Eval(rec).num)
                                         : static_cast<int>(a.bytes.size());
      if (start < 1) start = 1;
      std::size_t from = static_cast<std::size_t>(start - 1);
      r.bytes = from < a.bytes.size() ? a.bytes.substr(from, count < 0 ? 0 : count) : std::string();
    }
    return r;
  }
};

struct PlusNode : KeyNode {
  std::unique_ptr<KeyNode> left, right;
  KeyResult Eval(const char* rec) const override {
    KeyResult a = left->Eval(rec), b = right->Eval(rec);
    // A sum of two numbers keeps the width and decimals of its left operand.
    if (a.numeric && b.numeric) {
      a.num += b.num;
      return a;
    }
    a.numeric = false;
    a.bytes += b.bytes;
    return a;
  }
};

class Parser {
 public:
  Parser(const std::string& expr, const Structure& fields, const std::vector<int>& offsets,
         text::CodePage cp, const std::string& file)
      : s_(expr), fields_(fields), offsets_(offsets), cp_(cp), file_(file) {}

  std::unique_ptr<KeyNode> Parse() {
    auto n = Sum();
    Space();
    if (pos_ != s_.size()) Bad();
    return n;
  }

 private:
  // Fail throws, which is what lets this be noreturn and Term end without a value.
  [[noreturn]] void Bad() {
    Fail("Ключевое выражение индекса «" + s_ + "» не поддерживается (" + file_ + ")", file_);
  }
  void Space() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  bool Eat(char c) {
    Space();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Builds to the left: A+B+C becomes (A+B)+C, so the leftmost number sets the width of a numeric
  // sum.
  std::unique_ptr<KeyNode> Sum() {
    auto n = Term();
    while (Eat('+')) {
      auto p = std::make_unique<PlusNode>();
      p->left = std::move(n);
      p->right = Term();
      n = std::move(p);
    }
    return n;
  }
  std::string Ident() {
    Space();
    std::size_t b = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
    return Upper(s_.substr(b, pos_ - b));
  }
  std::unique_ptr<KeyNode> Term() {
    Space();
    if (pos_ >= s_.size()) Bad();
    char c = s_[pos_];
    if (c == '"' || c == '\'') {
      std::size_t end = s_.find(c, pos_ + 1);
      if (end == std::string::npos) Bad();
      auto n = std::make_unique<LiteralNode>();
      try {
        // The literal is joined to raw record bytes, so it must be in the table's own code page.
        // The text runs to the next quote of the same kind, with no escapes.
        n->value.bytes = text::EncodeOrThrow(s_.substr(pos_ + 1, end - pos_ - 1), cp_);
      } catch (const text::EncodingError& e) {
        Fail(std::string(e.what()) + " (" + file_ + ")", file_);
      }
      pos_ = end + 1;
      return n;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t b = pos_;
      while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.')) ++pos_;
      auto n = std::make_unique<LiteralNode>();
      n->value.numeric = true;
      n->value.num = ParseNumber(s_.substr(b, pos_ - b));
      return n;
    }
    if (Eat('(')) {
      auto n = Sum();
      if (!Eat(')')) Bad();
      return n;
    }
    std::string id = Ident();
    if (id.empty()) Bad();
    Space();
    // The name before the arrow is dropped unchecked.
    if (s_.compare(pos_, 2, "->") == 0) {  // ALIAS->FIELD / FIELD->X: the field of this table
      pos_ += 2;
      id = Ident();
    }
    if (Eat('(')) {
      auto f = std::make_unique<FuncNode>();
      f->name = id;
      f->cp = cp_;
      // FuncNode::Eval returns an empty result for a name it does not know, so a new function
      // needs a branch there as well as its name here.
      if (id != "STR" && id != "DTOS" && id != "UPPER" && id != "SUBSTR" && id != "LEFT") Bad();
      do {
        f->args.push_back(Sum());
      } while (Eat(','));
      if (!Eat(')')) Bad();
      std::size_t n = f->args.size();
      // Eval reads the second argument of SUBSTR and LEFT without checking that it exists, and
      // relies on these counts. The loop above already ensures at least one argument.
      if ((id == "STR" && n > 3) || ((id == "DTOS" || id == "UPPER") && n != 1) ||
          (id == "SUBSTR" && (n < 2 || n > 3)) || (id == "LEFT" && n != 2))
        Bad();
      return f;
    }
    // fields_ and offsets_ run in parallel, one offset per field. Ident returns capitals and the
    // comparison is exact, so field names must be stored in capitals to be found.
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].name == id) {
        auto n = std::make_unique<FieldNode>();
        n->offset = offsets_[i];
        n->length = fields_[i].length;
        n->decimals = fields_[i].decimals;
        n->type = fields_[i].type;
        return n;
      }
    }
    Bad();
  }

  std::string s_;
  const Structure& fields_;
  const std::vector<int>& offsets_;
  text::CodePage cp_;
  std::string file_;
  std::size_t pos_ = 0;
};

}  // namespace

// The Parser lives only for this call and holds references to fields and offsets; the returned
// tree keeps none of them and belongs to the caller. An expression that cannot be parsed throws
// TableError.
std::unique_ptr<KeyNode> ParseKey(const std::string& expr, const Structure& fields,
                                  const std::vector<int>& offsets, text::CodePage cp,
                                  const std::string& file) {
  return Parser(expr, fields, offsets, cp, file).Parse();
}

}  // namespace tamrel::table::detail
