#pragma once
// Form 0503769 from the reporting year 2018 on, written line by line from its report table:
// the header from the working context and the settings, the total line, then for each of
// nine account groups its account totals and account details.
#include <array>
#include <string>
#include <vector>

#include "platform/table/table.h"

namespace tamrel {

// The fields of one record of a 0503769 table that the file carries.
struct Row769 {
  long recNo = 0;
  double K1 = 0, KODPOKAZ = 0;
  std::string NAME;
  std::array<double, 13> N{};
};

// The visible records of the table open in `area`, in record order.
std::vector<Row769> Read769(table::WorkArea& area);

struct Lines769 {
  std::vector<std::string> lines;  // the row lines, without indentation
  bool totalFound = false;         // the form's total row (K1 88000000) was there
  // A detail whose code can't be written as its own (the first; the treasury export refuses
  // it by the same words): no line is built and no file written.
  std::string refusal;
  // Every row with amounts that the file does not carry, with why and its amounts.
  std::vector<std::string> leftOut;
};

// The closing note naming the rows with amounts the file does not carry; empty when none.
// Past kShownInMessage rows the rest are counted and kept whole in `logPath` (written here).
std::string LeftOutNote769(const Lines769& lines, const std::string& logPath = "");

// ZABOXML: the total line and the account groups' blocks; `activity` leads the account
// numbers of the total lines. Each row is judged as the treasury export judges it
// (calc::Judge769).
Lines769 ZABOXML(const std::vector<Row769>& rows, const std::string& activity);

// The amount text: two decimals, all digits (no asterisks), a leading minus when negative.
std::string Amount769(double value);

// The whole file text (UTF-8) for the chosen file cDirXML.
std::string Text769(const std::string& cDirXML, int nTypeRep, const Lines769& rows);

// WRIT_FO769: the file of the report table cDirDB at cDirXML. True when it is on disk; false
// after a message when the table cannot be read, a character cannot be written in
// windows-1251, or the file cannot be written; false without one for an empty path.
// A detail whose code can't be written as its own refuses the file, naming the record.
// `closingNote`, when given, receives LeftOutNote769 for the export's closing message.
// The table judged as WRIT_FO769 judges it, before the user is asked for the file's name:
// false after the same message when it cannot be read or a detail refuses the file.
bool Judge769Table(const std::string& cDirDB, int nTypeRep);

bool WRIT_FO769(const std::string& cDirDB, const std::string& cDirXML, int nTypeRep,
                std::string* closingNote = nullptr);

}  // namespace tamrel
