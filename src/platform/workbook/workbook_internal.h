#pragma once
// Inside of the workbook layer: the in-memory model shared by the xlsx and xls readers.
#include <pugixml.hpp>
#include <zip.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/workbook/workbook.h"

namespace tamrel::workbook {

struct CellData {
  CellValue value;
  int style = 0;
  int sharedIndex = -1;  // the original shared string, kept while the text is untouched
  std::string formula;   // kept as read (with its attributes), dropped on write
  std::vector<std::pair<std::string, std::string>> formulaAttrs;
};

struct RowData {
  std::map<int, CellData> cells;
  double height = -1;  // < 0: default
  bool hidden = false;
  std::vector<std::pair<std::string, std::string>> attrs;  // other attributes (s, customFormat…)
};

struct ColumnData {
  int min = 1, max = 1;
  std::vector<std::pair<std::string, std::string>> attrs;  // width, style, hidden…
};

struct StylesData {
  pugi::xml_document doc;
  std::vector<int> xfNumFmt;           // numFmtId of each cellXfs entry
  std::map<int, std::string> numFmts;  // custom codes
  std::map<int, int> dateStyleFor;     // style -> its clone with a date format
  bool changed = false;

  std::string FormatCode(int style) const;
  bool IsDateStyle(int style) const { return IsDateFormat(FormatCode(style)); }
  int DateStyleFor(int style);
  int AddNumFmt(const std::string& code);
  void Reload();  // rebuilds the lookup tables from doc
};

struct SheetData {
  std::string name;
  std::string partName;  // "xl/worksheets/sheet1.xml"
  pugi::xml_document doc;
  std::map<int, RowData> rows;
  std::vector<ColumnData> cols;
  std::vector<Range> merges;
  StylesData* styles = nullptr;
  const std::vector<std::string>* shared = nullptr;
  pugi::xml_document* workbookXml = nullptr;  // its defined names (print area, titles) move with rows
};

// A row or column operation, applied to the references of defined names.
struct ShiftOp {
  bool rows = true;     // rows, else columns
  bool insert = true;   // insert, else delete
  int at = 1, count = 1;
};
// The text of a defined name with its references to `sheet` moved by the operation;
// a reference whose cells were all deleted becomes #REF!.
std::string ShiftReferences(const std::string& text, const std::string& sheet, const ShiftOp& op);

struct WorkbookData {
  std::vector<std::pair<std::string, std::string>> parts;  // package parts in order
  pugi::xml_document contentTypes, workbookXml, workbookRels;
  std::string workbookPart = "xl/workbook.xml";
  std::string workbookRelsPart = "xl/_rels/workbook.xml.rels";
  std::string stylesPart = "xl/styles.xml";
  StylesData styles;
  std::vector<std::string> shared;  // shared string texts
  std::vector<std::unique_ptr<SheetData>> sheetData;
  std::vector<Sheet> sheets;
  bool legacy = false;
  // The bounded reading of the import: parts are unpacked as the build asks for them, only
  // the first worksheet is read, and the book cannot be saved.
  std::function<std::string*(const std::string&)> fetch;
  bool firstSheetOnly = false;

  std::string* FindPart(const std::string& name);
};

// The layer's own helpers, shared by its files (workbook.cpp defines them unless noted).
namespace detail {
[[noreturn]] void Fail(const std::string& text);
// "Книга «name» повреждена …" / "… слишком велика или составлена неправильно …".
[[noreturn]] void Damaged(const std::string& name, const std::string& why);
[[noreturn]] void TooLarge(const std::string& name, const std::string& why);
[[noreturn]] void PasswordProtected(const std::string& name);
// Elements found by their name without a namespace prefix.
pugi::xml_node Child(pugi::xml_node node, std::string_view local);
std::vector<pugi::xml_node> Children(pugi::xml_node node, std::string_view local);
pugi::xml_node Root(const pugi::xml_document& doc);
std::string PrefixOf(pugi::xml_node node);
std::string NumberText(double v);
int ParseInt(const char* s, int fallback);
void CheckSheetName(const std::string& name);
void CheckPosition(int row, int col);
void CheckRow(int row);
// The progress hook of the open under way (one open at a time per thread), and its tick.
extern thread_local const OpenProgress* t_progress;
extern thread_local double t_progressBase, t_progressSpan;
void Tick(double inPart);

// package.cpp: unpacks one open part of the declared size; `seen` learns of each chunk as it
// comes (and may refuse). The parts of a package within the reading limits, and a package.
std::string UnpackPart(zip_file_t* f, long long size, const std::string& name, const std::string& book,
                       const std::function<void(const std::string& data, long long got)>& seen = {});
std::vector<std::pair<std::string, std::string>> ReadZip(const std::string& bytes, const std::string& book);
std::string WriteZip(const std::vector<std::pair<std::string, std::string>>& parts);

// xls.cpp: the sizes the sheets of an xls declare, judged before libfreexl makes room for them.
void JudgeDeclaredSheets(const std::string& path, const std::string& bytes, long long maxCells);
}  // namespace detail

// Empty when the .xls bytes are safe to hand to libfreexl; otherwise why not.
std::string CheckLegacyXls(const std::string& bytes);
// The sizes the sheets of a legacy xls declare (every DIMENSIONS record of its workbook stream,
// in order), read from the bytes alone: libfreexl makes room for each of them when it opens
// the file, so they are judged before it does. Empty, with `why` set, for a file whose
// stream cannot be walked.
struct DeclaredSheet {
  int sheet = 0;  // the sheet (from 0) the record stands in
  long long rows = 0, cols = 0;
  int stream = 0;  // the candidate workbook stream (from 0) it stands in
};
std::vector<DeclaredSheet> DeclaredSheets(const std::string& bytes, std::string* why);
// The bytes libfreexl is given: a chart embedded in a sheet (its own BOF … EOF inside the
// sheet's, as LibreOffice and Excel write one) makes the library drop every sheet of the book,
// so each record of such a chart becomes one of the same length the library passes over.
// The bytes as they are when there is none (or the file does not walk).
std::string ForTheReader(const std::string& bytes);
// The names of blocks of cells an xls defines (NAME records of its workbook globals) that stand
// for one area of one sheet: what libfreexl does not read. A name local to a sheet is of that
// sheet; a book's name of the sheet its reference names. Others (built-in names, formulas,
// several areas) are passed over. Empty for a file that does not walk.
struct XlsDefinedName {
  std::string name;  // UTF-8
  int sheet = 0;     // from 0, in the order of the book's sheets
  Range range;
};
std::vector<XlsDefinedName> XlsDefinedNames(const std::string& bytes);
// A compound file that is a password-protected book: an encrypted xlsx or an xls with FILEPASS.
bool IsPasswordProtected(const std::string& bytes);

}  // namespace tamrel::workbook
