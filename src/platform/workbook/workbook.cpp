/*
 * Reads Excel workbooks into an editable cell model and writes them back as xlsx. Opening gives
 * named parts; BuildFromParts follows the package relations from the root to the workbook, styles,
 * shared strings and sheets, and ParseSheet moves rows, columns and merges out of the XML into
 * maps. The remaining XML stays in its documents, so saving can put the model back among elements
 * this code does not interpret. Sheet handles edit SheetData that the workbook owns, and they
 * share its styles, strings and workbook XML. Problems in a book or in an argument are raised as
 * WorkbookError, a refused progress report as OpenCancelled.
 */
#include "platform/workbook/workbook.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "platform/os/paths.h"
#include "platform/workbook/workbook_internal.h"

namespace tamrel::workbook {

namespace detail {

using Attrs = std::vector<std::pair<std::string, std::string>>;

[[noreturn]] void Fail(const std::string& text) { throw WorkbookError(text); }

// The leading space belongs to the result, so callers glue it straight after a word: "Книга" plus
// Quoted("a.xlsx") reads «a.xlsx» after a space, while an empty name leaves just "Книга" with no
// stray gap.
std::string Quoted(const std::string& name) { return name.empty() ? "" : " «" + name + "»"; }

[[noreturn]] void Damaged(const std::string& name, const std::string& why) {
  Fail("Книга" + Quoted(name) + " повреждена и не может быть прочитана (" + why + ").");
}

[[noreturn]] void PasswordProtected(const std::string& name) {
  Fail("Книга" + Quoted(name) + " защищена паролем и не может быть прочитана: снимите пароль в Excel, " +
       "сохраните книгу и выберите ее снова.");
}

[[noreturn]] void TooLarge(const std::string& name, const std::string& why) {
  Fail("Книга" + Quoted(name) + " слишком велика или составлена неправильно (" + why +
       "); чтение отменено.");
}

// Element and attribute names compared without their namespace prefix.
std::string_view LocalName(std::string_view n) {
  // "x:row" yields "row" and "row" yields itself. Producers may bind the main namespace to a
  // prefix, so a comparison of full names would miss their elements.
  auto p = n.find(':');
  return p == std::string_view::npos ? n : n.substr(p + 1);
}
// Gives the first match, or a null node when there is none. pugixml lets a null node be queried
// (no children, empty text), so calls such as Child(Child(root, "a"), "b") need no checks in
// between.
pugi::xml_node Child(pugi::xml_node node, std::string_view local) {
  for (auto c : node.children())
    if (c.type() == pugi::node_element && LocalName(c.name()) == local) return c;
  return {};
}
// The result is a snapshot of node handles, which lets callers remove or append children of the
// same parent while they loop over it.
std::vector<pugi::xml_node> Children(pugi::xml_node node, std::string_view local) {
  std::vector<pugi::xml_node> out;
  for (auto c : node.children())
    if (c.type() == pugi::node_element && LocalName(c.name()) == local) out.push_back(c);
  return out;
}
pugi::xml_node Root(const pugi::xml_document& doc) { return doc.document_element(); }
// The colon is part of the result ("x:" or empty), so a new element's name is made by plain
// concatenation and lands in the same namespace as the root it was taken from.
std::string PrefixOf(pugi::xml_node node) {
  std::string_view n = node.name();
  auto p = n.find(':');
  return p == std::string_view::npos ? "" : std::string(n.substr(0, p + 1));
}

// A part must both parse and have a root element; otherwise the book is reported as damaged, with
// the part's name. load_buffer works on its own copy of the bytes, so the source string may be
// changed or freed afterwards.
void Load(pugi::xml_document& doc, const std::string& bytes, const std::string& part, const std::string& book) {
  // The whitespace flag keeps a text of blanks alone when it is the sole child of its element.
  // Without it a cell text of a single space would be read as empty, while indentation between
  // elements is still dropped.
  auto res = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (!res || !doc.document_element()) Damaged(book, "часть " + part + ": " + res.description());
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
};
// Raw format adds no indentation or line breaks, so no whitespace appears that was not in the
// document.
std::string Serialize(const pugi::xml_document& doc) {
  StringWriter w;
  doc.save(w, "", pugi::format_raw, pugi::encoding_utf8);
  return w.out;
}

// to_chars without a precision writes the shortest text that reads back as the same double and
// ignores the locale: 0.1 gives "0.1", never "0,1". Such a text is far shorter than the 64 bytes,
// so the error code is not looked at.
std::string NumberText(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}
bool ParseNumber(std::string_view s, double* v) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // from_chars refuses a leading plus, so it is taken off here.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
  // The whole text has to be consumed, so "12abc" fails, and the finiteness test turns down "inf"
  // and "nan", which from_chars accepts. *v means something only when the result is true.
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(*v);
}
// Empty text, trailing characters and values too big for an int all give the fallback. Callers
// pick a fallback that is invalid for them (0 for a row, -1 for a string index), so one range
// check afterwards covers bad syntax too.
int ParseInt(const char* s, int fallback) {
  int v = 0;
  std::string_view sv(s);
  auto r = std::from_chars(sv.data(), sv.data() + sv.size(), v);
  return (r.ec == std::errc() && r.ptr == sv.data() + sv.size()) ? v : fallback;
}

// The cast matters: isxdigit is undefined for negative values, which the bytes of a UTF-8 text can
// be where char is signed.
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Texts in the format escape characters XML cannot carry as _xHHHH_ (and a literal "_x" that
// looks like an escape as _x005F_).
std::string DecodeXString(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape takes seven characters, and i + 6 < size makes sure that the last of them exists.
    // "_x000D_" becomes one CR byte; "_x00D_" has too few digits and is copied as it stands.
    if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && IsHexDigit(s[i + 2]) && IsHexDigit(s[i + 3]) &&
        IsHexDigit(s[i + 4]) && IsHexDigit(s[i + 5]) && s[i + 6] == '_') {
      unsigned code = static_cast<unsigned>(std::stoul(std::string(s.substr(i + 2, 4)), nullptr, 16));
      // The code is written out as UTF-8 by its size. For 0x0416 the second branch gives 0xC0 |
      // 0x10 = 0xD0 and 0x80 | 0x16 = 0x96.
      if (code < 0x80) {
        out += static_cast<char>(code);
      } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
      }
      // Six here and one from the loop skip the whole escape. What was decoded is not looked at
      // again, so "_x005F_x000D_" gives the literal text "_x000D_" rather than a CR.
      i += 6;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The inverse of DecodeXString for texts about to be stored in a cell. Markup characters such as <
// and & are left alone here, because pugixml escapes them when the document is serialized.
std::string EncodeXString(std::string_view s) {
  std::string out;
  char buf[16];
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 && c != '\t' && c != '\n') {  // a CR would be lost to line-end normalisation
      std::snprintf(buf, sizeof buf, "_x%04X_", c);
      out += buf;
      continue;
    }
    if (c == '_' && i + 6 < s.size() && s[i + 1] == 'x' && IsHexDigit(s[i + 2]) && IsHexDigit(s[i + 3]) &&
        IsHexDigit(s[i + 4]) && IsHexDigit(s[i + 5]) && s[i + 6] == '_') {
      // Only the underscore is replaced; the loop then copies the rest, so "_x000D_" is stored as
      // "_x005F_x000D_" and is read back as the same seven characters.
      out += "_x005F_";
      continue;
    }
    if (c >= 0x80) {
      // A well-formed UTF-8 sequence goes as it is; a broken byte becomes U+FFFD.
      std::size_t n = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
      // The sequence has to fit in the text and its following bytes have to look like 10xxxxxx. A
      // lone 0xC3 at the end fails the first test. On failure only the one byte is replaced, and
      // scanning goes on at the next.
      bool ok = n > 0 && i + n <= s.size();
      for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
      if (!ok) {
        out += "\xEF\xBF\xBD";
        continue;
      }
      out.append(s, i, n);
      i += n - 1;
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

// Text of an <si> or <is>: its <t> pieces, rich-text runs included, phonetic runs left out.
std::string InlineText(pugi::xml_node node) {
  // Only direct t children and the t of direct r children are read, so text nested in other
  // elements stays out. Decoding is done once, on the joined text.
  std::string out;
  for (auto c : node.children()) {
    if (c.type() != pugi::node_element) continue;
    auto ln = LocalName(c.name());
    if (ln == "t") out += c.text().get();
    else if (ln == "r") out += Child(c, "t").text().get();
  }
  return DecodeXString(out);
}

std::string FolderOfPart(const std::string& part) {
  auto p = part.rfind('/');
  return p == std::string::npos ? "" : part.substr(0, p + 1);
}
// Turns a relation target into a part name without a leading slash, which is how names are kept in
// the part list. With base "xl/workbook.xml", "worksheets/sheet1.xml" gives
// "xl/worksheets/sheet1.xml" and "../docProps/app.xml" gives "docProps/app.xml". A ".." above the
// root is ignored. A target that starts with a slash is taken from the root, with no further
// folding.
std::string ResolveTarget(const std::string& base, std::string target) {
  if (!target.empty() && target[0] == '/') return target.substr(1);
  std::vector<std::string> parts;
  std::string all = FolderOfPart(base) + target, piece;
  std::stringstream ss(all);
  while (std::getline(ss, piece, '/')) {
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(piece);
    }
  }
  std::string out;
  for (auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}
// The relations of a part lie in a _rels folder next to it: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels".
std::string RelsPartOf(const std::string& part) {
  auto p = part.rfind('/');
  std::string dir = p == std::string::npos ? "" : part.substr(0, p + 1);
  std::string file = p == std::string::npos ? part : part.substr(p + 1);
  return dir + "_rels/" + file + ".rels";
}
bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// --- the skeleton of a new workbook --------------------------------------------------------

const char kXmlDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char kMainNs[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char kRelTypeBase[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const char kSheetContentType[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

// Serves both the first sheet of a new book and AddSheet. The empty sheetData is the place where
// SerializeSheet later writes the rows.
std::string EmptySheetXml() {
  return std::string(kXmlDecl) + "<worksheet xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs +
         "\"><dimension ref=\"A1\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
         "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData/>"
         "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
         "</worksheet>";
}

// The order of these parts is relied on: BuildFromParts takes the styles part by its index, 4,
// when a book has none of its own. Adding a part before xl/styles.xml means changing that index.
std::vector<std::pair<std::string, std::string>> SkeletonParts(const std::string& sheetName) {
  std::vector<std::pair<std::string, std::string>> p;
  p.emplace_back("[Content_Types].xml",
                 std::string(kXmlDecl) +
                     "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                     "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                     "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                     "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                     "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + kSheetContentType + "\"/>"
                     "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                     "</Types>");
  p.emplace_back("_rels/.rels",
                 std::string(kXmlDecl) +
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"" + kRelTypeBase + "officeDocument\" Target=\"xl/workbook.xml\"/>"
                     "</Relationships>");
  pugi::xml_document wb;
  wb.load_string((std::string("<workbook xmlns=\"") + kMainNs + "\" xmlns:r=\"" + kRelNs +
                  "\"><bookViews><workbookView/></bookViews><sheets><sheet sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>")
                     .c_str());
  // The name goes in through pugixml and not by string concatenation, so characters such as & or a
  // quotation mark are escaped.
  wb.document_element().child("sheets").child("sheet").prepend_attribute("name") = sheetName.c_str();
  p.emplace_back("xl/workbook.xml", std::string(kXmlDecl) + Serialize(wb));
  p.emplace_back("xl/_rels/workbook.xml.rels",
                 std::string(kXmlDecl) +
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"" + kRelTypeBase + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                     "<Relationship Id=\"rId2\" Type=\"" + kRelTypeBase + "styles\" Target=\"styles.xml\"/>"
                     "</Relationships>");
  p.emplace_back("xl/styles.xml",
                 std::string(kXmlDecl) + "<styleSheet xmlns=\"" + kMainNs + "\">"
                     "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
                     "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
                     "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
                     "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
                     "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
                     "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
                     "</styleSheet>");
  p.emplace_back("xl/worksheets/sheet1.xml", EmptySheetXml());
  return p;
}

// Recounts the element children after an addition, so the count attribute agrees with the list
// whatever it said before, and is created where it was absent.
void SetCount(pugi::xml_node list) {
  int n = 0;
  for (auto c : list.children())
    if (c.type() == pugi::node_element) ++n;
  if (list.attribute("count")) list.attribute("count") = n;
  else list.append_attribute("count") = n;
}

// The format's rules for sheet names: 1 to 31 characters, none of []:*?/\ or control characters,
// not starting with an apostrophe.
void CheckSheetName(const std::string& name) {
  // Characters are counted as the bytes that do not continue a UTF-8 sequence, so a Cyrillic name
  // of 31 letters (62 bytes) passes. The empty-name test comes first in the condition below, which
  // keeps name.front() from being called on an empty string.
  std::size_t chars = 0;
  bool control = false;
  for (unsigned char c : name) chars += (c & 0xC0) != 0x80, control |= c < 0x20;
  if (chars == 0 || chars > 31 || control || name.find_first_of("[]:*?/\\") != std::string::npos || name.front() == '\'')
    Fail("Недопустимое имя листа «" + name + "».");
}

// Rows and columns count from 1 everywhere in the model, as in cell names. Writers call this
// before they touch the maps, since looking up a missing key with [] would create it.
void CheckPosition(int row, int col) {
  if (row < 1 || row > kMaxRows || col < 1 || col > kMaxColumns)
    Fail("Ячейка (строка " + std::to_string(row) + ", столбец " + std::to_string(col) + ") вне листа.");
}
void CheckRow(int row) {
  if (row < 1 || row > kMaxRows) Fail("Строка " + std::to_string(row) + " вне листа.");
}

// --- sheet parsing and writing -----------------------------------------------------------

// The progress hook of the open under way (one open at a time per thread).
thread_local const OpenProgress* t_progress = nullptr;
// The part now being read covers the stretch from base to base + span of the whole open, which
// runs from 0 to 1.
thread_local double t_progressBase = 0, t_progressSpan = 1;
thread_local const SheetBounds* t_bounds = nullptr;  // the bounded open's, while it reads

// With base 0.1 and span 0.45, half of a sheet is reported as 0.325. The clamp keeps a report
// within its stretch. A hook that returns false ends the open by an exception, so whoever calls
// this must hold its resources in objects that clean up after themselves.
void Tick(double inPart) {
  if (t_progress && *t_progress && !(*t_progress)(t_progressBase + t_progressSpan * std::clamp(inPart, 0.0, 1.0)))
    throw OpenCancelled();
}

// `bookCells` counts the cells of the sheets read so far (the bound is the book's).
void ParseSheet(SheetData& s, const std::string& bytes, const std::string& book, long long* bookCells = nullptr) {
  // partName, styles and shared must be set on s before the call: the part name goes into
  // messages, styles bound the style indices, and shared resolves the string references.
  Load(s.doc, bytes, s.partName, book);
  auto root = Root(s.doc);
  if (LocalName(root.name()) != "worksheet") Damaged(book, "часть " + s.partName + " не лист");
  long long own = 0;
  // With no counter passed, a local one is used, so the limit then applies to this sheet alone.
  long long& cells = bookCells ? *bookCells : own;
  const long long maxCells = Limits().maxCells;
  auto sheetData = Child(root, "sheetData");
  int nextRow = 1;
  for (auto rowNode : Children(sheetData, "row")) {
    // A row without a number follows the previous one. A number that does not parse becomes 0 and
    // is refused by the range check on the next line.
    int r = rowNode.attribute("r") ? ParseInt(rowNode.attribute("r").value(), 0) : nextRow;
    if (r < 1 || r > kMaxRows) Damaged(book, "номер строки " + std::string(rowNode.attribute("r").value()));
    nextRow = r + 1;
    // The bounds are for the cells that hold something: a formatted empty cell past them is
    // formatting outside what is read, and is left out.
    auto holds = [](pugi::xml_node c) {
      // Any of three things makes a cell count as filled: a non-empty value, a formula element or
      // an inline string.
      return !std::string_view(Child(c, "v").text().get()).empty() || Child(c, "f") || Child(c, "is");
    };
    // A row past the bound is either refused, when one of its cells holds something, or left out
    // whole. It never enters s.rows, so its height and attributes are dropped too.
    if (t_bounds && r > t_bounds->maxRows) {
      for (auto c : Children(rowNode, "c"))
        if (holds(c))
          TooLarge(book, "на листе строка " + std::to_string(r) + ", а читается не более " +
                             std::to_string(t_bounds->maxRows) + " строк");
      continue;
    }
    RowData& row = s.rows[r];
    for (auto a : rowNode.attributes()) {
      std::string_view n = a.name();
      // The number is the map key and spans is not kept, since the columns used may change before
      // the sheet is written. The height and hidden state get their own fields; customHeight is
      // written again from the height. Other row attributes are carried along as text.
      if (n == "r" || n == "spans") continue;
      if (n == "ht") {
        double h;
        if (ParseNumber(a.value(), &h)) row.height = h;
      } else if (n == "hidden") {
        row.hidden = a.as_bool();
      } else if (n != "customHeight") {
        row.attrs.emplace_back(a.name(), a.value());
      }
    }
    int nextCol = 1;
    for (auto c : Children(rowNode, "c")) {
      // Counted before anything else is looked at, so formatted empty cells use up the limit too.
      // A book with exactly maxCells cells passes.
      if (++cells > maxCells) TooLarge(book, "ячеек в книге больше " + std::to_string(maxCells));
      // Reporting once in 8192 cells keeps the hook cheap. The share done is the node's offset in
      // the source text over the part's length.
      if (t_progress && cells % 8192 == 0)
        Tick(bytes.empty() ? 0.0 : static_cast<double>(c.offset_debug()) / static_cast<double>(bytes.size()));
      // A cell without an address stands right of the previous one. ParseCellName writes its
      // results only when it succeeds, and an address that names another row than the one it lies
      // in counts as damage.
      int cr = r, cc = nextCol;
      if (c.attribute("r") && (!ParseCellName(c.attribute("r").value(), &cr, &cc) || cr != r))
        Damaged(book, "адрес ячейки " + std::string(c.attribute("r").value()));
      nextCol = cc + 1;
      if (t_bounds && cc > t_bounds->maxColumns) {
        if (!holds(c)) continue;
        TooLarge(book, "ячейка " + CellName(r, cc) + " дальше " + std::to_string(t_bounds->maxColumns) + "-го столбца");
      }
      CellData cell;
      cell.style = c.attribute("s").as_int(0);
      // An index with no format behind it falls back to 0. The max with 1 keeps 0 valid when the
      // book lists no formats at all.
      if (cell.style < 0 || cell.style >= static_cast<int>(std::max<std::size_t>(s.styles->xfNumFmt.size(), 1)))
        cell.style = 0;
      std::string t = c.attribute("t").value();
      auto v = Child(c, "v");
      std::string vt = v.text().get();
      if (auto f = Child(c, "f")) {
        cell.formula = f.text().get();
        for (auto a : f.attributes()) cell.formulaAttrs.emplace_back(a.name(), a.value());
      }
      // The text is copied into the value and the index is kept beside it. As long as the cell is
      // not overwritten, SerializeSheet writes the same index back, so the entry in the string
      // table, rich text included, stays in use.
      if (t == "s") {
        int idx = ParseInt(vt.c_str(), -1);
        if (idx < 0 || idx >= static_cast<int>(s.shared->size())) Damaged(book, "ссылка на строку " + vt);
        cell.value = CellValue::Str((*s.shared)[idx]);
        cell.sharedIndex = idx;
      } else if (t == "inlineStr") {
        cell.value = CellValue::Str(InlineText(Child(c, "is")));
      } else if (t == "str") {
        cell.value = CellValue::Str(DecodeXString(vt));
      } else if (t == "b") {
        cell.value = CellValue::Bool(vt == "1" || vt == "true");
      } else if (t == "e") {
        cell.value = {CellValue::Kind::Error, 0, vt};
      } else if (t == "d") {
        int y = 0, m = 0, d = 0;
        // A text that does not begin with year-month-day leaves the value empty; it is not treated
        // as damage.
        if (std::sscanf(vt.c_str(), "%d-%d-%d", &y, &m, &d) == 3) cell.value = CellValue::DateSerial(SerialFromYmd(y, m, d));
      } else if (!vt.empty()) {
        double num;
        if (!ParseNumber(vt, &num)) Damaged(book, "число " + vt + " в ячейке " + CellName(r, cc));
        cell.value = CellValue::Num(num);
      }
      // A second cell with the same address replaces the first.
      row.cells[cc] = std::move(cell);
    }
  }
  // The rows now live in the map, and SerializeSheet appends them to this element. Left here, the
  // old rows would be written a second time next to the new ones. The cols and mergeCells elements
  // are taken out below for the same reason.
  if (sheetData) sheetData.remove_children();
  if (auto cols = Child(root, "cols")) {
    for (auto col : Children(cols, "col")) {
      ColumnData cd;
      cd.min = col.attribute("min").as_int(0);
      cd.max = col.attribute("max").as_int(0);
      // An entry with reversed or out-of-range bounds is dropped, so the column methods can rely
      // on 1 <= min <= max.
      if (cd.min < 1 || cd.max < cd.min || cd.max > kMaxColumns) continue;
      for (auto a : col.attributes())
        if (std::string_view(a.name()) != "min" && std::string_view(a.name()) != "max") cd.attrs.emplace_back(a.name(), a.value());
      s.cols.push_back(std::move(cd));
    }
    root.remove_child(cols);
  }
  if (auto merges = Child(root, "mergeCells")) {
    for (auto m : Children(merges, "mergeCell"))
      if (auto r = ParseRangeName(m.attribute("ref").value())) s.merges.push_back(*r);
    root.remove_child(merges);
  }
}

void SetAttrs(pugi::xml_node node, const Attrs& attrs) {
  for (const auto& [k, v] : attrs) node.append_attribute(k.c_str()) = v.c_str();
}

// Works on a copy of the document, so s is left as it was and a book can be saved, edited and
// saved again. New elements carry the root's own prefix, because an unprefixed name in a prefixed
// document would fall outside the main namespace.
std::string SerializeSheet(const SheetData& s) {
  pugi::xml_document doc;
  doc.reset(s.doc);
  auto root = Root(doc);
  std::string px = PrefixOf(root);
  auto el = [&](const char* n) { return px + n; };
  auto sheetData = Child(root, "sheetData");
  if (!sheetData) {
    auto before = Child(root, "sheetCalcPr");
    sheetData = before ? root.insert_child_before(el("sheetData").c_str(), before) : root.append_child(el("sheetData").c_str());
  }
  int minRow = 0, maxRow = 0, minCol = 0, maxCol = 0;
  for (const auto& [r, row] : s.rows) {
    // Editing can leave a row entry with nothing in it, for instance after Set with an empty
    // value. Such entries are not written. A negative height means that none was set.
    if (row.cells.empty() && row.height < 0 && !row.hidden && row.attrs.empty()) continue;
    auto rn = sheetData.append_child(el("row").c_str());
    rn.append_attribute("r") = r;
    SetAttrs(rn, row.attrs);
    if (row.height >= 0) {
      rn.append_attribute("ht") = NumberText(row.height).c_str();
      rn.append_attribute("customHeight") = "1";
    }
    if (row.hidden) rn.append_attribute("hidden") = "1";
    for (const auto& [c, cell] : row.cells) {
      // The maps are ordered, so the first row with a cell is the smallest and the last one seen
      // is the largest. Columns start anew in each row and need min and max. Rows without cells do
      // not widen the area.
      if (!minRow) minRow = r;
      maxRow = r;
      minCol = minCol ? std::min(minCol, c) : c;
      maxCol = std::max(maxCol, c);
      auto cn = rn.append_child(el("c").c_str());
      cn.append_attribute("r") = CellName(r, c).c_str();
      if (cell.style) cn.append_attribute("s") = cell.style;
      if (!cell.formula.empty()) {
        auto f = cn.append_child(el("f").c_str());
        SetAttrs(f, cell.formulaAttrs);
        f.text() = cell.formula.c_str();
      }
      const CellValue& v = cell.value;
      switch (v.kind) {
        case CellValue::Kind::Empty: break;
        case CellValue::Kind::Number:
        case CellValue::Kind::Date:
          cn.append_child(el("v").c_str()).text() = NumberText(v.number).c_str();
          break;
        case CellValue::Kind::Boolean:
          cn.append_attribute("t") = "b";
          cn.append_child(el("v").c_str()).text() = v.number != 0 ? "1" : "0";
          break;
        case CellValue::Kind::Error:
          cn.append_attribute("t") = "e";
          cn.append_child(el("v").c_str()).text() = EncodeXString(v.text).c_str();
          break;
        case CellValue::Kind::Text:
          // A text goes out in one of three forms: as the result of a formula, as the index it was
          // read with, or inline. New texts are written inline, so the shared-string part never
          // has to be rewritten and old indices keep their meaning.
          if (!cell.formula.empty()) {
            cn.append_attribute("t") = "str";
            cn.append_child(el("v").c_str()).text() = EncodeXString(v.text).c_str();
          } else if (cell.sharedIndex >= 0) {
            cn.append_attribute("t") = "s";
            cn.append_child(el("v").c_str()).text() = cell.sharedIndex;
          } else {
            cn.append_attribute("t") = "inlineStr";
            auto t = cn.append_child(el("is").c_str()).append_child(el("t").c_str());
            // Without this attribute a reader may drop the blanks at the ends of the text.
            t.append_attribute("xml:space") = "preserve";
            t.text() = EncodeXString(v.text).c_str();
          }
          break;
      }
    }
  }
  // Dimension.
  std::string dim = minRow ? RangeName({minRow, minCol, maxRow, maxCol}) : "A1";
  auto dimension = Child(root, "dimension");
  if (!dimension) {
    // The format wants dimension right after sheetPr, or first when there is no sheetPr.
    auto sheetPr = Child(root, "sheetPr");
    dimension = sheetPr ? root.insert_child_after(el("dimension").c_str(), sheetPr) : root.prepend_child(el("dimension").c_str());
  }
  if (dimension.attribute("ref")) dimension.attribute("ref") = dim.c_str();
  else dimension.append_attribute("ref") = dim.c_str();
  // Columns go right before the cells.
  if (!s.cols.empty()) {
    auto cols = root.insert_child_before(el("cols").c_str(), sheetData);
    for (const auto& cd : s.cols) {
      auto col = cols.append_child(el("col").c_str());
      col.append_attribute("min") = cd.min;
      col.append_attribute("max") = cd.max;
      SetAttrs(col, cd.attrs);
    }
  }
  // Merges after the elements the format puts before them.
  if (!s.merges.empty()) {
    // The names are listed in the order the format gives them, so the last one found is the
    // element the merges have to follow. With autoFilter alone present, mergeCells goes after it;
    // with none present, right after the cells.
    pugi::xml_node after = sheetData;
    for (const char* n : {"sheetCalcPr", "sheetProtection", "protectedRanges", "scenarios", "autoFilter",
                          "sortState", "dataConsolidate", "customSheetViews"})
      if (auto x = Child(root, n)) after = x;
    auto mc = root.insert_child_after(el("mergeCells").c_str(), after);
    mc.append_attribute("count") = static_cast<int>(s.merges.size());
    for (const auto& m : s.merges) mc.append_child(el("mergeCell").c_str()).append_attribute("ref") = RangeName(m).c_str();
  }
  std::string out = Serialize(doc);
  if (out.rfind("<?xml", 0) != 0) out = kXmlDecl + out;
  return out;
}

// Attribute value of a column entry.
std::string* FindAttr(Attrs& attrs, const std::string& name) {
  for (auto& [k, v] : attrs)
    if (k == name) return &v;
  return nullptr;
}
void PutAttr(Attrs& attrs, const std::string& name, const std::string& value) {
  if (auto* v = FindAttr(attrs, name)) *v = value;
  else attrs.emplace_back(name, value);
}

// --- workbook structure -----------------------------------------------------------------

struct Rel {
  // The type is the full URI of the relation; callers look only at its ending. The target is as
  // the file has it and still needs ResolveTarget.
  std::string id, type, target;
};
std::vector<Rel> ReadRels(const pugi::xml_document& doc) {
  std::vector<Rel> out;
  for (auto r : Children(Root(doc), "Relationship"))
    out.push_back({r.attribute("Id").value(), r.attribute("Type").value(), r.attribute("Target").value()});
  return out;
}

}  // namespace detail

using namespace detail;

// --- public helpers ----------------------------------------------------------------------

double SerialFromYmd(int y, int m, int d) {
  // Days from civil (proleptic Gregorian), counted from 1899-12-30.
  y -= m <= 2;
  // The year has been made to start in March, so a leap day falls at its end. An era is 400 years,
  // or 146097 days, and the -399 makes the division round down for negative years.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  // Gives the days from 1 March to the date. The fraction 153/5 reproduces the pattern of 31 and
  // 30 day months: April, counted as month 1, gives (153 + 2) / 5 = 31.
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  long days = era * 146097 + doe - 719468;  // days since 1970-01-01
  // 25569 is the serial of 1970-01-01. The format's calendar has a 1900-02-29 that never was, at
  // serial 60, so earlier dates sit one lower: 1900-03-01 comes to 61 and stays, while 1900-02-28
  // comes to 60 and is returned as 59.
  double serial = static_cast<double>(days + 25569);
  if (serial < 61) serial -= 1;  // before the phantom 1900-02-29
  return serial;
}

// The inverse of SerialFromYmd; the time of day, which is the fraction, is dropped. All three
// results are 0 for a number outside the calendar. The range test is written in the negative so
// that NaN falls there too.
void YmdFromSerial(double serial, int* year, int* month, int* day) {
  if (!(serial >= 0 && serial < 2958466)) {  // no date of the format: before 1900 or after 9999
    *year = *month = *day = 0;
    return;
  }
  long s = static_cast<long>(std::floor(serial));
  // Serial 60 has no counterpart in the real calendar and is answered directly. Numbers below it
  // are then raised by one, undoing the shift of SerialFromYmd: 59 is computed as 60 and gives 28
  // February 1900.
  if (s == 60) {
    *year = 1900, *month = 2, *day = 29;
    return;
  }
  if (s < 60) s += 1;
  long z = s - 25569 + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2));
}

// Letters work as digits from 1 to 26 with no zero, hence the col - 1. For 28 the first round
// gives 27 % 26 = 1, "B", and leaves 27 / 26 = 1, which gives "A": "AB". Zero and negative numbers
// give an empty string.
std::string ColumnName(int col) {
  std::string s;
  while (col > 0) {
    int r = (col - 1) % 26;
    s.insert(s.begin(), static_cast<char>('A' + r));
    col = (col - 1) / 26;
  }
  return s;
}
std::string CellName(int row, int col) { return ColumnName(col) + std::to_string(row); }
std::string RangeName(const Range& r) {
  std::string a = CellName(r.firstRow, r.firstCol);
  if (r.firstRow == r.lastRow && r.firstCol == r.lastCol) return a;
  return a + ":" + CellName(r.lastRow, r.lastCol);
}
// Accepts letters of either case with optional dollar signs, so "$ab$12" is row 12, column 28. The
// caps of three letters and seven digits keep the sums small, and the real limits of the sheet are
// checked at the end. The outputs are written only on success, so callers may preset them with
// defaults.
bool ParseCellName(std::string_view t, int* row, int* col) {
  std::size_t i = 0;
  long c = 0, r = 0;
  if (i < t.size() && t[i] == '$') ++i;
  std::size_t letters = 0;
  while (i < t.size() && std::isalpha(static_cast<unsigned char>(t[i]))) {
    c = c * 26 + (std::toupper(static_cast<unsigned char>(t[i])) - 'A' + 1);
    if (++letters > 3) return false;
    ++i;
  }
  if (i < t.size() && t[i] == '$') ++i;
  std::size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
    r = r * 10 + (t[i] - '0');
    if (++digits > 7) return false;
    ++i;
  }
  if (i != t.size() || letters == 0 || digits == 0 || c > kMaxColumns || r < 1 || r > kMaxRows) return false;
  *row = static_cast<int>(r);
  *col = static_cast<int>(c);
  return true;
}
// One cell counts as a range of one. Corners given the other way round are swapped, so "B5:A2"
// becomes rows 2 to 5 and columns 1 to 2, and the rest of the code can take first <= last for
// granted.
std::optional<Range> ParseRangeName(std::string_view t) {
  Range r;
  auto colon = t.find(':');
  if (!ParseCellName(t.substr(0, colon), &r.firstRow, &r.firstCol)) return std::nullopt;
  if (colon == std::string_view::npos) {
    r.lastRow = r.firstRow, r.lastCol = r.firstCol;
  } else if (!ParseCellName(t.substr(colon + 1), &r.lastRow, &r.lastCol)) {
    return std::nullopt;
  }
  if (r.lastRow < r.firstRow) std::swap(r.lastRow, r.firstRow);
  if (r.lastCol < r.firstCol) std::swap(r.lastCol, r.firstCol);
  return r;
}

// One set of limits for the whole process, returned by reference, so a change affects the opens
// that follow. Access to it is not synchronised.
ReadLimits& Limits() {
  static ReadLimits limits;
  return limits;
}

// --- styles ------------------------------------------------------------------------------

std::string StylesData::FormatCode(int style) const {
  // An unknown style reads as "General". A format that the book defines itself wins over the
  // built-in one with the same id.
  if (style < 0 || style >= static_cast<int>(xfNumFmt.size())) return "General";
  int id = xfNumFmt[style];
  auto it = numFmts.find(id);
  return it != numFmts.end() ? it->second : BuiltinFormatCode(id);
}

// Rebuilds the lookup tables from the XML. The position in xfNumFmt is the style index cells
// carry, so the vector has to match the xf elements of cellXfs one for one; every method that
// appends an xf appends here as well.
void StylesData::Reload() {
  xfNumFmt.clear();
  numFmts.clear();
  auto root = Root(doc);
  for (auto f : Children(Child(root, "numFmts"), "numFmt"))
    numFmts[f.attribute("numFmtId").as_int(-1)] = f.attribute("formatCode").value();
  for (auto xf : Children(Child(root, "cellXfs"), "xf")) xfNumFmt.push_back(xf.attribute("numFmtId").as_int(0));
}

// Reuses an id where the code is already known, first among the built-in formats and then among
// the book's own. "General" is matched only by id 0, so another id that gives the same text is not
// picked.
int StylesData::AddNumFmt(const std::string& code) {
  for (int id = 0; id <= 49; ++id)
    if (BuiltinFormatCode(id) == code && (id == 0 || code != "General")) return id;
  for (const auto& [id, c] : numFmts)
    if (c == code) return id;
  // New ids start at 164 and go past the highest one in use: with 164 and 170 taken, the next is
  // 171.
  int id = 164;
  for (const auto& [k, c] : numFmts) id = std::max(id, k + 1);
  auto root = Root(doc);
  std::string px = PrefixOf(root);
  auto list = Child(root, "numFmts");
  // In the format's order numFmts is the first child of the style sheet, so a missing list is put
  // at the front.
  if (!list) list = root.prepend_child((px + "numFmts").c_str());
  auto f = list.append_child((px + "numFmt").c_str());
  f.append_attribute("numFmtId") = id;
  f.append_attribute("formatCode") = code.c_str();
  SetCount(list);
  numFmts[id] = code;
  changed = true;
  return id;
}

// Gives a style that looks like the given one but shows a date. The answer is remembered for each
// source style; without that, every date written to a column would add one more xf to the book.
int StylesData::DateStyleFor(int style) {
  if (IsDateStyle(style)) return style;
  auto it = dateStyleFor.find(style);
  if (it != dateStyleFor.end()) return it->second;
  auto root = Root(doc);
  std::string px = PrefixOf(root);
  auto list = Child(root, "cellXfs");
  if (!list) list = root.append_child((px + "cellXfs").c_str());
  auto xfs = Children(list, "xf");
  pugi::xml_node xf;
  if (style >= 0 && style < static_cast<int>(xfs.size())) {
    // The copy keeps the font, fill, border and alignment, and only the number format is changed
    // below. Appending at the end leaves the indices held by existing cells valid.
    xf = list.append_copy(xfs[style]);
  } else {
    xf = list.append_child((px + "xf").c_str());
    for (const char* a : {"fontId", "fillId", "borderId", "xfId"}) xf.append_attribute(a) = 0;
  }
  if (!xf.attribute("numFmtId")) xf.prepend_attribute("numFmtId");
  xf.attribute("numFmtId") = 14;
  if (!xf.attribute("applyNumberFormat")) xf.append_attribute("applyNumberFormat");
  xf.attribute("applyNumberFormat") = 1;
  SetCount(list);
  xfNumFmt.push_back(14);
  int idx = static_cast<int>(xfNumFmt.size()) - 1;
  dateStyleFor[style] = idx;
  changed = true;
  return idx;
}

// --- defined names ---------------------------------------------------------------------

namespace {

// Bytes from 0x80 up count as name characters, so a sheet name in Cyrillic is read as one word
// without decoding the UTF-8.
bool NameChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '.' || c >= 0x80; }

// Moves one bound; false when it falls in the deleted stretch and nothing is left.
int ShiftBound(int v, const ShiftOp& op, bool first) {
  // Inserting 2 at 5 moves 5 to 7 and leaves 4. When 5 to 7 are deleted, 10 becomes 7; a bound
  // inside the stretch becomes 5 if it opens a range and 4 if it closes one. A range wholly
  // deleted thus ends up as 5 to 4, with its last before its first, and the caller recognises it
  // by that.
  if (op.insert) return v >= op.at ? v + op.count : v;
  int last = op.at + op.count - 1;
  if (v > last) return v - op.count;
  if (v < op.at) return v;
  return first ? op.at : op.at - 1;
}

}  // namespace

// Copies the text through and rewrites only references that name the given sheet. Inserting 2 rows
// at 5 turns "Лист1!$A$5:$B$9" into "Лист1!$A$7:$B$11". References to other sheets, and those
// without a sheet name, come out unchanged.
std::string ShiftReferences(const std::string& text, const std::string& sheet, const ShiftOp& op) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // A sheet name: quoted ('it''s') or bare, followed by '!'.
    std::size_t start = i;
    std::string name;
    if (text[i] == '\'') {
      std::size_t j = i + 1;
      for (; j < text.size(); ++j) {
        if (text[j] == '\'') {
          if (j + 1 < text.size() && text[j + 1] == '\'') {
            name += '\'';
            ++j;
            continue;
          }
          break;
        }
        name += text[j];
      }
      // With an unclosed quote, j stops at the end and i goes one past it. The test below then
      // takes the "no sheet name" way, append copies only what is left, and the loop ends.
      i = j + 1;
    } else if (NameChar(static_cast<unsigned char>(text[i])) && (i == 0 || !NameChar(static_cast<unsigned char>(text[i - 1])))) {
      while (i < text.size() && NameChar(static_cast<unsigned char>(text[i]))) name += text[i++];
    } else {
      out += text[i++];
      continue;
    }
    if (i >= text.size() || text[i] != '!' || name != sheet) {
      out.append(text, start, i - start);
      continue;
    }
    ++i;
    std::size_t refStart = i;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '$' || text[i] == ':')) ++i;
    std::string ref = text.substr(refStart, i - refStart);
    // Each bound: $?letters$?digits, letters only (whole columns) or digits only (whole rows).
    std::vector<std::string> bounds;
    std::stringstream ss(ref);
    for (std::string b; std::getline(ss, b, ':');) bounds.push_back(b);
    std::string rebuilt;
    // Anything but one or two bounds is not a cell reference; the loop below also sets this for a
    // bound with leftover characters or too many letters or digits.
    bool gone = bounds.empty() || bounds.size() > 2;
    std::vector<std::pair<int, int>> pos;  // (row, col), 0 when absent
    std::vector<std::string> colAbs, rowAbs;
    for (const auto& b : bounds) {
      std::size_t k = 0;
      std::string ca, ra, letters, digits;
      if (k < b.size() && b[k] == '$') ca = "$", ++k;
      while (k < b.size() && std::isalpha(static_cast<unsigned char>(b[k]))) letters += b[k++];
      if (k < b.size() && b[k] == '$') ra = "$", ++k;
      while (k < b.size() && std::isdigit(static_cast<unsigned char>(b[k]))) digits += b[k++];
      if (k != b.size() || (letters.empty() && digits.empty()) || letters.size() > 3 || digits.size() > 7) gone = true;
      if (letters.empty() && !ca.empty()) std::swap(ca, ra);  // "$5" is a row
      int col = 0;
      for (char c : letters) col = col * 26 + (std::toupper(static_cast<unsigned char>(c)) - 'A' + 1);
      // Zero stands for the absent half: "$A" gives row 0 and "$5" gives column 0. The zero is
      // what later keeps that half from being shifted or written.
      pos.push_back({digits.empty() ? 0 : std::atoi(digits.c_str()), col});
      colAbs.push_back(ca);
      rowAbs.push_back(ra);
    }
    if (gone) {  // not a reference we understand: as it was
      out.append(text, start, i - start);
      continue;
    }
    // The original positions are kept because a shifted single cell no longer shows that it was
    // deleted: with rows 5 to 7 gone, A6 becomes row 5, which looks like any other row.
    std::vector<int> before;
    for (const auto& p : pos) before.push_back(op.rows ? p.first : p.second);
    for (std::size_t b = 0; b < pos.size(); ++b) {
      int& v = op.rows ? pos[b].first : pos[b].second;
      if (v != 0) v = ShiftBound(v, op, b == 0);  // whole columns (rows) stay with rows (columns)
    }
    bool valid = true;
    if (!op.insert && pos.size() == 1 && before[0] != 0) {
      valid = before[0] < op.at || before[0] >= op.at + op.count;  // a single cell that was deleted
    } else if (pos.size() == 2) {
      int first = op.rows ? pos[0].first : pos[0].second, last = op.rows ? pos[1].first : pos[1].second;
      // Only a range whose last bound has fallen before its first is lost. A range of whole
      // columns has row 0 and is untouched by a change of rows.
      valid = first == 0 || last >= first;
    }
    // The sheet name goes out exactly as it was typed, quotes and exclamation mark included, so a
    // deleted target reads as Лист1!#REF!.
    out += text.substr(start, refStart - start);
    if (!valid) {
      out += "#REF!";
      continue;
    }
    for (std::size_t b = 0; b < pos.size(); ++b) {
      if (b) rebuilt += ':';
      if (pos[b].second) rebuilt += colAbs[b] + ColumnName(pos[b].second);
      if (pos[b].first) rebuilt += rowAbs[b] + std::to_string(pos[b].first);
    }
    out += rebuilt;
  }
  return out;
}

