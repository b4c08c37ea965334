#pragma once
// The main window: background picture, the toolbar of fifteen bitmap buttons with its two
// export pop-ups, the menu bar of nine menus, and the banner of institution and period.
// Every entry and button calls its function through the action registry.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/parts.h"
#include "ui/actions.h"

namespace tamrel {

// One call an entry makes: the registered function and its fixed arguments, computed at
// the moment of choosing (Update_Cur passes MARDB and Imma as they are then).
struct ActionCall {
  std::string name;
  std::function<ActionArgs()> args;
};

struct MenuEntry {
  enum class Kind { Action, Separator, Submenu };
  Kind kind = Kind::Action;
  std::string caption;               // the submenu's title for Kind::Submenu
  std::vector<ActionCall> calls;     // in order
  bool needsMardb = false;           // "Не выбрано подразделение!" while MARDB is empty
  std::vector<MenuEntry> items;      // Kind::Submenu
  int id = 0;                        // identifier of a submenu (0: none)
};

struct MenuDef {
  std::string caption;
  int base = 0;   // item-selected identifiers are base + position
  int id = 0;     // identifier of the menu (0: none)
  std::vector<MenuEntry> items;
};

// The nine menus of the bar, in order; the period menu takes the current atit1…atit4.
std::vector<MenuDef> MenuBarDefinition();
// The eight entries of the period submenu with the current captions.
std::vector<MenuEntry> PeriodMenuEntries();
// The two toolbar pop-ups.
MenuDef XmlExportPopupDefinition();
MenuDef TreasuryPopupDefinition();

struct ToolButtonDef {
  int bitmap = 0;
  int x = 0;
  int fromTop = 0;  // lower-left y is H - fromTop
  std::vector<ActionCall> calls;
  bool needsMardb = false;
  int popup = 0;    // 1 the XML-export pop-up, 2 the treasury-export pop-up
  std::string name;
};
const std::vector<ToolButtonDef>& ToolbarDefinition();

// Runs an entry's calls (the MARDB guard first).
void RunEntry(const MenuEntry& entry);

// Builds a menu from its definition (submenus filled first, then added).
void FillMenu(gui::Menu& menu, const std::vector<MenuEntry>& items);
// SubMenuNew: a new titled submenu of oMenu, created, not yet added.
std::shared_ptr<gui::Menu> SubMenuNew(gui::Part* oMenu, const std::string& cTitle);
// The item-selected action of the menus: does nothing.
void MenuSelect(gui::Menu* oMenu1, int nID);
// The last identifier MenuSelect received (tests).
int LastMenuSelectId();
// Fills the menu bar with the nine menus.
void MenuCreate(gui::MenuBar* oMenuBar);
// The period submenu (oMenu1).
gui::Menu* PeriodMenu();
// Rebuilds the period captions from GODD and the period submenu's eight entries.
void RefreshPeriodMenu();
int Spra1();

// The main window and its parts.
struct MainWindowParts {
  std::shared_ptr<gui::Dialog> window;
  std::shared_ptr<gui::Static> background;
  std::vector<std::shared_ptr<gui::PushButton>> buttons;  // in creation order
  std::shared_ptr<gui::Menu> xmlPopup;
  std::shared_ptr<gui::Menu> treasuryPopup;
  std::vector<std::shared_ptr<gui::Menu>> menus;  // the nine menus of the bar
  std::vector<std::shared_ptr<gui::Menu>> submenus;
};
MainWindowParts& MainWindow();
// AppSys: declares the window variables, builds the main window and registers it.
void AppSys();
// Destroys the main window (tests, end of program).
void DestroyMainWindow();
// The main window's title.
std::string MainWindowTitle();

// The banner of institution and period inside oParent; returns 0.
int InfoBox(const std::string& Imma11, const std::string& nam_pe11, gui::Part* oParent);
// The banner shown last (tests).
gui::Dialog* CurrentBanner();

}  // namespace tamrel
