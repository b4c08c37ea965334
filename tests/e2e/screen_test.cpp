// The program as a user meets it on the screen: real message boxes answered with keys, menus
// opened with the mouse, windows measured against the screen they open on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/gui/events.h"
#include "platform/gui/parts.h"
#include "platform/gui/ui_port.h"
#include "program_driver.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"
#include "ui/actions.h"
#include "ui/services.h"

namespace tamrel {
namespace {

// Messages on real boxes (the user answers them with keys); questions answered Yes.
class RealMessages : public gui::ScriptedUi {
 public:
  void Message(const std::string& text, const std::string& title, gui::MsgIcon icon) override {
    ScriptedUi::Message(text, title, icon);
    qt_.Message(text, title, icon);
  }

 private:
  gui::QtUi qt_;
};

void SendKey(QWidget* w, int key) {
  if (!w) return;
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

void Click(QWidget* w, QPoint at) {
  if (!w) return;
  const QPointF local(at), global(w->mapToGlobal(at));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

// The key goes where the user's key would: the focused widget of the active pop-up or
// window.
QWidget* KeyTarget(QWidget* window) {
  if (!window) return nullptr;
  QWidget* f = window->focusWidget();
  return f ? f : window;
}

class ScreenTest : public ProgramRunTest {
 protected:
  static void StartProgram(const std::function<void()>& registerMore) {
    InitUiServices();
    RegisterShellActions();
    registerMore();
    AppSys();
    EXPECT_EQ(Main(), 0);
  }
};

// A pop-up item whose function is not there says so; the message is answered with Enter and
// the main menu works afterwards.
TEST_F(ScreenTest, UnavailablePopupItemAnswersAndGivesTheMenuBack) {
  RealMessages real;
  gui::ScopedUi scoped(real);
  int step = 0;
  bool aboutRan = false;
  std::string boxText;
  QTimer idle;
  idle.setInterval(20);
  QObject::connect(&idle, &QTimer::timeout, [&]() {
    QWidget* popup = QApplication::activePopupWidget();
    QWidget* modal = QApplication::activeModalWidget();
    switch (step) {
      case 0:  // the institution first, then the toolbar's XML export button pressed
        if (ctx_.nKvart != 3 || gui::AppWindow() != RootWindow()) return;
        step = 1;
        Click(ToolbarButton(5013)->widget(), {10, 10});
        return;
      case 1:  // its first submenu opened, its first item chosen with the keys
        if (!popup) return;
        SendKey(popup, Qt::Key_Down);
        SendKey(popup, Qt::Key_Right);
        step = 2;
        return;
      case 2:
        if (!popup || !qobject_cast<QMenu*>(popup) || popup->parentWidget() == nullptr ||
            !qobject_cast<QMenu*>(popup->parentWidget()))
          return;
        SendKey(popup, Qt::Key_Return);
        step = 3;
        return;
      case 3:  // the message: answered with Enter
        if (!qobject_cast<QMessageBox*>(modal)) return;
        boxText = static_cast<QMessageBox*>(modal)->text().toStdString();
        SendKey(KeyTarget(modal), Qt::Key_Return);
        step = 4;
        return;
      case 4: {  // the main menu: "О программе" opened with the mouse, its first item chosen
        if (modal || popup) return;
        QMenuBar* bar = qobject_cast<QMenuBar*>(AppMenu()->widget());
        ASSERT_NE(bar, nullptr);
        const QList<QAction*> menus = bar->actions();
        ASSERT_GE(menus.size(), 8);
        Click(bar, bar->actionGeometry(menus[7]).center());
        step = 5;
        return;
      }
      case 5:
        if (!popup) return;
        SendKey(popup, Qt::Key_Down);
        SendKey(popup, Qt::Key_Return);
        step = 6;
        return;
      case 6:
        if (!aboutRan) return;
        step = 7;
        ASSERT_TRUE(QuitFromMenu());
        return;
      default:
        return;
    }
  });
  // Whatever stays open after ten seconds is closed, so that a fault ends the test.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&]() {
    ADD_FAILURE() << "the program hangs at step " << step;
    step = 100;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->done(0);
    if (QWidget* p = QApplication::activePopupWidget()) p->close();
    gui::PostAppEvent(gui::ev::Quit, Value(), Value(), nullptr);
  });
  watchdog.start(10000);

  SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
    if (id == "VVOD_DAT3") {
      Post(gui::ev::Activate, FindPartByName(&dlg, "period3"));
      Post(gui::ev::Activate, FindPartByName(&dlg, "ok"));
      idle.start();
    }
  });
  StartProgram([&]() {
    RegisterAction("CreateXML", {});  // not there in this test, whoever else registers it
    RegisterAction("ABOUT_TR", [&](const ActionArgs&) {
      aboutRan = true;
      return Value();
    });
  });
  idle.stop();
  watchdog.stop();

  EXPECT_EQ(boxText, ActionUnavailableText("Отчет об исполнении учреждением плана ФХД (4), 0503737"));
  EXPECT_TRUE(aboutRan);
  EXPECT_EQ(step, 7);
}

}  // namespace
}  // namespace tamrel
