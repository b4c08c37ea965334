#pragma once
// The checks run in the common window of long runs: a line of text, a progress bar and a
// stop button.
#include <functional>
#include <utility>

#include "ui/runprogress.h"

namespace tamrel::checks {

using CheckProgress = tamrel::RunProgress;

}  // namespace tamrel::checks
