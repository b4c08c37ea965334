/*
 * Formats, parses and rounds numbers and cuts, pads and searches text the way the Xbase runtime
 * does. Number output passes through Fixed, which calls Round before it writes digits; the Str
 * overloads add width, and Transform fits the digits into a picture. Text positions and widths are
 * counted in characters, through CharLength and CharSubstr, while searches run on bytes and
 * convert the result. The functions keep no state, and number conversion uses to_chars and
 * from_chars, so the locale cannot change it.
 */
#include "platform/xbase/functions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text/codepage.h"

namespace tamrel {

namespace {

using text::CharLength;
using text::CharSubstr;
using text::FromU32;
using text::ToU32;

// Default decimals of a computed number without its own (SET DECIMALS of the runtime).
constexpr int kDefaultDecimals = 2;

// The finite test is needed because infinity equals its own trunc and would pass as an integer.
bool IsInteger(double n) { return std::isfinite(n) && n == std::trunc(n); }

// Fixed-point text of an already rounded number, never "-0".
std::string Fixed(double n, int decimals) {
  if (decimals < 0) decimals = 0;
  // to_chars rounds from the exact binary value, so 1.005 at two decimals would print as 1.00;
  // Round makes it 1.01 first.
  n = Round(n, decimals);
  if (n == 0) n = 0;  // drops the sign of -0
  // to_chars, not printf: the GUI runs under the user's locale, whose decimal mark may be a comma.
  std::string buf(400 + static_cast<std::size_t>(decimals), '\0');
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), n, std::chars_format::fixed, decimals);
  buf.resize(res.ec == std::errc() ? static_cast<std::size_t>(res.ptr - buf.data()) : 0);
  return buf;
}

// Counts bytes, which equals characters here since the number texts are ASCII. A text that does
// not fit becomes a full row of asterisks, never a cut number: 12345 at width 4 gives ****.
std::string RightAlign(const std::string& s, int width) {
  if (width <= 0) return {};
  if (static_cast<int>(s.size()) > width) return std::string(width, '*');
  return std::string(width - s.size(), ' ') + s;
}

}  // namespace

// ---- numbers ----

std::string Str(double n) {
  // The width is a minimum: 10 for integers, 13 for other numbers, and a longer text widens it, so
  // asterisks cannot appear here. 1234567890123 comes out with its 13 digits.
  if (IsInteger(n)) {
    std::string s = Fixed(n, 0);
    return RightAlign(s, std::max<int>(10, static_cast<int>(s.size())));
  }
  std::string s = Fixed(n, kDefaultDecimals);
  return RightAlign(s, std::max<int>(11 + kDefaultDecimals, static_cast<int>(s.size())));
}

std::string Str(double n, int width) { return RightAlign(Fixed(n, 0), width); }

std::string Str(double n, int width, int decimals) {
  return RightAlign(Fixed(n, decimals), width);
}

// A width of 0 or less, or negative decimals, means the value carries none. With decimals alone
// the width is a minimum again: 11 + decimals, or 10 when decimals is 0.
std::string Str(const Value& v) {
  double n = v.num();
  if (v.width() > 0 && v.decimals() >= 0) return Str(n, v.width(), v.decimals());
  if (v.width() > 0) return Str(n, v.width());
  if (v.decimals() >= 0) {
    std::string s = Fixed(n, v.decimals());
    int w = v.decimals() > 0 ? 11 + v.decimals() : 10;
    return RightAlign(s, std::max<int>(w, static_cast<int>(s.size())));
  }
  return Str(n);
}

double Val(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // Gathers the longest usable prefix; a second point ends it, so 1.2.3 gives 1.2.
  std::string num;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    if (text[i] == '-') num += '-';  // from_chars takes no plus sign
    ++i;
  }
  bool digits = false, dot = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      num += c;
      digits = true;
    } else if (c == '.' && !dot) {
      num += c;
      dot = true;
    } else {
      break;
    }
  }
  if (!digits) return 0.0;
  double v = 0;
  std::from_chars(num.data(), num.data() + num.size(), v);  // locale-independent
  return v == 0 ? 0.0 : v;
}

