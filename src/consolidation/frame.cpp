// ZAPSVOD: one form summed over the institutions of the chosen kind.
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <cctype>
#include <functional>
#include <random>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "calc/provsym.h"
#include "catalog/institutions.h"
#include "catalog/files.h"
#include "catalog/hooks.h"
#include "catalog/paths.h"
#include "catalog/school.h"
#include "catalog/settings.h"
#include "consolidation/consolidation.h"
#include "consolidation/freelines.h"
#include "consolidation/keyed.h"
#include "consolidation/layout.h"
#include "consolidation/testing.h"
#include "ui/runprogress.h"
#include "consolidation/variants.h"
#include "forms/formmodel.h"
#include "forms/properties.h"
#include "platform/gui/ui_port.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "platform/table/internal.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/listing.h"

namespace tamrel {

namespace fs = std::filesystem;

std::string LeftOutReasonText(LeftOutReason reason) {
  switch (reason) {
    case LeftOutReason::NoReport: return "нет отчета";
    case LeftOutReason::Damaged: return "файл отчета поврежден";
    case LeftOutReason::Busy: return "отчет открыт на другом рабочем месте";
    case LeftOutReason::OtherLayout: return "отчет не соответствует бланку";
  }
  return "";
}

namespace {

std::function<void(const std::string&)>& StepHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}
// Tests of two workplaces at once: TAMREL_CONSOLIDATION_PAUSE="<step>:<ms>" (or "*:<ms>")
// slows this process at that step of every form.
void PauseAtStep([[maybe_unused]] const std::string& step) {
#ifdef TAMREL_TEST_SEAMS
  static const std::string pause = [] {
    const char* v = std::getenv("TAMREL_CONSOLIDATION_PAUSE");
    return std::string(v ? v : "");
  }();
  if (pause.empty()) return;
  const std::size_t colon = pause.rfind(':');
  if (colon == std::string::npos) return;
  const std::string at = pause.substr(0, colon);
  if (at == "*" || at == step) os::SleepMs(std::atoi(pause.c_str() + colon + 1));
#endif
}

void Step(const std::string& step) {
  PauseAtStep(step);
  if (StepHook()) StepHook()(step);
}

// Held on a run's temporary for as long as the run lives: a temporary nobody holds is a
// dead run's leftover.
constexpr long long kRunAliveByte = 3000000010LL;
// The live mark a run takes before its temporary exists: in the folder's mark file (made once,
// never removed), the byte of the temporary's number. A run frozen between making its
// temporary and locking it is thus never taken for a dead one.
constexpr char kMarkFileName[] = "SVODRUN.LCK";
constexpr long long kMarkBase = 4000000000LL;

bool OpenMarkFile(const std::string& folder, os::File& f) {
  const std::string path = os::JoinPath(folder, kMarkFileName);
  return f.Open(path, true) || f.Create(path);
}

// A run's own temporary "<stem>.tamrel-svod.<token>", the token's eight characters the hex
// number of its live mark's byte.
bool TemporaryLive(os::File& marks, bool haveMarks, const std::string& path, const std::string& token) {
  if (haveMarks) {
    const long long byte = kMarkBase + std::strtoll(token.substr(0, 8).c_str(), nullptr, 16);
    if (!marks.TryLock(byte, 1, os::File::LockKind::Exclusive)) return true;
    marks.Unlock(byte, 1);
  }
  os::File f;
  if (!f.Open(path, true)) return true;  // not judged: kept
  return !f.TryLock(kRunAliveByte, 1, os::File::LockKind::Exclusive);
}

void RegisterWorkKind() {
  static const bool once = [] {
    os::LeftoverKind kind;
    kind.id = kConsolidationWorkKind;
    kind.tag = "svod";
    kind.where = "beside the consolidated report it builds (DBF/<consolidated kind>/)";
    kind.sweeper = "the start-up (SettleAllFormsRecords), the next consolidation of the form";
    kind.sampleBase = "F1263";
    kind.live = [](const std::string& folder, const std::string& base, const std::string& token) {
      os::File marks;
      const bool haveMarks = os::FileExists(os::JoinPath(folder, kMarkFileName)) && OpenMarkFile(folder, marks);
      return TemporaryLive(marks, haveMarks, os::JoinPath(folder, os::MarkedName(kConsolidationWorkKind, base, token)), token);
    };
    os::RegisterLeftoverKind(std::move(kind));
    return true;
  }();
  (void)once;
}

// Whether a live run of this form has its temporary in the folder; with sweep, the
// temporaries of dead runs are removed first. Only the program's marked names are looked at.
bool LiveRunTemporaries(const std::string& folder, const std::string& stem, bool sweep) {
  RegisterWorkKind();
  if (sweep) {
    os::LeftoverSweep ask;
    ask.kinds = {kConsolidationWorkKind};
    ask.only = stem;
    os::SweepLeftovers(folder, ask);
  }
  for (const std::string& name : os::FolderEntryNames(os::WithSeparator(folder))) {
    const std::optional<os::MarkedLeftover> m = os::MarkOf(name);
    if (m && m->kind == kConsolidationWorkKind && Upper(m->base) == Upper(stem)) return true;
  }
  return false;
}

// The file a path names (device and inode); nullopt when it names none.
std::optional<std::pair<dev_t, ino_t>> FileId(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::make_pair(st.st_dev, st.st_ino);
}

// A fresh number for a run's temporary, its live mark taken: false when none could be had.
bool TakeRunMark(os::File& marks, unsigned* number) {
  static std::mt19937 gen{std::random_device{}()};
  for (int attempt = 0; attempt < 16; ++attempt) {
    const unsigned n = static_cast<unsigned>(gen());
    if (marks.TryLock(kMarkBase + n, 1, os::File::LockKind::Exclusive)) {
      *number = n;
      return true;
    }
  }
  return false;
}

std::string TemporaryName(const std::string& stem, unsigned number) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", number);
  return os::MarkedName(kConsolidationWorkKind, stem, os::MarkTokenOf(hex));
}

