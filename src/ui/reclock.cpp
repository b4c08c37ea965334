#include "ui/reclock.h"

namespace tamrel {

bool RecLockCycle(double nsec, const RecLockSteps& steps) {
  const bool unlimited = (nsec == 0);
  for (;;) {
    // The remaining time is counted down per attempt, not read from a clock.
    double remaining = nsec;
    while (unlimited || remaining > 0) {
      if (steps.tryLock()) return true;
      steps.pause(500);
      remaining -= 0.5;
    }
    if (!steps.askRetry()) return false;
  }
}

}  // namespace tamrel
