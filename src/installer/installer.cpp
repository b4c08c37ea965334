#include "installer/installer.h"

#include <QString>

#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

#include "catalog/settings.h"
#include "platform/gui/ui_port.h"
#include "platform/os/archive.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/text/convert.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "update/download.h"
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

struct Placed {
  std::string target, staged, backup;
  bool hadOld = false, renamed = false;
};

// Puts every staged file in place; on a failure the files already placed get their old
// contents back, so the data root holds either the whole update or none of it.
bool RenameIntoPlace(std::vector<Placed>& files) {
  int done = 0;
  for (Placed& p : files) {
    if (g_renameFailureAfter >= 0 && done >= g_renameFailureAfter) goto rollback;
    p.hadOld = os::FileExists(p.target);
    if (p.hadOld && !os::RenameFile(p.target, p.backup)) goto rollback;
    if (!os::RenameFile(p.staged, p.target)) {
      if (p.hadOld) os::RenameFile(p.backup, p.target);
      goto rollback;
    }
    p.renamed = true;
    ++done;
  }
  for (Placed& p : files)
    if (p.hadOld) os::EraseFile(p.backup);
  return true;
rollback:
  for (Placed& p : files) {
    if (p.renamed) {
      os::EraseFile(p.target);
      if (p.hadOld) os::RenameFile(p.backup, p.target);
    }
    os::EraseFile(p.staged);
  }
  return false;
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
    os::SleepMs(200);
  }
}

bool SetupOB(const std::string& dataRoot, const InstallerView& view, const InstallerSettings& settings) {
  const std::string archive = GetDirArh(dataRoot);
  if (archive.empty()) {
    gui::Ui().Message("Нет файлов для обновления в директории: " + dataRoot + "ARH/");
    return false;
  }
  const std::string fileName = os::FileNameOf(archive);
  const std::string stem = os::StemOf(fileName);
  auto refuse = [](const std::string& why) {
    gui::Ui().Message("Обновление НЕ установлено…\r\r" + why);
    return false;
  };
  // The archive folder lies in the data root: the archive is checked again here.
  update::Verification v = update::VerifyUpdateArchive(archive, update::TrustedUpdateKey());
  if (!v.ok) return refuse(v.error);

  Step(view, settings, "Установка обновлений..");
  Step(view, settings, "Установка обновлений: распаковка файлов..");
  os::ArchiveLimits limits;
  limits.topFolder = stem;
  os::ArchiveResult r = os::UnpackArchive(archive, limits);
  if (!r.ok) return refuse(r.error);
  std::string error;
  if (!update::VerifyUnpackedFiles(v.manifest, r.folder, r.files, &error)) {
    os::RemoveFolderTree(r.folder);
    return refuse(error);
  }
  std::string news = ReadNews(r.top + "OB_LIST.txt");
  if (view.news && !news.empty()) view.news(news);

  Step(view, settings, "Установка обновлений: формирование списка файлов обновлений..");
  std::vector<Placed> files;
  const std::string prefix = stem + "/";
  for (const std::string& rel : r.files) {
    // Every path is taken relative to the unpacked top folder.
    std::string inside = rel.size() > prefix.size() ? rel.substr(prefix.size()) : std::string();
    Placed p;
    p.target = os::JoinPath(dataRoot, inside);
    p.staged = p.target + ".sevlan-new";
    p.backup = p.target + ".sevlan-old";
    files.push_back(p);
  }

  Step(view, settings, "Установка обновлений: копирование файлов обновлений..");
  bool outcome = true;
  for (std::size_t i = 0; i < files.size() && outcome; ++i) {
    Placed& p = files[i];
    // A missing target folder is not made: the update does not fit this data root.
    if (!os::FolderExists(os::FolderOf(p.target))) {
      outcome = false;
      break;
    }
    p.target = os::ResolveOrSame(p.target);
    p.staged = p.target + ".sevlan-new";
    p.backup = p.target + ".sevlan-old";
    outcome = os::CopyFileSafe(os::JoinPath(r.folder, r.files[i]), p.staged);
  }
  if (outcome) {
    outcome = RenameIntoPlace(files);
  } else {
    for (const Placed& p : files) os::EraseFile(p.staged);
  }

  Step(view, settings, "Установка обновлений: запись информации об установленном обновлении..");
  if (outcome) {
    Ctx().MARV = dataRoot;
    update::SetParamLastOB(fileName);
  }
  Step(view, settings, "Установка обновлений: удаление временных файлов..");
  os::RemoveFolderTree(r.folder);
  gui::Ui().Message(outcome ? "Обновление установлено" : kFailed);
  return outcome;
}

int RunInstaller(const InstallerView& view, const InstallerSettings& settings) {
  const std::string folder = os::WithSeparator(os::ProgramFolder());
  const std::string main = folder + "tamrel_win";
  const std::string dataRoot = GetDirTAM();
  if (dataRoot.empty()) {
    // Without the data root every target would be taken relative to the program folder.
    gui::Ui().Message("Не найден файл настроек PUTI.DBF или в нём не указана папка данных:\r" + folder +
                      "PUTI.DBF\r\rОбновление НЕ установлено.");
  } else if (!WaitForMainProgram(main, settings.waitMainSeconds)) {
    gui::Ui().Message("Программа tamrel_win не завершила работу.\r\rОбновление НЕ установлено.");
  } else {
    SetupOB(dataRoot, view, settings);
  }
  std::string program = update::ProgramInFolder("tamrel_win");
  if (!program.empty()) os::StartDetached(program, {}, folder);
  return 0;
}

}  // namespace tamrel::installer
