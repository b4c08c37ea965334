#pragma once
// The arithmetic that the program itself applies to a form table, done once here so that
// the generated reports are already what recalculation and checks compute: row formulas
// (three column passes), the in-row calculated columns of the groups the demo fills, and
// the account totals of the 0503769 forms. Only the sums and differences of cells that
// the shipped formulas use are understood; anything else is an error of the demo data.
#include <string>

#include "source_table.h"

namespace tamrel::demo {

struct FormContext {
  int group = 0;     // catalogue gruppa
  int columns = 0;   // amount columns N1..N<columns> (code columns of 0503769 excluded)
  int year = 0;
  int period = 0;
  int institutionType = 1;  // MEDIKI of the root
};

// [[A<i>+A<j>]] expanded as the program expands it; "" when malformed.
std::string ExpandRange(const std::string& formula);
// Value of a formula of A<n> terms and numbers joined by '+' and '-' over one column.
double EvaluateSum(const std::string& formula, const std::vector<double>& column, const std::string& where);

// Brings the table to the fixed point of recalculation and the in-row rules.
// Returns false (with *why) when a second round would still change a figure.
bool Recalculate(SourceTable& form, const FormContext& ctx, std::string* why);

}  // namespace tamrel::demo
