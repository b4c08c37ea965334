// How a sheet goes on paper: page setup, print area and titles, names, page breaks, and the
// row heights its texts need.
#include "platform/workbook/workbook.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/workbook/workbook_internal.h"

namespace tamrel::workbook {

using namespace detail;

// --- printing ----------------------------------------------------------------------------

namespace {

// Sheet elements after the cells, in the order the format fixes.
const char* const kSheetTail[] = {"sheetCalcPr", "sheetProtection", "protectedRanges", "scenarios", "autoFilter",
                                   "sortState", "dataConsolidate", "customSheetViews", "mergeCells", "phoneticPr",
                                   "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions",
                                   "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks",
                                   "customProperties", "cellWatches", "ignoredErrors", "smartTags", "drawing",
                                   "legacyDrawing", "legacyDrawingHF", "picture", "oleObjects", "controls",
                                   "webPublishItems", "tableParts", "extLst"};

// Finds the element or makes it at its place in the order of kSheetTail: the new one goes before
// the first later element the sheet already has, or at the end if there is none. With pageSetup
// and drawing present, a new pageMargins lands before pageSetup. The order matters because the
// format fixes it as a sequence. A name not in the list is appended last.
pugi::xml_node TailChild(pugi::xml_node root, const std::string& name) {
  if (auto n = Child(root, name)) return n;
  const std::string full = PrefixOf(root) + name;
  bool after = false;
  for (const char* n : kSheetTail) {
    if (name == n) {
      after = true;
      continue;
    }
    if (!after) continue;
    if (auto next = Child(root, n)) return root.insert_child_before(full.c_str(), next);
  }
  return root.append_child(full.c_str());
}

// An attribute already there is overwritten in place, so repeated calls never leave two of the
// same name.
void SetAttr(pugi::xml_node n, const char* name, const std::string& value) {
  if (auto a = n.attribute(name)) a = value.c_str();
  else n.append_attribute(name) = value.c_str();
}

// Always quotes, whether or not the name needs it, and doubles an apostrophe inside: O'Neil
// becomes 'O''Neil'. AreasOf relies on these quotes to tell a comma in a sheet name from one
// between areas.
std::string QuotedSheet(const std::string& name) {
  std::string q = "'";
  for (char c : name) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

// Zero-based place of the sheet in the workbook's list, the number that localSheetId holds; -1 if
// the list has no such name. It dereferences workbookXml, so callers must first make sure there is
// one.
int SheetPosition(const SheetData& d) {
  int i = 0;
  for (auto s : Children(Child(Root(*d.workbookXml), "sheets"), "sheet")) {
    if (d.name == s.attribute("name").value()) return i;
    ++i;
  }
  return -1;
}

// The definedName of this sheet (local) or, failing that, a global one.
pugi::xml_node FindName(const SheetData& d, const std::string& name) {
  if (!d.workbookXml) return {};
  const int pos = SheetPosition(d);
  pugi::xml_node global;
  for (auto n : Children(Child(Root(*d.workbookXml), "definedNames"), "definedName")) {
    if (name != n.attribute("name").value()) continue;
    // A global name is only remembered: the sheet's own one may still come later in the list and
    // takes precedence.
    if (!n.attribute("localSheetId")) global = n;
    else if (n.attribute("localSheetId").as_int(-1) == pos) return n;
  }
  return global;
}

// Writes the name as local to this sheet. If FindName gives only a global one, that stays as it is
// and a local one is added beside it, so other sheets do not see the change.
void PutName(SheetData& d, const std::string& name, const std::string& text) {
  if (!d.workbookXml) Fail("У листа нет книги.");
  auto node = FindName(d, name);
  if (!node || !node.attribute("localSheetId")) {
    auto root = Root(*d.workbookXml);
    auto list = Child(root, "definedNames");
    if (!list) {
      // definedNames has a fixed place in the workbook: after sheets, and after functionGroups and
      // externalReferences where they exist. The loop goes in that order, so the last one present
      // wins.
      pugi::xml_node after = Child(root, "sheets");
      for (const char* n : {"functionGroups", "externalReferences"})
        if (auto x = Child(root, n)) after = x;
      const std::string full = PrefixOf(root) + "definedNames";
      list = after ? root.insert_child_after(full.c_str(), after) : root.append_child(full.c_str());
    }
    node = list.append_child((PrefixOf(root) + "definedName").c_str());
    node.append_attribute("name") = name.c_str();
    node.append_attribute("localSheetId") = SheetPosition(d);
  }
  node.text() = text.c_str();
}

// The areas of a name's text on this sheet ("'Лист1'!$A$1:$B$2,'Лист1'!$5:$6").
std::vector<std::string> AreasOf(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (char c : text) {
    // A doubled apostrophe inside a quoted name flips the flag twice and leaves it as it was, so
    // 'O''Neil, A'!$A$1 stays one area.
    if (c == '\'') quoted = !quoted;
    if (c == ',' && !quoted) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last area has no comma after it. Empty text therefore gives an empty list, not a list of
  // one empty area.
  if (!cur.empty()) out.push_back(cur);
  for (auto& a : out) {
    // The last '!' is the separator, since a quoted sheet name may hold one too: 'A!B'!$5:$6
    // becomes 5:6 once the dollars are gone.
    auto bang = a.rfind('!');
    if (bang != std::string::npos) a = a.substr(bang + 1);
    std::erase(a, '$');
  }
  return out;
}

// A row number of a name's text: digits only, within the sheet (a book from outside may
// carry any run of digits there).
std::optional<int> RowNumber(const std::string& s) {
  // The length is tested before parsing: seven digits make at most 9999999, which fits an int, so
  // a long run of digits cannot overflow.
  if (s.empty() || s.size() > 7 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
    return std::nullopt;
  const int row = ParseInt(s.c_str(), 0);
  if (row < 1 || row > kMaxRows) return std::nullopt;
  return row;
}

}  // namespace

// Writes into the elements the sheet already has and makes the missing ones, so attributes that
// PageSetup does not cover survive.
void Sheet::SetPageSetup(const PageSetup& p) {
  auto root = Root(d_->doc);
  const std::string px = PrefixOf(root);
  auto sheetPr = Child(root, "sheetPr");
  // sheetPr must be the first child of the sheet, hence the prepend; it comes before the cells, so
  // TailChild does not know it.
  if (!sheetPr) sheetPr = root.prepend_child((px + "sheetPr").c_str());
  auto fit = Child(sheetPr, "pageSetUpPr");
  // pageSetUpPr is the last child the format allows in sheetPr, so appending keeps the order.
  if (!fit) fit = sheetPr.append_child((px + "pageSetUpPr").c_str());
  SetAttr(fit, "fitToPage", p.fitToPage ? "1" : "0");
  // When centering is off, the attribute is dropped from an existing element, and no printOptions
  // is made just to say no.
  auto options = Child(root, "printOptions");
  if (p.centerHorizontally) SetAttr(TailChild(root, "printOptions"), "horizontalCentered", "1");
  else if (options) options.remove_attribute("horizontalCentered");
  auto margins = TailChild(root, "pageMargins");
  for (auto [name, v] : {std::pair{"left", p.left}, {"right", p.right}, {"top", p.top}, {"bottom", p.bottom},
                         {"header", p.header}, {"footer", p.footer}})
    SetAttr(margins, name, NumberText(v));
  auto setup = TailChild(root, "pageSetup");
  SetAttr(setup, "paperSize", std::to_string(p.paperSize));
  SetAttr(setup, "scale", std::to_string(p.scale));
  SetAttr(setup, "fitToWidth", std::to_string(p.fitToWidth));
  SetAttr(setup, "fitToHeight", std::to_string(p.fitToHeight));
  SetAttr(setup, "orientation", p.landscape ? "landscape" : "portrait");
}

// Reads back what SetPageSetup writes. A missing margin keeps the default of PageSetup, while
// attributes missing from a present pageSetup element take the values given here: paper 1, scale
// 100, one page each way.
PageSetup Sheet::GetPageSetup() const {
  PageSetup p;
  auto root = Root(d_->doc);
  p.fitToPage = Child(Child(root, "sheetPr"), "pageSetUpPr").attribute("fitToPage").as_bool(false);
  p.centerHorizontally = Child(root, "printOptions").attribute("horizontalCentered").as_bool(false);
  if (auto m = Child(root, "pageMargins")) {
    p.left = m.attribute("left").as_double(p.left);
    p.right = m.attribute("right").as_double(p.right);
    p.top = m.attribute("top").as_double(p.top);
    p.bottom = m.attribute("bottom").as_double(p.bottom);
    p.header = m.attribute("header").as_double(p.header);
    p.footer = m.attribute("footer").as_double(p.footer);
  }
  if (auto s = Child(root, "pageSetup")) {
    p.paperSize = s.attribute("paperSize").as_int(1);
    p.scale = s.attribute("scale").as_int(100);
    p.fitToWidth = s.attribute("fitToWidth").as_int(1);
    p.fitToHeight = s.attribute("fitToHeight").as_int(1);
    p.landscape = std::string_view(s.attribute("orientation").value()) == "landscape";
  } else {
    // With no pageSetup element the paper is 1, the same as for an element without paperSize; the
    // other fields keep the defaults of PageSetup.
    p.paperSize = 1;
  }
  return p;
}

void Sheet::SetPrintArea(const Range& area) { DefineName("_xlnm.Print_Area", area); }

// Empty also when the print area consists of several areas, as NamedRange accepts just one;
// PageGeometryOf then falls back to the used cells.
std::optional<Range> Sheet::PrintArea() const { return NamedRange("_xlnm.Print_Area"); }

// Both rows are 1-based and inclusive: 1 and 2 on Лист1 are stored as 'Лист1'!$1:$2.
void Sheet::SetPrintTitleRows(int firstRow, int lastRow) {
  CheckRow(firstRow);
  CheckRow(lastRow);
  if (lastRow < firstRow) Fail("Неверные строки заголовка.");
  PutName(*d_, "_xlnm.Print_Titles",
          QuotedSheet(d_->name) + "!$" + std::to_string(firstRow) + ":$" + std::to_string(lastRow));
}

std::optional<std::pair<int, int>> Sheet::PrintTitleRows() const {
  auto n = FindName(*d_, "_xlnm.Print_Titles");
  if (!n) return std::nullopt;
  for (const std::string& a : AreasOf(n.text().get())) {
    auto colon = a.find(':');
    if (colon == std::string::npos) continue;
    // The name may hold title columns as well, in either order. An area like A:B fails the digit
    // test and is passed over, so $A:$B,$5:$6 gives rows 5 and 6.
    const std::optional<int> first = RowNumber(a.substr(0, colon)), last = RowNumber(a.substr(colon + 1));
    if (first && last) return std::pair{*first, *last};
  }
  return std::nullopt;
}

// Stores an absolute reference, so rows 1 to 2 and columns 1 to 2 become $A$1:$B$2 after the
// quoted sheet name. The corners must be in order; a single cell is allowed.
void Sheet::DefineName(const std::string& name, const Range& r) {
  CheckPosition(r.firstRow, r.firstCol);
  CheckPosition(r.lastRow, r.lastCol);
  if (r.lastRow < r.firstRow || r.lastCol < r.firstCol) Fail("Неверная область имени.");
  std::string ref = "$" + ColumnName(r.firstCol) + "$" + std::to_string(r.firstRow) + ":$" + ColumnName(r.lastCol) +
                    "$" + std::to_string(r.lastRow);
  PutName(*d_, name, QuotedSheet(d_->name) + "!" + ref);
}

std::optional<Range> Sheet::NamedRange(const std::string& name) const {
  auto n = FindName(*d_, name);
  if (!n) return std::nullopt;
  auto areas = AreasOf(n.text().get());
  // One Range cannot hold several areas, so such a name counts as absent rather than being cut to
  // its first area.
  if (areas.size() != 1) return std::nullopt;
  return ParseRangeName(areas[0]);
}

// Replaces all row breaks of the sheet. Each number is the first row of a new page; order and
// duplicates in the input do not matter, and an empty list just removes the old breaks.
void Sheet::SetRowBreaks(const std::vector<int>& rows) {
  auto root = Root(d_->doc);
  if (auto old = Child(root, "rowBreaks")) root.remove_child(old);
  if (rows.empty()) return;
  auto breaks = TailChild(root, "rowBreaks");
  const std::string px = PrefixOf(root);
  std::vector<int> sorted = rows;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  int count = 0;
  for (int r : sorted) {
    // A break before row 1 would have no page above it, so it is skipped and stays out of the
    // count.
    if (r < 2) continue;
    CheckRow(r);
    auto b = breaks.append_child((px + "brk").c_str());
    // The file stores the row above the break: a page that starts at row 10 has id 9. RowBreaks
    // adds the one back.
    b.append_attribute("id") = r - 1;
    // The break spans the full width; the last column is given zero-based.
    b.append_attribute("max") = kMaxColumns - 1;
    b.append_attribute("man") = 1;
    ++count;
  }
  breaks.append_attribute("count") = count;
  breaks.append_attribute("manualBreakCount") = count;
}

std::vector<int> Sheet::RowBreaks() const {
  std::vector<int> out;
  for (auto b : Children(Child(Root(d_->doc), "rowBreaks"), "brk")) out.push_back(b.attribute("id").as_int() + 1);
  return out;
}

namespace {
// A style number out of range gives an empty node. Reading through an empty pugixml node yields
// the defaults, so FontSizeOf and WrapsText need no test of their own for a broken style.
pugi::xml_node XfOf(const StylesData& st, int style) {
  auto xfs = Children(Child(Root(st.doc), "cellXfs"), "xf");
  return style >= 0 && style < static_cast<int>(xfs.size()) ? xfs[static_cast<std::size_t>(style)] : pugi::xml_node();
}
}  // namespace

// Follows the cell's style to its xf, then fontId to the font, then its sz. A cell without an xf
// uses font 0; a font number out of range or a missing size gives 11.
double Sheet::FontSizeOf(int row, int col) const {
  auto xf = XfOf(*d_->styles, StyleOf(row, col));
  auto fonts = Children(Child(Root(d_->styles->doc), "fonts"), "font");
  const int id = xf ? xf.attribute("fontId").as_int(0) : 0;
  if (id < 0 || id >= static_cast<int>(fonts.size())) return 11;
  return Child(fonts[static_cast<std::size_t>(id)], "sz").attribute("val").as_double(11);
}

bool Sheet::WrapsText(int row, int col) const {
  return Child(XfOf(*d_->styles, StyleOf(row, col)), "alignment").attribute("wrapText").as_bool(false);
}

namespace {

// Width of a character in ems of a proportional sans font, rounded up.
double CharEm(char32_t c) {
  if (c == U' ') return 0.3;
  if (c < 0x80) {
    // The narrow characters are tested before the letter ranges, otherwise i and l would get the
    // common 0.58.
    if (std::strchr(".,:;'!|()[]-/il1", static_cast<char>(c))) return 0.35;
    if (std::strchr("MWmw@%", static_cast<char>(c))) return 0.9;
    if (c >= 'A' && c <= 'Z') return 0.72;
    return 0.58;
  }
  static const std::u32string wide = U"ШЩЖЮМЫФшщжюмыф№";
  // The comparison parts small letters from capitals: ш gives 0.8 and Ш 0.98. The sign № has a
  // code above both and so gets 0.8.
  if (wide.find(c) != std::u32string::npos) return c >= U'а' ? 0.8 : 0.98;
  if (c >= U'А' && c <= U'Я') return 0.74;
  return 0.6;
}

std::u32string Utf32(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    // The first byte tells the length of the sequence, and the mask below keeps its payload bits:
    // 5, 4 or 3 for two, three or four bytes. D0 A8 gives 0x10 and 0x28, together 0x428, which is
    // Ш.
    int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
    // The bound on the string's size keeps a sequence cut off at the end from reading past it.
    for (int k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += c;
    i += static_cast<std::size_t>(n);
  }
  return out;
}

// Lines a text takes when wrapped at widthPt in a font of sizePt: word by word, a word
// longer than the line broken where it overflows.
int WrappedLines(const std::string& text, double widthPt, double sizePt) {
  int lines = 0;
  // Each line break in the text starts a paragraph of at least one line. Empty text still counts
  // as one line, while a line break at the very end adds none.
  for (const std::string& para : [&] {
         std::vector<std::string> v;
         std::stringstream ss(text);
         for (std::string l; std::getline(ss, l);) v.push_back(l);
         if (v.empty()) v.push_back("");
         return v;
       }()) {
    ++lines;
    double used = 0;
    const std::u32string t = Utf32(para);
    std::size_t i = 0;
    while (i < t.size()) {
      std::size_t j = i;
      double word = 0;
      while (j < t.size() && t[j] != U' ') word += CharEm(t[j++]) * sizePt;
      // A space costs width only between words on the same line, and a run of spaces counts as
      // one. At size 10 and width 50, words of 23.2 points fit two to a line (23.2 + 3 + 23.2 =
      // 49.4); a third starts the next line.
      const double space = used > 0 ? CharEm(U' ') * sizePt : 0;
      if (used > 0 && used + space + word > widthPt) {
        ++lines;
        used = 0;
      } else {
        used += space;
      }
      // Such a word always starts on a fresh line, as the test above has just wrapped whatever
      // stood before it. What is left of it stays in used, so the next word may follow on the same
      // line.
      if (word > widthPt) {  // the word itself breaks over lines
        for (std::size_t k = i; k < j; ++k) {
          const double w = CharEm(t[k]) * sizePt;
          // The test of used lets a character wider than the line take a line of its own without
          // an empty one before it. At a width of zero or less, each character other than a space
          // takes one line.
          if (used + w > widthPt && used > 0) {
            ++lines;
            used = 0;
          }
          used += w;
        }
      } else {
        used += word;
      }
      i = j;
      while (i < t.size() && t[i] == U' ') ++i;
    }
  }
  return lines;
}

// A column's printed width in points, as the spreadsheet program sizes it.
double ColumnPoints(const Sheet& s, int col) {
  // The width is in characters of 7 pixels plus 5 of padding, and a pixel is 0.75 points. The
  // default 8.43 gives 64.01, cut to 64 pixels, or 48 points.
  const double w = s.ColumnWidth(col).value_or(8.43);
  return w <= 0 ? 0 : std::floor(w * 7 + 5) * 0.75;
}

// A hidden row takes no room on paper; a row without a height of its own counts as 15 points.
double RowPoints(const Sheet& s, int row) {
  if (s.RowHidden(row)) return 0;
  return s.RowHeight(row).value_or(15);
}

// The printed height of rows from..to.
double RowsPoints(const Sheet& s, int from, int to) {
  double h = 0;
  for (int r = from; r <= to; ++r) h += RowPoints(s, r);
  return h;
}

// The printed area and the height of a page in the sheet's own row points (the paper, margins and
// scale applied), less what the estimate of row heights may miss.
struct PageGeometry {
  Range area;
  double pageH;
};

PageGeometry PageGeometryOf(const Sheet& s) {
  const PageSetup p = s.GetPageSetup();
  // Without a usable print area the page covers everything from A1 to the last row and column, and
  // at least one cell on an empty sheet.
  const Range area = s.PrintArea().value_or(Range{1, 1, std::max(1, s.LastRow()), std::max(1, s.LastColumn())});
  double paperW = 595.3, paperH = 841.9;  // A4
  if (p.paperSize == 1) paperW = 612, paperH = 792;
  if (p.paperSize == 8) paperW = 841.9, paperH = 1190.6;
  if (p.landscape) std::swap(paperW, paperH);
  // Margins are in inches, 72 points each; the paper sizes above are in points already.
  const double printW = paperW - (p.left + p.right) * 72, printH = paperH - (p.top + p.bottom) * 72;
  double contentW = 0;
  for (int c = area.firstCol; c <= area.lastCol; ++c) contentW += ColumnPoints(s, c);
  double scale = p.scale > 0 ? p.scale / 100.0 : 1;
  // Fitting only shrinks, never enlarges. On upright A4 with half-inch margins, 523.3 points are
  // printable; content 700 wide gives a scale of about 0.748, so the 769.9 points of height hold
  // about 1030 sheet points, or 978 after the 5% reserve.
  if (p.fitToPage && p.fitToWidth > 0 && contentW > 0) scale = std::min(1.0, printW * p.fitToWidth / contentW);
  return {area, printH / scale * 0.95};
}

}  // namespace

// Works in two passes: first each row gets the height of its tallest text, then merges over
// several rows top up their last row. Rows without visible text keep their height, and hidden rows
// are left alone. A row with text can shrink as well as grow.
void Sheet::FitRowHeights(int firstRow, int lastRow) {
  for (auto it = d_->rows.lower_bound(firstRow); it != d_->rows.end() && it->first <= lastRow; ++it) {
    const int r = it->first;
    if (it->second.hidden) continue;
    double need = 0;
    for (const auto& [c, cell] : it->second.cells) {
      const std::string text = DisplayText(r, c);
      if (text.find_first_not_of(' ') == std::string::npos) continue;
      const double size = FontSizeOf(r, c);
      int lines = 1;
      bool tall = false;  // a merge over rows takes its height from them
      if (WrapsText(r, c)) {
        double width = ColumnPoints(*this, c);
        // A wrapped text in a merge has the width of all merged columns. If the merge spans rows
        // too, the cell is left to the second pass, or its first row would have to hold all of the
        // text.
        for (const auto& m : d_->merges) {
          if (m.firstCol > c || m.lastCol < c || m.firstRow > r || m.lastRow < r) continue;
          if (m.firstRow != m.lastRow) tall = true;
          width = 0;
          for (int k = m.firstCol; k <= m.lastCol; ++k) width += ColumnPoints(*this, k);
        }
        if (tall) continue;
        lines = WrappedLines(text, width - 4, size);
      }
      // A line takes 1.3 of the font size, plus 3 points per cell: two lines at size 11 need 2 *
      // 11 * 1.3 + 3 = 31.6.
      need = std::max(need, lines * size * 1.3 + 3);
    }
    // 409 points is the tallest row the spreadsheet program accepts, so longer texts stay cut at
    // that height.
    if (need > 0) it->second.height = std::min(need, 409.0);
  }
  // A text merged over rows: what its rows lack goes to the last of them.
  for (const auto& m : d_->merges) {
    // Only merges that lie wholly within the given rows are handled, so no row outside them
    // changes. This pass has to run second, because it measures what the first one left.
    if (m.firstRow == m.lastRow || m.firstRow < firstRow || m.lastRow > lastRow) continue;
    const std::string text = DisplayText(m.firstRow, m.firstCol);
    if (text.find_first_not_of(' ') == std::string::npos) continue;
    double width = 0, have = 0;
    for (int k = m.firstCol; k <= m.lastCol; ++k) width += ColumnPoints(*this, k);
    for (int r = m.firstRow; r <= m.lastRow; ++r) have += RowPoints(*this, r);
    const double size = FontSizeOf(m.firstRow, m.firstCol);
    const int lines = WrapsText(m.firstRow, m.firstCol) ? WrappedLines(text, width - 4, size) : 1;
    const double need = lines * size * 1.3 + 3;
    // Three rows of 17.3 have 51.9; four lines at size 11 need 60.2, so the last row grows by 8.3
    // to 25.6. If the last row is hidden, nothing grows.
    if (need > have && !RowHidden(m.lastRow))
      d_->rows[m.lastRow].height = std::min(RowPoints(*this, m.lastRow) + need - have, 409.0);
  }
}

// Fills pages from the top and returns the rows that open a new one. With a page of 100, rows of
// 30 and row 1 as the title, the breaks fall at 4 and 6: from row 4 on, each page spends 30 on the
// repeated title. Row heights must be final before the call.
std::vector<int> Sheet::BreakPages(int keepFirst, int keepLast) {
  const auto [area, pageH] = PageGeometryOf(*this);
  const auto titles = PrintTitleRows();
  const double titleH = titles ? RowsPoints(*this, titles->first, titles->second) : 0;
  std::vector<int> breaks;
  double used = 0;
  int pageStart = area.firstRow;
  auto newPage = [&](int r) {
    breaks.push_back(r);
    pageStart = r;
    // The title rows are printed again only on pages that start below them, so only there do they
    // take up room.
    used = titles && r > titles->second ? titleH : 0;
  };
  for (int r = area.firstRow; r <= area.lastRow; ++r) {
    const double h = RowPoints(*this, r);
    if (r == keepFirst && keepLast >= keepFirst && r != pageStart) {
      const double block = RowsPoints(*this, keepFirst, std::min(keepLast, area.lastRow));
      // The kept rows move to a new page together only if they fit there whole, repeated titles
      // included; otherwise the break would gain nothing and they are split like other rows.
      if (used + block > pageH && block + titleH <= pageH) newPage(r);
    }
    // A row taller than the page stays at the top of its own page instead of asking for another
    // break, and a hidden row never opens a page.
    if (used + h > pageH && r != pageStart && h > 0) newPage(r);
    used += h;
  }
  SetRowBreaks(breaks);
  return breaks;
}

// Like BreakPages, but puts real copies of a table's heading into the sheet where the table runs
// over a page, so the sheet gets longer. The tables are taken by value because their row numbers
// shift with each insertion; the returned breaks are in the final numbering, and a caller's own
// row numbers may be out of date afterwards.
std::vector<int> Sheet::BreakPagesRepeatingHeadings(std::vector<HeadedTable> tables, int keepFirst, int keepLast) {
  auto [area, pageH] = PageGeometryOf(*this);
  auto height = [this](int from, int to) { return RowsPoints(*this, from, to); };
  std::vector<int> breaks;
  double used = 0;
  int pageStart = area.firstRow;
  auto newPage = [&](int r) {
    breaks.push_back(r);
    pageStart = r;
    used = 0;
  };
  for (int r = area.firstRow; r <= area.lastRow; ++r) {
    const double h = RowPoints(*this, r);
    if (r == keepFirst && keepLast >= keepFirst && r != pageStart) {
      const double block = height(keepFirst, std::min(keepLast, area.lastRow));
      if (used + block > pageH && block <= pageH) newPage(r);
    }
    for (const HeadedTable& t : tables) {
      if (r != t.first || r == pageStart) continue;
      // The title, the heading and the first line that shows something.
      auto showsText = [&](int row) {
        if (RowPoints(*this, row) == 0) return false;
        for (int c = area.firstCol; c <= area.lastCol; ++c)
          if (DisplayText(row, c).find_first_not_of(' ') != std::string::npos) return true;
        return false;
      };
      // Skips hidden and blank lines, so that a heading is not left at the foot of a page with
      // nothing visible under it. The search stops at the table's last row.
      int firstLine = t.headLast + 1;
      while (firstLine < t.lastRow && !showsText(firstLine)) ++firstLine;
      const double block = height(t.first, std::min(firstLine, t.lastRow));
      if (used + block > pageH && block <= pageH) newPage(r);
    }
    if (used + h > pageH && r != pageStart && h > 0) {
      const HeadedTable* in = nullptr;
      // Only lines below the heading count, so a break inside the title or the heading itself
      // brings no copy.
      for (const HeadedTable& t : tables)
        if (r > t.headLast && r <= t.lastRow) in = &t;
      const int count = in ? in->headLast - in->headFirst + 1 : 0;
      // The copy is made only if the heading and this line fit on one page together; otherwise the
      // line would be pushed on again and again, each time with a new heading. Failing that, a
      // plain break follows.
      if (in && count > 0 && height(in->headFirst, in->headLast) + h <= pageH) {
        InsertRowsCopiedFrom(in->headFirst, count, r);
        // All rows from r on have moved down by count, so every number kept here must move too.
        // The current table's heading lies above r and stays, while its last row shifts.
        for (HeadedTable& t : tables) {
          if (t.first >= r) t.first += count;
          if (t.headFirst >= r) t.headFirst += count;
          if (t.headLast >= r) t.headLast += count;
          if (t.lastRow >= r) t.lastRow += count;
        }
        if (keepFirst >= r) keepFirst += count;
        if (keepLast >= r) keepLast += count;
        for (int& b : breaks)
          if (b >= r) b += count;
        // The loop runs to area.lastRow, so without this the last rows of the sheet would never be
        // paged.
        area.lastRow += count;
        newPage(r);
        used = height(r, r + count - 1);
        // With a heading in rows 2 and 3 and a break at 40, the copies take 40 and 41 and the line
        // moves to 42. Here r becomes 41, and the loop's step brings it to 42, with the copies
        // already counted in used.
        r += count - 1;  // the line itself comes next, below its heading
        continue;
      }
      newPage(r);
    }
    used += h;
  }
  // Breaks are written once at the end, when no more rows will be inserted and the numbers are
  // final.
  SetRowBreaks(breaks);
  return breaks;
}

}  // namespace tamrel::workbook
