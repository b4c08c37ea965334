// The consolidation of every form of the period's catalogue in one run, and the catalogue
// read into memory.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>

#include "catalog/run_kinds.h"
#include "catalog/institutions.h"
#include "catalog/temporaries.h"
#include "catalog/paths.h"
#include "catalog/period_catalog.h"
#include "catalog/run_kinds.h"
#include "catalog/select.h"
#include "consolidation/consolidation.h"
#include "ui/runprogress.h"
#include "platform/gui/events.h"
#include "platform/gui/parts.h"
#include "platform/gui/ui_port.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/os/swap_progress.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "ui/actions.h"
#include "ui/boundedlist.h"

namespace tamrel {

bool ReadCatalogRows(std::vector<CatalogRow>& rows) {
  rows.clear();
  const std::string path = CatalogPath();
  // No period chosen: no catalogue of its own, whatever file the default name finds.
  if (AllTrim(Ctx().IMOTH).empty()) {
    gui::Ui().Message(CatalogueMissing(path));
    return false;
  }
  std::string error;
  if (!ReadCatalogue(path, rows, &error)) {
    gui::Ui().Message(error);
    return false;
  }
  for (CatalogRow& r : rows) {
    r.fail = AllTrim(r.fail);
    r.name = AllTrim(r.name);
    for (std::string& n : r.nam) n = AllTrim(n);
  }
  return true;
}

Value GetOTHArray() {
  std::vector<CatalogRow> rows;
  if (!ReadCatalogRows(rows)) return Value(0.0);
  ValueArray out;
  for (const CatalogRow& r : rows) {
    ValueArray e{Value(r.kod), Value(r.fail), Value(r.name), Value(r.kolstolb), Value(r.gruppa)};
    for (const std::string& n : r.nam) e.push_back(Value(n));
    out.push_back(Value::Array(std::move(e)));
  }
  return Value::Array(std::move(out));
}

namespace {

// The summary with every list shown up to `shown` entries, the rest named by `logPath`.
std::string ComposeSummary(const std::vector<FormOutcome>& forms, bool allForms, int total, std::size_t shown,
                           const std::string& logPath) {
  std::string s;
  std::vector<std::string> missing, notBuilt;
  int built = 0, empty = 0;
  for (const FormOutcome& f : forms) {
    built += f.built ? 1 : 0;
    empty += f.built && f.summed == 0 ? 1 : 0;
    if (!f.built) notBuilt.push_back(f.title);
  }
  if (allForms) {
    const int all = total >= 0 ? total : static_cast<int>(forms.size());
    s = "Сформировано сводных отчетов: " + std::to_string(built) + " из " + std::to_string(all) + ".";
    // A form no member has is built of zeros: counted, but never as a consolidation of figures.
    if (empty > 0)
      s += "\rИз них без единого отчета учреждений: " + std::to_string(empty) +
           " (ниже помечены «нет ни одного отчета учреждений»); их графы заполнены нулями.";
    if (!notBuilt.empty())
      s += "\rНе сформировано: " + std::to_string(all - built) +
           " (ниже помечены «не сформирован»); в их таблицах свода остались прежние цифры, если свод делался раньше.";
  }
  for (const FormOutcome& f : forms) {
    if (!s.empty()) s += "\r";
    s += f.title + ": ";
    if (f.built && f.summed == 0 && allForms) {
      s += "нет ни одного отчета учреждений, графы заполнены нулями";
    } else if (f.built) {
      s += "сложено учреждений " + std::to_string(f.summed);
    } else if (f.stopped) {
      s += "не сформирован (остановлено), прежний свод не изменен";
      if (!f.failure.empty()) s += "; " + f.failure;
    } else {
      std::string why = f.failure;
      for (char& ch : why) {
        if (ch == '\r') ch = ' ';
      }
      s += "не сформирован" + (why.empty() ? std::string() : " — " + why);
    }
    // Institutions without the report: a count per form, their names once at the end (over
    // hundreds of institutions a line each would bury the rest).
    int noReport = 0;
    for (const LeftOutInstitution& l : f.leftOut) {
      if (l.reason == LeftOutReason::NoReport) {
        ++noReport;
        if (std::find(missing.begin(), missing.end(), l.name) == missing.end()) missing.push_back(l.name);
        continue;
      }
      s += "\r   не взято: " + l.name + " — " + LeftOutReasonText(l.reason);
      if (!l.detail.empty()) s += " (" + l.detail + ")";
    }
    if (noReport > 0) s += "\r   не взято учреждений без отчета: " + std::to_string(noReport);
    if (!f.notes.empty()) {
      std::vector<std::string> notes;
      for (const std::string& n : f.notes) notes.push_back("   " + n);
      s += "\r" + BoundedList(notes, logPath, shown);
      s.pop_back();
    }
  }
  if (!missing.empty()) {
    s += "\r\rНет отчета у учреждений (" + std::to_string(missing.size()) + "):\r" + BoundedList(missing, logPath, shown);
    s.pop_back();
  }
  return s;
}

}  // namespace

std::string RunSummary(const std::vector<FormOutcome>& forms, bool allForms, int total, const std::string& logPath) {
  bool longList = false;
  std::vector<std::string> missing;
  for (const FormOutcome& f : forms) {
    longList = longList || f.notes.size() > kShownInMessage;
    for (const LeftOutInstitution& l : f.leftOut)
      if (l.reason == LeftOutReason::NoReport && std::find(missing.begin(), missing.end(), l.name) == missing.end())
        missing.push_back(l.name);
  }
  longList = longList || missing.size() > kShownInMessage;
  if (!longList) return ComposeSummary(forms, allForms, total, kShownInMessage, "");
  // The whole summary goes to the file the shortened lists name.
  std::string path = logPath;
  if (path.empty() && Ctx().NUFA > 0)
    path = os::WithSeparator(os::ResolveOrSame(KindFolder(Ctx().nKvart, Ctx().NUFA))) + kSummaryFileName;
  std::vector<std::string> lines;
  std::stringstream whole(ComposeSummary(forms, allForms, total, static_cast<std::size_t>(-1), ""));
  for (std::string line; std::getline(whole, line, '\r');) lines.push_back(line);
  return ComposeSummary(forms, allForms, total, kShownInMessage, KeepWholeList(path, "", lines, 0));
}

namespace {

// The record of a run over all forms (a run's progress record, see swap_progress.h): which forms
// it has replaced so far, and the one it is about to replace (with the identity its new table
// has, so that a cut run tells the form by its file). It lies in the kind's folder while the run
// lives and goes when the run ends; the run's live mark is held in the folder's mark file, made
// once and never removed. A record found with the mark free is the trace of a run cut off midway.
constexpr char kRunRecordName[] = "SVODALL.RUN";
constexpr const char* kRunMarkName = kAllFormsMarkName;
constexpr long long kRunAliveByte = 3000000010LL;
// The record's lines: a form new, old or being replaced (and the previous version's "kind").
const std::vector<std::string> kAllFormsKeys = {"new", "old", "going", "kind"};

class RunRecord {
 public:
  RunRecord(const std::string& kind, const std::vector<std::string>& titles, const std::vector<std::string>& files)
      : kind_(kind), titles_(titles), files_(files) {
    const os::DateTime t = os::Now();
    char when[32];
    std::snprintf(when, sizeof when, "%02d.%02d.%04d %02d:%02d", t.day, t.month, t.year, t.hour, t.minute);
    started_ = when;
    done_.assign(titles_.size(), false);
  }
  // Each step returns why the record could not be written ("" when it was): a run that could not
  // be told if it were cut off does not go on.
  std::string Start(const std::string& folder) {
    os::MakeFolders(os::WithoutSeparator(folder));
    folder_ = os::WithSeparator(os::ResolveOrSame(folder));
    // The mark first: a second run at another workplace goes on without a record of its own. A
    // mark that cannot be made (a folder in its place, a folder closed for writing) is a run
    // that could not be told if it were cut off: it does not go on.
    const std::string mark = folder_ + kRunMarkName;
    std::string why;
    if (!mark_.Open(mark, true) && !mark_.Create(mark, &why))
      return "не создан файл отметки хода формирования свода " + mark + (why.empty() ? "" : ": " + why);
    if (!mark_.TryLock(kRunAliveByte, 1, os::File::LockKind::Exclusive)) {
      mark_.Close();
      return "";
    }
    return Write();
  }
  // The form's new table is about to be renamed into place with this identity.
  std::string Replacing(std::size_t index, const std::string& identity) {
    if (index < done_.size()) going_ = {index, identity};
    return Write();
  }
  std::string Replaced(std::size_t index) {
    if (index < done_.size()) done_[index] = true;
    going_.reset();
    return Write();
  }
  void End() {
    if (!mark_.IsOpen()) return;
    os::WritePoint();
    os::EraseProgressRecord(folder_ + kRunRecordName, kAllFormsKind, kAllFormsKeys);
    mark_.Close();
  }