double Round(double n, int decimals) {
  if (!std::isfinite(n) || n == 0) return n;
  // Take the number to 15 significant digits first: that drops the binary noise
  // (10.005 is stored as 10.00499999…), then round that decimal text half away from zero.
  // Fixed buffers and to_chars/from_chars: formulas call this on every evaluation, and the
  // conversions must not follow the user's locale.
  char buf[64];
  // Precision 14 means one digit before the point and 14 after, so 10.005 becomes
  // 1.00050000000000e+01. Working on the absolute value makes halves go away from zero for both
  // signs.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(n), std::chars_format::scientific, 14);
  const char* ePos = std::find(buf, res.ptr, 'e');
  int exp10 = 0;
  // from_chars takes no plus sign, so the one in e+01 is stepped over.
  std::from_chars(ePos + 1 + (ePos[1] == '+'), res.ptr, exp10);
  char digits[24];
  long count = 0;
  for (const char* p = buf; p < ePos; ++p)
    if (*p >= '0' && *p <= '9') digits[count++] = *p;
  // digits[k] has place value 10^(exp10 - k); keep those with place >= 10^-decimals.
  long keep = static_cast<long>(exp10) + decimals + 1;
  // For 10.005 at 2 decimals exp10 is 1 and keep is 4: digits 1000 stay, the following 5 rounds
  // them up to 1001, and the result is 10.01. If keep reaches count, nothing is cut.
  if (keep < count) {
    // The number is below a tenth of the last kept place, as 1e-9 is at 2 decimals. With keep at 0
    // the first digit still decides: 0.5 at 0 decimals gives 1 and 49 at -2 gives 0.
    if (keep < 0) return 0.0;
    bool up = digits[keep] >= '5';
    count = keep;
    if (up) {
      long k = keep - 1;
      while (k >= 0 && digits[k] == '9') digits[k--] = '0';
      if (k >= 0) {
        ++digits[k];
      } else {
        // All kept digits were nines and are now zeros, so a leading 1 is put in and the exponent
        // grows: 999.995 at 2 decimals goes from 99999 to 100000 and gives 1000.
        std::memmove(digits + 1, digits, static_cast<std::size_t>(count));
        digits[0] = '1';
        ++count;
        ++exp10;
      }
    }
    if (count == 0) return 0.0;
  }
  // Value = 0.d1d2… × 10^(exp10 + 1)
  char text[64] = {'0', '.'};
  std::memcpy(text + 2, digits, static_cast<std::size_t>(count));
  char* end = text + 2 + count;
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text, exp10 + 1).ptr;
  double r = 0;
  std::from_chars(text, end, r);
  return n < 0 ? -r : r;
}

double Int(double n) { return std::trunc(n); }

// ---- Transform ----

