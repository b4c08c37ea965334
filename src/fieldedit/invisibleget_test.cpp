/*
 * Checks the text, caret and stored value that an InvisibleGet ends with after scripted
 * keystrokes, with no window or widget involved. A Driver ties the buffer to a variable of its own
 * and feeds it one key at a time; the table-driven test compares only text and caret. The tests
 * after it mostly call assign and then read the variable, since that call carries the edited text
 * back to it. Carets count from 1, so a caret one past the width means the last place has been
 * filled.
 */
#include "fieldedit/invisibleget.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/text/codepage.h"
#include "platform/xbase/date.h"

namespace tamrel {
namespace {

// Drives a buffer the way the edit field does: "." and "," in a number move to the
// decimals; a character past the last place leaves the caret after it.
struct Driver {
  // Shared with the block given to the buffer, so a test reads here what assign has written.
  std::shared_ptr<Value> var;
  InvisibleGet get;
  bool insertMode = false;

  // The buffer is ready for keys, and for reading its text, as soon as this returns. Without a
  // picture the layout comes from the value alone.
  Driver(Value v, std::optional<std::string> picture = std::nullopt)
      : var(std::make_shared<Value>(std::move(v))) {
    // The block captures its own share of the variable and not the Driver's this pointer, so it
    // stays valid on its own.
    auto held = var;
    // One block serves both ways: called with nothing it reads the variable, called with a value
    // it stores it first and returns the result.
    get.init(0, 0, [held](const std::optional<Value>& x) { if (x) *held = *x; return *held; }, "",
             std::move(picture));
    get.setFocus();
  }

