// The daily road of a user: start the program on the demo root, choose the nine months,
// an institution and its balance sheet, type a figure into the entry browse, close it, and
// find the figure in the report's DBF file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QEvent>
#include <functional>
#include <map>
#include <set>

#include "calc/register.h"
#include "catalog/dialogs.h"
#include "catalog/select.h"
#include "forms/entry.h"
#include "forms/korrekt.h"
#include "platform/gui/events.h"
#include "platform/gui/geometry.h"
#include "platform/gui/keys.h"
#include "platform/gui/ui_port.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"
#include "demo_root_fixture.h"
#include "support/dbf_fixture.h"
#include "support/test_control.h"
#include "ui/actions.h"
#include "ui/services.h"

namespace tamrel {
namespace {

namespace k = gui::key;

class ReportEntry : public DemoRootTest {};

TEST_F(ReportEntry, TypedFigureReachesTheReportFile) {
  // Start-up as the program does it, the report editor registered beside the shell.
  InitUiServices();
  RegisterShellActions();
  RegisterFormActions();
  AppSys();
  ASSERT_TRUE(MainStartup());
  ASSERT_EQ(ctx_.GODD, 2026);

  // The period menu: nine months.
  CallAction("Vibr_Peri", {Value(3)});
  ASSERT_EQ(ctx_.nKvart, 3);

  bool entryShown = false;
  int entryColumns = 0;
  SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
    if (id == "Vibor_Podr") {
      ChooseFirstInstitution(dlg);
    } else if (id == "Vibor_OTHE") {  // the first report: the balance sheet
      ChooseFirst(dlg);
    } else if (id == "Vvod_korr") {
      entryShown = true;
      gui::DispatchWaitingEvents();
      gui::Browse* b = EntryBrowse();
      ASSERT_NE(b, nullptr);
      entryColumns = b->colCount();
      EXPECT_EQ(b->colPos(), 3);
      b->down();  // the second line of the form
      b->forceStable();
      for (int key : {int('1'), int('2'), int('3'), int('4'), int('.'), int('5'), int('6'), k::Down}) {
        gui::Part* to = gui::AppFocus() ? gui::AppFocus() : b;
        Post(gui::ev::Keyboard, to, Value(key));
        gui::DispatchWaitingEvents();
      }
      CloseEntryAndFormList(dlg);
    }
  });

  CallAction("Vibor_Podr", {Value(2)});
  ASSERT_EQ(ctx_.kodorg, 1);
  CallAction("Vibor_OTHE", {Value(1), Value(1)});

  EXPECT_TRUE(entryShown);
  EXPECT_EQ(entryColumns, 2 + 8);
  EXPECT_EQ(ws_.Current(), nullptr);  // every table closed afterwards

  const std::string table = root_ + "/DBF/D1/F1263.DBF";
  ASSERT_TRUE(os::FileExists(table));
  const auto rows = testing::ReadDbf(table);
  ASSERT_GE(rows.size(), 2u);
  table::Structure s = table::ReadStructure(table);
  int n1 = 0;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i].name == "N1") n1 = static_cast<int>(i);
  ASSERT_GT(n1, 0);
  EXPECT_DOUBLE_EQ(rows[1][n1].num(), 1234.56);
  for (const auto& e : ui_.log) ADD_FAILURE() << e.kind << ": " << e.text;  // nothing asked or told
}


