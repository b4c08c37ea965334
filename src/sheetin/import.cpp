// The import driver: gates, the file, the form-code check, the rebuild of the form.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <system_error>

#include "catalog/paths.h"
#include "catalog/tables.h"
#include "forms/blankform.h"
#include "forms/guardedopen.h"
#include "platform/gui/events.h"
#include "platform/gui/parts.h"
#include "platform/gui/ui_port.h"
#include "platform/os/file.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "sheetin/sheetin.h"
#include "ui/actions.h"
#include "ui/failure.h"
#include "ui/progressbar.h"

namespace tamrel::sheetin {

// The import's work copy of a form, "<form file>.tamrel-imp.<token>" (and its journal): a live
// import holds its form for exclusive use for as long as the copy lives.
void RegisterImportWorkKind() {
  static const bool once = [] {
    os::LeftoverKind kind;
    kind.id = kImportWorkKind;
    kind.tag = "imp";
    kind.companions = {"-journal"};
    kind.where = "beside the form it rebuilds (DBF/<institution>/)";
    kind.sweeper = "the start-up (SweepDeadImportTemporaries), the next import of the form";
    kind.sampleBase = "F1263.DBF";
    kind.live = [](const std::string& folder, const std::string& base, const std::string&) {
      return table::TableHeldOpen(os::JoinPath(folder, base));
    };
    os::RegisterLeftoverKind(std::move(kind));
    return true;
  }();
  (void)once;
}

namespace {

std::string FormFile(const char* stem, int nYear, int nKva) {
  return Ctx().MARDB + PeriodFileName(stem, ".dbf", nYear, nKva);
}

std::string BlankFile(const char* stem) { return BlankFolder() + stem + ".dbf"; }

// The steps of each kind of import: where its form and blank lie, its loader and its writer.
struct Kind {
  std::string (*formTable)(int nYear, int nKva);
  std::string (*blank)();
  ReadRows (*loader)(const workbook::Sheet& oSheet, const MainCells& aMainCell, const StepFn& step);
  WriteResult (*writer)(table::WorkArea& area, const ReadRows& aData, const StepFn& step, table::WorkArea* blank);
};
const Kind* KindOf(int nType) {
  static const Kind kinds[] = {
      {GetDirBALDB, GetDirBALOB, LoadBalFromXL, WriteLoadBal},   {GetDirF2DB, GetDirF2OB, LoadF2FromXL, WriteLoadF2},
      {GetDirF6_4DB, GetDirF6_4OB, LoadF6FromXL, WriteLoadF6}, {GetDirF6_2DB, GetDirF6_2OB, LoadF6FromXL, WriteLoadF6},
      {GetDirF6_5DB, GetDirF6_5OB, LoadF6FromXL, WriteLoadF6}, {GetDirF6_6DB, GetDirF6_6OB, LoadF6FromXL, WriteLoadF6},
      {GetDirF6_7DB, GetDirF6_7OB, LoadF6FromXL, WriteLoadF6},
  };
  return nType >= 1 && nType <= 7 ? &kinds[nType - 1] : nullptr;
}

void Say(const std::string& text) { gui::Ui().Message(text); }

// The menu item of a kind.
const char* KindTitle(int nType) {
  static const char* titles[] = {"Баланс 0503730",
                                 "Отчет о финансовых результатах 0503721",
                                 "ПЗ, ф.0503768,ОС/МЗ(4) субсидия на выполнение госзадания",
                                 "ПЗ, ф.0503768,ОС/МЗ(2) собственные доходы учреждения",
                                 "ПЗ, ф.0503768,ОС/МЗ(5) субсидия на иные цели",
                                 "ПЗ, ф.0503768,ОС/МЗ(6) бюджетные инвестиции",
                                 "ПЗ, ф.0503768,ОС/МЗ(7) средства ОМС"};
  return nType >= 1 && nType <= 7 ? titles[nType - 1] : "";
}

// Whether the period's catalogue of reports lists a form of this file stem (true when the
// catalogue cannot be read: then nothing is claimed about it).
bool CatalogHasStem(const std::string& stem) {
  const std::string catalog = CatalogPath();
  if (catalog.empty() || !os::FileExists(catalog)) return true;
  try {
    table::OpenOptions plain;
    plain.readOnly = true;
    plain.alias = "XLSCATALOG";
    table::Workspace& ws = table::Areas();
    const int previous = ws.CurrentNumber();
    table::WorkArea& a = ws.Use(catalog, plain);
    const int number = a.number();
    bool found = !a.HasField("FAIL");
    for (a.GoTop(); !found && !a.Eof(); a.Skip()) {
      std::string fail = Upper(AllTrim(FieldText(a, "FAIL")));
      if (const std::size_t dot = fail.rfind('.'); dot != std::string::npos) fail.resize(dot);
      found = fail == Upper(stem);
    }
    ws.Close(number);
    ws.Select(previous);
    return found;
  } catch (const table::TableError&) {
    return true;
  }
}

// The caption of a cell of the settings, for the warning on an unset one.
std::string CellCaption(int nType, int index) {
  static const char* bal[] = {"БАЛАНС: код формы в бланке EXCEL", "БАЛАНС: первая ячейка с цифровым значением"};
  static const char* f2[] = {"ФИН.РЕЗУЛЬТАТ: код формы в бланке EXCEL",
                             "ФИН.РЕЗУЛЬТАТ: первая ячейка с цифровым значением"};
  static const char* f6[] = {"Форма 0503768: код формы в бланке EXCEL", "Форма 0503768: первая ячейка с цифровым значением",
                             "Форма 0503768: 2 ячейка с цифровым значением",
                             "Форма 0503768: 3 ячейка с цифровым значением"};
  if (nType == 1) return bal[index];
  if (nType == 2) return f2[index];
  return f6[index];
}

// The cells a kind reads that are unset (0 or less) or leave the line-code column off the sheet.
std::vector<std::string> UnsetCells(const MainCells& cells, int nType) {
  std::vector<std::string> out;
  const int needed = nType >= 3 ? 4 : 2;
  for (int i = 0; i < needed; ++i) {
    const Cell c = i < static_cast<int>(cells.size()) ? cells[i] : Cell{};
    bool bad = c.col < 1 || (i != 2 && i != 3 && c.row < 1);
    if (i == 1 && !bad) bad = c.col - (nType == 2 ? 2 : 1) < 1;  // the line codes lie to its left
    if (bad) out.push_back("«" + CellCaption(nType, i) + "»");
  }
  return out;
}

std::string PrivateName(const std::string& target) {
  RegisterImportWorkKind();
  return os::FolderOf(target) + os::MarkedName(kImportWorkKind, os::FileNameOf(target));
}

// A form whose layout differs from its blank's is rebuilt whole beside it and renamed over it,
// the form still held: the copy reaches the disk before the rename, the folder after.
WriteResult RebuildUnderHold(const std::string& base, const std::string& target, const ReadRows& data, const Kind& kind,
                             const StepFn& step) {
  const std::string work = PrivateName(target);
  std::string error;
  if (!os::CopyFileSafe(base, work, &error)) throw RunFailure(error, work);
  WriteResult result;
  try {
    {
      table::OpenOptions options;
      options.exclusive = true;
      options.alias = "XLSIMPORT";
      // A private copy that replaces the form only whole: cut off, it is thrown away and the
      // form was never touched, so it keeps no journal (whose restore would name the copy).
      options.journal = false;
      table::Workspace& ws = table::Areas();
      const int previous = ws.CurrentNumber();
      const int number = ws.Use(work, options).number();
      try {
        result = kind.writer(*ws.Select(number), data, step, nullptr);
      } catch (...) {
        ws.Close(number);
        ws.Select(previous);
        throw;
      }
      ws.Close(number);
      ws.Select(previous);
    }
    if (result.loaded > 0) {
      {
        os::File f;
        if (!f.Open(work, true) || !f.Sync())
          throw RunFailure("не удалось сохранить таблицу на диск: " + os::File::LastErrorText(), work);
      }
      os::WritePoint();
      std::error_code ec;
      std::filesystem::rename(work, target, ec);
      if (ec) throw RunFailure("не удалось заменить таблицу отчета " + target + ": " + ec.message(), target);
      os::File::SyncFolder(os::FolderOf(target));
      return result;
    }
  } catch (...) {
    os::EraseFile(work);
    throw;
  }
  os::EraseFile(work);
  return result;
}

// "N4–N8" for a run of three or more columns in order, else "N4, N5".
std::string ColumnList(const std::vector<std::string>& columns) {
  bool run = columns.size() >= 3;
  for (std::size_t i = 1; run && i < columns.size(); ++i)
    run = std::stoi(columns[i].substr(1)) == std::stoi(columns[i - 1].substr(1)) + 1;
  if (run) return columns.front() + "–" + columns.back();
  std::string out;
  for (const std::string& c : columns) out += (out.empty() ? "" : ", ") + c;
  return out;
}

// The figures of some value columns, by record number (records marked deleted left out).
using FiguresByRecord = std::map<long, std::vector<double>>;
FiguresByRecord Figures(table::WorkArea& area, const std::vector<std::string>& columns) {
  FiguresByRecord out;
  if (columns.empty()) return out;
  for (long r = 1; r <= area.LastRec(); ++r) {
    area.GoTo(r);
    if (area.Deleted()) continue;
    std::vector<double>& row = out[r];
    for (const std::string& c : columns) row.push_back(area.HasField(c) ? area.Get(c).num() : 0.0);
  }
  return out;
}

// The closing line on the figures the import took from the columns the book does not carry:
// the columns that held any, and how many cells.
std::string ClearedText(const std::string& target, const std::vector<std::string>& columns, const FiguresByRecord& before) {
  if (columns.empty() || before.empty()) return "";
  FiguresByRecord after;
  try {
    table::OpenOptions plain;
    plain.readOnly = true;
    plain.alias = "XLSAFTER";
    table::Workspace& ws = table::Areas();
    const int previous = ws.CurrentNumber();
    const int number = ws.Use(target, plain).number();
    after = Figures(*ws.Select(number), columns);
    ws.Close(number);
    ws.Select(previous);
  } catch (const table::TableError&) {
    return "";
  }
  std::vector<bool> hit(columns.size(), false);
  long cells = 0;
  for (const auto& [rec, old] : before) {
    const auto now = after.find(rec);
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (old[i] != 0 && (now == after.end() || now->second[i] != old[i])) {
        hit[i] = true;
        ++cells;
      }
  }
  if (cells == 0) return "";
  std::vector<std::string> cleared;
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (hit[i]) cleared.push_back(columns[i]);
  return std::string("\r\r") + (cleared.size() > 1 ? "Графы " : "Графа ") + ColumnList(cleared) +
         (cleared.size() > 1 ? ", которых нет в книге, очищены" : ", которой нет в книге, очищена") +
         " (ячеек с цифрами: " + std::to_string(cells) + ").";
}

// What the driver keeps open until its clean-up.
struct Run {
  gui::Part* root = nullptr;
  std::unique_ptr<ProgressBar> bar;
  void step() {
    if (bar) bar->increment();
  }
  void cleanUp(bool tablesAndBanner) {
    if (tablesAndBanner) {
      table::Areas().CloseAll();
      table::Areas().Select(1);
    }
    if (bar) bar->destroy();
    bar.reset();
    SetToOem();
    if (!tablesAndBanner) return;
    if (root) gui::SetAppFocus(root);
    if (HasAction("InfoBox")) CallAction("InfoBox", {Value(Ctx().Imma), Value(Ctx().nam_peri), Value()});
  }
};

}  // namespace

namespace {
// Under the form's exclusive hold no other import of it lives: every work copy of it is dead.
void RemoveImportTemporaries(const std::string& target) {
  RegisterImportWorkKind();
  os::LeftoverSweep ask;
  ask.kinds = {kImportWorkKind};
  ask.only = os::FileNameOf(target);
  ask.callerHoldsRun = true;
  os::SweepLeftovers(os::FolderOf(target), ask);
}
}  // namespace

std::vector<std::string> SweepDeadImportTemporaries(const std::string& folder) {
  RegisterImportWorkKind();
  os::LeftoverSweep ask;
  ask.kinds = {kImportWorkKind};
  // Only a marked work copy whose form no import holds now: a cut-off import, told once per form.
  std::vector<std::string> forms;
  for (const os::SweptLeftover& gone : os::SweepLeftovers(folder, ask)) {
    const std::string path = os::JoinPath(folder, gone.mark.base);
    if (std::find(forms.begin(), forms.end(), path) == forms.end()) forms.push_back(path);
  }
  return forms;
}

std::string CutOffImportText(const std::string& form) {
  std::string stem = Upper(std::filesystem::path(form).stem().string());
  if (stem.size() > 3) stem.resize(stem.size() - 3);  // the year's two digits and the period's
  std::string title;
  if (stem == "F1") title = "Баланс 0503730";
  else if (stem == "F2") title = "Отчет о финансовых результатах 0503721";
  else if (stem.rfind("F68", 0) == 0) title = "Пояснительная записка 0503768";
  const std::string named = title.empty() ? "форма " + form : "форма «" + title + "» (" + form + ")";
  return "Загрузка из Excel была прервана до замены формы: " + named +
         " осталась в прежнем виде; при необходимости выполните загрузку заново.";
}

std::string GetDirBALDB(int nYear, int nKva) { return FormFile("F1", nYear, nKva); }
std::string GetDirF2DB(int nYear, int nKva) { return FormFile("F2", nYear, nKva); }
std::string GetDirF6_4DB(int nYear, int nKva) { return FormFile("F68", nYear, nKva); }
std::string GetDirF6_2DB(int nYear, int nKva) { return FormFile("F68P", nYear, nKva); }
std::string GetDirF6_5DB(int nYear, int nKva) { return FormFile("F68C", nYear, nKva); }
std::string GetDirF6_6DB(int nYear, int nKva) { return FormFile("F68I", nYear, nKva); }
std::string GetDirF6_7DB(int nYear, int nKva) { return FormFile("F68M", nYear, nKva); }
std::string GetDirBALOB() { return BlankFile("F1"); }
std::string GetDirF2OB() { return BlankFile("F2"); }
std::string GetDirF6_4OB() { return BlankFile("F68"); }
std::string GetDirF6_2OB() { return BlankFile("F68P"); }
std::string GetDirF6_5OB() { return BlankFile("F68C"); }
std::string GetDirF6_6OB() { return BlankFile("F68I"); }
std::string GetDirF6_7OB() { return BlankFile("F68M"); }

void ImportXLS(int nType) {
  const WorkContext& c = Ctx();
  if (!(c.nKvart > 0)) {
    Say("Не выбран отчетный период.\rЗагрузить данные невозможно.");
    return;
  }
  if (!(c.kodorg > 0)) {
    Say("Не выбрана организация.\rЗагрузить данные невозможно.");
    return;
  }
  // After a consolidated kind was chosen MARDB names its folder: the import fills only the
  // institution's own form.
  if (os::WithSeparator(os::NormalizeSeparators(c.MARDB)) != os::WithSeparator(InstitutionFolder(c.kodorg))) {
    Say("Выбран сводный отчет, а не отчет учреждения.\rЗагрузить данные невозможно.");
    return;
  }
  ImportXLS_GO(RootWindow(), nType);
}

namespace {

// The book's cells the import reads by: every one set, and the form code where they say.
// False once the refusal is told.
bool CellsFit(const workbook::Sheet& sheet, const MainCells& cells, int nType) {
  if (const auto unset = UnsetCells(cells, nType); !unset.empty()) {
    std::string names;
    for (const auto& n : unset) names += (names.empty() ? "" : ", ") + n;
    Say("В настройках параметров загрузки не задана ячейка: " + names +
        ".\r\rПроверьте настройки параметров загрузки.");
    return false;
  }
  if (!CheckValidFile(sheet, cells, nType)) {
    // Only the first sheet is read: a form on another sheet of the book is never seen.
    static const char* codes[] = {"", "0503730", "0503721", "0503768", "0503768", "0503768", "0503768", "0503768"};
    Say("Неподходящий формат файла. Загрузка не возможна.\r\rПроверьте настройки параметров загрузки или выбирете "
        "другой файл.\rЧитается только первый лист книги («" + sheet.name() + "»): код формы " +
        (nType >= 1 && nType <= 7 ? codes[nType] : "") + " ищется в его ячейке " +
        workbook::CellName(cells[0].row, cells[0].col) + ".");
    return false;
  }
  return true;
}

// The table the form is built from: the period's blank, or the old form when there is no blank.
// Neither: said before the question, with what is missing and whether the period's reports
// have the form at all, and empty.
std::string BaseOf(const Kind& kind, const std::string& target, int nType) {
  const std::string blank = kind.blank();
  if (os::FileExists(blank) && os::FolderExists(os::FolderOf(target))) return os::ResolveOrSame(blank);
  if (os::FileExists(target)) return target;  // no blank: the old table is filled
  const std::string stem = std::filesystem::path(blank).stem().string();
  std::string text = "Не найден файл БД: нет бланка формы за период (" + blank + ") и нет таблицы отчета учреждения (" +
                     target + ").";
  if (!CatalogHasStem(stem))
    text += "\rВ отчетах периода нет формы «" + std::string(KindTitle(nType)) + "» (" + stem +
            "): загружать ее некуда.";
  Say(text + "\rДанные не загружены.");
  return {};
}

// The form is rebuilt from its blank: value columns the book does not carry lose their
// figures, and the user is told which before answering.
std::vector<std::string> NotCarriedColumns(const std::string& base, const std::string& target, const workbook::Sheet& sheet,
                                           const std::optional<PrintoutLayout>& printout, int nType) {
  if (base.empty() || base == target) return {};
  try {
    const table::Structure structure = table::ReadStructure(base);
    return printout ? ColumnsNotPrinted(sheet, *printout, structure) : ColumnsNotCarried(structure, nType);
  } catch (const table::TableError&) {
    // Told when the blank is opened.
  }
  return {};
}

// The value columns the import writes that the table to fill lacks (a state-owned
// institution's balance 0503130 has six, the import's 0503730 eight): judged before the
// question, so the user is never asked for an import that cannot be written.
std::vector<std::string> MissingValueFields(const std::string& table, int nType) {
  std::vector<std::string> missing;
  try {
    const table::Structure structure = table::ReadStructure(table);
    for (int f = 1; f <= ValueFieldsOf(nType); ++f) {
      const std::string name = "N" + std::to_string(f);
      if (std::none_of(structure.begin(), structure.end(),
                       [&name](const table::FieldDef& d) { return Upper(AllTrim(d.name)) == name; }))
        missing.push_back(name);
    }
  } catch (const table::TableError&) {
    // Told when the table is opened.
  }
  return missing;
}

// The question as it always read, then whose form is filled and from which book.
bool UserAgrees(const std::string& cDir, const std::vector<std::string>& notCarried) {
  const WorkContext& c = Ctx();
  const std::string institution = AllTrim(c.Imma).empty() ? "код " + std::to_string(c.kodorg) : AllTrim(c.Imma);
  std::string question = "Выполнить загрузку отчета за " + std::to_string(c.nKvart) + " квартал " + PeriodYYYY() +
                         " г.?\rУчреждение: " + institution + "\rФайл: " + cDir;
  if (!notCarried.empty())
    question += "\r" + std::string(notCarried.size() > 1 ? "Графы " : "Графа ") + ColumnList(notCarried) +
                (notCarried.size() > 1 ? ", которых нет в книге, будут очищены." : ", которой нет в книге, будет очищена.");
  // «Нет» is the default: Return alone never loads a book over the form.
  return gui::Ui().Confirm(question, "Подтверждение", gui::ConfirmButtons::YesNo, false, gui::MsgIcon::Question);
}

// The form is held for exclusive use until its new figures are in place: a form open at
// another workplace refuses the import, and no other run can write it meanwhile. The area's
// number, or nothing once the refusal is told.
std::optional<int> HoldForm(const std::string& target) {
  try {
    table::OpenOptions hold;
    hold.exclusive = true;
    hold.alias = "XLSHOLD";
    return table::Areas().Use(target, hold).number();
  } catch (const table::TableError& e) {
    Say(TableStateOf(target) == TableState::Busy ? std::string("Отчет открыт на другом рабочем месте. Данные не загружены.")
                                                  : std::string("Ошибка записи в таблицу отчета: ") + e.what() +
                                                        "\rДанные не загружены.");
    return std::nullopt;
  }
}

// The figures written into the held form: filled in place when it is its own base or has its
// blank's layout, else rebuilt beside it. A failure of the table or the writer is thrown.
WriteResult WriteHeld(int held, const std::string& base, const std::string& target, const ReadRows& data, const Kind& kind,
                      Run& run) {
  table::Workspace& areas = table::Areas();
  table::WorkArea& form = *areas.Select(held);
  if (base == target)  // no blank: the old table is filled
    return kind.writer(form, data, [&run] { run.step(); }, nullptr);
  WriteResult result;
  table::OpenOptions plain;
  plain.readOnly = true;
  plain.alias = "XLSBLANK";
  const int blankArea = areas.Use(base, plain).number();
  try {
    table::WorkArea& blankTable = *areas.Select(blankArea);
    if (SameLayout(*areas.Select(held), blankTable)) {
      result = kind.writer(*areas.Select(held), data, [&run] { run.step(); }, &blankTable);
    } else {
      areas.Close(blankArea);
      result = RebuildUnderHold(base, target, data, kind, [&run] { run.step(); });
    }
  } catch (...) {
    if (areas.Select(blankArea)) areas.Close(blankArea);
    throw;
  }
  if (areas.Select(blankArea)) areas.Close(blankArea);
  return result;
}

}  // namespace

void ImportXLS_GO(gui::Part* oRootDlg, int nType) {
  SetToAnsi();
  Run run;
  run.root = oRootDlg;
  gui::Part* window = RootWindow() ? RootWindow() : gui::AppDesktop();
  const gui::Size ws = window->currentSize();
  run.bar = std::make_unique<ProgressBar>(window, nullptr, gui::Point{ws.width / 2 - 200, ws.height / 2},
                                          gui::Size{400, 24});
  run.bar->create();
  run.bar->setMinimum(1);
  run.bar->setMaximum(100);

  std::string folder = DataRoot() + "XLS_IMPORT/";
  if (!os::FolderExists(folder)) folder = DataRoot();
  const std::optional<std::string> chosen =
      gui::Ui().OpenFileName("Загрузка отчета из EXCEL", os::ResolveOrSame(folder),
                             {{"Книги Excel (*.xls, *.xlsx)", "*.xls *.XLS *.xlsx *.XLSX"},
                              {"*.xls", "*.xls *.XLS"},
                              {"*.xlsx", "*.xlsx *.XLSX"}});
  run.step();
  const std::string cDir = chosen ? AllTrim(*chosen) : std::string();
  if (cDir.empty()) {
    run.cleanUp(false);
    return;
  }
  if (!os::FileExists(cDir)) {
    Say("Не найден файл баланса в формате *.XLS");
    run.cleanUp(true);
    return;
  }
  // The workbook is read once, whole, before anything is decided or written.
  std::optional<workbook::Workbook> book;
  try {
    book.emplace(OpenBook(cDir));
  } catch (const workbook::WorkbookError& e) {
    Say(std::string(e.what()) + "\rДанные не загружены.");
    run.cleanUp(true);
    return;
  }
  const workbook::Sheet& sheet = book->sheet(0);
  const MainCells cells = GetMainCell(cDir, nType, &sheet);
  if (!CellsFit(sheet, cells, nType)) {
    run.cleanUp(true);
    return;
  }
  const WorkContext& c = Ctx();
  const Kind* kind = KindOf(nType);
  if (!kind) {
    run.cleanUp(true);
    return;
  }
  const std::string target = os::ResolveOrSame(kind->formTable(c.GODD, c.nKvart));
  std::string base = BaseOf(*kind, target, nType);
  if (base.empty()) {
    run.cleanUp(true);
    return;
  }
  // A printout of the program is read as it was printed.
  const std::optional<PrintoutLayout> printout = PrintoutLayoutOf(sheet, nType);
  if (const std::vector<std::string> missing = MissingValueFields(base, nType); !missing.empty()) {
    Say("Загрузка «" + std::string(KindTitle(nType)) + "» пишет графы N1–N" + std::to_string(ValueFieldsOf(nType)) +
        ", а в таблице " + base + (missing.size() > 1 ? " нет граф " : " нет графы ") + ColumnList(missing) +
        ": эта форма из EXCEL не загружается.\rДанные не загружены.");
    run.cleanUp(true);
    return;
  }
  const std::vector<std::string> notCarried = NotCarriedColumns(base, target, sheet, printout, nType);
  if (!UserAgrees(cDir, notCarried)) {
    Say("Не указан период отчета. Данные не загружены.");
    run.cleanUp(true);
    return;
  }
  run.bar->setMaximum(210);
  ReadRows data;
  try {
    data = printout ? LoadPrintout(sheet, *printout, nType, [&run] { run.step(); })
                    : kind->loader(sheet, cells, [&run] { run.step(); });
  } catch (const ReadRefused& e) {
    Say(std::string(e.what()) + "\rДанные не загружены.");
    run.cleanUp(true);
    return;
  }
  book.reset();
  if (const std::string leftOut = LeftOutText(data); !leftOut.empty()) Say(leftOut);

  SetToOem();
  run.step();
  run.bar->setMaximum(210 + static_cast<double>(data.size()));
  table::Workspace& areas = table::Areas();
  // A first import: the blank becomes the form (copied beside it and renamed into place).
  if (!os::FileExists(target)) {
    std::string error;
    if (!forms::MakeFormFromBlank(base, target, &error)) {
      Say("Не удалось подготовить таблицу отчета: " + error + "\rДанные не загружены.");
      run.cleanUp(true);
      return;
    }
    base = target;
  }
  const std::optional<int> hold = HoldForm(target);
  if (!hold) {
    run.cleanUp(true);
    return;
  }
  const int held = *hold;
  RemoveImportTemporaries(target);
  run.step();
  // The figures of the columns the book does not carry, as the form holds them now.
  const FiguresByRecord before = base != target ? Figures(*areas.Select(held), notCarried) : FiguresByRecord{};
  WriteResult result;
  bool written = false;
  std::string failure;
  try {
    result = WriteHeld(held, base, target, data, *kind, run);
    written = true;
  } catch (const std::runtime_error& e) {  // the table's own failures and the writer's (RunFailure)
    failure = e.what();
  }
  areas.Close(held);
  // No bare progress strip is left behind the closing boxes.
  run.bar->destroy();
  run.bar.reset();
  // Told only now, the figures in place and the form let go.
  if (!written) {
    Say("Ошибка записи в таблицу отчета: " + failure + "\rДанные не загружены.");
  } else {
    if (result.loaded > 0) result.summary += ClearedText(target, notCarried, before);
    Say(result.summary);
    Say(result.loaded > 0 ? "Данные загружены." : "Данные не загружены.");
  }
  run.cleanUp(true);
}

}  // namespace tamrel::sheetin
