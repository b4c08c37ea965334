// Receiving report archives at the consolidating body: Morvit fetches them into the import
// folder; each is matched to one institution by its INN tail, unpacked into a temporary
// folder by the archive helper and judged whole (period, catalogue forms, readable tables
// of the form's layout) before the institution's forms are replaced, all or nothing.
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdlib.h>

#include "catalog/institutions.h"
#include "catalog/files.h"
#include "catalog/paths.h"
#include "catalog/period_catalog.h"
#include "catalog/run_kinds.h"
#include "catalog/school.h"
#include "catalog/tables.h"
#include "exchange/exchange.h"
#include "exchange/formjudge.h"
#include "exchange/media.h"
#include "exchange/medialist.h"
#include "exchange/netprograms.h"
#include "exchange/network.h"
#include "exchange/settings.h"
#include "forms/formmodel.h"
#include "forms/guardedopen.h"
#include "forms/properties.h"
#include "platform/gui/ui_port.h"
#include "platform/os/archive.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/fnv.h"
#include "platform/os/swap.h"
#include "platform/os/swap_progress.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "ui/runprogress.h"

namespace tamrel::exchange {

namespace {

const std::string CR = "\r";
constexpr const char* kReceiverLog = "FTPReportReceiver.log";

void Say(const std::string& text, const std::string& title = "") { gui::Ui().Message(text, title); }

std::string Stamp() {
  const os::DateTime t = os::Now();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour, t.minute, t.second);
  return buf;
}

// Where a loaded (or already loaded) archive went: its path in DONE/ or REDONE/, and the entry of
// its name standing there that was kept ("" when none was).
struct ArchiveMove {
  std::string placed, kept;
};

// A name beside `name` that no entry of the folder has in any letter case: "A1012343 (2).zip", …
std::string FreeNameIn(const std::string& folder, const std::string& name) {
  const std::string stem = os::StemOf(name), ext = os::ExtensionOf(name);
  for (int n = 2; n < 10000; ++n) {
    const std::string candidate = stem + " (" + std::to_string(n) + ")" + (ext.empty() ? "" : "." + ext);
    if (os::KindAt(folder + candidate) == os::EntryKind::Missing && !os::Resolve(folder + candidate)) return candidate;
  }
  return {};
}

// Moves the archive into DONE/ or REDONE/. An earlier archive of its name there (in any letter
// case) is the receive's own and is replaced, as the move always did; any other entry of the name
// (a user's file, a folder, a link) is kept, and the archive goes beside it under a free name. A
// loaded archive must leave the import folder, or the next receive loads it again. Across disks
// it is copied and erased once the copy is there. False when it stays in the import folder.
bool MoveArchive(const std::string& archive, const std::string& doneFolder, ArchiveMove* move = nullptr) {
  if (doneFolder.empty()) return false;
  if (!DirExists(doneFolder)) CreateLongDir(doneFolder);
  if (!os::FolderExists(doneFolder)) return false;
  const std::string folder = os::WithSeparator(os::ResolveOrSame(doneFolder));
  const std::string from = os::ResolveOrSame(archive), name = os::FileNameOf(from);
  std::string target = folder + name, kept, earlier;
  if (const std::optional<std::string> standing = os::Resolve(target)) {
    if (os::KindAt(*standing) == os::EntryKind::File && IsSendArchive(*standing, ArchiveBaseName(name))) {
      if (*standing != target) earlier = *standing;
    } else {
      kept = *standing;
    }
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  bool placed = false, crossed = false;
  if (kept.empty()) {
    fs::rename(fs::path(from), fs::path(target), ec);
    placed = !ec;
    crossed = ec == std::errc::cross_device_link;
  } else {
    // A free name taken in the meantime is not replaced: the next one is tried.
    for (int attempt = 0; attempt < 20 && !placed && !crossed; ++attempt) {
      const std::string free = FreeNameIn(folder, name);
      if (free.empty()) return false;
      target = folder + free;
      placed = os::RenameNoReplace(from, target);
      if (!placed && errno == EXDEV) crossed = true;
      else if (!placed && errno != EEXIST) return false;
    }
  }
  if (!placed && crossed) {
    std::string bytes, why;
    bool taken = false;
    if (!os::ReadPlainFile(from, kMaxReportArchiveBytes, &bytes, &why)) return false;
    const bool copied = kept.empty() ? os::WriteFileSafe(target, bytes) : os::WriteNewFileSafe(target, bytes, &taken);
    if (!copied || os::ReadFile(target) != bytes) return false;
    target = os::ResolveOrSame(target);  // the earlier archive's spelling, when it was written over
    os::File::SyncFolder(os::WithoutSeparator(folder));
    os::EraseFile(from);
    placed = true;
  }
  if (!placed) return false;
  // The earlier archive in another spelling goes too, so that one archive of the name stands.
  if (!earlier.empty() && os::KindAt(earlier) == os::EntryKind::File && !fs::equivalent(earlier, target, ec))
    fs::remove(fs::path(earlier), ec);
  // Both folders flushed: a power cut must not bring the archive back into the import folder,
  // where the next receive would load it again.
  os::File::SyncFolder(os::WithoutSeparator(folder));
  os::File::SyncFolder(os::WithoutSeparator(os::FolderOf(from)));
  if (move) *move = {target, kept};
  return true;
}

// The words for a move that kept a file standing under the archive's name.
std::string KeptWords(const ArchiveMove& m) {
  if (m.kept.empty()) return "";
  return CR + CR + "В папке " + os::FolderOf(m.placed) + " уже есть «" + os::FileNameOf(m.kept) +
         "», записанный не программой: он оставлен как есть. Архив перенесен под именем «" + os::FileNameOf(m.placed) +
         "».";
}

// The period's catalogue forms: upper-case file name of the period -> the blank's name and
// the form's group.
struct CatalogueForm {
  std::string blank;
  int group = 0;
};

bool CatalogueForms(std::map<std::string, CatalogueForm>& forms, std::string& error) {
  const std::string path = CatalogPath();
  std::vector<PeriodCatalogRow> rows;
  std::string why;
  if (!ReadCatalogue(path, rows, &why)) {
    error = why;
    return false;
  }
  for (const PeriodCatalogRow& r : rows) {
    const std::string fail = AllTrim(r.fail);
    if (Upper(fail) == "F0.DBF" || Len(fail) <= 4 || !os::IsBareFileName(fail)) continue;
    forms[Upper(PeriodFileName(Left(fail, Len(fail) - 4), ".DBF"))] = {fail, static_cast<int>(r.gruppa)};
  }
  return true;
}

// Why a received file is not a table of the form ("" when it is one): the one judgement of a
// received table, held to its blank's number of lines as the archive replaces the file (forms
// carried whole have lines of their own: their first line only). Several forms share one
// layout: only the codes tell them.
std::string NotAForm(const std::string& path, const std::string& blank, int group) {
  const forms::FormProperties props = forms::PropertiesOf(group, Ctx().GODD, Ctx().MEDIKI);
  return JudgeReceivedTable(path, blank, props.lines == forms::LineIdentity::OwnLines, kArchivePath,
                            props.consolidatedLines);
}

std::string DownloadFailure(const DownloadResult& d, const ParamArh& p) {
  std::string reason;
  if (!d.started) reason = "программа приема Morvit не запущена";
  else if (d.code == 1 || d.status == 1) reason = "на сервере нет папки «" + p.serverFolder + "»";
  else if ((d.code == 2 || d.code == 3) && LocalSetupFault(GetDirExe() + kReceiverLog))
    reason = "не годятся учётные данные или настройки обмена на этом компьютере, соединение с сервером не устанавливалось";
  else if ((d.code == 2 || d.code == 3) && CertificateFault(GetDirExe() + kReceiverLog))
    reason = "защищённое соединение с сервером " + p.server + ":" + p.port +
             " не установлено, сертификат сервера не признан доверенным";
  else if ((d.code == 2 || d.code == 3) && LoginFault(GetDirExe() + kReceiverLog))
    reason = "сервер " + p.server + ":" + p.port + " не принял имя пользователя или пароль, вход на сервер отклонён";
  else if (d.code == 2 || d.status == 2) reason = "нет соединения с сервером " + p.server + ":" + p.port;
  else if (d.code == 3 || d.status == 3) reason = "ошибка при получении архива";
  else if (d.code < 0 && !d.ended.empty())
    reason = "программа приема Morvit завершена извне или аварийно, не закончив работу и не записав результат (" +
             d.ended + ")";
  else reason = "код завершения " + std::to_string(d.code >= 0 ? d.code : d.status);
  return "Не удалось загрузить архивы с сервера: " + reason + "." + CR + FailureDetails(GetDirExe() + kReceiverLog) +
         CR + CR + "Загружаются архивы, уже находящиеся в папке импорта.";
}

}  // namespace

std::string ArchiveBaseName(const std::string& path) { return os::StemOf(os::FileNameOf(path)); }

DownloadResult LoadArfFromServ2() {
  DownloadResult d;
  if (!EraseProgramLog(kReceiverLog)) return d;
  const ParamArh p = GetParamArh();
  if (AllTrim(p.serverFolder).empty() || AllTrim(p.server).empty() || AllTrim(p.importFolder).empty()) return d;
  const std::string morvit = TransferProgram("Morvit");
  if (morvit.empty()) return d;
  const std::string import = AbsolutePath(os::WithSeparator(os::NormalizeSeparators(AllTrim(p.importFolder))));
  d.status = RunTransferProgram(morvit, {import, AllTrim(p.serverFolder), AllTrim(p.server), AllTrim(p.port)},
                                "Прием отчетов из интернета",
                                "Получение архивов с сервера " + AllTrim(p.server) + "…", &d.started, &d.stopped, &d.ended);
  // A killed Morvit cannot take back its unfinished files itself.
  if (d.stopped || !d.ended.empty()) EraseUnfinished(import);
  d.code = ReadExitCode(GetDirExe() + kReceiverLog);
  // The lines Morvit (src/transfer/programs.cpp) writes for an archive it left on the server.
  const std::string mark = "Архив оставлен на сервере: ";
  const std::string log = os::ReadFile(os::ResolveOrSame(GetDirExe() + kReceiverLog)).value_or("");
  for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    const std::size_t from = at + mark.size();
    const std::string line = log.substr(from, log.find_first_of("\r\n", from) - from);
    if (!line.empty() && d.leftOnServer.size() < 100) d.leftOnServer.push_back(line);
  }
  return d;
}

