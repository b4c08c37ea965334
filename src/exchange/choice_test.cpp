/*
 * Runs the exchange by choice through its real dialogs, with no hand at the mouse. A hook handed a
 * dialog's parts queues presses in the event queue. The press on the choose button opens the pick
 * list, whose own hook picks items, confirms and queues the presses that follow in the exchange
 * dialog. Hooks and folder answers must therefore be set before the call that opens the dialog.
 * Results are read from the files on the medium and from the messages kept by the scripted UI.
 */
#include "exchange/choice.h"
#include "exchange/exchange.h"
#include "exchange/exchange_fixture.h"
#include "exchange/folderdlg.h"
#include "exchange/testing.h"
#include "fieldedit/xbpget.h"
#include "forms/formmodel.h"
#include "platform/gui/events.h"
#include "platform/gui/testing.h"
#include "platform/os/paths.h"
#include "ui/picklist.h"

namespace tamrel::testing {
namespace {

using namespace exchange;

class ChoiceTest : public ExchangeTest {
 protected:
  // The base goes first because it sets root and builds the catalogue. The queue is emptied so
  // that no press left by an earlier test reaches this one's dialogs.
  void SetUp() override {
    ExchangeTest::SetUp();
    gui::ResetEventQueue();
    main_ = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{0, 0}, gui::Size{1000, 700});
    main_->create();
    gui::SetAppWindow(main_.get());
    // The base makes blanks only; these are institution 1's own forms. N1 of line i is i * 100 +
    // 1, so the first line of each holds 101.
    for (const char* stem : {"F1", "F2", "F724"}) MakeForm(root + "DBF/D1/" + std::string(stem) + "263.DBF", 4, Lines(3, 100));
    MakeSchool({{1, "МБОУ СОШ № 1", "9901012343", 99}});
  }
  // The hooks capture this test object, so they are emptied before it goes. The window is
  // withdrawn as application window before it is destroyed.
  void TearDown() override {
    SetChoiceDialogHookForTests({});
    SetExchangePicklistHookForTests({});
    SetExchangeFolderDialogHookForTests({});
    gui::SetAppWindow(nullptr);
    main_->destroy();
    gui::ResetEventQueue();
    ExchangeTest::TearDown();
  }
  // The pick list takes the items at the given 1-based places and says "Ok"; the parts
  // given are pressed afterwards, in the exchange dialog.
  void PickOnOk(std::vector<int> places) {
    // The places are copied into the hook, which runs after this call has returned. then_ is read
    // through this only when the pick list opens, so a test may fill it after calling PickOnOk.
    SetExchangePicklistHookForTests([this, places](XbpPicklistDialog& d) {
      XbpPickList* pl = d.pickList();
      pl->leftListBox->setData(places);
      pl->transferItems();
      // "Ok" at once: its close event then comes before the presses that follow.
      gui::Part* ok = d.buttonRow()->part(1);
      ok->activate(Value(), Value(), ok);
      for (gui::Part* p : then_) gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p);
    });
  }
  // Pressed in this order once the pick list is confirmed. The choice dialog's hook sets it, since
  // the buttons exist only from then on, and does so before its press on choose is handled.
  std::vector<gui::Part*> then_;
  std::shared_ptr<gui::Dialog> main_;
};

// Trailing blanks of the name stay in the item: record 3 gives two blanks, "3." and the name as
// stored.
TEST_F(ChoiceTest, ItemsCarryTheRecordNumberInThreePlaces) {
  EXPECT_EQ(ChoiceItem(3, "Выбытия  "), "  3.Выбытия  ");
  std::vector<std::string> items;
  ASSERT_TRUE(ReadCatalogItems(root + "WED/OTHE263.DBF", items));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].substr(0, 4), "  1.");
  EXPECT_FALSE(ReadCatalogItems(root + "WED/none.DBF", items));
}