// A figure whose row total its column cannot hold is refused by the cell before anything is
// written, in the words of a digit too many: the balance sheet's line 050, 1 in its first figure,
// 999 999 999 999,99 into its second; the row's total «итого» stays the sum of what is stored.
TEST_F(ReportEntry, AFigureWhoseRowTotalCannotFitIsRefusedBeforeItIsWritten) {
  InitUiServices();
  RegisterShellActions();
  RegisterFormActions();
  RegisterCalcActions();
  AppSys();
  ASSERT_TRUE(MainStartup());
  CallAction("Vibr_Peri", {Value(3)});
  bool entryShown = false;
  SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
    if (id == "Vibor_Podr") {
      ChooseFirstInstitution(dlg);
    } else if (id == "Vibor_OTHE") {
      ChooseFirst(dlg);
    } else if (id == "Vvod_korr") {
      entryShown = true;
      gui::DispatchWaitingEvents();
      gui::Browse* b = EntryBrowse();
      ASSERT_NE(b, nullptr);
      for (int i = 0; i < 80 && AllTrim(b->getColumn(1)->rowText(b->rowPos())) != "050"; ++i) {
        b->down();
        b->forceStable();
      }
      ASSERT_EQ(AllTrim(b->getColumn(1)->rowText(b->rowPos())), "050");
      std::vector<int> keys = {int('1'), k::Tab};
      for (char ch : std::string("999999999999.99")) keys.push_back(ch);
      keys.push_back(k::Down);
      for (int key : keys) {
        gui::Part* to = gui::AppFocus() ? gui::AppFocus() : b;
        Post(gui::ev::Keyboard, to, Value(key));
        gui::DispatchWaitingEvents();
      }
      CloseEntryAndFormList(dlg);
    }
  });
  CallAction("Vibor_Podr", {Value(2)});
  CallAction("Vibor_OTHE", {Value(1), Value(1)});
  ASSERT_TRUE(entryShown);

  const std::string table = root_ + "/DBF/D1/F1263.DBF";
  const table::Structure st = table::ReadStructure(table);
  std::map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < st.size(); ++i) at[st[i].name] = i;
  bool found = false;
  for (const auto& rec : testing::ReadDbf(table)) {
    if (AllTrim(rec[at["KODSTR"]].str()) != "050") continue;
    found = true;
    EXPECT_DOUBLE_EQ(rec[at["N1"]].num(), 1);
    EXPECT_LT(rec[at["N2"]].num(), 999999999999.0) << "the figure was written";
    EXPECT_NEAR(rec[at["N4"]].num(), rec[at["N1"]].num() + rec[at["N2"]].num() + rec[at["N3"]].num(), 1e-6)
        << "the row's total does not follow what is stored";
  }
  EXPECT_TRUE(found);
  const std::vector<std::string> said = ui_.texts("message");
  ASSERT_EQ(said.size(), 1u) << (said.empty() ? "" : said.back());
  // The total's column named as its heading shows it, not by its field (N4).
  EXPECT_EQ(said[0].rfind("Число не помещается в графу: итог строки в графе «На начало года: итого» был бы ", 0), 0u)
      << said[0];
  EXPECT_NE(said[0].find("а в графе не более 999\u00A0999\u00A0999\u00A0999,99. Число не принято."), std::string::npos) << said[0];
}

// A port that looks at the grid whenever the program says something.
class GridWatchingUi : public gui::ScriptedUi {
 public:
  std::function<void(const std::string&)> onMessage;
  void Message(const std::string& text, const std::string& title, gui::MsgIcon icon) override {
    ScriptedUi::Message(text, title, icon);
    if (onMessage) onMessage(text);
  }
};

// A row of the entry grid's figures as shown (columns 3 on).
std::string ShownRow(gui::Browse* b, int r) {
  std::string t;
  for (int c = 3; c <= b->colCount(); ++c) t += b->getColumn(c)->rowText(r) + "|";
  return t;
}

// The names of the grid's rows that do not show what the form's table stores.
std::vector<std::string> StaleRows(gui::Browse* b, const std::string& table) {
  std::vector<std::string> stale;
  const auto rows = testing::ReadDbf(table);
  const table::Structure st = table::ReadStructure(table);
  std::size_t name = 0;
  std::vector<std::size_t> n(9, 0);
  for (std::size_t i = 0; i < st.size(); ++i) {
    if (st[i].name == "NAME") name = i;
    for (int k = 1; k <= 8; ++k)
      if (st[i].name == "N" + std::to_string(k)) n[k] = i;
  }
  for (int r = 1; r <= b->filledRows(); ++r) {
    const std::string shownName = RTrim(b->getColumn(2)->rowText(r));
    for (const auto& rec : rows) {
      if (shownName.empty() || RTrim(rec[name].str()) != shownName) continue;
      std::string stored;
      for (int c = 3; c <= b->colCount(); ++c) stored += Transform(rec[n[c - 2]], b->getColumn(c)->picture) + "|";
      if (ShownRow(b, r) != stored) stale.push_back(shownName);
      break;
    }
  }
  return stale;
}

