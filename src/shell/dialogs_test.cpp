// The start-up dialog, the date dialog, the drive tree and the main window's picture.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>

#include "catalog/dialogs.h"
#include "catalog/testing.h"
#include "fieldedit/xbpget.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/gui/testing.h"
#include "shell/dialogs.h"
#include "shell/period.h"
#include "shell/shell_fixture.h"
#include "shell/startup.h"

namespace tamrel::testing {
namespace {

// The dialogs block until closed, so a test installs a hook that NotifyDialogShown reaches once
// the dialog is built. The hook posts events, and the dialog's own loop consumes them afterwards
// in the order posted; the expectations run when the dialog call returns.
class DialogsTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The period buttons and several tests go through CallAction, which finds its targets in the
    // registry filled here.
    RegisterShellActions();
    SetVar("DU_MEDIK", Value(1));
    SetVar("DASE", Value(Date::FromYmd(2021, 5, 17)));
  }
  void TearDown() override {
    // The hook is global and may hold references to locals of the finished test, so it is dropped
    // before anything else is torn down.
    SetDialogShownHookForTests({});
    ShellTest::TearDown();
  }
  static gui::Part* Find(gui::Dialog& dlg, const std::string& name) { return FindPartByName(&dlg, name); }
  // Keys a user types into a field, from the start of its text.
  static void TypeKeys(gui::Part* to, const std::string& keys) {
    // Home puts the cursor at the first character, so the digits go over the existing text. The
    // keys are only queued here; the field has not changed when this helper returns.
    gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::Home), Value(), to);
    for (char c : keys) gui::PostAppEvent(gui::ev::Keyboard, Value(static_cast<int>(c)), Value(), to);
  }
};

// The focus leaves the year field before the button is activated, so Vibr_Peri already sees 2020.
// The table name 201.DBF is the year's last two digits followed by period 1; 212 and 213 in the
// other tests are built the same way.
TEST_F(DialogsTest, StartupDialogTakesTheNewYearBeforeThePeriodButton) {
  AppSys();
  ctx_.GODD = 2021;
  MakeOpenPeriod("201.DBF");
  SetDialogShownHookForTests([](const std::string& id, gui::Dialog& dlg) {
    if (id != "VVOD_DAT3") return;
    auto* year = dynamic_cast<gui::Sle*>(Find(dlg, "year"));
    auto* date = Find(dlg, "date");
    gui::SetAppFocus(year);
    year->setData("2020");
    gui::SetAppFocus(date);
    TypeKeys(date, "05032021");
    gui::SetAppFocus(Find(dlg, "period1"));
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), Find(dlg, "period1"));
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), Find(dlg, "ok"));
  });
  VVOD_DAT3(RootWindow());
  EXPECT_EQ(ctx_.GODD, 2020);
  EXPECT_EQ(ctx_.nKvart, 1);
  EXPECT_EQ(ctx_.nam_peri, "1 квартал 2020");
  EXPECT_EQ(ctx_.IMOTH, "OTHE201.DBF");
  EXPECT_EQ(vars_.Get("DASE").date(), Date::FromYmd(2021, 3, 5));
  // BEG_DATE is the first day of the month of the print date, here 5 March.
  EXPECT_EQ(DToC(vars_.Get("BEG_DATE").date()), "01/03/2021");
  EXPECT_EQ(PeriodMenu()->itemCaption(1), "1 квартал 2020");
  EXPECT_EQ(PeriodMenu()->numItems(), 8);
  EXPECT_EQ(gui::AppWindow(), RootWindow());
}

// Here the button comes first, so Vibr_Peri runs under 2021 and loads 212.DBF. The later year
// rebuilds the captions and the menu for 2022, but nam_peri keeps the text the period was chosen
// with: changing the year alone does not choose the period again.
TEST_F(DialogsTest, StartupDialogYearChangedAfterThePeriodKeepsThatPeriod) {
  AppSys();
  MakeOpenPeriod("212.DBF");
  SetDialogShownHookForTests([](const std::string& id, gui::Dialog& dlg) {
    if (id != "VVOD_DAT3") return;
    auto* year = dynamic_cast<gui::Sle*>(Find(dlg, "year"));
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), Find(dlg, "period2"));
    gui::SetAppFocus(year);
    year->setData("2022");
    gui::SetAppFocus(Find(dlg, "ok"));
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), Find(dlg, "ok"));
  });
  VVOD_DAT3(RootWindow());
  EXPECT_EQ(ctx_.GODD, 2022);
  EXPECT_EQ(VarText("atit1"), "1 квартал 2022");
  EXPECT_EQ(PeriodMenu()->itemCaption(2), "1 полугодие 2022");
  EXPECT_EQ(ctx_.nKvart, 2);
  EXPECT_EQ(ctx_.nam_peri, "1 полугодие 2021");
}

