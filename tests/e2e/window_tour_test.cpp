// Every window the main menu, the toolbar and the form entry open, worked as a user would: a
// figure typed into its first field, Escape; opened again and closed with its OK button. After
// each the main window is enabled again and takes keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/gui/ui_port.h"
#include "catalog/select.h"
#include "forms/entry.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/gui/parts.h"
#include "platform/os/paths.h"
#include "program_driver.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"
#include "support/test_control.h"
#include "ui/actions.h"
#include "ui/runprogress.h"
#include "ui/services.h"

namespace tamrel {
namespace {

bool IsOk(const std::string& caption) {
  std::string c;
  for (char ch : caption)
    if (ch != '~') c += ch;
  for (const char* ok : {"OK", "Ok", "ОК", "Ок", "Оk", "Выполнить", "Сохранить"})
    if (c == ok) return true;
  return false;
}

// Depth first: the first part that `want` takes.
gui::Part* FindPart(gui::Part* from, const std::function<bool(gui::Part*)>& want) {
  for (gui::Part* c : from->childList()) {
    if (want(c)) return c;
    if (gui::Part* p = FindPart(c, want)) return p;
  }
  return nullptr;
}

// The program's dialogs now shown: windows of their own and those inside the main window, the
// banner told by its pointer (the tour keeps one banner for its whole run).
std::set<gui::Part*> DialogsBesideTheBanner() {
  std::set<gui::Part*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (gui::Part* p = gui::Part::FromWidget(w); p && p->kind() == gui::PartKind::Dialog && w->isVisible() &&
                                                  p != RootWindow() && p != CurrentBanner())
      out.insert(p);
  if (auto* root = dynamic_cast<gui::Dialog*>(RootWindow()))
    for (gui::Part* c : root->drawingArea()->childList())
      // The banner of institution and period is part of the main window, not a window.
      if (c->kind() == gui::PartKind::Dialog && c->isVisible() && c != CurrentBanner()) out.insert(c);
  return out;
}

class WindowTour : public ProgramRunTest {
 protected:
  enum class Close { Escape, Ok };

  // One opening of a window: `open` shows it (and may wait in the window's own loop); the
  // timer finds the new window, types into its first field and closes it.
  struct Round {
    std::string label;
    Close how;
    std::set<gui::Part*> before;
    std::weak_ptr<gui::Part> target;
    gui::Part* field = nullptr;
    int phase = 0;  // 0 no window yet, 1 typed, 2 closing asked, 3 closed, 4 given up
    int ticks = 0;
    std::string title;
  };

  void SetUp() override {
    ProgramRunTest::SetUp();
    // "Выполнить" in the exchange-folder dialog reads a stick of the test's own.
    os::MakeFolders(base_ + "/stick");
    os::SetMediaFolder(base_ + "/stick");
    StartOnFirstInstitution();
    if (HasFatalFailure()) return;
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this]() {
      if (round_) Tick(*round_);
    });
    timer_.start();
  }
  void TearDown() override {
    timer_.stop();
    os::SetMediaFolder("");
    ProgramRunTest::TearDown();
  }

  // The waits end on events: the window shown, its run ended, the window closed. The ticks of the
  // 20 ms timer that pass while no run goes on only guard against a hang, far above any
  // machine's closing of a window (a run, however slow, is waited for and not counted).
  static constexpr int kCloseTicks = 15000;
  static constexpr int kGiveUpTicks = 500;  // after the guard's own close: the window is lost
  static constexpr int kIdleTurns = 100;    // idle turns of the loop after which no window comes

  void Fault(const Round& r, const std::string& what) { faults_.push_back("«" + r.label + "» " + what); }

