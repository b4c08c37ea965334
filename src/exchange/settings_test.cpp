/*
 * Exercises the exchange settings against real PARAMB tables made in a test folder, first through
 * the functions and then through the dialog. The first group writes a table, calls GetParamArh or
 * SetParam, and reads the raw rows back to see what was stored. The second drives the dialog
 * without a user: a hook hands over the window, the test finds its controls and calls their
 * handlers directly. Both rely on the recorded messages of the fixture's user interface to see
 * what the user would be told.
 */
#include <algorithm>

#include "exchange/exchange_fixture.h"
#include "catalog/paths.h"
#include "exchange/exchange.h"
#include "exchange/settings.h"
#include "exchange/testing.h"
#include "platform/gui/events.h"
#include "platform/gui/testing.h"
#include "ui/actions.h"
#include "platform/os/paths.h"

namespace tamrel::testing {
namespace {

using namespace exchange;

class SettingsTest : public ExchangeTest {
 protected:
  // A set that passes every check, so a test can spoil one value and know which rule refused it.
  // The two folders lie inside the root, which is allowed and makes them stored in relative form.
  ParamArh Good() {
    ParamArh p;
    p.archiver = "7z";
    p.exportFolder = root + "EXPORT/";
    p.importFolder = root + "IMPORT/";
    p.server = "127.0.0.1";
    p.serverFolder = "reports";
    p.port = "2121";
    p.download = true;
    return p;
  }
  std::string path() const { return root + "PARAMB.dbf"; }
};

// No table is made here. The reader gives empty values, not the defaults, and the writer does not
// create the table: each tells the same message once.
TEST_F(SettingsTest, MissingTableIsToldByReaderAndWriter) {
  const ParamArh p = GetParamArh();
  EXPECT_TRUE(p.exportFolder.empty());
  EXPECT_FALSE(p.download);
  EXPECT_FALSE(SetParam(Good()));
  EXPECT_EQ(ui_.texts("message"), (std::vector<std::string>{"Нет файла настроек: \r" + path(), "Нет файла настроек: \r" + path()}));
}

TEST_F(SettingsTest, MissingRowsGiveDefaultsAndAreAppendedInKeyOrder) {
  // One key present (with a blank value), one deleted, one of another letter case.
  MakeDbfDeleted(path(), kParamb,
                 {{Value(4), Value("PRM_IPSERVER"), Value("IP"), Value(false), Value("")},
                  {Value(9), Value("PRM_PORT"), Value("port"), Value(false), Value("21")},
                  {Value(2), Value("prm_export"), Value("x"), Value(false), Value("/x/")}},
                 {false, true, false});
  ParamArh p = GetParamArh();
  // The row exists with a blank value, so the default address is not used.
  EXPECT_EQ(p.server, "");
  // The row holding "21" is deleted and therefore not visible, which makes the key count as
  // missing.
  EXPECT_EQ(p.port, "1000");
  EXPECT_EQ(p.serverFolder, "BU_RECIV");
  EXPECT_EQ(p.archiver, root + "RAR.exe");
  ASSERT_TRUE(SetParam(Good()));
  const auto rows = ReadDbf(path());
  // Three rows were there, the deleted one included, and only PRM_IPSERVER matched. The other six
  // keys are appended: 3 + 6 = 9.
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(AllTrim(rows[0][4].str()), "127.0.0.1");
  EXPECT_EQ(AllTrim(rows[3][1].str()), "PRM_RAREXE");
  EXPECT_EQ(rows[3][0].num(), 5);  // after the greatest visible number
  EXPECT_EQ(AllTrim(rows[3][2].str()), "Директория программы архивации");
  EXPECT_EQ(AllTrim(rows[8][1].str()), "PRM_TOSERV2");
  // The six new rows are numbered 5 to 10, so the last key gets 10. The deleted row's 9 does not
  // push the numbers up.
  EXPECT_EQ(rows[8][0].num(), 10);
  EXPECT_TRUE(rows[8][3].logical());
  p = GetParamArh();
  EXPECT_EQ(p.port, "2121");
  EXPECT_EQ(p.importFolder, root + "IMPORT/");
  EXPECT_TRUE(p.download);
}

// Each case spoils one value of a sound set and expects a single message naming the reason, with
// the table still empty. The final store of the unspoiled set shows that the refusals came from
// the spoiled values.
TEST_F(SettingsTest, UnsoundValuesAreRefusedAndNothingIsStored) {
  MakeDbf(path(), kParamb, {});
  struct Case {
    const char* what;
    std::function<void(ParamArh&)> spoil;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"empty export", [](ParamArh& p) { p.exportFolder = " "; }, "Не указана папка экспорта."},
      {"port 0", [](ParamArh& p) { p.port = "0"; }, "Неверный порт"},
      {"port 70000", [](ParamArh& p) { p.port = "70000"; }, "Неверный порт"},
      {"port text", [](ParamArh& p) { p.port = "21;rm"; }, "Неверный порт"},
      {"address", [](ParamArh& p) { p.server = "host name"; }, "Неверный адрес сервера"},
      {"absolute folder", [](ParamArh& p) { p.serverFolder = "/etc"; }, "относительно корня"},
      {"parent folder", [](ParamArh& p) { p.serverFolder = "a/../b"; }, "«..»"},
      {"too long", [](ParamArh& p) { p.importFolder = std::string(60, 'x'); }, "длиннее 50 символов"},
      {"import is the data root", [&](ParamArh& p) { p.importFolder = root; }, "не может быть папкой данных"},
      {"import is the data root, relative", [](ParamArh& p) { p.importFolder = "./"; }, "не может быть папкой данных"},
      {"import holds the data root", [&](ParamArh& p) { p.importFolder = root + "../"; }, "не может быть папкой данных"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ParamArh p = Good();
    k.spoil(p);
    // Messages pile up from case to case, so they are cleared before the count of one below.
    ui_.clear();
    EXPECT_FALSE(SetParam(p));
    ASSERT_EQ(ui_.texts("message").size(), 1u);
    EXPECT_NE(ui_.texts("message")[0].find(k.says), std::string::npos) << ui_.texts("message")[0];
    EXPECT_TRUE(ReadDbf(path()).empty());
  }
  // The folders of the root are judged as they are stored, relative to it, whatever folder the
  // root lies in.
  EXPECT_EQ(CheckParamArh(Good(), 0), "");
  // Passes although the root's full path may be longer than the 50 characters of the field,
  // because only "EXPORT/" and "IMPORT/" are measured.
  EXPECT_TRUE(SetParam(Good())) << LastMessage();
}

TEST_F(SettingsTest, FoldersOfTheRootAreKeptRelativeToIt) {
  MakeDbf(path(), kParamb, {{Value(1), Value("PRM_EXPORT"), Value("e"), Value(false), Value("EXPORT/")}});
  EXPECT_EQ(GetParamArh().exportFolder, root + "EXPORT/");
  ParamArh p = Good();
  p.importFolder = "/elsewhere/IMPORT/";
  ASSERT_TRUE(SetParam(p));
  const auto rows = ReadDbf(path());
  EXPECT_EQ(AllTrim(rows[0][4].str()), "EXPORT/");
  // Row 0 held PRM_EXPORT already. PRM_RAREXE is appended as row 1 and PRM_IMPORT as row 2, and
  // its folder outside the root keeps its full path.
  EXPECT_EQ(AllTrim(rows[2][4].str()), "/elsewhere/IMPORT/");
  // The catalogue's folder functions read the same settings.
  RegisterExchangeActions();
  EXPECT_EQ(GetDirFldSendDONE(), root + "EXPORT/DONE/");
  EXPECT_EQ(GetDirFldREDONE(), "/elsewhere/IMPORT/REDONE/");
}

TEST_F(SettingsTest, ALockedRowIsTold) {
  MakeDbf(path(), kParamb, {{Value(1), Value("PRM_PORT"), Value("p"), Value(false), Value("21")}});
  // A second workspace plays the other user, whose record lock SetParam then meets.
  table::Workspace other;
  table::WorkArea& held = other.Use(path());
  ASSERT_TRUE(held.RLock(1));
  EXPECT_FALSE(SetParam(Good()));
  // The lock is released before the table is read again. The port is still 21, so the refused
  // write left the old value.
  other.CloseAll();
  EXPECT_NE(LastMessage().find("PRM_PORT"), std::string::npos);
  EXPECT_EQ(GetParamArh().port, "21");
}

}  // namespace
}  // namespace tamrel::testing

