/*
 * Checks the 0503775 report from its text rules up to the printed book. The table fixture writes a
 * small DBF from a list of lines, the function under test works on it through the areas in ws_,
 * and the outcome is read back from the disk. The dialog fixture adds a scripted run of the input
 * window on such a table, and the print fixture adds a template book and replaced office hooks, so
 * no spreadsheet program is started. Messages to the user are collected in ui_ and said_ and
 * compared there. Records count from 1, while a field index into a row counts from 0.
 */
#include "forms/f775.h"

#include "catalog/dialogs.h"
#include "catalog/testing.h"
#include "fieldedit/xbpgetcolumn.h"
#include "forms/formmodel.h"
#include "forms/forms_fixture.h"
#include "forms/korrekt.h"
#include "forms/testing.h"
#include "platform/gui/keys.h"
#include "platform/workbook/myoffice.h"
#include "platform/workbook/testing.h"
#include "platform/workbook/workbook.h"
#include "platform/xbase/functions.h"

namespace tamrel {
namespace {

using testing::FormsTest;
using testing::ReadDbf;
using testing::Row;

// ---------------------------------------------------------------- rules

TEST(Form775Rules, LegendByPeriodAndKind) {
  // The wording changes between (2017, 3) and (2017, 4). The three newer calls use a different
  // third argument each, so they also show that it has no influence there.
  const std::string newer = Legend775(2018, 1, 1);
  EXPECT_EQ(newer,
            "01 - контрагентами нарушены сроки выполнения работ 02 - документы на оплату контрагентом "
            "представлены по окончании отчетного периода\r03 - иные причины");
  EXPECT_EQ(Legend775(2017, 4, 2), newer);
  EXPECT_EQ(Legend775(2026, 3, 3), newer);
  const std::string rest =
      " 02 - неисполнение контрагентом обязательств по контракту\r"
      "03 - несвоевременность представления исполнителями документов для расчетов\r"
      "11 - экономия по заработной плате    99 - иные причины";
  // In the older wording the third argument selects only the text of reason 01: 1 gives the plan
  // wording, 2 the limits wording. The rest is shared.
  EXPECT_EQ(Legend775(2017, 3, 1), "01 - отсутствие плановых назначений" + rest);
  EXPECT_EQ(Legend775(2017, 1, 2), "01 - отсутствие лимитов бюджетных обязательств" + rest);
}

TEST(Form775Rules, ActivityDigitAndStamp) {
  // With 1 as the second argument the digit comes from the brackets, and a form code without
  // brackets gives none. With 2 the answer is "1" even though the brackets say 4.
  EXPECT_EQ(ActivityDigit775("0503775(4)", 1), "4");
  EXPECT_EQ(ActivityDigit775("0503775", 1), "");
  EXPECT_EQ(ActivityDigit775("", 3), "");
  EXPECT_EQ(ActivityDigit775("0503775(4)", 2), "1");
  // A stamp replaces the leading 0 of a nine-character account and leaves the words before it
  // alone. With mediki 2 an eight-character account gets the digit put in front instead, so
  // 50211226 grows to 150211226, while seven characters, or nine that do not begin with 0, stay as
  // they are. Blanks around a bare account are dropped.
  struct Case {
    const char* name;
    const char* digit;
    int mediki;
    const char* want;
  } cases[] = {
      {"050211226", "4", 1, "450211226"},
      {"  050211226  ", "4", 1, "450211226"},
      {"Итого по коду счета 050211226", "4", 1, "Итого по коду счета 450211226"},
      {"450211226", "4", 1, "450211226"},              // stamped before: unchanged
      {"050211226", "", 1, "050211226"},               // no digit known: nothing dropped
      {"Раздел 1. Контракт 0502 от 2026", "4", 1, "Раздел 1. Контракт 0502 от 2026"},
      {"050205020", "4", 1, "450205020"},              // only the account's own position
      {"Всего по разделу 1", "4", 1, "Всего по разделу 1"},
      {"50211226", "1", 2, "150211226"},               // 8 characters of a state-owned one
      {"5021122", "1", 2, "5021122"},
      {"502112261", "1", 2, "502112261"},
      {"Итого по коду счета 50211226", "1", 2, "Итого по коду счета 150211226"},  // the blank stays
      {"050211226", "1", 2, "150211226"},
  };
  for (const auto& c : cases) EXPECT_EQ(StampAccount775(c.name, c.digit, c.mediki), c.want) << c.name;
}

TEST(Form775Rules, CodeTexts) {
  // A leading 1 is dropped first and the rest is then cut to three or five characters. So 123456
  // becomes 23456, which gives "234" and "23456"; 1000 gives "000"; and a lone 1 leaves nothing.
  // Figures with another first character, the minus sign included, keep it.
  struct Case {
    double n;
    const char* three;
    const char* five;
  } cases[] = {{225, "225", "225"}, {12, "2", "2"},         {1, "", ""},
               {0, "0", "0"},       {1000, "000", "000"}, {2345, "234", "2345"},
               {-25, "-25", "-25"}, {111, "11", "11"},    {123456, "234", "23456"},
               {23456, "234", "23456"}};
  for (const auto& c : cases) {
    EXPECT_EQ(GetCStat3(c.n), c.three) << c.n;
    EXPECT_EQ(GetCStat5(c.n), c.five) << c.n;
  }
}

// ---------------------------------------------------------------- totals

class Form775Test : public FormsTest {
 protected:
  // The order here fixes the indexes used below: NAME is 2 and N1 to N3 are 10 to 12. A field
  // added or moved means changing Make, Stored and StoredName as well.
  static table::Structure Structure() {
    return {{"KODN", 'N', 5, 0},  {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 60, 0}, {"FORMULA", 'C', 20, 0},
            {"TE1", 'C', 10, 0},  {"TE2", 'C', 10, 0},    {"TE3", 'C', 12, 0},  {"TE4", 'C', 40, 0},
            {"TE5", 'C', 2, 0},   {"TE6", 'C', 40, 0},    {"N1", 'N', 15, 2},   {"N2", 'N', 15, 2},
            {"N3", 'N', 15, 2}};
  }
  // Figures left out are zero, which is how the cases write a total line that has not been
  // calculated yet.
  struct Line {
    int kodn;
    std::string name;
    double n1 = 0, n2 = 0, n3 = 0;
  };
  // Builds the table anew at the fixture's path, one record for each line in the given order, so
  // the first line is record 1.
  void Make(const std::vector<Line>& lines) {
    std::vector<Row> rows;
    for (const auto& l : lines) {
      // Thirteen values match the thirteen fields of Structure. FORMULA and the TE fields keep an
      // empty Value.
      Row r(13);
      r[0] = Value(l.kodn);
      r[1] = Value(std::to_string(l.kodn));
      r[2] = Value(l.name);
      r[10] = Value(l.n1);
      r[11] = Value(l.n2);
      r[12] = Value(l.n3);
      rows.push_back(r);
    }
    testing::MakeDbf(TablePath(), Structure(), rows);
  }
  // Reads the file again on each call instead of asking an open area, so it proves what reached
  // the disk. A wrong record or field makes at() throw.
  double Stored(int rec, int field) { return ReadDbf(TablePath()).at(rec - 1).at(field).num(); }
  // The name field is 60 characters wide, so the padding has to go before a comparison.
  std::string StoredName(int rec) { return RTrim(ReadDbf(TablePath()).at(rec - 1).at(2).str()); }
};

TEST_F(Form775Test, TotalsTableOfCases) {
  // The figures expected in one record after the recalculation. Records not listed in a case are
  // not checked.
  struct Want {
    int rec;
    double n1, n2, n3;
  };
  // One table with its expectations; missing holds the accounts for which no total line exists, in
  // the order they must be reported.
  struct Case {
    const char* what;
    std::vector<Line> lines;
    std::vector<Want> want;
    std::vector<std::string> missing;
  };
  // In the first case 100 + 50 puts 150 over the old 7 in record 3, and 150 + 30 gives 180 for the
  // section. Section totals are built from the lines, not from the account totals: in the second
  // case 050211310 has no total line, yet its 40 is in the 140. In the last case blanks around an
  // account do not matter but a blank inside does, the second of two equal total lines keeps its
  // 9, and the section gets 1 + 2 + 4 = 7.
  const std::vector<Case> cases = {
      {"two lines of one account, another account, section total",
       {{100, "050211226", 100}, {101, "050211226", 50}, {102, "Итого по коду счета 050211226", 7},
        {103, "050211221", 30}, {104, "Итого по коду счета 050211221"}, {199, "Всего по разделу 1", 1}},
       {{3, 150, 0, 0}, {5, 30, 0, 0}, {6, 180, 0, 0}},
       {}},
      {"missing account total line: told, still in the section total",
       {{100, "050211226", 100}, {101, "050211310", 40}, {102, "Итого по коду счета 050211226"},
        {199, "Всего по разделу 1"}},
       {{3, 100, 0, 0}, {4, 140, 0, 0}},
       {"050211310"}},
      {"empty account: its old total goes to zero; empty section gets 0",
       {{100, "050211226", 0}, {101, "Итого по коду счета 050211226", 70}, {102, "Итого по коду счета 050211999", 40},
        {199, "Всего по разделу 1", 110}, {299, "Всего по разделу 2", 5}, {399, "Всего", 1, 2, 3}},
       {{2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}, {5, 0, 0, 0}, {6, 0, 0, 0}},
       {}},
      {"sections 1 to 4; III and IV sum three columns; account in two sections kept apart",
       {{100, "050211226", 10},
        {101, "Итого по коду счета 050211226"},
        {199, "Всего по разделу 1"},
        {200, "050211226", 20},
        {201, "050211226", 5},
        {202, "Итого по коду счета 050211226"},
        {299, "Всего по разделу 2"},
        {300, "050211225", 1, 2, 3},
        {301, "050211225", 10, 20, 30},
        {302, "Итого по коду счета 050211225"},
        {303, "050211310", 100, 200, 300},
        {304, "Итого по коду счета 050211310"},
        {399, "Всего по разделу 3"},
        {400, "050207226", 7, 8, 9},
        {401, "Итого по коду счета 050207226"},
        {499, "Всего по разделу 4"}},
       {{2, 10, 0, 0},
        {3, 10, 0, 0},
        {6, 25, 0, 0},
        {7, 25, 0, 0},
        {10, 11, 22, 33},
        {12, 100, 200, 300},
        {13, 111, 222, 333},
        {15, 7, 8, 9},
        {16, 7, 8, 9}},
       {}},
      {"different spelling is another account; ИТОГО in capitals is an account; duplicate totals",
       {{100, " 050211226 ", 1}, {101, "050211 226", 2}, {102, "ИТОГО", 4}, {103, "Итого по коду счета 050211226"},
        {104, "Итого по коду счета 050211226", 9}, {199, "Всего по разделу 1"}},
       {{4, 1, 0, 0}, {5, 9, 0, 0}, {6, 7, 0, 0}},
       {"050211 226", "ИТОГО"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Make(c.lines);
    auto& a = ws_.Use(TablePath());
    // The pointer is put on a record other than the first so that the RecNo check below shows the
    // recalculation puts it back.
    a.GoTo(2);
    const ReCalc775Result r = ReCalc775Quiet();
    EXPECT_TRUE(r.written);
    EXPECT_EQ(r.missingTotals, c.missing);
    EXPECT_EQ(a.RecNo(), 2);
    // Closing here also lets the next pass build its table at the same path with no area still
    // open on it.
    ws_.CloseAll();
    for (const auto& w : c.want) {
      EXPECT_DOUBLE_EQ(Stored(w.rec, 10), w.n1) << "record " << w.rec;
      EXPECT_DOUBLE_EQ(Stored(w.rec, 11), w.n2) << "record " << w.rec;
      EXPECT_DOUBLE_EQ(Stored(w.rec, 12), w.n3) << "record " << w.rec;
    }
  }
}

// Covers the two outcomes the user must hear about: a total line that does not exist, after which
// the other totals are still written, and a locked total row, after which none is.
TEST_F(Form775Test, MissingTotalsAndLockedRowsAreTold) {
  Make({{100, "050211226", 5}, {199, "Всего по разделу 1"}});
  ws_.Use(TablePath());
  ReCalc775();
  ASSERT_EQ(ui_.texts("message").size(), 1u);
  EXPECT_NE(ui_.texts("message")[0].find("050211226"), std::string::npos);
  EXPECT_DOUBLE_EQ(Stored(2, 10), 5);
  // Another holder of a total row: nothing is written, and the user is told.
  ws_.CloseAll();
  Make({{100, "050211226", 5}, {101, "Итого по коду счета 050211226"}, {199, "Всего по разделу 1"}});
  // The lock is going to be refused, so the wait is cut to a tenth of a second. The setting is
  // global, which is why the last line of the test returns it to 5.
  forms::SetFormLockWaitForTests(0.1);
  auto& own = ws_.Use(TablePath());
  // A second area on the same file needs its own alias, and it plays the other user.
  table::OpenOptions opt;
  opt.alias = "OTHER";
  auto& other = ws_.Use(TablePath(), opt);
  ASSERT_TRUE(other.RLock(3));
  // ReCalc775 takes no argument and works on the selected area, so the test's own area is selected
  // again after the second one was opened.
  ws_.Select(own.alias());
  ReCalc775();
  // Record 2 was free and would have become 5. It stays 0 because one refused row holds back the
  // whole write.
  EXPECT_DOUBLE_EQ(Stored(2, 10), 0);
  EXPECT_DOUBLE_EQ(Stored(3, 10), 0);
  EXPECT_NE(ui_.texts("message").back().find("не пересчитаны"), std::string::npos);
  forms::SetFormLockWaitForTests(5);
}

// The second call meets accounts that already begin with 4 and must leave them alone. The contract
// title in record 1 contains 0502 but is not an account.
TEST_F(Form775Test, StampingOnEveryRowAndAgain) {
  Make({{0, "Раздел 1. Договор 0502"}, {100, "050211226"}, {101, "Итого по коду счета 050211226"}});
  ws_.Use(TablePath());
  SetVidDeat775("0503775(4)");
  SetVidDeat775("0503775(4)");
  EXPECT_EQ(StoredName(1), "Раздел 1. Договор 0502");
  EXPECT_EQ(StoredName(2), "450211226");
  EXPECT_EQ(StoredName(3), "Итого по коду счета 450211226");
  SetVidDeat775("0503775");  // no digit: nothing changes
  EXPECT_EQ(StoredName(2), "450211226");
}

// ---------------------------------------------------------------- the dialog

class Dialog775Test : public Form775Test {
 protected:
  void SetUp() override {
    Form775Test::SetUp();
    ctx_.grupa = 775;
    ctx_.N = 29;
    ctx_.kstolb = 3;
    ctx_.IZZ = "Сведения о принятых и неисполненных обязательствах (4)";
    ctx_.izfor = "0503775(4)";
    RegisterFormActions();
    Make({{0, "Раздел 1"},
          {100, "050211226", 100},
          {101, "050211226"},
          {102, "Итого по коду счета 050211226", 100},
          {103, "050211310", 30},
          {104, "Итого по коду счета 050211310", 30},
          {199, "Всего по разделу 1", 130},
          {299, "Всего по разделу 2"}});
  }
  // Korrekt returns only when the window has ended, so the script runs from the hook called while
  // the window is shown. The ran flag catches a window that never appeared, which would otherwise
  // let a test pass without checking anything.
  void Run(const std::function<void(gui::Dialog&)>& script) {
    bool ran = false;
    SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
      // Other windows may appear while the script runs, and the script must not start again for
      // them.
      if (id != "Vvod_korr2") return;
      ran = true;
      dlg_ = &dlg;
      browse_ = Browse775();
      // Events queued while the window was being opened are handled first, so the script starts
      // from a settled browse.
      gui::DispatchWaitingEvents();
      script(dlg);
      // A script may already have ended the window, as deleting the form does. Otherwise Close is
      // posted, to be taken after the hook returns, and lets Korrekt finish.
      if (dlg.status()) gui::PostAppEvent(gui::ev::Close, Value(), Value(), &dlg);
    });
    Korrekt(1, 29, "0503775(4)");
    EXPECT_TRUE(ran);
    // The browse is gone once the window has closed, so dlg_ and browse_ are for use inside the
    // script only.
    EXPECT_EQ(Browse775(), nullptr);
  }
  // The target is looked up for each key because the focus can move between two keys, for instance
  // into a cell editor. Dispatching at once means the next key meets the result of this one.
  void Key(int key) {
    gui::Part* to = gui::AppFocus() ? gui::AppFocus() : browse_;
    gui::PostAppEvent(gui::ev::Keyboard, Value(key), Value(), to);
    gui::DispatchWaitingEvents();
  }
  // The button's action has finished when this returns. If no part has that name, the assertion
  // leaves only this helper and the script goes on.
  void Press(const std::string& name) {
    gui::Part* b = FindPartByName(dlg_, name);
    ASSERT_NE(b, nullptr) << name;
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), b);
    gui::DispatchWaitingEvents();
  }
  gui::Dialog* dlg_ = nullptr;
  gui::Browse* browse_ = nullptr;
};

