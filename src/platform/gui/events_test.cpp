#include "platform/gui/escape.h"
#include "platform/gui/events.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <thread>

#include "platform/gui/browse.h"
#include "platform/gui/gui_test_util.h"
#include "platform/gui/parts.h"
#include "platform/gui/testing.h"

namespace tamrel::gui {
namespace {

class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::FreshQueue(); }

  std::shared_ptr<Dialog> MakeDialog(Part* owner = nullptr) {
    auto d = std::make_shared<Dialog>(AppDesktop(), owner, Point{50, 50}, Size{300, 200});
    d->taskList = true;
    EXPECT_TRUE(d->create());
    return d;
  }
  std::shared_ptr<Sle> MakeField(Dialog& d, int y, const char* name) {
    auto f = std::make_shared<Sle>(d.drawingArea(), nullptr, Point{10, y}, Size{120, 22});
    f->name = name;
    EXPECT_TRUE(f->create());
    return f;
  }
};

void SendKey(QWidget* w, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  // Posted, as the window system would: the queue gets it when a loop reads Qt's input.
  QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, qtKey, mods, text));
  QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, qtKey, mods, text));
}


TEST_F(EventsTest, FocusChangesArriveQueuedLossBeforeGain) {
  auto dlg = MakeDialog();
  auto a = MakeField(*dlg, 100, "A");
  auto b = MakeField(*dlg, 60, "B");
  std::vector<std::string> log;
  int exitState = 0;
  for (auto* f : {a.get(), b.get()}) {
    f->setInputFocus = [&log](const Value&, const Value&, Part* p) { log.push_back("set " + p->name); };
    f->killInputFocus = [&log, &exitState](const Value&, const Value&, Part* p) {
      log.push_back("kill " + p->name + " " + std::to_string(exitState));
    };
  }
  SetAppFocus(a.get());
  EXPECT_TRUE(log.empty());  // nothing runs until the events are read
  DispatchWaitingEvents();
  ASSERT_EQ(log, (std::vector<std::string>{"set A"}));
  EXPECT_EQ(AppFocus(), a.get());

  // The key handler moves the focus and only then sets its state: the field's focus-loss
  // notification must see that state.
  a->keyboard = [&](const Value& mp1, const Value&, Part*) {
    if (static_cast<int>(mp1.num()) == key::Down) {
      SetAppFocus(b.get());
      exitState = 2;
    }
  };
  PostAppEvent(ev::Keyboard, Value(key::Down), Value(), a.get());
  DispatchWaitingEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"set A", "kill A 2", "set B"}));
  EXPECT_EQ(AppFocus(), b.get());

  // Tab without a keyboard block moves to the next focus part of the window (and wraps).
  log.clear();
  PostAppEvent(ev::Keyboard, Value(key::Tab), Value(), b.get());
  DispatchWaitingEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"kill B 2", "set A"}));
  dlg->destroy();
}

// The part that holds the program's focus gets Qt's keys back when given the focus again (a
// window that took them has closed), without a second focus gain.
TEST_F(EventsTest, FocusGivenAgainTakesQtsKeysBack) {
  auto dlg = MakeDialog();
  auto a = MakeField(*dlg, 100, "A");
  dlg->show();
  int gains = 0;
  a->setInputFocus = [&gains](const Value&, const Value&, Part*) { ++gains; };
  SetAppFocus(a.get());
  DispatchWaitingEvents();
  ASSERT_EQ(gains, 1);
  QWidget elsewhere;  // a window of no part's, which took the keys
  elsewhere.show();
  elsewhere.activateWindow();
  elsewhere.setFocus();
  QCoreApplication::processEvents();
  ASSERT_EQ(AppFocus(), a.get());
  ASSERT_FALSE(a->widget()->hasFocus());
  elsewhere.hide();
  SetAppFocus(a.get());
  QCoreApplication::processEvents();
  DispatchWaitingEvents();
  EXPECT_TRUE(a->widget()->hasFocus());
  EXPECT_EQ(gains, 1);
  dlg->destroy();
}

