#pragma once
// The protocol of a running check: the public list mk1 (printed by PEH_OH and by the check
// dialog's print button), the running error number P_CNT_ERR, and the check dialog's log when
// one is open. Also the small text helpers every check shares.
#include <functional>
#include <string>
#include <vector>

namespace tamrel::checks {

// The log of the check dialog: each protocol line is appended to it as well.
using LogSink = std::function<void(const std::string& line)>;

// mk1 emptied, P_CNT_ERR 0.
void StartProtocol();
// Appends one line to mk1 and, when a log is set, to the log; the UI port is told of it.
void ProtocolLine(const std::string& line);
// The few lines whose text differs between mk1 and the log.
void ProtocolLine(const std::string& line, const std::string& logLine);
// P_CNT_ERR + 1, stored; returns the new number.
int NextErrorNumber();
int ErrorNumber();
void SetErrorNumber(int n);
// The lines mk1 holds.
std::vector<std::string> ProtocolLines();

// The log in force for the calls below it (restored when the guard ends).
class ScopedLog {
 public:
  explicit ScopedLog(LogSink sink);
  ~ScopedLog();
  ScopedLog(const ScopedLog&) = delete;
  ScopedLog& operator=(const ScopedLog&) = delete;

 private:
  LogSink previous_;
};
bool HasLog();

// An error of the check that is not a mismatch (a formula that cannot be evaluated, a field
// the form lacks, a form that cannot be read): numbered, three lines and a rule.
void ProtocolProblem(const std::string& title, const std::string& what, const std::string& detail);
// The problems written since the protocol started ("title: what"), shown in no error box.
const std::vector<std::string>& ProtocolProblems();

// "1234567.89" right-aligned in 15 with two decimals.
std::string Amount15(double v);
// The same, trimmed, padded on the left with "_" to 15 characters.
std::string AmountUnderscored(double v);
std::string Dashes(int n);
std::string Equals(int n);

}  // namespace tamrel::checks