struct Institution {
  int kod = 0;
  std::string name;
  double kodcity = 0;
};

// The way the form is consolidated is one of its properties (forms/properties).
int ChooseVariant(const WorkContext& c) { return forms::PropertiesOf(c.grupa, c.GODD, c.MEDIKI).consolidation; }

std::string TrimmedName(std::string_view s) { return RTrim(s); }

// The form's file name as it goes into paths: a bare name only.
bool SafeFileName(const std::string& name) { return !name.empty() && os::IsBareFileName(name); }

// Closes an area of the workspace when it is still open (by its number).
void CloseArea(int number) {
  if (number > 0) table::Areas().Close(number);
}

class Frame {
 public:
  Frame(bool lAll, RunProgress* ownProgress, const BeforeReplace& beforeReplace)
      : lAll_(lAll), c_(Ctx()), ownProgress_(ownProgress), beforeReplace_(beforeReplace) {}
  FormOutcome Run();

 private:
  bool Fail(const std::string& message);
  bool ReadInstitutions(std::vector<Institution>& list);
  // Opens a member's form for exclusive use in a new area: its area number, or 0 with the reason.
  int OpenMember(const std::string& path, LeftOutReason* reason);
  bool SumMembers(const std::vector<Institution>& members);
  bool HoldTarget(const std::string& folder, const std::string& stem);
  bool MakeTemporary(const std::string& folder, const std::string& stem, const std::string& blank);
  bool BuildInTemporary(const std::vector<Institution>& members);
  bool LayoutOk(table::WorkArea& form, const Institution& inst, bool* leaveOut);
  bool WriteAndReplace();
  void Finish(bool built);
  void LeaveOut(const Institution& inst, LeftOutReason reason) {
    out_.leftOut.push_back({inst.kod, inst.name, reason});
  }

  bool lAll_;
  WorkContext& c_;
  RunProgress* ownProgress_;  // the progress of this form alone (not of a run over all forms)
  const BeforeReplace& beforeReplace_;
  os::File marks_;  // the folder's mark file, the run's mark held in it
  FormOutcome out_;
  int esNN_ = 0;
  std::string kindFolder_, target_, temp_;
  int tempArea_ = 0;
  os::File held_;      // the consolidated table, its lock held from before the build until after the rename
  os::File tempFile_;  // the run's temporary, its live mark held
  long blankRecords_ = 0;
  int columns_ = 1;                         // N1..N<columns_> summed
  std::array<int, 18> svodPos_{};           // field positions of N1..N17 in the table built
  int svodLastN_ = 0;                       // the last N<k> (k <= 17) the blank has
  std::vector<std::array<double, 18>> sums_;
  std::unique_ptr<KeyedVariant> variant_;
  // Variant 4 falls back to sums by position when a form is short: those sums are kept beside
  // the variant's, with the first member too long for the blank.
  void SumByPosition(const forms::FormModel& model, const VariantMember& member);
  // The stop for a member's form whose rows are not as many as the blank's.
  std::string RowCountMismatch(const std::string& name, const std::string& folder, long rows) const;
  std::string positionalFailure_;
  std::set<std::string> blankFields_;  // field names of the blank, upper case
  std::string leaveOutDetail_;
  bool anyShort_ = false;  // a member's form of fewer than 50 records (variant 4 falls back)
  // Free lines known by the code in NAME: summed by that code, not by place.
  FreeCodeLines free_;
  std::vector<FreeCodeLines::Line> freeLaid_;
  int svodNamePos_ = 0;
  std::string im_;  // the blank's file name
  bool LayFreeLines();
};

