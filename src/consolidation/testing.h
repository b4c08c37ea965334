#pragma once
// Test hook of the consolidation: the steps of a build, to cut a run off or hold it there.
#include <functional>
#include <string>

namespace tamrel {

// Tests: called at the steps of a build ("locked": the table held; "rename": built, about to
// replace the table).
void SetConsolidationStepHookForTests(std::function<void(const std::string& step)> hook);

}  // namespace tamrel
