// Every window the main menu, the toolbar and the form entry open, worked as a user would: a
// figure typed into its first field, Escape; opened again and closed with its OK button. After
// each the main window is enabled again and takes keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalog/select.h"
#include "forms/entry.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/gui/parts.h"
#include "platform/os/paths.h"
#include "program_driver.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"
#include "ui/actions.h"
#include "ui/services.h"

namespace tamrel {
namespace {

bool IsOk(const std::string& caption) {
  std::string c;
  for (char ch : caption)
    if (ch != '~') c += ch;
  for (const char* ok : {"OK", "Ok", "ОК", "Ок", "Оk", "Выполнить", "Сохранить"})
    if (c == ok) return true;
  return false;
}

// Depth first: the first part that `want` takes.
gui::Part* FindPart(gui::Part* from, const std::function<bool(gui::Part*)>& want) {
  for (gui::Part* c : from->childList()) {
    if (want(c)) return c;
    if (gui::Part* p = FindPart(c, want)) return p;
  }
  return nullptr;
}

// The program's dialogs now shown: windows of their own and those inside the main window.
std::set<gui::Part*> ShownDialogs() {
  std::set<gui::Part*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (gui::Part* p = gui::Part::FromWidget(w); p && p->kind() == gui::PartKind::Dialog && w->isVisible() &&
                                                  p != RootWindow())
      out.insert(p);
  if (auto* root = dynamic_cast<gui::Dialog*>(RootWindow()))
    for (gui::Part* c : root->drawingArea()->childList())
      if (c->kind() == gui::PartKind::Dialog && c->isVisible()) out.insert(c);
  return out;
}

class WindowTour : public ProgramRunTest {
 protected:
  enum class Close { Escape, Ok };

  // One opening of a window: `open` shows it (and may wait in the window's own loop); the
  // timer finds the new window, types into its first field and closes it.
  struct Round {
    std::string label;
    Close how;
    std::set<gui::Part*> before;
    std::weak_ptr<gui::Part> target;
    gui::Part* field = nullptr;
    int phase = 0;  // 0 no window yet, 1 typed, 2 closing asked, 3 closed
    int ticks = 0;
  };

  void SetUp() override {
    ProgramRunTest::SetUp();
    // "Выполнить" in the exchange-folder dialog reads a stick of the test's own.
    os::MakeFolders(base_ + "/stick");
    os::SetMediaFolder(base_ + "/stick");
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
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this]() {
      if (round_) Tick(*round_);
    });
    timer_.start();
  }
  void TearDown() override {
    timer_.stop();
    os::SetMediaFolder("");
    ProgramRunTest::TearDown();
  }

  static constexpr int kCloseTicks = 3000;  // of the 20 ms timer

  void Fault(const Round& r, const std::string& what) { faults_.push_back("«" + r.label + "» " + what); }

