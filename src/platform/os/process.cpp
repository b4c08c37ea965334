/*
 * Finds outside programs and runs them from an argument list in three ways: waited for to the end,
 * watched for a while and then left running, or detached at once. Each way first turns the name
 * into a full path, so a missing program is reported before any process object exists. The two
 * waiting ways poll in slices of at most 50 ms, which gives the caller's pump and stop functions
 * their turn. Opening a file for the user goes to a process-wide hook if one is set, otherwise to
 * a detached xdg-open.
 */
#include "platform/os/process.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QSysInfo>
#include <algorithm>
#include <cctype>

#include "platform/os/clock.h"
#include "platform/os/paths.h"

namespace tamrel::os {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A folder usually carries the execute permission too, so the permission alone would let one pass
// as a program.
bool IsExecutableFile(const std::string& path) {
  QFileInfo fi(Q(path));
  return fi.isFile() && fi.isExecutable();
}

QStringList ToArgs(const std::vector<std::string>& args) {
  QStringList out;
  for (const auto& a : args) out << Q(a);
  return out;
}

// The program as a full path, or empty with *error set.
std::string Locate(const std::string& program, std::string* error) {
  std::string found = FindProgram(program);
  if (found.empty() && error) *error = "Программа «" + program + "» не найдена";
  return found;
}

}  // namespace

std::string FindProgram(std::string_view name) {
  std::string n(name);
  if (n.empty()) return {};
  // "TOOL.EXE" becomes "TOOL"; a name that is just ".exe" stays whole, as nothing would be left of
  // it.
  if (n.size() > 4) {
    std::string ext = n.substr(n.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".exe") n.resize(n.size() - 4);
  }
  n = NormalizeSeparators(n);
  // A name with a separator is a path: if it does not lead to an executable file the search ends
  // here, without trying the program folder or PATH.
  if (n.find('/') != std::string::npos) {
    auto r = Resolve(n);
    return r && IsExecutableFile(*r) ? *r : std::string();
  }
  if (auto r = Resolve(JoinPath(ProgramFolder(), n)); r && IsExecutableFile(*r)) return *r;
  QString onPath = QStandardPaths::findExecutable(Q(n));
  return onPath.toStdString();
}

// Blocks the caller until the program ends, is stopped or runs out of time. exitCode leaves -1
// only after a normal exit, so callers tell the other endings apart by the flags and the error
// text.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workFolder, int timeoutMs,
                         const std::function<void()>& pump, const std::function<bool()>& stop, int graceMs) {
  ProcessResult result;
  std::string path = Locate(program, &result.error);
  if (path.empty()) return result;

  QProcess proc;
  proc.setProgram(Q(path));
  proc.setArguments(ToArgs(args));
  if (!workFolder.empty()) {
    auto wf = Resolve(workFolder);
    if (!wf) {
      result.error = "Папка «" + workFolder + "» не найдена";
      return result;
    }
    proc.setWorkingDirectory(Q(*wf));
  }
  // A program that reads its input meets end of file at once instead of hanging; its output is
  // discarded.
  proc.setStandardInputFile(QProcess::nullDevice());
  proc.setStandardOutputFile(QProcess::nullDevice());
  proc.setStandardErrorFile(QProcess::nullDevice());
  proc.start();
  if (!proc.waitForStarted(10000)) {
    result.error = "Не удалось запустить программу «" + program + "»: " + proc.errorString().toStdString();
    return result;
  }
  result.started = true;
  result.pid = proc.processId();

  // Counted from here, so the time spent starting does not use up timeoutMs.
  const long long startMs = MonotonicMs();
  while (proc.state() != QProcess::NotRunning) {
    // Asked before the time limit is checked: when both apply, the run is reported as stopped, not
    // timed out.
    if (stop && stop()) {
      // Asked first, so that the program can take back what it has half done.
      proc.terminate();
      const long long askedMs = MonotonicMs();
      // The wait comes before the clock check, so even graceMs 0 gives the program one slice of up
      // to 50 ms before the kill.
      while (proc.state() != QProcess::NotRunning && !proc.waitForFinished(50) && MonotonicMs() - askedMs < graceMs)
        if (pump) pump();
      if (proc.state() != QProcess::NotRunning) {
        proc.kill();
        proc.waitForFinished(5000);
      }
      // Set even if the program ended by itself during the grace time; its exit code is not taken.
      result.stopped = true;
      result.error = "Программа «" + program + "» прервана";
      return result;
    }
    int slice = 50;
    if (timeoutMs > 0) {
      long long left = timeoutMs - (MonotonicMs() - startMs);
      if (left <= 0) {
        proc.kill();
        proc.waitForFinished(5000);
        result.timedOut = true;
        result.error = "Программа «" + program + "» не завершилась за отведенное время";
        return result;
      }
      // Keeps the last wait within the limit: with timeoutMs 200 and 170 ms gone, left is 30 and
      // so is the slice.
      slice = static_cast<int>(std::min<long long>(slice, left));
    }
    if (proc.waitForFinished(slice)) break;
    if (pump) pump();
  }
  if (proc.exitStatus() == QProcess::CrashExit) {
    result.error = "Программа «" + program + "» завершилась аварийно";
    return result;
  }
  result.exitCode = proc.exitCode();
  return result;
}

