/*
 * Tests the common windows and boxes on real Qt widgets. The fixture supplies a root window and a
 * scripted port, so that most boxes can be checked from the port's log or by calling a handler
 * directly. The check-error box is also run for real: it blocks in its own event loop, so the key
 * or button press is set up beforehand with a zero-delay timer that fires once that loop turns.
 */
#include <gtest/gtest.h>

#include "platform/gui/events.h"
#include "platform/gui/ui_port.h"
#include "platform/os/hang_guard.h"
#include "platform/xbase/memvars.h"
#include <QFontMetrics>
#include <QWidget>
#include <QTimer>

#include "platform/gui/testing.h"
#include "platform/xbase/testing.h"
#include "ui/checkerror_box.h"
#include "ui/infrbox.h"
#include "ui/msgbox.h"
#include "platform/workbook/myoffice.h"
#include "ui/progressbar.h"
#include "ui/services.h"
#include "ui/test_app.h"
#include "ui/windows.h"

namespace tamrel {
namespace {

// Fixes the desktop at 1280 x 1024, on which the expected positions depend, and makes `root_` the
// application window. TearDown clears that pointer before the root is destroyed.
class ServicesWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::EnsureApp();
    gui::SetDesktopSizeForTests({1280, 1024});
    root_ = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{0, 0}, gui::Size{1000, 700});
    root_->create();
    gui::SetAppWindow(root_.get());
  }
  void TearDown() override {
    gui::SetAppWindow(nullptr);
    root_->destroy();
    gui::ResetEventQueue();
    gui::SetDesktopSizeForTests({0, 0});
  }
  std::shared_ptr<gui::Dialog> root_;
  gui::ScriptedUi ui_;
  // Follows `ui_` in the class so that it ends before the port it refers to.
  gui::ScopedUi scoped_{ui_};
};

TEST(CenterPos, TruncatesTowardZero) {
  EXPECT_EQ(CenterPos({300, 150}, {1000, 700}), (gui::Point{350, 255}));
  // Halves are cut off: 699 / 2 = 349.5 gives 349, and 549 / 2 - 20 = 254.5 gives 254.
  EXPECT_EQ(CenterPos({301, 151}, {1000, 700}), (gui::Point{349, 254}));
  EXPECT_EQ(CenterPos({1100, 800}, {1000, 700}), (gui::Point{-50, -70}));
  // A window wider than its reference: -101 / 2 = -50.5 becomes -50, where rounding down would
  // give -51.
  EXPECT_EQ(CenterPos({1101, 800}, {1000, 700}), (gui::Point{-50, -70}));
}

TEST_F(ServicesWidgetTest, DialogWindowsKeepTheirOwnersChildList) {
  auto owner = DialogWindow(gui::AppDesktop(), nullptr, {10, 10}, {400, 300}, "");
  // An empty title is replaced by one space.
  EXPECT_EQ(owner->title, " ");
  EXPECT_TRUE(owner->taskList);
  // With no owner given the parent becomes the owner, and a window does not move with an owner
  // that is its parent.
  EXPECT_FALSE(owner->moveWithOwner);
  EXPECT_EQ(owner->drawingArea()->fontCompoundName(), "10.Helv");
  ASSERT_NE(ChildList(owner.get()), nullptr);

  std::vector<std::shared_ptr<gui::Dialog>> kids;
  for (int i = 0; i < 3; ++i) kids.push_back(DialogWindow(gui::AppDesktop(), owner.get(), {0, 0}, {100, 100}, "k"));
  EXPECT_TRUE(kids[0]->moveWithOwner);
  ASSERT_EQ(ChildList(owner.get())->size(), 3u);
  // The middle window goes first, to show that the others keep their order in the list.
  CloseWindow(owner.get(), kids[1].get());
  EXPECT_EQ(*ChildList(owner.get()), (ChildWindows{kids[0].get(), kids[2].get()}));
  EXPECT_FALSE(kids[1]->status());
  CloseWindow(owner.get(), kids[0].get());
  CloseWindow(owner.get(), kids[2].get());
  // The root is not this window's owner; the owner is taken from the window being closed, not from
  // the first argument.
  CloseWindow(root_.get(), owner.get());
}

