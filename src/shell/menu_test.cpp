// The main window: every menu entry and toolbar button, its caption, position and the
// function it reaches through the registry.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "platform/gui/colors.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/gui/testing.h"
#include "platform/os/testing.h"
#include "shell/mainwindow.h"
#include "shell/shell_fixture.h"

namespace tamrel::testing {
namespace {

// One row per entry: the path (menu.position[.position…], separators counted), the caption
// ("-" a separator, a submenu's title), and the calls it makes ("" for separators and
// submenus).
struct Row {
  // Positions count from 1, and each part is a whole number: "3.10" is the tenth position of menu
  // 3, not the first.
  const char* path;
  const char* caption;
  // Two calls are joined by one space, as Choose joins them. Strings stand in quotes and an empty
  // Value is written nil.
  const char* calls;
};

// Captions are compared character for character, including "~" and leading or trailing blanks. The
// period rows carry 2021, so the fixture has to yield that reporting year when SetUp builds the
// window.
const Row kMenuBar[] = {
    {"1", "~ Выбор периода", ""},
    {"1.1", "1 квартал 2021", "Vibr_Peri(1)"},
    {"1.2", "1 полугодие 2021", "Vibr_Peri(2)"},
    {"1.3", "3 квартал 2021", "Vibr_Peri(3)"},
    {"1.4", "год 2021", "Vibr_Peri(4)"},
    {"1.5", "-", ""},
    {"1.6", "~Установка даты ", "VVOD_DAT2()"},
    {"1.7", "-", ""},
    {"1.8", "~Открыть новый период", "NOVIP()"},
    {"2", " ~Отчеты", ""},
    {"2.1", "~Выбор учреждения", "Vibor_Podr(1)"},
    {"2.2", "-", ""},
    {"2.3", "~Ввод и корректировка данных", "Vibor_OTHE(1,1)"},
    {"2.4", "-", ""},
    {"2.5", "~Проверка связей между формами", "Proverk2(2217)"},
    {"2.6", "-", ""},
    {"2.7", "~Печать через Excel", "Vibor_OTHE(1,2)"},
    {"2.8", "-", ""},
    {"2.9", "-", ""},
    {"2.10", "~Гл.распорядитель:просмотр всех отчетов по строкам", "PROVER_F3()"},
    {"2.11", "-", ""},
    {"3", " ~Передача и прием отчетов", ""},
    {"3.1", "~Передача отчетов", "PRIEM(2)"},
    {"3.2", "Передача отчетов через интернет", "ArhData()"},
    {"3.3", "-", ""},
    {"3.4", "~Прием отчетов", "PRIEM(1)"},
    {"3.5", "Прием отчетов из интернета", "ReArh()"},
    {"3.6", "-", ""},
    {"3.7", "-", ""},
    {"3.8", "-", ""},
    {"3.9", "~Передача сводных отчетов", "Vibor_SVOD() PRIEM(2)"},
    {"3.10", "-", ""},
    {"3.11", "-", ""},
    {"3.12", "-", ""},
    {"3.13", "~Прием отчетов по выбору", "ViborOTH(1)"},
    {"3.14", "-", ""},
    {"3.15", "~Передача отчетов по выбору", "ViborOTH(2)"},
    {"3.16", "-", ""},
    {"4", " ~Сводные отчеты", ""},
    {"4.1", "~Выбор вида сводного отчета", "Vibor_SVOD()"},
    {"4.2", "-", ""},
    {"4.3", "~Просмотр сводного отчета", "Vibor_OTHE(3,1)"},
    {"4.4", "-", ""},
    {"4.5", "~Проверка сводного отчета", "Proverk2(3)"},
    {"4.6", "-", ""},
    {"4.7", "~Печать через Excel", "Vibor_OTHE(3,2)"},
    {"4.8", "-", ""},
    {"4.9", "Сформировать свод по одной строке (все коды)", "MakeSvo1String(8888)"},
    {"4.10", "Сформировать свод по одной строке по коду 1", "MakeSvo1String(1)"},
    {"4.11", "Сформировать свод по одной строке по коду 2", "MakeSvo1String(2)"},
    {"4.12", "-", ""},
    {"4.13", "Сформировать свод по 769 по одной строке по номеру строки (все коды)", "MakeSvo1String(8899)"},
    {"4.14", "Сформировать свод по 769 по одной строке по номеру строки по коду 1", "MakeSvo1String(4)"},
    {"4.15", "Сформировать свод по 769 по одной строке по номеру строки по коду 2", "MakeSvo1String(5)"},
    {"4.16", "-", ""},
    {"4.17", "~Гл.распорядитель:Сформировать свод по всем формам", "MakeAllSvod()"},
    {"5", " ~Справочники", ""},
    {"5.1", "~Справочник учреждений ", "Sprav2()"},
    {"5.2", "~Справочник отчетов ", "Sprav3()"},
    {"5.3", "~Справочник видов сводных отчетов ", "Sprav33()"},
    {"5.4", "~Справочник кодов ИФНС (кодов СОНО) ", "SpravSono()"},
    {"5.5", "-", ""},
    {"5.6", "Журнал наличия отчетов по подразделениям", "ShowLogARH()"},
    {"6", " ~Настройка", ""},
    {"6.1", "~Реквизиты ", "Sprav1()"},
    {"6.2", "~Формулы в бланках отчетов ", "Sprav4()"},
    {"6.3", "~Формулы связи между отчетами ", "Sprav5()"},
    {"6.4", "-", ""},
    {"6.5", "~Прием проверочных формул из МО", "PRIEM2()"},
    {"6.6", "-", ""},
    {"6.7", "Настройки архиватора для передачи отчетов в МО через Интернет", "CreateDlgParam()"},
    {"6.8", "Настройка параметров Учредителя и параметров, необходимых для выгрузки в XML", "ChangeParam2()"},
    {"7", " ~Сервис", ""},
    {"7.1", "~Установка даты ", "VVOD_DAT2()"},
    {"7.2", "~Перенос данных в архив ", "Spra1()"},
    {"7.3", "-", ""},
    {"7.4", "~Обслуживание баз данных ", ""},
    {"7.4.1", "выбранного учреждения", "Update_Cur(\"/data/D5/\",\"Школа 5\")"},
    {"7.4.2", "Прерванные операции над формами", "SettleKeptRuns()"},
    {"7.5", "-", ""},
    {"7.6", "~Вызов Excel ", "DanEXP()"},
    {"7.7", "-", ""},
    {"7.8", "Обновление программы по интернету ", "SetUpdates()"},
    {"7.9", "-", ""},
    {"7.10", "Загрузка отчетов из EXCEL", ""},
    {"7.10.1", "Баланс 0503730", "ImportXLS(1)"},
    {"7.10.2", "Отчет о финансовых результатах 0503721", "ImportXLS(2)"},
    {"7.10.3", "ПЗ, ф.0503768,ОС/МЗ(4) субсидия на выполнение госзадания", "ImportXLS(3)"},
    {"7.10.4", "ПЗ, ф.0503768,ОС/МЗ(2) собственные доходы учреждения", "ImportXLS(4)"},
    {"7.10.5", "ПЗ, ф.0503768,ОС/МЗ(5) субсидия на иные цели", "ImportXLS(5)"},
    {"7.10.6", "ПЗ, ф.0503768,ОС/МЗ(6) бюджетные инвестиции", "ImportXLS(6)"},
    {"7.10.7", "ПЗ, ф.0503768,ОС/МЗ(7) средства ОМС", "ImportXLS(7)"},
    {"7.10.8", "-", ""},
    {"7.10.9", "Настройка параметров", "ChangeParamIM()"},
    {"7.11", "-", ""},
    {"7.12", "Выгрузка отчетов в формате XML", ""},
    {"7.12.1", "Отчет об исполнении учреждением плана ФХД, 0503737", ""},
    {"7.12.1.1", "Отчет об исполнении учреждением плана ФХД (4), 0503737", "CreateXML(nil,1)"},
    {"7.12.1.2", "Отчет об исполнении учреждением плана ФХД (2), 0503737", "CreateXML(nil,2)"},
    {"7.12.1.3", "Отчет об исполнении учреждением плана ФХД (5), 0503737", "CreateXML(nil,3)"},
    {"7.12.1.4", "Отчет об исполнении учреждением плана ФХД (6), 0503737", "CreateXML(nil,4)"},
    {"7.12.1.5", "Отчет об исполнении учреждением плана ФХД (7), 0503737", "CreateXML(nil,5)"},
    {"7.12.2", "Отчет о финансовых результатов деятельности, 0503721", "CreateXML(nil,8)"},
    {"7.12.3", "Отчет по дебиторской и кредиторской задолжности учреждения, 0503769", ""},
    {"7.12.3.1", "Отчет по дебиторской задолжности учреждения (2), 0503769", "CreateXML(nil,912)"},
    {"7.12.3.2", "Отчет по дебиторской задолжности учреждения (4), 0503769", "CreateXML(nil,914)"},
    {"7.12.3.3", "Отчет по дебиторской задолжности учреждения (5), 0503769", "CreateXML(nil,915)"},
    {"7.12.3.4", "Отчет по дебиторской задолжности учреждения (6), 0503769", "CreateXML(nil,916)"},
    {"7.12.3.5", "Отчет по дебиторской задолжности учреждения (7), 0503769", "CreateXML(nil,917)"},
    {"7.12.3.6", "Отчет по кредиторской задолжности учреждения (2), 0503769", "CreateXML(nil,922)"},
    {"7.12.3.7", "Отчет по кредиторской задолжности учреждения (4), 0503769", "CreateXML(nil,924)"},
    {"7.12.3.8", "Отчет по кредиторской задолжности учреждения (5), 0503769", "CreateXML(nil,925)"},
    {"7.12.3.9", "Отчет по кредиторской задолжности учреждения (6), 0503769", "CreateXML(nil,926)"},
    {"7.12.3.10", "Отчет по кредиторской задолжности учреждения (7), 0503769", "CreateXML(nil,927)"},
    {"7.12.4", "Отчет об остатках денежных средств учреждения, 0503779", ""},
    {"7.12.4.1", "Отчет об остатках денежных средств учреждения (2), 0503779", "CreateXML(nil,104)"},
    {"7.12.4.2", "Отчет об остатках денежных средств учреждения (3), 0503779", "CreateXML(nil,103)"},
    {"7.12.4.3", "Отчет об остатках денежных средств учреждения (4), 0503779", "CreateXML(nil,102)"},
    {"7.12.4.4", "Отчет об остатках денежных средств учреждения (5), 0503779", "CreateXML(nil,101)"},
    {"7.12.5", "-", ""},
    {"7.12.6", "Баланс, 0503730", "CreateXML(nil,7)"},
    {"7.12.7", "Баланс(Казенный), 0503130", "CreateXML(nil,6)"},
    {"7.13", "-", ""},
    {"7.14", "Проверка наличия испорченных файлов отчета (для Главного распорядителя)", "CheckAllKorrupt()"},
    {"7.15", "Проверка всех начальных остатков по всем подразделениям (для Главного распорядителя)",
     "CheckAllOstatki()"},
    {"8", " ~О программе", ""},
    {"8.1", "~О программе", "ABOUT_TR()"},
    {"8.2", "-", ""},
    {"8.3", "~Как работать с программой", "ABOUT2()"},
    {"9", " ~Выход  ", ""},
    {"9.1", "~Выход ", "AppQuit()"},
};

// Splits at the dots: "7.12.3" gives 7, 12, 3. A part that is not a number makes std::stoi throw,
// and an empty string gives an empty path, which MenuFor cannot take because it reads the first
// element.
std::vector<int> PathOf(const std::string& path) {
  std::vector<int> v;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t dot = path.find('.', start);
    v.push_back(std::stoi(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start)));
    // Without this stop the search would never end: npos + 1 wraps round to 0 and the path would
    // be read again from its start.
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return v;
}

// Runs each test against a real main window. The tests choose items or post events, let the queue
// run, and read the calls and messages that the fixture collected.
class MenuTest : public ShellTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, so that AppSys declares its variables and builds the window in
    // the environment it leaves.
    ShellTest::SetUp();
    AppSys();
  }
  // The submenu of `menu` titled `title`.
  gui::Menu* Submenu(gui::Menu* menu, const std::string& title) {
    // Both parent and title have to match. The 0503769 title, for one, appears in the menu bar and
    // in both toolbar pop-ups, so a search by title alone could return another menu's submenu.
    for (auto& s : MainWindow().submenus)
      if (s->parent() == menu && s->title == title) return s.get();
    // Null is also an answer: the tests use it to tell an action item from a submenu.
    return nullptr;
  }
  // Walks the menus along the path; returns the menu holding the last position.
  gui::Menu* MenuFor(const std::vector<int>& path) {
    // The first number counts from 1, hence the minus 1. A menu that does not exist makes at()
    // throw instead of reading past the end.
    gui::Menu* m = MainWindow().menus.at(path[0] - 1).get();
    // Stops before the last number, which is a position and not a menu. For 7, 12, 3 it opens item
    // 12 of menu 7 and returns that submenu, in which the caller then looks at position 3.
    for (std::size_t i = 1; i + 1 < path.size(); ++i) m = Submenu(m, m->itemCaption(path[i]));
    return m;
  }
  // Returns the calls made by one choice, joined by spaces, or an empty string when none was made.
  // The list is cleared first so that calls from an earlier choice do not count.
  std::string Choose(gui::Menu* m, int pos) {
    calls_.clear();
    m->chooseItem(pos);
    // The queue has to be worked off before calls_ is read, as the choice may still be waiting in
    // it.
    gui::DispatchWaitingEvents();
    std::string s;
    for (const auto& c : calls_) s += (s.empty() ? "" : " ") + c;
    return s;
  }
};

