#pragma once
// Opening the chosen report for entry or spreadsheet output (Korrekt) and the column model
// of its entry browse.
#include <string>
#include <vector>

#include "platform/xbase/context.h"

namespace tamrel {

// Three parallel lists, one entry per browse column: field names, captions and widths.
struct ColumnModel {
  std::vector<std::string> fields;    // aaPP2
  std::vector<std::string> captions;  // aPP_RUS
  std::vector<int> widths;            // Arazmer
};

// The caption of a data column: the catalogue caption's first 15 characters, a blank, its
// characters 16 to 30.
std::string DataColumnCaption(const std::string& namm);

// The column model of the chosen report (kstolb, namm1..namm17, grupa, GODD, nKvart,
// MEDIKI of the context) for the code-column flag estTTN1.
ColumnModel BuildColumnModel(const WorkContext& c, double estTTN1, int nVKOL769);

// Korrekt's opening of the chosen institution report: the table checked, opened as "OTHET"
// (OTKRIT, creating it from the blank on request) and current, ISTOLB set; `flag` gets the
// code-column flag. False (told, nothing left open) when there is no table to work on.
bool OpenChosenReport(double* flag = nullptr);

// Opens the chosen report (CHEKO 1 institution, 3 consolidated) and runs its entry dialog
// or its spreadsheet output; closes all tables afterwards. Returns 0.
int Korrekt(int CHEKO, long nNumRep, const std::string& cForma);

// Registers Korrekt and the editor's other entry points with the action registry and the
// catalog's hooks. The shell calls it once at start.
void RegisterFormActions();

}  // namespace tamrel
