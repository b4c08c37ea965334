/*
 * Publishes two output routines as named actions, ignoring the action's arguments and wrapping
 * each result.
 */
#include "sheetout/output.h"
#include "ui/actions.h"

namespace tamrel::sheetout {

void RegisterSheetoutActions() {
  RegisterAction("PEHA_EXL", [](const ActionArgs&) { return Value(PEHA_EXL()); });
  RegisterAction("DanEXP", [](const ActionArgs&) { return Value(DanEXP()); });
}

}  // namespace tamrel::sheetout
