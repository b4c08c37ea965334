#include "forms/entry.h"

#include <QFontMetrics>
#include <QWidget>

#include "catalog/dialogs.h"
#include "catalog/select.h"
#include "catalog/testing.h"
#include "fieldedit/xbpget.h"
#include "fieldedit/xbpgetcolumn.h"
#include "forms/forms_fixture.h"
#include "forms/korrekt.h"
#include "platform/gui/colors.h"
#include "platform/gui/geometry.h"
#include "platform/gui/keys.h"
#include "platform/gui/testing.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/xbase/functions.h"

namespace tamrel {
namespace {

namespace k = gui::key;
using testing::FormsTest;

// ---------------------------------------------------------------- rules without a dialog

WorkContext Ctx769(int year, int q, int mediki) {
  WorkContext c;
  c.grupa = 39;
  c.GODD = year;
  c.nKvart = q;
  c.MEDIKI = mediki;
  c.CHE = 1;
  return c;
}

TEST(EntryRules, NameColumnOf769FormsByChapterAndPeriod) {
  WorkContext c = Ctx769(2018, 4, 1);
  EXPECT_EQ(MognGreen(c), 0);  // empty chapter
  EXPECT_FALSE(NameColumnEditable(c, MognGreen(c)));
  c.GLAVVA = "875";
  EXPECT_EQ(MognGreen(c), 0);
  c.RAZZDEL[4] = "8888";
  EXPECT_EQ(MognGreen(c), 1);
  EXPECT_TRUE(NameColumnEditable(c, MognGreen(c)));
  c.GLAVVA = "075";
  c.RAZZDEL[4].clear();
  EXPECT_EQ(MognGreen(c), 1);
  c.GLAVVA.clear();
  c.CHE = 3;
  EXPECT_EQ(MognGreen(c), 1);
  EXPECT_TRUE(NameColumnEditable(c, 1));
  c = Ctx769(2018, 2, 1);
  EXPECT_EQ(MognGreen(c), 1);  // before 2018 Q3 no rule
  c = Ctx769(2019, 3, 1);
  EXPECT_EQ(MognGreen(c), 1);
  EXPECT_FALSE(NameColumnEditable(c, 1));
  c.grupa = 69;
  c.GODD = 2026;
  EXPECT_FALSE(NameColumnEditable(c, 1));
}

TEST(EntryRules, NameColumnOfOtherGroups) {
  WorkContext c;
  c.GODD = 2019;
  c.nKvart = 3;
  c.grupa = 38;
  c.N = 36;
  EXPECT_FALSE(NameColumnEditable(c, 1));
  c.nKvart = 4;
  EXPECT_TRUE(NameColumnEditable(c, 1));
  c.grupa = 124;
  c.MEDIKI = 1;
  EXPECT_FALSE(NameColumnEditable(c, 1));
  c.MEDIKI = 2;
  EXPECT_TRUE(NameColumnEditable(c, 1));
  c.grupa = 724;
  c.MEDIKI = 1;
  EXPECT_TRUE(NameColumnEditable(c, 1));
  c.grupa = 1;
  EXPECT_FALSE(NameColumnEditable(c, 1));
}

// The row code column shows the code as the form prints it.
TEST(EntryRules, LineCodesAsPrinted) {
  const struct {
    const char* kodstr;
    double kodn;
    bool hasKodstr;
    const char* shown;
  } cases[] = {
      {"010", 10, true, "010"},      {"10", 10, true, "010"},        {"   101", 101, true, "101"},
      {"1000", 1000, true, "1000"},  {"", 1, true, ""},               // a heading printed without a code
      {"010_1", 0, true, "010_1"},   {"20531", 11, true, "20531"},    // codes of the form's own
      {"", 10, false, "010"},        {"", 1200, false, "1200"},       {"", 0, false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LineCodeText(c.kodstr, c.kodn, c.hasKodstr), c.shown) << c.kodstr << " " << c.kodn;
}

TEST(EntryRules, PicturesAndWidths) {
  const std::string amount = "999 999 999 999.99";
  WorkContext c;
  c.grupa = 712;
  c.MEDIKI = 1;
  c.GODD = 2026;
  c.nKvart = 3;
  for (int col = 3; col <= 9; ++col) EXPECT_EQ(ColumnWidthRule(c, col, 3), col == 4 ? 30 : 100) << col;
  EXPECT_EQ(DataColumnPicture(c, 4), "9999999999");
  EXPECT_EQ(DataColumnPicture(c, 10), amount);
  c.MEDIKI = 2;
  EXPECT_EQ(ColumnWidthRule(c, 4, 3), 100);
  c.grupa = 724;
  c.GODD = 2018;
  EXPECT_EQ(DataColumnPicture(c, 3), amount);
  c.nKvart = 4;
  EXPECT_EQ(DataColumnPicture(c, 3), "999");
  EXPECT_EQ(DataColumnPicture(c, 4), "999");
  EXPECT_EQ(DataColumnPicture(c, 5), "9999");
  EXPECT_EQ(DataColumnPicture(c, 6), amount);
  EXPECT_EQ(ColumnWidthRule(c, 2, 3), 350);
  c = Ctx769(2019, 3, 2);
  EXPECT_EQ(DataColumnPicture(c, 6), "999");
  EXPECT_EQ(DataColumnPicture(c, 4), "");
  EXPECT_EQ(ColumnWidthRule(c, 5, 3), 80);
  EXPECT_EQ(ColumnWidthRule(c, 6, 3), 0);
  c.MEDIKI = 1;
  EXPECT_EQ(DataColumnPicture(c, 6), amount);
  EXPECT_EQ(ColumnWidthRule(c, 5, 3), 100);
  c = Ctx769(2019, 2, 1);
  EXPECT_EQ(DataColumnPicture(c, 6), "");
  c.grupa = 425;
  c.MEDIKI = 2;
  EXPECT_EQ(DataColumnPicture(c, 10), amount);
  EXPECT_EQ(DataColumnPicture(c, 3), "");
  EXPECT_EQ(ColumnWidthRule(c, 7, 3), 60);
  EXPECT_EQ(ColumnWidthRule(c, 2, 3), 350);
  c.grupa = 766;
  EXPECT_EQ(DataColumnPicture(c, 7), "99999999");
  c.grupa = 1;
  EXPECT_EQ(DataColumnPicture(c, 3), amount);
  EXPECT_EQ(ColumnWidthRule(c, 3, 3), 0);
  EXPECT_GE(DefaultDataColumnWidth(), 120);
}

struct ColourCase {
  const char* name;
  int group, year, q, mediki, green;
  std::vector<int> light, dark;  // columns 1..16; the others uncoloured
};

class HeadingColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(HeadingColours, ByGroupColumnPeriodAndKind) {
  const ColourCase& p = GetParam();
  WorkContext c;
  c.GODD = p.year;
  c.nKvart = p.q;
  c.MEDIKI = p.mediki;
  for (int col = 1; col <= 16; ++col) {
    int expected = gui::clr::None;
    if (std::find(p.light.begin(), p.light.end(), col) != p.light.end()) expected = kHeadingLight;
    if (std::find(p.dark.begin(), p.dark.end(), col) != p.dark.end()) expected = kHeadingDark;
    EXPECT_EQ(HeadingColour(c, p.group, col, p.green, 3), expected) << "column " << col;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, HeadingColours,
    ::testing::Values(ColourCase{"f714_kind2", 714, 2026, 3, 2, 1, {2, 3, 4, 5, 6, 7, 8, 9}, {}},
                      ColourCase{"f714_kind1", 714, 2026, 3, 1, 1, {8, 9, 10, 11}, {3, 4, 5, 6, 7}},
                      ColourCase{"f712_kind2", 712, 2026, 3, 2, 1, {8, 9, 10, 11}, {}},
                      ColourCase{"f124_kind1", 124, 2026, 3, 1, 1, {}, {2}},
                      ColourCase{"f724", 724, 2026, 3, 1, 1, {}, {3, 4, 5}},
                      ColourCase{"f39_2019q2_green", 39, 2019, 2, 1, 1, {3, 6, 8, 10}, {2}},
                      ColourCase{"f39_2019q2_not_green", 39, 2019, 2, 1, 0, {3, 6, 8, 10}, {}},
                      ColourCase{"f39_2019q3_kind2", 39, 2019, 3, 2, 1, {7, 10, 12, 14}, {3, 4, 5}},
                      ColourCase{"f69_2026_kind1", 69, 2026, 3, 1, 1, {6, 9, 11, 13}, {3, 4, 5}},
                      ColourCase{"f69_2026_kind3", 69, 2026, 3, 3, 1, {}, {}},
                      ColourCase{"f425", 425, 2026, 3, 1, 1, {7, 8, 9}, {2, 3, 4, 5, 6}},
                      ColourCase{"f766", 766, 2026, 3, 1, 1, {}, {3, 7}},
                      ColourCase{"f791", 791, 2026, 3, 1, 1, {3, 7, 11, 15}, {2}},
                      ColourCase{"f4", 4, 2026, 3, 1, 1, {3, 4, 5, 6}, {2}},
                      ColourCase{"balance", 1, 2026, 3, 1, 1, {}, {}}),
    [](const ::testing::TestParamInfo<ColourCase>& c) { return std::string(c.param.name); });

TEST(EntryRules, FootingsNumberTheAmountColumnsOf769FormsAsTheFormDoes) {
  WorkContext c = Ctx769(2026, 3, 1);
  c.ndop = 1;  // the catalogue's first amount column is 2
  std::vector<std::string> fields = {"KODN", "NAME", "TTN1", "TTN3", "TTN5"};
  for (int k = 1; k <= 13; ++k) fields.push_back("N" + std::to_string(k));
  const auto f = FootingTexts(c, fields, fields.size());
  ASSERT_EQ(f.size(), 18u);
  EXPECT_EQ(f[0], "1");
  EXPECT_EQ(f[1], "2");
  EXPECT_EQ(f[2], "");
  EXPECT_EQ(f[4], "");
  EXPECT_EQ(f[5], Str(2.0));    // N1
  EXPECT_EQ(f[17], Str(14.0));  // N13
  // Other forms number every data column from the first amount column.
  c.grupa = 1;
  c.ndop = 2;
  EXPECT_EQ(FootingTexts(c, {"KODN", "NAME", "N1", "N2"}, 4), (std::vector<std::string>{"1", "2", Str(3.0), Str(4.0)}));
}

TEST(EntryRules, HeadingLabelTexts) {
  EXPECT_EQ(HeadingLabelText("Код;строки", 1), "Код\rстроки");
  EXPECT_EQ(HeadingLabelText("Утверждено план овых назначений", 3), "Утверждено план\r овых назначений");
  EXPECT_EQ(HeadingLabelText("Сумма;всего", 4), "Сумма\rвсего\r");
  EXPECT_EQ(HeadingLabelText("a;b;c", 2), "a\rb\rc");  // two breaks, three lines
}

// ---------------------------------------------------------------- the dialog

class EntryTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    RegisterFormActions();
    gui::SetDesktopSizeForTests({1280, 1024});
    ctx_.grupa = 1;
    ctx_.N = 1;
    ctx_.kstolb = 3;
    ctx_.ndop = 2;
    ctx_.namm[1] = "Утверждено плановых назначений";
    ctx_.namm[2] = "Исполнено";
    ctx_.namm[3] = "Итого";
    MakeForm(TablePath(), {"N1", "N2", "N3"}, 440);
  }
  void TearDown() override {
    gui::SetDesktopSizeForTests({0, 0});
    FormsTest::TearDown();
  }

  // Opens the report through Korrekt and runs `script` once the entry dialog is shown;
  // the dialog is closed afterwards unless the script closed it.
  void Run(const std::function<void(gui::Dialog&)>& script) {
    bool ran = false;
    SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
      if (id != "Vvod_korr") return;
      ran = true;
      dlg_ = &dlg;
      browse_ = EntryBrowse();
      gui::DispatchWaitingEvents();
      script(dlg);
      if (dlg.status()) gui::PostAppEvent(gui::ev::Close, Value(), Value(), &dlg);
    });
    Korrekt(1, 5, "0503730");
    EXPECT_TRUE(ran);
    EXPECT_EQ(EntryBrowse(), nullptr);
    EXPECT_EQ(ws_.Current(), nullptr);  // every table closed afterwards
  }
  void Key(int key) {
    gui::Part* to = gui::AppFocus() ? gui::AppFocus() : browse_;
    gui::PostAppEvent(gui::ev::Keyboard, Value(key), Value(), to);
    gui::DispatchWaitingEvents();
  }
  void Type(const std::string& digits) {
    for (char ch : digits) Key(ch);
  }
  void Press(const std::string& name) {
    gui::Part* b = FindPartByName(dlg_, name);
    ASSERT_NE(b, nullptr) << name;
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), b);
    gui::DispatchWaitingEvents();
  }
  gui::Static* Label(int col) {
    for (gui::Part* p : browse_->getColumn(col)->heading()->childList())
      if (auto* s = dynamic_cast<gui::Static*>(p)) return s;
    return nullptr;
  }
  double Stored(int rec, int field) { return testing::ReadDbf(TablePath()).at(rec - 1).at(field).num(); }
  std::string StoredText(int rec, int field) { return testing::ReadDbf(TablePath()).at(rec - 1).at(field).str(); }

  gui::Dialog* dlg_ = nullptr;
  gui::Browse* browse_ = nullptr;
};

