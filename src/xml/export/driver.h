#pragma once
// The XML export of one report of the chosen institution and period (CreateXML), its
// per-export state, and the entry points through which the document fillings plug in.
//
// A filling sees the export through ExportState: the template rows (aValDBF, each used once),
// the report tables open under the aliases "A_DB", "A_DB2", "A_KODAN" (work-area numbers in
// A_DB, A_DB2, A_KODAN; A_DB selected when the filling starts), the per-kind resources and
// aValues[0], the output file's name without folder and extension. Settings are in
// ExportSettings(), the working context in Ctx().
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "platform/table/table.h"
#include "xml/model/skeleton.h"
#include "xml/model/tree.h"

namespace tamrel {

// The files of one report kind, as the driver resolves them.
struct XmlKindResources {
  std::string cDirOB;       // schema
  std::string cDirValDBF;   // template table
  std::string cNameDbf;     // first report table: stem + yy + period digit
  std::string cDirDB;
  std::string cNameDbf2;    // second report table (balance sheets)
  std::string cDirDB2;
  std::string cDirKodAn;    // analytic-codes table
  std::string cIdFile;      // Generate36()
  std::string cDirXML;      // proposed output file, then the confirmed one
};

// One export's public state; the fillings read and write it.
struct ExportState {
  int nTypeRep = 0;
  XmlKindResources res;
  std::vector<std::string> aValues;  // [0]: output file name without folder and last four characters
  std::vector<xml::TemplateRow> aValDBF;
  int A_DB = 0, A_DB2 = 0, A_KODAN = 0;  // work areas of the open report tables (0: not open)
  // Prototype holders of the tax-service filling (taken once per export).
  std::unique_ptr<xml::MyXMLElement> P_oZdlKSchet, P_oNomSchetBU, P_oZdlKSchet2, P_oNomSchetBU2, P_oNomSchetBU3;
  // Set by a filling that found the document cannot be made right (it has said why): the
  // export ends without a file.
  bool stop = false;
  // Template rows whose column the report tables lack, one line each (the register filling).
  std::vector<std::string> problems;
  // Figures of the report the file has no place for, one line each: named in the closing message.
  std::vector<std::string> notCarried;
  // The register filling's report cells that a leaf took: record number and field name.
  std::set<std::pair<long, std::string>> placed;
};

// A figure of a report table: a numeric column N1, N2, … (the codes, KODN and KODPOKAZ, are not).
bool IsFigureField(const table::FieldDef& f);
// Whether a report table holds a figure other than 0 (true when it cannot be read here).
bool HoldsAnyFigure(const std::string& path);
// One line of the closing message's list of figures without a place in the file: "строка 700:
// N1 -90000.00, N6 -90000.00" (`cells` the column and value texts); a record without a line
// code is named by its number, and `table`, when given, names the second table it is in.
std::string NotCarriedLine(const std::string& code, long recNo, const std::string& table,
                           const std::vector<std::string>& cells);

// The steps of the export that other parts supply. An unset step makes the kinds that need it
// refuse through the driver's failure path.
struct XmlExportSteps {
  // Fills the tax-service tree (kinds below 1700) with the tables open; returns the root.
  std::function<xml::MyXMLElement&(xml::MyXMLElement& root, ExportState& st)> FillXML_FHD;
  // The pruning after CheckEmpty for the tax-service kinds (it dispatches on st.nTypeRep).
  std::function<void(xml::MyXML& doc, ExportState& st)> PruneTax;
  // Reads a register schema with derived types; false after its own message.
  std::function<bool(xml::MyXML& doc, const std::string& path)> LoadXMLShemaGOV;
  // Fills the register tree (kinds 1710 to 1777); returns the root.
  std::function<xml::MyXMLElement&(xml::MyXMLElement& root, ExportState& st)> FillXML_GOV177;
  // Form 0503769 from 2018 on, written from its report table; true when the file is on disk.
  // `note` receives what the closing message must add (the lines left out of the file).
  std::function<bool(const std::string& cDirDB, const std::string& cDirXML, int nTypeRep, std::string& note)>
      WRIT_FO769;
  // The same form's table judged before the file's name is asked; false after its message.
  std::function<bool(const std::string& cDirDB, int nTypeRep)> Judge769;
};
XmlExportSteps& XmlSteps();

// The template rows of the table (the sentinel row when it is missing, after a message, or
// empty). nTypeRep is not used.
std::vector<xml::TemplateRow> GetXmlDBF(const std::string& cDirDB, int nTypeRep);

// Resolves the files of a report kind; false for a code that has none.
bool ResolveXmlKind(int nTypeRep, XmlKindResources& res, std::string& aValue);

// One export, from the context checks to the closing message.
void CreateXML(int nTypeRep);

// Registers "CreateXML" and "ChangeParam2".
void RegisterXmlExportActions();

}  // namespace tamrel
