#include "ui/progressalert.h"
#include "ui/runprogress.h"

#include <gtest/gtest.h>

#include "platform/gui/events.h"
#include "platform/gui/geometry.h"
#include "platform/gui/testing.h"
#include "platform/gui/ui_port.h"
#include "ui/actions.h"
#include "ui/test_app.h"

namespace tamrel {
namespace {

class ProgressAlertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::EnsureApp();
    gui::ResetEventQueue();
    gui::SetDesktopSizeForTests({1280, 1024});  // room for the 1000 x 700 main window
    main_ = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{0, 0}, gui::Size{1000, 700});
    main_->create();
    RootWindow(main_.get());
  }
  void TearDown() override {
    RootWindow(nullptr);
    main_->destroy();
    gui::ResetEventQueue();
    gui::SetDesktopSizeForTests({0, 0});
  }
  std::shared_ptr<gui::Dialog> main_;
};

TEST_F(ProgressAlertTest, InfrBox2MakesTheWaitBox) {
  auto box = InfrBox2("Ждите, создаю директорию...", 6, 500);
  EXPECT_EQ(box->part()->parent(), gui::AppDesktop());
  EXPECT_EQ(box->part()->owner(), main_.get());
  EXPECT_EQ(box->part()->currentPos(), (gui::Point{300, 350}));
  EXPECT_EQ(box->part()->currentSize(), (gui::Size{400, 100}));
  EXPECT_TRUE(box->part()->isVisible());
  EXPECT_EQ(box->squares(), 3);
  EXPECT_EQ(box->every(), 166);
  EXPECT_EQ(box->runningValue(), 2);
  EXPECT_EQ(box->signalCount(), 0);  // the one increment is not due
  AlertPicture pic = box->picture();
  EXPECT_TRUE(pic.horizontal);
  EXPECT_EQ(pic.color, 6);
  EXPECT_EQ(pic.box, (BarRect{1, 1, 396, 96}));
  EXPECT_EQ(pic.text, "Ждите, создаю директорию...");
  EXPECT_EQ(pic.textX, 20);
  EXPECT_EQ(pic.textY, 49);
  box->destroy();
  EXPECT_FALSE(box->part()->status());
}

TEST_F(ProgressAlertTest, BoundsSwapAndRestartTheRunningValue) {
  ProgressBarAlert a(main_->drawingArea(), nullptr, {10, 10}, {40, 200}, true, "", 2);
  a.create();
  EXPECT_FALSE(a.minimum().has_value());
  EXPECT_FALSE(a.maximum().has_value());
  EXPECT_TRUE(a.current().IsNil());
  a.setMaximum(10);
  EXPECT_TRUE(a.current().IsNil());  // no lower bound yet
  a.setMinimum(20);                  // above the maximum: swapped
  EXPECT_EQ(*a.minimum(), 10);
  EXPECT_EQ(*a.maximum(), 20);
  EXPECT_EQ(a.current().num(), 10);
  a.setMaximum(5);  // below the minimum: swapped
  EXPECT_EQ(*a.minimum(), 5);
  EXPECT_EQ(*a.maximum(), 10);
  a.setMaximum(5);  // equal: no swap
  EXPECT_EQ(*a.minimum(), 5);
  EXPECT_EQ(*a.maximum(), 5);
  EXPECT_EQ(a.setCurrent(Value("x")).num(), 5);  // not a number: ignored
}

TEST_F(ProgressAlertTest, IncrementSignalsOnMultiplesOfEvery) {
  ProgressBarAlert a(main_->drawingArea(), nullptr, {10, 10}, {400, 100}, true, "t", 4);
  a.create();
  a.setMinimum(0);
  a.setMaximum(9);  // squares 3: every 3
  EXPECT_EQ(a.every(), 3);
  a.increment();
  a.increment(Value("x"));  // counts as 1
  EXPECT_EQ(a.signalCount(), 0);
  a.increment();
  EXPECT_EQ(a.signalCount(), 1);
  EXPECT_EQ(a.runningValue(), 3);
  EXPECT_EQ(a.current().num(), 0);  // current does not follow

  ProgressBarAlert z(main_->drawingArea(), nullptr, {10, 10}, {400, 100}, true, "t", 4);
  z.create();
  z.setMinimum(0);
  z.setMaximum(1);  // fewer units than squares: every step is due
  z.increment();
  z.increment();
  EXPECT_EQ(z.signalCount(), 2);
}

TEST_F(ProgressAlertTest, VerticalAlertDrawsWholeSquaresAndNoCaption) {
  ProgressBarAlert a(main_->drawingArea(), nullptr, {10, 10}, {22, 102}, true, "hidden", 2);
  a.create();
  a.setMinimum(0);
  a.setMaximum(100);
  AlertPicture none = a.picture();  // width 20, height 100: 4 squares of 21
  EXPECT_FALSE(none.horizontal);
  EXPECT_EQ(none.squareCount, 4);
  ASSERT_EQ(none.squares.size(), 1u);  // the first square even at no progress
  EXPECT_EQ(none.squares[0], (BarRect{2, 10, 19, 28}));
  EXPECT_EQ(none.clear, (BarRect{1, 0, 20, 100}));
  a.increment(Value(30));
  AlertPicture part = a.picture();  // nY 30: the square holding it is drawn whole
  ASSERT_EQ(part.squares.size(), 2u);
  EXPECT_EQ(part.squares[1], (BarRect{2, 31, 19, 49}));
  a.increment(Value(200));
  EXPECT_EQ(a.picture().squares.size(), 4u);  // capped at the top
  EXPECT_EQ(a.picture().clear.y1, 100);
}

TEST_F(ProgressAlertTest, RunProgressTellsThePortEachStepOnceWithItsTitle) {
  gui::ScriptedUi port;
  gui::ScopedUi scoped(port);
  {
    RunProgress run("Проверка начальных остатков", 3);
    run.Step();
    run.Step();
  }
  // Its bar must not add a second, untitled line per step.
  EXPECT_EQ(port.texts("progress"),
            (std::vector<std::string>{"Проверка начальных остатков", "Проверка начальных остатков"}));
}

}  // namespace
}  // namespace tamrel