// Goes through the table row by row, and afterwards checks the other direction, that no menu holds
// more items than the table lists.
TEST_F(MenuTest, EveryMenuEntryHasItsCaptionPositionAndFunction) {
  // Set after SetUp has already built the menus. The Update_Cur row can therefore pass only if its
  // arguments are read at the moment of choice, and ArhData needs MARDB filled to get past its
  // guard.
  ctx_.MARDB = "/data/D5/";
  ctx_.Imma = "Школа 5";
  // Asserted rather than expected, because the code below reaches the menus by index.
  ASSERT_EQ(MainWindow().menus.size(), 9u);
  ASSERT_EQ(AppMenu()->numItems(), 9);
  // Highest position seen under each parent path, compared with the real item count at the end.
  std::map<std::string, int> itemsPerMenu;
  int actions = 0, separators = 0, submenus = 0;
  for (const Row& row : kMenuBar) {
    SCOPED_TRACE(row.path);
    const auto path = PathOf(row.path);
    if (path.size() == 1) {
      // Menu titles need no more than this check, so a row with a one-part path ends here and is
      // not counted.
      EXPECT_EQ(AppMenu()->menuAt(path[0])->title, row.caption);
      continue;
    }
    gui::Menu* m = MenuFor(path);
    ASSERT_NE(m, nullptr);
    const int pos = path.back();
    const std::string caption = m->itemCaption(pos);
    // Cuts off the last part of the path: "7.12.3" belongs to parent "7.12".
    const std::string parentPath = std::string(row.path).substr(0, std::string(row.path).rfind('.'));
    itemsPerMenu[parentPath] = std::max(itemsPerMenu[parentPath], pos);
    if (std::string(row.caption) == "-") {
      // The table writes a separator as "-", while the menu reports an empty caption for it.
      EXPECT_EQ(caption, "");
      ++separators;
      continue;
    }
    EXPECT_EQ(caption, row.caption);
    // Whether a row is a submenu is decided by the live menu, not by the table. Its contents are
    // checked by rows of their own.
    if (Submenu(m, caption)) {
      ++submenus;
      continue;
    }
    ++actions;
    EXPECT_EQ(Choose(m, pos), row.calls);
    // Only items directly in one of the nine menus are checked, since MenuCreate installs the
    // identifier handler on those and not on nested submenus. Row 4.3 has to give 300 + 3 = 303,
    // row 7.1 gives 401.
    if (path.size() == 2) { EXPECT_EQ(LastMenuSelectId(), (path[0] == 4 ? 300 : path[0] <= 3 ? 200 : 400) + pos); }
  }
  // Nothing beyond the table.
  for (const auto& [parent, count] : itemsPerMenu) {
    SCOPED_TRACE(parent);
    // The ".1" is a filler: MenuFor ignores the last number, so any position would lead to the
    // same menu.
    EXPECT_EQ(MenuFor(PathOf(parent + ".1"))->numItems(), count);
  }
  // Fixed totals catch a row dropped from the table together with its entry, which the comparisons
  // above could miss. They have to be changed whenever an entry is added or removed.
  EXPECT_EQ(actions, 81);
  EXPECT_EQ(separators, 35);
  EXPECT_EQ(submenus, 6);
  // Index 6 is the seventh menu, whose definition carries id 2002. The ids end up as names in text
  // form.
  EXPECT_EQ(MainWindow().menus[6]->name, "2002");
  EXPECT_EQ(Submenu(MainWindow().menus[6].get(), "Загрузка отчетов из EXCEL")->name, "2003");
  EXPECT_EQ(AppMenu()->name, "2001");
}