void Press(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

// The balance sheet's grid: line codes as the form prints them; "Импорт из ФК" clicked with the
// mouse shows the loaded figures in the grid before the box "Выполняется предварительный расчет
// формы", and the keys are the grid's again afterwards.
TEST_F(ReportEntry, TreasuryImportShowsItsFiguresFirstAndGivesTheKeysBack) {
  GridWatchingUi watching;
  gui::ScopedUi scoped(watching);
  InitUiServices();
  RegisterShellActions();
  RegisterFormActions();
  AppSys();
  ASSERT_TRUE(MainStartup());
  CallAction("Vibr_Peri", {Value(3)});
  ASSERT_EQ(ctx_.nKvart, 3);
  const std::string table = root_ + "/DBF/D1/F1263.DBF";
  {  // the form's figures emptied, so that the figures the import brings show as new
    table::WorkArea& a = ws_.Use(table);
    for (long r = 1; r <= a.LastRec(); ++r) {
      a.GoTo(r);
      ASSERT_TRUE(a.RLock());
      for (int n = 1; n <= 8; ++n) a.Put("N" + std::to_string(n), Value(0.0));
      a.Unlock(r);
    }
    ws_.Close(a.number());
  }

  bool entryShown = false, boxSeen = false;
  int changedRows = 0;
  std::vector<std::string> codes, stale;
  SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
    if (id == "Vibor_Podr") {
      ChooseFirstInstitution(dlg);
    } else if (id == "Vibor_OTHE") {
      ChooseFirst(dlg);
    } else if (id == "Vvod_korr") {
      entryShown = true;
      gui::DispatchWaitingEvents();
      gui::Browse* b = EntryBrowse();
      ASSERT_NE(b, nullptr);
      b->forceStable();
      for (int r = 1; r <= 4; ++r) codes.push_back(b->getColumn(1)->rowText(r));
      std::vector<std::string> before;
      for (int r = 1; r <= b->filledRows(); ++r) before.push_back(ShownRow(b, r));
      // At the box, each row of the grid shows what the form now stores.
      watching.onMessage = [&, b, before](const std::string& text) {
        if (text != "Выполняется предварительный расчет формы") return;
        boxSeen = true;
        stale = StaleRows(b, table);
        for (int r = 1; r <= b->filledRows() && static_cast<std::size_t>(r) <= before.size(); ++r)
          if (before[r - 1] != ShownRow(b, r)) ++changedRows;
      };
      auto* button = dynamic_cast<gui::PushButton*>(FindPartByName(&dlg, "ZA_IZ_FK"));
      ASSERT_TRUE(button && button->widget());
      QWidget* w = button->widget();
      // The dialog is the active window, as it is under the user's pointer.
      w->window()->activateWindow();
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      const QPointF at(w->rect().center());
      w->setFocus(Qt::MouseFocusReason);  // what Qt does for the pointer's press on a button
      QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
      QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
      QApplication::sendEvent(w, &press);
      QApplication::sendEvent(w, &release);
      gui::DispatchWaitingEvents();
      watching.onMessage = nullptr;
      // The keys: Down, sent where Qt's focus is, moves the grid's cursor.
      QWidget* focused = QApplication::focusWidget();
      EXPECT_TRUE(focused && (focused == b->widget() || b->widget()->isAncestorOf(focused)))
          << "the keys are with " << (focused ? focused->metaObject()->className() : "nobody");
      const int row = b->rowPos();
      if (focused) Press(focused, Qt::Key_Down);
      gui::DispatchWaitingEvents();
      EXPECT_EQ(b->rowPos(), row + 1);
      CloseEntryAndFormList(dlg);
    }
  });
  CallAction("Vibor_Podr", {Value(2)});
  ASSERT_EQ(ctx_.kodorg, 1);
  CallAction("Vibor_OTHE", {Value(1), Value(1)});

  ASSERT_TRUE(entryShown);
  // The section heading has no code; the lines are 010, 020, 030.
  EXPECT_EQ(codes, (std::vector<std::string>{"", "010", "020", "030"}));
  EXPECT_TRUE(watching.anyTextContains("Загрузка выполнена.")) << ::testing::PrintToString(watching.texts("message"));
  EXPECT_TRUE(boxSeen);
  EXPECT_GT(changedRows, 0) << ::testing::PrintToString(watching.texts("message"));
  EXPECT_TRUE(stale.empty()) << ::testing::PrintToString(stale);
}