namespace {

// Defined names live in the workbook part and not in the sheet, which is why SheetData carries a
// pointer to that document. With no document there is nothing to do.
void ShiftDefinedNames(SheetData* d, const ShiftOp& op) {
  if (!d->workbookXml) return;
  for (auto n : Children(Child(Root(*d->workbookXml), "definedNames"), "definedName")) {
    std::string text = n.text().get();
    std::string moved = ShiftReferences(text, d->name, op);
    if (moved != text) n.text() = moved.c_str();
  }
}

// Page breaks stay between the same rows: a break at a deleted row goes to the row after.
void ShiftRowBreaks(SheetData* d, const ShiftOp& op) {
  auto breaks = Child(Root(d->doc), "rowBreaks");
  if (!breaks) return;
  for (auto b : Children(breaks, "brk")) {
    // A break stores the row above it, so the shift is done on the row below, the one that opens
    // the page. With id 9 and 2 rows inserted at 10, row 10 becomes 12 and the id 11. With rows 10
    // and 11 deleted, row 10 stays and the id is 9 again.
    int first = b.attribute("id").as_int() + 1;  // the row that starts the page
    int moved = ShiftBound(first, op, true);
    b.attribute("id") = moved - 1;
  }
}

}  // namespace

// --- sheet -------------------------------------------------------------------------------