// Menu 3, position 2 is the ArhData item. The empty result shows that the guard stopped the call,
// and the message list shows that the user was told exactly once.
TEST_F(MenuTest, InternetTransferWithoutInstitutionOnlySaysSo) {
  ctx_.MARDB.clear();
  EXPECT_EQ(Choose(MainWindow().menus[2].get(), 2), "");
  EXPECT_EQ(messages(), std::vector<std::string>{"Не выбрано подразделение!"});
}

// Menu 2, position 5 is the Proverk2 item. The expected message quotes its caption without the
// "~", which it can know only because RunEntry hands over the caption before the call.
TEST_F(MenuTest, UnregisteredFunctionSaysItIsNotAvailable) {
  Choose(MainWindow().menus[1].get(), 5);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Функция «Проверка связей между формами» в этой версии программы недоступна.");
}

// Changes the year after the menu was built and expects the refresh to replace the items in place.
TEST_F(MenuTest, PeriodMenuFollowsTheYear) {
  ctx_.GODD = 2023;
  RefreshPeriodMenu();
  gui::Menu* m = PeriodMenu();
  // Still eight: more would mean that old items were left behind, fewer that too many were
  // deleted.
  ASSERT_EQ(m->numItems(), 8);
  EXPECT_EQ(m->itemCaption(1), "1 квартал 2023");
  EXPECT_EQ(m->itemCaption(4), "год 2023");
  EXPECT_EQ(m->itemCaption(8), "~Открыть новый период");
  // The refreshed items need working handlers too, not just new captions.
  EXPECT_EQ(Choose(m, 2), "Vibr_Peri(2)");
  // The refresh replaces the items but not the menu, so its identifier handler with base 200 is
  // still there: 200 + 2.
  EXPECT_EQ(LastMenuSelectId(), 202);
}

