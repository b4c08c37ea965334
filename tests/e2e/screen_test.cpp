// The program as a user meets it on the screen: real message boxes answered with keys, menus
// opened with the mouse, windows measured against the screen they open on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "forms/entry.h"
#include "forms/formmodel.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/xbase/functions.h"
#include "platform/gui/parts.h"
#include "platform/gui/ui_port.h"
#include "program_driver.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"
#include "support/test_control.h"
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
    QWidget* modal = gui::ActiveBox();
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
    QWidget* m = gui::ActiveBox();
    QWidget* p = QApplication::activePopupWidget();
    ADD_FAILURE() << "the program hangs at step " << step << (m ? " with a window on top: " : "")
                  << (m ? m->metaObject()->className() : "") << (p ? (p->isVisible() ? ", a visible pop-up open: " : ", a hidden pop-up open: ") : "") << (p ? p->windowTitle().toStdString() : "")
                  << (p && qobject_cast<QMenu*>(p) ? qobject_cast<QMenu*>(p)->title().toStdString() : "");
    step = 100;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->done(0);
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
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


// Every in-row column of the balance sheet and every total line, recomputed from the lines
// of the file: the rule of the in-row columns (итого of each half) and the row formulas
// (sums of lines, A<record> terms). Returns the disagreements, one text each.
std::vector<std::string> BalanceDisagreements(const std::string& path) {
  std::vector<std::string> out;
  forms::FormModel m = forms::FormModel::Load(path);
  auto same = [](double a, double b) { return std::fabs(a - b) < 0.005; };
  for (long r = 1; r <= m.RecCount(); ++r) {
    const std::string line = AllTrim(m.Text(r, "KODSTR"));
    if (!same(m.N(r, 4), m.N(r, 1) + m.N(r, 2) + m.N(r, 3)))
      out.push_back("line " + line + " column 4 (итого на начало)");
    if (!same(m.N(r, 8), m.N(r, 5) + m.N(r, 6) + m.N(r, 7)))
      out.push_back("line " + line + " column 8 (итого на конец)");
    const std::string f = AllTrim(m.Text(r, "FORMULA"));
    if (f.empty()) continue;
    for (int c = 1; c <= 8; ++c) {
      double sum = 0;
      int sign = 1;
      for (std::size_t i = 0; i < f.size();) {
        if (f[i] == '+' || f[i] == '-') {
          sign = f[i] == '-' ? -1 : 1;
          ++i;
        } else if (f[i] == 'A' || f[i] == 'a') {
          std::size_t j = i + 1;
          while (j < f.size() && std::isdigit(static_cast<unsigned char>(f[j]))) ++j;
          sum += sign * m.N(std::stol(f.substr(i + 1, j - i - 1)), c);
          i = j;
        } else {
          ++i;
        }
      }
      if (!same(m.N(r, c), sum)) out.push_back("total line " + line + " column " + std::to_string(c));
    }
  }
  return out;
}