// Follows one entry through the whole window: the stamp on opening, two typed digits, the
// recalculation and the figures left on the disk.
TEST_F(Dialog775Test, LegendStampTypingAndRecalculation) {
  Run([&](gui::Dialog& dlg) {
    auto* legend = dynamic_cast<gui::Static*>(FindPartByName(&dlg, "Legend775"));
    ASSERT_NE(legend, nullptr);
    EXPECT_EQ(legend->caption, Legend775(2026, 3, 1));
    ASSERT_EQ(browse_->colCount(), 11);
    EXPECT_EQ(browse_->getColumn(2)->getRow(2).str(), "450211226");  // stamped on opening
    // The cursor opens on the third column, so digits typed without moving sideways land in N1.
    EXPECT_EQ(browse_->colPos(), 3);
    browse_->down();  // onto line 100
    browse_->down();  // onto line 101
    browse_->forceStable();
    // No Enter follows the digits. The recalculation has to take over the entry still being typed,
    // or the account total would stay 100 instead of 100 + 25 = 125.
    for (char ch : std::string("25")) Key(ch);
    Press("ReCalc775");
    EXPECT_EQ(browse_->getColumn(3)->getRow(4).num(), 125);  // the browse shows the new total
  });
  // Checked after the window has closed. The section total is 100 + 25 + 30 = 155.
  EXPECT_DOUBLE_EQ(Stored(3, 10), 25);
  EXPECT_DOUBLE_EQ(Stored(4, 10), 125);  // its account total
  EXPECT_DOUBLE_EQ(Stored(7, 10), 155);  // its section total
  EXPECT_EQ(StoredName(4), "Итого по коду счета 450211226");
  EXPECT_TRUE(ui_.texts("message").empty());
}

