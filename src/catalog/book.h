#pragma once
// The reference-book dialog (Rekv_Rono): a modal window with a browse over one table, one
// editable column per chosen field, and the buttons new row, delete row, search, sorting,
// print set-up and print. The book functions choose the table and columns and set the
// book number CKP and the marker CHE, by which add and delete are allowed or refused.
// Also the institution editor for new institutions and the five book commands.
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/browse.h"
#include "platform/gui/parts.h"
#include "platform/table/table.h"
#include "platform/xbase/value.h"

namespace tamrel {

// Shows the book nameBase with a column for each of the first `pola` fields of aaPP2
// that the table has (headed aPP_RUS[i]; memo and other non-editable types skipped).
// Returns when the window is closed.
int Rekv_Rono(const std::string& nameBase, const std::vector<std::string>& aPP_RUS,
              const std::vector<std::string>& aaPP2, const std::string& czago, int pola);
// A browse over the work area of `alias` in `parent`; writes {2, 70} into aPosR.
std::shared_ptr<gui::Browse> GuiBrowseDB(gui::Part* parent, gui::Point& aPosR, gui::Size aSizeR,
                                         const std::string& alias);
// The new-row and delete-row actions on the open book (the current work area).
int Sprav_new_line(gui::Part* oDlg, gui::Browse* oBrowse);
int Sprav_Delete();
int Sortirov();
// The browse of the open book (oBrowse) and the book's file (PR_cDirDB).
gui::Browse* BookBrowse();
const std::string& BookPath();

// The value a text typed into a cell of field `def` stands for.
Value TextToFieldValue(const table::FieldDef& def, const std::string& text);
// Writes a text typed into cell `colPos` of the cursor row through the column's data link
// (one lock attempt); false when the lock was refused or nothing was written.
bool BookEditCell(gui::Browse& browse, int colPos, const std::string& text);

// ---- institution editor
// The eight fields of a new institution: KOD, NAME, INN_O, KODCITY, GLAVRAS, RYKORG,
// GLABUX, RYKFIN.
std::vector<Value> MakeEmptyRow_SCHOOL();
// Opens the form over oDlgRoot and returns; the form lives in the caller's event loop.
void DlgEditSCHOOL(gui::Part* oDlgRoot, gui::Browse* oBrowse, bool lFlagNew);
// Appends the row to the institutions table (the current work area), writes its fields,
// refreshes the browse and makes the institution's folder. False when refused.
bool SaveSchool(const std::vector<Value>& aRow, gui::Browse* oBrowse, bool lFlagNew);

// ---- book commands
// Sets the book number CKP and the book marker CHE for one book's dialog. The marker goes
// back to the working mode when the dialog closes: exports, checks and prints that follow
// must act on the report the caption names, not on an institution by default.
class BookMode {
 public:
  BookMode(int ckp, int che);
  ~BookMode();
  BookMode(const BookMode&) = delete;
  BookMode& operator=(const BookMode&) = delete;

 private:
  int workingMode_;
};

int Sprav1();  // requisites
int Sprav2();  // institutions
int Sprav3();  // report catalogue of the period
int Sprav4();  // in-form check formulas
int Sprav5();  // link formulas
// The table has the field (true also when the file is missing); for "GLAVA" an empty
// GLAVVA takes the first row's GLAVA. The caller's tables stay open.
bool TableHasField(const std::string& path, const std::string& field, int minLength = 0);

}  // namespace tamrel
