#pragma once
// The choice of an institution (Vibor_Podr), of a report of the period's catalogue
// (Vibor_OTHE) and of a kind of consolidated report (Vibor_SVOD): each sets its part of
// the working context.
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/browse.h"
#include "platform/gui/parts.h"
#include "platform/table/table.h"
#include "ui/browsearray.h"

namespace tamrel {

// One row of a selection list: the record number and the text shown
// (record number right-aligned in three characters, a point, NAME as stored).
struct ListRow {
  long recNo = 0;
  std::string text;
};
std::string ListRowText(long recNo, const std::string& name);

// ---- institutions
int Vibor_Podr(int kv);
// Sets the institution part of the context from the current record of the institutions
// table (rowText: the list text, whose first four characters are dropped for Imma).
void LoadInstitutionContext(const table::WorkArea& area, const std::string& rowText);
// Leaves no institution chosen: its code, names, numbers and requisites emptied (the banner
// and the folder are the caller's; the budget chapter, the body's too, stays). Choosing a kind of consolidated report does so, so that
// nothing the body does with its consolidated report (a check's count, a send's name, ИНН or
// count) falls to the institution chosen before.
void ForgetInstitution();
// Applies a choice of the record: its folder must exist (offered when missing). False
// when the choice was not taken.
bool ChooseInstitution(const std::string& schoolPath, long recNo, const std::string& rowText);
// The choice of the list's institution with that code, as choosing its row does (CHE 1).
enum class CodeChoice { Chosen, NotListed, Refused };
CodeChoice ChooseInstitutionByCode(long kod);
// The search of the list: the row (1-based) that the cursor on row `cur` moves to for the
// text; `wrapped` tells that the search went back to the top. 0 when nothing matches.
int FindNextRow(const std::vector<ListRow>& rows, int cur, const std::string& text, bool* wrapped);
// The search button's action on the list (an array browse over the rows).
void GoFindNextOrg(int nKey, gui::Sle* oSLE, BrowseArray* olistBox, const std::vector<ListRow>& rows);
// The list of a selection dialog: an array browse of {row position, row text}, the position
// column hidden, its inner browse named "list".
// The width the list's text column needs for its widest row in the parent's font.
int RowListTextWidth(gui::Part* parent, const std::vector<ListRow>& rows);
std::shared_ptr<BrowseArray> MakeRowList(gui::Part* parent, gui::Point pos, gui::Size size,
                                         const std::vector<ListRow>& rows, const std::string& heading,
                                         int textWidth);

// ---- reports
int Vibor_OTHE(int CHECHE, int priz_exl);
// The tests of the report list before it is shown (kind, period chosen and open, catalogue
// present) with CHE and Peh_Exl set: the catalogue's path, or "" after the message.
std::string ReportCatalogPath(int CHECHE, int priz_exl);
// The choice of the catalogue's record: its row loaded into the context. False (told) when
// the catalogue cannot be read or the row is unusable.
bool ChooseReport(const std::string& catalogPath, long recNo);
// Loads the catalogue row the area stands on into the context (mode 3 also the partner
// table). False (a message shown) when the row's FAIL is not a bare file name.
bool LoadReportContext(table::WorkArea& catalog, int mode);
// The report-list window registered for the entry dialogs (nullptr when none).
gui::Dialog* OTHEWindow();
void OTHEWindow(gui::Dialog* window);

// ---- kinds of consolidated report
// `closed` given: the list left by the user's close box chooses nothing and sets it true (a run
// that rewrites every consolidated table is not started on a guess). Otherwise, and on OK, Enter
// or Escape, the list has no cancel: the line under the cursor is taken.
int Vibor_SVOD(bool* closed = nullptr);
// The same choice made by the kind's number (its record in the kinds table), as the list
// would make it; false (told) when there is no such kind.
bool ChooseKindByNumber(long kind);
int cozdatt(const std::string& nBasem);
int Sprav33();
// Sets the kind part of the context from the current record of the kinds table.
bool ApplyKindChoice(const table::WorkArea& kinds);
// The pick list: leaves the table open in a new current work area, positioned on the
// chosen record, and returns it; nullptr (nothing opened) when the table is missing.
table::WorkArea* Vib_NoRed(const std::string& nameBase, const std::vector<std::string>& aPP_RUS,
                           const std::vector<std::string>& aaPP2, const std::string& czago,
                           const std::vector<int>& Poradknn, const std::vector<int>& Arazmer, int pola,
                           bool* closed = nullptr);

// ---- tax offices and state-owned institutions
int SpravSono();
std::vector<std::vector<Value>> GetDataSono(const std::string& cDirBook);
std::vector<std::vector<Value>> GetDataKARB(const std::string& cDirBook);
void CloseDlgBook(gui::Dialog* oDlgBook);

// ---- check formulas from removable media
int PRIEM2();

}  // namespace tamrel