TEST_F(EntryTest, ShowsTheFormWithFrozenCodeAndNameColumnsAndHeadings) {
  Run([&](gui::Dialog& dlg) {
    EXPECT_EQ(dlg.title, "Баланс  0503730");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.getModalState(), gui::modal::Application);
    ASSERT_NE(browse_, nullptr);
    EXPECT_EQ(browse_->colCount(), 5);
    EXPECT_EQ(browse_->leftFrozen(), 2);
    EXPECT_EQ(browse_->colPos(), 3);
    EXPECT_GT(browse_->filledRows(), 5);
    EXPECT_EQ(browse_->getColumn(1)->rowText(1), "010");  // as the form prints it
    EXPECT_EQ(RTrim(browse_->getColumn(2)->rowText(2)), "Строка 2");
    EXPECT_EQ(browse_->getColumn(1)->footingText, "1");
    EXPECT_EQ(browse_->getColumn(2)->footingText, "2");
    EXPECT_EQ(browse_->getColumn(3)->footingText, Str(3.0));
    EXPECT_EQ(browse_->getColumn(5)->footingText, Str(5.0));
    EXPECT_EQ(browse_->getColumn(3)->picture, "999 999 999 999.99");
    ASSERT_NE(Label(3), nullptr);
    EXPECT_EQ(Label(3)->caption, "Утверждено план\r овых назначений");
    EXPECT_EQ(Label(1)->caption, "Код строки");
    EXPECT_EQ(Label(3)->currentSize().width, browse_->getColumn(3)->heading()->currentSize().width - 4);
    EXPECT_EQ(Label(2)->colorBG(), gui::clr::Background);  // the toolkit's default, opaque
    // The label follows the column's width; its height stays.
    const int h = Label(3)->currentSize().height;
    browse_->getColumn(3)->resize(Value::Array({Value(100), Value(60)}), Value::Array({Value(250), Value(60)}),
                                  browse_->getColumn(3));
    EXPECT_EQ(Label(3)->currentSize().width, 246);
    EXPECT_EQ(Label(3)->currentSize().height, h);
    // The whole form can be walked to its last row.
    browse_->goBottom();
    browse_->forceStable();
    EXPECT_EQ(ws_.Current()->RecNo(), 440);
    // Eight buttons on one line.
    for (const char* n : {"Proverk1", "ShowHelp", "DeleteForm", "ZAPO_FO", "ZAGRUZ_F", "GetOstPred", "ZA_IZ_FK", "DOBAVIT3"})
      EXPECT_NE(FindPartByName(&dlg, n), nullptr) << n;
    auto* del = dynamic_cast<gui::PushButton*>(FindPartByName(&dlg, "DeleteForm"));
    EXPECT_EQ(del->bitmap, 2008);
    EXPECT_EQ(del->currentPos(), (gui::Point{65 + 228, 10}));
    EXPECT_EQ(del->currentSize(), (gui::Size{94, 54}));
    // A resized dialog: the browse takes the room above the buttons, the buttons stay.
    gui::PostAppEvent(gui::ev::Resize, Value::Array({Value(1000), Value(800)}), Value::Array({Value(900), Value(600)}),
                      dlg.drawingArea());
    gui::DispatchWaitingEvents();
    EXPECT_EQ(browse_->currentSize(), (gui::Size{896, 522}));
    EXPECT_EQ(del->currentSize(), (gui::Size{94, 54}));
  });
  EXPECT_EQ(EntryDialogSize(), (gui::Size{static_cast<int>(0.98 * 1280), static_cast<int>(0.9 * 1024)}));
}

