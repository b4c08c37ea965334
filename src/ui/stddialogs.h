#pragma once
// Small standard dialogs: the standard modal dialog, the table-file chooser, the one-field
// entry dialogs for the working date and for a hidden text.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/gui/parts.h"

namespace tamrel {

// A standard modal dialog of 760 x 500 centred on the desktop, created and not yet visible.
std::shared_ptr<gui::Dialog> GuiStdDialog1(const std::string& cTitle);
// The font name GuiStdDialog1 sets back: everything before the first dot becomes "10".
std::string StdDialogFontName(const std::string& name);

// The table file the user chose ("Please select DBF file", DATA two levels up), or nothing.
std::optional<std::string> GetFilename();

// Edits the working date DASE in a small dialog; returns 0.
int GetDase();
// Asks for a hidden text; returns it to the caller (nothing when the dialog was closed
// without "Ok"). The text is never kept in a memory variable.
std::optional<std::string> GetPass();

// The number of the close event.
int K22();

// The parts of the entry dialog of GetDase/GetPass.
struct EntryDialogParts {
  gui::Dialog* dialog;
  gui::Static* label;
  gui::Sle* field;
  gui::PushButton* ok;
};

}  // namespace tamrel