// 31 February is refused with one message, and the print date stays at the value the dialog
// started with, today. No period button is pressed, so nKvart remains 0.
TEST_F(DialogsTest, StartupDialogOkAloneChoosesNoPeriodAndKeepsABadDateOut) {
  SetDialogShownHookForTests([](const std::string& id, gui::Dialog& dlg) {
    if (id != "VVOD_DAT3") return;
    auto* date = Find(dlg, "date");
    gui::SetAppFocus(date);
    TypeKeys(date, "31022021");
    gui::SetAppFocus(Find(dlg, "ok"));
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), Find(dlg, "ok"));
  });
  VVOD_DAT3(nullptr);
  EXPECT_EQ(messages(), std::vector<std::string>{"Дата «31/02/2021» не принята: в месяце 02/2021 нет числа 31. В "
                                                 "графе снова прежняя дата, исправьте ее."});
  EXPECT_EQ(ctx_.nKvart, 0);
  EXPECT_EQ(ctx_.GODD, 2021);
  EXPECT_EQ(vars_.Get("DASE").date(), Date::FromYmd(2021, 5, 17));  // today
  EXPECT_EQ(DToC(vars_.Get("BEG_DATE").date()), "01/05/2021");
}

// The print date is read as every date field of the program reads it: typed digits make the date,
// a paste replaces the whole date or is refused by name.
TEST_F(DialogsTest, StartupDialogPrintDateIsTheProgramsDateField) {
  // In the second and third cases "25" replaces only the day of 01/03/2021, giving 25/03/2021. A
  // good paste then replaces the whole date with 01/12/2026; the refused one leaves 25/03/2021,
  // which shows that typed digits survive a bad paste.
  const struct {
    const char* keys;   // typed from the start of the field
    const char* paste;  // then pasted over the whole field, when not null
    Date stored;
    std::vector<std::string> told;
  } cases[] = {
      {"01102026", nullptr, Date::FromYmd(2026, 10, 1), {}},
      {"25", "01/12/2026", Date::FromYmd(2026, 12, 1), {}},
      {"25", "32/12/2026", Date::FromYmd(2021, 3, 25),
       {"Даты «32/12/2026» нет в календаре. Вставка не принята, дата в графе не изменена."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys + std::string(" ") + (c.paste ? c.paste : ""));
    // The log and DASE outlive a round, so both are reset; otherwise a message or date from the
    // previous case could satisfy or spoil this one.
    ui_.log.clear();
    SetVar("DASE", Value(Date::FromYmd(2021, 5, 17)));
    SetDialogShownHookForTests([&c](const std::string& id, gui::Dialog& dlg) {
      if (id != "VVOD_DAT3") return;
      auto* date = dynamic_cast<XbpGet*>(Find(dlg, "date"));
      ASSERT_NE(date, nullptr);
      // The field normally opens with today's date. A fixed start gives the partly typed cases a
      // known month and year to complete.
      date->SetData(Value(Date::FromYmd(2021, 3, 1)));
      gui::SetAppFocus(date);
      TypeKeys(date, c.keys);
      if (c.paste) {
        const std::string clip = c.paste;
        gui::Part* ok = Find(dlg, "ok");
        auto original = ok->activate;
        // The paste has to follow the typed keys, which are still in the queue while the hook
        // runs. Doing it inside the OK handler guarantees that order, and the saved original
        // handler then finishes the press.
        ok->activate = [date, clip, original](const Value& a, const Value& b, gui::Part* p) {
          QGuiApplication::clipboard()->setText(QString::fromStdString(clip));
          // The end position is exclusive: 1 to 11 covers the ten characters of dd/mm/yyyy.
          date->setMarked(1, 11);
          date->itemSelected(6);  // the field's menu: Paste
          original(a, b, p);
        };
      }
      gui::PostAppEvent(gui::ev::Activate, Value(), Value(), Find(dlg, "ok"));
    });
    VVOD_DAT3(nullptr);
    EXPECT_EQ(vars_.Get("DASE").date(), c.stored);
    EXPECT_EQ(messages(), c.told);
  }
}

// A date broken by a deletion is named at OK, the dialog stays with the field, and the date set
// is the one typed once it is mended.
TEST_F(DialogsTest, DateDialogNamesABrokenDateAtOk) {
  AppSys();
  bool stillOpen = false;
  gui::Part* focusAfter = nullptr;
  gui::Part* dateField = nullptr;
  // Selects the stage of the scenario: the first press only types, the second breaks the date and
  // is refused, the third is accepted.
  int round = 0;  // the presses of OK
  SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
    if (id != "VVOD_DAT2") return;
    auto* date = dynamic_cast<XbpGet*>(Find(dlg, "date"));
    dateField = date;
    gui::Part* ok = Find(dlg, "ok");
    // The init-capture copies the dialog's own handler before the assignment replaces it. The
    // pointers are captured by value because they are locals of the hook, which has returned by
    // the time OK is handled.
    ok->activate = [&, date, ok, original = ok->activate](const Value& a, const Value& b, gui::Part* p) {
      if (round == 0) {  // the read has begun: the user goes to the date and types
        ++round;
        gui::SetAppFocus(date);
        // Four digits over 17/05/2021 give 25/16/2021, a month that does not exist. OK is posted
        // after them, so the next press finds them already in the field.
        TypeKeys(date, "2516");
        gui::PostAppEvent(gui::ev::Activate, Value(), Value(), ok);
        return;
      }
      // The increment happens whether or not the test holds, so the third press skips this block
      // and goes straight to the original handler.
      if (round++ == 1) {
        date->setMarked(7, 11);  // the year deleted by the field's menu: «25/16/»
        date->itemSelected(7);
        original(a, b, p);
        // Sampled right after the refused press, because by the time VVOD_DAT2 returns the dialog
        // is gone and the focus has been given back.
        stillOpen = dlg.status();
        focusAfter = gui::AppFocus();
        TypeKeys(date, "25122022");
        gui::PostAppEvent(gui::ev::Activate, Value(), Value(), ok);
        return;
      }
      original(a, b, p);
    };
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), ok);
  });
  CallAction("VVOD_DAT2");
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(focusAfter, dateField);
  EXPECT_EQ(messages(), std::vector<std::string>{"Дата «25/16/» не принята: месяца 16 нет. В графе снова прежняя "
                                                 "дата, исправьте ее."});
  EXPECT_EQ(vars_.Get("DASE").date(), Date::FromYmd(2022, 12, 25));
  EXPECT_EQ(gui::AppWindow(), RootWindow());
}

