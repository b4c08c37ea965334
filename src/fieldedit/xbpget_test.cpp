#include "fieldedit/xbpget.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/gui/testing.h"
#include "platform/gui/ui_port.h"
#include "platform/text/codepage.h"
#include "platform/xbase/amount_spellings.h"
#include "platform/xbase/date.h"
#include "platform/xbase/functions.h"
#include "ui/fieldlink.h"

namespace tamrel {
namespace {

namespace k = gui::key;

struct StubController : EditController {
  std::vector<int> keys;
  bool allowEntry = true;
  bool home = false;
  bool takeKeys = true;  // false: as a browse column, which leaves the keys it has no use for
  int entries = 0, exits = 0;
  bool preValidate(gui::Part*) override { ++entries; return allowEntry; }
  bool postValidate(gui::Part*) override { ++exits; return true; }
  bool keyboard(int nKey) override { keys.push_back(nKey); return takeKeys; }
  bool setHome() const override { return home; }
  void setSetHome(bool on) override { home = on; }
};

class FieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::EnsureApplication();
    gui::ResetEventQueue();
    SetInsertMode(false);
    dlg = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{100, 100}, gui::Size{300, 100}, false);
    dlg->create();
    dlg->show();
  }
  void TearDown() override {
    dlg->destroy();
    // Widgets go with deleteLater: let them go while the parts are still alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    gui::ResetEventQueue();
    SetInsertMode(false);
  }
  std::shared_ptr<XbpGet> Field(Value* var, std::optional<std::string> picture = std::nullopt) {
    auto f = gui::New<XbpGet>(dlg->drawingArea(), nullptr, gui::Point{10, 10}, gui::Size{200, 24});
    f->dataLink = varBlock(var);
    f->setPicture(picture);
    f->Create();
    f->controller = &stub;
    f->SetData();
    gui::SetAppFocus(f.get());
    gui::DispatchWaitingEvents();
    return f;
  }
  void Key(XbpGet& f, int key) {
    gui::PostAppEvent(gui::ev::Keyboard, Value(key), Value(), &f);
    gui::DispatchWaitingEvents();
  }
  static std::pair<int, int> Marked(XbpGet& f) { return f.queryMarked(); }

  gui::ScriptedUi ui;
  gui::ScopedUi scoped{ui};
  std::shared_ptr<gui::Dialog> dlg;
  StubController stub;
};

TEST_F(FieldTest, OverwriteModeAlwaysMarksTheCharacterUnderTheCaret) {
  Value v("abcdef");
  auto f = Field(&v);
  EXPECT_EQ(f->Get().pos(), 7);  // entered where the caret was left: after the text
  Key(*f, k::Home);
  Key(*f, k::Right);
  Key(*f, k::Right);
  EXPECT_EQ(Marked(*f), std::make_pair(3, 4));
  Key(*f, 0x30025);  // Shift+Left on {3, 4}: two characters marked backwards
  EXPECT_EQ(Marked(*f), std::make_pair(4, 2));
  Key(*f, k::End);
  const int overwriteEnd = f->Get().pos();
  for (int i = 0; i < 10; ++i) Key(*f, 0x30027);  // Shift+Right stops after the last place
  EXPECT_EQ(Marked(*f).second, f->bufferLength + 1);
  SetInsertMode(true);
  Key(*f, k::End);
  EXPECT_EQ(f->Get().pos(), overwriteEnd + 1);
}

TEST_F(FieldTest, TypingOverAMarkingAndDeleting) {
  Value v("abcdef");
  auto f = Field(&v);
  f->setMarked(1, 4);  // "abc"
  Key(*f, 'Z');
  EXPECT_EQ(f->editBuffer(), "Zdef  ");
  EXPECT_EQ(f->value.str(), "Zdef  ");
  EXPECT_TRUE(f->changed);
  SetInsertMode(true);
  f->Get().setPos(2);
  f->setMarked(2, 2);
  Key(*f, 0x1002E);  // Del with a bare caret deletes the character right of it
  EXPECT_EQ(f->editBuffer(), "Zef   ");
  Key(*f, 21);  // Ctrl+U
  EXPECT_EQ(f->editBuffer(), "abcdef");
  EXPECT_FALSE(f->changed);
}

TEST_F(FieldTest, NumberDecimalKeyAndLeavingSettles) {
  Value v = Value::Number(0, 8, 2);
  auto f = Field(&v);
  Key(*f, '1');
  Key(*f, '2');
  Key(*f, ',');
  Key(*f, '5');
  EXPECT_EQ(f->editBuffer(), "   12.50");
  EXPECT_DOUBLE_EQ(f->value.num(), 12.5);
  EXPECT_DOUBLE_EQ(v.num(), 0);  // the variable is written only through GetData
  f->GetData();
  EXPECT_DOUBLE_EQ(v.num(), 12.5);
  EXPECT_FALSE(f->changed);
}

