/*
 * Checks the standard dialogs by running their real event loops without a user. The entry-dialog
 * hook fires just before the loop, checks the parts and posts the events that the loop will then
 * read, so each hook has to post something that ends in a close event. Messages and file choices
 * go to a scripted port, which logs them and gives prepared answers.
 */
#include "ui/stddialogs.h"

#include <gtest/gtest.h>

#include "platform/gui/events.h"
#include "platform/gui/testing.h"
#include "platform/gui/ui_port.h"
#include "platform/xbase/date.h"
#include "platform/xbase/memvars.h"
#include "platform/xbase/testing.h"
#include "ui/test_app.h"
#include "ui/testing.h"

namespace tamrel {
namespace {

// Gives each test an empty event queue, a 1024 x 768 desktop, its own memory variables and a main
// window. These are global settings, so TearDown takes each of them back before the members they
// point to are gone.
class StdDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::EnsureApp();
    gui::ResetEventQueue();
    gui::SetDesktopSizeForTests({1024, 768});
    SetMemvarsForTests(&vars_);
    main_ = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{0, 0}, gui::Size{1000, 700});
    main_->create();
    gui::SetAppWindow(main_.get());
  }
  void TearDown() override {
    SetEntryDialogHookForTests({});
    gui::SetAppWindow(nullptr);
    main_->destroy();
    SetMemvarsForTests(nullptr);
    gui::SetDesktopSizeForTests({0, 0});
    gui::ResetEventQueue();
  }
  MemVars vars_;
  std::shared_ptr<gui::Dialog> main_;
  gui::ScriptedUi ui_;
  // Declared after `ui_`, so it is destroyed first and the port is still alive when the scope
  // ends.
  gui::ScopedUi scoped_{ui_};
};

TEST_F(StdDialogsTest, CloseEventNumberAndFontRule) {
  EXPECT_EQ(K22(), 1048632);
  EXPECT_EQ(StdDialogFontName("8.Helv"), "10.Helv");
  EXPECT_EQ(StdDialogFontName("10.Helv"), "10.Helv");
  EXPECT_EQ(StdDialogFontName("Courier"), "Courier");
  EXPECT_EQ(StdDialogFontName("12.Arial.bold"), "10.Arial.bold");
}

TEST_F(StdDialogsTest, StandardDialog) {
  vars_.DeclarePublic("Font_all", Value("8.Helv"));
  auto dlg = GuiStdDialog1("Справочник");
  EXPECT_EQ(dlg->title, "Справочник");
  EXPECT_EQ(dlg->currentSize(), (gui::Size{760, 500}));
  // Centred with the upward shift of 20: (1024 - 760) / 2 = 132 and (768 - 500) / 2 - 20 = 114.
  EXPECT_EQ(dlg->currentPos(), (gui::Point{132, 114}));
  EXPECT_FALSE(dlg->maxButton);
  EXPECT_FALSE(dlg->minButton);
  EXPECT_TRUE(dlg->taskList);
  EXPECT_EQ(dlg->getModalState(), 2);
  EXPECT_EQ(dlg->drawingArea()->fontCompoundName(), "10.Helv");
  dlg->setModalState(1);
  dlg->destroy();
}

TEST_F(StdDialogsTest, FileChooserAsksForTablesAndMayBeCancelled) {
  // No answer is scripted yet, which the port reports as a cancel; this call is logged too, hence
  // two titles below.
  EXPECT_FALSE(GetFilename().has_value());
  ui_.fileAnswers.push_back(std::string("/data/x.dbf"));
  EXPECT_EQ(GetFilename(), "/data/x.dbf");
  EXPECT_EQ(ui_.titles("open"), (std::vector<std::string>{"Please select DBF file", "Please select DBF file"}));
}

TEST_F(StdDialogsTest, DateEntryStoresTheDateOnOk) {
  vars_.DeclarePublic("DASE", Value(Date::FromYmd(2025, 3, 31)));
  // A wrong date is refused with a message and the read goes on; a key then corrects it.
  SetEntryDialogHookForTests([](EntryDialogParts& p) {
    EXPECT_EQ(p.dialog->title, "Ввод даты");
    // Half the desktop less half the dialog: 512 - 180 = 332 and 384 - 75 = 309, here without the
    // shift of 20.
    EXPECT_EQ(p.dialog->currentPos(), (gui::Point{332, 309}));
    EXPECT_EQ(p.dialog->currentSize(), (gui::Size{360, 150}));
    EXPECT_EQ(p.label->caption, "Дата :");
    EXPECT_EQ(p.field->getData(), DToC(Date::FromYmd(2025, 3, 31)));
    EXPECT_EQ(p.ok->currentPos(), (gui::Point{126, 19}));
    p.field->setData("bad");
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p.ok);
    gui::Sle* f = p.field;
    gui::PushButton* ok = p.ok;
    // The "Ok" posted above is read first and refuses "bad"; the key event posted below then
    // reaches this handler, which enters a good date and presses "Ok" again.
    p.dialog->keyboard = [f, ok](const Value&, const Value&, gui::Part*) {
      f->setData(DToC(Date::FromYmd(2026, 1, 15)));
      gui::PostAppEvent(gui::ev::Activate, Value(), Value(), ok);
    };
    gui::PostAppEvent(gui::ev::Keyboard, Value(65), Value(), p.dialog);
  });
  EXPECT_EQ(GetDase(), 0);
  EXPECT_EQ(vars_.Get("DASE").date(), Date::FromYmd(2026, 1, 15));
  // One message for the wrong date, none for the corrected one.
  EXPECT_EQ(ui_.texts("message").size(), 1u);

  // Closed without "Ok": the date stays.
  SetEntryDialogHookForTests([](EntryDialogParts& p) {
    p.field->setData(DToC(Date::FromYmd(2020, 1, 1)));
    gui::PostAppEvent(gui::ev::Close, Value(), Value(), p.dialog);
  });
  EXPECT_EQ(GetDase(), 0);
  EXPECT_EQ(vars_.Get("DASE").date(), Date::FromYmd(2026, 1, 15));
}

TEST_F(StdDialogsTest, PasswordIsHiddenAndReturnedNotStored) {
  SetEntryDialogHookForTests([](EntryDialogParts& p) {
    EXPECT_EQ(p.dialog->title, "Ввод пароля");
    EXPECT_EQ(p.label->caption, "Пароль :");
    EXPECT_TRUE(p.field->unReadable);
    EXPECT_EQ(p.field->getData(), "      ");
    p.field->setData("секрет");
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p.ok);
  });
  // The hook's "Ok" ends the read, so the call returns by itself.
  EXPECT_EQ(GetPass(), "секрет");
  EXPECT_FALSE(vars_.Exists("kosPASS"));
}

}  // namespace
}  // namespace tamrel
