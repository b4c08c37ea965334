/*
 * Checks the Date class and its text forms against fixed days, with stress on leap years, month
 * ends and input that must give the empty date.
 */
#include "platform/xbase/date.h"

#include <gtest/gtest.h>

#include "platform/os/clock.h"
#include "platform/os/testing.h"

namespace tamrel {
namespace {

TEST(XbaseDate, Calendar) {
  Date d = Date::FromYmd(2024, 2, 29);
  EXPECT_EQ(d.Year(), 2024);
  EXPECT_EQ(d.Month(), 2);
  EXPECT_EQ(d.Day(), 29);
  EXPECT_TRUE(Date::FromYmd(2023, 2, 29).IsEmpty());
  EXPECT_TRUE(Date::FromYmd(2024, 13, 1).IsEmpty());
  EXPECT_EQ(d.AddDays(1), Date::FromYmd(2024, 3, 1));
  EXPECT_EQ(Date::FromYmd(2025, 1, 1) - Date::FromYmd(2024, 1, 1), 366);
  // The empty date holds 0, so it sorts before every real date.
  EXPECT_LT(Date(), d);
  EXPECT_EQ(Date().Year(), 0);
  EXPECT_EQ(Date::FromJulianDay(d.JulianDay()), d);
  // 1900 divides by 100 but not by 400, so it is no leap year; 2000 is.
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(EndOfMonth(Date::FromYmd(2024, 2, 10)), d);
  EXPECT_EQ(EndOfMonth(Date::FromYmd(2024, 12, 31)), Date::FromYmd(2024, 12, 31));
  EXPECT_TRUE(EndOfMonth(Date()).IsEmpty());
}

TEST(XbaseDate, TextForms) {
  EXPECT_EQ(DToC(Date::FromYmd(2024, 1, 5)), "05/01/2024");
  EXPECT_EQ(DToC(Date()), "  /  /    ");
  EXPECT_EQ(DToS(Date::FromYmd(2024, 1, 5)), "20240105");
  EXPECT_EQ(DToS(Date()), "        ");
  EXPECT_EQ(SToD("20240105"), Date::FromYmd(2024, 1, 5));
  EXPECT_TRUE(SToD("        ").IsEmpty());
  EXPECT_TRUE(SToD("20240230").IsEmpty());
  struct Case { const char* text; int y, m, d; };
  // A year of 0 marks rows that must give the empty date; 49 and 50 sit on either side of the
  // century split.
  const Case cases[] = {
      {"05/01/2024", 2024, 1, 5}, {"5.1.2024", 2024, 1, 5}, {"31/12/99", 1999, 12, 31},
      {"01/01/49", 2049, 1, 1},   {"01/01/50", 1950, 1, 1}, {"  /  /    ", 0, 0, 0},
      {"31/02/2024", 0, 0, 0},    {"ab/01/2024", 0, 0, 0},  {"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    Date got = CToD(c.text);
    EXPECT_EQ(got, c.y ? Date::FromYmd(c.y, c.m, c.d) : Date()) << c.text;
  }
}

TEST(XbaseDate, TodayFollowsTheClock) {
  os::SetClockForTests(os::DateTime{2025, 4, 1, 9, 0, 0});
  EXPECT_EQ(Today(), Date::FromYmd(2025, 4, 1));
  // Drops the fixed time so it does not reach tests that run later in this process.
  os::SetClockForTests(std::nullopt);
}

}  // namespace
}  // namespace tamrel