// A table with the amount column N1, as every report form has.
bool IsReportTable(const std::string& path) {
  try {
    for (const table::FieldDef& f : table::ReadStructure(path))
      if (Upper(f.name) == "N1") return f.type == 'N';
  } catch (const std::exception&) {
  }
  return false;
}

bool Frame::Fail(const std::string& message) {
  if (!message.empty()) gui::Ui().Message(message, "Внимание");
  out_.failure = message;
  return false;
}

bool Frame::ReadInstitutions(std::vector<Institution>& list) {
  const std::string path = GetDirSchool();
  if (!os::FileExists(path)) return Fail("Не найден список учреждений " + path + "\rСвод не сформирован.");
  std::vector<InstitutionRow> rows;
  std::string error;
  bool missing = false;
  if (!::tamrel::ReadInstitutions(path, rows, &error, {"KODCITY"}, &missing)) {
    if (missing) return Fail("Список учреждений " + path + " не содержит полей KOD, NAME, KODCITY.\rСвод не сформирован.");
    return Fail("Список учреждений не прочитан:\r" + error);
  }
  for (const InstitutionRow& r : rows) {
    Institution inst;
    inst.kod = static_cast<int>(r.kod);
    inst.name = TrimmedName(r.name);
    inst.kodcity = r.kodcity;
    list.push_back(std::move(inst));
  }
  return true;
}

int Frame::OpenMember(const std::string& path, LeftOutReason* reason) {
  auto& ws = table::Areas();
  try {
    table::OpenOptions opt;
    opt.alias = "OTHET";
    opt.exclusive = true;
    return ws.Use(path, opt).number();
  } catch (const table::TableError&) {
    // Why it is not to be had is judged below and named in the summary.
  }
  // Not to be had for exclusive use: a readable header means another workplace holds it.
  try {
    table::ReadStructure(path);
    *reason = LeftOutReason::Busy;
  } catch (const std::exception&) {
    *reason = LeftOutReason::Damaged;
  }
  return 0;
}

bool Frame::LayoutOk(table::WorkArea& form, const Institution& inst, bool* leaveOut) {
  const std::string where = inst.name + "\r" + c_.MARDB + "\r\r";
  *leaveOut = false;
  const forms::FormProperties props = forms::PropertiesOf(c_.grupa, c_.GODD, c_.MEDIKI, c_.nKvart);
  if (props.byAccount) {
    if (!form.HasField("K1")) {
      gui::Ui().Message(where + "Отчет не соответствует бланку на 2кв. 2017года. В СВОД не берем.");
      *leaveOut = true;
      return true;
    }
    if (props.leadingCodeColumns > 0 && !form.HasField("TTN1")) {
      gui::Ui().Message(where + "Отчет не соответствует бланку на 3кв. 2019года. В СВОД не берем.");
      *leaveOut = true;
      return true;
    }
  }
  if (c_.kstolb > 0) {
    int k = c_.kstolb;
    k -= props.leadingCodeColumns;
    // A blank without that column (a code column counted among the form's columns) sets
    // the test to the last amount column the blank has.
    while (k > 1 && svodLastN_ < k) --k;
    if (k >= 1 && !form.HasField("N" + std::to_string(k)))
      return Fail(where + "Отчеты не соответствуют бланкам. Формирование СВОДА прервано.");
  }
  // Every other field the sums read: a missing one would count as zeros in the total.
  std::vector<std::string> wanted;
  if (variant_) {
    wanted = variant_->Fields();
  } else {
    for (int k = 1; k <= columns_; ++k) {
      if (svodPos_[k]) wanted.push_back("N" + std::to_string(k));
    }
    if (free_.Any()) wanted.push_back("NAME");
  }
  std::string missing;
  for (const std::string& f : wanted) {
    if (!blankFields_.count(f)) continue;
    const int p = form.FieldPos(f);
    const bool amount = f.size() > 1 && f[0] == 'N' && std::isdigit(static_cast<unsigned char>(f[1]));
    if (p == 0 || (amount && form.Field(p).type != 'N')) missing += (missing.empty() ? "" : ", ") + f;
  }
  if (!missing.empty()) {
    if (!lAll_) gui::Ui().Message(where + "В отчете нет поля " + missing + ". Отчет не соответствует бланку. В СВОД не берем.");
    *leaveOut = true;
    leaveOutDetail_ = "нет поля " + missing;
  }
  return true;
}