TEST_F(EventsTest, QtKeysReachTheQueueAndTypeIntoTheField) {
  auto dlg = MakeDialog();
  auto a = MakeField(*dlg, 100, "A");
  SetAppFocus(a.get());
  DispatchWaitingEvents();
  std::vector<int> keys;
  a->keyboard = [&](const Value& mp1, const Value&, Part*) { keys.push_back(static_cast<int>(mp1.num())); };
  SendKey(a->widget(), 0x416, Qt::ShiftModifier, QString::fromUtf8("Ж"));
  SendKey(a->widget(), Qt::Key_A, Qt::NoModifier, "a");
  SendKey(a->widget(), Qt::Key_Home, Qt::ControlModifier);
  SendKey(a->widget(), Qt::Key_Shift, Qt::ShiftModifier);  // a bare modifier gives no event
  Value mp1, mp2;
  PartPtr part;
  for (int i = 0; i < 3; ++i) {
    int e = AppEvent(mp1, mp2, part, 100);
    ASSERT_EQ(e, ev::Keyboard);
    ASSERT_EQ(part.get(), a.get());
    part->handleEvent(e, mp1, mp2);
  }
  EXPECT_EQ(keys, (std::vector<int>{0x416, 'a', key::CtrlHome}));
  // The slot runs and the field still handles the key itself.
  EXPECT_EQ(a->getData(), "Жa");
  dlg->destroy();
}

TEST_F(EventsTest, ArrowKeysOnButtonsLeaveFocusMovesToTheHandler) {
  auto dlg = MakeDialog();
  std::vector<std::shared_ptr<PushButton>> buttons;
  for (int y : {150, 110, 70}) {
    auto b = std::make_shared<PushButton>(dlg->drawingArea(), nullptr, Point{10, y}, Size{80, 24});
    ASSERT_TRUE(b->create());
    buttons.push_back(b);
  }
  // The handler moves one control down, as the edit controller does.
  buttons[0]->keyboard = [&](const Value& mp1, const Value&, Part*) {
    if (static_cast<int>(mp1.num()) == key::Down) SetAppFocus(buttons[1].get());
  };
  SetAppFocus(buttons[0].get());
  DispatchWaitingEvents();
  PostAppEvent(ev::Keyboard, Value(key::Down), Value(), buttons[0].get());
  DispatchWaitingEvents();
  EXPECT_EQ(AppFocus(), buttons[1].get());
  EXPECT_TRUE(buttons[1]->widget()->hasFocus() || QApplication::focusWidget() == nullptr ||
              QApplication::focusWidget() == buttons[1]->widget());
  dlg->destroy();
}

TEST_F(EventsTest, NestedModalLoopEndsAndTheFocusGoesBack) {
  auto main = MakeDialog();
  auto field = MakeField(*main, 100, "main");
  auto button = std::make_shared<PushButton>(main->drawingArea(), nullptr, Point{10, 10}, Size{80, 24});
  button->caption = "Открыть";
  ASSERT_TRUE(button->create());
  SetAppFocus(field.get());
  DispatchWaitingEvents();

  bool mainDisabledDuringLoop = false;
  std::string typed;
  bool outerDone = false;
  button->activate = [&](const Value&, const Value&, Part*) {
    // The modal dialog with its own loop, as a dialog function writes it.
    auto dlg = std::make_shared<Dialog>(AppDesktop(), main.get(), Point{80, 80}, Size{250, 150});
    ASSERT_TRUE(dlg->create());
    auto edit = std::make_shared<Sle>(dlg->drawingArea(), nullptr, Point{10, 50}, Size{100, 22});
    ASSERT_TRUE(edit->create());
    bool done = false;
    dlg->close = [&](const Value&, const Value&, Part* self) {
      typed = edit->getData();
      static_cast<Dialog*>(self)->setModalState(modal::None);
      self->destroy();
      done = true;
    };
    edit->keyboard = [&](const Value& mp1, const Value&, Part*) {
      if (static_cast<int>(mp1.num()) == key::Esc) PostAppEvent(ev::Close, Value(), Value(), dlg.get());
    };
    dlg->setModalState(modal::Application);
    SetAppFocus(edit.get());
    mainDisabledDuringLoop = !main->widget()->isEnabled();
    // The user types "ок" and presses Esc.
    SendKey(edit->widget(), 0x43E, Qt::NoModifier, QString::fromUtf8("о"));
    SendKey(edit->widget(), 0x43A, Qt::NoModifier, QString::fromUtf8("к"));
    SendKey(edit->widget(), Qt::Key_Escape);
    Value mp1, mp2;
    PartPtr part;
    int guard = 0;
    while (!done && ++guard < 1000) {
      int e = AppEvent(mp1, mp2, part, 100);
      if (part) part->handleEvent(e, mp1, mp2);
    }
  };
  button->widget()->setFocus();
  static_cast<QAbstractButton*>(button->widget())->click();  // the outer loop gets the press
  Value mp1, mp2;
  PartPtr part;
  int guard = 0;
  while (!outerDone && ++guard < 1000) {
    int e = AppEvent(mp1, mp2, part, 1);
    if (e == ev::None) break;
    if (part) part->handleEvent(e, mp1, mp2);
  }
  EXPECT_TRUE(mainDisabledDuringLoop);
  EXPECT_TRUE(main->widget()->isEnabled());
  EXPECT_EQ(typed, "ок");
  // The press gave the button the focus; it gets it back when the modal dialog closes.
  EXPECT_EQ(AppFocus(), button.get());
  main->destroy();
}