const std::string& Sheet::name() const { return d_->name; }

// A cell that does not exist gives an empty value; nothing is created by reading. The format
// stores dates as plain numbers, so a number becomes a date here, on the way out, by the style of
// its cell. The stored kind stays Number, and a later change of style changes the answer.
CellValue Sheet::Get(int row, int col) const {
  auto r = d_->rows.find(row);
  if (r == d_->rows.end()) return {};
  auto c = r->second.cells.find(col);
  if (c == r->second.cells.end()) return {};
  CellValue v = c->second.value;
  if (v.kind == CellValue::Kind::Number && d_->styles->IsDateStyle(c->second.style)) v.kind = CellValue::Kind::Date;
  return v;
}

bool Sheet::HasFormula(int row, int col) const {
  auto r = d_->rows.find(row);
  if (r == d_->rows.end()) return false;
  auto c = r->second.cells.find(col);
  return c != r->second.cells.end() && !c->second.formula.empty();
}

// Goes through Get so that the date rule applies, and through the cell's number format for numbers
// and dates. Booleans come out as the words the Russian Excel shows.
std::string Sheet::DisplayText(int row, int col) const {
  CellValue v = Get(row, col);
  switch (v.kind) {
    case CellValue::Kind::Empty: return "";
    case CellValue::Kind::Text:
    case CellValue::Kind::Error: return v.text;
    case CellValue::Kind::Boolean: return v.number != 0 ? "ИСТИНА" : "ЛОЖЬ";
    case CellValue::Kind::Number:
    case CellValue::Kind::Date: return FormatValue(v.number, NumberFormatOf(row, col));
  }
  return "";
}

