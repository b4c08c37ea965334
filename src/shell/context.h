#pragma once
// The working context of the main program: the typed fields of WorkContext plus the public
// memory variables that have no typed field (period texts, date texts, requisites, period
// arrays, form cells, collector figures).
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/value.h"

namespace tamrel {

// Memory-variable helpers (a name that is a WorkContext field reads that field).
std::string VarText(std::string_view name);
double VarNum(std::string_view name);
void SetVar(std::string_view name, Value v);

// The 469 collector names (VD…, WD…, WRZ…, RS…, KWR…, KG…, SO…).
const std::vector<std::string>& CollectorNames();

// The window and period variables the main window set-up declares (before Main).
void DeclareWindowVariables();
// Main's declarations with their start values, the form cells and collectors at 0.
void DeclareWorkingContext();
// A1…A440 and AA1…AA650 set to 0.
void ZeroFormCells();

// "1 квартал " + year … with the year right-aligned in four characters.
void BuildPeriodCaptions();

}  // namespace tamrel
