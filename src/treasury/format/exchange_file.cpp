/*
 * Turns treasury figures, rows and header values into the lines of the exchange file, and turns
 * the file back into an ExchangeFile. Writing goes through Encode, which sends each line through
 * AppendLine for the line-end and code page checks; the first refused line stops it. Reading
 * splits and decodes the bytes in DecodeExchangeLines, then ParseExchangeFile walks those lines
 * strictly in order. Row texts stay whole at that level; the field functions take them apart,
 * either leniently or with a named bad field. The layout is spelled out separately in
 * ExchangeLines, Encode and ParseExchangeFile, so a change to it must be made in all three.
 */
#include "treasury/format/exchange_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/text/codepage.h"
#include "platform/xbase/amount_text.h"
#include "platform/xbase/functions.h"

namespace tamrel::treasury {

namespace {

// Lets the encoder and decoder skip the code page conversion: bytes below 0x80 mean the same in
// UTF-8 and in 1251.
bool IsAscii(std::string_view s) {
  for (unsigned char ch : s)
    if (ch >= 0x80) return false;
  return true;
}

std::string TwoDigits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

}  // namespace

// Only an exact zero gives "0". A value that merely rounds to zero gives "0.00", so 0.004 and 0
// stay distinguishable in the text.
std::string AmountText(double x) {
  if (x == 0) return "0";
  const double r = Round(x, 2);
  // An infinity or NaN would otherwise be printed as a word in an amount field.
  if (!std::isfinite(r)) return "0.00";
  // The largest double has 309 digits before the point, so sign, point, decimals and terminator
  // still fit and nothing is cut.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.2f", r);
  std::string s = buf;
  // Formatting a negative zero keeps its sign, and the file must not carry "-0.00".
  if (s == "-0.00") s = "0.00";
  return s;
}

// The product may fall just beside the whole number: 0.29 * 100 is 28.999999999999996, which
// llround takes to 29 where a plain cast would give 28.
long long Kopecks(double x) { return std::llround(Round(x, 2) * 100.0); }

std::string AmountTextKopecks(long long kopecks) {
  if (kopecks == 0) return "0";
  const bool negative = kopecks < 0;
  // The magnitude is taken in unsigned arithmetic because the lowest long long has no positive
  // counterpart. For -5 this gives 5, which the next lines turn into "0", "." and "05", hence
  // "-0.05".
  const unsigned long long a = negative ? 0ULL - static_cast<unsigned long long>(kopecks)
                                        : static_cast<unsigned long long>(kopecks);
  std::string s = std::to_string(a / 100) + "." + TwoDigits(static_cast<int>(a % 100));
  return negative ? "-" + s : s;
}

int TagTable(std::string_view record) {
  if (record.size() < 4) return 0;
  for (int i = 0; i < 4; ++i)
    if (record.substr(0, 4) == kTags[i]) return i + 1;
  return 0;
}

// A bar ends a field rather than standing between two, so the loop stops once nothing follows the
// last bar: "a|" gives one field, "||" gives two empty ones, and an empty text gives none.
std::vector<std::string> SplitFields(std::string_view rowText) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < rowText.size()) {
    const std::size_t bar = rowText.find('|', start);
    if (bar == std::string_view::npos) {
      out.emplace_back(rowText.substr(start));
      break;
    }
    out.emplace_back(rowText.substr(start, bar - start));
    start = bar + 1;
  }
  return out;
}

// Reports only the first problem found, with separators and line ends checked before the code
// page, since both are plain ASCII and would pass the encoding.
std::optional<std::string> FieldTextProblem(std::string_view s) {
  if (s.find('|') != std::string_view::npos) return std::string("знак \"|\" разделяет поля файла");
  if (s.find('\r') != std::string_view::npos || s.find('\n') != std::string_view::npos)
    return std::string("конец строки разбил бы строку файла");
  if (IsAscii(s)) return std::nullopt;
  std::string out;
  text::EncodeFailure f;
  if (text::Encode(s, text::CodePage::CP1251, out, &f)) return std::nullopt;
  // A U+FFFD from the encoder is reported as broken bytes, because quoting the replacement
  // character would tell the user nothing.
  if (f.ch == U'\uFFFD') return std::string("неверная последовательность байтов");
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(f.ch));
  return "символа \xC2\xAB" + text::FromChar(f.ch) + "\xC2\xBB (" + code + ") нет в кодировке 1251";
}