void Sheet::Set(int row, int col, const CellValue& value) {
  CheckPosition(row, col);
  // This creates the row entry even when an empty value is being set; SerializeSheet leaves out
  // rows that hold nothing.
  auto& cells = d_->rows[row].cells;
  auto it = cells.find(col);
  if (value.kind == CellValue::Kind::Empty) {
    if (it == cells.end()) return;
    // Clearing a cell keeps its formatting: a cell with style 0 is removed, any other stays as a
    // formatted blank with its formula and string index reset.
    if (it->second.style == 0) {
      cells.erase(it);
    } else {
      int style = it->second.style;
      it->second = CellData{};
      it->second.style = style;
    }
    return;
  }
  CellData& cell = it == cells.end() ? cells[col] : it->second;
  cell.value = value;
  // The old string index has to go, since SerializeSheet prefers it to the text and would write
  // the former string. The formula is dropped too, so the new value stands on its own.
  cell.sharedIndex = -1;
  cell.formula.clear();
  cell.formulaAttrs.clear();
  // A date needs a date format to be read back as one, because only its number is stored. A style
  // that already shows dates is kept.
  if (value.kind == CellValue::Kind::Date) cell.style = d_->styles->DateStyleFor(cell.style);
}

int Sheet::StyleOf(int row, int col) const {
  auto r = d_->rows.find(row);
  if (r == d_->rows.end()) return 0;
  auto c = r->second.cells.find(col);
  return c == r->second.cells.end() ? 0 : c->second.style;
}
std::string Sheet::NumberFormatOf(int row, int col) const { return d_->styles->FormatCode(StyleOf(row, col)); }