// Typing into the first two columns must leave the record as it was. Down after the digits would
// complete an entry if one had been started.
TEST_F(Dialog775Test, CodeAndAccountColumnsTakeNoInputAndDeleteEndsTheDialog) {
  Run([&](gui::Dialog& dlg) {
    browse_->down();
    browse_->setColPos(2);
    browse_->forceStable();
    for (char ch : std::string("99")) Key(ch);
    Key(gui::key::Down);
    browse_->setColPos(1);
    browse_->forceStable();
    Key('7');
    Key(gui::key::Down);
    EXPECT_EQ(StoredName(2), "450211226");
    EXPECT_DOUBLE_EQ(Stored(2, 0), 100);
    // Deleting asks twice, and both answers have to be in place before the button is pressed.
    ui_.confirmAnswers = {true, true};
    Press("DeleteForm");
    (void)dlg;
  });
  // The answers led to the table's file being removed, not just to the window being closed.
  EXPECT_FALSE(os::FileExists(TablePath()));
}

TEST_F(Dialog775Test, ResizeSizesTheBrowseAndNotTheButton) {
  Run([&](gui::Dialog& dlg) {
    gui::Part* check = FindPartByName(&dlg, "Proverk1");
    ASSERT_NE(check, nullptr);
    // The width is taken before the resize, so the check does not depend on the size the layout
    // gives the button.
    const gui::Size before = check->currentSize();
    gui::Part* drawing = dlg.drawingArea();
    // Calls the handler directly with the old size first and the new one second. From 800 by 500
    // the browse gets 800 - 4 = 796 in width and 500 - 78 = 422 in height.
    drawing->resize(Value::Array({Value(900), Value(600)}), Value::Array({Value(800), Value(500)}), drawing);
    EXPECT_EQ(check->currentSize().width, before.width);
    EXPECT_EQ(browse_->currentSize().width, 796);
    EXPECT_EQ(browse_->currentSize().height, 500 - 78);
  });
}

