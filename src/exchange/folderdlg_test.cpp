// The media exchange through its real folder dialog: a folder chosen with "Обзор" is the one
// written and the message names it; closing the dialog any way but "Выполнить" copies nothing.
#include <QLineEdit>
#include <QTimer>

#include "exchange/exchange.h"
#include "exchange/exchange_fixture.h"
#include "exchange/folderdlg.h"
#include "exchange/media.h"
#include "exchange/testing.h"
#include "fieldedit/xbpget.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/gui/testing.h"
#include "platform/os/hang_guard.h"
#include "platform/os/paths.h"
#include "ui/dirselector.h"
#include "ui/testing.h"

namespace tamrel::testing {
namespace {

using namespace exchange;

class FolderDialogTest : public ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    gui::ResetEventQueue();
    ui_.showDialogs = true;
    main_ = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{0, 0}, gui::Size{1000, 700});
    main_->create();
    gui::SetAppWindow(main_.get());
    for (const char* stem : {"F1", "F2", "F724"}) MakeForm(root + "DBF/D1/" + std::string(stem) + "263.DBF", 4, Lines(3, 100));
  }
  void TearDown() override {
    SetExchangeFolderDialogHookForTests({});
    SetFolderDialogHookForTests({});
    gui::SetAppWindow(nullptr);
    main_->destroy();
    gui::ResetEventQueue();
    ExchangeTest::TearDown();
  }
  std::shared_ptr<gui::Dialog> main_;
};

TEST_F(FolderDialogTest, SendingToAFolderChosenWithBrowseNamesIt) {
  const std::string chosen = root + "Флешка/Отчеты за сентябрь/";
  os::MakeFolders(chosen);
  std::string shownAfterBrowse;
  bool readOnly = true;
  int caretAfterBrowse = -1;
  SetFolderDialogHookForTests([&](FolderDialogParts& p) {
    p.selector->cMarked = chosen;
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p.ok);
  });
  SetExchangeFolderDialogHookForTests([&](ExchangeFolderParts& p) {
    auto* edit = qobject_cast<QLineEdit*>(p.field->widget());
    readOnly = edit && edit->isReadOnly();
    p.browse->activate(Value(), Value(), p.browse);
    shownAfterBrowse = edit ? edit->text().toStdString() : std::string();
    caretAfterBrowse = edit ? edit->cursorPosition() : -1;
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p.run);
  });
  PRIEM(2);
  EXPECT_FALSE(readOnly);  // a path may be typed as well
  EXPECT_EQ(RTrim(shownAfterBrowse), chosen);  // the whole path, not cut
  EXPECT_EQ(caretAfterBrowse, 0);               // and shown from its start, not the blanks after it
  EXPECT_TRUE(os::FileExists(chosen + "F1263.DBF"));
  EXPECT_FALSE(os::FileExists(media + "F1263.DBF"));
  EXPECT_EQ(LastMessage(), "Копирование окончено.\r\rЗаписано отчетов - 3\rв папку " + chosen);
}

