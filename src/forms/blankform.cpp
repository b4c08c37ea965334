#include "forms/blankform.h"

#include "catalog/paths.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/table/table.h"

namespace tamrel::forms {

std::string BlankRefusal(const std::string& form) {
  const std::string guard = table::WriteRefusal(form);
  const std::string aside = os::RunHoldingAside(DataRoot(), form);
  if (aside.empty()) {
    // A refused run settled by keeping every file as it was: the form's figures lie in its old file.
    const std::string kept = os::FormKeptAside(DataRoot(), form);
    if (kept.empty()) return guard;
    std::string text = "Форма " + form + " отсутствует: прерванная операция убрала ее, и при разборе операции все "
                       "файлы оставлены как есть. Цифры формы лежат в ее прежнем файле " + kept +
                       ". Чистый бланк на ее место не берется: скопируйте этот файл на место формы.";
    if (!guard.empty()) text += "\r\r" + guard;
    return text;
  }
  // Its figures lie in the run's folder: a blank there would stand where they are put back.
  std::string text = "Форма " + form + " сейчас отсутствует: ее убрала на время прерванная операция " + aside +
                     ". Чистый бланк на ее место не берется: когда операция будет приведена в порядок, на месте "
                     "будет прежняя форма или принятая.";
  if (!guard.empty()) text += "\r\r" + guard;
  return text;
}

bool MakeFormFromBlank(const std::string& blank, const std::string& form, std::string* why) {
  if (std::string refused = BlankRefusal(form); !refused.empty()) {
    if (why) *why = refused;
    return false;
  }
  std::string error;
  if (os::CopyFileSafe(os::ResolveOrSame(blank), form, &error)) return true;
  if (why) *why = "Не удалось создать отчет " + form + "\r" + error;
  return false;
}

}  // namespace tamrel::forms
