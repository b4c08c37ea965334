// The opening-balances button: the earlier file is read whole first, the new opening
// columns are computed in memory, then every record to change is locked before anything
// is written, so a refused lock leaves the form as it was and says so.
#include <algorithm>
#include <cstdio>
#include <functional>

#include "balances/balances.h"
#include "forms/properties.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/memvars.h"
#include "ui/actions.h"
#include "ui/reclock.h"

namespace tamrel::balances {

namespace {
// Strips outer blanks, then the last four characters, taken to be the extension: "F1.dbf " gives
// "F1". A name shorter than four characters gives an empty stem, which matches no form. Case is
// kept, and the later comparisons are exact.
std::string Stem(const std::string& im) {
  std::string s = im;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s.size() >= 4 ? s.substr(0, s.size() - 4) : std::string();
}

std::string LineCode(const forms::FormModel& m, long rec) {
  std::string code = m.TextTrim(rec, "KODSTR");
  // A line without a KODSTR is named by its record number, so the message still points to
  // something.
  return code.empty() ? std::to_string(rec) : code;
}

// Writes the model's changes with every record locked first. False (and the user told) when
// a lock is refused or the write failed.
bool WriteCarry(forms::FormModel& m, table::WorkArea& wa) {
  // A carry that changes no figure counts as success without taking a lock, so the user still gets
  // the closing message.
  if (!m.Changed()) return true;
  auto lock = [](table::WorkArea& area, long rec) { return RECLOCK(area, rec, 5); };
  const table::RunLabel label("перенос остатков", Ctx().IZZ);
  const forms::FormModel::WriteResult w = m.Write(wa, lock);
  if (w.ok) return true;
  gui::UiPort& ui = gui::Ui();
  // A positive refusedRecord means a refused lock, and the line is named; otherwise the write
  // itself failed and its error text is shown.
  if (w.refusedRecord > 0)
    ui.Message("Строка " + LineCode(m, w.refusedRecord) + " (запись " + std::to_string(w.refusedRecord) +
                   ") занята другим пользователем.\rОстатки не перенесены: отчет не изменился.",
               "Внимание");
  else
    ui.Message("Остатки не перенесены: отчет не изменился.\r" + w.error, "ОШИБКА");
  return false;
}

// Returns the user to the area and record they were on. An area that can no longer be selected is
// passed over silently.
void Restore(int area, long rec) {
  if (area <= 0) return;
  if (table::WorkArea* wa = table::Areas().Select(area)) wa->GoTo(rec);
}

bool IsStem(const std::string& s, std::initializer_list<const char*> list) {
  return std::any_of(list.begin(), list.end(), [&s](const char* x) { return s == x; });
}
}  // namespace

// True means the carry may go on. A form with no figures is not asked about; otherwise both
// questions need a yes, and the second is put only after the first is accepted. Without a current
// work area the answer is false.
bool ConfirmOstPred(const std::string& cForm) {
  const WorkContext& c = Ctx();
  table::WorkArea* wa = table::Areas().Current();
  if (!wa) return false;
  int cols = c.kstolb;
  // For these stems the leading code columns are taken off the column count, so the scan stops at
  // the last figure column: 12 columns with 2 leading ones means N1 to N10.
  if (IsStem(cForm, {"F69", "F49", "F39", "F69G", "F39G", "F69P", "F39P"}))
    cols -= forms::PropertiesOf(39, c.GODD, c.MEDIKI, c.nKvart).leadingCodeColumns;
  const forms::FormModel m = forms::FormModel::Read(*wa);
  bool data = false;
  // Both loops stop at the first non-zero figure, since one is enough to make the question
  // necessary.
  for (long r = 1; r <= m.RecCount() && !data; ++r) {
    if (m.Deleted(r)) continue;
    for (int k = 1; k <= cols && !data; ++k) {
      const int pos = m.FieldPos("N" + std::to_string(k));
      // Missing and non-numeric columns are passed over. pos counts from 1 and structure() from 0,
      // hence pos - 1.
      if (pos > 0 && m.structure()[pos - 1].type == 'N' && m.Num(r, pos) != 0) data = true;
    }
  }
  if (!data) return true;
  gui::UiPort& ui = gui::Ui();
  return ui.Confirm(
             "В отчет уже внесены данные, Вы хотите загрузить остатки из предыдущего периода? Внесенные данные могут "
             "измениться.",
             "Подтверждение") &&
         ui.Confirm("Вы действительно хотите загрузить остатки из предыдущего периода?", "Подтверждение");
}

// Picks the finder, reader and setter by form stem, MEDIKI and quarter, and runs them through
// carry. The result is 0 on every path, so the outcome reaches the user only through messages.
int GetOstPred() {
  const WorkContext& c = Ctx();
  gui::UiPort& ui = gui::Ui();
  const int year = c.GODD;
  const int kvart = c.nKvart;
  const std::string cForm = Stem(c.IM);
  std::string cMsgOst;
  table::WorkArea* wa = table::Areas().Current();
  if (!wa) {
    ui.Message("Отчет не открыт. Перенос остатков невозможен.", "Внимание");
    return 0;
  }
  // The place is noted before the question and the carry, which may change the selected area;
  // later exits hand it to Restore.
  const int area = table::Areas().CurrentNumber();
  const long rec = wa->RecNo();
  if (year < 2018) {
    ui.Message("Год закрыт. Перенос остатков невозможен.");
    return 0;
  }
  const bool m1 = c.MEDIKI == 1;
  if (year == 2018 && kvart == 4) {
    // These forms are refused outright for this quarter, before any file is looked for.
    if ((m1 && IsStem(cForm, {"F773", "F774", "F74V"})) || (!m1 && IsStem(cForm, {"F173", "F174"}))) {
      ui.Message("4 квартал 2018 года. Перенос остатков невозможен. Изменился бланк формы.");
      return 0;
    }
    // The carry is partial because CarryF1 leaves the lines with codes above 290 at zero in this
    // quarter.
    if (m1 && cForm == "F1")
      ui.Message("4 квартал 2018 года. Изменился бланк формы.\r\rПеренос остатков будет выполнен ЧАСТИЧНО!");
  }
  if (!ConfirmOstPred(cForm)) {
    Restore(area, rec);
    return 0;
  }

  // matched says that the form has a carry rule, exists that its source file was found, and
  // written that the form took the figures. The messages at the end depend on telling these apart.
  bool matched = false;
  bool exists = false;
  bool written = false;
  bool rowsTold = false;  // the carry tells its own count of lines
  using Reader = bool (*)(const std::string&, std::vector<PredRow>&, std::string&);
  // One carry: the finder's result, its reader, and its writer computing in memory.
  auto carry = [&](const Found& f, Reader read,
                   const std::function<std::vector<PredRow>(forms::FormModel&, std::vector<PredRow>)>& fill) {
    matched = true;
    // No file is not a failure here: matched without exists leads to the final message, which
    // lists the periods tried.
    if (f.path.empty()) return true;
    exists = true;
    std::vector<PredRow> pred;
    std::string error;
    // False from carry means that the user has already been told or has declined, so the caller
    // restores the place and adds no message.
    if (!read(f.path, pred, error)) {
      ui.Message("Не удалось прочитать файл " + f.path + ":\r" + error + "\r\rОстатки не перенесены.", "Внимание");
      return false;
    }
    // A file without a figure in the columns the carry takes (an empty form the program made when
    // every form was opened) is no source: carried, it would only put zeros over what was typed.
    const bool figures = std::any_of(pred.begin(), pred.end(), [](const PredRow& r) {
      return std::any_of(r.n.begin(), r.n.end(), [](double v) { return v != 0; });
    });
    if (!figures) {
      ui.Message("В файле " + f.path + " нет остатков: все его суммы, которые переносятся, равны нулю.\r\r"
                 "Остатки не перенесены.",
                 "Внимание");
      return false;
    }
    // A mid-year closing balance is no opening one: the user decides.
    if (f.fallback && !ui.Confirm("Не найден файл за 4 квартал " + std::to_string(year - 1) + "г.\r" + "Найден файл " +
                                      f.path + " (" + std::to_string(f.kvart) + " квартал " + std::to_string(f.year) +
                                      "г.): в нем остатки на конец квартала, а не года.\r\r" +
                                      "Перенести остатки из этого файла?",
                                  "Подтверждение"))
      return false;
    // The form is selected by its kept number and read only now, after the questions, so the model
    // starts from the table's present contents.
    table::WorkArea* form = table::Areas().Select(area);
    forms::FormModel m = forms::FormModel::Read(*form);
    std::vector<PredRow> left;
    try {
      // The setter changes only the model, so an exception here leaves the table as it was;
      // writing starts after it returns.
      left = fill(m, std::move(pred));
    } catch (const forms::NotWhole& e) {
      // A figure the form cannot hold whole is never rounded in: nothing is carried.
      ui.Message("Остатки из файла " + f.path + " не перенесены: форма не вмещает сумму как есть.\r" + e.what() +
                     ".\r\rФорма не изменена.",
                 "Внимание");
      return false;
    }
    // If the write fails, WriteCarry has given the reason and written stays false, which silences
    // the success messages below.
    written = WriteCarry(m, *form);
    if (written && !left.empty()) ui.Message(NotFoundMessage(left), "Внимание");
    // Every code found: the run still ends in words (form 0503769's count says its own).
    else if (written && !rowsTold) ui.Message("Остатки на начало периода перенесены из файла " + f.path + ".", "Внимание");
    return true;
  };
  bool go = true;
  int loaded = 0;
  // left69 and loaded are filled inside the setter lambda below and read after carry returns,
  // which is why they live outside it.
  std::vector<PredRow> left69;
  if (cForm == "F1") {
    // This finder can return a mid-year file with fallback set, in which case carry asks before
    // using it.
    const Found f = GetFilePredOst(year, kvart, cForm, cMsgOst);
    go = m1 ? carry(f, GetDataPredOst_F1,
                    [&](forms::FormModel& m, std::vector<PredRow> p) {
                      return SetDataPredOst_F1(m, std::move(p), year, kvart);
                    })
            : carry(f, GetDataPredOst_F1_2, SetDataPredOst_F1_2);
  } else if (m1 && IsStem(cForm, {"F737", "F73C", "F73D", "F73B", "F73S"})) {
    go = carry(GetFilePredOstF73(year, kvart, cForm, cMsgOst), GetDataPredOst_F73, SetDataPredOst_F73);
  } else if (m1 && kvart == 4 && cForm == "F747") {
    go = carry(GetFilePredOstF747(year, kvart, cForm, cMsgOst), GetDataPredOst_F747, SetDataPredOst_F747);
  } else if (kvart == 4 && ((m1 && IsStem(cForm, {"F68C", "F68", "F68P", "F68I", "F68M"})) ||
                            (!m1 && IsStem(cForm, {"F6B", "F6K"})))) {
    go = carry(GetFilePredOstF68(year, kvart, cForm, cMsgOst), GetDataPredOst_F68, SetDataPredOst_F68);
  } else if (IsStem(cForm, {"F69", "F49"}) ||
           (m1 && IsStem(cForm, {"F69G", "F39G", "F69P", "F39P", "F69I", "F39I", "F69M", "F39M", "F39T", "F39"}))) {
    // Must be set before carry runs, or the general success message would appear next to this
    // form's own count.
    rowsTold = true;
    go = carry(Found{GetFilePredOsF69_16(year, kvart, cForm, cMsgOst), year - 1, 4, false}, GetDataPredOst_F69,
               [&](forms::FormModel& m, std::vector<PredRow> p) {
                 left69 = SetDataPredOst_F69(m, std::move(p), year, kvart, loaded);
                 // The unmatched rows go to left69, and an empty list is returned so that carry
                 // does not also show them in the general message.
                 return std::vector<PredRow>{};
               });
    // Nothing is reported unless the write succeeded, so loaded never announces lines that did not
    // reach the table.
    if (written) {
      if (!left69.empty()) ui.Message(NotFoundMessage69(left69), "Внимание");
      char n[16];
      std::snprintf(n, sizeof n, "%10d", loaded);
      ui.Message(std::string("Загружено строк ") + n + "\rНажмите кнопку ПЕРЕСЧИТАТЬ", "Внимание");
    }
  }
  if (!matched && ((m1 && IsStem(cForm, {"F79A", "F79B", "F79D", "F79P"})) || (!m1 && IsStem(cForm, {"F78A", "F78D"})))) {
    go = carry(Found{GetFilePredOsF79_16(year, kvart, cForm, cMsgOst), year - 1, 4, false}, GetDataPredOst_F79,
               SetDataPredOst_F79);
  } else if (!matched && kvart == 4 && cForm == "F30") {
    go = carry(GetFilePredOstF30(year, kvart, cForm, cMsgOst), GetDataPredOst_F30, SetDataPredOst_F30);
  }
  if (!matched && (kvart == 4 || (kvart == 3 && year == 2018)) &&
      ((m1 && IsStem(cForm, {"F773", "F774", "F74V"})) || (!m1 && IsStem(cForm, {"F173", "F174"})))) {
    // Taken from last year's balance sheet; both columns when this quarter's sheet is missing.
    const int nZAPgr4 = year == 2018 && kvart == 3 && !os::FileExists(PredFileName(c.MARDB, "F1", 2018, 3)) ? 1 : 0;
    // The file looked for is F1, not the form's own; cForm is passed on to the setter only to
    // choose the balance column.
    go = carry(GetFilePredOstF77(year, kvart, "F1", cMsgOst), GetDataPredOst_F77,
               [&](forms::FormModel& m, std::vector<PredRow> p) {
                 return SetDataPredOst_F77(m, std::move(p), cForm, nZAPgr4);
               });
  }
  if (!matched && IsStem(cForm, {"F723", "F123"})) {
    const std::string path = GetFilePredOstF723(year, kvart, cForm, cMsgOst);
    // fallback is false, so a quarter of last year is taken without the mid-year question.
    go = carry(Found{path, year - 1, kvart, false}, GetDataPredOst_F723, SetDataPredOst_F723);
  }
  if (!go) {
    Restore(area, rec);
    return 0;
  }
  // Reached without a failure but with no rule for this form, MEDIKI and quarter. The same form
  // may well have a rule in another quarter: F30 has one only in the fourth.
  if (!matched) {
    ui.Message("По отчету не предусмотрена загрузка данных из предыдущих периодов.", "Внимание");
    Restore(area, rec);
    return 0;
  }
  if (!exists)
    ui.Message("Не найден: " + cMsgOst + "\r\rОстатки на начало периода перенести невозможно!", "Внимание");
  Restore(area, rec);
  return 0;
}

}  // namespace tamrel::balances
