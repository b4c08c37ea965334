/*
 * Supplies the local date and time, texts made from it, a monotonic millisecond count and a sleep.
 * Now returns the time fixed by a test when there is one, under a mutex, and StartedText follows
 * it; MonotonicMs and SleepMs run in real time regardless.
 */
#include "platform/os/clock.h"
#include "platform/os/testing.h"

#include <QDateTime>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace tamrel::os {

namespace {
std::mutex g_clockMutex;
std::optional<DateTime> g_fixed;
}  // namespace

DateTime Now() {
  {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    if (g_fixed) return *g_fixed;
  }
  // One reading gives both date and time, so the two cannot fall on different sides of midnight.
  QDateTime now = QDateTime::currentDateTime();
  QDate d = now.date();
  QTime t = now.time();
  return DateTime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
}

std::string UtcOffsetText(const DateTime& t) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0: December 2026 is 126 and 11.
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;  // the zone's own rule for that day
  long offset = 0;
  if (std::mktime(&tm) != static_cast<std::time_t>(-1)) offset = tm.tm_gmtoff;
  // The sign is dropped before dividing: -12600 seconds becomes 210 minutes and prints as
  // "-03:30".
  const int minutes = static_cast<int>(((offset < 0 ? -offset : offset) / 60) % (24 * 60));
  char text[16];
  std::snprintf(text, sizeof text, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

std::string StartedText() {
  const DateTime t = Now();
  char when[40];
  std::snprintf(when, sizeof when, "%02d.%02d.%04d в %02d:%02d", t.day, t.month, t.year, t.hour, t.minute);
  return when;
}

void SetClockForTests(std::optional<DateTime> fixed) {
  std::lock_guard<std::mutex> lock(g_clockMutex);
  g_fixed = fixed;
}

long long MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SleepMs(int ms) {
  if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}

}  // namespace tamrel::os
