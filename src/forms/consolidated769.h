#pragma once
// The consolidated 0503769 layout, in one place: how the consolidation unites an account line's
// code, and where each of the blank's lines stands in a consolidated table. The consolidation
// writes by it; the checks (whose formulas and links name the blank's records) and the
// exchange read by it. How a table is numbered, and so which layout it is read in, is
// forms::LayoutOfTable (forms/properties.h).
#include <string>
#include <vector>

#include "forms/formmodel.h"
#include "forms/properties.h"

namespace tamrel::forms {

// The code text of a 0503769 account line brought to one form (40 characters).
std::string NormalizeCode769(const std::string& code, int year);

// The key the consolidation unites a line by: an account line's code text brought to one form
// (NormalizeCode769), any other line's name. The consolidation writes by it and the readers of a
// consolidated table find the blank's lines by it.
std::string AccountKey769(const std::string& name, double kodpokaz, int year);

// The layout of the consolidated form of a group in a reporting year.
ConsolidatedLines ConsolidatedLinesOf(int group, int year);

// The records of a consolidated table in the blank's order: element r-1 is the record of
// `table` that holds the line of the blank's record r (0: the consolidated form has no such
// line), followed by the table's other records in stored order. Empty when the form's lines
// stand as in the blank. `blank` is the period's blank of the form.
std::vector<long> LinesInBlankOrder(const FormModel& table, const FormModel& blank, int group, int year);

}  // namespace tamrel::forms
