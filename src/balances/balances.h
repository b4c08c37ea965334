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
  std::vector<double> n{};
  std::string name{};  // as stored
  std::string kodstr{};
};
// Reads KODN and the given amount fields of every record of the earlier file, opened shared
// and read-only. False with `error` set when the file can't be read.
bool ReadPredRows(const std::string& path, const std::vector<std::string>& fields, std::vector<PredRow>& rows,
                  std::string& error);

// Balance sheet: empties the opening columns of every row of the model and fills them by
// row code. `mediki1`: N5..N8 into N1..N4 (with the remap of the fourth quarter of 2018),
// otherwise N4..N6 into N1..N3. Returns the earlier rows that found no place (as listed).
std::vector<PredRow> CarryF1(forms::FormModel& m, std::vector<PredRow> pred, bool mediki1, int year, int kvart);
// Row-matched carry: every row's `zero` columns are emptied, then the row takes the first
// earlier row with its code, or else (names longer than 3 characters) the first with its
// trimmed name; map[i] is the column that takes the earlier row's amount i. Returns the
// earlier rows that found no place.
std::vector<PredRow> CarryRows(forms::FormModel& m, std::vector<PredRow> pred, const std::vector<int>& zero,
                               const std::vector<int>& map);
// Last year's fourth quarter in any quarter (the 0503769 family and 0503779).
Found FindPrevQ4(const std::string& mardb, int year, const std::string& stem, std::string& missing);

// The finders of the carried forms, in MARDB of the working context: order A for the balance
// sheet and F30, B for 0503737 and 0503747, C for 0503768, D (called with "F1") for the F773
// family. Every period looked for in vain adds its line to cMsgOst.
Found GetFilePredOst(int nCurYear, int nCurKvart, const std::string& cForm, std::string& cMsgOst);
Found GetFilePredOstF30(int nCurYear, int nCurKvart, const std::string& cForm, std::string& cMsgOst);
Found GetFilePredOstF73(int nCurYear, int nCurKvart, const std::string& cForm, std::string& cMsgOst);
Found GetFilePredOstF747(int nCurYear, int nCurKvart, const std::string& cForm, std::string& cMsgOst);
Found GetFilePredOstF68(int nCurYear, int nCurKvart, const std::string& cForm, std::string& cMsgOst);
Found GetFilePredOstF77(int nCurYear, int nCurKvart, const std::string& cForm, std::string& cMsgOst);

// The readers: the closing columns each carry takes from the earlier file (ReadPredRows).
// F1: N5..N8; F1_2: N4..N6; F73, F747: N1; F68: N8; F69: N8..N10; F79: N3, N4; F77: N4..N7
// (N7 read as 0 unless MEDIKI is 1); F30: N2, N4..N6.
bool GetDataPredOst_F1(const std::string& cDirPred, std::vector<PredRow>& aData, std::string& error);
bool GetDataPredOst_F1_2(const std::string& cDirPred, std::vector<PredRow>& aData, std::string& error);
bool GetDataPredOst_F73(const std::string& cDirPred, std::vector<PredRow>& aData, std::string& error);
bool GetDataPredOst_F747(const std::string& cDirPred, std::vector<PredRow>& aData, std::string& error);
bool GetDataPredOst_F68(const std::string& cDirPred, std::vector<PredRow>& aData, std::string& error);
bool GetDataPredOst_F69(const std::string& cDirPred, std::vector<PredRow>& aData, std::string& error);
bool GetDataPredOst_F79(const std::string& cDirPred, std::vector<PredRow>& aData, std::string& error);
bool GetDataPredOst_F77(const std::string& cDirPred, std::vector<PredRow>& aData, std::string& error);
bool GetDataPredOst_F30(const std::string& cDirPred, std::vector<PredRow>& aData, std::string& error);