bool Frame::SumMembers(const std::vector<Institution>& members) {
  RunProgress* progress = RunProgress::Active();
  auto& ws = table::Areas();
  for (const Institution& inst : members) {
    if (progress && progress->StopRequested()) {
      out_.stopped = true;
      return false;
    }
    if (ownProgress_) ownProgress_->Step();
    c_.kodorg = inst.kod;
    c_.naorg = inst.name;
    c_.MARDB = InstitutionFolder(inst.kod);
    const std::string path = c_.MARDB + c_.IMA;
    if (!os::FileExists(path)) {
      if (!lAll_) gui::Ui().Message(c_.naorg + "\r\rНет данного отчета");
      LeaveOut(inst, LeftOutReason::NoReport);
      continue;
    }
    LeftOutReason reason = LeftOutReason::Damaged;
    const int area = OpenMember(os::ResolveOrSame(path), &reason);
    if (area == 0) {
      // A report held by another workplace is not damaged: saying so would send the user to
      // restore a sound file.
      const std::string what = reason == LeftOutReason::Busy ? "Отчет открыт на другом рабочем месте:\r"
                                                              : "Файл базы данных поврежден:\r";
      const bool goOn = gui::Ui().Confirm(what + c_.naorg + "\r" + c_.MARDB + c_.IMA +
                                              "\r\rПродолжить формирование Свода?",
                                          "Подтверждение", gui::ConfirmButtons::YesNo, true, gui::MsgIcon::Question);
      if (!goOn) {
        out_.stopped = true;
        out_.failure = "формирование остановлено: " + inst.name + " — " + LeftOutReasonText(reason);
        return false;
      }
      LeaveOut(inst, reason);
      continue;
    }
    table::WorkArea& form = *ws.Select(area);
    bool leaveOut = false;
    try {
      if (!LayoutOk(form, inst, &leaveOut)) {
        CloseArea(area);
        return false;
      }
      if (leaveOut) {
        CloseArea(area);
        LeaveOut(inst, LeftOutReason::OtherLayout);
        out_.leftOut.back().detail = leaveOutDetail_;
        leaveOutDetail_.clear();
        continue;
      }
      if (progress) progress->SetText(inst.name + Str(out_.summed + 1, 8));
      if (variant_ || esNN_ != 0) {
        const forms::FormModel model = forms::FormModel::Read(form);
        long visible = 0;
        for (long r = 1; r <= model.RecCount(); ++r) visible += model.Deleted(r) ? 0 : 1;
        if (visible < 50) anyShort_ = true;
        // One member's form at a time, let go once taken in: the run's memory does not grow
        // with the number of institutions.
        const VariantMember member{inst.kod, inst.name, c_.MARDB};
        if (variant_) variant_->Collect(model, member);
        if (esNN_ == 4) SumByPosition(model, member);
      } else {
        std::array<int, 18> pos{};
        for (int k = 1; k <= columns_; ++k) pos[k] = svodPos_[k] ? form.FieldPos("N" + std::to_string(k)) : 0;
        for (int k = 1; k <= columns_; ++k) {
          if (pos[k] && form.Field(pos[k]).type != 'N') pos[k] = 0;
        }
        int namePos = free_.Any() ? form.FieldPos("NAME") : 0;
        if (namePos && form.Field(namePos).type != 'C') namePos = 0;  // no code there: summed by place
        long ia = 0;
        for (form.GoTop(); !form.Eof(); form.Skip()) {
          if (++ia > blankRecords_) break;
          if (free_.IsFree(ia)) {
            std::array<double, 18> figures{};
            for (int k = 1; k <= columns_; ++k) {
              if (pos[k]) figures[k] = form.GetNum(pos[k]);
            }
            free_.Add(ia, namePos ? form.Get(namePos).str() : std::string(), figures, columns_, inst.name);
            continue;
          }
          auto& row = sums_[static_cast<std::size_t>(ia - 1)];
          for (int k = 1; k <= columns_; ++k) {
            if (pos[k]) row[k] += form.GetNum(pos[k]);
          }
        }
        // Rows are matched by position: a form of another length would put its figures, or
        // none, on other lines.
        if (ia != blankRecords_) {
          long total = ia;  // a stop past the blank's rows stands on a row already counted
          if (!form.Eof())
            for (form.Skip(); !form.Eof(); form.Skip()) ++total;
          CloseArea(area);
          return Fail(RowCountMismatch(inst.name, c_.MARDB, total));
        }
      }
    } catch (const table::TableError& e) {
      CloseArea(area);
      return Fail(inst.name + "\r" + c_.MARDB + c_.IMA + "\r\r" + e.what() + "\rФормирование СВОДА прервано.");
    }
    CloseArea(area);
    ++out_.summed;
  }
  return true;
}

