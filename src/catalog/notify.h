#pragma once
// What the catalog tells or asks the user, in one place, on the program's UI port.
#include <string>

namespace tamrel {

// An OK message box; CR (13) separates lines.
void ShowMessage(const std::string& text, const std::string& title = "");
// A Yes/No question with the question icon; defaultNo preselects No.
bool AskYesNo(const std::string& text, const std::string& title, bool defaultNo = true);
// The timed information box (colour scheme 6) shown for `seconds`.
void ShowTimedInfo(const std::string& text, double seconds);

}  // namespace tamrel
