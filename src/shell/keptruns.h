#pragma once
// The program's own way out of a replacement of files cut off and kept for the user (files it
// had not replaced were written into since, so no start finishes or undoes it): the service
// menu shows the run and its files and settles it by the user's confirmed choice.
#include <string>

namespace tamrel {

// The menu item that runs SettleKeptRuns, as the messages of a kept run name it.
extern const char* const kKeptRunsItem;
// The sentence the messages of a kept run end with (given to the swap engine at start).
std::string KeptRunAdvice();
// Every kept run of the data root in turn: shown, and settled as the user chooses.
int SettleKeptRuns();

}  // namespace tamrel
