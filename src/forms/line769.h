#pragma once
// The kind of a line of a 0503769 table, decided here alone (which groups' tables are such
// tables is the form properties' `lines769`, forms/properties.h): the form editor, the
// recalculation, the checks, the consolidation, the exchange, the printouts, the carry and the
// structure updates, the treasury export and import and the demo generator all ask this, so that
// no two of them take one line for different things.
#include <string>

#include "platform/xbase/functions.h"

namespace tamrel::forms {

enum class Kind769 {
  Detail,        // one account code in NAME; KODPOKAZ holds its twelve digits (КВР, КФО, account, КОСГУ)
  GrandTotal,    // the form's total
  GroupTotal,    // a synthetic account's total, K1 of eight digits (20500000)
  AccountTotal,  // an account's total, K1 of its five digits (20531)
  Other,         // captions and anything else
};

// KODPOKAZ above this: a detail line (an expense kind "000" leaves nine digits, still above it).
inline constexpr double kDetailCodeAbove769 = 100000000;
// K1 of the form's total.
inline constexpr double kGrandTotal769 = 88000000;
// K1 of an account's total: its five digits, below 88888 (the code that matches no row); of a
// group's total: eight digits, below the form's total. The recalculation sums into exactly these
// rows and both exports write exactly these as totals, so a code of another width (which no
// blank has) is a total of neither: it would be written as an account with blanks in it.
inline constexpr double kAccountTotalAbove769 = 9999;
inline constexpr double kAccountTotalBelow769 = 88888;
inline constexpr double kGroupTotalAbove769 = 9999999;

// A line with a full account code is a detail whatever its K1 holds: a K1 left on such a line
// (nothing clears it in general) never makes it a total; the totals are told by K1.
constexpr Kind769 KindOf(double kodpokaz, double k1) {
  if (kodpokaz > kDetailCodeAbove769) return Kind769::Detail;
  if (k1 == kGrandTotal769) return Kind769::GrandTotal;
  if (k1 > kGroupTotalAbove769 && k1 < kGrandTotal769) return Kind769::GroupTotal;
  if (k1 > kAccountTotalAbove769 && k1 < kAccountTotalBelow769) return Kind769::AccountTotal;
  return Kind769::Other;
}

// Whether a line with this KODPOKAZ is a detail: KindOf's own test, for the readers that
// have no K1 at hand.
constexpr bool IsDetail769(double kodpokaz) { return KindOf(kodpokaz, 0) == Kind769::Detail; }

// The indicator code of a detail line (KODPOKAZ, twelve digits: КВР, КФО, account, КОСГУ) after
// its NAME (the 32-character account code) went from `was` to `now`: the КВР (name 20-22, code
// 1-3) and the КОСГУ (name 30-32, code 10-12) that changed in the name change in the code too,
// where the code held the name's old ones. Whatever rebuilds a name from its code columns (the
// in-row rule, the pass at opening) asks this. Any other code comes back as it was.
double IndicatorCodeAfterRename(double kodpokaz, const std::string& was, const std::string& now);

// The section and target article of a detail line's NAME (the fourteen digits after the
// chapter), "" for a name of no full account code. Two lines of one KODPOKAZ in different
// sections are two lines: whatever places lines by their code (the treasury import) takes the
// section as part of it.
inline std::string SectionOf769(const std::string& name) {
  std::string packed;
  for (char ch : name)
    if (ch != ' ') packed += ch;
  if (packed.size() >= 29) packed.erase(0, 3);
  if (packed.size() != 26 || packed.find_first_not_of("0123456789") != std::string::npos) return std::string();
  return packed.substr(0, 14);
}

// Whether the recalculation reads a line as a detail: a detail, and a line with no K1 that is
// no total, whose figures then reach no total and are told.
constexpr bool SummedAsDetail769(double kodpokaz, double k1) {
  const Kind769 kind = KindOf(kodpokaz, k1);
  return kind == Kind769::Detail || (kind == Kind769::Other && k1 < 1);
}

// A balance line and its turnover lines, by the names the recalculation reads: a balance line's
// trimmed NAME ends in the КОСГУ "000"; a line (no total) whose name is the same but for another
// КОСГУ is one of its turnover lines. The recalculation makes the balance line's N4-N7 the sum of
// its turnover lines' and its N8 N1 + N4 - N6, so whatever fills a balance line's turnovers
// fills a turnover line too (the treasury import of a file that carries the balance line alone).
inline bool IsBalanceName769(const std::string& trimmedName) { return Right(trimmedName, 3) == "000"; }
// The name of the balance line this turnover line sums into; "" for a balance line's own name
// and a name too short to hold a КОСГУ.
inline std::string BalanceNameOf769(const std::string& trimmedName) {
  if (IsBalanceName769(trimmedName) || Len(trimmedName) < 3) return std::string();
  return Left(trimmedName, Len(trimmedName) - 3) + "000";
}

}  // namespace tamrel::forms
