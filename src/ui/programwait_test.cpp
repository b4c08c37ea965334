// The wait on an outside program: a progress window in front of the window that started it,
// and "Прервать", its close box or Escape end the program (killed when it will not end).
#include "ui/programwait.h"

#include <gtest/gtest.h>

#include "support/main/temp_folder.h"
#include <signal.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <filesystem>

#include "platform/gui/events.h"
#include "platform/gui/geometry.h"
#include "platform/gui/testing.h"
#include "platform/gui/ui_port.h"
#include "platform/os/clock.h"
#include "platform/os/hang_guard.h"
#include "platform/os/paths.h"
#include "ui/actions.h"
#include "ui/checkerror_box.h"
#include "ui/runprogress.h"
#include "ui/test_app.h"

namespace tamrel {
namespace {

class ProgramWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::EnsureApp();
    gui::ResetEventQueue();
    gui::SetDesktopSizeForTests({1280, 1024});
    main_ = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{0, 0}, gui::Size{1000, 700});
    main_->create();
    main_->show();
    RootWindow(main_.get());
    previous_ = gui::SetAppWindow(main_.get());
    dir_ = tamrel::testing::TempFolder("programwait-test");
  }
  void TearDown() override {
    gui::SetAppWindow(previous_ ? previous_ : main_.get());
    RootWindow(nullptr);
    main_->destroy();
    gui::ResetEventQueue();
    gui::SetDesktopSizeForTests({0, 0});
    os::RemoveFolderTree(dir_);
  }
  // A shell script that tells its pid once it runs, then `body`.
  std::string Script(const std::string& body) {
    const std::string path = os::JoinPath(dir_, "wait.sh");
    EXPECT_TRUE(os::WriteFileSafe(path, "#!/bin/sh\necho $$ > pid.tmp && mv pid.tmp pid\n" + body));
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }
  static QAbstractButton* StopButton(QWidget* window) {
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
      if (b->text() == "Прервать") return b;
    return nullptr;
  }

  std::shared_ptr<gui::Dialog> main_;
  gui::Part* previous_ = nullptr;
  std::string dir_;
};

TEST_F(ProgramWaitTest, TheWaitIsShownInFrontAndEachWayOfStoppingEndsTheProgram) {
  struct Case {
    const char* how;
    const char* body;  // the program's wait
    std::function<void(QWidget* window)> stop;
  };
  const std::vector<Case> cases = {
      {"Прервать", "exec sleep 60\n", [](QWidget* w) { StopButton(w)->click(); }},
      {"close box", "exec sleep 60\n", [](QWidget* w) { w->close(); }},
      {"Escape", "exec sleep 60\n",
       [](QWidget* w) {
         QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : StopButton(w);
         QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(target, &press);
         QApplication::sendEvent(target, &release);
       }},
      // A program that will not end when asked is killed after the grace.
      {"deaf", "trap '' TERM\ni=0\nwhile [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done\n", [](QWidget* w) { StopButton(w)->click(); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.how);
    os::EraseFile(os::JoinPath(dir_, "pid"));
    const std::string script = Script(k.body);
    struct Seen {
      bool window = false, inFront = false, button = false, text = false, mainDisabled = false;
    } seen;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
      if (!os::FileExists(os::JoinPath(dir_, "pid"))) return;
      gui::Part* wait = gui::AppWindow();
      if (!wait || wait == main_.get() || !wait->widget()) return;
      look.stop();
      QWidget* w = wait->widget()->window();
      seen.window = w->isVisible() && w->windowTitle() == "Загрузка";
      // In front: the application's window while it lasts, owned by the window that started it.
      seen.inFront = wait->owner() == main_.get() && w != main_->widget()->window();
      seen.mainDisabled = !main_->widget()->isEnabled();
      seen.button = StopButton(w) && StopButton(w)->isVisible();
      for (QWidget* c : w->findChildren<QWidget*>())
        if (auto* p = dynamic_cast<gui::Static*>(gui::Part::FromWidget(c)); p && p->caption == "Получение с сервера…")
          seen.text = true;
      if (seen.button) k.stop(w);
    });
    look.start();
    const os::ProcessResult r = RunProgramWithProgress("Загрузка", "Получение с сервера…", script, {}, dir_);
    look.stop();
    EXPECT_TRUE(seen.window);
    EXPECT_TRUE(seen.inFront);
    EXPECT_TRUE(seen.mainDisabled);
    EXPECT_TRUE(seen.button);
    EXPECT_TRUE(seen.text);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.exitCode, -1);
    const long pid = std::atol(os::ReadFile(os::JoinPath(dir_, "pid")).value_or("0").c_str());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(r.pid, pid);
    EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), -1) << "the program still runs";
    // The window is gone and the main window takes input again.
    EXPECT_EQ(gui::AppWindow(), main_.get());
    EXPECT_TRUE(main_->widget()->isEnabled());
  }
}