// Only names a sender writes: the letter and seven INN characters, then the extension of an
// archive the receive reads. A user's "A1012343.zip.mine", "A1012343 - копия.zip" or an
// unfinished ".part" is not an archive to take.
bool IsReportArchiveName(const std::string& name) {
  const std::string ext = Upper(os::ExtensionOf(name));
  const bool archive = ext == "ZIP" || ext == "7Z" || ext == "RAR";
  return !name.empty() && (name[0] == 'A' || name[0] == 'B' || name[0] == 'K') && Len(ArchiveBaseName(name)) == 8 &&
         Val(SubStr(name, 2, 7)) > 0 && archive;
}

namespace {

// The files of the import folder with an archive's extension under a name no sender writes (a
// copy's "A1012343 (1).zip", a lower-case "a1012343.zip" from the server): passed over, and named
// with why, so that an archive waiting under such a name is not taken for none ("" when none is).
std::string PassedOverArchives(const std::vector<std::string>& files) {
  std::vector<std::string> named;
  for (const std::string& path : files) {
    const std::string name = GetFileFromDir(path);
    const std::string ext = Upper(os::ExtensionOf(name));
    if ((ext != "ZIP" && ext != "7Z" && ext != "RAR") || IsReportArchiveName(name)) continue;
    std::string upper = name;
    if (upper[0] == 'a' || upper[0] == 'b' || upper[0] == 'k') upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    named.push_back(name + (name != upper && IsReportArchiveName(upper) ? " (первая буква строчная)" : ""));
  }
  if (named.empty()) return "";
  std::sort(named.begin(), named.end());
  std::string list;
  for (std::size_t i = 0; i < named.size() && i < 10; ++i) list += CR + named[i];
  if (named.size() > 10) list += CR + "и еще " + std::to_string(named.size() - 10);
  return CR + CR + "Не загружались файлы архивов под именами, которые отправитель не пишет (" +
         std::to_string(named.size()) + "):" + list + CR +
         "Архив отчетов называется заглавной буквой A, B или K и семью последними цифрами ИНН подразделения, "
         "например A1012343.zip. Если это архив отчетов, переименуйте его так и выполните прием снова.";
}

}  // namespace