  void Tick(Round& r) {
    gui::PartPtr target = r.target.lock();
    // A window's run (a check) takes no input until it ends: it is waited for, not timed.
    if (r.phase >= 1 && RunProgress::Active()) return;
    ++r.ticks;
    switch (r.phase) {
      case 0: {
        // The new window: the one holding the keys, else any newly shown.
        gui::Part* found = nullptr;
        for (gui::Part* p = gui::AppFocus(); p && !found; p = p->parent())
          if (p->kind() == gui::PartKind::Dialog) {
            if (p != RootWindow() && !r.before.count(p) && p->isVisible()) found = p;
            break;
          }
        if (!found)
          for (gui::Part* p : DialogsBesideTheBanner())
            if (!r.before.count(p)) found = p;
        if (!found) return;
        r.target = found->weak_from_this();
        if (auto* d = dynamic_cast<gui::Dialog*>(found)) r.title = d->title;
        if (!found->widget() || !found->widget()->isEnabled()) Fault(r, "opens disabled");
        if (r.how == Close::Escape) {
          r.field = FindPart(found, [](gui::Part* p) {
            return p->kind() == gui::PartKind::Sle && p->isVisible() && p->widget() &&
                   !static_cast<QLineEdit*>(p->widget())->isReadOnly();
          });
          if (r.field) {
            if (!r.field->widget()->isEnabled()) Fault(r, "has a field that takes no typing");
            gui::SetAppFocus(r.field);
            gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::End), Value(), r.field);
            gui::PostAppEvent(gui::ev::Keyboard, Value(int('7')), Value(), r.field);
          }
        }
        r.phase = 1;
        return;
      }
      case 1: {
        if (!target) {
          r.phase = 3;
          return;
        }
        if (r.field) {
          auto* edit = static_cast<QLineEdit*>(r.field->widget());
          if (!edit->text().contains('7')) Fault(r, "ignored the typing");
        }
        if (r.how == Close::Escape) {
          gui::Part* f = gui::AppFocus();
          const bool inside = f && (f == target.get() || target->isParentOf(f));
          gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::Esc), Value(), inside ? f : target.get());
        } else if (gui::Part* ok = FindPart(target.get(), [](gui::Part* p) {
                     return p->kind() == gui::PartKind::PushButton && p->isVisible() &&
                            (IsOk(static_cast<gui::PushButton*>(p)->caption) || p->name == "ok");
                   })) {
          gui::PostAppEvent(gui::ev::Activate, Value(), Value(), ok);
        } else {
          gui::PostAppEvent(gui::ev::Close, Value(), Value(), target.get());  // no OK: its close box
        }
        r.phase = 2;
        r.ticks = 0;
        return;
      }
      case 2:
        if (!target || !target->status() || !target->isVisible()) {
          r.phase = 3;
          return;
        }
        if (r.ticks == kCloseTicks) {
          Fault(r, r.how == Close::Escape ? "did not close on Escape" : "did not close on OK");
          gui::PostAppEvent(gui::ev::Close, Value(), Value(), target.get());
        }
        if (r.ticks > kCloseTicks + kGiveUpTicks) r.phase = 4;  // given up
        return;
      default:
        return;
    }
  }

  // Opens the window twice, closing it with Escape and then with OK; checks that `host` (the
  // main window, or the form entry's) is enabled again and takes keys. An item that shows no
  // window of its own (its questions and file dialogs answered by the test's port) is opened
  // once. Returns what the item showed.
  std::string Visit(const std::string& label, const std::function<void()>& open, gui::Dialog* host = nullptr) {
    std::string shown;
    for (Close how : {Close::Escape, Close::Ok}) {
      Round r;
      r.label = label + (how == Close::Escape ? " (Escape)" : " (OK)");
      r.how = how;
      r.before = DialogsBesideTheBanner();
      round_ = &r;
      const std::size_t logFrom = ui_.log.size();
      open();
      // A window that its caller leaves open runs in the main loop; one the item does not show
      // has not come after a few turns with no event and no run going on.
      int idle = 0;
      for (int i = 0; i < 40 * kCloseTicks && r.phase < 3 && !(r.phase == 0 && idle > kIdleTurns); ++i) {
        const bool quiet = gui::DispatchNextEvent(1) == gui::ev::None && !RunProgress::Active();
        idle = quiet ? idle + 1 : 0;
      }
      round_ = nullptr;
      if (how == Close::Escape) {
        if (r.phase == 0) {
          shown = "no window of its own";
          int told = 0;
          for (std::size_t i = logFrom; i < ui_.log.size() && told < 3; ++i)
            if (ui_.log[i].kind != "progress" && ui_.log[i].kind != "protocol" && ui_.log[i].kind != "sleep") {
              shown += "; " + ui_.log[i].kind + " «" + Cut(ui_.log[i].text, 60) + "»";
              ++told;
            }
        } else {
          shown = "window «" + r.title + "»" + (r.field ? ", typed into a field" : "");
        }
      }
      if (how == Close::Ok && r.phase == 0) Fault(r, "showed no window the second time");
      else if (r.phase != 3 && r.phase != 0) Fault(r, "stays open");
      for (gui::Part* p : DialogsBesideTheBanner())
        if (!r.before.count(p)) {
          Fault(r, "left a window open");
          gui::PostAppEvent(gui::ev::Close, Value(), Value(), p);
        }
      gui::DispatchWaitingEvents();
      CheckWindowTakesKeys(r.label, host);
      if (how == Close::Escape && r.phase == 0) break;
    }
    std::cerr << "window tour: " << label << ": " << shown << std::endl;
    return shown;
  }

  void CheckMainWindowTakesKeys(const std::string& label) { CheckWindowTakesKeys(label, nullptr); }
  void CheckWindowTakesKeys(const std::string& label, gui::Dialog* host) {
    if (!host) host = static_cast<gui::Dialog*>(RootWindow());
    QWidget* main = host->widget();
    bool enabled = main->isEnabled();
    for (QWidget* w : main->findChildren<QWidget*>())
      if (!w->isWindow() && w->isVisible() && !w->isEnabled() && gui::Part::FromWidget(w) &&
          gui::Part::FromWidget(w)->isEnabled())
        enabled = false;
    if (!enabled) faults_.push_back("after «" + label + "» the main window or its menu stays disabled");
    if (QWidget* modal = gui::ActiveBox(); modal && modal != main)
      faults_.push_back("after «" + label + "» a modal window is left");
    // A key typed into the window reaches it: a field of the test's own in its drawing area.
    auto probe = gui::New<gui::Sle>(host->drawingArea(), nullptr, gui::Point{600, 600}, gui::Size{80, 22});
    probe->create();
    gui::SetAppFocus(probe.get());
    gui::PostAppEvent(gui::ev::Keyboard, Value(int('5')), Value(), probe.get());
    gui::DispatchWaitingEvents();
    if (probe->getData() != "5") faults_.push_back("after «" + label + "» the window takes no keys");
    probe->destroy();
    gui::DispatchWaitingEvents();
  }

  // ---- the items of the program's own definitions

  struct Item {
    std::string label;
    std::function<void()> open;
    std::string action;  // the first function it calls
  };

  // The first `chars` letters of a UTF-8 text.
  static std::string Cut(const std::string& text, std::size_t chars) {
    std::size_t n = 0, i = 0;
    for (; i < text.size(); ++i)
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && n++ == chars) break;
    return text.substr(0, i);
  }
  static std::string Plain(const std::string& caption) {
    std::string c;
    for (char ch : caption)
      if (ch != '~') c += ch;
    while (!c.empty() && c.front() == ' ') c.erase(c.begin());
    while (!c.empty() && c.back() == ' ') c.pop_back();
    return c;
  }
  static gui::Menu* SubmenuOf(gui::Menu* menu, const std::string& title) {
    for (gui::Part* c : menu->childList())
      if (auto* m = dynamic_cast<gui::Menu*>(c); m && m->title == title) return m;
    return nullptr;
  }
  // Chooses the item reached through `path` (submenu titles) from a menu of the program.
  static void ChooseIn(const std::function<gui::Menu*()>& top, const std::vector<std::string>& path,
                       const std::string& caption) {
    gui::Menu* m = top();
    for (const std::string& t : path)
      if (m) m = SubmenuOf(m, t);
    const int item = m ? ItemOf(*m, caption) : 0;
    EXPECT_GT(item, 0) << caption;
    if (item > 0) m->chooseItem(item);
  }
  static void Collect(const std::vector<MenuEntry>& entries, const std::function<gui::Menu*()>& top,
                      std::vector<std::string> path, const std::string& label, std::vector<Item>& out) {
    for (const MenuEntry& e : entries) {
      if (e.kind == MenuEntry::Kind::Submenu) {
        std::vector<std::string> p = path;
        p.push_back(e.caption);
        Collect(e.items, top, p, label + " → " + Plain(e.caption), out);
      } else if (e.kind == MenuEntry::Kind::Action) {
        out.push_back({label + " → " + Plain(e.caption), [top, path, c = e.caption] { ChooseIn(top, path, c); },
                       e.calls.empty() ? std::string() : e.calls.front().name});
      }
    }
  }
  static std::vector<Item> MenuItems(std::size_t menu) {
    const MenuDef def = MenuBarDefinition().at(menu);
    std::vector<Item> out;
    Collect(def.items, [menu] { return MainWindow().menus.at(menu).get(); }, {}, Plain(def.caption), out);
    return out;
  }
  static std::vector<Item> PopupItems(int popup) {
    const MenuDef def = popup == 1 ? XmlExportPopupDefinition() : TreasuryPopupDefinition();
    std::vector<Item> out;
    Collect(def.items,
            [popup] { return (popup == 1 ? MainWindow().xmlPopup : MainWindow().treasuryPopup).get(); }, {},
            "Панель: " + def.caption, out);
    return out;
  }
  static std::vector<Item> ToolbarItems() {
    std::vector<Item> out;
    for (const ToolButtonDef& d : ToolbarDefinition()) {
      if (d.popup) continue;  // its pop-up's items are toured on their own
      const int bitmap = d.bitmap;
      out.push_back({"Панель: кнопка " + std::to_string(bitmap) + " (" + d.calls.front().name + ")",
                     [bitmap] {
                       gui::PostAppEvent(gui::ev::Activate, Value(), Value(), ToolbarButton(bitmap));
                     },
                     d.calls.front().name});
    }
    return out;
  }

  // Items left out of the tour, each with its reason.
  static const std::map<std::string, std::string>& SkipList() {
    static const std::map<std::string, std::string> skip = {
        {"AppQuit", "ends the program; leaving from the menu is driven by the main road's tests"},
#ifdef __SANITIZE_ADDRESS__
        // Under the sanitizers the full check runs for minutes in each of its two rounds; the check
        // itself runs under them in its own suites.
        {"Панель: кнопка 5006 (Proverk2)", "the full check, too slow under the sanitizers"},
        {"Отчеты → Проверка связей между формами", "the check of the links between forms: the same"},
        {"Сводные отчеты → Проверка сводного отчета", "the check of a consolidated report: the same"},
#endif
    };
    return skip;
  }

  // Visits every item; questions are answered as `answers` says (true: yes).
  void Tour(const std::vector<Item>& items, gui::Dialog* host = nullptr) {
    for (const Item& it : items) {
      SCOPED_TRACE(it.label);
      auto s = SkipList().find(it.action);
      if (s == SkipList().end()) s = SkipList().find(it.label);
      if (s != SkipList().end()) {
        std::cerr << "window tour: " << it.label << ": skipped: " << s->second << std::endl;
        continue;
      }
      ui_.defaultConfirm = !AnswersNo(it.action);
      Visit(it.label, it.open, host);
      ui_.defaultConfirm = true;
    }
  }
  // Items whose first question starts long or destructive work: answered with "no".
  static bool AnswersNo(const std::string& action) {
    static const std::set<std::string> no = {"NOVIP", "DeleteForm", "MakeAllSvod", "MakeSvo1String",
                                             "CheckAllKorrupt", "CheckAllOstatki", "Update_Cur", "SetUpdates"};
    return no.count(action) > 0;
  }
  void ReportFaults() {
    for (const std::string& f : faults_) ADD_FAILURE() << f;
  }

  QTimer timer_;
  Round* round_ = nullptr;
  std::vector<std::string> faults_;
};

