/*
 * Answers what holds for a form from its group number, reporting year, kind and quarter, and
 * classifies its lines and columns. The four-argument PropertiesOf is the centre: it fills a fresh
 * FormProperties by fixed comparisons, and Lines769, LayoutOfTable and the three-argument overload
 * read their answers from it. The remaining functions judge a single line, field or NAME, except
 * NumberedAsConsolidated769, which scans a table's records. Nothing here keeps state between
 * calls.
 */
#include "forms/properties.h"

#include <cctype>
#include <initializer_list>
#include <string>

#include "forms/line769.h"
#include "platform/xbase/functions.h"

namespace tamrel::forms {

namespace {

bool OneOf(int g, std::initializer_list<int> groups) {
  for (int x : groups)
    if (g == x) return true;
  return false;
}

// The consolidation's variant of a form: how it unites the institutions' lines.
int ConsolidationOf(int g, int year, int kind) {
  // No group appears in two of these tests, so their order does not matter. The year bounds
  // differ: group 39 gets 1 from 2017, group 712 gets 5 only from 2018.
  if (year > 2016 && (g == 39 || g == 69)) return 1;   // the 0503769 family, lines by account
  if (year > 2016 && g == 28 && kind == 2) return 2;
  if (g == 790 || g == 791) return 3;
  if ((year > 2016 && g == 4 && kind == 1) || (year >= 2018 && g == 714)) return 4;
  if (year >= 2018 && g == 712) return 5;
  if (year >= 2018 && g == 724) return 6;               // lines by the codes in N1..N3
  if (year >= 2019 && kind == 2 && g == 3) return 7;    // lines by the budget code in NAME
  if (year >= 2019 && kind == 2 && g == 164) return 8;
  return 0;
}

}  // namespace

// The code columns the 0503769 forms count among their catalogue columns.
constexpr int kCodeColumns769 = 3;

FormProperties PropertiesOf(int group, int year, int kind) { return PropertiesOf(group, year, kind, 0); }

FormProperties PropertiesOf(int group, int year, int kind, int quarter) {
  FormProperties p;
  p.group = group;
  p.year = year;
  p.kind = kind;
  p.quarter = quarter;
  p.carriedWhole = year >= 2018 && OneOf(group, {39, 69, 124, 28, 712, 714, 724, 790, 791});
  p.quietSurplus = p.carriedWhole || (year >= 2018 && group == 737);
  // Must be set before consolidatedLines, byAccount and lines below, which are derived from it.
  p.consolidation = ConsolidationOf(group, year, kind);
  p.lines769 = group == 39 || group == 69;
  if (p.lines769 && p.consolidation == 1) p.consolidatedLines = ConsolidatedLines::ByCode769;
  p.byAccount = p.consolidation == 1;
  // Quarter 0 fails the 2019 test but not the later-year one: 2019 without a period gives 0
  // columns, 2020 gives 3.
  if (p.lines769 && (year > 2019 || (year == 2019 && quarter >= 3))) p.leadingCodeColumns = kCodeColumns769;
  // 0503769's NAME is typed on every line up to the second quarter of 2019; from the third its
  // lines are known by their code columns and the name is the blank's.
  p.nameEntered = OneOf(group, {790, 791, 762, 737, 724, 775, 4}) ||
                  (kind == 2 && OneOf(group, {28, 124, 775, 3, 4, 164, 425})) ||
                  (p.lines769 && (year < 2019 || (year == 2019 && quarter <= 2)));
  if (p.carriedWhole) p.lines = LineIdentity::OwnLines;
  else if (p.consolidation == 7 || p.consolidation == 8) p.lines = LineIdentity::BudgetCodeInName;
  return p;
}

// Year and kind can be 0 because lines769 depends on the group alone.
bool Lines769(int group) { return PropertiesOf(group, 0, 0).lines769; }

long ConsolidatedLineCode(long position) { return position + 100; }

int ConsolidatedPlace769(double kodpokaz, double k1) {
  // Without a positive K1, or on a detail line, KODPOKAZ decides: 100001 is an account line,
  // 100000 is dropped.
  if (k1 <= 0 || KindOf(kodpokaz, k1) == Kind769::Detail) return kodpokaz > 100000 ? 0 : -1;
  // 44444 marks the consolidated form's own spare lines.
  if (k1 <= 1000 || k1 == 44444) return -1;
  if (k1 <= kAccountTotalBelow769) return 1;
  return k1 < kGrandTotal769 ? 2 : 3;
}

bool NumberedAsConsolidated769(const FormModel& table) {
  const int kodn = table.FieldPos("KODN"), kodstr = table.FieldPos("KODSTR");
  if (kodn == 0 || kodstr == 0) return false;
  bool any = false;
  for (long r = 1; r <= table.RecCount(); ++r) {
    // A deleted record is skipped but still uses up its number: with record 1 deleted, record 2
    // must hold 102, not 101.
    if (table.Deleted(r)) continue;
    const long code = ConsolidatedLineCode(r);
    if (!AmountsEqual(table.Num(r, kodn), static_cast<double>(code)) ||
        AllTrim(table.Text(r, kodstr)) != std::to_string(code))
      return false;
    any = true;
  }
  // A table with no live records is not taken for the consolidated layout.
  return any;
}

ConsolidatedLines LayoutOfTable(const FormModel& table, int group, int year) {
  // Kind 0 is enough, as the numbering of groups 39 and 69 depends only on the year.
  if (PropertiesOf(group, year, 0).consolidatedLines != ConsolidatedLines::ByCode769) return ConsolidatedLines::AsBlank;
  return NumberedAsConsolidated769(table) ? ConsolidatedLines::ByCode769 : ConsolidatedLines::AsBlank;
}

LineColumn LineColumnOf(const table::FieldDef& field) {
  if (field.type != 'C' && field.type != 'N') return LineColumn::None;
  const std::string name = Upper(field.name);
  if (name.rfind("FORMULA", 0) == 0) return LineColumn::Formula;
  if (name == "KODN" || name == "KODSTR" || name == "KODPOKAZ" || name == "K1") return LineColumn::LineCode;
  if (name == "NAME") return LineColumn::Name;
  // Two or three characters leave one or two digits, so stoi cannot overflow. N20 is an amount;
  // N21, N0 and N05 fall through to Entered.
  if (field.type == 'N' && name.size() >= 2 && name.size() <= 3 && name[0] == 'N') {
    const std::string digits = name.substr(1);
    const bool number = digits.find_first_not_of("0123456789") == std::string::npos && digits[0] != '0';
    if (number && std::stoi(digits) <= 20) return LineColumn::Amount;
  }
  return LineColumn::Entered;
}

bool TravelsWithLine(const table::FieldDef& field) {
  const LineColumn c = LineColumnOf(field);
  return c != LineColumn::Formula && c != LineColumn::None;
}

bool TravelsToNewBlank(const FormProperties& form, const table::FieldDef& field, std::string_view blankName) {
  switch (LineColumnOf(field)) {
    case LineColumn::Amount:
    case LineColumn::Entered: return true;
    case LineColumn::Name: {
      return form.nameEntered || !IsCaption(blankName);
    }
    default: return false;
  }
}

bool FreeCodeLinesForm(std::string_view blankFileName) {
  const std::string name = Upper(AllTrim(blankFileName));
  // Without a dot, find gives npos and substr keeps the whole name, so "f38n" matches as
  // "f38n.dbf" does.
  return name.substr(0, name.find('.')) == "F38N";
}

bool FreeCodeLine(double kodn) { return kodn > 200 && kodn < 500; }

std::string FreeLineCode(std::string_view name) {
  std::string code;
  for (const char ch : AllTrim(name))
    if (ch != ' ') code += ch;
  return code;
}

bool IsCaption(std::string_view name) {
  // Bytes from 0x80 up count as letters, which covers Cyrillic; unsigned char keeps the argument
  // of isalpha in its valid range.
  for (unsigned char ch : name)
    if (ch >= 0x80 || std::isalpha(ch)) return true;
  return false;
}

bool IsZeroSlot(std::string_view name) {
  bool zero = false;
  for (unsigned char ch : name) {
    if (ch >= 0x80 || std::isalpha(ch) || (std::isdigit(ch) && ch != '0')) return false;
    zero = zero || ch == '0';
  }
  // True needs at least one zero: "000 00" passes, while an empty name, "--" and "010" do not.
  return zero;
}

}  // namespace tamrel::forms
