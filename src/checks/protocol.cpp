/*
 * Keeps the output of a running check: lines and error number in public memory variables, the log
 * sink and the problem list in function statics. StartProtocol comes first, since the other
 * functions add to what is there. Lines pass through the two-argument ProtocolLine to mk1, the log
 * and the UI port. StartProtocol leaves the log alone; only ScopedLog changes it.
 */
#include "checks/protocol.h"

#include "platform/gui/ui_port.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"

namespace tamrel::checks {

namespace {
LogSink& Sink() {
  static LogSink sink;
  return sink;
}

std::vector<std::string>& Problems() {
  static std::vector<std::string> problems;
  return problems;
}

// Replaces a missing or non-array mk1 with an empty array, so callers can use arr() at once.
Value& Mk1() {
  Value* v = Memvars().Find("mk1");
  if (!v || !v->IsArray()) {
    Memvars().DeclarePublic("mk1", Value::Array());
    v = Memvars().Find("mk1");
  }
  return *v;
}
}  // namespace

void StartProtocol() {
  Mk1().arr().clear();
  Problems().clear();
  SetErrorNumber(0);
}

void ProtocolLine(const std::string& line) { ProtocolLine(line, line); }

void ProtocolLine(const std::string& line, const std::string& logLine) {
  Mk1().arr().push_back(Value(line));
  // Calling an empty std::function throws, hence the test.
  if (Sink()) Sink()(logLine);
  gui::Ui().Protocol(logLine);  // a headless run prints it
}

int ErrorNumber() { return Memvars().Exists("P_CNT_ERR") ? static_cast<int>(Memvars().GetNum("P_CNT_ERR")) : 0; }

void SetErrorNumber(int n) {
  if (!Memvars().Exists("P_CNT_ERR")) Memvars().DeclarePublic("P_CNT_ERR", Value(0));
  Memvars().Set("P_CNT_ERR", Value(n));
}

int NextErrorNumber() {
  const int n = ErrorNumber() + 1;
  SetErrorNumber(n);
  return n;
}

std::vector<std::string> ProtocolLines() {
  std::vector<std::string> out;
  for (const auto& v : Mk1().arr()) out.push_back(v.IsChar() ? v.str() : Str(v));
  return out;
}

// Each guard keeps the sink it displaced, so nested guards must end in reverse order.
ScopedLog::ScopedLog(LogSink sink) : previous_(std::move(Sink())) { Sink() = std::move(sink); }
ScopedLog::~ScopedLog() { Sink() = std::move(previous_); }
bool HasLog() { return static_cast<bool>(Sink()); }

void ProtocolProblem(const std::string& title, const std::string& what, const std::string& detail) {
  const int n = NextErrorNumber();
  Problems().push_back(title + ": " + what);
  ProtocolLine(std::to_string(n) + "." + title);
  ProtocolLine(what);
  if (!detail.empty()) ProtocolLine(detail);
  ProtocolLine(Dashes(60));
}

const std::vector<std::string>& ProtocolProblems() { return Problems(); }

std::string Amount15(double v) { return Str(v, 15, 2); }
// 3 becomes "3.00" after trimming, then gets eleven underscores in front.
std::string AmountUnderscored(double v) { return PadL(AllTrim(Str(v, 15, 2)), 15, U'_'); }
// n must not be negative: the cast would turn it into a huge length.
std::string Dashes(int n) { return std::string(static_cast<std::size_t>(n), '-'); }
std::string Equals(int n) { return std::string(static_cast<std::size_t>(n), '='); }

}  // namespace tamrel::checks