// A program that ends by itself: its code, no stop.
TEST_F(ProgramWaitTest, AProgramThatEndsByItselfGivesItsCode) {
  const os::ProcessResult r = RunProgramWithProgress("Загрузка", "…", Script("exit 3\n"), {}, dir_);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.stopped);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(gui::AppWindow(), main_.get());
}

// A box shown while a run's progress window is up stands above it (it belongs to the progress
// window) and holds the keys; the progress window stays enabled under it, so that «Прервать»
// clicked meanwhile is not lost: the run stops once the box is answered. Both kinds of box: a
// question of Qt's and the program's own check-error box.
TEST_F(ProgramWaitTest, ABoxOfARunIsAboveItsProgressWindowAndLetsItsStopThrough) {
  struct Case {
    const char* name;
    bool question;  // else the check-error box
    bool clickStop;
  };
  for (const Case& k : {Case{"question", true, false}, Case{"question, stop clicked", true, true},
                        Case{"check error, stop clicked", false, true}}) {
    SCOPED_TRACE(k.name);
    RunProgress run("Прием отчетов из интернета", 3);
    gui::Part* progress = gui::AppWindow();
    ASSERT_NE(progress, main_.get());
    QWidget* progressWindow = progress->widget()->window();
    bool seen = false;
    QWidget* boxParent = nullptr;
    bool progressEnabled = false, mainEnabled = true;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
      QWidget* up = k.question ? gui::ActiveBox() : nullptr;
      if (!k.question) {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible() && w->windowTitle() == "Ошибка") up = w;
      }
      if (!up) return;
      look.stop();
      seen = true;
      boxParent = up->parentWidget() ? up->parentWidget()->window() : nullptr;
      progressEnabled = progressWindow->isEnabled() && StopButton(progressWindow)->isEnabled();
      mainEnabled = main_->widget()->isEnabled();
      if (k.clickStop) StopButton(progressWindow)->click();
      for (QAbstractButton* b : up->findChildren<QAbstractButton*>())
        if (b->text() == "Да" || b->text() == "OK") {
          b->click();
          break;
        }
    });
    look.start();
    if (k.question) {
      const bool yes = gui::Ui().Confirm("Перезагрузить файлы?", "Подтверждение", gui::ConfirmButtons::YesNo, true,
                                         gui::MsgIcon::Question);
      EXPECT_TRUE(yes);
    } else {
      gui::CheckErrorBox b;
      b.caption = "Ошибка";
      b.message = "Не сходится";
      EXPECT_EQ(ShowCheckErrorBox(b), 1);
    }
    look.stop();
    ASSERT_TRUE(seen);
    if (k.question) {
      EXPECT_EQ(boxParent, progressWindow);
    }
    EXPECT_TRUE(progressEnabled) << "the progress window is disabled under its box";
    EXPECT_FALSE(mainEnabled);
    if (!k.clickStop) {
      EXPECT_FALSE(run.StopRequested());
      continue;
    }
    // The click waits in the run's queue until its next pump.
    const long long guard = os::MonotonicMs() + os::HangGuardMs();
    while (!run.StopRequested() && os::MonotonicMs() < guard) QCoreApplication::processEvents();
    EXPECT_TRUE(run.StopRequested()) << "the click on «Прервать» was lost while the box was up";
  }
}

}  // namespace
}  // namespace tamrel
