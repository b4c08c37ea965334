#pragma once
// Consolidated reports: one form of the chosen period summed over the institutions of the
// chosen kind (ZAPSVOD), every form of the catalogue in one run (MakeAllSvod), and the
// catalogue read into memory for the runs over all forms (GetOTHArray).
#include <functional>
#include <string>
#include <vector>

#include "catalog/period_catalog.h"
#include "platform/xbase/value.h"

namespace tamrel {

// Why an institution's form did not enter a sum.
enum class LeftOutReason { NoReport, Damaged, Busy, OtherLayout };
std::string LeftOutReasonText(LeftOutReason reason);

struct LeftOutInstitution {
  int kod = 0;
  std::string name;
  LeftOutReason reason = LeftOutReason::NoReport;
  std::string detail{};  // what made the layout another one
};

// What one consolidation of a form did.
struct FormOutcome {
  std::string title;      // IZZ
  std::string file;       // IMA
  bool built = false;     // the consolidated table was written (or kept on request)
  bool stopped = false;   // the user stopped the run (old table left as it was)
  std::string failure;    // why the form was not built (empty when built or stopped)
  int summed = 0;
  std::vector<LeftOutInstitution> leftOut;
  std::vector<std::string> notes;  // entries of a keyed form that were not placed
};

// Consolidates the chosen form (IMA, IM, IZZ, izfor, grupa, kstolb) for the chosen kind
// (NUFA) into MARV/DBF/S<q><kind>/IMA. The table is built beside its place and replaces the
// old one only when the build succeeded. On success the table is left open as "svod", the
// current work area, on its first record. lAll: called from the run over all forms.
int ZAPSVOD(bool lAll);
// Told just before the built table is renamed over target: the identity (os::File::Identity)
// the table will have, so a run cut off can tell a new table from an old one. A reason returned
// (not empty: the intent could not be recorded) keeps the old table and fails the form with it.
using BeforeReplace = std::function<std::string(const std::string& target, const std::string& identity)>;
// The same, telling what it did.
FormOutcome ConsolidateForm(bool lAll, const BeforeReplace& beforeReplace = {});

// The menu action (role 1 only, two questions) and the run over all forms.
int MakeAllSvod();
int MakeAllSvod_GO();
// At start: a run over all forms cut off midway is told (which forms are new, which old) and
// offered again. True when one was found.
bool CheckInterruptedAllFormsRun();
// The same under the data root given: the run over all forms' kind of progress record
// ("SVODALL.RUN" in a kind's folder under "DBF/"), settled by the start's one loop.
inline constexpr const char* kAllFormsKind = "consolidate-all";
bool SettleAllFormsRecords(const std::string& root);
bool IsAllFormsRecordName(const std::string& fileName);
// Registers the consolidation's kind of progress record; called once by the program's registrar.
void RegisterConsolidationRunKinds();
// The temporaries that dead runs left in a folder (none of a run still going) are removed: only
// the program's marked "<stem>.tamrel-svod.<token>", never a user's "F1263.$$$".
void SweepDeadRunTemporaries(const std::string& folder);
// The leftover kind of those temporaries, registered (once) with platform/os.
inline constexpr const char* kConsolidationWorkKind = "consolidation-work";
void RegisterConsolidationLeftoverKinds();

// One row of the period catalogue; the consolidation keeps its texts without spaces around.
using CatalogRow = PeriodCatalogRow;
// The period's catalogue in record order, texts trimmed; false after "Не найден справочник
// отчетов …" when the file is missing, or "Не читается справочник отчетов …" with the cause.
bool ReadCatalogRows(std::vector<CatalogRow>& rows);
// The catalogue as the system's array of 22 items per row, or the number 0.
Value GetOTHArray();

// The summary text of a run. `total`: how many forms the run was to make (-1: as many as
// `forms`). A list longer than a message can show (institutions without the report, lines not
// placed) is shown in part; then the whole summary is written to `logPath` (empty: the
// kind's folder, kSummaryFileName), which the shortened list names.
inline constexpr char kSummaryFileName[] = "SVODLIST.TXT";
std::string RunSummary(const std::vector<FormOutcome>& forms, bool allForms, int total = -1,
                       const std::string& logPath = "");


void RegisterConsolidationActions();

}  // namespace tamrel