TEST_F(ServicesWidgetTest, ModalWindowBlocksItsRoot) {
  auto dlg = ModalWindow(root_.get(), {300, 150}, "Модальное");
  EXPECT_FALSE(root_->isEnabled());
  EXPECT_FALSE(dlg->maxButton);
  EXPECT_TRUE(dlg->sysMenu);
  // The root lies on the desktop, so the window is centred on the desktop and not over the root.
  EXPECT_EQ(dlg->currentPos(), CenterPos({300, 150}, gui::AppDesktop()->currentSize()));
  CloseModalWindow(root_.get(), dlg.get());
  EXPECT_TRUE(root_->isEnabled());
  EXPECT_EQ(gui::AppFocus(), root_.get());
  EXPECT_FALSE(dlg->status());

  auto mod = ModWindow(root_.get(), {200, 100});
  // The place comes from the desktop alone: (1280 - 1020) / 2 + 30 = 160 and (1024 - 760) / 2 + 80
  // = 212.
  EXPECT_EQ(mod->currentPos(), (gui::Point{160, 212}));
  EXPECT_FALSE(mod->titleBar);
  // The handler is called directly, as no event loop runs here; it also has to enable the root
  // again.
  mod->close(Value(), Value(), mod.get());
  EXPECT_TRUE(root_->isEnabled());
}

TEST_F(ServicesWidgetTest, ChildDialogLiesInsideItsRoot) {
  auto child = ChildDialog(root_.get(), {400, 200}, "Параметры");
  EXPECT_EQ(child->parent(), root_->drawingArea());
  // Only a window whose parent is the desktop gets into the task list.
  EXPECT_FALSE(child->taskList);
  EXPECT_EQ(child->currentPos(), CenterPos({400, 200}, root_->currentSize()));
  EXPECT_TRUE(child->isVisible());
  child->close(Value(), Value(), child.get());
  EXPECT_FALSE(child->status());
  // Unlike the modal windows, a child dialog does not disable its root.
  EXPECT_TRUE(root_->isEnabled());
}

TEST_F(ServicesWidgetTest, ServicesStartUp) {
  MemVars vars;
  SetMemvarsForTests(&vars);
  InitUiServices();
  EXPECT_EQ(vars.Get("or_list").num(), 2);
  EXPECT_EQ(vars.Get("tip_prin").num(), 14);
  EXPECT_EQ(vars.Get("ssss").str(), "--------");
  EXPECT_EQ(vars.Get("nWidtxt").num(), 169);
  EXPECT_EQ(&gui::Ui(), &ui_);  // a port a test installed stays
  // Shows that the start-up has tied the workbook layer's messages to the port: the text must turn
  // up in the script's log.
  CurrentOfficeHooks().showMessage("Нет программы");
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>({"Нет программы"}));
  // Hooks and variables are global, and `vars` is local to this test, so both are put back before
  // it ends.
  SetOfficeHooks(DefaultOfficeHooks());
  SetMemvarsForTests(nullptr);
}

TEST_F(ServicesWidgetTest, MessageListBox) {
  auto box = CreateMultyMsbBox(root_.get(), "Протокол", "строка 1\r\nстрока 2", false);
  EXPECT_EQ(box->title, "Протокол");
  EXPECT_FALSE(box->sysMenu);
  EXPECT_FALSE(root_->isEnabled());
  gui::PushButton* ok = nullptr;
  int buttons = 0;
  gui::Mle* text = nullptr;
  // The box does not hand out its parts, so they are found by type; `ok` ends as the last button
  // met, which is the only one here.
  for (gui::Part* p : box->drawingArea()->childList()) {
    if (auto* b = dynamic_cast<gui::PushButton*>(p)) {
      ++buttons;
      ok = b;
    }
    if (auto* m = dynamic_cast<gui::Mle*>(p)) text = m;
  }
  EXPECT_EQ(buttons, 1);  // no "Печать" when printing is not offered
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->getData(), "строка 1\r\nстрока 2");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->caption, "OK");
  ok->activate(Value(), Value(), ok);
  EXPECT_TRUE(root_->isEnabled());
  EXPECT_EQ(gui::AppFocus(), root_.get());
  EXPECT_FALSE(box->status());

  auto withPrint = CreateMultyMsbBox(root_.get(), "П", "x", true);
  buttons = 0;
  for (gui::Part* p : withPrint->drawingArea()->childList()) buttons += dynamic_cast<gui::PushButton*>(p) ? 1 : 0;
  // Offering to print adds a second button.
  EXPECT_EQ(buttons, 2);
  withPrint->close(Value(), Value(), withPrint.get());
}

