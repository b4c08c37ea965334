#include "exchange/arhlog.h"
#include "exchange/choice.h"
#include "catalog/paths.h"
#include "exchange/exchange.h"
#include "exchange/network.h"
#include "exchange/settings.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/xbase/context.h"
#include "ui/actions.h"

namespace tamrel {

namespace {
int Arg(const ActionArgs& a, std::size_t i, int def = 0) {
  return i < a.size() && a[i].IsNum() ? static_cast<int>(a[i].num()) : def;
}
}  // namespace

void RegisterExchangeActions() {
  // Menu: "~Передача отчетов", "~Прием отчетов", and after Vibor_SVOD the consolidated sending.
  RegisterAction("PRIEM", [](const ActionArgs& a) { return Value(exchange::PRIEM(Arg(a, 0, 2))); });
  // The start: a receive from a medium cut off between two forms is told.
  RegisterAction("CheckInterruptedMediaReceive", [](const ActionArgs&) {
    return Value(exchange::CheckInterruptedMediaReceive());
  });
  // Menu: the exchange by choice. Further numbers (runs without a screen) are the catalogue
  // records chosen, in their order, in place of the dialog.
  RegisterAction("ViborOTH", [](const ActionArgs& a) {
    const int dir = Arg(a, 0, 1);
    if (a.size() > 1) {
      std::vector<long> records;
      for (std::size_t i = 1; i < a.size(); ++i)
        if (a[i].IsNum()) records.push_back(static_cast<long>(a[i].num()));
      return Value(exchange::ViborOTHScripted(dir, records));
    }
    return Value(exchange::ViborOTH(dir));
  });
  // Settings menu: "Настройки архиватора для передачи отчетов в МО через Интернет".
  RegisterAction("CreateDlgParam", [](const ActionArgs&) { return Value(exchange::CreateDlgParam()); });
  // Menu "Передача отчетов через интернет" and its toolbar button (the shell tests MARDB
  // first; so does a run without a screen).
  RegisterAction("ArhData", [](const ActionArgs&) {
    if (Ctx().MARDB.empty()) {
      gui::Ui().Message("Не выбрано подразделение!");
      return Value(0);
    }
    return Value(exchange::ArhData());
  });
  // Menu "Прием отчетов из интернета".
  RegisterAction("ReArh", [](const ActionArgs&) { return Value(exchange::ReArh()); });
  // The folders of the catalogue (GetDirFldDONE and its kin) come from the same reader.
  SetExchangeFoldersReader([] {
    ExchangeFolders f;
    f.ok = os::FileExists(GetDirParam());
    const exchange::ParamArh p = exchange::GetParamArh();
    f.exportFolder = p.exportFolder;
    f.importFolder = p.importFolder;
    return f;
  });
  RegisterAction("ShowLogARH", [](const ActionArgs&) { return Value(exchange::ShowLogARH()); });
  // The log's "Печать" over the period's rows as the dialog shows them first.
  RegisterAction("PrintLogARH", [](const ActionArgs&) {
    return Value(exchange::PrintLogARH(exchange::LogRowsForPrint()));
  });
}

}  // namespace tamrel