namespace {

struct Picture {
  std::string functions;  // upper-cased letters after '@'
  std::u32string templ;
  bool Has(char f) const { return functions.find(f) != std::string::npos; }
};

// Splits @Z 999.99 into functions Z and template 999.99; without a leading @ the whole picture is
// the template. Characters outside ASCII become ?, which no Has call looks for.
Picture ParsePicture(std::string_view picture) {
  Picture p;
  std::u32string all = ToU32(picture);
  std::size_t i = 0;
  if (!all.empty() && all[0] == U'@') {
    i = 1;
    while (i < all.size() && all[i] != U' ') {
      p.functions += static_cast<char>(text::ToUpperChar(all[i]) < 128 ? text::ToUpperChar(all[i]) : '?');
      ++i;
    }
    if (i < all.size()) ++i;  // the blank that ends the functions
  }
  p.templ = all.substr(i);
  return p;
}

bool IsDigitSlot(char32_t c) { return c == U'9' || c == U'#' || c == U'*' || c == U'$'; }

std::string TransformNumber(double n, const Picture& p) {
  if (p.Has('Z') && Round(n, 10) == 0 && p.templ.empty()) return std::string(CharLength(Str(n)), ' ');
  std::u32string templ = p.templ;
  std::string result;
  if (templ.empty()) {
    result = Str(n);
  } else {
    std::size_t dotPos = templ.find(U'.');
    int decimals = 0;
    if (dotPos != std::u32string::npos)
      for (std::size_t i = dotPos + 1; i < templ.size(); ++i)
        if (IsDigitSlot(templ[i])) ++decimals;
    std::string fixed = Fixed(n, decimals);
    bool negative = !fixed.empty() && fixed[0] == '-';
    if (negative) fixed.erase(0, 1);
    std::string intDigits = fixed.substr(0, fixed.find('.'));
    std::string fracDigits = decimals > 0 ? fixed.substr(fixed.find('.') + 1) : std::string();
    std::size_t intEnd = dotPos == std::u32string::npos ? templ.size() : dotPos;

    std::u32string out = templ;
    // Integer part: right to left.
    int slots = 0;
    for (std::size_t i = 0; i < intEnd; ++i)
      if (IsDigitSlot(templ[i])) ++slots;
    std::string body = intDigits;
    // A template such as .99 has no place for the integer zero; dropping it lets 0.5 show as .50
    // instead of overflowing.
    if (body == "0" && decimals > 0 && slots == 0) body.clear();
    // The sign takes a slot like a digit, so -1234 does not fit 9999 and gives asterisks.
    if (negative) body = "-" + body;
    bool overflow = static_cast<int>(body.size()) > slots;
    if (overflow) {
      for (char32_t& c : out)
        if (IsDigitSlot(c) || c == U',') c = U'*';
      return FromU32(out);
    }
    long k = static_cast<long>(body.size()) - 1;
    // Fills slots from the last digit back. For -123456.78 in 999 999 999 999.99, body is -123456:
    // 456 and 123 fill two groups, the minus lands on the blank left of them and k drops below 0,
    // after which the places further left turn blank.
    for (long i = static_cast<long>(intEnd) - 1; i >= 0; --i) {
      char32_t t = templ[static_cast<std::size_t>(i)];
      if (IsDigitSlot(t)) {
        out[static_cast<std::size_t>(i)] = k >= 0 ? char32_t(body[static_cast<std::size_t>(k)])
                                                 : (t == U'*' ? U'*' : U' ');
        --k;
      } else if (k == 0 && body[0] == '-') {
        // The sign goes to the digits, in the separator's place: "-123 456.78", never "- 123 456.78".
        out[static_cast<std::size_t>(i)] = U'-';
        --k;
      } else if (t == U',') {
        // A thousands separator shows only between digits.
        bool digitLeft = k >= 0 && body[static_cast<std::size_t>(k)] != '-';
        if (!digitLeft) out[static_cast<std::size_t>(i)] = U' ';
      } else if (k < 0) {
        out[static_cast<std::size_t>(i)] = U' ';
      }
    }
    // Fraction: left to right.
    std::size_t f = 0;
    if (dotPos != std::u32string::npos)
      for (std::size_t i = dotPos + 1; i < templ.size(); ++i)
        if (IsDigitSlot(templ[i])) out[i] = f < fracDigits.size() ? char32_t(fracDigits[f++]) : U'0';
    result = FromU32(out);
    // Tests the number as rounded for display, so 0.001 in @Z 999.99 is blank too.
    if (p.Has('Z') && Round(n, decimals) == 0) return std::string(out.size(), ' ');
  }
  // The swap comes after the layout because the template itself is written with a point for
  // decimals and commas for groups.
  if (p.Has('E')) {
    for (char& c : result) {
      if (c == '.') c = ',';
      else if (c == ',') c = '.';
    }
  }
  if (p.Has('B')) result = PadR(LTrim(result), static_cast<int>(CharLength(result)));
  return result;
}

std::string TransformText(const std::string& s, const Picture& p) {
  std::u32string in = ToU32(s);
  if (p.templ.empty()) {
    std::string r = s;
    if (p.Has('!')) r = Upper(r);
    return r;
  }
  // With @R, 1234567890 in 999-999-9999 gives 123-456-7890. Without it each dash uses up a
  // character, giving 123-567-90 and two blanks. Text beyond the template is cut and a short text
  // is filled with blanks.
  bool insert = p.Has('R');
  std::u32string out;
  std::size_t j = 0;
  for (char32_t t : p.templ) {
    bool slot = t == U'9' || t == U'#' || t == U'X' || t == U'x' || t == U'A' || t == U'a' ||
                t == U'N' || t == U'n' || t == U'!' || t == U'L' || t == U'Y';
    if (slot) {
      char32_t c = j < in.size() ? in[j] : U' ';
      ++j;
      if (t == U'!' || p.Has('!')) c = text::ToUpperChar(c);
      out += c;
    } else {
      out += t;
      if (!insert) ++j;  // without @R a literal takes the place of a character
    }
  }
  return FromU32(out);
}

}  // namespace