TEST_F(Dialog775Test, MissingTableIsTold) {
  // The window function is called directly with a path that does not exist; the message must
  // repeat that path in full.
  Vvod_korr2(ctx_.MARDB + "NONE.DBF", "t", 1, "0503775(4)");
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Не найден отчет " + ctx_.MARDB + "NONE.DBF"});
}

// ---------------------------------------------------------------- the printout

class Print775Test : public Form775Test {
 protected:
  void SetUp() override {
    Form775Test::SetUp();
    ctx_.imtext = "F775.TXT";
    ctx_.naorg = "МБОУ СОШ № 1";
    out_ = root_.path() + "/OUT/";
    SetOfficeOutputFolderForTests(out_);
    // Starts from the default hooks and replaces three. Opening a file reports success without
    // doing anything, a spreadsheet program counts as present, and the wrapper's own messages go
    // to said_, apart from those in ui_.
    OfficeHooks hooks = DefaultOfficeHooks();
    hooks.openFile = [](const std::string&, std::string*) { return true; };
    hooks.available = [] { return true; };
    hooks.showMessage = [this](const std::string& t) { said_.push_back(t); };
    SetOfficeHooks(hooks);
  }
  // The message hook holds a pointer to this fixture, so the defaults go back before the fixture
  // is destroyed.
  void TearDown() override {
    SetOfficeHooks(DefaultOfficeHooks());
    SetOfficeOutputFolderForTests("");
    Form775Test::TearDown();
  }
  // The year and the quarter are part of the folder name, so each period has its own set of
  // templates.
  std::string TemplateFolder() { return ctx_.MARV + "WED/XLS" + std::to_string(ctx_.GODD) + std::to_string(ctx_.nKvart) + "/"; }
  // Each section from s: s, s+1 model, s+2 account total, s+3..s+5 model block, s+6 spare,
  // s+7 section total; a mark in column 2 tells the rows apart.
  void MakeTemplate() {
    os::MakeFolders(TemplateFolder());
    auto book = workbook::Workbook::CreateNew();
    auto& sh = book.sheet(0);
    const char* marks[8] = {"first", "model", "total", "first2", "model2", "total2", "spare", "section"};
    // These are the first line rows of the four sections. Eight marked rows follow from each, so
    // the section total is at s + 7, for example row 18 for the section starting at 11.
    for (int s : {11, 25, 42, 55}) {
      for (int k = 0; k < 8; ++k) sh.Set(s + k, 2, workbook::CellValue::Str(marks[k]));
      sh.Set(s - 1, 1, workbook::CellValue::Str("head" + std::to_string(s)));
    }
    sh.Set(70, 1, workbook::CellValue::Str("signature"));
    book.Save(TemplateFolder() + "F775.xlsx");
  }
  // Opens the file last shown by the office object, so the checks read the saved book and not the
  // objects the print worked with.
  workbook::Workbook Printed() {
    MyOffice* office = Office775();
    EXPECT_NE(office, nullptr);
    return workbook::Workbook::Open(office->ShownFile());
  }
  std::string out_;
  std::vector<std::string> said_;
};

