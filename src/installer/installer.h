#pragma once
// The update installer Sevlan: installs the newest signed update archive of the data root's
// "ARH/" folder over the data root, records it and starts the main program again.
#include <functional>
#include <string>
#include <vector>

namespace tamrel::installer {

struct InstallerSettings {
  int pauseHundredths = 400;    // between the steps
  int waitMainSeconds = 60;     // for the main program to end
};
// TAMREL_INSTALL_PAUSE (hundredths of a second) and TAMREL_INSTALL_WAIT (seconds) override.
InstallerSettings ReadInstallerSettings();

// The window's two fields, as the steps see them.
struct InstallerView {
  std::function<void(const std::string&)> caption;
  std::function<void(const std::string&)> news;
};

// The data root from record 3 of PUTI.DBF in the program folder; "" when it is missing.
std::string GetDirTAM();
// The newest update archive under the data root's "ARH/" (any length after "O"); "".
std::string GetDirArh(const std::string& dataRoot);
// The news file's text, trimmed (UTF-8, or code page 1251 converted); "" when missing.
std::string ReadNews(const std::string& path);

// Waits until no process runs the main program of the program folder; false at the limit.
bool WaitForMainProgram(const std::string& program, int seconds);

// The installation: verify, unpack into a fresh temporary folder, stage every file beside
// its target, rename into place, record. True when the update was installed. Messages
// through the UI port.
bool SetupOB(const std::string& dataRoot, const InstallerView& view, const InstallerSettings& settings);

// The whole program run (window given): data root, wait, SetupOB, start tamrel_win.
int RunInstaller(const InstallerView& view, const InstallerSettings& settings);

// Tests: make the rename into place fail after this many files (-1: never).
void SetRenameFailureAfterForTests(int files);

}  // namespace tamrel::installer
