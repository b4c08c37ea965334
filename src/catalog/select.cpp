/*
 * Moves one institution at a time from the institutions table into the shared context that Ctx()
 * returns. The table is read once to build numbered list rows; the record number kept with each
 * row is then used to open the table again and load the chosen record. The dialog and the choice
 * by code both go through ChooseInstitution, so neither fills the context before the institution's
 * folder has been checked. Each sets CHE to 1 only after a choice was taken and then redraws the
 * banner.
 */
#include "catalog/institutions.h"
#include "catalog/select.h"

#include <QFontMetrics>
#include <QWidget>
#include <algorithm>
#include <memory>

#include "catalog/dialogs.h"
#include "catalog/hooks.h"
#include "catalog/notify.h"
#include "catalog/paths.h"
#include "catalog/school.h"
#include "catalog/tables.h"
#include "platform/gui/keys.h"
#include "platform/os/paths.h"
#include "platform/text/codepage.h"
#include "platform/text/convert.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"

namespace tamrel {

// Record 7 named "School" gives "  7.School". LoadInstitutionContext relies on this four-character
// prefix, so the two must change together.
std::string ListRowText(long recNo, const std::string& name) {
  return Str(static_cast<double>(recNo), 3) + "." + name;
}

void LoadInstitutionContext(const table::WorkArea& a, const std::string& rowText) {
  auto& c = Ctx();
  // SubStr counts from 1, so 5 skips the prefix: "  7.School" leaves "School". The banner is
  // redrawn while Imma holds this text; the assignment from NAME below then replaces it.
  c.Imma = SubStr(rowText, 5);
  RefreshBanner();
  c.kodorg = static_cast<int>(FieldNum(a, "KOD"));
  c.naorg = FieldText(a, "NAME");
  c.ry1 = FieldText(a, "GLAVRAS");
  c.ry2 = FieldText(a, "RYKORG");
  c.ry3 = FieldText(a, "GLABUX");
  c.ry4 = FieldText(a, "RYKFIN");
  c.kokop = FieldText(a, "OKPO_K");
  c.kokon = FieldText(a, "OKONX_K");
  c.Imma = FieldText(a, "NAME");
  c.ry5 = FieldText(a, "INN_O");
  // The folder is derived from kodorg, so the code must be loaded before this line.
  c.MARDB = InstitutionFolder(c.kodorg);
  c.koKPP = AllTrim(FieldText(a, "KPP"));
  c.RYKOV_POLN = AllTrim(FieldText(a, "RYKORG_P"));
  c.GLBUX_POLN = AllTrim(FieldText(a, "GLABUX_P"));
  c.ORG_POLN = AllTrim(FieldText(a, "POLNNAME"));
  c.OKTMOkod = AllTrim(FieldText(a, "OKTMO"));
  c.REENUMkod = AllTrim(FieldText(a, "REENUM"));
  c.GLAVVA = AllTrim(FieldText(a, "GLAVA"));
  // RAZZDEL is indexed from 1 to match the columns RAZDEL1 to RAZDEL4; slot 0 is not touched.
  for (int i = 1; i <= 4; ++i) c.RAZZDEL[i] = AllTrim(FieldText(a, "RAZDEL" + std::to_string(i)));
}

void ForgetInstitution() {
  auto& c = Ctx();
  c.kodorg = 0;
  // The budget chapter stays: it is the body's as well, and the consolidated exports write it.
  for (std::string* s : {&c.naorg, &c.ry1, &c.ry2, &c.ry3, &c.ry4, &c.ry5, &c.kokop, &c.kokon, &c.koKPP,
                         &c.RYKOV_POLN, &c.GLBUX_POLN, &c.ORG_POLN, &c.OKTMOkod, &c.REENUMkod})
    s->clear();
  for (int i = 1; i <= 4; ++i) c.RAZZDEL[i].clear();
}

// The table is opened again here, so the fields come from the record as it stands at the moment of
// choice, not from the list. Loading the context is the last step: a false return comes before any
// field is set by LoadInstitutionContext.
bool ChooseInstitution(const std::string& schoolPath, long recNo, const std::string& rowText) {
  ScopedTable t(schoolPath, true);
  if (!t) {
    ShowMessage("Не удалось открыть " + schoolPath + "\r" + t.error());
    return false;
  }
  t->GoTo(recNo);
  // The record may lie past the end if the table has changed since the list was read; the choice
  // is then dropped without a message.
  if (t->Eof()) return false;
  const long kod = static_cast<long>(FieldNum(*t, "KOD"));
  if (!CheckExistsOrg(kod)) {
    ShowMessage("Директория подразделения не найдена, Вы не можете выбрать это подразделение.");
    return false;
  }
  LoadInstitutionContext(*t, rowText);
  return true;
}

namespace {

// The list's texts come from code-page 866 tables: they are compared lower-cased as the
// system lower-cases them (MyLower). A text that 866 cannot hold is compared in Unicode.
bool Contains(const std::string& row, const std::string& needle) {
  // Both texts must fit code page 866 for the first comparison; if either does not, both are
  // compared in Unicode, so the two encodings are never mixed. An empty needle is found at
  // position 0 and so matches every row.
  std::string a, b;
  if (text::Encode(row, text::CodePage::CP866, a) && text::Encode(needle, text::CodePage::CP866, b))
    return MyLower(a).find(MyLower(b)) != std::string::npos;
  return text::ToLower(row).find(text::ToLower(needle)) != std::string::npos;
}

}  // namespace

CodeChoice ChooseInstitutionByCode(long kod) {
  const std::string schoolPath = GetDirSchool();
  if (!os::FileExists(schoolPath)) return CodeChoice::NotListed;
  // Record numbers start at 1, so 0 can stand for "code not found" after the scan.
  long recNo = 0;
  std::string rowText;
  {
    std::vector<InstitutionRow> rows;
    std::string error;
    if (!ReadInstitutions(schoolPath, rows, &error)) {
      ShowMessage(error);
      return CodeChoice::Refused;
    }
    for (const InstitutionRow& r : rows) {
      if (static_cast<long>(r.kod) != kod) continue;
      recNo = r.rec;
      // The text is built as the list builds it, so the context is loaded exactly as by a click on
      // the row. The first row with the code wins.
      rowText = ListRowText(recNo, r.name);
      break;
    }
  }
  if (recNo == 0) return CodeChoice::NotListed;
  if (!ChooseInstitution(schoolPath, recNo, rowText)) return CodeChoice::Refused;
  Ctx().CHE = 1;
  RefreshBanner();
  return CodeChoice::Chosen;
}

// With matches in rows 2 and 4 of 5 and the cursor on 4, the search starts at 5, finds nothing,
// wraps and returns 2. From a cursor row that does not match, the search starts at that row
// itself.
int FindNextRow(const std::vector<ListRow>& rows, int cur, const std::string& text, bool* wrapped) {
  if (wrapped) *wrapped = false;
  // Rows are counted from 1 and the vector from 0. The range test lets the cursor position be 0 or
  // past the end without reading outside the vector.
  auto matches = [&](int row) {
    return row >= 1 && row <= static_cast<int>(rows.size()) && Contains(rows[row - 1].text, text);
  };
  int start = cur;
  if (cur > 1 && matches(cur)) start = cur + 1;
  for (int r = std::max(start, 1); r <= static_cast<int>(rows.size()); ++r) {
    if (matches(r)) return r;
  }
  // A second pass is needed only when the first began below row 1; otherwise every row has been
  // tested already.
  if (start > 1) {
    if (wrapped) *wrapped = true;
    for (int r = 1; r <= static_cast<int>(rows.size()); ++r) {
      if (matches(r)) return r;
    }
  }
  return 0;
}

void GoFindNextOrg(int, gui::Sle* oSLE, BrowseArray* olistBox, const std::vector<ListRow>& rows) {
  if (!oSLE || !olistBox || !olistBox->oValues) return;
  gui::Browse& list = *olistBox->oValues;
  // Pending cursor moves are finished first, so that nRecno tells the row the cursor really stands
  // on.
  list.forceStable();
  const int cur = static_cast<int>(olistBox->nRecno);
  bool wrapped = false;
  const int h = FindNextRow(rows, cur, oSLE->getData(), &wrapped);
  int from = cur;
  if (wrapped) {
    list.goTop();
    list.forceStable();
    from = 1;
  }
  // The cursor is walked down row by row: from 2 to a match in 5 takes three steps, and after a
  // wrap the count starts from row 1. With no match h is 0 and the loop does not run.
  for (int i = from; i < h; ++i) {
    list.down();
    list.forceStable();
  }
  list.refreshAll();
}

// Texts are measured trimmed, so the padding of a fixed-width NAME does not widen the column; 16
// pixels are added as a margin. Without a widget there is no font to measure with, and the 0
// returned leaves the caller's width in force.
int RowListTextWidth(gui::Part* parent, const std::vector<ListRow>& rows) {
  if (!parent->widget()) return 0;
  const QFontMetrics fm(parent->widget()->font());
  int widest = 0;
  for (const auto& row : rows)
    widest = std::max(widest, fm.horizontalAdvance(QString::fromStdString(AllTrim(row.text))) + 16);
  return widest;
}

std::shared_ptr<BrowseArray> MakeRowList(gui::Part* parent, gui::Point pos, gui::Size size,
                                         const std::vector<ListRow>& rows, const std::string& heading,
                                         int textWidth) {
  ValueArray data;
  long n = 0;
  for (const auto& row : rows) {
    // The first element is the row's position, not its record number: the caller uses the position
    // to find the ListRow, which holds the record number.
    data.push_back(Value::Array({Value(static_cast<double>(++n)), Value(row.text)}));
  }
  // A name wider than the column is not cut: the column takes the widest, and scrolls.
  const int need = RowListTextWidth(parent, rows);
  const bool wide = need > textWidth;
  // With a width of 532 and a widest row of 600, the column becomes 600 and horizontal scrolling
  // is switched on.
  if (wide) textWidth = need;
  auto list = std::make_shared<BrowseArray>(Value::Array(std::move(data)));
  list->oValues->hScroll = wide;
  list->oValues->cursorMode = gui::cursor::Row;
  list->create(parent, pos, size, {0, textWidth},
               {{{kPPHeadingCaption, Value("")}}, {{kPPHeadingCaption, Value(heading)}}}, {1, 2}, 2, false);
  list->oValues->name = "list";
  // Column 1 has width 0, so the cursor is put on the text column.
  list->oValues->setColPos(2);
  return list;
}

// With kv equal to 1 the list stays open and each accepted choice leads on to the report list;
// with any other value an accepted choice closes it. The result is always 0, so a caller learns of
// the choice from the context.
int Vibor_Podr(int kv) {
  auto& c = Ctx();
  const std::string schoolPath = GetDirSchool();
  std::vector<ListRow> rows;
  if (os::FileExists(schoolPath)) {
    std::vector<InstitutionRow> read;
    std::string error;
    // A failed read is told, and the dialog still opens with the rows that were obtained.
    if (!ReadInstitutions(schoolPath, read, &error)) ShowMessage(error);
    for (const InstitutionRow& r : read) rows.push_back({r.rec, ListRowText(r.rec, r.name)});
  }
  if (!os::FileExists(schoolPath)) {
    RefreshBanner();
    return 0;
  }

  gui::Part* previousFocus = gui::AppFocus();
  gui::Part* previousWindow = gui::AppWindow();
  bool done = false;
  DialogLayout layout;
  layout.title = "Выберите подразделение";
  layout.size = {700, 600};
  layout.backgroundRgb = gui::MakeRgb(177, 231, 218);
  auto dlg = MakeModalDialog(layout, &done);
  gui::Part* drawing = dlg->drawingArea();

  auto panel = gui::New<gui::Static>(drawing, nullptr, gui::Point{47, 37}, gui::Size{560, 450});
  panel->type = gui::stat::RaisedBox;
  panel->create();
  auto rowList = MakeRowList(panel.get(), gui::Point{4, 4}, gui::Size{552, 444}, rows, "Список подразделений", 532);
  auto search = gui::New<gui::Sle>(drawing, nullptr, gui::Point{47, 520}, gui::Size{300, 24});
  search->name = "search";
  search->bufferLength = 100;
  search->create();
  auto find = gui::New<gui::PushButton>(drawing, nullptr, gui::Point{367, 520}, gui::Size{80, 24});
  find->caption = "Найти";
  find->name = "find";
  // The button's handler keeps plain pointers and a reference to rows. They stay valid because the
  // dialog loop runs inside this function, while the objects they point to are alive.
  gui::Sle* searchRaw = search.get();
  gui::Browse* listRaw = rowList->oValues.get();
  BrowseArray* rowListRaw = rowList.get();
  find->activate = [searchRaw, rowListRaw, &rows](const Value&, const Value&, gui::Part*) {
    GoFindNextOrg(0, searchRaw, rowListRaw, rows);
  };
  find->create();

  dlg->setModalState(gui::modal::Application);
  gui::SetAppWindow(dlg.get());
  dlg->show();
  listRaw->refreshAll();
  gui::SetAppFocus(listRaw);
  NotifyDialogShown("Vibor_Podr", *dlg);
  bool chosen = false;

  RunDialogLoop(&done, [&](int event, const Value&, const Value&, gui::Part* part) {
    // Only a selection in this list is handled here. From then on true is returned whatever the
    // outcome, and a refused choice leaves done false, so the user can pick another row.
    if (event != gui::ev::ItemSelected || part != listRaw) return false;
    listRaw->forceStable();
    const long i = rowList->nRecno;
    // An empty list or a position outside rows selects nothing.
    if (i < 1 || i > static_cast<long>(rows.size())) return true;
    const ListRow row = rows[i - 1];
    if (!ChooseInstitution(schoolPath, row.recNo, row.text)) return true;
    chosen = true;
    if (kv == 1) {
      Vibor_OTHE(1, 1);
      // The window and focus are set back to this dialog after the report list, so that the next
      // choice can be made here.
      gui::SetAppWindow(dlg.get());
      gui::SetAppFocus(listRaw);
    } else {
      done = true;
    }
    return true;
  });

  EndDialog(*dlg, previousWindow, previousFocus);
  // Only a choice makes the work one institution's: left without one, a consolidated report
  // chosen before stays the report that the caption names and the exports write.
  if (chosen) c.CHE = 1;
  RefreshBanner();
  return 0;
}

}  // namespace tamrel