TEST_F(Print775Test, CellsEqualTheTablesFiguresWithEveryTotal) {
  MakeTemplate();
  Make({{0, "Раздел 1"},
        {100, "450211226", 100},
        {101, "450211226", 50},
        {102, "Итого по коду счета 450211226", 150},
        {103, "450211310", 30},
        {104, "Итого по коду счета 450211310", 30},
        {105, "450211340", 0},  // empty: not printed
        {199, "Всего по разделу 1", 180},
        {300, "450211225", 0, 500, 20},  // only the contract and saving figures
        {301, "Итого по коду счета 450211225", 0, 500, 20},
        {399, "Всего по разделу 3", 0, 500, 20}});
  auto& a = ws_.Use(TablePath());
  // Record 2 is the first line of account 226. Its two texts are put in under a record lock and
  // should come out in columns 7 and 8 of row 11.
  a.GoTo(2);
  a.RLock();
  a.Put("TE3", Value("6601012345"));
  a.Put("TE4", Value("ООО Ремстрой"));
  a.UnlockAll();
  PEHA_EXL775("0503775(4)");
  EXPECT_TRUE(ui_.texts("message").empty());
  EXPECT_TRUE(said_.empty());
  auto book = Printed();
  const auto& sh = book.sheet(0);
  auto text = [&sh](int r, int c) { return sh.Get(r, c).text; };
  auto num = [&sh](int r, int c) { return sh.Get(r, c).number; };
  EXPECT_EQ(text(1, 1), "МБОУ СОШ № 1");
  // Section 1 from row 11: account 226 (two lines), its total, account 310, its total, the
  // template's own model row s+3 and the section total.
  EXPECT_EQ(text(11, 1), "450211226");
  // Columns 4, 5 and 6 of the sheet carry N1, N2 and N3.
  EXPECT_DOUBLE_EQ(num(11, 4), 100);
  EXPECT_EQ(text(11, 7), "6601012345");
  EXPECT_EQ(text(11, 8), "ООО Ремстрой");
  EXPECT_EQ(text(12, 1), "450211226");
  // The mark shows which template row the printed row came from, and so that the second line of an
  // account uses the model row.
  EXPECT_EQ(text(12, 2), "model");
  EXPECT_DOUBLE_EQ(num(12, 4), 50);
  EXPECT_EQ(text(13, 1), "Итого по коду счета 450211226");
  EXPECT_EQ(text(13, 2), "total");
  EXPECT_DOUBLE_EQ(num(13, 4), 150);
  EXPECT_EQ(text(14, 1), "450211310");
  EXPECT_EQ(text(14, 2), "first2");
  EXPECT_DOUBLE_EQ(num(14, 4), 30);
  EXPECT_EQ(text(15, 1), "Итого по коду счета 450211310");
  EXPECT_EQ(text(15, 2), "total2");
  EXPECT_DOUBLE_EQ(num(15, 4), 30);
  EXPECT_EQ(text(16, 2), "first2");
  EXPECT_EQ(text(17, 2), "section");
  EXPECT_DOUBLE_EQ(num(17, 4), 180);
  // Sections 2 and 4 stay as the template has them; they moved down by the rows section 1 gained.
  const int shift = 17 - 18;
  // Section 1's total moved from row 18 to 17, so everything below is one row higher: the model
  // row of section 2 goes from 26 to 25.
  EXPECT_EQ(text(25 + shift + 1, 2), "model");
  // Section 3 (start 42 + shift): the line with N1 0 but a contract figure is printed.
  const int s3 = 42 + shift;
  EXPECT_EQ(text(s3 - 1, 1), "head42");
  EXPECT_EQ(text(s3, 1), "450211225");
  EXPECT_DOUBLE_EQ(num(s3, 5), 500);
  EXPECT_DOUBLE_EQ(num(s3, 6), 20);
  EXPECT_EQ(text(s3 + 1, 1), "Итого по коду счета 450211225");
  EXPECT_DOUBLE_EQ(num(s3 + 1, 5), 500);
  EXPECT_DOUBLE_EQ(num(s3 + 1, 6), 20);
  // A line and its total put the section total at offset 3 where the template has it at 7. That is
  // the 4 subtracted for section 4 below.
  EXPECT_EQ(text(s3 + 3, 2), "section");
  EXPECT_DOUBLE_EQ(num(s3 + 3, 5), 500);
  EXPECT_DOUBLE_EQ(num(s3 + 3, 6), 20);
  EXPECT_EQ(text(55 + shift - 4, 2), "first");  // below section 3: four rows fewer
  EXPECT_EQ(text(55 + shift - 4 + 7, 2), "section");
}