// A figure typed into line 010, the cursor moved on, "Пересчитать" pressed: the line's own
// total, the section totals and the balance's currency all follow the typed figure, on disk.
// The same holds after a full check over a form whose figures were changed behind its back.
TEST_F(ScreenTest, RecalculationLeavesEveryRowAndTotalConsistent) {
  InitUiServices();
  RegisterShellActions();
  AppSys();
  ASSERT_TRUE(MainStartup());
  CallAction("Vibr_Peri", {Value(3)});
  ASSERT_EQ(ctx_.nKvart, 3);
  const std::string table = root_ + "/DBF/D1/F1263.DBF";
  ASSERT_TRUE(BalanceDisagreements(table).empty());
  double before010 = 0, before350 = 0;
  {
    forms::FormModel m = forms::FormModel::Load(table);
    for (long r = 1; r <= m.RecCount(); ++r) {
      if (m.Num(r, "KODN") == 10) before010 = m.N(r, 4);
      if (m.Num(r, "KODN") == 350) before350 = m.N(r, 4);
    }
  }
  double typedOver = 0;
  bool entryShown = false;
  SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
    if (id == "Vibor_Podr") ChooseFirstInstitution(dlg);
    if (id == "Vibor_OTHE") ChooseFirst(dlg);  // the balance sheet
    if (id == "Proverk2") Post(gui::ev::Activate, FindPartByName(&dlg, "ok"));
    if (id != "Vvod_korr") return;
    entryShown = true;
    gui::DispatchWaitingEvents();
    gui::Browse* b = EntryBrowse();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->colPos(), 3);
    table::WorkArea* a = table::Areas().Current();
    for (int i = 0; i < 10 && a->GetNum(a->FieldPos("KODN")) != 10; ++i) {
      b->down();
      b->forceStable();
    }
    ASSERT_EQ(a->GetNum(a->FieldPos("KODN")), 10);
    typedOver = a->GetNum(a->FieldPos("N1"));
    for (int key : {int('1'), int('0'), int('0'), int('0'), int('0'), int('0'), gui::key::Down}) {
      Post(gui::ev::Keyboard, gui::AppFocus() ? gui::AppFocus() : b, Value(key));
      gui::DispatchWaitingEvents();
    }
    Post(gui::ev::Activate, FindPartByName(&dlg, "ZAPO_FO"));
    gui::DispatchWaitingEvents();
    CloseEntryAndFormList(dlg);
  });
  CallAction("Vibor_Podr", {Value(2)});
  CallAction("Vibor_OTHE", {Value(1), Value(1)});
  ASSERT_TRUE(entryShown);
  {
    forms::FormModel m = forms::FormModel::Load(table);
    for (long r = 1; r <= m.RecCount(); ++r) {
      if (m.Num(r, "KODN") == 10) { EXPECT_DOUBLE_EQ(m.N(r, 4), before010 - typedOver + 100000); }
      if (m.Num(r, "KODN") == 350) { EXPECT_DOUBLE_EQ(m.N(r, 4), before350 - typedOver + 100000); }
    }
  }
  for (const std::string& d : BalanceDisagreements(table)) ADD_FAILURE() << "after Пересчитать: " << d;

  // Figures changed behind the program's back: a line's own figure and a total's part.
  {
    table::WorkArea& a = ws_.Use(table);
    for (long r = 1; r <= a.LastRec(); ++r) {
      a.GoTo(r);
      const double kodn = a.GetNum(a.FieldPos("KODN"));
      if (kodn == 10 || kodn == 260) {
        ASSERT_TRUE(a.RLock());
        a.Put("N5", Value(a.GetNum(a.FieldPos("N5")) + 250));
        a.Unlock(r);
      }
    }
    ws_.Close(a.number());
  }
  ASSERT_FALSE(BalanceDisagreements(table).empty());
  CallAction("Proverk2", {Value(2299)});
  for (const std::string& d : BalanceDisagreements(table)) ADD_FAILURE() << "after the full check: " << d;
}


