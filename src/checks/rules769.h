#pragma once
// Form 0503769 (groups 39 and 69): the account rules of the in-form check and the check the
// full check runs on the form within itself.
#include <string>

#include "forms/formmodel.h"
#include "platform/table/table.h"

namespace tamrel::checks {

// The account rules A to H over the form held in memory; corrections (rule A) are written
// to the area under a record lock. Errors are shown, counted into ie and written to the
// protocol; warnings are shown only. Returns the number of errors.
int AccountRules769(const forms::FormModel& m, table::WorkArea& area, int& ie);

// The check of the full check's recalculation pass; the form is the area (and its model).
// Returns the number of errors, each shown in its own box.
int ZAPO_N769(const forms::FormModel& m, table::WorkArea& area);
// The same over the current work area (the registered action).
int ZAPO_N769();

// The decimal digits of an indicator code ("" for 0 or less).
std::string IndicatorDigits(double kodpokaz);

}  // namespace tamrel::checks
