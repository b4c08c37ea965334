#pragma once
// Row rules of the treasury export: per report form, tables of line rules that one engine
// reads. A record of a form table is matched against its source's rules in order; the first
// rule that holds decides: it gives the row (tag + template) or, with an empty tag, no row.
//
// Templates are the row text with fields in braces:
//   {N3}          amount text of working amount 3 (the field N3 as read; a record hook may
//                 change the working amounts)
//   {N1..N7}      amounts 1 to 7 joined by "|"
//   {FIELD}       a text or number field of the record, trimmed
//   {FIELD:m:m…}  the same through modifiers, left to right:
//                   raw        the field as stored (blanks kept)
//                   pack       trimmed, every blank removed
//                   sub(a,b)   characters a..b (1-based; bounds-safe: a short text gives less)
//                   left(n) / right(n)   first / last n characters
//                   str(w)     a number as a whole number right-aligned in w characters,
//                              "*" * w when it does not fit
//                   trim       blanks at both ends removed
//                   map(T)     code table T of the form; "***" when absent
//                   map(T,=)   the same, the value itself when absent; map(T,x): x when absent
//                   or(x)      x when the value is empty
//                   append(x)  x added at the end
//   {#RECNO}      the record's physical number (modifiers as for a field)
//   {%PART}       a named part of the form: the first of its rules that holds gives its text
//                 (modifiers as for a field); "" when none holds
//   {$NAME}       a value of the export: $ACT activity digit of the kind, $GLAVVA chapter code,
//                 $REASON reason text, $YEAR, $PERIOD
//   {@hook}       a field hook of the form (C++; for what a template can't say)
// Every text that comes from a table or the context is checked: a field separator, a line
// end or a character code page 1251 lacks refuses the export, naming form, line and field.
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tamrel::treasury {

// A period of the reporting calendar: year and period digit. {0, 0} means no bound.
struct Period {
  int year = 0, period = 1;
};

// A comparison of one field of the record with a value (numbers compare as numbers, texts
// trimmed).
// `field` may be a template ("{KODPOKAZ:str(4):trim}", "{%ACCT:sub(19,23)}"): its text is tested.
struct Cond {
  std::string field;
  std::string op;                     // "=", "!=", "<", "<=", ">", ">=", "in", "notin", "len<", "len>=", "len="
  double number = 0;
  std::vector<std::string> texts;     // "in"/"notin": trimmed text in the list; "=": texts[0] when given
};

// The tag of a rule that writes no row but names the line (its template) to the user; with an
// empty template, the line is named with its non-zero amounts.
inline constexpr const char* kNoteTag = "NOTE";

struct LineRule {
  double lo = -1e300, hi = 1e300;     // key field (KODN) within lo..hi, bounds included
  std::vector<double> only;           // when given, the key must be one of these
  std::vector<std::pair<int, int>> kinds;  // report-kind codes (ranges); empty: every kind
  Period from;                        // holds from this period on ({0,…}: always)
  Period until;                       // holds only before this period ({0,…}: always)
  std::vector<Cond> when;             // further conditions, all must hold
  std::vector<int> nonZero;           // when given, one of these amounts must not be 0
  std::string test;                   // a predicate hook of the form, "" for none
  std::string tag;                    // "01TB".."04TB"; "" = the record gives no row
                                      // kNoteTag: no row, the text is named in the success message
  std::string row;                    // template of the row text
  std::vector<std::pair<std::string, std::string>> also;  // further rows of the record (tag, template)
  std::vector<int> unwritten;         // amounts the row has no field for (a rule without a row:
                                      // that no other row carries): a figure in one is named
};

struct SourceRules {
  // Which table: "" the kind's form table, "2" its second part, else a stem read in the same
  // folder and period (a missing stem or second part is passed over).
  std::string table;
  std::string name;                   // the table's caption in messages ("" : its file name)
  std::vector<std::string> fields;    // fields the rules read: a table without one refuses
  std::vector<int> nonZero;           // a record counts only when one of these amounts is not 0
  int amounts = 0;                    // working amounts read: N1..N<amounts>
  std::string key = "KODN";           // numeric field the ranges test ("" : none)
  std::string lineField = "KODSTR";   // names the line in messages (else the key, else the record)
  std::string before;                 // record hook run before the rules ("" : none)
  std::vector<LineRule> rules;
};

struct FormRules {
  std::string form;                   // "0503737"
  std::vector<SourceRules> sources;   // read in this order, their rows appended in this order
  std::map<std::string, std::map<std::string, std::string>> tables;  // code tables for map(T)
  std::map<std::string, std::vector<LineRule>> parts;  // {%NAME}: rules whose `row` is the part's text
};

// ---- what hooks see ----
struct ExportContext;
struct RecordView {
  const ExportContext* ctx = nullptr;
  long recNo = 0;
  double N[21] = {};                  // working amounts, N[1]..N[20]
  // A field of the record as text (trimmed unless raw) and as number.
  std::function<std::string(const std::string& field, bool raw)> text;
  std::function<double(const std::string& field)> number;
};
using FieldHook = std::function<std::string(const RecordView&)>;
using PredicateHook = std::function<bool(const RecordView&)>;
using RecordHook = std::function<bool(RecordView&)>;  // false: the record gives no row
// A line the layout has no place for, as the success message names it: "строка 021: N2
// 7500.00, N4 7500.00" (its non-zero amounts among n[1]..n[count]).
std::string FiguresNote(const std::string& line, const double* n, int count);

// Thrown by a hook when a record can't be written truly: the export is refused with the
// form's name and this text (which names the line).
struct RowRefusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A form's rules with its hooks: what a row Part adds to the export.
struct FormBuilder {
  FormRules rules;
  std::map<std::string, FieldHook> fields;
  std::map<std::string, PredicateHook> tests;
  std::map<std::string, RecordHook> records;
  // A whole-form step run before the rule engine (a form that needs more than rows of lines,
  // such as sums over tables); false with *error ends the export with that message.
  std::function<bool(ExportContext&, std::vector<std::string>& rows, std::string* error)> before;
  // And after it (rows staged for the end, totals).
  std::function<bool(ExportContext&, std::vector<std::string>& rows, std::string* error)> after;
  // Once the file is written: what the export keeps in the stored tables (0503723's recode of
  // its second part). A run refused, cancelled or failed before that changes no table.
  std::function<void(ExportContext&)> written;
};

// The builder of a rows name ("0503737"), or nullptr while its rows are not built.
const FormBuilder* FindFormBuilder(const std::string& rows);

// Runs a form's rules over its tables and appends the rows. False and *error (Russian,
// naming form, line and field) when a table lacks a field or a text can't be written.
bool BuildRows(const FormBuilder& builder, ExportContext& ctx, std::vector<std::string>& rows,
               std::string* error);

// True when (year, period) is at or after p.
bool AtOrAfter(int year, int period, const Period& p);

}  // namespace tamrel::treasury