// Destroying an application-modal dialog, with no return to modeless first, enables the other
// windows again and gives the focus back to the part that held it before.
TEST_F(EventsTest, DestroyingAModalDialogEnablesTheOthersAndGivesTheFocusBack) {
  auto main = MakeDialog();
  auto other = MakeDialog();
  auto field = MakeField(*main, 100, "main");
  SetAppFocus(field.get());
  DispatchWaitingEvents();
  auto dlg = std::make_shared<Dialog>(AppDesktop(), main.get(), Point{80, 80}, Size{250, 150});
  ASSERT_TRUE(dlg->create());
  auto edit = std::make_shared<Sle>(dlg->drawingArea(), nullptr, Point{10, 50}, Size{100, 22});
  ASSERT_TRUE(edit->create());
  dlg->setModalState(modal::Application);
  SetAppFocus(edit.get());
  DispatchWaitingEvents();
  EXPECT_FALSE(main->widget()->isEnabled());
  EXPECT_FALSE(other->widget()->isEnabled());
  EXPECT_TRUE(edit->widget()->isEnabled());
  dlg->destroy();
  DispatchWaitingEvents();
  EXPECT_TRUE(main->widget()->isEnabled());
  EXPECT_TRUE(other->widget()->isEnabled());
  EXPECT_EQ(AppFocus(), field.get());
  other->destroy();
  main->destroy();
}

// A modal dialog that lies inside another window: it and its fields take input, what lies
// beside it in that window (a menu, buttons) is disabled until it closes; Escape in its field
// closes it, Escape in the main window does not.
TEST_F(EventsTest, AModalDialogInsideAWindowStaysUsableAndEscapeClosesIt) {
  auto main = MakeDialog();
  main->menuBar();
  auto button = std::make_shared<PushButton>(main->drawingArea(), nullptr, Point{5, 5}, Size{60, 22});
  ASSERT_TRUE(button->create());
  auto other = MakeDialog();
  auto inner = std::make_shared<Dialog>(main->drawingArea(), main->drawingArea(), Point{20, 20}, Size{200, 120});
  ASSERT_TRUE(inner->create());
  auto edit = std::make_shared<Sle>(inner->drawingArea(), nullptr, Point{10, 40}, Size{100, 22});
  ASSERT_TRUE(edit->create());
  int closes = 0;
  inner->close = [&closes](const Value&, const Value&, Part*) { ++closes; };
  inner->setModalState(modal::Application);
  SetAppFocus(edit.get());
  DispatchWaitingEvents();
  EXPECT_TRUE(main->widget()->isEnabled());
  EXPECT_TRUE(inner->widget()->isEnabled());
  EXPECT_TRUE(edit->widget()->isEnabled());
  EXPECT_FALSE(button->widget()->isEnabled());
  EXPECT_FALSE(main->menuBar()->widget()->isEnabled());
  EXPECT_FALSE(other->widget()->isEnabled());
  SendKey(edit->widget(), Qt::Key_7, Qt::NoModifier, "7");
  DispatchWaitingEvents();
  EXPECT_EQ(edit->getData(), "7");
  SendKey(edit->widget(), Qt::Key_Escape);
  DispatchWaitingEvents();
  EXPECT_EQ(closes, 1);
  inner->destroy();
  EXPECT_TRUE(button->widget()->isEnabled());
  EXPECT_TRUE(main->menuBar()->widget()->isEnabled());
  EXPECT_TRUE(other->widget()->isEnabled());
  // The main window is not closed by Escape.
  int mainCloses = 0;
  main->close = [&mainCloses](const Value&, const Value&, Part*) { ++mainCloses; };
  SetAppFocus(button.get());
  DispatchWaitingEvents();
  SendKey(button->widget(), Qt::Key_Escape);
  DispatchWaitingEvents();
  EXPECT_EQ(mainCloses, 0);
  other->destroy();
  main->destroy();
}

