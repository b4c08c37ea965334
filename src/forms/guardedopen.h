#pragma once
// The guarded opening of a table that may be damaged or held open elsewhere: the error
// handler MyErrorHandler lets a failing opening be tried again a few times and then marks the
// failure in the private flag Ohiuu instead of stopping the work; CheckKorruptDB and the
// quiet openings of institution forms are built on it.
#include <string>

#include "platform/table/table.h"

namespace tamrel {

// What the table engine tells of one failed opening.
struct OpenFailure {
  // True when another try may succeed: the file is a sound table that another handle (another
  // workplace, another program, another work area) holds open.
  bool canRetry = false;
  int tries = 1;  // attempts made so far, this one included
  std::string what;
};

// The handler: true asks for another try (the failure may be retried and fewer than three
// tries were made); false gives up and sets Ohiuu to 1. Ohiuu is 0 while tries go on.
bool MyErrorHandler(const OpenFailure& e);

struct GuardedOpenResult {
  table::WorkArea* area = nullptr;  // the opened work area (nullptr when Ohiuu is 1)
  bool busy = false;                // the last failure was a table held open elsewhere
  std::string error;                // the engine's text of the last failure
};

// Opens the table exclusively (or as the options say) under the handler: Ohiuu is declared
// private with 0 for the duration, the handler decides after each failure, and whatever
// fails never reaches the caller as an exception.
GuardedOpenResult GuardedOpen(const std::string& path, table::OpenOptions options);

enum class TableState { Missing, Sound, Busy, Damaged };
// Sound: opens exclusively within the handler's tries. Busy: held open elsewhere (a sound
// header, the exclusive opening refused). Damaged: anything else. Leaves no table open and
// the caller's current area selected; shows nothing.
TableState TableStateOf(const std::string& path);
// "занята" / "испорчена или повреждена" / "отсутствует" / "в порядке".
std::string TableStateText(TableState s);
// True when the file is missing or sound (busy and damaged are both false).
bool CheckKorruptDB(const std::string& cFile);

}  // namespace tamrel
