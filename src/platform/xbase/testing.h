#pragma once
// Test hooks of the working context and the memory-variable store: a test puts its own in
// place of the program's one.
#include "platform/xbase/context.h"
#include "platform/xbase/memvars.h"

namespace tamrel {

void SetMemvarsForTests(MemVars* store);  // nullptr restores the default
void SetContextForTests(WorkContext* ctx);  // nullptr restores the default

}  // namespace tamrel
