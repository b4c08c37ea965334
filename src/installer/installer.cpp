#include "installer/installer.h"

#include <QString>

#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

#include "catalog/settings.h"
#include "installer/testing.h"
#include "platform/gui/events.h"
#include "platform/gui/ui_port.h"
#include "platform/os/archive.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/swap.h"
#include "platform/text/convert.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "update/download.h"
#include "update/update.h"
#include "update/signing/signing.h"

namespace tamrel::installer {

namespace {

const std::string kFailed = "Обновление НЕ установлено: ошибка распаковки или копирования файлов.";
int g_renameFailureAfter = -1;

int EnvInt(const char* name, int def) {
  const char* v = std::getenv(name);
  if (!v || !*v) return def;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  return *end == '\0' && n >= 0 && n < 100000 ? static_cast<int>(n) : def;
}

void ListFilesRecursive(const std::string& folder, std::vector<std::string>& out) {
  for (const std::string& name : os::ListFolder(folder, "*", os::ListKind::Files)) out.push_back(os::JoinPath(folder, name));
  for (const std::string& name : os::ListFolder(folder, "*", os::ListKind::Folders))
    ListFilesRecursive(os::WithSeparator(os::JoinPath(folder, name)), out);
}

void Step(const InstallerView& view, const InstallerSettings& s, const std::string& caption) {
  if (view.caption) view.caption(caption);
  if (s.pauseHundredths > 0) gui::Ui().Sleep(s.pauseHundredths);
}

}  // namespace

void SetRenameFailureAfterForTests(int files) { g_renameFailureAfter = files; }

InstallerSettings ReadInstallerSettings() {
  InstallerSettings s;
  s.pauseHundredths = EnvInt("TAMREL_INSTALL_PAUSE", s.pauseHundredths);
  s.waitMainSeconds = EnvInt("TAMREL_INSTALL_WAIT", s.waitMainSeconds);
  return s;
}

std::string GetDirTAM() {
  const std::string puti = os::JoinPath(os::ProgramFolder(), "PUTI.DBF");
  StartupSettings st;
  if (!os::FileExists(puti) || !ReadStartupTable(os::ResolveOrSame(puti), st)) return {};
  return st.MARV.empty() ? std::string() : os::WithSeparator(st.MARV);
}

std::string GetDirArh(const std::string& dataRoot) {
  const std::string folder = os::JoinPath(dataRoot, "ARH/");
  if (!os::FolderExists(folder)) return {};
  std::vector<std::string> files;
  ListFilesRecursive(os::WithSeparator(os::ResolveOrSame(folder)), files);
  return update::NewestUpdateArchive(files, false);
}

std::string ReadNews(const std::string& path) {
  auto bytes = os::ReadFile(path);
  if (!bytes) return {};
  std::string text = *bytes;
  if (QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).contains(QChar(0xFFFD)))
    text = ZAWUTF8(text);
  return AllTrim(text);
}

bool WaitForMainProgram(const std::string& program, int seconds) {
  auto resolved = os::Resolve(program);
  if (!resolved) return true;
  char real[4096];
  std::string want = realpath(resolved->c_str(), real) ? std::string(real) : *resolved;
  long long deadline = os::MonotonicMs() + seconds * 1000LL;
  for (;;) {
    bool running = false;
    if (DIR* d = opendir("/proc")) {
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        std::string link = std::string("/proc/") + e->d_name + "/exe";
        ssize_t n = readlink(link.c_str(), real, sizeof real - 1);
        if (n <= 0) continue;
        real[n] = '\0';
        if (want == real) running = true;
      }
      closedir(d);
    }
    if (!running) return true;
    if (os::MonotonicMs() >= deadline) return false;
    // The window stays drawn while the installer waits.
    gui::ProcessPaintEvents();
    os::SleepMs(200);
  }
}

std::vector<CopyPair> GetOldOBFiles(const std::string& unpacked, const std::vector<std::string>& aObFiles,
                                    const std::string& cNameArh, const std::string& cDirDept) {
  std::vector<CopyPair> out;
  const std::string prefix = cNameArh + "/";
  for (const std::string& rel : aObFiles) {
    // Every path is taken relative to the unpacked top folder.
    const std::string inside = rel.size() > prefix.size() ? rel.substr(prefix.size()) : std::string();
    out.push_back({os::JoinPath(unpacked, rel), os::JoinPath(AllTrim(cDirDept), inside)});
  }
  return out;
}

bool CopyObFiles(const std::vector<CopyPair>& aDirs, os::FileSwap& swap, std::string* error) {
  int staged = 0;
  for (const CopyPair& p : aDirs) {
    if (g_renameFailureAfter >= 0 && staged >= g_renameFailureAfter) {
      if (error) *error = "Копирование прервано.";
      swap.Abandon();
      return false;
    }
    ++staged;
    // A missing target folder is not made: the update does not fit this data root.
    if (!os::FolderExists(os::FolderOf(p.to))) {
      if (error) *error = "Нет папки " + os::FolderOf(p.to);
      swap.Abandon();
      return false;
    }
    if (!swap.StageCopy(p.from, os::ResolveOrSame(p.to), error)) {
      swap.Abandon();
      return false;
    }
  }
  return swap.Commit(error);
}

