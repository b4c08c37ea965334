/*
 * Runs three dialogs, each inside its own call: the start-up choice of year, print date and
 * period, the date and year dialog, and the folder picker. The reporting year lives in Ctx().GODD
 * and is written straight from the year fields, while dates are held in locals and published by
 * AfterDateChange. The start-up dialog and the picker pump events until their close handler sets a
 * flag; the date dialog leaves that to XbpGetController. A period choice goes through the action
 * registry as Vibr_Peri. On the way out each dialog puts back the application window it replaced.
 */
#include "shell/dialogs.h"

#include <cstdlib>

#include "catalog/dialogs.h"
#include "fieldedit/xbpget.h"
#include "fieldedit/xbpgetcontroller.h"
#include "platform/gui/events.h"
#include "platform/gui/parts.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/date.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "shell/context.h"
#include "shell/mainwindow.h"
#include "shell/period.h"
#include "ui/actions.h"
#include "ui/fieldlink.h"
#include "ui/windows.h"

namespace tamrel {

namespace {

std::shared_ptr<gui::Static> Text(gui::Part* parent, gui::Point pos, gui::Size size, const std::string& caption,
                                  int options) {
  auto s = std::make_shared<gui::Static>(parent, nullptr, pos, size);
  s->type = gui::stat::Text;
  s->caption = caption;
  s->options = options;
  s->clipSiblings = true;
  s->create();
  return s;
}

// The name is what a lookup such as FindPartByName goes by, so it has to stay unique within a
// dialog.
std::shared_ptr<gui::PushButton> BitmapButton(gui::Part* parent, gui::Point pos, gui::Size size, int bitmap,
                                              const std::string& name) {
  auto b = std::make_shared<gui::PushButton>(parent, nullptr, pos, size);
  b->bitmap = bitmap;
  b->name = name;
  b->tabStop = true;
  b->create();
  return b;
}

// Both variables start with the same date, but they differ once the calls below return: for
// 05/03/2021 the tests expect DASE to keep that day and BEG_DATE to be 01/03/2021. The menu
// refresh comes last and also picks up a changed reporting year, so callers run this even when the
// date is the old one.
void AfterDateChange(const Date& date) {
  SetVar("BEG_DATE", Value(date));
  SetVar("DASE", Value(date));
  SERV2();
  RefreshPeriodMenu();
}

}  // namespace

// The argument is ignored; the owner is the root window or, without one, the current application
// window. The call returns 0 only after the dialog has closed, so the handlers below may hold
// references to its locals.
int VVOD_DAT3(gui::Part*) {
  Date printDate = Today();
  gui::Part* previousWindow = gui::AppWindow();
  gui::Point base{0, 0};
  if (previousWindow) base = previousWindow->currentPos();
  gui::Part* owner = RootWindow() ? RootWindow() : previousWindow;
  auto dlg = std::make_shared<gui::Dialog>(gui::AppDesktop(), owner, gui::Point{base.x + 8, base.y + 8},
                                           gui::Size{200, 400});
  dlg->titleBar = false;
  dlg->name = "VVOD_DAT3";
  bool closed = false;
  gui::Dialog* raw = dlg.get();
  // The handler keeps a raw pointer because a shared_ptr stored in the dialog's own handler would
  // keep the dialog alive for good.
  dlg->close = [&closed, raw](const Value&, const Value&, gui::Part*) {
    closed = true;
    raw->destroy();
  };
  dlg->create();
  dlg->setModalState(gui::modal::Application);
  gui::SetAppWindow(raw);
  auto* area = dlg->drawingArea();
  area->setFontCompoundName("8.Helv");

  Text(area, {50, 360}, {100, 20}, " Отчетный год ", gui::textopt::Center | gui::textopt::VCenter);
  auto year = std::make_shared<gui::Sle>(area, nullptr, gui::Point{50, 320}, gui::Size{100, 20});
  year->bufferLength = 6;
  year->tabStop = true;
  year->name = "year";
  year->create();
  year->setData(Transform(Value(Ctx().GODD), "9999"));
  gui::Sle* yearRaw = year.get();
  // The year reaches GODD when the focus leaves the field, not at each key. A period button
  // pressed after that names its period by the new year.
  year->killInputFocus = [yearRaw](const Value&, const Value&, gui::Part*) {
    Ctx().GODD = static_cast<int>(Val(yearRaw->getData()));
  };
  Text(area, {10, 160}, {150, 20}, " Дата печати на бланках ", gui::textopt::Right | gui::textopt::VCenter);
  // The program's date field: typed and pasted dates are read as everywhere else, and a text that
  // is no date is named and leaves the print date as it was.
  Value printValue(printDate);
  auto date = std::make_shared<XbpGet>(area, nullptr, gui::Point{50, 120}, gui::Size{104, 20});
  date->name = "date";
  // Called without a value this only reads; with one it stores first. An empty or non-date value
  // falls through, and the caller gets the previous print date back.
  date->dataLink = [&printValue, &printDate](const std::optional<Value>& v) {
    if (v && v->IsDate() && !v->date().IsEmpty()) printDate = v->date();
    printValue = Value(printDate);
    return printValue;
  };
  date->create();
  date->SetData();  // no controller here to show it
  XbpGet* dateRaw = date.get();
  // Without a controller nobody else collects the field's text, so leaving the field pushes it
  // through dataLink into printDate.
  date->killInputFocus = [dateRaw](const Value&, const Value&, gui::Part*) { dateRaw->GetData(); };
  const struct {
    int x, y, bitmap, period;
  } periods[] = {{46, 256, 6001, 1}, {100, 256, 6002, 2}, {46, 200, 6003, 3}, {100, 200, 6004, 4}};
  for (const auto& p : periods) {
    auto b = BitmapButton(area, {p.x, p.y}, {50, 50}, p.bitmap, "period" + std::to_string(p.period));
    // The handler runs after this loop has ended, so it needs its own copy of the period number.
    // It leaves the dialog open: the year and date can still change after a period is chosen.
    const int n = p.period;
    b->activate = [n](const Value&, const Value&, gui::Part*) { CallAction("Vibr_Peri", {Value(n)}); };
  }
  auto ok = BitmapButton(area, {55, 40}, {84, 44}, 7001, "ok");
  ok->activate = [raw, dateRaw](const Value&, const Value&, gui::Part*) {
    // OK with the focus still in the date field: the date as typed, or named and the old one kept.
    if (dateRaw->hasInputFocus()) {
      // postValidate must come before GetData: it is what tells the user about the broken date.
      if (dateRaw->badDate()) dateRaw->postValidate();
      dateRaw->GetData();
    }
    // Posted rather than called, so this handler finishes before the close handler destroys the
    // dialog the button belongs to.
    gui::PostAppEvent(gui::ev::Close, Value(), Value(), raw);
  };
  NotifyDialogShown("VVOD_DAT3", *dlg);

  gui::PartPtr part;
  Value mp1, mp2;
  while (!closed) {
    const int event = gui::AppEvent(mp1, mp2, part);
    // The date is published before the fetched event is dispatched. A date stored by OK is
    // therefore picked up on the next pass, the one that fetches the posted Close; with the two
    // lines swapped, that last date would be lost.
    AfterDateChange(printDate);
    if (part) part->handleEvent(event, mp1, mp2);
  }
  if (dlg->status()) dlg->destroy();
  gui::SetAppWindow(previousWindow);
  return 0;
}

// The order matters: captions are built from GODD, so the year is stored first, and the period is
// chosen once the captions fit it.
void ApplyStartupChoice(int year, int period) {
  Ctx().GODD = year;
  // The period is named by the year just set.
  BuildPeriodCaptions();
  CallAction("Vibr_Peri", {Value(period)});
  AfterDateChange(Today());
}

// Ends the read loop that VVOD_DAT2 waits in; a null controller is accepted and does nothing.
int tyty4(XbpGetController* oCtrl2) {
  if (oCtrl2) oCtrl2->killRead();
  return 0;
}

// Leaves work area 1 selected if it already holds a table, whichever table that is, and otherwise
// opens PUTI.DBF. MARV is joined to the file name as it stands, so it must end with a separator.
int PODGOT(XbpGetController*) {
  auto& ws = table::Areas();
  ws.Select(1);
  if (ws.Current()) return 0;
  table::OpenOptions o;
  o.newArea = true;
  ws.Use(os::ResolveOrSame(Ctx().MARV + "PUTI.DBF"), o);
  return 0;
}

// Edits a copy of DASE, so cancelling needs no undo for the date; the year has no such copy and is
// restored by hand.
void VVOD_DAT2() {
  gui::Part* previousWindow = gui::AppWindow();
  gui::Part* previousFocus = gui::AppFocus();
  Value dateCopy = Value(Memvars().Get("DASE").date());
  const gui::Size desk = gui::AppDesktop()->currentSize();
  // 207 and 150 are half of the 415 by 301 size, which centres the dialog: on a 1280 by 800
  // desktop it goes to 433, 250.
  auto dlg = std::make_shared<gui::Dialog>(gui::AppDesktop(), previousWindow,
                                           gui::Point{desk.width / 2 - 207, desk.height / 2 - 150},
                                           gui::Size{415, 301});
  dlg->taskList = true;
  dlg->maxButton = dlg->minButton = false;
  dlg->sysMenu = false;
  dlg->title = " ";
  dlg->name = "VVOD_DAT2";
  dlg->create();
  gui::SetAppWindow(dlg.get());
  auto* area = dlg->drawingArea();
  area->setFontCompoundName("8.Helv");

  XbpGetController ctrl(dlg.get());
  // Only OK sets the date and the year: Escape (the close request) cancels.
  const int yearBefore = Ctx().GODD;
  bool accepted = false;
  auto ok = BitmapButton(area, {155, 50}, {84, 44}, 7001, "ok");
  // Declared before the field exists because the OK handler captures this variable by reference
  // and sees the pointer assigned further down.
  XbpGet* dateField = nullptr;
  ok->activate = [&ctrl, &accepted, &dateField](const Value&, const Value&, gui::Part*) {
    // A date broken while the focus stayed in its field is named here, and the dialog waits for
    // a date rather than closing under the old one.
    if (dateField && dateField->badDate()) {
      dateField->postValidate();
      gui::SetAppFocus(dateField);
      return;
    }
    accepted = true;
    // The fields are read while the controller is still running; this moves their contents through
    // the data links into dateCopy and GODD, and only then is the read ended.
    ctrl.getData();
    tyty4(&ctrl);
  };
  auto group = std::make_shared<gui::Static>(area, nullptr, gui::Point{60, 115}, gui::Size{288, 116});
  group->type = gui::stat::GroupBox;
  group->clipSiblings = true;
  group->create();
  Text(group.get(), {2, 50}, {100, 20}, " Введите дату ", gui::textopt::Right | gui::textopt::VCenter);
  auto date = std::make_shared<XbpGet>(group.get(), nullptr, gui::Point{150, 50}, gui::Size{104, 20});
  date->name = "date";
  date->dataLink = varBlock(&dateCopy);
  date->setFontCompoundName("10.Helv");
  date->create();
  dateField = date.get();
  Text(group.get(), {2, 10}, {100, 20}, " Отчетный год ", gui::textopt::Right | gui::textopt::VCenter);
  auto year = std::make_shared<XbpGet>(group.get(), nullptr, gui::Point{150, 10}, gui::Size{100, 20});
  year->name = "year";
  year->bufferLength = 6;
  // Writes GODD directly, even when the user merely leaves the field, which is why yearBefore is
  // kept.
  year->dataLink = [](const std::optional<Value>& v) {
    if (v) Ctx().GODD = static_cast<int>(v->num());
    return Value(Ctx().GODD);
  };
  year->setFontCompoundName("10.Helv");
  year->create();
  ctrl.create(dlg.get());
  NotifyDialogShown("VVOD_DAT2", *dlg);
  ctrl.read(2);

  if (accepted) {
    Date d = dateCopy.date();
    // An emptied date falls back to the stored one instead of skipping the update, since a changed
    // year still has to reach the period menu.
    if (d.IsEmpty()) d = Memvars().Get("DASE").date();
    AfterDateChange(d);
  } else {
    Ctx().GODD = yearBefore;  // a year left by moving off its field is not kept either
  }
  if (dlg->status()) dlg->destroy();
  gui::SetAppWindow(previousWindow);
  if (previousFocus) gui::SetAppFocus(previousFocus);
}

std::vector<std::string> AvailDrives() {
  std::vector<std::string> list;
  // Compares after the separator is added, so "/mnt/usb" and "/mnt/usb/" count as one folder. The
  // linear search keeps the order of insertion, which the tree shows.
  auto add = [&list](const std::string& folder) {
    const std::string f = os::WithSeparator(folder);
    for (const auto& x : list)
      if (x == f) return;
    list.push_back(f);
  };
  add(os::HomeFolder());
  const char* user = std::getenv("USER");
  std::vector<std::string> roots = {"/mnt/"};
  // Both inserts go to the front, giving the order /media, /run/media, /mnt. Without a user name
  // only /mnt/ is searched.
  if (user && *user) {
    roots.insert(roots.begin(), std::string("/run/media/") + user + "/");
    roots.insert(roots.begin(), std::string("/media/") + user + "/");
  }
  for (const auto& root : roots) {
    if (!os::FolderExists(root)) continue;
    for (const auto& name : os::ListFolder(root, "*", os::ListKind::Folders)) add(root + name);
  }
  return list;
}

// vv_path is written only when an item is selected; closing the dialog any other way leaves its
// old value, and the return value is 0 in both cases.
int TREE() {
  gui::Part* previousWindow = gui::AppWindow();
  gui::Part* previousFocus = gui::AppFocus();
  const gui::Size desk = gui::AppDesktop()->currentSize();
  auto dlg = std::make_shared<gui::Dialog>(gui::AppDesktop(), previousWindow,
                                           gui::Point{desk.width / 2 - 225, desk.height / 2 - 270},
                                           gui::Size{450, 260});
  dlg->taskList = true;
  dlg->title = "Выберите диск или папку для записи";
  dlg->sysMenu = false;
  dlg->name = "TREE";
  bool closed = false;
  gui::Dialog* raw = dlg.get();
  dlg->close = [&closed, raw](const Value&, const Value&, gui::Part*) {
    closed = true;
    raw->destroy();
  };
  dlg->create();
  dlg->setModalState(gui::modal::Application);
  gui::SetAppWindow(raw);
  dlg->drawingArea()->setFontCompoundName(DialogFont());
  auto tree = std::make_shared<gui::TreeView>(dlg->drawingArea(), nullptr, gui::Point{15, 15}, gui::Size{400, 200});
  tree->hasLines = tree->hasButtons = true;
  tree->name = "tree";
  tree->create();
  // Each item carries its folder as a std::string in the cargo. The selection handler casts to
  // exactly that type, so storing a char pointer here would make the cast yield null and leave
  // vv_path unset.
  tree->addItem(0, os::WithSeparator(os::MediaFolder()), std::any(os::WithSeparator(os::MediaFolder())));
  for (const auto& folder : AvailDrives()) tree->addItem(0, folder, std::any(folder));
  gui::TreeView* treeRaw = tree.get();
  tree->itemSelected = [treeRaw, raw](const Value& mp1, const Value&, gui::Part*) {
    if (auto* item = treeRaw->item(static_cast<int>(mp1.num()))) {
      if (const auto* folder = std::any_cast<std::string>(&item->cargo)) SetVar("vv_path", Value(*folder));
    }
    gui::PostAppEvent(gui::ev::Close, Value(), Value(), raw);
  };
  gui::SetAppFocus(tree.get());
  NotifyDialogShown("TREE", *dlg);
  gui::PartPtr part;
  Value mp1, mp2;
  while (!closed) {
    const int event = gui::AppEvent(mp1, mp2, part);
    if (part) part->handleEvent(event, mp1, mp2);
  }
  // No destroy is needed here: the loop ends only through the close handler, which has already
  // done it.
  gui::SetAppWindow(previousWindow);
  if (previousFocus) gui::SetAppFocus(previousFocus);
  return 0;
}

}  // namespace tamrel