// The line code column shows the longest code whole: a 0503769 line's eight digits were cut to
// «2062…» at the width a three-digit code needs; a form of short codes keeps that width.
TEST_F(EntryTest, TheLineCodeColumnShowsTheLongestCodeWhole) {
  int shortCodes = 0;
  Run([&](gui::Dialog&) { shortCodes = browse_->getColumn(1)->width; });
  EXPECT_EQ(shortCodes, 60);
  std::vector<testing::Row> data;
  for (int r = 1; r <= 5; ++r)
    data.push_back({Value(r * 10), Value(r == 3 ? "20620000" : std::to_string(r * 10)), Value("Строка " + std::to_string(r))});
  testing::MakeDbf(TablePath(), FormStructure({"N1", "N2", "N3"}), data);
  Run([&](gui::Dialog&) {
    gui::BrowseColumn* code = browse_->getColumn(1);
    EXPECT_EQ(code->rowText(3), "20620000");
    QFontMetrics fm(code->widget() ? code->widget()->font() : QFont());
    EXPECT_GE(code->width, fm.horizontalAdvance(QStringLiteral("20620000")));
    EXPECT_GT(code->width, shortCodes);
  });
}

TEST_F(EntryTest, TypedFiguresAreWrittenAndTheCodeColumnTakesNone) {
  Run([&](gui::Dialog&) {
    Type("1234");
    Key(k::Down);
    EXPECT_DOUBLE_EQ(Stored(1, 4), 1234);
    Key(k::Tab);  // into N2 of row 2
    Type("56");
    Key(k::Return);
    EXPECT_DOUBLE_EQ(Stored(2, 5), 56);
    Key(k::Esc);
    // The code column and this group's name keep nothing typed: no field opens on them, so
    // nothing typed there is dropped on Enter without a word.
    browse_->setColPos(1);
    browse_->forceStable();
    Type("99");
    EXPECT_EQ(XbpGetColumn::ActiveColumn(), nullptr);
    Key(k::Down);
    EXPECT_DOUBLE_EQ(Stored(3, 0), 30);  // the code column stays
    browse_->setColPos(2);
    browse_->forceStable();
    Type("X");
    Key(k::Return);
    EXPECT_EQ(XbpGetColumn::ActiveColumn(), nullptr);
    Key(k::Down);
    EXPECT_EQ(RTrim(StoredText(4, 2)), "Строка 4");  // the name is read-only for this group
    browse_->setColPos(5);
    browse_->forceStable();
    Type("77");  // the figure of the last cell is written when the dialog closes
  });
  EXPECT_DOUBLE_EQ(Stored(5, 6), 77);
  EXPECT_TRUE(ui_.texts("message").empty());
}

