#include "shell/errors.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/gui/events.h"
#include "platform/gui/parts.h"
#include "platform/gui/ui_port.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "ui/actions.h"
#include "ui/failure.h"

namespace tamrel {

std::string ErrorLogPath() { return os::ErrorLogPath(); }

void CloseAllTables() {
  auto& ws = table::Areas();
  // Commit what each open area holds before it goes.
  for (int n = 1; n <= 255; ++n) {
    table::WorkArea* a = ws.Select(n);
    if (!a) continue;
    try {
      if (!a->readOnly()) a->Commit();
    } catch (const std::exception& e) {
      // The table is closed all the same: what did not reach it is named in the log.
      LogError("Закрытие таблиц", e.what());
    }
  }
  ws.CloseAll();
  ws.Select(1);
}

namespace {
void AppendLog(const std::string& name, const std::string& what) {
  const os::DateTime t = os::Now();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  os::AppendToLog(ErrorLogPath(), std::string(stamp) + "  " + name + ": " + what + "\n");
}

std::string WithFile(const std::string& what, const std::string& file) {
  return what + (file.empty() ? "" : " (" + file + ")");
}

std::string Describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const table::TableError& e) {
    return WithFile(e.what(), e.file());
  } catch (const RunFailure& e) {
    return WithFile(e.what(), e.file());
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "неизвестная ошибка";
  }
}

struct OpenArea {
  int number;
  std::string path;
};

// The open work areas; the current one stays current.
std::vector<OpenArea> OpenAreas() {
  auto& ws = table::Areas();
  const int current = ws.CurrentNumber();
  std::vector<OpenArea> out;
  for (int n = 1; n <= 255; ++n) {
    if (table::WorkArea* a = ws.Select(n)) out.push_back({n, a->path()});
  }
  ws.Select(current);
  return out;
}

// Closes the tables the failed action opened; those open before it (a dialog's own table)
// are committed and stay, with the area that was current. True when any stayed.
bool CloseTablesOpenedSince(const std::string& name, const std::vector<OpenArea>& before, int current) {
  auto& ws = table::Areas();
  bool kept = false;
  for (int n = 1; n <= 255; ++n) {
    table::WorkArea* a = ws.Select(n);
    if (!a) continue;
    const bool old = std::any_of(before.begin(), before.end(),
                                 [&](const OpenArea& o) { return o.number == n && o.path == a->path(); });
    try {
      if (!a->readOnly()) a->Commit();
    } catch (const std::exception& e) {
      AppendLog(name, std::string("таблица не сохранена при закрытии: ") + e.what());
    }
    if (old) {
      kept = true;
      continue;
    }
    ws.Close(n);
  }
  if (!ws.Select(current)) ws.Select(1);
  return kept;
}

void Report(const std::string& name, const std::string& what, const std::vector<OpenArea>& before, int current) {
  AppendLog(name, what);
  const bool kept = CloseTablesOpenedSince(name, before, current);
  gui::Ui().Message("Непредвиденная ошибка при выполнении «" + name + "».\r" + what +
                        "\r\rПодробности записаны в журнал ошибок " + ErrorLogPath() +
                        (kept ? ".\rТаблицы, открытые этим действием, закрыты, работу можно продолжить."
                              : ".\rОткрытые таблицы закрыты, работу можно продолжить."),
                    "ОШИБКА", gui::MsgIcon::Critical);
}
}  // namespace

Value RunGuarded(const std::string& name, const std::function<Value()>& run) {
  // A dialog left by an exception never reaches its own clean-up: the window and focus it
  // took over would point at a destroyed part.
  gui::Part* window = gui::AppWindow();
  gui::Part* focus = gui::AppFocus();
  gui::Part* desktop = gui::AppDesktop();
  const std::vector<gui::Part*> before = desktop ? desktop->childList() : std::vector<gui::Part*>();
  // The tables open before the action (an entry dialog's own) are not the action's to close.
  const std::vector<OpenArea> areas = OpenAreas();
  const int currentArea = table::Areas().CurrentNumber();
  auto giveBack = [&]() {
    // Its dialogs stay alive on the desktop, application-modal over the main window.
    if (desktop) {
      const auto now = desktop->childList();
      for (auto it = now.rbegin(); it != now.rend(); ++it) {
        if (std::find(before.begin(), before.end(), *it) != before.end()) continue;
        if (auto* dlg = dynamic_cast<gui::Dialog*>(*it)) {
          dlg->setModalState(gui::modal::None);
          dlg->destroy();
        }
      }
    }
    gui::SetAppWindow(window);
    if (focus && focus->status()) gui::SetAppFocus(focus);
  };
  try {
    return run();
  } catch (...) {
    giveBack();
    Report(name, Describe(std::current_exception()), areas, currentArea);
  }
  return Value();
}

void LogError(const std::string& name, const std::string& what) { AppendLog(name, what); }

bool RunStartupGuarded(const std::function<bool()>& run) {
  try {
    return run();
  } catch (...) {
    const std::string what = Describe(std::current_exception());
    AppendLog("Запуск программы", what);
    CloseAllTables();
    gui::Ui().Message("Ошибка при запуске программы.\r" + what + "\r\rПодробности записаны в журнал ошибок " +
                          ErrorLogPath() + ".\rДАЛЬНЕЙШАЯ РАБОТА НЕВОЗМОЖНА.",
                      "ОШИБКА", gui::MsgIcon::Critical);
  }
  return false;
}

void InstallErrorBoundary() { SetActionBoundary(RunGuarded); }

}  // namespace tamrel
