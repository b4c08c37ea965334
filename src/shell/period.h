#pragma once
// The reporting period: choice (Vibr_Peri), period texts and the open test (KVARTAL), the
// period's catalogue and formulas (NANA), opening a new period (NOVIP) and the date texts
// (SERV2).
#include <string>

namespace tamrel {

int Vibr_Peri(int n);
int KVARTAL(int kak_vxod);
int NANA(int kakk_vxo);
int NOVIP();
int SERV2();

// The marker rule of a check formula: expands the first "[[An+Am]]"; false when the formula
// is malformed (then `out` is untouched).
bool ExpandRangeMarker(const std::string& formula, std::string& out);

// The period's file suffix yy + q + ".DBF" for a year and a period digit.
std::string PeriodSuffix(int year, int q);

}  // namespace tamrel
