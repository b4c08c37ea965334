#pragma once
// The update installer Sevlan: installs the newest signed update archive of the data root's
// "ARH/" folder over the data root, records it and starts the main program again.
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace tamrel::os {
class FileSwap;
}

namespace tamrel::installer {

// The title of the installer's message boxes: the program's name.
inline const std::string kTitle = "Тамрел";

struct InstallerSettings {
  int pauseHundredths = 400;    // between the steps
  int waitMainSeconds = 60;     // for the main program to end
  int boxSeconds = 30;          // before a box closes by itself
};
// TAMREL_INSTALL_PAUSE (hundredths of a second), TAMREL_INSTALL_WAIT and TAMREL_INSTALL_BOX
// (seconds) override.
InstallerSettings ReadInstallerSettings();

// The window's fields, as the steps see them; `progress` moves the window's bar (0 to 1) while
// the steps run and pause.
struct InstallerView {
  std::function<void(const std::string&)> caption;
  std::function<void(const std::string&)> news;
  std::function<void(double)> progress;
};

// The number of the installation's steps.
inline constexpr int kInstallSteps = 6;
// Tells the user one thing: through a port of its own as it answers, else in a box that counts
// down `seconds` and closes by itself, so that the installation goes on and the main program
// starts again even when nobody is at the computer (`last`: the main program starts next); on
// a screen nobody sees (the offscreen platform) the text also goes to the standard error output.
void Tell(const std::string& text, bool last, int seconds);

// Where the window shows the update's news, in screen coordinates (empty when not shown): the
// boxes are placed beside it, never over it.
void SetNewsArea(std::function<std::array<int, 4>()> globalRect);
// The top-left corner of a box of boxW × boxH on a screen (x, y, w, h) that keeps the news
// (x, y, w, h) in sight: below it, else above it, else right or left of it; clamped to the
// screen (over the news only when the screen has no room beside it).
std::array<int, 2> PlaceBesideNews(const std::array<int, 4>& news, int boxW, int boxH, const std::array<int, 4>& screen);

// The data root from record 3 of PUTI.DBF in the program folder; "" when it is missing.
std::string GetDirTAM();
// The newest update archive under the data root's "ARH/" (any length after "O"); "".
std::string GetDirArh(const std::string& dataRoot);
// The news file's text, trimmed (UTF-8, or code page 1251 converted); "" when missing.
std::string ReadNews(const std::string& path);

// The copy list: each unpacked file (relative to the unpacked folder, under the top folder
// cNameArh) with its target, the same path under the data root cDirDept.
struct CopyPair {
  std::string from, to;
};
std::vector<CopyPair> GetOldOBFiles(const std::string& unpacked, const std::vector<std::string>& aObFiles,
                                    const std::string& cNameArh, const std::string& cDirDept);
// Stages every file beside its target, then puts the whole set in place in one step: true
// when every file is in place; false, with nothing changed and a Russian *error, when a
// target folder is missing or a copy or a swap fails.
bool CopyObFiles(const std::vector<CopyPair>& aDirs, os::FileSwap& swap, std::string* error = nullptr);
// The start of every installer run: an installation (or any other set of files) left half
// done in the data root is finished or undone; the user's message for each.
std::vector<std::string> RecoverUpdateRuns(const std::string& dataRoot);

// Waits until no process runs the main program of the program folder; false at the limit.
bool WaitForMainProgram(const std::string& program, int seconds);

// The installation: verify, unpack into a fresh temporary folder, stage every file beside
// its target, rename into place, record. True when the update was installed. Messages
// through the UI port.
bool SetupOB(const std::string& dataRoot, const InstallerView& view, const InstallerSettings& settings);

// Every kind of run this program settles (the main program's as well as its own), registered with
// the swap engine once, at the start of RunInstaller.
void RegisterAllRunKinds();

// The whole program run (window given): data root, wait, SetupOB, start tamrel_win.
int RunInstaller(const InstallerView& view, const InstallerSettings& settings);

}  // namespace tamrel::installer
