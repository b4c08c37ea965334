#include "fieldedit/xbpgetcontroller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include "platform/gui/escape.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/gui/testing.h"
#include "platform/gui/ui_port.h"
#include "ui/fieldlink.h"

namespace tamrel {
namespace {

namespace k = gui::key;

// A dialog of two edit fields over memory variables and an "OK" button.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::EnsureApplication();
    gui::ResetEventQueue();
    SetInsertMode(false);
    dlg = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{100, 100}, gui::Size{320, 200}, false);
    // Escape is an ordinary key to these tests: the dialog keeps it rather than closing.
    gui::SetCloseOnEscape(dlg.get(), false);
    dlg->create();
    dlg->close = [this](const Value&, const Value&, gui::Part*) { ++windowClosed; };
    dlg->setDisplayFocus = [this](const Value&, const Value&, gui::Part*) { ++displayFocus; };
    f1 = MakeField(&v1, 120);
    f2 = MakeField(&v2, 80);
    ok = gui::New<gui::PushButton>(dlg->drawingArea(), nullptr, gui::Point{10, 10}, gui::Size{80, 24});
    ok->caption = "OK";
    ok->create();
    ok->keyboard = [this](const Value&, const Value&, gui::Part*) { ++buttonKeys; };
  }

  void TearDown() override {
    ctl.reset();
    if (dlg) dlg->destroy();
    // Widgets go with deleteLater: let them go while the parts are still alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    gui::ResetEventQueue();
  }

  std::shared_ptr<XbpGet> MakeField(Value* var, int y) {
    auto f = gui::New<XbpGet>(dlg->drawingArea(), nullptr, gui::Point{10, y}, gui::Size{120, 24});
    f->dataLink = varBlock(var);
    f->Create();
    return f;
  }

  void Start(int nPos = 1) {
    ctl = std::make_unique<XbpGetController>(dlg.get());
    ctl->create();
    ctl->read(nPos, false);
    gui::DispatchWaitingEvents();
  }

  void Key(gui::Part* to, int key) {
    gui::PostAppEvent(gui::ev::Keyboard, Value(key), Value(), to);
    gui::DispatchWaitingEvents();
  }
  void Type(gui::Part* to, const std::string& keys) {
    for (char c : keys) Key(to, c);
  }

  gui::ScriptedUi ui;
  gui::ScopedUi scoped{ui};
  std::shared_ptr<gui::Dialog> dlg;
  Value v1 = Value::Number(5, 6, 0);
  Value v2 = Value("abc  ");
  std::shared_ptr<XbpGet> f1, f2;
  std::shared_ptr<gui::PushButton> ok;
  std::unique_ptr<XbpGetController> ctl;
  int windowClosed = 0;
  int displayFocus = 0;
  int buttonKeys = 0;
};

TEST_F(DialogTest, CollectsControlsAndHooksSlots) {
  f2->tabStop = false;  // an edit control becomes a focus control whatever its tabStop was
  XbpGetController c(dlg.get());
  c.create();
  ASSERT_EQ(c.controls().size(), 3u);
  EXPECT_EQ(c.controls()[0], f1.get());
  EXPECT_EQ(c.controls()[1], f2.get());
  EXPECT_EQ(c.controls()[2], ok.get());
  EXPECT_EQ(c.getList(), (std::vector<gui::Part*>{f1.get(), f2.get()}));
  EXPECT_TRUE(f2->tabStop);
  EXPECT_EQ(f1->controller, &c);
  EXPECT_TRUE(dlg->setInputFocus);
  EXPECT_TRUE(dlg->killDisplayFocus);
  EXPECT_FALSE(f1->keyboard);

  c.destroy();
  // Every slot holds what it held before: a block, or nothing.
  dlg->close(Value(), Value(), dlg.get());
  EXPECT_EQ(windowClosed, 1);
  dlg->setDisplayFocus(Value(), Value(), dlg.get());
  EXPECT_EQ(displayFocus, 1);
  EXPECT_FALSE(dlg->setInputFocus);
  EXPECT_FALSE(dlg->killDisplayFocus);
  ok->keyboard(Value(13), Value(), ok.get());
  EXPECT_EQ(buttonKeys, 1);
  EXPECT_EQ(f1->controller, nullptr);
  EXPECT_EQ(f2->controller, nullptr);
  EXPECT_TRUE(c.getList().empty());
}