std::vector<std::string>& GetArhFiles(std::vector<std::string>& aDirs) {
  for (std::size_t i = aDirs.size(); i-- > 0;) {
    const bool keep = IsReportArchiveName(GetFileFromDir(aDirs[i]));
    if (!keep) aDirs.erase(aDirs.begin() + static_cast<long>(i));
  }
  return aDirs;
}

OrgByInn CheckOrgByInn7(const std::string& cInn7) {
  OrgByInn out;
  const std::string path = GetDirSchool();
  if (!os::FileExists(path)) return out;
  std::vector<InstitutionRow> rows;
  if (!ReadInstitutions(path, rows, &out.error)) return out;
  const int q = static_cast<int>(Val(PeriodQ()));
  struct Match {
    long kod;
    std::string name;
    bool loaded;
  };
  std::vector<Match> matches;
  for (const InstitutionRow& r : rows) {
    const std::string inn = AllTrim(r.inn);
    if (Len(inn) < 7 || Right(inn, 7) != cInn7 || q < 1 || q > 12 || !r.hasLoad[q]) continue;
    matches.push_back({static_cast<long>(r.kod), r.name, static_cast<int>(r.load[q]) == 1});
  }
  if (matches.size() == 1) {
    out.code = matches[0].loaded ? 0 : matches[0].kod;
    out.name = matches[0].name;
  } else if (matches.size() > 1) {
    // Loading one institution's forms into another's folder would spoil both reports.
    for (const Match& m : matches) out.ambiguous.push_back(std::to_string(m.kod) + " " + AllTrim(m.name));
  }
  return out;
}

std::string ExtractArhFolder(const std::string& cDirArh, std::string* error, std::string* unpackRoot,
                             std::vector<std::string>* files, const std::string& parentFolder,
                             const os::ArchiveLimits* bounds) {
  os::ArchiveLimits limits = bounds ? *bounds : os::ArchiveLimits{};
  limits.topFolder = ArchiveBaseName(cDirArh);
  if (!bounds) limits.maxEntries = 2000;
  const os::ArchiveResult r = os::UnpackArchive(os::ResolveOrSame(cDirArh), limits, parentFolder);
  if (!r.ok) {
    if (error) *error = r.error;
    return {};
  }
  if (unpackRoot) *unpackRoot = r.folder;
  if (files) {
    files->clear();
    const std::string prefix = limits.topFolder + "/";
    for (const std::string& f : r.files) files->push_back(f.rfind(prefix, 0) == 0 ? f.substr(prefix.size()) : f);
  }
  return r.top;
}

ArchiveBounds ReportArchiveBounds(std::size_t catalogueForms) {
  ArchiveBounds b;
  b.maxEntries = static_cast<long long>(catalogueForms) + 1;  // the archive's folder and one table a form
  b.maxEntryBytes = kMaxFormTableBytes;
  b.maxTotalBytes = std::min(kMaxReportArchiveBytes, static_cast<long long>(std::max<std::size_t>(catalogueForms, 1)) *
                                                         kMaxFormTableBytes);
  // A table is no larger than its header says: sixteen files of zeros under forms' names
  // stop at the first one's first bytes.
  b.headBytes = kTableHeadBytes;
  b.judgeHead = [](const os::ArchiveEntry& e, std::string_view head, long long* cap) {
    return TableHeadFault(head, e.size, *cap, cap);
  };
  return b;
}

// Only a folder that carries a receive's mark, which no live receive holds: a folder of the user's
// named like one ("unpack-2026", an older version's without a mark) is not the program's to remove.
void SweepUnpackLeftovers(const std::string& folder) {
  if (folder.empty() || !os::FolderExists(folder)) return;
  os::SweepDeadWorkFolders(folder, "unpack-");
}

