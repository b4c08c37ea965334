#pragma once
// The XML-export settings dialog: the founder, the body exercising its powers, the tax
// office's code and the output folder, stored in PARAMBIM.dbf.
#include <memory>
#include <string>

#include "platform/gui/parts.h"

namespace tamrel {

// Makes the settings table when missing, loads the settings and opens the dialog; returns
// while the dialog stays open.
void ChangeParam2();
// Builds and shows the dialog over the main window from ExportSettings(); nullptr without one.
std::shared_ptr<gui::Dialog> CreateDlgParam2();
// Stores what the user confirmed: a non-empty folder gets its closing separator (an empty one
// stays empty), the tax office's code must be 4 digits, the folder must fit the table. False,
// after a message, when nothing was stored.
bool SetParam2(const std::string& cUh, const std::string& cUhName, const std::string& cUhOkpo,
               const std::string& cUhInn, const std::string& cUhKPP, const std::string& cKodNO,
               const std::string& cDirSave);

}  // namespace tamrel