// A digit beyond the integer places of the cell's column (N(17,2) here: fourteen) is refused
// and told; the digits that fit go in.
TEST_F(EntryTest, ADigitBeyondTheColumnsPlacesIsRefusedAndTold) {
  Run([&](gui::Dialog&) {
    Type("999999999999999");
    Key(k::Down);
    EXPECT_DOUBLE_EQ(Stored(1, 4), 99999999999999.0);
  });
  EXPECT_EQ(ui_.texts("message"),
            std::vector<std::string>{"Число не помещается в графу: не более 99\u00A0999\u00A0999\u00A0999\u00A0999,99. Лишняя цифра не принята."});
}

TEST_F(EntryTest, EditableNameColumnAndColouredHeadingsOf724) {
  ctx_.grupa = 724;
  Run([&](gui::Dialog&) {
    EXPECT_EQ(Label(3)->colorBG(), kHeadingDark);
    EXPECT_EQ(Label(2)->colorBG(), gui::clr::Background);
    EXPECT_EQ(browse_->getColumn(3)->picture, "999");
    browse_->setColPos(2);
    browse_->forceStable();
    Type("Z");
    Key(k::Down);
  });
  EXPECT_EQ(RTrim(StoredText(1, 2)), "Z");
}

TEST_F(EntryTest, RefusedLockIsToldAndNothingIsLost) {
  Run([&](gui::Dialog&) {
    table::WorkArea* othet = ws_.Find("OTHET");
    ASSERT_NE(othet, nullptr);
    othet->GoTo(1);
    ASSERT_TRUE(othet->RLock(1));
    Type("5");
    Key(k::Down);
    EXPECT_DOUBLE_EQ(Stored(1, 4), 0);
    EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{XbpGet::kLockedMessage});
    othet->UnlockAll();
    Key(k::Up);
    Type("5");
    Key(k::Down);
    EXPECT_DOUBLE_EQ(Stored(1, 4), 5);
  });
}