TEST_F(DialogTest, ReadShowsValuesAndFocusesTheChosenField) {
  Start(2);
  EXPECT_EQ(gui::AppFocus(), f2.get());
  EXPECT_EQ(f1->editBuffer(), "     5");
  EXPECT_EQ(f2->editBuffer(), "abc  ");
  EXPECT_EQ(ctl->thisXbp(), f2.get());
  EXPECT_EQ(ctl->lastXbp(), f2.get());
  EXPECT_TRUE(f2->Get().hasFocus());
}

TEST_F(DialogTest, TabThroughValidFieldsWritesAndHomesTheCaret) {
  Start();
  Type(f1.get(), "42");
  Key(f1.get(), k::Tab);
  EXPECT_EQ(v1.num(), 42);  // written on leaving (the exit check writes through the link)
  EXPECT_EQ(gui::AppFocus(), f2.get());
  EXPECT_EQ(ctl->thisXbp(), f2.get());
  EXPECT_EQ(ctl->lastXbp(), f2.get());
  EXPECT_EQ(ctl->exitState(), 2);
  EXPECT_EQ(f2->Get().pos(), 1);
  EXPECT_FALSE(ctl->setHome());
  Key(f2.get(), k::Tab);  // on to the button, then around to the first field
  EXPECT_EQ(gui::AppFocus(), ok.get());
  Key(ok.get(), k::Tab);
  EXPECT_EQ(gui::AppFocus(), f1.get());
  Key(f1.get(), k::ShiftTab);
  EXPECT_EQ(gui::AppFocus(), ok.get());
}

TEST_F(DialogTest, InvalidFieldKeepsTheFocusAndItsValueIsNotLeftWritten) {
  Value seenInBlock;
  f1->postBlock = [&](XbpGet& g) {
    seenInBlock = v1;
    return g.value.num() < 100;
  };
  Start();
  Type(f1.get(), "500");
  Key(f1.get(), k::Tab);
  EXPECT_EQ(seenInBlock.num(), 500);  // the block sees the variable written
  EXPECT_EQ(v1.num(), 5);             // and a refused value does not stay written
  EXPECT_EQ(gui::AppFocus(), f1.get());
  EXPECT_EQ(ctl->thisXbp(), f1.get());
  EXPECT_EQ(ctl->lastXbp(), f1.get());
  EXPECT_EQ(ctl->exitState(), 0);
  EXPECT_TRUE(f1->Get().hasFocus());  // entered again, editing goes on
  EXPECT_FALSE(f2->Get().hasFocus());
  ASSERT_FALSE(ui.log.empty());
  EXPECT_EQ(ui.log.back().kind, "tone");
  EXPECT_EQ(ui.log.back().number, 1000);

  // Closing with the invalid field is refused.
  gui::PostAppEvent(gui::ev::Close, Value(), Value(), dlg.get());
  gui::DispatchWaitingEvents();
  EXPECT_EQ(ui.texts("message").back(), "Illegal data. Please correct before closing the window.");
  EXPECT_EQ(windowClosed, 0);
  EXPECT_FALSE(ctl->readExit());
  EXPECT_EQ(gui::AppFocus(), f1.get());

  // The pop-up menu's "Validate" says the same in the field's own words.
  f1->itemSelected(1);
  EXPECT_EQ(ui.texts("message").back(), "Illegal data");

  // Corrected, the window closes: its own close block runs and every slot is restored.
  Key(f1.get(), k::Home);
  Type(f1.get(), "7");
  gui::PostAppEvent(gui::ev::Close, Value(), Value(), dlg.get());
  gui::DispatchWaitingEvents();
  EXPECT_TRUE(ctl->readExit());
  EXPECT_EQ(windowClosed, 1);
  EXPECT_EQ(v1.num(), 7);
  EXPECT_EQ(f1->controller, nullptr);
  EXPECT_FALSE(f1->keyboard);
  EXPECT_FALSE(dlg->setInputFocus);
  dlg->close(Value(), Value(), dlg.get());
  EXPECT_EQ(windowClosed, 2);
}

