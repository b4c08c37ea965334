/*
 * Checks the installer's windows against a desktop of fixed size: centring, style, the owner's
 * list of children, the main form's layout and the message boxes. The fixture prepares the
 * application and the installer's settings before a window is made, and clears the root window and
 * the event queue afterwards. The tests of real boxes swap the UI port for a Qt one and watch the
 * box with a timer, because the call that opens it returns only when the box is closed.
 */
#include "installer/windows.h"

#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "installer/installer.h"
#include "installer/library.h"
#include "installer/mainform.h"
#include "platform/gui/events.h"
#include "platform/gui/geometry.h"
#include "platform/gui/testing.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/xbase/memvars.h"
#include "ui/actions.h"
#include "ui/test_app.h"
#include "ui/windows.h"

namespace {

using namespace tamrel;
namespace inst = tamrel::installer;

// Halves are cut toward zero: (801 - 600) / 2 = 100.5 gives 100, and (101 - 300) / 2 = -99.5 gives
// -99, not -100. A window larger than its reference gets a negative position.
TEST(InstallerWindows, CenterPosCentresExactly) {
  EXPECT_EQ(inst::CenterPos({600, 400}, {801, 601}), (gui::Point{100, 100}));
  EXPECT_EQ(inst::CenterPos({600, 400}, {1024, 768}), (gui::Point{212, 184}));
  EXPECT_EQ(inst::CenterPos({300, 300}, {100, 101}), (gui::Point{-100, -99}));
}

// The fixed 1024 x 768 desktop is what the expected positions in the tests are worked out from.
class InstallerWindowsGui : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::EnsureApp();
    gui::SetDesktopSizeForTests({1024, 768});
    // Declares the colour the windows read when they are made, so it must come before the first of
    // them.
    inst::AppSys();
  }
  void TearDown() override {
    RootWindow(nullptr);
    // Events still queued for this test's parts must not be met by the next test.
    gui::ResetEventQueue();
    gui::SetDesktopSizeForTests({0, 0});
  }
};

TEST_F(InstallerWindowsGui, DialogWindowsAreBlueFixedAndListed) {
  auto root = inst::DialogWindow(gui::AppDesktop(), nullptr, {10, 10}, {500, 400});
  EXPECT_EQ(root->owner(), gui::AppDesktop());
  EXPECT_EQ(root->title, " ");
  EXPECT_TRUE(root->taskList);
  EXPECT_FALSE(root->moveWithOwner);
  EXPECT_EQ(root->border, gui::border::Fixed);
  EXPECT_FALSE(root->setInputFocus);  // no focus handler of its own
  EXPECT_EQ(root->drawingArea()->colorBG(), gui::MakeRgb(220, 230, 240));
  EXPECT_EQ(root->drawingArea()->fontCompoundName(), "10.Helv");
  EXPECT_TRUE(root->isVisible());
  EXPECT_EQ(gui::AppFocus(), root.get());
  ASSERT_NE(ChildList(root.get()), nullptr);

  // The two differ in the modal flag alone: the plain one moves with its owner, the modal one does
  // not. Both enter the owner's list in the order they were made.
  auto moving = inst::DialogWindow(gui::AppDesktop(), root.get(), {0, 0}, {100, 100}, "a");
  auto modal = inst::DialogWindow(gui::AppDesktop(), root.get(), {0, 0}, {100, 100}, "b", true);
  EXPECT_TRUE(moving->moveWithOwner);
  EXPECT_FALSE(modal->moveWithOwner);
  EXPECT_EQ(*ChildList(root.get()), (ChildWindows{moving.get(), modal.get()}));
  CloseWindow(root.get(), moving.get());
  CloseWindow(root.get(), modal.get());
  EXPECT_TRUE(ChildList(root.get())->empty());

  // A modal window: listed with its root, no system menu, the root disabled until it closes.
  auto dlg = inst::ModalWindow(root.get(), {300, 150}, "Модальное");
  EXPECT_EQ(*ChildList(root.get()), (ChildWindows{dlg.get()}));
  EXPECT_FALSE(dlg->sysMenu);
  EXPECT_FALSE(dlg->maxButton);
  EXPECT_FALSE(dlg->minButton);
  // Centred in the root's parent, the desktop, and not in the root: (1024 - 300) / 2 = 362 and
  // (768 - 150) / 2 = 309.
  EXPECT_EQ(dlg->currentPos(), inst::CenterPos({300, 150}, {1024, 768}));
  EXPECT_FALSE(root->isEnabled());
  // Runs the window's own close handler, which enables the owner and gives it the focus before the
  // window goes.
  dlg->close(Value(), Value(), dlg.get());
  EXPECT_TRUE(root->isEnabled());
  EXPECT_EQ(gui::AppFocus(), root.get());
  EXPECT_TRUE(ChildList(root.get())->empty());
  EXPECT_FALSE(dlg->status());

  auto child = inst::ChildDialog(root.get(), {200, 100}, "Параметры");
  EXPECT_EQ(child->parent(), root->drawingArea());
  // Measured against the root's whole size, although the parent is its drawing area: (500 - 200) /
  // 2 = 150 and (400 - 100) / 2 = 150.
  EXPECT_EQ(child->currentPos(), inst::CenterPos({200, 100}, root->currentSize()));
  child->close(Value(), Value(), child.get());
  EXPECT_FALSE(child->status());
  root->destroy();
}

