#pragma once
// Spreadsheet workbook files in place of a spreadsheet program: xlsx read and write
// (libzip + pugixml), legacy .xls read (libfreexl).
//
// What an opened xlsx keeps: every package part we do not model is written back byte for
// byte; in a worksheet only the cells, rows, column widths, merges and the dimension are
// rebuilt, everything else of the sheet (views, print settings, page setup…) is kept.
// Shared strings of untouched cells stay shared; new texts are written as inline strings.
// Formulas are kept as text and are not re-pointed when rows move; the calculation chain
// is dropped so that the spreadsheet program rebuilds it.
//
// Making a template from scratch (tests, the demo generator):
//
//   auto book = workbook::Workbook::CreateNew("Лист1");
//   int money = book.AddStyle({.numberFormat = "#,##0.00", .border = true});
//   auto& sheet = book.sheet(0);
//   sheet.Set(1, 1, workbook::CellValue::Str("Форма"));     // row, column from 1
//   sheet.SetStyle(2, 3, money);
//   sheet.AddMerge({1, 1, 1, 4});                           // A1:D1
//   sheet.SetRowHeight(2, 22.5);
//   sheet.SetColumnWidth(2, 40);
//   book.Save("/path/template.xlsx");
//
// Every failure (a missing, damaged, hostile or oversized file, a failed write, a row or
// column number outside the sheet) throws WorkbookError with a Russian message for the user.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel::workbook {

class WorkbookError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Thrown by an open that its progress hook stopped.
class OpenCancelled : public WorkbookError {
 public:
  OpenCancelled() : WorkbookError("Чтение книги прервано.") {}
};

// Told how far a long open has gone (0..1) every few thousand cells; returning false stops
// the open, which then throws OpenCancelled. The import of large sheets shows it.
using OpenProgress = std::function<bool(double done)>;

// Sheet limits of the xlsx format.
inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxColumns = 16384;

struct CellValue {
  enum class Kind { Empty, Number, Text, Date, Boolean, Error };
  Kind kind = Kind::Empty;
  double number = 0;  // Number; Date: the serial day (1900 date system, fraction = time); Boolean 0/1
  std::string text;   // Text; Error: the error text ("#DIV/0!")

  static CellValue Num(double v) { return {Kind::Number, v, {}}; }
  static CellValue Str(std::string s) { return {Kind::Text, 0, std::move(s)}; }
  static CellValue DateSerial(double serial) { return {Kind::Date, serial, {}}; }
  static CellValue Bool(bool b) { return {Kind::Boolean, b ? 1.0 : 0.0, {}}; }
  bool IsEmpty() const { return kind == Kind::Empty; }
  bool operator==(const CellValue&) const = default;
};

// Serial day numbers of the 1900 date system <-> calendar dates (serial 1 = 1900-01-01;
// the format's phantom 1900-02-29 is serial 60). A serial outside 0 .. 9999-12-31 gives 0, 0, 0.
double SerialFromYmd(int year, int month, int day);
void YmdFromSerial(double serial, int* year, int* month, int* day);

// 1-based positions, inclusive ranges.
struct Range {
  int firstRow = 1, firstCol = 1, lastRow = 1, lastCol = 1;
  bool operator==(const Range&) const = default;
};
std::string ColumnName(int col);                    // 1 -> "A", 28 -> "AB"
std::string CellName(int row, int col);             // (3, 2) -> "B3"
std::string RangeName(const Range& r);              // "A1:D1" (a single cell gives "A1")
bool ParseCellName(std::string_view text, int* row, int* col);
std::optional<Range> ParseRangeName(std::string_view text);

// Reading limits against hostile files; tests may lower them.
struct ReadLimits {
  long long maxFileBytes = 200LL << 20;     // the file on disk
  long long maxPartBytes = 256LL << 20;     // one unpacked package part
  long long maxTotalBytes = 512LL << 20;    // all unpacked parts together
  int maxParts = 5000;
  long long maxCells = 5000000;             // cells of the whole book (xls: rows × columns)
  int maxSheets = 256;                      // sheets of one book
  double maxCompressionRatio = 1000;        // unpacked / packed bytes of a part larger than 1 MB,
                                            // and of the whole book beyond 1 MB
};
ReadLimits& Limits();