// One expected button. An empty calls field marks a button that opens a pop-up.
struct ButtonRow {
  int bitmap, x, fromTop;
  const char* calls;
};
// Rows are compared with the buttons by index, so they must stand in the order of
// ToolbarDefinition.
const ButtonRow kToolbar[] = {
    {4244, 130, 130, "Vibor_Podr(2)"}, {5001, 1, 130, "Vibr_Peri(1)"},     {5002, 65, 130, "Vibr_Peri(2)"},
    {5003, 1, 195, "Vibr_Peri(3)"},    {5004, 65, 195, "Vibr_Peri(4)"},    {5005, 205, 130, "Vibor_OTHE(1,1)"},
    {5006, 270, 130, "Proverk2(2299)"}, {5007, 345, 130, "Vibor_OTHE(1,2)"}, {5008, 420, 130, "PRIEM(2)"},
    {5009, 420, 195, "ArhData()"},     {5013, 420, 260, ""},               {5018, 420, 325, ""},
    {5010, 485, 130, "ABOUT2()"},      {5016, 485, 195, "GoToTrelvikSoft()"}, {5017, 485, 260, "DunmereEmail()"},
};

TEST_F(MenuTest, EveryToolbarButtonHasItsBitmapPlaceAndFunction) {
  // The tenth button, ArhData, makes its call only while MARDB is filled.
  ctx_.MARDB = "/data/D5/";
  auto& mw = MainWindow();
  // Has to stop the test on a mismatch, since the loop uses the same index for the table and for
  // the buttons.
  ASSERT_EQ(mw.buttons.size(), std::size(kToolbar));
  // The same outer height from which AppSys places the buttons. With H of 718 the first button has
  // to stand at y 588.
  const int H = mw.window->currentSize().height;
  for (std::size_t i = 0; i < std::size(kToolbar); ++i) {
    // Counts from 1, so a failure names the button by its place rather than by its index.
    SCOPED_TRACE(i + 1);
    const auto& row = kToolbar[i];
    auto& b = *mw.buttons[i];
    EXPECT_EQ(b.bitmap, row.bitmap);
    EXPECT_EQ(b.currentPos(), (gui::Point{row.x, H - row.fromTop}));
    EXPECT_EQ(b.currentSize(), (gui::Size{62, 62}));
    calls_.clear();
    // Activate goes straight to the button. The two pop-up buttons react only to the left button
    // going down, so they record nothing here, which matches their empty calls.
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), &b);
    gui::DispatchWaitingEvents();
    std::string s;
    // No blank between calls is needed, because no button makes more than one.
    for (const auto& c : calls_) s += c;
    EXPECT_EQ(s, row.calls);
  }
  EXPECT_EQ(mw.buttons[14]->name, "2004");
  // From here on the guard is tested: index 9 is the ArhData button. Messages and calls are
  // cleared so that only this last click counts.
  ctx_.MARDB.clear();
  ui_.clear();
  calls_.clear();
  gui::PostAppEvent(gui::ev::Activate, Value(), Value(), mw.buttons[9].get());
  gui::DispatchWaitingEvents();
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(messages(), std::vector<std::string>{"Не выбрано подразделение!"});
}

