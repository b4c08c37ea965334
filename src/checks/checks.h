#pragma once
// The control checks: the check of the open form, the full check of all forms, the error
// count of an institution, damaged files and missing forms.
#include <string>

namespace tamrel {

// The check button of the entry dialog: the form open in the current work area.
int Proverk1();

// Registers the checks' functions by their system names and declares the collector
// variables (shell start-up).
void RegisterCheckActions();

}  // namespace tamrel
