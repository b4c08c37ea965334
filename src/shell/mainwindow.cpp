/*
 * Describes the menus, the toolbar and its two export pop-ups as plain tables of MenuEntry,
 * MenuDef and ToolButtonDef values, then turns them into live gui parts. AppSys runs the whole
 * sequence: window variables, window, picture, buttons, and last the menu bar through MenuCreate.
 * FillMenu gives each action item a copy of its entry, and a choice passes through RunEntry to
 * CallAction by function name. The live parts are held by shared pointers in the static
 * MainWindow() record and in file-level variables for the banner and the period menu, so
 * DestroyMainWindow has to release both.
 */
#include "shell/mainwindow.h"

#include <algorithm>

#include "platform/gui/events.h"
#include "platform/gui/ui_port.h"
#include "platform/xbase/context.h"
#include "shell/context.h"
#include "shell/keptruns.h"

namespace tamrel {

namespace {

using Kind = MenuEntry::Kind;


// The arguments are captured by value, so the returned function owns its copy and gives the same
// list at each choice, long after the table that named them is gone.
std::function<ActionArgs()> Fixed(ActionArgs args) {
  return [args]() { return args; };
}

// Builds an entry with exactly one call whose arguments are frozen now. Entries that need two
// calls, or arguments read at the moment of choice, are put together by hand in MenuBarDefinition.
MenuEntry Act(std::string caption, std::string name, ActionArgs args = {}) {
  MenuEntry e;
  e.caption = std::move(caption);
  e.calls.push_back({std::move(name), Fixed(std::move(args))});
  return e;
}

// A separator takes up a position like any item. Adding or removing one therefore shifts the items
// after it, and with them the base + position identifiers.
MenuEntry Sep() {
  MenuEntry e;
  e.kind = Kind::Separator;
  return e;
}

// An id of 0 makes FillMenu leave the submenu's name unset.
MenuEntry Sub(std::string title, std::vector<MenuEntry> items, int id = 0) {
  MenuEntry e;
  e.kind = Kind::Submenu;
  e.caption = std::move(title);
  e.items = std::move(items);
  e.id = id;
  return e;
}

// The window argument travels as NIL: the export takes the main window itself.
MenuEntry Xml(std::string caption, int code) { return Act(std::move(caption), "CreateXML", {Value(), Value(code)}); }
// Must keep the same signature as Xml: Fhd737 and Debts769 take either one as a plain function
// pointer.
MenuEntry Elbu(std::string caption, int code) {
  return Act(std::move(caption), "CreatELBU", {Value(), Value(code)});
}

// Ends before the form number, because callers add either ", 0503737" for a submenu title or "
// (4), 0503737" for an item.
const char* const kFhd = "Отчет об исполнении учреждением плана ФХД";

// Makes one item for each pair of digit and code, in the order given. The digit goes into the
// caption only and the code into the call: {4, 1} shows "(4)" and passes 1.
std::vector<MenuEntry> Fhd737(MenuEntry (*make)(std::string, int), std::vector<std::pair<int, int>> kinds) {
  std::vector<MenuEntry> v;
  for (auto [digit, code] : kinds)
    v.push_back(make(std::string(kFhd) + " (" + std::to_string(digit) + "), 0503737", code));
  return v;
}

// Codes are 910 + digit for the first group and 920 + digit for the second, so digit 4 passes 914
// and 924. Digit 3 is not in either list. With separators the result has 13 entries, without them
// 10.
std::vector<MenuEntry> Debts769(MenuEntry (*make)(std::string, int), bool separators) {
  std::vector<MenuEntry> v;
  if (separators) v.push_back(Sep());
  for (int d : {2, 4, 5, 6, 7})
    v.push_back(make("Отчет по дебиторской задолжности учреждения (" + std::to_string(d) + "), 0503769",
                     910 + d));
  if (separators) v.push_back(Sep());
  for (int d : {2, 4, 5, 6, 7})
    v.push_back(make("Отчет по кредиторской задолжности учреждения (" + std::to_string(d) + "), 0503769",
                     920 + d));
  if (separators) v.push_back(Sep());
  return v;
}

const char* const kDebtsTitle = "Отчет по дебиторской и кредиторской задолжности учреждения, 0503769";
const char* const kCashTitle = "Отчет об остатках денежных средств учреждения, 0503779";

// The code is given separately because it falls as the digit rises: 2 goes with 104, 5 with 101.
MenuEntry Cash779(int digit, int code) {
  return Xml("Отчет об остатках денежных средств учреждения (" + std::to_string(digit) + "), 0503779", code);
}

int g_lastMenuSelect = 0;
// The one banner on show. InfoBox destroys and replaces it, and DestroyMainWindow clears it.
std::shared_ptr<gui::Dialog> g_banner;
// Shares ownership with the first element of MainWindow().menus, so both must be released before
// the menu can go.
std::shared_ptr<gui::Menu> g_periodMenu;

}  // namespace

// The captions are read from the variables at each call, so the result is only as fresh as the
// last run of BuildPeriodCaptions. RefreshPeriodMenu counts on there being eight entries here,
// separators included.
std::vector<MenuEntry> PeriodMenuEntries() {
  return {Act(VarText("atit1"), "Vibr_Peri", {Value(1)}),
          Act(VarText("atit2"), "Vibr_Peri", {Value(2)}),
          Act(VarText("atit3"), "Vibr_Peri", {Value(3)}),
          Act(VarText("atit4"), "Vibr_Peri", {Value(4)}),
          Sep(),
          Act("~Установка даты ", "VVOD_DAT2"),
          Sep(),
          Act("~Открыть новый период", "NOVIP")};
}

// The tables are built anew at each call. The period menu has to stay first, because MenuCreate
// takes the front menu as the one RefreshPeriodMenu rebuilds.
std::vector<MenuDef> MenuBarDefinition() {
  std::vector<MenuDef> bar;
  // Base 200 is shared by the first three menus, so identifier 202 means the second position in
  // one of them and does not tell which.
  bar.push_back({"~ Выбор периода", 200, 0, PeriodMenuEntries()});
  bar.push_back({" ~Отчеты", 200, 0,
                 {Act("~Выбор учреждения", "Vibor_Podr", {Value(1)}), Sep(),
                  Act("~Ввод и корректировка данных", "Vibor_OTHE", {Value(1), Value(1)}), Sep(),
                  Act("~Проверка связей между формами", "Proverk2", {Value(2217)}), Sep(),
                  Act("~Печать через Excel", "Vibor_OTHE", {Value(1), Value(2)}), Sep(), Sep(),
                  Act("~Гл.распорядитель:просмотр всех отчетов по строкам", "PROVER_F3"), Sep()}});
  MenuEntry viaInternet = Act("Передача отчетов через интернет", "ArhData");
  viaInternet.needsMardb = true;
  // Two calls in order: Vibor_SVOD, then PRIEM with 2. RunEntry does not look at what the first
  // one returns before it makes the second.
  MenuEntry svodSend;
  svodSend.caption = "~Передача сводных отчетов";
  svodSend.calls = {{"Vibor_SVOD", Fixed({})}, {"PRIEM", Fixed({Value(2)})}};
  bar.push_back({" ~Передача и прием отчетов", 200, 0,
                 {Act("~Передача отчетов", "PRIEM", {Value(2)}), viaInternet, Sep(),
                  Act("~Прием отчетов", "PRIEM", {Value(1)}), Act("Прием отчетов из интернета", "ReArh"), Sep(),
                  Sep(), Sep(), svodSend, Sep(), Sep(), Sep(),
                  Act("~Прием отчетов по выбору", "ViborOTH", {Value(1)}), Sep(),
                  Act("~Передача отчетов по выбору", "ViborOTH", {Value(2)}), Sep()}});
  // The argument of MakeSvo1String is not always the code in the caption. The plain group passes 1
  // and 2 for codes 1 and 2, the 769 group passes 4 and 5 for them, and the entries for all codes
  // pass 8888 and 8899.
  bar.push_back(
      {" ~Сводные отчеты", 300, 0,
       {Act("~Выбор вида сводного отчета", "Vibor_SVOD"), Sep(),
        Act("~Просмотр сводного отчета", "Vibor_OTHE", {Value(3), Value(1)}), Sep(),
        Act("~Проверка сводного отчета", "Proverk2", {Value(3)}), Sep(),
        Act("~Печать через Excel", "Vibor_OTHE", {Value(3), Value(2)}), Sep(),
        Act("Сформировать свод по одной строке (все коды)", "MakeSvo1String", {Value(8888)}),
        Act("Сформировать свод по одной строке по коду 1", "MakeSvo1String", {Value(1)}),
        Act("Сформировать свод по одной строке по коду 2", "MakeSvo1String", {Value(2)}), Sep(),
        Act("Сформировать свод по 769 по одной строке по номеру строки (все коды)", "MakeSvo1String",
            {Value(8899)}),
        Act("Сформировать свод по 769 по одной строке по номеру строки по коду 1", "MakeSvo1String",
            {Value(4)}),
        Act("Сформировать свод по 769 по одной строке по номеру строки по коду 2", "MakeSvo1String",
            {Value(5)}),
        Sep(), Act("~Гл.распорядитель:Сформировать свод по всем формам", "MakeAllSvod")}});
  bar.push_back({" ~Справочники", 400, 0,
                 {Act("~Справочник учреждений ", "Sprav2"), Act("~Справочник отчетов ", "Sprav3"),
                  Act("~Справочник видов сводных отчетов ", "Sprav33"),
                  Act("~Справочник кодов ИФНС (кодов СОНО) ", "SpravSono"), Sep(),
                  Act("Журнал наличия отчетов по подразделениям", "ShowLogARH")}});
  bar.push_back(
      {" ~Настройка", 400, 0,
       {Act("~Реквизиты ", "Sprav1"), Act("~Формулы в бланках отчетов ", "Sprav4"),
        Act("~Формулы связи между отчетами ", "Sprav5"), Sep(),
        Act("~Прием проверочных формул из МО", "PRIEM2"), Sep(),
        Act("Настройки архиватора для передачи отчетов в МО через Интернет", "CreateDlgParam"),
        Act("Настройка параметров Учредителя и параметров, необходимых для выгрузки в XML", "ChangeParam2")}});

  MenuEntry updateCur;
  updateCur.caption = "выбранного учреждения";
  // Not built with Act, which would freeze MARDB and Imma at the values they had when the menu was
  // made.
  updateCur.calls = {{"Update_Cur", []() {
                        return ActionArgs{Value(Ctx().MARDB), Value(Ctx().Imma)};
                      }}};
  // The argument follows the place in the list, not the digit in the caption: "(4)" passes 3 and
  // "(2)" passes 4.
  std::vector<MenuEntry> importXls = {
      Act("Баланс 0503730", "ImportXLS", {Value(1)}),
      Act("Отчет о финансовых результатах 0503721", "ImportXLS", {Value(2)}),
      Act("ПЗ, ф.0503768,ОС/МЗ(4) субсидия на выполнение госзадания", "ImportXLS", {Value(3)}),
      Act("ПЗ, ф.0503768,ОС/МЗ(2) собственные доходы учреждения", "ImportXLS", {Value(4)}),
      Act("ПЗ, ф.0503768,ОС/МЗ(5) субсидия на иные цели", "ImportXLS", {Value(5)}),
      Act("ПЗ, ф.0503768,ОС/МЗ(6) бюджетные инвестиции", "ImportXLS", {Value(6)}),
      Act("ПЗ, ф.0503768,ОС/МЗ(7) средства ОМС", "ImportXLS", {Value(7)}),
      Sep(),
      Act("Настройка параметров", "ChangeParamIM")};
  // XmlExportPopupDefinition repeats these entries with the same codes, so a changed code has to
  // be changed there too. The items for 0503779 stand in another order in the pop-up.
  std::vector<MenuEntry> xml = {
      Sub(std::string(kFhd) + ", 0503737", Fhd737(Xml, {{4, 1}, {2, 2}, {5, 3}, {6, 4}, {7, 5}})),
      Xml("Отчет о финансовых результатов деятельности, 0503721", 8),
      Sub(kDebtsTitle, Debts769(Xml, false)),
      Sub(kCashTitle, {Cash779(2, 104), Cash779(3, 103), Cash779(4, 102), Cash779(5, 101)}),
      Sep(),
      Xml("Баланс, 0503730", 7),
      Xml("Баланс(Казенный), 0503130", 6)};
  // 2002 becomes the menu's name in MenuCreate, and 2003 the name of the nested submenu in
  // FillMenu.
  bar.push_back({" ~Сервис", 400, 2002,
                 {Act("~Установка даты ", "VVOD_DAT2"), Act("~Перенос данных в архив ", "Spra1"), Sep(),
                  Sub("~Обслуживание баз данных ", {updateCur, Act(kKeptRunsItem, "SettleKeptRuns")}), Sep(), Act("~Вызов Excel ", "DanEXP"), Sep(),
                  Act("Обновление программы по интернету ", "SetUpdates"), Sep(),
                  Sub("Загрузка отчетов из EXCEL", importXls, 2003), Sep(),
                  Sub("Выгрузка отчетов в формате XML", xml), Sep(),
                  Act("Проверка наличия испорченных файлов отчета (для Главного распорядителя)", "CheckAllKorrupt"),
                  Act("Проверка всех начальных остатков по всем подразделениям (для Главного распорядителя)",
                      "CheckAllOstatki")}});
  bar.push_back({" ~О программе", 400, 0,
                 {Act("~О программе", "ABOUT_TR"), Sep(), Act("~Как работать с программой", "ABOUT2")}});
  bar.push_back({" ~Выход  ", 400, 0, {Act("~Выход ", "AppQuit")}});
  return bar;
}

// Base and id stay 0: AppSys creates the pop-up itself and takes just the caption and the items
// from here.
MenuDef XmlExportPopupDefinition() {
  // These codes are 1770 + digit, so 4 gives 1774. The item captions equal those of the ordinary
  // 0503737 submenu, and only the submenu's title and the codes tell the two apart.
  auto reg = Fhd737(Xml, {{4, 1774}, {2, 1772}, {5, 1775}, {6, 1776}, {7, 1777}});
  return {"Выгрузка отчетов в формате XML", 0, 0,
          {Sub(std::string(kFhd) + ", 0503737", Fhd737(Xml, {{4, 1}, {2, 2}, {5, 3}, {6, 4}, {7, 5}})),
           Xml("Отчет о финансовых результатов деятельности, 0503721", 8),
           Sub(kDebtsTitle, Debts769(Xml, false)),
           Sub(kCashTitle, {Cash779(2, 104), Cash779(4, 102), Cash779(5, 101), Cash779(3, 103)}),
           Sep(),
           Xml("Баланс, 0503730", 7),
           Xml("Баланс(Казенный), 0503130", 6),
           Sep(),
           Sub(std::string("Для bus.gov.ru: ") + kFhd + ", 0503737", reg),
           Sep()}};
}

MenuDef TreasuryPopupDefinition() {
  std::vector<MenuEntry> fhd = {Sep()};
  for (auto e : Fhd737(Elbu, {{4, 1}, {2, 2}, {5, 3}, {6, 4}, {7, 5}})) fhd.push_back(e);
  // Each date is paired with its first code, and five codes run on from it: 10001 to 10005, 10011
  // to 10015, 10016 to 10020. The third range starts right after the second, so a sixth digit
  // would make those two overlap.
  const std::pair<const char*, int> asOf[] = {{"1.11.2020", 10001}, {"1.12.2020", 10011}, {"31.12.2020", 10016}};
  for (auto [date, first] : asOf) {
    fhd.push_back(Sep());
    // The code depends on the order of the digits below: for 1.11.2020 digit 4 takes 10001, digit
    // 2 takes 10002 and digit 7 takes 10005. Reordering the digits would change what is exported.
    int code = first;
    for (int d : {4, 2, 5, 6, 7})
      fhd.push_back(Elbu("(" + std::to_string(d) + ") 0503737 на " + date, code++));
  }
  fhd.push_back(Sep());
  // Callers pass 380 + digit, for example 384 for digit 4.
  auto obl = [](int d, int code) {
    return Elbu("Отчет об обязательствах учреждениея (" + std::to_string(d) + "), 0503738", code);
  };
  // Callers pass 730 + digit, for example 732 for digit 2. Unlike the lists above, this one
  // includes digit 3.
  auto bal = [](int d, int code) {
    return Elbu("Сведения об изменении остатков валюты баланса учреждения (" + std::to_string(d) + "), 0503773",
                code);
  };
  std::vector<MenuEntry> items = {
      Sub(std::string(kFhd) + ", 0503737", fhd),
      Sub(kDebtsTitle, Debts769(Elbu, true)),
      Sub("Отчет об обязательствах учреждения, 0503738",
          {Sep(), obl(4, 384), obl(2, 382), obl(5, 385), Sep(), obl(6, 386), obl(7, 387), Sep()}),
      Sub("Сведения об изменении остатков валюты баланса учреждения, 0503773",
          {Sep(), bal(2, 732), bal(3, 733), bal(4, 734), bal(5, 735), Sep(), bal(6, 736), bal(7, 737), Sep()}),
      Sep(),
      Elbu("Отчет об остатках денежных средств учреждения (сводная по всем видам деятельности), 0503779", 779),
      Sep(),
      Elbu("Баланс государственного(муниципального) учреждения, 0503730", 7),
      Sep(),
      Elbu("Отчет о финансовых результатов деятельности, 0503721", 8),
      Sep()};
  // Spelling out the first pair fixes the element type for the bare braces after it. The codes are
  // 7680 + digit.
  for (auto [d, code] : {std::pair{2, 7682}, {4, 7684}, {5, 7685}, {6, 7686}})
    items.push_back(Elbu(
        "Сведения о движении нефинансовых активов учреждения (" + std::to_string(d) + "), 0503768", code));
  for (auto e : {Sep(), Elbu("Отчет о движении денежных средств учреждения, 0503723", 723), Sep(),
                 Elbu("Справка по заключению учреждением счетов бухгалтерского учета, 0503710", 7110), Sep(),
                 Elbu("Отчет о принятых обязательствах (по национальным проектам), 0503738-НП", 388), Sep(),
                 Elbu("Сведения о принятых и неисполненных обязательствах, 0503775", 7753), Sep(),
                 Elbu("Сведения об исполнении плана финансово-хозяйственной деятельности, 0503766", 80101),
                 Sep()})
    items.push_back(e);
  return {"Выгрузка отчетов в формате ФК, Электронный бюджет 8.2", 0, 0, items};
}

// Built once, on the first call, and shared afterwards, which works because nothing in it depends
// on changing variables. The order is the order in which AppSys creates the buttons.
const std::vector<ToolButtonDef>& ToolbarDefinition() {
  static const std::vector<ToolButtonDef> buttons = [] {
    // Leaves popup at 0 and the name empty, so the result is a plain button with one call.
    auto b = [](int bitmap, int x, int fromTop, std::string name, ActionArgs args) {
      ToolButtonDef d;
      d.bitmap = bitmap;
      d.x = x;
      d.fromTop = fromTop;
      d.calls.push_back({std::move(name), Fixed(std::move(args))});
      return d;
    };
    std::vector<ToolButtonDef> v;
    v.push_back(b(4244, 130, 130, "Vibor_Podr", {Value(2)}));
    v.push_back(b(5001, 1, 130, "Vibr_Peri", {Value(1)}));
    v.push_back(b(5002, 65, 130, "Vibr_Peri", {Value(2)}));
    v.push_back(b(5003, 1, 195, "Vibr_Peri", {Value(3)}));
    v.push_back(b(5004, 65, 195, "Vibr_Peri", {Value(4)}));
    v.push_back(b(5005, 205, 130, "Vibor_OTHE", {Value(1), Value(1)}));
    // The menu item for the same function passes 2217 instead, so the button and the item are not
    // interchangeable.
    v.push_back(b(5006, 270, 130, "Proverk2", {Value(2299)}));
    v.push_back(b(5007, 345, 130, "Vibor_OTHE", {Value(1), Value(2)}));
    v.push_back(b(5008, 420, 130, "PRIEM", {Value(2)}));
    // Carries the same MARDB guard as the menu item for ArhData, since both end up in RunEntry.
    auto arh = b(5009, 420, 195, "ArhData", {});
    arh.needsMardb = true;
    v.push_back(arh);
    // A button with a popup number has no calls. AppSys opens the XML export menu for 1 and the
    // treasury menu for any other number except 0.
    ToolButtonDef xml;
    xml.bitmap = 5013, xml.x = 420, xml.fromTop = 260, xml.popup = 1;
    v.push_back(xml);
    ToolButtonDef fk;
    fk.bitmap = 5018, fk.x = 420, fk.fromTop = 325, fk.popup = 2;
    v.push_back(fk);
    v.push_back(b(5010, 485, 130, "ABOUT2", {}));
    v.push_back(b(5016, 485, 195, "GoToTrelvikSoft", {}));
    auto mail = b(5017, 485, 260, "DunmereEmail", {});
    mail.name = "2004";
    v.push_back(mail);
    return v;
  }();
  return buttons;
}

void RunEntry(const MenuEntry& entry) {
  // Tested at the moment of choice, so the same item starts to work as soon as MARDB is filled. On
  // failure none of the entry's calls is made.
  if (entry.needsMardb && Ctx().MARDB.empty()) {
    gui::Ui().Message("Не выбрано подразделение!");
    return;
  }
  for (const auto& call : entry.calls) {
    // A function that is not there is told to the user by the item's caption.
    SetChosenItemCaption(entry.caption);
    // Calling an empty std::function would throw, so an entry without an argument function gets an
    // empty list.
    CallAction(call.name, call.args ? call.args() : ActionArgs{});
  }
}

// The caller has to keep the returned pointer, since addSubmenu and addItem are handed a raw one.
std::shared_ptr<gui::Menu> SubMenuNew(gui::Part* oMenu, const std::string& cTitle) {
  auto m = std::make_shared<gui::Menu>(oMenu);
  m->title = cTitle;
  m->create();
  return m;
}

// Appends in order and calls itself for nested submenus. It does not clear the menu first, so a
// refill has to delete the old items beforehand.
void FillMenu(gui::Menu& menu, const std::vector<MenuEntry>& items) {
  for (const auto& e : items) {
    switch (e.kind) {
      case Kind::Separator:
        menu.addSeparator();
        break;
      case Kind::Submenu: {
        auto sub = SubMenuNew(&menu, e.caption);
        if (e.id) sub->name = std::to_string(e.id);
        FillMenu(*sub, e.items);
        menu.addSubmenu(sub.get());
        // Submenus live as long as the main window.
        MainWindow().submenus.push_back(sub);
        break;
      }
      case Kind::Action: {
        // The handler needs its own copy: the entries often belong to a temporary table, as in
        // RefreshPeriodMenu, and a captured reference would dangle by the time the user chooses.
        MenuEntry copy = e;
        menu.addItem(e.caption, [copy](const Value&, const Value&, gui::Part*) { RunEntry(copy); });
        break;
      }
    }
  }
}

// Only records the identifier. The function itself is run by the item's own handler from FillMenu.
void MenuSelect(gui::Menu*, int nID) { g_lastMenuSelect = nID; }
int LastMenuSelectId() { return g_lastMenuSelect; }

int Spra1() {
  gui::Ui().Message("Функция отключена");
  return 0;
}

// Null until MenuCreate has run, and again after DestroyMainWindow.
gui::Menu* PeriodMenu() { return g_periodMenu.get(); }

// A null bar leaves the existing menus untouched. Otherwise each menu is created and filled before
// it is added to the bar.
void MenuCreate(gui::MenuBar* oMenuBar) {
  if (!oMenuBar) return;
  oMenuBar->name = "2001";
  auto& menus = MainWindow().menus;
  menus.clear();
  for (const auto& def : MenuBarDefinition()) {
    auto menu = SubMenuNew(oMenuBar, def.caption);
    if (def.id) menu->name = std::to_string(def.id);
    FillMenu(*menu, def.items);
    // The handler holds a raw pointer because a shared one would make the menu own itself and
    // never be freed.
    gui::Menu* raw = menu.get();
    const int base = def.base;
    // mp1 is the position, counted from 1 with separators, so position 3 of a menu with base 300
    // is recorded as 303.
    menu->itemSelected = [raw, base](const Value& mp1, const Value&, gui::Part*) {
      MenuSelect(raw, base + static_cast<int>(mp1.num()));
    };
    oMenuBar->addItem(menu.get());
    menus.push_back(menu);
  }
  g_periodMenu = menus.empty() ? nullptr : menus.front();
}

// The captions are rebuilt first because PeriodMenuEntries reads them. They are refreshed even
// when there is no menu yet.
void RefreshPeriodMenu() {
  BuildPeriodCaptions();
  gui::Menu* m = PeriodMenu();
  if (!m) return;
  // Position 1 is deleted each time because the remaining items move up. The 8 must match the
  // number of entries in PeriodMenuEntries, or old items stay behind or too many are deleted.
  for (int i = 0; i < 8; ++i) m->delItem(1);
  FillMenu(*m, PeriodMenuEntries());
}

// One record for the whole program, made empty on first use. Handlers look it up when they run, so
// they see the current parts rather than those of a destroyed window.
MainWindowParts& MainWindow() {
  static MainWindowParts parts;
  return parts;
}

std::string MainWindowTitle() {
  return "Тамрел: отчетность автономных, бюджетных и казенных учреждений по приказу Минфина России № 33н."
         "   2021.02.02w";
}

void AppSys() {
  // Has to run first: xxmax and yymax are read just below, and the period captions when the menu
  // bar is built.
  DeclareWindowVariables();
  auto& mw = MainWindow();
  const gui::Size desk = gui::DesktopSize();
  const int xxmax = static_cast<int>(VarNum("xxmax"));
  const int yymax = static_cast<int>(VarNum("yymax"));
  const int x = (desk.width - xxmax) / 2;
  // Positions count from the bottom. At scale 1.0 the window stands 46 above the lower edge, at
  // other scales it is centred: 768 high with a 718 window would give 25 by centring, but gets 46.
  const int y = Ctx().kxx == 1.0 ? 46 : (desk.height - yymax) / 2;
  mw.window = std::make_shared<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{x, y}, gui::Size{xxmax, yymax});
  auto& w = *mw.window;
  w.title = MainWindowTitle();
  w.maxButton = false;
  w.minButton = true;
  w.taskList = true;
  w.icon = 1004;
  // Closing the window takes the same way out as the exit menu item.
  w.close = [](const Value&, const Value&, gui::Part*) { CallAction("AppQuit"); };
  w.create();
  w.drawingArea()->setColorBG(gui::clr::DarkGray);
  gui::SetAppWindow(&w);
  w.show();
  // Taken once the window exists. The buttons are placed from this outer height, not from the
  // drawing area's: with H of 718 a fromTop of 130 gives y 588.
  const gui::Size outer = w.currentSize();
  const int H = outer.height;