// The values are put into the fields only; it is the original OK handler that carries them through
// the data links to GODD and DASE. The year and the date are changed together to show that one
// press stores both.
TEST_F(DialogsTest, DateDialogStoresDateAndYear) {
  AppSys();
  SetDialogShownHookForTests([](const std::string& id, gui::Dialog& dlg) {
    if (id != "VVOD_DAT2") return;
    // The user's entries arrive once the edit loop runs, just before OK.
    gui::Part* ok = Find(dlg, "ok");
    auto original = ok->activate;
    ok->activate = [&dlg, original](const Value& a, const Value& b, gui::Part* p) {
      dynamic_cast<XbpGet*>(Find(dlg, "date"))->SetData(Value(Date::FromYmd(2022, 4, 30)));
      dynamic_cast<XbpGet*>(Find(dlg, "year"))->SetData(Value(2022));
      original(a, b, p);
    };
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), ok);
  });
  CallAction("VVOD_DAT2");
  EXPECT_EQ(ctx_.GODD, 2022);
  EXPECT_EQ(vars_.Get("DASE").date(), Date::FromYmd(2022, 4, 30));
  EXPECT_EQ(DToC(vars_.Get("BEG_DATE").date()), "01/04/2022");
  EXPECT_EQ(PeriodMenu()->itemCaption(4), "год 2022");
  EXPECT_EQ(ctx_.nKvart, 0);  // the period is not reloaded
}

