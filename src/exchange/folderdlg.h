#pragma once
// Tests: the parts of the exchange-folder dialog, handed over just before its read starts.
#include <functional>

#include "platform/gui/parts.h"

namespace tamrel {
class XbpGet;
}

namespace tamrel::exchange {

struct ExchangeFolderParts {
  gui::Dialog* dialog;
  XbpGet* field;
  gui::PushButton* run;
  gui::PushButton* cancel;
  gui::PushButton* browse;
};
void SetExchangeFolderDialogHookForTests(std::function<void(ExchangeFolderParts&)> hook);

}  // namespace tamrel::exchange