TEST_F(FolderDialogTest, ClosingTheReceiveDialogChangesNoForm) {
  // A stick with other figures than the institution's, shown in the dialog: only "Выполнить"
  // may take them.
  ui_.showDialogs = false;
  ui_.folderAnswers.push_back(media);
  PRIEM(2);
  ASSERT_TRUE(os::FileExists(media + "F1263.DBF"));
  for (const char* stem : {"F1", "F2", "F724"}) MakeForm(root + "DBF/D1/" + std::string(stem) + "263.DBF", 4, Lines(3, 7));
  ui_.showDialogs = true;
  const auto before = *os::ReadFile(root + "DBF/D1/F1263.DBF");

  const struct {
    const char* how;
    std::function<void(ExchangeFolderParts&)> close;
  } ways[] = {
      {"close box", [](ExchangeFolderParts& p) { gui::PostAppEvent(gui::ev::Close, Value(), Value(), p.dialog); }},
      {"Escape in the path field", [](ExchangeFolderParts& p) {
         gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::Esc), Value(), p.field);
       }},
      {"Escape on Выполнить", [](ExchangeFolderParts& p) {
         gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::Esc), Value(), p.run);
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    ui_.clear();
    SetExchangeFolderDialogHookForTests([&](ExchangeFolderParts& p) {
      vars_.Set("vv_path", Value(media));
      p.field->SetData();
      way.close(p);
    });
    PRIEM(1);
    EXPECT_TRUE(ui_.texts("message").empty());
    EXPECT_EQ(*os::ReadFile(root + "DBF/D1/F1263.DBF"), before);
    EXPECT_TRUE(main_->isEnabled());
  }
  // "Выполнить" does take them.
  SetExchangeFolderDialogHookForTests([&](ExchangeFolderParts& p) {
    vars_.Set("vv_path", Value(media));
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p.run);
  });
  PRIEM(1);
  EXPECT_NE(*os::ReadFile(root + "DBF/D1/F1263.DBF"), before);
  EXPECT_EQ(LastMessage().substr(LastMessage().rfind('\r') + 1), "из папки " + media);
}

// The keys a user presses in the path field: Home, Ctrl+Y (clears to the end), then the path.
void TypePath(XbpGet* field, const std::string& path) {
  gui::SetAppFocus(field);
  gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::Home), Value(), field);
  gui::PostAppEvent(gui::ev::Keyboard, Value(25), Value(), field);
  for (unsigned char ch : path) gui::PostAppEvent(gui::ev::Keyboard, Value(static_cast<int>(ch)), Value(), field);
}

TEST_F(FolderDialogTest, ATypedPathIsTheFolderAndTheNextRunStartsThere) {
  os::SetMediaFolder(root + "HOME/");
  os::MakeFolders(root + "HOME/");
  const std::string typed = root + "Typed/stick/";
  os::MakeFolders(typed);
  SetExchangeFolderDialogHookForTests([&](ExchangeFolderParts& p) {
    TypePath(p.field, typed);
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p.run);
  });
  PRIEM(2);
  EXPECT_TRUE(os::FileExists(typed + "F1263.DBF"));
  EXPECT_FALSE(os::FileExists(root + "HOME/F1263.DBF"));
  EXPECT_TRUE(ui_.texts("confirm").empty());  // a typed folder is a chosen one
  EXPECT_EQ(LastMessage(), "Копирование окончено.\r\rЗаписано отчетов - 3\rв папку " + typed);

  // The receive that follows opens at the folder just written, and asks nothing of it.
  ui_.clear();
  std::string shown;
  SetExchangeFolderDialogHookForTests([&](ExchangeFolderParts& p) {
    shown = RTrim(p.field->value.str());
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p.run);
  });
  PRIEM(1);
  EXPECT_EQ(shown, typed);
  EXPECT_TRUE(ui_.texts("confirm").empty());
  EXPECT_EQ(LastMessage().substr(LastMessage().rfind('\r') + 1), "из папки " + typed);
  os::SetMediaFolder("");
}

// Return after a path typed into the field runs the exchange there, as «Выполнить» does.
TEST_F(FolderDialogTest, ReturnInTheFieldRunsTheExchange) {
  os::SetMediaFolder(root + "HOME/");
  os::MakeFolders(root + "HOME/");
  const std::string typed = root + "Typed/stick/";
  os::MakeFolders(typed);
  QTimer guard;  // a Return that does nothing would leave the dialog waiting
  guard.setSingleShot(true);
  SetExchangeFolderDialogHookForTests([&](ExchangeFolderParts& p) {
    TypePath(p.field, typed);
    gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::Return), Value(), p.field);
    QObject::connect(&guard, &QTimer::timeout, [cancel = p.cancel] { gui::PostAppEvent(gui::ev::Activate, Value(), Value(), cancel); });
    guard.start(os::HangGuardMs());
  });
  PRIEM(2);
  guard.stop();
  EXPECT_TRUE(os::FileExists(typed + "F1263.DBF")) << LastMessage();
  EXPECT_EQ(LastMessage(), "Копирование окончено.\r\rЗаписано отчетов - 3\rв папку " + typed);
  os::SetMediaFolder("");
}