TEST_F(ServicesWidgetTest, CheckErrorBoxAnswersFromTheScript) {
  // The answers are used up in order, one for each box.
  ui_.checkErrorAnswers = {2, 1};
  EXPECT_EQ(MyMsgBox1(root_.get(), "Ошибка", "\r\rНе сходится", "введено", "по формуле", "A1=A2", "10.00",
                      "12.00", 4, true),
            2);
  EXPECT_EQ(MyMsgBox1(root_.get(), "Проверка внутри формы", "m", "a", "b", "r", "1", "2", 0), 1);
  ASSERT_EQ(ui_.texts("checkerror").size(), 2u);
  EXPECT_EQ(ui_.titles("checkerror")[0], "Ошибка");
  EXPECT_NE(ui_.texts("checkerror")[0].find("Не сходится"), std::string::npos);
}

// Presses a button of the box once it is shown (found by caption next to the focused part).
void PressLater(const std::string& caption, bool byEnter) {
  // Must be called before the box is shown: the timer waits for the box's own event loop, and by
  // then the focus is inside the box.
  QTimer::singleShot(0, [caption, byEnter] {
    gui::Part* focus = gui::AppFocus();
    ASSERT_NE(focus, nullptr);
    // Only the focused part's siblings are searched. If no caption matches, nothing is posted and
    // the box stays open.
    for (gui::Part* p : focus->parent()->childList()) {
      auto* b = dynamic_cast<gui::PushButton*>(p);
      if (!b || b->caption != caption) continue;
      if (byEnter) {
        gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::Return), Value(), b);
      } else {
        gui::PostAppEvent(gui::ev::Activate, Value(), Value(), b);
      }
    }
  });
}

TEST_F(ServicesWidgetTest, CheckErrorBoxLayoutAndButtons) {
  gui::CheckErrorBox box;
  box.caption = "Проверка внутри формы";
  box.message = "\r\rНе сходится строка 010";
  box.label1 = "введено";
  box.value1 = "10.00";
  box.label2 = "по формуле";
  box.value2 = "12.00";
  box.rule = "A1=A2";
  box.errorNumber = 4;
  box.withCancel = true;
  PressLater("Отмена", false);
  EXPECT_EQ(ShowCheckErrorBox(box), 2);
  box.withCancel = false;
  PressLater("OK", true);
  EXPECT_EQ(ShowCheckErrorBox(box), 1);
  // Escape answers "Отмена", or "OK" when the box has no other button.
  for (bool withCancel : {true, false}) {
    box.withCancel = withCancel;
    // The key goes to whichever part has the focus, so the box must handle Escape wherever the
    // focus stands.
    QTimer::singleShot(0, [] { gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::Esc), Value(), gui::AppFocus()); });
    EXPECT_EQ(ShowCheckErrorBox(box), withCancel ? 2 : 1);
  }
}

// Every part of the box that shows one of the given texts, as the user sees it: each fits its
// part whole, wrapped where the part wraps.
struct TextFit {
  // Both flags start false, so a text that no part shows fails the test instead of passing
  // unnoticed.
  std::string text;
  bool found = false, fits = false;
};
// Goes down through the whole part tree and records the result in `want`. If several parts show
// the same text, the last one visited decides `fits`.
void CheckTextsFit(gui::Part* root, std::vector<TextFit>& want) {
  for (gui::Part* p : root->childList()) {
    CheckTextsFit(p, want);
    auto* s = dynamic_cast<gui::Static*>(p);
    if (!s || !s->widget()) continue;
    for (TextFit& t : want) {
      if (s->caption != t.text) continue;
      const QRect r = s->widget()->rect();
      const int flags = (s->options & gui::textopt::WordBreak) ? int(Qt::TextWordWrap) : 0;
      // With wrapping, the text is broken at the part's width and grows in height; without it, a
      // long line grows in width. Either excess over the part's rectangle means the text is cut
      // off.
      const QRect need = QFontMetrics(s->widget()->font()).boundingRect(r, flags, QString::fromStdString(t.text));
      t.found = true;
      t.fits = need.width() <= r.width() && need.height() <= r.height();
    }
  }
}