// The index must be one the book already has, such as a result of AddStyle or StyleOf. Setting a
// style on a missing cell creates an empty formatted one.
void Sheet::SetStyle(int row, int col, int style) {
  CheckPosition(row, col);
  if (style < 0 || style >= static_cast<int>(d_->styles->xfNumFmt.size())) Fail("Нет формата ячеек " + std::to_string(style) + ".");
  d_->rows[row].cells[col].style = style;
}

// Puts copies of the rows from firstRow on in front of them and moves the originals down. With
// firstRow 5 and count 2, the old rows 5 and 6 end up at 7 and 8, and 5 and 6 hold their copies.
void Sheet::InsertCopiedRows(int firstRow, int count) {
  CheckRow(firstRow);
  if (count < 1) Fail("Число копируемых строк меньше 1.");
  // The furthest row concerned is the last one with an entry or the end of the copied block,
  // whichever is lower on the sheet. If it would pass the limit after the shift, the call fails
  // before anything is changed.
  int last = d_->rows.empty() ? 0 : d_->rows.rbegin()->first;
  if (static_cast<long long>(std::max(last, firstRow + count - 1)) + count > kMaxRows)
    Fail("Строки не помещаются на листе.");
  // Shift from the bottom so keys never collide.
  auto& rows = d_->rows;
  // The nodes are all taken out of the map before the first goes back, so a new key cannot meet a
  // row still waiting to move. Extracting nodes moves rows without copying their cells, and it++
  // steps on before its node is taken away.
  std::vector<std::map<int, RowData>::node_type> moved;
  for (auto it = rows.lower_bound(firstRow); it != rows.end();) moved.push_back(rows.extract(it++));
  for (auto& n : moved) {
    n.key() += count;
    rows.insert(std::move(n));
  }
  for (int i = 0; i < count; ++i) {
    // The originals have moved by now, so the source is count rows lower. A source row without an
    // entry leaves a gap in the copy as well.
    auto src = rows.find(firstRow + count + i);
    if (src != rows.end()) rows[firstRow + i] = src->second;
  }
  std::vector<Range> copies;
  for (auto& m : d_->merges) {
    if (m.firstRow >= firstRow) {
      m.firstRow += count, m.lastRow += count;
      // Here m is already shifted. With firstRow 5 and count 2, a merge of rows 5 to 6 is now at 7
      // to 8, which is below 9, and gets a copy at 5 to 6. One of rows 6 to 7 reaches out of the
      // block and gets none. The copies are collected apart, because adding to the list being
      // looped over would invalidate the loop.
      if (m.lastRow < firstRow + 2 * count) copies.push_back({m.firstRow - count, m.firstCol, m.lastRow - count, m.lastCol});
    } else if (m.lastRow >= firstRow) {
      // A merge that starts above the insertion and reaches into it is stretched: rows 4 to 5
      // become 4 to 7.
      m.lastRow += count;
    }
  }
  d_->merges.insert(d_->merges.end(), copies.begin(), copies.end());
  ShiftDefinedNames(d_, {true, true, firstRow, count});
  ShiftRowBreaks(d_, {true, true, firstRow, count});
}

// Like InsertCopiedRows, but the copy comes from elsewhere on the sheet. That method does the
// shifting and the limit check; the copies it makes are then replaced by the block taken
// beforehand.
void Sheet::InsertRowsCopiedFrom(int sourceFirst, int count, int atRow) {
  CheckRow(sourceFirst);
  CheckRow(atRow);
  if (count < 1) Fail("Число копируемых строк меньше 1.");
  // Taken before the shift: the block may lie below atRow and move.
  std::vector<std::pair<int, RowData>> block;
  // The offset is stored with each row, so rows without an entry inside the block stay gaps at the
  // target.
  for (int i = 0; i < count; ++i) {
    auto it = d_->rows.find(sourceFirst + i);
    if (it != d_->rows.end()) block.emplace_back(i, it->second);
  }
  std::vector<Range> merges;
  for (const auto& m : d_->merges)
    if (m.firstRow >= sourceFirst && m.lastRow < sourceFirst + count)
      merges.push_back({m.firstRow - sourceFirst + atRow, m.firstCol, m.lastRow - sourceFirst + atRow, m.lastCol});
  // This also shifts the defined names and page breaks, so they must not be shifted again here. It
  // may throw, and up to this point the sheet has not been altered.
  InsertCopiedRows(atRow, count);
  for (int i = 0; i < count; ++i) d_->rows.erase(atRow + i);
  for (auto& [i, row] : block) d_->rows[atRow + i] = std::move(row);
  // InsertCopiedRows copied the merges of the rows that stood at atRow: those give way.
  std::erase_if(d_->merges, [&](const Range& m) { return m.firstRow >= atRow && m.lastRow < atRow + count; });
  d_->merges.insert(d_->merges.end(), merges.begin(), merges.end());
}

void Sheet::DeleteRows(int firstRow, int count) {
  CheckRow(firstRow);
  if (count < 1) Fail("Число удаляемых строк меньше 1.");
  // A count that runs past the end of the sheet is cut to its last row, with the sum done in 64
  // bits so that a huge count does not overflow. From here on n, the number of rows really
  // removed, is used for the shifts.
  int lastRow = static_cast<int>(std::min<long long>(static_cast<long long>(firstRow) + count - 1, kMaxRows));
  auto& rows = d_->rows;
  rows.erase(rows.lower_bound(firstRow), rows.upper_bound(lastRow));
  int n = lastRow - firstRow + 1;
  std::vector<std::map<int, RowData>::node_type> moved;
  for (auto it = rows.upper_bound(lastRow); it != rows.end();) moved.push_back(rows.extract(it++));
  for (auto& node : moved) {
    node.key() -= n;
    rows.insert(std::move(node));
  }
  std::vector<Range> kept;
  for (auto m : d_->merges) {
    if (m.lastRow < firstRow) {
      kept.push_back(m);
    } else if (m.firstRow > lastRow) {
      m.firstRow -= n, m.lastRow -= n;
      kept.push_back(m);
    } else {
      // What is left of a merge touched by the deletion. Removing rows 5 and 6 from a merge of 4
      // to 8 gives 4 to 6, and from 6 to 9 gives 5 to 7. A merge of exactly 5 to 6 gives 5 to 4
      // and is dropped, as is one shrunk to a single cell.
      int f = std::min(m.firstRow, firstRow);
      int l = m.lastRow > lastRow ? m.lastRow - n : firstRow - 1;
      if (l >= f && !(l == f && m.firstCol == m.lastCol)) kept.push_back({f, m.firstCol, l, m.lastCol});
    }
  }
  d_->merges = std::move(kept);
  ShiftDefinedNames(d_, {true, false, firstRow, n});
  ShiftRowBreaks(d_, {true, false, firstRow, n});
}

void Sheet::DeleteColumn(int col) {
  if (col < 1 || col > kMaxColumns) Fail("Столбец " + std::to_string(col) + " вне листа.");
  for (auto& [r, row] : d_->rows) {
    auto& cells = row.cells;
    // The row itself stays even when this was its only cell, since it may have a height or
    // attributes of its own.
    cells.erase(col);
    std::vector<std::map<int, CellData>::node_type> moved;
    // Starting the search at upper_bound(col) after the erase picks just the cells to the right.
    // As with rows, they are all taken out before being put back one column to the left.
    for (auto it = cells.upper_bound(col); it != cells.end();) moved.push_back(cells.extract(it++));
    for (auto& n : moved) {
      n.key() -= 1;
      cells.insert(std::move(n));
    }
  }
  std::vector<Range> kept;
  for (auto m : d_->merges) {
    if (m.lastCol < col) {
      kept.push_back(m);
    } else if (m.firstCol > col) {
      m.firstCol -= 1, m.lastCol -= 1;
      kept.push_back(m);
    } else {
      // The deleted column lies within the merge, so it loses one column. A merge of that column
      // alone becomes empty, and one of two cells side by side becomes a single cell; neither is
      // kept.
      m.lastCol -= 1;
      if (m.lastCol >= m.firstCol && !(m.firstRow == m.lastRow && m.firstCol == m.lastCol)) kept.push_back(m);
    }
  }
  d_->merges = std::move(kept);
  std::vector<ColumnData> cols;
  for (auto cd : d_->cols) {
    if (cd.max < col) {
      cols.push_back(cd);
    } else if (cd.min > col) {
      cd.min -= 1, cd.max -= 1;
      // An entry that spans the deleted column gets one narrower, while an entry for that column
      // alone meets no branch and vanishes with it.
      cols.push_back(cd);
    } else if (cd.max > cd.min) {
      cd.max -= 1;
      cols.push_back(cd);
    }
  }
  d_->cols = std::move(cols);
  ShiftDefinedNames(d_, {false, false, col, 1});
}

void Sheet::SetRowHeight(int row, double points) {
  CheckRow(row);
  // Written in the negative so that NaN is refused as well; 409 points is the greatest height
  // Excel allows.
  if (!(points >= 0) || points > 409) Fail("Недопустимая высота строки.");
  RowData& r = d_->rows[row];
  // A height of 0 hides the row and leaves its former height in place, so showing it again brings
  // that height back. Any other height also makes a hidden row visible.
  if (points == 0) {
    r.hidden = true;
  } else {
    r.height = points;
    r.hidden = false;
  }
}
void Sheet::SetRowHidden(int row, bool hidden) {
  CheckRow(row);
  d_->rows[row].hidden = hidden;
}
// No value means that the row has no height of its own and the default of the sheet applies. A
// hidden row still reports the height it has.
std::optional<double> Sheet::RowHeight(int row) const {
  auto r = d_->rows.find(row);
  if (r == d_->rows.end() || r->second.height < 0) return std::nullopt;
  return r->second.height;
}
bool Sheet::RowHidden(int row) const {
  auto r = d_->rows.find(row);
  return r != d_->rows.end() && r->second.hidden;
}

// One entry may cover many columns, so it is split before the width is set. Entry 2 to 5 with col
// 3 becomes 2 to 2, 3 to 3 and 4 to 5, each with the old attributes, and only the middle one is
// changed.
void Sheet::SetColumnWidth(int col, double width) {
  if (col < 1 || col > kMaxColumns) Fail("Столбец " + std::to_string(col) + " вне листа.");
  if (!(width >= 0) || width > 255) Fail("Недопустимая ширина столбца.");
  auto& cols = d_->cols;
  auto it = std::find_if(cols.begin(), cols.end(), [&](const ColumnData& c) { return c.min <= col && col <= c.max; });
  ColumnData one;
  if (it != cols.end()) {
    ColumnData whole = *it;
    it = cols.erase(it);
    std::vector<ColumnData> pieces;
    if (whole.min < col) pieces.push_back({whole.min, col - 1, whole.attrs});
    one = {col, col, whole.attrs};
    pieces.push_back(one);
    if (col < whole.max) pieces.push_back({col + 1, whole.max, whole.attrs});
    // erase and insert invalidate older iterators, so their results are taken over. insert returns
    // the first new piece, which is the left remainder when there is one; one step further is the
    // column itself.
    it = cols.insert(it, pieces.begin(), pieces.end());
    if (whole.min < col) ++it;
  } else {
    // The list stays sorted by column, as the format requires, because the new entry goes before
    // the first that starts further right.
    it = std::find_if(cols.begin(), cols.end(), [&](const ColumnData& c) { return c.min > col; });
    it = cols.insert(it, ColumnData{col, col, {}});
  }
  PutAttr(it->attrs, "width", NumberText(width));
  PutAttr(it->attrs, "customWidth", "1");
  if (width == 0) PutAttr(it->attrs, "hidden", "1");  // as the spreadsheet program keeps a closed column
}
std::optional<double> Sheet::ColumnWidth(int col) const {
  // Entries are copied because FindAttr needs a list it may hand out a mutable pointer into. A
  // column with no entry, no width or an unreadable width gives no value.
  for (auto cd : d_->cols)
    if (cd.min <= col && col <= cd.max)
      if (auto* w = FindAttr(cd.attrs, "width")) {
        double v;
        if (ParseNumber(*w, &v)) return v;
      }
  return std::nullopt;
}

