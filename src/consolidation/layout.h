#pragma once
// Where the lines of a consolidated form stand: the layout lives with the form's properties
// (forms/consolidated769.h), which the consolidation, the checks and the exchange all ask.
#include "forms/consolidated769.h"

namespace tamrel {

using forms::ConsolidatedLines;
using forms::ConsolidatedLinesOf;
using forms::LinesInBlankOrder;

}  // namespace tamrel