// A template laid out for paper as the demo's: a section with more lines than a page holds
// goes on under a copy of its title and heading, and the signatures stay with the last line.
TEST_F(Print775Test, ALongSectionRepeatsItsHeadingOnTheNextPage) {
  os::MakeFolders(TemplateFolder());
  {
    auto book = workbook::Workbook::CreateNew();
    auto& sh = book.sheet(0);
    // Three rows stand above the first line row of each section: the title, the heading and the
    // row of column numbers. For the section at 11 these are rows 7 to 9.
    for (int s : {11, 25, 42, 55}) {
      sh.Set(s - 4, 1, workbook::CellValue::Str("Раздел " + std::to_string(s)));
      sh.Set(s - 3, 1, workbook::CellValue::Str("Номер (код) счета"));
      sh.Set(s - 2, 1, workbook::CellValue::Str("1"));
      sh.Set(s + 2, 1, workbook::CellValue::Str("Итого по коду счета"));
      sh.Set(s + 5, 1, workbook::CellValue::Str("Итого по коду счета"));
      sh.Set(s + 7, 1, workbook::CellValue::Str("Всего по разделу"));
    }
    sh.Set(65, 1, workbook::CellValue::Str("Руководитель"));
    workbook::PageSetup page;
    page.landscape = true;
    // The width is fitted to one page, and a height of 0 leaves the number of pages open. Without
    // that the sixty lines would be shrunk onto one page and there would be no break to check.
    page.fitToPage = true;
    page.fitToHeight = 0;
    sh.SetPageSetup(page);
    sh.SetPrintArea({1, 1, 66, 10});
    // The signatures are found by this name, so the range has to follow them as rows are inserted
    // above.
    sh.DefineName("Подписи", {65, 1, 66, 10});
    book.Save(TemplateFolder() + "F775.xlsx");
  }
  std::vector<Line> lines;
  // Sixty lines of one account with different figures and no total line among them, more than one
  // page holds.
  for (int i = 0; i < 60; ++i) lines.push_back({100 + i, "450211226", 10.0 + i});
  Make(lines);
  ws_.Use(TablePath());
  PEHA_EXL775("0503775(4)");
  auto book = Printed();
  const auto& sh = book.sheet(0);
  auto text = [&sh](int r) { return sh.Get(r, 1).text; };
  const auto breaks = sh.RowBreaks();
  ASSERT_FALSE(breaks.empty());
  // A break is given as the first row of the new page, so row b must be the copied title and b - 1
  // a line of the page before.
  const int b = breaks[0];
  ASSERT_GT(b, 11);
  EXPECT_EQ(text(b), "Раздел 11");
  EXPECT_EQ(text(b + 1), "Номер (код) счета");
  EXPECT_EQ(text(b + 2), "1");
  EXPECT_EQ(text(b + 3), "450211226");
  EXPECT_EQ(text(b - 1), "450211226");
  int lineRows = 0;
  for (int r = 1; r <= sh.LastRow(); ++r) lineRows += text(r) == "450211226" ? 1 : 0;
  EXPECT_EQ(lineRows, 60);  // every line once, the copied heading holds none
  const auto sign = sh.NamedRange("Подписи");
  ASSERT_TRUE(sign);
  // A break at the range's first row is fine, since the signatures then begin the page. One at a
  // later row of the range would split them: with rows 65 to 66, 65 is allowed and 66 is not.
  for (int r : breaks) EXPECT_FALSE(r > sign->firstRow && r <= sign->lastRow) << r;
}