void Sheet::AddMerge(const Range& r) {
  CheckPosition(r.firstRow, r.firstCol);
  CheckPosition(r.lastRow, r.lastCol);
  if (r.lastRow < r.firstRow || r.lastCol < r.firstCol) Fail("Неверная область объединения.");
  // Two areas are apart when one ends before the other begins, in rows or in columns; if none of
  // the four cases holds, they share a cell. Merges that overlap make Excel report the file as
  // damaged, so they are refused here.
  for (const auto& m : d_->merges)
    if (!(m.lastRow < r.firstRow || r.lastRow < m.firstRow || m.lastCol < r.firstCol || r.lastCol < m.firstCol))
      Fail("Область " + RangeName(r) + " пересекает объединённые ячейки " + RangeName(m) + ".");
  d_->merges.push_back(r);
}
const std::vector<Range>& Sheet::Merges() const { return d_->merges; }

// Rows with only a height or attributes are passed over, but a formatted empty cell counts as a
// cell.
int Sheet::LastRow() const {
  for (auto it = d_->rows.rbegin(); it != d_->rows.rend(); ++it)
    if (!it->second.cells.empty()) return it->first;
  return 0;
}
int Sheet::LastColumn() const {
  int m = 0;
  for (const auto& [r, row] : d_->rows)
    if (!row.cells.empty()) m = std::max(m, row.cells.rbegin()->first);
  return m;
}

// --- workbook ----------------------------------------------------------------------------

std::string* WorkbookData::FindPart(const std::string& name) {
  for (auto& [n, b] : parts)
    if (n == name) return &b;
  return nullptr;
}

namespace {

void BuildFromParts(WorkbookData& d, const std::string& book) {
  // Looks among the parts in memory first and then asks fetch, if one is set, to unpack the part
  // on demand. The reference may be invalidated by the next part that is fetched, so it is used up
  // at once and not kept.
  auto partOrFail = [&](const std::string& name) -> std::string& {
    std::string* p = d.FindPart(name);
    if (!p && d.fetch) p = d.fetch(name);
    if (!p) Damaged(book, "нет части " + name);
    return *p;
  };
  Load(d.contentTypes, partOrFail("[Content_Types].xml"), "[Content_Types].xml", book);
  pugi::xml_document rootRels;
  Load(rootRels, partOrFail("_rels/.rels"), "_rels/.rels", book);
  d.workbookPart.clear();
  // The main part is found by the type of its relation and not by the usual name xl/workbook.xml,
  // which a producer is free to change. Only the end of the type is compared, as its URI comes in
  // more than one form.
  for (const auto& r : ReadRels(rootRels))
    if (EndsWith(r.type, "/officeDocument")) d.workbookPart = ResolveTarget("", r.target);
  if (d.workbookPart.empty()) Fail("Файл" + Quoted(book) + " не является книгой Excel.");
  Load(d.workbookXml, partOrFail(d.workbookPart), d.workbookPart, book);
  d.workbookRelsPart = RelsPartOf(d.workbookPart);
  Load(d.workbookRels, partOrFail(d.workbookRelsPart), d.workbookRelsPart, book);
  auto rels = ReadRels(d.workbookRels);
  std::string sharedPart;
  d.stylesPart.clear();
  for (const auto& r : rels) {
    if (EndsWith(r.type, "/styles")) d.stylesPart = ResolveTarget(d.workbookPart, r.target);
    if (EndsWith(r.type, "/sharedStrings")) sharedPart = ResolveTarget(d.workbookPart, r.target);
    if (EndsWith(r.type, "/calcChain")) {
      // The chain lists formula cells by address; rows we move would make it wrong.
      std::string part = ResolveTarget(d.workbookPart, r.target);
      // The part goes together with its relation and its content type, since either one left
      // behind would point to something that is no longer in the package.
      std::erase_if(d.parts, [&](const auto& p) { return p.first == part; });
      for (auto n : Children(Root(d.workbookRels), "Relationship"))
        if (std::string_view(n.attribute("Id").value()) == r.id) Root(d.workbookRels).remove_child(n);
      for (auto n : Children(Root(d.contentTypes), "Override"))
        if (std::string_view(n.attribute("PartName").value()) == "/" + part) Root(d.contentTypes).remove_child(n);
    }
  }
  if (d.stylesPart.empty()) {
    // A workbook without styles gets the default ones, so dates can be given a format.
    d.stylesPart = ResolveTarget(d.workbookPart, "styles.xml");
    auto skeleton = SkeletonParts("x");
    // Index 4 is the styles part in the order SkeletonParts builds. The relation's target starts
    // with a slash, so it is resolved from the root of the package and not from the workbook's
    // folder.
    d.parts.emplace_back(d.stylesPart, skeleton[4].second);
    auto rel = Root(d.workbookRels).append_child("Relationship");
    rel.append_attribute("Id") = "rIdTamrelStyles";
    rel.append_attribute("Type") = (std::string(kRelTypeBase) + "styles").c_str();
    rel.append_attribute("Target") = ("/" + d.stylesPart).c_str();
    auto ov = Root(d.contentTypes).append_child("Override");
    ov.append_attribute("PartName") = ("/" + d.stylesPart).c_str();
    ov.append_attribute("ContentType") = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
  }
  Load(d.styles.doc, partOrFail(d.stylesPart), d.stylesPart, book);
  // Has to come before the sheets are parsed: ParseSheet checks style indices against this table.
  d.styles.Reload();
  if (!sharedPart.empty()) {
    pugi::xml_document sst;
    Load(sst, partOrFail(sharedPart), sharedPart, book);
    // Only plain text is taken into the model. The part itself stays in the list unaltered and is
    // saved as it was, so formatting inside strings survives for cells that still refer to it by
    // index.
    for (auto si : Children(Root(sst), "si")) d.shared.push_back(InlineText(si));
  }
  std::size_t sheetCount = 0, sheetIndex = 0;
  for (auto s : Children(Child(Root(d.workbookXml), "sheets"), "sheet")) (void)s, ++sheetCount;
  // A few kilobytes may declare thousands of sheets on one part: bounded before any is read.
  if (sheetCount > static_cast<std::size_t>(Limits().maxSheets))
    TooLarge(book, "листов " + std::to_string(sheetCount));
  std::vector<std::string> sheetParts;
  long long bookCells = 0;
  for (auto s : Children(Child(Root(d.workbookXml), "sheets"), "sheet")) {
    std::string rid;
    // The relation id is looked for by its local name, because the prefix of the relations
    // namespace is the file's own choice, commonly "r".
    for (auto a : s.attributes())
      if (LocalName(a.name()) == "id" && std::string_view(a.name()) != "sheetId") rid = a.value();
    auto rel = std::find_if(rels.begin(), rels.end(), [&](const Rel& r) { return r.id == rid; });
    if (rel == rels.end() || !EndsWith(rel->type, "/worksheet")) continue;  // chart sheets stay as they are
    auto sd = std::make_unique<SheetData>();
    sd->name = s.attribute("name").value();
    sd->partName = ResolveTarget(d.workbookPart, rel->target);
    sd->styles = &d.styles;
    sd->shared = &d.shared;
    sd->workbookXml = &d.workbookXml;
    if (t_progress) {
      // Unpacking has had the first tenth; the sheets share the rest.
      t_progressBase = 0.1 + 0.9 * static_cast<double>(sheetIndex) / static_cast<double>(sheetCount);
      t_progressSpan = 0.9 / static_cast<double>(sheetCount);
      Tick(0);
    }
    ++sheetIndex;
    // Saving stores each sheet under its part name, so with a shared part one sheet would
    // overwrite the other.
    if (std::find(sheetParts.begin(), sheetParts.end(), sd->partName) != sheetParts.end())
      Damaged(book, "часть " + sd->partName + " указана для двух листов");
    sheetParts.push_back(sd->partName);
    ParseSheet(*sd, partOrFail(sd->partName), book, &bookCells);
    // The handle only points to the SheetData, which the unique_ptr keeps at one address when it
    // is moved into the list on the next line.
    d.sheets.push_back(Sheet(sd.get()));
    d.sheetData.push_back(std::move(sd));
    // Used by OpenFirstSheet: later sheets are never asked for, so their parts are not unpacked.
    if (d.firstSheetOnly) break;
  }
  if (d.sheets.empty()) Damaged(book, "в книге нет листов");
}

std::string ReadWholeFile(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(std::filesystem::u8path(path), ec);
  if (ec) Fail("Файл «" + path + "» не найден или не читается.");
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (static_cast<long long>(size) > Limits().maxFileBytes)
    TooLarge(path, "размер файла " + std::to_string(size) + " байт");
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in) Fail("Файл «" + path + "» не читается.");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  // A file that became shorter between the size query and the read would leave zero bytes at the
  // end, so a short read is an error.
  if (in.gcount() != static_cast<std::streamsize>(size)) Fail("Файл «" + path + "» не читается.");
  return bytes;
}

}  // namespace

// Everything is held behind one heap object. Moving a Workbook hands over the pointer alone, so
// the addresses its sheets keep, of the styles, strings and workbook XML, remain right.
Workbook::Workbook() : d_(std::make_unique<WorkbookData>()) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

// A new book is made as a set of parts and read like an opened one, so both kinds have the same
// state from the start.
Workbook Workbook::CreateNew(const std::string& firstSheetName) {
  CheckSheetName(firstSheetName);
  Workbook wb;
  wb.d_->parts = SkeletonParts(firstSheetName);
  BuildFromParts(*wb.d_, "");
  return wb;
}

// The bytes must begin with the signature of a zip entry; the name is used only in messages.
Workbook Workbook::OpenXlsxBytes(std::string bytes, const std::string& displayName) {
  if (bytes.size() < 4 || bytes.compare(0, 4, "PK\x03\x04") != 0)
    Fail("Файл" + Quoted(displayName) + " не является книгой Excel.");
  Workbook wb;
  wb.d_->parts = ReadZip(bytes, displayName);
  BuildFromParts(*wb.d_, displayName);
  return wb;
}

namespace {

// Counts, as the bytes of a part come, the rows and cells of a sheet or the strings of the
// shared-string table, so that a part past the bounds is given up while it is unpacked.
class TagScan {
 public:
  // The bounds and the book's name are held by reference and have to outlive the scan. The last
  // argument picks the mode: rows and cells of a sheet, or strings of the table.
  TagScan(const SheetBounds& b, const std::string& book, bool sheet) : b_(b), book_(book), sheet_(sheet) {}
  // Looks at the complete tags of data[from_..]; a tag cut by the chunk's end waits for more.
  void Feed(const std::string& data) {
    // data must be the same growing text at each call, since from_ is a position in it that is
    // kept between calls. If a chunk ends in `<c r="A`, from_ stays on the `<` and the tag is read
    // whole next time.
    while (true) {
      const std::size_t lt = data.find('<', from_);
      if (lt == std::string::npos) {
        from_ = data.size();
        return;
      }
      const std::size_t gt = data.find('>', lt);
      if (gt == std::string::npos) {
        from_ = lt;
        return;
      }
      Tag(std::string_view(data).substr(lt + 1, gt - lt - 1));
      from_ = gt + 1;
    }
  }

