#pragma once
// The installer's routine library: key handlers for date and number entry fields, text, date,
// code and amount helpers, spreadsheet rows and cells, browse captions and the marking of
// empty fields.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/parts.h"
#include "platform/xbase/value.h"

namespace tamrel::gui {
class BrowseColumn;
}
namespace tamrel::workbook {
class Sheet;
}

namespace tamrel::installer {

// The installer's public memory variables of the window: FONT_ALL, nBlue and nLightGreen.
void AppSys();
// A colour variable of AppSys (its value when the variable is missing), and FONT_ALL.
int InstallerColour(const std::string& name);
std::string InstallerFont();

// An entry field whose text is bound to a value of the caller's. The key handler is called
// with each key after the field has applied it.
class EntryField : public gui::Sle {
 public:
  using gui::Sle::Sle;
  gui::DataLink dataLink;
  std::function<void(int key, EntryField* self)> keyHandler;

  // The field's data: the text, handed to the data link first.
  std::string readData();
  // Shows the data link's value again.
  void refreshFromLink();
  void Keyboard(int key) override;
};

// Key handlers (a date field needs a buffer of 11 characters so that a typed digit gets in).
void ProcessKeyToDate(int nKey, EntryField* oSLE);
void InsertBlankSpaceChar(EntryField* oSLE, bool lBackFlag);
void ProcessKeyToReal(int nKey, EntryField* oSLE, int nLength, int nDigit);

void CutStrXbpMLE(gui::Mle* oMle, int nLength);
std::string TrimChr_10_13(const std::string& cValue);

Date MyGetDate(int nDay, int nMonth, int nYear);
std::string GetStrDate_DDMMYYYY(const Date& dDate);
// Seconds from the first "dd/mm/yyyy hh:mm:ss" to the second.
double GteDiffOfDateTimes(const std::string& cDT1, const std::string& cDt2);

double GetProvodHead(double nProvod);
double GetProvodTail(double nProvod);
double GetProvodHead2(double nProvod);
std::string GetZero1(double nProvod);

// The amount as a payment order writes it: 1234=, 1234-50.
std::string MakeSummaStrForPP(double nSumma);
// INN (nType 1) or KPP (any other) out of "INN КПП KPP" or "INN KPP".
std::string GetStrFromINNKPP(const std::string& cINNKPP, int nType);

// Column letters of 1..104; no value outside.
std::optional<std::string> GetLetterXL(int num);
workbook::Sheet& ExcelInsertRow(workbook::Sheet& oSheet, int nNumRow);
workbook::Sheet& ExcelDeleteRow(workbook::Sheet& oSheet, int nNumRow);

// A wrapping caption in the column's heading that follows the column's width.
std::shared_ptr<gui::Static> GetMultiCap(const std::string& cCap, gui::BrowseColumn* oColumn);

// Colours each field named by its number (the part's name) light green when its value is
// empty, plain otherwise.
void CheckEmptySLE(gui::Part* oDlg, const std::vector<std::pair<int, Value>>& aIDSle);

}  // namespace tamrel::installer