std::vector<std::string> RecoverUpdateRuns(const std::string& dataRoot) {
  std::vector<std::string> said;
  if (dataRoot.empty() || !os::FolderExists(dataRoot)) return said;
  for (const os::SwapRecovery& r : os::RecoverFileSwaps(os::WithSeparator(os::ResolveOrSame(dataRoot))))
    said.push_back(os::DescribeSwapRecovery(r));
  // The update a killed installation unpacked in the system's temporary folder.
  os::SweepDeadWorkFolders(os::SystemTempFolder(), update::kInstallUnpackPrefix);
  return said;
}

bool SetupOB(const std::string& dataRoot, const InstallerView& view, const InstallerSettings& settings) {
  // An installation cut off midway (a kill, a power cut) is finished or undone first, so the
  // data root holds one whole set of files whatever comes next.
  for (const std::string& text : RecoverUpdateRuns(dataRoot)) gui::Ui().Message(text, kTitle);
  const std::string archive = GetDirArh(dataRoot);
  if (archive.empty()) {
    gui::Ui().Message("Нет файлов для обновления в директории: " + dataRoot + "ARH/", kTitle);
    return false;
  }
  const std::string fileName = os::FileNameOf(archive);
  const std::string stem = os::StemOf(fileName);
  auto refuse = [](const std::string& why) {
    gui::Ui().Message("Обновление НЕ установлено…\r\r" + why, kTitle);
    return false;
  };
  // The archive folder lies in the data root: the archive is checked again here.
  update::Verification v = update::VerifyUpdateArchive(archive, update::TrustedUpdateKey());
  if (!v.ok) return refuse(v.error);

  Step(view, settings, "Установка обновлений..");
  Step(view, settings, "Установка обновлений: распаковка файлов..");
  os::ArchiveLimits limits;
  limits.topFolder = stem;
  // Unpacked in a folder of its own, marked live, so a killed installation's is known and removed.
  os::LiveFolder place;
  std::string placeError;
  if (!place.Make(os::SystemTempFolder(), update::kInstallUnpackPrefix, &placeError)) return refuse(placeError);
  os::ArchiveResult r = os::UnpackArchive(archive, limits, place.folder());
  if (!r.ok) return refuse(r.error);
  std::string error;
  if (!update::VerifyUnpackedFiles(v.manifest, r.folder, r.files, &error)) {
    os::RemoveFolderTree(r.folder);
    return refuse(error);
  }
  std::string news = ReadNews(r.top + "OB_LIST.txt");
  if (view.news && !news.empty()) view.news(news);

  os::FileSwap swap(os::WithSeparator(os::ResolveOrSame(dataRoot)), "UPDATE", "Установка обновления " + fileName);
  if (!swap.Begin(&error)) {
    os::RemoveFolderTree(r.folder);
    return refuse(error);
  }
  for (const os::SwapRecovery& rec : swap.Recovered()) gui::Ui().Message(os::DescribeSwapRecovery(rec), kTitle);

  Step(view, settings, "Установка обновлений: формирование списка файлов обновлений..");
  const std::vector<CopyPair> pairs = GetOldOBFiles(r.folder, r.files, stem, dataRoot);

  Step(view, settings, "Установка обновлений: копирование файлов обновлений..");
  std::string copyError;
  bool outcome = CopyObFiles(pairs, swap, &copyError);
  Step(view, settings, "Установка обновлений: запись информации об установленном обновлении..");
  if (outcome) {
    Ctx().MARV = dataRoot;
    update::SetParamLastOB(fileName);
  }
  Step(view, settings, "Установка обновлений: удаление временных файлов..");
  os::RemoveFolderTree(r.folder);
  gui::Ui().Message(outcome ? std::string("Обновление установлено") : kFailed, kTitle);
  return outcome;
}

int RunInstaller(const InstallerView& view, const InstallerSettings& settings) {
  const std::string folder = os::WithSeparator(os::ProgramFolder());
  const std::string main = folder + "tamrel_win";
  const std::string dataRoot = GetDirTAM();
  if (dataRoot.empty()) {
    // Without the data root every target would be taken relative to the program folder.
    gui::Ui().Message("Не найден файл настроек PUTI.DBF или в нём не указана папка данных:\r" + folder +
                      "PUTI.DBF\r\rОбновление НЕ установлено.",
                      kTitle);
  } else if (!WaitForMainProgram(main, settings.waitMainSeconds)) {
    gui::Ui().Message("Программа tamrel_win не завершила работу.\r\rОбновление НЕ установлено.", kTitle);
  } else {
    SetupOB(dataRoot, view, settings);
  }
  std::string program = update::ProgramInFolder("tamrel_win");
  if (!program.empty()) os::StartDetached(program, {}, folder);
  return 0;
}

}  // namespace tamrel::installer