 private:
  void Tag(std::string_view tag) {
    // For "/x:c" the name is cut at the first blank and freed of its prefix, giving "c". Leaving
    // the cell matters because a v or f after it must not be counted as its content.
    if (tag.size() >= 2 && tag[0] == '/') {
      std::string_view closed = tag.substr(1, tag.find_first_of(" \t\r\n", 1) - 1);
      if (const std::size_t colon = closed.find(':'); colon != std::string_view::npos) closed = closed.substr(colon + 1);
      if (closed == "c") inCell_ = false;
      return;
    }
    if (tag.empty() || tag[0] == '/' || tag[0] == '?' || tag[0] == '!') return;
    std::size_t end = tag.find_first_of(" \t\r\n/");
    std::string_view name = tag.substr(0, end);
    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) name = name.substr(colon + 1);
    // In the string table only the si elements are counted, against the same maximum as the cells
    // of a sheet.
    if (!sheet_) {
      if (name == "si" && ++cells_ > b_.maxCells)
        TooLarge(book_, "строк в таблице строк больше " + std::to_string(b_.maxCells));
      return;
    }
    // A row or a cell without content (a formatted empty cell far down) is held to the cell
    // count only; the row bound is for the cells that hold something.
    if (name == "row") {
      ++rows_;
      const long long r = Attr(tag, "r");
      // A row without a usable number takes its ordinal among the rows seen so far.
      rowAt_ = r > 0 ? r : rows_;
    } else if (name == "c") {
      if (++cells_ > b_.maxCells) TooLarge(book_, "ячеек на листе больше " + std::to_string(b_.maxCells));
      // A self-closing tag such as `<c r="A9" s="3"/>` ends in a slash and can have no content, so
      // the scan does not enter it.
      inCell_ = tag.back() != '/';
      if (const long long r = CellRow(tag); r > 0) cellRow_ = r;
      else cellRow_ = rowAt_;
    } else if (inCell_ && (name == "v" || name == "is" || name == "f")) {
      // The first content tag decides, and leaving the cell state at once means that a cell with
      // both a formula and a value is checked a single time.
      inCell_ = false;
      if (cellRow_ > b_.maxRows)
        TooLarge(book_, "на листе строка " + std::to_string(cellRow_) + ", а читается не более " +
                            std::to_string(b_.maxRows) + " строк");
    }
  }
  // The row of a cell's reference ("AB12000"), 0 when it has none.
  static long long CellRow(std::string_view tag) {
    // For `c r="AB12" s="1"` the letters after the quote are passed over and 12 is read. The blank
    // demanded before "r=" keeps out longer attribute names that end in r. Digits stop being added
    // once the value reaches 2^40, which prevents an overflow and is still far past any bound.
    for (std::size_t at = tag.find("r="); at != std::string_view::npos; at = tag.find("r=", at + 1)) {
      if (at == 0 || !std::isspace(static_cast<unsigned char>(tag[at - 1]))) continue;
      std::size_t p = at + 2;
      if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) continue;
      for (++p; p < tag.size() && std::isalpha(static_cast<unsigned char>(tag[p]));) ++p;
      long long v = 0;
      for (; p < tag.size() && std::isdigit(static_cast<unsigned char>(tag[p])) && v < (1LL << 40); ++p)
        v = v * 10 + (tag[p] - '0');
      return v;
    }
    return 0;
  }
  static long long Attr(std::string_view tag, std::string_view attr) {
    // In `row spans="1:3" r="5"` the first "r" stands at position 0 and is skipped, and the one
    // after the blank gives 5. The result is 0 when the attribute is absent or does not start with
    // digits, and the caller then uses its own count.
    for (std::size_t at = tag.find(attr); at != std::string_view::npos; at = tag.find(attr, at + 1)) {
      if (at == 0 || !std::isspace(static_cast<unsigned char>(tag[at - 1]))) continue;
      std::size_t p = at + attr.size();
      while (p < tag.size() && (tag[p] == ' ' || tag[p] == '=')) ++p;
      if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) continue;
      long long v = 0;
      for (++p; p < tag.size() && std::isdigit(static_cast<unsigned char>(tag[p])) && v < (1LL << 40); ++p)
        v = v * 10 + (tag[p] - '0');
      return v;
    }
    return 0;
  }
  const SheetBounds& b_;
  const std::string& book_;
  bool sheet_;
  std::size_t from_ = 0;
  long long rows_ = 0, cells_ = 0;
  long long rowAt_ = 0, cellRow_ = 0;
  bool inCell_ = false;
};

}  // namespace

// Reads the first worksheet alone, within the caller's bounds. Sizes are checked from the
// archive's directory first; then BuildFromParts runs with a fetch hook that unpacks the parts it
// asks for and no others. The result is for reading: SaveToBytes refuses it. count may be null.
Workbook Workbook::OpenFirstSheet(const std::string& path, const SheetBounds& bounds, ReadCount* count) {
  std::string head;
  {
    // The inner block closes the file before it is opened again by zip_open or ReadWholeFile. A
    // file shorter than 8 bytes leaves a shorter head, which the size tests below allow for.
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) Fail("Файл «" + path + "» не найден или не читается.");
    head.resize(8);
    in.read(head.data(), 8);
    head.resize(static_cast<std::size_t>(in.gcount()));
  }
  // The kind of file is told by its first bytes and not by its extension, so an xls file named
  // .xlsx is still read as xls.
  if (head.size() >= 8 && head.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") == 0) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(std::filesystem::u8path(path), ec);
    if (ec) Fail("Файл «" + path + "» не читается.");
    if (static_cast<long long>(size) > bounds.maxXlsBytes)
      TooLarge(path, "размер файла " + std::to_string(size) + " байт, а читается не более " +
                         std::to_string(bounds.maxXlsBytes));
    const std::string bytes = ReadWholeFile(path);
    if (count) count->unpackedBytes += static_cast<long long>(bytes.size());
    return OpenXlsFile(path, bytes, &bounds);
  }
  if (head.size() < 4 || head.compare(0, 4, "PK\x03\x04") != 0)
    Fail("Файл «" + path + "» не является книгой Excel (xlsx или xls).");

  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!za) {
    zip_error_t err;
    zip_error_init_with_code(&err, error);
    const std::string why = zip_error_strerror(&err);
    zip_error_fini(&err);
    Damaged(path, "архив zip: " + why);
  }
  // Closes the archive on every way out, exceptions included. zip_discard writes nothing back.
  struct Closer {
    zip_t* z;
    ~Closer() { zip_discard(z); }
  } closer{za};
  const zip_int64_t n = zip_get_num_entries(za, 0);
  if (n < 0) Damaged(path, "архив zip без оглавления");
  if (n > Limits().maxParts) TooLarge(path, "частей в архиве " + std::to_string(n));
  // The declared sizes are added up before anything is unpacked. Each is capped at 2^50, so an
  // absurd entry can neither turn negative in the conversion nor, given the limit on the number of
  // parts, overflow the sum.
  long long declared = 0;
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
      declared += static_cast<long long>(std::min<zip_uint64_t>(st.size, 1ULL << 50));
  }
  if (declared > bounds.maxBookBytes)
    TooLarge(path, "части книги вместе занимают " + std::to_string(declared) + " байт, а читается не более " +
                       std::to_string(bounds.maxBookBytes));

  Workbook wb;
  WorkbookData& d = *wb.d_;
  std::string sheetPart;  // the first worksheet's, once the workbook is read
  d.firstSheetOnly = true;
  d.fetch = [&](const std::string& name) -> std::string* {
    const zip_int64_t i = zip_name_locate(za, name.c_str(), 0);
    // A missing part is reported by a null result, and BuildFromParts decides what to say about
    // it; a part that is there but unreadable or too big throws from here.
    if (i < 0) return nullptr;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
      Damaged(path, "запись архива " + name);
    const long long size = static_cast<long long>(st.size);
    if (size > bounds.maxPartBytes)
      TooLarge(path, "часть " + name + " размером " + std::to_string(size) + " байт, а читается не более " +
                         std::to_string(bounds.maxPartBytes));
    // The ratio is checked only above 1 MiB, as small repetitive parts compress very well by
    // nature. With a ratio limit of 100, say, a part of 2,000,000 bytes packed into 10,000 is
    // refused, since it exceeds 1,000,000. The max with 1 covers a packed size of 0.
    if ((st.valid & ZIP_STAT_COMP_SIZE) && size > (1 << 20) &&
        static_cast<double>(size) > Limits().maxCompressionRatio * static_cast<double>(std::max<zip_uint64_t>(st.comp_size, 1)))
      TooLarge(path, "часть " + name + " сжата подозрительно сильно");
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    if (!f) Damaged(path, "часть " + name + " не распаковывается");
    // The callback below throws when a bound is passed, so the entry has to be closed by a
    // destructor.
    struct FileCloser {
      zip_file_t* f;
      ~FileCloser() { zip_fclose(f); }
    } fileCloser{f};
    // The first worksheet and the shared strings are counted as they come.
    const bool isSheet = name == sheetPart;
    std::optional<TagScan> scan;
    if (isSheet || name.find("sharedStrings") != std::string::npos) scan.emplace(bounds, path, isSheet);
    // The scan sees the text as it grows and can stop the unpacking midway, before the XML is
    // parsed. The bytes are counted first, so count includes those of a part that was then given
    // up.
    std::string data = UnpackPart(f, size, name, path, [&](const std::string& sofar, long long got) {
      if (count) count->unpackedBytes += got;
      if (scan) scan->Feed(sofar);
    });
    if (count) count->parts.push_back(name);
    d.parts.emplace_back(name, std::move(data));
    return &d.parts.back().second;
  };
  // The worksheet part is known once the workbook and its relations are read: the first
  // worksheet relation of the first listed sheet.
  struct Restore {
    // The former value is restored even when reading throws. A pointer left behind would refer to
    // the caller's bounds after they are gone and would restrict later opens on this thread.
    const SheetBounds* saved = t_bounds;
    ~Restore() { t_bounds = saved; }
  } restore;
  t_bounds = &bounds;
  // Finds the name of the sheet part so that the fetch hook can scan it. Until the workbook's
  // relations have been unpacked it does nothing; the first fetch after them fills it in. It must
  // choose the sheet by the same rule as BuildFromParts, or the part scanned would not be the part
  // parsed.
  auto firstSheetPart = [&]() {
    if (!sheetPart.empty()) return;
    std::string* wbRels = d.FindPart(d.workbookRelsPart);
    if (!wbRels || d.workbookPart.empty()) return;
    pugi::xml_document relsDoc;
    Load(relsDoc, *wbRels, d.workbookRelsPart, path);
    const auto rels = ReadRels(relsDoc);
    for (auto sh : Children(Child(Root(d.workbookXml), "sheets"), "sheet")) {
      std::string rid;
      for (auto a : sh.attributes())
        if (LocalName(a.name()) == "id" && std::string_view(a.name()) != "sheetId") rid = a.value();
      auto rel = std::find_if(rels.begin(), rels.end(), [&](const Rel& r) { return r.id == rid; });
      if (rel == rels.end() || !EndsWith(rel->type, "/worksheet")) continue;
      sheetPart = ResolveTarget(d.workbookPart, rel->target);
      return;
    }
  };
  // The first hook is copied, and the new one captures that copy by value. Calling d.fetch from
  // inside the new hook would call itself without end.
  auto fetchAll = d.fetch;
  d.fetch = [&, fetchAll](const std::string& name) -> std::string* {
    firstSheetPart();
    return fetchAll(name);
  };
  BuildFromParts(d, path);
  // The hook refers to local variables of this function, while the workbook lives on after the
  // return.
  d.fetch = nullptr;
  // Read once into the model: the bytes are not needed by a book that is never saved.
  for (auto& part : d.parts) std::string().swap(part.second);
  return wb;
}

