/*
 * Gives the catalog's dialogs their window, nested event loop, teardown and table-backed list.
 * MakeModalDialog ties the close box to a flag owned by the caller, which must outlive the dialog;
 * RunDialogLoop dispatches until that flag is true, and EndDialog then hands window and focus
 * back. NotifyDialogShown belongs between showing and looping: the events it posts wait in the
 * queue until the loop reads them. BindWorkAreaSource lets a browse walk a table through callbacks
 * that look the area up by alias.
 */
#include "catalog/dialogs.h"

#include <algorithm>

#include "catalog/testing.h"
#include "platform/gui/colors.h"
#include "platform/gui/ui_port.h"
#include "platform/table/table.h"
#include "ui/windows.h"

namespace tamrel {

namespace {
DialogShownHook& Hook() {
  // One hook for the whole process, built on first use.
  static DialogShownHook hook;
  return hook;
}
}  // namespace

void SetDialogShownHookForTests(DialogShownHook hook) { Hook() = std::move(hook); }

namespace {

// The texts of the list's rows in its current column, the cursor put back on its row.
std::vector<std::string> ListRowTexts(gui::Browse& list, int* current) {
  std::vector<std::string> rows;
  *current = 0;
  if (!list.phyPosBlock || !list.skipBlock || list.colCount() == 0) return rows;
  list.forceStable();
  // The record number is kept, since the row on screen changes as the list is walked.
  const long here = list.phyPosBlock();
  list.goTop();
  list.forceStable();
  for (;;) {
    if (list.phyPosBlock() == here) *current = static_cast<int>(rows.size()) + 1;
    gui::BrowseColumn* col = list.getColumn(list.colPos() > 0 ? list.colPos() : 1);
    rows.push_back(col ? col->rowText(list.rowPos()) : std::string());
    // The source is asked whether a row follows, so the browse never meets its end (a tone).
    if (!list.skipBlock || list.skipBlock(1) != 1) break;
    // The probe moved the table itself, so it is undone before the browse makes the same step.
    list.skipBlock(-1);
    list.down();
    list.forceStable();
  }
  list.goTop();
  list.forceStable();
  for (int i = 1; i < *current; ++i) list.down();
  list.forceStable();
  return rows;
}

}  // namespace

void NotifyDialogShown(const std::string& id, gui::Dialog& dialog) {
  // The hook goes first, so events a test posts stand in the queue ahead of those posted below.
  if (Hook()) Hook()(id, dialog);
  auto* list = dynamic_cast<gui::Browse*>(FindPartByName(&dialog, "list"));
  if (list && gui::Ui().ChoosesRows()) {
    int current = 0;
    const std::vector<std::string> rows = ListRowTexts(*list, &current);
    const std::optional<int> row = gui::Ui().ChooseRow(dialog.title, rows, current);
    if (row) {
      // A row out of range selects nothing, yet the dialog is still closed; no answer at all falls
      // through to the check at the end.
      if (*row >= 1 && *row <= static_cast<int>(rows.size())) {
        list->goTop();
        for (int i = 1; i < *row; ++i) list->down();
        list->forceStable();
        gui::PostAppEvent(gui::ev::ItemSelected, Value(), Value(), list);
      }
      gui::PostAppEvent(gui::ev::Close, Value(), Value(), &dialog);
      return;
    }
  }
  if (!gui::Ui().ShowsDialogs()) gui::PostAppEvent(gui::ev::Close, Value(), Value(), &dialog);
}

gui::Part* FindPartByName(gui::Part* root, const std::string& name) {
  if (!root) return nullptr;
  if (root->name == name) return root;
  if (auto* dlg = dynamic_cast<gui::Dialog*>(root)) {
    if (auto* found = FindPartByName(dlg->drawingArea(), name)) return found;
  }
  for (gui::Part* child : root->childList()) {
    if (auto* found = FindPartByName(child, name)) return found;
  }
  return nullptr;
}

std::shared_ptr<gui::Dialog> MakeModalDialog(const DialogLayout& layout, bool* done) {
  const gui::Point pos = layout.centred ? CenterPos(layout.size, gui::DesktopSize()) : layout.pos;
  auto dlg = gui::New<gui::Dialog>(gui::AppDesktop(), gui::AppWindow(), pos, layout.size, false);
  dlg->title = layout.title;
  dlg->taskList = true;
  dlg->maxButton = layout.maxButton;
  dlg->minButton = layout.minButton;
  dlg->icon = layout.icon;
  dlg->border = layout.sizeable ? gui::border::Sizeable : gui::border::Fixed;
  dlg->clipChildren = true;
  dlg->setFontCompoundName(DialogFont());
  dlg->close = [done](const Value&, const Value&, gui::Part*) { *done = true; };
  dlg->create();
  if (layout.backgroundRgb >= 0 && dlg->drawingArea()) dlg->drawingArea()->setColorBG(layout.backgroundRgb);
  return dlg;
}

void RunDialogLoop(const bool* done, const EventFilter& filter) {
  // The flag is read between events, so the handler that sets it finishes and later events stay
  // queued.
  while (!*done) {
    Value mp1, mp2;
    gui::PartPtr part;
    const int event = gui::AppEvent(mp1, mp2, part);
    if (filter && filter(event, mp1, mp2, part.get())) continue;
    if (part) part->handleEvent(event, mp1, mp2);
  }
}

void EndDialog(gui::Dialog& dialog, gui::Part* previousWindow, gui::Part* previousFocus) {
  dialog.setModalState(gui::modal::None);
  dialog.destroy();
  gui::SetAppWindow(previousWindow);
  // Focus returns only to a part that still reports a status.
  if (previousFocus && previousFocus->status()) gui::SetAppFocus(previousFocus);
}

void BindWorkAreaSource(gui::Browse& browse, const std::string& alias) {
  // Looked up on every call: once the area is closed the callbacks do nothing instead of using a
  // stale pointer.
  auto area = [alias] { return table::Areas().Find(alias); };
  // Returns the rows really moved, with their sign: asked for 5 with one record left, it gives 1
  // and stays on the last record, stepping back from the end.
  browse.skipBlock = [area](long n) -> long {
    auto* a = area();
    if (!a) return 0;
    long done = 0;
    if (n > 0) {
      while (done < n) {
        a->Skip(1);
        if (a->Eof()) {
          a->Skip(-1);
          break;
        }
        ++done;
      }
    } else if (n < 0) {
      while (done > n) {
        a->Skip(-1);
        if (a->Bof()) break;
        --done;
      }
    }
    return done;
  };
  browse.goTopBlock = [area] {
    if (auto* a = area()) a->GoTop();
  };
  browse.goBottomBlock = [area] {
    if (auto* a = area()) a->GoBottom();
  };
  browse.phyPosBlock = [area]() -> long { return area() ? area()->RecNo() : 0; };
  browse.goPhyPosBlock = [area](long rec) {
    if (auto* a = area()) a->GoTo(rec);
  };
  browse.firstPosBlock = [] { return 0L; };
  browse.lastPosBlock = [] { return 100L; };
  browse.posBlock = [area]() -> long {
    auto* a = area();
    if (!a) return 0;
    const long last = a->LastRec();
    // Record 3 of 4 gives 75.
    return last > 0 ? a->RecNo() * 100 / last : 0;
  };
  browse.goPosBlock = [area](long pos) {
    auto* a = area();
    if (!a) return;
    const long last = a->LastRec();
    // Position 50 of 4 records gives record 2; position 0 would give record 0 and is raised to 1.
    a->GoTo(std::max(1L, pos * last / 100));
    // GoTo can land on a deleted record that Skip passes over, so the cursor moves to the next
    // visible one, or to the last when none follows.
    if (a->Deleted() && table::DeletedHidden()) {
      a->Skip(1);
      if (a->Eof()) a->GoBottom();
    }
  };
}

}  // namespace tamrel
