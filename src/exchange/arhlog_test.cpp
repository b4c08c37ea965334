#include <QFontMetrics>
#include <QWidget>

#include "catalog/paths.h"
#include "exchange/arhlog.h"
#include "exchange/exchange.h"
#include "exchange/exchange_fixture.h"
#include "exchange/testing.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/gui/parts.h"
#include "platform/os/paths.h"
#include "platform/os/testing.h"
#include "platform/workbook/testing.h"
#include "ui/actions.h"
#include "platform/workbook/myoffice.h"
#include "platform/workbook/workbook.h"
#include "ui/browsearray.h"

namespace tamrel::testing {
namespace {

using namespace exchange;

class ArhLogTest : public ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    log = root + "ARH263.dbf";
    // Catalogue: F1, the placeholder, F2, F724.
    MakeDbf(root + "WED/OTHE263.DBF", {{"KOD", 'N', 3, 0}, {"NAME", 'C', 100, 0}, {"FAIL", 'C', 12, 0}},
            {{Value(1), Value("Баланс"), Value("F1.DBF")},
             {Value(0), Value("---"), Value("F0.DBF")},
             {Value(2), Value("Результаты"), Value("F2.DBF")},
             {Value(3), Value("Выбытия"), Value("F724.DBF")}});
    MakeSchool({{1, "МБОУ СОШ № 1", "9901012343", 0, "01/10/2026 14:35"}, {2, "МБОУ СОШ № 3", "9901045677", 0, ""}});
    MakeForm(root + "DBF/D1/F1263.DBF", 2, {});
    MakeForm(root + "DBF/D1/f724263.dbf", 2, {});
    MakeForm(root + "DBF/D1/F1262.DBF", 2, {});  // another period: not counted
    os::SetCopyFailureAfterBytesForTests(-1);
  }
  // A main window the log opens in, as the program's.
  std::shared_ptr<gui::Dialog> MainWindow(gui::Size size) {
    auto main = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{0, 0}, size);
    main->create();
    RootWindow(main.get());
    return main;
  }
  // The log shown on the screen, and its parts.
  LogDialogParts ShowLog() {
    ui_.showDialogs = true;
    LogDialogParts shown{};
    SetLogDialogHookForTests([&shown](LogDialogParts& p) { shown = p; });
    ShowLogARH();
    SetLogDialogHookForTests({});
    return shown;
  }
  std::string log;
};

TEST_F(ArhLogTest, RoleAndPeriodAreRequired) {
  ctx_.P_PRM_USER = 2;
  ShowLogARH();
  ctx_.P_PRM_USER = 1;
  ctx_.nKvart = 0;
  ShowLogARH();
  EXPECT_EQ(ui_.texts("message"), (std::vector<std::string>{"Функция доступна только Главному Распорядителю!",
                                                            "Не выбран отчетный период!"}));
  EXPECT_FALSE(os::FileExists(log));
}

TEST_F(ArhLogTest, FirstShowingMakesOneRowPerInstitutionWithItsFormsAndLoadTime) {
  ShowLogARH();
  EXPECT_TRUE(ui_.texts("message").empty());
  const auto table = ReadDbf(log);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0][0].num(), 1);
  EXPECT_EQ(table[1][0].num(), 2);
  EXPECT_EQ(AllTrim(table[1][2].str()), "МБОУ СОШ № 3");
  EXPECT_EQ(AllTrim(table[1][3].str()), "9901045677");

  std::vector<LogRow> rows = GetArhLogDB(log);
  FillMassArhLog(rows);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].total, 2);
  EXPECT_EQ(rows[0].files[0], "F1263.dbf");
  EXPECT_EQ(rows[0].files[1], "");  // the placeholder keeps its column
  EXPECT_EQ(rows[0].files[3], "F724263.dbf");
  EXPECT_EQ(rows[0].dateload, "01/10/2026 14:35");
  EXPECT_EQ(rows[1].total, 0);
  // The protocol of a run without a screen names every row.
  EXPECT_EQ(ui_.texts("protocol").size(), 2u);
}

TEST_F(ArhLogTest, LaterShowingsFollowTheInstitutionsTable) {
  ASSERT_TRUE(CreateArhLogFile(log));
  // Institution 2 deleted, 1 renamed with a long name, 3 added.
  MakeSchool({{1, Replicate("Ш", 50), "9901012343", 0, ""}, {2, "МБОУ СОШ № 3", "9901045677", 0, "x"},
              {3, "Гимназия", "9901078217", 0, ""}},
             {false, true, false});
  std::vector<LogRow> rows = GetArhLogDB(log);
  FillMassArhLog(rows);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, Replicate("Ш", 40));
  EXPECT_EQ(rows[1].name, "МБОУ СОШ № 3");
  EXPECT_EQ(rows[1].dateload, "");
  EXPECT_EQ(rows[2].id, 3);
  EXPECT_EQ(rows[2].kod, 3);
  EXPECT_EQ(ReadDbf(log).size(), 3u);
}

