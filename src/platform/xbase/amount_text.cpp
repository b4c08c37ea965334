#include "platform/xbase/amount_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "platform/text/codepage.h"

namespace tamrel {
namespace {

// The one table of the characters an amount text may hold, by what each does in it.
enum class Mark { Digit, Blank, Apostrophe, Point, Comma, Other };

Mark MarkOf(char32_t c) {
  if (c >= U'0' && c <= U'9') return Mark::Digit;
  switch (c) {
    case U' ': case U'\u00A0': case U'\u2000': case U'\u2001': case U'\u2002': case U'\u2003':
    case U'\u2004': case U'\u2005': case U'\u2006': case U'\u2007': case U'\u2008': case U'\u2009':
    case U'\u200A': case U'\u202F': case U'\u205F': case U'\u3000':
      return Mark::Blank;
    case U'\'': case U'\u2019': case U'\u2018': case U'\u02BC': case U'`': return Mark::Apostrophe;
    case U'.': return Mark::Point;
    case U',': return Mark::Comma;
    default: return Mark::Other;
  }
}
bool IsOuterBlank(char32_t c) { return MarkOf(c) == Mark::Blank || c == U'\t' || c == U'\r' || c == U'\n'; }
bool IsSign(char32_t c) { return c == U'-' || c == U'+' || c == U'\u2212'; }
// What stands in a cell that takes no amount: a dash, «Х» (Cyrillic or Latin, either case).
bool IsNone(const std::u32string& s) {
  static const std::u32string kNone[] = {U"-", U"\u2013", U"\u2014", U"\u2212", U"\u0425", U"\u0445", U"X", U"x"};
  return std::find(std::begin(kNone), std::end(kNone), s) != std::end(kNone);
}

std::u32string Trimmed(std::u32string s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsOuterBlank(s[b])) ++b;
  while (e > b && IsOuterBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

AmountReading Refused(AmountVerdict v) {
  AmountReading r;
  r.verdict = v;
  return r;
}

// Grouped by no-break spaces, so that a message box never breaks the figure across lines.
std::string Grouped(const std::string& digits) {
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += "\u00A0";
    out += digits[i];
  }
  return out;
}

std::string PlacesText(int n) {
  const int tens = n % 100, ones = n % 10;
  const char* word = (tens >= 11 && tens <= 14) ? " знаков" : ones == 1 ? " знака" : " знаков";
  return std::to_string(n) + word;
}

}  // namespace

AmountReading ReadAmountText(std::string_view text, AmountPlaces places) {
  const std::u32string s = Trimmed(text::ToU32(std::string(text)));
  if (s.empty() || IsNone(s)) return Refused(AmountVerdict::Empty);
  AmountReading r;
  std::size_t i = 0;
  if (IsSign(s[0])) {
    r.negative = s[0] != U'+';
    ++i;
    while (i < s.size() && MarkOf(s[i]) == Mark::Blank) ++i;  // "- 1 234,56"
  }
  const std::u32string body = s.substr(i);
  if (body.empty()) return Refused(AmountVerdict::NotAFigure);
  int points = 0, commas = 0;
  std::size_t lastPoint = std::u32string::npos, lastComma = std::u32string::npos;
  for (std::size_t k = 0; k < body.size(); ++k) {
    const Mark m = MarkOf(body[k]);
    if (m == Mark::Other) return Refused(AmountVerdict::NotAFigure);
    if (m == Mark::Point) ++points, lastPoint = k;
    if (m == Mark::Comma) ++commas, lastComma = k;
  }
  std::size_t decimalAt = std::u32string::npos;
  if (points && commas) decimalAt = std::max(lastPoint, lastComma);
  else if (points == 1) decimalAt = lastPoint;
  else if (commas == 1) decimalAt = lastComma;
  // The decimal mark stands once ("1,234.5.6" is no figure).
  if (decimalAt != std::u32string::npos && (body[decimalAt] == U'.' ? points : commas) > 1)
    return Refused(AmountVerdict::NotAFigure);

  const std::u32string whole = body.substr(0, decimalAt);
  const std::u32string frac = decimalAt == std::u32string::npos ? std::u32string() : body.substr(decimalAt + 1);
  if (decimalAt != std::u32string::npos && frac.empty()) return Refused(AmountVerdict::NotAFigure);  // "12,"
  if (!std::all_of(frac.begin(), frac.end(), [](char32_t c) { return MarkOf(c) == Mark::Digit; }))
    return Refused(AmountVerdict::NotAFigure);

  // The whole part: digits, or groups of three after a first of one to three, split by one kind
  // of mark.
  std::vector<std::u32string> groups(1);
  Mark groupMark = Mark::Digit;
  for (char32_t c : whole) {
    const Mark m = MarkOf(c);
    if (m == Mark::Digit) {
      groups.back() += c;
      continue;
    }
    if (groupMark != Mark::Digit && m != groupMark) return Refused(AmountVerdict::NotAFigure);
    groupMark = m;
    groups.emplace_back();
  }
  if (groups.size() > 1) {
    if (groups[0].empty() || groups[0].size() > 3) return Refused(AmountVerdict::NotAFigure);
    for (std::size_t g = 1; g < groups.size(); ++g)
      if (groups[g].size() != 3) return Refused(AmountVerdict::NotAFigure);
  }
  // One mark after one to three digits and before exactly three: a group of thousands as well
  // as a decimal mark.
  if (points + commas == 1 && groups.size() == 1 && !groups[0].empty() && groups[0].size() <= 3 && frac.size() == 3)
    return Refused(AmountVerdict::Ambiguous);

  std::u32string digits;
  for (const auto& g : groups) digits += g;
  if (digits.empty() && frac.empty()) return Refused(AmountVerdict::NotAFigure);
  const std::size_t nz = digits.find_first_not_of(U'0');
  digits = nz == std::u32string::npos ? U"0" : digits.substr(nz);
  std::u32string decs = frac;
  while (!decs.empty() && decs.back() == U'0') decs.pop_back();
  r.digits = text::FromU32(digits);
  r.decimals = text::FromU32(decs);
  if (r.digits == "0" && r.decimals.empty()) r.negative = false;  // no negative zero
  if (static_cast<int>(r.decimals.size()) > places.decimals) {
    r.verdict = AmountVerdict::TooManyDecimals;
    return r;
  }
  const std::string number = r.digits + (r.decimals.empty() ? "" : "." + r.decimals);
  double v = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(v)) {
    r.verdict = AmountVerdict::TooWide;
    r.value = 0;
    return r;
  }
  r.value = r.negative ? -v : v;
  const int room = places.integer - (r.negative ? 1 : 0);
  const int need = r.digits == "0" ? 0 : static_cast<int>(r.digits.size());
  r.verdict = need > room ? AmountVerdict::TooWide : AmountVerdict::Figure;
  return r;
}