// On entry the field marks its whole path, shown from its start: a path typed at once replaces
// it, not goes after it.
TEST_F(FolderDialogTest, EnteringTheFieldMarksThePathAndTypingReplacesIt) {
  os::SetMediaFolder(root + "HOME/");
  os::MakeFolders(root + "HOME/");
  const std::string typed = root + "Typed/stick/";
  os::MakeFolders(typed);
  std::string marked;
  int caret = -1;
  std::shared_ptr<gui::PushButton> probe;
  SetExchangeFolderDialogHookForTests([&](ExchangeFolderParts& p) {
    // Into the field from the button, as Tab brings the user; what it shows is read then.
    probe = gui::New<gui::PushButton>(p.dialog->drawingArea(), nullptr, gui::Point{0, 0}, gui::Size{1, 1});
    probe->activate = [&, field = p.field](const Value&, const Value&, gui::Part*) {
      auto* edit = qobject_cast<QLineEdit*>(field->widget());
      marked = edit ? edit->selectedText().toStdString() : std::string();
      caret = edit ? edit->cursorPosition() : -1;
    };
    probe->create();
    gui::SetAppFocus(p.field);
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), probe.get());
    for (unsigned char ch : typed) gui::PostAppEvent(gui::ev::Keyboard, Value(static_cast<int>(ch)), Value(), p.field);
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p.run);
  });
  PRIEM(2);
  EXPECT_EQ(marked, root + "HOME/");
  EXPECT_EQ(caret, 0);
  EXPECT_TRUE(os::FileExists(typed + "F1263.DBF")) << LastMessage();
  EXPECT_EQ(LastMessage(), "Копирование окончено.\r\rЗаписано отчетов - 3\rв папку " + typed);
  os::SetMediaFolder("");
}

TEST_F(FolderDialogTest, NothingChosenTheQuestionNamesTheFolderFirst) {
  const std::string home = root + "HOME/";
  os::SetMediaFolder(home);
  os::MakeFolders(home);
  const std::string asked = "Папка обмена не выбрана.\r\rЗаписать отчеты в папку " + home + " ?";
  // "Нет": back in the dialog, where "Отмена" ends the run; nothing is written.
  ui_.confirmAnswers = {false};
  SetExchangeFolderDialogHookForTests([&](ExchangeFolderParts& p) {
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p.run);
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p.cancel);
  });
  PRIEM(2);
  EXPECT_EQ(ui_.texts("confirm"), std::vector<std::string>{asked});
  EXPECT_TRUE(os::ListFolder(home, "*").empty());
  EXPECT_TRUE(ui_.texts("message").empty());
  // "Да": the forms go where the question said.
  ui_.clear();
  ui_.confirmAnswers = {true};
  SetExchangeFolderDialogHookForTests([&](ExchangeFolderParts& p) {
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p.run);
  });
  PRIEM(2);
  EXPECT_EQ(ui_.texts("confirm"), std::vector<std::string>{asked});
  EXPECT_TRUE(os::FileExists(home + "F1263.DBF"));
  // Receiving, the question says where from.
  RememberExchangeFolder("");
  ui_.clear();
  ui_.confirmAnswers = {false};
  SetExchangeFolderDialogHookForTests([&](ExchangeFolderParts& p) {
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p.run);
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p.cancel);
  });
  PRIEM(1);
  EXPECT_EQ(ui_.texts("confirm"),
            std::vector<std::string>{"Папка обмена не выбрана.\r\rПринять отчеты из папки " + home + " ?"});
  os::SetMediaFolder("");
}

}  // namespace
}  // namespace tamrel::testing
