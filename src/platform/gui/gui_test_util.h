#pragma once
// Helpers shared by the toolkit's tests.
#include "platform/gui/events.h"
#include "platform/gui/testing.h"

namespace tamrel::gui::testing {

// A fresh queue and an application for every test.
inline void FreshQueue() {
  EnsureApplication();
  ResetEventQueue();
}

}  // namespace tamrel::gui::testing
