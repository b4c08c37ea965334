#pragma once
// The year-end set of the demo (period 4): every filled form of the nine months carried on
// to the year, and the forms carried only at the year end (F30, F747). See docs/demo-data.md.
#include <filesystem>
#include <string>

#include "report_calc.h"
#include "source_table.h"

namespace tamrel::demo {

// The year's figures from the nine months' form (before recalculation): opening columns as
// they are, turnover times 5/4, closing columns their opening plus 5/4 of the nine months'
// change; code and mark columns unchanged. The caller adds its corrections and recalculates.
SourceTable YearEndFigures(const SourceTable& nineMonths, const FormContext& ctx);

// Recalculates the year's form; 0503769 also takes the debt at the same date of last year
// (columns 12-14), which at the year end is the year's opening. Throws when it does not settle.
void FinishYearEnd(SourceTable& form, const FormContext& ctx);

// The year-end only forms, made from an institution's filled forms as the program would:
// F747 from 0503737 (4) by the auto-fill of group 747 (recalculated with ctx); F30 from the
// off-balance certificate F300 of the year, or (lastYear) last year's year end, which closes
// with this year's opening.
SourceTable F747From(const SourceTable& blank, const SourceTable& f737, const FormContext& ctx);
SourceTable F30From(const SourceTable& blank, const SourceTable& f300, bool lastYear);

}  // namespace tamrel::demo