namespace {

// Whose a refusal is, decided where it is made: the archive's own (what it holds, judged against
// the form's blank), noted so that the same bytes are not judged again while the workplace stays as
// it was; or the workplace's (the period chosen, the catalogue, a failure here), never noted, so
// the archive is judged anew at the next receive.
enum class RefusalOf { Archive, Workplace };

// A refusal: whose it is and why, made together where the refusal is made.
struct Refusal {
  RefusalOf of = RefusalOf::Workplace;
  std::string why;
};

// Sets *r and answers false: `return Refuse(r, RefusalOf::Archive, "...");`.
bool Refuse(Refusal& r, RefusalOf of, std::string why) {
  r = {of, std::move(why)};
  return false;
}

// One receive's own unpacking folder "unpack-XXXXXX": made and marked live under a hidden name
// first, as the installer's and the send's are, so that another workplace's sweep never takes it
// from under a live receive; removed with everything in it at the end.
using UnpackPlace = os::LiveFolder;
constexpr const char* kUnpackPrefix = "unpack-";

// The archive's list of files, judged against the period's catalogue before a byte is
// written: within the bounds, every file in the archive's own folder (none below it), of the
// period, and a form of the catalogue. False with why not.
bool JudgeListing(const std::string& cDirArh, const ArchiveBounds& bounds,
                  const std::map<std::string, CatalogueForm>& forms, Refusal& refusal) {
  const std::string& top = bounds.topFolder;
  const os::ArchiveResult listed = os::JudgeArchive(os::ResolveOrSame(cDirArh), bounds);
  if (!listed.ok) return Refuse(refusal, RefusalOf::Archive, listed.error);
  std::vector<std::string> named;
  for (const os::ArchiveEntry& e : listed.entries) {
    if (e.kind != os::ArchiveEntryKind::File) continue;
    std::string name = e.name;
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::size_t slash = name.find('/');
    if (slash == std::string::npos) continue;  // refused above: outside the archive's folder
    named.push_back(name.substr(slash + 1));
  }
  for (const std::string& f : named)
    if (f.find('/') != std::string::npos)
      return Refuse(refusal, RefusalOf::Archive, "В архиве есть вложенная папка: " + top + "/" + f + ".");
  // Against the period and the catalogue chosen: the workplace's, not the archive's.
  const std::string period = PeriodTag();
  std::vector<std::string> otherPeriod;
  // Only a form's table of another period is told so; any other file (a journal beside a
  // table, a text) is no form at all, as the next test says.
  for (const std::string& f : named) {
    const std::string u = Upper(f);
    if (Len(u) >= 7 && Right(u, 4) == ".DBF" && SubStr(u, Len(u) - 6, 3) != period) otherPeriod.push_back(f);
  }
  if (!otherPeriod.empty()) {
    std::string list;
    for (std::size_t i = 0; i < otherPeriod.size() && i < 10; ++i) list += CR + otherPeriod[i];
    if (otherPeriod.size() > 10) list += CR + "…";
    return Refuse(refusal, RefusalOf::Workplace, "Файлы не соответствуют загружаемому периоду" + list);
  }
  for (const std::string& f : named)
    if (forms.find(Upper(f)) == forms.end())
      return Refuse(refusal, RefusalOf::Workplace, "Файл " + f + " не является формой отчетов периода.");
  return true;
}

// Unpacks the archive into the receive's own folder beside it, within the bounds: `unpacked`
// is the folder of its tables, `files` their names. False with why not.
bool Unpack(const std::string& cDirArh, const ArchiveBounds& bounds, UnpackPlace& place, std::string& unpacked,
            std::vector<std::string>& files, Refusal& refusal) {
  std::string error;
  if (!place.Make(os::WithoutSeparator(os::FolderOf(os::ResolveOrSame(cDirArh))), kUnpackPrefix, &error))
    return Refuse(refusal, RefusalOf::Workplace, error);
  std::string root;
  unpacked = ExtractArhFolder(cDirArh, &error, &root, &files, place.folder(), &bounds);
  if (unpacked.empty()) {
    // The archive's data read through without a byte written: failing there too, it is the
    // archive's (damaged, a table that is none); read whole, the failure was this workplace's.
    if (const os::ArchiveResult read = os::CheckArchive(os::ResolveOrSame(cDirArh), bounds); !read.ok)
      return Refuse(refusal, RefusalOf::Archive, read.error);
    return Refuse(refusal, RefusalOf::Workplace, error);
  }
  if (files.empty()) return Refuse(refusal, RefusalOf::Archive, "В архиве нет файлов отчетов.");
  return true;
}

// Every unpacked file is a form of the period and a table of its form's blank. False with
// why not.
bool JudgeUnpacked(const std::string& unpacked, const std::vector<std::string>& files,
                   const std::map<std::string, CatalogueForm>& forms, Refusal& refusal) {
  for (const std::string& f : files) {
    const auto form = forms.find(Upper(f));
    if (form == forms.end())
      return Refuse(refusal, RefusalOf::Workplace, "Файл " + f + " не является формой отчетов периода.");
    // The table itself, against its blank: the archive's, noted with the state of the blanks.
    if (const std::string why = NotAForm(unpacked + f, BlankFolder() + form->second.blank, form->second.group); !why.empty())
      return Refuse(refusal, RefusalOf::Archive, "Файл " + f + " не является таблицей формы: " + why + ".");
    // Stored with its live lines only, as its rules count them.
    if (std::string why; !table::PackLiveRecords(unpacked + f, &why))
      return Refuse(refusal, RefusalOf::Workplace, "Файл " + f + " не подготовлен к записи: " + why + ".");
  }
  return true;
}

// An unpacked form and the institution's file it becomes (`hadOld`: a form there is replaced).
struct IncomingForm {
  std::string source, target;
  bool hadOld = false;
};

std::vector<IncomingForm> IncomingForms(const std::vector<std::string>& files, const std::string& unpacked,
                                        const std::string& target) {
  std::vector<IncomingForm> items;
  for (const std::string& f : files) {
    IncomingForm m;
    m.source = unpacked + f;
    const std::optional<std::string> old = os::Resolve(target + f);
    m.hadOld = old && os::FileExists(*old);
    m.target = m.hadOld ? *old : target + f;
    items.push_back(m);
  }
  return items;
}

// What the replacement of an institution's forms holds until its receive ends: the old forms
// (opened for this run alone) and the institution's records in the catalogue of institutions.
struct ReplacementHolds {
  table::Workspace held;
  std::optional<ScopedTable> school;
  std::vector<long> records;
};

// Replaces the institution's forms by the unpacked ones, all or nothing; on success the
// institution's records stay locked for the load time. False with why not.
bool ReplaceForms(os::FileSwap& swap, const std::vector<IncomingForm>& items, const std::string& school, long nKod,
                  ReplacementHolds& holds, std::string& error) {
  // The new forms are staged beside the data folders, flushed by the swap.
  for (const IncomingForm& m : items)
    if (!swap.StageCopy(m.source, m.target, &error)) {
      error = "Форма " + os::FileNameOf(m.target) + ": " + error;
      return false;
    }

  // The old forms are held (opened for this run alone) until the new ones are in place, so no
  // other workplace writes into a file that is being replaced.
  table::Workspace& held = holds.held;
  for (const IncomingForm& m : items) {
    if (!m.hadOld) continue;
    if (const std::string why = HoldFormAlone(held, m.target); !why.empty()) {
      held.CloseAll();
      error = "Форма " + os::FileNameOf(m.target) + " " + why + ".";
      return false;
    }
  }

  // The institution's record is held before the forms change, so the load time follows them.
  ScopedTable& s = holds.school.emplace(os::ResolveOrSame(school));
  if (!s) {
    error = "Справочник подразделений не открыт: " + s.error();
    return false;
  }
  std::vector<long>& records = holds.records;
  for (s->GoTop(); !s->Eof(); s->Skip())
    if (static_cast<long>(FieldNum(*s, "KOD")) == nKod) records.push_back(s->RecNo());
  for (long rec : records) {
    if (!s->RLock(rec)) {
      s->UnlockAll();
      held.CloseAll();
      error = "Запись подразделения в справочнике подразделений занята другим пользователем.";
      return false;
    }
  }

  if (!swap.Commit(&error)) {
    s->UnlockAll();
    held.CloseAll();
    error = error + CR + "Формы подразделения остались прежними.";
    return false;
  }
  held.CloseAll();
  return true;
}

// Writes the load time into the institution's held records and lets them go; a failure is a
// note for the user ("" when written).
std::string StampLoadTime(ReplacementHolds& holds) {
  ScopedTable& s = *holds.school;
  std::string note;
  try {
    const std::string stamp = Stamp();
    const int city = s->FieldPos("CITY");
    for (long rec : holds.records) {
      if (city == 0) break;
      s->GoTo(rec);
      s->Put(city, Value(Left(stamp, s->Field(city).length)));
    }
    s->Commit();
  } catch (const std::exception& e) {
    note = CR + CR + "Время загрузки не записано в справочник подразделений: " + e.what();
  }
  s->UnlockAll();
  return note;
}

// The receive's account of the institution's forms: replaced, added, and kept (forms of the
// period the archive did not bring).
std::string ReceivedForms(const std::vector<IncomingForm>& items, const std::vector<std::string>& files,
                          const std::string& target, const std::map<std::string, CatalogueForm>& forms) {
  std::set<std::string> incoming;
  for (const std::string& f : files) incoming.insert(Upper(f));
  std::vector<std::string> replaced, added, kept;
  for (const IncomingForm& m : items) (m.hadOld ? replaced : added).push_back(os::FileNameOf(m.target));
  for (const std::string& name : os::ListFolder(target, "*", os::ListKind::Files))
    if (forms.count(Upper(name)) && !incoming.count(Upper(name))) kept.push_back(name);
  auto line = [](const std::string& title, const std::vector<std::string>& names) {
    if (names.empty()) return std::string();
    std::string text = CR + CR + title + " (" + std::to_string(names.size()) + "):";
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : " ") + names[i];
    return text;
  };
  return line("Заменены формы", replaced) + line("Добавлены формы", added) +
         line("Оставлены прежние формы, которых нет в архиве", kept);
}

}  // namespace

