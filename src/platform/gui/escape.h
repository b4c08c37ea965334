#pragma once
// Escape closes a dialog, as its close box does, when no part takes the key. Every dialog but a
// main window (one with a menu bar) closes so; a dialog where Escape is a key of its own work
// opts out with SetCloseOnEscape(dialog, false).
namespace tamrel::gui {
class Part;
void SetCloseOnEscape(Part* dialog, bool on = true);
}  // namespace tamrel::gui
