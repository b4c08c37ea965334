#pragma once
// Test hook of the catalog's dialogs: told of each dialog once it is shown.
#include "catalog/dialogs.h"

namespace tamrel {

void SetDialogShownHookForTests(DialogShownHook hook);

}  // namespace tamrel
