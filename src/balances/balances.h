#pragma once
// Opening balances: the carry of last period's closing figures into the open form.
#include <string>
#include <vector>

#include "forms/formmodel.h"

namespace tamrel::balances {

// Path of the institution's table of `stem` for a period: folder + stem + yy + digit + ".dbf".
std::string PredFileName(const std::string& mardb, const std::string& stem, int year, int kvart);

// What a finder found: the path (empty when nothing) and the period it belongs to. Every
// period looked for in vain adds its line to `missing`.
struct Found {
  std::string path;
  int year = 0;
  int kvart = 0;
  bool fallback = false;  // a quarter of this year taken instead of last year's fourth
};
Found FindOrderA(const std::string& mardb, int year, int kvart, const std::string& stem, std::string& missing);
Found FindOrderB(const std::string& mardb, int year, int kvart, const std::string& stem, std::string& missing);
Found FindOrderC(const std::string& mardb, int year, int kvart, const std::string& stem, std::string& missing);
Found FindOrderD(const std::string& mardb, int year, int kvart, const std::string& stem, std::string& missing);

// One earlier row: its code and its closing amounts.
struct PredRow {
  double kod = 0;
  std::vector<double> n;
};
// Reads KODN and the given amount fields of every record of the earlier file, opened shared
// and read-only. False with `error` set when the file can't be read.
bool ReadPredRows(const std::string& path, const std::vector<std::string>& fields, std::vector<PredRow>& rows,
                  std::string& error);

// Balance sheet: empties the opening columns of every row of the model and fills them by
// row code. `mediki1`: N5..N8 into N1..N4 (with the remap of the fourth quarter of 2018),
// otherwise N4..N6 into N1..N3. Returns the earlier rows that found no place (as listed).
std::vector<PredRow> CarryF1(forms::FormModel& m, std::vector<PredRow> pred, bool mediki1, int year, int kvart);
std::string NotFoundMessage(const std::vector<PredRow>& left);

// True when the carry may go on: the form holds no amount, or the user said yes twice.
bool ConfirmOstPred(const std::string& cForm);
// The opening-balances button of the entry window: carries into the open form.
int GetOstPred();

}  // namespace tamrel::balances

namespace tamrel {
void RegisterBalancesActions();
}