// Each code on a free line of its own; more codes than lines stop the form, as no line may
// carry two codes' figures.
bool Frame::LayFreeLines() {
  std::string error;
  table::WorkArea* svod = table::Areas().Select(tempArea_);
  if (!free_.Lay(freeLaid_, &error, svod->Field(svodNamePos_).length)) return Fail(error);
  for (long ia = 1; ia <= blankRecords_; ++ia)
    if (free_.IsFree(ia)) sums_[static_cast<std::size_t>(ia - 1)] = {};
  for (const FreeCodeLines::Line& l : freeLaid_) sums_[static_cast<std::size_t>(l.position - 1)] = l.sums;
  return true;
}

std::string Frame::RowCountMismatch(const std::string& name, const std::string& folder, long rows) const {
  return name + "\r" + folder + "\r\rВ отчете " + std::to_string(rows) + " строк, в бланке " +
         std::to_string(blankRecords_) + ". Формирование СВОДА прервано.";
}

// Forms of the fallback's variant carry lines of their own, so a short one adds into its
// first positions; a form longer than the blank has no place for its surplus and stops it.
void Frame::SumByPosition(const forms::FormModel& model, const VariantMember& member) {
  if (!positionalFailure_.empty()) return;
  long ia = 0;
  for (long r = 1; r <= model.RecCount(); ++r) {
    if (model.Deleted(r)) continue;
    if (++ia > blankRecords_) continue;
    for (int k = 1; k <= columns_; ++k) sums_[static_cast<std::size_t>(ia - 1)][k] += model.N(r, k);
  }
  if (ia > blankRecords_) positionalFailure_ = RowCountMismatch(member.name, member.folder, ia);
}

// The columns a line computes from its other columns (totals, "не исполнено", percentages) are
// computed by the rule the check computes them by, on the sums: the consolidated form is then
// the one the check finds (a percentage of the sums, not a sum of percentages) and the check has
// nothing of the consolidation's to rewrite.
void ComputeInRowColumns(table::WorkArea& svod, const WorkContext& c) {
  forms::FormModel m = forms::FormModel::Read(svod);
  calc::InRowContext ic = calc::ContextInRow();
  if (c.grupa > 0) ic.N = c.grupa;
  for (long r = 1; r <= m.RecCount(); ++r)
    if (!m.Deleted(r)) calc::ApplyInRow(m, r, ic);
  for (long r : m.ChangedRecords()) {
    svod.GoTo(r);
    for (int p = 1; p <= static_cast<int>(m.structure().size()); ++p) {
      const Value v = m.Get(r, p);
      if (!(svod.Get(p) == v)) keyed::PutChecked(svod, p, v);
    }
  }
}

bool Frame::WriteAndReplace() {
  auto& ws = table::Areas();
  table::WorkArea* svod = ws.Select(tempArea_);
  try {
    if (!variant_) {
      long ia = 0;
      std::size_t laid = 0;
      for (svod->GoTop(); !svod->Eof(); svod->Skip()) {
        const auto& row = sums_[static_cast<std::size_t>(ia++)];
        for (int k = 1; k <= columns_; ++k) {
          if (svodPos_[k]) keyed::PutChecked(*svod, svodPos_[k], Value(row[k]));
        }
        if (laid < freeLaid_.size() && freeLaid_[laid].position == ia)
          keyed::PutChecked(*svod, svodNamePos_, Value(freeLaid_[laid++].name));
      }
    } else {
      const forms::FormModel blank = forms::FormModel::Read(*svod);
      std::string error;
      if (!variant_->Write(*svod, blank, &error)) return Fail(error);
    }
    if (!variant_ || !variant_->WritesEveryColumn()) ComputeInRowColumns(*svod, c_);
    svod->Commit();
  } catch (const std::runtime_error& e) {  // the table's own failures and the variant's (RunFailure)
    return Fail(std::string("Сводный отчет не записан:\r") + e.what());
  }
  CloseArea(tempArea_);
  tempArea_ = 0;
  // The intent first: a run cut at the rename is told by the form's file which table it holds.
  if (beforeReplace_)
    if (const std::string why = beforeReplace_(target_, tempFile_.Identity()); !why.empty())
      return Fail("Сводный отчет " + target_ + " не заменен: " + why);
  Step("rename");
  std::error_code ec;
  os::WritePoint();
  fs::rename(fs::path(temp_), fs::path(os::ResolveOrSame(target_)), ec);
  if (ec) return Fail("Сводный отчет " + target_ + " не заменен: " + ec.message());
  tempFile_.Close();
  held_.Close();
  return true;
}

