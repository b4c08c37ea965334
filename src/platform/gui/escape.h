#pragma once
// Dialogs that Escape closes: a key no part takes posts the close event to such a dialog.
namespace tamrel::gui {
class Part;
void SetCloseOnEscape(Part* dialog, bool on = true);
}  // namespace tamrel::gui
