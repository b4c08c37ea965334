/*
 * Binds action names to the update functions, each wrapped in a lambda that turns the loose
 * argument list into typed parameters and wraps what comes back in a Value.
 */
#include "catalog/school.h"
#include "platform/xbase/context.h"
#include "ui/actions.h"
#include "update/update.h"

namespace tamrel::update {

void RegisterUpdateActions() {
  RegisterAction("UpdateSchool", [](const ActionArgs&) { return Value(UpdateSchool()); });
  RegisterAction("Update769", [](const ActionArgs&) { return Value(Update769()); });
  RegisterAction("Update_Cur", [](const ActionArgs& a) {
    Update_Cur(a.size() > 0 ? a[0].str() : "", a.size() > 1 ? a[1].str() : "");
    return Value();
  });
  RegisterAction("Update_CurGO", [](const ActionArgs& a) {
    return Value(Update_CurGO(a.size() > 0 ? a[0].str() : Ctx().MARDB));
  });
  RegisterAction("Update_All", [](const ActionArgs&) {
    Update_All();
    return Value();
  });
  // A first argument that is absent, not character or empty falls back to GetDirSchool().
  RegisterAction("Update_AllGO", [](const ActionArgs& a) {
    Update_AllGO(a.size() > 0 && a[0].IsChar() && !a[0].str().empty() ? a[0].str() : GetDirSchool());
    return Value();
  });
  RegisterAction("CheckInterruptedUpdateAll", [](const ActionArgs&) { return Value(CheckInterruptedUpdateAll()); });
  // A missing or non-numeric third argument becomes 0, which switches off the length comparison in
  // CheckLastDB.
  RegisterAction("CheckLastDB", [](const ActionArgs& a) {
    return Value(CheckLastDB(a.size() > 0 ? a[0].str() : "", a.size() > 1 ? a[1].str() : "",
                             a.size() > 2 && a[2].IsNum() ? static_cast<int>(a[2].num()) : 0));
  });
}

}  // namespace tamrel::update
