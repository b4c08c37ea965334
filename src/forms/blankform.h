#pragma once
// A form made from its blank is a write into the institution like any other: it asks the same
// guard as every run that writes the forms, and is never put where a cut-off run will put the
// form it moved aside.
#include <string>

namespace tamrel::forms {

// Why no blank may be put at the form's place now, in the user's words; empty when it may.
std::string BlankRefusal(const std::string& form);

// Copies the blank into the form's place (beside it and renamed in) when BlankRefusal allows;
// false with the user's words in *why otherwise.
bool MakeFormFromBlank(const std::string& blank, const std::string& form, std::string* why);

}  // namespace tamrel::forms