// "Пересчитать" in the balance sheet's entry: the grid shows the recalculated totals before the
// box "Пересчет выполнен", not only after it is closed.
TEST_F(ReportEntry, RecalculationShowsItsTotalsBeforeItsBox) {
  GridWatchingUi watching;
  gui::ScopedUi scoped(watching);
  InitUiServices();
  RegisterShellActions();
  RegisterFormActions();
  AppSys();
  ASSERT_TRUE(MainStartup());
  CallAction("Vibr_Peri", {Value(3)});
  const std::string table = root_ + "/DBF/D1/F1263.DBF";
  {  // the totals emptied, so that the recalculation changes them
    table::WorkArea& a = ws_.Use(table);
    for (long r = 1; r <= a.LastRec(); ++r) {
      a.GoTo(r);
      if (AllTrim(a.Get("FORMULA").str()).empty()) continue;
      ASSERT_TRUE(a.RLock());
      for (int n = 1; n <= 8; ++n) a.Put("N" + std::to_string(n), Value(0.0));
      a.Unlock(r);
    }
    ws_.Close(a.number());
  }
  bool entryShown = false, boxSeen = false;
  int changedRows = 0;
  std::vector<std::string> stale;
  SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
    if (id == "Vibor_Podr") {
      ChooseFirstInstitution(dlg);
    } else if (id == "Vibor_OTHE") {
      ChooseFirst(dlg);
    } else if (id == "Vvod_korr") {
      entryShown = true;
      gui::DispatchWaitingEvents();
      gui::Browse* b = EntryBrowse();
      ASSERT_NE(b, nullptr);
      b->forceStable();
      std::vector<std::string> before;
      for (int r = 1; r <= b->filledRows(); ++r) before.push_back(ShownRow(b, r));
      watching.onMessage = [&, b, before](const std::string& text) {
        if (text.rfind("Пересчет выполнен", 0) != 0) return;
        boxSeen = true;
        stale = StaleRows(b, table);
        for (int r = 1; r <= b->filledRows() && static_cast<std::size_t>(r) <= before.size(); ++r)
          if (before[r - 1] != ShownRow(b, r)) ++changedRows;
      };
      auto* button = dynamic_cast<gui::PushButton*>(FindPartByName(&dlg, "ZAPO_FO"));
      ASSERT_NE(button, nullptr);
      Post(gui::ev::Activate, button);
      gui::DispatchWaitingEvents();
      watching.onMessage = nullptr;
      CloseEntryAndFormList(dlg);
    }
  });
  CallAction("Vibor_Podr", {Value(2)});
  CallAction("Vibor_OTHE", {Value(1), Value(1)});
  ASSERT_TRUE(entryShown);
  EXPECT_TRUE(boxSeen) << ::testing::PrintToString(watching.texts("message"));
  EXPECT_GT(changedRows, 0);
  EXPECT_TRUE(stale.empty()) << ::testing::PrintToString(stale);
}


// Every function of the catalog and the report editor that a user reaches is behind a menu
// entry or a toolbar button, under the name the shell's registration gives it.
TEST(MenuRoad, CatalogAndEditorEntriesAreRegisteredUnderTheMenusNames) {
  ClearActionsForTests();
  RegisterShellActions();
  std::set<std::string> named;
  std::function<void(const std::vector<MenuEntry>&)> collect = [&](const std::vector<MenuEntry>& items) {
    for (const auto& e : items) {
      for (const auto& call : e.calls) named.insert(call.name);
      collect(e.items);
    }
  };
  for (const auto& menu : MenuBarDefinition()) collect(menu.items);
  collect(XmlExportPopupDefinition().items);
  collect(TreasuryPopupDefinition().items);
  for (const auto& button : ToolbarDefinition())
    for (const auto& call : button.calls) named.insert(call.name);
  for (const char* name : {"Vibor_Podr", "Vibor_OTHE", "Vibor_SVOD", "Sprav1", "Sprav2", "Sprav3", "Sprav4",
                           "Sprav5", "Sprav33", "SpravSono", "PRIEM2"}) {
    EXPECT_TRUE(named.count(name)) << name << " is on no menu or button";
    EXPECT_TRUE(HasAction(name)) << name << " is not registered";
  }
  // What the report list and the consolidation call by name.
  for (const char* name : {"Korrekt", "OTKRIT", "OT3", "DeleteForm", "PODSHET", "GetDirSchool"})
    EXPECT_TRUE(HasAction(name)) << name << " is not registered";
  ClearActionsForTests();
}

}  // namespace
}  // namespace tamrel
