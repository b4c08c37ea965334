#pragma once
// Recalculation of a report form: the row formulas of the blank over the form-cell
// variables, and the account totals of the 0503769 forms. The form is read once into a
// FormModel, computed there and written back as the changed cells only, every changed
// record locked before the first write.
#include <string>
#include <vector>

#include "calc/provsym.h"
#include "forms/formmodel.h"

namespace tamrel::calc {

// Sets A1..A440 and AA1..AA650 to 0.
void OBNUL_A();

struct RecalcOptions {
  bool quiet = false;    // ZAPO_FODUBBL: no refusal and no end message, warnings name the form
  int grupa = 0;
  int GODD = 0;
  int nKvart = 0;
  int istolb = 0;        // the form's value columns; the run stops at the N fields the table has
  int kALGOR769 = 1;
  int ndop = 0;          // printed column of value column c is c + ndop (messages)
  std::string IZZ;       // the form's title (messages)
  std::string cacheKey;  // blank and period: compiled formulas are kept per key
  // The in-row columns of every line are brought in line before the formulas and again
  // after them (the totals' own columns), so that no total is summed from a stale column.
  bool inRow = false;
  InRowContext inRowContext;
};

struct FormulaFailure {
  long rec = 0;
  int column = 0;          // value column c (field N<c>)
  std::string line;        // printed line code
  std::string formula;     // the formula as the blank gives it
  std::string description; // the evaluator's (or the range marker's) description
  bool tooWide = false;    // the value does not fit the column (the row keeps its old one)
};

struct Warning {
  std::string text;
  std::string title;
};

struct RecalcReport {
  std::vector<Warning> warnings;       // shown in order, before the figures are written
  std::vector<FormulaFailure> failures;
  int failedFormulas = 0;              // rows whose formula failed in at least one column
  std::vector<std::vector<long>> cycles;
  int evaluated = 0;                   // formula cells computed
  bool column9 = false;                // the column 9 recomputation ran
};

// Computes in the model only (no file access, nothing shown). False when the form has no
// FORMULA field (nothing computed).
bool RecalculateModel(forms::FormModel& m, const RecalcOptions& o, RecalcReport& r);

// The formula lines the recalculation could not compute in the form as it stands (a value
// too wide for its column, a formula that fails), found on a copy: nothing is written or
// shown, and the form-cell variables are 0 afterwards. Such a line keeps a figure no formula
// made, so the check counts it and the treasury export refuses to send it.
std::vector<FormulaFailure> UncomputedLines(const forms::FormModel& m, const RecalcOptions& o);

// The run on the current work area with the working context: read, compute, show the
// warnings, write under locks, show the end. Both return 0.
int ZAPO_FO();
int ZAPO_FODUBBL();

// The options the working context gives for the current form.
RecalcOptions ContextOptions(bool quiet);

// Forgets the compiled formulas (tests, and a blank converted in place).
void ClearFormulaCache();

}  // namespace tamrel::calc
