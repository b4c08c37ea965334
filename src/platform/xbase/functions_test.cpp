/*
 * Checks the number and text functions, largely through tables of cases whose loops print the
 * inputs of a failing row. The rows centre on the edges: halves that binary storage puts slightly
 * too low, negative zero, texts too wide for their field, positions outside the text, and Cyrillic
 * letters that take two bytes. The last test runs number conversions under a Russian locale it
 * builds itself, and must undo its changes to the process before it ends.
 */
#include "platform/xbase/functions.h"

#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <clocale>
#include <cmath>
#include <cstdlib>

#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/hang_guard.h"

namespace tamrel {
namespace {

TEST(Xbase, Str) {
  // A width of -1 picks the one-argument Str, and decimals of -1 the two-argument one.
  struct Case { double n; int width; int decimals; const char* expected; };
  const Case cases[] = {
      {5, -1, -1, "         5"},
      {-5, -1, -1, "        -5"},
      {1234567890123.0, -1, -1, "1234567890123"},  // wider than 10: shown whole
      {10.0 / 3, -1, -1, "         3.33"},
      {3.7, 5, -1, "    4"},
      {-2.5, 5, -1, "   -3"},
      {12345, 4, -1, "****"},
      {1.005, 8, 2, "    1.01"},
      {10.005, 6, 2, " 10.01"},
      {-0.001, 6, 2, "  0.00"},  // no "-0.00"
      {123.456, 6, 2, "123.46"},
      {1234.5, 6, 2, "******"},
      {-99.5, 4, 0, "-100"},
      {0, 3, 1, "0.0"},
  };
  for (const auto& c : cases) {
    std::string got = c.width < 0 ? Str(c.n) : c.decimals < 0 ? Str(c.n, c.width) : Str(c.n, c.width, c.decimals);
    EXPECT_EQ(got, c.expected) << c.n << " " << c.width << " " << c.decimals;
  }
  EXPECT_EQ(Str(Value::Number(12.5, 8, 2)), "   12.50");
  EXPECT_EQ(Str(Value::Number(12.5, 4, 0)), "  13");
  EXPECT_EQ(Str(Value(7)), "         7");
}

TEST(Xbase, Val) {
  struct Case { const char* text; double expected; };
  // A blank, a comma or a second point ends the number, so 1 234 gives 1; a sign without digits
  // gives 0.
  const Case cases[] = {
      {"123", 123},        {"  12.50", 12.5},  {"-7abc", -7},     {"+3", 3},
      {"1.2.3", 1.2},      {"abc", 0},         {"", 0},           {"  -", 0},
      {".5", 0.5},         {"1 234", 1},       {"1,5", 1},        {"0000123.4500", 123.45},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Val(c.text), c.expected) << c.text;
}

TEST(Xbase, Round) {
  struct Case { double n; int d; double expected; };
  // Negative decimals round to hundreds here: 1250 at -2 gives 1300, 49 gives 0. 999.995 makes the
  // carry run through every kept digit into a new one.
  const Case cases[] = {
      {10.005, 2, 10.01},   {-10.005, 2, -10.01}, {1.005, 2, 1.01},     {2.675, 2, 2.68},
      {0.5, 0, 1},          {-0.5, 0, -1},        {1.4999, 0, 1},       {2.5, 0, 3},
      {1234.5678, -2, 1200}, {1250, -2, 1300},    {-1250, -2, -1300},   {49, -2, 0},
      {999.995, 2, 1000},   {0.1 + 0.2, 2, 0.3},  {1.115, 2, 1.12},     {0, 2, 0},
      {123456789012.345, 2, 123456789012.35},     {1e-9, 2, 0},         {7.0, 5, 7.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Round(c.n, c.d), c.expected) << c.n << " @" << c.d;
  EXPECT_EQ(Int(-2.7), -2);
  EXPECT_EQ(Int(2.7), 2);
}

TEST(Xbase, Transform) {
  struct Case { Value v; const char* picture; const char* expected; };
  // The grouped negatives fix where the minus goes: directly before the first digit, even when
  // that is a separator's place. Numbers too wide for the slots turn to asterisks, and @Z blanks
  // 0.001 because it shows as 0.00.
  const Case cases[] = {
      {Value(1234567.891), "999 999 999 999.99", "      1 234 567.89"},
      {Value(0.5), "999 999 999 999.99", "              0.50"},
      {Value(-1234.5), "999 999 999 999.99", "         -1 234.50"},
      {Value(-123456.78), "999 999 999 999.99", "       -123 456.78"},  // the sign at the digits
      {Value(-123456789.5), "999 999 999 999.99", "   -123 456 789.50"},
      {Value(-123456.78), "999,999,999.99", "   -123,456.78"},
      {Value(1234.5), "9999", "1235"},
      {Value(12345), "9999", "****"},
      {Value(-5), "9999", "  -5"},
      {Value(1234567.5), "999,999,999.99", "  1,234,567.50"},
      {Value(12.5), "999,999.99", "     12.50"},
      {Value(0), "@Z 999.99", "      "},
      {Value(0.001), "@Z 999.99", "      "},
      {Value(3), "@Z 999.99", "  3.00"},
      {Value(1234.5), "@E 9,999.99", "1.234,50"},
      {Value::Number(0, 6, 2), "@Z", "      "},
      {Value::Number(7, 6, 2), "@Z", "  7.00"},
      {Value("1234567890"), "@R 999-999-9999", "123-456-7890"},
      {Value("абв"), "@!", "АБВ"},
      {Value("абвг"), "!XX", "Абв"},
      {Value("ab"), "XXXX", "ab  "},
      {Value(true), "", "T"},
      {Value(false), "Y", "N"},
      {Value(Date::FromYmd(2024, 1, 5)), "", "05/01/2024"},
      {Value(), "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Transform(c.v, c.picture), c.expected) << c.picture;
}

TEST(Xbase, CyrillicStrings) {
  const std::string s = "Отчёт №5";
  EXPECT_EQ(Len(s), 8);
  struct Case { int start; int count; const char* expected; };
  // The text has 8 characters, so start 9 is past the end and -20 clamps to the first. A count
  // larger than what is left, such as 99, just stops at the end.
  const Case cases[] = {
      {1, 5, "Отчёт"}, {4, 2, "ёт"}, {0, 2, "От"}, {-2, 99, "№5"}, {8, 5, "5"},
      {9, 1, ""},      {3, 0, ""},   {3, -1, ""}, {-20, 2, "От"},
  };
  for (const auto& c : cases) EXPECT_EQ(SubStr(s, c.start, c.count), c.expected) << c.start << "," << c.count;
  EXPECT_EQ(SubStr(s, 7), "№5");
  EXPECT_EQ(PadR("Отчёт", 7), "Отчёт  ");
  EXPECT_EQ(PadR("Отчёт", 3), "Отч");
  EXPECT_EQ(PadL("Ёж", 4, U'*'), "**Ёж");
  EXPECT_EQ(PadC("Ёж", 5), " Ёж  ");
  EXPECT_EQ(PadR("x", 0), "");
  EXPECT_EQ(Left(s, 3), "Отч");
  EXPECT_EQ(Right(s, 2), "№5");
  EXPECT_EQ(Right(s, 50), s);
  EXPECT_EQ(At("№", s), 7);
  EXPECT_EQ(At("я", s), 0);
  EXPECT_EQ(At("", s), 0);
  EXPECT_EQ(RAt("а", "мама"), 4);
  EXPECT_EQ(StrTran("ёлка ёлка", "ёл", "ел"), "елка елка");
  EXPECT_EQ(StrTran("a-b-c", "-"), "abc");
  EXPECT_EQ(Replicate("ж", 3), "жжж");
  EXPECT_EQ(Replicate("ж", -1), "");
  EXPECT_EQ(Space(3), "   ");
  EXPECT_EQ(Upper("ёлка Qz"), "ЁЛКА QZ");
  EXPECT_EQ(Lower("ЁЛКА QZ"), "ёлка qz");
  EXPECT_EQ(AllTrim("  Ёж  "), "Ёж");
  EXPECT_EQ(RTrim("  Ёж  "), "  Ёж");
  EXPECT_EQ(Trim("a "), "a");
  EXPECT_EQ(LTrim("  Ёж  "), "Ёж  ");
  EXPECT_EQ(Chr(0x80), "А");
  EXPECT_EQ(Chr(65), "A");
}

TEST(Xbase, Empty) {
  EXPECT_TRUE(Empty(Value()));
  // Tabs and line ends count as empty, though the trim functions leave them.
  EXPECT_TRUE(Empty(Value("  \t\r\n")));
  EXPECT_FALSE(Empty(Value(" я")));
  EXPECT_TRUE(Empty(Value(0)));
  EXPECT_FALSE(Empty(Value(0.01)));
  EXPECT_TRUE(Empty(Value(Date())));
  EXPECT_FALSE(Empty(Value(Date::FromYmd(2024, 1, 1))));
  EXPECT_TRUE(Empty(Value(false)));
  EXPECT_TRUE(Empty(Value::Array()));
  EXPECT_FALSE(Empty(Value::Array(1)));
}

TEST(Xbase, TextComparisons) {
  struct Case { const char* left; const char* right; bool equal; bool exact; };
  // An empty right side equals any left one in the non-exact comparison, yet an empty left equals
  // only an empty right.
  const Case cases[] = {
      {"Отчёт", "Отч", true, false},   {"Отч", "Отчёт", false, false}, {"abc", "", true, false},
      {"", "", true, true},            {"", "a", false, false},        {"abc", "abc", true, true},
      {"abc ", "abc", true, false},    {"abc", "abc ", false, false},  {"ABC", "abc", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextEqual(c.left, c.right), c.equal) << "'" << c.left << "' = '" << c.right << "'";
    EXPECT_EQ(TextExactEqual(c.left, c.right), c.exact) << "'" << c.left << "' == '" << c.right << "'";
  }
  EXPECT_TRUE(AmountsEqual(0.1 + 0.2, 0.3));
  EXPECT_FALSE(AmountsEqual(100.00, 100.01));
}

// The GUI takes its locale from the environment; under a Russian one the C library writes and
// reads a comma as the decimal mark. Number texts must not change with it.
TEST(Xbase, NumberTextsIgnoreTheLocale) {
  const std::string dir = tamrel::testing::TempFolder("locale-test");
  // Compiles the locale into a temporary folder, so no compiled Russian locale has to be installed
  // on the machine.
  os::ProcessResult built =
      os::RunProgram("localedef", {"-i", "ru_RU", "-f", "UTF-8", os::JoinPath(dir, "ru_RU.UTF-8")}, dir, os::HangGuardMs());
  const char* oldPath = std::getenv("LOCPATH");
  // Copied because setenv may make the pointer from getenv invalid.
  const std::string savedPath = oldPath ? oldPath : "";
  setenv("LOCPATH", dir.c_str(), 1);
  // localedef ends with 1 when it gave warnings but still wrote the locale, so that counts as
  // built. setlocale comes last, as it can find the locale in the folder only after LOCPATH points
  // there.
  const bool russian = built.started && built.exitCode <= 1 && std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") != nullptr;
  if (russian) {
    // EXPECT checks do not leave the function on failure, so the clean-up below is reached.
    EXPECT_EQ(Str(1.5, 6, 2), "  1.50");
    EXPECT_EQ(Str(10.0 / 3), "         3.33");
    EXPECT_DOUBLE_EQ(Val("2.5"), 2.5);
    EXPECT_DOUBLE_EQ(Round(2.675, 2), 2.68);
    EXPECT_EQ(Transform(Value(1234.5), "999 999.99"), "  1 234.50");
    // The locale belongs to the whole process; left Russian, it would reach later tests.
    std::setlocale(LC_NUMERIC, "C");
  }
  // A variable that was unset before is removed again, not set to empty.
  if (oldPath) setenv("LOCPATH", savedPath.c_str(), 1);
  else unsetenv("LOCPATH");
  os::RemoveFolderTree(dir);
  // GTEST_SKIP returns at once, so it stands after the clean-up.
  if (!russian) GTEST_SKIP() << "no Russian locale could be built";
}

}  // namespace
}  // namespace tamrel
