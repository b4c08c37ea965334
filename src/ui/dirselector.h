#pragma once
// Choosing a folder: a label with the marked folder's path, a folder tree built on demand
// around one target folder, and a list of the places to start from. The places stand where
// the drives stood: the home folder first, then the root and the mounted removable media.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/parts.h"

namespace tamrel {

// The user event that announces the marked folder (mp1: its path).
inline constexpr int kFolderMarkedEvent = 134217728 + 100;
// The result code of a place that exists but cannot be read ("drive not ready" of old).
inline constexpr int kFolderNotReadable = 21;

class DirSelector : public gui::Static {
 public:
  DirSelector(gui::Part* oParent, gui::Part* oOwner = nullptr, gui::Point aPos = {},
              gui::Size aSize = {}, bool lVisible = true);

  std::string startDir;  // the home folder unless the owner sets it before create
  std::shared_ptr<gui::TreeView> dirTree;
  std::shared_ptr<gui::ComboBox> driveList;
  std::string cMarked;   // the folder marked last; the start folder until the user marks one
  std::shared_ptr<gui::Static> oLabel;

  bool create() override;
  // Rebuilds the tree around the folder of tree item itemId; without it, around the place
  // shown in the list.
  DirSelector& fillTree(std::optional<int> itemId = std::nullopt);
  // The target folder of the last build.
  std::string curDir() const { return oItem_; }

  const std::vector<std::string>& drives() const { return aDrives_; }
  // The path kept with a tree item.
  std::string itemPath(int itemId);
  // The tree item holding a path (0 when none).
  int findItem(const std::string& path);

 private:
  std::vector<std::string> aDrives_;
  std::string oItem_;
  std::string rootData_;
};

// The places to choose from: the home folder first, then those of the root and the mount
// points of removable media that can be read, each once.
std::vector<std::string> AvailDrives1();
// 0 when the folder can be read, -1 when it exists but cannot be read, -2 otherwise.
int IsDriveReady(const std::string& cDrive);
// Adds cDrive to aDrives when the probe's result code says "not readable".
void DriveError(int osCode, const std::string& cDrive, std::vector<std::string>& aDrives);

// The modal folder dialog: the folder marked when "ОК" was pressed, otherwise cDir. It opens
// at cDir (the home folder when cDir is empty) and hides oDlgRoot meanwhile.
std::string MyDlgFolderSelect(const std::string& cDir, gui::Part* oDlgRoot = nullptr);

struct FolderDialogParts {
  gui::Dialog* dialog;
  DirSelector* selector;
  gui::PushButton* ok;
  gui::PushButton* cancel;
};

}  // namespace tamrel