// Chooses the reader by the first bytes of the file, whatever its extension: a zip signature means
// xlsx, a compound-file signature means xls.
Workbook Workbook::Open(const std::string& path) {
  std::string bytes = ReadWholeFile(path);
  if (bytes.size() >= 4 && bytes.compare(0, 4, "PK\x03\x04") == 0) return OpenXlsxBytes(std::move(bytes), path);
  if (bytes.size() >= 8 && bytes.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") == 0) {
    return OpenXlsFile(path, bytes);
  }
  Fail("Файл «" + path + "» не является книгой Excel (xlsx или xls).");
}

Workbook Workbook::Open(const std::string& path, const OpenProgress& progress) {
  struct Restore {
    // These copies are taken when the object is made, so it must stand before the assignments
    // below. They let an open started from within a hook leave the outer one's progress as it was.
    const OpenProgress* hook = t_progress;
    double base = t_progressBase, span = t_progressSpan;
    ~Restore() {
      t_progress = hook;
      t_progressBase = base;
      t_progressSpan = span;
    }
  } restore;
  t_progress = &progress;
  t_progressBase = 0;
  t_progressSpan = 1;
  Tick(0);
  Workbook wb = Open(path);
  // Reading the sheets has left the stretch of the last one here. In a book of two worksheets and
  // a chart sheet that stretch ends at 0.7, so without the reset the closing report would not be
  // 1.
  t_progressBase = 0;
  t_progressSpan = 1;
  Tick(1);
  return wb;
}

int Workbook::SheetCount() const { return static_cast<int>(d_->sheets.size()); }
// The index counts from 0, while the message gives the number as the user counts, from 1.
Sheet& Workbook::sheet(int index) {
  if (index < 0 || index >= SheetCount()) Fail("В книге нет листа " + std::to_string(index + 1) + ".");
  return d_->sheets[index];
}
// Shares the bounds check of the other overload. The cast changes nothing in the book, and the
// result is const again.
const Sheet& Workbook::sheet(int index) const { return const_cast<Workbook*>(this)->sheet(index); }
bool Workbook::IsLegacyXls() const { return d_->legacy; }

// A sheet has to be entered in four places to be part of the book: the parts, the workbook's
// relations, the content types and the sheets list. The in-memory SheetData is then made from the
// new part as on opening.
Sheet& Workbook::AddSheet(const std::string& name) {
  auto& d = *d_;
  CheckSheetName(name);
  for (const auto& sd : d.sheetData)
    if (sd->name == name) Fail("Лист «" + name + "» уже есть в книге.");
  int n = 1;
  // The lowest free number is taken, which need not match the sheet's position, because existing
  // part names may have gaps.
  auto partName = [&](int k) { return ResolveTarget(d.workbookPart, "worksheets/sheet" + std::to_string(k) + ".xml"); };
  while (d.FindPart(partName(n))) ++n;
  std::string part = partName(n);
  d.parts.emplace_back(part, EmptySheetXml());
  auto relsRoot = Root(d.workbookRels);
  std::string rid;
  // Ids are tried from rId101 on until one is unused, as a repeated id would make the relation
  // ambiguous.
  for (int k = 1;; ++k) {
    rid = "rId" + std::to_string(k + 100);
    bool used = false;
    for (const auto& r : ReadRels(d.workbookRels)) used |= r.id == rid;
    if (!used) break;
  }
  auto rel = relsRoot.append_child((PrefixOf(relsRoot) + "Relationship").c_str());
  rel.append_attribute("Id") = rid.c_str();
  rel.append_attribute("Type") = (std::string(kRelTypeBase) + "worksheet").c_str();
  rel.append_attribute("Target") = ("/" + part).c_str();
  auto ov = Root(d.contentTypes).append_child("Override");
  ov.append_attribute("PartName") = ("/" + part).c_str();
  // Without its own Override the part would get the type given by default to the xml extension,
  // which does not mark it as a worksheet.
  ov.append_attribute("ContentType") = kSheetContentType;
  auto wbRoot = Root(d.workbookXml);
  auto sheets = Child(wbRoot, "sheets");
  // Sheet ids have to be unique but not consecutive, so one past the highest will do: with 1 and 7
  // in use the new sheet gets 8.
  int maxId = 0;
  for (auto s : Children(sheets, "sheet")) maxId = std::max(maxId, s.attribute("sheetId").as_int(0));
  auto s = sheets.append_child((PrefixOf(wbRoot) + "sheet").c_str());
  s.append_attribute("name") = name.c_str();
  s.append_attribute("sheetId") = maxId + 1;
  s.append_attribute("r:id") = rid.c_str();
  auto sd = std::make_unique<SheetData>();
  sd->name = name;
  sd->partName = part;
  sd->styles = &d.styles;
  sd->shared = &d.shared;
  sd->workbookXml = &d.workbookXml;
  ParseSheet(*sd, *d.FindPart(part), "");
  d.sheets.push_back(Sheet(sd.get()));
  d.sheetData.push_back(std::move(sd));
  return d.sheets.back();
}

// Appends a new cell format, with its own font and border where needed, and returns the index that
// SetStyle takes. Equal specifications are not merged: each call adds another entry, so callers
// should keep the index and reuse it.
int Workbook::AddStyle(const StyleSpec& style) {
  StylesData& st = d_->styles;
  auto root = Root(st.doc);
  std::string px = PrefixOf(root);
  auto list = [&](const char* name) {
    auto l = Child(root, name);
    return l ? l : root.append_child((px + name).c_str());
  };
  int numFmt = style.numberFormat.empty() ? 0 : st.AddNumFmt(style.numberFormat);
  // Index 0 is the book's default font and border, used when the specification asks for nothing
  // special.
  int fontId = 0, borderId = 0;
  if (style.bold || style.italic || style.fontSize > 0 || !style.fontName.empty()) {
    auto fonts = list("fonts");
    auto f = fonts.append_child((px + "font").c_str());
    if (style.bold) f.append_child((px + "b").c_str());
    if (style.italic) f.append_child((px + "i").c_str());
    // A font entry is complete in itself and inherits nothing, so a style that is merely bold
    // still has to state a size and a name; 11 and Calibri fill in for what was not given.
    f.append_child((px + "sz").c_str()).append_attribute("val") = NumberText(style.fontSize > 0 ? style.fontSize : 11).c_str();
    f.append_child((px + "name").c_str()).append_attribute("val") = style.fontName.empty() ? "Calibri" : style.fontName.c_str();
    fontId = static_cast<int>(Children(fonts, "font").size()) - 1;
    SetCount(fonts);
  }
  if (style.border || style.underline) {
    auto borders = list("borders");
    auto b = borders.append_child((px + "border").c_str());
    // The sides are written in the order the format prescribes, including the empty ones. With
    // underline alone only the bottom gets a line, which runs along the whole cell and not just
    // under the text.
    for (const char* side : {"left", "right", "top", "bottom"}) {
      auto s = b.append_child((px + side).c_str());
      if (!style.border && std::string_view(side) != "bottom") continue;
      s.append_attribute("style") = "thin";
      s.append_child((px + "color").c_str()).append_attribute("indexed") = 64;
    }
    b.append_child((px + "diagonal").c_str());
    borderId = static_cast<int>(Children(borders, "border").size()) - 1;
    SetCount(borders);
  }
  auto xfs = list("cellXfs");
  auto xf = xfs.append_child((px + "xf").c_str());
  xf.append_attribute("numFmtId") = numFmt;
  xf.append_attribute("fontId") = fontId;
  xf.append_attribute("fillId") = 0;
  xf.append_attribute("borderId") = borderId;
  xf.append_attribute("xfId") = 0;
  // The apply flags tell the reader that this format sets the property itself and does not leave
  // it to the parent style. Index 0 needs none.
  if (numFmt) xf.append_attribute("applyNumberFormat") = 1;
  if (fontId) xf.append_attribute("applyFont") = 1;
  if (borderId) xf.append_attribute("applyBorder") = 1;
  if (style.hAlign != StyleSpec::HAlign::General || style.wrap || style.vAlign != StyleSpec::VAlign::Bottom) {
    xf.append_attribute("applyAlignment") = 1;
    auto al = xf.append_child((px + "alignment").c_str());
    // The array is indexed by the numeric value of HAlign, so its order has to follow that of the
    // enumerators.
    static const char* const names[] = {"general", "left", "center", "right"};
    if (style.hAlign != StyleSpec::HAlign::General) al.append_attribute("horizontal") = names[static_cast<int>(style.hAlign)];
    if (style.vAlign == StyleSpec::VAlign::Top) al.append_attribute("vertical") = "top";
    if (style.vAlign == StyleSpec::VAlign::Center) al.append_attribute("vertical") = "center";
    if (style.wrap) al.append_attribute("wrapText") = 1;
  }
  SetCount(xfs);
  // Keeps the table in step with the xf elements. The returned index, and the range check in
  // SetStyle, rest on that.
  st.xfNumFmt.push_back(numFmt);
  st.changed = true;
  return static_cast<int>(st.xfNumFmt.size()) - 1;
}

std::string Workbook::SaveToBytes() const {
  auto& d = *d_;
  // OpenFirstSheet has emptied the bytes of the parts it read and never unpacked the others, so
  // writing such a book would lose content.
  if (d.firstSheetOnly) Fail("Книга прочитана не вся и не может быть записана.");
  // Everything is assembled in a copy of the part list. The book itself is not changed, and parts
  // this code does not handle, such as drawings and themes, go out with the bytes they came with.
  std::vector<std::pair<std::string, std::string>> parts = d.parts;
  auto put = [&](const std::string& name, std::string bytes) {
    for (auto& [n, b] : parts)
      if (n == name) {
        b = std::move(bytes);
        return;
      }
    parts.emplace_back(name, std::move(bytes));
  };
  auto withDecl = [](std::string s) { return s.rfind("<?xml", 0) == 0 ? s : kXmlDecl + s; };
  // A document made from a template (xltx) is a workbook, not a template.
  pugi::xml_document types;
  // The template type is changed in a copy as well. For example,
  // "…spreadsheetml.template.main+xml" is cut at ".template" and ends as
  // "…spreadsheetml.sheet.main+xml". Only the entry of the workbook part is touched.
  types.reset(d.contentTypes);
  for (auto o : Children(Root(types), "Override")) {
    std::string ct = o.attribute("ContentType").value();
    auto at = ct.find(".template.main+xml");
    if (std::string_view(o.attribute("PartName").value()) == "/" + d.workbookPart && at != std::string::npos)
      o.attribute("ContentType") = (ct.substr(0, at) + ".sheet.main+xml").c_str();
  }
  put("[Content_Types].xml", withDecl(Serialize(types)));
  put(d.workbookPart, withDecl(Serialize(d.workbookXml)));
  put(d.workbookRelsPart, withDecl(Serialize(d.workbookRels)));
  // Styles are written anew only if one was added; otherwise the original bytes stay. Code that
  // edits the styles document has to set this flag, or its change is not saved.
  if (d.styles.changed) put(d.stylesPart, withDecl(Serialize(d.styles.doc)));
  for (const auto& sd : d.sheetData) put(sd->partName, SerializeSheet(*sd));
  // [Content_Types].xml first, as the package readers of some programs expect.
  std::stable_partition(parts.begin(), parts.end(), [](const auto& p) { return p.first == "[Content_Types].xml"; });
  return WriteZip(parts);
}

void Workbook::Save(const std::string& path) const {
  // The whole package is built in memory before the target is touched, so an error while
  // assembling it leaves an existing file as it was.
  std::string bytes = SaveToBytes();
  std::string error;
  if (!os::WriteFileSafe(path, bytes, &error))
    Fail("Не удалось записать книгу в файл «" + path + "»" + (error.empty() ? "." : ": " + error));
}

}  // namespace tamrel::workbook