// Chooses each action of both pop-ups and compares the codes that arrive, so captions, order and
// arguments are checked through the real handlers.
TEST_F(MenuTest, ExportPopupsPassTheirCodes) {
  auto& mw = MainWindow();
  // Flattens a menu into a list of lines. A lambda cannot name itself, so it is passed in as self,
  // and the return type is written out because the recursive call comes before the first return.
  auto collect = [this](gui::Menu* m, auto&& self) -> std::vector<std::string> {
    std::vector<std::string> out;
    for (int i = 1; i <= m->numItems(); ++i) {
      const std::string caption = m->itemCaption(i);
      if (caption.empty()) {
        out.push_back("-");
      } else if (gui::Menu* sub = Submenu(m, caption)) {
        // A submenu becomes its title after "[", its own lines, and a closing "]", so five items
        // take up seven lines.
        out.push_back("[" + caption);
        for (auto& s : self(sub, self)) out.push_back(s);
        out.push_back("]");
      } else {
        calls_.clear();
        m->chooseItem(i);
        gui::DispatchWaitingEvents();
        out.push_back(caption + " => " + (calls_.empty() ? "" : calls_[0]));
      }
    }
    return out;
  };
  const auto xml = collect(mw.xmlPopup.get(), collect);
  EXPECT_EQ(mw.xmlPopup->title, "Выгрузка отчетов в формате XML");
  // The cash submenu in its pop-up order 2, 4, 5, 3, which differs from the 2, 3, 4, 5 of the menu
  // bar.
  const std::vector<std::string> cash = {
      "[Отчет об остатках денежных средств учреждения, 0503779",
      "Отчет об остатках денежных средств учреждения (2), 0503779 => CreateXML(nil,104)",
      "Отчет об остатках денежных средств учреждения (4), 0503779 => CreateXML(nil,102)",
      "Отчет об остатках денежных средств учреждения (5), 0503779 => CreateXML(nil,101)",
      "Отчет об остатках денежных средств учреждения (3), 0503779 => CreateXML(nil,103)", "]"};
  // Looks for the lines as one unbroken run. With the brackets included, an extra, lost or moved
  // item inside the submenu makes the search fail.
  auto at = std::search(xml.begin(), xml.end(), cash.begin(), cash.end());
  EXPECT_NE(at, xml.end());
  // 7 lines for 0503737, 1 for 0503721, 12 for 0503769, 6 for 0503779, then a separator, two
  // balance items, a separator, 7 for the bus.gov.ru submenu and a last separator: 38.
  ASSERT_EQ(xml.size(), 38u);
  // Counted from the end: the title, five items, the closing bracket and the last separator make
  // eight lines.
  EXPECT_EQ(xml[xml.size() - 8], "[Для bus.gov.ru: Отчет об исполнении учреждением плана ФХД, 0503737");
  EXPECT_EQ(xml[xml.size() - 7], "Отчет об исполнении учреждением плана ФХД (4), 0503737 => CreateXML(nil,1774)");
  EXPECT_EQ(xml.back(), "-");

  const auto fk = collect(mw.treasuryPopup.get(), collect);
  EXPECT_EQ(mw.treasuryPopup->title, "Выгрузка отчетов в формате ФК, Электронный бюджет 8.2");
  std::vector<std::string> codes;
  // Keeps only lines that contain a call. The text "CreatELBU(nil," is 14 characters long, and the
  // length leaves out the closing bracket as well, so "CreatELBU(nil,384)" gives "384".
  for (const auto& s : fk)
    if (auto p = s.find("CreatELBU(nil,"); p != std::string::npos) codes.push_back(s.substr(p + 14, s.size() - p - 15));
  // The codes in menu order. The fifteen from 10001 to 10020 come from counting up in
  // TreasuryPopupDefinition, so a changed order of digits there shows in the captions while these
  // numbers stay the same.
  const std::vector<std::string> expected = {
      "1",     "2",     "3",     "4",     "5",     "10001", "10002", "10003", "10004", "10005", "10011", "10012",
      "10013", "10014", "10015", "10016", "10017", "10018", "10019", "10020", "912",   "914",   "915",   "916",
      "917",   "922",   "924",   "925",   "926",   "927",   "384",   "382",   "385",   "386",   "387",   "732",
      "733",   "734",   "735",   "736",   "737",   "779",   "7",     "8",     "7682",  "7684",  "7685",  "7686",
      "723",   "7110",  "388",   "7753",  "80101"};
  EXPECT_EQ(codes, expected);
  // Element 0 is the title line of the first submenu, so element 1 is the first entry inside it.
  EXPECT_EQ(fk[1], "-");  // every treasury submenu opens with a separator
  EXPECT_EQ(fk.back(), "-");
}

