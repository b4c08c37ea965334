#include "installer/installer.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

#include "catalog/settings.h"
#include "installer/testing.h"
#include "platform/gui/events.h"
#include "platform/gui/fonts.h"
#include "platform/gui/ui_port.h"
#include "platform/os/archive.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/swap.h"
#include "platform/text/convert.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "exchange/exchange.h"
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


// One step: its caption, then its pause, the window's bar moving through the step meanwhile
// (a tenth of a second at a time), so that the installation is seen going on.
void Step(const InstallerView& view, const InstallerSettings& s, const std::string& caption, int number) {
  if (view.caption) view.caption(caption);
  if (!view.progress) {
    if (s.pauseHundredths > 0) gui::Ui().Sleep(s.pauseHundredths);
    return;
  }
  const int slices = std::max(1, s.pauseHundredths / 10);
  for (int i = 1; i <= slices; ++i) {
    if (s.pauseHundredths > 0) gui::Ui().Sleep(i < slices ? 10 : s.pauseHundredths - 10 * (slices - 1));
    view.progress((number - 1 + static_cast<double>(i) / slices) / kInstallSteps);
  }
}

// A box of the installer on a screen: its text, and below it the seconds left before it closes
// by itself. The installer runs unattended; a box nobody answers must not keep the main program
// from starting again.
std::function<std::array<int, 4>()>& NewsArea() {
  static std::function<std::array<int, 4>()> area;
  return area;
}

void CountDownBox(const std::string& text, bool last, int seconds) {
  QString body = QString::fromStdString(text);
  body.replace("\r\n", "\n");
  body.replace('\r', '\n');
  QMessageBox box(QMessageBox::Information, QString::fromStdString(kTitle), body, QMessageBox::Ok);
  box.setFont(gui::FontFromCompoundName("10.Helv"));
  int left = std::max(1, seconds);
  const auto say = [&] {
    box.setInformativeText((last ? QString::fromUtf8("Программа запустится снова через %1 с.")
                                 : QString::fromUtf8("Установка продолжится через %1 с."))
                               .arg(left));
  };
  say();
  // Placed beside the news the user is reading, not over it (moved, it stays where put).
  if (NewsArea()) {
    const std::array<int, 4> news = NewsArea()();
    if (news[2] > 0 && news[3] > 0) {
      box.adjustSize();
      const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                            : QRect(0, 0, 1024, 768);
      const auto at = PlaceBesideNews(news, box.width(), box.height(),
                                      {screen.x(), screen.y(), screen.width(), screen.height()});
      box.move(at[0], at[1]);
    }
  }
  QTimer tick;
  tick.setInterval(1000);
  QObject::connect(&tick, &QTimer::timeout, &box, [&] {
    if (--left <= 0) box.accept();
    else say();
  });
  tick.start();
  box.exec();
}

}  // namespace

void SetNewsArea(std::function<std::array<int, 4>()> globalRect) { NewsArea() = std::move(globalRect); }

std::array<int, 2> PlaceBesideNews(const std::array<int, 4>& news, int boxW, int boxH, const std::array<int, 4>& screen) {
  const int sx = screen[0], sy = screen[1], sw = screen[2], sh = screen[3];
  const int nx = news[0], ny = news[1], nw = news[2], nh = news[3];
  constexpr int gap = 8;
  auto clampX = [&](int x) { return std::clamp(x, sx, std::max(sx, sx + sw - boxW)); };
  auto clampY = [&](int y) { return std::clamp(y, sy, std::max(sy, sy + sh - boxH)); };
  const int centredX = clampX(nx + (nw - boxW) / 2), centredY = clampY(ny + (nh - boxH) / 2);
  if (ny + nh + gap + boxH <= sy + sh) return {centredX, ny + nh + gap};
  if (ny - gap - boxH >= sy) return {centredX, ny - gap - boxH};
  if (nx + nw + gap + boxW <= sx + sw) return {nx + nw + gap, centredY};
  if (nx - gap - boxW >= sx) return {nx - gap - boxW, centredY};
  return {clampX(nx), clampY(ny + nh + gap)};
}

