// Number format codes rendered as a Russian-locale spreadsheet program shows them:
// decimal comma, digit groups separated by a no-break space.
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/workbook/workbook.h"

namespace tamrel::workbook {

namespace {

const char kNbsp[] = "\xC2\xA0";

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Splits a code into its sections at ';' outside quotes, escapes and brackets.
std::vector<std::string> SplitSections(std::string_view code) {
  // Starting with one empty section means callers can use sections[0] even for an empty code.
  std::vector<std::string> out(1);
  bool quoted = false, bracket = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (quoted) {
      // Quotes and backslashes stay in the section text, since Tokenize needs them to tell
      // literals from format characters. A code of 0;"a;b" gives two sections, not three.
      out.back() += c;
      if (c == '"') quoted = false;
      continue;
    }
    if (c == '\\' && i + 1 < code.size()) {
      out.back() += c;
      out.back() += code[++i];
      continue;
    }
    if (c == '"') quoted = true;
    if (c == '[') bracket = true;
    if (c == ']') bracket = false;
    if (c == ';' && !bracket) {
      out.emplace_back();
      continue;
    }
    out.back() += c;
  }
  return out;
}

// A token of a section: a literal text or a format character run.
struct Token {
  // A format token is never empty, so its text[0] may be read freely. A literal can be empty.
  bool literal;
  std::string text;
};

std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> t;
  auto lit = [&](std::string x) {
    if (!t.empty() && t.back().literal) t.back().text += x;
    else t.push_back({true, std::move(x)});
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      std::size_t end = s.find('"', i + 1);
      if (end == std::string_view::npos) end = s.size();
      // Without a closing quote the literal runs to the end of the section.
      lit(std::string(s.substr(i + 1, end - i - 1)));
      i = end;
    } else if (c == '\\' && i + 1 < s.size()) {
      // One escaped character, which may be a multi-byte UTF-8 sequence.
      std::size_t j = i + 2;
      while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
      // In UTF-8 the continuation bytes are 10xxxxxx, so the loop above takes the whole character:
      // an escaped ₽ gives all three of its bytes.
      lit(std::string(s.substr(i + 1, j - i - 1)));
      i = j - 1;
    } else if (c == '_' && i + 1 < s.size()) {
      // The code asks for a gap as wide as the next character; one blank stands in for it, and the
      // character itself is skipped.
      lit(" ");
      ++i;
    } else if (c == '*' && i + 1 < s.size()) {
      ++i;  // fill character: the column width decides; nothing of it is shown here
    } else if (c == '[') {
      std::size_t end = s.find(']', i);
      if (end == std::string_view::npos) end = s.size();
      std::string inner(s.substr(i + 1, end - i - 1));
      // [$₽-419]: a currency symbol with a locale; colours and conditions show nothing.
      if (!inner.empty() && inner[0] == '$') {
        std::size_t dash = inner.find('-');
        // "[$₽-419]" gives "₽". In "[$-419]" the dash is at 1, so the length is 0 and only an
        // empty literal is added.
        lit(inner.substr(1, dash == std::string::npos ? std::string::npos : dash - 1));
      } else if (inner.size() >= 1 && (Lower(inner[0]) == 'h' || Lower(inner[0]) == 'm' ||
                                       Lower(inner[0]) == 's')) {
        t.push_back({false, inner});  // elapsed time
      }
      i = end;
    } else if (std::string("0#?.,%@eEyYmMdDhHsS").find(c) != std::string::npos) {
      // One token per character; RenderDate joins equal letters into runs later, while
      // RenderNumber counts them singly.
      t.push_back({false, std::string(1, c)});
    } else if (s.substr(i, 5) == "AM/PM" || s.substr(i, 5) == "am/pm") {
      t.push_back({false, "AM/PM"});
      i += 4;
    } else {
      lit(std::string(1, c));
    }
  }
  return t;
}

// One unquoted date or time letter is enough. Letters in quotes or after a backslash are literals
// and do not count, so 0 "дн" and 0 "d" both stay number formats.
bool SectionIsDate(const std::vector<Token>& tokens) {
  for (const auto& t : tokens)
    if (!t.literal) {
      char c = Lower(t.text[0]);
      if (c == 'y' || c == 'd' || c == 'h' || c == 's' || c == 'm' || t.text == "AM/PM") return true;
    }
  return false;
}