// Never fails: whatever can't be read stays at the 0 the vector was filled with, and the result
// has exactly `count` entries (none when `count` is negative). ReadAmountFieldsChecked uses it for
// its code fields.
std::vector<double> ReadAmountFields(std::string_view rest, int count) {
  std::vector<double> out(static_cast<std::size_t>(count > 0 ? count : 0), 0.0);
  for (int k = 0; k < count; ++k) {
    const std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) break;  // a last field without its "|" is not read
    if (bar == 0) {  // an empty field is 0; the next amounts are read on
      rest.remove_prefix(1);
      continue;
    }
    std::string_view field = rest.substr(0, bar);
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    std::size_t j = i;
    if (j < field.size() && (field[j] == '-' || field[j] == '+')) ++j;
    bool point = false;
    // Takes digits and at most one point, so "1.2.3" is read as 1.2, "1e5" as 1 and "12 345" as
    // 12.
    while (j < field.size() && ((field[j] >= '0' && field[j] <= '9') || (field[j] == '.' && !point))) {
      point = point || field[j] == '.';
      ++j;
    }
    double v = 0;
    std::string number(field.substr(i, j - i));
    // std::from_chars takes a leading minus but not a plus, so "+5" would otherwise be read as 0.
    if (!number.empty() && number[0] == '+') number.erase(0, 1);
    if (!number.empty() && number != "-" && number != "." && number != "-.") {
      auto res = std::from_chars(number.data(), number.data() + number.size(), v);
      // A number outside the range of double counts as unreadable and gives 0.
      if (res.ec != std::errc()) v = 0;
    }
    out[static_cast<std::size_t>(k)] = Round(v, 2);
    rest.remove_prefix(bar + 1);
  }
  return out;
}

namespace {
// Far past any form column (the form itself refuses what its column can't hold), short of a
// figure that would read as another.
constexpr std::size_t kAmountDigits = 20;

// A field as a message shows it: its first 40 bytes, never cut inside a character.
std::string Shown(std::string_view f) {
  if (f.size() <= 40) return std::string(f);
  // The length is over 40 here, so byte 40 exists and can be tested. If it continues a character
  // begun at byte 39, n drops to 39 and the whole character is left out, which keeps the message
  // valid UTF-8.
  std::size_t n = 40;
  while (n > 0 && (static_cast<unsigned char>(f[n]) & 0xC0) == 0x80) --n;
  return std::string(f.substr(0, n)) + "…";
}
}  // namespace

namespace {
// The program's one reading of an amount text; the form's column judges the width later.
AmountReading ReadField(std::string_view f) { return ReadAmountText(f, {static_cast<int>(kAmountDigits), 2}); }
}  // namespace

// Works on the verdict of ReadField and returns only the reason, without the field's text;
// ReadAmountFieldsChecked hands that text back separately. An empty field is no problem.
std::optional<std::string> AmountFieldProblem(std::string_view f) {
  const AmountReading r = ReadField(f);
  switch (r.verdict) {
    case AmountVerdict::Figure:
    case AmountVerdict::Empty: break;
    case AmountVerdict::Ambiguous: {
      const std::string why = AmountRefusal(r, f);  // "«1,234» читается двояко: …"
      // Drops the quoted field and the closing quote with its blank from the front of the refusal,
      // leaving the words that follow.
      return why.substr(why.find("» ") + std::string_view("» ").size());
    }
    case AmountVerdict::TooManyDecimals: return std::string("в сумме больше двух знаков после запятой");
    case AmountVerdict::TooWide: return "в сумме больше " + std::to_string(kAmountDigits) + " цифр";
    case AmountVerdict::NotAFigure:
      return std::string("не сумма (сумма пишется цифрами, копейки — не более чем двумя знаками после точки или запятой)");
  }
  // A figure must also keep to the limit with both parts counted together: 18 digits with 2
  // decimals pass, 19 with 2 are refused.
  if (r.verdict == AmountVerdict::Figure && r.digits.size() + r.decimals.size() > kAmountDigits)
    return "в сумме больше " + std::to_string(kAmountDigits) + " цифр";
  return std::nullopt;
}