void Tell(const std::string& text, bool last, int seconds) {
  // A port of its own (tests, runs without a screen) answers the box itself.
  if (!dynamic_cast<gui::QtUi*>(&gui::Ui())) {
    gui::Ui().Message(text, kTitle);
    return;
  }
  // On a screen nobody sees, the text reaches whoever reads the run's output.
  if (QGuiApplication::platformName() == "offscreen") {
    std::string shown = text;
    for (char& c : shown)
      if (c == '\r') c = '\n';
    std::fprintf(stderr, "%s\n", shown.c_str());
  }
  CountDownBox(text, last, seconds);
}

void SetRenameFailureAfterForTests(int files) { g_renameFailureAfter = files; }

InstallerSettings ReadInstallerSettings() {
  InstallerSettings s;
  s.pauseHundredths = EnvInt("TAMREL_INSTALL_PAUSE", s.pauseHundredths);
  s.waitMainSeconds = EnvInt("TAMREL_INSTALL_WAIT", s.waitMainSeconds);
  s.boxSeconds = EnvInt("TAMREL_INSTALL_BOX", s.boxSeconds);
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
  // What the download writes, at the top of ARH/ only ("O" and seven digits) and beside the
  // manifest it fetches first: a user's "ARH/saved/O0000001.ZIP", "ARH/O2024.zip" or a lone
  // "ARH/O0000500.ZIP" is never taken for the update.
  const std::string at = os::WithSeparator(os::ResolveOrSame(folder));
  std::vector<std::string> files;
  for (const std::string& name : os::ListFolder(at, "*", os::ListKind::Files))
    if (os::FileExists(update::ManifestPathOf(at + name))) files.push_back(at + name);
  const std::string newest = update::NewestUpdateArchive(files, true);
  if (newest.empty()) return newest;
  // A user's copy of the download under its name in another letter case ("o0000007.zip" beside
  // "O0000007.ZIP") shares its manifest: of those, the one the signed manifest holds true.
  const long number = update::UpdateArchiveNumber(os::FileNameOf(newest), true);
  std::vector<std::string> twins;
  for (const std::string& file : files)
    if (file != newest && update::UpdateArchiveNumber(os::FileNameOf(file), true) == number) twins.push_back(file);
  if (twins.empty()) return newest;
  twins.insert(twins.begin(), newest);
  for (const std::string& file : twins)
    if (update::VerifyUpdateArchive(file, update::TrustedUpdateKey()).ok) return file;
  return newest;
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
  if (const auto temp = os::UsableTempFolder()) os::SweepDeadWorkFolders(*temp, update::kInstallUnpackPrefix);
  return said;
}

