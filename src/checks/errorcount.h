#pragma once
// The error count of the chosen institution (NUM_ERROR of the year's institutions table).
// One routine serves the form editor and the checks: it lives with the form table.
#include "forms/formtable.h"

namespace tamrel::checks {

using ::tamrel::ReadCurKolErrors;
using ::tamrel::WriteCurKolErrors;

}  // namespace tamrel::checks