std::string GeneralText(double v) {
  // Zero has to leave early: it is below 1e-9 and would otherwise be written with an exponent.
  // Negative zero also becomes "0" here.
  if (v == 0) return "0";
  char buf[64];
  double a = std::fabs(v);
  // to_chars, not printf: under the user's locale printf may already write a comma.
  const bool scientific = a >= 1e15 || a < 1e-9;
  auto res = scientific ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 10)
                        : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  std::string s(buf, res.ptr);
  if (scientific)
    for (char& c : s)
      if (c == 'e') c = 'E';
  std::size_t e = s.find('E');
  if (e != std::string::npos) {  // trim zeros of the mantissa: 1,5E+20
    // Scientific output has a fixed ten decimals: 1.5e20 arrives as "1.5000000000E+20" and shrinks
    // to "1.5E+20". For 1e20 the point is left bare and goes as well, giving "1E+20".
    std::string mant = s.substr(0, e), exp = s.substr(e);
    while (!mant.empty() && mant.back() == '0') mant.pop_back();
    if (!mant.empty() && mant.back() == '.') mant.pop_back();
    s = mant + exp;
  }
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

const char* const kMonthsShort[] = {"янв", "фев", "мар", "апр", "май", "июн",
                                    "июл", "авг", "сен", "окт", "ноя", "дек"};
const char* const kMonthsLong[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                   "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
// Index 0 is Sunday, matching the weekday number computed in RenderDate; the long names keep the
// same order.
const char* const kDaysShort[] = {"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"};
const char* const kDaysLong[] = {"воскресенье", "понедельник", "вторник", "среда",
                                 "четверг",     "пятница",     "суббота"};

std::string Two(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

std::string RenderDate(double serial, const std::vector<Token>& tokens) {
  // The test is written as a negated range so that NaN, for which both comparisons are false, is
  // caught too.
  if (!(serial >= 0 && serial < 2958466)) return "########";  // before 1900 or after 9999
  int y, m, d;
  YmdFromSerial(serial, &y, &m, &d);
  double frac = serial - std::floor(serial);
  long secs = std::lround(frac * 86400.0);
  // A time within half a second of midnight rounds up to 86400, which would read as 24:00:00. It
  // is held at 23:59:59, since the date has already been taken from the serial.
  if (secs >= 86400) secs = 86399;
  int hh = static_cast<int>(secs / 3600), mi = static_cast<int>(secs / 60 % 60), ss = static_cast<int>(secs % 60);
  bool ampm = false;
  for (const auto& t : tokens)
    if (t.text == "AM/PM") ampm = true;
  // Group runs of the same letter.
  std::vector<Token> runs;
  // The count of equal letters selects the form, so neighbours are joined regardless of case: the
  // ten tokens of "dd.mm.yyyy" become the five runs dd, ., mm, ., yyyy.
  for (const auto& t : tokens) {
    if (!t.literal && t.text.size() == 1 && !runs.empty() && !runs.back().literal &&
        Lower(runs.back().text[0]) == Lower(t.text[0]) && runs.back().text != "AM/PM")
      runs.back().text += t.text;
    else
      runs.push_back(t);
  }
  std::string out;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto& t = runs[i];
    if (t.literal) {
      out += t.text;
      continue;
    }
    char c = Lower(t.text[0]);
    std::size_t n = t.text.size();
    // Up to two letters give the last two digits, 2005 as "05"; longer runs give the full year.
    if (c == 'y') out += n <= 2 ? Two(y % 100) : std::to_string(y);
    else if (c == 'd') {
      long wd = (static_cast<long>(std::floor(serial)) + 6) % 7;  // serial 1 (1900-01-01) was a Sunday in this system
      if (n == 1) out += std::to_string(d);
      else if (n == 2) out += Two(d);
      else if (n == 3) out += kDaysShort[wd];
      else out += kDaysLong[wd];
    } else if (c == 'm') {
      // Minutes when next to hours or seconds.
      bool minutes = false;
      // Looks back to the nearest format run, passing over literals such as ':'. In "h:mm" that is
      // h, so these are minutes; in "dd.mm" it is the dot, so they are the month.
      for (std::size_t j = i; j-- > 0;)
        if (!runs[j].literal) {
          minutes = Lower(runs[j].text[0]) == 'h';
          break;
        }
      // Looks ahead the same way when nothing before decided it, which makes the first run of
      // "mm:ss" minutes.
      for (std::size_t j = i + 1; j < runs.size() && !minutes; ++j)
        if (!runs[j].literal) {
          minutes = Lower(runs[j].text[0]) == 's';
          break;
        }
      if (minutes) out += n == 1 ? std::to_string(mi) : Two(mi);
      else if (n == 1) out += std::to_string(m);
      else if (n == 2) out += Two(m);
      else if (n == 3) out += kMonthsShort[m - 1];
      else out += kMonthsLong[m - 1];
    } else if (c == 'h') {
      // The twelve-hour clock has no hour 0: 0 and 12 both show as 12, and 13 shows as 1. Five
      // past midnight under "h:mm AM/PM" is "12:05 AM".
      int h = ampm ? (hh % 12 == 0 ? 12 : hh % 12) : hh;
      out += n == 1 ? std::to_string(h) : Two(h);
    } else if (c == 's') {
      out += n == 1 ? std::to_string(ss) : Two(ss);
    } else if (t.text == "AM/PM") {
      out += hh < 12 ? "AM" : "PM";
    } else if (c == '0') {
      out += '0';
    } else {
      // The dots of "dd.mm.yyyy" end up here: Tokenize makes '.' a format character, and in a date
      // it is printed as it stands.
      out += t.text;
    }
  }
  return out;
}

std::string GroupDigits(const std::string& digits) {
  std::string out;
  int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    // A separator goes in wherever the digits still to come are a multiple of three: in "1234567"
    // before index 1 (six left) and index 4 (three left).
    if (i > 0 && (n - i) % 3 == 0) out += kNbsp;
    out += digits[i];
  }
  return out;
}

