// The balance-sheet preparation that opening a new period offers (osttat): each
// institution's balance sheet of the new period is put aside and replaced by the period's
// blank. An entered sheet is erased only once its copy is verified byte for byte, and the
// closing message says what was done: the carry of the balances itself is not done here.
#include "balances/balances.h"
#include "catalog/files.h"
#include "catalog/institutions.h"
#include "catalog/paths.h"
#include "catalog/school.h"
#include "catalog/tables.h"
#include "forms/blankform.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/infrbox.h"

namespace tamrel::balances {

namespace {
std::string PrivateText(const char* name) {
  Value v;
  return Memvars().Lookup(name, v) && v.IsChar() ? v.str() : std::string();
}

bool SameBytes(const std::string& a, const std::string& b) {
  auto x = os::ReadFile(a);
  auto y = os::ReadFile(b);
  return x && y && *x == *y;
}
}  // namespace

int osttat() {
  WorkContext& c = Ctx();
  const std::string NOVI = PrivateText("NOVI");
  const std::string PREGOD = PrivateText("PREGOD");
  // The sheets belong to the period being opened: without its suffix the run owns no file (it
  // would write "f1" into every institution's folder).
  if (NOVI.empty() || Upper(NOVI) != Upper(PeriodFileName("", ".DBF", c.GODD, c.nKvart))) {
    gui::Ui().Message("Бланки баланса готовятся при открытии нового периода («Открыть новый период»).\r"
                      "Балансы учреждений не изменены.");
    return 0;
  }
  Memvars().Set("PEREOTK", Value(1));
  if (!gui::Ui().Confirm("Переносить остатки по балансу на начало года?", "    ")) return 0;
  Memvars().Set("PEREOTK", Value(2));
  const std::string keptMardb = c.MARDB;
  const std::string keptIzz = c.IZZ;
  struct Institution {
    long kod;
    std::string name;
  };
  std::vector<Institution> list;
  {
    std::vector<InstitutionRow> rows;
    std::string why;
    if (!ReadInstitutions(GetDirSchool(true), rows, &why)) {
      gui::Ui().Message(why + "\rБланки баланса не подготовлены.");
      return 0;
    }
    for (const InstitutionRow& r : rows)
      if (r.kod != 0) list.push_back({static_cast<long>(r.kod), AllTrim(r.name)});
  }
  const std::string blank = DataRoot() + "WED/" + Str(c.GODD, 4) + std::to_string(c.nKvart) + "/f1.dbf";
  int prepared = 0;
  for (const auto& inst : list) {
    c.IZZ = inst.name;
    c.MARDB = InstitutionFolder(inst.kod);
    InfRBox("ПЕРЕНОШУ ОСТАТКИ:\r\r" + c.IZZ, 6, 0.5);
    const std::string f1 = c.MARDB + "f1" + NOVI;
    if (!os::FolderExists(c.MARDB)) {
      gui::Ui().Message("Нет папки учреждения " + c.MARDB + ".\r" + c.IZZ + ": баланс f1" + NOVI + " не создан.");
      continue;
    }
    // The balance is erased and made from its blank: a write into the institution like any other.
    if (const std::string refused = forms::BlankRefusal(f1); !refused.empty()) {
      gui::Ui().Message(c.IZZ + ": баланс f1" + NOVI + " не создан.\r\r" + refused);
      continue;
    }
    if (os::FileExists(f1) && table::TableHeldOpen(f1)) {
      // Another workplace is typing into it: erasing would lose what it writes.
      gui::Ui().Message("f1" + NOVI + ";" + c.IZZ + " уже открыт");
      continue;
    }
    if (os::FileExists(f1)) {
      const std::string current = os::ResolveOrSame(f1);
      std::string backup = c.MARDB + "cf1" + NOVI;
      for (const char* p : {"af1", "bf1"}) {
        if (!os::FileExists(c.MARDB + p + NOVI)) {
          backup = c.MARDB + p + NOVI;
          break;
        }
      }
      backup = os::ResolveOrSame(backup);
      if (!MyCopyFile(current, backup) || !SameBytes(current, backup) || !os::EraseFile(current)) {
        gui::Ui().Message("Не удалось сохранить копию " + current + " в " + backup + ".\r" + c.IZZ +
                          ": баланс оставлен без изменений.");
        continue;
      }
    }
    if (!os::FileExists(f1)) {
      if (!os::FileExists(blank) || !MyCopyFile(os::ResolveOrSame(blank), f1)) {
        gui::Ui().Message("Нет бланка " + blank + ".\r" + c.IZZ + ": баланс f1" + NOVI + " не создан.");
        continue;
      }
      ++prepared;
      if (c.GODD >= 2010) OST_PERE(PREGOD, NOVI);
    } else {
      gui::Ui().Message("f1" + NOVI + ";" + c.IZZ + " уже открыт");
    }
  }
  c.MARDB = keptMardb;
  c.IZZ = keptIzz;
  gui::Ui().Message("Бланки баланса f1" + NOVI + " подготовлены: " + std::to_string(prepared) +
                    ".\rОстатки на начало года в них не перенесены.");
  return 0;
}

int OST_PERE(const std::string& PRED_P, const std::string& NOVI_P) {
  // The figures come later, from the entry window's carry of each institution.
  (void)PRED_P;
  (void)NOVI_P;
  return 0;
}

}  // namespace tamrel::balances
