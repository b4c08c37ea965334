#include "update/download.h"

#include <cctype>
#include <cstdio>

#include "catalog/paths.h"
#include "catalog/settings.h"
#include "catalog/files.h"
#include "exchange/netprograms.h"
#include "exchange/network.h"
#include "exchange/settings.h"
#include "platform/gui/ui_port.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "ui/actions.h"
#include "ui/listing.h"
#include "ui/programwait.h"
#include "transfer/programs.h"
#include "update/signing/signing.h"

namespace tamrel::update {

namespace {

const std::string CR = "\r";
const char* kNoPeriod = "Не выбран период отчета. Обновление невозможна";
const char* kNotLoaded = "НЕ удалось загрузить обновление!";
const char* kTitle = "Установка обновлений с сервера";

std::function<void()>& ProgramEnd() {
  static std::function<void()> end;
  return end;
}

std::string Today() {
  os::DateTime now = os::Now();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", now.day, now.month, now.year);
  return buf;
}

// The archive and its manifest and signature.
void EraseUpdateSet(const std::string& archive) {
  os::EraseFile(archive);
  os::EraseFile(ManifestPathOf(archive));
  os::EraseFile(SignaturePathOf(archive));
}

// What a download writes at the top of its folder: an update archive ("O" and seven digits, as
// the server names it), its manifest and signature (each comes under the program's mark, swept
// by it). A user's "O2024.zip" or "O0000009 - копия.ZIP" is none of them; nor is a user's
// "O0000001.ZIP", "O0000007.manifest" or "O0000007.sig" without the download's manifest: the
// download fetches the signed manifest before the rest, so what it left always has its manifest
// beside it, and a manifest it fetched reads as one.
// A manifest the download fetched: a file that reads as a manifest of the archive of its own
// number (a user's "O0000007.manifest" of notes is none).
bool IsDownloadedManifest(const std::string& path, const std::string& base) {
  if (os::KindAt(path) != os::EntryKind::File) return false;
  std::string text, why;
  if (!os::ReadPlainFile(path, transfer::kMaxManifestBytes, &text, &why)) return false;
  Manifest m;
  return ParseManifest(text, m) && Upper(m.archive) == Upper(base + ".ZIP");
}

// Another name at the top of the folder that differs from `name` in letter case alone. The
// download writes one name of each of its files (it refuses where one stands), so of two such the
// one it wrote cannot be told by name: neither is taken for its own, and a user's copy
// "o0000007.zip" beside the download's "O0000007.ZIP" stays.
bool HasLetterCaseTwin(const std::string& folder, const std::string& name) {
  for (const std::string& other : os::FolderEntryNames(os::WithSeparator(folder)))
    if (other != name && Upper(other) == Upper(name)) return true;
  return false;
}

bool IsDownloadsOwn(const std::string& folder, std::string name) {
  const auto endsWith = [&](std::string_view tail) {
    return name.size() > tail.size() && Upper(name.substr(name.size() - tail.size())) == Upper(std::string(tail));
  };
  for (std::string_view side : {".zip", ".manifest", ".sig"}) {
    if (!endsWith(side)) continue;
    const std::string base = name.substr(0, name.size() - side.size());
    const bool shape = base.size() == 8 && (base[0] == 'O' || base[0] == 'o') &&
                       base.find_first_not_of("0123456789", 1) == std::string::npos;
    if (!shape || HasLetterCaseTwin(folder, name)) return false;
    // Each of the set is the download's only beside the manifest it fetched first.
    const std::string manifest =
        side == ".manifest" ? os::JoinPath(folder, name) : ManifestPathOf(os::JoinPath(folder, base + ".ZIP"));
    return IsDownloadedManifest(manifest, base);
  }
  return false;
}

// The download's own archives at the top of its folder (the download writes nothing below it).
std::vector<std::string> DownloadedFiles(const std::string& folder) {
  std::vector<std::string> out;
  for (const std::string& name : os::ListFolder(folder, "*", os::ListKind::Files))
    if (IsDownloadsOwn(folder, name)) out.push_back(os::JoinPath(folder, name));
  return out;
}

// Clears the download folder of every set and part a download left, so that none of an earlier
// run is ever taken for this one's; a user's own files and folders there stay, and nothing below
// it is looked at. A link in place of the folder is removed as a link (what it points to is
// never touched) and a folder made.
bool EmptyDownloadFolder(const std::string& folder, std::string* error = nullptr) {
  const std::string at = os::ResolveOrSame(os::WithoutSeparator(folder));
  if (os::KindAt(at) != os::EntryKind::Folder) return os::ClearWorkFolder(folder, error);
  // What a stopped or killed download was fetching, by its mark.
  os::LeftoverSweep ask;
  ask.kinds = {os::kSafeWriteKind};
  os::SweepLeftovers(os::WithSeparator(at), ask);
  // Judged whole before the first erase: an archive is the download's by its manifest beside it.
  std::vector<std::string> own;
  for (const std::string& name : os::FolderEntryNames(os::WithSeparator(at))) {
    const std::string path = os::JoinPath(at, name);
    if (os::KindAt(path) == os::EntryKind::File && IsDownloadsOwn(at, name)) own.push_back(path);
  }
  for (const std::string& path : own) {
    if (!os::EraseFile(path)) {
      if (error) *error = "Не удалось удалить файл " + path;
      return false;
    }
  }
  return true;
}

}  // namespace

void SetProgramEnd(std::function<void()> end) { ProgramEnd() = std::move(end); }

std::string DownloadFolder() { return DataPath("ARH/"); }

std::string ProgramInFolder(const std::string& name) {
  for (const std::string& candidate : {name, name + ".exe"}) {
    auto path = os::Resolve(GetDirExe() + candidate);
    if (path && os::FileExists(*path)) return *path;
  }
  return {};
}

std::string InstalledUpdateName(const std::string& lastText) {
  // The recorded file name is the word that follows "Обновление ".
  const std::string lead = "Обновление ";
  std::size_t at = lastText.find(lead);
  if (at == std::string::npos) return {};
  std::size_t start = at + lead.size();
  std::size_t end = lastText.find(' ', start);
  return lastText.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

long InstalledUpdateNumber(const std::string& lastText) {
  const std::string name = InstalledUpdateName(lastText);
  return name.empty() ? 0 : UpdateArchiveNumber(name, false);
}

void SetUpdates() {
  const WorkContext& c = Ctx();
  if (c.P_PRM_USER != 1 && c.MARDB.empty()) {
    gui::Ui().Message("Не выбрано подразделение!");
    return;
  }
  if (c.nKvart == 0) {
    gui::Ui().Message(kNoPeriod);
    return;
  }
  SetUpdatesGO();
}

std::string LoadOBFromServ(int* exitStatus, bool* stopped, const std::string& installed, std::string* ended) {
  if (exitStatus) *exitStatus = -1;
  if (stopped) *stopped = false;
  if (ended) ended->clear();
  // An earlier run's log must never be read as this run's result.
  os::EraseFile(os::ResolveOrSame(GetDirLogPulvar()));
  const WorkContext& c = Ctx();
  // The exchange's own reader: the same rows, defaults and message as the report exchange.
  const exchange::ParamArh s = exchange::GetParamArh();
  const std::string target = DownloadFolder();
  std::string serverFolder = s.serverFolder + (c.MEDIKI == 2 ? "OBN_KAZ/" : "OBN_AVT/");
  if (c.P_PRM_USER == 1) LoadRequisites();
  std::string inn = c.P_PRM_USER == 1 ? PublicText("IIINN") : c.ry5;
  std::string name = c.P_PRM_USER == 1 ? PublicText("BA") : c.Imma;
  if (s.serverFolder.empty() || s.server.empty() || target.empty()) return {};
  std::string pulvar = ProgramInFolder("Pulvar");
  if (pulvar.empty()) return {};
  std::vector<std::string> args = {target, serverFolder, s.server, s.port, inn, name};
  if (!installed.empty()) args.push_back(transfer::kInstalledArgument + installed);
  os::ProcessResult r =
      RunProgramWithProgress(kTitle, "Загрузка обновления с сервера " + s.server + "…", pulvar, args, GetDirExe());
  // Ended without a word: killed, or cut off by the program's own time limit.
  const bool noWord = r.started && !r.stopped && (r.exitCode < 0 || r.timedOut);
  if (ended && noWord)
    *ended = "программа загрузки обновлений завершилась, не сообщив результата" +
             (r.error.empty() ? std::string() : " (" + r.error + ")");
  // Whatever a stopped or killed Pulvar left (the marked file of what it fetched, a set without its
  // archive) is never installed, nor kept on the disk until the next download.
  if (r.stopped || noWord) EmptyDownloadFolder(target);
  if (r.stopped) {
    if (stopped) *stopped = true;
  }
  if (exitStatus) *exitStatus = r.started && !r.timedOut && !r.stopped ? r.exitCode : -1;
  return r.started ? target : std::string();
}

int ReadKodResultPulvar() {
  auto log = os::ReadFile(os::ResolveOrSame(GetDirLogPulvar()));
  if (!log) return -1;
  std::size_t at = log->rfind("ExitCode");
  if (at == std::string::npos) return -1;
  std::size_t pos = at + 9;  // the key and one separator ("=", ":"), blanks allowed after it
  while (pos < log->size() && (*log)[pos] == ' ') ++pos;
  bool negative = pos < log->size() && (*log)[pos] == '-';
  if (negative) ++pos;
  std::size_t digits = 0;
  long value = 0;
  while (pos < log->size() && std::isdigit(static_cast<unsigned char>((*log)[pos])) && digits < 6) {
    value = value * 10 + ((*log)[pos++] - '0');
    ++digits;
  }
  if (digits == 0) return -1;
  return static_cast<int>(negative ? -value : value);
}

std::string GetDirFileOB() {
  std::string folder = DownloadFolder();
  if (!os::FolderExists(folder)) return {};
  // Only what a download writes: a user's "ARH/saved/O0000001.ZIP" is never taken for it.
  return NewestUpdateArchive(DownloadedFiles(os::ResolveOrSame(folder)), true);
}

std::vector<std::string> GetLastOBInfo(bool* tableFound) {
  const std::string path = GetDirStatOB();
  std::vector<NamedSetting> items = {{"PRM_LASTOB", "", Value("")}};
  SettingsStatus st = ReadNamedSettings(path, items);
  if (tableFound) *tableFound = st != SettingsStatus::Missing;
  if (st == SettingsStatus::Missing) {
    gui::Ui().Message("Нет файла статистики обновлений: " + CR + path);
    return {""};
  }
  return {AllTrim(items[0].value.IsChar() ? items[0].value.str() : std::string())};
}

void SetParamLastOB(const std::string& cFileOB) {
  const std::string text = "Обновление " + cFileOB + " от " + Today();
  const std::string path = GetDirStatOB();
  if (!os::FileExists(path)) {
    gui::Ui().Message("Не найден файл статистики обновлений: " + CR + path);
    return;
  }
  WriteNamedSettings(path, {{"PRM_LASTOB", "Последнее обновление", Value(text)}}, true);
}

void SetUpdatesGO() {
  bool tableFound = true;
  const std::string last = GetLastOBInfo(&tableFound)[0];
  // 7-Zip is not needed: archives are read in-process.
  const std::string sevlan = ProgramInFolder("Sevlan");
  if (ProgramInFolder("Pulvar").empty()) {
    gui::Ui().Message("Отсутствует программа загрузки обновлений Pulvar.exe! Установить обновление не возможно.");
    return;
  }
  if (sevlan.empty()) {
    gui::Ui().Message("Отсутствует программа установки обновлений Sevlan.exe! Установить обновление не возможно.");
    return;
  }
  const std::string folder = DownloadFolder();
  std::string why;
  if (!EmptyDownloadFolder(folder, &why)) {
    gui::Ui().Message("Не удалось очистить папку загрузки обновлений:" + CR + folder + CR + CR + why, "ОШИБКА");
    return;
  }
  long installed = tableFound ? InstalledUpdateNumber(last) : 0;
  const std::string installedName = tableFound ? InstalledUpdateName(last) : std::string();
  int status = -1;
  bool stopped = false;
  std::string ended;
  // Pulvar judges the signed manifest against the installed update before the archive comes.
  LoadOBFromServ(&status, &stopped, installedName, &ended);
  if (stopped) {
    gui::Ui().Message("Загрузка обновления прервана." + CR + CR + "Обновление не установлено.", kTitle);
    return;
  }
  int code = ReadKodResultPulvar();
  if (code == 0 && status != 0) code = status;  // the program's own status counts too
  bool asked = false;
  if (code == transfer::kInstalledUpdate) {
    // The server's update is the installed one: its archive is fetched only when asked for.
    EmptyDownloadFolder(folder);
    if (!gui::Ui().Confirm("Обновление уже установлено." + CR + "Загрузить и установить его снова?", kTitle)) return;
    asked = true;
    LoadOBFromServ(&status, &stopped, {}, &ended);
    if (stopped) {
      gui::Ui().Message("Загрузка обновления прервана." + CR + CR + "Обновление не установлено.", kTitle);
      return;
    }
    code = ReadKodResultPulvar();
    if (code == 0 && status != 0) code = status;
  }
  const std::string archive = GetDirFileOB();

  // The cause Pulvar gave and where its log is, as the send's failure says them; a Pulvar that
  // ended without a word (killed) is named as the cause.
  std::string details = code == 0 ? std::string() : CR + CR + exchange::FailureDetails(GetDirLogPulvar());
  if (code != 0 && !ended.empty() && details.find("Причина:") == std::string::npos)
    details = CR + CR + "Причина: " + ended + "." + CR + exchange::FailureDetails(GetDirLogPulvar());
  if (code == transfer::kOlderUpdate) {
    gui::Ui().Message("Обновление на сервере старее установленного (" + last + ")." + details + CR + CR +
                          "Обновление не установлено.",
                      kTitle);
    return;
  }
  if (code == 1 || code == 4) {
    gui::Ui().Message(kNotLoaded + CR + CR + "Ошибка при попытке передачи файла с сервера." + details, "ОШИБКА");
    return;
  }
  if (code == 2 || code == 3) {
    gui::Ui().Message(kNotLoaded + CR + CR +
                          (exchange::LocalSetupFault(GetDirLogPulvar())  ? std::string(exchange::kLocalSetupFault)
                           : exchange::LoginFault(GetDirLogPulvar()) ? std::string(exchange::kLoginFault)
                                                                      : std::string("Ошибка соединения с сервером.")) +
                          details,
                      "ОШИБКА");
    return;
  }
  if (code != 0) {
    gui::Ui().Message(kNotLoaded + details, "ОШИБКА");
    return;
  }
  if (archive.empty()) {
    gui::Ui().Message("Обновление на сервере не найдено.", kTitle);
    return;
  }

  // Whatever is handed over runs: only a signed update is.
  const std::string name = os::FileNameOf(archive);
  Verification v = VerifyUpdateArchive(archive, TrustedUpdateKey());
  if (!v.ok) {
    EraseUpdateSet(archive);
    gui::Ui().Message(v.error + CR + CR + "Обновление не установлено, загруженный архив удалён.", "ОШИБКА");
    return;
  }
  if (v.manifest.version < installed) {
    EraseUpdateSet(archive);
    gui::Ui().Message("Обновление " + name + " старее установленного (" + last + ")." + CR + CR +
                          "Обновление не установлено, загруженный архив удалён.",
                      "ОШИБКА");
    return;
  }
  if (!asked && tableFound && !last.empty() && last.find(name) != std::string::npos) {
    if (!gui::Ui().Confirm("Обновление уже установлено." + CR + "Загрузить и установить его снова?",
                           kTitle)) {
      EraseUpdateSet(archive);
      return;
    }
  }
  // The main window is about to close: the user is told why, and that the program comes back.
  gui::Ui().Message("Обновление " + name + " загружено." + CR + CR +
                        "Программа будет закрыта: программа установки обновлений установит обновление и запустит её снова.",
                    kTitle);
  std::string error;
  if (!os::StartDetached(sevlan, {}, GetDirExe(), &error)) {
    gui::Ui().Message("Не удалось запустить программу установки обновлений:" + CR + sevlan + CR + error, "ОШИБКА");
    return;
  }
  if (ProgramEnd()) ProgramEnd()();
}

void RegisterUpdateDownloadActions() {
  RegisterAction("SetUpdates", [](const ActionArgs&) {
    SetUpdates();
    return Value();
  });
  RegisterAction("SetUpdatesGO", [](const ActionArgs&) {
    SetUpdatesGO();
    return Value();
  });
  RegisterAction("SetParamLastOB", [](const ActionArgs& a) {
    SetParamLastOB(!a.empty() && a[0].IsChar() ? a[0].str() : std::string());
    return Value();
  });
}

}  // namespace tamrel::update