// A receive into the institution cut off, its record damaged: the start's guard refuses every
// write into the institution's forms. A typed figure is refused as a recalculation's run is, in
// the same words with the way out, and the figure stored stays.
TEST_F(EntryTest, ATypedFigureIsRefusedWithTheRecalculationsWordsWhileADamagedRunRecordWaits) {
  os::RunKind receive;
  receive.owns = [](const std::string& n) { return n.rfind("RECEIVE-D", 0) == 0; };
  receive.words = [](const std::string&) { return std::string("Прием отчетов"); };
  receive.folders = [](const std::string&, const std::string& n) {
    return std::vector<std::string>{"DBF/" + n.substr(std::string("RECEIVE-").size())};
  };
  os::RegisterRunKind("receive", receive);
  const char* advice = "Разберите ее: «Сервис» → «Обслуживание баз данных» → «Прерванные операции над формами».";
  os::SetKeptRunAdvice(advice);
  const std::string root = ctx_.MARV;
  table::SetWriteGuard([root](const std::string& path) { return os::UnsettledRunOver(root, os::FolderOf(path)); });
  struct Restore {
    ~Restore() {
      table::SetWriteGuard({});
      os::SetKeptRunAdvice("");
    }
  } restore;
  ASSERT_TRUE(os::WriteFileSafe(root + "RECEIVE-D2.SWAP", "TAMREL-SWAP 4\nkind\tПрием\nstate\tpla"));
  std::string runRefused;
  Run([&](gui::Dialog&) {
    Type("1234");
    Key(k::Down);
    EXPECT_DOUBLE_EQ(Stored(1, 4), 0);
    // The run a recalculation writes in, over the same table.
    try {
      table::WriteRun run(*ws_.Find("F1263"), 0.0);
    } catch (const table::TableError& e) {
      runRefused = e.what();
    }
  });
  EXPECT_DOUBLE_EQ(Stored(1, 4), 0);
  ASSERT_NE(runRefused, "");
  EXPECT_NE(runRefused.find("«Прием отчетов» над этими файлами была прервана"), std::string::npos) << runRefused;
  EXPECT_NE(runRefused.find(advice), std::string::npos) << runRefused;
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{runRefused});

  // Once the record is gone the figure goes in.
  ASSERT_TRUE(os::EraseFile(root + "RECEIVE-D2.SWAP"));
  Run([&](gui::Dialog&) {
    Type("1234");
    Key(k::Down);
  });
  EXPECT_DOUBLE_EQ(Stored(1, 4), 1234);
}

