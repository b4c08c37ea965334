// Sending report archives: the period's forms of the chosen institution copied into a
// folder named like the archive, packed by the archive helper, uploaded by Halvit. Sent is
// said only when Halvit's log of this run and its exit status both say so.
#include <filesystem>
#include <optional>

#include "catalog/files.h"
#include "catalog/paths.h"
#include "catalog/period_catalog.h"
#include "catalog/school.h"
#include "catalog/settings.h"
#include "catalog/tables.h"
#include "checks/errorcount.h"
#include "checks/files.h"
#include "checks/lastcheck.h"
#include "exchange/exchange.h"
#include "exchange/netprograms.h"
#include "exchange/network.h"
#include "exchange/settings.h"
#include "platform/gui/ui_port.h"
#include "platform/os/archive.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "ui/listing.h"

namespace tamrel::exchange {

namespace {

const std::string CR = "\r";
constexpr const char* kSenderLog = "FTPReportSender.log";
// More forms than any catalogue holds: an earlier period's archive is the send's as well.
constexpr std::size_t kArchiveFormsBound = 1000;

void Say(const std::string& text, const std::string& title = "") { gui::Ui().Message(text, title); }

}  // namespace

bool IsSendArchive(const std::string& path, const std::string& base) {
  ArchiveBounds limits = ReportArchiveBounds(kArchiveFormsBound);
  limits.topFolder = base;
  const os::ArchiveResult r = os::CheckArchive(path, limits);
  if (!r.ok) return false;
  const std::string top = Upper(base) + "/";
  int tables = 0;
  for (const os::ArchiveEntry& e : r.entries) {
    const std::string name = Upper(e.name);
    if (e.kind == os::ArchiveEntryKind::Folder && (name == top || name + "/" == top)) continue;
    const std::string inside = name.rfind(top, 0) == 0 ? name.substr(top.size()) : std::string();
    if (e.kind != os::ArchiveEntryKind::File || inside.size() <= 4 || !os::IsBareFileName(inside) ||
        inside.substr(inside.size() - 4) != ".DBF")
      return false;
    ++tables;
  }
  return tables > 0;
}

std::string WordFORMA(int nNum) {
  if (nNum < 1 || nNum > 30) return "форм";
  const int last = nNum % 10;
  if (nNum >= 11 && nNum <= 14) return "форм";
  if (last == 1) return "форма";
  if (last >= 2 && last <= 4) return "формы";
  return "форм";
}

std::string GetNameArh() { return GetNameArh(Ctx().ry5); }

std::string GetNameArh(const std::string& inn) {
  return std::string(Ctx().MEDIKI == 2 ? "K" : "A") + Right(AllTrim(inn), 7);
}

// The institution's ИНН as every export judges it (catalog/school): the archive's name and the
// body's match of the sender take its last seven digits.
bool CheckInnForArh(const std::string& cInn) { return IsValidIdentity(Identity::Inn, AllTrim(cInn)); }

std::string SenderInnRefusal() {
  const WorkContext& c = Ctx();
  if (c.CHE == 3) {
    if (std::string why; !LoadRequisites(&why)) return why + CR + "Передача сводного отчета невозможна!";
    const std::string inn = AllTrim(PublicText("IIINN"));
    if (CheckInnForArh(inn)) return "";
    return "Не верно указан ИНН в реквизитах (Настройка → Реквизиты), передача сводного отчета невозможна!" +
           (inn.empty() ? std::string() : CR + IdentityFault("ИНН", inn, Identity::Inn));
  }
  const std::string inn = AllTrim(c.ry5);
  if (CheckInnForArh(inn)) return "";
  return "Не верно указан ИНН подразделения, передача невозможна!" +
         (inn.empty() ? std::string() : CR + IdentityFault("ИНН подразделения", inn, Identity::Inn));
}

FilePairs CopyFilesForArh(const std::string& cFolderArh, std::string* error) {
  std::string dummy;
  std::string& err = error ? *error : dummy;
  err.clear();
  const WorkContext& c = Ctx();
  const std::string folder = os::WithSeparator(cFolderArh);
  // A link in the folder's place is left for the clear below, which replaces it.
  if (os::KindAt(os::WithoutSeparator(folder)) != os::EntryKind::Link && !CreateLongDir(folder)) {
    err = "Не удалось создать папку " + folder;
    return {};
  }
  FilePairs pairs;
  const std::string catalog = CatalogPath();
  if (!c.IMOTH.empty() && os::FileExists(catalog)) {
    std::vector<PeriodCatalogRow> rows;
    if (!ReadCatalogue(catalog, rows, &err)) return {};
    const std::string mardb = os::WithSeparator(c.MARDB);
    for (const PeriodCatalogRow& row : rows) {
      const std::string fail = AllTrim(row.fail);
      if (Upper(fail) == "F0.DBF") continue;
      if (Len(fail) <= 4 || !os::IsBareFileName(fail)) {
        err = "Недопустимое имя файла в справочнике отчетов: «" + fail + "»";
        return {};
      }
      pairs.push_back({mardb + PeriodFileName(Left(fail, Len(fail) - 4), ".dbf"), std::string()});
    }
  }
  // Every form of the catalogue, the last one too: an archive without one is not sent.
  std::vector<std::string> absent;
  for (auto& [source, copy] : pairs) {
    const std::optional<std::string> found = os::Resolve(source);
    if (!found || !os::FileExists(*found)) absent.push_back(os::FileNameOf(source));
    else source = *found;
  }
  if (!absent.empty()) {
    // Named, with the way to make them: the toolbar's full check passes without them.
    err = "Открыты не все отчеты!" + CR;
    const std::vector<checks::FormEntry> missing = checks::MissingForms();
    if (!missing.empty()) {
      err += checks::MissingFormsText(missing);
    } else {
      err += "Нет файлов форм:";
      for (const std::string& f : absent) err += " " + f;
    }
    return {};
  }
  if (pairs.empty()) return {};
  // What an earlier send left in the folder would go into the archive. A link there is
  // removed as a link: the tree it points to is never emptied.
  std::string why;
  if (!os::ClearWorkFolder(folder, &why)) {
    err = why;
    return {};
  }
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    pairs[i].second = folder + os::FileNameOf(pairs[i].first);
    // Copied as a file, not opened: a form a run cut off midway is put back first.
    bool recovered = true;
    try {
      table::RecoverTable(pairs[i].first);
    } catch (const table::TableError&) {
      recovered = false;
    }
    // A form still half-written (its journal not put back: the run lives, or another workplace
    // holds its records) is not sent as it stands.
    if (recovered && table::JournalPending(pairs[i].first)) {
      err = "Форма " + os::FileNameOf(pairs[i].first) +
            " не передана: она записывается на другом рабочем месте или не восстановлена после прерванной работы. "
            "Повторите передачу позже.";
      DeleteArhTempFiles(FilePairs(pairs.begin(), pairs.begin() + static_cast<long>(i) + 1), folder);
      return {};
    }
    if (!recovered || !MyCopyFile(pairs[i].first, pairs[i].second)) {
      err = "Форма " + os::FileNameOf(pairs[i].first) + " не скопирована в папку " + folder;
      DeleteArhTempFiles(FilePairs(pairs.begin(), pairs.begin() + static_cast<long>(i) + 1), folder);
      return {};
    }
  }
  return pairs;
}

