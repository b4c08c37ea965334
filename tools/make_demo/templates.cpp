/*
 * Builds a one-sheet workbook for a printed form from a line-based layout description and the rows
 * of a blank table. Read parses and checks the description into a Description, and WriteTemplate
 * draws from it: headings, boxes and fields first, then texts, the table lines, and last the page
 * setup, names and page breaks. The order matters because a later style replaces an earlier one,
 * while the default style goes just to cells still without one. TemplateBlank and TemplateFile
 * parse the same description again for a single value.
 */
#include "templates.h"

#include <sstream>
#include <stdexcept>

#include "platform/workbook/workbook.h"

namespace tamrel::demo {

namespace {

// Rows and columns count from 1, so 0 stands for a part that the description does not give. Keys
// with a single value keep the last one read, while those stored in vectors add up.
struct Description {
  std::string file, blank;
  // With count 0 the table has as many lines as the blank has rows; a positive count sets the
  // number itself.
  int firstRow = 0, count = 0, marker = 0, nameCol = 0, codeCol = 0, amountFrom = 0, amountTo = 0;
  int numbersRow = 0, numbersFrom = 0, numbersTo = 0;
  struct Cell {
    int row, col;
    bool bold;
    std::string text;
  };
  std::vector<Cell> cells;
  std::vector<std::pair<int, double>> widths;
  // When false, no table lines are drawn and the blank's rows are not used.
  bool list = true;
  struct Range {
    int row, from, to;
  };
  std::vector<Range> money;
  std::vector<Range> texts, codes;  // table cells of a line: wrapped text, centred code
  // Paper.
  bool landscape = false;
  // A zero lastCol is worked out from the column widths, and a zero tableCols lets the table lines
  // run to the sheet's last column.
  int titlesFrom = 0, titlesTo = 0, signFrom = 0, signTo = 0, lastCol = 0, tableCols = 0;
  std::vector<workbook::Range> merges;
  std::vector<std::pair<int, double>> heights;
  struct Named {
    std::string name;
    int row, col;
  };
  std::vector<Named> named;
  std::vector<Range> boxes;   // code box: rows from..to of column `row`
  std::vector<Range> fields;  // a value line: row, columns from..to merged, wrapped, bordered
  // Rows from..to styled as a table heading (to column `last`, 0: the sheet's last), not
  // repeated by the sheet: a form of sections.
  struct Heading {
    int from, to, last;
  };
  std::vector<Heading> headings;
};

Description Read(const std::string& path) {
  Description d;
  std::istringstream in(ReadTextFile(path));
  std::string line;
  int lineNo = 0;
  // Captures lineNo by reference, so the message carries the line being read at the time of the
  // call.
  auto fail = [&](const std::string& what) {
    throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": " + what);
  };
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Trim(line).empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string key;
    words >> key;
    auto number = [&]() {
      int n = 0;
      if (!(words >> n)) fail("a number is missing");
      return n;
    };
    // Drops just the one character that parts the text from the word before it. Further blanks
    // stay, so a cell text can begin with an indent; keys that do not want this pass the result
    // through Trim.
    auto rest = [&]() {
      std::string r;
      std::getline(words, r);
      return r.empty() ? r : r.substr(1);
    };
    if (key == "file") d.file = Trim(rest());
    else if (key == "blank") d.blank = Trim(rest());
    else if (key == "rows") d.firstRow = number();
    else if (key == "marker") d.marker = number();
    else if (key == "count") d.count = number();
    else if (key == "name") d.nameCol = number();
    else if (key == "code") d.codeCol = number();
    else if (key == "numbers") {
      d.numbersRow = number();
      d.numbersFrom = number();
      d.numbersTo = number();
    } else if (key == "amounts") {
      d.amountFrom = number();
      d.amountTo = number();
    } else if (key == "width") {
      int col = number();
      double w = 0;
      if (!(words >> w)) fail("a width is missing");
      d.widths.emplace_back(col, w);
    } else if (key == "widths") {
      // Declarators are evaluated from left to right, so the two calls take the words in their
      // written order. The same holds for the other pairs and triples read this way.
      int from = number(), to = number();
      double w = 0;
      if (!(words >> w)) fail("a width is missing");
      for (int c = from; c <= to; ++c) d.widths.emplace_back(c, w);
    } else if (key == "list") {
      d.list = number() != 0;
    } else if (key == "money" || key == "text" || key == "codes") {
      int row = number(), from = number(), to = number();
      (key == "money" ? d.money : key == "text" ? d.texts : d.codes).push_back({row, from, to});
    } else if (key == "page") {
      std::string o = Trim(rest());
      if (o != "landscape" && o != "portrait") fail("page is landscape or portrait");
      d.landscape = o == "landscape";
    } else if (key == "titles") {
      d.titlesFrom = number();
      d.titlesTo = number();
    } else if (key == "heading") {
      const int from = number(), to = number();
      // A failed read leaves 0 here, so "heading 5 7" runs to the sheet's last column and "heading
      // 5 7 4" stops at column 4.
      int last = 0;
      words >> last;  // optional: the table's last column
      d.headings.push_back({from, to, last});
    } else if (key == "sign") {
      d.signFrom = number();
      d.signTo = number();
    } else if (key == "lastcol") {
      d.lastCol = number();
    } else if (key == "tablecols") {
      d.tableCols = number();
    } else if (key == "merge") {
      workbook::Range r;
      // The order in the description is top row, left column, bottom row, right column; the comma
      // operator keeps the calls in that sequence.
      r.firstRow = number(), r.firstCol = number(), r.lastRow = number(), r.lastCol = number();
      d.merges.push_back(r);
    } else if (key == "height") {
      int row = number();
      double h = 0;
      if (!(words >> h)) fail("a height is missing");
      d.heights.emplace_back(row, h);
    } else if (key == "kind" || key == "debt") {
      int row = number(), col = number();
      // Both keys become a workbook name for a single cell, defined near the end of WriteTemplate.
      d.named.push_back({key == "kind" ? "Вид_обеспечения" : "Вид_задолженности", row, col});
    } else if (key == "box") {
      int col = number(), from = number(), to = number();
      d.boxes.push_back({col, from, to});
    } else if (key == "field") {
      int row = number(), from = number(), to = number();
      d.fields.push_back({row, from, to});
    } else if (key == "cell") {
      int row = number(), col = number();
      std::string text = rest();
      // The word is a prefix of the text: "cell 2 1 bold Итого" stores "Итого" as bold. A plain
      // text cannot begin with "bold " for that reason.
      bool bold = text.rfind("bold ", 0) == 0;
      d.cells.push_back({row, col, bold, bold ? text.substr(5) : text});
    } else {
      fail("unknown key " + key);
    }
  }
  // marker 0: a form printed by its header only; its rows carry no marker.
  if (d.file.empty() || d.blank.empty() || d.firstRow < 1 || d.marker < 0) fail("file, blank, rows and marker are required");
  return d;
}

}  // namespace

