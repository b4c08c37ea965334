#include "balances/balances.h"
#include "calc/register.h"
#include "catalog/hooks.h"
#include "consolidation/consolidation.h"
#include "exchange/exchange.h"
#include "checks/checks.h"
#include "forms/korrekt.h"
#include "platform/gui/events.h"
#include "platform/xbase/context.h"
#include "sheetin/sheetin.h"
#include "sheetout/output.h"
#include "treasury/export/driver.h"
#include "treasury/import/import.h"
#include "shell/dialogs.h"
#include "shell/errors.h"
#include "shell/help.h"
#include "shell/keptruns.h"
#include "shell/mainwindow.h"
#include "shell/period.h"
#include "shell/startup.h"
#include "ui/actions.h"
#include "ui/printing.h"
#include "update/download.h"
#include "update/update.h"
#include "xml/export/driver.h"
#include "xml/tax/steps.h"

namespace tamrel {

namespace {
int Arg(const ActionArgs& a, std::size_t i, int def = 0) {
  return i < a.size() && a[i].IsNum() ? static_cast<int>(a[i].num()) : def;
}
std::string ArgText(const ActionArgs& a, std::size_t i) { return i < a.size() ? a[i].str() : std::string(); }

template <class F>
ActionFn NoArgs(F f) {
  return [f](const ActionArgs&) {
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      return Value();
    } else {
      return Value(f());
    }
  };
}
}  // namespace

void RegisterShellActions() {
  InstallErrorBoundary();
  // The shell's own functions.
  RegisterAction("Vibr_Peri", [](const ActionArgs& a) { return Value(Vibr_Peri(Arg(a, 0, 1))); });
  RegisterAction("KVARTAL", [](const ActionArgs& a) { return Value(KVARTAL(Arg(a, 0))); });
  RegisterAction("NANA", [](const ActionArgs& a) { return Value(NANA(Arg(a, 0))); });
  RegisterAction("NOVIP", NoArgs(NOVIP));
  RegisterAction("SERV2", NoArgs(SERV2));
  RegisterAction("VVOD_DAT2", NoArgs(VVOD_DAT2));
  // No window calls it: the data root's settings table made the current table, for scripts.
  RegisterAction("PODGOT", [](const ActionArgs&) { return Value(PODGOT()); });
  RegisterAction("VVOD_DAT3", NoArgs([] { return VVOD_DAT3(RootWindow()); }));
  RegisterAction("TREE", NoArgs(TREE));
  RegisterAction("SettleKeptRuns", NoArgs(SettleKeptRuns));
  RegisterAction("AppQuit", NoArgs(AppQuit));
  RegisterAction("Spra1", NoArgs(Spra1));
  RegisterAction("ABOUT_TR", NoArgs(ABOUT_TR));
  RegisterAction("ABOUT2", NoArgs(ABOUT2));
  RegisterAction("PERVOE_DEISTVIE", NoArgs(PERVOE_DEISTVIE));
  RegisterAction("Help_Tam", NoArgs(Help_Tam));
  RegisterAction("GoToTrelvikSoft", NoArgs(GoToTrelvikSoft));
  RegisterAction("DunmereEmail", NoArgs(DunmereEmail));
  // Window arguments travel as NIL; the callee takes the main window.
  RegisterAction("InfoBox", [](const ActionArgs& a) {
    return Value(InfoBox(a.size() > 0 ? a[0].str() : Ctx().Imma, a.size() > 1 ? a[1].str() : Ctx().nam_peri,
                         RootWindow()));
  });
  RegisterAction("ShowHelp", [](const ActionArgs& a) {
    return Value(ShowHelp(gui::AppWindow(), ArgText(a, 1), ArgText(a, 2)));
  });
  RegisterAction("Read_Help", [](const ActionArgs& a) {
    ValueArray lines;
    for (const auto& l : Read_Help(ArgText(a, 0))) lines.push_back(Value(l));
    return Value::Array(std::move(lines));
  });
  RegisterAction("NEW_YEAR", [](const ActionArgs& a) {
    NEW_YEAR(ArgText(a, 0), Arg(a, 1, 10), Arg(a, 2, 4), Arg(a, 3, 500), Arg(a, 4, 30), Arg(a, 5, 54),
             Arg(a, 6, 7), Arg(a, 7, 2));
    return Value();
  });

  // The catalog's entry points (Vibor_Podr, Vibor_OTHE, Vibor_SVOD, the books, PRIEM2…).
  RegisterCatalogActions();
  RegisterAction("Nast_Printer", NoArgs(Nast_Printer));
  RegisterAction("Peh_spra", NoArgs(Peh_spra));
  // The report form editor (Korrekt and its helpers).
  RegisterFormActions();
  // Consolidated reports (ZAPSVOD for the editor, MakeAllSvod for the menu).
  RegisterConsolidationActions();
  // Recalculation: the entry dialog's button and the browse's per-line hook.
  RegisterCalcActions();
  // Spreadsheet output of the reports (PEHA_EXL).
  sheetout::RegisterSheetoutActions();
  // The control checks (Proverk1, Proverk2, error counts, damaged files).
  RegisterCheckActions();
  // The opening balances (GetOstPred for the entry window's button, osttat for NOVIP,
  // CheckAllOstatki for the menu).
  RegisterBalancesActions();
  // The report exchange on media and the reception log (PRIEM, ViborOTH, ShowLogARH).
  RegisterExchangeActions();
  // The treasury text export (CreatELBU for the treasury popup).
  treasury::RegisterTreasuryExportActions();
  // The treasury text import (ZA_IZ_FK for the entry dialog's button).
  treasury::fkimport::RegisterTreasuryImportActions();
  // Spreadsheet import of 0503730, 0503721 and 0503768 (ImportXLS, ChangeParamIM).
  sheetin::RegisterSheetinActions();
  // Structure updates of the institutions table and of 0503769 forms (UpdateSchool, Update769).
  update::RegisterUpdateActions();
  // The XML export (CreateXML for the export menus, ChangeParam2 for its settings).
  RegisterXmlExportActions();
  // The tax-service documents' filling, pruning and 0503769 writer, plugged into that export.
  RegisterTaxXmlSteps();
  // The program update download (SetUpdates); after the hand-over the program ends without a question.
  update::RegisterUpdateDownloadActions();
  update::SetProgramEnd(AppEndNow);
}

}  // namespace tamrel
