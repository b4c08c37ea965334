#pragma once
// The exchange settings of PARAMB.dbf, in the order of the table's keys.
#include <functional>
#include <string>

#include "platform/gui/parts.h"

namespace tamrel::exchange {

struct ParamArh {
  std::string archiver;      // PRM_RAREXE
  std::string exportFolder;  // PRM_EXPORT
  std::string importFolder;  // PRM_IMPORT
  std::string server;        // PRM_IPSERVER
  std::string serverFolder;  // PRM_FLDSERVER
  std::string port;          // PRM_PORT
  bool download = false;     // PRM_TOSERV2
};

// The value of a key whose row is missing.
ParamArh DefaultParamArh();
// Read afresh at every call; a missing table is told and gives empty values.
ParamArh GetParamArh();
// Why the values cannot be stored ("" when they can): a folder left empty, a malformed
// address, port or server folder, or a value longer than the table's field (width 0: any).
std::string CheckParamArh(const ParamArh& p, int valueWidth);
// The import folder takes whatever the server holds: true when it is the data root or a folder
// holding it (a relative one taken from the settings table's folder), where a download would
// land among the data and the run records.
bool ImportHoldsDataRoot(const std::string& importFolder, const std::string& settingsFolder);
// Stores every value under its key (a missing row appended); refuses unsound values and
// says so, and tells a write that a lock refused. True when everything was stored.
bool SetParam(const ParamArh& aParam);
// The settings dialog inside the main window, after the notice; returns at once. "OK" stores
// the values and closes; values that cannot be stored keep the dialog open.
int CreateDlgParam();

}  // namespace tamrel::exchange
