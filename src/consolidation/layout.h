#pragma once
// Where the lines of a consolidated form stand. How it numbers them is a property of the form
// (forms/properties); every reader that names a form's lines by the blank's record numbers (the
// check's formulas and links) asks here where each of those lines stands in a consolidated table.
#include <vector>

#include "forms/formmodel.h"
#include "forms/properties.h"

namespace tamrel {

using forms::ConsolidatedLines;

// The layout of the consolidated form of a group in a reporting year.
ConsolidatedLines ConsolidatedLinesOf(int group, int year);

// The records of a consolidated table in the blank's order: element r-1 is the record of
// `table` that holds the line of the blank's record r (0: the consolidated form has no such
// line), followed by the table's other records in stored order. Empty when the form's lines
// stand as in the blank. `blank` is the period's blank of the form.
std::vector<long> LinesInBlankOrder(const forms::FormModel& table, const forms::FormModel& blank, int group,
                                    int year);

}  // namespace tamrel
