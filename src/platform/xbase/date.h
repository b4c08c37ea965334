#pragma once
#include <string>
#include <string_view>

namespace tamrel {

// A calendar date; the empty date is allowed (default-constructed).
class Date {
 public:
  Date() = default;
  // Returns the empty date when the day does not exist.
  static Date FromYmd(int year, int month, int day);
  static bool IsValidYmd(int year, int month, int day);
  bool IsEmpty() const { return jdn_ == 0; }
  int Year() const;   // 0 for empty
  int Month() const;
  int Day() const;
  long JulianDay() const { return jdn_; }
  static Date FromJulianDay(long jdn);
  Date AddDays(long days) const;
  long operator-(const Date& other) const { return jdn_ - other.jdn_; }
  auto operator<=>(const Date&) const = default;
  bool operator==(const Date&) const = default;

 private:
  long jdn_ = 0;
};

int DaysInMonth(int year, int month);
Date EndOfMonth(const Date& d);

// dd/mm/yyyy (the program's date format); empty date -> "  /  /    ".
std::string DToC(const Date& d);
// Parses dd/mm/yyyy (also dd.mm.yyyy, two-digit years as 19xx/20xx by the epoch 1950);
// an impossible or blank date gives the empty date.
Date CToD(std::string_view text);
// yyyymmdd; empty date -> 8 blanks.
std::string DToS(const Date& d);
Date SToD(std::string_view yyyymmdd);
Date Today();  // through os::Now(), so tests can set it

}  // namespace tamrel
