// Reading spreadsheet cells, the form-code check and the character-set mode.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "platform/os/paths.h"
#include "platform/xbase/functions.h"
#include "sheetin/sheetin.h"

namespace tamrel::sheetin {

namespace {
CharsetMode g_mode = CharsetMode::Oem;

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

bool InsideSheet(int row, int col) {
  return row >= 1 && col >= 1 && row <= workbook::kMaxRows && col <= workbook::kMaxColumns;
}

std::string DateText(double serial) {
  int y = 0, m = 0, d = 0;
  workbook::YmdFromSerial(serial, &y, &m, &d);
  if (y == 0) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d, m, y);
  return buf;
}
}  // namespace

CharsetMode CurrentCharsetMode() { return g_mode; }
void SetToAnsi() { g_mode = CharsetMode::Ansi; }
void SetToOem() { g_mode = CharsetMode::Oem; }

std::string MyStrTruncSpace(const std::string& cStr) {
  // Blanks, and the no-break spaces the spreadsheet groups digits with, wherever they are.
  std::string s = ReplaceAll(cStr, "\xC2\xA0", "");
  s = ReplaceAll(s, "\xE2\x80\xAF", "");
  std::string out;
  out.reserve(s.size());
  for (char ch : s)
    if (ch != ' ') out += ch;
  return out;
}

std::string GetValueXL(const workbook::Sheet& oSheet, int nY, int nX, const std::string& cPicture) {
  workbook::CellValue v;
  std::string shown;
  if (InsideSheet(nY, nX)) {
    try {
      v = oSheet.Get(nY, nX);
      shown = oSheet.DisplayText(nY, nX);
    } catch (const workbook::WorkbookError&) {
      v = {};
    }
  }
  const std::string pic = Upper(AllTrim(cPicture));
  if (pic == "@N") {
    if (v.kind == workbook::CellValue::Kind::Number) return AllTrim(Str(v.number, 20, 2));
    return AllTrim(Str(v.kind == workbook::CellValue::Kind::Text ? AmountOfText(v.text).value_or(0) : 0.0, 20, 2));
  }
  if (pic == "@D") return v.kind == workbook::CellValue::Kind::Date ? DateText(v.number) : "";
  switch (v.kind) {
    case workbook::CellValue::Kind::Empty: return "";
    case workbook::CellValue::Kind::Number: return MyStrTruncSpace(shown);
    case workbook::CellValue::Kind::Date: return DateText(v.number);
    default: return ReplaceAll(MyStrTruncSpace(shown), ",", ".");
  }
}

namespace {
// The blanks a text may carry around an amount and between its digit groups: the space, the
// no-break space the spreadsheet groups digits with, the narrow and the thin no-break space.
std::size_t BlankAt(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  if (s[i] == ' ' || s[i] == '\t') return 1;
  for (std::string_view b : {"\xC2\xA0", "\xE2\x80\xAF", "\xE2\x80\x89"})
    if (s.substr(i, b.size()) == b) return b.size();
  return 0;
}
std::size_t DigitsAt(std::string_view s, std::size_t i) {
  std::size_t n = 0;
  while (i + n < s.size() && s[i + n] >= '0' && s[i + n] <= '9') ++n;
  return n;
}
}  // namespace

