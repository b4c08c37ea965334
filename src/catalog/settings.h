#pragma once
// The named-parameter tables PARAMB.dbf, PARAMBIM.dbf and PARAMOB.dbf: one row per
// setting (ID, PARAMR key, NAME caption, VAL_L, VAL_N, VAL_C). A key's row is the first
// row in physical order whose trimmed PARAMR equals the key exactly; deleted rows are
// not seen. Also the start-up table PUTI.DBF and the requisites REGIM.DBF.
#include <string>
#include <vector>

#include "platform/xbase/value.h"

namespace tamrel {

// One setting: the key, its caption (written only when a row is added) and its value;
// a logical value goes to VAL_L, anything else to VAL_C as text.
struct NamedSetting {
  std::string key;
  std::string caption;
  Value value;  // reading: the default in, the value found out
};

enum class SettingsStatus { Ok, Missing, Failed };

// Reads every key; a key without a row keeps its default. Missing: the file does not
// exist (values untouched). Failed: an error inside the scan (keys not yet read keep
// their values).
SettingsStatus ReadNamedSettings(const std::string& path, std::vector<NamedSetting>& items);
// Writes every key into its row, appending a row (ID from GetNewID) for a missing key.
// Each field write takes its own record lock; a refused lock leaves that field.
// commit: flush to disk afterwards.
SettingsStatus WriteNamedSettings(const std::string& path, const std::vector<NamedSetting>& items,
                                  bool commit = false);

// Folder settings of the data root (PRM_EXPORT, PRM_IMPORT, DIR_SAVEXML) are stored relative
// to the folder of their table: a stored value read against that folder (an absolute one as
// it is), and a value under that folder made relative for storing (any other as given).
std::string RootFolderFromStored(const std::string& tableFolder, const std::string& stored);
std::string RootFolderToStored(const std::string& tableFolder, const std::string& value);

// Creates an empty named-parameter table with the common layout. ownerOnly: readable
// and writable by the file's owner only (PARAMBIM.dbf holds the mail password).
bool CreateNamedSettingsTable(const std::string& path, bool ownerOnly);
// PARAMBIM.dbf made when missing (owner-only), as its readers need.
bool EnsureParamImportTable();
// Settings whose values are secrets: never shown in clear.
bool IsSecretSetting(const std::string& key);

// PUTI.DBF in the program folder.
struct StartupSettings {
  std::string MARPLAN, MARREG, MARV, MARGUR;  // trimmed, separators normalised, closing '/'
  int MEDIKI = 1;
  int P_PRM_USER = 2;
};
// Reads the four records; the defaults of an empty MANE2 (records 2 and 3) are written
// under a record lock as the start-up does. False when the file is missing or short.
bool ReadStartupTable(const std::string& path, StartupSettings& out);

// REGIM.DBF record 1.
struct Requisites {
  std::string BANK, INNO, RYKORG, GLABUX, RYKFIN, CENA2;
};
bool ReadRequisites(const std::string& path, Requisites& out);
// The body's requisites as REGIM.DBF holds them now, put into the six variables the start-up
// loads (BA, IIINN, RYKOV, GLBUX, ryfin, CE2). The table is their one owner: whoever uses them
// reads it here first, so a change under «Настройка → Реквизиты» holds at once, in this window
// or another. False, the variables kept, when it does not read; `why` names the table.
bool LoadRequisites(std::string* why = nullptr);
// "Не прочитаны реквизиты (Настройка → Реквизиты): <path>." for a refusal.
std::string RequisitesUnread();

}  // namespace tamrel
