// The workbook layer tells the user things through hooks; here they reach the UI port.
#include <cstdlib>

#include "platform/gui/events.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/workbook/myoffice.h"
#include "ui/runprogress.h"

namespace tamrel {

std::string ViewerLogPath() { return os::ProgramFolder() + "tamrel_viewer.log"; }

namespace {

// Hands the file to the desktop's opener and waits a few seconds for its verdict: an opener
// that fails (no program for the file, a document it cannot take) ends at once with a
// reason, one that works may stay with its program and is left running.
bool OpenAndWatch(const std::string& path, std::string* why) {
  const char* noOpen = std::getenv("TAMREL_NO_DESKTOP_OPEN");
  if (os::DesktopOpenHooked() || (noOpen && *noOpen))
    return os::OpenWithDesktop(path, why);
  const std::string opener = os::FindProgram("xdg-open");
  if (opener.empty()) {
    *why = "не найдена программа xdg-open, которая открывает файлы программой рабочего стола";
    return false;
  }
  // What the opener and the programs it tries say (in English, a line per program tried)
  // goes to a log of its own, written afresh for each book; a failure names that file only.
  const std::string log = ViewerLogPath();
  std::string head = "Книга «" + path + "» передана программе xdg-open (" + opener + ").\n";
  const bool logged = os::WriteFileSafe(log, head);
  os::ProcessResult r;
  {
    // The opener may take seconds to hand the book over: the wait is on screen, and a stop only
    // ends the wait (the book is already the desktop program's).
    RunProgress wait("Открытие книги", 0);
    wait.SetText("Книга передается программе просмотра: " + os::FileNameOf(path));
    r = os::RunWatched(
        opener, {!path.empty() && path[0] == '-' ? "./" + path : path}, logged ? log : std::string(), 5000,
        [&wait] {
          wait.Pulse();
          gui::ProcessPaintEvents();
        },
        [&wait] { return wait.StopRequested(); },
        // Still running: the book went to its program, which may yet give up on it; then the
        // user learns that the book was not shown and where it lies.
        [path](int code, bool normal) {
          if (normal && code == 0) return;
          gui::Ui().Message("Программа просмотра завершилась с ошибкой" +
                            (normal ? " (код " + std::to_string(code) + ")" : std::string()) +
                            " и книгу не показала. Книга сохранена в файле «" + path + "».");
        });
  }
  if (!r.started) {
    *why = "не удалось запустить xdg-open: " + r.error;
    return false;
  }
  if (r.running) return true;
  const bool ok = r.exitCode == 0;
  if (!ok) {
    const auto said = logged ? os::ReadFile(log) : std::nullopt;
    const bool saidMore = said && said->size() > head.size();
    *why = "программа просмотра завершилась с кодом " + std::to_string(r.exitCode) +
           (saidMore ? "; что она ответила, записано в файле «" + log + "»" : "");
  }
  return ok;
}

}  // namespace

void InitOfficeHooks() {
  OfficeHooks hooks = DefaultOfficeHooks();
  hooks.showMessage = [](const std::string& text) { gui::Ui().Message(text); };
  hooks.openFile = [](const std::string& path, std::string* error) {
    std::string why;
    const bool hooked = os::DesktopOpenHooked();
    if (!OpenAndWatch(path, &why)) {
      if (error) *error = why;
      return false;
    }
    // Where the workbook is, in case its program shows nothing.
    if (!hooked) gui::Ui().Message("Книга сохранена в файле «" + path + "» и передана программе просмотра.");
    return true;
  };
  SetOfficeHooks(std::move(hooks));
}

}  // namespace tamrel