void Frame::Finish(bool built) {
  // The body's requisites as they stand now; when they do not read, those read last.
  LoadRequisites();
  c_.naorg = AllTrim(PublicText("BA")) + " ( " + c_.ZA_NUFA + " )";
  c_.ry1 = Space(20);
  c_.ry2 = PublicText("RYKOV");
  c_.ry3 = PublicText("GLBUX");
  c_.ry4 = PublicText("ryfin");
  c_.ORG_POLN = c_.naorg;
  c_.MARDB = kindFolder_;
  try {
    table::OpenOptions opt;
    opt.alias = "svod";
    table::Areas().Use(os::ResolveOrSame(target_), opt).GoTop();
  } catch (const table::TableError& e) {
    Fail(std::string("Сводный отчет не открыт:\r") + e.what());
    out_.built = false;
    return;
  }
  c_.Imma = "СВОДНЫЙ ОТЧЕТ: " + c_.ZA_NUFA;
  if (built) c_.Imma += Str(out_.summed, 6) + " учрежд.";
  if (!lAll_) RefreshBanner();
  out_.built = true;
}

// The table's own lock, held across the build and the rename: a path that names another file
// once locked was just replaced by a run that has finished, so its new table is taken.
bool Frame::HoldTarget(const std::string& folder, const std::string& stem) {
  const std::string busyText = "Сводный отчет " + c_.IZZ + " (" + target_ +
                               ")\rформируется на другом рабочем месте. Свод " + c_.IZZ + " не сформирован.";
  for (int attempt = 0; attempt < 5 && os::FileExists(target_); ++attempt) {
    const std::string path = os::ResolveOrSame(target_);
    const auto before = FileId(path);
    os::File f;
    std::string openError;
    if (!f.Open(path, true, &openError)) {
      Fail("Сводный отчет " + target_ + " не открыт: " + openError + "\rСвод " + c_.IZZ + " не сформирован.");
      return false;
    }
    if (!f.TryLock(table::detail::kOpenModeByte, 1, os::File::LockKind::Exclusive)) {
      Fail(LiveRunTemporaries(folder, stem, false)
               ? busyText
               : "Сводный отчет " + target_ + "\rоткрыт на другом рабочем месте. Свод " + c_.IZZ + " не сформирован.");
      return false;
    }
    if (before && FileId(path) == before) {
      held_ = std::move(f);
      break;
    }
  }
  if (os::FileExists(target_) && !held_.IsOpen()) {
    Fail(busyText);
    return false;
  }
  if (LiveRunTemporaries(folder, stem, true)) {
    Fail(busyText);
    return false;
  }
  return true;
}

// Each run builds in a temporary of its own, its live mark taken before the file exists.
bool Frame::MakeTemporary(const std::string& folder, const std::string& stem, const std::string& blank) {
  unsigned number = 0;
  if (!OpenMarkFile(folder, marks_) || !TakeRunMark(marks_, &number)) {
    Fail("Не удалось отметить формирование свода в папке " + folder + ": " + os::File::LastErrorText() + "\rСвод " +
         c_.IZZ + " не сформирован.");
    return false;
  }
  temp_ = folder + TemporaryName(stem, number);
  std::string copyError;
  const std::optional<std::string> blankBytes = os::ReadFile(os::ResolveOrSame(blank));
  if (!blankBytes) copyError = "файл не прочитан";
  if (blankBytes && (!tempFile_.Create(temp_, &copyError) ||
                     !tempFile_.TryLock(kRunAliveByte, 1, os::File::LockKind::Exclusive) ||
                     !tempFile_.WriteAt(0, blankBytes->data(), blankBytes->size()) || !tempFile_.Sync())) {
    if (copyError.empty()) copyError = os::File::LastErrorText();
  }
  if (!copyError.empty()) {
    tempFile_.Close();
    os::EraseFile(temp_);
    Fail("Бланк " + blank + " не скопирован: " + copyError + "\rСвод " + c_.IZZ + " не сформирован.");
    return false;
  }
  return true;
}

