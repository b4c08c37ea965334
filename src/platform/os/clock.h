#pragma once
// The clock comes through here so tests can set it.
#include <ctime>
#include <optional>

namespace tamrel::os {

struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

DateTime Now();
// Milliseconds of a monotonic clock (timeouts, progress throttling).
long long MonotonicMs();
// Sleeps (the UI port's sleeps go elsewhere; this is for polling loops).
void SleepMs(int ms);

}  // namespace tamrel::os