// Works in three passes: check and store the texts of the `count` fields, collect what stands
// after them, then compute the values. A bad field leaves every value at 0, though the texts
// before it are already filled in, so callers must look at badField before using values.
CheckedAmounts ReadAmountFieldsChecked(std::string_view rest, int count, const std::vector<int>& codes) {
  const std::string_view whole = rest;
  CheckedAmounts out;
  out.values.assign(static_cast<std::size_t>(count > 0 ? count : 0), 0.0);
  out.texts.assign(out.values.size(), std::string());
  out.held.assign(out.values.size(), false);
  auto trimmed = [](std::string_view f) {
    while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
    while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
    return f;
  };
  for (int k = 0; k < count; ++k) {
    const std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) {
      // Fewer fields than the layout reads is a short line; a figure without its "|" a cut one.
      std::string_view tail = rest;
      while (!tail.empty() && tail.back() == ' ') tail.remove_suffix(1);
      // A line that simply ends early is not an error here: the remaining fields keep empty text,
      // held false and value 0. Only a non-blank piece without its bar sets badField.
      if (!tail.empty()) {
        out.badField = k + 1, out.field = Shown(tail);
        out.problem = "поле не закрыто знаком \"|\": строка оборвана";
      }
      // Emptying the rest keeps the cut piece from being listed again among the extra fields
      // below.
      rest = std::string_view();
      break;
    }
    const std::string_view field = rest.substr(0, bar);
    const bool code = std::find(codes.begin(), codes.end(), k + 1) != codes.end();
    // Code fields skip the amount check, so a text that is no figure is accepted there.
    if (auto problem = code ? std::nullopt : AmountFieldProblem(field)) {
      out.badField = k + 1, out.field = Shown(field);
      out.problem = *problem;
      return out;
    }
    out.texts[static_cast<std::size_t>(k)] = std::string(trimmed(field));
    // Tells an empty field from a written "0", which both end up with the value 0.
    out.held[static_cast<std::size_t>(k)] = !trimmed(field).empty();
    rest.remove_prefix(bar + 1);
  }
  // What stands after the fields read: more fields than the layout has columns for.
  while (!rest.empty()) {
    const std::size_t bar = rest.find('|');
    // With no bar left, the position is npos and substr takes everything to the end, so an
    // unclosed last piece is collected too.
    const std::string_view field = trimmed(rest.substr(0, bar));
    if (!field.empty()) out.extra.push_back(Shown(field));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  // Amounts as the one reader reads them; codes by the lenient rule.
  if (out.badField == 0) {
    // Reads from the saved start of the row, since the loops above have consumed `rest`; this
    // keeps lenient[k] aligned with field k. With `codes` {2}, "1.50|03a|" gives 1.5 from the
    // amount reader and 3 from the lenient one.
    const std::vector<double> lenient = ReadAmountFields(whole, count);
    for (int k = 0; k < count; ++k) {
      const auto at = static_cast<std::size_t>(k);
      const bool code = std::find(codes.begin(), codes.end(), k + 1) != codes.end();
      out.values[at] = code ? lenient[at] : Round(ReadField(out.texts[at]).value, 2);
    }
  }
  return out;
}

// The date is the first day after the period: 2026 with period 3 gives 01.10.2026 and "4". Any
// period other than 1 to 3 counts as the whole year and gives 01.01.2027 and "5".
HeaderDates HeaderDatesOf(int year, int period) {
  const std::string y = std::to_string(year);
  switch (period) {
    case 1: return {"01.04." + y, "4"};
    case 2: return {"01.07." + y, "4"};
    case 3: return {"01.10." + y, "4"};
    default: return {"01.01." + std::to_string(year + 1), "5"};
  }
}

std::string ProducerText(int year, int month, int day) {
  return "Trelvik " + std::to_string(year) + "." + TwoDigits(month) + "." + TwoDigits(day);
}

