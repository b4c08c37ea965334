/*
 * Keeps the error count of the current institution in its NUM_ERROR field, with 99 as the answer
 * when no count can be had. A failed write is remembered in memory, and from then on reads give 99
 * until a later write succeeds.
 */
#include "checks/errorcount.h"

#include <set>
#include <string>
#include <utility>

#include "catalog/school.h"
#include "catalog/tables.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"

namespace tamrel::checks {

namespace {
// The key joins the table path to the institution number, so the same number in another table is
// not affected. The set lasts only as long as the program runs.
std::set<std::pair<std::string, long>>& Pending() {
  static std::set<std::pair<std::string, long>> p;
  return p;
}

bool Locate(table::WorkArea& a, long kod) {
  if (!a.HasField("KOD") || !a.HasField("NUM_ERROR")) return false;
  return a.Locate([kod](const table::WorkArea& w) { return static_cast<long>(w.Get("KOD").num()) == kod; });
}
}  // namespace

int ReadCurKolErrors() {
  const std::string school = GetDirSchool();
  const long kod = Ctx().kodorg;
  // Asked before the table, which may still hold the count from before the failed write.
  if (Pending().count({school, kod})) return 99;
  if (!os::FileExists(school)) return 99;
  ScopedTable t(school, true);
  if (!t || !Locate(*t, kod)) return 99;
  return static_cast<int>(t->Get("NUM_ERROR").num());
}

bool WriteCurKolErrors(int nKolErrors) {
  const std::string school = GetDirSchool();
  const long kod = Ctx().kodorg;
  // 12000 is stored as 9999, and a negative count as 99.
  if (nKolErrors > 9999) nKolErrors = 9999;
  if (nKolErrors < 0) nKolErrors = 99;
  bool ok = false;
  bool found = false;
  if (os::FileExists(school)) {
    ScopedTable t(school);
    if (t && Locate(*t, kod)) {
      found = true;
      const long rec = t->RecNo();
      bool locked = false;
      // Up to 30 tries with a pause after each failure; the first lock gained ends the loop.
      for (int attempt = 0; attempt < 30 && !(locked = t->RLock(rec)); ++attempt) gui::Ui().Sleep(10);
      if (locked) {
        try {
          t->Put("NUM_ERROR", Value(nKolErrors));
          t->Commit();
          ok = true;
        } catch (const table::TableError&) {
        }
        t->Unlock(rec);
      }
    }
  }
  // With no row found there is nothing to mark, so the user gets no warning.
  if (!found) return true;
  if (ok) {
    Pending().erase({school, kod});
    return true;
  }
  Pending().insert({school, kod});
  gui::Ui().Message("Число ошибок учреждения не записано: запись в справочнике подразделений занята.\r\r"
                    "До следующей полной проверки отчеты учреждения считаются непроверенными.",
                    "Внимание");
  return false;
}

}  // namespace tamrel::checks
