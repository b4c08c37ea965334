// Receiving report archives at the consolidating body: Morvit fetches them into the import
// folder; each is matched to one institution by its INN tail, unpacked into a temporary
// folder by the archive helper and judged whole (period, catalogue forms, readable tables
// of the form's layout) before the institution's forms are replaced, all or nothing.
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "catalog/files.h"
#include "catalog/paths.h"
#include "catalog/school.h"
#include "catalog/tables.h"
#include "exchange/netprograms.h"
#include "exchange/network.h"
#include "exchange/settings.h"
#include "forms/guardedopen.h"
#include "platform/gui/ui_port.h"
#include "platform/os/archive.h"
#include "platform/os/clock.h"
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

// The temporary folder of one unpacking, removed whatever way the load ends.
struct RemoveAtEnd {
  std::string folder;
  ~RemoveAtEnd() {
    if (!folder.empty()) os::RemoveFolderTree(folder);
  }
};

std::string Stamp() {
  const os::DateTime t = os::Now();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour, t.minute, t.second);
  return buf;
}

// Moves the archive into the folder (an older one of the name replaced); across disks it is
// copied and erased once the copy is there.
bool MoveArchive(const std::string& archive, const std::string& folder) {
  if (folder.empty()) return false;
  if (!DirExists(folder)) CreateLongDir(folder);
  const std::string target = folder + os::FileNameOf(archive);
  std::error_code ec;
  std::filesystem::rename(std::filesystem::path(os::ResolveOrSame(archive)), std::filesystem::path(target), ec);
  if (!ec) return true;
  if (!MyCopyFile(archive, target) || !os::FileExists(target)) return false;
  os::EraseFile(archive);
  return true;
}

// The blanks' layouts, read once per reception rather than once per archive.
std::map<std::string, table::Structure>* g_blankLayouts = nullptr;

table::Structure BlankLayout(const std::string& blank) {
  if (g_blankLayouts) {
    const auto it = g_blankLayouts->find(blank);
    if (it != g_blankLayouts->end()) return it->second;
  }
  table::Structure want;
  if (const auto b = os::Resolve(blank)) {
    try {
      want = table::ReadStructure(*b);
    } catch (const std::exception&) {
      want.clear();
    }
  }
  if (g_blankLayouts) (*g_blankLayouts)[blank] = want;
  return want;
}

// The period's catalogue forms: upper-case file name of the period -> the blank's name.
bool CatalogueForms(std::map<std::string, std::string>& forms, std::string& error) {
  const std::string path = CatalogPath();
  if (!os::FileExists(path)) {
    error = "Не найден справочник отчетов " + path + ".";
    return false;
  }
  ScopedTable t(os::ResolveOrSame(path), true);
  if (!t) {
    error = "Справочник отчетов не прочитан: " + t.error();
    return false;
  }
  for (t->GoTop(); !t->Eof(); t->Skip()) {
    const std::string fail = AllTrim(FieldText(*t, "FAIL"));
    if (Upper(fail) == "F0.DBF" || Len(fail) <= 4 || !os::IsBareFileName(fail)) continue;
    forms[Upper(Left(fail, Len(fail) - 4) + PeriodYY() + PeriodQ() + ".DBF")] = fail;
  }
  return true;
}

// Why a received file is not a table of the form ("" when it is one): readable, and with
// the line-code and first amount fields its blank has, of the same type. An older layout
// is brought up to date when the form is opened.
std::string NotAForm(const std::string& path, const std::string& blank) {
  table::Structure have;
  try {
    have = table::ReadStructure(path);
    ScopedTable t(path, true);
    if (!t) return "не читается: " + t.error();
  } catch (const std::exception& e) {
    return std::string("не читается: ") + e.what();
  }
  auto find = [](const table::Structure& s, const char* name) -> const table::FieldDef* {
    for (const table::FieldDef& f : s)
      if (Upper(f.name) == name) return &f;
    return nullptr;
  };
  std::vector<const char*> keys = {"N1"};
  const table::Structure want = BlankLayout(blank);
  if (!want.empty()) keys = {"KODN", "KODSTR", "N1"};
  for (const char* key : keys) {
    const table::FieldDef* w = want.empty() ? nullptr : find(want, key);
    if (!want.empty() && !w) continue;
    const table::FieldDef* h = find(have, key);
    if (!h) return std::string("нет поля ") + key;
    if (w && h->type != w->type) return std::string("поле ") + key + " другого типа";
  }
  return "";
}

