#pragma once
// The clock comes through here so tests can set it.
#include <ctime>
#include <optional>
#include <string>

namespace tamrel::os {

struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

DateTime Now();
// The local time zone's offset from UTC at that local time, as ISO 8601 writes it ("+03:00").
std::string UtcOffsetText(const DateTime& t);
// Now as a run's messages tell when it started: "24.12.2026 в 19:20".
std::string StartedText();
// Milliseconds of a monotonic clock (timeouts, progress throttling).
long long MonotonicMs();
// Sleeps (the UI port's sleeps go elsewhere; this is for polling loops).
void SleepMs(int ms);

}  // namespace tamrel::os
