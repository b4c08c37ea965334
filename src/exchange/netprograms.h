#pragma once
// The transfer programs of the network exchange, as the sending and the receiving side
// start them: from the program folder, with an argument list, their log erased first.
#include <string>
#include <vector>

namespace tamrel::exchange {

// The path made absolute (the programs run from the program folder); a folder keeps its
// closing separator.
std::string AbsolutePath(const std::string& path);
// The program in the program folder ("Halvit" or "Halvit.exe", letter case aside); "" when
// it is not there. Never looked for elsewhere: the program runs what it was installed with.
std::string TransferProgram(const std::string& name);
// Erases the log (any letter case) of the program folder; false when one is still there.
bool EraseProgramLog(const std::string& logName);
// The number after the last "ExitCode" of the log and its one separator character; -1 when
// the log, the word or the number is missing.
int ReadExitCode(const std::string& logPath);
// The last "Причина: " line of a transfer program's log ("" when none).
std::string ReadCause(const std::string& logPath);
// Whether the log's cause is this computer's own set-up (the login file or the exchange settings
// of the transfer programs), not the network: no connection was tried.
bool LocalSetupFault(const std::string& logPath);
// The heading of such a failure.
extern const char* const kLocalSetupFault;
// The transfer program's cause says the server was reached and its certificate not trusted
// (or the secure connection refused): no fault of the computer's Internet connection.
bool CertificateFault(const std::string& logPath);
extern const char* const kCertificateFault;
// The transfer program's cause says the server was reached and refused the login or the password
// (the programs end with the code of no connection for it too): no fault of the network.
bool LoginFault(const std::string& logPath);
extern const char* const kLoginFault;
// "Причина: <cause>." (when the log gives one) and the log's full path, for a failure message.
std::string FailureDetails(const std::string& logPath);
// Runs the program from the program folder and waits under a progress window (`title`,
// `text`, "Прервать"). Its exit status, or -1 when it did not start or did not end by itself;
// *stopped tells that the user stopped it; *ended why it did not end by itself ("" when it did).
int RunTransferProgram(const std::string& program, const std::vector<std::string>& args, const std::string& title,
                       const std::string& text, bool* started = nullptr, bool* stopped = nullptr,
                       std::string* ended = nullptr);
// Erases the unfinished downloads ("*.part") a stopped transfer program left in the folder.
void EraseUnfinished(const std::string& folder);

}  // namespace tamrel::exchange