// Printed with the report only chosen (the consolidated 0503775 from the list, no form open): the
// chosen report's table is read as it lies; without one the user is told, never a silent nothing.
TEST_F(Print775Test, WithNoFormOpenTheChosenTableIsPrintedOrTheUserTold) {
  MakeTemplate();
  Make({{100, "450211226", 100}});
  // Makes sure of the starting point: no area is open, so the print has to find the table by
  // itself.
  ASSERT_EQ(ws_.Current(), nullptr);
  PEHA_EXL775("0503775(4)");
  EXPECT_TRUE(ui_.texts("message").empty()) << ui_.texts("message")[0];
  auto book = Printed();
  EXPECT_EQ(book.sheet(0).Get(11, 1).text, "450211226");
  EXPECT_DOUBLE_EQ(book.sheet(0).Get(11, 4).number, 100);
  os::EraseFile(TablePath());
  // Messages are cleared so that the comparison below sees those of the second print alone.
  ui_.clear();
  PEHA_EXL775("0503775(4)");
  EXPECT_EQ(ui_.texts("message"),
            std::vector<std::string>{"Отчет не открыт: нет таблицы " + os::ResolveOrSame(TablePath()) +
                                     ".\rОткройте отчет (или сформируйте свод) и выведите его снова."});
}

