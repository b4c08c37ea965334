/*
 * Finds and runs the transfer programs in the program folder, then turns what they leave in their
 * log into a code, a cause and text for the user. The log on disk is the only state shared between
 * these calls, and each reader opens it afresh. It has to be erased before a run, or the readers
 * would report an earlier run's result. The fault tests and the failure text all rest on one
 * reader of the cause line.
 */
#include "exchange/netprograms.h"

#include <cctype>
#include <filesystem>

#include "catalog/paths.h"
#include "exchange/network.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/xbase/functions.h"
#include "ui/programwait.h"

namespace tamrel::exchange {

std::string AbsolutePath(const std::string& path) {
  // An empty path stays empty, so "not given" is never turned into the current folder.
  if (path.empty()) return path;
  std::error_code ec;
  const std::string abs = std::filesystem::absolute(std::filesystem::path(path), ec).lexically_normal().generic_string();
  if (ec) return path;
  return os::EndsWithSeparator(path) ? os::WithSeparator(abs) : abs;
}

std::string TransferProgram(const std::string& name) {
  for (const std::string& candidate : {name, name + ".exe"}) {
    const auto path = os::Resolve(GetDirExe() + candidate);
    if (path && os::FileExists(*path)) return AbsolutePath(*path);
  }
  return {};
}

bool EraseProgramLog(const std::string& logName) {
  // Each pass erases one file and looks again; the bound of eight ends the loop when a file cannot
  // be erased.
  const std::string path = GetDirExe() + logName;
  // Several spellings of one name may lie side by side on a case-sensitive disk.
  for (int i = 0; i < 8 && os::FileExists(path); ++i) os::EraseFile(path);
  return !os::FileExists(path);
}

int ReadExitCode(const std::string& logPath) {
  const auto text = os::ReadFile(os::ResolveOrSame(logPath));
  if (!text) return -1;
  const std::size_t at = text->rfind("ExitCode");
  if (at == std::string::npos) return -1;
  // "ExitCode=12" gives 12: the word's eight characters and one separator are skipped. A minus
  // sign there leaves no digits, so the result is -1.
  std::size_t pos = at + 9;  // the word and one separator
  long value = 0;
  std::size_t digits = 0;
  // Six digits at most keep the value within an int; a longer number is cut to its first six.
  while (pos < text->size() && std::isdigit(static_cast<unsigned char>((*text)[pos])) && digits < 6) {
    value = value * 10 + ((*text)[pos++] - '0');
    ++digits;
  }
  return digits == 0 ? -1 : static_cast<int>(value);
}

std::string ReadCause(const std::string& logPath) {
  const auto text = os::ReadFile(os::ResolveOrSame(logPath));
  if (!text) return {};
  const std::string mark = "Причина: ";
  const std::size_t at = text->rfind(mark);
  if (at == std::string::npos) return {};
  const std::size_t from = at + mark.size();
  // Without a line end the count is still huge, and substr stops at the end of the text.
  std::string cause = text->substr(from, text->find_first_of("\r\n", from) - from);
  while (!cause.empty() && (cause.back() == '.' || cause.back() == ' ')) cause.pop_back();
  return cause;
}

// The transfer programs' causes for their login file and settings (src/transfer/programs.cpp).
bool LocalSetupFault(const std::string& logPath) {
  const std::string cause = ReadCause(logPath);
  // rfind from position 0 tests only the beginning, so a path or detail after these words does no
  // harm, and an empty cause matches nothing.
  return cause.rfind("файл учётных данных", 0) == 0 || cause.rfind("файл настроек обмена", 0) == 0;
}

const char* const kLocalSetupFault =
    "Не годятся учётные данные или настройки обмена на этом компьютере: соединение с сервером не устанавливалось.";

bool CertificateFault(const std::string& logPath) { return ReadCause(logPath).rfind("сертификат сервера", 0) == 0; }

const char* const kCertificateFault =
    "Защищённое соединение с сервером не установлено: сертификат сервера не признан доверенным.";

// The cause the transfer programs write for Outcome::LoginRefused (src/transfer/programs.cpp).
bool LoginFault(const std::string& logPath) {
  return ReadCause(logPath).rfind("сервер не принял имя пользователя или пароль", 0) == 0;
}

const char* const kLoginFault =
    "Сервер не принял имя пользователя или пароль: вход на сервер отклонён. Проверьте учётные данные обмена на этом "
    "компьютере.";

std::string FailureDetails(const std::string& logPath) {
  const std::string cause = ReadCause(logPath);
  std::string text;
  // ReadCause has stripped the closing dots, so the one added here is not doubled.
  if (!cause.empty()) text = "Причина: " + cause + ".\r";
  return text + "Подробности в журнале " + AbsolutePath(os::ResolveOrSame(logPath)) + ".";
}

int RunTransferProgram(const std::string& program, const std::vector<std::string>& args, const std::string& title,
                       const std::string& text, bool* started, bool* stopped, std::string* ended) {
  // No time limit: the programs give up themselves when the server stops answering, and the
  // user may stop them sooner.
  const os::ProcessResult r = RunProgramWithProgress(title, text, program, args, GetDirExe());
  if (started) *started = r.started;
  if (stopped) *stopped = r.stopped;
  // Set from the exit code alone, without regard to a stop by the user, so look at *stopped first.
  if (ended) *ended = r.started && r.exitCode < 0 ? r.error : std::string();
  return r.started && !r.timedOut && !r.stopped ? r.exitCode : -1;
}

void EraseUnfinished(const std::string& folder) {
  if (folder.empty() || !os::FolderExists(folder)) return;
  // Only what the download program marked, its run ended: a user's "A1012343.zip.part" stays.
  os::LeftoverSweep ask;
  // The sweep is limited to this one kind of leftover; widening the list would widen what gets
  // erased from the user's folder.
  ask.kinds = {os::kSafeWriteKind};
  os::SweepLeftovers(os::WithSeparator(os::ResolveOrSame(folder)), ask);
}

}  // namespace tamrel::exchange
