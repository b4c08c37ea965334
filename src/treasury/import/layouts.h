#pragma once
// Line layouts of the treasury text import: one row per form group and institution kind,
// read by one engine (engine.h). A row says which table blocks of the file it reads, the shape
// a line must have, where its key, codes, list text and amounts stand, how a line numbers its
// row, which form rows it may go into and which columns it fills.
//
// Templates of the line side: "{a-b}" characters a to b of the line (1-based, a short line
// gives less), "{a}" one character, "{$GLAVVA}" the institution's chapter code; anything else
// is literal text.
#include <string>
#include <utility>
#include <vector>

namespace tamrel::treasury::fkimport {

// How a form row is tested against a parsed line.
enum class RowTest {
  KodstrIsKey,    // the trimmed KODSTR equals the line key
  KodstrEndsKey,  // the last three characters of the trimmed KODSTR equal the line key
  NameEndsCode,   // the last three characters of the trimmed NAME equal the line's second code
  KodnIsHint,     // KODN equals the line's row number hint
  RecordIsHint,   // the record number equals the line's row number hint
  AccountOfKey,   // an account row (a detail by forms::KindOf) whose financing kind and account
                  // (digits 4 to 9 of the 12-digit code) are those of the line key
  KeyIs,          // the line key equals `text` (the KODN range of the rule does the rest)
  GroupRowOfCode, // a row without a formula whose trimmed NAME ends with the line's second code
                  // in brackets ("(300)"): a group of expense kinds with no detail rows, typed on
  TotalOfAccount, // a 0503769 total row (K1) of the total line's account: K1 the account,
                  // its group (the account's five digits and three zeros), or 88000000 for "*****"
};

// A row rule holds for rows with lo <= KODN < hi.
struct RowRule {
  double lo = -1e300, hi = 1e300;
  RowTest test = RowTest::KodstrIsKey;
  std::string text;
};

// Rows with lo <= KODN < hi get N<firstColumn>… := slots firstSlot… (count of them).
struct ColumnRule {
  double lo = -1e300, hi = 1e300;
  int firstColumn = 1, firstSlot = 1, count = 0;
};

// A line whose key is `key` gets its row number hint from counter `counter` (0 or 1): the
// counter grows by one, jumps from `jumpFrom` to `jumpTo`, and above `ceiling` (when given)
// gives no hint.
struct Numbering {
  std::string key;
  int counter = 0;
  int jumpFrom = 0, jumpTo = 0;
  int ceiling = 0;
};

struct Layout {
  std::string form;           // names the layout in tests ("0503737")
  std::vector<int> groups;    // form groups it serves
  int kind = 0;               // institution kind, 0 any
  unsigned tables = 0xF;      // bit t-1 set: the rows of table t are read

  // The shape of a line it takes; a row of a read table without it is passed over.
  int barWithin = 0;          // a "|" among the first n characters
  std::vector<int> barsAt;    // a "|" at each of these positions
  int longerThan = 0;         // more than n characters
  std::string take;           // the form's own parse steps by hook ("" none; engine_parse.cpp's ParseStepsOf)
  // A "|" must close a code field at each of these positions in a line the layout takes:
  // a code a character longer or shorter would move every amount to the next column, so such
  // a line is a damaged one (the file is refused naming it).
  std::vector<int> codeBars;
  std::vector<std::pair<std::string, std::vector<int>>> codeBarsByKey;  // a key's own places

  // Code fields at fixed places the layout reads for no column (an analytic code, an account
  // beside the row code, the budget code of a name): the export writes them in digits (all "*"
  // where `stars`), so a letter there is a damaged line, named, never passed over.
  struct DigitField {
    int from = 0, count = 0;
    std::string name;
    bool stars = false;
  };
  std::vector<DigitField> digitFields;
  std::vector<std::pair<std::string, std::vector<DigitField>>> digitFieldsByKey;  // a key's own

  std::string key;            // template of the line key
  bool keyIsLineCode = true;  // the key is the form's line code: a line not loaded is named by it
  bool trimKey = false;       // the key is compared trimmed
  std::string code;           // template of the second code
  std::string list;           // template of the list text
  std::vector<std::pair<std::string, std::string>> listByKey;  // a key's own list text
  std::vector<std::string> codes;                              // extra code texts

  int amountsFrom = 0, amounts = 0;                            // position of the first, how many
  std::vector<std::pair<std::string, int>> amountsFromByKey;   // a key's own first position
  std::vector<int> slotOf;        // amount k goes into slot slotOf[k-1] (default k)
  bool dropPlaceholder = false;   // a "-" field between bars is no field ("|-|" reads as "|")
  int wholeSlots = 0;             // slots 1..n keep the whole-number part (codes, not amounts)
  // The code fields among the amounts (by their place k, 1-based): what each is and how many
  // characters the export writes it in (digits, blanks in front; all "*" on a total line).
  struct CodeField {
    int width = 0;
    std::string name;
  };
  std::vector<CodeField> codeFields;
  // Every line of the block carries this key ("" any): a line of another key is a damaged one,
  // whose numbering would move every later line to the next record.
  std::string onlyKey;
  // 0 none; else the block is a total line and its detail lines: the first line is the total
  // (stars stand for its codes there alone), its amount in this slot is compared with the sum
  // of the details', and a detail line given twice refuses the file.
  int totalSlot = 0;

  std::vector<Numbering> numbering;

  std::vector<RowRule> rows;      // a row matches when one rule holds
  bool usedRows = true;           // a row takes one line per run
  std::vector<ColumnRule> columns;  // first rule by KODN; none: the row takes no amounts
  bool nameFromList = false;      // NAME := the list text …
  std::vector<double> keepName;   // … except in rows of these KODN
  double keepNameFrom = 1e300;    // … and of KODN from this on
  std::string write;              // the form's own load steps by hook ("" none; engine_load.cpp's StepsOf)
  std::vector<std::string> silent;  // keys (trimmed) of lines left out of the not-loaded list
  bool operationNames = false;    // rows get the short name of their operation code after the load
  std::vector<int> notCarried;    // columns (N numbers) its lines carry no amount for: named when loaded
  std::vector<std::string> rowsNotInFile;  // KODSTR of rows the export never writes: named after the load
  // Lines of key `key` whose second code is a total's ("***", or a group of expense kinds such
  // as 100 or 800) and that no row takes by that code are sums of the form's rows of KODN lo
  // to below hi: after the recalculation each is compared with those rows (SettleSums).
  struct SumLines {
    std::string key;
    double lo = 0, hi = 0;
  };
  std::vector<SumLines> sums;

  // Lines of a table block in a layout of their own (shape, key, list text, amounts); they
  // find their rows by the rules above. The first whose tables take the block is used.
  std::vector<Layout> byTable;
};

// The layout a line of table block `table` is cut by: one of `layout.byTable`, or `layout` itself;
// nullptr when none of them reads that block.
const Layout* LayoutOfTable(const Layout& layout, int table);

// The layout of a form group and institution kind, or nullptr (nothing is taken).
const Layout* FindLayout(int grupa, int mediki);
const std::vector<Layout>& Layouts();

// Value columns zeroed before the load (1-based N numbers); empty: none.
std::vector<int> ZeroedColumns(int grupa, int mediki);

// The file code of the open form and the form codes (КОДФ) its file may carry.
struct FileCode {
  std::string code;                    // "" none
  std::vector<std::string> formCodes;  // accepted КОДФ values
};
FileCode FileCodeOf(int grupa, int mediki, int kod);

}  // namespace tamrel::treasury::fkimport
