// The media exchange: the period's forms between MARDB and a folder the user names. The run:
// whether it may start, its folder, forms and holds, the forms one by one under one progress
// window, and the closing summary that names what could not be written.
#include <algorithm>
#include <filesystem>
#include <optional>

#include "catalog/paths.h"
#include "catalog/period_catalog.h"
#include "catalog/tables.h"
#include "checks/errorcount.h"
#include "checks/files.h"
#include "checks/lastcheck.h"
#include "exchange/exchange.h"
#include "exchange/media_internal.h"
#include "exchange/medialist.h"
#include "exchange/network.h"
#include "forms/properties.h"
#include "platform/gui/ui_port.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/runprogress.h"

namespace tamrel::exchange {

using media_internal::CatalogRow;
using media_internal::CheckCard;
using media_internal::kCR;
using media_internal::MediaRun;
using media_internal::Say;
using media_internal::SendCard;

namespace {

// The private variables of one run, shared by name with the folder dialog.
class RunScope {
 public:
  RunScope() {
    Memvars().PushScope();
    Memvars().DeclarePrivate("vv_path", Value(ExchangeFolderStart()));
    Memvars().DeclarePrivate("KKON", Value(0));
    Memvars().DeclarePrivate("kcoli", Value(0));
  }
  ~RunScope() { Memvars().PopScope(); }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
};

// Open tables are closed and the first area selected whatever way the run ends.
struct CloseAllAtEnd {
  ~CloseAllAtEnd() {
    table::Areas().CloseAll();
    table::Areas().Select(1);
  }
};

// The catalogue's rows with the texts this exchange works with: FAIL without spaces, NAME
// without its padding.
bool ReadCatalog(const std::string& path, std::vector<CatalogRow>& rows, std::string& error) {
  if (!ReadPeriodCatalog(path, rows, &error)) return false;
  for (CatalogRow& r : rows) {
    r.fail = AllTrim(r.fail);
    r.name = RTrim(r.name);
  }
  return true;
}

// A run starts only for a chosen institution and period (a run over the whole catalogue only
// in an opened period); a whole send only after a full check that found no error, with every
// form of the period opened.
bool MayExchange(int NABB, bool byChoice) {
  WorkContext& c = Ctx();
  if (c.Imma == "Организация не выбрана") {
    Say(std::string("Организация не выбрана") + kCR + kCR + "Запись невозможна");
    return false;
  }
  if (c.nam_peri == "Период не выбран" || c.nKvart == 0) {
    Say(std::string("Не выбран период отчета") + kCR + kCR + "Запись невозможна");
    return false;
  }
  if (NABB == 1 && c.CHE == 3) {
    Say(std::string("Некорректное действие") + kCR + kCR + "Прием сводных отчетов не предусмотрен");
    return false;
  }
  if (NABB == 2 && c.CHE == 3) {
    c.MARDB = KindFolder(c.nKvart, c.NUFA);
    if (c.NUFA == 0) {
      Say("Не определен вид сводного отчета");
      return false;
    }
  }
  // The sender's ИНН is judged as the network send judges it, whole or by choice.
  if (NABB == 2) {
    if (const std::string refusal = SenderInnRefusal(); !refusal.empty()) {
      Say(refusal);
      return false;
    }
  }
  if (!byChoice) {
    if (c.nam_peri.find("(НЕ ОТКРЫТ)") != std::string::npos) {
      Say(c.nam_peri);
      return false;
    }
    if (NABB == 2) {
      // A consolidated kind has no error count of its own.
      if (c.CHE != 3) {
        const int errors = ReadCurKolErrors();
        if (errors == 99) {
          Say(std::string("Сначала выполните Полную проверку отчета. ") + kCR + "Отправка отчетов невозможна.");
          return false;
        }
        if (errors > 0) {
          Say(std::string("В отчете есть ошибки! ") + kCR + "Отправка отчетов невозможна.");
          return false;
        }
      }
      if (const auto missing = checks::MissingForms(); !missing.empty()) {
        Say(c.Imma + kCR + kCR + "Не удалось отправить отчеты!" + kCR + kCR + "Открыты не все отчеты!" + kCR +
                checks::MissingFormsText(missing),
            "ОШИБКА");
        return false;
      }
      // Its own last check is said before it goes: no stored count decides it.
      if (c.CHE == 3) Say(c.Imma + kCR + kCR + checks::ConsolidatedCheckText(c.MARDB));
    }
  }
  return true;
}

// Whether an exchange folder is, or reaches into, the folders that hold the data: the data
// root itself or one holding it, or a folder in its forms (DBF) or its blanks and catalogues
// (WED). A receive from an institution's folder would take its figures as the chosen one's, a
// send into it would overwrite them. Other folders of the root (the demo's medium) are media.
bool HoldsDataFolders(const std::string& folder) {
  const std::string root = DataRoot();
  if (!root.empty() &&
      (os::FolderWithin(root, folder) || os::FolderWithin(folder, root + "DBF") || os::FolderWithin(folder, root + "WED")))
    return true;
  // Another data root's folders are as much another's forms: a root is known by its DBF and WED
  // folders with its start-up table, its requisites or a period's catalogue beside them.
  auto isDataRoot = [](const std::string& at) {
    const std::optional<std::string> dbf = os::Resolve(at + "DBF"), wed = os::Resolve(at + "WED");
    if (!dbf || !wed || !os::FolderExists(*dbf) || !os::FolderExists(*wed)) return false;
    return os::Resolve(at + "PUTI.DBF") || os::Resolve(at + "REGIM.DBF") ||
           !os::ListFolder(os::WithSeparator(*wed), "OTHE*.DBF", os::ListKind::Files).empty();
  };
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path at = fs::weakly_canonical(fs::path(os::ResolveOrSame(folder)), ec);
  if (ec) return false;
  for (int depth = 0; depth < 64 && !at.empty(); ++depth) {
    const std::string here = os::WithSeparator(at.string());
    if (isDataRoot(here) &&
        (depth == 0 || os::FolderWithin(folder, here + "DBF") || os::FolderWithin(folder, here + "WED")))
      return true;
    if (at == at.parent_path()) break;
    at = at.parent_path();
  }
  return false;
}

// The exchange folder the user names, resolved; false when the user cancels or the folder
// is not there.
bool AskFolder(int NABB, std::string& folder) {
  folder = AllTrim(VVESTI_PUT(NABB == 1 ? "Принимаем с носителя" : "Записываем на носитель"));
  if (Memvars().GetNum("KKON") == 1) return false;
  folder = os::WithSeparator(os::NormalizeSeparators(folder));
  if (!os::FolderExists(folder)) {
    Say("Папка " + folder + " не найдена." + kCR + kCR + "Копирование невозможно.");
    return false;
  }
  folder = os::WithSeparator(os::ResolveOrSame(folder));
  if (HoldsDataFolders(folder)) {
    Say("Папка обмена не может быть папкой данных, ее папкой форм или бланков (DBF, WED) или лежать в них, а также " +
        std::string("содержать папку данных: «") + folder + "»." + kCR + kCR +
        "Копирование невозможно. Выберите папку носителя.");
    return false;
  }
  RememberExchangeFolder(folder);
  return true;
}

// The forms of the run: the whole catalogue, or the chosen items by record number (an item
// the catalogue lacks is a summary line). False when the catalogue cannot be read.
bool RowsToCarry(const std::vector<std::string>* chosen, std::vector<CatalogRow>& rows,
                 std::vector<std::string>& summary) {
  const bool byChoice = chosen != nullptr;
  const std::string catalogPath = CatalogPath();
  std::vector<CatalogRow> catalog;
  std::string error;
  if (!ReadCatalog(catalogPath, catalog, error)) {
    Say(CatalogueFault(catalogPath, error));
    return false;
  }
  if (!byChoice) {
    rows = catalog;
  } else {
    for (const std::string& item : *chosen) {
      const long rec = static_cast<long>(Val(Left(item, 3)));
      auto it = std::find_if(catalog.begin(), catalog.end(), [rec](const CatalogRow& r) { return r.rec == rec; });
      if (it == catalog.end()) {
        summary.push_back("Отчет " + AllTrim(item) + ": нет такой строки в справочнике отчетов");
        continue;
      }
      rows.push_back(*it);
    }
  }
  return true;
}

}  // namespace

namespace media_internal {

bool CopyScratch(const std::string& from, const std::string& to, std::string* error) {
  const std::optional<std::string> src = os::Resolve(from);
  const std::optional<std::string> bytes = src ? os::ReadFile(*src) : std::nullopt;
  os::File out;
  if (bytes && out.Create(os::ResolveOrSame(to)) && out.WriteAt(0, bytes->data(), bytes->size())) return true;
  if (error) *error = "файл «" + from + "» не скопирован";
  return false;
}

// Every row's form in turn under one progress window until the user stops the run; a row
// without a bare file name of a form is passed over.
void MediaRun::ForEachForm(const std::string& title, const FormStep& carry) {
  RunProgress progress(title, static_cast<double>(rows.size()));
  for (const CatalogRow& row : rows) {
    if (progress.StopRequested()) {
      stopped = true;
      break;
    }
    if (row.fail.size() <= 4 || !CheckBareFileName(row.fail, "справочник отчетов")) {
      progress.Step();
      continue;
    }
    carry(row, progress);
    progress.Step();
  }
}

// Makes the row's form the current one and names its files.
FormFiles MediaRun::TakeUp(const CatalogRow& row) const {
  WorkContext& c = Ctx();
  const std::string stem = Left(row.fail, Len(row.fail) - 4);
  const std::string IMA = PeriodFileName(stem, ".DBF");
  const std::string IMAOB = row.fail;
  c.IMA = IMA;
  c.IZZ = row.name;
  c.grupa = static_cast<int>(row.gruppa);
  const std::string inFolder = folder + names.Spelled(IMA);
  const std::string inMardb = os::ResolveOrSame(mardb + IMA);
  return {IMA, IMAOB, inFolder, inMardb};
}

// The carry of a row's form; a received one is held to its blank's lines.
FormJob MediaRun::JobFor(const CatalogRow& row, const std::string& IMAOB, const std::string& source,
                         const std::string& target, bool received) const {
  WorkContext& c = Ctx();
  FormJob job;
  job.source = source;
  job.target = target;
  job.blank = BlankFolder() + IMAOB;
  // A form whose lines are its own travels whole on every path, by choice too: written line by
  // line into the blank's, its added lines (the 0503769 details) would be lost.
  const forms::FormProperties props = forms::PropertiesOf(static_cast<int>(row.gruppa), c.GODD, c.MEDIKI);
  job.wholeFile = props.carriedWhole;
  job.received = received;
  job.sourceSide = received ? "на носителе" : "в форме учреждения";
  job.targetSide = received ? "в форме учреждения" : "на носителе";
  job.ownLines = props.lines == forms::LineIdentity::OwnLines;
  job.consolidatedLines = props.consolidatedLines;
  job.token = token;
  return job;
}

// The outcome of one carried form: a refusal is a summary line, a written form is counted
// and its warnings told.
void MediaRun::Tally(const CatalogRow& row, const std::string& IMAOB, const std::string& named, const FormOutcome& r,
                     bool received) {
  WorkContext& c = Ctx();
  gui::UiPort& ui = gui::Ui();
  if (!r.refused.empty()) {
    summary.push_back(named + r.refused);
  } else {
    ++kcoli;
    const bool quiet =
        !byChoice && forms::PropertiesOf(static_cast<int>(row.gruppa), c.GODD, c.MEDIKI).quietSurplus;
    if (!quiet)
      for (long i = 0; i < r.surplusTarget; ++i)
        ui.Message(std::string("ВНИМАНИЕ!") + kCR + kCR + "Форма " + IMAOB + kCR + kCR +
                   "на носителе содержит меньше строк, чем нужно.");
    // A received form has its blank's lines: only a shorter form of the institution drops some.
    if (r.droppedSource > 0)
      summary.push_back(named + (received ? "в форме учреждения меньше строк, чем в бланке"
                                          : "на носителе больше строк, чем в бланке") +
                        "; не приняты строки: " + std::to_string(r.droppedSource));
    if (byChoice && row.kod == 1 && c.nKvart == 4 && c.GODD == 2007 && r.sourceRecords > 59)
      ui.Message("ВНИМАНИЕ!" + std::string(kCR) + "Форма " + IMAOB + kCR + "выполнена на устаревшем бланке" + kCR +
                 "прием произведен неверно.");
  }
}

// The closing message: the forms written, the summary lines, and whether the run was stopped.
bool MediaRun::SayClosing(bool received) {
  std::string text = std::string("Копирование окончено.") + kCR + kCR + "Записано отчетов - " + std::to_string(kcoli) + kCR +
                     (received ? "из папки " : "в папку ") + folder;
  if (stopped) summary.push_back("Копирование прервано: остальные отчеты не обработаны.");
  for (const std::string& line : summary) text += std::string(kCR) + kCR + line;
  // Whose forms were written, in the box's title: on a medium of several institutions' forms the
  // count alone does not say which institution's went.
  const WorkContext& c = Ctx();
  Say(text, std::string(received ? "Прием отчетов с носителя: " : "Передача отчетов на носитель: ") + AllTrim(c.Imma));
  return !stopped;
}

// One exchange of an institution, and of a medium, at a time: two sends into one folder would
// leave forms of both under one inventory, a send during a receive of the institution would send
// its forms half old, half new. The medium is held by a lock on its folder; the institution as
// its network receive holds it, a network receive of it cut off midway being settled first (left
// unsettled, held elsewhere or written into since, it keeps this run out, named).
bool MediaRun::Hold(bool receiving) {
  const std::string tail = std::string(kCR) + kCR + (receiving ? "Формы учреждения не изменены." : "Копирование невозможно.");
  if (medium.Take(os::WithoutSeparator(folder)) == os::FolderHold::Result::Busy) {
    Say("С папкой обмена " + folder + " уже выполняется прием или передача отчетов (на другом рабочем месте или в " +
        "другом окне программы). Повторите позже." + tail);
    return false;
  }
  const std::string runName = ReceiveRunName(mardb);
  if (!os::IsRunName(runName)) return true;
  const std::string root = os::WithoutSeparator(os::ResolveOrSame(DataRoot()));
  std::vector<os::SwapRecovery> settled;
  std::string why;
  os::RunHold::Refusal refusal = os::RunHold::Refusal::None;
  if (!institution.TakeSettled(root, runName, &settled, &why, &refusal)) {
    if (refusal == os::RunHold::Refusal::Live)
      why = Ctx().CHE == 3 ? "Сводный отчет сейчас формируется или передается на другом рабочем месте или в другом "
                             "окне программы. Повторите позже."
                           : HeldInstitutionWords(mardb);
    Say(why + tail);
    return false;
  }
  for (const os::SwapRecovery& r : settled) Say(os::DescribeSwapRecovery(r));
  // Any other run over the institution's forms left unsettled (a carry to new blanks).
  if (const std::string other = os::UnsettledRunOver(root, mardb); !other.empty()) {
    Say(other + tail);
    return false;
  }
  return true;
}

}  // namespace media_internal

bool RunMediaExchange(int NABB, const std::vector<std::string>* chosen) {
  WorkContext& c = Ctx();
  const bool byChoice = chosen != nullptr;
  RunScope scope;
  CloseAllAtEnd closer;
  Memvars().DeclarePublic("NAB");
  Memvars().Set("NAB", Value(NABB));
  if (!MayExchange(NABB, byChoice)) return false;

  MediaRun run;
  run.byChoice = byChoice;
  if (!AskFolder(NABB, run.folder)) return false;
  run.mardb = os::WithSeparator(c.MARDB);
  // The forms are known before the medium is written or read: a send marks it begun first, a
  // receive finds out what it lacks before the card is asked about.
  if (!run.Hold(NABB == 1)) return false;
  run.names.List(run.folder);
  if (!RowsToCarry(chosen, run.rows, run.summary)) return false;
  if (NABB == 2) {
    run.earlier = ReadMediumList(run.folder);
    if (!run.MakeOutbox() || !run.BeginSend()) return false;
    SendCard(run.names, run.folder, run.OutboxFolder(), run.token, run.summary);
  }
  if (NABB == 1 && (!run.MediumWhole() || !CheckCard(run.names, run.folder))) return false;
  return NABB == 1 ? run.Receive() : run.Send();
}

int PRIEM(int NABB) {
  RunMediaExchange(NABB, nullptr);
  return 0;
}

bool PRIEM_VIB(int NABB, const std::vector<std::string>& aOTH) { return RunMediaExchange(NABB, &aOTH); }

}  // namespace tamrel::exchange