std::string Transform(const Value& v, std::string_view picture) {
  Picture p = ParsePicture(picture);
  switch (v.type()) {
    case Value::Type::Numeric: {
      if (p.templ.empty() && v.width() > 0) {
        std::string s = Str(v);
        if (p.Has('Z') && Round(v.num(), std::max(0, v.decimals())) == 0)
          return std::string(CharLength(s), ' ');
        Picture q = p;
        std::erase(q.functions, 'Z');
        if (q.Has('E'))
          for (char& c : s) c = c == '.' ? ',' : c;
        if (q.Has('B')) s = PadR(LTrim(s), static_cast<int>(CharLength(s)));
        return s;
      }
      return TransformNumber(v.num(), p);
    }
    case Value::Type::Character: return TransformText(v.str(), p);
    case Value::Type::Date: return DToC(v.date());
    case Value::Type::Logical: {
      bool yn = !p.templ.empty() && (p.templ[0] == U'Y' || p.templ[0] == U'y');
      if (yn) return v.logical() ? "Y" : "N";
      return v.logical() ? "T" : "F";
    }
    default: return {};
  }
}

// ---- text ----

std::string PadR(std::string_view s, int width, char32_t fill) {
  if (width <= 0) return {};
  std::size_t len = CharLength(s);
  // A text that is too long keeps its first characters, in PadL and PadC as well.
  if (len >= static_cast<std::size_t>(width)) return CharSubstr(s, 0, static_cast<std::size_t>(width));
  std::string out(s);
  std::string f = text::FromChar(fill);
  for (std::size_t i = len; i < static_cast<std::size_t>(width); ++i) out += f;
  return out;
}

std::string PadL(std::string_view s, int width, char32_t fill) {
  if (width <= 0) return {};
  std::size_t len = CharLength(s);
  if (len >= static_cast<std::size_t>(width)) return CharSubstr(s, 0, static_cast<std::size_t>(width));
  std::string out;
  std::string f = text::FromChar(fill);
  for (std::size_t i = len; i < static_cast<std::size_t>(width); ++i) out += f;
  out.append(s);
  return out;
}

std::string PadC(std::string_view s, int width, char32_t fill) {
  if (width <= 0) return {};
  std::size_t len = CharLength(s);
  if (len >= static_cast<std::size_t>(width)) return CharSubstr(s, 0, static_cast<std::size_t>(width));
  std::size_t total = static_cast<std::size_t>(width) - len;
  // An odd leftover goes to the right: 2 characters in width 5 get 1 blank before and 2 after.
  std::size_t left = total / 2;
  std::string f = text::FromChar(fill);
  std::string out;
  for (std::size_t i = 0; i < left; ++i) out += f;
  out.append(s);
  for (std::size_t i = 0; i < total - left; ++i) out += f;
  return out;
}