// The consolidated table built in the temporary: the members summed, then written and renamed
// into place.
bool Frame::BuildInTemporary(const std::vector<Institution>& members) {
  auto& ws = table::Areas();
  bool ok = false;
  try {
    table::OpenOptions opt;
    opt.alias = "SVODNEW";
    opt.exclusive = true;
    opt.journal = false;  // built whole, then renamed into place
    table::WorkArea& svod = ws.Use(temp_, opt);
    tempArea_ = svod.number();
    for (svod.GoTop(); !svod.Eof(); svod.Skip()) ++blankRecords_;
    columns_ = std::clamp(c_.kstolb, 1, 17);
    for (int k = 1; k <= columns_; ++k) {
      const int p = svod.FieldPos("N" + std::to_string(k));
      svodPos_[k] = p > 0 && svod.Field(p).type == 'N' ? p : 0;
    }
    for (int k = 1; k <= 17; ++k) {
      if (svod.HasField("N" + std::to_string(k))) svodLastN_ = k;
    }
    for (const table::FieldDef& d : svod.structure()) blankFields_.insert(Upper(d.name));
    // The blank's free lines known by their code: only where it has the row codes and a NAME.
    svodNamePos_ = svod.FieldPos("NAME");
    const int kodnPos = svod.FieldPos("KODN"), kodstrPos = svod.FieldPos("KODSTR");
    if (esNN_ == 0 && forms::FreeCodeLinesForm(im_) && svodNamePos_ && svod.Field(svodNamePos_).type == 'C' && kodnPos &&
        svod.Field(kodnPos).type == 'N') {
      std::vector<FreeCodeLines::Place> places;
      long ia = 0;
      for (svod.GoTop(); !svod.Eof(); svod.Skip()) {
        ++ia;
        const double kodn = svod.GetNum(kodnPos);
        if (!forms::FreeCodeLine(kodn)) continue;
        std::string line = kodstrPos ? AllTrim(svod.Get(kodstrPos).str()) : std::string();
        if (line.empty()) line = AllTrim(Str(kodn));
        places.push_back({ia, line});
      }
      free_ = FreeCodeLines(std::move(places));
    }
    sums_.assign(static_cast<std::size_t>(blankRecords_), std::array<double, 18>{});
    if (esNN_ != 0) {
      variant_ = MakeKeyedVariant(esNN_);
      if (!variant_ && esNN_ != 4) {
        Fail("Свод формы " + c_.IZZ + " собирается по кодам строк; в этой версии программы он не формируется.");
      }
    }
    if (out_.failure.empty()) {
      // 6-7. Members summed.
      ok = SumMembers(members);
      if (ok && esNN_ == 4 && (anyShort_ || !variant_)) {
        if (!anyShort_ && !variant_) {
          ok = Fail("Свод формы " + c_.IZZ + " собирается по кодам строк; в этой версии программы он не формируется.");
        } else {
          // Short forms are summed by position: the whole form falls back.
          variant_.reset();
          esNN_ = 0;
          if (!positionalFailure_.empty()) ok = Fail(positionalFailure_);
        }
      }
      if (ok && free_.Any()) ok = LayFreeLines();
      // 8-9. Written into the new table, which then replaces the old one.
      if (ok) ok = WriteAndReplace();
    }
  } catch (const table::TableError& e) {
    ok = Fail(std::string("Свод не сформирован:\r") + e.what());
  }
  return ok;
}