TEST_F(DialogTest, FieldThatRefusesEntryIsPassedOver) {
  bool allow = false;
  f2->preBlock = [&](XbpGet&) { return allow; };
  Start();
  Key(f1.get(), k::Tab);
  EXPECT_EQ(gui::AppFocus(), ok.get());
  EXPECT_EQ(ctl->exitState(), 8);
  EXPECT_FALSE(f2->Get().hasFocus());
  bool tone500 = false;
  for (const auto& e : ui.log)
    if (e.kind == "tone" && e.number == 500) tone500 = true;
  EXPECT_TRUE(tone500);
  // Backwards the refusing field is passed over the other way.
  Key(ok.get(), k::ShiftTab);
  EXPECT_EQ(gui::AppFocus(), f1.get());
}

TEST_F(DialogTest, LeavingTheWindowValidatesNothingAndComingBackReturnsToTheField) {
  f1->postBlock = [](XbpGet& g) { return g.value.num() < 100; };
  Start();
  Type(f1.get(), "500");
  ctl->killDisplayFocus();
  EXPECT_EQ(ctl->exitState(), 10);
  EXPECT_EQ(ctl->lastXbp(), f1.get());
  EXPECT_FALSE(ctl->doPostValidate);
  const int before = displayFocus;
  ctl->setDisplayFocus();
  gui::DispatchWaitingEvents();
  EXPECT_TRUE(ctl->doPostValidate);
  EXPECT_EQ(gui::AppFocus(), f1.get());
  EXPECT_EQ(ctl->exitState(), 0);
  EXPECT_TRUE(f1->Get().hasFocus());
  EXPECT_EQ(displayFocus, before + 1);  // the window's own block ran
}

TEST_F(DialogTest, NavigationEndsWhenNoControlIsVisible) {
  Start();
  f1->hide();
  f2->hide();
  ok->hide();
  EXPECT_EQ(ctl->down(), f1.get());  // nothing visible: the focus stays
  EXPECT_EQ(ctl->up(), f1.get());
  EXPECT_EQ(ctl->first(), f1.get());
  f2->show();
  EXPECT_EQ(ctl->last(), f2.get());
  gui::DispatchWaitingEvents();
  EXPECT_EQ(gui::AppFocus(), f2.get());
}

TEST_F(DialogTest, ClickIntoAnotherField) {
  f1->postBlock = [](XbpGet& g) { return g.value.num() < 100; };
  Start();
  Key(f1.get(), k::Esc);  // not a navigation key: no movement requested
  EXPECT_EQ(ctl->exitState(), 0);
  gui::SetAppFocus(f2.get());  // a click
  gui::DispatchWaitingEvents();
  EXPECT_EQ(ctl->exitState(), 6);
  EXPECT_EQ(ctl->thisXbp(), f2.get());
  EXPECT_TRUE(f2->Get().hasFocus());
  EXPECT_EQ(f2->Get().pos(), f2->queryMarked().first);  // the caret stays where the click left it

  // A click out of an invalid field sends the focus back.
  gui::SetAppFocus(f1.get());
  gui::DispatchWaitingEvents();
  Key(f1.get(), k::Home);
  Type(f1.get(), "999");
  gui::SetAppFocus(f2.get());
  gui::DispatchWaitingEvents();
  EXPECT_EQ(gui::AppFocus(), f1.get());
  EXPECT_EQ(ctl->thisXbp(), f1.get());
  EXPECT_FALSE(f2->Get().hasFocus());
  EXPECT_TRUE(f1->Get().hasFocus());
  EXPECT_EQ(v1.num(), 5);
}

