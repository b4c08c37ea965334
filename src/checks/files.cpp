#include "checks/files.h"

#include <cstdint>

#include "catalog/paths.h"
#include "catalog/school.h"
#include "checks/catalogue.h"
#include "checks/errorcount.h"
#include "checks/progress.h"
#include "forms/formmodel.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "ui/actions.h"
#include "ui/msgbox.h"

namespace tamrel::checks {

namespace {

// The table's header tells a sound layout: version byte, header and record sizes, and a
// file long enough for the records it counts.
bool HeaderSound(const std::string& path) {
  const auto bytes = os::ReadFile(path);
  if (!bytes || bytes->size() < 33) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes->data());
  const std::uint32_t records = b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<std::uint32_t>(b[7]) << 24);
  const std::uint32_t header = b[8] | (b[9] << 8);
  const std::uint32_t recSize = b[10] | (b[11] << 8);
  if (header < 33 || recSize < 1 || (header - 1) % 32 != 0) return false;
  return bytes->size() >= static_cast<std::size_t>(header) + static_cast<std::size_t>(records) * recSize;
}

}  // namespace

TableState TableStateOf(const std::string& path) {
  if (!os::FileExists(path)) return TableState::Missing;
  auto& ws = table::Areas();
  const int previous = ws.CurrentNumber();
  TableState state = TableState::Damaged;
  for (int attempt = 0; attempt < 3 && state != TableState::Sound; ++attempt) {
    try {
      table::OpenOptions o;
      o.exclusive = true;
      o.alias = "KORRUPT_TEST";
      table::WorkArea& a = ws.Use(path, o);
      ws.Close(a.number());
      state = TableState::Sound;
    } catch (const table::TableError&) {
    }
  }
  if (state != TableState::Sound && HeaderSound(path)) state = TableState::Busy;
  if (previous) ws.Select(previous);
  return state;
}

std::string TableStateText(TableState s) {
  switch (s) {
    case TableState::Busy: return "занята";
    case TableState::Damaged: return "испорчена или повреждена";
    case TableState::Missing: return "отсутствует";
    case TableState::Sound: return "в порядке";
  }
  return {};
}

std::vector<FormEntry> GetCurOTHElist() {
  std::vector<FormEntry> out;
  const std::string path = WedPath(Ctx().IMOTH);
  if (Ctx().IMOTH.empty() || !os::FileExists(path)) return out;
  try {
    const forms::FormModel m = forms::FormModel::Load(path);
    for (long r = 1; r <= m.RecCount(); ++r) {
      if (m.Deleted(r) || AllTrim(m.Text(r, "FAIL")) == "F0.DBF") continue;
      out.push_back({m.Num(r, "KOD"), AllTrim(m.Text(r, "NAME")), AllTrim(m.Text(r, "FAIL"))});
    }
  } catch (const table::TableError&) {
  }
  return out;
}

std::vector<OrgEntry> GetOrgsList() {
  std::vector<OrgEntry> out;
  const std::string path = GetDirSchool();
  if (!os::FileExists(path)) return out;
  try {
    const forms::FormModel m = forms::FormModel::Load(path);
    for (long r = 1; r <= m.RecCount(); ++r)
      if (!m.Deleted(r)) out.push_back({m.Num(r, "KOD"), AllTrim(m.Text(r, "NAME")), AllTrim(m.Text(r, "INN_O"))});
  } catch (const table::TableError&) {
  }
  return out;
}

int OpenAllForms() {
  const WorkContext& c = Ctx();
  if (c.MARDB.empty()) return 0;
  auto& ws = table::Areas();
  const int callerArea = ws.CurrentNumber();
  const long callerRec = ws.Current() ? ws.Current()->RecNo() : 0;
  const auto list = GetCurOTHElist();
  std::vector<std::pair<std::string, std::string>> copies;
  std::size_t present = 0;
  const std::string blanks = WedPath(std::to_string(c.GODD) + std::to_string(c.nKvart) + "/");
  for (const auto& f : list) {
    const std::string table = RTrim(c.MARDB) + FormFileName(f.fail);
    if (os::FileExists(table)) ++present;
    else if (os::FileExists(blanks + f.fail)) copies.emplace_back(blanks + f.fail, table);
  }
  if (!list.empty() && present < list.size()) {
    if (present >= 3) {
      CheckProgress progress("Дооткрытие форм", static_cast<double>(copies.size()));
      int made = 0;
      for (const auto& [from, to] : copies) {
        progress.Step();
        if (os::FolderExists(os::FolderOf(to)) && os::CopyFileSafe(from, to)) ++made;
      }
      WriteCurKolErrors(99);
      gui::Ui().Message("Дооткрыто форм: " + std::to_string(made));
    } else {
      WriteCurKolErrors(99);
      gui::Ui().Message("Всего открыто форм: " + std::to_string(present) + "\rПроверка не даст результатов.");
    }
  }
  if (callerArea && ws.Select(callerArea)) ws.Current()->GoTo(callerRec);
  return 0;
}

bool CheckKolForm() {
  const WorkContext& c = Ctx();
  for (const auto& f : GetCurOTHElist())
    if (!os::FileExists(RTrim(c.MARDB) + FormFileName(f.fail))) return false;
  return true;
}

int CheckAllKorrupt() {
  const WorkContext& c = Ctx();
  if (c.P_PRM_USER != 1) {
    gui::Ui().Message("Функция доступна только Главному распорядителю.");
    return 0;
  }
  if (!gui::Ui().Confirm("Вы действительно хотите выполнить поиск испорченных файлов отчетов ?", "Подтверждение",
                         gui::ConfirmButtons::YesNo, false))
    return 0;
  const auto forms = GetCurOTHElist();
  const auto orgs = GetOrgsList();
  std::string text = "Повреждены следующие отчеты:\r\n";
  int found = 0;
  {
    CheckProgress progress("Проверка поврежденных отчетов", static_cast<double>(forms.size() * orgs.size()));
    for (const auto& o : orgs) {
      for (const auto& f : forms) {
        progress.Step();
        if (progress.StopRequested()) break;
        const std::string path = DataPath("DBF/D" + AllTrim(Str(o.kod)) + "/" + FormFileName(f.fail));
        const TableState s = TableStateOf(path);
        if (s != TableState::Busy && s != TableState::Damaged) continue;
        ++found;
        text += std::string(30, '-') + "\r\n" + "Организация: " + o.name + "\r\n" + "Отчет: " + f.name +
                (s == TableState::Busy ? " (занята)" : "") + "\r\n";
      }
    }
  }
  if (found == 0) {
    gui::Ui().Message("Нет поврежденных отчетов. Прверка окончена.");
    return 0;
  }
  if (RootWindow())
    CreateMultyMsbBox(RootWindow(), "Проверка поврежденных отчетов", text, true);
  else
    gui::Ui().Message(text, "Проверка поврежденных отчетов");
  return 0;
}

}  // namespace tamrel::checks