// The bounds of the spreadsheet import, which reads one report sheet (a few thousand rows at
// most): past any of them the open is refused before more is read.
struct SheetBounds {
  int maxRows = 10000;                   // the row number of any row of the sheet
  int maxColumns = 256;                  // the column of any cell
  long long maxCells = 200000;           // cells of the sheet
  long long maxBookCells = 3000000;      // xls: cells all sheets declare (the reader makes room for them)
  long long maxPartBytes = 16LL << 20;   // unpacked bytes of each part read
  long long maxXlsBytes = 16LL << 20;    // a legacy xls file on disk
  long long maxBookBytes = 128LL << 20;  // all parts together, as the package's index declares
                                         // them (judged from the index: nothing is unpacked)
};
// What a bounded open read: the parts it unpacked and their unpacked bytes.
struct ReadCount {
  std::vector<std::string> parts;
  long long unpackedBytes = 0;
};

// A cell style for templates made from scratch.
struct StyleSpec {
  std::string numberFormat{};  // empty: General; e.g. "0000000", "#,##0.00", "dd.mm.yyyy", "@"
  bool bold = false;
  bool italic = false;
  double fontSize = 0;       // 0: default (11)
  std::string fontName{};    // empty: default (Calibri)
  bool border = false;       // thin border on all sides
  bool underline = false;    // a thin line under the cell only (a line to write on)
  enum class HAlign { General, Left, Center, Right } hAlign = HAlign::General;
  bool wrap = false;
  enum class VAlign { Bottom, Top, Center } vAlign = VAlign::Bottom;
};

// How a sheet goes on paper. Margins in inches, as the file keeps them.
struct PageSetup {
  bool landscape = false;
  int paperSize = 9;        // 9: A4
  bool fitToPage = false;   // scale to fitToWidth × fitToHeight pages (0: as many as needed)
  int fitToWidth = 1, fitToHeight = 1;
  int scale = 100;          // percent, when not fitted
  double left = 0.7, right = 0.7, top = 0.75, bottom = 0.75, header = 0.3, footer = 0.3;
  bool centerHorizontally = false;
  bool operator==(const PageSetup&) const = default;
};

class Workbook;
struct WorkbookData;
// The legacy reader behind the opens: the file's bytes are judged (a password, the walk of the
// compound file, the sizes its sheets declare) before libfreexl reads the file. With `bounds`
// (the import) only the first sheet is read, and its cells that hold something lie within them.
Workbook OpenXlsFile(const std::string& path, const std::string& bytes, const SheetBounds* bounds = nullptr);
struct SheetData;

class Sheet {
 public:
  const std::string& name() const;

  // Cells (row, column from 1). Reading outside the sheet gives an empty cell.
  CellValue Get(int row, int col) const;
  // Whether the cell holds a formula (with or without its stored result).
  bool HasFormula(int row, int col) const;
  // The cell as the spreadsheet program displays it (Russian locale: decimal comma,
  // digits grouped by a no-break space), rendered from the cell's number format.
  std::string DisplayText(int row, int col) const;
  // Writes a value and keeps the cell's style; a date gets a date format when its style
  // has none. An Empty value clears the content. A formula in the cell is dropped.
  void Set(int row, int col, const CellValue& value);
  int StyleOf(int row, int col) const;                 // index into the cell formats
  std::string NumberFormatOf(int row, int col) const;  // the format code
  void SetStyle(int row, int col, int style);

  // Row and column operations; cells, merges, heights and the dimension move with them.
  // Inserts a copy of rows [firstRow, firstRow + count) above firstRow (content, styles,
  // heights, merges inside the block); the old rows move down by count.
  void InsertCopiedRows(int firstRow, int count = 1);
  // Inserts at atRow a copy of rows [sourceFirst, sourceFirst + count) (content, styles,
  // heights, merges inside the block); the rows from atRow on move down by count.
  void InsertRowsCopiedFrom(int sourceFirst, int count, int atRow);
  void DeleteRows(int firstRow, int count = 1);
  void DeleteColumn(int col);

  // Height in points; 0 hides the row (as the spreadsheet program does), any other height
  // shows it again.
  void SetRowHeight(int row, double points);
  void SetRowHidden(int row, bool hidden);
  std::optional<double> RowHeight(int row) const;  // nullopt: default height
  bool RowHidden(int row) const;
  void SetColumnWidth(int col, double width);
  std::optional<double> ColumnWidth(int col) const;

