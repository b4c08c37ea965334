#pragma once
// Test hook of the shell: forget a confirmed quit, so that the next test starts afresh.
namespace tamrel {

void ResetQuitForTests();

}  // namespace tamrel
