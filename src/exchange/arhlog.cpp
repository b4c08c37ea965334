// The reception log of the consolidating body: one row per institution in ARH<yy><q>.dbf,
// completed on every showing with the forms found in each institution's folder and the time
// of its last archive load, shown in a browse and printed into a workbook.
#include <QFontMetrics>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <unordered_set>

#include "catalog/institutions.h"
#include "catalog/files.h"
#include "catalog/paths.h"
#include "catalog/period_catalog.h"
#include "catalog/school.h"
#include "catalog/tables.h"
#include "exchange/arhlog.h"
#include "exchange/exchange.h"
#include "exchange/testing.h"
#include "platform/gui/browse.h"
#include "platform/gui/colors.h"
#include "platform/gui/events.h"
#include "platform/gui/fonts.h"
#include "platform/gui/parts.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/workbook/myoffice.h"
#include "platform/workbook/mysheet.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "ui/actions.h"
#include "ui/browsearray.h"
#include "ui/runprogress.h"
#include "ui/windows.h"

namespace tamrel::exchange {

namespace {
// The width of the smallest screen the program is laid out for (1366×768).
constexpr int kLogMaxWidth = 1366;

// The twenty R columns are matched by the loops over 20 in RowValue, RowOf, GetArhLogDB,
// FillMassArhLog and CreateDlgBook; change the number in one and the others must follow.
table::Structure LogStructure() {
  table::Structure s{{"ID", 'N', 9, 0}, {"KOD", 'N', 9, 0}, {"NAME", 'C', 40, 0}, {"INN", 'C', 13, 0},
                     {"DATELOAD", 'C', 20, 0}, {"TOTAL", 'N', 9, 0}};
  for (int i = 1; i <= 20; ++i) s.push_back({"R" + std::to_string(i), 'C', 12, 0});
  return s;
}

// Cuts the text to the column's own length, so a 50-character name goes into NAME as its first 40.
// A field the table lacks is passed over. It takes no lock itself: the callers use it on a record
// they have just appended and unlock afterwards.
void PutText(table::WorkArea& t, const char* field, const std::string& value) {
  const int pos = t.FieldPos(field);
  if (pos == 0) return;
  t.Put(pos, Value(Left(value, t.Field(pos).length)));
}

// Writes one field under one lock attempt, and only when the value changes.
void RefreshText(table::WorkArea& t, const char* field, const std::string& value) {
  // The value is cut before it is compared. Otherwise a name longer than NAME's 40 characters
  // would differ from the stored text on each showing and be written again. Trailing blanks are
  // dropped on both sides because character fields come back padded.
  const int pos = t.FieldPos(field);
  if (pos == 0) return;
  const std::string cut = Left(value, t.Field(pos).length);
  if (RTrim(t.Get(pos).str()) == RTrim(cut)) return;
  WriteFieldOnce(t, field, Value(cut));
}

// Holds the owning references to the open log windows. CreateDlgBook returns while its window is
// still on screen, so without this list the dialog would lose the reference made there. Closed
// ones are dropped when the next log opens.
std::vector<std::shared_ptr<gui::Dialog>>& OpenLogs() {
  static std::vector<std::shared_ptr<gui::Dialog>> logs;
  return logs;
}

// A function-local static, built on first use. While it is empty CreateDlgBook skips the call.
std::function<void(LogDialogParts&)>& Hook() {
  static std::function<void(LogDialogParts&)> hook;
  return hook;
}

// The order is a contract: six leading values, twenty file names, then the sort key, 27 in all.
// The browse addresses them from 1 (KOD is element 2, the key 27), while C++ code indexes from 0
// (KOD is arr()[1]).
Value RowValue(const LogRow& r) {
  ValueArray a;
  a.reserve(27);
  a.push_back(Value(r.id));
  a.push_back(Value(r.kod));
  a.push_back(Value(r.name));
  a.push_back(Value(r.inn));
  a.push_back(Value(r.dateload));
  a.push_back(Value(r.total));
  for (const std::string& f : r.files) a.push_back(Value(f));
  a.push_back(Value(LoadTimeKey(r.dateload)));  // the sort key of the load time, not shown
  return Value::Array(std::move(a));
}

// Reverses RowValue for printing. It needs the first 26 values and ignores the key, which can be
// derived again from dateload; a value that is no array, or a shorter one, gives a default row.
LogRow RowOf(const Value& v) {
  LogRow r;
  if (!v.IsArray() || v.arr().size() < 26) return r;
  const ValueArray& a = v.arr();
  r.id = a[0].num();
  r.kod = a[1].num();
  r.name = a[2].str();
  r.inn = a[3].str();
  r.dateload = a[4].str();
  r.total = a[5].num();
  for (int i = 0; i < 20; ++i) r.files[i] = a[static_cast<std::size_t>(6 + i)].str();
  return r;
}

}  // namespace

void SetLogDialogHookForTests(std::function<void(LogDialogParts&)> hook) { Hook() = std::move(hook); }

std::string GetDir_BLANK_LOGARH() { return WedPath("XLSS") + "/LOG_ARH.XLS"; }
std::string GetDir_BLANK_TEMP(const std::string& cName) { return WedPath("XLSS/TEMP_") + cName + ".xls"; }

// Turns the load time into fixed-width digits, year first, so that plain text order is time order:
// "19/12/2026 06:25:31" becomes "20261219062531", and "05.03.2026" becomes "20260305000000". Text
// that does not begin with such a date comes back trimmed but otherwise unchanged.
std::string LoadTimeKey(const std::string& text) {
  // dd/mm/yyyy or dd.mm.yyyy, then optionally hh:mm[:ss].
  const std::string t = AllTrim(text);
  // Reads exactly n digits from position at. The length is tested first, so a text that ends early
  // gives false instead of a read past its end.
  auto digits = [&t](std::size_t at, std::size_t n, int& out) {
    if (at + n > t.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
      out = out * 10 + (t[i] - '0');
    }
    return true;
  };
  int d = 0, m = 0, y = 0, hh = 0, mm = 0, ss = 0;
  // The size test stands first because t[2] and t[5] are indexed directly further along. Both
  // separators must be the same character, so "19/12.2026" is not taken as a date.
  if (t.size() < 10 || !digits(0, 2, d) || !digits(3, 2, m) || !digits(6, 4, y) || (t[2] != '/' && t[2] != '.') ||
      t[5] != t[2])
    return t;
  std::size_t at = 10;
  while (at < t.size() && t[at] == ' ') ++at;
  // With no time after the date the zeros stay, which puts that row ahead of later times on the
  // same day. Seconds are looked for only once hours and minutes have been read.
  if (digits(at, 2, hh) && at + 2 < t.size() && t[at + 2] == ':' && digits(at + 3, 2, mm)) {
    if (at + 5 < t.size() && t[at + 5] == ':') digits(at + 6, 2, ss);
  }
  char key[32];
  std::snprintf(key, sizeof key, "%04d%02d%02d%02d%02d%02d", y, m, d, hh, mm, ss);
  return key;
}

// Supplies the institution list afresh to each caller, with the texts trimmed. A missing file
// gives an empty list without a message; a file that exists but cannot be read gives an empty list
// and a message.
std::vector<School3> GetSchool3() {
  std::vector<School3> out;
  const std::string path = GetDirSchool();
  if (!os::FileExists(path)) return out;
  std::vector<InstitutionRow> rows;
  std::string error;
  if (!ReadInstitutions(path, rows, &error)) {
    // The journal would list no institution at all: told, not shown empty in silence.
    gui::Ui().Message(error);
    return out;
  }
  for (const InstitutionRow& r : rows) out.push_back({r.kod, AllTrim(r.name), AllTrim(r.inn), AllTrim(r.city), AllTrim(r.email)});
  return out;
}

// Creates the log and seeds it with the institutions, ID and KOD first, then NAME and INN. A log
// that already exists counts as success and is left untouched; bringing it up to date is the work
// of GetArhLogDB.
bool CreateArhLogFile(const std::string& cDirDB) {
  GetDirSchool();
  if (os::FileExists(cDirDB)) return true;
  try {
    table::CreateTable(cDirDB, LogStructure());
  } catch (const std::exception&) {
    return false;
  }
  if (!os::FileExists(cDirDB)) return false;
  const std::vector<School3> schools = GetSchool3();
  ScopedTable t(cDirDB);
  if (!t) return false;
  long i = 0;
  for (const School3& s : schools) {
    // A failed append skips the institution before the counter moves, so the IDs stay consecutive.
    // GetArhLogDB appends the institution later, since it finds no record with its code.
    if (!t->AppendBlank()) continue;
    const long rec = t->RecNo();
    t->Put("ID", Value(static_cast<double>(++i)));
    t->Put("KOD", Value(s.kod));
    PutText(*t, "NAME", s.name);
    PutText(*t, "INN", s.inn);
    t->Unlock(rec);
  }
  t->Commit();
  return true;
}

// Works in three passes: refresh the names and ИНН of known institutions, append those the log
// lacks, then read the whole table. Reading comes last so that the result includes the new
// records. Records whose code has left the institution list are kept and returned too.
std::vector<LogRow> GetArhLogDB(const std::string& cDirDb) {
  std::vector<School3> work = GetSchool3();
  std::vector<LogRow> rows;
  if (!os::FileExists(cDirDb)) return rows;
  ScopedTable t(os::ResolveOrSame(cDirDb));
  if (!t) return rows;
  // Marks list entries already paired with a record. If two institutions share a code, the first
  // record takes the first entry and the second record the second, instead of both matching the
  // same one.
  std::vector<char> taken(work.size(), 0);
  for (t->GoTop(); !t->Eof(); t->Skip()) {
    const double kod = FieldNum(*t, "KOD");
    for (std::size_t i = 0; i < work.size(); ++i) {
      if (taken[i] || work[i].kod != kod) continue;
      RefreshText(*t, "NAME", work[i].name);
      RefreshText(*t, "INN", work[i].inn);
      taken[i] = 1;
      break;
    }
  }
  for (std::size_t i = 0; i < work.size(); ++i) {
    if (taken[i]) continue;
    // Taken before the append, while LastRec still counts the old records: with 12 records the new
    // one gets ID 13.
    const double id = static_cast<double>(t->LastRec() + 1);
    if (!t->AppendBlank()) continue;
    const long rec = t->RecNo();
    t->Put("ID", Value(id));
    t->Put("KOD", Value(work[i].kod));
    PutText(*t, "NAME", work[i].name);
    PutText(*t, "INN", work[i].inn);
    t->Unlock(rec);
  }
  t->Commit();
  for (t->GoTop(); !t->Eof(); t->Skip()) {
    LogRow r;
    r.id = FieldNum(*t, "ID");
    r.kod = FieldNum(*t, "KOD");
    r.name = AllTrim(FieldText(*t, "NAME"));
    r.inn = AllTrim(FieldText(*t, "INN"));
    r.dateload = AllTrim(FieldText(*t, "DATELOAD"));
    r.total = FieldNum(*t, "TOTAL");
    for (int i = 0; i < 20; ++i) r.files[i] = AllTrim(FieldText(*t, ("R" + std::to_string(i + 1)).c_str()));
    rows.push_back(std::move(r));
  }
  return rows;
}

// Changes the rows in memory and writes nothing back to the log table, so the files found and the
// totals are worked out anew on each call.
void FillMassArhLog(std::vector<LogRow>& aData) {
  const std::vector<School3> schools = GetSchool3();
  std::vector<std::string> forms;
  const std::string catalog = CatalogPath();
  if (os::FileExists(catalog)) {
    std::vector<PeriodCatalogRow> rows;
    // A catalog that cannot be read is treated like a missing one: the form list stays empty, no
    // folder is listed and the totals come out as 0.
    if (ReadPeriodCatalog(os::ResolveOrSame(catalog), rows, nullptr)) {
      for (const PeriodCatalogRow& row : rows) {
        const std::string fail = AllTrim(row.fail);
        // Drops the last four characters, the extension with its dot, and has the period's .dbf
        // name built from the rest. The max keeps the length from going negative when the name is
        // shorter than four.
        forms.push_back(PeriodFileName(Left(fail, std::max(0, Len(fail) - 4)), ".dbf"));
      }
    }
  }
  for (LogRow& r : aData) {
    // One listing per folder; names compare without regard to case.
    std::unordered_set<std::string> present;
    const std::string folder = InstitutionFolder(static_cast<long>(r.kod));
    if (!forms.empty() && os::FolderExists(folder))
      for (const std::string& name : os::ListFolder(os::ResolveOrSame(folder))) present.insert(Upper(name));
    int count = 0;
    for (std::size_t j = 0; j < forms.size(); ++j) {
      if (!present.count(Upper(forms[j]))) continue;
      ++count;
      // The position in the catalog, not the order of discovery, picks the column, so one form
      // stands in the same column for all institutions. Forms past the twentieth are still counted
      // in the total but have no column.
      if (j < 20) r.files[j] = forms[j];
    }
    r.total = count;
    for (const School3& s : schools) {
      if (s.kod != r.kod) continue;
      // The load time shown is taken from the city field of the institution list and replaces what
      // was read from DATELOAD. A row whose code is not in the list keeps the value it came with.
      r.dateload = s.city;
      break;
    }
  }
}

// Fills a temporary copy of the template, so the template itself is not written to. Returns the
// shown file's name, or an empty string after telling the user that the template or the
// spreadsheet could not be had.
std::string PrintLogARH(const std::vector<LogRow>& aArh) {
  WorkContext& c = Ctx();
  const std::string tpl = GetDir_BLANK_LOGARH();
  const std::vector<School3> schools = GetSchool3();
  const int n = static_cast<int>(aArh.size());
  // One step for the template, one per row.
  RunProgress progress("Печать журнала", n + 1);
  // The templates are xlsx books under the legacy name; the working copy keeps the template's kind.
  const std::string xlsx = tpl.substr(0, tpl.size() - 4) + ".xlsx";
  const bool modern = os::FileExists(xlsx);
  const std::string work = GetDir_BLANK_TEMP("LOG_ARH") + (modern ? "x" : "");
  for (const std::string& stale : {GetDir_BLANK_TEMP("LOG_ARH"), GetDir_BLANK_TEMP("LOG_ARH") + "x"})
    if (os::FileExists(stale)) os::EraseFile(stale);  // a copy left by a print cut off is no template
  if (os::FileExists(modern ? xlsx : tpl)) MyCopyFile(modern ? xlsx : tpl, work);
  progress.Step();
  if (!os::FileExists(work)) {
    gui::Ui().Message("Нет бланка печати " + tpl);
    return "";
  }
  MyOffice office;
  if (!office.Create()) {
    gui::Ui().Message("Ошибка при запуске Excel. Печать не возможна.");
    return "";
  }
  office.cShowName = "LOG_ARH";
  try {
    office.Add(work);
  } catch (...) {
    // The copy is removed on this path as well, before the same exception goes on to the caller.
    os::EraseFile(work);
    throw;
  }
  os::EraseFile(work);  // the book is read whole: the copy lives only while the print runs
  std::shared_ptr<MySheet> sheet = office.GetActivSheet(1);
  workbook::Sheet& s = *sheet->oSheet();
  using workbook::CellValue;
  // Str pads the quarter to two places, which supplies the blank after "за": quarter 3 gives "за 3
  // квартал".
  s.Set(2, 1, CellValue::Str("за" + Str(c.nKvart, 2) + " квартал " + PeriodYYYY() + " г."));
  // Row 5 takes the first row, copies of the spare row 6 the others; the spare goes at the end.
  if (n > 1) s.InsertCopiedRows(6, n - 1);
  for (int i = 1; i <= n; ++i) {
    progress.Step();
    const LogRow& r = aArh[static_cast<std::size_t>(i - 1)];
    const int row = 4 + i;
    s.Set(row, 1, CellValue::Num(r.kod));
    s.Set(row, 2, CellValue::Str(r.name));
    s.Set(row, 3, CellValue::Num(r.total));
    s.Set(row, 4, CellValue::Str(r.dateload));
    s.Set(row, 5, CellValue::Str(r.inn));
    // The e-mail is not part of LogRow, so it is looked up by code; without a match column 6 keeps
    // what the template has there.
    for (const School3& sc : schools) {
      if (sc.kod != r.kod) continue;
      s.Set(row, 6, CellValue::Str(sc.email));
      break;
    }
  }
  // With three rows the data fill 5 to 7 and the spare has moved to 8, which is 5 + 3. With none
  // the spare is still at 6, hence the max, and the unused row 5 is deleted after it.
  s.DeleteRows(5 + std::max(n, 1), 1);
  if (n == 0) s.DeleteRows(5, 1);
  office.Visible(Value(true));
  return office.ShownFile();
}

int CreateDlgBook(const std::vector<LogRow>& aData) {
  WorkContext& c = Ctx();
  if (!gui::Ui().ShowsDialogs()) {
    // Without a screen the log is told line by line.
    for (const LogRow& r : aData)
      gui::Ui().Protocol(AllTrim(Str(r.kod)) + ". " + r.name + " | ИНН " + r.inn + " | отчетов " +
                         AllTrim(Str(r.total)) + " | загружено " + r.dateload);
    return 0;
  }
  gui::Part* root = RootWindow();
  gui::Part* area0 = root;
  if (auto* d = dynamic_cast<gui::Dialog*>(root); d && d->drawingArea()) area0 = d->drawingArea();
  // The window is placed in the root's drawing area, failing that in the root itself, and on the
  // desktop when there is no root window.
  gui::Part* parent = area0 ? area0 : gui::AppDesktop();
  // The institution column takes the longest name whole, beside the code, ИНН, load time and
  // count; the window grows for it up to the screen the program is laid out for (1366 wide).
  const QFontMetrics fm(gui::FontFromCompoundName(DialogFont()));
  int nameWidth = 200;
  for (const LogRow& r : aData)
    nameWidth = std::max(nameWidth, fm.horizontalAdvance(QString::fromStdString(AllTrim(r.name))) + 12);
  // The load time ("19/12/2026 06:25:31") is shown whole too, in the font the browse draws it in.
  int timeWidth = 130;
  for (const LogRow& r : aData)
    timeWidth = std::max(timeWidth, fm.horizontalAdvance(QString::fromStdString(AllTrim(r.dateload))) + 12);
  const int fixedWidths = 60 + 130 + timeWidth + 60;
  const int frame = 16 + 24;  // the browse's scroll bar and borders, the window's frame
  const int widest = std::min(kLogMaxWidth, parent->currentSize().width > 0 ? parent->currentSize().width : kLogMaxWidth);
  // With the least time width of 130 and a name 500 wide the sum is 380 + 500 + 40 = 920. The
  // inner max keeps the upper bound from falling below 800 on a narrow parent, as std::clamp
  // requires.
  const gui::Size size{std::clamp(fixedWidths + nameWidth + frame, 800, std::max(800, widest)), 600};
  auto& logs = OpenLogs();
  std::erase_if(logs, [](const std::shared_ptr<gui::Dialog>& d) { return !d->status(); });
  auto dlg = gui::New<gui::Dialog>(parent, parent, CenterPos(size, parent->currentSize()), size, false);
  dlg->title = "Журнал наличия отчетов по подразделениям";
  dlg->taskList = true;
  dlg->maxButton = true;
  dlg->minButton = false;
  dlg->create();
  gui::DrawingArea* area = dlg->drawingArea();
  area->setFontCompoundName(DialogFont());
  const gui::Size as = area->currentSize();

  ValueArray data;
  data.reserve(aData.size());
  for (const LogRow& r : aData) data.push_back(RowValue(r));
  auto browse = std::make_shared<BrowseArray>(Value::Array(std::move(data)));
  // Never wider than the browse beside the code: the column is then seen whole when scrolled to.
  nameWidth = std::min(nameWidth, as.width - 4 - 2 - 60 - 16);
  // Widths, headings and element numbers run in parallel, one entry per column, 26 after the loop.
  // The ID column is given width 0, and the sort key, element 27, is left out of the list.
  std::vector<int> widths{0, 60, nameWidth, 130, timeWidth, 60};
  std::vector<PresParams> pps{{{kPPHeadingCaption, Value("№")}},
                              {{kPPHeadingCaption, Value("Код")}},
                              {{kPPHeadingCaption, Value("Подразделение")}},
                              {{kPPHeadingCaption, Value("ИНН")}},
                              {{kPPHeadingCaption, Value("Дата последней загрузки")}},
                              {{kPPHeadingCaption, Value("Всего отчетов")}}};
  std::vector<int> elements{1, 2, 3, 4, 5, 6};
  for (int i = 1; i <= 20; ++i) {
    widths.push_back(100);
    pps.push_back({{kPPHeadingCaption, Value("Отчет " + Str(i, 2))}});
    elements.push_back(6 + i);
  }
  browse->create(area, gui::Point{2, 50}, gui::Size{as.width - 4, as.height - 52}, widths, pps, elements, 26, true);
  gui::Browse* view = browse->oValues.get();
  for (int col = 1; col <= view->colCount(); ++col)
    if (gui::BrowseColumn* column = view->getColumn(col)) column->headingHeight = 40;
  if (gui::BrowseColumn* count = view->getColumn(6))
    count->colorBlock = [](const Value& v) -> std::pair<int, int> {
      if (v.IsNum() && v.num() == 0) return {gui::clr::Blue, gui::clr::Pink};
      return {gui::clr::None, gui::clr::None};
    };
  // The load time sorts by the time it names.
  BrowseArray* b = browse.get();
  // A click on the fifth heading sorts by the hidden key. Sorting the visible dd/mm/yyyy text
  // would order the rows by day of the month first.
  if (browse->captions().size() >= 5 && browse->captions()[4])
    browse->captions()[4]->lbDown = [b](const Value&, const Value&, gui::Part*) { b->Sort(27); };
  // Puts the cursor on the current institution by stepping down once for each row above it;
  // without a match it stays where it was.
  if (c.kodorg > 0) {
    const ValueArray& rows = browse->aData.arr();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].arr()[1].num() != c.kodorg) continue;
      for (std::size_t k = 0; k < i; ++k) view->down();
      break;
    }
  }

  gui::Dialog* raw = dlg.get();
  auto print = gui::New<gui::PushButton>(area, nullptr, gui::Point{as.width - 225, 10}, gui::Size{100, 24});
  print->caption = "Печать";
  print->setFontCompoundName(DialogFont());
  print->activate = [b](const Value&, const Value&, gui::Part*) {
    // Rows are read back from the browse's own array, so the print follows what the browse holds
    // at that moment, not the list the window was opened with.
    std::vector<LogRow> rows;
    for (const Value& v : b->aData.arr()) rows.push_back(RowOf(v));
    PrintLogARH(rows);
  };
  print->create();
  auto ok = gui::New<gui::PushButton>(area, nullptr, gui::Point{as.width - 115, 10}, gui::Size{100, 24});
  ok->caption = "OK";
  ok->setFontCompoundName(DialogFont());
  ok->activate = [raw](const Value&, const Value&, gui::Part*) {
    // Posts a close event instead of destroying the window from inside its own button's handler;
    // the dialog's close block then does the work.
    gui::PostAppEvent(gui::ev::Close, Value(), Value(), raw);
  };
  ok->create();
  dlg->close = [root, raw](const Value&, const Value&, gui::Part*) {
    if (root) CloseWindow(root, raw);
    else raw->destroy();
  };
  area->resize = [view](const Value&, const Value& mp2, gui::Part*) {
    if (!mp2.IsArray() || mp2.arr().size() < 2) return;
    // Takes off the same 4 and 52 as at creation, which keeps the strip with the buttons clear of
    // the browse.
    view->setSize({static_cast<int>(mp2.arr()[0].num()) - 4, static_cast<int>(mp2.arr()[1].num()) - 52});
  };
  dlg->setInputFocus = [view](const Value&, const Value&, gui::Part*) { gui::SetAppFocus(view); };
  dlg->setModalState(gui::modal::Application);
  dlg->show();
  gui::SetAppFocus(view);
  // The handlers above hold raw pointers to the browse, so the dialog itself owns the browse and
  // both buttons and keeps them for as long as it lives.
  dlg->cargo = std::vector<std::shared_ptr<void>>{browse, print, ok};
  logs.push_back(dlg);
  if (Hook()) {
    LogDialogParts parts{raw, browse.get(), print.get(), ok.get()};
    Hook()(parts);
  }
  return 0;
}

