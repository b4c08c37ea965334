#pragma once
// One report line across the institutions: gathered into a spreadsheet (MakeSvo1String) or
// walked on screen with running totals (PROVER_F3).
#include <optional>
#include <string>
#include <vector>

#include "consolidation/consolidation.h"

namespace tamrel {

// The menu action; mode 8888, 1, 2 (line by position, or by code text for the 0503769
// family from 2018) or 8899, 4, 5 (0503769 family only, by position). True when a sheet was
// made or the run ended normally; false on the refusals.
bool MakeSvo1String(int nnKOSSVO);

// The report and line pick dialogs: the chosen 1-based position, 0 when closed without one.
int Vibor_Rep(const std::vector<CatalogRow>& aOthe);
struct BlankLine {
  double kodn = 0;
  std::string name;  // trimmed
};
int Vibor_StrRep(const std::vector<BlankLine>& lines, const std::string& reportTitle);

// The text before the last "." of cDir ("F1.DBF" -> "F1"); cDir itself when it has none.
std::string GetDBNameFromDir(const std::string& cDir);

// The blank's lines in record order; empty when the blank is missing or unreadable.
std::vector<BlankLine> GetDBStrArray(const std::string& blankPath);

struct OrgRow {
  int kod = 0;
  std::string name;
};
// Institutions of the year's table for the mode (1 and 4: KODCITY 1; 2 and 5: KODCITY 2).
std::vector<OrgRow> GetORGs(int nnKOSSVO);

// The catalogue position belongs to the 0503769 family (rests on the shipped catalogues'
// row order).
bool Is769Position(int position, int mediki);

// One row of the result: its values (nullopt: no value at all, "" an empty text).
struct Svod1Row {
  Value number;                     // position in the list, "" for the total row
  std::string name;                 // institution name or "ИТОГО"
  std::vector<Value> amounts;       // kolstolb items: number, "" or NIL
  Value note;                       // "", "нет отчета", or NIL for the total row
};
// Gathers the line of every institution of the mode; false when the user stopped the run.
bool RepSvod1Str(const CatalogRow& report, int position, long linePos, const std::string& lineName,
                 int nnKOSSVO, std::vector<Svod1Row>& out);
// Fills the template and shows the workbook (the saved file name through the UI port).
int LoadSvod1StrToXL(const CatalogRow& report, int position, long linePos, const std::string& lineName,
                     int nnKOSSVO, const std::vector<Svod1Row>& aRep);

// The line view across institutions: menu action, its parameter dialog and its walk.
int PROVER_F3();
int VVOD_HIS();
int PROV_F3();

void RegisterLineActions();

}  // namespace tamrel
