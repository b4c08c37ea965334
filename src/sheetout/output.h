#pragma once
// Spreadsheet output of a report: the open form's rows become texts (the output rows), one
// layout chosen by the form group writes them with the institution's requisites into a
// workbook made from the period's template, and the workbook is saved under OUT/ and shown.
#include <memory>
#include <string>
#include <vector>

#include "platform/xbase/date.h"
#include "sheetout/amounts.h"

namespace tamrel {
class MySheet;
namespace workbook {
class Sheet;
}
namespace forms {
class FormModel;
}
}  // namespace tamrel

namespace tamrel::sheetout {

// One printed row: amount texts an[1..17] (15 blanks for a zero amount), name and codes.
struct ReportRow {
  std::string an[18];
  std::string name;       // ANAME1
  std::string pko;        // code text
  double pko2 = 0;        // second code (KODN); pko2Text is used instead when not empty
  std::string pko2Text;
  bool hasCodes = false;  // a visible record filled the codes
  bool Blank(int k) const;  // the amount text k is empty or blanks
};

// What the layouts read of the working context, with the frame's derived values.
struct OutputContext {
  int GODD = 0, nKvart = 0, MEDIKI = 1, grupa = 0, kstolb = 0, N = 0;
  std::string NAORG, ORG_POLN, kokop, OKTMOkod, koKPP, RY2, RY3, RY4, RY5, GLAVVA;
  std::string PERIOD, DATTEX;
  std::string IZZ;  // the report's title, which names a variant's kind of funding
  Date DASE;
  // Derived by the frame.
  std::string DA_PERRI, DAA_DASE;
  int mal_kaz = 0;
  KosguCaptions kosgu;

  std::string OrgName() const { return ORG_POLN.empty() ? NAORG : ORG_POLN; }
  // GODD after `year`, or `year` from period `quarter` on.
  bool From(int year, int quarter = 1) const { return GODD > year || (GODD == year && nKvart >= quarter); }
};
// The context of the chosen report, institution and period, derived values filled.
OutputContext CurrentOutputContext();
void Derive(OutputContext& c);

// The output rows of a form in table order; deleted records are left out. A printout only
// reads the form: what it composes (the 0503710 detail codes) goes onto the sheet, not back.
std::vector<ReportRow> BuildRows(const forms::FormModel& form, const OutputContext& c);

// The template of a report text file of the catalogue: its first "TXT" (any case) becomes
// "XLS", under MARV/WED/XLS<yyyy><q>/.
std::string TemplatePath(const std::string& MARV, int GODD, int nKvart, const std::string& IMTEXT);

// What a fill did: report rows that no template row took (0: all printed).
struct FillResult {
  bool layout = false;  // a layout of the group ran
  int rowsLeftOut = 0;
};
// The template columns the printout writes a line's amounts into, by the layout of c.grupa:
// element k (1..17) the column of amount k of the line of code `kodn`, 0 where that amount is
// not printed; empty when the group has no layout. The spreadsheet import reads the program's
// own printouts back by it, so that what the printout writes and the import reads is one table.
std::vector<int> PrintedColumns(const OutputContext& c, double kodn);
// Fills the active sheet by the layout of c.grupa.
FillResult FillSheet(MySheet& sheet, std::vector<ReportRow>& rows, const OutputContext& c);

// The kind of funding a report title names ("… (4) государственное задание"), as the
// printout says it; "" when the title names none.
std::string FundingKind(const std::string& IZZ);
// The printout on paper: names the kind of funding (and of debt, for 0503769) in the cells
// the template has for them, fits the row heights to the texts written, and breaks the
// pages between rows, the signature block on the page of the table's last line.
void LayPages(workbook::Sheet& sheet, const OutputContext& c);

// The workbook name (no extension) that says institution, form and period.
std::string OutputName(const std::string& institution, const std::string& forma, const std::string& stem,
                       int GODD, int nKvart);

// The print action on the open form (the current work area): fills the template and
// shows the workbook. Returns 0.
int PEHA_EXL();
// The fill of a template that exists, with the rows built; shows the workbook. Returns 0.
int DanEXPAK(std::vector<ReportRow>& rows, OutputContext c, const std::string& templatePath,
             const std::string& showName);

// The spreadsheet link test of the service menu: a new workbook with "Hello!" in A1.
int DanEXP();

void RegisterSheetoutActions();

}  // namespace tamrel::sheetout