std::string DownloadFailure(const DownloadResult& d, const ParamArh& p) {
  std::string reason;
  if (!d.started) reason = "программа приема Morvit не запущена";
  else if (d.code == 1 || d.status == 1) reason = "на сервере нет папки «" + p.serverFolder + "»";
  else if (d.code == 2 || d.status == 2) reason = "нет соединения с сервером " + p.server + ":" + p.port;
  else if (d.code == 3 || d.status == 3) reason = "ошибка при получении архива";
  else reason = "код завершения " + std::to_string(d.code >= 0 ? d.code : d.status);
  return "Не удалось загрузить архивы с сервера: " + reason + "." + CR + "Подробности в журнале " + kReceiverLog +
         "." + CR + CR + "Загружаются архивы, уже находящиеся в папке импорта.";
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
                                &d.started);
  d.code = ReadExitCode(GetDirExe() + kReceiverLog);
  return d;
}

std::vector<std::string>& GetArhFiles(std::vector<std::string>& aDirs) {
  for (std::size_t i = aDirs.size(); i-- > 0;) {
    const std::string name = GetFileFromDir(aDirs[i]);
    const bool partial = Upper(os::ExtensionOf(name)) == "PART";
    const bool keep = !name.empty() && (name[0] == 'A' || name[0] == 'B' || name[0] == 'K') &&
                      Val(SubStr(name, 2, 7)) > 0 && !partial;
    if (!keep) aDirs.erase(aDirs.begin() + static_cast<long>(i));
  }
  return aDirs;
}

