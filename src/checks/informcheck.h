#pragma once
// The in-form formula check: the period's check formulas (compiled once per load of the
// period) evaluated column by column over the form-cell variables A<record>, each result
// kept in AA<k> and compared, rounded to the kopeck, with the checked cell.
#include <memory>
#include <string>
#include <vector>

#include "calc/recalc.h"
#include "forms/formmodel.h"
#include "platform/macro/macro.h"

namespace tamrel::checks {

// Errors found and comparisons that agreed in one check run (IE and IOSIB).
struct Counters {
  int IE = 0;
  int IOSIB = 0;
};
// IE and IOSIB written to the memory variables of the same names.
void PublishCounters(const Counters& c);

struct CheckFormula {
  int k = 0;                 // formula number (record of FORM<yy><q>)
  std::string formula;       // FORMYLA[k], range marker expanded
  std::string iden;          // IDV[k] trimmed
  std::string kodst, prim;   // row code and note
  double koo = 0, koogrup = 0, kodkol = 0;
  std::shared_ptr<const macro::Expression> fx, ix;
  std::string fxError, ixError;  // why a text did not compile
};

// The formulas the period choice loaded (public arrays FORMYLA, IDV, KOO…), compiled.
// Compiled again only when the period's arrays have been replaced.
const std::vector<CheckFormula>& PeriodCheckFormulas();

// Cells A1…: A<r> := N<c> of every visible record; every other cell up to the highest one
// ever loaded (at least A440) is 0, so no formula reads another form's figures.
// `lines`, when given, orders the records as the blank's (a consolidated form whose lines the
// consolidation numbers otherwise): A<r> is N<c> of record lines[r-1] (0 for 0).
void LoadCells(const forms::FormModel& m, int c, const std::vector<long>* lines = nullptr);
// The memory-variable names A<n> and AA<k>.
const std::string& CellName(long n);
const std::string& ResultName(long k);

struct FormulaCheckParams {
  double reportCode = 0;   // N: the catalogue code
  double group = 0;        // grupa
  int ndop = 0;            // value column i is printed column i + ndop
  int columns = 0;         // value columns to check
  bool compare = true;     // false: only formulas without a checked cell, nothing compared
  std::string boxPrefix;   // put before the title in the error box ("12. " in the full check)
  std::string title;       // IZZ
  const std::vector<long>* lines = nullptr;  // the records in the blank's order (LoadCells)
};

// Runs the check; mismatches are shown in the check-error box, counted and written to the
// protocol; a formula that cannot be evaluated is a protocol line and counts as an error.
// `fields` reads the fields the formulas may name (the form stands past its last row).
void RunFormulaCheck(const forms::FormModel& m, const FormulaCheckParams& p, Counters& counters,
                     macro::FieldSource* fields);

// The formula lines the recalculation cannot compute (calc::UncomputedLines), each a protocol
// line naming the line and counted as an error: their figures are no formula's.
void ReportUncomputedLines(const std::string& title, const std::vector<calc::FormulaFailure>& failures, int& errors);

// An evaluation error of a check text as protocol lines (counted by the caller).
void ReportEvaluationError(const std::string& title, const std::string& which, const std::string& text,
                           const std::string& why);

}  // namespace tamrel::checks
