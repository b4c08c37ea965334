// The whole road through the program's own main loop on a fresh demo root: the start-up
// questions (nine months of 2026), the institution button, "Ввод и корректировка данных" from
// the menu, the balance sheet shown filled, a figure typed, the windows closed, and the program
// left after its confirmation.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "catalog/dialogs.h"
#include "catalog/select.h"
#include "forms/entry.h"
#include "platform/gui/events.h"
#include "platform/gui/geometry.h"
#include "platform/gui/keys.h"
#include "platform/gui/parts.h"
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
#include "program_driver.h"
#include "support/dbf_fixture.h"
#include "support/test_control.h"
#include "ui/actions.h"
#include "ui/services.h"

namespace tamrel {
namespace {

namespace k = gui::key;

class MainRoad : public ProgramRunTest {
 protected:
  static std::string Caption(const char* name) {
    auto* s = dynamic_cast<gui::Static*>(FindPartByName(CurrentBanner(), name));
    return s ? s->caption : std::string("<none>");
  }
  static int FieldIndex(const std::string& table, const std::string& name) {
    table::Structure s = table::ReadStructure(table);
    for (std::size_t i = 0; i < s.size(); ++i)
      if (s[i].name == name) return static_cast<int>(i);
    return -1;
  }
};

TEST_F(MainRoad, StartChooseEnterAndQuit) {
  const std::string table = root_ + "/DBF/D1/F1263.DBF";
  ASSERT_TRUE(os::FileExists(table));
  const int n1 = FieldIndex(table, "N1"), n2 = FieldIndex(table, "N2");
  ASSERT_GT(n1, 0);
  ASSERT_GT(n2, 0);
  const double filled = testing::ReadDbf(table).at(1)[n2].num();  // line 010, column 4
  ASSERT_NE(filled, 0.0) << "the demo's balance sheet is not filled";

  // The user's steps once the main window is idle again, one at a time.
  int step = 0;
  QTimer idle;
  OnIdle(idle, [&]() {
    if (step == 0 && ctx_.nKvart == 3) {
      step = 1;  // the toolbar's institution button
      Post(gui::ev::Activate, ToolbarButton(4244));
    } else if (step == 1 && ctx_.kodorg != 0) {
      step = 2;
      ASSERT_TRUE(ChooseMenuItem(1, "~Ввод и корректировка данных"));
    } else if (step == 3) {
      step = 4;
      ASSERT_TRUE(QuitFromMenu());
    }
  });

  bool startShown = false, entryShown = false;
  std::string shownFigure;
  SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
    if (id == "VVOD_DAT3") {
      startShown = true;
      auto* year = dynamic_cast<gui::Sle*>(FindPartByName(&dlg, "year"));
      ASSERT_NE(year, nullptr);
      EXPECT_EQ(AllTrim(year->getData()), "2026");
      AnswerNineMonths(dlg, idle);
    } else if (id == "Vibor_Podr") {
      ChooseFirstInstitution(dlg);
    } else if (id == "Vibor_OTHE") {  // the first report: the balance sheet
      ChooseFirst(dlg);
    } else if (id == "Vvod_korr") {
      entryShown = true;
      gui::DispatchWaitingEvents();
      gui::Browse* b = EntryBrowse();
      ASSERT_NE(b, nullptr);
      b->forceStable();
      ASSERT_GE(b->colCount(), 4);
      shownFigure = b->getColumn(4)->rowText(2);
      b->down();
      b->forceStable();
      for (int key : {int('1'), int('2'), int('3'), int('4'), int('.'), int('5'), int('6'), k::Down}) {
        gui::Part* to = gui::AppFocus() ? gui::AppFocus() : b;
        Post(gui::ev::Keyboard, to, Value(key));
        gui::DispatchWaitingEvents();
      }
      CloseEntryAndFormList(dlg);
      step = 3;
    }
  });

  RunMainLoop();
  idle.stop();

  EXPECT_TRUE(startShown);
  EXPECT_TRUE(entryShown);
  EXPECT_EQ(step, 4);
  EXPECT_TRUE(QuitRequested());
  EXPECT_EQ(ctx_.GODD, 2026);
  EXPECT_EQ(ctx_.nam_peri, "3 квартал 2026");
  EXPECT_EQ(Caption("nam_peri"), "Отчетный период: 3 квартал 2026");
  EXPECT_NE(Caption("Imma").find("МБОУ СОШ № 1"), std::string::npos) << Caption("Imma");
  // TAMREL_WRITE_SCREENSHOT=docs/main-window.png e2e_tests --gtest_filter=MainRoad.*
  if (const char* out = std::getenv("TAMREL_WRITE_SCREENSHOT")) {
    QWidget* w = MainWindow().window->widget();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->grab().save(QString::fromUtf8(out)));
  }

  // The filled form was on the screen: the figure of the file, as a number with its point.
  std::string digits;
  for (char ch : shownFigure)
    if (ch != ' ') digits += ch;
  ASSERT_FALSE(digits.empty());
  EXPECT_NE(digits.find('.'), std::string::npos) << shownFigure;
  EXPECT_DOUBLE_EQ(std::stod(digits), filled) << shownFigure;

  const auto rows = testing::ReadDbf(table);
  EXPECT_DOUBLE_EQ(rows.at(1)[n1].num(), 1234.56);
  EXPECT_DOUBLE_EQ(rows.at(1)[n2].num(), filled);
  EXPECT_EQ(ui_.texts("confirm"), std::vector<std::string>{"Вы хотите завершить работу ?"});
  EXPECT_TRUE(ui_.texts("message").empty()) << ui_.texts("message").front();
}

}  // namespace
}  // namespace tamrel