std::string ArfFolder(const std::string& cNameArh, const std::string& cDirArhTemp, const std::string& cDirSave,
                      std::string* error) {
  const std::string archive = os::WithSeparator(cDirSave) + cNameArh + ".zip";
  // An older archive of the name is never taken for this one.
  os::EraseFile(archive);
  std::string why;
  if (!os::PackFolder(cDirArhTemp, archive, &why) || !os::FileExists(archive)) {
    if (error) *error = why.empty() ? "архив " + archive + " не создан" : why;
    return {};
  }
  return os::ResolveOrSame(archive);
}

int TransferArfFolder(const std::string& cArhFile, bool* stopped, std::string* ended) {
  if (stopped) *stopped = false;
  if (ended) ended->clear();
  // The log of an earlier run must never be read as this run's result.
  if (!EraseProgramLog(kSenderLog)) return -1;
  const ParamArh p = GetParamArh();
  if (!os::FileExists(cArhFile) || AllTrim(p.server).empty()) return -1;
  const std::string halvit = TransferProgram("Halvit");
  if (halvit.empty()) return -1;
  const std::string archive = AbsolutePath(os::ResolveOrSame(cArhFile));
  return RunTransferProgram(halvit,
                            {os::FileNameOf(archive), os::FolderOf(archive), AllTrim(p.serverFolder), AllTrim(p.server),
                             AllTrim(p.port)},
                            "Передача отчетов через интернет",
                            "Передача архива " + os::FileNameOf(archive) + " на сервер " + AllTrim(p.server) + "…",
                            nullptr, stopped, ended);
}