// Texts are passed on as they are, in UTF-8 and without the checks AppendLine makes, so this
// succeeds even for a file that Encode refuses.
std::vector<std::string> ExchangeLines(const ExchangeFile& f) {
  std::vector<std::string> lines;
  std::size_t rows = 0;
  for (const auto& t : f.tables) rows += t.rows.size();
  // An upper bound that avoids reallocation: each table adds four lines besides its rows, and the
  // fixed lines come to 13.
  lines.reserve(rows + 5 * f.tables.size() + f.signatures.size() + 16);
  lines.push_back("#%");
  lines.push_back("КОДФ=" + f.formCode);
  lines.push_back("ПРД=" + f.periodKind);
  lines.push_back("РДТ=" + f.reportDate);
  lines.push_back("ВИД=" + f.kind);
  lines.push_back("ИСТ=" + f.source);
  lines.push_back("#");
  for (const auto& t : f.tables) {
    lines.push_back("#@");
    lines.push_back("ТБ=" + TwoDigits(t.number));
    lines.push_back("#$");
    for (const auto& r : t.rows) lines.push_back(r);
    lines.push_back("#");
  }
  lines.push_back("#&");
  for (const auto& s : f.signatures) lines.push_back(s);
  lines.push_back("#");
  lines.push_back("#~");
  lines.push_back("ППО=" + f.producer);
  lines.push_back("#");
  lines.push_back("##");
  return lines;
}

namespace {

// Appends one line and its CR LF; false (and *error) when it can't stand in the file.
bool AppendLine(std::string& bytes, std::string_view line, std::size_t number, std::string* error) {
  // A line end inside the text would make two lines of one and shift everything after it for the
  // reader.
  if (line.find('\r') != std::string_view::npos || line.find('\n') != std::string_view::npos) {
    if (error) *error = "Строка " + std::to_string(number) + " файла выгрузки содержит конец строки.";
    return false;
  }
  if (IsAscii(line)) {
    bytes.append(line);
  } else {
    // Encodes into a separate string, so a refused line adds nothing to `bytes`; the lines before
    // it remain there.
    std::string encoded;
    text::EncodeFailure f;
    if (!text::Encode(line, text::CodePage::CP1251, encoded, &f)) {
      if (error) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(f.ch));
        *error = "Строка " + std::to_string(number) + " файла выгрузки: символа " +
                 (f.ch == U'\uFFFD' ? std::string("(неверная последовательность байтов)")
                                     : "\xC2\xAB" + text::FromChar(f.ch) + "\xC2\xBB") +
                 " (" + code + ") нет в кодировке 1251";
      }
      return false;
    }
    bytes += encoded;
  }
  bytes += "\r\n";
  return true;
}

// The file's bytes; the rows of table t are file.tables[t].rows, or, with records, the row
// records of its tag (read in place, never copied).
bool Encode(const ExchangeFile& file, const std::vector<std::string>* records, std::string& bytes,
            std::string* error) {
  // Only a reservation. A 1251 character takes one byte and never fewer in UTF-8, so the row sizes
  // plus two for CR LF are enough for the rows.
  std::size_t size = 256;
  if (records) {
    for (const auto& r : *records) size += r.size() + 2;
  } else {
    for (const auto& t : file.tables)
      for (const auto& r : t.rows) size += r.size() + 2;
  }
  bytes.clear();
  bytes.reserve(size);
  std::size_t n = 0;
  // Counts every line before writing it, so an error names the 1-based line of the finished file.
  // The && and || chains below stop at the first failure, which keeps that number and message.
  auto line = [&](std::string_view l) { return AppendLine(bytes, l, ++n, error); };
  if (!line("#%") || !line("КОДФ=" + file.formCode) || !line("ПРД=" + file.periodKind) ||
      !line("РДТ=" + file.reportDate) || !line("ВИД=" + file.kind) || !line("ИСТ=" + file.source) || !line("#"))
    return false;
  for (const auto& t : file.tables) {
    if (!line("#@") || !line("ТБ=" + TwoDigits(t.number)) || !line("#$")) return false;
    if (records) {
      // A table number outside 1 to 4 has no tag; its block is still written, but without rows.
      const std::string_view tag = t.number >= 1 && t.number <= 4 ? kTags[t.number - 1] : std::string_view();
      // The whole list is scanned once per table, so records may come mixed: 02TBa|, 01TBb|,
      // 02TBc| give b| under table 1 and a|, c| under table 2.
      for (const std::string& r : *records)
        if (!tag.empty() && r.size() >= 4 && std::string_view(r).substr(0, 4) == tag &&
            !line(std::string_view(r).substr(4)))
          return false;
    } else {
      for (const auto& r : t.rows)
        if (!line(r)) return false;
    }
    if (!line("#")) return false;
  }
  if (!line("#&")) return false;
  for (const auto& s : file.signatures)
    if (!line(s)) return false;
  return line("#") && line("#~") && line("ППО=" + file.producer) && line("#") && line("##");
}

}  // namespace

