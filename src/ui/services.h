#pragma once
// The common services every task calls, and their start-up.
#include <string>

namespace tamrel {

// Declares the public variables of the services (printer settings, widest text line) when
// the program has not declared them yet, and binds the workbook layer's hooks to the UI port.
// The shell calls it once at start.
void InitUiServices();

// A plain message box through the UI port.
void ShowError(const std::string& text);

}  // namespace tamrel
