#pragma once
// The report form table of the chosen institution (or consolidated kind) and period:
// opening it from the period's blank (OTKRIT, with the rules that bring tables made from
// older blanks up to date), the quiet opening of the consolidation (OT3), deleting it
// (DeleteForm), and the error-count mark and damaged-file test these rest on.
#include <string>

#include "forms/guardedopen.h"

namespace tamrel {

// MARDB + IMA (trailing blanks of the names dropped).
std::string FormTablePath();
// MARV + "WED/" + wekva + IM.
std::string FormBlankPath();

// The error count of the chosen institution (NUM_ERROR of the year's institutions table):
// 99 when it has no record, or when a count this program run could not store is pending for
// it (a stale 0 must never let reports go).
int ReadCurKolErrors();
// Stores the count (more than 9999 as 9999), retrying the record lock for a few seconds.
// When it cannot be stored the user is told and the institution reads 99 until a later
// write succeeds. True when stored (or nothing to store: no institution record).
bool WriteCurKolErrors(int nKolErrors);

// Opens the form table under the alias "OTHET" (creating it from the blank on request) and
// applies the year rules. Sets the memory variables OTKR (1 open, 2 not) and wekva; returns
// the code-column flag (1 the table has the code columns its column model needs).
int OTKRIT();

// Deletes the open form after two confirmations: closes the current work area and
// "OTHET", erases the file, marks the institution unchecked and posts the close event to
// the application window. True only when the file is gone.
bool DeleteForm(const std::string& cDirForm);

// Quiet opening for the consolidation: OTKR 1 with the table open as "OTHET", 0 when it is
// missing (told only when lAll is false) or cannot be opened exclusively.
void OT3(bool lAll = true);

// Names of the upgrade functions the opening calls through the action registry.
namespace upgrade {
inline constexpr const char* kUpdate769 = "Update769";
}

}  // namespace tamrel