// A refused archive stays in the import folder; a refusal of what it holds is noted in "REFUSED/"
// there: the archive's size and hash, the state of the workplace it was judged under, then why. A
// receive that finds the same bytes under the same state tells it as refused before rather than
// judging it again as new, naming the note and asking whether to judge it again.
std::string RefusalNotePath(const std::string& archive) {
  return os::WithSeparator(os::FolderOf(os::ResolveOrSame(archive))) + "REFUSED/" + os::FileNameOf(archive) + ".txt";
}

namespace {

// The notes hash from a seed of their own, one digit short of FNV-1a's offset basis: every note
// written so far has it, and another seed would make each of them unreadable.
constexpr std::uint64_t kNoteSeed = 1469598103934665603ULL;

std::uint64_t Fnv(std::string_view bytes, std::uint64_t h = kNoteSeed) { return os::Fnv1a(bytes, h); }

constexpr const char* kStateKey = "state\t";

}  // namespace

// "" when the archive does not read within the bound of a report archive.
std::string ArchiveStamp(const std::string& archive) {
  std::string bytes, why;
  if (!os::ReadPlainFile(os::ResolveOrSame(archive), kMaxReportArchiveBytes, &bytes, &why)) return "";
  return std::to_string(bytes.size()) + " " + std::to_string(Fnv(bytes));
}