// At 1024 x 768 every window the program opens fits the screen: the main window, the lists of
// institutions, reports and consolidated kinds, the form entry, the about box, the check
// window, and a message longer than the screen (its text scrolls inside it).
TEST_F(ScreenTest, EveryWindowFitsTheScreen) {
  gui::SetDesktopSizeForTests({1024, 768});
  RealMessages real;
  gui::ScopedUi scoped(real);
  std::map<std::string, QSize> tooLarge;
  std::set<std::string> seen;
  std::map<gui::Part*, int> closing;
  QPointer<QWidget> lastBox;
  QTimer poll;
  poll.setInterval(30);
  QObject::connect(&poll, &QTimer::timeout, [&]() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip) continue;
      std::string name = w->windowTitle().toStdString();
      if (name.empty()) name = w->metaObject()->className();
      seen.insert(name);
      const QSize size = w->frameGeometry().size();
      if (size.width() > 1024 || size.height() > 768) tooLarge[name] = size;
    }
    // The window on top is closed as its user would, once it was measured.
    if (QWidget* modal = gui::ActiveBox(); modal && !gui::Part::FromWidget(modal)) {
      if (auto* d = qobject_cast<QDialog*>(modal)) {
        if (lastBox == d) d->done(0);
        else lastBox = d;
      }
      return;
    }
    // Every other window of the program is asked to close, again every tenth turn (a window
    // busy with its work ignores the first request).
    for (QWidget* w : QApplication::topLevelWidgets()) {
      gui::Part* p = gui::Part::FromWidget(w);
      if (!w->isVisible() || !p || p == RootWindow() || p->kind() != gui::PartKind::Dialog) continue;
      if (closing[p]++ % 10 == 0) gui::PostAppEvent(gui::ev::Close, Value(), Value(), p);
    }
  });
  // The first institution; the balance sheet's entry on top of the report list.
  SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
    if (id == "Vibor_Podr") ChooseFirstInstitution(dlg);
    if (id == "Vibor_OTHE") ChooseFirst(dlg);
  });

  InitUiServices();
  RegisterShellActions();
  AppSys();
  ASSERT_TRUE(MainStartup());
  CallAction("Vibr_Peri", {Value(3)});
  poll.start();
  CallAction("Vibor_Podr", {Value(2)});
  ASSERT_FALSE(ctx_.MARDB.empty());
  closing.clear();
  CallAction("Vibor_OTHE", {Value(1), Value(1)});
  closing.clear();
  CallAction("Vibor_SVOD");
  closing.clear();
  CallAction("ABOUT_TR");
  closing.clear();
  CallAction("Proverk2", {Value(2299)});
  closing.clear();
  std::string lines;
  for (int i = 1; i <= 150; ++i) lines += "Строка протокола номер " + std::to_string(i) + "\r";
  gui::Ui().Message(lines, "Свод");
  poll.stop();

  for (const auto& [name, size] : tooLarge)
    ADD_FAILURE() << "«" << name << "» is " << size.width() << "x" << size.height();
  EXPECT_GE(seen.size(), 6u);
  std::string names;
  for (const auto& n : seen) names += n + "; ";
  std::cout << "windows measured: " << names << "\n";
}


// Without an open cell editor the keys move in the form's browse, and Escape closes the form
// and then the report list, as their close buttons do.
TEST_F(ScreenTest, KeysMoveInTheBrowseAndEscapeCloses) {
  InitUiServices();
  RegisterShellActions();
  AppSys();
  ASSERT_TRUE(MainStartup());
  CallAction("Vibr_Peri", {Value(3)});
  long afterDown = 0, afterPage = 0, start = 0;
  bool listClosed = false;
  SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
    if (id == "Vibor_Podr") ChooseFirstInstitution(dlg);
    if (id == "Vibor_OTHE") ChooseFirst(dlg);
    if (id != "Vvod_korr") return;
    gui::DispatchWaitingEvents();
    gui::Browse* b = EntryBrowse();
    ASSERT_NE(b, nullptr);
    table::WorkArea* a = table::Areas().Current();
    start = a->RecNo();
    Post(gui::ev::Keyboard, b, Value(gui::key::Down));
    gui::DispatchWaitingEvents();
    afterDown = table::Areas().Current()->RecNo();
    Post(gui::ev::Keyboard, b, Value(gui::key::PageDown));
    gui::DispatchWaitingEvents();
    afterPage = table::Areas().Current()->RecNo();
    Post(gui::ev::Keyboard, b, Value(gui::key::Esc));
    gui::Dialog* list = OTHEWindow();
    ASSERT_NE(list, nullptr);
    Post(gui::ev::Keyboard, ListOf(*list), Value(gui::key::Esc));
  });
  // Should Escape do nothing, the windows are closed after a while and the test fails.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&]() {
    ADD_FAILURE() << "Escape left a window open";
    for (QWidget* w : QApplication::topLevelWidgets())
      if (gui::Part* p = gui::Part::FromWidget(w); p && w->isVisible() && p != RootWindow())
        gui::PostAppEvent(gui::ev::Close, Value(), Value(), p);
  });
  CallAction("Vibor_Podr", {Value(2)});
  watchdog.start(20000);
  CallAction("Vibor_OTHE", {Value(1), Value(1)});  // returns only once both windows closed
  watchdog.stop();
  listClosed = OTHEWindow() == nullptr;
  EXPECT_EQ(afterDown, start + 1);
  EXPECT_GT(afterPage, afterDown + 1);
  EXPECT_TRUE(listClosed);
}

}  // namespace
}  // namespace tamrel
