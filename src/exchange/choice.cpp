// The media exchange by choice: a modeless dialog with the chosen list, filled through a
// pick list over the period's catalogue, and the exchange over that list.
#include <memory>
#include <optional>

#include "catalog/paths.h"
#include "catalog/period_catalog.h"
#include "exchange/choice.h"
#include "exchange/exchange.h"
#include "exchange/testing.h"
#include "platform/gui/events.h"
#include "platform/gui/parts.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "ui/actions.h"
#include "ui/picklist.h"
#include "ui/windows.h"

namespace tamrel::exchange {

namespace {
std::function<void(ChoiceDialogParts&)>& DialogHook() {
  static std::function<void(ChoiceDialogParts&)> hook;
  return hook;
}
std::function<void(XbpPicklistDialog&)>& PickHook() {
  static std::function<void(XbpPicklistDialog&)> hook;
  return hook;
}
}  // namespace

void SetChoiceDialogHookForTests(std::function<void(ChoiceDialogParts&)> hook) { DialogHook() = std::move(hook); }
void SetExchangePicklistHookForTests(std::function<void(XbpPicklistDialog&)> hook) { PickHook() = std::move(hook); }

std::string ChoiceItem(long rec, const std::string& name) { return Str(static_cast<double>(rec), 3) + "." + name; }

bool ReadCatalogItems(const std::string& path, std::vector<std::string>& items, std::string* error) {
  std::vector<PeriodCatalogRow> rows;
  if (!ReadCatalogue(path, rows, error)) return false;
  for (const PeriodCatalogRow& r : rows) items.push_back(ChoiceItem(r.rec, r.name));
  return true;
}

ChosenList TakeChoice(const std::vector<std::string>& items) {
  ChosenList list;
  list.items = items;
  list.GODD = Ctx().GODD;
  list.nKvart = Ctx().nKvart;
  list.catalogPath = CatalogPath();
  ReadCatalogItems(list.catalogPath, list.catalogItems);
  return list;
}

bool ChoiceStillValid(const ChosenList& list) {
  if (list.items.empty()) return true;
  if (list.GODD != Ctx().GODD || list.nKvart != Ctx().nKvart || list.catalogPath != CatalogPath()) return false;
  std::vector<std::string> now;
  ReadCatalogItems(list.catalogPath, now);
  return now == list.catalogItems;
}

bool RunChosen(int nTipVibora, const ChosenList& list) {
  if (!ChoiceStillValid(list)) {
    gui::Ui().Message("Отчетный период или справочник отчетов изменился после выбора отчетов.\r\r"
                      "Выберите отчеты заново.");
    return false;
  }
  const bool completed = PRIEM_VIB(nTipVibora, list.items);
  // Whose forms went: the dialog stays open while the main window may choose another.
  if (nTipVibora != 1 && completed) gui::Ui().Message("Передача отчетов завершена.\r\r" + Ctx().Imma);
  return true;
}

namespace {

// The exchange runs for the institution, or the consolidated report, chosen when its dialog
// opened: the dialog is not modal, and a choice made in the main window meanwhile is the main
// window's, given back when the run ends.
// The period is not held: a list chosen in another period is refused (ChoiceStillValid).
void PutChoice(WorkContext& to, const WorkContext& from) {
  to.kodorg = from.kodorg;
  for (auto field : {&WorkContext::naorg, &WorkContext::ry1, &WorkContext::ry2, &WorkContext::ry3, &WorkContext::ry4,
                     &WorkContext::ry5, &WorkContext::koKPP, &WorkContext::OKTMOkod, &WorkContext::REENUMkod,
                     &WorkContext::GLAVVA, &WorkContext::Imma, &WorkContext::MARDB, &WorkContext::ZA_NUFA,
                     &WorkContext::kokop, &WorkContext::kokon, &WorkContext::RYKOV_POLN, &WorkContext::GLBUX_POLN,
                     &WorkContext::ORG_POLN})
    to.*field = from.*field;
  to.CHE = from.CHE;
  to.NUFA = from.NUFA;
  to.KO_NUFA = from.KO_NUFA;
}

bool RunChosenFor(const WorkContext& held, int nTipVibora, gui::ListBox* list) {
  WorkContext& c = Ctx();
  const WorkContext now = c;
  PutChoice(c, held);
  bool ran = false;
  try {
    ran = LoadViborOTH(nTipVibora, list);
  } catch (...) {
    PutChoice(c, now);
    throw;
  }
  PutChoice(c, now);
  return ran;
}

}  // namespace

void MoveToOwner(gui::Part* oDlg, const gui::Point* aPos) {
  if (!oDlg) return;
  gui::Part* owner = oDlg->owner();
  gui::Part* parent = oDlg->parent();
  if (!owner) return;
  gui::Point pos = aPos ? *aPos : CenterPos(oDlg->currentSize(), owner->currentSize());
  while (owner && owner != parent) {
    const gui::Point op = owner->currentPos();
    pos.x += op.x;
    pos.y += op.y;
    if (auto* d = dynamic_cast<gui::Dialog*>(owner); d && d->drawingArea()) {
      const int w = (d->currentSize().width - d->drawingArea()->currentSize().width) / 4;
      pos.x -= w;
      pos.y -= w;
    }
    owner = owner->parent();
  }
  oDlg->setPos(pos);
}

std::vector<std::string> Picklist(gui::Part* oOwner, const std::vector<std::string>& aArray, const std::string& cTitle,
                                  const std::string& cAvailText, const std::string& cSelectText, gui::Size aSizePick) {
  return RunPicklistDialog(aArray, cTitle, aSizePick, cAvailText, cSelectText, oOwner ? oOwner : gui::AppWindow(),
                           [](XbpPicklistDialog& d) { MoveToOwner(&d); }, PickHook());
}

namespace {
// The period's reports as the user picks them; nothing when the catalogue cannot be read.
std::optional<std::vector<std::string>> PickReports() {
  const std::string path = CatalogPath();
  std::vector<std::string> items;
  std::string error;
  if (!ReadCatalogItems(path, items, &error)) {
    gui::Ui().Message(error);
    return std::nullopt;
  }
  return Picklist(nullptr, items, "Выбрать отчеты", "", "", gui::Size{900, 600});
}
}  // namespace

int OpenPicklistViborOTH(gui::ListBox* oListbox) {
  const std::optional<std::vector<std::string>> picked = PickReports();
  if (!picked || !oListbox) return 0;
  const std::vector<std::string>& chosen = *picked;
  oListbox->clear();
  for (const std::string& item : chosen) oListbox->addItem(item);
  // The list keeps the period and catalogue it was chosen from.
  oListbox->cargo = TakeChoice(chosen);
  return 0;
}

bool LoadViborOTH(int nTipVibora, gui::ListBox* oListOTH) {
  ChosenList list;
  if (oListOTH) {
    if (const auto* kept = std::any_cast<ChosenList>(&oListOTH->cargo)) list = *kept;
    list.items.clear();
    for (int i = 1; i <= oListOTH->numItems(); ++i) list.items.push_back(oListOTH->getItem(i));
  }
  return RunChosen(nTipVibora, list);
}

int ViborOTH(int nTipVibora) {
  if (HasPicklistAnswerer()) {
    // A run without a screen: the pick list is the whole dialog; the reports chosen are
    // exchanged at once, a cancelled choice ends it.
    const std::optional<std::vector<std::string>> picked = PickReports();
    if (picked && !picked->empty()) RunChosen(nTipVibora, TakeChoice(*picked));
    return 0;
  }
  const bool receive = nTipVibora == 1;
  gui::Part* root = RootWindow();
  gui::Part* parent = root ? root : gui::AppDesktop();
  const gui::Size size{600, 400};
  auto dlg = gui::New<gui::Dialog>(parent, parent, CenterPos(size, parent->currentSize()), size, false);
  const WorkContext held = Ctx();
  // Whose forms it moves, in its title too.
  dlg->title = std::string(receive ? "Прием отчетов по выбору" : "Передача отчетов по выбору") + ": " + AllTrim(held.Imma);
  dlg->taskList = true;
  dlg->maxButton = false;
  dlg->create();
  gui::DrawingArea* area = dlg->drawingArea();
  area->setFontCompoundName("10.Helv");
  bool done = false;
  gui::Dialog* raw = dlg.get();
  auto finish = [&done, raw] {
    done = true;
    gui::PostAppEvent(gui::ev::Close, Value(), Value(), raw);
  };

  auto label = gui::New<gui::Static>(area, nullptr, gui::Point{50, 330}, gui::Size{200, 24});
  label->caption = "  Выбранные отчеты:";
  label->create();
  // Whose forms the run moves, named as the dialog holds them.
  auto whose = gui::New<gui::Static>(area, nullptr, gui::Point{50, 360}, gui::Size{500, 24});
  whose->caption = "  " + held.Imma;
  whose->create();
  auto list = gui::New<gui::ListBox>(area, nullptr, gui::Point{50, 80}, gui::Size{500, 250});
  list->create();
  gui::ListBox* listRaw = list.get();
  auto choose = gui::New<gui::PushButton>(area, nullptr, gui::Point{70, 20}, gui::Size{120, 24});
  choose->caption = "Выбрать отчеты";
  choose->activate = [listRaw](const Value&, const Value&, gui::Part*) { OpenPicklistViborOTH(listRaw); };
  choose->create();
  auto run = gui::New<gui::PushButton>(area, nullptr, gui::Point{260, 20}, gui::Size{100, 24});
  run->caption = receive ? "Принять" : "Передать";
  run->activate = [nTipVibora, listRaw, finish, &held](const Value&, const Value&, gui::Part*) {
    // A refused choice keeps the dialog open to choose again.
    if (RunChosenFor(held, nTipVibora, listRaw)) finish();
  };
  run->create();
  auto cancel = gui::New<gui::PushButton>(area, nullptr, gui::Point{430, 20}, gui::Size{100, 24});
  cancel->caption = "Отмена";
  cancel->activate = [finish](const Value&, const Value&, gui::Part*) { finish(); };
  cancel->create();

  gui::Part* previousWindow = gui::AppWindow();
  dlg->show();
  // The main menu is not live under it: a period or institution chosen there would not be the
  // one the dialog moves.
  dlg->setModalState(gui::modal::Application);
  gui::SetAppWindow(raw);
  gui::SetAppFocus(cancel.get());
  if (DialogHook()) {
    ChoiceDialogParts parts{raw, listRaw, choose.get(), run.get(), cancel.get()};
    DialogHook()(parts);
  }
  Value mp1, mp2;
  gui::PartPtr part;
  while (!done) {
    const int event = gui::AppEvent(mp1, mp2, part);
    if (event == gui::ev::Close && part.get() == raw) break;
    if (part) part->handleEvent(event, mp1, mp2);
  }
  // The main window takes its keys again however the dialog was closed.
  dlg->setModalState(gui::modal::None);
  if (dlg->status()) {
    dlg->hide();
    dlg->destroy();
  }
  if (gui::AppWindow() == raw || !gui::AppWindow()) gui::SetAppWindow(root ? root : previousWindow);
  return 0;
}

int ViborOTHScripted(int nTipVibora, const std::vector<long>& records) {
  std::vector<std::string> all;
  const std::string path = CatalogPath();
  std::string error;
  if (!ReadCatalogItems(path, all, &error)) {
    gui::Ui().Message(error);
    return 0;
  }
  std::vector<std::string> chosen;
  for (long rec : records)
    for (const std::string& item : all)
      if (static_cast<long>(Val(Left(item, 3))) == rec) chosen.push_back(item);
  RunChosen(nTipVibora, TakeChoice(chosen));
  return 0;
}

}  // namespace tamrel::exchange