// The main menu, one test for each of its menus (so that the shards share them out).
TEST_F(WindowTour, PeriodMenu) {
  Tour(MenuItems(0));
  ReportFaults();
}
TEST_F(WindowTour, ReportsMenu) {
  Tour(MenuItems(1));
  ReportFaults();
}
TEST_F(WindowTour, ExchangeMenu) {
  Tour(MenuItems(2));
  ReportFaults();
}
TEST_F(WindowTour, ConsolidationMenu) {
  Tour(MenuItems(3));
  ReportFaults();
}
TEST_F(WindowTour, CatalogsMenu) {
  Tour(MenuItems(4));
  ReportFaults();
}
TEST_F(WindowTour, SettingsMenu) {
  Tour(MenuItems(5));
  ReportFaults();
}
TEST_F(WindowTour, ServiceMenu) {
  Tour(MenuItems(6));
  ReportFaults();
}
TEST_F(WindowTour, AboutAndExitMenus) {
  std::vector<Item> items = MenuItems(7);
  for (Item& it : MenuItems(8)) items.push_back(std::move(it));
  Tour(items);
  ReportFaults();
}

TEST_F(WindowTour, ToolbarButtons) {
  // The maker's page opens in no browser here.
  std::vector<std::string> opened;
  os::SetDesktopOpenHook([&](const std::string& what) {
    opened.push_back(what);
    return true;
  });
  Tour(ToolbarItems());
  os::SetDesktopOpenHook({});
  ReportFaults();
}
TEST_F(WindowTour, XmlExportPopup) {
  Tour(PopupItems(1));
  ReportFaults();
}
TEST_F(WindowTour, TreasuryExportPopup) {
  Tour(PopupItems(2));
  ReportFaults();
}