 private:
  std::string Write() {
    if (!mark_.IsOpen()) return "";
    os::ProgressRecord r;
    r.kind = kAllFormsKind;
    r.names = kind_;
    r.started = started_;
    for (std::size_t i = 0; i < titles_.size(); ++i) {
      if (going_ && going_->first == i)
        r.lines.emplace_back("going", files_[i] + "\t" + going_->second + "\t" + titles_[i]);
      else
        r.lines.emplace_back(done_[i] ? "new" : "old", titles_[i]);
    }
    // A user's file under the record's name is never written over: the run does not go on.
    std::string error = os::WhyNotRecordPlace(folder_ + kRunRecordName, kAllFormsKind, kAllFormsKeys);
    // Through the run's marked temporary, the one name the settle of a cut run takes.
    if (error.empty() && WriteMarked(folder_ + kRunRecordName, os::ProgressRecordText(r), token_, &error)) return "";
    return "не записан файл хода формирования свода " + folder_ + kRunRecordName + (error.empty() ? "" : ": " + error);
  }
  std::string kind_, started_, folder_, token_ = NewRunToken();
  std::vector<std::string> titles_, files_;
  std::vector<bool> done_;
  std::optional<std::pair<std::size_t, std::string>> going_;
  os::File mark_;
};

// A run over all forms still going in the folder (at this or another workplace).
bool RunLiveIn(const std::filesystem::path& folder) {
  for (const char* name : {kRunMarkName, kRunRecordName}) {  // the record itself: an older program's mark
    os::File f;
    if (f.Open((folder / name).string(), true) && !f.TryLock(kRunAliveByte, 1, os::File::LockKind::Exclusive))
      return true;
  }
  return false;
}

// Every member of the kind is held for the whole run, as its receives hold an institution: a
// receive writes a member's forms one after the other, and a run reading between two of them would
// consolidate some of its forms new and the rest old. A receive going on (or one cut off that
// cannot be settled), or a send of the consolidated reports, keeps the run out, named; "" when
// the kind and every member are held. Each member held is marked in the kind's folder
// (MarkMemberHeld), so that its receive, refused, names this run.
std::string HoldMembers(std::vector<std::unique_ptr<os::RunHold>>& holds, os::File& marks) {
  const WorkContext& c = Ctx();
  const std::string root = os::WithoutSeparator(os::ResolveOrSame(DataRoot()));
  // The consolidated reports themselves, as a send of them holds them (by archive or medium): a
  // send packing between two of the run's forms would go out some new, the rest old.
  const std::string kind = os::FileNameOf(os::WithoutSeparator(KindFolder(c.nKvart, c.NUFA)));
  const std::string kindRun = ReceiveRunName(kind);
  if (os::IsRunName(kindRun)) {
    auto hold = std::make_unique<os::RunHold>();
    if (!hold->Take(root, kindRun))
      return "идет передача сводного отчета (папка DBF/" + kind + ") на другом рабочем месте или в другом окне " +
             "программы. Повторите формирование свода, когда передача закончится";
    holds.push_back(std::move(hold));
  }
  std::vector<InstitutionRow> rows;
  std::string error;
  // Without the institutions table each form's run says so; nothing of a member is read.
  if (!ReadCurrentInstitutions(rows, &error)) return "";
  for (const InstitutionRow& r : rows) {
    if (!(c.NUFA == 1 || r.kodcity == c.KO_NUFA)) continue;
    const std::string name = ReceiveRunName(InstitutionFolder(static_cast<long>(r.kod)));
    if (!os::IsRunName(name)) continue;
    auto hold = std::make_unique<os::RunHold>();
    std::vector<os::SwapRecovery> settled;
    std::string why;
    os::RunHold::Refusal refusal = os::RunHold::Refusal::None;
    if (!hold->TakeSettled(root, name, &settled, &why, &refusal)) {
      if (refusal == os::RunHold::Refusal::Live)
        why = "идет прием или передача отчетов учреждения «" + AllTrim(r.name) + "» (папка DBF/D" +
              std::to_string(static_cast<long>(r.kod)) + ") на другом рабочем месте или в другом окне программы. " +
              "Повторите формирование свода, когда прием закончится";
      return why;
    }
    for (const os::SwapRecovery& done : settled) gui::Ui().Message(os::DescribeSwapRecovery(done));
    MarkMemberHeld(marks, KindFolder(c.nKvart, c.NUFA), static_cast<long>(r.kod));
    holds.push_back(std::move(hold));
  }
  return "";
}

bool IsPlaceholder(const CatalogRow& r) {
  const std::string f = Upper(r.fail);
  return f.empty() || f == "F0.DBF";
}

}  // namespace

int MakeAllSvod_GO() {
  auto& c = Ctx();
  if (c.P_PRM_USER != 1) {
    gui::Ui().Message("Формирование свода по всем формам не предусмотрено.");
    return 0;
  }
  std::vector<CatalogRow> rows;
  ReadCatalogRows(rows);  // without it (told) no form is consolidated and the report names go
  const std::string sIMA = c.IMA, sIM = c.IM, sIZZ = c.IZZ;
  const int sN = c.N, sKstolb = c.kstolb, sGrupa = c.grupa;

  // The run's window stands in front of the main window while the run goes on.
  std::shared_ptr<gui::Dialog> window;
  gui::Part* root = RootWindow();
  if (root) {
    const gui::Size ms = root->currentSize();
    window = gui::New<gui::Dialog>(gui::AppDesktop(), gui::AppWindow(),
                                   gui::Point{ms.width / 2 - 250, ms.height / 2 - 200}, gui::Size{500, 400}, false);
    window->title = "Гл.распорядитель: свод по всем формам";
    // Its close box stops the run, as its stop button does (while the kind is chosen it does nothing).
    window->sysMenu = true;
    window->maxButton = false;
    window->minButton = false;
    window->taskList = true;
    window->icon = 1004;
    window->setFontCompoundName("10.Helv");
    window->close = [](const Value&, const Value&, gui::Part*) {};
    window->create();
    window->show();
    window->setModalState(gui::modal::Application);
    gui::SetAppWindow(window.get());
    // The run window holds the focus, so that the kind's pick list gives it back to it, not to
    // the disabled main window, which the window manager would raise over it.
    gui::SetAppFocus(window.get());
  }
  auto& ws = table::Areas();
  ws.CloseAll();
  ws.Select(1);

  if (!rows.empty()) {
    // Closing the kind's list ends the run before anything is written.
    bool closed = false;
    Vibor_SVOD(&closed);
    if (closed) {
    } else if (c.NUFA <= 0) {
      gui::Ui().Message("Не определен вид сводного отчета");
    } else {
      c.dopima.clear();
      std::vector<FormOutcome> outcomes;
      bool stopped = false;
      std::vector<std::string> titles, files;
      for (const CatalogRow& r : rows) {
        if (IsPlaceholder(r)) continue;
        titles.push_back(r.name);
        files.push_back(PeriodFileName(Left(r.fail, Len(r.fail) - 4), ".DBF"));
      }
      std::vector<std::unique_ptr<os::RunHold>> members;
      os::File memberMarks;
      const std::string held = HoldMembers(members, memberMarks);
      RunRecord record(c.ZA_NUFA, titles, files);
      std::string recordFailure = held.empty() ? record.Start(KindFolder(c.nKvart, c.NUFA)) : std::string();
      if (!recordFailure.empty()) stopped = true;
      if (!held.empty()) {
        gui::Ui().Message("Формирование свода по всем формам не начато: " + held + ".\r\rСводные отчеты не изменены.");
      } else if (stopped) {
      } else {
        RunProgress progress("Гл.распорядитель: свод по всем формам", static_cast<double>(rows.size()), window.get());
        for (const CatalogRow& r : rows) {
          if (IsPlaceholder(r)) {
            progress.Step();
            continue;
          }
          if (progress.StopRequested()) {
            stopped = true;
            break;
          }
          progress.SetText(Str(r.kod) + ". " + r.name);
          const std::string stem = Left(r.fail, Len(r.fail) - 4);
          c.IMA = PeriodFileName(stem, ".DBF");
          c.N = static_cast<int>(r.kod);
          c.IM = r.fail;
          c.IZZ = r.name;
          c.kstolb = static_cast<int>(r.kolstolb);
          c.grupa = static_cast<int>(r.gruppa);
          const std::size_t index = outcomes.size();
          outcomes.push_back(ConsolidateForm(true, [&](const std::string&, const std::string& identity) {
            recordFailure = record.Replacing(index, identity);
            return recordFailure;
          }));
          if (outcomes.back().built) recordFailure = record.Replaced(outcomes.size() - 1);
          ws.CloseAll();
          ws.Select(1);
          progress.Step();
          if (!recordFailure.empty()) {
            stopped = true;
            break;
          }
          if (outcomes.back().stopped && outcomes.back().failure.empty()) {
            stopped = true;  // the stop button, not a "Нет" for one form
            break;
          }
        }
      }
      ws.CloseAll();
      ws.Select(1);
      // The forms a stop left unreached are named too: their tables keep the earlier figures.
      for (std::size_t i = outcomes.size(); i < titles.size(); ++i) {
        FormOutcome left;
        left.title = titles[i];
        left.file = files[i];
        left.stopped = true;
        outcomes.push_back(std::move(left));
      }
      int notBuilt = 0, placeholders = 0;
      for (const FormOutcome& o : outcomes) notBuilt += o.built ? 0 : 1;
      for (const CatalogRow& r : rows) placeholders += IsPlaceholder(r) ? 1 : 0;
      const bool all = !stopped && notBuilt == 0 && outcomes.size() + placeholders == rows.size();
      std::string text = RunSummary(outcomes, true, static_cast<int>(titles.size()));
      if (stopped && !recordFailure.empty())
        text = "Формирование свода остановлено: " + recordFailure + ". Остальные формы не сформированы.\r" + text;
      else if (stopped) text = "Формирование свода остановлено: остальные формы не сформированы.\r" + text;
      if (all) text = "Формирование свода всех форм окончено.\r\r" + text;
      record.End();
      if (held.empty()) gui::Ui().Message(text);
    }
  }
  c.IMA = sIMA;
  c.N = sN;
  c.IM = sIM;
  c.IZZ = sIZZ;
  c.kstolb = sKstolb;
  c.grupa = sGrupa;
  c.MARDB.clear();
  c.IMA.clear();
  if (window) {
    window->setModalState(gui::modal::None);
    window->hide();
    window->destroy();
    gui::SetAppWindow(RootWindow());
    if (RootWindow()) RootWindow()->toFront();
  }
  return 0;
}

bool CheckInterruptedAllFormsRun() { return SettleAllFormsRecords(DataRoot()); }

namespace {
// Whether a run's record says what its run wrote: its kind, its start and a line per form, each
// new, old or being replaced (the previous version's record names its kind among the lines).
bool IntactAllFormsRecord(const os::ProgressRecord& rec, const std::string& kind) {
  if (AllTrim(kind).empty() || AllTrim(rec.started).empty()) return false;
  if (!rec.previous && rec.kind != kAllFormsKind) return false;
  bool forms = false;
  for (const auto& [key, line] : rec.lines) {
    if (key == "new" || key == "old" || key == "going") forms = true;
    else if (!(rec.previous && key == "kind")) return false;
  }
  return forms;
}
}  // namespace

bool IsAllFormsRecordName(const std::string& fileName) { return Upper(fileName) == kRunRecordName; }

bool SettleAllFormsRecords(const std::string& root) {
  namespace fs = std::filesystem;
  if (root.empty()) return false;
  const std::string base = os::ResolveOrSame(os::WithSeparator(root) + "DBF/");
  std::error_code ec;
  bool any = false;
  for (const auto& folder : fs::directory_iterator(fs::path(base), ec)) {
    if (!folder.is_directory(ec)) continue;
    // What runs cut off midway left behind goes now, not only at the next run of the form.
    SweepDeadRunTemporaries(folder.path().string());
    if (!RunLiveIn(folder.path())) {
      // A rewrite of the record a kill cut off: its marked temporary only; a user's
      // "SVODALL.RUN.backup" or "SVODALL.RUN.NEW" is no temporary.
      EraseMarkedTemporaries(folder.path().string(), kRunRecordName);
    }
    for (const auto& e : fs::directory_iterator(folder.path(), ec)) {
      if (!IsAllFormsRecordName(e.path().filename().string())) continue;
      // A run still going at another workplace.
      if (RunLiveIn(folder.path())) continue;
      // The previous version named the consolidated kind by "kind"; this one by the record's names.
      const std::optional<os::ProgressRecord> read = os::ReadProgressRecord(e.path().string());
      const os::ProgressRecord rec = read.value_or(os::ProgressRecord{});
      std::string kind = rec.previous ? rec.Value("kind") : rec.names, fresh, old;
      // A file of the record's name that does not read as one (a user's "svodall.run") is the
      // user's: kept, and no run is told of it.
      if (!read || !IntactAllFormsRecord(rec, kind)) continue;
      const std::string& started = rec.started;
      for (const auto& [key, line] : rec.lines) {
        std::string value = line;
        std::string* list = key == "new" ? &fresh : key == "old" ? &old : nullptr;
        if (key == "going") {
          // Cut at its rename: the form's file tells which table it holds ("file\tidentity\ttitle").
          const std::size_t t1 = value.find('\t'), t2 = t1 == std::string::npos ? t1 : value.find('\t', t1 + 1);
          if (t2 == std::string::npos) continue;
          const std::string identity = value.substr(t1 + 1, t2 - t1 - 1);
          os::File now;
          const bool isNew = !identity.empty() &&
                             now.Open(os::ResolveOrSame((folder.path() / value.substr(0, t1)).string()), false) &&
                             now.Identity() == identity;
          list = isNew ? &fresh : &old;
          value = value.substr(t2 + 1);
        }
        if (list) *list += (list->empty() ? "" : ", ") + value;
      }
      os::EraseProgressRecord(e.path().string(), kAllFormsKind, kAllFormsKeys);
      any = true;
      const std::string text = "Свод по всем формам (" + kind + "), начатый " + started +
                               ", был прерван.\r\rСформированы заново: " + (fresh.empty() ? "нет" : fresh) +
                               ".\rОстались от прежнего свода: " + (old.empty() ? "нет" : old) +
                               ".\r\rСформировать свод по всем формам заново?";
      if (gui::Ui().Confirm(text, "Свод прерван", gui::ConfirmButtons::YesNo, true, gui::MsgIcon::Question))
        MakeAllSvod_GO();
    }
  }
  return any;
}

void RegisterConsolidationRunKinds() {
  os::RegisterProgressKind(kAllFormsKind, {IsAllFormsRecordName, SettleAllFormsRecords});
  RegisterConsolidationLeftoverKinds();
}

int MakeAllSvod() {
  auto& ui = gui::Ui();
  if (Ctx().P_PRM_USER != 1) {
    ui.Message("Формирование свода по всем формам не предусмотрено.");
    return 0;
  }
  if (!ui.Confirm("Cформировать свод по всем формам?", "Подтверждение", gui::ConfirmButtons::YesNo, false,
                  gui::MsgIcon::Question))
    return 0;
  if (!ui.Confirm("Вы действительно хотите сформировать свод по всем формам?", "Подтверждение",
                  gui::ConfirmButtons::YesNo, false, gui::MsgIcon::Question))
    return 0;
  MakeAllSvod_GO();
  return 0;
}

}  // namespace tamrel
