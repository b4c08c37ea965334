// Carrying an institution's forms of the period to the current blanks.
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include "calc/recalc.h"
#include "catalog/institutions.h"
#include "catalog/paths.h"
#include "catalog/period_catalog.h"
#include "catalog/school.h"
#include "forms/formmodel.h"
#include "forms/guardedopen.h"
#include "platform/gui/ui_port.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/runprogress.h"
#include "update/update.h"

namespace tamrel::update {

namespace {

struct Report {
  std::string fail;  // FAIL trimmed
  int group = 0;
};

bool Conversion769(int group) {
  const WorkContext& c = Ctx();
  return c.GODD == 2016 && c.nKvart == 4 && c.MEDIKI == 1 && (group == 39 || group == 69);
}
// Forms that stay as they are in these periods (their blanks did not change the layout).
bool KeptUnchanged(int group) {
  const WorkContext& c = Ctx();
  return (c.GODD == 2016 && c.nKvart == 4 && (group == 775 || group == 768)) ||
         (c.GODD == 2017 && c.nKvart >= 2 && (group == 39 || group == 69));
}

std::string Code(const forms::FormModel& m, long rec) {
  const int pos = m.FieldPos("KODSTR");
  return pos ? AllTrim(m.Text(rec, pos)) : std::string();
}

bool HasFigures(const forms::FormModel& m, long rec, int columns) {
  for (int c = 1; c <= columns; ++c)
    if (m.N(rec, c) != 0) return true;
  return false;
}

// Carries the old form into the new one (both in memory); returns the old lines left out.
std::vector<std::string> Carry(const forms::FormModel& old, forms::FormModel& now, int group) {
  std::vector<std::string> left;
  const int columns = std::min(old.NCount(), now.NCount());
  const bool convert = Conversion769(group);
  std::vector<bool> used(static_cast<std::size_t>(old.RecCount()) + 1, false);

  if (convert) {
    // By indicator code, in the old order; an old table without N7 has the four-column layout.
    struct Kept {
      double code;
      std::vector<double> n;
      long rec;
    };
    std::vector<Kept> list;
    const bool newLayout = old.HasField("N7");
    for (long r = 1; r <= old.RecCount(); ++r) {
      if (old.Deleted(r)) continue;
      std::vector<double> n(14, 0.0);
      for (int c = 1; c <= 13; ++c) n[c] = old.N(r, c);
      if (!newLayout) {
        const double n1 = old.N(r, 1), n4 = old.N(r, 4);
        n[4] = n4 - n1 > 0 ? n4 - n1 : 0;
        n[5] = 0;
        n[6] = n4 - n1 <= 0 ? n1 - n4 : 0;
        n[7] = 0;
        n[8] = n4;
        for (int c = 9; c <= 13; ++c) n[c] = 0;
      }
      list.push_back({old.Num(r, "KODPOKAZ"), n, r});
    }
    for (long r = 1; r <= now.RecCount(); ++r) {
      if (now.Deleted(r)) continue;
      const double code = now.Num(r, "KODPOKAZ");
      if (!(code > 1000)) continue;
      for (Kept& k : list) {
        if (k.code != code) continue;
        for (int c = 1; c <= 13 && c <= now.NCount(); ++c) now.SetN(r, c, k.n[c]);
        k.code = 0;
        used[k.rec] = true;
        break;
      }
    }
  } else {
    // By line code where the code is one of a kind in both tables; by record number otherwise.
    std::map<std::string, int> oldCount, newCount;
    std::map<std::string, long> oldByCode;
    for (long r = 1; r <= old.RecCount(); ++r)
      if (!old.Deleted(r)) {
        ++oldCount[Code(old, r)];
        oldByCode[Code(old, r)] = r;
      }
    for (long r = 1; r <= now.RecCount(); ++r)
      if (!now.Deleted(r)) ++newCount[Code(now, r)];
    // 0503768 of the short layout carried into a long blank moves its columns.
    const bool longBlank = Ctx().MEDIKI == 1 ? now.RecCount() >= 187 : now.RecCount() >= 64;
    const bool shortOld = Ctx().MEDIKI == 1 ? old.RecCount() <= 186 : old.RecCount() <= 63;
    const bool move768 = group == 768 && longBlank && shortOld;
    for (long r = 1; r <= now.RecCount(); ++r) {
      if (now.Deleted(r)) continue;
      const std::string code = Code(now, r);
      long from = 0;
      const bool unique = !code.empty() && newCount[code] == 1 && oldCount[code] <= 1;
      if (unique) {
        if (oldCount[code] == 1) from = oldByCode[code];
      } else if (r <= old.RecCount() && !old.Deleted(r) && !used[r]) {
        const std::string oc = Code(old, r);
        if (oc.empty() || oldCount[oc] > 1 || newCount[oc] > 1 || oc == code) from = r;
      }
      if (!from || used[from]) continue;
      used[from] = true;
      if (move768) {
        auto set = [&](int c, double v) {
          if (c <= now.NCount()) now.SetN(r, c, v);
        };
        set(1, old.N(from, 1));
        set(2, old.N(from, 2));
        if (old.NCount() >= 3) set(3, 0), set(4, 0), set(5, old.N(from, 3));
        if (old.NCount() >= 4) set(6, 0), set(7, 0), set(8, old.N(from, 4));
        continue;
      }
      for (int c = 1; c <= columns; ++c) now.SetN(r, c, old.N(from, c));
      if (group == 775)
        for (int t = 1; t <= 6; ++t) {
          const std::string f = "TE" + std::to_string(t);
          if (old.HasField(f) && now.HasField(f)) now.SetText(r, f, old.Text(from, old.FieldPos(f)));
        }
    }
  }
  for (long r = 1; r <= old.RecCount(); ++r) {
    if (old.Deleted(r) || used[r] || !HasFigures(old, r, old.NCount())) continue;
    const std::string code = Code(old, r);
    left.push_back(code.empty() ? "запись " + std::to_string(r) : code);
  }
  return left;
}

// The quiet recalculation of the converted 0503769 over its first 13 columns.
void ZAPO_FO22(forms::FormModel& m, int group) {
  calc::RecalcOptions o;
  o.quiet = true;
  o.grupa = group;
  o.GODD = Ctx().GODD;
  o.nKvart = Ctx().nKvart;
  o.istolb = 13;
  calc::RecalcReport report;
  calc::RecalculateModel(m, o, report);
}

// From 2018 on the forms carry lines of their own (codes, detail lines) that the blanks do not
// have, so the carry is refused there, whoever asks for it.
bool RefusedYear() {
  if (Ctx().GODD < 2018) return false;
  gui::Ui().Message("Пользователю на разрешена данная операция!");
  return true;
}

}  // namespace

// One institution's forms carried to the current blanks as one set: every new form is built
// in the swap's stage while the old ones are held, then all replace the old ones in one step,
// or none does.
InstitutionCarry CarryInstitution(const std::string& cFolderOrg, const std::function<bool()>& stop) {
  InstitutionCarry out;
  out.folder = cFolderOrg;
  auto& ws = table::Areas();
  ws.CloseAll();
  ws.Select(1);
  const std::string catalog = CatalogPath();
  if (!os::FileExists(catalog)) {
    out.error = "Не найден справочник отчетов.";
    return out;
  }
  std::vector<Report> reports;
  {
    std::vector<PeriodCatalogRow> rows;
    std::string error;
    if (!ReadPeriodCatalog(os::ResolveOrSame(catalog), rows, &error)) {
      out.error = "Не читается справочник отчетов: " + error;
      return out;
    }
    for (const PeriodCatalogRow& r : rows) reports.push_back({AllTrim(r.fail), static_cast<int>(r.gruppa)});
  }

  const std::string folderName = os::FileNameOf(os::WithoutSeparator(cFolderOrg));
  RegisterRunKinds();
  os::FileSwap swap(os::ResolveOrSame(DataRoot()), kCarryRunPrefix + folderName,
                    "Перенос форм на текущие бланки: " + folderName);
  std::string error;
  if (!swap.Begin(&error)) {
    out.error = error;
    return out;
  }
  for (const os::SwapRecovery& r : swap.Recovered()) out.recovered.push_back(os::DescribeSwapRecovery(r));
  // Another run over these forms left unsettled (a receive cut off midway) keeps this one out.
  if (const std::string other = os::UnsettledRunOver(DataRoot(), cFolderOrg); !other.empty()) {
    out.error = other;
    return out;
  }
  out.started = true;

  // ISTOLB is the recalculation's column count only for the conversion; it is given back.
  MemVars& vars = Memvars();
  const bool hadIstolb = vars.Exists("ISTOLB");
  const Value istolb = hadIstolb ? vars.Get("ISTOLB") : Value();

  std::vector<int> held;  // the old forms stay held until the new ones are in place
  int staged = 0;
  for (const Report& rep : reports) {
    if (stop && stop()) {
      out.stopped = true;
      break;
    }
    if (rep.fail.size() <= 4 || !os::IsBareFileName(rep.fail)) continue;
    const std::string stem = rep.fail.substr(0, rep.fail.size() - 4);
    const std::optional<std::string> blank = os::Resolve(BlankFolder() + rep.fail);
    const std::optional<std::string> target =
        os::Resolve(os::WithSeparator(cFolderOrg) + PeriodFileName(stem, ".DBF"));
    if (!blank || !target || KeptUnchanged(rep.group)) continue;

    int oldArea = 0;
    try {
      table::OpenOptions o;
      o.exclusive = true;
      o.alias = "A_REP" + std::to_string(held.size() + 1);
      oldArea = ws.Use(*target, o).number();
      held.push_back(oldArea);
    } catch (const table::TableError&) {
      (TableStateOf(*target) == TableState::Busy ? out.busy : out.failed).push_back(os::FileNameOf(*target));
      continue;
    }
    bool done = false;
    std::string why;
    try {
      forms::FormModel old = forms::FormModel::Read(*ws.Select(oldArea));
      const std::string work = swap.StagePath(*target);
      std::string copyError;
      // Told through the run's own list, as a form that does not write is.
      if (!os::CopyFileSafe(*blank, work, &copyError)) {
        why = "бланк не скопирован: " + copyError;
      } else {
        table::OpenOptions o;
        o.exclusive = true;
        o.alias = "A_TEMP";
        o.journal = false;  // built whole in the stage, then swapped in with the others
        table::WorkArea& temp = ws.Use(work, o);
        forms::FormModel now = forms::FormModel::Read(temp);
        for (const std::string& l : Carry(old, now, rep.group)) out.left.push_back(stem + ": " + l);
        if (Conversion769(rep.group)) {
          vars.Set("ISTOLB", Value(13.0));
          ZAPO_FO22(now, rep.group);
        }
        const auto w = now.Write(temp);
        ws.Close(temp.number());
        done = w.ok;
        if (!w.ok) why = w.error;
      }
    } catch (const std::exception& e) {
      done = false;
      why = e.what();
    }
    if (ws.Find("A_TEMP")) ws.Close("A_TEMP");
    if (done) ++staged;
    else out.failed.push_back(os::FileNameOf(*target));
    if (!done && out.cause.empty()) out.cause = why.empty() ? "форма не записана" : why;
  }
  if (hadIstolb) vars.Set("ISTOLB", istolb);
  else vars.Release("ISTOLB");

  if (out.stopped || !out.busy.empty() || !out.failed.empty() || staged == 0) {
    swap.Abandon();
  } else if (swap.Commit(&error)) {
    out.replaced = staged;
  } else {
    out.error = error;
  }
  ws.CloseAll();
  ws.Select(1);
  return out;
}

std::string DescribeCarry(const InstitutionCarry& r) {
  std::string text;
  auto add = [&text](const std::string& head, const std::vector<std::string>& list) {
    if (list.empty()) return;
    std::string joined;
    for (const auto& s : list) joined += (joined.empty() ? "" : ", ") + s;
    text += (text.empty() ? "" : "\r") + head + joined;
  };
  for (const std::string& line : r.recovered) text += (text.empty() ? "" : "\r") + line;
  add("Открыты на другом рабочем месте: ", r.busy);
  add("Не удалось обновить: ", r.failed);
  if (!r.failed.empty() && !r.cause.empty()) text += "\rПричина: " + r.cause;
  if (!r.error.empty()) text += (text.empty() ? "" : "\r") + r.error;
  if (r.stopped) text += std::string(text.empty() ? "" : "\r") + "Прервано пользователем.";
  const bool undone = r.started && (r.stopped || !r.busy.empty() || !r.failed.empty() || !r.error.empty());
  if (undone) text += "\rФормы учреждения оставлены без изменений.";
  // Lines are left out only of forms that were carried.
  if (!undone) add("Не перенесены строки с данными: ", r.left);
  return text;
}

void Update_Cur(const std::string& cFolderOrg, const std::string& cNameOrg) {
  const WorkContext& c = Ctx();
  if (RefusedYear()) return;
  if (AllTrim(c.MARDB).empty()) {
    gui::Ui().Message("Учреждение не выбрано.");
    return;
  }
  if (!gui::Ui().Confirm("Обновить выбранное учреждение?\r\r" + cNameOrg + "\r" + cFolderOrg, "Подтверждение"))
    return;
  if (Update_CurGO(c.MARDB)) gui::Ui().Message("Обновление завершено!");
}

bool Update_CurGO(const std::string& cFolderOrg) {
  if (RefusedYear()) return false;
  const InstitutionCarry r = CarryInstitution(cFolderOrg);
  if (!r.started) {
    gui::Ui().Message(r.error + "\rОбновление не выполнено.");
    return false;
  }
  const std::string summary = DescribeCarry(r);
  if (!summary.empty()) gui::Ui().Message(summary);
  // A form held elsewhere, a failed form or a stop leaves every form as it was: not a success.
  return r.error.empty() && r.busy.empty() && r.failed.empty() && !r.stopped;
}

void Update_All() {
  if (RefusedYear()) return;
  const std::string path = GetDirSchool();
  if (path.empty() || !os::FileExists(path)) {
    gui::Ui().Message("Не найден справочник учреждений.\rОбновление не выполнено.");
    return;
  }
  if (!gui::Ui().Confirm("Вы действительно хотите обновить базы данных всех учреждений?", "Подтверждение")) return;
  const std::vector<InstitutionCarry> results = Update_AllGO(path);
  if (results.empty()) return;  // refused or nothing to carry: said already
  // An institution left as it was is no success: the end says how many, and the first cause.
  int left = 0;
  std::string cause;
  for (const InstitutionCarry& r : results) {
    const bool whole = r.started && !r.stopped && r.busy.empty() && r.failed.empty() && r.error.empty();
    if (whole) continue;
    ++left;
    if (!cause.empty()) continue;
    if (!r.error.empty()) cause = r.error;
    else if (!r.cause.empty()) cause = r.cause;
    else if (!r.busy.empty()) cause = "формы открыты на другом рабочем месте";
    else if (r.stopped) cause = "прервано пользователем";
  }
  if (left == 0) {
    gui::Ui().Message("Обновление завершено!");
    return;
  }
  gui::Ui().Message("Обновление выполнено не полностью: не обновлено учреждений — " + std::to_string(left) +
                    (cause.empty() ? std::string(".") : ".\rПричина: " + cause));
}

namespace {

// Update_All's own record in the data root: the institutions carried and those not yet, so a run
// cut off between institutions is told at the next start. A live run locks its mark file.
constexpr const char* kAllRecord = "UPDATEALL.RUN";
constexpr const char* kAllMark = "UPDATEALL.LCK";
constexpr long long kAllLiveByte = 0;

std::string AllRecordText(const std::vector<std::pair<long, std::string>>& orgs, std::size_t carried,
                          const std::string& started) {
  std::string text = "started\t" + started + "\n";
  for (std::size_t i = 0; i < orgs.size(); ++i)
    text += std::string(i < carried ? "carried" : "pending") + "\t" + std::to_string(orgs[i].first) + "\t" +
            orgs[i].second + "\n";
  return text;
}

// The record reaches the disk with its folder entry, so a power cut cannot take back a record
// written (nor bring back one removed).
void WriteAllRecord(const std::string& record, const std::string& text) {
  os::WriteFileSafe(record, text);
  os::File::SyncFolder(os::FolderOf(record));
}
void EraseAllRecord(const std::string& record) {
  os::EraseFile(record);
  os::File::SyncFolder(os::FolderOf(record));
}

}  // namespace

namespace {

// Tells a cut-off run's record and removes it; the caller holds the run's mark.
bool TellInterruptedUpdateAll() {
  const std::string record = DataPath(kAllRecord);
  const std::optional<std::string> text = os::ReadFile(os::ResolveOrSame(record));
  if (!text) return false;
  std::string started, carried, pending;
  for (const auto& [key, rest] : os::KeyedLines(*text)) {
    if (key == "started") {
      started = rest;
      continue;
    }
    const std::size_t tab2 = rest.find('\t');
    const std::string who = tab2 == std::string::npos ? rest
                                                      : rest.substr(0, tab2) +
                                                            (tab2 + 1 < rest.size() ? " «" + rest.substr(tab2 + 1) + "»" : "");
    std::string& list = key == "carried" ? carried : pending;
    if (key == "carried" || key == "pending") list += "\r" + who;
  }
  gui::Ui().Message("Обновление баз данных всех учреждений" + (started.empty() ? "" : ", начатое " + started) +
                        ", было прервано." + (carried.empty() ? "" : "\r\rОбновлены учреждения:" + carried) +
                        (pending.empty() ? "" : "\r\rНе обновлены или обновлены не до конца:" + pending) +
                        "\r\rВыполните обновление всех учреждений заново.",
                    "Обновление баз данных учреждений");
  EraseAllRecord(os::ResolveOrSame(record));
  return true;
}

}  // namespace

bool CheckInterruptedUpdateAll() {
  if (!os::FileExists(os::ResolveOrSame(DataPath(kAllRecord)))) return false;
  os::File mark;
  const std::string markPath = DataPath(kAllMark);
  if ((mark.Open(os::ResolveOrSame(markPath), true) || mark.Create(markPath)) &&
      !mark.TryLock(kAllLiveByte, 1, os::File::LockKind::Exclusive))
    return false;  // going on at another workplace
  return TellInterruptedUpdateAll();
}

std::vector<InstitutionCarry> Update_AllGO(const std::string& cDirSchool) {
  if (RefusedYear()) return {};
  std::vector<std::pair<long, std::string>> orgs;  // code, caption
  {
    std::vector<InstitutionRow> rows;
    std::string error;
    if (!ReadInstitutions(cDirSchool, rows, &error)) {
      gui::Ui().Message(error + "\rОбновление не выполнено.");
      return {};
    }
    for (const InstitutionRow& r : rows) orgs.push_back({static_cast<long>(r.kod), AllTrim(r.name)});
  }
  table::Areas().CloseAll();
  table::Areas().Select(1);

  // The run's record names every institution, carried or not, until the run has told its end.
  os::File live;
  const std::string markPath = DataPath(kAllMark);
  if ((live.Open(os::ResolveOrSame(markPath), true) || live.Create(markPath)) &&
      !live.TryLock(kAllLiveByte, 1, os::File::LockKind::Exclusive)) {
    gui::Ui().Message("Обновление баз данных всех учреждений уже выполняется на другом рабочем месте. Повторите позже.");
    return {};
  }
  // The mark is this run's now: a record left is a dead run's (a lock of our own would refuse it).
  TellInterruptedUpdateAll();
  const std::string record = os::ResolveOrSame(DataPath(kAllRecord));
  const std::string started = os::StartedText();
  WriteAllRecord(record, AllRecordText(orgs, 0, started));

  std::vector<InstitutionCarry> results;
  RunProgress progress("Обновление баз данных учреждений", static_cast<double>(orgs.size()));
  bool stop = false;
  for (const auto& [kod, name] : orgs) {
    const std::string folder = InstitutionFolder(kod);
    if (stop || progress.StopRequested()) {
      stop = true;
      InstitutionCarry r;
      r.folder = folder;
      r.code = kod;
      r.name = name;
      r.stopped = true;
      results.push_back(r);
      continue;
    }
    progress.SetText("Обновляю: \r" + folder);
    InstitutionCarry r = CarryInstitution(folder, [&progress] { return progress.StopRequested(); });
    r.code = kod;
    r.name = name;
    stop = stop || r.stopped;
    results.push_back(r);
    if (!r.stopped) WriteAllRecord(record, AllRecordText(orgs, results.size(), started));
    progress.Step();
  }

  std::string summary;
  for (const InstitutionCarry& r : results) {
    std::string line = "Учреждение " + std::to_string(r.code) + (r.name.empty() ? "" : " «" + r.name + "»") + ": ";
    if (r.replaced > 0) line += "обновлено форм: " + std::to_string(r.replaced);
    else if (r.stopped && !r.started) line += "не обновлено (прервано)";
    else if (r.started && r.busy.empty() && r.failed.empty() && r.error.empty() && !r.stopped) line += "форм для обновления нет";
    else line += "не обновлено";
    const std::string more = DescribeCarry(r);
    if (!more.empty() && !(r.stopped && !r.started)) line += "\r" + more;
    summary += (summary.empty() ? "" : "\r\r") + line;
  }
  if (summary.empty()) summary = "В справочнике учреждений нет ни одного учреждения.";
  gui::Ui().Message(summary, "Обновление баз данных учреждений");
  EraseAllRecord(record);
  return results;
}

}  // namespace tamrel::update
