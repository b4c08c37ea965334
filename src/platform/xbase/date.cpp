/*
 * Turns calendar days into one running day number (a Julian Day Number) and back, and reads and
 * writes two text forms of a date. Days enter through FromYmd or FromJulianDay, which both refuse
 * anything outside years 1 to 9999 and leave the number at 0, the empty date. The text readers end
 * in FromYmd, so an impossible day such as 31/02/2024 comes out empty. Year, Month and Day work
 * the calendar out again on each call, since just the number is stored.
 */
#include "platform/xbase/date.h"

#include <cstdio>

#include "platform/os/clock.h"

namespace tamrel {

namespace {

// Counts the year from March, so a leap day falls at its end and needs no special case. For
// 2024-01-05, a is 1, yy 6823 and mm 10, and the sum gives 2460315.
long ToJdn(int y, int m, int d) {
  // Proleptic Gregorian calendar (Fliegel & Van Flandern).
  long a = (14 - m) / 12;
  long yy = y + 4800 - a;
  long mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// Undoes ToJdn: b is the century, dd the year in it, e the day of a year that starts in March. mm
// 10 and 11 are January and February, so mm / 10 moves them into the next year.
void FromJdn(long jdn, int& y, int& m, int& d) {
  long a = jdn + 32044;
  long b = (4 * a + 3) / 146097;
  long c = a - 146097 * b / 4;
  long dd = (4 * c + 3) / 1461;
  long e = c - 1461 * dd / 4;
  long mm = (5 * e + 2) / 153;
  d = static_cast<int>(e - (153 * mm + 2) / 5 + 1);
  m = static_cast<int>(mm + 3 - 12 * (mm / 10));
  y = static_cast<int>(100 * b + dd - 4800 + mm / 10);
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Parses an unsigned number made of digits and blanks only (blanks around it); -1 when none.
int ParsePart(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  if (b == e || e - b > 4) return -1;
  int v = 0;
  for (std::size_t i = b; i < e; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

bool Date::IsValidYmd(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

Date Date::FromYmd(int year, int month, int day) {
  Date d;
  if (IsValidYmd(year, month, day)) d.jdn_ = ToJdn(year, month, day);
  return d;
}

Date Date::FromJulianDay(long jdn) {
  Date d;
  if (jdn > 0) {
    int y, m, dd;
    FromJdn(jdn, y, m, dd);
    if (y >= 1 && y <= 9999) d.jdn_ = jdn;
  }
  return d;
}

int Date::Year() const {
  if (IsEmpty()) return 0;
  int y, m, d;
  FromJdn(jdn_, y, m, d);
  return y;
}

int Date::Month() const {
  if (IsEmpty()) return 0;
  int y, m, d;
  FromJdn(jdn_, y, m, d);
  return m;
}

int Date::Day() const {
  if (IsEmpty()) return 0;
  int y, m, d;
  FromJdn(jdn_, y, m, d);
  return d;
}

Date Date::AddDays(long days) const {
  if (IsEmpty()) return *this;
  return FromJulianDay(jdn_ + days);
}

Date EndOfMonth(const Date& d) {
  if (d.IsEmpty()) return d;
  return Date::FromYmd(d.Year(), d.Month(), DaysInMonth(d.Year(), d.Month()));
}

std::string DToC(const Date& d) {
  if (d.IsEmpty()) return "  /  /    ";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.Day(), d.Month(), d.Year());
  return buf;
}

Date CToD(std::string_view text) {
  std::string_view parts[3];
  std::size_t start = 0;
  int n = 0;
  // Runs one step past the last character so the end of the text closes the third part.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/' || text[i] == '.' || text[i] == '-') {
      if (n == 3) return Date();
      parts[n++] = text.substr(start, i - start);
      start = i + 1;
    }
  }
  if (n != 3) return Date();
  int day = ParsePart(parts[0]), month = ParsePart(parts[1]), year = ParsePart(parts[2]);
  // Checked before the century is added: a blank year is -1 and would otherwise turn into 1999.
  if (day < 0 || month < 0 || year < 0) return Date();
  std::size_t yearDigits = 0;
  for (char c : parts[2])
    if (c >= '0' && c <= '9') ++yearDigits;
  // The count of digits decides, not the value: 99 becomes 1999 and 49 becomes 2049, while 0099
  // stays year 99.
  if (yearDigits <= 2) year += year >= 50 ? 1900 : 2000;
  return Date::FromYmd(year, month, day);
}

std::string DToS(const Date& d) {
  if (d.IsEmpty()) return std::string(8, ' ');
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.Year(), d.Month(), d.Day());
  return buf;
}

Date SToD(std::string_view s) {
  if (s.size() != 8) return Date();
  int v[3] = {0, 0, 0};
  const int len[3] = {4, 2, 2};
  std::size_t pos = 0;
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < len[k]; ++i, ++pos) {
      char c = s[pos];
      if (c < '0' || c > '9') return Date();
      v[k] = v[k] * 10 + (c - '0');
    }
  }
  return Date::FromYmd(v[0], v[1], v[2]);
}

Date Today() {
  os::DateTime now = os::Now();
  return Date::FromYmd(now.year, now.month, now.day);
}

}  // namespace tamrel