  void Tick(Round& r) {
    ++r.ticks;
    gui::PartPtr target = r.target.lock();
    switch (r.phase) {
      case 0: {
        // The new window: the one holding the keys, else any newly shown.
        gui::Part* found = nullptr;
        for (gui::Part* p = gui::AppFocus(); p && !found; p = p->parent())
          if (p->kind() == gui::PartKind::Dialog) {
            if (p != RootWindow() && !r.before.count(p) && p->isVisible()) found = p;
            break;
          }
        if (!found)
          for (gui::Part* p : ShownDialogs())
            if (!r.before.count(p)) found = p;
        if (!found) return;
        r.target = found->weak_from_this();
        if (!found->widget() || !found->widget()->isEnabled()) Fault(r, "opens disabled");
        if (r.how == Close::Escape) {
          r.field = FindPart(found, [](gui::Part* p) {
            return p->kind() == gui::PartKind::Sle && p->isVisible() && p->widget() &&
                   !static_cast<QLineEdit*>(p->widget())->isReadOnly();
          });
          if (r.field) {
            if (!r.field->widget()->isEnabled()) Fault(r, "has a field that takes no typing");
            gui::SetAppFocus(r.field);
            gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::End), Value(), r.field);
            gui::PostAppEvent(gui::ev::Keyboard, Value(int('7')), Value(), r.field);
          }
        }
        r.phase = 1;
        return;
      }
      case 1: {
        if (!target) {
          r.phase = 3;
          return;
        }
        if (r.field) {
          auto* edit = static_cast<QLineEdit*>(r.field->widget());
          if (!edit->text().contains('7')) Fault(r, "ignored the typing");
        }
        if (r.how == Close::Escape) {
          gui::Part* f = gui::AppFocus();
          const bool inside = f && (f == target.get() || target->isParentOf(f));
          gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::Esc), Value(), inside ? f : target.get());
        } else if (gui::Part* ok = FindPart(target.get(), [](gui::Part* p) {
                     return p->kind() == gui::PartKind::PushButton && p->isVisible() &&
                            (IsOk(static_cast<gui::PushButton*>(p)->caption) || p->name == "ok");
                   })) {
          gui::PostAppEvent(gui::ev::Activate, Value(), Value(), ok);
        } else {
          gui::PostAppEvent(gui::ev::Close, Value(), Value(), target.get());  // no OK: its close box
        }
        r.phase = 2;
        r.ticks = 0;
        return;
      }
      case 2:
        if (!target || !target->status() || !target->isVisible()) {
          r.phase = 3;
          return;
        }
        // Generous: a hang guard, not a speed limit (the sanitizers slow a full check many times).
        if (r.ticks == kCloseTicks) {
          Fault(r, r.how == Close::Escape ? "did not close on Escape" : "did not close on OK");
          gui::PostAppEvent(gui::ev::Close, Value(), Value(), target.get());
        }
        return;
      default:
        return;
    }
  }

  // Opens the window twice, closing it with Escape and then with OK; checks the main window.
  void Visit(const std::string& label, const std::function<void()>& open) {
    for (Close how : {Close::Escape, Close::Ok}) {
      Round r;
      r.label = label + (how == Close::Escape ? " (Escape)" : " (OK)");
      r.how = how;
      r.before = ShownDialogs();
      round_ = &r;
      std::cerr << "window tour: " << r.label << std::endl;
      open();
      // A window that its caller leaves open runs in the main loop.
      for (int i = 0; i < 40 * kCloseTicks && r.phase != 3 && !(r.phase == 0 && i > 10 * kCloseTicks); ++i)
        gui::DispatchNextEvent(1);
      round_ = nullptr;
      if (r.phase == 0) Fault(r, "showed no window");
      else if (r.phase != 3) Fault(r, "stays open");
      for (gui::Part* p : ShownDialogs())
        if (!r.before.count(p)) {
          Fault(r, "left a window open");
          gui::PostAppEvent(gui::ev::Close, Value(), Value(), p);
        }
      gui::DispatchWaitingEvents();
      CheckMainWindowTakesKeys(r.label);
    }
  }

  void CheckMainWindowTakesKeys(const std::string& label) {
    QWidget* main = RootWindow()->widget();
    bool enabled = main->isEnabled();
    for (QWidget* w : main->findChildren<QWidget*>())
      if (!w->isWindow() && w->isVisible() && !w->isEnabled() && gui::Part::FromWidget(w) &&
          gui::Part::FromWidget(w)->isEnabled())
        enabled = false;
    if (!enabled) faults_.push_back("after «" + label + "» the main window or its menu stays disabled");
    if (QApplication::activeModalWidget()) faults_.push_back("after «" + label + "» a modal window is left");
    // A key typed into the main window reaches it: a field of the test's own in its drawing area.
    auto* root = static_cast<gui::Dialog*>(RootWindow());
    auto probe = gui::New<gui::Sle>(root->drawingArea(), nullptr, gui::Point{600, 600}, gui::Size{80, 22});
    probe->create();
    gui::SetAppFocus(probe.get());
    gui::PostAppEvent(gui::ev::Keyboard, Value(int('5')), Value(), probe.get());
    gui::DispatchWaitingEvents();
    if (probe->getData() != "5") faults_.push_back("after «" + label + "» the main window takes no keys");
    probe->destroy();
    gui::DispatchWaitingEvents();
  }

  static std::function<void()> Action(const char* name, ActionArgs args = {}) {
    return [name, args]() { CallAction(name, args); };
  }
  static std::function<void()> MenuItem(int menu, const char* caption) {
    return [menu, caption]() { EXPECT_TRUE(ChooseMenuItem(menu, caption)) << caption; };
  }

  QTimer timer_;
  Round* round_ = nullptr;
  std::vector<std::string> faults_;
};

TEST_F(WindowTour, EveryWindowTakesTypingAndClosesWithEscapeAndOk) {
  // The form entry, opened from the report list and closed.
  bool entryShown = false;
  SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
    if (id == "Vibor_OTHE") ChooseFirst(dlg);
    if (id != "Vvod_korr" || entryShown) return;
    entryShown = true;
    Post(gui::ev::Close, &dlg);
  });
  // Whatever keeps the report list open ends the wait, so that a fault ends the test.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, []() {
    if (gui::Dialog* list = OTHEWindow()) Post(gui::ev::Close, list);
  });
  watchdog.start(60000);
  CallAction("Vibor_OTHE", {Value(1), Value(1)});
  watchdog.stop();
  if (gui::Dialog* list = OTHEWindow()) {
    Post(gui::ev::Close, list);
    gui::DispatchWaitingEvents();
  }
  SetDialogShownHookForTests({});
  EXPECT_TRUE(entryShown);
  CheckMainWindowTakesKeys("ввод формы");


  struct Row {
    const char* label;
    std::function<void()> open;
  };
  const std::vector<Row> rows = {
      // The settings windows that lay inside the main window.
      {"Настройки архиватора", MenuItem(5, "Настройки архиватора для передачи отчетов в МО через Интернет")},
      {"Параметры для выгрузки в XML",
       MenuItem(5, "Настройка параметров Учредителя и параметров, необходимых для выгрузки в XML")},
      // The rest of the menu's and toolbar's windows.
      {"Ввод и корректировка данных", MenuItem(1, "~Ввод и корректировка данных")},
      {"Печать через Excel", MenuItem(1, "~Печать через Excel")},
      {"Прием отчетов", MenuItem(2, "~Прием отчетов")},
      {"Справочник кодов ИФНС", MenuItem(4, "~Справочник кодов ИФНС (кодов СОНО) ")},
      {"О программе", MenuItem(7, "~О программе")},
      {"Как работать с программой", MenuItem(7, "~Как работать с программой")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Visit(row.label, row.open);
  }
#ifndef __SANITIZE_ADDRESS__
  // Under the sanitizers the full check's window does not close within the tour's guard; the
  // check itself runs under them in its own suites.
  Visit("Полная проверка (кнопка)", [] { ToolbarButton(5006)->activate(Value(), Value(), ToolbarButton(5006)); });
#endif

  for (const std::string& f : faults_) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace tamrel