TEST_F(ServicesWidgetTest, CheckErrorBoxShowsALongRuleWhole) {
  gui::CheckErrorBox box;
  box.caption = "Проверка внутри формы";
  box.message = "\r\rБАЛАНС (ф.0503730)\r\rВалюта баланса";
  box.label1 = "введено";
  box.value1 = "1 250 000.00";
  box.label2 = "по формуле";
  box.value2 = "1 249 000.00";
  box.errorNumber = 1;
  // A long rule that needs room and a short one must both be shown whole by the same box.
  for (const std::string& rule :
       {std::string("Валюта баланса: актив (стр.350) должен быть равен пассиву (стр.700) на начало и на конец года"),
        std::string("A1=A2")}) {
    box.rule = rule;
    std::vector<TextFit> want{{rule}};
    // `want` may be captured by reference because the box returns only after this has run and
    // posted Return.
    QTimer::singleShot(0, [&want] {
      gui::Part* focus = gui::AppFocus();
      ASSERT_NE(focus, nullptr);
      CheckTextsFit(focus->topLevel(), want);
      gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::Return), Value(), focus);
    });
    EXPECT_EQ(ShowCheckErrorBox(box), 1);
    EXPECT_TRUE(want[0].found) << rule;
    EXPECT_TRUE(want[0].fits) << rule;
  }
}

TEST_F(ServicesWidgetTest, TimedInformationBox) {
  EXPECT_EQ(InfRBox("Копирую;файл", 6, 0.5), 0);
  InfRBox3("нет отчета", 4, 0.1);
  ASSERT_EQ(ui_.log.size(), 2u);
  EXPECT_EQ(ui_.log[0].kind, "info");
  // The semicolon in the text given to the box arrives as a line break.
  EXPECT_EQ(ui_.log[0].text, "Копирую\rфайл");
  EXPECT_EQ(ui_.log[0].number, 6);
  EXPECT_EQ(ui_.log[0].seconds, 0.5);
  EXPECT_EQ(ui_.log[1].number, 4);
  EXPECT_EQ(InfRBoxBackground(7), (InfRBoxRgb{200, 200, 200}));
  // Colour 0 and colour 7 share one background.
  EXPECT_EQ(InfRBoxBackground(0), (InfRBoxRgb{200, 200, 200}));
  EXPECT_EQ(InfRBoxBackground(6), (InfRBoxRgb{241, 239, 224}));
  EXPECT_EQ(InfRBoxBackground(5), (InfRBoxRgb{0, 0, 102}));
}

TEST_F(ServicesWidgetTest, ProgressBarCountsAndPaints) {
  ProgressBar bar(root_->drawingArea(), nullptr, {100, 100}, {400, 24}, false);
  bar.create();
  EXPECT_TRUE(bar.part()->isVisible());
  EXPECT_EQ(bar.squares(), 16);  // 400 / 25
  bar.setMinimum(1);
  bar.setMaximum(1000);
  // 1000 counts over 16 squares make 62.5 for each, of which the whole part is expected.
  EXPECT_EQ(bar.every(), 62);
  for (int i = 0; i < 1000; ++i) bar.increment();
  // Counting starts at the minimum: 1 + 1000 steps = 1001.
  EXPECT_EQ(bar.count(), 1001);
  EXPECT_EQ(bar.current().num(), 1);
  EXPECT_GE(bar.draws(), 1);
  bar.display();
  bar.setSize({200, 24});
  bar.display();
  // The number of squares follows the new width: 200 / 25 = 8.
  EXPECT_EQ(bar.squares(), 8);
  bar.destroy();
  EXPECT_FALSE(bar.part()->status());
}

// A square that falls due within the pause after a draw is still painted at the next turn of
// events (a short run ends inside that pause, and its box is such a turn).
TEST_F(ServicesWidgetTest, ProgressBarPaintsASquareHeldBackByThePause) {
  ProgressBar bar(root_->drawingArea(), nullptr, {100, 100}, {400, 24}, false);
  bar.create();
  bar.setMinimum(1);
  bar.setMaximum(16);
  // Counts paint events only; returning false lets each event go on to the widget.
  struct Paints : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++count;
      return false;
    }
  } paints;
  bar.display();
  // Lets the first drawing finish before the filter is installed, so that only paints caused by
  // the step below are counted.
  QCoreApplication::processEvents();
  bar.part()->widget()->installEventFilter(&paints);
  bar.increment();
  // Turns the event loop until a paint arrives; the guard time bounds the wait, so a square that
  // is never painted fails the test instead of hanging it.
  EXPECT_TRUE(os::WaitUntil([&] { return paints.count > 0; }, os::HangGuardMs(),
                            [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }));
  bar.part()->widget()->removeEventFilter(&paints);
  bar.destroy();
}

}  // namespace
}  // namespace tamrel
