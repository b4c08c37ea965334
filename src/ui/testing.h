#pragma once
// Test hooks of the common user interface: the action registry, the folder, pick-list and
// entry dialogs, printing and the stop request of long runs.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/actions.h"
#include "ui/dirselector.h"
#include "ui/picklist.h"
#include "ui/printing.h"
#include "ui/stddialogs.h"

namespace tamrel {

// Tests: forget every registration (the boundary too).
void ClearActionsForTests();
// Tests: a hook told of every call (name and arguments) before it runs.
using ActionObserver = std::function<void(const std::string& name, const ActionArgs& args)>;
void SetActionObserver(ActionObserver observer);

// Tests: the candidate places instead of home, root and media (the first one is "current").
void SetDriveCandidatesForTests(std::optional<std::vector<std::string>> candidates);
// Tests: runs with the folder dialog just before its event loop starts.
void SetFolderDialogHookForTests(std::function<void(FolderDialogParts&)> hook);

// Tests: make the print devices elsewhere (a PDF file), and see every line drawn.
void SetPrintDeviceFactoryForTests(std::function<PrintDevice()> factory);
void SetPrintObserverForTests(std::function<void(const PlacedLine&)> observer);

// Tests: runs with the dialog just before its event loop starts (to post the user's moves).
void SetPicklistDialogHookForTests(std::function<void(XbpPicklistDialog&)> hook);

// Tests: runs with the entry dialog of GetDase/GetPass just before its read starts.
void SetEntryDialogHookForTests(std::function<void(EntryDialogParts&)> hook);

// Tests: asked at each step; true stops the run as the stop button does.
void SetStopRequestForTests(std::function<bool()> ask);

}  // namespace tamrel
