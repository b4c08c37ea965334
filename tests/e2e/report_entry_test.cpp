// The daily road of a user: start the program on the demo root, choose the nine months,
// an institution and its balance sheet, type a figure into the entry browse, close it, and
// find the figure in the report's DBF file.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <functional>
#include <set>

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
#include "platform/xbase/memvars.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"
#include "demo_root_fixture.h"
#include "support/dbf_fixture.h"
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
