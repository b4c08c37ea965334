#pragma once
// A browse over the current work area, for the read-only table viewer.
#include <memory>

#include "platform/gui/browse.h"

namespace tamrel {

// The browse at {0, 55}, 740 x 410, created and not visible (position, size and
// presentation parameters given by the caller are not used). The caller adds the columns.
std::shared_ptr<gui::Browse> GuiBrowseDB1(gui::Part* oParent, gui::Point aPos = {},
                                          gui::Size aSize = {});

// The skipper of the current work area: moves n records, stops at either end, and returns
// how many it moved.
long SkipCurrentArea(long n);
// The relative position of the current record, 0 to 100, and the move to one.
long CurrentAreaPosition();
void GoCurrentAreaPosition(long n);

}  // namespace tamrel