// Which dialog Escape closes, from a field and from a browse: the innermost dialog holding the
// part, never a window with a menu bar, and none that keeps Escape for itself.
TEST_F(EventsTest, EscapeClosesTheInnermostDialogButNotAMainWindowNorOneThatKeepsIt) {
  struct Case {
    const char* label;
    bool inMain;    // the dialog lies inside a window with a menu bar
    bool keeps;     // the dialog opted out
    bool inBrowse;  // Escape typed in a browse rather than in a field
    bool closes;
  };
  const Case cases[] = {
      {"window of its own, field", false, false, false, true},
      {"window of its own, browse", false, false, true, true},
      {"inside the main window, field", true, false, false, true},
      {"inside the main window, browse", true, false, true, true},
      {"keeps Escape, field", false, true, false, false},
      {"keeps Escape, browse", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto main = MakeDialog();
    main->menuBar();
    int mainCloses = 0, closes = 0;
    main->close = [&mainCloses](const Value&, const Value&, Part*) { ++mainCloses; };
    std::shared_ptr<Dialog> dlg =
        c.inMain ? std::make_shared<Dialog>(main->drawingArea(), main->drawingArea(), Point{20, 20}, Size{200, 150})
                 : std::make_shared<Dialog>(AppDesktop(), main.get(), Point{80, 80}, Size{200, 150});
    if (c.keeps) SetCloseOnEscape(dlg.get(), false);
    ASSERT_TRUE(dlg->create());
    dlg->close = [&closes](const Value&, const Value&, Part*) { ++closes; };
    std::shared_ptr<Part> part;
    if (c.inBrowse) part = std::make_shared<Browse>(dlg->drawingArea(), nullptr, Point{5, 5}, Size{150, 100});
    else part = std::make_shared<Sle>(dlg->drawingArea(), nullptr, Point{5, 5}, Size{100, 22});
    ASSERT_TRUE(part->create());
    PostAppEvent(ev::Keyboard, Value(key::Esc), Value(), part.get());
    DispatchWaitingEvents();
    EXPECT_EQ(closes, c.closes ? 1 : 0);
    EXPECT_EQ(mainCloses, 0);
    dlg->destroy();
    // With the dialog gone, Escape in the main window closes nothing.
    auto field = std::make_shared<Sle>(main->drawingArea(), nullptr, Point{5, 5}, Size{100, 22});
    ASSERT_TRUE(field->create());
    PostAppEvent(ev::Keyboard, Value(key::Esc), Value(), field.get());
    DispatchWaitingEvents();
    EXPECT_EQ(mainCloses, 0);
    main->destroy();
  }
}

TEST_F(EventsTest, MousePressesReachThePartUnderThePointerOnce) {
  auto dlg = MakeDialog();
  auto label = std::make_shared<Static>(dlg->drawingArea(), nullptr, Point{20, 30}, Size{100, 40});
  label->caption = "Сортировать";
  ASSERT_TRUE(label->create());
  DispatchWaitingEvents();
  std::vector<std::string> log;
  auto record = [&log](const char* what) {
    return [&log, what](const Value& mp1, const Value&, Part* p) {
      log.push_back(std::string(what) + " " + p->name + " " + std::to_string(static_cast<int>(mp1.arr()[0].num())) +
                    "," + std::to_string(static_cast<int>(mp1.arr()[1].num())));
    };
  };
  label->name = "label";
  dlg->drawingArea()->name = "area";
  label->lbDown = record("down");
  label->lbClick = record("click");
  dlg->drawingArea()->lbDown = record("down");
  // A press 5 pixels right of and 10 pixels above the label's lower-left corner.
  QPoint local(5, 40 - 1 - 10);
  QPoint global = label->widget()->mapToGlobal(local);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), QPointF(global), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local), QPointF(global), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(label->widget(), &press);
  QApplication::sendEvent(label->widget(), &release);
  DispatchWaitingEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"down label 5,10", "click label 5,10"}));
  dlg->destroy();
}

