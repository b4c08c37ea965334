#include "catalog/hooks.h"

#include "catalog/notify.h"
#include "platform/gui/part.h"

namespace tamrel {

namespace {
void NotAvailable(const std::string& what) {
  ShowMessage("Функция \"" + what + "\" в этой сборке программы не подключена.", "Внимание");
}
}  // namespace

CatalogActions& Actions() {
  static CatalogActions actions;
  return actions;
}

void RunKorrekt(int che, long recNo, const std::string& izfor) {
  if (Actions().Korrekt) return Actions().Korrekt(che, recNo, izfor);
  NotAvailable("Ввод и корректировка отчета");
}

void RunProverk2(int ched) {
  if (Actions().Proverk2) return Actions().Proverk2(ched);
  NotAvailable("Проверка отчетов");
}

void RunOpenAllForms() {
  if (Actions().OpenAllForms) Actions().OpenAllForms();
}

void RunShowHelp(const std::string& caption, const std::string& section) {
  if (Actions().ShowHelp) return Actions().ShowHelp(caption, section);
  ShowMessage("Справка не загружена.", caption);
}

void RefreshBanner() {
  if (Actions().InfoBox) Actions().InfoBox();
}

void RunNastPrinter() {
  if (Actions().Nast_Printer) return Actions().Nast_Printer();
  NotAvailable("Настройка принтера");
}

void RunPehSpra() {
  if (Actions().Peh_spra) return Actions().Peh_spra();
  NotAvailable("Печать справочника");
}

gui::Part* RootWindowOrDesktop() {
  if (Actions().RootWindow) {
    if (gui::Part* root = Actions().RootWindow()) return root;
  }
  return gui::AppDesktop();
}

}  // namespace tamrel