// What an archive's refusal was judged against: the year, the period and the kind of institution
// chosen, the period's catalogue and every blank it names. Any of them changed, a note is not
// trusted and the archive is judged anew.
std::string WorkplaceStamp() {
  const WorkContext& c = Ctx();
  std::uint64_t h = Fnv(std::to_string(c.GODD) + "/" + PeriodTag() + "/" + std::to_string(c.MEDIKI));
  auto add = [&h](const std::string& path) {
    h = Fnv(path, h);
    const std::optional<std::string> at = os::Resolve(path);
    const std::optional<std::string> bytes = at ? os::ReadFile(*at) : std::nullopt;
    h = Fnv(bytes ? std::to_string(bytes->size()) + ":" : std::string("-"), h);
    if (bytes) h = Fnv(*bytes, h);
  };
  add(CatalogPath());
  std::map<std::string, CatalogueForm> forms;
  std::string error;
  if (CatalogueForms(forms, error))
    for (const auto& [file, form] : forms) add(BlankFolder() + form.blank);
  return std::to_string(h);
}

namespace {

// A note the program wrote opens with its mark and ends with the checksum of what precedes it; it
// holds a refusal's words, a few KB at most.
constexpr const char* kNoteMark = "TAMREL-REFUSAL 1";
constexpr long long kMaxNoteBytes = 64LL << 10;
constexpr const char* kNoteEnd = "end\t";

// Words fit to be shown as a refusal's: valid UTF-8 without control characters other than the
// line breaks.
bool ShowableWords(const std::string& text) {
  if (text.empty() || QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8() !=
                          QByteArray(text.data(), static_cast<qsizetype>(text.size())))
    return false;
  return std::none_of(text.begin(), text.end(), [](char ch) {
    const unsigned char u = static_cast<unsigned char>(ch);
    return (u < 0x20 && u != '\r' && u != '\n' && u != '\t') || u == 0x7F;
  });
}

// Whether the entry at the note's path is a note of the program's (this version's, marked, or an
// earlier one's, which opens with the archive's stamp "<size> <hash>"): only such a one is removed
// or written over; a user's own file of the name is left as it is.
bool IsRefusalNote(const std::string& path) {
  std::string note, why;
  if (os::KindAt(path) != os::EntryKind::File || !os::ReadPlainFile(path, kMaxNoteBytes, &note, &why)) return false;
  if (note.rfind(std::string(kNoteMark) + "\n", 0) == 0) return true;
  const std::size_t space = note.find(' '), eol = note.find('\n');
  auto digits = [&note](std::size_t from, std::size_t to) {
    return to > from && std::all_of(note.begin() + static_cast<std::ptrdiff_t>(from),
                                    note.begin() + static_cast<std::ptrdiff_t>(to), [](char c) { return c >= '0' && c <= '9'; });
  };
  return space != std::string::npos && eol != std::string::npos && space < eol && digits(0, space) &&
         digits(space + 1, eol);
}

}  // namespace

// Read as a medium's card is: a link, a FIFO or a device is not followed, waited on or read
// through, a file past the note's bound is not read; a note without the program's mark and
// checksum, or whose words are not fit to be shown, is no note (the archive is judged anew).
std::string RefusedBefore(const std::string& archive) {
  const std::string path = RefusalNotePath(archive);
  if (os::KindAt(path) == os::EntryKind::Missing) return "";
  std::string note, why;
  if (!os::ReadPlainFile(path, kMaxNoteBytes, &note, &why)) return "";
  const std::string mark = std::string(kNoteMark) + "\n";
  const std::size_t endAt = note.rfind(kNoteEnd);
  if (note.compare(0, mark.size(), mark) != 0 || endAt == std::string::npos ||
      note.substr(endAt + std::strlen(kNoteEnd)) != std::to_string(Fnv(note.substr(0, endAt))) + "\n")
    return "";
  const std::string body = note.substr(mark.size(), endAt - mark.size());
  const std::size_t eol = body.find('\n');
  if (eol == std::string::npos || eol == 0 || body.substr(0, eol) != ArchiveStamp(archive)) return "";
  const std::string state = kStateKey;
  if (body.compare(eol + 1, state.size(), state) != 0) return "";
  const std::size_t eol2 = body.find('\n', eol + 1);
  if (eol2 == std::string::npos || body.substr(eol + 1 + state.size(), eol2 - eol - 1 - state.size()) != WorkplaceStamp())
    return "";
  std::string words = body.substr(eol2 + 1);
  if (!words.empty() && words.back() == '\n') words.pop_back();
  return ShowableWords(words) ? words : "";
}

bool NoteRefusal(const std::string& archive, const std::string& why) {
  const std::string stamp = ArchiveStamp(archive);
  if (stamp.empty() || !ShowableWords(why) || !os::MakeFolders(os::FolderOf(RefusalNotePath(archive)))) return false;
  // Judged in whatever letter case it stands, as the write would replace it.
  const std::string note = os::ResolveOrSame(RefusalNotePath(archive));
  if (os::KindAt(note) != os::EntryKind::Missing && !IsRefusalNote(note)) return false;
  const std::string body = std::string(kNoteMark) + "\n" + stamp + "\n" + kStateKey + WorkplaceStamp() + "\n" + why + "\n";
  const std::string text = body + kNoteEnd + std::to_string(Fnv(body)) + "\n";
  if (static_cast<long long>(text.size()) > kMaxNoteBytes) return false;
  return os::WriteFileSafe(note, text);
}