  // The picture is drawn at the window's own size, the toolbar over its upper left: one of its
  // design size (1020 by 760) left a grey band beside and above it on every larger screen.
  gui::Part* area = w.drawingArea();
  mw.background = std::make_shared<gui::Static>(area, nullptr, gui::Point{0, 0}, area->currentSize());
  mw.background->type = gui::stat::Bitmap;
  mw.background->bitmap = 4241;
  mw.background->fillBitmap = true;
  mw.background->clipSiblings = true;
  mw.background->create();
  // mp2 holds the new width and height. An event without both numbers, or one that comes when the
  // picture is gone, is ignored.
  area->resize = [](const Value&, const Value& mp2, gui::Part*) {
    auto& parts = MainWindow();
    if (!parts.background || !mp2.IsArray() || mp2.arr().size() < 2) return;
    parts.background->setSize({static_cast<int>(mp2.arr()[0].num()), static_cast<int>(mp2.arr()[1].num())});
  };

  mw.buttons.clear();
  for (const auto& def : ToolbarDefinition()) {
    auto button = std::make_shared<gui::PushButton>(w.drawingArea(), nullptr, gui::Point{def.x, H - def.fromTop},
                                                    gui::Size{62, 62});
    button->bitmap = def.bitmap;
    button->name = def.name;
    button->create();
    // A pop-up button reacts to the left button going down and gets no activate handler. The
    // others get only activate.
    if (def.popup) {
      MenuDef pop = def.popup == 1 ? XmlExportPopupDefinition() : TreasuryPopupDefinition();
      auto menu = std::make_shared<gui::Menu>(button.get());
      menu->title = pop.caption;
      menu->create();
      FillMenu(*menu, pop.items);
      (def.popup == 1 ? mw.xmlPopup : mw.treasuryPopup) = menu;
      // The menu stays alive through xmlPopup or treasuryPopup, assigned just above, so a raw
      // pointer is enough here.
      gui::Menu* raw = menu.get();
      button->lbDown = [raw](const Value&, const Value&, gui::Part* self) { raw->popUp(self, {0, 0}); };
    } else {
      // Wraps the button's calls in an entry so that RunEntry applies the same guard as for menus.
      // Its caption stays empty.
      MenuEntry entry;
      entry.calls = def.calls;
      entry.needsMardb = def.needsMardb;
      button->activate = [entry](const Value&, const Value&, gui::Part*) { RunEntry(entry); };
    }
    mw.buttons.push_back(button);
  }