TEST_F(EntryTest, ButtonsWorkOnTheDialogsAreaWithTheTypedFigureWritten) {
  std::string area;
  double seen = -1;
  Record("ZAPO_FO", [&](const ActionArgs&) {
    area = ws_.Current() ? ws_.Current()->alias() : "";
    seen = Stored(1, 4);
    ws_.Current()->GoTo(1);
    ws_.Current()->RLock();
    ws_.Current()->Put("N3", Value(9.0));
    ws_.Current()->UnlockAll();
    ws_.Current()->GoBottom();
  });
  Record("Proverk1");
  Run([&](gui::Dialog&) {
    Type("8");
    Press("ZAPO_FO");
    EXPECT_EQ(area, "F1263");
    EXPECT_DOUBLE_EQ(seen, 8);
    // The browse was read again: the recalculated cell shows.
    EXPECT_EQ(browse_->getColumn(5)->getRow(1).num(), 9);
    Press("Proverk1");
    Press("ZA_IZ_FK");  // not in this build: told so, the dialog stays
    EXPECT_TRUE(dlg_->status());
  });
  EXPECT_EQ(calls_, (std::vector<std::string>{"ZAPO_FO", "Proverk1"}));
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{ActionUnavailableText()});
}

// An action may leave another work area current (here the report list's "OTHET" on the same
// table, on another record): the typed figure still lands in the cell's own record.
TEST_F(EntryTest, TypedFigureLandsInItsOwnRecordWhateverAreaAnActionLeftCurrent) {
  long othetRec = 3;
  auto leaveOthetCurrent = [&](const ActionArgs&) {
    ws_.Select("OTHET");
    ws_.Current()->GoTo(othetRec);
  };
  Record("Proverk1", leaveOthetCurrent);
  Record("ZAPO_FO");
  Run([&](gui::Dialog&) {
    Press("Proverk1");
    Type("8");
    Press("ZAPO_FO");  // the pending figure is written before the action runs
    EXPECT_DOUBLE_EQ(Stored(1, 4), 8);
    EXPECT_DOUBLE_EQ(Stored(3, 4), 0);
    Press("Proverk1");
    browse_->down();  // onto row 2
    browse_->forceStable();
    Type("6");
    Key(k::Down);  // the row change writes the figure
    EXPECT_DOUBLE_EQ(Stored(2, 4), 6);
    EXPECT_DOUBLE_EQ(Stored(3, 4), 0);
    // "OTHET" on the very record of the cell: its lock must not shut out the write.
    othetRec = ws_.Find("F1263")->RecNo();
    Press("Proverk1");
    Type("5");
    Press("ZAPO_FO");
    EXPECT_DOUBLE_EQ(Stored(othetRec, 4), 5);
    // Nor when the figure is written by a move to the next column.
    Press("Proverk1");
    Type("4");
    Key(k::Tab);
    EXPECT_DOUBLE_EQ(Stored(othetRec, 4), 4);
  });
  EXPECT_TRUE(ui_.texts("message").empty());
}