FormOutcome Frame::Run() {
  out_.title = c_.IZZ;
  out_.file = c_.IMA;
  if (c_.P_PRM_USER != 1) {
    Fail("Формирование сводного отчета не предусмотрено.");
    return out_;
  }
  if (c_.NUFA <= 0) {
    Fail("Не определен вид сводного отчета");
    return out_;
  }
  const std::string ima = AllTrim(c_.IMA), im = AllTrim(c_.IM);
  if (!SafeFileName(ima) || !SafeFileName(im)) {
    Fail("Имя файла отчета «" + ima + "» недопустимо. Свод не сформирован.");
    return out_;
  }
  c_.IMA = ima;
  im_ = im;
  kindFolder_ = KindFolder(c_.nKvart, c_.NUFA);
  target_ = kindFolder_ + ima;
  // The consolidated table's folder is the program's own: a report table under the name in
  // another letter case (a root copied from Windows) is the same table and is written, whatever
  // blank it was built from, as it is built anew; a user's file under the name (a text, a table
  // without amounts) is not written over, nor opened as the report.
  if (const std::optional<std::string> at = os::Resolve(target_);
      at && os::KindAt(*at) == os::EntryKind::File && !IsReportTable(*at)) {
    Fail("В папке сводного отчета лежит файл «" + *at + "», это не таблица формы " + ima + " (" + AllTrim(c_.IZZ) +
         "): сводный отчет на его место не записан.\rПеренесите или переименуйте этот файл. Свод " + c_.IZZ +
         " не сформирован.");
    return out_;
  }
  // 1. Build or keep.
  int mothe = 2;
  if (!lAll_ && os::FileExists(target_)) {
    const bool anew = gui::Ui().Confirm("Обнаружен отчет\r\r" + c_.IZZ + "     " + c_.izfor + "\r\rСформировать отчет заново",
                                        "    ", gui::ConfirmButtons::YesNo, true, gui::MsgIcon::Question);
    mothe = anew ? 2 : 1;
  }
  // 2. The period's blank folder.
  const std::string wekva = WekvaFolder();
  if (!Memvars().Exists("wekva")) Memvars().DeclarePublic("wekva");
  Memvars().Set("wekva", Value(wekva));
  // 3. The variant.
  esNN_ = ChooseVariant(c_);
  if (mothe == 1) {
    Finish(false);
    return out_;
  }
  // 4. Members of the kind, in the order of the institutions table.
  std::vector<Institution> all;
  if (!ReadInstitutions(all)) return out_;
  std::vector<Institution> members;
  for (const Institution& inst : all) {
    if (c_.NUFA == 1 || inst.kodcity == c_.KO_NUFA) members.push_back(inst);
  }
  if (ownProgress_) ownProgress_->SetTotal(static_cast<double>(members.size()));
  // 5. The consolidated table is built beside its place from the blank.
  const std::string blank = BlankFolder() + im;
  if (!os::FileExists(blank)) {
    Fail("Не найден бланк отчета " + blank + "\rСвод " + c_.IZZ + " не сформирован.");
    return out_;
  }
  SOZ_DIIR(os::WithoutSeparator(kindFolder_), "Функция Zapsvod: ошибка создания директории");
  if (!os::FolderExists(kindFolder_)) {
    out_.failure = "не создана папка " + kindFolder_;
    return out_;
  }
  const std::string folder = os::ResolveOrSame(kindFolder_), stem = os::StemOf(ima);
  if (!HoldTarget(folder, stem)) return out_;
  Step("locked");
  if (!MakeTemporary(folder, stem, blank)) return out_;
  const bool ok = BuildInTemporary(members);
  CloseArea(tempArea_);
  if (!ok) {
    os::EraseFile(temp_);
    tempFile_.Close();
    held_.Close();
    c_.MARDB = kindFolder_;
    return out_;
  }
  if (variant_) {
    out_.notes = variant_->Notes();
  }
  if (free_.Any()) out_.notes = free_.Notes();
  // 10. Finishing.
  Finish(true);
  if (!lAll_ && out_.built && (!out_.leftOut.empty() || !out_.notes.empty())) gui::Ui().Message(RunSummary({out_}, false), "Свод");
  return out_;
}

}  // namespace

void SweepDeadRunTemporaries(const std::string& folder) {
  RegisterWorkKind();
  os::LeftoverSweep ask;
  ask.kinds = {kConsolidationWorkKind};
  os::SweepLeftovers(folder, ask);
}

void RegisterConsolidationLeftoverKinds() { RegisterWorkKind(); }

void SetConsolidationStepHookForTests(std::function<void(const std::string& step)> hook) {
  StepHook() = std::move(hook);
}

FormOutcome ConsolidateForm(bool lAll, const BeforeReplace& beforeReplace) {
  std::unique_ptr<RunProgress> own;
  if (!RunProgress::Active()) own = std::make_unique<RunProgress>("Формирование свода", 0);
  Frame frame(lAll, own.get(), beforeReplace);
  return frame.Run();
}

int ZAPSVOD(bool lAll) {
  ConsolidateForm(lAll);
  return 0;
}

}  // namespace tamrel