bool ReArhCur(const std::string& cDirArh, long nKod, const std::string& cNameOrg, std::string* summary) {
  const std::string done = GetDirFldDONE();
  const std::string school = GetDirSchool();
  const std::string org = AllTrim(cNameOrg);
  auto refuse = [&](const std::string& why) {
    Say(org + CR + CR + "Архив: " + cDirArh + CR + CR + why + CR + CR + "Архив не загружен.");
    return false;
  };
  // A refusal of what the archive holds is noted: the same bytes under the same state are told
  // as refused before. One of the workplace's is only told.
  auto refuseAs = [&](const Refusal& r) {
    const std::string& why = r.why;
    if (r.of != RefusalOf::Archive || !NoteRefusal(cDirArh, why)) return refuse(why);
    return refuse(why + CR + CR + "Отклонение отмечено в " + RefusalNotePath(cDirArh) +
                  ": при следующем приеме этот же архив будет предложено проверить заново.");
  };
  if (const std::string before = RefusedBefore(cDirArh); !before.empty()) {
    const std::string note = RefusalNotePath(cDirArh);
    const bool again = gui::Ui().Confirm(
        org + CR + CR + "Архив: " + cDirArh + CR + CR + "Этот архив уже был отклонен ранее и с тех пор не изменился: " +
            before + CR + CR + "Отметка об отклонении: " + note + CR + CR +
            "Архив оставлен в папке импорта. Проверить его заново? (Нет: архив не загружается.)",
        "Прием отчетов", gui::ConfirmButtons::YesNo, false, gui::MsgIcon::Question);
    if (!again) return false;
    os::EraseFile(note);
  }
  const std::string folder = InstitutionFolder(nKod);
  if (!os::FolderExists(folder)) return refuse("Нет папки подразделения " + folder + ".");
  const std::string target = os::WithSeparator(os::ResolveOrSame(folder));
  const std::string code = std::to_string(nKod);

  std::string error;

  // Judged by names, count and declared sizes before a byte is written.
  std::map<std::string, CatalogueForm> forms;
  if (!CatalogueForms(forms, error)) return refuse(error);
  const std::string top = ArchiveBaseName(cDirArh);
  ArchiveBounds bounds = ReportArchiveBounds(forms.size());
  bounds.topFolder = top;
  Refusal refusal;
  if (!JudgeListing(cDirArh, bounds, forms, refusal)) return refuseAs(refusal);

  // Unpacked in the import folder, outside the data folders, within the bounds.
  UnpackPlace place;
  std::string unpacked;
  std::vector<std::string> files;
  // Noted only when what the archive holds is refused, not when this workplace failed to write.
  if (!Unpack(cDirArh, bounds, place, unpacked, files, refusal)) return refuseAs(refusal);
  if (!JudgeUnpacked(unpacked, files, forms, refusal)) return refuseAs(refusal);

  // A receive of this institution cut off midway is finished or undone before the forms are
  // looked at, and told.
  os::FileSwap swap(os::WithoutSeparator(os::ResolveOrSame(DataRoot())), ReceiveRunName("D" + code),
                    "Прием отчетов: подразделение " + code + " (" + org + ")");
  if (!swap.Begin(&error)) {
    // A consolidation over all forms holding the institution is named, not taken for a receive.
    const std::string held = ConsolidationHoldingMember(nKod);
    return refuse(held.empty() ? error : HeldInstitutionWords(folder));
  }
  for (const os::SwapRecovery& r : swap.Recovered()) Say(os::DescribeSwapRecovery(r));
  // Another run over these forms left unsettled (a carry to new blanks) keeps this one out.
  if (const std::string other = os::UnsettledRunOver(DataRoot(), target); !other.empty()) return refuse(other);

  const std::vector<IncomingForm> items = IncomingForms(files, unpacked, target);
  const bool existing = std::any_of(items.begin(), items.end(), [](const IncomingForm& m) { return m.hadOld; });
  if (existing && !gui::Ui().Confirm(cNameOrg + CR + CR + "Такие файлы уже имеются в базе:" + CR + cDirArh + CR + CR +
                                         "Перезагрузить файлы?",
                                     "Подтверждение", gui::ConfirmButtons::YesNo, true, gui::MsgIcon::Question))
    return false;

  ReplacementHolds holds;
  if (!ReplaceForms(swap, items, school, nKod, holds, error)) return refuse(error);
  const std::string note = StampLoadTime(holds);

  if (summary) {
    *summary = ReceivedForms(items, files, target, forms) + note;
  } else if (!note.empty()) {
    Say(org + note);
  }

  if (IsRefusalNote(RefusalNotePath(cDirArh))) os::EraseFile(RefusalNotePath(cDirArh));
  ArchiveMove moved;
  if (!MoveArchive(cDirArh, done, &moved))
    Say(org + CR + CR + "Архив загружен, но не перенесен в папку " + done + CR + cDirArh);
  else if (const std::string kept = KeptWords(moved); !kept.empty() && summary)
    *summary += kept;
  else if (!kept.empty())
    Say(org + kept);
  return true;
}

