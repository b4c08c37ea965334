#pragma once
// The XML-export settings: seven named rows of PARAMBIM.dbf (the founder and the body that
// exercises its powers, the tax office's code, the output folder). The XML export and the
// treasury text export load them at the start of every export.
#include <string>

namespace tamrel {

// The seven settings variables, trimmed as loaded.
struct XmlExportSettings {
  std::string P_UH_UH;          // "UH_UH": the founder
  std::string P_UH_NAME;        // "UH_NAME": the body exercising the founder's powers
  std::string P_UH_OKPO;        // "UH_OKPO"
  std::string P_UH_INN;         // "UH_INN"
  std::string P_UH_KPP;         // "UH_KPP"
  std::string P_KOD_NALOG_ORG;  // "KOD_NALOG_ORG": the tax office's code
  std::string P_DIR_SAVEXML;    // "DIR_SAVEXML": the output folder, with a closing separator
};

// The program-wide settings variables: loaded at the start of every XML or treasury export
// (and by the settings dialog) and read by the name builders and the value routines.
XmlExportSettings& ExportSettings();

// MARV + "PARAMBIM.dbf".
std::string GetDir_PARAM();

// Loads the seven values (a key without a row gives empty text). A missing table shows
// "Не найден файл: " + CR + path (title "Ошибка"), leaves `s` as it was and gives false.
bool Get_PARAMR(XmlExportSettings& s);

enum class StoreResult { Stored, Missing, TooLong, Failed };
// Stores the seven values, appending a row for a missing key and rewriting each row's
// caption. A folder longer than VAL_C is refused with a message before anything is
// written (any other value keeps the field's width); a refused record lock is told.
StoreResult StoreXmlSettings(const XmlExportSettings& s);
// The system's form: true when the table exists (whatever was refused inside).
bool Set_PARAMR(const XmlExportSettings& s);

// The settings table made empty (owner-only: it also holds the mail password) when it is
// missing; true when it exists afterwards.
bool EnsureXmlSettingsTable();

}  // namespace tamrel
