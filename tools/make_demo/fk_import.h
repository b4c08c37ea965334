#pragma once
// Demo files of the treasury text import (FK_IMPORT/): one exchange file per file code, made
// from one institution's filled forms of the period in the treasury's format.
#include <map>
#include <string>

#include "source_table.h"

namespace tamrel::demo {

// `forms` by stem (F1, F300, F2, F723, F724, F737…); files for the forms present.
void WriteTreasuryImports(const std::string& folder, const std::map<std::string, SourceTable>& forms, int year,
                          int period);

}  // namespace tamrel::demo
