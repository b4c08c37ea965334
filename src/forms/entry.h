#pragma once
// The form entry dialog (Vvod_korr): the open report form in a browse with frozen code and
// name columns, every further cell edited in place and written under its record lock, and
// the row of action buttons. Also the heading labels of the entry browses and the small
// routines the other entry dialogs share.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/browse.h"
#include "platform/gui/parts.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "ui/fieldlink.h"

namespace tamrel {

// ---- the rules of the entry browse, by form group, period and institution type

// The name-edit flag mogn_green of the 0503769 forms.
int MognGreen(const WorkContext& c);
// Whether the name column (column 2) is editable.
bool NameColumnEditable(const WorkContext& c, int mogn_green);
// The display picture of browse column col (3 the first data column); "" for the default.
std::string DataColumnPicture(const WorkContext& c, int col);
// The width rule of browse column col in pixels; 0 when no rule covers it.
int ColumnWidthRule(const WorkContext& c, int col, int nVKOL769);
// The footing texts of the entry browse's columns (fields: the column model's field names).
std::vector<std::string> FootingTexts(const WorkContext& c, const std::vector<std::string>& fields,
                                      std::size_t columns);
// The default width of a data column: an amount in the picture "999 999 999 999.99" whole.
int DefaultDataColumnWidth();

// Heading colours.
inline constexpr int kHeadingLight = 0x1000000 | 197 | (251 << 8) | (238 << 16);  // nClrCap
inline constexpr int kHeadingDark = 0x1000000 | 75 | (197 << 8) | (169 << 16);    // nClrCap33
// The background of a heading label (clr::None when no rule colours it).
int HeadingColour(const WorkContext& c, int nGruppa, int nClm, int magn_green, int nVKOL769);

// The heading label text of browse column col from its caption (CR breaks lines).
std::string HeadingLabelText(const std::string& caption, int col);

// ---- the routines

// A plain heading label over the column's heading area, following the column's width.
gui::BrowseColumn* GetMultiCap(const std::string& cCap, gui::BrowseColumn* oColumn11);
// The same, coloured by form group, column, period and institution type.
gui::Static* GetMultiCap2(const std::string& cCap, gui::BrowseColumn* oColumn11, int nGruppa, int nClm,
                          int magn_green);

// A read-only data link on a field of the current work area; empty when it lacks the field.
DataLink EditBlock1(const std::string& cFieldName);
// The line code as the form prints it: `KODSTR` (blank for a row printed without a code), or
// `KODN` in a table without `KODSTR`; a code of one or two digits zero-padded ("10" -> "010").
std::string LineCodeText(const std::string& kodstr, double kodn, bool hasKodstr);
// A read-only link showing the current row's line code as LineCodeText does.
DataLink LineCodeLink();

// The entry dialogs' shell: made, not shown; sets aSizeR and aPosR.
std::shared_ptr<gui::Dialog> GuiStdDialogTA(const std::string& oDlgRoot, const std::string& cTitle);
// The browse over the current work area, not shown; aPosR becomes {2, 74}.
std::shared_ptr<gui::Browse> GuiBrowseDB_2(gui::Part* oParent, gui::Point& aPosR, gui::Size aSizeR);

// The dialog: shows the table at nameBase until the user closes it. The dialog's own work
// area stays open; the caller closes all tables.
void Vvod_korr(const std::string& nameBase, const std::vector<std::string>& aPP_RUS,
               const std::vector<std::string>& aaPP2, const std::string& czago, const std::vector<int>& Arazmer,
               long nNumRep);

// ---- what the entry dialogs share (this one and the 0503775 one)

// A link that shows nothing and stores nothing (a column whose field the table lacks, or
// which repeats a field shown before).
DataLink EmptyLink();
// Writes the edit of the cell open in this browse, so that neither an action nor the closing
// of the dialog loses a typed figure.
void CommitPendingEdit(gui::Browse* b);
// The form table opened in a work area of its own and made current; nullptr, once the user
// has been told, when it is missing or cannot be opened.
table::WorkArea* OpenEntryTable(const std::string& nameBase);
// The handler of an action button: it works on the dialog's own work area (`alias`) with the
// typed figure written first; with refreshAfter the browse is read again around the row the
// user stood on.
gui::Slot EntryAction(const std::string& alias, const std::shared_ptr<gui::Browse>& browse,
                      std::function<void()> run, bool refreshAfter);
// One button of the action row: offset from the row's left edge, bitmap, name.
std::shared_ptr<gui::PushButton> EntryButton(gui::Part* drawing, int offset, int bitmap, const char* name,
                                             gui::Slot activate);
// A resized dialog gives the browse the room above the button row.
void KeepBrowseAboveButtons(gui::Part* drawing, gui::Browse* browse);
// Gives the browse the keys, tells the tests (`id`), waits for the close, writes a pending
// edit, forgets `current` and ends the dialog.
void RunEntryDialog(gui::Dialog& dlg, gui::Browse* browse, const std::string& alias, const std::string& id,
                    bool* done, gui::Browse** current, gui::Part* previousWindow, gui::Part* previousFocus);

// The judge of a figure typed into a cell before it is written: why the line's calculated
// columns could not hold what the rules would make of it (the row total too wide for its field),
// or "" when they can. Installed by the recalculation, which owns the rules; none: every figure
// goes in. The cell refuses a figure the judge names and writes nothing.
// `columnName` names a field as the user sees its column («графа «Итого»»).
using ColumnNamer = std::function<std::string(const std::string& field)>;
using RowFitJudge = std::function<std::string(const std::string& field, double value, const ColumnNamer& columnName)>;
void SetRowFitJudge(RowFitJudge judge);

// The browse of the open entry dialog (oBrowse), nullptr when none is open.
gui::Browse* EntryBrowse();
// Reads the open entry dialog's rows again (through the current work area, which must be the
// dialog's, around its current record), so an action's figures show before it says more.
void RefreshEntryBrowse();
// The dialog's size and position of the last shell made (aSizeR, aPosR).
gui::Size EntryDialogSize();
gui::Point EntryDialogPos();

}  // namespace tamrel
