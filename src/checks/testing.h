#pragma once
// Test hook of the checks: the stop request of their run window (the common one).
#include <functional>
#include <utility>

#include "ui/testing.h"

namespace tamrel::checks {

inline void SetStopRequestForTests(std::function<bool()> ask) { tamrel::SetStopRequestForTests(std::move(ask)); }

}  // namespace tamrel::checks