// The whole description is read and checked for this one value, so a mistake anywhere in it throws
// here as well.
std::string TemplateBlank(const std::string& path) { return Read(path).blank; }
std::string TemplateFile(const std::string& path) { return Read(path).file; }

void WriteTemplate(const std::string& descriptionPath, const SourceTable& blank, const std::string& path) {
  Description d = Read(descriptionPath);
  workbook::Workbook book = workbook::Workbook::CreateNew("Лист1");
  using HA = workbook::StyleSpec::HAlign;
  using VA = workbook::StyleSpec::VAlign;
  // The official blanks are set in a small sans font.
  auto style = [&](const char* format, bool strong, bool border, HA align, bool wrap, double size = 8,
                   VA valign = VA::Center, bool underline = false) {
    workbook::StyleSpec s;
    s.numberFormat = format;
    s.bold = strong;
    s.border = border;
    s.underline = underline;
    s.hAlign = align;
    s.vAlign = valign;
    s.wrap = wrap;
    s.fontName = "Arial";
    s.fontSize = size;
    return book.AddStyle(s);
  };
  const int label = style("", false, false, HA::General, false, 8, VA::Bottom);
  const int bold = style("", true, false, HA::General, false, 9, VA::Bottom);
  const int text = style("", false, true, HA::Left, true);
  // The "@" format marks the cell as text, which keeps the leading zeros of a code such as 010.
  const int code = style("@", false, true, HA::Center, false);
  const int money = style("#,##0.00", false, true, HA::Right, false);
  const int heading = style("", false, true, HA::Center, true);
  const int headingBold = style("", true, true, HA::Center, true);
  const int box = style("@", false, true, HA::Center, true);
  const int field = style("", false, false, HA::Left, true, 8, VA::Bottom, true);
  const int hint = style("", false, false, HA::Center, false, 6, VA::Top);
  workbook::Sheet& sheet = book.sheet(0);
  int lastCol = d.lastCol;
  for (const auto& [col, w] : d.widths) {
    sheet.SetColumnWidth(col, w);
    // Widths count towards the last column only if the description gives none, so a width set
    // beyond the form does not widen it.
    if (d.lastCol == 0) lastCol = std::max(lastCol, col);
  }
  // An explicit last column is still moved out to cover the columns in use: lastcol 5 with amounts
  // in 4 to 8 gives 8.
  lastCol = std::max({lastCol, d.amountTo, d.codeCol, d.nameCol, d.marker});
  auto inHeading = [&](int row) {
    // Without titles both bounds are 0, and no row matches because rows start at 1.
    if (row >= d.titlesFrom && row <= d.titlesTo) return true;
    for (const auto& h : d.headings)
      if (row >= h.from && row <= h.to) return true;
    return false;
  };
  // The heading of the table: every cell bordered, texts centred and wrapped.
  std::vector<Description::Heading> headed = d.headings;
  // The repeated titles are drawn like the other headings, at full width. The test keeps row 0
  // from being styled when there are none.
  if (d.titlesFrom > 0) headed.push_back({d.titlesFrom, d.titlesTo, 0});
  for (const auto& h : headed)
    for (int r = h.from; r <= h.to; ++r)
      for (int c = 1; c <= (h.last > 0 ? h.last : lastCol); ++c) sheet.SetStyle(r, c, heading);
  // Boxes and fields are styled before the texts, so that a text placed in one finds a style there
  // and keeps it.
  for (const auto& b : d.boxes)
    for (int r = b.from; r <= b.to; ++r) sheet.SetStyle(r, b.row, box);
  for (const auto& f : d.fields) {
    for (int c = f.from; c <= f.to; ++c) sheet.SetStyle(f.row, c, field);
    // A field of one column has nothing to merge.
    if (f.to > f.from) sheet.AddMerge({f.row, f.from, f.row, f.to});
  }
  for (const auto& c : d.cells) {
    // A short explanation in brackets under a line, such as "(подпись)", is set small. In a
    // heading the brackets are ordinary text, and "()" is too short to count.
    const bool isHint = c.text.size() > 2 && c.text.front() == '(' && c.text.back() == ')' && !inHeading(c.row);
    sheet.Set(c.row, c.col, workbook::CellValue::Str(c.text));
    if (inHeading(c.row)) sheet.SetStyle(c.row, c.col, c.bold ? headingBold : heading);
    else if (isHint) sheet.SetStyle(c.row, c.col, hint);
    else if (sheet.StyleOf(c.row, c.col) == 0) sheet.SetStyle(c.row, c.col, c.bold ? bold : label);
  }
  // Column numbers start from 1 wherever the table begins: with numbers in columns 3 to 6 the
  // cells read 1, 2, 3, 4. A zero row switches the loop off.
  for (int c = d.numbersFrom; d.numbersRow > 0 && c <= d.numbersTo; ++c) {
    sheet.Set(d.numbersRow, c, workbook::CellValue::Str(std::to_string(c - d.numbersFrom + 1)));
    sheet.SetStyle(d.numbersRow, c, heading);
  }
  // These three groups come after the texts and replace the style of a cell that has one, leaving
  // its value in place.
  for (const auto& m : d.money)
    for (int c = m.from; c <= m.to; ++c) sheet.SetStyle(m.row, c, money);
  for (const auto& m : d.texts)
    for (int c = m.from; c <= m.to; ++c) sheet.SetStyle(m.row, c, text);
  // Dates among them keep the date format the output gives them.
  const int centred = style("", false, true, HA::Center, false);
  for (const auto& m : d.codes)
    for (int c = m.from; c <= m.to; ++c) sheet.SetStyle(m.row, c, centred);
  for (const auto& m : d.merges) sheet.AddMerge(m);
  // The signature rows count even when they hold no text, so the print area set below takes them
  // in.
  int lastRow = std::max(sheet.LastRow(), d.signTo);
  if (d.list) {
    int row = d.firstRow;
    const int nameCol = d.nameCol > 0 ? d.nameCol : 1;
    // Count may exceed the rows of the blank. With count 10 and a blank of 3 rows, ten lines are
    // drawn and the last seven get borders and a marker but no name or code.
    std::size_t marked = d.count > 0 ? static_cast<std::size_t>(d.count) : blank.rows.size();
    // The name column is tested first, then the amounts, and what remains is styled as a code.
    // Without a name column, column 1 takes the wrapped text style.
    for (std::size_t r = 0; r < marked; ++r, ++row) {
      // Every cell of a line bordered: the name wraps, codes centred, amounts right.
      for (int c = 1; c <= (d.tableCols > 0 ? d.tableCols : lastCol); ++c)
        sheet.SetStyle(row, c, c == nameCol ? text : c >= d.amountFrom && c <= d.amountTo && d.amountFrom > 0 ? money : code);
      if (d.marker > 0) sheet.Set(row, d.marker, workbook::CellValue::Str("#1"));
      if (r >= blank.rows.size()) continue;  // a block of marked rows that the report fills from its end
      if (d.nameCol > 0) sheet.Set(row, d.nameCol, workbook::CellValue::Str(Trim(blank.Cell(r, "NAME"))));
      if (d.codeCol > 0) sheet.Set(row, d.codeCol, workbook::CellValue::Str(Trim(blank.Cell(r, "KODSTR"))));
    }
    // The loop leaves row one past the last line drawn, hence the 1 taken off.
    lastRow = std::max(lastRow, row - 1);
  }
  // The cells the output writes into around the table (requisites, names, the date) take the
  // blank's font.
  const int tableFirst = d.list ? d.firstRow : 0;
  const int tableLast = d.list ? d.firstRow + (d.count > 0 ? d.count : static_cast<int>(blank.rows.size())) - 1 : -1;
  for (int r = 1; r <= lastRow; ++r) {
    if ((r >= tableFirst && r <= tableLast) || inHeading(r)) continue;
    for (int c = 1; c <= lastCol; ++c)
      if (sheet.StyleOf(r, c) == 0) sheet.SetStyle(r, c, label);
  }
  // Heights are fitted after the texts and styles are set, and before the explicit heights, which
  // would otherwise be overwritten.
  sheet.FitRowHeights(1, lastRow);
  for (const auto& [row, h] : d.heights) sheet.SetRowHeight(row, h);
  for (const auto& n : d.named) sheet.DefineName(n.name, {n.row, n.col, n.row, n.col});
  workbook::PageSetup page;
  page.landscape = d.landscape;
  page.fitToPage = true;
  page.fitToWidth = 1;
  // One page across and 0 down: the width is made to fit, while the number of pages follows the
  // length of the form.
  page.fitToHeight = 0;
  page.left = page.right = 0.4;
  page.top = page.bottom = 0.5;
  page.header = page.footer = 0.25;
  page.centerHorizontally = true;
  sheet.SetPageSetup(page);
  sheet.SetPrintArea({1, 1, lastRow, lastCol});
  if (d.titlesFrom > 0) sheet.SetPrintTitleRows(d.titlesFrom, d.titlesTo);
  if (d.signFrom > 0) sheet.DefineName("Подписи", {d.signFrom, 1, d.signTo, lastCol});
  // The line codes of the marked rows: the spreadsheet import reads a printout back by them.
  if (d.list && d.codeCol > 0 && tableLast >= tableFirst)
    sheet.DefineName("Коды_строк", {tableFirst, d.codeCol, tableLast, d.codeCol});
  // The signature block goes with the table's last line, as the output keeps it. The rows
  // between stand for the lines of the full blank that the demo's shorter one lacks: closed.
  int tableEnd = d.firstRow;
  // With the first row 12 and count 10 the table ends at row 21; if the signature starts at row
  // 30, rows 22 to 29 are looked at below.
  if (d.list) tableEnd = d.firstRow + static_cast<int>(d.count > 0 ? d.count : static_cast<int>(blank.rows.size())) - 1;
  if (d.list && d.signFrom > 0 && tableEnd < d.signFrom) {
    for (int r = tableEnd + 1; r < d.signFrom; ++r) {
      // A row between the table and the signature that holds a value in some column stays visible.
      bool empty = true;
      for (int c = 1; c <= lastCol && empty; ++c) empty = sheet.Get(r, c).IsEmpty();
      if (empty) sheet.SetRowHidden(r, true);
    }
    // The table's last line is given as the start of the block, so that the signature does not
    // stand on a page without it.
    sheet.BreakPages(tableEnd, d.signTo);
  } else if (d.signFrom > 0) {
    sheet.BreakPages(d.signFrom, d.signTo);  // a form of sections: its print routine lays the pages
  } else {
    sheet.BreakPages();
  }
  book.Save(path);
}

}  // namespace tamrel::demo
