#pragma once
// Test hooks of the window toolkit: the desktop's size, print output, the event queue.
#include <string>

#include "platform/gui/geometry.h"

namespace tamrel::gui {

// Tests may set the size the desktop reports; {0, 0} returns to the real screen.
void SetDesktopSizeForTests(Size size);
// Tests: every PrintPort made from now on prints into this PDF file ("" restores printers).
void SetPrintOutputForTests(const std::string& pdfPath);
// Tests: the number of waiting events; drop every waiting event and binding and forget focus.
int WaitingAppEvents();
void ResetEventQueue();

}  // namespace tamrel::gui