// Escape cancels: a year typed and left by Tab, and a date being typed, are not kept.
TEST_F(DialogsTest, DateDialogEscapeKeepsDateAndYear) {
  AppSys();
  const int year = ctx_.GODD;
  const Date date = vars_.Get("DASE").date();
  SetDialogShownHookForTests([](const std::string& id, gui::Dialog& dlg) {
    if (id != "VVOD_DAT2") return;
    gui::Part* yearField = Find(dlg, "year");
    gui::Part* dateField = Find(dlg, "date");
    auto key = [](gui::Part* to, int k) { gui::PostAppEvent(gui::ev::Keyboard, Value(k), Value(), to); };
    key(yearField, gui::key::Home);
    for (char c : std::string("2030")) key(yearField, c);
    // Leaving the field writes 2030 to GODD at once, so the expectation below holds only if the
    // dialog restores the earlier year on cancel.
    key(yearField, gui::key::Tab);
    for (char c : std::string("01")) key(dateField, c);
    // Sent while the date is only half typed; no complaint or stored date may come of it.
    key(dateField, gui::key::Esc);
  });
  CallAction("VVOD_DAT2");
  EXPECT_EQ(ctx_.GODD, year);
  EXPECT_EQ(vars_.Get("DASE").date(), date);
  EXPECT_EQ(gui::AppWindow(), RootWindow());
}

// PODGOT, reached from the action list: the data root's settings table becomes the current
// table when work area 1 is free, and work area 1 is selected when it holds one.
TEST_F(DialogsTest, PodgotMakesTheRootsSettingsTableCurrent) {
  MakeDbf(ctx_.MARV + "PUTI.DBF", {{"PUTI", 'C', 60, 0}}, {{Value("x")}});
  EXPECT_EQ(CallAction("PODGOT").num(), 0);
  ASSERT_NE(ws_.Current(), nullptr);
  EXPECT_EQ(ws_.Current()->path(), os::ResolveOrSame(ctx_.MARV + "PUTI.DBF"));
  const int first = ws_.CurrentNumber();
  // Moves away from the table's area so that the second call has something to do: it must come
  // back to the same area.
  ws_.Select(first + 1);
  EXPECT_EQ(CallAction("PODGOT").num(), 0);
  EXPECT_EQ(ws_.CurrentNumber(), first);
}

// Covers both ways out of the tree: a selection, which stores the folder and closes, and a plain
// close, which stores nothing.
TEST_F(DialogsTest, DriveTreeSetsTheChosenFolder) {
  SetVar("vv_path", Value("A:\\"));
  SetDialogShownHookForTests([](const std::string& id, gui::Dialog& dlg) {
    if (id != "TREE") return;
    auto* tree = dynamic_cast<gui::TreeView*>(Find(dlg, "tree"));
    // Item 0 at the top level is the media folder, so item 1 is the first entry of AvailDrives,
    // the home folder. The event carries the item's number, which the handler uses to look up its
    // cargo.
    gui::PostAppEvent(gui::ev::ItemSelected, Value(tree->children(0).at(1)), Value(), tree);
  });
  TREE();
  EXPECT_EQ(VarText("vv_path"), AvailDrives().front());
  EXPECT_EQ(AvailDrives().front(), os::WithSeparator(os::HomeFolder()));

  SetDialogShownHookForTests([](const std::string& id, gui::Dialog& dlg) {
    if (id == "TREE") gui::PostAppEvent(gui::ev::Close, Value(), Value(), &dlg);
  });
  // Reset to a value the tree cannot have left behind from the first half, so an unwanted write
  // would show.
  SetVar("vv_path", Value("A:\\"));
  TREE();
  EXPECT_EQ(VarText("vv_path"), "A:\\");
}

// TAMREL_WRITE_SCREENSHOT=docs/main-window.png shell_tests --gtest_filter=*MainWindowPicture
TEST_F(DialogsTest, MainWindowPicture) {
  // Set before AppSys so that the main window is created against a known desktop size and the
  // picture does not depend on the machine.
  gui::SetDesktopSizeForTests({1280, 800});
  AppSys();
  ctx_.Imma = "МБОУ «Средняя общеобразовательная школа № 5»";
  MakeOpenPeriod("213.DBF");
  Vibr_Peri(3);
  QWidget* w = MainWindow().window->widget();
  ASSERT_NE(w, nullptr);
  // Renders the widget into a pixmap directly, without reading the screen.
  const QPixmap picture = w->grab();
  EXPECT_FALSE(picture.isNull());
  // An ordinary run only checks that something was drawn; the picture is written, and the write
  // checked, only when the variable names a file.
  if (const char* out = std::getenv("TAMREL_WRITE_SCREENSHOT")) { EXPECT_TRUE(picture.save(QString::fromUtf8(out))); }
}

}  // namespace
}  // namespace tamrel::testing