  AppMenu(w.menuBar());
  MenuCreate(AppMenu());
  // The menu bar took its height from the drawing area.
  mw.background->setSize(area->currentSize());
  gui::SetAppFocus(&w);
  RootWindow(&w);
}

// May be called when no window exists. The banner goes before the window that can contain it, and
// the registered pointers are set to null at the end so that none is left pointing at a destroyed
// window.
void DestroyMainWindow() {
  auto& mw = MainWindow();
  if (g_banner) {
    g_banner->destroy();
    g_banner.reset();
  }
  // Without this the period menu would outlive the record reset below, and PeriodMenu would still
  // return it.
  g_periodMenu.reset();
  if (mw.window) mw.window->destroy();
  mw = MainWindowParts{};
  RootWindow(nullptr);
  AppMenu(nullptr);
  gui::SetAppWindow(nullptr);
}

// Without a parent nothing happens and an earlier banner stays. The result is 0 on both paths.
int InfoBox(const std::string& Imma11, const std::string& nam_pe11, gui::Part* oParent) {
  if (!oParent) return 0;
  gui::Part* host = oParent;
  // In a dialog the banner belongs in the drawing area; any other part holds it directly. The size
  // used for placing is still that of oParent.
  if (auto* d = dynamic_cast<gui::Dialog*>(oParent)) host = d->drawingArea();
  const gui::Size ps = oParent->currentSize();
  const double k = Ctx().kxx;
  gui::Point pos{600, ps.height - 200};
  gui::Size size{400, 100};
  // Below full scale the place and width shrink but the height stays 100: with k of 0.78125, x
  // becomes 468 and the width 312, fractions cut off.
  if (k < 1) {
    pos = {static_cast<int>(600 * k), static_cast<int>(590 * Ctx().kyy)};
    size = {static_cast<int>(400 * k), 100};
  }
  // A new banner replaces the one shown before.
  if (g_banner) g_banner->destroy();
  g_banner = std::make_shared<gui::Dialog>(host, oParent, pos, size);
  g_banner->title = "Информация";
  g_banner->titleBar = false;
  g_banner->sysMenu = false;
  g_banner->border = gui::border::None;
  g_banner->name = "InfoBox";
  g_banner->create();
  auto* area = g_banner->drawingArea();
  area->setColorBG(gui::MakeRgb(255, 255, 255));
  area->setColorFG(gui::MakeRgb(237, 93, 57));
  area->setFontCompoundName("10.Helv");
  auto text = [area](int y, int color, const std::string& caption, const std::string& name) {
    auto s = std::make_shared<gui::Static>(area, nullptr, gui::Point{10, y}, gui::Size{370, 20});
    s->type = gui::stat::Text;
    s->options = gui::textopt::Left | gui::textopt::VCenter;
    s->caption = caption;
    s->name = name;
    s->create();
    s->setColorFG(color);
  };
  text(30, gui::MakeRgb(223, 68, 251), Imma11, "Imma");
  // y counts from the bottom, so the period line at 60 stands above the institution's line at 30.
  text(60, gui::MakeRgb(45, 167, 139), "Отчетный период: " + nam_pe11, "nam_peri");
  return 0;
}

// Null before the first InfoBox with a parent and after DestroyMainWindow.
gui::Dialog* CurrentBanner() { return g_banner.get(); }

}  // namespace tamrel