// Only blanks are removed, not tabs or line ends. Working on bytes is sound because in UTF-8 a
// blank byte is never part of a longer character.
std::string RTrim(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

std::string Trim(std::string_view s) { return RTrim(s); }

std::string LTrim(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return std::string(s.substr(i));
}

std::string AllTrim(std::string_view s) { return LTrim(RTrim(s)); }

namespace {

std::string SubStrImpl(std::string_view s, int start, bool toEnd, int count) {
  if (!toEnd && count <= 0) return {};
  long len = static_cast<long>(CharLength(s));
  long from;
  if (start > 0) {
    from = start - 1;
  } else if (start == 0) {
    from = 0;
  } else {
    // Start -2 in 8 characters gives index 6; one that reaches before the text, such as -20,
    // begins at the first character.
    from = len + start;
    if (from < 0) from = 0;
  }
  if (from >= len) return {};
  return CharSubstr(s, static_cast<std::size_t>(from),
                    toEnd ? std::string::npos : static_cast<std::size_t>(count));
}

}  // namespace

std::string SubStr(std::string_view s, int start) { return SubStrImpl(s, start, true, 0); }
std::string SubStr(std::string_view s, int start, int count) { return SubStrImpl(s, start, false, count); }

std::string Left(std::string_view s, int count) {
  if (count <= 0) return {};
  return CharSubstr(s, 0, static_cast<std::size_t>(count));
}

std::string Right(std::string_view s, int count) {
  if (count <= 0) return {};
  std::size_t len = CharLength(s);
  std::size_t c = static_cast<std::size_t>(count);
  if (c >= len) return std::string(s);
  return CharSubstr(s, len - c);
}

int Len(std::string_view s) { return static_cast<int>(CharLength(s)); }

int At(std::string_view needle, std::string_view haystack) {
  if (needle.empty()) return 0;
  std::size_t pos = haystack.find(needle);
  if (pos == std::string_view::npos) return 0;
  // find gives a byte offset, so the characters before it are counted: in Отчёт №5 the sign № is
  // at byte 11 but after 6 characters, so the result is 7.
  return static_cast<int>(CharLength(haystack.substr(0, pos))) + 1;
}

int RAt(std::string_view needle, std::string_view haystack) {
  if (needle.empty()) return 0;
  std::size_t pos = haystack.rfind(needle);
  if (pos == std::string_view::npos) return 0;
  return static_cast<int>(CharLength(haystack.substr(0, pos))) + 1;
}

std::string StrTran(std::string_view s, std::string_view search, std::string_view replace) {
  // An empty search would be found at i each time without moving on, and the loop would not end.
  if (search.empty()) return std::string(s);
  std::string out;
  std::size_t i = 0;
  while (true) {
    std::size_t pos = s.find(search, i);
    if (pos == std::string_view::npos) break;
    out.append(s.substr(i, pos - i));
    out.append(replace);
    // Steps past the match in the source, so text just put in is not searched again.
    i = pos + search.size();
  }
  out.append(s.substr(i));
  return out;
}

std::string Replicate(std::string_view s, int count) {
  std::string out;
  if (count <= 0) return out;
  out.reserve(s.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.append(s);
  return out;
}

std::string Space(int count) { return count > 0 ? std::string(static_cast<std::size_t>(count), ' ') : std::string(); }

std::string Upper(std::string_view s) { return text::ToUpper(s); }
std::string Lower(std::string_view s) { return text::ToLower(s); }

std::string Chr(int code866) { return text::FromChar(text::From866(static_cast<unsigned char>(code866 & 0xFF))); }

bool Empty(const Value& v) {
  switch (v.type()) {
    case Value::Type::Nil: return true;
    case Value::Type::Character:
      for (char c : v.str())
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
      return true;
    case Value::Type::Numeric: return v.num() == 0;
    case Value::Type::Date: return v.date().IsEmpty();
    case Value::Type::Logical: return !v.logical();
    case Value::Type::Array: return v.arr().empty();
  }
  return true;
}

// The order of the arguments matters: Отчёт equals Отч, but Отч does not equal Отчёт.
bool TextEqual(std::string_view left, std::string_view right) {
  if (right.empty()) return true;
  if (right.size() > left.size()) return false;
  // A byte prefix of valid UTF-8 that ends on a character boundary is a character prefix.
  return left.substr(0, right.size()) == right;
}

bool TextExactEqual(std::string_view left, std::string_view right) { return left == right; }

// Absorbs binary noise such as 0.1 + 0.2 against 0.3. NaN on either side gives false, and so do
// two equal infinities, whose difference is NaN.
bool AmountsEqual(double a, double b) { return std::fabs(a - b) < 1e-6; }

}  // namespace tamrel
