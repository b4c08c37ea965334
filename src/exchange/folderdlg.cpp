// The exchange-folder dialog of the media exchange: the caller's vv_path shown read-only,
// "Обзор" to choose another folder, "Выполнить" or "Отмена" (KKON 1).
#include <memory>

#include "exchange/exchange.h"
#include "exchange/folderdlg.h"
#include "exchange/testing.h"
#include "fieldedit/xbpget.h"
#include "fieldedit/xbpgetcontroller.h"
#include "platform/gui/events.h"
#include "platform/gui/parts.h"
#include "platform/gui/ui_port.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/dirselector.h"
#include "ui/windows.h"

namespace tamrel::exchange {

namespace {
// The longest path the field holds (a path's limit on Linux).
constexpr int kShownPathLength = 4096;

std::function<void(ExchangeFolderParts&)>& Hook() {
  static std::function<void(ExchangeFolderParts&)> hook;
  return hook;
}
}  // namespace

void SetExchangeFolderDialogHookForTests(std::function<void(ExchangeFolderParts&)> hook) { Hook() = std::move(hook); }

std::string VVESTI_PUT(const std::string& SICI) {
  MemVars& vars = Memvars();
  // A run without a screen asks the port for the folder; cancelling is "Отмена".
  if (!gui::Ui().ShowsDialogs()) {
    const std::optional<std::string> chosen = gui::Ui().ChooseFolder(SICI, vars.Get("vv_path").str());
    if (chosen) vars.Set("vv_path", Value(*chosen));
    else vars.Set("KKON", Value(1));
    return vars.Get("vv_path").str();
  }

  gui::Part* previousWindow = gui::AppWindow();
  gui::Part* previousFocus = gui::AppFocus();
  const gui::Size desk = gui::AppDesktop()->currentSize();
  auto dlg = std::make_shared<gui::Dialog>(gui::AppDesktop(), previousWindow,
                                           gui::Point{desk.width / 2 - 250, desk.height / 2 - 150},
                                           gui::Size{600, 150}, false);
  dlg->title = SICI;
  dlg->taskList = true;
  dlg->sysMenu = false;
  dlg->alwaysOnTop = true;
  dlg->maxButton = dlg->minButton = false;
  dlg->create();
  gui::DrawingArea* area = dlg->drawingArea();
  area->setFontCompoundName(DialogFont());
  const int h = area->currentSize().height;

  XbpGetController ctrl(dlg.get());
  // Only "Выполнить" goes on with the exchange: Отмена, Escape and the window's close end it.
  bool accepted = false;
  auto run = std::make_shared<gui::PushButton>(area, nullptr, gui::Point{470, 20}, gui::Size{100, 24});
  run->caption = "Выполнить";
  run->tabStop = true;
  run->activate = [&ctrl, &accepted](const Value&, const Value&, gui::Part*) {
    accepted = true;
    ctrl.getData();
    ctrl.killRead();
  };
  run->create();
  auto cancel = std::make_shared<gui::PushButton>(area, nullptr, gui::Point{360, 20}, gui::Size{100, 24});
  cancel->caption = "Отмена";
  cancel->tabStop = true;
  cancel->activate = [&ctrl, &vars](const Value&, const Value&, gui::Part*) {
    vars.Set("KKON", Value(1));
    ctrl.killRead();
  };
  cancel->create();
  auto label = std::make_shared<gui::Static>(area, nullptr, gui::Point{20, h - 28}, gui::Size{300, 24});
  label->caption = "Введите путь:  ";
  label->create();
  // The field shows the path and writes nothing back.
  auto field = std::make_shared<XbpGet>(area, nullptr, gui::Point{20, h - 56}, gui::Size{440, 24});
  field->name = "245";
  field->editable = false;
  // The path as it is, not padded: the field shows its end, and a padded one showed blanks.
  field->dataLink = [&vars](const std::optional<Value>&) { return Value(RTrim(vars.Get("vv_path").str())); };
  field->create();
  // Room for any folder the user may choose later with "Обзор".
  field->bufferLength = kShownPathLength;
  field->configure();
  XbpGet* fieldRaw = field.get();
  gui::Dialog* raw = dlg.get();
  auto browse = std::make_shared<gui::PushButton>(area, nullptr, gui::Point{470, h - 56}, gui::Size{100, 24});
  browse->caption = "Обзор";
  browse->tabStop = true;
  browse->activate = [&vars, fieldRaw, raw](const Value&, const Value&, gui::Part*) {
    vars.Set("vv_path", Value(MyDlgFolderSelect(vars.Get("vv_path").str(), raw)));
    fieldRaw->SetData();
  };
  browse->create();
  gui::PushButton* runRaw = run.get();
  dlg->setDisplayFocus = [runRaw](const Value&, const Value&, gui::Part*) { gui::SetAppFocus(runRaw); };
  ctrl.create(dlg.get());
  dlg->setModalState(gui::modal::Application);
  dlg->show();
  gui::SetAppWindow(raw);
  gui::SetAppFocus(runRaw);
  if (Hook()) {
    ExchangeFolderParts parts{raw, fieldRaw, runRaw, cancel.get(), browse.get()};
    Hook()(parts);
  }
  ctrl.read(1);
  if (!accepted) vars.Set("KKON", Value(1));
  if (dlg->status()) {
    dlg->setModalState(gui::modal::None);
    dlg->destroy();
  }
  gui::SetAppWindow(previousWindow);
  if (previousFocus && previousFocus->status()) gui::SetAppFocus(previousFocus);
  return vars.Get("vv_path").str();
}

}  // namespace tamrel::exchange