std::string WidestAmount(AmountPlaces places, bool negative) {
  const int n = std::max(places.integer - (negative ? 1 : 0), 0);
  std::string digits = n > 0 ? Grouped(std::string(static_cast<std::size_t>(n), '9')) : "0";
  if (places.decimals > 0) digits += "," + std::string(static_cast<std::size_t>(places.decimals), '9');
  return (negative ? "-" : "") + digits;
}

std::string AmountTextForMessage(std::string_view text) {
  std::u32string s = Trimmed(text::ToU32(std::string(text)));
  // A tab is shown as one (a blank would hide why the text is no figure); line ends keep the
  // name on one line.
  for (char32_t& c : s)
    if (c == U'\t') c = U'\u21E5';
    else if (c == U'\r' || c == U'\n') c = U' ';
  constexpr std::size_t kLongest = 40;
  if (s.size() > kLongest) s = s.substr(0, kLongest) + U"…";
  return text::FromU32(s);
}

std::string AmountRefusal(const AmountReading& r, std::string_view text, AmountPlaces places) {
  const std::string shown = "«" + AmountTextForMessage(text) + "»";
  switch (r.verdict) {
    case AmountVerdict::Figure:
    case AmountVerdict::Empty: return {};
    case AmountVerdict::NotAFigure: return shown + " — не число";
    case AmountVerdict::Ambiguous: {
      // "1,234": the digits as a thousand and as a fraction.
      const std::u32string s = Trimmed(text::ToU32(std::string(text)));
      std::u32string a, b;
      bool seen = false;
      for (char32_t c : s) {
        const Mark m = MarkOf(c);
        if (m == Mark::Point || m == Mark::Comma) {
          seen = true;
          a += U' ';
          b += U',';
        } else if (m != Mark::Blank || !seen) {
          a += c;
          b += c;
        }
      }
      return shown + " читается двояко: " + text::FromU32(a) + " или " + text::FromU32(b) +
             " (тысячи отделяются пробелом, копейки — запятой)";
    }
    case AmountVerdict::TooManyDecimals:
      return places.decimals > 0 ? shown + ": после запятой не более " + PlacesText(places.decimals)
                                 : shown + ": в графе только целые числа";
    case AmountVerdict::TooWide:
      return shown + " не помещается: " + (r.negative ? "не менее " : "не более ") + WidestAmount(places, r.negative);
  }
  return {};
}

}  // namespace tamrel
