#pragma once
// The reconciliation of the opening balances with last year's closing ones: one engine for the
// full check of the chosen institution and for the run over all institutions, each of which
// tells what the engine finds in its own way.
#include <functional>
#include <string>

namespace tamrel::checks {

// Period texts of a run (year and period of the working context).
struct SverTexts {
  std::string LI_KON, LI_GONA, LI_NAH, LI_GOKON, cNah, cKon;
};
SverTexts SverPeriodTexts();
// The year-end report of 2013 of a budget (or autonomous) institution that has its nine months'
// balance sheet, with the pair table SVEM1313: its opening balances are reconciled with the
// nine months' opening ones.
bool SverYearEnd2013();

// One mismatch: a balance line (column 3 to 6) or a line of a form pair (column = the form's
// first column number).
struct SverFinding {
  bool balance = false;
  int column = 0;
  std::string kodstr, name;  // of the current line, as stored
  std::string form;          // the current form's name
  double current = 0, previous = 0;
};

struct SverHooks {
  // The period's pair table is missing (unreadable false) or can't be read.
  std::function<void(const std::string& pairName, bool unreadable)> noPairTable;
  // Fourth period: last year's (previous true) or this period's balance sheet is missing.
  std::function<void(bool previous)> noBalance;
  // First three periods: a balance sheet is missing, the balance pass is skipped.
  std::function<void(bool previousMissing)> balanceSkipped;
  // A form table that exists but can't be read; the group is skipped.
  std::function<void(const std::string& path, const std::string& why)> unreadable;
  // count includes this mismatch; false stops the run.
  std::function<bool(const SverFinding&, int count)> mismatch;
  std::function<void(int count)> balanceSummary;
  std::function<void(int groups, int count)> formsSummary;
  // The run's stop asked for: looked at after each box, so none follows the stop.
  std::function<bool()> stopRequested;
};

// Reconciles the institution whose folder is MARDB: the number of mismatches, -1 when nothing
// could be reconciled, -2 when a mismatch hook stopped the run, -3 when the run's stop was asked for. Pairs of form groups 39 and 69
// are found by their K1 codes (from 2018 on both sides), all others by row numbers.
int ReconcileOpeningBalances(const SverHooks& hooks);

}  // namespace tamrel::checks
