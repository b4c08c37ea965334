/*
 * Builds reference lists from dBASE tables, shows the tax-office list in a window, and copies a
 * period's three formula tables from a media folder into the WED folder. ReadBook turns a table
 * into rows of values, GetDataSono and GetDataKARB choose its columns, and SpravSono feeds the
 * first of them to a browse. SpravSono returns while its window is still open, so the window and
 * its rows are kept in OpenBooks until the close handler removes them. PRIEM2 works on its own: it
 * needs a chosen period and ends by closing the open tables.
 */
#include <memory>

#include "catalog/dialogs.h"
#include "catalog/files.h"
#include "catalog/hooks.h"
#include "catalog/notify.h"
#include "catalog/paths.h"
#include "catalog/select.h"
#include "catalog/tables.h"
#include "platform/os/paths.h"
#include "ui/browsearray.h"
#include "ui/windows.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"

namespace tamrel {

namespace {

// A field the table lacks gives an empty Value instead of an error, so rows keep their length with
// older or different structures. Trimming touches character values only; numbers pass through as
// read.
Value Field(const table::WorkArea& a, const char* name, bool trimmed) {
  const int pos = a.FieldPos(name);
  if (pos == 0) return Value();
  Value v = a.Get(pos);
  return (trimmed && v.IsChar()) ? Value(AllTrim(v.str())) : v;
}

// Each row holds its values in the order of `fields`, not in the table's own order, so callers
// address columns by position. A table that cannot be opened gives the same empty result as a
// table without records.
std::vector<std::vector<Value>> ReadBook(const std::string& path, const std::vector<std::pair<const char*, bool>>& fields) {
  std::vector<std::vector<Value>> rows;
  ScopedTable t(path, true);
  if (!t) return rows;
  for (t->GoTop(); !t->Eof(); t->Skip()) {
    std::vector<Value> row;
    for (const auto& [name, trimmed] : fields) row.push_back(Field(*t, name, trimmed));
    rows.push_back(std::move(row));
  }
  return rows;
}

// The open tax-office windows (they live in the main event loop after SpravSono returns).
struct OpenBook {
  // Both pointers are needed after SpravSono's locals are gone: the dialog for its handlers, the
  // BrowseArray for the data behind the list.
  std::shared_ptr<gui::Dialog> dialog;
  std::shared_ptr<BrowseArray> rows;
};
// A function-local static, built on first use and shared by SpravSono, which adds entries, and the
// dialog's close handler, which erases them.
std::vector<OpenBook>& OpenBooks() {
  static std::vector<OpenBook> books;
  return books;
}

}  // namespace

// The field order must match the column numbers {1, 2, 3} and the headings that SpravSono gives
// the browse.
std::vector<std::vector<Value>> GetDataSono(const std::string& cDirBook) {
  if (!os::FileExists(cDirBook)) return {};
  return ReadBook(cDirBook, {{"N_POR", false}, {"KOD_SONO", true}, {"NAME", true}});
}

// Positions in a row are fixed by this list: ID comes first, NAME second, INN_K seventh. Adding a
// field anywhere but at the end shifts the columns for the callers.
std::vector<std::vector<Value>> GetDataKARB(const std::string& cDirBook) {
  // ScopedTable puts the caller's work area back.
  return ReadBook(cDirBook, {{"ID", false}, {"NAME", true}, {"GR_2", false}, {"GR_3", false},
                             {"GR_4", false}, {"GR_5", false}, {"INN_K", false}});
}

// Posts the close event instead of destroying the dialog here, so a button's own handler can
// return before the dialog and its children are torn down. A null dialog is ignored.
void CloseDlgBook(gui::Dialog* oDlgBook) {
  if (oDlgBook) gui::PostAppEvent(gui::ev::Close, Value(), Value(), oDlgBook);
}

int SpravSono() {
  const std::string path = WedPath("SONO.dbf");
  if (!os::FileExists(path)) {
    ShowMessage("Файл справочника не найден: " + path);
    return 0;
  }
  gui::Part* root = RootWindowOrDesktop();
  const gui::Size size{800, 600};
  const gui::Point pos = CenterPos(size, root->currentSize());
  auto dlg = gui::New<gui::Dialog>(gui::AppDesktop(), root, pos, size, false);
  dlg->title = "Справочник кодов ИФНС (кодов СОНО)";
  dlg->maxButton = true;
  dlg->minButton = false;
  dlg->create();
  gui::Part* drawing = dlg->drawingArea();
  const gui::Size area = drawing->currentSize();

  ValueArray data;
  for (auto& row : GetDataSono(path)) data.push_back(Value::Array(std::move(row)));
  auto rows = std::make_shared<BrowseArray>(Value::Array(std::move(data)));
  // The list starts 50 pixels up, leaving a strip for the OK button, which spans 10 to 34. With an
  // area 790 by 570 the list is 786 by 518 and ends at 568, a margin of 2 at the top and at each
  // side.
  rows->create(drawing, gui::Point{2, 50}, gui::Size{area.width - 4, area.height - 52}, {40, 80, 300},
               {{{kPPHeadingCaption, Value("№ п/п")}},
                {{kPPHeadingCaption, Value("Код")}},
                {{kPPHeadingCaption, Value("Наименование налогового органа")}}},
               {1, 2, 3}, 3, true);
  auto browse = rows->oValues;
  browse->name = "list";
  auto ok = gui::New<gui::PushButton>(drawing, nullptr, gui::Point{area.width - 115, 10}, gui::Size{100, 24});
  ok->caption = "OK";
  ok->name = "ok";
  ok->tabStop = true;
  // The handlers capture raw pointers because the dialog holds them; a shared pointer to the
  // dialog inside its own handler would be a cycle that keeps it alive forever.
  gui::Dialog* dlgRaw = dlg.get();
  ok->activate = [dlgRaw](const Value&, const Value&, gui::Part*) { CloseDlgBook(dlgRaw); };
  ok->create();
  gui::Browse* browseRaw = browse.get();
  // The order matters: modality ends and the window is destroyed before the focus goes back to the
  // root, which could not take input under an application-modal dialog. The registry entry goes
  // last because erasing it may drop the last reference to the dialog that dlgRaw points to.
  dlg->close = [dlgRaw, root](const Value&, const Value&, gui::Part*) {
    dlgRaw->setModalState(gui::modal::None);
    dlgRaw->destroy();
    if (root && root->status()) gui::SetAppFocus(root);
    auto& books = OpenBooks();
    std::erase_if(books, [dlgRaw](const auto& b) { return b.dialog.get() == dlgRaw; });
  };
  dlg->setDisplayFocus = [browseRaw](const Value&, const Value&, gui::Part*) { gui::SetAppFocus(browseRaw); };
  // mp2 carries the new width and height; the margins 4 and 52 are those used at creation and must
  // change together with them. A new size of 800 by 600 gives a list of 796 by 548.
  drawing->resize = [browseRaw](const Value&, const Value& mp2, gui::Part*) {
    if (!mp2.IsArray() || mp2.arr().size() < 2) return;
    browseRaw->setSize({static_cast<int>(mp2.arr()[0].num()) - 4, static_cast<int>(mp2.arr()[1].num()) - 52});
  };
  dlg->setModalState(gui::modal::Application);
  dlg->show();
  browse->refreshAll();
  gui::SetAppFocus(browseRaw);
  // Must happen before the return: from here on the registry, not the local pointers, keeps the
  // rows and the dialog.
  OpenBooks().push_back({dlg, rows});
  // Parts stay alive with the dialog (entered in its child list by create).
  NotifyDialogShown("SpravSono", *dlg);
  return 0;
}

int PRIEM2() {
  auto& c = Ctx();
  // Either sign of a missing period stops the run, since the fallback file names below are built
  // for a period.
  if (c.nam_peri == "Период не выбран" || c.nKvart == 0) {
    ShowMessage("Не выбран период отчета\r\rЗапись невозможна");
    return 0;
  }
  const std::string media = os::WithSeparator(os::MediaFolder());
  if (!AskYesNo(c.nam_peri + "\r\rПринимаем с диска " + media + "\r\rновые проверочные формулы из МО ?", "    ",
                false)) {
    return 0;
  }
  struct Item {
    std::string name;
    const char* progress;
    const char* label;
  };
  // A name set in the context wins; only an empty one is replaced by the name built from the
  // period.
  const Item items[3] = {{c.IMFOR.empty() ? PeriodFileName("FORM", ".DBF") : c.IMFOR, "Копирую проверочные формулы",
                          "Проверочные формулы"},
                         {c.IMOTH.empty() ? PeriodFileName("OTHE", ".DBF") : c.IMOTH, "Копирую список отчетов",
                          "Список отчетов"},
                         {c.IMPROV.empty() ? PeriodFileName("PROV", ".DBF") : c.IMPROV, "Копирую формулы связи",
                          "Формулы связи"}};
  int copied = 0;
  std::string done, failed;
  for (const auto& item : items) {
    // The name is appended to both the media folder and the WED path, so one with a folder part
    // could reach outside them. Such an item is skipped silently, like a file absent from the
    // media, and counts neither as copied nor as failed.
    if (!os::IsBareFileName(item.name)) continue;
    const std::string source = media + item.name;
    if (!os::FileExists(source)) continue;
    ShowTimedInfo(item.progress, 1);
    if (MyCopyFile(source, WedPath(item.name))) {
      ++copied;
      done += std::string(item.label) + "\r\r";
    } else {
      failed += std::string(item.label) + "\r";
    }
  }
  if (!failed.empty()) {
    ShowMessage("Не удалось скопировать (прежние файлы сохранены):\r" + failed, "ОШИБКА");
  }
  // Failures and successes are reported separately: two files copied and one failed show both
  // messages. "Nothing found" appears only when no copy succeeded and none failed, so a partly
  // filled media folder does not name its absent files.
  if (copied > 0) {
    ShowMessage(done + "Копирование окончено.");
  } else if (failed.empty()) {
    ShowMessage("На носителе не найдены формулы за указанный период");
  }
  // Tables open on the replaced files would still see the old ones.
  table::Areas().CloseAll();
  // Reached even when nothing was copied, so a caller must reopen its tables after any confirmed
  // run; the early returns above leave the work areas alone.
  table::Areas().Select(1);
  return 0;
}

}  // namespace tamrel