TEST_F(DialogTest, ReturnPressesAButtonAndOtherKeysReachItsOwnBlock) {
  int pressed = 0;
  ok->activate = [&](const Value&, const Value&, gui::Part*) { ++pressed; };
  Start();
  Key(f1.get(), k::Return);  // in a field: the next control
  EXPECT_EQ(gui::AppFocus(), f2.get());
  Key(f2.get(), k::Return);
  ASSERT_EQ(gui::AppFocus(), ok.get());
  Key(ok.get(), k::Return);
  EXPECT_GE(pressed, 1);
  EXPECT_EQ(gui::AppFocus(), ok.get());
  const int before = buttonKeys;
  Key(ok.get(), k::Esc);  // not navigation: the button's own keyboard block gets it
  EXPECT_EQ(buttonKeys, before + 1);
  Key(ok.get(), k::CtrlHome);
  EXPECT_EQ(gui::AppFocus(), f1.get());
  Key(f1.get(), k::CtrlEnd);
  EXPECT_EQ(gui::AppFocus(), ok.get());
}

// Escape closes the dialog as its close box does, from the field being edited (what was typed
// is not stored) and from a field that does not hold the edit (it used to be swallowed there).
TEST_F(DialogTest, EscapeClosesTheDialogStoringNothing) {
  gui::SetCloseOnEscape(dlg.get());
  Start();
  ASSERT_EQ(gui::AppFocus(), f1.get());
  Type(f1.get(), "9");
  Key(f1.get(), k::Esc);
  EXPECT_EQ(windowClosed, 1);
  EXPECT_EQ(v1.num(), 5);
  Start();
  Key(f2.get(), k::Esc);
  EXPECT_EQ(windowClosed, 2);
  EXPECT_EQ(v2.str(), "abc  ");
}

TEST_F(DialogTest, ArrowKeysMoveAndWrapPageKeysAreNotNavigation) {
  Start();
  Key(f1.get(), k::Down);
  EXPECT_EQ(gui::AppFocus(), f2.get());
  EXPECT_EQ(ctl->exitState(), 2);
  Key(f2.get(), k::Up);
  EXPECT_EQ(gui::AppFocus(), f1.get());
  EXPECT_EQ(ctl->exitState(), 1);
  Key(f1.get(), k::Up);  // before the first: the last
  EXPECT_EQ(gui::AppFocus(), ok.get());
  const int before = buttonKeys;
  for (int key : {k::PageDown, k::PageUp}) {
    Key(ok.get(), key);
    EXPECT_EQ(gui::AppFocus(), ok.get());
  }
  EXPECT_EQ(buttonKeys, before + 2);
  Key(ok.get(), k::ShiftTab);
  ASSERT_EQ(gui::AppFocus(), f2.get());
  ok->hide();
  Key(f2.get(), k::Down);  // past the last visible control: the first
  EXPECT_EQ(gui::AppFocus(), f1.get());
}

TEST_F(DialogTest, ControlWithPartsOfItsOwnKeepsItsKeysButTabStillMoves) {
  auto box = gui::New<gui::Static>(dlg->drawingArea(), nullptr, gui::Point{150, 10}, gui::Size{100, 60});
  box->create();
  auto inner = gui::New<gui::Static>(box.get(), nullptr, gui::Point{2, 2}, gui::Size{20, 20});
  inner->create();
  Start();
  ASSERT_EQ(gui::AppFocus(), f1.get());
  for (int key : {k::Down, k::Up, k::Return}) {
    EXPECT_FALSE(ctl->keyboard(key, Value(), box.get())) << key;
    gui::DispatchWaitingEvents();
    EXPECT_EQ(gui::AppFocus(), f1.get()) << key;
  }
  EXPECT_TRUE(ctl->keyboard(k::Tab, Value(), box.get()));
  gui::DispatchWaitingEvents();
  EXPECT_EQ(gui::AppFocus(), f2.get());
}

TEST_F(DialogTest, ComboBoxKeepsItsArrowKeys) {
  auto combo = gui::New<gui::ComboBox>(dlg->drawingArea(), nullptr, gui::Point{150, 100}, gui::Size{100, 24});
  combo->create();
  for (const char* item : {"один", "два", "три"}) combo->addItem(item);
  combo->setData(1);
  Start();
  ASSERT_EQ(ctl->controls().back(), combo.get());
  Key(f1.get(), k::CtrlEnd);
  ASSERT_EQ(gui::AppFocus(), combo.get());
  Key(combo.get(), k::Down);  // the combo box moves its choice; the focus stays
  EXPECT_EQ(gui::AppFocus(), combo.get());
  EXPECT_EQ(combo->getData(), 2);
  Key(combo.get(), k::Tab);
  EXPECT_EQ(gui::AppFocus(), f1.get());
}