TEST_F(EntryTest, PressOnAnotherCellOfTheRowWritesTheTypedFigure) {
  Run([&](gui::Dialog&) {
    Type("3");
    gui::BrowseArea* area = browse_->getColumn(4)->dataArea();
    gui::Rect r = area->cellRect(1);
    gui::PostAppEvent(gui::ev::LbDown, Value::Array({Value((r.x1 + r.x2) / 2), Value((r.y1 + r.y2) / 2)}), Value(),
                      area);
    gui::DispatchWaitingEvents();
    EXPECT_DOUBLE_EQ(Stored(1, 4), 3);
    EXPECT_EQ(browse_->colPos(), 4);
    Key(k::Esc);
  });
  EXPECT_DOUBLE_EQ(Stored(1, 4), 3);
}

// The recalculation of the left row may leave "OTHET" current on the same record: the
// figure typed there is still written, by the dialog's own area.
TEST_F(EntryTest, RowRecalculationLeavingAnotherAreaCurrentLosesNoFigure) {
  RegisterAction("PROV_LIN", [&](const ActionArgs&) -> Value {
    const long rec = ws_.Current()->RecNo();
    ws_.Select("OTHET");
    ws_.Current()->GoTo(rec);
    return Value();
  });
  Run([&](gui::Dialog&) {
    Type("4");
    Key(k::Down);
    EXPECT_DOUBLE_EQ(Stored(1, 4), 4);
    Type("2");
    Key(k::Down);
    EXPECT_DOUBLE_EQ(Stored(2, 4), 2);
  });
  EXPECT_TRUE(ui_.texts("message").empty());
}

TEST_F(EntryTest, EmptyFormTakesKeysWithoutACrash) {
  MakeForm(TablePath(), {"N1", "N2", "N3"}, 0);
  Run([&](gui::Dialog&) {
    Type("5");
    Key(k::Down);
    Key(k::Tab);
    Type("7");
    Press("ZAPO_FO");
  });
  EXPECT_TRUE(testing::ReadDbf(TablePath()).empty());
}

TEST_F(EntryTest, LeftRowIsRecalculatedAndHelpNamesTheReportSection) {
  std::vector<long> recalculated;
  RegisterAction("PROV_LIN", [&](const ActionArgs&) -> Value {
    recalculated.push_back(ws_.Current() && ws_.Current()->alias() == "F1263" ? ws_.Current()->RecNo() : -1);
    return Value();
  });
  Record("ShowHelp");
  Run([&](gui::Dialog&) {
    recalculated.clear();
    Type("3");
    Key(k::Down);
    Key(k::Down);
    Press("ShowHelp");
  });
  // The rows left, and the one the cursor stands on when the form is closed.
  EXPECT_EQ(recalculated, (std::vector<long>{1, 2, 3}));
  ASSERT_EQ(lastArgs_["ShowHelp"].size(), 3u);
  EXPECT_EQ(lastArgs_["ShowHelp"][1].str(), "Баланс");
  EXPECT_EQ(lastArgs_["ShowHelp"][2].str(), "REP_F5");
}

