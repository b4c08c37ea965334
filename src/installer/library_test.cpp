/*
 * Checks the installer's helpers by tables of cases, and its key handlers on real entry fields in
 * a dialog. Plain functions are called directly, and the row helpers work on a new workbook. For
 * the fields, the fixture starts the application, declares the public variables and opens the
 * window; a test then sets the marking, sends a key through Keyboard and reads back text and
 * caret. What a field hands to its data link lands in bound_, which the fields of one test share.
 */
#include "installer/library.h"

#include <gtest/gtest.h>

#include <cmath>

#include "installer/windows.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/gui/testing.h"
#include "platform/workbook/workbook.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/test_app.h"

namespace {

using namespace tamrel;
using namespace tamrel::installer;
namespace key = gui::key;

TEST(InstallerLibrary, AmountsCodesAndTexts) {
  struct Amount {
    double sum;
    const char* text;
  } amounts[] = {{1234, "1234="}, {1234.5, "1234-50"}, {0.07, "0-07"}, {5.999, "5-00"}};
  for (const Amount& a : amounts) EXPECT_EQ(MakeSummaStrForPP(a.sum), a.text) << a.sum;

  // The rows stand at the ends of the letter blocks and just outside the range, where an offset
  // wrong by one would show.
  struct Letters {
    int num;
    std::optional<std::string> text;
  } letters[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {79, "CA"}, {104, "CZ"},
                 {0, std::nullopt}, {105, std::nullopt}};
  for (const Letters& l : letters) EXPECT_EQ(GetLetterXL(l.num), l.text) << l.num;

  // Covers the word with and without blanks around it, a plain blank as divider, and outer blanks
  // that must not count as one. A slash is no divider, so both parts come out empty.
  struct Split {
    const char* text;
    const char* inn;
    const char* kpp;
  } splits[] = {{"7701234567 КПП 770101001", "7701234567", "770101001"},
                {"7701234567КПП770101001", "7701234567", "770101001"},
                {" 7701234567 770101001 ", "7701234567", "770101001"},
                {"7701234567/770101001", "", ""},
                {"", "", ""},
                {"   ", "", ""}};
  for (const Split& s : splits) {
    EXPECT_EQ(GetStrFromINNKPP(s.text, 1), s.inn) << s.text;
    EXPECT_EQ(GetStrFromINNKPP(s.text, 2), s.kpp) << s.text;
  }

  struct Code {
    double code, head, tail, head2;
  } codes[] = {{401123, 401000, 123, 401000},           // six digits: characters 2-4 are "  4"
               {40112345, 40112000, 345, 40112300},     // eight digits from 401: whole hundreds
               {50112345, 50112000, 345, 50112000}};
  for (const Code& c : codes) {
    EXPECT_EQ(GetProvodHead(c.code), c.head) << c.code;
    EXPECT_EQ(GetProvodTail(c.code), c.tail) << c.code;
    EXPECT_EQ(GetProvodHead2(c.code), c.head2) << c.code;
  }
  EXPECT_EQ(GetZero1(401123), "001123");
  EXPECT_EQ(TrimChr_10_13("a\r\nb\rc\nd"), "a  b c d");
}

TEST(InstallerLibrary, Dates) {
  EXPECT_EQ(MyGetDate(5, 3, 2021), Date::FromYmd(2021, 3, 5));
  // 31 April passes the range checks and comes back empty from CToD; the other rows each have one
  // number out of range and are stopped before it.
  for (auto [d, m, y] : {std::tuple{31, 4, 2021}, {0, 1, 2021}, {1, 13, 2021}, {32, 1, 2021}, {1, 1, 0}})
    EXPECT_TRUE(MyGetDate(d, m, y).IsEmpty()) << d << "/" << m << "/" << y;
  EXPECT_EQ(GetStrDate_DDMMYYYY(Date::FromYmd(2021, 3, 5)), "05032021");
  EXPECT_EQ(GetStrDate_DDMMYYYY(Date()), "00000");
  // One day less the 1785 seconds from 09:30:15 to 10:00:00: 86400 - 1785 = 84615.
  EXPECT_EQ(GteDiffOfDateTimes("01/02/2020 10:00:00", "02/02/2020 09:30:15"), 84615);
  EXPECT_EQ(GteDiffOfDateTimes("01/02/2020 10:00:00", "01/02/2020 10:01:05"), 65);
  // The second moment is earlier, so the result is negative: -86400 for the day plus 82800 for
  // 23:00.
  EXPECT_EQ(GteDiffOfDateTimes("02/02/2020 00:00:00", "01/02/2020 23:00:00"), -3600);
  EXPECT_EQ(GteDiffOfDateTimes("01/02/2020 xx:00:00", "01/02/2020 00:00:30"), 30);  // not a number: 0
}

TEST(InstallerLibrary, SpreadsheetRows) {
  workbook::Workbook book = workbook::Workbook::CreateNew();
  workbook::Sheet& s = book.sheet(0);
  s.Set(2, 1, workbook::CellValue::Str("вторая"));
  s.Set(3, 1, workbook::CellValue::Str("третья"));
  ExcelInsertRow(s, 2);  // row 2 copied and put in at row 2
  EXPECT_EQ(s.Get(2, 1).text, "вторая");
  EXPECT_EQ(s.Get(3, 1).text, "вторая");
  EXPECT_EQ(s.Get(4, 1).text, "третья");
  // The inner call deletes first and returns the same sheet to the outer one. Both copies go, and
  // the third text moves from row 4 back to row 2.
  ExcelDeleteRow(ExcelDeleteRow(s, 2), 2);
  EXPECT_EQ(s.Get(2, 1).text, "третья");
}

// ---------------------------------------------------------------- key handlers

class InstallerFields : public ::testing::Test {
 protected:
  // The application has to be up before a window is made, and AppSys declares the colour that the
  // test of empty fields looks up.
  void SetUp() override {
    uitest::EnsureApp();
    AppSys();
    dlg_ = DialogWindow(gui::AppDesktop(), nullptr, {10, 10}, {400, 300}, "Поля");
  }
  // The queue is emptied after the dialog is gone, so that events left over do not reach the next
  // test.
  void TearDown() override {
    dlg_->destroy();
    gui::ResetEventQueue();
  }
  // The buffer of 20 leaves room for an eleventh character, without which a digit typed into a
  // full date would not get in. The link stores a value when it is given one and returns bound_
  // either way, so it serves both readData and refreshFromLink.
  std::shared_ptr<EntryField> Field(const std::string& text, std::function<void(int, EntryField*)> handler) {
    auto f = gui::New<EntryField>(dlg_->drawingArea(), nullptr, gui::Point{10, 10}, gui::Size{150, 22});
    f->bufferLength = 20;
    f->setData(text);
    f->dataLink = [this](const std::optional<Value>& v) {
      if (v) bound_ = v->str();
      return Value(bound_);
    };
    f->keyHandler = std::move(handler);
    f->create();
    return f;
  }
  static int Caret(EntryField& f) { return f.queryMarked().second; }

