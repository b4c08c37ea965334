#pragma once
// The save dialog of a file an export writes, and the judgement of the name chosen in it. The
// program writes over the entry of the name it finds in any letter case, so a file spelled
// otherwise than chosen ("b.xml" for "B.XML") is asked about by its own name before it is
// replaced; a link to nothing, a folder or a special file there is named and the dialog shown
// again; what comes back is the file the export writes.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/ui_port.h"
#include "platform/os/chosen_name.h"

namespace tamrel {

struct ExportNameDialog {
  std::string title;   // of the dialog and the question
  std::string folder;  // shown first
  std::string name;    // proposed first
  std::vector<gui::FileFilter> filters;
  // The name the export writes for the chosen one (an extension added); none: as chosen.
  std::function<std::string(const std::string&)> complete;
  // The dialog itself asks before an existing file of the exact name is replaced; else the
  // question is the program's for every existing file.
  bool dialogAsksExact = true;
};

// Nothing when cancelled. `path` is the file to write; `stands` Nothing when it was free.
std::optional<os::ChosenName> ChooseExportName(const ExportNameDialog& d);

}  // namespace tamrel