// The number to `decimals` places as the spreadsheet program rounds it: its 15 significant
// digits, then half away from zero (0.125 -> 0.13, 1.005 -> 1.01).
void RoundDecimal(double a, int decimals, std::string* intDigits, std::string* fracDigits) {
  char buf[64];
  // One digit before the point and 14 after it make the 15 significant digits. The loop below
  // keeps only digits, so it does not matter which decimal mark the locale puts there.
  std::snprintf(buf, sizeof buf, "%.14e", a);
  std::string digits;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  int exp = std::atoi(p + 1);
  // digits d0.d1d2… × 10^exp: the point sits after exp + 1 digits.
  int point = exp + 1;
  // Small numbers get leading zeros so that the point falls at the start: 0.004 has digits 4000…
  // and point -2, and becomes 004000… with point 0.
  if (point < 0) {
    digits.insert(0, static_cast<std::size_t>(-point), '0');
    point = 0;
  }
  // The rounding digit at point + decimals has to exist; large numbers or many decimals can ask
  // for more than the 15 digits.
  if (static_cast<int>(digits.size()) < point + decimals + 1) digits.resize(point + decimals + 1, '0');
  bool up = digits[point + decimals] >= '5';
  digits.resize(point + decimals);
  // Carries to the left through nines. For 9.995 at two places, "999" becomes "000" with the carry
  // still pending.
  for (int i = static_cast<int>(digits.size()) - 1; up && i >= 0; --i) {
    if (digits[i] == '9') {
      digits[i] = '0';
    } else {
      ++digits[i];
      up = false;
    }
  }
  // The carry left the number, so it gains a digit: "000" becomes "1000" with the point at 2, that
  // is 10 and 00.
  if (up) {
    digits.insert(digits.begin(), '1');
    ++point;
  }
  *intDigits = digits.substr(0, point);
  *fracDigits = digits.substr(point);
  // The integer digits come back without leading zeros and never empty; a number below one gives
  // "0".
  std::size_t nz = intDigits->find_first_not_of('0');
  *intDigits = nz == std::string::npos ? "0" : intDigits->substr(nz);
}