// Places 1 and 3 are F1 and F724, so F2 missing from the medium shows that the list limits the
// send. The copy reports first, with a count of 2, and the closing words come after it.
TEST_F(ChoiceTest, SendingTheChosenFormsWritesOnlyThoseAndSaysItIsDone) {
  PickOnOk({1, 3});
  ui_.folderAnswers.push_back(media);
  std::string title;
  int modalState = -1;
  SetChoiceDialogHookForTests([this, &title, &modalState](ChoiceDialogParts& p) {
    title = p.dialog->title;
    modalState = p.dialog->getModalState();
    then_ = {p.run};
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p.choose);
  });
  ViborOTH(2);
  // Its title names whose forms it sends, and the main menu is not live under it.
  EXPECT_EQ(title, "Передача отчетов по выбору: МБОУ СОШ № 1");
  EXPECT_EQ(modalState, gui::modal::Application);
  EXPECT_TRUE(os::FileExists(media + "F1263.DBF"));
  EXPECT_FALSE(os::FileExists(media + "F2263.DBF"));
  EXPECT_TRUE(os::FileExists(media + "F724263.DBF"));
  const auto m = ui_.texts("message");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], "Копирование окончено.\r\rЗаписано отчетов - 2\rв папку " + media);
  EXPECT_EQ(m[1], "Передача отчетов завершена.\r\rМБОУ СОШ № 1");
}

// An institution chosen while the dialog is up (the dialog is modal; a choice made all the
// same, as by a script) is the main window's. The run moves the forms of the institution the dialog opened for, names it, and
// leaves the main window's choice as it found it.
TEST_F(ChoiceTest, TheRunHoldsTheInstitutionItsDialogOpenedFor) {
  // The base makes folders for institutions 1 and 2 only. With factor 300 the first N1 here is 301
  // against institution 1's 101, so the figure sent tells whose form was read.
  os::MakeFolders(root + "DBF/D3");
  MakeForm(root + "DBF/D3/F1263.DBF", 4, Lines(3, 300));
  PickOnOk({1});
  ui_.folderAnswers.push_back(media);
  SetChoiceDialogHookForTests([this](ChoiceDialogParts& p) {
    // Changes the code, folder and name in the shared context before the run is pressed. A run
    // reading them from there at that moment would send 301.
    Choose(3);  // in the main window, while the dialog is up
    then_ = {p.run};
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p.choose);
  });
  ViborOTH(2);
  const auto sent = forms::FormModel::Load(media + "F1263.DBF");
  EXPECT_EQ(sent.N(1, 1), 101) << "institution 1's figures, not institution 3's";
  const auto m = ui_.texts("message");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1], "Передача отчетов завершена.\r\rМБОУ СОШ № 1");
  EXPECT_EQ(ctx_.kodorg, 3);
  EXPECT_EQ(ctx_.MARDB, root + "DBF/D3/");
}

TEST_F(ChoiceTest, APeriodOrCatalogueChangedAfterTheChoiceRefusesTheRun) {
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"period", [this] { ctx_.nKvart = 2, ctx_.IMOTH = "OTHE262.DBF"; }},
      {"catalogue", [this] {
         // Same file name, but the first two records trade places and the third goes. Item 1 was
         // F1 at the choice and would now be F2, so a record number kept from before would carry
         // the wrong form.
         MakeDbf(root + "WED/OTHE263.DBF", {{"KOD", 'N', 3, 0}, {"NAME", 'C', 100, 0}, {"FAIL", 'C', 12, 0}},
                 {{Value(2), Value("Результаты"), Value("F2.DBF")}, {Value(1), Value("Баланс"), Value("F1.DBF")}});
       }},
  };
  // The catalogue case has to stay last: the end of the loop puts back the period only, not the
  // rewritten table.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ui_.clear();
    PickOnOk({1});
    // A part of the main window stands for the period choice made while the dialog is open.
    auto elsewhere = gui::New<gui::PushButton>(main_->drawingArea(), nullptr, gui::Point{1, 1}, gui::Size{10, 10});
    elsewhere->activate = [&k](const Value&, const Value&, gui::Part*) { k.change(); };
    elsewhere->create();
    gui::PushButton* other = elsewhere.get();
    SetChoiceDialogHookForTests([this, other](ChoiceDialogParts& p) {
      // The change comes first, so the run meets it. Cancel comes last because a refused run
      // leaves the dialog open, and ViborOTH would otherwise not return.
      then_ = {other, p.run, p.cancel};
      gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p.choose);
    });
    ViborOTH(2);
    elsewhere->destroy();
    // Comparing the whole list also proves that no copy report or closing words followed the
    // refusal.
    EXPECT_EQ(ui_.texts("message"),
              std::vector<std::string>{"Отчетный период или справочник отчетов изменился после выбора отчетов.\r\r"
                                       "Выберите отчеты заново."});
    EXPECT_FALSE(os::FileExists(media + "F1263.DBF"));
    ctx_.nKvart = 3, ctx_.IMOTH = "OTHE263.DBF";
  }
}

