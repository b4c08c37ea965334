#include "fieldedit/pastedfigure.h"

#include <algorithm>
#include <vector>

#include "platform/text/codepage.h"

namespace tamrel {
namespace {

bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
// Blanks that group digits: the space, the no-break, thin, narrow and figure spaces.
bool IsGroupBlank(char32_t c) {
  return c == U' ' || c == U'\u00A0' || c == U'\u202F' || c == U'\u2009' || c == U'\u2007';
}
bool IsOuterBlank(char32_t c) { return IsGroupBlank(c) || c == U'\t' || c == U'\r' || c == U'\n'; }
bool IsApostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }

// The kind of a mark between digits: 0 none (a digit), 1 blank, 2 apostrophe, 3 point, 4 comma,
// -1 anything that has no place in a figure.
int MarkKind(char32_t c) {
  if (IsDigit(c)) return 0;
  if (IsGroupBlank(c)) return 1;
  if (IsApostrophe(c)) return 2;
  if (c == U'.') return 3;
  if (c == U',') return 4;
  return -1;
}

std::u32string Trimmed(const std::u32string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsOuterBlank(s[b])) ++b;
  while (e > b && IsOuterBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

std::optional<PastedFigure> ReadPastedFigure(const std::string& text) {
  const std::u32string s = Trimmed(text::ToU32(text));
  std::size_t i = 0;
  PastedFigure f;
  if (i < s.size() && (s[i] == U'-' || s[i] == U'\u2212' || s[i] == U'+')) {
    f.negative = s[i] != U'+';
    ++i;
    while (i < s.size() && IsGroupBlank(s[i])) ++i;  // "- 1 234,56"
  }
  const std::u32string body = s.substr(i);
  if (body.empty()) return std::nullopt;
  int points = 0, commas = 0;
  std::size_t lastPoint = std::u32string::npos, lastComma = std::u32string::npos;
  for (std::size_t k = 0; k < body.size(); ++k) {
    const int kind = MarkKind(body[k]);
    if (kind < 0) return std::nullopt;
    if (kind == 3) ++points, lastPoint = k;
    if (kind == 4) ++commas, lastComma = k;
  }
  // The decimal mark: of a point and a comma the last; a mark that repeats groups thousands.
  std::size_t decimalAt = std::u32string::npos;
  if (points && commas) decimalAt = std::max(lastPoint, lastComma);
  else if (points == 1) decimalAt = lastPoint;
  else if (commas == 1) decimalAt = lastComma;
  // The decimal mark stands once ("1,234.5.6" is no figure).
  if (decimalAt != std::u32string::npos && (body[decimalAt] == U'.' ? points : commas) > 1) return std::nullopt;

  const std::u32string whole = body.substr(0, decimalAt);
  const std::u32string frac = decimalAt == std::u32string::npos ? std::u32string() : body.substr(decimalAt + 1);
  if (decimalAt != std::u32string::npos && frac.empty()) return std::nullopt;  // "12,": a mark and no places
  if (!std::all_of(frac.begin(), frac.end(), IsDigit)) return std::nullopt;

  // The whole part: digits, or groups of three after a first of one to three, all split by one
  // kind of mark.
  std::vector<std::u32string> groups(1);
  int groupKind = 0;
  for (char32_t c : whole) {
    const int kind = MarkKind(c);
    if (kind == 0) {
      groups.back() += c;
      continue;
    }
    if (groupKind && kind != groupKind) return std::nullopt;
    groupKind = kind;
    groups.emplace_back();
  }
  if (groups.size() > 1) {
    if (groups[0].empty() || groups[0].size() > 3) return std::nullopt;
    for (std::size_t g = 1; g < groups.size(); ++g)
      if (groups[g].size() != 3) return std::nullopt;
  }
  std::u32string digits;
  for (const auto& g : groups) digits += g;
  if (digits.empty() && frac.empty()) return std::nullopt;

  const std::size_t nz = digits.find_first_not_of(U'0');
  digits = nz == std::u32string::npos ? U"0" : digits.substr(nz);
  std::u32string decs = frac;
  while (!decs.empty() && decs.back() == U'0') decs.pop_back();
  f.digits = text::FromU32(digits);
  f.decimals = text::FromU32(decs);
  if (f.digits == "0" && f.decimals.empty()) f.negative = false;  // no negative zero
  return f;
}

std::string PastedTextForMessage(const std::string& text) {
  std::u32string s = Trimmed(text::ToU32(text));
  // A tab is shown as one (a blank would hide why the text is no figure); line ends keep the
  // name on one line.
  for (char32_t& c : s)
    if (c == U'\t') c = U'\u21E5';
    else if (c == U'\r' || c == U'\n') c = U' ';
  constexpr std::size_t kLongest = 40;
  if (s.size() > kLongest) s = s.substr(0, kLongest) + U"…";
  return text::FromU32(s);
}

}  // namespace tamrel
