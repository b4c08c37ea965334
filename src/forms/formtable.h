#pragma once
// The report form table of the chosen institution (or consolidated kind) and period:
// opening it from the period's blank (OTKRIT, with the rules that bring tables made from
// older blanks up to date), the quiet opening of the consolidation (OT3), deleting it
// (DeleteForm), and the error-count mark and damaged-file test these rest on.
#include <string>

namespace tamrel {

// MARDB + IMA (trailing blanks of the names dropped).
std::string FormTablePath();
// The blank folder of the period, four-digit year + period digit + separator ("20194/").
std::string WekvaFolder();
// MARV + "WED/" + wekva + IM.
std::string FormBlankPath();

// Writes nKolErrors into NUM_ERROR of the current institution's row (KOD = kodorg) of the
// year's institutions table; one lock attempt. The caller's work areas stay as they were.
void WriteCurKolErrors(int nKolErrors);

// True when the file is missing, or opens exclusively (three tries); false for a damaged
// file or one that another handle holds open. Leaves nothing open, shows nothing.
bool CheckKorruptDB(const std::string& cFile);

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
