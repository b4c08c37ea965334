#pragma once
// Record locking for batch writes to shared tables.
#include <functional>

namespace tamrel {

namespace table {
class WorkArea;
}

// Locks the current record of the current work area, trying every half second for
// nsec seconds (0: without limit) and then asking whether to go on. True once the lock
// is held (the caller releases it); false when the user declines.
bool RECLOCK(double nsec);
// The same cycle for a given record of a given work area (for writes that lock every record
// first).
bool RECLOCK(table::WorkArea& area, long rec, double nsec);
// The retry question; true for Yes.
bool ale11();

// The retry cycle on its own, so that it can run against any lock source.
struct RecLockSteps {
  std::function<bool()> tryLock;       // one attempt, never waits
  std::function<void(int ms)> pause;   // a key press may end it early
  std::function<bool()> askRetry;      // true: another cycle
};
bool RecLockCycle(double nsec, const RecLockSteps& steps);

}  // namespace tamrel