// A figure still in its cell when the form is closed (its close box, Alt+F4) is written as a
// move writes it, and its row is recalculated.
TEST_F(EntryTest, ClosingWritesTheFigureInItsCellAndRecalculatesItsRow) {
  std::vector<std::pair<long, double>> recalculated;
  RegisterAction("PROV_LIN", [&](const ActionArgs&) -> Value {
    table::WorkArea* a = ws_.Current();
    if (a && a->alias() == "F1263") recalculated.push_back({a->RecNo(), a->Get("N1").num()});
    return Value();
  });
  Run([&](gui::Dialog& dlg) {
    Key(k::Down);
    recalculated.clear();
    Type("55");
    gui::PostAppEvent(gui::ev::Close, Value(), Value(), &dlg);  // no Enter, no move
  });
  EXPECT_DOUBLE_EQ(Stored(2, 4), 55);
  // Recalculated once it held the figure.
  EXPECT_EQ(recalculated, (std::vector<std::pair<long, double>>{{2, 55.0}}));
}

TEST_F(EntryTest, DeleteEndsTheDialogAfterTwoConfirmations) {
  ui_.confirmAnswers = {true, false};
  Run([&](gui::Dialog&) {
    Press("DeleteForm");
    EXPECT_TRUE(dlg_->status());
    ui_.confirmAnswers = {true, true};
    Press("DeleteForm");
  });
  EXPECT_FALSE(os::FileExists(TablePath()));
  EXPECT_EQ(NumError(2), 99);
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Форма удалена."});
}

TEST_F(EntryTest, ColumnsWithoutTheirOwnFieldTakeNoInput) {
  // Fourth period of 2018, group 18, a table without N5: columns 5 and 6 would show N4.
  ctx_.GODD = 2018;
  ctx_.nKvart = 4;
  ctx_.grupa = 18;
  ctx_.IMA = "F1184.DBF";
  MakeSchool();
  ctx_.kstolb = 6;
  for (int j = 1; j <= 6; ++j) ctx_.namm[j] = "Графа " + std::to_string(j);
  MakeForm(TablePath(), {"N1", "N2", "N3", "N4"}, 95);
  Run([&](gui::Dialog&) {
    ASSERT_EQ(browse_->colCount(), 8);
    browse_->setColPos(6);
    browse_->forceStable();
    Type("3");
    Key(k::Down);
    EXPECT_DOUBLE_EQ(Stored(1, 7), 3);
    Key(k::Up);
    browse_->setColPos(7);
    browse_->forceStable();
    EXPECT_EQ(browse_->getColumn(7)->getRow(1).str(), "");
    Type("4");
    Key(k::Down);
    EXPECT_DOUBLE_EQ(Stored(1, 7), 3);
  });
}

TEST_F(EntryTest, FieldMissingFromTheTableShowsEmpty) {
  ctx_.kstolb = 4;
  ctx_.namm[4] = "Четвертая";
  Run([&](gui::Dialog&) {
    ASSERT_EQ(browse_->colCount(), 6);
    browse_->setColPos(6);
    browse_->forceStable();
    Type("4");
    Key(k::Down);
  });
  EXPECT_EQ(testing::ReadDbf(TablePath()).at(0).size(), 7u);
}

TEST_F(EntryTest, ReportListIsHiddenAndSmallDesktopScales) {
  gui::SetDesktopSizeForTests({800, 600});
  ctx_.kxx = ctx_.kyy = 0.78125;
  auto list = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{10, 10}, gui::Size{200, 200});
  list->create();
  list->show();
  OTHEWindow(list.get());
  Run([&](gui::Dialog& dlg) {
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(dlg.currentSize(), (gui::Size{static_cast<int>(1020 * 0.78125), static_cast<int>(686 * 0.78125)}));
    EXPECT_EQ(FindPartByName(&dlg, "Proverk1")->currentPos(), (gui::Point{50, 10}));
  });
  OTHEWindow(nullptr);
  list->destroy();
}

TEST_F(EntryTest, MissingTableIsTold) {
  Vvod_korr(root_.File("none.dbf"), {"a", "b"}, {"KODN", "NAME"}, "t", {6, 85}, 1);
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Не найден отчет " + root_.File("none.dbf")});
}

}  // namespace
}  // namespace tamrel