// Takes v without its sign and gets the minus through negativeSign, so that the sign can go in
// front of leading literals, or be dropped when the rounded number is zero.
std::string RenderNumber(double v, const std::vector<Token>& tokens, bool negativeSign) {
  // Where the digit placeholders are, and what is around them.
  int firstPh = -1, lastPh = -1, dot = -1;
  bool percent = false, grouping = false, sci = false;
  int scale = 0;
  for (int i = 0; i < static_cast<int>(tokens.size()); ++i) {
    const auto& t = tokens[i];
    if (t.literal) continue;
    char c = t.text[0];
    if (c == '0' || c == '#' || c == '?') {
      if (firstPh < 0) firstPh = i;
      lastPh = i;
    } else if (c == '.' && dot < 0) {
      dot = i;
    } else if (c == '%') {
      percent = true;
    } else if (c == 'e' || c == 'E') {
      sci = true;
    }
  }
  // Two cases skip the placeholders: a code without any shows just its literals and percent signs,
  // and a code with an exponent shows the number as General does.
  if (sci || firstPh < 0) {
    if (firstPh < 0) {  // only literals: the literal text
      std::string out = negativeSign ? "-" : "";
      for (const auto& t : tokens)
        if (t.literal) out += t.text;
        else if (t.text == "%") out += '%';
      return out;
    }
    std::string out = negativeSign ? "-" : "";
    return out.append(GeneralText(v));
  }
  // A comma between integer placeholders groups digits; one after them scales by 1000.
  int lastIntPh = -1;
  // Finds the last placeholder before the decimal point, against which each comma is judged below.
  for (int i = firstPh; i <= lastPh && (dot < 0 || i < dot); ++i)
    if (!tokens[i].literal && std::string("0#?").find(tokens[i].text[0]) != std::string::npos) lastIntPh = i;
  for (int i = firstPh; i < static_cast<int>(tokens.size()); ++i) {
    if (tokens[i].literal || tokens[i].text != ",") continue;
    // In "#,##0" the comma at index 1 comes before the last placeholder at 4, so it groups. In
    // "0," it follows the placeholder, so 1234567 is divided by 1000 and shows as "1235".
    if (i < lastIntPh) grouping = true;
    else if (dot < 0 || i < dot) ++scale;
  }
  // Scaling comes before rounding, so that decimals count on the shown number: 0.125 under "0%"
  // becomes 12.5 and then "13%".
  if (percent) v *= 100;
  for (int k = 0; k < scale; ++k) v /= 1000;

  // Integer and fraction placeholders.
  std::vector<std::string> intPart;   // placeholder chars or literal texts, left to right
  std::vector<bool> intIsPh;
  std::string frac;
  for (int i = firstPh; i <= lastPh; ++i) {
    const auto& t = tokens[i];
    bool ph = !t.literal && (t.text == "0" || t.text == "#" || t.text == "?");
    if (dot >= 0 && i > dot) {
      if (ph) frac += t.text;
      continue;
    }
    if (i == dot) continue;
    // A comma is neither a placeholder nor a literal, so it drops out here; its effect is already
    // in grouping or scale.
    if (ph) {
      intPart.push_back(t.text);
      intIsPh.push_back(true);
    } else if (t.literal) {
      intPart.push_back(t.text);
      intIsPh.push_back(false);
    }
  }
  int decimals = static_cast<int>(frac.size());
  std::string intDigits, fracDigits;
  RoundDecimal(std::fabs(v), decimals, &intDigits, &fracDigits);
  // A lone zero counts as no digits, so '#' shows nothing for it while '0' still prints one.
  if (intDigits == "0") intDigits.clear();
  // Judged on the rounded digits: -0.001 under "0.00" is all zeros and loses its minus.
  bool allZero = intDigits.empty() && fracDigits.find_first_not_of('0') == std::string::npos;

  // Integer part: digits fill the placeholders from the right; the leftmost takes the rest.
  std::string intText;
  if (grouping) {
    int zeros = 0;
    for (std::size_t i = 0; i < intPart.size(); ++i)
      if (intIsPh[i] && intPart[i] == "0") ++zeros;
    // With grouping, only the number of '0' placeholders matters, as the least number of digits: 5
    // under "0,000" is padded to "0005" and grouped as 0 005.
    std::string d = intDigits;
    while (static_cast<int>(d.size()) < zeros) d.insert(d.begin(), '0');
    intText = GroupDigits(d);
  } else {
    int phLeft = 0;
    for (bool b : intIsPh) phLeft += b;
    std::string rest = intDigits;
    std::vector<std::string> pieces;
    // Walks from the right, with literals keeping their places: 12345 under "000-00" gives 5, 4,
    // the dash, 3, 2, 1, hence "123-45".
    for (std::size_t i = intPart.size(); i-- > 0;) {
      if (!intIsPh[i]) {
        pieces.push_back(intPart[i]);
        continue;
      }
      --phLeft;
      // The leftmost placeholder takes all remaining digits, so a number longer than its format is
      // not cut: 1234567 under "00-00" is "12345-67".
      if (phLeft == 0 && !rest.empty()) {
        pieces.push_back(rest);
        rest.clear();
      } else if (!rest.empty()) {
        pieces.push_back(std::string(1, rest.back()));
        rest.pop_back();
      } else if (intPart[i] == "0") {
        // Digits have run out, so '0' pads: 503730 under the seven zeros of "0000000" becomes
        // "0503730".
        pieces.push_back("0");
      } else if (intPart[i] == "?") {
        pieces.push_back(" ");
      }
    }
    // The pieces were collected from right to left, hence the reverse order.
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) intText += *it;
  }
  // Fraction part: trailing '#' drop zeros, trailing '?' become blanks.
  std::string fracText = fracDigits;
  for (int i = decimals - 1; i >= 0; --i) {
    // Stops at the first digit that must stay, either a nonzero one or one held by '0'. Under
    // "0.0##" the number 1.5 has "500", loses two zeros and shows as "1,5".
    if (fracText[i] != '0' || frac[i] == '0') break;
    if (frac[i] == '#') fracText.erase(i, 1);
    else fracText[i] = ' ';
  }

  std::string out;
  if (negativeSign && !allZero) out += '-';
  for (int i = 0; i < firstPh; ++i) {
    const auto& t = tokens[i];
    if (t.literal) out += t.text;
    else if (t.text == "%") out += '%';
  }
  out += intText;
  // The comma is written even when every decimal was dropped: 2 under "0.##" shows as "2,".
  if (dot >= 0) out += ',' + fracText;
  for (int i = lastPh + 1; i < static_cast<int>(tokens.size()); ++i) {
    const auto& t = tokens[i];
    if (t.literal) out += t.text;
    else if (t.text == "%") out += '%';
  }
  return out;
}

}  // namespace

