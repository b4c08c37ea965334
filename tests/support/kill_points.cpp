/*
 * Counts the disk changes of a run, or forks a child that is to be killed at a chosen one.
 */
#include "support/kill_points.h"

#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/testing.h"

namespace tamrel::testing {

long long ChangesOf(const std::function<void()>& run) {
  const long long before = os::WritesCounted();
  run();
  return os::WritesCounted() - before;
}

bool KilledAtChange(long long n, const std::function<void()>& run) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    os::KillAtWriteForTests(n);
    run();
    // _exit skips the exit handlers inherited from the test program, among them the one that
    // removes its temporary folder, which the parent still uses.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

}  // namespace tamrel::testing