// An end within the wait is told by the result alone, and onEnd is not called. Here stop only ends
// the wait; the program itself is not asked to end.
ProcessResult RunWatched(const std::string& program, const std::vector<std::string>& args,
                         const std::string& outputFile, int waitMs, const std::function<void()>& pump,
                         const std::function<bool()>& stop, std::function<void(int exitCode, bool normal)> onEnd) {
  ProcessResult result;
  std::string path = Locate(program, &result.error);
  if (path.empty()) return result;
  // On the heap: a program still running at the end of the wait keeps its process object until
  // it ends.
  auto* proc = new QProcess();
  proc->setProgram(Q(path));
  proc->setArguments(ToArgs(args));
  proc->setStandardInputFile(QProcess::nullDevice());
  proc->setProcessChannelMode(QProcess::MergedChannels);
  proc->setStandardOutputFile(outputFile.empty() ? QProcess::nullDevice() : Q(outputFile), QIODevice::Append);
  proc->start();
  if (!proc->waitForStarted(10000)) {
    result.error = "Не удалось запустить программу «" + program + "»: " + proc->errorString().toStdString();
    delete proc;
    return result;
  }
  result.started = true;
  result.pid = proc->processId();
  const long long startMs = MonotonicMs();
  // With waitMs 0 the loop body does not run, and a program just started is handed over as
  // running.
  while (proc->state() != QProcess::NotRunning && MonotonicMs() - startMs < waitMs && !(stop && stop())) {
    proc->waitForFinished(50);
    if (pump) pump();
  }
  if (proc->state() != QProcess::NotRunning) {
    result.running = true;
    // The process object changes state only when Qt handles the exit, in a wait call or the event
    // loop, so an exit between the check above and this connection is not lost. From here the
    // handler owns proc: without a running event loop neither onEnd nor the deletion happens.
    QObject::connect(proc, &QProcess::finished, proc, [proc, onEnd = std::move(onEnd)](int code, QProcess::ExitStatus status) {
      // Deferred, because proc is still emitting the signal and its deletion would also destroy
      // this handler.
      proc->deleteLater();
      if (onEnd) onEnd(code, status == QProcess::NormalExit);
    });
    return result;
  }
  if (proc->exitStatus() == QProcess::CrashExit) result.error = "Программа «" + program + "» завершилась аварийно";
  else result.exitCode = proc->exitCode();
  delete proc;
  return result;
}

// True tells only that the program started; how it ends is not reported. The local QProcess may go
// out of scope, since a detached program does not depend on it.
bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workFolder, std::string* error) {
  std::string path = Locate(program, error);
  if (path.empty()) return false;
  QProcess proc;
  proc.setProgram(Q(path));
  proc.setArguments(ToArgs(args));
  if (!workFolder.empty()) {
    auto wf = Resolve(workFolder);
    if (!wf) {
      if (error) *error = "Папка «" + workFolder + "» не найдена";
      return false;
    }
    proc.setWorkingDirectory(Q(*wf));
  }
  proc.setStandardInputFile(QProcess::nullDevice());
  if (!proc.startDetached()) {
    if (error) *error = "Не удалось запустить программу «" + program + "»: " + proc.errorString().toStdString();
    return false;
  }
  return true;
}

namespace {
// Created at first use, so a hook can be set even while other static objects are being
// initialized.
DesktopOpenHook& OpenHook() {
  static DesktopOpenHook hook;
  return hook;
}
}  // namespace

void SetDesktopOpenHook(DesktopOpenHook hook) { OpenHook() = std::move(hook); }
bool DesktopOpenHooked() { return static_cast<bool>(OpenHook()); }

bool OpenWithDesktop(const std::string& pathOrUrl, std::string* error) {
  // The hook comes before the environment check, so it works with opening disabled too; on this
  // path *error is left untouched.
  if (OpenHook()) return OpenHook()(pathOrUrl);
  // A variable set to an empty value counts as not set.
  if (!qEnvironmentVariableIsEmpty("TAMREL_NO_DESKTOP_OPEN")) {
    if (error) *error = "Открытие файлов внешними программами отключено";
    return false;
  }
  // A relative name starting with '-' would be read as an option by xdg-open.
  std::string arg = !pathOrUrl.empty() && pathOrUrl[0] == '-' ? "./" + pathOrUrl : pathOrUrl;
  return StartDetached("xdg-open", {arg}, "", error);
}

std::string WorkplaceName() {
  const std::string name = QSysInfo::machineHostName().toStdString();
  return name.empty() ? std::string("(без имени)") : name;
}

}  // namespace tamrel::os
