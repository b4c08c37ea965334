#pragma once
// The treasury text export: CreatELBU from the treasury popup of the main window.
#include <string>

namespace tamrel::treasury {

// The proposed full name of the exchange file for an export code: under the data root,
// "FK_EXPORT/<INN>/" (or "FK_EXPORT/SVOD_KOD<kind code>/" for a consolidated report),
// "<yyyy>_<q>/", the export code and ".TXT".
std::string GetDir_TXT_SAVE(const std::string& cType);

// One export of the report kind nTypeRep: checks, rows, save dialog, file.
void CreatELBU(int nTypeRep);

// "CreatELBU"(window, code) for the menu and for runaction.
void RegisterTreasuryExportActions();

inline constexpr const char* kFailureText = "Не удалось сформировать файл выгрузки в формате 'ФК. Электронный бюджет'.";
inline constexpr const char* kSaveTitle = "Выгрузка в формате 'ФК. Электронный бюджет'";

}  // namespace tamrel::treasury
