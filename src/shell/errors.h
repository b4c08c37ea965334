#pragma once
// The unexpected-error boundary of menu actions and buttons: one Russian message, the
// details in the error log of the program folder, open tables closed, the work goes on.
#include <functional>
#include <string>

#include "platform/xbase/value.h"

namespace tamrel {

// Runs `run`; an exception escaping it is reported and logged, and NIL is returned.
Value RunGuarded(const std::string& name, const std::function<Value()>& run);
// Start-up's boundary: an exception escaping `run` is shown and logged, open tables are
// closed and false is returned, so that the program ends with a failure status.
bool RunStartupGuarded(const std::function<bool()>& run);
// Appends a line to the error log.
void LogError(const std::string& name, const std::string& what);
// The registry's boundary (installed by RegisterShellActions).
void InstallErrorBoundary();
// The error log: the program folder + "tamrel_error.log".
std::string ErrorLogPath();
// Writes the pending changes of every open table and closes them all; work area 1 current.
void CloseAllTables();

}  // namespace tamrel