  void AddMerge(const Range& range);
  const std::vector<Range>& Merges() const;

  // Printing. The print area, the repeated heading rows and the sheet's own names are
  // defined names of the workbook, so they follow row inserts and deletes.
  void SetPageSetup(const PageSetup& setup);
  PageSetup GetPageSetup() const;
  void SetPrintArea(const Range& area);
  std::optional<Range> PrintArea() const;
  void SetPrintTitleRows(int firstRow, int lastRow);
  std::optional<std::pair<int, int>> PrintTitleRows() const;
  // A name local to this sheet for a block of cells; NamedRange finds it (or a global one).
  void DefineName(const std::string& name, const Range& range);
  std::optional<Range> NamedRange(const std::string& name) const;
  // Manual page breaks: each row given starts a new page.
  void SetRowBreaks(const std::vector<int>& firstRowsOfPages);
  std::vector<int> RowBreaks() const;
  // Cell text metrics for the row heights: the font size in points and whether it wraps.
  double FontSizeOf(int row, int col) const;
  bool WrapsText(int row, int col) const;
  // Gives every visible row of firstRow..lastRow that holds text the height its text needs:
  // wrapped texts as many lines as they take at their column's (or merge's) width. The
  // widths of the characters are estimated on the generous side, so a name is never cut.
  void FitRowHeights(int firstRow, int lastRow);
  // Sets manual page breaks over the print area as the page setup lays it (fitted to the
  // page width, the heading rows repeated), breaking only between rows, and so that rows
  // keepFirst..keepLast (0: none) share a page. Returns the rows that start a page.
  std::vector<int> BreakPages(int keepFirst = 0, int keepLast = 0);
  // The same for a sheet of several tables, each with its own heading (given top to bottom):
  // a table's rows first..headLast and its first line never part at a page end, and a page its
  // lines (to lastRow) continue on starts with a copy of its heading rows headFirst..headLast,
  // inserted into the sheet. The tables and the kept rows follow the inserted rows.
  struct HeadedTable {
    int first = 0, headFirst = 0, headLast = 0, lastRow = 0;
  };
  std::vector<int> BreakPagesRepeatingHeadings(std::vector<HeadedTable> tables, int keepFirst = 0, int keepLast = 0);

  int LastRow() const;     // 0 for an empty sheet
  int LastColumn() const;  // 0 for an empty sheet

  explicit Sheet(SheetData* d) : d_(d) {}  // made by the workbook only

 private:
  SheetData* d_;
};

class Workbook {
 public:
  // A new workbook with one empty sheet.
  static Workbook CreateNew(const std::string& firstSheetName = "Лист1");
  // Opens an xlsx or a legacy xls file, told apart by content. An xls opens read-only
  // (values as the reader gives them; saving writes xlsx).
  static Workbook Open(const std::string& path);
  static Workbook Open(const std::string& path, const OpenProgress& progress);
  static Workbook OpenXlsxBytes(std::string bytes, const std::string& displayName = "");
  // The first worksheet only, within `bounds`, for reading: of an xlsx only the parts that
  // sheet needs are unpacked (the package's index, the workbook, its styles and shared
  // strings, the sheet), each as far as its bound; the book cannot be saved.
  static Workbook OpenFirstSheet(const std::string& path, const SheetBounds& bounds, ReadCount* count = nullptr);

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  int SheetCount() const;
  Sheet& sheet(int index);  // from 0
  const Sheet& sheet(int index) const;
  Sheet& AddSheet(const std::string& name);

  int AddStyle(const StyleSpec& style);
  bool IsLegacyXls() const;

  // Writes xlsx through a temporary file renamed over the target.
  void Save(const std::string& path) const;
  std::string SaveToBytes() const;

 private:
  friend Workbook OpenXlsFile(const std::string& path, const std::string& bytes, const SheetBounds* bounds);
  Workbook();
  std::unique_ptr<WorkbookData> d_;
};

// Number format rendering (exposed for tests and the import).
std::string BuiltinFormatCode(int id);
bool IsDateFormat(std::string_view code);
std::string FormatValue(double value, std::string_view code);

}  // namespace tamrel::workbook
