// The wait on an outside program: a progress window in front of the window that started it,
// and "Прервать", its close box or Escape end the program (killed when it will not end).
#include "ui/programwait.h"

#include <gtest/gtest.h>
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
#include "platform/os/paths.h"
#include "ui/actions.h"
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
    dir_ = os::MakeTempFolder("programwait-test");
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

// A question asked while a run's progress window is up stands above it: the box is the active
// modal window and belongs to the progress window, and the keys come back to it afterwards.
TEST_F(ProgramWaitTest, AQuestionOfARunIsAboveItsProgressWindow) {
  RunProgress run("Прием отчетов из интернета", 3);
  gui::Part* progress = gui::AppWindow();
  ASSERT_NE(progress, main_.get());
  QWidget* progressWindow = progress->widget()->window();
  QPointer<QWidget> box;
  QWidget* boxParent = nullptr;
  QTimer::singleShot(0, [&] {
    box = QApplication::activeModalWidget();
    if (!box) return;
    boxParent = box->parentWidget() ? box->parentWidget()->window() : nullptr;
    if (auto* m = qobject_cast<QMessageBox*>(box.data()))
      for (QAbstractButton* b : m->buttons())
        if (b->text() == "Да") b->click();
  });
  const bool yes = gui::Ui().Confirm("Перезагрузить файлы?", "Подтверждение", gui::ConfirmButtons::YesNo, true,
                                     gui::MsgIcon::Question);
  ASSERT_TRUE(box || yes);
  EXPECT_TRUE(yes);
  EXPECT_EQ(boxParent, progressWindow);
  EXPECT_FALSE(run.StopRequested());
}

}  // namespace
}  // namespace tamrel
