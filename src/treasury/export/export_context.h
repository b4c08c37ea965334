#pragma once
// The export context: what the driver prepares for one export and the row builders, the
// saving step and the writer use. It lives for one call of CreatELBU; the working context's
// requisites that a consolidated export fills in are kept here, not in the shared context.
#include <string>
#include <vector>

namespace tamrel::treasury {

struct ReportKind;

struct ExportContext {
  int nTypeRep = 0;
  const ReportKind* kind = nullptr;
  int JJ23 = 0;              // position of the kind in its family
  std::string TTTxv;         // "Q01" / "Y01"
  std::string TTTyeme;       // two-digit year and period digit
  std::string cNameDbf, cNameDbf2;
  std::string folder;        // the form tables' folder (ends with a separator)
  std::string cDirDB, cDirDB2;
  std::string TTT44, T_KOD_ELB;
  std::string cDirXML;       // proposed, then chosen, output file
  std::string TTTprihina;    // the reason text of 0503773
  std::vector<std::string> aRRes;
  std::vector<std::string> notes;  // lines left out of the file, named in the success message
  std::vector<std::string> recoded;  // codes the export rewrote in the stored form, named there too
  std::vector<std::string> writtenOtherwise;  // codes the file holds other than the stored form, which keeps its own

  // The working context as this export sees it.
  int GODD = 0, nKvart = 0;
  int kodorg = 0;
  std::string ry5, ry2, RYKOV_POLN, GLAVVA, Imma;
  std::string RAZZDEL1;      // the institution's first section; "" in a consolidated export
  bool consolidated = false;

  // The full path of another form table of the same folder and period ("F75P" -> …F75P263.DBF).
  std::string TablePath(const std::string& stem) const { return folder + stem + TTTyeme + ".DBF"; }
};

}  // namespace tamrel::treasury
