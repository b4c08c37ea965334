/*
 * These tests drive the check window through posted events and read its parts directly. The
 * fixture puts a main dialog on a desktop of fixed size and registers it both as root window and
 * as application window, so each test starts from the same state.
 */
#include "checks/checkwindow.h"

#include "checks/checks_fixture.h"
#include "platform/gui/geometry.h"
#include "platform/gui/keys.h"
#include "platform/gui/testing.h"

namespace tamrel::testing {
namespace {

class CheckWindowTest : public ChecksTest {
 protected:
  void SetUp() override {
    ChecksTest::SetUp();
    gui::ResetEventQueue();
    gui::SetDesktopSizeForTests({1280, 1024});
    main_ = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{0, 0}, gui::Size{1000, 700});
    main_->create();
    RootWindow(main_.get());
    gui::SetAppWindow(main_.get());
  }
  void TearDown() override {
    RootWindow(nullptr);
    main_->destroy();
    gui::SetDesktopSizeForTests({0, 0});
    gui::ResetEventQueue();
    ChecksTest::TearDown();
  }
  std::shared_ptr<gui::Dialog> main_;
};

TEST_F(CheckWindowTest, LogGrowsWhileRunningAndOnlyTheWaitTakesInput) {
  checks::CheckWindow w(10);
  gui::Dialog* dlg = w.dialog();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->title, "Проверка отчета");
  EXPECT_EQ(dlg->currentSize(), (gui::Size{800, 600}));
  // The desktop is 1280 by 1024 and the window 800 by 600: (1280 - 800) / 2 = 240 and (1024 - 600)
  // / 2 = 212.
  EXPECT_EQ(dlg->currentPos(), (gui::Point{240, 212}));  // centred on the desktop
  EXPECT_EQ(dlg->getModalState(), gui::modal::Application);
  EXPECT_EQ(gui::AppWindow(), dlg);
  w.progress().Step();
  w.Append("Полная проверка: 2. Школа");
  w.Append("====");
  EXPECT_EQ(w.log()->getData(), "Полная проверка: 2. Школа\r\n====\r\n");

  // While the steps run, OK and the close request do nothing.
  gui::PostAppEvent(gui::ev::Activate, Value(), Value(), w.okButton());
  gui::PostAppEvent(gui::ev::Close, Value(), Value(), dlg);
  // The queue is emptied here, before the wait. Left in it, these two events would be handled by
  // WaitForClose below, and the Esc would prove nothing.
  gui::DispatchWaitingEvents();
  EXPECT_FALSE(w.waiting());

  // Esc on OK ends the wait.
  gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::Esc), Value(), w.okButton());
  // The call returns only once the exit flag is set, so the key must be queued beforehand.
  w.WaitForClose();
  EXPECT_FALSE(w.waiting());
}

TEST_F(CheckWindowTest, TheWindowItWasStartedFromIsTheApplicationWindowAgain) {
  auto list = gui::New<gui::Dialog>(gui::AppDesktop(), main_.get(), gui::Point{10, 10}, gui::Size{400, 300});
  list->create();
  // The list takes over from main_, so going back to the root window instead would fail the last
  // check.
  gui::SetAppWindow(list.get());
  {
    checks::CheckWindow w(1);
    EXPECT_EQ(gui::AppWindow(), w.dialog());
  }
  EXPECT_EQ(gui::AppWindow(), list.get());
  list->destroy();
}

TEST_F(CheckWindowTest, NoWindowWithoutAMainWindow) {
  RootWindow(nullptr);
  checks::CheckWindow w(3);
  EXPECT_EQ(w.dialog(), nullptr);
  w.Append("строка");  // nowhere to show it: the protocol still has it through the UI port
  w.progress().Step();
  w.WaitForClose();  // returns at once
  RootWindow(main_.get());
}

}  // namespace
}  // namespace tamrel::testing
