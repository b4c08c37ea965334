#pragma once
// Test hook of the table engine: a test's own work areas in place of the program's.
#include "platform/table/table.h"

namespace tamrel::table {

void SetWorkspaceForTests(Workspace* ws);  // nullptr restores the default

}  // namespace tamrel::table