int ReArh() {
  const WorkContext& c = Ctx();
  const std::string redone = GetDirFldREDONE();
  if (c.P_PRM_USER != 1) {
    Say("Функция доступна только Главному Распорядителю!");
    return 0;
  }
  const ParamArh p = GetParamArh();
  // The archiver is the program's own (the archive helper), not an outside 7-Zip.
  std::string why;
  if (!os::ArchiveHelperReady(&why)) {
    Say("Не найдена программа-архиватор 7z.exe! Прием отчетов не возможен." + CR + why);
    return 0;
  }
  if (TransferProgram("Morvit").empty()) {
    Say("Не найдена программа приема Morvit.exe! Прием отчетов не возможен.");
    return 0;
  }
  if (AllTrim(p.importFolder).empty()) {
    // A missing settings table has been told already.
    if (os::FileExists(GetDirParam())) Say("Не указана папка импорта в настройках обмена." + CR + "Прием отчетов не возможен.");
    return 0;
  }
  const std::string import = os::WithSeparator(os::NormalizeSeparators(AllTrim(p.importFolder)));
  // Settings stored before the window refused such a folder: nothing is fetched or taken there.
  if (ImportHoldsDataRoot(p.importFolder, os::FolderOf(os::ResolveOrSame(GetDirParam())))) {
    Say("Папка импорта не может быть папкой данных или содержать ее: «" + AllTrim(p.importFolder) + "»." + CR +
        "Прием отчетов не возможен. Укажите другую папку импорта в настройках обмена.");
    return 0;
  }
  if (p.download) {
    const DownloadResult d = LoadArfFromServ2();
    if (d.stopped) {
      // Archives fetched whole before the stop stay in the import folder for the next receive.
      Say("Прием отчетов из интернета прерван." + CR + CR + "Отчеты не загружены, формы подразделений не изменены." + CR +
          "Архивы, полученные с сервера целиком, остались в папке импорта:" + CR + AbsolutePath(import));
      return 0;
    }
    if (!d.leftOnServer.empty()) {
      std::string list;
      for (const std::string& line : d.leftOnServer) list += CR + line;
      Say("Не получены с сервера архивы, под именами которых в папке импорта уже лежат файлы (" +
          std::to_string(d.leftOnServer.size()) + "):" + list + CR + CR +
          "Эти файлы оставлены как есть, архивы остались на сервере. Они будут получены при следующем приеме, когда "
          "файлы под их именами будут загружены или перенесены из папки импорта.");
    }
    if (!d.ok()) {
      if (!d.started && (AllTrim(p.server).empty() || AllTrim(p.serverFolder).empty()))
        Say("Архивы с сервера не загружены: в настройках обмена не указан адрес сервера или папка на сервере.");
      else
        Say(DownloadFailure(d, p));
    }
  }
  // Unpacking folders a dead run left: in the import folder, and beside the institutions'
  // folders where older versions unpacked.
  SweepUnpackLeftovers(import);
  SweepUnpackLeftovers(DataRoot() + "DBF/");
  std::vector<std::string> archives;
  if (os::FolderExists(import)) GetFilesFromCurDir(os::WithSeparator(os::ResolveOrSame(import)), archives);
  const std::string passedOver = PassedOverArchives(archives);
  GetArhFiles(archives);
  if (archives.empty()) {
    // With downloading switched off nothing was asked of the server: archives waiting there
    // are not what this says.
    Say((p.download ? std::string("Нет архивов для загрузки.")
                    : "Нет архивов для загрузки." + CR + CR +
                          "Загрузка архивов с сервера выключена в настройках обмена («Загружать архивы с ftp-сервера»):" +
                          CR + "просмотрена только папка импорта " + AbsolutePath(import)) +
        passedOver);
    return 0;
  }
  int loaded = 0;
  bool stopped = false;
  {
    RunProgress progress("Прием отчетов из интернета", static_cast<double>(archives.size()));
    for (const std::string& archive : archives) {
      if (progress.StopRequested()) {
        stopped = true;
        break;
      }
      const std::string inn7 = SubStr(ArchiveBaseName(archive), 2, 7);
      const OrgByInn org = CheckOrgByInn7(inn7);
      if (!org.error.empty()) {
        // Every archive would be matched against the same unread list.
        Say(org.error + CR + CR + "Прием остановлен: архивы не загружены.");
        stopped = true;
        break;
      }
      if (!org.ambiguous.empty()) {
        std::string names;
        for (const std::string& n : org.ambiguous) names += CR + n;
        Say("Архив: " + archive + CR + "ИНН, оканчивающийся на " + inn7 + ", есть у нескольких подразделений:" + names +
            CR + CR + "Архив не загружен: уточните ИНН в справочнике подразделений.");
      } else if (org.code > 0) {
        std::string summary;
        if (ReArhCur(archive, org.code, org.name, &summary)) {
          Say("Архив загружен: " + org.name + CR + CR + archive + summary);
          ++loaded;
        }
      } else if (org.code == 0) {
        Say("Отчеты по подразделению уже были загружены ранее и проверены: " + org.name + CR + CR + archive);
        ArchiveMove moved;
        if (!MoveArchive(archive, redone, &moved)) Say("Архив не перенесен в папку " + redone + CR + archive);
        else if (!moved.kept.empty()) Say("Архив: " + archive + KeptWords(moved));
      } else {
        Say("Архив: " + archive + CR + "НЕ найдено подразделение в справочнике.");
      }
      progress.Step();
    }
  }
  std::string text = "Загрузка завершена." + CR + "Загружено " + std::to_string(loaded) + " подразделений.";
  if (stopped) text += CR + CR + "Прием прерван: остальные архивы не обработаны.";
  Say(text + passedOver);
  return 0;
}

std::string HeldInstitutionWords(const std::string& institutionFolder) {
  const std::string name = os::UpperAscii(os::FileNameOf(os::WithoutSeparator(institutionFolder)));
  const bool code = name.size() > 1 && name[0] == 'D' && name.size() < 11 &&
                    std::all_of(name.begin() + 1, name.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  const std::string holder = code ? ConsolidationHoldingMember(std::stol(name.substr(1))) : std::string();
  if (!holder.empty())
    return "Формы этого учреждения заняты: " + holder + " на другом рабочем месте или в другом окне программы. " +
           "Повторите, когда свод будет сформирован.";
  return "Прием или передача отчетов этого учреждения уже выполняется на другом рабочем месте или в другом окне "
         "программы. Повторите позже.";
}

void RegisterRunKinds() {
  os::RegisterRunKind("receive", ReceiveRunKind());
  os::RegisterProgressKind(kMediaReceiveKind, {IsMediaReceiveRecordName, SettleMediaReceiveRecords});
  os::RegisterWorkFolderKind(kUnpackPrefix, "the import folder (DBF/ of older versions)", "the start-up, the next receive");
  os::RegisterWorkFolderKind(kSendFolderPrefix, "the export folder", "the start-up, the next send");
  os::RegisterWorkFolderKind(kMediaOutboxPrefix, "TMPDIR", "the start-up, the next media send");
}

}  // namespace tamrel::exchange
