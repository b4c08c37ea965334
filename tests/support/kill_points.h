#pragma once
// Runs cut off in a child process, as a kill from the task list cuts them.
#include <functional>

namespace tamrel::testing {

// The changes run makes to the disk in this process (see os::WritePoint).
long long ChangesOf(const std::function<void()>& run);
// Runs run in a child process killed at its n-th change; true when the kill came (false: the
// run ended first).
bool KilledAtChange(long long n, const std::function<void()>& run);

}  // namespace tamrel::testing
