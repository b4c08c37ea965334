#pragma once
// Form 0503775 (accepted and unfulfilled obligations, form group 775): its own entry dialog
// with the reason-code legend, the activity-kind stamp of the account numbers, the
// per-account and section totals, and its spreadsheet printout.
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/browse.h"
#include "platform/gui/parts.h"

namespace tamrel {

// ---- rules without a table

// The reason-code legend of the period and institution kind (lines joined by CR).
std::string Legend775(int year, int quarter, int mediki);
// The activity-kind digit: the 9th character of the form code ("1" for kind 2); empty when
// the code is shorter.
std::string ActivityDigit775(const std::string& cForma, int mediki);
// The stamped account text of a NAME (trimmed); unchanged when no rule applies. The
// stamp replaces only the account code's own "0502" (the code at the start of an obligation
// line, or right after "Итого по коду счета ") and only when the digit is known.
std::string StampAccount775(const std::string& name, const std::string& digit, int mediki);

// Code texts of the printout: the number's digits, less a leading "1", cut to 3 (5).
std::string GetCStat3(double nStat);
std::string GetCStat5(double nStat);

// ---- on the current work area

// Stamps the activity-kind digit into NAME of every row; returns 0.
int SetVidDeat775(const std::string& cForma);

struct ReCalc775Result {
  bool written = true;                      // false: a row was locked, nothing was written
  long lockedRecord = 0;
  std::vector<std::string> missingTotals;   // accounts without their "Итого по коду счета" line
};
// Sums the obligation lines per account into the account total lines and those into the
// section totals 199, 299, 399, 499. Quiet; the caller tells.
ReCalc775Result ReCalc775Quiet();
// The dialog's recalculation: the above, with a message for locked rows and for accounts
// without a total line. Returns 0.
int ReCalc775();

// ---- the dialog

std::shared_ptr<gui::Browse> CreateBrowse775(gui::Part* oDlg5, gui::Point aPos, gui::Size aSize,
                                             const std::string& cForma);
void Vvod_korr2(const std::string& nameBase, const std::string& czago, long nNumRep, const std::string& cForma);
// The browse of the open 0503775 dialog, nullptr when none is open.
gui::Browse* Browse775();

// ---- the printout

// Fills the period's template of the report from the open form table and shows it; 0.
int PEHA_EXL775(const std::string& cForma);
// The spreadsheet application of the last printout (oExcel), nullptr before the first.
class MyOffice;
MyOffice* Office775();

// Registers Vvod_korr2 and PEHA_EXL775 with the action registry.
void Register775Actions();

}  // namespace tamrel
