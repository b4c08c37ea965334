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
    if (kept.empty()) {
      // Its own line of the record is the damaged one: which old file is the form is not known,
      // but its figures are in one of them, and a blank would stand where they are to be put.
      const std::vector<std::string> maybe = os::FormsPossiblyKeptAside(DataRoot(), form);
      if (maybe.empty()) return guard;
      std::string list;
      for (std::size_t i = 0; i < maybe.size() && i < 20; ++i) list += "\r" + maybe[i];
      if (maybe.size() > 20) list += "\rи еще " + std::to_string(maybe.size() - 20);
      std::string text = "Форма " + form + " отсутствует: прерванная операция убрала ее, и при разборе операции все "
                         "файлы оставлены как есть. Ее строка в записи операции повреждена, поэтому не известно, "
                         "который из прежних файлов операции — эта форма; цифры формы лежат в одном из них:" + list +
                         "\rЧистый бланк на ее место не берется: найдите среди них прежний файл формы и скопируйте его "
                         "на место формы.";
      if (!guard.empty()) text += "\r\r" + guard;
      return text;
    }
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
