#include "ui/reclock.h"

#include "platform/gui/ui_port.h"
#include "platform/table/table.h"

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

bool ale11() {
  return gui::Ui().Confirm("НЕВОЗМОЖНО ОТКРЫТЬ БАЗУ ДАННЫХ. ПОВТОРИТЬ ПОПЫТКУ ?", "    ",
                           gui::ConfirmButtons::YesNo, true);
}

namespace {
// The cycle with the user's pause and question around one way of trying the lock.
bool AskingCycle(double nsec, std::function<bool()> tryLock) {
  RecLockSteps steps;
  steps.tryLock = std::move(tryLock);
  steps.pause = [](int ms) { gui::Ui().WaitKey(ms / 1000.0); };
  steps.askRetry = [] { return ale11(); };
  return RecLockCycle(nsec, steps);
}
}  // namespace

bool RECLOCK(double nsec) {
  return AskingCycle(nsec, [] {
    table::WorkArea* wa = table::Areas().Current();
    // Adds this record's lock; locks the caller already holds on other records stay.
    return wa != nullptr && wa->RLock(wa->RecNo());
  });
}

bool RECLOCK(table::WorkArea& area, long rec, double nsec) {
  return AskingCycle(nsec, [&area, rec] { return area.RLock(rec); });
}

}  // namespace tamrel
