#pragma once
// The parts of the exchange-folder dialog, handed to the tests' hook just before its read starts.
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

}  // namespace tamrel::exchange