TEST_F(FieldTest, PasteIntoAMarkingTakesAsManyCharactersAsWereMarked) {
  QClipboard* cb = QGuiApplication::clipboard();
  cb->setText("VWXYZ");
  if (cb->text() != "VWXYZ") GTEST_SKIP() << "no clipboard on this platform";
  Value v("abcdefgh");
  auto f = Field(&v);
  f->setMarked(1, 3);
  Key(*f, 0x3002D);  // Shift+Ins
  EXPECT_EQ(f->editBuffer(), "VWcdefgh");
  Value w("ab      ");
  auto g = Field(&w);
  SetInsertMode(true);
  g->Get().setPos(1);
  g->setMarked(1, 1);
  Key(*g, 0x3002D);
  EXPECT_EQ(g->editBuffer(), "VWXYZab ");
}

// A pasted amount keeps its decimal point (or comma): "1234.56" must not become 123456.
TEST_F(FieldTest, PastedAmountKeepsItsDecimals) {
  QClipboard* cb = QGuiApplication::clipboard();
  for (const char* text : {"1234.56", "1234,56"}) {
    cb->setText(text);
    if (cb->text() != text) GTEST_SKIP() << "no clipboard on this platform";
    Value v = Value::Number(0, 15, 2);
    auto f = Field(&v);
    Key(*f, 0x3002D);  // Shift+Ins
    f->GetData();
    EXPECT_EQ(v.num(), 1234.56) << text;
    f->destroy();
  }
}

// What a user copies from a spreadsheet or a bank statement pastes as the amount it shows.
TEST_F(FieldTest, PastedAmountWithThousandsSeparators) {
  QClipboard* cb = QGuiApplication::clipboard();
  const struct {
    const char* text;
    double amount;
  } cases[] = {
      {"1 234,56", 1234.56},       {"1,234.56", 1234.56},  {"1.234,56", 1234.56},
      {"1\u00A0234,56", 1234.56}, {"1 234 567", 1234567}, {"1.234.567,5", 1234567.5},
      {"-1 234,50", -1234.5},      {" 12,5 ", 12.5},       {"1'234.56", 1234.56},
  };
  for (const auto& c : cases) {
    cb->setText(QString::fromUtf8(c.text));
    if (cb->text() != QString::fromUtf8(c.text)) GTEST_SKIP() << "no clipboard on this platform";
    Value v = Value::Number(0, 15, 2);
    auto f = Field(&v);
    Key(*f, 0x3002D);  // Shift+Ins
    f->GetData();
    EXPECT_DOUBLE_EQ(v.num(), c.amount) << c.text;
    f->destroy();
  }
}

// The table of amount spellings through the paste into an N(15,2) cell: a figure is stored, an
// empty text leaves the figure, every refusal keeps the figure and says so.
TEST_F(FieldTest, EveryAmountSpellingPastesWithItsVerdict) {
  QClipboard* cb = QGuiApplication::clipboard();
  cb->setText("probe");
  if (cb->text() != "probe") GTEST_SKIP() << "no clipboard on this platform";
  for (const auto& sp : testing_amounts::AmountSpellings()) {
    SCOPED_TRACE("«" + sp.text + "»");
    ui.clear();
    Value v = Value::Number(42, 15, 2);
    auto f = Field(&v);
    cb->setText(QString::fromStdString(sp.text));
    Key(*f, 0x3002D);  // Shift+Ins
    f->GetData();
    const bool stored = sp.verdict == AmountVerdict::Figure;
    EXPECT_DOUBLE_EQ(v.num(), stored ? sp.value : 42.0);
    const std::vector<std::string> said = ui.texts("message");
    if (stored || (sp.verdict == AmountVerdict::Empty && AmountTextForMessage(sp.text).empty())) {
      EXPECT_TRUE(said.empty());
    } else {
      ASSERT_EQ(said.size(), 1u);
      EXPECT_NE(said[0].find("не изменено"), std::string::npos) << said[0];
      if (sp.verdict == AmountVerdict::Ambiguous) {
        EXPECT_NE(said[0].find("двояко"), std::string::npos) << said[0];
      }
    }
    f->destroy();
  }
}