TEST_F(ArhLogTest, AnEmptyInstitutionsTableOrAnUnmadeLogIsExplained) {
  MakeSchool({});
  ShowLogARH();
  ASSERT_EQ(ui_.texts("message").size(), 1u);
  EXPECT_NE(ui_.texts("message")[0].find("нет ни одного подразделения"), std::string::npos);
  EXPECT_TRUE(os::FileExists(log));

  // A folder where the log table should be: it cannot be made.
  ui_.clear();
  os::EraseFile(log);
  os::MakeFolders(log);
  ShowLogARH();
  ASSERT_EQ(ui_.texts("message").size(), 1u);
  EXPECT_NE(ui_.texts("message")[0].find("Не удалось создать журнал наличия отчетов"), std::string::npos);
}

TEST_F(ArhLogTest, LoadTimesSortByTime) {
  EXPECT_LT(LoadTimeKey("31/12/2025 23:59"), LoadTimeKey("01/01/2026 00:00"));
  EXPECT_LT(LoadTimeKey("02.10.2026 09:05:01"), LoadTimeKey("02.10.2026 10:00"));
  EXPECT_EQ(LoadTimeKey("01/10/2026"), "20261001000000");
  EXPECT_EQ(LoadTimeKey("  "), "");
  EXPECT_EQ(LoadTimeKey("вчера"), "вчера");
}

TEST_F(ArhLogTest, PrintWritesTheRowsBelowTheHeadings) {
  os::MakeFolders(root + "WED/XLSS");
  {
    workbook::Workbook book = workbook::Workbook::CreateNew("Лист1");
    workbook::Sheet& s = book.sheet(0);
    s.Set(1, 1, workbook::CellValue::Str("Журнал"));
    s.Set(3, 1, workbook::CellValue::Str("Код"));
    s.Set(6, 1, workbook::CellValue::Str("запасная"));
    s.Set(7, 2, workbook::CellValue::Str("Подпись"));
    book.Save(root + "WED/XLSS/LOG_ARH.xlsx");
  }
  SetOfficeOutputFolderForTests(root + "OUT/");
  OfficeHooks hooks = DefaultOfficeHooks();
  hooks.openFile = [](const std::string&, std::string*) { return true; };
  SetOfficeHooks(hooks);
  std::vector<LogRow> rows = LogRowsForPrint();
  std::swap(rows[0], rows[1]);  // the browse's order
  const std::string file = PrintLogARH(rows);
  SetOfficeHooks(DefaultOfficeHooks());
  SetOfficeOutputFolderForTests("");
  ASSERT_FALSE(file.empty());
  workbook::Workbook book = workbook::Workbook::Open(file);
  const workbook::Sheet& s = book.sheet(0);
  EXPECT_EQ(s.Get(2, 1).text, "за 3 квартал 2026 г.");
  EXPECT_EQ(s.Get(5, 1).number, 2);
  EXPECT_EQ(s.Get(5, 2).text, "МБОУ СОШ № 3");
  EXPECT_EQ(s.Get(5, 3).number, 0);
  EXPECT_EQ(s.Get(6, 1).number, 1);
  EXPECT_EQ(s.Get(6, 3).number, 2);
  EXPECT_EQ(s.Get(6, 4).text, "01/10/2026 14:35");
  EXPECT_EQ(s.Get(6, 5).text, "9901012343");
  EXPECT_EQ(s.Get(6, 6).text, "mail1@x.ru");
  EXPECT_EQ(s.Get(7, 2).text, "Подпись");  // the spare row is gone
  // The progress counts the template and each row and never passes its end ("3/2").
  // The scripted port logs a progress step as its span (`number`) and its position (`seconds`).
  double last = 0;
  int total = 0;
  for (const auto& e : ui_.log) {
    if (e.kind != "progress" || e.text != "Печать журнала") continue;
    const double position = e.seconds;
    EXPECT_LE(position, total = e.number);
    last = position;
  }
  EXPECT_EQ(total, static_cast<int>(rows.size()) + 1);
  EXPECT_EQ(last, total);

  // The book is made from a working copy that lives only while the print runs.
  EXPECT_EQ(GetDir_BLANK_TEMP("LOG_ARH"), root + "WED/XLSS/TEMP_LOG_ARH.xls");
  EXPECT_FALSE(os::FileExists(GetDir_BLANK_TEMP("LOG_ARH") + "x"));
  EXPECT_TRUE(os::FileExists(root + "WED/XLSS/LOG_ARH.xlsx"));

  // No spreadsheet program: the wrapper's words, then the print's, and no book.
  ui_.clear();
  OfficeHooks none = DefaultOfficeHooks();
  none.available = [] { return false; };
  none.showMessage = [this](const std::string& t) { ui_.Message(t, "", gui::MsgIcon::Information); };
  SetOfficeHooks(none);
  EXPECT_TRUE(PrintLogARH(rows).empty());
  SetOfficeHooks(DefaultOfficeHooks());
  EXPECT_EQ(ui_.texts("message"), (std::vector<std::string>{"На компьютере не найден ни Microsoft Office Excel, ни OpenOffice.org Calc.\r\rПечать не возможна!",
                                                            "Ошибка при запуске Excel. Печать не возможна."}));

  // Without the template a working copy left by a print cut off is no template either.
  ui_.clear();
  os::EraseFile(root + "WED/XLSS/LOG_ARH.xlsx");
  ASSERT_TRUE(os::WriteFileSafe(GetDir_BLANK_TEMP("LOG_ARH") + "x", "old"));
  EXPECT_TRUE(PrintLogARH(rows).empty());
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Нет бланка печати " + GetDir_BLANK_LOGARH()});
  EXPECT_FALSE(os::FileExists(GetDir_BLANK_TEMP("LOG_ARH") + "x"));
}

