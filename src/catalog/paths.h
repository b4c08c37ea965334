#pragma once
// The data folder layout and the path functions every subsystem calls instead of
// building these paths itself. They only build names (GetDirSchool excepted, see
// school.h): nothing here touches the disk.
//
// Paths are built with '/'. The data root MARV comes from the working context; a
// non-empty root always ends with a separator here.
#include <functional>
#include <string>
#include <string_view>

namespace tamrel {

// ---- period parts of names ----
// Characters 3 and 4 of the year written with four digits ("2021" -> "21", 2000 -> "00"): the
// two-digit year of every period's file and table name (the builders below, the help file, the
// exchange's period tag, the treasury export's form tables, the XML documents' names).
std::string YearToStrYY(int year);
std::string PeriodYY();      // of GODD
std::string PrevPeriodYY();  // of GODD - 1
std::string PeriodQ();       // nKvart as one character ("0" when no period is chosen)
std::string PeriodYYYY();    // GODD with four digits
// stem + yy + q + ext ("OTHE" + "21" + "3" + ".DBF").
std::string PeriodFileName(std::string_view stem, std::string_view ext);
// The same for another year and quarter: the one builder of a period's file name.
std::string PeriodFileName(std::string_view stem, std::string_view ext, int year, int q);
// yy + q of the period, as a period's file name carries it before its extension ("213").
std::string PeriodTag();
// stem + yy + ext ("SCHOOL" + "21" + ".dbf").
std::string YearFileName(std::string_view stem, std::string_view ext);

// ---- roots ----
std::string DataRoot();                        // MARV, with a closing separator when not empty
std::string DataPath(std::string_view rel);    // MARV + rel
std::string WedPath(std::string_view name);    // MARV + "WED/" + name

// Folder of an institution: MARV + "DBF/D" + code + "/".
std::string InstitutionFolder(long kod);
// Folder of a consolidated kind for period q: MARV + "DBF/S" + q + kind + "/".
std::string KindFolder(int nKvart, long kind);
// The period's catalogue, in-form formulas and link formulas under WED/.
std::string CatalogPath();       // WED/OTHE<yy><q>.DBF
std::string FormulaPath();       // WED/FORM<yy><q>.DBF
std::string LinkFormulaPath();   // WED/PROV<yy><q>.DBF
// The period's blank folder, four-digit year + period digit + separator ("20194/"), as the
// forms' formulas know it (`wekva`); BlankFolder is that folder under WED/.
std::string WekvaFolder();
std::string BlankFolder();       // WED/<yyyy><q>/
std::string MarkerDeletePath();  // WED/ATEMP.DBF

// ---- the system's path functions ----
std::string GetDirExe();          // the program folder, ending with a separator
// The requisites table: MARREG + "REGIM.DBF", in the program folder when MARREG is empty.
std::string RequisitesPath();
std::string GetDirParam();        // MARV + "PARAMB.dbf"
std::string GetDirParamIMPORT();  // MARV + "PARAMBIM.dbf"
std::string GetDirStatOB();       // MARV + "PARAMOB.dbf"
std::string GetDirLogArh();       // MARV + "ARH" + yy + q + ".dbf"
std::string GetDirFldDONE();      // import folder + "DONE/", "" when the import folder is empty
std::string GetDirFldREDONE();    // import folder + "REDONE/"
std::string GetDirFldSendDONE();  // export folder + "DONE/"
// Program-folder files, named as the system names them; outside programs are started
// through os::FindProgram, which drops ".exe".
std::string GetDirProg7z();
std::string GetDirProgFtp();
std::string GetDirProgFtpR();
std::string GetDirLogSender();
std::string GetDirPulvar();
std::string GetDirSevlan();
std::string GetDirLogPulvar();

// The export and import folders of the exchange settings. The exchange subsystem
// installs its own settings reader at start; until then the folders are read from
// PARAMB.dbf by key (PRM_EXPORT, PRM_IMPORT). `ok` false: the settings table is missing.
struct ExchangeFolders {
  bool ok = false;
  std::string exportFolder;
  std::string importFolder;
};
using ExchangeFoldersReader = std::function<ExchangeFolders()>;
void SetExchangeFoldersReader(ExchangeFoldersReader reader);  // empty: the built-in one
ExchangeFolders ReadExchangeFolders();

}  // namespace tamrel
