// Carrying an institution's forms of the period to the current blanks.
#include <filesystem>
#include <map>
#include <random>
#include <system_error>

#include "calc/recalc.h"
#include "catalog/paths.h"
#include "forms/formmodel.h"
#include "forms/guardedopen.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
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

std::string PrivateName(const std::string& target) {
  std::random_device rd;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(rd()));
  return target + "." + buf + ".tmp";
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

}  // namespace

void Update_Cur(const std::string& cFolderOrg, const std::string& cNameOrg) {
  const WorkContext& c = Ctx();
  if (c.GODD >= 2018) {
    gui::Ui().Message("Пользователю на разрешена данная операция!");
    return;
  }
  if (AllTrim(c.MARDB).empty()) {
    gui::Ui().Message("Учреждение не выбрано.");
    return;
  }
  if (!gui::Ui().Confirm("Обновить выбранное учреждение?\r\r" + cNameOrg + "\r" + cFolderOrg, "Подтверждение"))
    return;
  if (Update_CurGO(c.MARDB)) gui::Ui().Message("Обновление завершено!");
}

bool Update_CurGO(const std::string& cFolderOrg) {
  auto& ws = table::Areas();
  ws.CloseAll();
  ws.Select(1);
  const std::string catalog = CatalogPath();
  if (!os::FileExists(catalog)) {
    gui::Ui().Message("Не найден справочник отчетов.\rОбновление не выполнено.");
    return false;
  }
  std::vector<Report> reports;
  try {
    table::OpenOptions o;
    o.readOnly = true;
    table::WorkArea& cat = ws.Use(os::ResolveOrSame(catalog), o);
    for (cat.GoTop(); !cat.Eof(); cat.Skip())
      reports.push_back({AllTrim(cat.Get("FAIL").str()), static_cast<int>(cat.Get("GRUPPA").num())});
  } catch (const table::TableError& e) {
    ws.CloseAll();
    ws.Select(1);
    gui::Ui().Message(std::string("Не читается справочник отчетов: ") + e.what() + "\rОбновление не выполнено.");
    return false;
  }
  ws.CloseAll();
  ws.Select(1);

  // ISTOLB is the recalculation's column count only for the conversion; it is given back.
  MemVars& vars = Memvars();
  const bool hadIstolb = vars.Exists("ISTOLB");
  const Value istolb = hadIstolb ? vars.Get("ISTOLB") : Value();

  std::vector<std::string> busy, failed, left;
  for (const Report& rep : reports) {
    if (rep.fail.size() <= 4 || !os::IsBareFileName(rep.fail)) continue;
    const std::string stem = rep.fail.substr(0, rep.fail.size() - 4);
    const std::optional<std::string> blank = os::Resolve(BlankFolder() + rep.fail);
    const std::optional<std::string> target =
        os::Resolve(os::WithSeparator(cFolderOrg) + stem + PeriodYY() + PeriodQ() + ".DBF");
    if (!blank || !target || KeptUnchanged(rep.group)) continue;

    // The form is held exclusively while its replacement is made.
    int held = 0;
    try {
      table::OpenOptions o;
      o.exclusive = true;
      o.alias = "A_REP";
      held = ws.Use(*target, o).number();
    } catch (const table::TableError&) {
      (TableStateOf(*target) == TableState::Busy ? busy : failed).push_back(os::FileNameOf(*target));
      continue;
    }
    const std::string work = PrivateName(*target);
    bool done = false;
    try {
      forms::FormModel old = forms::FormModel::Read(*ws.Select(held));
      if (!os::CopyFileSafe(*blank, work)) throw table::TableError("бланк не скопирован", work);
      table::OpenOptions o;
      o.exclusive = true;
      o.alias = "A_TEMP";
      o.journal = false;  // built whole, then renamed into place
      table::WorkArea& temp = ws.Use(work, o);
      forms::FormModel now = forms::FormModel::Read(temp);
      for (const std::string& l : Carry(old, now, rep.group)) left.push_back(stem + ": " + l);
      if (Conversion769(rep.group)) {
        vars.Set("ISTOLB", Value(13.0));
        ZAPO_FO22(now, rep.group);
      }
      const auto w = now.Write(temp);
      ws.Close(temp.number());
      done = w.ok;
    } catch (const std::exception&) {
      done = false;
    }
    if (ws.Find("A_TEMP")) ws.Close("A_TEMP");
    ws.Close(held);
    std::error_code ec;
    if (done) std::filesystem::rename(work, *target, ec);
    if (!done || ec) {
      os::EraseFile(work);
      failed.push_back(os::FileNameOf(*target));
    }
  }
  ws.CloseAll();
  ws.Select(1);
  if (hadIstolb) vars.Set("ISTOLB", istolb);
  else vars.Release("ISTOLB");

  std::string summary;
  auto add = [&summary](const std::string& head, const std::vector<std::string>& list) {
    if (list.empty()) return;
    std::string joined;
    for (const auto& s : list) joined += (joined.empty() ? "" : ", ") + s;
    summary += (summary.empty() ? "" : "\r\r") + head + joined;
  };
  add("Открыты на другом рабочем месте и не обновлены: ", busy);
  add("Не удалось обновить: ", failed);
  add("Не перенесены строки с данными: ", left);
  if (!summary.empty()) gui::Ui().Message(summary);
  return true;
}

}  // namespace tamrel::update
