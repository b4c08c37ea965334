// Reading spreadsheet cells, the form-code check and the character-set mode.
#include <cmath>
#include <cstdio>

#include "platform/os/paths.h"
#include "platform/xbase/amount_text.h"
#include "platform/xbase/functions.h"
#include "sheetin/sheetin.h"

namespace tamrel::sheetin {

namespace {
// One mode for the whole process, OEM at start. The import dialogs switch it to ANSI, and whoever
// switches it has to see that it goes back.
CharsetMode g_mode = CharsetMode::Oem;

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as it would then match at every
// position.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

bool InsideSheet(int row, int col) {
  return row >= 1 && col >= 1 && row <= workbook::kMaxRows && col <= workbook::kMaxColumns;
}

// Gives day/month/year, such as 05/03/2024, or an empty text when the year is 0, which is also its
// starting value.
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
  // The no-break spaces take several bytes in UTF-8 and are removed as whole sequences first; the
  // plain blank is one byte and can go in the loop below.
  s = ReplaceAll(s, "\xE2\x80\xAF", "");
  std::string out;
  out.reserve(s.size());
  for (char ch : s)
    if (ch != ' ') out += ch;
  return out;
}

// The picture decides the result: "@N" gives a number with two decimals, "@D" gives a date or
// nothing, and any other goes by the kind of the cell. A cell outside the sheet or one that cannot
// be read counts as empty, which under "@N" means "0.00".
std::string GetValueXL(const workbook::Sheet& oSheet, int nY, int nX, const std::string& cPicture) {
  workbook::CellValue v;
  std::string shown;
  if (InsideSheet(nY, nX)) {
    try {
      v = oSheet.Get(nY, nX);
      shown = oSheet.DisplayText(nY, nX);
    } catch (const workbook::WorkbookError&) {
      // Get may have succeeded before DisplayText threw, so the value is reset to make the cell
      // count as empty.
      v = {};
    }
  }
  const std::string pic = Upper(AllTrim(cPicture));
  if (pic == "@N") {
    // Str pads to 20 characters and AllTrim takes the padding off: 1234.5 becomes "1234.50".
    if (v.kind == workbook::CellValue::Kind::Number) return AllTrim(Str(v.number, 20, 2));
    return AllTrim(Str(v.kind == workbook::CellValue::Kind::Text ? AmountOfText(v.text).value_or(0) : 0.0, 20, 2));
  }
  if (pic == "@D") return v.kind == workbook::CellValue::Kind::Date ? DateText(v.number) : "";
  switch (v.kind) {
    case workbook::CellValue::Kind::Empty: return "";
    case workbook::CellValue::Kind::Number: return MyStrTruncSpace(shown);
    case workbook::CellValue::Kind::Date: return DateText(v.number);
    // A text cell with "1 234,50" comes out as "1234.50".
    default: return ReplaceAll(MyStrTruncSpace(shown), ",", ".");
  }
}

// An empty text is the amount 0, while nullopt means the text is no amount. GetValueBalFromXL
// turns nullopt into 0 and AmountReadable reports it, so the two have to be used together to tell
// a real zero from a bad text.
std::optional<double> AmountOfText(const std::string& text) {
  // The program's one reader of amount texts; a figure too wide for the form's column is read
  // whole, for the import to refuse naming its cell.
  const AmountReading r = ReadAmountText(text);
  switch (r.verdict) {
    case AmountVerdict::Empty: return 0.0;
    case AmountVerdict::Figure:
    case AmountVerdict::TooWide: return r.value;
    default: return std::nullopt;
  }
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
  // Callers take sheet(0) without asking, so a book with no sheets must not get past here.
  if (book.SheetCount() < 1) throw workbook::WorkbookError("В книге нет листов.");
  return book;
}

bool CheckValidFile(const workbook::Sheet& sheet, const MainCells& aMainCell, int nType) {
  if (aMainCell.size() < 2) return false;
  const Cell& code = aMainCell[0];
  const Cell& first = aMainCell[1];
  std::string text;
  // The cast makes the whole product long long, so large coordinates do not overflow int. A zero
  // in either cell makes it 0, as in 5 * 10 * 0 * 12; the code cell is then not read, the text
  // stays empty and the check fails.
  if (static_cast<long long>(code.col) * code.row * first.col * first.row > 0 && code.col > 0 && code.row > 0)
    text = GetValueXL(sheet, code.row, code.col, "@C");
  if (nType == 1) return text == "0503730";
  if (nType == 2) return text == "0503721";
  // Types 3 to 7 share one form code.
  if (nType >= 3 && nType <= 7) return text == "0503768";
  return false;
}

Date GetDataLOadBal(const std::string& cDir, const MainCells& aMainCell, int nType) {
  (void)nType;
  if (aMainCell.empty()) return {};
  std::string text;
  try {
    workbook::Workbook book = OpenBook(cDir);
    // The date is expected one row below the cell at index 0, in the same column.
    text = GetValueXL(book.sheet(0), aMainCell[0].row + 1, aMainCell[0].col, "@C");
  } catch (const workbook::WorkbookError&) {
    return {};
  }
  int d = 0, m = 0, y = 0;
  // For "31.12.2023" the first pattern stops after 31 with one field read, so the second is tried.
  // A date cell arrives with slashes from DateText, and a text "31,12,2023" arrives with its
  // commas already turned to points.
  if (std::sscanf(text.c_str(), "%d/%d/%d", &d, &m, &y) != 3 && std::sscanf(text.c_str(), "%d.%d.%d", &d, &m, &y) != 3)
    return {};
  // Three numbers need not make a date: 31.02.2024 ends here with an empty Date.
  if (!Date::IsValidYmd(y, m, d)) return {};
  return Date::FromYmd(y, m, d);
}

}  // namespace tamrel::sheetin
