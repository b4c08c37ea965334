/*
 * Repeats the save dialog until its answer can be written to or the user gives up: each answer is
 * completed, judged by what already stands there, and then returned, refused with a message or put
 * to a yes/no question. After a refusal or a "no" the dialog opens again at the folder and name
 * just tried.
 */
#include "ui/savename.h"

#include "platform/os/paths.h"

namespace tamrel {

std::optional<os::ChosenName> ChooseExportName(const ExportNameDialog& d) {
  gui::UiPort& ui = gui::Ui();
  std::string folder = d.folder, name = d.name;
  while (true) {
    const std::optional<std::string> answer = ui.SaveFileName(d.title, folder, name, d.filters);
    // An empty name, or one of spaces only, counts as a cancel.
    if (!answer || answer->find_first_not_of(' ') == std::string::npos) return std::nullopt;
    const std::string chosen = d.complete ? d.complete(*answer) : *answer;
    const os::ChosenName at = os::JudgeChosenName(chosen);
    folder = os::FolderOf(chosen), name = os::FileNameOf(chosen);
    using Stands = os::ChosenName::Stands;
    if (at.stands == Stands::Nothing) return at;
    if ((at.stands == Stands::Link && at.dangling) || at.stands == Stands::Other) {
      ui.Message("На месте файла «" + at.path + "» — " + at.what + "; файл выгрузки туда не записывается." + "\r" +
                     "Выберите другое имя файла.",
                 d.title);
      continue;
    }
    // A file, or a link to one (replaced itself, never written through).
    if (d.dialogAsksExact && !at.otherSpelling) return at;
    // Reached when the dialog leaves the question to the program, or when the file differs from
    // the chosen name in letter case.
    const std::string spelled =
        at.otherSpelling ? " (его имя отличается от выбранного «" + os::FileNameOf(chosen) +
                               "» только регистром букв; программа не различает такие имена)"
                         : std::string();
    if (ui.Confirm("Файл " + at.path + " уже существует" + spelled + "." + "\r" + "Заменить его?", d.title,
                   gui::ConfirmButtons::YesNo, false))
      return at;
  }
}

}  // namespace tamrel