// The writers: each fills the model's opening columns from its reader's rows (CarryF1,
// CarryRows) and returns the earlier rows that found no place.
std::vector<PredRow> SetDataPredOst_F1(forms::FormModel& m, std::vector<PredRow> aData, int nCurYear, int nCurKvart);
std::vector<PredRow> SetDataPredOst_F1_2(forms::FormModel& m, std::vector<PredRow> aData);
std::vector<PredRow> SetDataPredOst_F73(forms::FormModel& m, std::vector<PredRow> aData);
std::vector<PredRow> SetDataPredOst_F747(forms::FormModel& m, std::vector<PredRow> aData);
// Earlier rows without a code are not carried; rows left with a zero amount are not listed.
std::vector<PredRow> SetDataPredOst_F68(forms::FormModel& m, std::vector<PredRow> aData);
// 0503769: N8..N10 of the earlier line into N1..N3 (and N11..N13 in the fourth quarter for
// K1 above 10000), matched by trimmed name, from 2019 also by the whole blank-free name.
// `loaded` is the number of lines that took figures.
std::vector<PredRow> SetDataPredOst_F69(forms::FormModel& m, std::vector<PredRow> aData, int nCurYear, int nCurKvart,
                                        int& loaded);
std::vector<PredRow> SetDataPredOst_F79(forms::FormModel& m, std::vector<PredRow> aData);
// The F773 family from last year's balance sheet: the stem's column into N1, and into N2 as
// well when nZAPgr4 is 1 (this quarter's balance sheet missing); says so first.
std::vector<PredRow> SetDataPredOst_F77(forms::FormModel& m, std::vector<PredRow> aData, const std::string& cForm,
                                        int nZAPgr4);
// MEDIKI 1: N4..N6 of the earlier row into N1..N3; other types: N2 into N1.
std::vector<PredRow> SetDataPredOst_F30(forms::FormModel& m, std::vector<PredRow> aData);
std::string NotFoundMessage69(const std::vector<PredRow>& left);

std::string NotFoundMessage(const std::vector<PredRow>& left);

// 0503723: the previous year's file of the same period (the first period for any other digit),
// MARDB of the working context; a missing one adds its line to cMsgOst.
std::string GetFilePredOstF723(int nCurYear, int nCurKvart, const std::string& cForm, std::string& cMsgOst);
// Last year's fourth quarter, for the 0503769 and 0503779 families.
std::string GetFilePredOsF69_16(int nCurYear, int nCurKvart, const std::string& cForm, std::string& cMsgOst);
std::string GetFilePredOsF79_16(int nCurYear, int nCurKvart, const std::string& cForm, std::string& cMsgOst);
// KODN, KODSTR, NAME and N1 of every line of the earlier 0503723 file, read-only. False with
// `error` set when it can't be read.
bool GetDataPredOst_F723(const std::string& cDirPred, std::vector<PredRow>& aData, std::string& error);
// N1 of the earlier line into N2 of the model's line, by code, else by a name longer than 3
// characters; every N2 is emptied first. Returns the earlier lines that found no place.
std::vector<PredRow> SetDataPredOst_F723(forms::FormModel& m, std::vector<PredRow> aData);

// True when the carry may go on: the form holds no amount, or the user said yes twice.
bool ConfirmOstPred(const std::string& cForm);
// The opening-balances button of the entry window: carries into the open form.
int GetOstPred();

// Opening a new period: every institution's balance sheet of the period put aside and replaced
// by the period's blank (NOVI and PREGOD are the period opening's private variables).
int osttat();
// The carry step of the period opening: takes no action.
int OST_PERE(const std::string& PRED_P, const std::string& NOVI_P);

// The reconciliation of one institution (MARDB) as text appended to oMLE; REGGI 2 does nothing.
int SVER0910_2(int REGGI, std::string& oMLE);
// The menu's reconciliation over all institutions, into a printable window.
int CheckAllOstatki();

}  // namespace tamrel::balances

namespace tamrel {
void RegisterBalancesActions();
}