bool EncodeExchangeFile(const ExchangeFile& file, std::string& bytes, std::string* error) {
  return Encode(file, nullptr, bytes, error);
}

bool EncodeExchangeFile(const ExchangeFile& head, const std::vector<std::string>& records, std::string& bytes,
                        std::string* error) {
  // Passes the address even of an empty list, so the tables then come out empty instead of falling
  // back to the rows in `head`.
  return Encode(head, &records, bytes, error);
}

// A line end closes a line and does not open another, so a final CR LF adds no empty line, while a
// last line without one is still returned. Just one CR is removed before each LF.
std::vector<std::string> DecodeExchangeLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(IsAscii(line) ? std::string(line) : text::Decode(line, text::CodePage::CP1251));
    start = end + 1;
  }
  return lines;
}

// `out` is reset first and filled as the reading goes, so after a failure it holds the part read
// so far and should not be used.
bool ParseExchangeFile(std::string_view bytes, ExchangeFile& out, std::string* error) {
  out = ExchangeFile{};
  const std::vector<std::string> lines = DecodeExchangeLines(bytes);
  std::size_t i = 0;
  // Names the line at `i`, which is why expect and keyed move `i` only on a match. Past the last
  // line it reports a file that breaks off.
  auto fail = [&](const std::string& expected) {
    if (error) {
      *error = i < lines.size() ? "Строка " + std::to_string(i + 1) + " файла: ожидалось " + expected +
                                      ", а в ней \xC2\xAB" + lines[i] + "\xC2\xBB"
                                : "Файл обрывается: ожидалось " + expected;
    }
    return false;
  };
  auto expect = [&](std::string_view text) {
    if (i >= lines.size() || lines[i] != text) return false;
    ++i;
    return true;
  };
  auto keyed = [&](std::string_view key, std::string& value) {
    if (i >= lines.size() || lines[i].rfind(key, 0) != 0) return false;
    value = lines[i].substr(key.size());
    ++i;
    return true;
  };
  if (!expect("#%")) return fail("\"#%\"");
  if (!keyed("КОДФ=", out.formCode)) return fail("\"КОДФ=\"");
  if (!keyed("ПРД=", out.periodKind)) return fail("\"ПРД=\"");
  if (!keyed("РДТ=", out.reportDate)) return fail("\"РДТ=\"");
  if (!keyed("ВИД=", out.kind)) return fail("\"ВИД=\"");
  if (!keyed("ИСТ=", out.source)) return fail("\"ИСТ=\"");
  if (!expect("#")) return fail("\"#\"");
  while (i < lines.size() && lines[i] == "#@") {
    ++i;
    std::string number;
    if (!keyed("ТБ=", number)) return fail("\"ТБ=\"");
    ExchangeTable t;
    t.firstLine = static_cast<int>(i) + 2;
    if (number.size() != 2 || number[0] < '0' || number[0] > '9' || number[1] < '0' || number[1] > '9') {
      // keyed has already moved past the "ТБ=" line; stepping back makes the error quote that line
      // and not the next.
      --i;
      return fail("номер таблицы из двух цифр");
    }
    // Any two digits are accepted at this point, from 00 to 99.
    t.number = (number[0] - '0') * 10 + (number[1] - '0');
    if (!expect("#$")) return fail("\"#$\"");
    while (i < lines.size() && lines[i] != "#") t.rows.push_back(lines[i++]);
    // The row loop stops at a line that is exactly "#" or at the end of the lines, so a file cut
    // inside a table fails here.
    if (!expect("#")) return fail("\"#\" в конце таблицы");
    out.tables.push_back(std::move(t));
  }
  if (!expect("#&")) return fail("\"#&\"");
  while (i < lines.size() && lines[i] != "#") out.signatures.push_back(lines[i++]);
  if (!expect("#")) return fail("\"#\" в конце подписей");
  if (!expect("#~")) return fail("\"#~\"");
  if (!keyed("ППО=", out.producer)) return fail("\"ППО=\"");
  if (!expect("#")) return fail("\"#\"");
  if (!expect("##")) return fail("\"##\"");
  // Only the line end of "##" may follow.
  while (i < lines.size() && lines[i].empty() && i + 1 == lines.size()) ++i;
  // At most one empty last line has been passed over: "##" followed by one blank line is taken,
  // while two blank lines or further text are refused.
  if (i < lines.size()) return fail("конец файла");
  return true;
}

}  // namespace tamrel::treasury