// The log as the user sees it, inside the main window: each column's heading is drawn once (its
// label covers the browse's own heading text whole), and Escape closes the log.
TEST_F(ArhLogTest, TheLogShowsEachHeadingOnceAndClosesOnEscape) {
  auto main = MainWindow({1200, 900});
  main->menuBar();
  const LogDialogParts shown = ShowLog();
  ASSERT_NE(shown.dialog, nullptr);
  std::weak_ptr<gui::Part> dialog = shown.dialog->weak_from_this();
  gui::DispatchWaitingEvents();
  gui::Browse* view = shown.browse->oValues.get();
  // Every heading shown, at the start and once the browse has moved to its last column.
  int headings = 0;
  auto check = [&](const char* where) {
    for (int col = 2; col <= view->colCount(); ++col) {
      gui::BrowseArea* heading = view->getColumn(col)->heading();
      ASSERT_NE(heading, nullptr);
      QWidget* w = heading->widget();
      if (!w || !w->isVisible()) continue;
      ++headings;
      // The label hides the heading's own text: it covers the heading inside its frame.
      const QRect inner = w->rect().adjusted(2, 2, -2, -2);
      bool covered = false;
      for (QWidget* c : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (c->isVisible() && c->geometry().contains(inner)) covered = true;
      EXPECT_TRUE(covered) << where << ", column " << col;
    }
  };
  check("at the start");
  view->lastCol();
  gui::DispatchWaitingEvents();
  if (getenv("GRAB")) shown.dialog->widget()->grab().save(getenv("GRAB"));
  check("at the last column");
  EXPECT_GT(headings, 8);
  gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::Esc), Value(), gui::AppFocus());
  gui::DispatchWaitingEvents();
  EXPECT_TRUE(dialog.expired() || !dialog.lock()->status());
  EXPECT_TRUE(main->widget()->isEnabled());
  RootWindow(nullptr);
  main->destroy();
}

// The longest institution name is shown whole in its column, and the log still fits the
// smallest screen the program is laid out for.
TEST_F(ArhLogTest, InstitutionNamesAndLoadTimesAreShownWhole) {
  const std::string longName = "МБОУ ДО \"ДЕТСКАЯ ШКОЛА ИСКУССТВ № 1234\"";  // the log keeps 40 letters
  const std::string loaded = "19/12/2026 06:25:31";  // as the receive writes it
  MakeSchool({{1, longName, "9901012343", 0, loaded}, {2, "МБОУ СОШ № 3", "9901045677", 0, ""}});
  auto main = MainWindow({1366, 740});
  const LogDialogParts shown = ShowLog();
  ASSERT_NE(shown.dialog, nullptr);
  gui::DispatchWaitingEvents();
  gui::Browse* view = shown.browse->oValues.get();
  gui::BrowseColumn* name = view->getColumn(3);
  ASSERT_NE(name, nullptr);
  QWidget* cells = name->dataArea()->widget();
  ASSERT_NE(cells, nullptr);
  const QFontMetrics fm(cells->font());
  EXPECT_LE(fm.horizontalAdvance(QString::fromStdString(longName)) + 6, cells->width());
  bool found = false;
  for (int row = 1; row <= view->filledRows(); ++row)
    if (AllTrim(name->rowText(row)) == longName) {
      found = true;
      EXPECT_EQ(AllTrim(name->shownText(row)), longName);
    }
  EXPECT_TRUE(found);
  gui::BrowseColumn* time = view->getColumn(5);
  ASSERT_NE(time, nullptr);
  ASSERT_NE(time->dataArea()->widget(), nullptr);
  EXPECT_LE(QFontMetrics(time->dataArea()->widget()->font()).horizontalAdvance(QString::fromStdString(loaded)) + 6,
            time->dataArea()->widget()->width());
  found = false;
  for (int row = 1; row <= view->filledRows(); ++row)
    if (AllTrim(time->rowText(row)) == loaded) {
      found = true;
      EXPECT_EQ(AllTrim(time->shownText(row)), loaded);
    }
  EXPECT_TRUE(found);
  EXPECT_LE(shown.dialog->currentSize().width, 1366);
  shown.dialog->destroy();
  RootWindow(nullptr);
  main->destroy();
}

}  // namespace
}  // namespace tamrel::testing