std::optional<double> AmountOfText(const std::string& text) {
  std::string_view s = text;
  while (!s.empty() && BlankAt(s, 0)) s.remove_prefix(BlankAt(s, 0));
  for (bool cut = true; cut && !s.empty();) {
    cut = false;
    for (std::size_t k = 1; k <= 3 && k <= s.size(); ++k)
      if (BlankAt(s, s.size() - k) == k) {
        s.remove_suffix(k);
        cut = true;
        break;
      }
  }
  // Nothing, a dash standing for "none", or the «Х» an official form puts in a cell that takes
  // no amount (Cyrillic or Latin, either case) is no amount: 0, as an empty cell.
  for (std::string_view none : {"-", "\xE2\x80\x93", "\xE2\x80\x94", "\xE2\x88\x92", "\xD0\xA5", "\xD1\x85", "X", "x"})
    if (s == none) return 0.0;
  if (s.empty()) return 0.0;
  std::size_t i = 0;
  bool negative = false;
  if (s[0] == '-') {
    negative = true, i = 1;
  } else if (s.substr(0, 3) == "\xE2\x88\x92") {  // the minus sign of typeset texts
    negative = true, i = 3;
  } else if (s[0] == '+') {
    i = 1;
  }
  // A blank may stand between the sign and the digits ("- 1 234,56").
  if (i > 0)
    while (BlankAt(s, i)) i += BlankAt(s, i);
  std::string number;
  const std::size_t first = DigitsAt(s, i);
  if (first == 0) return std::nullopt;
  number.append(s.substr(i, first));
  i += first;
  // Digit groups of three after a blank, the first of one to three digits.
  for (std::size_t b; (b = BlankAt(s, i)) != 0;) {
    if (first > 3 || DigitsAt(s, i + b) != 3) return std::nullopt;
    number.append(s.substr(i + b, 3));
    i += b + 3;
  }
  // Kopecks after one comma or point: one or two digits. A third would make "1,234" a
  // thousand or a ruble, which the text cannot tell.
  if (i < s.size() && (s[i] == ',' || s[i] == '.')) {
    const std::size_t frac = DigitsAt(s, i + 1);
    if (frac < 1 || frac > 2) return std::nullopt;
    number += '.';
    number.append(s.substr(i + 1, frac));
    i += 1 + frac;
  }
  if (i != s.size()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
  return negative && value != 0 ? -value : value;  // "-0" is 0, not a negative zero
}

double GetValueBalFromXL(const workbook::Sheet& oSheet, int nRaw, int nClm) {
  if (!InsideSheet(nRaw, nClm)) return 0;
  try {
    // The stored number, not the text the cell's format shows (rounded, in parentheses…).
    const workbook::CellValue v = oSheet.Get(nRaw, nClm);
    if (v.kind == workbook::CellValue::Kind::Number) return std::isfinite(v.number) ? v.number : 0;
    if (v.kind != workbook::CellValue::Kind::Text) return 0;
    return AmountOfText(v.text).value_or(0);
  } catch (const workbook::WorkbookError&) {
    return 0;
  }
}

bool AmountReadable(const workbook::Sheet& oSheet, int nRaw, int nClm) {
  if (!InsideSheet(nRaw, nClm)) return true;
  try {
    const workbook::CellValue v = oSheet.Get(nRaw, nClm);
    switch (v.kind) {
      case workbook::CellValue::Kind::Text: return AmountOfText(v.text).has_value();
      case workbook::CellValue::Kind::Boolean:
      case workbook::CellValue::Kind::Error: return false;
      default: return true;
    }
  } catch (const workbook::WorkbookError&) {
    return true;  // an unreadable cell counts as empty
  }
}

workbook::Workbook OpenBook(const std::string& path) {
  const std::string found = os::ResolveOrSame(path);
  // A report sheet has a few thousand rows: the import reads its first sheet within bounds
  // and never unpacks what else the book carries.
  workbook::Workbook book = workbook::Workbook::OpenFirstSheet(found, workbook::SheetBounds());
  if (book.SheetCount() < 1) throw workbook::WorkbookError("В книге нет листов.");
  return book;
}

bool CheckValidFile(const workbook::Sheet& sheet, const MainCells& aMainCell, int nType) {
  if (aMainCell.size() < 2) return false;
  const Cell& code = aMainCell[0];
  const Cell& first = aMainCell[1];
  std::string text;
  if (static_cast<long long>(code.col) * code.row * first.col * first.row > 0 && code.col > 0 && code.row > 0)
    text = GetValueXL(sheet, code.row, code.col, "@C");
  if (nType == 1) return text == "0503730";
  if (nType == 2) return text == "0503721";
  if (nType >= 3 && nType <= 7) return text == "0503768";
  return false;
}

Date GetDataLOadBal(const std::string& cDir, const MainCells& aMainCell, int nType) {
  (void)nType;
  if (aMainCell.empty()) return {};
  std::string text;
  try {
    workbook::Workbook book = OpenBook(cDir);
    text = GetValueXL(book.sheet(0), aMainCell[0].row + 1, aMainCell[0].col, "@C");
  } catch (const workbook::WorkbookError&) {
    return {};
  }
  int d = 0, m = 0, y = 0;
  if (std::sscanf(text.c_str(), "%d/%d/%d", &d, &m, &y) != 3 && std::sscanf(text.c_str(), "%d.%d.%d", &d, &m, &y) != 3)
    return {};
  if (!Date::IsValidYmd(y, m, d)) return {};
  return Date::FromYmd(y, m, d);
}

}  // namespace tamrel::sheetin