  std::shared_ptr<gui::Dialog> dlg_;
  std::string bound_;
};

// Each key is applied by the field before the handler sees it. Backspace at 2 first gives
// 2/05/2020 with the caret at 1, and the handler then puts a blank there. The expected caret is
// the one after that repair.
TEST_F(InstallerFields, DateFieldKeepsItsLayout) {
  struct Case {
    const char* name;
    int from, to;  // the marked range before the key
    int key;
    const char* text;
    int caret;
  } cases[] = {
      {"digit before a separator", 3, 3, '7', "12/75/2020", 5},
      {"digit overwrites", 1, 1, '3', "32/05/2020", 2},
      {"digit past the end", 11, 11, '1', "12/05/2020", 11},
      {"backspace over a separator", 4, 4, key::Backspace, "12/05/2020", 3},
      {"delete over a separator", 3, 3, key::Delete, "12/05/2020", 4},
      {"backspace blanks the digit", 2, 2, key::Backspace, " 2/05/2020", 1},
      {"delete blanks the digit", 4, 4, key::Delete, "12/ 5/2020", 5},
      {"a letter", 5, 5, 'x', "12/05/2020", 6},  // the marking as read after the key
      {"whole text deleted", 1, 11, key::Delete, "12/05/2020", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new field for each case, so neither the undo text nor the changed flag of the one before
    // carries over.
    auto f = Field("12/05/2020", ProcessKeyToDate);
    f->setMarked(c.from, c.to);
    f->Keyboard(c.key);
    EXPECT_EQ(f->getData(), c.text);
    EXPECT_EQ(Caret(*f), c.caret);
    // An arrow after a refused key leaves the text as it is.
    f->Keyboard(key::Left);
    EXPECT_EQ(f->getData(), c.text);
    f->destroy();
  }
}

// The handler runs with length 10 and two decimals, so a full number is 11 wide with its point at
// 9. That is why 9 typed after 12345678 becomes the first decimal, 12345678.9, while a digit after
// 12345678.90 is taken back.
TEST_F(InstallerFields, NumberFieldKeepsDigitsAndOnePoint) {
  struct Case {
    const char* name;
    const char* start;
    int caret;
    int key;
    const char* text;
  } cases[] = {
      {"third decimal at the end", "35.00", 6, '1', "35.00"},
      {"digit after the point overwrites", "35.00", 4, '7', "35.70"},
      {"digit before the number", "35.00", 1, '8', "835.00"},
      {"second point", "35.", 4, '.', "35."},
      {"comma before the point", "35.", 1, ',', "35."},
      {"comma becomes a point", "35", 3, ',', "35."},
      {"minus stands", "35", 1, '-', "-35"},
      {"letter", "35", 2, 'a', "35"},
      {"digit where the point goes", "12345678", 9, '9', "12345678.9"},
      {"digit past the width", "12345678.90", 12, '1', "12345678.90"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = Field(c.start, [](int k, EntryField* s) { ProcessKeyToReal(k, s, 10, 2); });
    f->setMarked(c.caret, c.caret);
    f->Keyboard(c.key);
    EXPECT_EQ(f->getData(), c.text);
    f->destroy();
  }
  // Enter marks the whole text; a second Enter hands it to the binding, caret at the start.
  bound_.clear();
  auto f = Field("35.00", [](int k, EntryField* s) { ProcessKeyToReal(k, s, 10, 2); });
  f->setMarked(3, 3);
  f->Keyboard(key::Return);
  auto m = f->queryMarked();
  EXPECT_EQ(std::abs(m.second - m.first), 5);
  // The first Enter only marks; bound_ was cleared above, so a text handed over too early would
  // show here.
  EXPECT_EQ(bound_, "");
  f->Keyboard(key::Return);
  EXPECT_EQ(bound_, "35.00");
  EXPECT_EQ(Caret(*f), 1);
}

TEST_F(InstallerFields, EmptyFieldsAreMarkedGreen) {
  auto a = Field("", nullptr);
  a->name = "101";
  auto b = Field("", nullptr);
  b->name = "102";
  bound_ = "из привязки";
  // With an empty list no field is touched, neither its colour nor its text, although bound_
  // already differs from what is shown.
  CheckEmptySLE(dlg_.get(), {});
  EXPECT_EQ(a->colorBG(), gui::clr::None);
  EXPECT_EQ(a->getData(), "");

  ASSERT_TRUE(Memvars().Get("nLightGreen").IsNum());  // declared at start-up
  // One empty value of each kind, down to an array without elements and a value without a type.
  // Field 102 gets a filled value each time and must stay plain.
  for (const Value& empty : {Value(""), Value("   "), Value(0.0), Value(Date()), Value(false), Value::Array(), Value()}) {
    CheckEmptySLE(dlg_.get(), {{101, empty}, {102, Value("x")}});
    EXPECT_EQ(a->colorBG(), InstallerColour("nLightGreen")) << empty.TypeLetter();
    EXPECT_EQ(b->colorBG(), gui::clr::None);
  }
  EXPECT_EQ(a->getData(), "из привязки");  // the shown text refreshed from the binding
  CheckEmptySLE(dlg_.get(), {{101, Value(5.0)}});
  EXPECT_EQ(a->colorBG(), gui::clr::None);
}

TEST_F(InstallerFields, LongNotesAreCut) {
  auto mle = gui::New<gui::Mle>(dlg_->drawingArea(), nullptr, gui::Point{10, 40}, gui::Size{200, 100});
  mle->create();
  mle->setData("Обновление форм");
  // The text has 15 letters and blanks, so a limit of 20 leaves it whole. The cut to 10 keeps ten
  // Cyrillic letters, which shows that the limit counts characters, not bytes.
  CutStrXbpMLE(mle.get(), 20);
  EXPECT_EQ(mle->getData(), "Обновление форм");
  CutStrXbpMLE(mle.get(), 10);
  EXPECT_EQ(mle->getData(), "Обновление");
}

}  // namespace
