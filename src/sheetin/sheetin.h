#pragma once
// Spreadsheet import of the balance sheet 0503730, the financial results 0503721 and the
// five kinds of form 0503768: the cell settings in PARAMBIM.dbf, the reading of cells, the
// loaders and writers, the import driver, the settings dialog and its example pictures.
//
// The workbook is opened once per import, and every step reads the sheet the import holds open.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/table/table.h"
#include "platform/workbook/workbook.h"
#include "platform/xbase/date.h"

namespace tamrel::gui {
class Part;
class Sle;
class Dialog;
}  // namespace tamrel::gui

namespace tamrel::sheetin {

// ---------------------------------------------------------------- character-set mode
// Texts are UTF-8 throughout this program, so the mode changes no text; it is kept as the
// process-wide state the import switches, so that every exit can be seen to restore it.
enum class CharsetMode { Oem, Ansi };
CharsetMode CurrentCharsetMode();
void SetToAnsi();
void SetToOem();

// ---------------------------------------------------------------- cells
struct Cell {
  int col = 0, row = 0;
  bool operator==(const Cell&) const = default;
};
using MainCells = std::vector<Cell>;  // {form code, first value cell[, second, third, fourth]}

std::string MyStrTruncSpace(const std::string& cStr);
// One cell as the import takes it ("@C": text; "@N" a number, "@D" a date as text). Row and
// column outside the sheet (0, negative, beyond its limits) read as an empty cell.
std::string GetValueXL(const workbook::Sheet& oSheet, int nY, int nX, const std::string& cPicture = "@C");
// The cell as a number: the stored number of a numeric cell, the amount a text writes
// (AmountOfText), 0 for anything else.
double GetValueBalFromXL(const workbook::Sheet& oSheet, int nRaw, int nClm);
// The amount a text cell holds, read by the program's one reader of amount texts
// (platform/xbase/amount_text.h): an empty text, a lone dash or the «Х» of a cell that takes no
// amount is 0; a text that reads two ways ("1,234"), has more than two decimals or is no figure
// is no amount: nothing.
std::optional<double> AmountOfText(const std::string& text);
// False when the cell holds what is no amount: such a text (above), a logical value, an error.
bool AmountReadable(const workbook::Sheet& oSheet, int nRaw, int nClm);

// The form code of nType in the form-code cell (pairs 1 and 2 set, exact text).
bool CheckValidFile(const workbook::Sheet& sheet, const MainCells& aMainCell, int nType);
// The date in the cell under the form-code cell of the file (the empty date when none).
Date GetDataLOadBal(const std::string& cDir, const MainCells& aMainCell, int nType);
// The first sheet of a workbook file; throws workbook::WorkbookError.
workbook::Workbook OpenBook(const std::string& path);

// ---------------------------------------------------------------- settings (PARAMBIM.dbf)
int GetSubN(const std::string& cStrA, int nNum);
std::string CellText(int col, int row);  // "10;5;"
std::vector<std::string> Get_PARAMIM(const std::string& cDirDB, int nType);
std::vector<std::string> Get_PARAMIM_F6(const std::string& cDirDB, int nType);
void Set_PARAMIM(const std::string& cDirDB, const std::string& cStrForm, const std::string& cStrStart, int nType);
void Set_PARAMIM_F6(const std::string& cDirDB, const std::string& cStrForm, const std::string& cStrStart,
                    const std::string& cStrStart2, const std::string& cStrStart3, const std::string& cStrStart4,
                    int nType);
void SetParamIm(const std::string& cStrForm, const std::string& cStrStart, const std::string& cF2StrForm,
                const std::string& cF2StrStart, const std::string& cF6StrForm, const std::string& cF6StrStart,
                const std::string& cF6StrStart2, const std::string& cF6StrStart3,
                const std::string& cF6StrStart4 = "");
// The kind's cells; stores defaults (probing the workbook) while the form-code row is unset.
// `opened` is the workbook's sheet when the caller has it open already.
MainCells GetMainCell(const std::string& cDirXL, int nType, const workbook::Sheet* opened = nullptr);

// ---------------------------------------------------------------- loading and writing
struct ReadRow {
  std::string code;
  std::vector<double> numbers;
  // A line whose amount cells hold a formula without its computed value is left out (its code
  // emptied); this names the line and those cells.
  std::string leftOut{};
  std::string dated{};  // the same for amount cells that hold a date
  std::string notAmount{};  // and for amount cells whose text is no amount
  std::string ambiguous{};  // and for amount cells whose text reads two ways ("1,234")
  // A line loaded with amounts rounded to kopecks: the line and the cells as the book holds them.
  std::string rounded{};
};
// A figure the form cannot hold (or none at all): the read is refused naming form and cell.
class ReadRefused : public workbook::WorkbookError {
 public:
  using workbook::WorkbookError::WorkbookError;
};
// What an N(15,2) column of a form holds: fifteen characters, the minus sign among them.
inline constexpr double kMaxAmount = 999999999999.99;
inline constexpr double kMinAmount = -99999999999.99;
using ReadRows = std::vector<ReadRow>;
inline constexpr int kRowsRead = 201;

// Progress of a load or write: called once per step.
using StepFn = std::function<void()>;
// The loaders of 0503730, 0503721 and 0503768: kRowsRead rows from the first value cell down of
// the sheet the import holds open. Throw ReadRefused for an amount beyond kMaxAmount or
// kMinAmount, naming its cell.
ReadRows LoadBalFromXL(const workbook::Sheet& oSheet, const MainCells& aMainCell, const StepFn& step = {});
ReadRows LoadF2FromXL(const workbook::Sheet& oSheet, const MainCells& aMainCell, const StepFn& step = {});
ReadRows LoadF6FromXL(const workbook::Sheet& oSheet, const MainCells& aMainCell, const StepFn& step = {});
// The lines a loader left out, and those whose amounts it rounded to kopecks, as one message
// (empty when none).
std::string LeftOutText(const ReadRows& rows);

// ---------------------------------------------------------------- the program's own printouts
// A printout of the program names the block of its line codes "Коды_строк" (a name of its
// template). Such a book is read as the printout lays the lines out, whatever the settings say:
// the codes from that column, each amount from the column the printout writes it into for that
// line (sheetout::PrintedColumns), every amount column it prints.
struct PrintoutLayout {
  workbook::Range codes;                                 // one column, the marked rows
  std::function<std::vector<int>(double kodn)> columns;  // element k: the column of N<k>, 0: not printed
  int fields = 0;                                        // N1..N<fields> are read
};
// The layout of a printout of the kind's form, or nothing for any other book.
std::optional<PrintoutLayout> PrintoutLayoutOf(const workbook::Sheet& sheet, int nType);
ReadRows LoadPrintout(const workbook::Sheet& oSheet, const PrintoutLayout& layout, int nType, const StepFn& step = {});
// The value fields of a form that no line of the printout carries.
std::vector<std::string> ColumnsNotPrinted(const workbook::Sheet& sheet, const PrintoutLayout& layout,
                                           const table::Structure& structure);

struct FormCode {
  std::string kodstr;  // trimmed
  double kodn = 0;
  long recNo = 0;
};
// The line codes of the open form table (or its blank), in record order, deleted records skipped.
// A read error throws table::TableError: the writer refuses rather than match against a part.
std::vector<FormCode> GetBalKods(table::WorkArea& area);

// The value fields (N1 on) a kind's book carries: 8 for 0503730, 4 for 0503721, 3 for 0503768.
int ValueFieldsOf(int nType);
// The value fields of a form the kind's book does not carry (N4 to N8 of 0503768): an import
// from the blank leaves them as the blank has them.
std::vector<std::string> ColumnsNotCarried(const table::Structure& structure, int nType);

// Whether a code text of the sheet is a line code (all digits, 2 to 6 characters).
bool IsLineCode(const std::string& code);

// What a writer did to a form table.
struct WriteResult {
  int loaded = 0;                        // read rows written
  int records = 0;                       // records of the form
  std::vector<std::string> notLoaded;    // codes of form lines no read row covered
  std::vector<std::string> notFound;     // codes of the sheet the form lacks
  std::vector<std::string> repeated;     // codes that hit a record a read row had already filled
  std::string summary;                   // the one box of the writer
};
// The writers of 0503730 (N1..N8), 0503721 (N1..N4) and 0503768 (N1..N3): the read rows into
// the matched records of a form table open for exclusive use, as one run of its journal. With
// a blank of the same layout the form becomes the blank plus the loaded numbers in that one
// run. The summary is given back, to be shown once the form is let go. Throw
// table::TableError or RunFailure when the table cannot be written.
WriteResult WriteLoadBal(table::WorkArea& area, const ReadRows& aData, const StepFn& step = {},
                         table::WorkArea* blank = nullptr);
WriteResult WriteLoadF2(table::WorkArea& area, const ReadRows& aData, const StepFn& step = {},
                        table::WorkArea* blank = nullptr);
WriteResult WriteLoadF6(table::WorkArea& area, const ReadRows& aData, const StepFn& step = {},
                        table::WorkArea* blank = nullptr);
bool SameLayout(const table::WorkArea& a, const table::WorkArea& b);
// The work copies of imports that died ("<form file>.tamrel-imp.<token>", the program's mark, and
// its journal) in a folder, of every form no run holds now; gives the forms whose copies went.
// A user's "<name>.<8 hex digits>.tmp" is none.
std::vector<std::string> SweepDeadImportTemporaries(const std::string& folder);
// The leftover kind of that work copy, registered (once) with platform/os.
inline constexpr const char* kImportWorkKind = "import-work";
void RegisterImportWorkKind();
// What the user is told of such a form: the import was cut off before the form was replaced.
std::string CutOffImportText(const std::string& form);

// ---------------------------------------------------------------- the import
// Form table of the institution (folder, stem + yy + q + ".dbf") and the period's blank.
std::string GetDirBALDB(int nYear, int nKva);
std::string GetDirF2DB(int nYear, int nKva);
std::string GetDirF6_4DB(int nYear, int nKva);
std::string GetDirF6_2DB(int nYear, int nKva);
std::string GetDirF6_5DB(int nYear, int nKva);
std::string GetDirF6_6DB(int nYear, int nKva);
std::string GetDirF6_7DB(int nYear, int nKva);
std::string GetDirBALOB();
std::string GetDirF2OB();
std::string GetDirF6_4OB();
std::string GetDirF6_2OB();
std::string GetDirF6_5OB();
std::string GetDirF6_6OB();
std::string GetDirF6_7OB();

void ImportXLS(int nType);
void ImportXLS_GO(gui::Part* oRootDlg, int nType);

// ---------------------------------------------------------------- settings dialog, pictures
void ChangeParamIM();
// The dialog, returned for tests (it lives on in the main event loop).
std::shared_ptr<gui::Dialog> CreateDlgParamIM(const std::string& cDirDB);
void ProcessKeyToNums(int nKey, gui::Sle* oSLE);
std::string PicturePath(int nType);  // "" for a number outside 1..6
std::shared_ptr<gui::Dialog> CreateDlgPic(gui::Part* oRootDlg, int nType, const std::string& cCap);
std::shared_ptr<gui::Dialog> FullView(const std::string& cFile);

void RegisterSheetinActions();

}  // namespace tamrel::sheetin