TEST_F(MenuTest, MainWindowGeometryFollowsTheDesktop) {
  // SetUp has already built a window. It is removed so that the next AppSys measures the new
  // desktop.
  DestroyMainWindow();
  gui::SetDesktopSizeForTests({800, 600});
  AppSys();
  // 800 / 1024. Below full scale the window takes up the whole desktop and so starts at 0, 0.
  EXPECT_EQ(ctx_.kxx, 0.78125);
  EXPECT_EQ(MainWindow().window->currentSize(), (gui::Size{800, 600}));
  EXPECT_EQ(MainWindow().window->currentPos(), (gui::Point{0, 0}));
  DestroyMainWindow();
  gui::SetDesktopSizeForTests({1024, 768});
  AppSys();
  EXPECT_EQ(ctx_.kxx, 1.0);
  EXPECT_EQ(MainWindow().window->currentSize(), (gui::Size{1016, 718}));
  // x is (1024 - 1016) / 2 = 4. Centring would put y at 25, but at scale 1.0 AppSys uses the fixed
  // 46.
  EXPECT_EQ(MainWindow().window->currentPos(), (gui::Point{4, 46}));
  EXPECT_EQ(RootWindow(), MainWindow().window.get());
}

// The picture fills the window at every desktop size, the toolbar over it: no band of the
// window's own grey beside or above it (a picture of its design size left one on every larger
// screen).
TEST_F(MenuTest, BackgroundPictureFillsTheWindowUnderTheToolbarAtEveryDesktopSize) {
  // One desktop below the 1024-wide full scale and three above it, of different proportions.
  const gui::Size desktops[] = {{800, 600}, {1028, 810}, {1366, 768}, {1920, 1080}};
  // The colour AppSys gives the drawing area. Wherever the picture leaves the area uncovered, this
  // grey shows through.
  const QColor grey = gui::ToQColor(gui::clr::DarkGray);
  for (const gui::Size& desktop : desktops) {
    SCOPED_TRACE(std::to_string(desktop.width) + "x" + std::to_string(desktop.height));
    DestroyMainWindow();
    gui::SetDesktopSizeForTests(desktop);
    AppSys();
    const auto& mw = MainWindow();
    ASSERT_TRUE(mw.background);
    gui::Part* area = mw.window->drawingArea();
    EXPECT_EQ(mw.background->currentPos(), (gui::Point{0, 0}));
    EXPECT_EQ(mw.background->currentSize(), area->currentSize());
    const gui::Size whole = area->currentSize();
    // Each button has to lie wholly inside the drawing area. The top row starts at H - 130 and is
    // 62 high, so it ends at H - 68: the frame and the menu bar together may take at most 68.
    for (const auto& b : mw.buttons) {
      const gui::Point at = b->currentPos();
      const gui::Size sz = b->currentSize();
      EXPECT_GE(at.x, 0);
      EXPECT_GE(at.y, 0);
      EXPECT_LE(at.x + sz.width, whole.width);
      EXPECT_LE(at.y + sz.height, whole.height);
    }
    // Seen as drawn: not one point of the window's grey, the right and upper edges included.
    const QImage shot = area->widget()->grab().toImage();
    // Stops if the grab has another width than the area, since the edge checks below rely on the
    // two being equal.
    ASSERT_EQ(shot.width(), whole.width);
    int greyPoints = 0;
    // Every seventh point each way is enough to find a band inside the picture and keeps the loop
    // short.
    for (int y = 0; y < shot.height(); y += 7)
      for (int x = 0; x < shot.width(); x += 7)
        if (shot.pixelColor(x, y) == grey) ++greyPoints;
    // The last column is read in full, because a band narrower than the step of seven could slip
    // through the grid.
    for (int y = 0; y < shot.height(); ++y)
      if (shot.pixelColor(shot.width() - 1, y) == grey) ++greyPoints;
    // Row 0 of a QImage is the top one, unlike the gui's own positions, which count from the
    // bottom.
    for (int x = 0; x < shot.width(); ++x)
      if (shot.pixelColor(x, 0) == grey) ++greyPoints;
    EXPECT_EQ(greyPoints, 0);
    // A window the user makes larger keeps the picture filling it.
    gui::PostAppEvent(gui::ev::Resize, Value::Array({Value(whole.width), Value(whole.height)}),
                      Value::Array({Value(whole.width + 100), Value(whole.height + 50)}), area);
    gui::DispatchWaitingEvents();
    EXPECT_EQ(mw.background->currentSize(), (gui::Size{whole.width + 100, whole.height + 50}));
  }
  // Keeps the last size, 1920 by 1080, from carrying over to later tests.
  gui::SetDesktopSizeForTests({0, 0});
}

// In January and February the expected year is the one before the clock's, from 1 March on the
// clock's own.
TEST_F(MenuTest, ReportingYearDefaultsToLastYearInJanuaryAndFebruary) {
  // The last day of February and the first of March stand on either side of the change, and 1
  // January is the earliest day of the year: 2020, 2021, 2020.
  const struct {
    int y, m, d, godd;
  } cases[] = {{2021, 2, 28, 2020}, {2021, 3, 1, 2021}, {2021, 1, 1, 2020}};
  for (const auto& c : cases) {
    os::SetClockForTests(os::DateTime{c.y, c.m, c.d, 9, 0, 0});
    // Called directly, as the year and the captions can be checked without building a new window.
    DeclareWindowVariables();
    EXPECT_EQ(ctx_.GODD, c.godd);
    // The caption has to follow the same year, as the period menu shows this text.
    EXPECT_EQ(vars_.Get("atit1").str(), "1 квартал " + std::to_string(c.godd));
  }
}

}  // namespace
}  // namespace tamrel::testing
