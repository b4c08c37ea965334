// The receive from a medium: the medium held to its inventory before anything is written, each
// form's file judged by what it is before a byte of it is copied, and the institution's forms
// written one after the other under the receive's record.
#include <algorithm>
#include <set>

#include "catalog/paths.h"
#include "exchange/exchange.h"
#include "exchange/formjudge.h"
#include "exchange/media_internal.h"
#include "exchange/medialist.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/table/journal_mark.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/runprogress.h"

namespace tamrel::exchange::media_internal {

namespace {

// Left free on the working disk beyond a received form.
constexpr long long kMediaReserveBytes = 16LL << 20;

// Why a form's file on the medium is not taken ("" when it may be copied): a link (it may
// point at any file of this computer), a special file, a file larger than a form can be or
// than its own header says, or one the working disk has no room for.
std::string JudgeMediumForm(const MediumEntry& m, const std::string& mardb) {
  if (m.kind == os::EntryKind::Link) return "это символическая ссылка";
  if (m.kind != os::EntryKind::File) return "это папка или особый файл";
  std::string head, error;
  long long size = 0;
  if (!os::ReadHead(m.path, kTableHeadBytes, &head, &size, &error)) return error;
  if (size > kMaxFormTableBytes)
    return "размер " + std::to_string(size) + " байт больше допустимого для формы (" + std::to_string(kMaxFormTableBytes) + ")";
  if (std::string why = TableHeadFault(head, size, kMaxFormTableBytes); !why.empty()) return why;
  const long long free = os::FreeBytes(os::WithoutSeparator(mardb));
  if (free >= 0 && free < size + kMediaReserveBytes)
    return "недостаточно места на диске в папке " + mardb + " (нужно " + std::to_string((size + kMediaReserveBytes) >> 20) +
           " МБ)";
  return "";
}

// A form of the medium a run cut off midway: its journal lies beside it, a journal by what it
// holds (a user's file that only carries the name is none). The journal's name found in any
// letter case, as the table's is.
bool JournalBeside(const MediumNames& names, const std::string& path) {
  for (const std::string& name : names.Of(os::FileNameOf(path) + "-journal"))
    if (table::IsRunJournal(os::FolderOf(path) + name)) return true;
  return false;
}

// A data root's forms folder copied bare (named DBF, or holding the institutions' D<n> folders):
// no medium holds either, and its forms would be taken as the chosen institution's.
bool LooksLikeFormsFolder(const MediumNames& names, const std::string& folder) {
  if (Upper(os::FileNameOf(os::WithoutSeparator(folder))) == "DBF") return true;
  for (const std::string& name : names.All()) {
    const std::string u = Upper(name);
    if (u.size() < 2 || u.size() > 6 || u[0] != 'D' ||
        !std::all_of(u.begin() + 1, u.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    if (OnMedium(names, folder, name).kind == os::EntryKind::Folder) return true;
  }
  return false;
}

}  // namespace

// Whether the medium holds every form its send wrote, judged before anything is written: a send
// cut off, or a form lost since, is named and nothing is taken.
bool MediaRun::MediumWhole() {
  const MediumList list = ReadMediumList(folder);
  if (!list.present && OnMedium(names, folder, "REINN.DBF").kind == os::EntryKind::Missing &&
      LooksLikeFormsFolder(names, folder)) {
    Say("Папка " + folder + " похожа на папку форм (DBF) другой папки данных, а не на носитель: на ней нет ни описи " +
        std::string(kMediumList) + ", ни карточки организации REINN.DBF." + kCR + kCR +
        "Прием невозможен: ничего не записано. Выберите папку носителя.");
    return false;
  }
  if (!list.present) return true;  // an older version's medium, taken as it always was
  const std::string refused = std::string(kCR) + kCR + "Прием невозможен: ничего не записано. Повторите передачу " +
                              "отчетов на этот носитель.";
  if (!list.fault.empty()) {
    Say("Опись носителя " + list.path + ": " + list.fault + "." + refused);
    return false;
  }
  if (!list.readable) {
    Say("Опись носителя " + list.path + " не читается (повреждена)." + refused);
    return false;
  }
  // The forms of this run the inventory names, and those of them the medium lacks.
  std::vector<std::string> missing;
  for (const CatalogRow& row : rows) {
    if (row.fail.size() <= 4 || !os::IsBareFileName(row.fail)) continue;
    const std::string IMA = PeriodFileName(Left(row.fail, Len(row.fail) - 4), ".DBF");
    for (const MediumList::Form& f : list.forms) {
      if (Upper(f.name) != Upper(IMA)) continue;
      const MediumEntry m = OnMedium(names, folder, IMA);
      const long long size = m.kind == os::EntryKind::File ? os::FileSize(m.path).value_or(-2) : -2;
      if (size == -2) missing.push_back(row.fail + " (" + AllTrim(row.name) + ")");
      else if (list.done && f.size >= 0 && size != f.size)
        missing.push_back(row.fail + " (" + AllTrim(row.name) + ": на носителе не тот размер файла, что записан)");
      listedForms.push_back(Upper(IMA));
    }
  }
  std::string lines;
  for (const std::string& n : missing) lines += std::string(kCR) + n;
  if (!list.done) {
    Say("Передача отчетов на этот носитель не была завершена (прервана): опись " + std::string(kMediumList) +
        " не дописана, формы на носителе могут быть от разных передач." +
        (missing.empty() ? std::string() : std::string(kCR) + kCR + "Не записаны формы:" + lines) + refused);
    return false;
  }
  if (!missing.empty()) {
    Say("На носителе нет форм, записанных на него при передаче:" + lines + refused);
    return false;
  }
  listed = true;
  return true;
}

bool MediaRun::Receive() {
  const std::string runName = ReceiveRunName(mardb);
  // Held: a record left is a dead run's, told before this run keeps its own.
  const std::string folderName = os::FileNameOf(os::WithoutSeparator(mardb));
  if (os::IsRunName(runName)) EraseFormTemporaries(mardb);
  const std::string record = os::IsRunName(runName) ? ReceiveRecordPath(folderName) : std::string();
  if (!record.empty() && os::FileExists(record)) TellCutOffReceive(record, folderName);
  const std::string started = os::StartedText();
  auto at = [&](std::size_t k) {
    if (k >= rows.size()) return std::string();
    const CatalogRow& row = rows[k];
    return AllTrim(row.name) + "\t" +
           (row.fail.size() > 4 ? PeriodFileName(Left(row.fail, Len(row.fail) - 4), ".DBF") : row.fail);
  };
  if (!record.empty()) {
    EraseRecordTemporaries(os::FolderOf(record), os::FileNameOf(record));
    std::string error;
    // Without its record a cut-off receive would go untold: nothing is written.
    if (!WriteReceiveRecord(record, token, Ctx().Imma, rows.size(), 0, started, at(0), &error)) {
      Say("Не удалось записать файл хода приема " + record + ": " + error + std::string(kCR) + kCR +
          "Формы учреждения не изменены.");
      return false;
    }
  }
  bool recordFailed = false;
  const table::RunLabel label("прием отчетов с носителя");
  ForEachForm("Прием отчетов", [&](const CatalogRow& row, RunProgress& progress) {
    ReceiveForm(row, progress);
    const std::size_t done = static_cast<std::size_t>(&row - rows.data()) + 1;
    if (!record.empty() && done < rows.size() && !recordFailed) {
      std::string error;
      if (!WriteReceiveRecord(record, token, Ctx().Imma, rows.size(), done, started, at(done), &error)) {
        recordFailed = true;
        summary.push_back("Файл хода приема " + record + " не обновлен: " + error +
                          " (если прием прервется, при следующем запуске будет названо меньше принятых форм)");
      }
    }
  });
  if (!record.empty()) EraseReceiveRecord(record);
  Memvars().Set("kcoli", Value(kcoli));
  if (onMedium == 0 && !stopped && !rows.empty()) summary.push_back(NoFormOfThePeriod());
  return SayClosing(true);
}

// Receiving one form: the medium's file is judged by what it is before a byte of it is
// copied, then carried from a working copy into the institution's form.
void MediaRun::ReceiveForm(const CatalogRow& row, RunProgress& progress) {
  const auto [IMA, IMAOB, inFolder, inMardb] = TakeUp(row);
  FormJob job = JobFor(row, IMAOB, inFolder, inMardb, true);
  if (os::FileExists(inMardb)) CopyScratch(inMardb, mardb + "vrree.dbf", nullptr);
  // The medium's entry of the name as it lies there, a link not followed.
  const MediumEntry entry = OnMedium(names, folder, IMA);
  if (entry.kind == os::EntryKind::Missing) return;
  ++onMedium;
  progress.SetText("Копирую " + row.name);
  const std::string named = "Форма " + IMAOB + " (" + AllTrim(row.name) + "): ";
  if (listed && std::find(listedForms.begin(), listedForms.end(), Upper(IMA)) == listedForms.end()) {
    summary.push_back(named + "на носителе есть, но последней передачей не записана (ее нет в описи " + kMediumList +
                      "); не принята");
    return;
  }
  const std::string sdisk = mardb + "sdisk.dbf";
  if (!entry.twins.empty()) {
    std::string twins;
    for (std::size_t i = 0; i < entry.twins.size(); ++i)
      twins += (i == 0 ? "" : i + 1 == entry.twins.size() ? " и " : ", ") + entry.twins[i];
    summary.push_back(named + "на носителе несколько файлов формы, различающихся только регистром букв: " + twins +
                      "; не принята");
    return;
  }
  // The medium is only read: a form a run cut off midway there is not put back (that
  // would write the medium) but left out, named.
  if (entry.kind == os::EntryKind::File && JournalBeside(names, entry.path)) {
    summary.push_back(named + "на носителе записана не полностью " + "(рядом лежит ее журнал " +
                      os::FileNameOf(entry.path) + "-journal); не принята");
    return;
  }
  std::string copyError;
  // Judged by what it is, its size and its header before a byte of it is copied.
  if (const std::string why = JudgeMediumForm(entry, mardb); !why.empty()) {
    summary.push_back(named + "файл на носителе " + entry.path + ": " + why + "; не принята");
    return;
  }
  if (!os::CopyPlainFile(entry.path, sdisk, kMaxFormTableBytes, &copyError)) {
    summary.push_back(named + "файл на носителе " + entry.path + " не прочитан: " + copyError);
    return;
  }
  // The one judgement of a received table, the archive's; only a shorter table is taken here,
  // written line by line into the institution's form. Stored with its live lines only.
  std::string why = JudgeReceivedTable(sdisk, job.blank, job.ownLines, kMediumPath, job.consolidatedLines);
  if (why.empty()) table::PackLiveRecords(sdisk, &why);
  if (!why.empty()) {
    for (std::size_t at; (at = why.find(sdisk)) != std::string::npos;) why.replace(at, sdisk.size(), entry.path);
    summary.push_back(named + "файл на носителе " + entry.path + ": " + why + "; не принята");
    return;
  }
  job.source = sdisk;
  const table::RunLabel formLabel("", AllTrim(row.name));
  FormOutcome r = CarryForm(job);
  // The user knows the medium's file, not the working copy.
  for (std::size_t at; (at = r.refused.find(sdisk)) != std::string::npos;)
    r.refused.replace(at, sdisk.size(), entry.path);
  Tally(row, IMAOB, named, r, true);
}

// Why a receive found none of its forms on the medium: the medium's forms of another period are
// named (a medium of the previous quarter), else that it holds none.
std::string MediaRun::NoFormOfThePeriod() const {
  const std::string tag = Upper(PeriodTag());
  std::set<std::string> stems;
  std::string example;
  for (const CatalogRow& row : rows) {
    if (row.fail.size() <= 4 || !os::IsBareFileName(row.fail)) continue;
    const std::string stem = Left(row.fail, Len(row.fail) - 4);
    stems.insert(Upper(stem));
    if (example.empty()) example = PeriodFileName(stem, ".DBF");
  }
  std::vector<std::string> other;
  for (const std::string& name : names.All()) {
    const std::string u = Upper(name);
    if (u.size() < 8 || u.compare(u.size() - 4, 4, ".DBF") != 0) continue;
    const std::string t = u.substr(u.size() - 7, 3);
    if (t == tag || !std::all_of(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) continue;
    if (stems.count(u.substr(0, u.size() - 7))) other.push_back(name);
  }
  const std::string period = "«" + AllTrim(Ctx().nam_peri) + "» (файлов вида " + example + ")";
  if (other.empty()) return "На носителе нет ни одной формы выбранного периода " + period + ".";
  std::string list;
  for (std::size_t i = 0; i < other.size() && i < 10; ++i) list += (i ? ", " : "") + other[i];
  if (other.size() > 10) list += " и еще " + std::to_string(other.size() - 10);
  return "На носителе нет форм выбранного периода " + period + ", на нем формы другого периода: " + list +
         ". Выберите в программе период этих форм или другой носитель.";
}

}  // namespace tamrel::exchange::media_internal
