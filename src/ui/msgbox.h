#pragma once
// The check-error box and the message list box.
#include <memory>
#include <optional>
#include <string>

#include "platform/gui/parts.h"

namespace tamrel {

// 1 for "OK", 2 for "Отмена". The box places itself by the main window whatever
// oDlgRoot is; nValErr is shown when greater than 0.
int MyMsgBox1(gui::Part* oDlgRoot, const std::string& cCap, const std::string& cMsg1,
              const std::string& cMsg2, const std::string& cMsg3, const std::string& cMsg4,
              const std::string& cVal1, const std::string& cVal2, double nValErr,
              std::optional<bool> lCancel = std::nullopt);

// Opens the message list box over oDlgRoot and returns at once (the box lives on in the
// main event loop until its "OK" closes it). The box is returned for callers that want it.
std::shared_ptr<gui::Dialog> CreateMultyMsbBox(gui::Part* oDlgRoot, const std::string& cCap,
                                               const std::string& cMsg, bool lCanPrint);

}  // namespace tamrel
