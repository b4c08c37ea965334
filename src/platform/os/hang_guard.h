#pragma once
// Tests only: how long a test waits for a child process, a server or a file before it calls it
// hung, and a wait for a condition within that bound. One scale for every suite: a guard only
// ends a run that hangs, so it is far above any run's time (minutes) and never a measure of
// speed. TAMREL_HANG_GUARD_SCALE multiplies it where programs run slower (scripts/sanitize sets
// it: the sanitizers make programs several times slower, and CI machines may be loaded).
#include <cstdlib>
#include <functional>

#include "platform/os/clock.h"

namespace tamrel::os {

// The guard in milliseconds: five minutes times TAMREL_HANG_GUARD_SCALE (1 when unset or bad).
inline int HangGuardMs() {
  const char* scale = std::getenv("TAMREL_HANG_GUARD_SCALE");
  const int times = scale ? std::atoi(scale) : 1;
  return 5 * 60 * 1000 * (times >= 1 && times <= 20 ? times : 1);
}

// How long a child asked to end (terminated) is given before it is killed: a hundredth of the
// guard, three seconds at scale 1 (a server ends at once; a slower one is only killed sooner).
inline int AskedToEndMs() { return HangGuardMs() / 100; }

// Waits until `done` answers true, checking about every 20 ms (`pump`, when given, runs the
// caller's events in place of the pause); false once the guard has passed.
inline bool WaitUntil(const std::function<bool()>& done, int guardMs = HangGuardMs(),
                      const std::function<void()>& pump = {}) {
  const long long start = MonotonicMs();
  while (!done()) {
    if (MonotonicMs() > start + guardMs) return false;
    if (pump)
      pump();
    else
      SleepMs(20);
  }
  return true;
}

}  // namespace tamrel::os