// Maps a built-in format id to its code. Ids without a case of their own, such as 41, give
// General, so there is always a code to render with.
std::string BuiltinFormatCode(int id) {
  switch (id) {
    case 0: return "General";
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 12: return "# ?/?";
    case 13: return "# ?\?/?\?";
    case 14: return "dd.mm.yyyy";  // the Russian locale's short date
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "dd.mm.yyyy h:mm";
    case 37: return "#,##0 ;(#,##0)";
    case 38: return "#,##0 ;[Red](#,##0)";
    case 39: return "#,##0.00;(#,##0.00)";
    case 40: return "#,##0.00;[Red](#,##0.00)";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mm:ss.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default: return "General";
  }
}

bool IsDateFormat(std::string_view code) {
  auto sections = SplitSections(code);
  // The first section alone decides; the later ones are not looked at.
  return SectionIsDate(Tokenize(sections[0]));
}

// Picks the section by the sign of v and hands it to the renderer for its kind: General, date,
// text or number. Sections are ordered positive, negative, zero, and zero uses the first one when
// there are fewer than three.
std::string FormatValue(double v, std::string_view code) {
  auto sections = SplitSections(code);
  std::string section = sections[0];
  bool sign = false;
  if (v < 0) {
    if (sections.size() >= 2 && !sections[1].empty()) {
      section = sections[1];
      // A section for negatives carries its own marking, so the minus is removed: -1234 under
      // "#,##0 ;(#,##0)" shows as (1 234).
      v = -v;
    } else {
      sign = true;
    }
  } else if (v == 0 && sections.size() >= 3) {
    section = sections[2];
  }
  std::string lowered;
  for (char c : section) lowered += Lower(c);
  auto tokens = Tokenize(section);
  // General is tested before the tokens are used, because its letters 'e' are taken for exponent
  // marks; rendered as a number format the word would come out as "Gnral".
  if (lowered.find("general") != std::string::npos || lowered.find("основной") != std::string::npos ||
      section.empty()) {
    std::string out = sign ? "-" : "";
    return out.append(GeneralText(std::fabs(v)));
  }
  if (SectionIsDate(tokens)) return RenderDate(sign ? -v : v, tokens);
  if (section == "@") return GeneralText(sign ? -v : v);
  return RenderNumber(std::fabs(v), tokens, sign);
}

}  // namespace tamrel::workbook