int ReadKodResultSender() { return ReadExitCode(GetDirLogSender()); }

void DeleteFiles(const std::vector<std::string>& aDirs, const std::string& cDir) { os::EraseFilesUnder(aDirs, cDir); }

// The pairs' copies, erased as DeleteFiles erases a list.
void DeleteArhTempFiles(const FilePairs& aDirs, const std::string& cDir) {
  std::vector<std::string> files;
  for (const auto& pair : aDirs) files.push_back(pair.second);
  DeleteFiles(files, cDir);
}

bool RemoveSendArhToDONE(const std::string& cDirArh) {
  const std::string done = GetDirFldSendDONE();
  if (done.empty()) return false;
  if (!DirExists(done)) CreateLongDir(done);
  if (!os::FileExists(cDirArh)) return false;
  const std::string name = os::FileNameOf(cDirArh);
  const std::string target = done + name;
  // An earlier sent archive of the name is replaced; a file there the send did not pack is asked
  // about by name, and on No the archive stays where it is.
  if (const std::optional<std::string> standing = os::Resolve(target);
      standing && os::KindAt(*standing) == os::EntryKind::File && !IsSendArchive(*standing, ArchiveBaseName(name))) {
    if (!gui::Ui().Confirm("В папке отправленных архивов есть файл «" + *standing +
                               "», записанный не программой: это не архив отчетов " + name +
                               ". Передача переносит на его место отправленный архив отчетов " + name + "." + CR + CR +
                               "Заменить файл «" + *standing + "»?",
                           "Передача отчетов через интернет", gui::ConfirmButtons::YesNo, false,
                           gui::MsgIcon::Question) ||
        (*standing != target && !os::EraseFile(*standing))) {
      Say("Архив не перенесен в папку " + done + CR + "Файл «" + *standing + "» оставлен как есть." + CR +
          "Архив остался в папке экспорта:" + CR + cDirArh);
      return false;
    }
  }
  if (MyCopyFile(cDirArh, target) && os::FileExists(target)) {
    os::EraseFile(cDirArh);
    Say("пренесено " + target);
    return true;
  }
  Say("Архив не перенесен в папку " + done + CR + "Он остался в папке экспорта:" + CR + cDirArh);
  return false;
}

