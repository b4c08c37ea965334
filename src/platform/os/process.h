#pragma once
// Outside programs: started with an argument list, never through a shell,
// with standard input closed.
#include <functional>
#include <string>
#include <vector>

namespace tamrel::os {

struct ProcessResult {
  bool started = false;   // false: the program could not be started at all
  bool timedOut = false;  // killed after the time limit
  bool stopped = false;   // ended because `stop` asked for it
  long long pid = 0;      // the process it was, once started
  bool running = false;   // RunWatched: still running when the wait ended, left to run on
  int exitCode = -1;
  std::string error;      // why it did not start / did not finish
};

// Looks for a program: ".exe" dropped, the program folder first, then PATH.
// Returns the full path or empty.
std::string FindProgram(std::string_view name);

// Runs and waits at most timeoutMs (<=0: no limit). `pump` is called about every 50 ms
// while waiting, so a UI stays painted. When `stop` says true the program is asked to end
// (SIGTERM) and killed if it has not ended after graceMs; exitCode then stays -1.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workFolder, int timeoutMs = 0,
                         const std::function<void()>& pump = {}, const std::function<bool()>& stop = {},
                         int graceMs = 3000);
// Runs with both output channels appended to `outputFile` (empty: none) and waits at most
// waitMs, calling `pump` about every 50 ms, or until `stop` says true. A program still running
// then is left to run on (`running`): `onEnd(exitCode, normal)` is called from the event loop
// once it ends (normal false: it crashed or was killed).
ProcessResult RunWatched(const std::string& program, const std::vector<std::string>& args,
                         const std::string& outputFile, int waitMs, const std::function<void()>& pump,
                         const std::function<bool()>& stop, std::function<void(int exitCode, bool normal)> onEnd);
// Starts without waiting; true when it started.
bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workFolder, std::string* error = nullptr);
// Opens a file or URL with the desktop's default program (xdg-open). Never in tests:
// returns false without doing anything when TAMREL_NO_DESKTOP_OPEN is set.
bool OpenWithDesktop(const std::string& pathOrUrl, std::string* error = nullptr);
// Headless runs: when set, OpenWithDesktop hands the file to the hook instead (its result is
// OpenWithDesktop's). An empty function puts xdg-open back.
using DesktopOpenHook = std::function<bool(const std::string& pathOrUrl)>;
void SetDesktopOpenHook(DesktopOpenHook hook);
bool DesktopOpenHooked();  // a hook is set

// This workplace's name (the computer's network name), as messages about work done at
// one workplace name it to another.
std::string WorkplaceName();

}  // namespace tamrel::os