// The expected numbers follow from a 600 x 400 window: the parts are 600 - 40 = 560 wide and the
// caption stands at 400 - 100 = 300.
TEST_F(InstallerWindowsGui, MainFormShowsStepAndNews) {
  inst::MainForm form = inst::BuildMainForm();
  EXPECT_EQ(form.window->currentPos(), (gui::Point{212, 184}));
  EXPECT_EQ(form.window->currentSize(), (gui::Size{600, 400}));
  EXPECT_EQ(form.window->title, "Тамрел: установка обновлений");
  EXPECT_EQ(RootWindow(), form.window.get());
  EXPECT_EQ(form.caption->name, "1001");
  EXPECT_EQ(form.caption->currentPos(), (gui::Point{20, 300}));
  EXPECT_EQ(form.caption->currentSize(), (gui::Size{560, 40}));
  EXPECT_EQ(form.news->name, "1002");
  EXPECT_EQ(form.news->currentPos(), (gui::Point{20, 20}));
  EXPECT_EQ(form.news->currentSize(), (gui::Size{560, 280}));
  EXPECT_FALSE(form.news->editable);
  // The bar between the caption and the top, empty at first; the steps move it.
  ASSERT_NE(form.bar, nullptr);
  // 400 - 56 = 344, which leaves 4 pixels above the caption's upper edge at 340.
  EXPECT_EQ(form.bar->part()->currentPos(), (gui::Point{20, 344}));
  EXPECT_EQ(form.bar->part()->currentSize(), (gui::Size{560, 20}));
  EXPECT_TRUE(form.bar->part()->isVisible());
  EXPECT_LE(344 + 20, form.window->drawingArea()->currentSize().height);  // wholly inside the window
  ASSERT_TRUE(form.view.progress);
  form.view.progress(0.5);
  EXPECT_EQ(form.bar->current().num(), form.bar->maximum() / 2);
  form.view.caption("Установка обновлений..");
  form.view.news("Новое: формы\r\nи проверки");
  EXPECT_EQ(form.caption->caption, "Установка обновлений..");
  EXPECT_EQ(form.news->getData(), "Новое: формы\r\nи проверки");
  EXPECT_EQ(Memvars().Get("C_STR_NEWS").str(), "Новое: формы\r\nи проверки");
  form.window->destroy();
}

// The window is drawn when it comes up (the installer then waits without an event loop), and
// the installer's boxes carry the program's title; answered as the program's boxes are.
TEST_F(InstallerWindowsGui, MainFormIsDrawnAtOnceAndBoxesCarryTheProgramsTitle) {
  inst::MainForm form = inst::BuildMainForm();
  QWidget* w = form.window->widget()->window();
  // Taken from the screen, because grabbing the widget itself would make it paint and so hide a
  // window that had not been drawn yet.
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(w->winId()).toImage();
  ASSERT_FALSE(shot.isNull());
  int black = 0, drawn = 0;
  // A sparse grid is enough: a shot of 600 x 400 gives 11 rows of 15 points. One wholly black
  // point fails the test.
  for (int y = 5; y < shot.height(); y += 37)
    for (int x = 5; x < shot.width(); x += 41) {
      const QColor c = shot.pixelColor(x, y);
      black += c.red() + c.green() + c.blue() == 0 ? 1 : 0;
      drawn += c.lightness() > 200 ? 1 : 0;
    }
  EXPECT_EQ(black, 0);
  EXPECT_GT(drawn, 0);

  std::string title, text;
  // SetupOB waits inside the box, so the answer has to come from a timer that fires while the box
  // is open.
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(gui::ActiveBox())) {
      title = box->windowTitle().toStdString();
      text = box->text().toStdString();
      box->done(0);
    }
  });
  answer.start();
  gui::QtUi qt;
  // The Qt port lives on this test's stack, so the previous one has to be set again before the
  // test ends.
  gui::UiPort* previous = gui::SetUi(&qt);
  const std::string root = os::WithSeparator(tamrel::testing::TempFolder("installer-box"));
  EXPECT_FALSE(inst::SetupOB(root, form.view, inst::InstallerSettings{0, 0}));
  gui::SetUi(previous);
  answer.stop();
  os::RemoveFolderTree(root);
  EXPECT_EQ(title, "Тамрел");
  // Position 0 means that the text begins with these words; what follows them is not compared.
  EXPECT_EQ(text.rfind("Нет файлов для обновления в директории: ", 0), 0u) << text;
  form.window->destroy();
}

// A box nobody answers closes by itself once its seconds have run out, saying what follows.
TEST_F(InstallerWindowsGui, BoxesNobodyAnswersCloseByThemselves) {
  gui::QtUi qt;
  gui::UiPort* previous = gui::SetUi(&qt);
  // The flag picks the closing sentence: true announces that the program starts again, false that
  // the installation goes on.
  for (bool last : {true, false}) {
    std::string said;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(gui::ActiveBox()))
        said = box->text().toStdString() + "|" + box->informativeText().toStdString();
    });
    look.start();
    // With a limit of 1 second and nobody to answer, Tell returns by itself; the timer has by then
    // noted the text many times over.
    inst::Tell("Обновление установлено", last, 1);
    look.stop();
    EXPECT_EQ(said, std::string("Обновление установлено|") +
                        (last ? "Программа запустится снова через 1 с." : "Установка продолжится через 1 с."));
  }
  gui::SetUi(previous);
}

}  // namespace