// Checks the user's role and the quarter before touching the log, whose file name depends on the
// period. The rows are then read, completed from the folders and shown, in that order; the result
// is 0 on each path.
int ShowLogARH() {
  WorkContext& c = Ctx();
  if (c.P_PRM_USER != 1) {
    gui::Ui().Message("Функция доступна только Главному Распорядителю!");
    return 0;
  }
  if (c.nKvart < 1) {
    gui::Ui().Message("Не выбран отчетный период!");
    return 0;
  }
  const std::string path = GetDirLogArh();
  if (!os::FileExists(path) && !CreateArhLogFile(path)) {
    gui::Ui().Message("Не удалось создать журнал наличия отчетов " + path);
    return 0;
  }
  std::vector<LogRow> rows = GetArhLogDB(path);
  if (rows.empty()) {
    gui::Ui().Message("В справочнике учреждений " + GetDirSchool() + " нет ни одного подразделения." +
                      "\r\rЖурнал наличия отчетов пуст.");
    return 0;
  }
  FillMassArhLog(rows);
  CreateDlgBook(rows);
  return 0;
}

// Prepares the same rows as ShowLogARH, without its checks and without a window. If the log cannot
// be created, GetArhLogDB finds no file and the result is empty.
std::vector<LogRow> LogRowsForPrint() {
  const std::string path = GetDirLogArh();
  if (!os::FileExists(path)) CreateArhLogFile(path);
  std::vector<LogRow> rows = GetArhLogDB(path);
  FillMassArhLog(rows);
  return rows;
}

}  // namespace tamrel::exchange