// The form entry window, opened from the report list: each button of its action row.
TEST_F(WindowTour, FormEntryButtons) {
  bool entryShown = false;
  SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
    if (id == "Vibor_OTHE" && !entryShown) ChooseFirst(dlg);
    if (id != "Vvod_korr" || entryShown) return;
    entryShown = true;
    std::vector<Item> items;
    for (const char* name :
         {"Proverk1", "DeleteForm", "ShowHelp", "ZAPO_FO", "ZAGRUZ_F", "GetOstPred", "ZA_IZ_FK", "DOBAVIT3"}) {
      gui::Part* b = FindPartByName(&dlg, name);
      EXPECT_NE(b, nullptr) << name;
      if (b)
        items.push_back({std::string("Ввод и корректировка данных → ") + name,
                         [b] { gui::PostAppEvent(gui::ev::Activate, Value(), Value(), b); }, name});
    }
    Tour(items, &dlg);
    CloseEntryAndFormList(dlg);
  });
  // Whatever keeps the report list open ends the wait, so that a fault ends the test.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, []() {
    if (gui::Dialog* list = OTHEWindow()) Post(gui::ev::Close, list);
  });
  watchdog.start(1200000);
  CallAction("Vibor_OTHE", {Value(1), Value(1)});
  watchdog.stop();
  if (gui::Dialog* list = OTHEWindow()) {
    Post(gui::ev::Close, list);
    gui::DispatchWaitingEvents();
  }
  SetDialogShownHookForTests({});
  EXPECT_TRUE(entryShown);
  CheckMainWindowTakesKeys("ввод формы");
  ReportFaults();
}

}  // namespace
}  // namespace tamrel