  // Keys: plain characters are typed; {L} {R} {H} {E} {BS} {DEL} {INS} {DEC} {WL} {WR} {END}
  // are the editing actions.
  void keys(const std::string& script) {
    // Split into code points, so that a Cyrillic letter counts as one key and not as two bytes.
    std::u32string s = text::ToU32(script);
    for (std::size_t i = 0; i < s.size(); ++i) {
      // An opening brace is read as the start of an action, so a script cannot type one, and its
      // closing brace must follow. An action name not listed below does nothing.
      if (s[i] == U'{') {
        std::size_t close = s.find(U'}', i);
        std::string cmd = text::FromU32(s.substr(i + 1, close - i - 1));
        // Leaves the index on the closing brace; the loop's own increment then moves past it.
        i = close;
        if (cmd == "L") get.left();
        else if (cmd == "R") { get.right(); if (get.typeOut() && get.type() != 'L') get.setPos(get.pos() + 1); }
        else if (cmd == "H") get.home();
        else if (cmd == "E") get.end();
        else if (cmd == "BS") get.backSpace();
        else if (cmd == "DEL") get.del();
        else if (cmd == "INS") insertMode = !insertMode;
        else if (cmd == "DEC") get.toDecPos(true);  // as the field is left
        else if (cmd == "WL") get.delWordLeft();
        else if (cmd == "WR") get.delWordRight();
        else if (cmd == "END") get.delEnd();
        continue;
      }
      char32_t c = s[i];
      // Only numbers treat these two as a jump. In other types they go on to the buffer as
      // ordinary characters.
      if (get.type() == 'N' && (c == U'.' || c == U',')) {
        // Must come before the jump: a first key has to empty the old figure. With 33.00 in the
        // field, ".7" then gives 0.70 and not 33.70.
        get.condClear();
        get.toDecPos();
        continue;
      }
      if (insertMode) get.insert(c);
      else get.overStrike(c);
      // Filling the last place sets typeOut, and the caret steps beyond it: "xyz" typed into a
      // field of two ends at 3. A logical has a single place and its caret stays at 1.
      if (get.typeOut() && get.type() != 'L') get.setPos(get.pos() + 1);
    }
  }
};

// One script with its expected outcome. The name also becomes part of the test's identifier.
struct Case {
  const char* name;
  Value start;
  std::optional<std::string> picture;
  const char* keys;
  const char* buffer;  // the buffer's text afterwards
  int pos;             // the caret afterwards
};

class EditBufferTest : public ::testing::TestWithParam<Case> {};

TEST_P(EditBufferTest, KeysGiveTextAndCaret) {
  const Case& c = GetParam();
  Driver d(c.start, c.picture);
  d.keys(c.keys);
  EXPECT_EQ(d.get.buffer(), c.buffer) << c.name;
  EXPECT_EQ(d.get.pos(), c.pos) << c.name;
}

// In a number of width 8 with 2 decimals the point stands at place 6 and the decimals at 7 and 8.
// Integer digits push left while the caret waits on the point, so "123" ends at 6 and "12,05" at
// 9. In the middle of a number the modes differ: with "  1234" and the caret at 5, overwriting
// with 9 replaces the 3 and moves to 6, while inserting shifts "12" left and stays at 5.
const Case kCases[] = {
    // character fields of their width
    {"char overwrite", Value("abcde"), std::nullopt, "XY", "XYcde", 3},
    {"char insert", Value("ab   "), std::nullopt, "{INS}{R}Z", "aZb  ", 3},
    {"char insert into a full field is refused", Value("abcde"), std::nullopt, "{INS}Z", "abcde", 1},
    {"char past the end leaves the caret after it", Value("ab"), std::nullopt, "xyz", "xy", 3},
    {"char backspace", Value("abcd"), std::nullopt, "{R}{R}{BS}", "acd ", 2},
    {"char delete", Value("abcd"), std::nullopt, "{R}{DEL}", "acd ", 2},
    {"char delete to end", Value("abcd"), std::nullopt, "{R}{END}", "a   ", 2},
    {"char word right", Value("ab cd ef"), std::nullopt, "{WR}", "cd ef   ", 1},
    {"char word left", Value("ab cd ef"), std::nullopt, "{R}{R}{R}{R}{R}{R}{WL}", "ab ef   ", 4},
    {"cyrillic upper picture", Value("абв"), std::string("@!"), "жз", "ЖЗВ", 3},
    {"template refuses letters", Value("    "), std::string("9999"), "1a2", "12  ", 3},
    {"template literals are skipped", Value("12345"), std::string("@R 999-99"), "{H}9876", "987-65", 6},
    {"A takes letters only", Value("   "), std::string("AAA"), "a1b", "ab ", 3},
    {"@K clears on the first key", Value("abc"), std::string("@K"), "z", "z  ", 2},
    // numbers: filled from the right, "." and "," go to the decimals, clear on the first key
    {"number first key clears", Value::Number(12.5, 8, 2), std::nullopt, "7", "    7.00", 6},
    {"number digits fill from the right", Value::Number(0, 8, 2), std::nullopt, "123", "  123.00", 6},
    {"number decimal key", Value::Number(0, 8, 2), std::nullopt, "12.5", "   12.50", 8},
    {"number comma is the decimal key", Value::Number(0, 8, 2), std::nullopt, "12,05", "   12.05", 9},
    {"number decimal key on a cleared field", Value::Number(33, 8, 2), std::nullopt, ".7", "    0.70", 8},
    {"number minus turns the sign", Value::Number(0, 8, 2), std::nullopt, "45-", "  -45.00", 6},
    {"number minus twice", Value::Number(0, 8, 2), std::nullopt, "45--", "   45.00", 6},
    // a sign typed before a zero integer part stays for the places still to come
    {"number minus before a zero integer part", Value::Number(0, 8, 2), std::nullopt, "-0,05", "   -0.05", 9},
    {"number minus before the decimal key", Value::Number(0, 8, 2), std::nullopt, "-,5", "   -0.50", 8},
    {"number minus before leading zeros", Value::Number(7, 8, 2), std::nullopt, "-00.75", "   -0.75", 9},
    {"number minus after a figure below one", Value::Number(0, 8, 2), std::nullopt, "0,05-", "   -0.05", 9},
    {"number leaving drops the sign of a zero only", Value::Number(0, 8, 2), std::nullopt, "-0,{DEC}", "    0.00", 7},
    {"number too many digits are refused", Value::Number(0, 4, 0), std::nullopt, "12345", "1234", 5},
    {"number backspace", Value::Number(0, 8, 2), std::nullopt, "123{BS}", "   12.00", 6},
    {"number overwrite digit", Value::Number(1234, 6, 0), std::nullopt, "{H}{R}{R}{R}{R}9", "  1294", 6},
    {"number insert in the middle", Value::Number(1234, 6, 0), std::nullopt, "{INS}{H}{R}{R}{R}{R}9", " 12934", 5},
    {"number last decimal", Value::Number(0, 8, 2), std::nullopt, "1.234", "    1.23", 9},
    {"number thousands separators", Value::Number(0, 9, 0), std::string("999,999"), "12345", " 12,345", 8},
    {"number negative shown", Value::Number(-5.5, 6, 2), std::nullopt, "", " -5.50", 1},
    {"number settle on decimal position", Value::Number(0, 6, 0), std::nullopt, "{H}{R}{DEC}", "     0", 7},
    // dates dd/mm/yyyy
    {"date typed", Value(Date()), std::nullopt, "01022025", "01/02/2025", 11},
    {"date letters refused", Value(Date()), std::nullopt, "0x1", "01/  /    ", 4},
    {"date overwrite day", Value(Date::FromYmd(2024, 3, 15)), std::nullopt, "2", "25/03/2024", 2},
    // logicals
    {"logical yes", Value(false), std::nullopt, "y", "T", 1},
    {"logical cyrillic no", Value(true), std::nullopt, "н", "F", 1},
    {"logical refuses others", Value(true), std::nullopt, "q", "T", 1},
};

// Names must stay distinct after the replacement below, because two that differ only in
// punctuation would become the same test name.
INSTANTIATE_TEST_SUITE_P(Cases, EditBufferTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& c) {
                           std::string n;
                           // Test names may hold only letters, digits and underscores. The cast is
                           // needed because isalnum is undefined for negative char values.
                           for (char ch : std::string(c.param.name))
                             n += (std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
                           return n;
                         });

// A minus typed last still turns the whole figure, and the stored number keeps the width and
// decimals it started with.
TEST(EditBuffer, NumberValueAfterAssign) {
  Driver d(Value::Number(0, 10, 2));
  d.keys("1234.5-");
  d.get.assign();
  EXPECT_DOUBLE_EQ(d.var->num(), -1234.5);
  EXPECT_EQ(d.var->width(), 10);
  EXPECT_EQ(d.var->decimals(), 2);
}

// A plain number gets ten integer places; a fraction adds the point and two decimals, making 13
// characters.
TEST(EditBuffer, NumberWithoutWidthTakesDefaults) {
  Driver d(Value(7));
  EXPECT_EQ(d.get.buffer(), "         7");
  Driver f(Value(1.5));
  EXPECT_EQ(f.get.buffer(), "         1.50");
}

// A bad date is reported by badDate, yet assign still stores a blank one. The flag is therefore
// what tells a mistake from a field left empty.
TEST(EditBuffer, DateValuesAndBadDates) {
  struct DateCase {
    const char* keys;
    bool bad;
    Date value;
  } cases[] = {
      {"31012024", false, Date::FromYmd(2024, 1, 31)},
      {"29022023", true, Date()},   // not a leap year
      {"31042024", true, Date()},   // April has 30 days
      {"0113", true, Date()},       // half typed
      {"29022024", false, Date::FromYmd(2024, 2, 29)},
      {"", false, Date()},          // blank stays a blank date
  };
  for (const auto& c : cases) {
    // Braces are needed here: with parentheses the line would declare a function instead of a
    // Driver.
    Driver d{Value(Date())};
    d.keys(c.keys);
    EXPECT_EQ(d.get.badDate(), c.bad) << c.keys;
    d.get.assign();
    EXPECT_EQ(d.var->date(), c.value) << c.keys;
  }
}

// Characters outside the picture survive an edit: "XXX" shows three of six, so "xy" changes the
// first two and "def" stays. With @R the dash is only shown: "555" fills the places before it, and
// "55545" is stored without it.
TEST(EditBuffer, CharacterValueKeepsWidthAndHiddenTail) {
  Driver d(Value("abcdef"), std::string("XXX"));
  EXPECT_EQ(d.get.buffer(), "abc");
  d.keys("xy");
  d.get.assign();
  EXPECT_EQ(d.var->str(), "xycdef");

  Driver r(Value("12345"), std::string("@R 999-99"));
  r.keys("555");
  r.get.assign();
  EXPECT_EQ(r.var->str(), "55545");
}

TEST(EditBuffer, LogicalAndFormat) {
  Driver d(Value(false));
  d.keys("д");
  d.get.assign();
  EXPECT_TRUE(d.var->logical());
  // This buffer never gets the focus: format needs only the picture set by init. One decimal place
  // rounds 3.14 to 3.1, five integer digits do not fit three places and give stars around the
  // point, and an empty value gives empty text.
  InvisibleGet g;
  g.init(0, 0, [](const std::optional<Value>&) { return Value(); }, "", std::string("999.9"));
  EXPECT_EQ(g.format(Value(3.14)), "  3.1");
  EXPECT_EQ(g.format(Value(12345.0)), "***.*");
  EXPECT_EQ(g.format(Value()), "");
}

// XbpGet hands its shown text back through setBuffer when it takes the focus, and for numbers that
// text has lost its trailing blanks. Five characters for a width of 6 gain a blank in front, which
// puts the point back at place 4.
TEST(EditBuffer, SetBufferTakesTheShownNumberText) {
  Driver d(Value::Number(5, 6, 2));
  d.get.setBuffer(" 5.25");  // shown without trailing blanks
  EXPECT_EQ(d.get.buffer(), "  5.25");
  d.get.assign();
  EXPECT_DOUBLE_EQ(d.var->num(), 5.25);
}

}  // namespace
}  // namespace tamrel