TEST_F(EventsTest, WindowsWithoutPartsKeepTheirKeys) {
  auto dlg = MakeDialog();
  DispatchWaitingEvents();
  // A Qt window owned by a part's window (a message box, say) is not a part.
  auto* box = new QWidget(dlg->widget(), Qt::Dialog);  // goes with the dialog's window
  auto* edit = new QLineEdit(box);
  box->show();
  EXPECT_EQ(Part::FromWidget(edit), nullptr);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(edit, &press);
  EXPECT_EQ(edit->text(), "a");
  EXPECT_EQ(WaitingAppEvents(), 0);
  dlg->destroy();
}

TEST_F(EventsTest, WindowCloseRequestsBecomeCloseEvents) {
  auto dlg = MakeDialog();
  int closes = 0;
  dlg->close = [&](const Value&, const Value&, Part*) { ++closes; };
  dlg->show();
  EXPECT_FALSE(dlg->widget()->close());  // refused: the program decides
  DispatchWaitingEvents();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(dlg->status());
  dlg->destroy();
}

TEST_F(EventsTest, QueueOperations) {
  auto dlg = MakeDialog();
  DispatchWaitingEvents();  // what showing the window brought
  PostAppEvent(ev::User + 100, Value("путь"), Value(), dlg.get());
  PostAppEvent(ev::Keyboard, Value(key::Return), Value(), dlg.get(), /*front=*/true);
  Value mp1, mp2;
  PartPtr part;
  EXPECT_EQ(NextAppEvent(mp1, mp2, part), ev::Keyboard);
  EXPECT_EQ(WaitingAppEvents(), 2);
  EXPECT_EQ(AppEvent(mp1, mp2, part), ev::Keyboard);
  EXPECT_EQ(LastAppEvent(), ev::Keyboard);
  EXPECT_EQ(AppEvent(mp1, mp2, part), ev::User + 100);
  EXPECT_EQ(mp1.str(), "путь");
  EXPECT_EQ(part.get(), dlg.get());
  // With a time limit and nothing waiting, the empty event comes back.
  EXPECT_EQ(AppEvent(mp1, mp2, part, 1), ev::None);
  EXPECT_EQ(part, nullptr);

  // Key bindings run instead of delivering the key, and can be asked for.
  int bound = 0;
  EXPECT_FALSE(SetAppEvent(key::F(2), [&](int, const Value&, Part*) { ++bound; }));
  EXPECT_TRUE(AppEventBinding(key::F(2)));
  PostAppEvent(ev::Keyboard, Value(key::F(2)), Value(), dlg.get());
  EXPECT_EQ(AppEvent(mp1, mp2, part, 1), ev::None);
  EXPECT_EQ(bound, 1);

  // Events for a destroyed part are dropped.
  PostAppEvent(ev::User + 1, Value(), Value(), dlg.get());
  dlg->destroy();
  EXPECT_EQ(AppEvent(mp1, mp2, part, 1), ev::None);
}

TEST_F(EventsTest, OtherThreadsPostThroughTheUserInterfaceThread) {
  auto dlg = MakeDialog();
  DispatchWaitingEvents();
  std::thread worker([&]() { PostAppEvent(ev::User + 7, Value(42), Value(), dlg.get()); });
  worker.join();
  Value mp1, mp2;
  PartPtr part;
  int e = ev::None;
  for (int i = 0; i < 50 && e != ev::User + 7; ++i) e = AppEvent(mp1, mp2, part, 2);
  EXPECT_EQ(e, ev::User + 7);
  EXPECT_EQ(mp1.num(), 42);
  dlg->destroy();
}

TEST_F(EventsTest, ReplacedSlotsAreReadAndRestored) {
  auto dlg = MakeDialog();
  std::vector<std::string> log;
  dlg->close = [&](const Value&, const Value&, Part*) { log.push_back("old"); };
  Slot saved = dlg->close;
  dlg->close = [&, saved](const Value& a, const Value& b, Part* p) {
    log.push_back("hook");
    saved(a, b, p);
  };
  PostAppEvent(ev::Close, Value(), Value(), dlg.get());
  DispatchWaitingEvents();
  dlg->close = saved;
  PostAppEvent(ev::Close, Value(), Value(), dlg.get());
  DispatchWaitingEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"hook", "old", "old"}));
  dlg->destroy();
}

}  // namespace
}  // namespace tamrel::gui