bool SetupOB(const std::string& dataRoot, const InstallerView& view, const InstallerSettings& settings) {
  // An installation cut off midway (a kill, a power cut) is finished or undone first, so the
  // data root holds one whole set of files whatever comes next.
  for (const std::string& text : RecoverUpdateRuns(dataRoot)) Tell(text, false, settings.boxSeconds);
  const std::string archive = GetDirArh(dataRoot);
  if (archive.empty()) {
    Tell("Нет файлов для обновления в директории: " + dataRoot + "ARH/", true, settings.boxSeconds);
    return false;
  }
  const std::string fileName = os::FileNameOf(archive);
  const std::string stem = os::StemOf(fileName);
  auto refuse = [&settings](const std::string& why) {
    Tell("Обновление НЕ установлено…\r\r" + why, true, settings.boxSeconds);
    return false;
  };
  // The archive folder lies in the data root: the archive is checked again here.
  update::Verification v = update::VerifyUpdateArchive(archive, update::TrustedUpdateKey());
  if (!v.ok) return refuse(v.error);

  Step(view, settings, "Установка обновлений..", 1);
  Step(view, settings, "Установка обновлений: распаковка файлов..", 2);
  os::ArchiveLimits limits;
  limits.topFolder = stem;
  // Unpacked in a folder of its own, marked live, so a killed installation's is known and removed.
  os::LiveFolder place;
  std::string placeError;
  const std::optional<std::string> temp = os::UsableTempFolder(&placeError);
  if (!temp) return refuse("Нет папки для распаковки обновления: " + placeError + ".");
  if (!place.Make(*temp, update::kInstallUnpackPrefix, &placeError)) return refuse(placeError);
  os::ArchiveResult r = os::UnpackArchive(archive, limits, place.folder());
  if (!r.ok) return refuse(r.error);
  std::string error;
  if (!update::VerifyUnpackedFiles(v.manifest, r.folder, r.files, &error)) {
    os::RemoveFolderTree(r.folder);
    return refuse(error);
  }
  std::string news = ReadNews(r.top + "OB_LIST.txt");
  if (view.news && !news.empty()) view.news(news);

  os::FileSwap swap(os::WithSeparator(os::ResolveOrSame(dataRoot)), update::kInstallRunName,
                    "Установка обновления " + fileName);
  if (!swap.Begin(&error)) {
    os::RemoveFolderTree(r.folder);
    return refuse(error);
  }
  // The record names the package it installs, so its settle needs nothing from "ARH/".
  swap.SetGrant(update::InstallGrant(v.manifestText, v.signature));
  for (const os::SwapRecovery& rec : swap.Recovered()) Tell(os::DescribeSwapRecovery(rec), false, settings.boxSeconds);

  Step(view, settings, "Установка обновлений: формирование списка файлов обновлений..", 3);
  const std::vector<CopyPair> pairs = GetOldOBFiles(r.folder, r.files, stem, dataRoot);

  Step(view, settings, "Установка обновлений: копирование файлов обновлений..", 4);
  std::string copyError;
  bool outcome = CopyObFiles(pairs, swap, &copyError);
  Step(view, settings, "Установка обновлений: запись информации об установленном обновлении..", 5);
  if (outcome) {
    Ctx().MARV = dataRoot;
    update::SetParamLastOB(fileName);
  }
  Step(view, settings, "Установка обновлений: удаление временных файлов..", 6);
  os::RemoveFolderTree(r.folder);
  // A failure names its cause: the folder the update does not find, the copy that failed.
  Tell(outcome ? std::string("Обновление установлено")
               : kFailed + (copyError.empty() ? std::string() : "\r\r" + copyError),
       true, settings.boxSeconds);
  return outcome;
}

void RegisterAllRunKinds() {
  // The installer settles whatever the main program left in the data root, not only its own runs.
  exchange::RegisterRunKinds();
  update::RegisterRunKinds();
}

int RunInstaller(const InstallerView& view, const InstallerSettings& settings) {
  RegisterAllRunKinds();
  // A run the installer cannot settle is the main program's to settle: its command is named.
  os::SetKeptRunAdvice("Операцию, оставленную для проверки, можно разобрать в основной программе: «Сервис» → "
                       "«Обслуживание баз данных» → «Прерванные операции над формами».");
  const std::string folder = os::WithSeparator(os::ProgramFolder());
  const std::string main = folder + "tamrel_win";
  const std::string dataRoot = GetDirTAM();
  if (dataRoot.empty()) {
    // Without the data root every target would be taken relative to the program folder.
    Tell("Не найден файл настроек PUTI.DBF или в нём не указана папка данных:\r" + folder +
             "PUTI.DBF\r\rОбновление НЕ установлено.",
         true, settings.boxSeconds);
  } else if (!WaitForMainProgram(main, settings.waitMainSeconds)) {
    Tell("Программа tamrel_win не завершила работу.\r\rОбновление НЕ установлено.", true, settings.boxSeconds);
  } else {
    SetupOB(dataRoot, view, settings);
  }
  std::string program = update::ProgramInFolder("tamrel_win");
  if (!program.empty()) os::StartDetached(program, {}, folder);
  return 0;
}

}  // namespace tamrel::installer
