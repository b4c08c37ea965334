#pragma once
// The engine of the treasury text import: the rows of the file cut into parsed lines by the
// form's layout, then the form, held in memory, zeroed and filled from them. Nothing here
// touches a file; the driver (import.h) reads the file, takes the locks and writes the model.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "forms/formmodel.h"
#include "platform/text/codepage.h"
#include "treasury/import/layouts.h"
#include "ui/boundedlist.h"

namespace tamrel::treasury::fkimport {

// A row of the file: the number of its table block and its text.
struct FileRow {
  int table = 0;
  std::string text;
  int line = 0;  // 1-based line of the file, 0 unknown
};

struct ParsedLine {
  std::string key;                  // the codes that find the row
  std::string code;                 // the second code
  std::string list;                 // names the line in the not-loaded list
  std::vector<std::string> codes;   // extra code texts of the layout
  long hint = 0;                    // row number hint, 0 none
  std::array<double, 14> slot{};    // amount slots 1..13
  std::array<std::string, 14> text{};  // each slot's field as the file wrote it
  std::array<bool, 14> held{};      // the slot's field holds a figure (a cut line holds fewer)
  std::array<bool, 14> read{};      // the layout reads a field into the slot (others are no field)
  std::vector<std::string> extra;   // figures past the layout's fields: no column takes them
  bool total = false;               // a 0503769 total line (starred code): a total row's by K1
  int table = 0;                    // the file's table block it came from
  int fileLine = 0;                 // its line in the file, 0 unknown
  const ParsedLine* rival = nullptr;  // the line that took the row this one would have gone to
  std::vector<int> notCarried;      // columns its layout has no amount for
  std::string passedOver;           // a line of the block the layout does not take: why (named, never loaded)
  // Sum: a line of the layout's sums that no row took by its code, settled after the
  // recalculation (SettleSums).
  enum class State { Pending, Loaded, NoColumns, Sum } state = State::Pending;
  long row = 0;                     // the record it went into
};

struct ParseContext {
  int mediki = 1;
  std::string glavva;
  // Told every kProgressStep rows of a long file (rows done, rows in all); may be empty.
  std::function<void(std::size_t, std::size_t)> progress{};
};
inline constexpr std::size_t kProgressStep = 1000;

struct ParseResult {
  std::vector<ParsedLine> lines;
  bool pastCeiling = false;  // a numbered line found no number under the layout's ceiling
  int damaged = 0;                   // lines with a field the export never writes
  std::vector<std::string> damagedList;  // each named by line and field, the first 11
};

// The parse pass: every row of a table the layout reads, in file order, judged by the
// layout's shape and cut into a parsed line.
ParseResult ParseRows(const Layout& layout, int grupa, const std::vector<FileRow>& rows, const ParseContext& ctx);

struct LoadResult {
  int loadedLines = 0, loadedCells = 0;
  int notLoaded = 0;                       // counted lines that found no row
  std::vector<std::string> notLoadedList;  // their list texts, the first 11
  int noColumns = 0;                       // lines whose row takes no amounts
  std::vector<std::string> noColumnsList;  // their list texts, the first 11
  std::vector<std::string> unwritable;     // values the form can't hold (one text each): the run is refused
  // Cells the file has no place for (the export leaves them out or folds them into
  // another line), lines cut short or carrying more figures than the form has columns for,
  // codes the file changes: each named by its row (or line) and columns, never counted as loaded.
  std::vector<std::string> notCarried;
  // Every cell written, so that a later step that changes one can name it.
  struct Written {
    long rec;
    int column;
    double value;
    std::string text;  // the file's own text of it
    bool held;         // the file's line held the figure (a cut line's missing field: 0 of no figure)
    bool code;         // a code column (the analytics' KOSGU, KVR, section)
  };
  std::vector<Written> written;
  // Rows a total line of the file may have been meant for but that none was settled into
  // (SettleSums): what the recalculation leaves there is told as summed from the form's rows.
  std::vector<long> unsettled;
  // Rows a line of the file that was not loaded (its row could not be told, or was taken) is
  // of the code of: what the recalculation leaves there is not said to be missing from the file.
  std::vector<long> undecided;
};

// A row as messages name it: its line code, else its codes (name), else its record number;
// a name two rows share is told apart by the record number.
std::string RowId(const forms::FormModel& model, long rec);

// Every cell the load and the recalculation after it left other than the file had it, and
// every figure of `before` they changed that no line of the file gave: named by row and
// column ("строка 010: N1 в файле 999.00, после пересчета 1000.00"). `after` is the form as
// the recalculation leaves it.
std::vector<std::string> ChangedAfterLoad(const LoadResult& loaded, const forms::FormModel& before, const forms::FormModel& after,
                                          int grupa, int mediki);

// The zeroing before a load: the group's value columns (ZeroedColumns) of every row set to 0,
// in the model only.
void OOBNUULIT(forms::FormModel& model, int grupa, int mediki);

// Zeroes the group's value columns of every row, then writes every line into its row, in
// the model only. `layout` may be null (nothing to write). Lines that were left out are
// counted and listed (the silent keys aside).
// `codePage`: the form table's, which every text written must fit.
LoadResult LoadIntoModel(const Layout* layout, int grupa, int mediki, std::vector<ParsedLine>& lines,
                         forms::FormModel& model, text::CodePage codePage = text::CodePage::CP866);

// The lines of the layout's sums (Layout::sums) that no row took by their code: each goes into
// the row of its KODN range, not taken by another line, whose figures the recalculation
// (`recalculated`) made equal to the line's, rows in file order; those left over go in order to
// the rows of the range that held figures before the load (`before`) when they are as many.
// A line settled so is written into `model` and counted as loaded; the others are listed as not
// loaded, named as totals that agree with no sum of the form. True when `model` changed (the
// in-row columns and the recalculation are then to be done again).
bool SettleSums(const Layout* layout, std::vector<ParsedLine>& lines, const forms::FormModel& before,
                const forms::FormModel& recalculated, forms::FormModel& model, LoadResult& loaded);

// How many entries of the "Не возвращено из файла" list the message shows; the rest go to
// the log whose path the message names.
inline constexpr std::size_t kShownNotReturned = kShownInMessage;

// The entries of the "Не возвращено из файла" list: the cells the file has no place for and
// the cells changed after the load (ChangedAfterLoad).
std::vector<std::string> NotReturned(const LoadResult& loaded, const std::vector<std::string>& changed);

// The final message of a run. `notReturned`: NotReturned's list; past kShownNotReturned
// entries only the first are shown, with the count and `logPath` (where the whole list is).
std::string FinalMessage(const LoadResult& loaded, const std::vector<std::string>& notReturned = {},
                         const std::string& logPath = "");

// The whole-number value of a code text ("0702" gives 702; none gives 0).
double CodeValue(const std::string& text);

}  // namespace tamrel::treasury::fkimport
