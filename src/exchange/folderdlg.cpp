// The exchange-folder dialog of the media exchange: the caller's vv_path shown read-only,
// "Обзор" to choose another folder, "Выполнить" or "Отмена" (KKON 1).
#include <memory>

#include "exchange/exchange.h"
#include "exchange/folderdlg.h"
#include "exchange/testing.h"
#include "fieldedit/xbpget.h"
#include "fieldedit/xbpgetcontroller.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/gui/parts.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/dirselector.h"
#include "ui/windows.h"

namespace tamrel::exchange {

namespace {
// The longest path the field holds (a path's limit on Linux).
constexpr int kShownPathLength = 4096;

// The folder's field: on entry the whole path is marked and shown from its start, so that a
// path typed replaces it, rather than going after its end (scrolled out of sight with the
// blanks of the buffer).
class PathField : public XbpGet {
 public:
  using XbpGet::XbpGet;
  gui::Part* onReturn = nullptr;  // "Выполнить": Return after a typed path runs the exchange
  void SetInputFocus(const Value& mp1, const Value& mp2) override {
    XbpGet::SetInputFocus(mp1, mp2);
    if (!hasInputFocus()) return;
    const int shown = value.IsChar() ? Len(RTrim(value.str())) : 0;
    if (shown > 0) setMarked(shown + 1, 1);
  }
  void Keyboard(int nKey) override {
    // The field is the dialog's only one: Return there would only move on to a button.
    if (nKey == gui::key::Return && onReturn) {
      gui::PostAppEvent(gui::ev::Activate, Value(), Value(), onReturn);
      return;
    }
    XbpGet::Keyboard(nKey);
  }
};

std::string& LastFolder() {
  static std::string folder;
  return folder;
}

std::function<void(ExchangeFolderParts&)>& Hook() {
  static std::function<void(ExchangeFolderParts&)> hook;
  return hook;
}
}  // namespace

std::string ExchangeFolderStart() {
  return LastFolder().empty() ? os::WithSeparator(os::MediaFolder()) : LastFolder();
}

void RememberExchangeFolder(const std::string& folder) {
  LastFolder() = folder.empty() ? std::string() : os::WithSeparator(folder);
}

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
  // The folder the dialog opens with; a folder a run went through before counts as chosen.
  const std::string startFolder = AllTrim(vars.Get("vv_path").str());
  const bool startChosen = !LastFolder().empty() && startFolder == LastFolder();
  bool browsed = false;
  // Only "Выполнить" goes on with the exchange: Отмена, Escape and the window's close end it.
  bool accepted = false;
  auto run = std::make_shared<gui::PushButton>(area, nullptr, gui::Point{470, 20}, gui::Size{100, 24});
  run->caption = "Выполнить";
  run->tabStop = true;
  run->activate = [&ctrl, &accepted, &vars, &startFolder, startChosen, &browsed](const Value&, const Value&,
                                                                                gui::Part*) {
    ctrl.getData();
    const std::string folder = AllTrim(vars.Get("vv_path").str());
    // Nothing chosen: the run would read or write the folder the dialog merely opened with
    // (the home folder when no medium is mounted); the user says so first, or chooses again.
    if (!startChosen && !browsed && folder == startFolder) {
      const bool receiving = Memvars().GetNum("NAB") == 1;
      const std::string question =
          std::string("Папка обмена не выбрана.\r\r") +
          (receiving ? "Принять отчеты из папки " : "Записать отчеты в папку ") + folder + " ?";
      if (!gui::Ui().Confirm(question, "Внимание", gui::ConfirmButtons::YesNo, false)) return;
    }
    accepted = true;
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
  // The path may be typed: the field edits it in a buffer with room for any path (a path's
  // limit on Linux) and writes it back to vv_path.
  auto field = std::make_shared<PathField>(area, nullptr, gui::Point{20, h - 56}, gui::Size{440, 24});
  field->name = "245";
  field->editable = true;
  field->dataLink = [&vars](const std::optional<Value>& v) {
    if (v) vars.Set("vv_path", Value(RTrim(v->str())));
    return Value(PadR(RTrim(vars.Get("vv_path").str()), kShownPathLength));
  };
  field->onReturn = run.get();
  field->create();
  XbpGet* fieldRaw = field.get();
  // Shown from its start: the buffer's blanks stand after the path.
  const auto showFromStart = [fieldRaw] {
    if (!fieldRaw->hasInputFocus()) fieldRaw->setMarked(1, 1);
  };
  showFromStart();
  gui::Dialog* raw = dlg.get();
  auto browse = std::make_shared<gui::PushButton>(area, nullptr, gui::Point{470, h - 56}, gui::Size{100, 24});
  browse->caption = "Обзор";
  browse->tabStop = true;
  browse->activate = [&vars, fieldRaw, raw, &browsed, showFromStart](const Value&, const Value&, gui::Part*) {
    // What was typed so far is where the folder tree opens.
    fieldRaw->GetData();
    const std::string before = vars.Get("vv_path").str();
    const std::string chosen = MyDlgFolderSelect(before, raw);
    if (chosen != before) browsed = true;
    vars.Set("vv_path", Value(chosen));
    fieldRaw->SetData();
    showFromStart();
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
