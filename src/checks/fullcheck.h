#pragma once
// The full check of all forms of the chosen institution or consolidated kind (Proverk2) and
// the reconciliation of opening balances it starts with (SVER0910).
#include <functional>
#include <string>
#include <vector>

namespace tamrel::checks {

// nMode: 2299 full, 2217 links, 2216 opening balances only, 3 consolidated report. Returns 0.
// openFirst: the forms missing from the institution's folder are made from the blanks
// (OpenAllForms) after the user agreed to the check, not before the question.
int Proverk2(int nMode, bool openFirst = false);

// Reconciliation of the opening balances with the previous year's closing ones: the number of
// mismatches, -1 when nothing could be reconciled (a box and a numbered protocol entry say why), -2
// when the user chose "Отмена", -3 when the stop of the run it is a step of was asked for (looked
// at after each of its boxes). A pass that could not run (no pair table, a balance sheet missing)
// adds its text to notDone; a skipped balance pass is counted in the result as one error.
int SVER0910(int REGGI, const std::function<bool()>& stopRequested = {}, std::vector<std::string>* notDone = nullptr);

struct PreviousCatalogue {
  bool found = false;
  std::vector<std::string> names, files;
  std::string path, error;  // a catalogue that is there but does not read
};
PreviousCatalogue GETFAF_PRED();

}  // namespace tamrel::checks
