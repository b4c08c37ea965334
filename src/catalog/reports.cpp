/*
 * Shows the period's report catalogue as a modal list and opens the report the user picks.
 * Vibor_OTHE takes the path from ReportCatalogPath, builds the list from a single read of the
 * table, and runs the event loop. On a selection ChooseReport reopens the table at the row's
 * record number, and LoadReportContext copies the row into the shared context behind Ctx() before
 * RunKorrekt starts. CHE in that context is the level of the list: it is set on entry and put back
 * when the list ends.
 */
#include <memory>

#include "catalog/dialogs.h"
#include "catalog/hooks.h"
#include "catalog/notify.h"
#include "catalog/paths.h"
#include "catalog/period_catalog.h"
#include "catalog/select.h"
#include "catalog/tables.h"
#include "platform/os/paths.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"

namespace tamrel {

namespace {

// Borrowed, not owned: the dialog belongs to the local dlg of Vibor_OTHE, which puts the former
// pointer back when its loop ends, so a list opened over another list unwinds in order.
gui::Dialog* g_otheWindow = nullptr;

// The table file name of a catalogue FAIL: stem + yy + q + ".DBF" ("" for an empty FAIL).
std::string ReportTableName(const std::string& fail) {
  const std::string trimmed = AllTrim(fail);
  if (trimmed.empty()) return "";
  // Drops the last four characters, the dot and extension, before the period is added: "F1.DBF" in
  // the third quarter of 2021 becomes "F1213.DBF".
  return PeriodFileName(Left(trimmed, Len(trimmed) - 4), ".DBF");
}

// Moves n visible rows (deleted rows skipped) and reads the partner's table name.
std::string PartnerTable(table::WorkArea& cat, long n) {
  // The caller goes on reading its own row after this call, so the position is remembered here and
  // restored below.
  const long rec = cat.RecNo();
  cat.Skip(n);
  std::string name;
  // A step past either end of the table leaves the name empty, the same answer as for a partner
  // row with an empty FAIL.
  if (!cat.Eof() && !cat.Bof()) name = ReportTableName(FieldText(cat, "FAIL"));
  cat.GoTo(rec);
  return name;
}

}  // namespace

gui::Dialog* OTHEWindow() { return g_otheWindow; }
void OTHEWindow(gui::Dialog* window) { g_otheWindow = window; }

// Expects cat to stand on the chosen row. Both file names are checked before the first assignment
// to the context, so a refusal leaves the previously loaded report whole instead of mixing two
// rows.
bool LoadReportContext(table::WorkArea& cat, int mode) {
  auto& c = Ctx();
  const std::string fail = FieldText(cat, "FAIL");
  if (!CheckBareFileName(AllTrim(fail), "справочнике отчетов (поле FAIL)")) return false;
  std::string partner;
  if (mode == 3) {
    const double kod = FieldNum(cat, "KOD");
    // The partner is found by distance in visible rows, not by its code: with codes 3, 4, 5 on
    // neighbouring rows, 3 and 5 lead to each other. Reordering the catalogue or deleting a row
    // between them changes the partner.
    if (kod == 3) partner = PartnerTable(cat, 2);
    if (kod == 5) partner = PartnerTable(cat, -2);
    // Having no partner is allowed and skips the check; only a name that was found can refuse the
    // report.
    if (!partner.empty() && !CheckBareFileName(partner, "справочнике отчетов (поле FAIL)")) return false;
  }
  c.IMA = ReportTableName(fail);
  c.N = static_cast<int>(FieldNum(cat, "KOD"));
  c.IM = fail;
  c.IZZ = FieldText(cat, "NAME");
  c.kstolb = static_cast<int>(FieldNum(cat, "KOLSTOLB"));
  c.grupa = static_cast<int>(FieldNum(cat, "GRUPPA"));
  for (int i = 1; i <= 17; ++i) {
    const std::string n = std::to_string(i);
    // Slots 1 to 17 are all assigned, those switched off with an empty text, so no heading of the
    // report loaded before remains. Slot 0 is not used here.
    c.namm[i] = FieldNum(cat, "VKL" + n) == 1 ? FieldText(cat, "NAM" + n) : std::string();
  }
  c.fope = static_cast<int>(FieldNum(cat, "FORM"));
  c.imtext = FieldText(cat, "FAILTEXT");
  c.izfor = FieldText(cat, "FORMA");
  // The number of columns ahead of the first value column: NSTOLB1 of 3 gives 2, and 0 gives -1.
  c.ndop = static_cast<int>(FieldNum(cat, "NSTOLB1")) - 1;
  // In other modes dopima keeps its former value, so it is to be read only after a load in mode 3.
  if (mode == 3) c.dopima = partner;
  return true;
}

// Writes CHE and Peh_Exl before any check, so they stay changed even when "" is returned;
// restoring CHE is left to the caller. Each refusal has shown its own message by then, and the
// caller can simply stop.
std::string ReportCatalogPath(int CHECHE, int priz_exl) {
  auto& c = Ctx();
  c.CHE = CHECHE;
  c.Peh_Exl = priz_exl;
  if (CHECHE == 3 && c.NUFA == 0) {
    ShowMessage("Не определен вид сводного отчета");
    return "";
  }
  if (c.nKvart == 0) {
    ShowMessage("Не выбран период отчета");
    return "";
  }
  if (c.nam_peri.find("(НЕ ОТКРЫТ)") != std::string::npos) {
    // The period's caption already carries the "not opened" words, so it serves as the message
    // itself.
    ShowMessage(c.nam_peri);
    return "";
  }
  const std::string path = CatalogPath();
  if (!os::FileExists(path)) {
    ShowMessage(CatalogueMissing(path));
    return "";
  }
  return path;
}

// The table is opened afresh for each choice, as the list keeps only texts and record numbers. A
// record number past the end gives false without a message. The mode is the CHE that
// ReportCatalogPath set.
bool ChooseReport(const std::string& path, long recNo) {
  ScopedTable t(path, true);
  if (!t) {
    ShowMessage("Не удалось открыть справочник отчетов " + path + "\r" + t.error());
    return false;
  }
  t->GoTo(recNo);
  return !t->Eof() && LoadReportContext(*t, Ctx().CHE);
}

namespace {
constexpr int kReportListMaxRight = 1366;
}

int Vibor_OTHE(int CHECHE, int priz_exl) {
  auto& c = Ctx();
  // The list's level lasts as long as the list: afterwards the working mode is again the one the
  // caption names (the last institution or consolidated kind chosen), so an export or check that
  // follows never takes the consolidated report for an institution's, or the other way round.
  struct LevelForList {
    // Read before ReportCatalogPath overwrites CHE, so this object has to be declared ahead of
    // that call. Its destructor also covers the early returns.
    int workingMode = Ctx().CHE;
    ~LevelForList() { Ctx().CHE = workingMode; }
  } const levelForList;
  const std::string path = ReportCatalogPath(CHECHE, priz_exl);
  if (path.empty()) return 0;
  std::vector<ListRow> rows;
  {
    std::vector<PeriodCatalogRow> catalog;
    std::string error;
    if (!ReadPeriodCatalog(path, catalog, &error)) {
      ShowMessage("Не удалось открыть справочник отчетов " + path + "\r" + error);
      return 0;
    }
    // The record number travels with the text because a line's place in the list need not equal
    // it: if record 2 is hidden, the second line is record 3.
    for (const PeriodCatalogRow& r : catalog) rows.push_back({r.rec, ListRowText(r.rec, r.name)});
  }

  // Taken before the new dialog exists, so that EndDialog can hand back the focus and window that
  // were current.
  gui::Part* previousFocus = gui::AppFocus();
  gui::Part* previousWindow = gui::AppWindow();
  bool done = false;
  DialogLayout layout;
  layout.title = "Выберите отчет";
  layout.size = {700, 600};
  layout.centred = false;
  layout.pos = {180, 40};
  layout.backgroundRgb = gui::MakeRgb(177, 231, 218);
  auto dlg = MakeModalDialog(layout, &done);
  gui::Dialog* dlgRaw = dlg.get();
  gui::Dialog* previousOthe = OTHEWindow();
  OTHEWindow(dlgRaw);
  gui::Part* drawing = dlg->drawingArea();

  double pw = 0.649 * 700;
  const double ph = 0.821 * 600;
  auto panel = gui::New<gui::Static>(drawing, nullptr, gui::Point{117, 47},
                                     gui::Size{static_cast<int>(pw), static_cast<int>(ph)});
  panel->type = gui::stat::RaisedBox;
  panel->create();
  // The longest report name is shown whole: the window widens for it, as far as the right edge
  // of the smallest screen the program is laid out for (1366 wide).
  const int need = RowListTextWidth(panel.get(), rows) + 28;
  if (need > pw) {
    // At most 1366 - 180 - 117 - 16 = 1053. The dialog is then 117 + 1053 + 16 = 1186 wide and,
    // starting at 180, ends exactly at 1366.
    pw = std::min(need, kReportListMaxRight - layout.pos.x - 117 - 16);
    dlg->setSize({117 + static_cast<int>(pw) + 16, layout.size.height});
    panel->setSize({static_cast<int>(pw), static_cast<int>(ph)});
  }
  auto rowList = MakeRowList(panel.get(), gui::Point{4, 4},
                             gui::Size{static_cast<int>(pw - 8), static_cast<int>(ph - 6)}, rows, "Список отчетов",
                             static_cast<int>(pw - 8 - 20));
  struct ButtonDef {
    int bitmap;
    int y;
    const char* name;
  };
  const ButtonDef defs[4] = {{2010, 400, "check"}, {2009, 300, "2009"}, {2216, 200, "2216"}, {2217, 100, "2217"}};
  std::vector<std::shared_ptr<gui::PushButton>> buttons;
  for (const auto& d : defs) {
    auto b = gui::New<gui::PushButton>(drawing, nullptr, gui::Point{6, d.y}, gui::Size{104, 64});
    b->bitmap = d.bitmap;
    b->name = d.name;
    // Help acts through its own handler; the event loop leaves out the name "2009", otherwise a
    // press would fall into its last branch and start a check.
    if (d.bitmap == 2009) {
      b->activate = [](const Value&, const Value&, gui::Part*) { RunShowHelp("Список отчетов", "REP_LIST"); };
    }
    b->create();
    buttons.push_back(b);
  }
  gui::Browse* listRaw = rowList->oValues.get();

  dlg->setModalState(gui::modal::Application);
  gui::SetAppWindow(dlgRaw);
  dlg->show();
  listRaw->refreshAll();
  gui::SetAppFocus(listRaw);
  NotifyDialogShown("Vibor_OTHE", *dlg);

  RunDialogLoop(&done, [&](int event, const Value&, const Value&, gui::Part* part) {
    if (event == gui::ev::Activate && part && part->kind() == gui::PartKind::PushButton &&
        part->name != "2009") {
      // The check may switch the level in the shared context; it is put back so that the next
      // choice from this list is still loaded at the list's own level.
      const int savedChe = c.CHE;
      if (part->name == "2216") {
        RunProverk2(2216);
      } else if (part->name == "2217") {
        RunProverk2(2217, true);  // the missing forms are made once the check is agreed to
      } else {
        RunProverk2(2299, true);
      }
      c.CHE = savedChe;
      // The keys go back to the list, whichever window the check left active.
      if (dlgRaw->status()) {
        gui::SetAppWindow(dlgRaw);
        gui::SetAppFocus(listRaw);
      }
      return true;
    }
    if (event != gui::ev::ItemSelected || part != listRaw) return false;
    // Lets the browse finish its pending movement first, so that nRecno below is the row the user
    // sees selected.
    listRaw->forceStable();
    const long i = rowList->nRecno;
    // nRecno counts list lines from 1, hence the i - 1 below. An empty list has no valid line, and
    // the event is then taken as handled with nothing opened.
    if (i < 1 || i > static_cast<long>(rows.size())) return true;
    const long recNo = rows[i - 1].recNo;
    if (!ChooseReport(path, recNo)) return true;
    // Must follow ChooseReport: izfor and the other fields the context carries are those of the
    // row just loaded.
    RunKorrekt(c.CHE, recNo, c.izfor);
    if (dlgRaw->status()) {
      dlgRaw->show();
      gui::SetAppWindow(dlgRaw);
      gui::SetAppFocus(listRaw);
    }
    return true;
  });

  // The former pointer returns before the dialog is ended, so OTHEWindow() does not name a window
  // that is being closed.
  OTHEWindow(previousOthe);
  EndDialog(*dlg, previousWindow, previousFocus);
  return 0;
}

}  // namespace tamrel