namespace tamrel::testing {
namespace {

class SettingsDialogTest : public ExchangeTest {
 protected:
  // CreateDlgParam stops after its notice unless dialogs are shown and the root window is a
  // dialog, so both are arranged here.
  void SetUp() override {
    ExchangeTest::SetUp();
    ui_.showDialogs = true;
    gui::ResetEventQueue();
    main_ = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{0, 0}, gui::Size{1000, 700});
    main_->create();
    RootWindow(main_.get());
    gui::SetAppWindow(main_.get());
  }
  void TearDown() override {
    // The hook set by a test refers to that test's local variable, so it must not outlive the
    // test. The window is likewise unregistered before it is destroyed.
    exchange::SetSettingsDialogHookForTests({});
    RootWindow(nullptr);
    gui::SetAppWindow(nullptr);
    main_->destroy();
    gui::ResetEventQueue();
    ExchangeTest::TearDown();
  }
  std::shared_ptr<gui::Dialog> main_;
};

// The fields of the dialog in the order made, and its buttons.
void Collect(gui::Part* p, std::vector<gui::Sle*>& fields, std::vector<gui::PushButton*>& buttons) {
  // The drawing area is visited explicitly and may also turn up among the children, so a control
  // already collected is not added twice. The order of first meeting is kept, and the test's
  // indexes depend on it.
  if (auto* s = dynamic_cast<gui::Sle*>(p); s && std::find(fields.begin(), fields.end(), s) == fields.end())
    fields.push_back(s);
  if (auto* b = dynamic_cast<gui::PushButton*>(p); b && std::find(buttons.begin(), buttons.end(), b) == buttons.end())
    buttons.push_back(b);
  if (auto* d = dynamic_cast<gui::Dialog*>(p)) Collect(d->drawingArea(), fields, buttons);
  for (gui::Part* c : p->childList()) Collect(c, fields, buttons);
}

TEST_F(SettingsDialogTest, NoticeFirstThenOkStoresWhatWasTypedOrKeepsTheDialogOpen) {
  MakeDbf(root + "PARAMB.dbf", kParamb, {{Value(1), Value("PRM_PORT"), Value("p"), Value(false), Value("21")}});
  gui::Dialog* shown = nullptr;
  exchange::SetSettingsDialogHookForTests([&shown](gui::Dialog& d) { shown = &d; });
  exchange::CreateDlgParam();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(ui_.texts("message")[0], "Значения данных настроек утсановлены в МО.\r\rУчреждения не должны менять настройки!");
  std::vector<gui::Sle*> fields;
  std::vector<gui::PushButton*> buttons;
  Collect(shown, fields, buttons);
  ASSERT_EQ(fields.size(), 6u);
  // Field 0 shows the archiver, which the user cannot edit. Field 5 is the port, the last one
  // made.
  EXPECT_FALSE(fields[0]->editable);
  EXPECT_EQ(fields[5]->getData(), "21");
  // A port out of range: told, nothing stored, the dialog stays.
  fields[5]->setData("99999");
  // setData alone does not reach the shared values; the focus handler copies the text, as it does
  // when a user leaves the field.
  fields[5]->killInputFocus(Value(), Value(), fields[5]);
  // Button 0 is OK, made before the cancel button.
  buttons[0]->activate(Value(), Value(), buttons[0]);
  EXPECT_NE(LastMessage().find("Неверный порт"), std::string::npos) << LastMessage();
  EXPECT_TRUE(shown->status());
  fields[5]->setData("2121");
  fields[5]->killInputFocus(Value(), Value(), fields[5]);
  buttons[0]->activate(Value(), Value(), buttons[0]);
  EXPECT_EQ(exchange::GetParamArh().port, "2121");
  // A successful OK only posts the close event, so the queue is run here to let the dialog handle
  // it before the fixture is torn down.
  gui::DispatchWaitingEvents();
}

}  // namespace
}  // namespace tamrel::testing
