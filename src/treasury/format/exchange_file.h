#pragma once
// The treasury exchange file ("ФК. Электронный бюджет"): one text in code page 1251, every
// line ended by CR LF. Both sides use this module: the export writes it, the import reads it.
//
//   #%  КОДФ= ПРД= РДТ= ВИД= ИСТ=  #
//   per table: #@  ТБ=nn  #$  rows…  #
//   #&  signature lines  #
//   #~  ППО=…  #
//   ##
//
// Inside the program every text is UTF-8; the code page is applied only when the file is
// encoded or decoded here.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel::treasury {

// ---- amounts ----
// The amount text: "0" for exactly zero, else the value rounded to two decimals with all its
// digits, a point and no blanks ("1234.50", "-7.00"; a value that rounds to zero is "0.00").
std::string AmountText(double x);
// Sums are kept in whole kopecks so that adding two-decimal figures leaves no residue.
long long Kopecks(double x);
// The amount text of a sum in kopecks ("0" for zero).
std::string AmountTextKopecks(long long kopecks);

// ---- rows ----
// A row record: a four-character table tag ("01TB".."04TB") and the row text.
inline constexpr std::string_view kTags[] = {"01TB", "02TB", "03TB", "04TB"};
// The table number (1..4) of a row record's tag; 0 when its first four characters are no tag.
int TagTable(std::string_view record);
// Splits a row text into its fields ("a|b||" gives a, b, ""); a last piece without its "|"
// is returned too when not empty.
std::vector<std::string> SplitFields(std::string_view rowText);

// Why a text can't stand in a field, or nothing: a field separator, a line end, or a
// character that code page 1251 lacks.
std::optional<std::string> FieldTextProblem(std::string_view text);

// Amount fields as the import reads them: from the start of `rest`, `count` fields each
// ended by "|". An empty field gives 0 and the reading goes on with the next field; a last
// field without its "|" is not read (it and every later amount are 0). A field is read as a
// decimal number up to its first character that can't continue one (nothing readable: 0) and
// rounded to two decimals.
std::vector<double> ReadAmountFields(std::string_view rest, int count);

// The import's reading of the same fields: the export writes an amount only as "0" or as
// digits with up to two decimals after a point ("-" in front when negative), so a field of any
// other shape, or a last field cut before its "|", is a damaged file rather than a 0.
// Blanks around a figure and an empty field (no figure: 0) are taken.
struct CheckedAmounts {
  std::vector<double> values;
  // The fields' own texts, trimmed ("" for a field the line does not carry or leaves empty):
  // what a message quotes, never a double printed again.
  std::vector<std::string> texts;
  // Which of the `count` fields hold a figure: a line cut after a "|" holds fewer.
  std::vector<bool> held;
  // Non-empty fields after the `count` the layout reads (their texts): no column takes them.
  std::vector<std::string> extra;
  int badField = 0;     // 1-based among the `count` fields; 0 none
  std::string field;    // its text
  std::string problem;  // what is wrong with it
};
// `codes`: fields (1-based) that carry a code rather than an amount, read leniently.
CheckedAmounts ReadAmountFieldsChecked(std::string_view rest, int count, const std::vector<int>& codes = {});
// Why a field is not an amount the export writes, or nothing.
std::optional<std::string> AmountFieldProblem(std::string_view field);

// ---- the whole file ----
struct ExchangeTable {
  int number = 0;                 // 1..4: "ТБ=01".."ТБ=04"
  std::vector<std::string> rows;  // row texts (each field followed by "|")
  int firstLine = 0;              // the 1-based file line of its first row (0 not read from a file)
};

struct ExchangeFile {
  std::string formCode;    // КОДФ
  std::string periodKind;  // ПРД: "4" or "5"
  std::string reportDate;  // РДТ: dd.mm.yyyy
  std::string kind = "СБС";  // ВИД
  std::string source;        // ИСТ
  std::vector<ExchangeTable> tables;
  std::vector<std::string> signatures;  // "key=value" lines
  std::string producer;                 // ППО
};

// The lines of the file, in order, without line ends.
std::vector<std::string> ExchangeLines(const ExchangeFile& file);
// The file's bytes: CP1251, CR LF after every line. False and *error (naming the line and
// the character) when a text can't be held in 1251 or a line holds a line end of its own.
bool EncodeExchangeFile(const ExchangeFile& file, std::string& bytes, std::string* error);
// The same with the rows of each table taken from row records (tag + row text) in list order;
// head.tables name the tables (their own rows are not used). Records of other tags, and
// records without a tag, are left out.
bool EncodeExchangeFile(const ExchangeFile& head, const std::vector<std::string>& records, std::string& bytes,
                        std::string* error);

// Reads a file's bytes. Lines end with CR LF (a bare LF is taken too). The structure must be
// complete and in order; otherwise false and *error names the line (1-based) and what was
// expected there.
bool ParseExchangeFile(std::string_view bytes, ExchangeFile& out, std::string* error);
// The file's lines decoded from 1251, without line ends (for readers that judge lines alone).
std::vector<std::string> DecodeExchangeLines(std::string_view bytes);

// The header's report date and period kind of a quarter (period 1..3) or of the year (any
// other period): the first day after it. A report kind may give the year its own date.
struct HeaderDates {
  std::string reportDate;  // РДТ: dd.mm.yyyy
  std::string periodKind;  // ПРД: "4" / "5"
};
HeaderDates HeaderDatesOf(int year, int period);

// The date of the trailer: "Trelvik yyyy.mm.dd".
std::string ProducerText(int year, int month, int day);

}  // namespace tamrel::treasury