OrgByInn CheckOrgByInn7(const std::string& cInn7) {
  OrgByInn out;
  const std::string path = GetDirSchool();
  if (!os::FileExists(path)) return out;
  ScopedTable t(os::ResolveOrSame(path), true);
  if (!t) return out;
  const int loadPos = t->FieldPos("LOAD_K" + PeriodQ());
  struct Match {
    long kod;
    std::string name;
    bool loaded;
  };
  std::vector<Match> matches;
  for (t->GoTop(); !t->Eof(); t->Skip()) {
    const std::string inn = AllTrim(FieldText(*t, "INN_O"));
    if (Len(inn) < 7 || Right(inn, 7) != cInn7 || loadPos == 0) continue;
    matches.push_back({static_cast<long>(FieldNum(*t, "KOD")), FieldText(*t, "NAME"),
                       static_cast<int>(t->Get(loadPos).num()) == 1});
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
                             std::vector<std::string>* files, const std::string& parentFolder) {
  os::ArchiveLimits limits;
  limits.topFolder = ArchiveBaseName(cDirArh);
  limits.maxEntries = 2000;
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

bool ReArhCur(const std::string& cDirArh, long nKod, const std::string& cNameOrg) {
  const std::string done = GetDirFldDONE();
  const std::string school = GetDirSchool();
  const std::string org = AllTrim(cNameOrg);
  auto refuse = [&](const std::string& why) {
    Say(org + CR + CR + "Архив: " + cDirArh + CR + CR + why + CR + CR + "Архив не загружен.");
    return false;
  };
  const std::string folder = InstitutionFolder(nKod);
  if (!os::FolderExists(folder)) return refuse("Нет папки подразделения " + folder + ".");
  const std::string target = os::WithSeparator(os::ResolveOrSame(folder));

  std::string error, root;
  std::vector<std::string> files;
  // Unpacked beside the institutions' folders, so the forms are moved into place, not copied.
  const std::string unpacked =
      ExtractArhFolder(cDirArh, &error, &root, &files, os::FolderOf(os::WithoutSeparator(target)));
  RemoveAtEnd cleanup{root};
  if (unpacked.empty()) return refuse(error);

  // Judged whole before anything is written.
  if (files.empty()) return refuse("В архиве нет файлов отчетов.");
  for (const std::string& f : files)
    if (f.find('/') != std::string::npos)
      return refuse("В архиве есть вложенная папка: " + ArchiveBaseName(cDirArh) + "/" + f + ".");
  const std::string period = PeriodYY() + PeriodQ();
  std::vector<std::string> otherPeriod;
  for (const std::string& f : files)
    if (Len(f) < 7 || Upper(SubStr(f, Len(f) - 6, 3)) != period) otherPeriod.push_back(f);
  if (!otherPeriod.empty()) {
    std::string list;
    for (std::size_t i = 0; i < otherPeriod.size() && i < 10; ++i) list += CR + otherPeriod[i];
    if (otherPeriod.size() > 10) list += CR + "…";
    return refuse("Файлы не соответствуют загружаемому периоду" + list);
  }
  std::map<std::string, std::string> forms;
  if (!CatalogueForms(forms, error)) return refuse(error);
  for (const std::string& f : files) {
    const auto form = forms.find(Upper(f));
    if (form == forms.end()) return refuse("Файл " + f + " не является формой отчетов периода.");
    if (const std::string why = NotAForm(unpacked + f, BlankFolder() + form->second); !why.empty())
      return refuse("Файл " + f + " не является таблицей формы: " + why + ".");
  }

  struct Move {
    std::string source, target, backup;
    bool hadOld = false, backedUp = false, placed = false;
  };
  // The old forms are put aside in the fresh unpacking folder, gone with it at the end.
  const std::string aside = root + "old/";
  if (!os::MakeFolders(aside)) return refuse("Не удалось создать временную папку " + aside + ".");
  std::vector<Move> moves;
  bool existing = false;
  for (const std::string& f : files) {
    Move m;
    m.source = unpacked + f;
    const std::optional<std::string> old = os::Resolve(target + f);
    m.hadOld = old && os::FileExists(*old);
    m.target = m.hadOld ? *old : target + f;
    m.backup = aside + os::FileNameOf(m.target);
    existing = existing || m.hadOld;
    moves.push_back(m);
  }
  if (existing && !gui::Ui().Confirm(cNameOrg + CR + CR + "Такие файлы уже имеются в базе:" + CR + cDirArh + CR + CR +
                                         "Перезагрузить файлы?",
                                     "Подтверждение", gui::ConfirmButtons::YesNo, true, gui::MsgIcon::Question))
    return false;
  for (const Move& m : moves)
    if (m.hadOld && TableStateOf(m.target) == TableState::Busy)
      return refuse("Форма " + os::FileNameOf(m.target) + " открыта другим пользователем.");

  // The institution's record is held before the first form is touched, so the load time
  // is written with the forms or neither is.
  ScopedTable s(os::ResolveOrSame(school));
  if (!s) return refuse("Справочник подразделений не открыт: " + s.error());
  std::vector<long> records;
  for (s->GoTop(); !s->Eof(); s->Skip())
    if (static_cast<long>(FieldNum(*s, "KOD")) == nKod) records.push_back(s->RecNo());
  for (long rec : records) {
    if (!s->RLock(rec)) {
      s->UnlockAll();
      return refuse("Запись подразделения в справочнике подразделений занята другим пользователем.");
    }
  }

  // The old forms are put aside, the new ones moved in; any failure puts the old ones back.
  // Exact paths throughout (the names were resolved above), so nothing is looked up again.
  namespace fs = std::filesystem;
  auto move = [](const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(fs::path(from), fs::path(to), ec);
    return !ec;
  };
  // What could not be put back stays where it was put aside, and the user is told where.
  auto rollback = [&]() {
    bool back = true;
    for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
      std::error_code ec;
      if (it->placed) fs::remove(fs::path(it->target), ec);
      if (it->backedUp && !move(it->backup, it->target)) back = false;
    }
    if (back) return std::string();
    cleanup.folder.clear();
    return CR + CR + "Прежние формы, которые не удалось вернуть на место, сохранены в папке " + aside;
  };
  for (Move& m : moves) {
    bool ok = true;
    if (m.hadOld) ok = m.backedUp = move(m.target, m.backup);
    // Across disks (an unusual root) the form is copied instead.
    ok = ok && (m.placed = move(m.source, m.target) || os::CopyFileSafe(m.source, m.target));
    if (!ok) {
      const std::string kept = rollback();
      s->UnlockAll();
      return refuse("Форма " + os::FileNameOf(m.target) + " не заменена; формы подразделения остались прежними." + kept);
    }
  }
  try {
    const std::string stamp = Stamp();
    const int city = s->FieldPos("CITY");
    for (long rec : records) {
      if (city == 0) break;
      s->GoTo(rec);
      s->Put(city, Value(Left(stamp, s->Field(city).length)));
    }
    s->Commit();
  } catch (const std::exception& e) {
    const std::string kept = rollback();
    s->UnlockAll();
    return refuse(std::string("Время загрузки не записано в справочник подразделений: ") + e.what() + kept);
  }
  s->UnlockAll();

  if (!MoveArchive(cDirArh, done))
    Say(org + CR + CR + "Архив загружен, но не перенесен в папку " + done + CR + cDirArh);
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
  const std::string import = os::WithSeparator(os::NormalizeSeparators(AllTrim(p.importFolder)));
  if (AllTrim(p.importFolder).empty()) {
    // A missing settings table has been told already.
    if (os::FileExists(GetDirParam())) Say("Не указана папка импорта в настройках обмена." + CR + "Прием отчетов не возможен.");
    return 0;
  }
  if (p.download) {
    const DownloadResult d = LoadArfFromServ2();
    if (!d.ok()) {
      if (!d.started && (AllTrim(p.server).empty() || AllTrim(p.serverFolder).empty()))
        Say("Архивы с сервера не загружены: в настройках обмена не указан адрес сервера или папка на сервере.");
      else
        Say(DownloadFailure(d, p));
    }
  }
  std::vector<std::string> archives;
  if (os::FolderExists(import)) GetFilesFromCurDir(os::WithSeparator(os::ResolveOrSame(import)), archives);
  GetArhFiles(archives);
  if (archives.empty()) {
    Say("Нет архивов для загрузки.");
    return 0;
  }
  int loaded = 0;
  bool stopped = false;
  std::map<std::string, table::Structure> layouts;
  g_blankLayouts = &layouts;
  struct Forget {
    ~Forget() { g_blankLayouts = nullptr; }
  } forget;
  {
    RunProgress progress("Прием отчетов из интернета", static_cast<double>(archives.size()));
    for (const std::string& archive : archives) {
      if (progress.StopRequested()) {
        stopped = true;
        break;
      }
      const std::string inn7 = SubStr(ArchiveBaseName(archive), 2, 7);
      const OrgByInn org = CheckOrgByInn7(inn7);
      if (!org.ambiguous.empty()) {
        std::string names;
        for (const std::string& n : org.ambiguous) names += CR + n;
        Say("Архив: " + archive + CR + "ИНН, оканчивающийся на " + inn7 + ", есть у нескольких подразделений:" + names +
            CR + CR + "Архив не загружен: уточните ИНН в справочнике подразделений.");
      } else if (org.code > 0) {
        if (ReArhCur(archive, org.code, org.name)) {
          Say("Архив загружен: " + org.name + CR + CR + archive);
          ++loaded;
        }
      } else if (org.code == 0) {
        Say("Отчеты по подразделению уже были загружены ранее и проверены: " + org.name + CR + CR + archive);
        if (!MoveArchive(archive, redone)) Say("Архив не перенесен в папку " + redone + CR + archive);
      } else {
        Say("Архив: " + archive + CR + "НЕ найдено подразделение в справочнике.");
      }
      progress.Step();
    }
  }
  std::string text = "Загрузка завершена." + CR + "Загружено " + std::to_string(loaded) + " подразделений.";
  if (stopped) text += CR + CR + "Прием прерван: остальные архивы не обработаны.";
  Say(text);
  return 0;
}

}  // namespace tamrel::exchange