TEST_F(DialogTest, TabPageClickRunsItsBlockUnlessAFieldFailed) {
  auto page = gui::New<gui::TabPage>(dlg->drawingArea(), nullptr, gui::Point{150, 10}, gui::Size{150, 150});
  page->create();
  int clicks = 0;
  page->tabActivate = [&](const Value&, const Value&, gui::Part*) { ++clicks; };
  f1->postBlock = [](XbpGet& g) { return g.value.num() < 100; };
  Start();
  gui::PostAppEvent(gui::ev::TabActivate, Value(), Value(), page.get());
  gui::DispatchWaitingEvents();
  EXPECT_EQ(clicks, 1);
  ctl->killDisplayFocus();  // away: a tab click brings the current field's page instead
  gui::PostAppEvent(gui::ev::TabActivate, Value(), Value(), page.get());
  gui::DispatchWaitingEvents();
  EXPECT_EQ(clicks, 1);
  ctl->destroy();
  EXPECT_TRUE(page->tabActivate);  // its own block is back
}

TEST_F(DialogTest, KillReadOnAControllerWithoutWindowEndsTheLoop) {
  XbpGetController c(nullptr);
  c.create();
  c.killRead();
  EXPECT_TRUE(c.readExit());
}

TEST_F(DialogTest, ModalReadRunsUntilTheCloseEvent) {
  ctl = std::make_unique<XbpGetController>(dlg.get());
  ctl->create();
  gui::SetAppFocus(f1.get());
  gui::DispatchWaitingEvents();
  gui::PostAppEvent(gui::ev::Keyboard, Value('9'), Value(), f1.get());
  gui::PostAppEvent(gui::ev::Keyboard, Value(k::AltF4), Value(), f1.get());
  ctl->read();
  EXPECT_TRUE(ctl->readExit());
  EXPECT_EQ(v1.num(), 9);
  EXPECT_EQ(windowClosed, 1);
}

// A date that is none is named with its reason, undone, and the field keeps the focus.
TEST_F(DialogTest, BadDateIsNamedUndoneAndRefused) {
  const struct {
    const char* keys;
    void (*spoil)(XbpGet&);  // what breaks the date after the keys
    const char* told;
  } cases[] = {
      {"3102", nullptr,
       "Дата «31/02/2024» не принята: в месяце 02/2024 нет числа 31. В графе снова прежняя дата, исправьте ее."},
      {"2516", nullptr, "Дата «25/16/2024» не принята: месяца 16 нет. В графе снова прежняя дата, исправьте ее."},
      {"2512",
       [](XbpGet& f) {
         f.setMarked(7, 11);  // the year marked and deleted
         f.DeleteMarked();
       },
       "Дата «25/12/» не принята: набраны не все цифры дня, месяца и года. В графе снова прежняя дата, исправьте "
       "ее."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Value d = Value(Date::FromYmd(2024, 1, 15));
    auto fd = MakeField(&d, 150);
    Start();
    Key(f1.get(), k::Tab);
    Key(f2.get(), k::Tab);
    Key(ok.get(), k::Tab);  // f1 -> f2 -> button -> date field: collection order
    ASSERT_EQ(gui::AppFocus(), fd.get());
    Type(fd.get(), c.keys);
    if (c.spoil) c.spoil(*fd);
    EXPECT_TRUE(fd->badDate());
    const std::size_t before = ui.texts("message").size();
    Key(fd.get(), k::Tab);
    EXPECT_EQ(gui::AppFocus(), fd.get());
    EXPECT_EQ(d.date(), Date::FromYmd(2024, 1, 15));
    EXPECT_EQ(fd->editBuffer(), "15/01/2024");
    const std::vector<std::string> said = ui.texts("message");
    ASSERT_EQ(said.size(), before + 1);
    EXPECT_EQ(said.back(), c.told);
    ctl->destroy();
    fd->destroy();
  }
}

}  // namespace
}  // namespace tamrel
