#pragma once
// The report kinds of the treasury export: one row per range of report-kind codes, read by
// the driver (tables to read, export code), by the writer (form code, tables written, dates,
// signature set) and by the row builders (activity digit).
#include <string>
#include <vector>

#include "treasury/format/exchange_file.h"

namespace tamrel::treasury {

struct ReportKind {
  int first = 0, last = 0;           // codes first..last
  int base = 0;                      // position in the family lists = code - base
  std::vector<std::string> stems;    // form table stems by position (1-based)
  std::vector<std::string> codes;    // treasury form codes by position
  std::vector<std::string> activity; // activity digit by position ("" when the rows need none)
  std::string rows;                  // name of the row rules ("0503737"…)
  std::string secondStem;            // second-part table, "" for none
  std::string secondWarning;         // first line of the warning when it is missing
  std::vector<std::string> anyOfStems;  // readiness: one of these tables is enough
  int formCodeLength = 3;            // characters of the export code in КОДФ
  unsigned tables = 0;               // bit n-1 set: table n written
  char signatureSet = 'D';           // 'A'..'D'
  std::string monthlyDate;           // "01.11." etc.: own date in period 4, suffix always "Q01"

  std::string StemOf(int code) const;
  std::string CodeOf(int code) const;
  std::string ActivityOf(int code) const;
};

// The kind of a report-kind code, or nullptr when the export does not know it.
const ReportKind* FindReportKind(int nTypeRep);
const std::vector<ReportKind>& ReportKinds();

// Header values of the writer: the period's (HeaderDatesOf), the kind's own date in period 4.
HeaderDates ReportDateOf(const ReportKind& kind, int year, int period);
// The signature lines of a kind's set for the year.
std::vector<std::string> SignatureLines(const ReportKind& kind, int nTypeRep, int year);

}  // namespace tamrel::treasury