int ArhData() {
  WorkContext& c = Ctx();
  const ParamArh p = GetParamArh();
  // A consolidated report is the consolidating body's own: it goes under the body's name and
  // ИНН (its requisites), and no institution's count decides it, as on a medium.
  const bool consolidated = c.CHE == 3;
  // The body's requisites as they stand now (a change under «Настройка → Реквизиты» holds).
  if (std::string why; consolidated && !LoadRequisites(&why)) {
    Say(why + CR + "Передача сводного отчета невозможна!");
    return 0;
  }
  const std::string body = AllTrim(PublicText("BA"));
  const std::string naorg = consolidated ? c.Imma + (body.empty() ? "" : CR + body) : c.naorg;
  const std::string inn = consolidated ? AllTrim(PublicText("IIINN")) : c.ry5;
  if (c.nKvart == 0) {
    Say("Не выбран период отчета. Передача невозможна");
    return 0;
  }
  if (consolidated) {
    if (c.NUFA <= 0) {
      Say("Не определен вид сводного отчета");
      return 0;
    }
    c.MARDB = KindFolder(c.nKvart, c.NUFA);
  }
  const int errors = consolidated ? 0 : ReadCurKolErrors();
  // The archiver is the program's own (the archive helper), not an outside 7-Zip.
  std::string why;
  if (!os::ArchiveHelperReady(&why)) {
    Say("Не указана программа-архиватор, нет возможности заархивировать данные!" + CR + why);
    return 0;
  }
  if (const std::string refusal = SenderInnRefusal(); !refusal.empty()) {
    Say(refusal);
    return 0;
  }
  // Its own last check is said before it goes: no stored count decides it.
  if (consolidated) Say(naorg + CR + CR + checks::ConsolidatedCheckText(c.MARDB));
  if (TransferProgram("Halvit").empty()) {
    Say("Отсутствует программа передачи Halvit.exe!" + CR + "Отправка отчетов невозможна.");
    return 0;
  }
  if (errors == 99) {
    Say("Сначала выполните Полную проверку отчета. " + CR + "Отправка отчетов невозможна.");
    return 0;
  }
  if (errors > 0) {
    Say("В отчете есть ошибки! " + CR + "Отправка отчетов невозможна.");
    return 0;
  }
  if (AllTrim(p.exportFolder).empty()) {
    // A missing settings table has been told already.
    if (os::FileExists(GetDirParam())) Say("Не указана папка экспорта в настройках обмена." + CR + "Отправка отчетов невозможна.");
    return 0;
  }
  const std::string exportFolder = os::WithSeparator(os::NormalizeSeparators(AllTrim(p.exportFolder)));
  const std::string base = GetNameArh(inn);
  const std::string refused = CR + CR + "Отправка отчетов невозможна.";
  // One send through an export folder at a time: two would pack and upload one archive name
  // over each other.
  os::FolderHold exportHold;
  if (exportHold.Take(os::WithoutSeparator(exportFolder)) == os::FolderHold::Result::Busy) {
    Say("С папкой экспорта " + exportFolder + " уже выполняется передача отчетов (на другом рабочем месте или в " +
        "другом окне программы). Повторите позже." + refused);
    return 0;
  }
  // An archive of the send's name (in any letter case) that the send did not pack is the user's:
  // asked about by name before anything is written, and kept on No.
  const std::string archiveAt = exportFolder + base + ".zip";
  std::string usersArchive;
  if (const std::optional<std::string> standing = os::Resolve(archiveAt);
      standing && os::KindAt(*standing) == os::EntryKind::File && !IsSendArchive(*standing, base)) {
    if (!gui::Ui().Confirm(naorg + CR + CR + "В папке экспорта есть файл «" + *standing +
                               "», записанный не программой: это не архив отчетов " + base +
                               ".zip. Передача записывает на его место архив отчетов " + base +
                               ".zip (его программа передачи Halvit отправляет на сервер)." + CR + CR +
                               "Заменить файл «" + *standing + "»?",
                           "Передача отчетов через интернет", gui::ConfirmButtons::YesNo, false,
                           gui::MsgIcon::Question)) {
      Say(naorg + CR + CR + "Файл «" + *standing + "» оставлен как есть. Архив не сформирован: ничего не записано." +
          CR + CR + "Перенесите этот файл из папки экспорта или укажите другую папку экспорта." + refused);
      return 0;
    }
    usersArchive = *standing;
  }
  // The forms are copied while no receive of the institution writes them (a send during one would
  // go out half old, half new): its hold is taken as the receive takes it, a receive cut off
  // midway settled first, and let go once the copies are made.
  std::optional<os::RunHold> institution;
  const std::string runName = ReceiveRunName(c.MARDB);
  if (os::IsRunName(runName)) {
    const std::string root = os::WithoutSeparator(os::ResolveOrSame(DataRoot()));
    std::vector<os::SwapRecovery> settled;
    os::RunHold::Refusal refusal = os::RunHold::Refusal::None;
    institution.emplace();
    if (!institution->TakeSettled(root, runName, &settled, &why, &refusal)) {
      if (refusal == os::RunHold::Refusal::Live)
        why = c.CHE == 3 ? "Сводный отчет сейчас формируется или передается на другом рабочем месте или в другом окне "
                           "программы. Повторите позже."
                         : HeldInstitutionWords(c.MARDB);
      Say(naorg + CR + CR + why + refused);
      return 0;
    }
    for (const os::SwapRecovery& r : settled) Say(os::DescribeSwapRecovery(r));
    if (const std::string other = os::UnsettledRunOver(root, c.MARDB); !other.empty()) {
      Say(naorg + CR + CR + other + refused);
      return 0;
    }
  }
  // The forms are packed from the send's own folder, marked live while it lasts ("tamrel-send-…"
  // in the export folder, its folder of the archive's base name inside): a folder of the user's
  // named like the archive is never emptied, and what a killed send left goes at the next send.
  os::SweepDeadWorkFolders(exportFolder, kSendFolderPrefix);
  os::LiveFolder work;
  std::string error;
  if (!DirExists(exportFolder)) CreateLongDir(exportFolder);
  if (!work.Make(os::WithoutSeparator(AbsolutePath(os::ResolveOrSame(exportFolder))), kSendFolderPrefix, &error)) {
    Say(naorg + CR + CR + error + refused, "ОШИБКА");
    return 0;
  }
  const std::string temp = work.folder() + base + "/";
  const FilePairs pairs = CopyFilesForArh(temp, &error);
  institution.reset();
  if (pairs.empty()) {
    Say(naorg + CR + CR + "Не удалось отправить отчеты по интернету!" + CR + CR +
            (error.empty() ? std::string("Открыты не все отчеты!") : error),
        "ОШИБКА");
    return 0;
  }
  // Replaced as agreed: one in another letter case goes too, so that no two archives of the name stand.
  if (!usersArchive.empty() && usersArchive != archiveAt && !os::EraseFile(usersArchive)) {
    DeleteArhTempFiles(pairs, temp);
    Say(naorg + CR + CR + "Архив НЕ сформирован!" + CR + CR + "Файл «" + usersArchive + "» не удален.", "ОШИБКА");
    return 0;
  }
  const std::string archive = ArfFolder(base, temp, exportFolder, &error);
  if (archive.empty()) {
    DeleteArhTempFiles(pairs, temp);
    Say(naorg + CR + CR + "Архив НЕ сформирован!" + CR + CR + error, "ОШИБКА");
    return 0;
  }
  bool stopped = false;
  std::string ended;
  const int status = TransferArfFolder(archive, &stopped, &ended);
  if (stopped) {
    DeleteArhTempFiles(pairs, temp);
    Say(naorg + CR + CR + "Отправка отчетов прервана." + CR + CR + "Архив остался в папке экспорта:" + CR + archive +
        CR + "Отправьте его снова, когда сервер будет доступен.");
    return 0;
  }
  int code = ReadKodResultSender();
  // Sent only when the log of this run and the program's exit status agree.
  if (code == 0 && status != 0) code = status > 0 ? status : -1;
  DeleteArhTempFiles(pairs, temp);
  const int count = static_cast<int>(pairs.size());
  Say(naorg + CR + CR + "Архив сформирован: " + std::to_string(count) + " " + WordFORMA(count) + "." + CR + CR + archive);
  const std::string failed = naorg + CR + CR + "НЕ удалось отправить отчеты по интернету!";
  // Halvit killed or crashed wrote no result: said so, not left as a failure with no cause.
  const std::string cut = code != 0 && status < 0 && !ended.empty()
                              ? CR + CR + "Программа передачи Halvit завершена извне или аварийно, не закончив работу и не " +
                                    "записав результат (" + ended + ")."
                              : std::string();
  const std::string details = code == 0 ? std::string() : cut + CR + CR + FailureDetails(GetDirLogSender());
  switch (code) {
    case 0:
      // Named where it lies now: the export folder's "DONE/" once it has been moved there.
      Say(naorg + CR + CR + "Отчеты отправлены:" + CR + CR +
          (RemoveSendArhToDONE(archive) ? GetDirFldSendDONE() + os::FileNameOf(archive) : archive));
      break;
    case 1: Say(failed + CR + CR + "Файл отправки не найден!" + details, "ОШИБКА"); break;
    case 2:
    case 3:
      if (LocalSetupFault(GetDirLogSender())) {
        Say(failed + CR + CR + kLocalSetupFault + details, "ОШИБКА");
        break;
      }
      if (code == 3) {
        Say(failed + CR + CR + "Ошибка при попытке передачи файла на сервер." + details, "ОШИБКА");
        break;
      }
      if (CertificateFault(GetDirLogSender())) {
        Say(failed + CR + CR + kCertificateFault + details, "ОШИБКА");
        break;
      }
      if (LoginFault(GetDirLogSender())) {
        Say(failed + CR + CR + kLoginFault + details, "ОШИБКА");
        break;
      }
      Say(failed + CR + CR + "Ошибка при попытке соединения с сервером: " + CR +
              "возможно на компьютере отсутствует соединение с Интернетом." + details,
          "ОШИБКА");
      break;
    default: Say(failed + details, "ОШИБКА"); break;
  }
  return 0;
}

}  // namespace tamrel::exchange