// A figure pasted into a number field is stored whole, by every way in and wherever the caret
// or marking stands: over the figure there or into an empty field. A text that is no figure, or
// a figure the field cannot hold, is refused by name and the field keeps its figure.
TEST_F(FieldTest, PastedFigureReplacesTheFieldsFigureOrIsRefusedByName) {
  QClipboard* cb = QGuiApplication::clipboard();
  cb->setText("probe");
  if (cb->text() != "probe") GTEST_SKIP() << "no clipboard on this platform";
  struct Spelling {
    const char* text;
    std::optional<double> figure;  // none: refused
    const char* refusal = "";
  } spellings[] = {
      {"1500000", 1500000},
      {"1 500 000,50", 1500000.5},
      {"1,500,000.50", 1500000.5},
      {"1.500.000,50", 1500000.5},
      {"1\u00A0500\u00A0000,50", 1500000.5},
      {"15 000 000.00", 15000000},
      {"-1 234,56", -1234.56},
      {"500000.00\n", 500000},
      {"0", 0},
      {"abc", std::nullopt,
       "Вставить в графу можно только число (например, 1 500 000,50), а в буфере обмена «abc». Число в графе не изменено."},
      {"100\t200", std::nullopt,
       "Вставить в графу можно только число (например, 1 500 000,50), а в буфере обмена «100\u21E5" "200». Число в графе не "
       "изменено."},
      {"1,555", std::nullopt,
       "Число «1,555» читается двояко: 1 555 или 1,555 (тысячи отделяются пробелом, копейки — запятой). Вставка не "
       "принята, число в графе не изменено. Вставьте его без разделителя тысяч (1234) или с копейками (1 234,00)."},
      {"1,5555", std::nullopt,
       "Число «1,5555» не помещается в графу: после запятой не более 2 знаков. Вставка не принята, число в графе не "
       "изменено."},
      {"15 000 000 000 000", std::nullopt,
       "Число «15 000 000 000 000» не помещается в графу: не более 999\u00A0999\u00A0999\u00A0999,99. Вставка не принята, число в "
       "графе не изменено."},
      {"-150 000 000 000", std::nullopt,
       "Число «-150 000 000 000» не помещается в графу: не менее -99\u00A0999\u00A0999\u00A0999,99. Вставка не принята, число в графе "
       "не изменено."},
  };
  enum class Way { ShiftIns, CtrlV, Menu };
  enum class Place { AsOpened, Home, End, DecimalsMarked, AllMarked };
  for (const Spelling& sp : spellings)
    for (double prior : {0.0, 500000.0})
      for (Way way : {Way::ShiftIns, Way::CtrlV, Way::Menu})
        for (Place place : {Place::AsOpened, Place::Home, Place::End, Place::DecimalsMarked, Place::AllMarked})
          for (bool insert : {false, true}) {
            SCOPED_TRACE(std::string(sp.text) + " over " + std::to_string(prior) + " way " +
                         std::to_string(static_cast<int>(way)) + " place " + std::to_string(static_cast<int>(place)) +
                         (insert ? " insert" : " overwrite"));
            SetInsertMode(insert);
            ui.clear();
            stub.takeKeys = way != Way::CtrlV;
            stub.home = true;  // as a browse cell opens: caret home, nothing marked
            Value v = Value::Number(prior, 15, 2);
            auto f = Field(&v);
            f->setMarked(1, 1);
            const int len = static_cast<int>(f->editBuffer().size());
            switch (place) {
              case Place::AsOpened: break;
              case Place::Home: Key(*f, k::Home); break;
              case Place::End: Key(*f, k::End); break;
              case Place::DecimalsMarked: f->setMarked(len - 1, len + 1); break;  // a double click's "00"
              case Place::AllMarked: f->itemSelected(9); break;
            }
            cb->setText(QString::fromUtf8(sp.text));
            switch (way) {
              case Way::ShiftIns: Key(*f, 0x3002D); break;
              case Way::CtrlV: Key(*f, 22); break;
              case Way::Menu: f->itemSelected(6); break;
            }
            EXPECT_EQ(f->editBuffer(), f->Get().type() == 'N' ? RTrim(f->Get().buffer()) : f->Get().buffer());
            f->GetData();
            EXPECT_EQ(v.num(), sp.figure.value_or(prior));
            EXPECT_EQ(ui.texts("message"), sp.figure ? std::vector<std::string>{} : std::vector<std::string>{sp.refusal});
            f->destroy();
          }
  stub.takeKeys = true;
}

