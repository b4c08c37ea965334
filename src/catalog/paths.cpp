/*
 * Builds the program's file and folder names from the working context: the data root, the year and
 * the quarter. The small builders stack up, from year digits to a period file name to a path under
 * WED/ or DBF/, and read the context anew at each call, so a change of period or root shows at
 * once. The exchange folders are the exception: they come from a settings reader, either an
 * installed one or the built-in one that opens the settings table.
 */
#include "catalog/paths.h"

#include "catalog/settings.h"
#include "catalog/notify.h"
#include "platform/os/paths.h"
#include "platform/xbase/context.h"

namespace tamrel {

namespace {

// Pads with zeros and drops a minus sign, so there are at least four characters and YearToStrYY
// can take the third and fourth.
std::string FourDigits(int year) {
  std::string s = std::to_string(year < 0 ? -year : year);
  while (s.size() < 4) s.insert(s.begin(), '0');
  return s;
}

// A function-local static exists from the first call on, so a reader can be installed even while
// other globals are still being initialized.
ExchangeFoldersReader& InstalledReader() {
  static ExchangeFoldersReader reader;
  return reader;
}

ExchangeFolders BuiltInExchangeReader() {
  ExchangeFolders out;
  const std::string path = GetDirParam();
  std::vector<NamedSetting> items = {{"PRM_EXPORT", "", Value("")}, {"PRM_IMPORT", "", Value("")}};
  // Only a missing table counts as failure. After any other status `ok` is true and the folders
  // are whatever the items hold, by default empty.
  if (ReadNamedSettings(path, items) == SettingsStatus::Missing) {
    ShowMessage("Нет файла настроек: \r" + path);
    return out;
  }
  out.ok = true;
  out.exportFolder = items[0].value.str();
  out.importFolder = items[1].value.str();
  return out;
}

// A folder of the exchange settings + sub-folder; "" when the setting is empty.
std::string SubFolder(const std::string& folder, std::string_view sub) {
  if (folder.empty()) return "";
  // The setting may come with or without its closing separator: "/x/in" with "DONE" gives
  // "/x/in/DONE/".
  return os::WithSeparator(os::NormalizeSeparators(folder)) + std::string(sub) + "/";
}

}  // namespace

std::string YearToStrYY(int year) { return FourDigits(year).substr(2, 2); }
std::string PeriodYY() { return YearToStrYY(Ctx().GODD); }
// The subtraction comes before the cut to two digits, so 2000 gives "99".
std::string PrevPeriodYY() { return YearToStrYY(Ctx().GODD - 1); }
std::string PeriodQ() {
  const int q = Ctx().nKvart;
  return (q >= 0 && q <= 9) ? std::string(1, static_cast<char>('0' + q)) : std::to_string(q);
}
std::string PeriodYYYY() { return FourDigits(Ctx().GODD); }

std::string PeriodTag() { return PeriodFileName("", ""); }
std::string PeriodFileName(std::string_view stem, std::string_view ext) {
  return PeriodFileName(stem, ext, Ctx().GODD, Ctx().nKvart);
}
std::string PeriodFileName(std::string_view stem, std::string_view ext, int year, int q) {
  // A quarter outside 0 to 9 is written out in full, which makes the name longer: 10 gives "10".
  const std::string quarter = (q >= 0 && q <= 9) ? std::string(1, static_cast<char>('0' + q)) : std::to_string(q);
  return std::string(stem) + YearToStrYY(year) + quarter + std::string(ext);
}
std::string YearFileName(std::string_view stem, std::string_view ext) {
  return std::string(stem) + PeriodYY() + std::string(ext);
}

std::string DataRoot() {
  const std::string& root = Ctx().MARV;
  // An empty root stays empty, which keeps the paths relative to the current folder; a lone
  // separator would make them absolute.
  if (root.empty()) return root;
  return os::WithSeparator(root);
}
std::string DataPath(std::string_view rel) { return DataRoot() + std::string(rel); }
std::string WedPath(std::string_view name) { return DataRoot() + "WED/" + std::string(name); }

std::string InstitutionFolder(long kod) { return DataPath("DBF/D" + std::to_string(kod) + "/"); }
// Quarter and kind stand side by side without a separator: S212 is quarter 2, kind 12. This reads
// only one way while the quarter is a single digit.
std::string KindFolder(int nKvart, long kind) {
  return DataPath("DBF/S" + std::to_string(nKvart) + std::to_string(kind) + "/");
}
// The chosen period's catalogue is named in IMOTH; without one, the name the period gives it.
std::string CatalogPath() { return WedPath(Ctx().IMOTH.empty() ? PeriodFileName("OTHE", ".DBF") : Ctx().IMOTH); }
std::string FormulaPath() { return WedPath(PeriodFileName("FORM", ".DBF")); }
std::string LinkFormulaPath() { return WedPath(PeriodFileName("PROV", ".DBF")); }
std::string WekvaFolder() { return PeriodYYYY() + PeriodQ() + "/"; }
std::string BlankFolder() { return WedPath(WekvaFolder()); }
std::string MarkerDeletePath() { return WedPath("ATEMP.DBF"); }

std::string GetDirExe() { return os::WithSeparator(os::ProgramFolder()); }
std::string RequisitesPath() {
  const std::string& folder = Ctx().MARREG;
  return (folder.empty() ? GetDirExe() : os::WithSeparator(folder)) + "REGIM.DBF";
}
std::string GetDirParam() { return DataPath("PARAMB.dbf"); }
std::string GetDirParamIMPORT() { return DataPath("PARAMBIM.dbf"); }
std::string GetDirStatOB() { return DataPath("PARAMOB.dbf"); }
std::string GetDirLogArh() { return DataPath(PeriodFileName("ARH", ".dbf")); }

// The settings are read again at each call, so with the built-in reader a missing table shows its
// message each time.
std::string GetDirFldDONE() { return SubFolder(ReadExchangeFolders().importFolder, "DONE"); }
std::string GetDirFldREDONE() { return SubFolder(ReadExchangeFolders().importFolder, "REDONE"); }
std::string GetDirFldSendDONE() { return SubFolder(ReadExchangeFolders().exportFolder, "DONE"); }

std::string GetDirProg7z() { return GetDirExe() + "7z.exe"; }
std::string GetDirProgFtp() { return GetDirExe() + "Halvit.exe"; }
std::string GetDirProgFtpR() { return GetDirExe() + "Morvit.exe"; }
std::string GetDirLogSender() { return GetDirExe() + "FTPReportSender.log"; }
std::string GetDirPulvar() { return GetDirExe() + "Pulvar.EXE"; }
std::string GetDirSevlan() { return GetDirExe() + "Sevlan.EXE"; }
std::string GetDirLogPulvar() { return GetDirExe() + "PulvarReport.log"; }

void SetExchangeFoldersReader(ExchangeFoldersReader reader) { InstalledReader() = std::move(reader); }
ExchangeFolders ReadExchangeFolders() {
  // An empty std::function tests false, so installing an empty reader brings the built-in one
  // back.
  if (InstalledReader()) return InstalledReader()();
  return BuiltInExchangeReader();
}

}  // namespace tamrel
