/*
 * Handles the year's table of consolidated report kinds: it creates the table from a template when
 * absent, lets the user pick a kind in a modal list or takes it by number, and writes the choice
 * into the working context. A kind is identified by its record number, which also names its data
 * folder, while KOD is a separate value stored beside it. Both ways of choosing run in the same
 * order: ensure the table, stand on the record, apply it while the area is still open, close the
 * area, then set CHE and refresh the banner. The modal list, Vib_NoRed, works for any table and
 * leaves the area open for its caller.
 */
#include <memory>

#include <QFontMetrics>
#include <QString>
#include <algorithm>

#include "platform/gui/fonts.h"
#include "catalog/book.h"
#include "catalog/dialogs.h"
#include "catalog/files.h"
#include "catalog/hooks.h"
#include "catalog/notify.h"
#include "catalog/paths.h"
#include "catalog/select.h"
#include "catalog/tables.h"
#include "platform/gui/keys.h"
#include "platform/os/paths.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "ui/windows.h"
#include "ui/browsedb.h"
#include "ui/fieldlink.h"

namespace tamrel {

namespace {

constexpr long kMaxKind = 99;  // the kind's number names its folder with two digits

std::string KindsPath() { return WedPath(YearFileName("SVOD", ".dbf")); }

struct DefaultKind {
  const char* name;
  double kod;
};
// Order matters here: when the template holds at most one record, entry i lands in record i + 1,
// and that number becomes the kind. The fourth entry is thus kind 4 with KOD 421; moving it would
// give it another folder in newly made tables.
const DefaultKind kDefaultKinds[14] = {
    {"Все организации", 0}, {"По коду       1", 1}, {"По коду       2", 2}, {"Школы       421", 421},
    {"Спецшколы   433", 433}, {"Школы-интер.422", 422}, {"Внешк.учреж.423", 423}, {"Учр.НПО     425", 425},
    {"ССУЗ        427", 427}, {"Повыш.квал. 428", 428}, {"ВУЗЫ        430", 430}, {"Прочие      435", 435},
    {"Прочие      452", 452}, {"Прочие      436", 436}};

// Success is judged by the file being there, since cozdatt returns 0 on every path.
bool EnsureKindsTable(const std::string& path) {
  if (!os::FileExists(path)) cozdatt(path);
  return os::FileExists(path);
}

}  // namespace

int cozdatt(const std::string& nBasem) {
  const std::string templatePath = WedPath("obscho.dbf");
  if (!os::FileExists(templatePath)) {
    ShowMessage("Не найден образец справочника видов сводных отчетов " + templatePath);
    return 0;
  }
  if (!MyCopyFile(templatePath, nBasem)) {
    ShowMessage("Невозможно создать " + nBasem);
    return 0;
  }
  ScopedTable t(nBasem);
  if (!t) return 0;
  auto& a = *t;
  try {
    a.GoTop();
    // A record the template already has is reused for the first entry; an empty copy gets one
    // here. The loop therefore appends only from the second entry on.
    if (a.Eof() && !a.AppendBlank()) return 0;
    for (int i = 0; i < 14; ++i) {
      if (i > 0 && !a.AppendBlank()) break;
      if (a.RLock()) {
        a.Put("KOD", Value(kDefaultKinds[i].kod));
        a.Put("NAME", Value(kDefaultKinds[i].name));
      }
      a.Unlock(a.RecNo());
    }
  } catch (const table::TableError& e) {
    ShowMessage(e.what());
  }
  return 0;
}

// Makes the record under the cursor the current kind. Both refusals come before the first write,
// so a rejected choice leaves the context as it was.
bool ApplyKindChoice(const table::WorkArea& kinds) {
  if (kinds.Eof()) return false;
  const long kind = kinds.RecNo();
  if (kind > kMaxKind) {
    ShowMessage("Номер вида сводного отчета больше 99 не помещается в имя папки.\rВид не выбран.");
    return false;
  }
  auto& c = Ctx();
  c.NUFA = static_cast<int>(kind);
  c.ZA_NUFA = AllTrim(FieldText(kinds, "NAME"));
  c.KO_NUFA = FieldNum(kinds, "KOD");
  // Called before Imma and MARDB are assigned, so whatever it resets, those two end up with the
  // kind's values.
  ForgetInstitution();
  c.Imma = "СВОДНЫЙ ОТЧЕТ: " + c.ZA_NUFA;
  // The folder depends on the period as well: kind 12 in quarter 2 gives DBF/S212/ under the data
  // root.
  c.MARDB = KindFolder(c.nKvart, kind);
  return true;
}

// With `closed` given, leaving by the close box sets it and applies nothing. With null the two
// exits are not told apart, and the record under the cursor is applied. The return value is 0 in
// every case, so the outcome is read from the context or from `closed`.
int Vibor_SVOD(bool* closed) {
  const std::string path = KindsPath();
  if (!EnsureKindsTable(path)) return 0;
  bool leftByClose = false;
  table::WorkArea* kinds = Vib_NoRed(path, {"Название сводного отчета", "Код финансирования"}, {"NAME", "KOD"},
                                     "Выберите вид сводного отчета", {2, 1}, {40, 4}, 2, closed ? &leftByClose : nullptr);
  if (!kinds) return 0;
  if (leftByClose) {
    // Vib_NoRed hands over an open area, so each way out from here on has to close it.
    table::Areas().Close(kinds->number());
    *closed = true;
    return 0;
  }
  const bool applied = ApplyKindChoice(*kinds);
  table::Areas().Close(kinds->number());
  if (!applied) return 0;
  Ctx().CHE = 3;
  RefreshBanner();
  return 0;
}

// The choice without a dialog, for a caller that already knows the record number. It opens the
// table read-only under an alias of its own and reports the result as a bool, unlike Vibor_SVOD.
bool ChooseKindByNumber(long kind) {
  const std::string path = KindsPath();
  if (!EnsureKindsTable(path)) return false;
  auto& ws = table::Areas();
  table::OpenOptions opt;
  opt.readOnly = true;
  opt.alias = "PICK_KINDS";
  const int area = ws.Use(path, opt).number();
  table::WorkArea& kinds = *ws.Select(area);
  kinds.GoTo(kind);
  // The tests run left to right: Eof stops a number with no record and Deleted one marked as
  // deleted, before ApplyKindChoice can touch the context.
  const bool applied = !kinds.Eof() && !kinds.Deleted() && ApplyKindChoice(kinds);
  ws.Close(area);
  if (!applied) {
    ShowMessage("Нет вида сводного отчета с номером " + std::to_string(kind));
    return false;
  }
  Ctx().CHE = 3;
  RefreshBanner();
  return true;
}

int Sprav33() {
  const std::string path = KindsPath();
  if (!EnsureKindsTable(path)) return 0;
  // A named local, so that it lives until Rekv_Rono returns; an unnamed temporary would be gone
  // before the call.
  const BookMode mode(33, 4);
  Rekv_Rono(path, {"     Вид сводного отчета     ", "Код финансирования"}, {"NAME", "KOD"},
            "Справочник видов сводных отчетов", 2);
  return 0;
}

// Shows a table in a modal list and returns its area, open, selected and standing on the chosen
// record; the caller closes it. Null means the file is missing or did not open, or the area was
// gone after the dialog. The field names are ignored: columns come from the 1-based positions in
// Poradknn, so {2, 1} shows field 2 under the first heading and field 1 under the second.
table::WorkArea* Vib_NoRed(const std::string& nameBase, const std::vector<std::string>& aPP_RUS,
                           const std::vector<std::string>&, const std::string& czago,
                           const std::vector<int>& Poradknn, const std::vector<int>& Arazmer, int pola,
                           bool* closed) {
  if (!os::FileExists(nameBase)) {
    ShowMessage("Не найден справочник " + nameBase);
    return nullptr;
  }
  auto& ws = table::Areas();
  table::WorkArea* area = nullptr;
  try {
    table::OpenOptions opt;
    opt.alias = text::ToUpper(os::StemOf(os::FileNameOf(nameBase)));
    // The table may already be open under its own name; the prefix gives the list a separate area
    // and leaves the other one's cursor alone.
    if (ws.Find(opt.alias)) opt.alias = "PICK_" + opt.alias;
    area = &ws.Use(nameBase, opt);
  } catch (const table::TableError& e) {
    ShowMessage("Не найден справочник " + nameBase + "\r" + e.what());
    return nullptr;
  }
  const std::string alias = area->alias();
  area->GoTop();
  // Focus and window are read before the dialog takes them over, because EndDialog needs the
  // earlier ones.
  gui::Part* previousFocus = gui::AppFocus();
  gui::Part* previousWindow = gui::AppWindow();
  bool done = false;
  DialogLayout layout;
  layout.title = czago;
  layout.size = {760, 500};
  auto dlg = MakeModalDialog(layout, &done);
  // The close handler is replaced only for a caller that wants to know about the close box. It
  // must still set `done`, or the dialog loop would go on.
  if (closed)
    dlg->close = [&done, closed](const Value& mp1, const Value&, gui::Part*) {
      if (gui::ClosedByCloseBox(mp1)) *closed = true;
      done = true;
    };
  gui::Part* drawing = dlg->drawingArea();

  auto sort = gui::New<gui::PushButton>(drawing, nullptr, gui::Point{180, 10}, gui::Size{84, 44});
  sort->bitmap = 2004;
  sort->name = "sort";
  sort->activate = [](const Value&, const Value&, gui::Part*) { Sortirov(); };
  sort->create();
  auto ok = gui::New<gui::PushButton>(drawing, nullptr, gui::Point{310, 10}, gui::Size{84, 44});
  ok->bitmap = 7001;
  ok->name = "ok";
  ok->activate = [&done](const Value&, const Value&, gui::Part*) { done = true; };
  // Esc ends the loop just as Return does and leaves `closed` alone, so the caller then works with
  // the record under the cursor.
  ok->keyboard = [&done](const Value& mp1, const Value&, gui::Part*) {
    const int key = static_cast<int>(mp1.num());
    if (key == gui::key::Return || key == gui::key::Esc) done = true;
  };
  ok->create();

  // The read-only viewer's browse and column links are the shared ones, so a mend of either
  // reaches it too.
  auto list = GuiBrowseDB1(drawing);
  list->name = "list";
  // The shortest list limits the count, so index i is valid in each of the three vectors below.
  const int count = std::min<int>({pola, static_cast<int>(Poradknn.size()), static_cast<int>(aPP_RUS.size()),
                                   static_cast<int>(Arazmer.size())});
  for (int i = 0; i < count; ++i) {
    const int j = Poradknn[i];
    if (j < 1 || j > area->FieldCount()) continue;
    const table::FieldDef& field = area->Field(j);
    if (std::string_view("BOVTXYM").find(field.type) != std::string_view::npos) continue;
    // As wide as its heading needs at least: no heading is cut off.
    const int headingWidth =
        QFontMetrics(gui::FontFromCompoundName(DialogFont())).horizontalAdvance(QString::fromStdString(AllTrim(aPP_RUS[i]))) + 16;
    // The wider of the two wins: a size of 40 asks for 320 pixels, while a size of 4 asks for 32
    // and usually yields to its heading.
    list->addColumn(FieldBlockTrimmed(field.name, std::string(1, field.type)), aPP_RUS[i],
                    std::max(Arazmer[i] * 8, headingWidth));
  }
  // Return or a double click on a line chooses it, as «OK!» does: a list of choices that took
  // neither left the user pressing keys that did nothing.
  list->itemSelected = [&done](const Value&, const Value&, gui::Part*) { done = true; };
  list->show();
  gui::Browse* listRaw = list.get();
  // Keeps margins around the list and room for the buttons: a 760 by 500 area gives a 740 by 410
  // list, and neither side falls below 50.
  drawing->resize = [listRaw](const Value&, const Value& mp2, gui::Part*) {
    if (!mp2.IsArray() || mp2.arr().size() < 2) return;
    const int w = static_cast<int>(mp2.arr()[0].num());
    const int h = static_cast<int>(mp2.arr()[1].num());
    listRaw->setSize({std::max(w - 20, 50), std::max(h - 90, 50)});
  };

  dlg->setModalState(gui::modal::Application);
  gui::SetAppWindow(dlg.get());
  dlg->show();
  list->refreshAll();
  gui::SetAppFocus(listRaw);
  NotifyDialogShown("Vib_NoRed", *dlg);
  RunDialogLoop(&done);
  listRaw->forceStable();  // the table stands on the cursor's record

  EndDialog(*dlg, previousWindow, previousFocus);
  // Looked up again by alias instead of trusting the old pointer, since the area may have been
  // closed while the dialog ran.
  table::WorkArea* result = ws.Find(alias);
  if (result) ws.Select(alias);
  return result;
}

}  // namespace tamrel