// A date pasted into a date field replaces its date whole, wherever the caret or the marking
// stands and by every way in; a text that is no date, or a date the calendar has not, is refused
// by name and the field keeps its date.
TEST_F(FieldTest, PastedDateReplacesTheWholeDateOrIsRefusedByName) {
  QClipboard* cb = QGuiApplication::clipboard();
  cb->setText("probe");
  if (cb->text() != "probe") GTEST_SKIP() << "no clipboard on this platform";
  const Date old = Date::FromYmd(2026, 12, 25);
  struct Case {
    const char* text;
    Date date;  // empty: refused
    const char* refusal = "";
  } cases[] = {
      {"01/10/2026", Date::FromYmd(2026, 10, 1)},
      {"1.10.2026", Date::FromYmd(2026, 10, 1)},
      {" 05-01-2027\n", Date::FromYmd(2027, 1, 5)},
      {"31/02/2026", Date(), "Даты «31/02/2026» нет в календаре. Вставка не принята, дата в графе не изменена."},
      {"01/10", Date(),
       "Вставить в графу можно только дату (например, 25/12/2026), а в буфере обмена «01/10». Дата в графе не "
       "изменена."},
      {"01/10.2026", Date(),
       "Вставить в графу можно только дату (например, 25/12/2026), а в буфере обмена «01/10.2026». Дата в графе не "
       "изменена."},
  };
  for (const Case& c : cases)
    for (int way = 0; way < 3; ++way)
      for (int place = 1; place <= 11; ++place)
        for (bool marked : {false, true}) {
          SCOPED_TRACE(std::string(c.text) + " way " + std::to_string(way) + " place " + std::to_string(place) +
                       (marked ? " marked" : ""));
          ui.clear();
          stub.takeKeys = way != 1;
          Value v(old);
          auto f = Field(&v);
          f->Get().setPos(place);
          if (marked) f->setMarked(place, std::min(place + 3, 11));
          else f->setMarked(place, place);
          cb->setText(QString::fromUtf8(c.text));
          if (way == 0) Key(*f, 0x3002D);
          else if (way == 1) Key(*f, 22);
          else f->itemSelected(6);
          EXPECT_FALSE(f->badDate());
          EXPECT_TRUE(f->postValidate());
          EXPECT_EQ(v.date(), c.date.IsEmpty() ? old : c.date);
          EXPECT_EQ(ui.texts("message"), c.date.IsEmpty() ? std::vector<std::string>{c.refusal} : std::vector<std::string>{});
          f->destroy();
        }
  stub.takeKeys = true;
}

// Nothing on the clipboard, or only blanks: the tone, and the figure stays.
TEST_F(FieldTest, PasteOfNothingSoundsAndKeepsTheFigure) {
  QClipboard* cb = QGuiApplication::clipboard();
  for (const char* text : {"", "  \r\n"}) {
    cb->setText(text);
    if (cb->text() != text) GTEST_SKIP() << "no clipboard on this platform";
    ui.clear();
    Value v = Value::Number(42, 15, 2);
    auto f = Field(&v);
    Key(*f, 0x3002D);
    f->GetData();
    EXPECT_EQ(v.num(), 42);
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_EQ(ui.log[0].kind, "tone");
    EXPECT_EQ(ui.log[0].number, 1000);
    f->destroy();
  }
}

