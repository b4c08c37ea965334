#pragma once
// Test hooks of the exchange: each dialog's parts, handed over just before its read starts.
#include <functional>

#include "exchange/arhlog.h"
#include "exchange/choice.h"
#include "exchange/folderdlg.h"
#include "exchange/settings.h"

namespace tamrel::exchange {

void SetExchangeFolderDialogHookForTests(std::function<void(ExchangeFolderParts&)> hook);
void SetLogDialogHookForTests(std::function<void(LogDialogParts&)> hook);
void SetSettingsDialogHookForTests(std::function<void(gui::Dialog&)> hook);
void SetChoiceDialogHookForTests(std::function<void(ChoiceDialogParts&)> hook);
void SetExchangePicklistHookForTests(std::function<void(XbpPicklistDialog&)> hook);

}  // namespace tamrel::exchange
