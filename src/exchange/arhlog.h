#pragma once
// The reception log: the rows of the open period for a print without the dialog, and the
// test hook of the dialog.
#include <functional>
#include <vector>

#include "exchange/exchange.h"
#include "platform/gui/parts.h"

namespace tamrel {
class BrowseArray;
}

namespace tamrel::exchange {

// The period's log brought in line and completed, as the dialog would show it.
std::vector<LogRow> LogRowsForPrint();

struct LogDialogParts {
  gui::Dialog* dialog;
  BrowseArray* browse;
  gui::PushButton* print;
  gui::PushButton* ok;
};

}  // namespace tamrel::exchange