// The remaining editing and marking keys, each from a caret or marking of its own.
TEST_F(FieldTest, EditingAndMarkingKeysInInsertMode) {
  struct Case {
    const char* name;
    int key;
    int pos;
    std::pair<int, int> marked;
    std::string text;
    int posAfter;
    std::pair<int, int> markedAfter;
  } cases[] = {
      {"Backspace", 8, 4, {4, 4}, "abcd ef ", 3, {3, 3}},
      {"Ctrl+T deletes the word right", 20, 4, {4, 4}, "ab ef   ", 4, {4, 4}},
      {"Ctrl+Y deletes to the end", 25, 4, {4, 4}, "ab      ", 4, {4, 4}},
      {"Ctrl+Backspace deletes the word left", 0x8007F, 7, {7, 7}, "ab ef   ", 4, {4, 4}},
      {"Ctrl+Right", 0x90027, 1, {1, 1}, "ab cd ef", 4, {4, 4}},
      {"Ctrl+Left", 0x90025, 7, {7, 7}, "ab cd ef", 4, {4, 4}},
      {"Shift+End marks to the end", 0x30023, 4, {4, 4}, "ab cd ef", 8, {4, 9}},
      {"Shift+Home marks to the start", 0x30024, 4, {4, 4}, "ab cd ef", 1, {4, 1}},
      {"Shift+Del cuts the marking", 0x3002E, 3, {1, 3}, " cd ef  ", 1, {1, 1}},
      {"Ctrl+Ins copies and keeps the marking", 0x9002D, 3, {1, 3}, "ab cd ef", 3, {1, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetInsertMode(true);
    Value v("ab cd ef");
    auto f = Field(&v);
    f->Get().setPos(c.pos);
    f->setMarked(c.marked.first, c.marked.second);
    Key(*f, c.key);
    EXPECT_EQ(f->editBuffer(), c.text);
    EXPECT_EQ(f->Get().pos(), c.posAfter);
    EXPECT_EQ(Marked(*f), c.markedAfter);
    EXPECT_TRUE(stub.keys.empty());
    f->destroy();
  }
  Value x("x");
  auto g = Field(&x);
  Key(*g, 0x1002D);  // Ins turns insert mode off for every field
  EXPECT_FALSE(InsertMode());
}

TEST_F(FieldTest, ReadOnlyFieldMovesButHandsOtherKeysOn) {
  Value v("abcdef");
  auto f = Field(&v);
  f->editable = false;
  Key(*f, k::Home);
  Key(*f, k::Right);
  EXPECT_EQ(f->Get().pos(), 2);
  Key(*f, 0x30027);  // Shift+Right still marks
  EXPECT_EQ(Marked(*f), std::make_pair(2, 4));
  for (int key : {int('x'), 8, 0x1002E, 20, 25}) Key(*f, key);
  EXPECT_EQ(stub.keys, (std::vector<int>{'x', 8, 0x1002E, 20, 25}));
  EXPECT_EQ(f->editBuffer(), "abcdef");
}

TEST_F(FieldTest, KeysOfAFieldThatRefusedEntryGoToTheController) {
  stub.allowEntry = false;
  Value v("abc");
  auto f = Field(&v);
  EXPECT_FALSE(f->Get().hasFocus());
  Key(*f, 'x');
  Key(*f, k::Tab);
  EXPECT_EQ(stub.keys, (std::vector<int>{'x', k::Tab}));
  EXPECT_EQ(f->editBuffer(), "abc");
}

// Ctrl+Z that the controller leaves does what the menu's Undo does: the figure as loaded comes
// back, shown and held, and nothing is left changed.
TEST_F(FieldTest, CtrlZInACellIsTheMenusUndo) {
  for (bool menu : {false, true}) {
    stub.takeKeys = false;  // as a browse column, which has no use for Ctrl+Z
    Value v = Value::Number(500, 15, 2);
    auto f = Field(&v);
    for (char c : std::string("77")) Key(*f, c);
    ASSERT_TRUE(f->changed);
    if (menu) f->itemSelected(2);
    else Key(*f, 26);
    EXPECT_FALSE(f->changed);
    EXPECT_EQ(f->editBuffer(), RTrim(f->Get().buffer()));
    EXPECT_DOUBLE_EQ(f->value.num(), 500);
    f->GetData();
    EXPECT_DOUBLE_EQ(v.num(), 500);
    f->destroy();
  }
  stub.takeKeys = true;
}

TEST_F(FieldTest, ClipboardLettersAreNotFieldKeys) {
  Value v("abc");
  auto f = Field(&v);
  Key(*f, 3);   // Ctrl+C
  Key(*f, 22);  // Ctrl+V
  Key(*f, k::Down);
  EXPECT_EQ(stub.keys, (std::vector<int>{3, 22, k::Down}));
}

TEST_F(FieldTest, HomeOnEntryWhenTheControllerAsks) {
  Value v("abcdef");
  stub.home = true;
  auto f = Field(&v);
  EXPECT_EQ(f->Get().pos(), 1);
  EXPECT_FALSE(stub.home);
}

TEST_F(FieldTest, MenuItemStatesFollowTheField) {
  Value v("abc");
  auto f = Field(&v);
  f->setMarked(2, 2);
  XbpGet::enableMenuItems(*f);
  QList<QAction*> acts = XbpGet::ContextMenu()->qmenu()->actions();
  ASSERT_EQ(acts.size(), 9);
  EXPECT_FALSE(acts[0]->isEnabled());  // no VALID block, not a date
  EXPECT_FALSE(acts[1]->isEnabled());  // unchanged
  EXPECT_FALSE(acts[3]->isEnabled());
  EXPECT_FALSE(acts[4]->isEnabled());
  EXPECT_FALSE(acts[6]->isEnabled());
  EXPECT_TRUE(acts[8]->isEnabled());
  f->setMarked(1, 4);
  XbpGet::enableMenuItems(*f);
  acts = XbpGet::ContextMenu()->qmenu()->actions();
  EXPECT_TRUE(acts[3]->isEnabled());
  EXPECT_FALSE(acts[8]->isEnabled());  // everything is marked already
}

TEST_F(FieldTest, RightClickFocusesFirstAndThenOpensTheMenu) {
  Value v("abc"), w("xyz");
  auto f = Field(&v);
  auto g = Field(&w);  // g holds the focus now
  gui::PostAppEvent(gui::ev::RbDown, Value::Array({Value(5), Value(5)}), Value(), f.get());
  gui::PostAppEvent(gui::ev::RbUp, Value::Array({Value(5), Value(5)}), Value(), f.get());
  gui::DispatchWaitingEvents();
  EXPECT_EQ(gui::AppFocus(), f.get());
  EXPECT_FALSE(XbpGet::ContextMenu()->qmenu()->isVisible());
  gui::PostAppEvent(gui::ev::RbDown, Value::Array({Value(5), Value(5)}), Value(), f.get());
  gui::PostAppEvent(gui::ev::RbUp, Value::Array({Value(5), Value(5)}), Value(), f.get());
  gui::DispatchWaitingEvents();
  XbpGet::ContextMenu()->qmenu()->hide();
  XbpGet::ContextMenu()->chooseItem(9);  // "Select All" reaches the field the menu opened on
  gui::DispatchWaitingEvents();
  EXPECT_EQ(Marked(*f), std::make_pair(1, 4));
}

TEST_F(FieldTest, SetDataGetDataAndUndo) {
  Value v("abc");
  auto f = Field(&v);
  f->SetData(Value());
  EXPECT_TRUE(f->value.IsNil());
  f->SetData();
  EXPECT_EQ(f->value.str(), "abc");
  Key(*f, 'z');
  f->GetData(false);
  EXPECT_EQ(v.str(), "zbc");
  EXPECT_EQ(f->original().str(), "abc");
  EXPECT_TRUE(f->changed);
  f->Undo();
  EXPECT_EQ(f->value.str(), "abc");
  EXPECT_EQ(f->editBuffer(), "abc");
}

TEST_F(FieldTest, DateFieldEmptiedWithoutFocusIsBad) {
  Value d(Date::FromYmd(2024, 5, 1));
  auto f = Field(&d);
  gui::SetAppFocus(dlg.get());
  gui::DispatchWaitingEvents();
  EXPECT_FALSE(f->badDate());
  f->value = Value(Date());
  EXPECT_TRUE(f->badDate());
  EXPECT_FALSE(f->postValidate());
  EXPECT_EQ(f->value.date(), Date::FromYmd(2024, 5, 1));
}

// Typed figures come back exactly as typed, in both insert and overwrite mode.
// A deletion removes exactly what is marked: every marking of "123456.00" (in the integer part,
// in the decimals, across the point, either direction) by Del, Backspace, Ctrl+X and the menu's
// «Удалить» leaves the unmarked digits, the places after the point moving up.
TEST_F(FieldTest, DeletingAMarkingRemovesExactlyTheMarkedCharacters) {
  enum class Way { Del, Backspace, CtrlX, ShiftDel, Menu };
  for (bool insert : {false, true})
    for (Way way : {Way::Del, Way::Backspace, Way::CtrlX, Way::ShiftDel, Way::Menu}) {
      SetInsertMode(insert);
      stub.takeKeys = way != Way::CtrlX;
      Value v = Value::Number(123456, 15, 2);
      auto probe = Field(&v);
      const std::string shown = probe->editBuffer();
      probe->destroy();
      const int first = static_cast<int>(shown.find('1')) + 1, last = static_cast<int>(shown.size());
      const int point = static_cast<int>(shown.find('.')) + 1;
      for (int a = first; a <= last; ++a)
        for (int b = a + 1; b <= last + 1; ++b) {
          // Overwrite's one marked character is its block cursor: Backspace takes the one before.
          if (way == Way::Backspace && !insert && b - a == 1) continue;
          for (bool backwards : {false, true}) {
            SCOPED_TRACE(std::to_string(a) + ".." + std::to_string(b) + (backwards ? " backwards" : "") +
                         " way " + std::to_string(static_cast<int>(way)) + (insert ? " insert" : " overwrite"));
            std::string whole, places;
            for (int p = first; p <= last; ++p) {
              if (p >= a && p < b) continue;
              if (p < point) whole += shown[p - 1];
              else if (p > point) places += shown[p - 1];
            }
            places.resize(2, '0');
            const double expected = std::stod((whole.empty() ? "0" : whole) + "." + places);
            Value w = Value::Number(123456, 15, 2);
            auto f = Field(&w);
            if (backwards) f->setMarked(b, a);
            else f->setMarked(a, b);
            switch (way) {
              case Way::Del: Key(*f, 0x1002E); break;
              case Way::Backspace: Key(*f, k::Backspace); break;
              case Way::CtrlX: Key(*f, 24); break;
              case Way::ShiftDel: Key(*f, 0x3002E); break;
              case Way::Menu: f->itemSelected(7); break;
            }
            EXPECT_EQ(f->editBuffer(), RTrim(f->Get().buffer()));
            f->GetData();
            EXPECT_DOUBLE_EQ(w.num(), expected) << f->editBuffer();
            f->destroy();
          }
        }
    }
  stub.takeKeys = true;
}

// A marking across a picture's literal takes the marked digits only.
TEST_F(FieldTest, DeletingAMarkingAcrossALiteralTakesOnlyTheMarkedDigits) {
  Value v(Date::FromYmd(2026, 12, 25));
  auto f = Field(&v);
  ASSERT_EQ(f->editBuffer(), "25/12/2026");
  f->setMarked(2, 5);  // "5/1"
  Key(*f, 0x1002E);
  EXPECT_EQ(f->Get().buffer(), "22/20/26  ");
}

// 123456 typed, End, three Shift+Left mark «6.00»; Delete, Ctrl+X and Backspace leave 12345.00.
TEST_F(FieldTest, DeletingTheMarkedEndOfAFigureKeepsTheDigitBeforeIt) {
  for (int key : {0x1002E, 24, static_cast<int>(k::Backspace)}) {
    stub.takeKeys = key != 24;
    Value v = Value::Number(0, 15, 2);
    auto f = Field(&v);
    for (char c : std::string("123456")) Key(*f, c);
    Key(*f, k::End);
    for (int i = 0; i < 3; ++i) Key(*f, 0x30025);
    const auto [s, e] = f->queryMarked();
    EXPECT_EQ(SubStr(f->editBuffer(), std::min(s, e), std::abs(s - e)), "6.00");
    Key(*f, key);
    f->GetData();
    EXPECT_DOUBLE_EQ(v.num(), 12345) << key;
    f->destroy();
  }
  stub.takeKeys = true;
}

TEST_F(FieldTest, TypedAmountsComeBackExactlyAsTyped) {
  struct Case { const char* typed; double want; bool insert; };
  for (const Case& c : {Case{"1234567.89", 1234567.89, false}, Case{"1234567.89", 1234567.89, true},
                        Case{"0.1", 0.1, false}, Case{"999999999999.99", 999999999999.99, false},
                        Case{"-12.34", -12.34, false}, Case{"12.3", 12.3, true}, Case{",05", 0.05, false}}) {
    SetInsertMode(c.insert);
    Value v = Value::Number(0, 15, 2);
    auto f = Field(&v);
    for (const char* p = c.typed; *p; ++p) Key(*f, *p);
    f->GetData();
    EXPECT_EQ(v.num(), c.want) << c.typed << (c.insert ? " insert" : "");
    EXPECT_EQ(f->Get().format(v), f->Get().format(Value::Number(c.want, 15, 2)));
    f->destroy();
  }
}

// A digit with no integer place left is refused and the field says so, with the widest figure
// it holds; typed, pasted or a sign that does not fit. Figures that fit are taken silently.
TEST_F(FieldTest, ADigitBeyondTheIntegerPlacesOrTheLastPlaceIsRefusedAndTold) {
  const std::string tooBig = "Число не помещается в графу: не более 999\u00A0999\u00A0999\u00A0999,99. Лишняя цифра не принята.";
  const std::string ambiguous =
      "Число «1,234» читается двояко: 1 234 или 1,234 (тысячи отделяются пробелом, копейки — запятой). Введенное число "
      "не принято, число в графе не изменено. Введите его без разделителя тысяч (1234) или с копейками (1 234,00).";
  struct Case {
    const char* typed;
    double want;
    bool insert;
    std::vector<std::string> told;
  } cases[] = {
      {"9999999999999", 999999999999.0, false, {tooBig}},
      {"9999999999999", 999999999999.0, true, {tooBig}},
      {"99999999999999", 999999999999.0, false, {tooBig, tooBig}},
      {"999999999999", 999999999999.0, false, {}},
      {"-999999999999", -99999999999.0, false,
       {"Число не помещается в графу: не менее -99\u00A0999\u00A0999\u00A0999,99. Лишняя цифра не принята."}},
      {"999999999999-", 999999999999.0, false,
       {"Число не помещается в графу: не менее -99\u00A0999\u00A0999\u00A0999,99. Лишняя цифра не принята."}},
      // A digit past the last place: refused at once, the figure shown is the one stored.
      {"1234,567", 1234.56, false, {"Число не помещается в графу: после запятой не более 2 знаков. Лишняя цифра не принята."}},
      {"1234,567", 1234.56, true, {"Число не помещается в графу: после запятой не более 2 знаков. Лишняя цифра не принята."}},
      {"1,23", 1.23, false, {}},
      // Typed "1,234" reads two ways, as it does pasted: no 1.23 is stored, the figure there was stays.
      {"1,234", 0, false, {ambiguous}},
      {"1,234", 0, true, {ambiguous}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.insert ? " insert" : ""));
    SetInsertMode(c.insert);
    ui.clear();
    Value v = Value::Number(0, 15, 2);
    auto f = Field(&v);
    for (const char* p = c.typed; *p; ++p) Key(*f, *p);
    f->GetData();
    EXPECT_EQ(v.num(), c.want);
    EXPECT_EQ(ui.texts("message"), c.told);
    f->destroy();
  }
}

// The cell spellings typed key by key into an N(15,2) field, over an empty field and over a
// figure, in both modes, the typing ended by Return, by the field losing the focus, or by the
// write itself: a figure is stored as the table reads it, a text the table refuses is refused by
// name and the figure there was stays; a key that would not fit is refused at once.
TEST_F(FieldTest, EveryCellSpellingTypedGetsTheTablesVerdict) {
  using testing_amounts::CellSpellings;
  using testing_amounts::SpellingOf;
  enum class End { Return, FocusLost, Written };
  for (const auto& cs : CellSpellings()) {
    ASSERT_NE(SpellingOf(cs.text).value, -424242) << "«" << cs.text << "» is not in the table";
    const auto sp = SpellingOf(cs.AsTyped());
    ASSERT_NE(sp.value, -424242) << "«" << cs.AsTyped() << "» is not in the table";
    if (!cs.typeable) continue;
    for (double prior : {0.0, 500000.0})
      for (bool insert : {false, true})
        for (End end : {End::Return, End::FocusLost, End::Written}) {
          // A browse cell opened by the figure's first key shows nothing until the key is typed.
          const bool emptied = end != End::FocusLost;
          SCOPED_TRACE("«" + cs.text + "» over " + std::to_string(prior) + (insert ? " insert" : " overwrite") +
                       " end " + std::to_string(static_cast<int>(end)));
          SetInsertMode(insert);
          ui.clear();
          Value v = Value::Number(prior, 15, 2);
          std::shared_ptr<XbpGet> f;
          if (emptied) {
            auto cell = gui::New<XbpGet>(dlg->drawingArea(), nullptr, gui::Point{10, 10}, gui::Size{200, 24});
            cell->dataLink = varBlock(&v);
            cell->Create();
            cell->controller = &stub;
            cell->SetData();
            gui::SetAppFocus(cell.get());
            cell->Clear();
            gui::DispatchWaitingEvents();
            f = cell;
          } else {
            f = Field(&v);
          }
          for (char32_t c : text::ToU32(cs.text)) Key(*f, static_cast<int>(c));
          Value other("x");
          std::shared_ptr<XbpGet> next;
          switch (end) {
            case End::Return: Key(*f, k::Return); break;
            case End::FocusLost:
              next = Field(&other);  // takes the focus
              break;
            case End::Written: break;
          }
          f->GetData();
          const std::vector<std::string> said = ui.texts("message");
          const std::string named = "«" + AmountTextForMessage(cs.text) + "»";
          switch (sp.verdict) {
            case AmountVerdict::Figure:
              EXPECT_DOUBLE_EQ(v.num(), sp.value);
              EXPECT_TRUE(said.empty()) << said.front();
              break;
            case AmountVerdict::TooWide:
            case AmountVerdict::TooManyDecimals:
              EXPECT_DOUBLE_EQ(v.num(), cs.typedKept);
              ASSERT_FALSE(said.empty());
              for (const std::string& m : said) EXPECT_NE(m.find("Лишняя цифра не принята"), std::string::npos) << m;
              break;
            default:
              EXPECT_DOUBLE_EQ(v.num(), prior);
              ASSERT_EQ(said.size(), 1u);
              EXPECT_NE(said[0].find("не изменено"), std::string::npos) << said[0];
              if (sp.verdict == AmountVerdict::Ambiguous) {
                EXPECT_NE(said[0].find(named + " читается двояко"), std::string::npos) << said[0];
              } else {
                EXPECT_NE(said[0].find("а введено " + named), std::string::npos) << said[0];
              }
              break;
          }
          // What the field shows is what it stores.
          EXPECT_EQ(AllTrim(f->editBuffer()), AllTrim(f->Get().format(v)));
          if (next) next->destroy();
          f->destroy();
        }
  }
}

// A Backspace while a figure is typed takes back the last key typed, whatever the buffer made of
// it: the figure is the reading of the keys left.
TEST_F(FieldTest, BackspaceWhileTypingTakesBackTheLastKey) {
  struct Case { const char* keys; double want; } cases[] = {
      {"-0,06\b5", -0.05}, {"150\u0444\b", 150}, {"1,234\b", 1.23}, {"5\b", 0}, {"-\b7", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ui.clear();
    Value v = Value::Number(42, 15, 2);
    auto f = Field(&v);
    for (char32_t ch : text::ToU32(c.keys)) Key(*f, ch == U'\b' ? k::Backspace : static_cast<int>(ch));
    Key(*f, k::Return);
    f->GetData();
    EXPECT_DOUBLE_EQ(v.num(), c.want);
    EXPECT_TRUE(ui.texts("message").empty());
    f->destroy();
  }
}

}  // namespace
}  // namespace tamrel