TEST_F(ChoiceTest, AScriptedChoiceRunsTheRecordsGivenAndReceivesWithoutClosingWords) {
  ui_.folderAnswers.push_back(media);
  ViborOTHScripted(2, {3});
  EXPECT_TRUE(os::FileExists(media + "F724263.DBF"));
  EXPECT_FALSE(os::FileExists(media + "F1263.DBF"));
  ui_.clear();
  ui_.folderAnswers.push_back(media);
  // An empty list of records is still a run: it reports 0 forms. The closing words belong to a
  // send, so a receive leaves the copy report as the only message.
  ViborOTHScripted(1, {});
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Копирование окончено.\r\rЗаписано отчетов - 0\rиз папки " + media});
}

TEST_F(ChoiceTest, MissingCatalogueLeavesTheListAsItWas) {
  os::EraseFile(root + "WED/OTHE263.DBF");
  auto list = gui::New<gui::ListBox>(main_->drawingArea(), nullptr, gui::Point{1, 1}, gui::Size{100, 100});
  list->create();
  // An item put in beforehand, so that a list emptied or refilled on failure would show in the
  // count.
  list->addItem("  1.Баланс");
  OpenPicklistViborOTH(list.get());
  EXPECT_EQ(list->numItems(), 1);
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Не найден справочник отчетов " + root + "WED/OTHE263.DBF"});
  list->destroy();
}

// A catalogue that is there but does not read is told so, with its reason, not as missing.
TEST_F(ChoiceTest, AnUnreadableCatalogueIsToldAsUnreadable) {
  const std::string catalog = root + "WED/OTHE263.DBF";
  ASSERT_TRUE(os::WriteFileSafe(catalog, "not a table"));
  std::vector<std::string> items;
  std::string error;
  EXPECT_FALSE(ReadCatalogItems(catalog, items, &error));
  // rfind with position 0 matches only at the very start. The words after "\r" are the reason,
  // which the test leaves open.
  EXPECT_EQ(error.rfind("Не читается справочник отчетов " + catalog + "\r", 0), 0u) << error;
  EXPECT_FALSE(ReadCatalogItems(root + "WED/none.DBF", items, &error));
  EXPECT_EQ(error, "Не найден справочник отчетов " + root + "WED/none.DBF");
  auto list = gui::New<gui::ListBox>(main_->drawingArea(), nullptr, gui::Point{1, 1}, gui::Size{100, 100});
  list->create();
  list->addItem("  1.Баланс");
  OpenPicklistViborOTH(list.get());
  EXPECT_EQ(list->numItems(), 1);
  ViborOTHScripted(2, {1});
  // One message from opening the pick list and one from the scripted run: both paths give the same
  // words.
  const std::vector<std::string> told = ui_.texts("message");
  ASSERT_EQ(told.size(), 2u);
  for (const std::string& t : told) EXPECT_EQ(t.rfind("Не читается справочник отчетов " + catalog + "\r", 0), 0u) << t;
  list->destroy();
}

TEST_F(ChoiceTest, TheFolderDialogReturnsThePathAndCancelSetsTheFlag) {
  // The fixture turns dialogs off; here the folder dialog itself must open for its hook to receive
  // the parts.
  ui_.showDialogs = true;
  vars_.PushScope();
  vars_.DeclarePrivate("vv_path", Value(std::string("/media/stick/")));
  vars_.DeclarePrivate("KKON", Value(0));
  SetExchangeFolderDialogHookForTests([](ExchangeFolderParts& p) {
    EXPECT_EQ(AllTrim(p.field->GetData(false).str()), "/media/stick/");
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p.run);
  });
  EXPECT_EQ(VVESTI_PUT("Принимаем с носителя"), "/media/stick/");
  EXPECT_EQ(vars_.GetNum("KKON"), 0);
  SetExchangeFolderDialogHookForTests([](ExchangeFolderParts& p) {
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p.cancel);
  });
  // Cancel returns the path as well, so a caller can tell it from a confirmed folder only by KKON,
  // which the first call left at 0.
  EXPECT_EQ(VVESTI_PUT("Записываем на носитель"), "/media/stick/");
  EXPECT_EQ(vars_.GetNum("KKON"), 1);
  vars_.PopScope();
}

}  // namespace
}  // namespace tamrel::testing
