/*
 * Works on the form files that the period's catalogue calls for: it makes missing ones from
 * blanks, lists those still absent and searches the institutions for damaged ones. GetCurOTHElist
 * supplies the forms for all three tasks, and GetOrgsList adds the institutions for the search. A
 * file path is put together from an institution's folder and FormFileName of the catalogue entry.
 * The list functions with an error argument tell a failed read from an empty list.
 */
#include "checks/files.h"

#include <cstdint>

#include "catalog/institutions.h"
#include "catalog/paths.h"
#include "catalog/period_catalog.h"
#include "catalog/school.h"
#include "checks/catalogue.h"
#include "checks/errorcount.h"
#include "checks/progress.h"
#include "forms/blankform.h"
#include "forms/formmodel.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "ui/actions.h"
#include "ui/msgbox.h"

namespace tamrel::checks {

// Entries are appended to out, which is not cleared first. On failure nothing is added.
bool GetCurOTHElist(std::vector<FormEntry>& out, std::string* error) {
  const std::string path = CatalogPath();
  // No period chosen: no catalogue of its own, whatever file the default name finds.
  if (Ctx().IMOTH.empty()) {
    if (error) *error = CatalogueMissing(path);
    return false;
  }
  std::vector<PeriodCatalogRow> rows;
  if (!ReadCatalogue(path, rows, error)) return false;
  for (const PeriodCatalogRow& r : rows) {
    // Entries with this file name never reach the list, so such a form is neither expected, nor
    // made, nor searched for damage.
    if (AllTrim(r.fail) == "F0.DBF") continue;
    out.push_back({r.kod, AllTrim(r.name), AllTrim(r.fail)});
  }
  return true;
}

// A failed read looks like an empty list here. Where the difference matters, the form with the
// error argument is needed, as in CheckAllKorrupt.
std::vector<FormEntry> GetCurOTHElist() {
  std::vector<FormEntry> out;
  GetCurOTHElist(out, nullptr);
  return out;
}

bool GetOrgsList(std::vector<OrgEntry>& out, std::string* error) {
  std::vector<InstitutionRow> rows;
  if (!ReadCurrentInstitutions(rows, error)) return false;
  for (const InstitutionRow& r : rows) out.push_back({r.kod, AllTrim(r.name), AllTrim(r.inn)});
  return true;
}

int OpenAllForms() {
  const WorkContext& c = Ctx();
  if (c.MARDB.empty()) return 0;
  auto& ws = table::Areas();
  // The caller's work area and record are noted so that the last step can go back to them after
  // the tables used in between.
  const int callerArea = ws.CurrentNumber();
  const long callerRec = ws.Current() ? ws.Current()->RecNo() : 0;
  const auto list = GetCurOTHElist();
  std::vector<std::pair<std::string, std::string>> copies;
  std::size_t present = 0;
  // Year and nKvart are joined without a separator: 2024 and 1 give the folder 20241/.
  const std::string blanks = WedPath(std::to_string(c.GODD) + std::to_string(c.nKvart) + "/");
  for (const auto& f : list) {
    const std::string table = RTrim(c.MARDB) + FormFileName(f.fail);
    // A missing form without a blank enters neither count, so present and copies together can fall
    // short of the list.
    if (os::FileExists(table)) ++present;
    else if (os::FileExists(blanks + f.fail)) copies.emplace_back(blanks + f.fail, table);
  }
  // Missing forms are made only if at least three are already there; with two out of ten the user
  // just gets a message. In each branch the error count becomes 99, because a count taken over an
  // incomplete set no longer holds.
  if (!list.empty() && present < list.size()) {
    // A form made from its blank is a write into the institution: while a cut-off run over it
    // is unsettled none is made, and the user is told why.
    std::string refused;
    // A form a cut-off run moved aside is told by name (its words hold the guard's as well).
    for (const auto& pair : copies)
      if (std::string r = forms::BlankRefusal(pair.second); r.size() > refused.size()) refused = r;
    if (present >= 3 && !refused.empty()) {
      WriteCurKolErrors(99);
      gui::Ui().Message("Дооткрыто форм: 0\rНедостающие формы (" + std::to_string(copies.size()) +
                            ") из бланков не созданы.\r\r" + refused,
                        "Внимание");
    } else if (present >= 3) {
      CheckProgress progress("Дооткрытие форм", static_cast<double>(copies.size()));
      int made = 0;
      for (const auto& [from, to] : copies) {
        progress.Step();
        // Only successes are counted, so the number reported can be lower than the number of
        // copies planned. A form whose folder does not exist is passed over.
        if (os::FolderExists(os::FolderOf(to)) && forms::MakeFormFromBlank(from, to, nullptr)) ++made;
      }
      WriteCurKolErrors(99);
      gui::Ui().Message("Дооткрыто форм: " + std::to_string(made));
    } else {
      WriteCurKolErrors(99);
      gui::Ui().Message("Всего открыто форм: " + std::to_string(present) + "\rПроверка не даст результатов.");
    }
  }
  // Area number 0 means that none was selected before, and then there is nothing to restore.
  if (callerArea && ws.Select(callerArea)) ws.Current()->GoTo(callerRec);
  return 0;
}

bool CheckKolForm() { return MissingForms().empty(); }

// Looks at the disk anew on each call, so after OpenAllForms it gives the forms that could not be
// made.
std::vector<FormEntry> MissingForms() {
  const WorkContext& c = Ctx();
  std::vector<FormEntry> out;
  for (const auto& f : GetCurOTHElist())
    if (!os::FileExists(RTrim(c.MARDB) + FormFileName(f.fail))) out.push_back(f);
  return out;
}

std::string MissingFormsText(const std::vector<FormEntry>& missing) {
  if (missing.empty()) return std::string();
  std::string text = "Не открыты формы (" + std::to_string(missing.size()) + "):\r";
  for (const FormEntry& f : missing) text += FormFileName(f.fail) + " — " + f.name + "\r";
  // The toolbar's full check checks the forms there are; the report list's makes the missing
  // ones from the period's blanks first.
  return text +
         "\rОткройте их: «Отчеты» → «Ввод и корректировка данных» → выбрать форму (она создается из бланка), "
         "или кнопкой «Полная проверка отчета» в списке отчетов: она создает все недостающие формы. "
         "Затем выполните полную проверку снова.";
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
  // A list that does not read would make an empty search, reported as clean: the run stops.
  std::vector<FormEntry> forms;
  std::vector<OrgEntry> orgs;
  std::string error;
  if (!GetCurOTHElist(forms, &error) || !GetOrgsList(orgs, &error)) {
    gui::Ui().Message(error + "\rПоиск поврежденных отчетов не выполнен.");
    return 0;
  }
  std::string text = "Повреждены следующие отчеты:\r\n";
  int found = 0;
  bool stopped = false;
  {
    // One step is planned for each form of each institution: 20 forms and 50 institutions make
    // 1000. The block ends the progress before a result is shown.
    CheckProgress progress("Проверка поврежденных отчетов", static_cast<double>(forms.size() * orgs.size()));
    for (std::size_t i = 0; i < orgs.size() && !stopped; ++i) {
      const OrgEntry& o = orgs[i];
      for (const auto& f : forms) {
        progress.Step();
        // The break leaves only the inner loop; the flag in the outer condition ends the rest.
        if ((stopped = progress.StopRequested())) break;
        // The path comes from the institution's number, 17 giving DBF/D17/, so the search never
        // has to change the current institution. AllTrim removes the padding of Str.
        const std::string path = DataPath("DBF/D" + AllTrim(Str(o.kod)) + "/" + FormFileName(f.fail));
        const TableState s = TableStateOf(path);
        // A busy table is counted and listed like a damaged one, with a mark after its name; other
        // states are passed over without a word.
        if (s != TableState::Busy && s != TableState::Damaged) continue;
        ++found;
        text += std::string(30, '-') + "\r\n" + "Организация: " + o.name + "\r\n" + "Отчет: " + f.name +
                (s == TableState::Busy ? " (занята)" : "") + "\r\n";
      }
    }
  }
  // A stopped search has not looked at every form: it never reads as a clean result.
  if (stopped) text = "Проверка прервана пользователем: проверены не все отчеты.\r\n" + text;
  if (found == 0) {
    gui::Ui().Message(stopped ? "Проверка прервана пользователем: проверены не все отчеты.\rСреди проверенных "
                                "поврежденных отчетов нет."
                              : "Нет поврежденных отчетов. Прверка окончена.");
    return 0;
  }
  // The scrolling box needs a parent window; without one the same text goes to the UI port.
  if (RootWindow())
    CreateMultyMsbBox(RootWindow(), "Проверка поврежденных отчетов", text, true);
  else
    gui::Ui().Message(text, "Проверка поврежденных отчетов");
  return 0;
}

}  // namespace tamrel::checks
