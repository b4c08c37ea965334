// The program run through its own main loop on a demo root, with the user's usual answers on
// the way: nine months at start-up, the first institution, the program left from its menu.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <set>
#include <string>

#include "demo_root_fixture.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"
#include "support/test_control.h"
#include "ui/services.h"

namespace tamrel {

// The program's dialogs now shown: windows of their own and those inside the main window (the
// banner of institution and period, an "InfoBox" made anew by every choice, is not counted).
inline std::set<gui::Part*> ShownDialogs() {
  std::set<gui::Part*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (gui::Part* p = gui::Part::FromWidget(w);
        p && p->kind() == gui::PartKind::Dialog && w->isVisible() && p != RootWindow())
      out.insert(p);
  if (auto* root = dynamic_cast<gui::Dialog*>(RootWindow()))
    for (gui::Part* holder : {static_cast<gui::Part*>(root), static_cast<gui::Part*>(root->drawingArea())})
      for (gui::Part* c : holder->childList())
        if (c->kind() == gui::PartKind::Dialog && c->isVisible() && c->name != "InfoBox") out.insert(c);
  return out;
}

class ProgramRunTest : public DemoRootTest {
 protected:
  void SetUp() override {
    DemoRootTest::SetUp();
    ResetQuitForTests();
  }
  void TearDown() override {
    ResetQuitForTests();
    DemoRootTest::TearDown();
  }

  // What RunTamrel does, the main window kept for the test's own checks afterwards.
  static void RunMainLoop() {
    InitUiServices();
    RegisterShellActions();
    AppSys();
    EXPECT_EQ(Main(), 0);
  }
  // The program started as the main window does it, on the nine months and the first
  // institution; the test drives it from there without the main loop.
  void StartOnFirstInstitution() {
    InitUiServices();
    RegisterShellActions();
    AppSys();
    ASSERT_TRUE(MainStartup());
    CallAction("Vibr_Peri", {Value(3)});
    SetDialogShownHookForTests([](const std::string& id, gui::Dialog& dlg) {
      if (id == "Vibor_Podr") ChooseFirstInstitution(dlg);
    });
    CallAction("Vibor_Podr", {Value(2)});
    SetDialogShownHookForTests({});
    ASSERT_FALSE(ctx_.MARDB.empty());
  }
  // The test's next step, run each time the main window is idle again (once `steps` is started).
  static void OnIdle(QTimer& steps, std::function<void()> step) {
    steps.setInterval(0);
    QObject::connect(&steps, &QTimer::timeout, [step = std::move(step)]() {
      if (gui::AppWindow() == RootWindow()) step();
    });
  }
  // The start-up's period dialog answered with nine months; the test's steps run from then on,
  // each time the main window is idle.
  static void AnswerNineMonths(gui::Dialog& dlg, QTimer& steps) {
    Post(gui::ev::Activate, FindPartByName(&dlg, "period3"));
    Post(gui::ev::Activate, FindPartByName(&dlg, "ok"));
    steps.start();
  }
  // The program's main loop on the nine months and the first institution, the test's steps run
  // from `idle`; the steps and `watch` are stopped and the answers taken away once it has ended.
  static void RunOnFirstInstitution(QTimer& idle, QTimer& watch) {
    SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
      if (id == "VVOD_DAT3") AnswerNineMonths(dlg, idle);
      else if (id == "Vibor_Podr") ChooseFirstInstitution(dlg);
    });
    RunMainLoop();
    idle.stop();
    watch.stop();
    SetDialogShownHookForTests({});
  }
  static int ItemOf(gui::Menu& m, const std::string& caption) {
    for (int i = 1; i <= m.numItems(); ++i)
      if (m.itemCaption(i) == caption) return i;
    return 0;
  }
  // Chooses the item of the bar's menu (0 the first); false when the menu has no such item.
  static bool ChooseMenuItem(int menu, const std::string& caption) {
    gui::Menu& m = *MainWindow().menus.at(menu);
    const int item = ItemOf(m, caption);
    if (item > 0) m.chooseItem(item);
    return item > 0;
  }
  static bool QuitFromMenu() { return ChooseMenuItem(8, "~Выход "); }
  static gui::PushButton* ToolbarButton(int bitmap) {
    for (auto& b : MainWindow().buttons)
      if (b->bitmap == bitmap) return b.get();
    return nullptr;
  }
};

}  // namespace tamrel
