/*
 * Builds a report that shows one chosen line of one chosen report for a list of institutions, with
 * a total row, and puts it into a workbook made from a template. MakeSvo1String drives the run:
 * the user picks a report and then a line of its blank, RepSvod1Str reads that line from each
 * institution's table, and LoadSvod1StrToXL fills the sheet. Both picks are 1-based positions
 * where 0 means no choice, and the line's position doubles as a record number. The mode number
 * decides which institutions take part, how the line is looked up and how the title ends.
 */
#include <algorithm>
#include <memory>

#include "catalog/dialogs.h"
#include "catalog/paths.h"
#include "catalog/school.h"
#include "catalog/tables.h"
#include "consolidation/lines.h"
#include "forms/properties.h"
#include "ui/runprogress.h"
#include "platform/gui/colors.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/workbook/myoffice.h"
#include "platform/workbook/mysheet.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/browsearray.h"

namespace tamrel {

// Cuts at the last dot, so "a.b.dbf" gives "a.b"; a name without a dot comes back unchanged.
std::string GetDBNameFromDir(const std::string& cDir) {
  const auto dot = cDir.rfind('.');
  return dot == std::string::npos ? cDir : cDir.substr(0, dot);
}

namespace {


// These modes are accepted by MakeSvo1String only for the positions of Is769Position. They also
// switch off the search by name in RepSvod1Str, so the line is taken by its record number.
bool Mode769(int mode) { return mode == 8899 || mode == 4 || mode == 5; }

std::string NoBlanks(std::string_view s) { return StrTran(s, " "); }

// Digits of a number without blanks ("6 wide, then trimmed").
std::string Digits(double n) { return AllTrim(Str(n, 6)); }

std::string TemplatePath() { return WedPath("XLSS/svod1str.xls"); }

bool TemplateExists(const std::string& path) {
  if (os::FileExists(path)) return true;
  // The last four characters are taken to be the extension, so "svod1str.xls" is also looked for
  // as "svod1str.xlsx".
  const std::string x = path.size() > 4 ? path.substr(0, path.size() - 4) + ".xlsx" : path;
  return os::FileExists(x);
}

// The report's form tables are named from its blank: stem + yy + q + ".DBF".
std::string FormFileName(const CatalogRow& report) {
  return GetDBNameFromDir(report.fail) + PeriodTag() + ".DBF";
}

// The list of a pick dialog: a frame, a browse of {number, text} rows named "list", and the
// choice taken on the second item-selected event (the first one arms it).
int PickDialog(const std::string& id, const std::string& title, gui::Size size, gui::Point framePos,
               gui::Size frameSize, const std::vector<std::string>& texts, const std::string& caption) {
  // The result is a 1-based index into texts. 0 stands for an empty list, a dialog closed without
  // a choice, or a row out of range, so callers must test it before subtracting 1.
  if (texts.empty()) return 0;
  if (gui::Ui().ChoosesRows()) {
    // A port that answers choices itself takes the row as the list shows it.
    const std::optional<int> row = gui::Ui().ChooseRow(title, texts, 1);
    if (!row || *row < 1 || *row > static_cast<int>(texts.size())) return 0;
    return *row;
  }
  // Remembered before the dialog takes over, because EndDialog needs both to give the focus and
  // the window back.
  gui::Part* previousFocus = gui::AppFocus();
  gui::Part* previousWindow = gui::AppWindow();
  bool done = false;
  DialogLayout layout;
  layout.title = title;
  layout.size = size;
  layout.sizeable = false;
  layout.backgroundRgb = gui::MakeRgb(177, 231, 218);
  auto dlg = MakeModalDialog(layout, &done);
  auto frame = gui::New<gui::Static>(dlg->drawingArea(), nullptr, framePos, frameSize);
  frame->type = gui::stat::GroupBox;
  frame->create();
  ValueArray data;
  for (std::size_t i = 0; i < texts.size(); ++i)
    data.push_back(Value::Array({Value(static_cast<double>(i + 1)), Value(texts[i])}));
  auto list = std::make_shared<BrowseArray>(Value::Array(std::move(data)));
  list->oValues->hScroll = false;
  list->oValues->cursorMode = gui::cursor::Row;
  const gui::Size listSize{frameSize.width - 8, frameSize.height - 6};
  list->create(dlg->drawingArea(), gui::Point{framePos.x + 2, framePos.y + 2}, listSize,
               {0, static_cast<int>(listSize.width) - 20},
               {{{kPPHeadingCaption, Value("")}}, {{kPPHeadingCaption, Value(caption)}}}, {1, 2}, 2, false);
  list->oValues->name = "list";
  list->oValues->setColPos(2);
  gui::Browse* listRaw = list->oValues.get();
  dlg->setModalState(gui::modal::Application);
  gui::SetAppWindow(dlg.get());
  dlg->show();
  listRaw->refreshAll();
  gui::SetAppFocus(listRaw);
  NotifyDialogShown(id, *dlg);
  // The list reports one choice as two item-selected events: the first arms the choice,
  // the second takes the row, so one choice selects exactly once.
  bool choiceArmed = false;
  int result = 0;
  RunDialogLoop(&done, [&](int event, const Value&, const Value&, gui::Part* part) {
    if (event != gui::ev::ItemSelected || part != listRaw) return false;
    if (choiceArmed) {
      // The browse is settled first, so that nRecno belongs to the row the cursor really stands
      // on.
      listRaw->forceStable();
      result = static_cast<int>(list->nRecno);
      choiceArmed = false;
      done = true;
    } else {
      choiceArmed = true;
    }
    return true;
  });
  EndDialog(*dlg, previousWindow, previousFocus);
  if (result < 1 || result > static_cast<int>(texts.size())) return 0;
  return result;
}

// Working-context values the run must give back, on every path.
struct KeptReport {
  // Must stay the first member: the ones below are initialised from it in declaration order, which
  // copies the context as it is when the object is created. Restore writes back through the same
  // reference.
  WorkContext& c = Ctx();
  int N = c.N;
  std::string IM = c.IM, IZZ = c.IZZ;
  int kstolb = c.kstolb, grupa = c.grupa;
  void Restore(bool clearChoice) {
    c.N = N;
    c.IM = IM;
    c.IZZ = IZZ;
    c.kstolb = kstolb;
    c.grupa = grupa;
    if (clearChoice) {
      c.IMA.clear();
      c.MARDB.clear();
    }
  }
};

// The position alone is not enough: the form properties for the current year and quarter must also
// declare leading code columns. Without them the captions are placed one to one.
bool Uses769Layout(int position) {
  const auto& c = Ctx();
  return Is769Position(position, c.MEDIKI) && forms::PropertiesOf(39, c.GODD, c.MEDIKI, c.nKvart).leadingCodeColumns > 0;
}

}  // namespace

// Positions are 1-based places in the catalogue list. Position 14, for example, qualifies for
// every mediki value except 2, where only 13 and 15 do.
bool Is769Position(int position, int mediki) {
  if (mediki == 2) return position == 13 || position == 15;
  return position >= 13 && position <= 18;
}

int Vibor_Rep(const std::vector<CatalogRow>& aOthe) {
  std::vector<std::string> texts;
  // One text per catalogue row in the same order, so the number returned minus 1 indexes aOthe.
  // The code shown in front of the name is for the user only and is not what is returned.
  for (const auto& r : aOthe) texts.push_back(Digits(r.kod) + ". " + r.name);
  return PickDialog("Vibor_Rep", "Выберите отчет", {800, 560}, {4, 6}, {780, 510}, texts, "Список отчетов");
}

int Vibor_StrRep(const std::vector<BlankLine>& lines, const std::string& reportTitle) {
  std::vector<std::string> texts;
  for (const auto& l : lines) texts.push_back(Digits(l.kodn) + ". " + l.name);
  return PickDialog("Vibor_StrRep", "Выберите строку отчета: " + reportTitle, {700, 560}, {117, 37},
                    {static_cast<int>(700 * 0.649), static_cast<int>(560 * 0.821)}, texts, "Список строк");
}

// The order of the result matters: the position picked from it is later used as a record number in
// the institutions' tables. A missing file gives an empty list silently, since the caller reports
// that itself; a table that fails to open is reported here.
std::vector<BlankLine> GetDBStrArray(const std::string& blankPath) {
  std::vector<BlankLine> out;
  if (!os::FileExists(blankPath)) return out;
  ScopedTable t(os::ResolveOrSame(blankPath), true);
  if (!t) {
    gui::Ui().Message("Не удалось открыть " + blankPath + "\r" + t.error());
    return out;
  }
  const int pKod = t->FieldPos("KODN"), pName = t->FieldPos("NAME");
  for (t->GoTop(); !t->Eof(); t->Skip())
    out.push_back({pKod ? t->GetNum(pKod) : 0.0, pName ? AllTrim(t->Get(pName).str()) : ""});
  return out;
}

std::vector<OrgRow> GetORGs(int mode) {
  std::vector<OrgRow> out;
  const std::string path = GetDirSchool(false);
  if (path.empty() || !os::FileExists(path)) return out;
  ScopedTable t(os::ResolveOrSame(path), true);
  if (!t) {
    gui::Ui().Message("Не удалось открыть " + path + "\r" + t.error());
    return out;
  }
  // Modes 1 and 4 keep institutions whose KODCITY is 1, modes 2 and 5 those with 2. Any other
  // mode, 8899 included, gives 0, which means no filter.
  const int want = (mode == 1 || mode == 4) ? 1 : (mode == 2 || mode == 5) ? 2 : 0;
  const int pKod = t->FieldPos("KOD"), pName = t->FieldPos("NAME"), pCity = t->FieldPos("KODCITY");
  for (t->GoTop(); !t->Eof(); t->Skip()) {
    // With a filter on, a directory without the KODCITY field yields no institutions at all.
    if (want != 0 && (!pCity || static_cast<int>(t->GetNum(pCity)) != want)) continue;
    out.push_back({pKod ? static_cast<int>(t->GetNum(pKod)) : 0, pName ? AllTrim(t->Get(pName).str()) : ""});
  }
  return out;
}

// Returns false only when the user stops the run; out then holds just the rows finished so far and
// no total, so the caller must not print it.
bool RepSvod1Str(const CatalogRow& report, int position, long linePos, const std::string& lineName,
                 int mode, std::vector<Svod1Row>& out) {
  const auto& c = Ctx();
  out.clear();
  const int n = static_cast<int>(report.kolstolb);
  const std::string file = FormFileName(report);
  Svod1Row total;
  total.number = Value("");
  total.name = "ИТОГО";
  // The max keeps a negative column count from turning into a huge unsigned size.
  total.amounts.assign(static_cast<std::size_t>(std::max(n, 0)), Value(0.0));
  const std::vector<OrgRow> orgs = GetORGs(mode);
  const std::string code = NoBlanks(lineName);
  // From 2018 on the line is found by its name in these reports, because its record number may
  // differ between institutions. Otherwise the record number from the blank is used.
  const bool byCode = c.GODD >= 2018 && Is769Position(position, c.MEDIKI) && !Mode769(mode);

  RunProgress progress("Формирование свода по одной строке", static_cast<double>(orgs.size()));
  int listed = 0;
  for (const OrgRow& org : orgs) {
    if (progress.StopRequested()) return false;
    Svod1Row row;
    // Institutions without a report are numbered too, so the numbers run on without gaps.
    row.number = Value(static_cast<double>(++listed));
    row.name = org.name;
    row.amounts.assign(static_cast<std::size_t>(std::max(n, 0)), Value());
    const std::string path = DataPath("DBF/D" + std::to_string(org.kod) + "/" + file);
    if (!os::FileExists(path)) {
      row.note = Value("нет отчета");
      progress.SetText("Формирование свода, нет отчета: " + org.name);
    } else {
      progress.SetText("Формирование свода, обрабатывается: " + org.name);
      row.note = Value("");
      table::WorkArea* a = nullptr;
      std::unique_ptr<ScopedTable> t;
      // A thrown table error and a table that merely fails to open both leave the pointer null, so
      // one bad file costs one row and not the whole run.
      try {
        t = std::make_unique<ScopedTable>(os::ResolveOrSame(path), true);
        if (*t) a = &**t;
      } catch (const table::TableError&) {
        // Told in the institution's row below.
      }
      if (!a) {
        // A table that cannot be read takes no part, and says so in its row.
        row.note = Value("отчет не читается");
      } else {
        for (auto& v : row.amounts) v = Value("");
        long rec = 0;
        if (byCode) {
          const int pName = a->FieldPos("NAME");
          for (a->GoTop(); pName && !a->Eof(); a->Skip()) {
            const std::string own = NoBlanks(AllTrim(a->Get(pName).str()));
            // Both names are compared without blanks, so "1 302 11" matches "130211". The first
            // match wins, and an empty name never matches.
            if (!own.empty() && !code.empty() && own == code) {
              rec = a->RecNo();
              break;
            }
          }
        } else if (a->LastRec() >= linePos) {
          // A table shorter than the chosen position leaves rec at 0; the row then keeps blank
          // amounts and adds nothing to the total.
          rec = linePos;
        }
        if (rec > 0) {
          a->GoTo(rec);
          for (int j = 1; j <= n; ++j) {
            const int p = a->FieldPos("N" + std::to_string(j));
            // A column the table lacks stays blank, unlike one that holds zero.
            if (p == 0) continue;
            const double v = a->GetNum(p);
            row.amounts[static_cast<std::size_t>(j - 1)] = Value(v);
            total.amounts[static_cast<std::size_t>(j - 1)] =
                Value(total.amounts[static_cast<std::size_t>(j - 1)].num() + v);
          }
        }
      }
    }
    out.push_back(std::move(row));
    progress.Step();
  }
  // Goes last, after every institution has been added up: 100 and 250 in N1 give 350 here.
  out.push_back(std::move(total));
  return true;
}

int LoadSvod1StrToXL(const CatalogRow& report, int position, long linePos, const std::string& lineName,
                     int mode, const std::vector<Svod1Row>& aRep) {
  const auto& c = Ctx();
  // The template has 17 value columns, sheet columns 3 to 19, with the note in column 20.
  const int n = std::clamp(static_cast<int>(report.kolstolb), 0, 17);
  // The title shows the line as its position plus 100, so position 7 reads "107".
  const std::string label = Digits(static_cast<double>(linePos + 100));
  const bool layout769 = Uses769Layout(position);
  std::string suffix;
  switch (mode) {
    case 1: suffix = "  Свод по коду 1"; break;
    case 2: suffix = "  Свод по коду 2"; break;
    case 8899: suffix = "  Свод по всем организациям, по строке " + label; break;
    case 4: suffix = "  Свод по коду 1, по строке " + label; break;
    case 5: suffix = "  Свод по коду 2, по строке " + label; break;
    default: break;
  }
  const std::string path = TemplatePath();
  MyOffice office;
  if (!office.Create()) {
    gui::Ui().Message("Ошибка при запуске Excel. Печать невозможна.");
    return 0;
  }
  if (!TemplateExists(path)) {
    gui::Ui().Message("Нет бланка для печати: " + path);
    return 0;
  }
  office.Add(path);
  std::shared_ptr<MySheet> sheet = office.GetActivSheet(1);
  workbook::Sheet& s = *sheet->oSheet();
  s.Set(1, 1, workbook::CellValue::Str(report.name + " по строке \"" + lineName + "\"" + suffix));
  s.Set(2, 1, workbook::CellValue::Str("период:" + Str(c.nKvart, 2) + " квартал " + std::to_string(c.GODD) + "г."));
  int k = n;
  if (layout769) {
    k = std::max(0, n - forms::PropertiesOf(39, c.GODD, c.MEDIKI, c.nKvart).leadingCodeColumns);
  }
  for (int i = 1; i <= k; ++i) {
    // In this layout the captions are read three catalogue columns further on, so value column 1
    // gets caption 4. The check below keeps the index within the 17 captions.
    const int item = layout769 ? i + 3 : i;  // catalogue column whose caption goes over value column i
    if (item >= 1 && item <= 17) s.Set(3, 2 + i, workbook::CellValue::Str(report.nam[item - 1]));
  }
  // Column 20 moves left when the unused columns are deleted at the end. With n = 5 it becomes
  // column 8, the number written here.
  s.Set(4, 20, workbook::CellValue::Num(n + 3));

  // Row 5 takes the first row; the pattern row 6 is copied for the others in a few blocks,
  // doubling each time, and the last copy is removed when the rows are written.
  const int m = static_cast<int>(aRep.size());
  int copies = 1;
  // For five rows the pattern copies grow 1, 2, 4, 5. They then fill rows 6 to 10 while the data
  // needs rows 5 to 9, which is why row 5 + m is deleted afterwards.
  while (copies < m) {
    const int add = std::min(copies, m - copies);
    s.InsertCopiedRows(6, add);
    copies += add;
  }
  for (int i = 1; i <= m; ++i) {
    const Svod1Row& r = aRep[static_cast<std::size_t>(i - 1)];
    const int row = 4 + i;
    auto put = [&](int col, const Value& v) {
      // Values that are neither numbers nor text leave the template's cell untouched.
      if (v.IsNum()) s.Set(row, col, workbook::CellValue::Num(v.num()));
      else if (v.IsChar()) s.Set(row, col, workbook::CellValue::Str(v.str()));
    };
    put(1, r.number);
    put(2, Value(r.name));
    for (int j = 1; j <= n && j <= static_cast<int>(r.amounts.size()); ++j) put(2 + j, r.amounts[static_cast<std::size_t>(j - 1)]);
    put(20, r.note);
  }
  s.DeleteRows(5 + m, 1);
  // Each deletion shifts the rest left, so the same column number is deleted again and again. This
  // has to follow the writing, which still addresses the note as column 20.
  for (int i = 0; i < 17 - n; ++i) s.DeleteColumn(n + 3);
  office.Visible(Value(true));
  return 0;
}

// Closing a pick dialog without a choice is not an error in itself, so a position of 0 that gets
// past the mode check returns true. Failures that were told to the user return false.
bool MakeSvo1String(int mode) {
  auto& c = Ctx();
  std::vector<CatalogRow> aOthe;
  const bool haveCatalog = ReadCatalogRows(aOthe);
  KeptReport kept;
  table::Areas().CloseAll();
  table::Areas().Select(1);
  const std::string tpl = TemplatePath();
  if (!TemplateExists(tpl)) {
    gui::Ui().Message("Нет бланка для печати: " + tpl);
    return false;
  }
  bool result = true;
  if (!haveCatalog || aOthe.empty()) {
    gui::Ui().Message("Нет БД отчетов: " + CatalogPath());
    kept.Restore(true);
    return false;
  }
  const int position = Vibor_Rep(aOthe);
  if (Mode769(mode) && !Is769Position(position, c.MEDIKI)) {
    gui::Ui().Message("Неправильно выбран отчет ");
    kept.Restore(true);
    return false;
  }
  if (position == 0) {
    kept.Restore(true);
    return result;
  }
  const CatalogRow& report = aOthe[static_cast<std::size_t>(position - 1)];
  // The file name comes from the catalogue and is joined to a folder next, so it has to be a bare
  // name before it is used.
  if (!CheckBareFileName(report.fail, "справочнике отчетов")) {
    kept.Restore(true);
    return false;
  }
  const std::string blank = BlankFolder() + report.fail;
  const std::vector<BlankLine> lines = GetDBStrArray(blank);
  if (lines.empty()) {
    gui::Ui().Message("Нет бланка отчета: " + blank);
    kept.Restore(true);
    return false;
  }
  const int linePos = Vibor_StrRep(lines, report.name);
  if (linePos == 0) {
    kept.Restore(true);
    return result;
  }
  const std::string lineName = lines[static_cast<std::size_t>(linePos - 1)].name;
  std::vector<Svod1Row> aRep;
  // A stopped run skips the workbook but still counts as a normal end.
  if (RepSvod1Str(report, position, linePos, lineName, mode, aRep))
    LoadSvod1StrToXL(report, position, linePos, lineName, mode, aRep);
  kept.Restore(true);
  return result;
}

}  // namespace tamrel