// No spreadsheet program: the wrapper says so, then the print, and no book is made.
TEST_F(Print775Test, NoSpreadsheetProgramIsToldAndNothingIsPrinted) {
  MakeTemplate();
  Make({{100, "450211226", 10}});
  ws_.Use(TablePath());
  // Taken from the hooks set by the fixture, not from the defaults, so messages still go to said_.
  OfficeHooks hooks = CurrentOfficeHooks();
  hooks.available = [] { return false; };
  SetOfficeHooks(hooks);
  EXPECT_EQ(PEHA_EXL775("0503775(4)"), 0);
  EXPECT_EQ(said_, std::vector<std::string>{"На компьютере не найден ни Microsoft Office Excel, ни OpenOffice.org Calc.\r\rПечать не возможна!"});
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Ошибка при запуске Excel. Печать не возможна."});
  // The output folder stays empty, so the refusal comes before any book is saved.
  EXPECT_TRUE(os::ListFolder(out_).empty());
}

TEST_F(Print775Test, MissingTemplateAndStateOwnedDigit) {
  Make({{100, "050211226", 10}});
  ws_.Use(TablePath());
  PEHA_EXL775("0503775(4)");
  EXPECT_EQ(ui_.texts("message"),
            std::vector<std::string>{"Нет файла бланка " + TemplateFolder() + "F775.XLS"});
  MakeTemplate();
  // With MEDIKI 2 the accounts are stamped with 1 although the form code says (4), in the line and
  // in its total alike.
  ctx_.MEDIKI = 2;
  PEHA_EXL775("0503775(4)");
  auto book = Printed();
  EXPECT_EQ(book.sheet(0).Get(11, 1).text, "150211226");
  EXPECT_EQ(book.sheet(0).Get(12, 1).text, "Итого по коду счета 150211226");
  // A template name that leads out of its folder gives no printout but a message, the second one
  // after the missing template's.
  ctx_.imtext = "../F775.TXT";
  PEHA_EXL775("0503775(4)");
  EXPECT_EQ(ui_.texts("message").size(), 2u);
}

}  // namespace
}  // namespace tamrel
