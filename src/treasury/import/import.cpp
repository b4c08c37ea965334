#include "treasury/import/import.h"

#include "calc/provsym.h"
#include "calc/recalc.h"
#include "catalog/files.h"
#include "forms/entry.h"
#include "forms/formmodel.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "treasury/export/kinds.h"
#include "treasury/format/exchange_file.h"
#include "treasury/import/engine.h"
#include "treasury/import/layouts.h"
#include "ui/actions.h"
#include "ui/boundedlist.h"
#include "ui/reclock.h"

namespace tamrel::treasury::fkimport {

namespace {

constexpr const char* kNotDone = "Загрузка не выполнена";
constexpr const char* kNoImport = "Для этой формы нет загрузки из формата ФК";
// A report's file is kilobytes (a form has at most a few thousand lines of some 250
// characters); past this it is no report, and it is refused before it is read.
constexpr long long kMaxFileBytes = 4LL * 1024 * 1024;
// A report's tables hold a few thousand lines at most; a file of short lines within the size
// bound can hold hundreds of thousands, each parsed and loaded apart (some 2 KB and a walk of the
// form each). Past this the file is no report, refused before a line is parsed.
constexpr std::size_t kMaxFileRows = 20000;

// The form code of the file the export writes for a form table of this stem ("F73D"), "" when
// it writes none.
std::string ExportedCodeOf(const std::string& stem) {
  for (const ReportKind& kind : ReportKinds()) {
    for (std::size_t i = 0; i < kind.stems.size() && i < kind.codes.size(); ++i)
      if (Upper(kind.stems[i]) == stem) return kind.codes[i];
    if (!kind.secondStem.empty() && Upper(kind.secondStem) == stem && !kind.codes.empty()) return kind.codes.front();
  }
  return std::string();
}

// A form without an import: where the export writes its file, the message says that this file
// is not read, rather than that there is none.
std::string NoImport(const WorkContext& context) {
  std::string stem = Upper(AllTrim(context.IMA));
  if (Right(stem, 4) == ".DBF") stem = Left(stem, Len(stem) - 4);
  if (Len(stem) > 3) stem = Left(stem, Len(stem) - 3);  // the year's two digits and the period
  const std::string code = ExportedCodeOf(stem);
  if (code.empty()) return std::string(kNoImport) + ".\r";
  return std::string(kNoImport) + ": файл " + code + (context.nKvart == 4 ? "Y01.TXT" : "Q01.TXT") +
         ", который пишет ее выгрузка, загрузка не читает.\r";
}

// The report date a file of the period carries (the export's own rule).
std::string ExpectedDate(int year, int period) { return HeaderDatesOf(year, period).reportDate; }

std::string Joined(const std::vector<std::string>& list, const std::string& separator) {
  std::string out;
  for (const std::string& item : list) out += (out.empty() ? "" : separator) + item;
  return out;
}

bool HasText(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (!AllTrim(line).empty()) return true;
  return false;
}

// The refusal of values the form's columns can't hold, each quoted as the file has it.
std::string Unwritable(const forms::FormModel& model, const LoadResult& loaded) {
  std::string text = "Значения из файла не могут быть записаны в форму " + os::FileNameOf(model.path()) + ":\r";
  for (std::size_t i = 0; i < loaded.unwritable.size() && i < 11; ++i) text += loaded.unwritable[i] + "\r";
  if (loaded.unwritable.size() > 11) text += "... и еще " + std::to_string(loaded.unwritable.size() - 11) + "\r";
  return text;
}

// The form goes back to the row the user stood on.
void Back(table::WorkArea* area, long rec) {
  if (area && rec > 0) area->GoTo(rec);
}

// The file read and judged whole before anything is asked or written: its size, its format,
// its form code and date, its rows, and whether the open form reads its lines at all. False
// once the refusal is told.
bool ReadAndJudge(const std::string& path, const FileCode& fileCode, ExchangeFile& file, const Layout*& layout) {
  const WorkContext& context = Ctx();
  gui::UiPort& ui = gui::Ui();
  // A file past the bound is refused before it is read.
  if (const auto size = os::FileSize(path); size && *size > kMaxFileBytes) {
    // The size as it is: rounded to kilobytes, a file a few bytes past the bound read as the bound.
    ui.Message("Файл " + path + " слишком велик для отчета (" + std::to_string(*size) + " байт, не более " +
                   std::to_string(kMaxFileBytes) + " байт).\r" + kNotDone,
               "Внимание");
    return false;
  }
  std::string bytes;
  if (!HasText(read_sapka(path, bytes))) {
    ui.Message("В файле для загрузки нет строк с данными " + path);
    return false;
  }
  std::string error;
  if (!ParseExchangeFile(bytes, file, &error)) {
    ui.Message("Файл " + path + " не в формате 'ФК. Электронный бюджет':\r" + error + "\r" + kNotDone, "Внимание");
    return false;
  }
  bool formOk = false;
  for (const std::string& accepted : fileCode.formCodes)
    formOk = formOk || Upper(AllTrim(file.formCode)) == Upper(accepted);
  if (!formOk) {
    ui.Message("Файл " + path + " содержит форму с кодом " + AllTrim(file.formCode) + ",\rа для открытой формы нужен файл с кодом " +
                   Joined(fileCode.formCodes, " или ") + ".\r" + kNotDone,
               "Внимание");
    return false;
  }
  const std::string expected = ExpectedDate(context.GODD, context.nKvart);
  if (AllTrim(file.reportDate) != expected) {
    ui.Message("Файл " + path + " составлен на дату " + AllTrim(file.reportDate) + ",\rа форма открыта за период на " +
                   expected + ".\r" + kNotDone,
               "Внимание");
    return false;
  }
  // The kind of period the export writes beside the date (a quarter's or the year's report).
  const std::string periodKind = HeaderDatesOf(context.GODD, context.nKvart).periodKind;
  if (AllTrim(file.periodKind) != periodKind) {
    ui.Message("Файл " + path + " составлен с видом периода ПРД=" + AllTrim(file.periodKind) +
                   ",\rа для формы за этот период нужен ПРД=" + periodKind + ".\r" + kNotDone,
               "Внимание");
    return false;
  }

  std::size_t fileRows = 0;
  for (const ExchangeTable& block : file.tables) fileRows += block.rows.size();
  if (fileRows > kMaxFileRows) {
    ui.Message("Файл " + path + " не похож на отчет: в его таблицах " + std::to_string(fileRows) + " строк, а в отчете их не более " +
                   std::to_string(kMaxFileRows) + ".\rФорма не изменена. " + kNotDone,
               "Внимание");
    return false;
  }

  layout = FindLayout(context.grupa, context.MEDIKI);
  // A file code shared with another kind of institution's form (VVVV of 0503730's certificate,
  // read by state-owned institutions' group 6): this form reads none of its lines.
  if (!layout) {
    ui.Message("Строки файла " + path + " в эту форму не загружаются: для этой формы и вида учреждения нет загрузки "
                   "из формата ФК.\rФорма не изменена. " + kNotDone,
               "Внимание");
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> CandidateFiles(const std::string& folder, const std::string& fileCode, int nKvart) {
  const std::string letter = nKvart == 4 ? "Y" : "Q";
  std::vector<std::string> out;
  for (int i = 1; i <= 4; ++i) out.push_back(os::WithSeparator(folder) + fileCode + letter + "0" + std::to_string(i) + ".TXT");
  return out;
}

std::vector<std::string> read_sapka(const std::string& path, std::string& bytes) {
  bytes = os::ReadFile(path).value_or(std::string());
  return DecodeExchangeLines(bytes);
}

namespace {

// The import's own refusals of the run before a file is looked for. False once told.
bool MayImport(const WorkContext& context, gui::UiPort& ui) {
  if (context.GODD < 2019) {
    ui.Message("Пользователю не разрешена данная операция!");
    return false;
  }
  if (AllTrim(context.GLAVVA).empty()) {
    ui.Message("Не введен Код Главы. Пользователю не разрешена данная операция!");
    return false;
  }
  return true;
}

// The first candidate present as a file, or empty.
std::string FirstPresent(const std::vector<std::string>& candidates) {
  for (const std::string& cand : candidates)
    if (auto found = os::Resolve(cand); found && os::FileExists(*found)) return *found;
  return {};
}

// The first candidate present as something else (a folder, a pipe), which is never opened:
// "no file" would send the user looking for one that stands there.
std::string FirstNotAFile(const std::vector<std::string>& candidates) {
  for (const std::string& cand : candidates)
    if (auto found = os::Resolve(cand); found && !os::FileExists(*found)) return *found;
  return {};
}

// Parse pass: nothing is written. A field the export never writes makes the file a damaged one,
// told here. False once told.
bool ParseFile(const std::string& path, const ExchangeFile& file, const Layout* layout, ParseResult& parsed) {
  const WorkContext& context = Ctx();
  gui::UiPort& ui = gui::Ui();
  std::vector<FileRow> rows;
  for (const ExchangeTable& block : file.tables)
    for (std::size_t i = 0; i < block.rows.size(); ++i)
      rows.push_back({block.number, block.rows[i], block.firstLine > 0 ? block.firstLine + static_cast<int>(i) : 0});
  ParseContext parseContext{context.MEDIKI, context.GLAVVA, {}};
  parseContext.progress = [&ui](std::size_t done, std::size_t all) {
    ui.Progress("Чтение файла казначейства", static_cast<double>(done), 0, static_cast<double>(all));
  };
  if (layout) parsed = ParseRows(*layout, context.grupa, rows, parseContext);
  if (parsed.damaged > 0) {
    std::string text = "Файл " + path + " поврежден: в " + std::to_string(parsed.damaged) +
                       " строках суммы или коды записаны не так, как их пишет выгрузка:\r";
    for (const std::string& said : parsed.damagedList) text += said + "\r";
    ui.Message(text + "Форма не изменена. " + kNotDone, "Внимание");
    return false;
  }
  return true;
}

// Values the form's columns can't hold refuse the file before the question, like every
// other refusal: a trial load into the form as it stands now. False once told.
bool TrialLoadFits(const Layout* layout, const ParseResult& parsed, table::WorkArea& area) {
  const WorkContext& context = Ctx();
  if (parsed.lines.empty()) return true;
  forms::FormModel trial = forms::FormModel::Read(area);
  std::vector<ParsedLine> lines = parsed.lines;
  const LoadResult tried = LoadIntoModel(layout, context.grupa, context.MEDIKI, lines, trial, area.codePage());
  if (tried.unwritable.empty()) return true;
  gui::Ui().Message(Unwritable(trial, tried) + kNotDone, "Внимание");
  return false;
}

// A file of no line the form takes (a header and empty tables) zeroes nothing: the question
// says so rather than speak of a zeroing and a load.
bool UserAgrees(const std::string& path, const ExchangeFile& file, bool nothing) {
  const std::string question = nothing ? "В файле нет ни одной строки для этой формы: форма не будет обнулена,\r"
                                         "ее строки будут только пересчитаны. Выполнить пересчет?"
                                       : "Перед заполнением форма будет обнулена. Выполнить загрузку?";
  return gui::Ui().Confirm(question + "\r\rФайл: " + path + "\rОтчетная дата: " + AllTrim(file.reportDate), "Внимание",
                           gui::ConfirmButtons::YesNo, false, gui::MsgIcon::Question);
}

// The loaded form's in-row recalculation, and the whole-form one that follows the message done
// ahead on a copy (into `recalculated`), so that the message names every figure it will leave
// other than the file had it; the total lines are then settled against those sums.
void RecalculateLoaded(const Layout* layout, ParseResult& parsed, const forms::FormModel& before,
                       forms::FormModel& model, forms::FormModel& recalculated, LoadResult& loaded) {
  const WorkContext& context = Ctx();
  calc::InRowContext inRow = calc::ContextInRow();
  if (context.grupa > 0) inRow.N = context.grupa;
  auto recalculate = [&] {
    for (long record = 1; record <= model.RecCount(); ++record)
      if (!model.Deleted(record)) calc::ApplyInRow(model, record, inRow);
    recalculated = model;
    if (recalculated.HasField("FORMULA")) {
      calc::RecalcReport report;
      calc::RecalculateModel(recalculated, calc::ContextOptions(true), report);
    }
  };
  recalculate();
  // The total lines are compared with the sums the recalculation made of the loaded lines.
  if (SettleSums(layout, parsed.lines, before, recalculated, model, loaded)) recalculate();
}

// One write under the locks of every record that changes. False once the refusal is told.
bool WriteForm(forms::FormModel& model, table::WorkArea& area) {
  const forms::FormModel::WriteResult written =
      model.Write(area, [](table::WorkArea& workArea, long record) { return RECLOCK(workArea, record, 5); });
  if (written.ok) return true;
  gui::UiPort& ui = gui::Ui();
  if (written.refusedRecord > 0)
    ui.Message("Форма " + os::FileNameOf(model.path()) + " занята другим пользователем (запись " +
                   std::to_string(written.refusedRecord) + ").\rФорма не изменена. " + kNotDone,
               "Внимание");
  else
    ui.Message("Форма " + os::FileNameOf(model.path()) + " не записана:\r" + written.error, "Внимание");
  return false;
}

// The recalculation of the whole form by its formulas, after the load is told.
void RecalculateForm(const std::string& alias, table::WorkArea* area, long rec) {
  gui::UiPort& ui = gui::Ui();
  ui.Message("Выполняется предварительный расчет формы");
  calc::ZAPO_FODUBBL();
  if (table::Areas().Find(alias)) table::Areas().Select(alias);
  Back(area, rec);
  RefreshEntryBrowse();
  ui.Message("Предварительный расчет формы выполнен.\r\rНажмите кнопку 'ПЕРЕСЧИТАТЬ'");
}

}  // namespace

int ZA_IZ_FK() {
  const WorkContext& context = Ctx();
  gui::UiPort& ui = gui::Ui();
  if (!MayImport(context, ui)) return 0;
  const FileCode fileCode = FileCodeOf(context.grupa, context.MEDIKI, context.N);
  const std::string folder = os::WithSeparator(context.MARV) + "FK_IMPORT/";
  SOZ_DIIR(os::WithSeparator(context.MARV) + "FK_IMPORT", "Функция ЗАГРУЗКА ИЗ ФК: ошибка создания директории");
  // A form with no file code has no treasury import at all: saying that no file was found would
  // send the user looking for one.
  if (fileCode.code.empty()) {
    ui.Message(NoImport(context) + kNotDone);
    return 0;
  }
  table::WorkArea* area = table::Areas().Current();
  if (!area) {
    ui.Message("Форма не открыта.\r" + std::string(kNotDone));
    return 0;
  }
  const long rec = area->RecNo();
  const std::string alias = area->alias();

  const std::vector<std::string> candidates = CandidateFiles(folder, fileCode.code, context.nKvart);
  const std::string path = FirstPresent(candidates);
  if (path.empty()) {
    if (const std::string other = FirstNotAFile(candidates); !other.empty())
      ui.Message("На месте файла для загрузки из формата ФК " + other +
                 (os::FolderExists(other) ? " папка" : " не обычный файл (канал или устройство)") + ": он не читается.\r" +
                 kNotDone);
    else
      ui.Message("Нет файла для загрузки из формата ФК " + candidates.front());
    return 0;
  }

  // Read and judged whole before anything is asked or written.
  ExchangeFile file;
  const Layout* layout = nullptr;
  if (!ReadAndJudge(path, fileCode, file, layout)) return 0;
  ParseResult parsed;
  if (!ParseFile(path, file, layout, parsed)) return 0;
  if (!TrialLoadFits(layout, parsed, *area)) {
    Back(area, rec);
    return 0;
  }

  const bool nothing = parsed.lines.empty();
  if (!UserAgrees(path, file, nothing)) {
    ui.Message(kNotDone);
    Back(area, rec);
    return 0;
  }

  if (parsed.pastCeiling) ui.Message("Загружаемый файл длиннее 200 строк", "Предупреждение!");

  // The form in memory: zeroed and loaded (when any line was taken), its lines recomputed;
  // then one write.
  forms::FormModel model = forms::FormModel::Read(*area);
  const forms::FormModel before = model;
  LoadResult loaded;
  if (!parsed.lines.empty())
    loaded = LoadIntoModel(layout, context.grupa, context.MEDIKI, parsed.lines, model, area->codePage());
  if (!loaded.unwritable.empty()) {
    // The form changed while the question stood.
    ui.Message(Unwritable(model, loaded) + kNotDone, "Внимание");
    Back(area, rec);
    return 0;
  }
  forms::FormModel recalculated = model;
  RecalculateLoaded(layout, parsed, before, model, recalculated, loaded);
  // A file of no line the layout takes leaves the form to its own recalculation.
  const std::vector<std::string> notReturned =
      parsed.lines.empty()
          ? std::vector<std::string>{}
          : NotReturned(loaded, ChangedAfterLoad(loaded, before, recalculated, context.grupa, context.MEDIKI));
  // A long list is kept whole beside the file.
  const std::string logPath =
      KeepWholeList(path + ".log",
                    "Загрузка " + path + " в форму " + os::FileNameOf(model.path()) + "\nНе возвращено из файла:",
                    notReturned, kShownNotReturned);
  // The label names the writes of the load and of the recalculation after it.
  const table::RunLabel label("загрузка из файла казначейства", context.IZZ);
  if (!WriteForm(model, *area)) {
    Back(area, rec);
    return 0;
  }
  // The grid shows the loaded figures before anything more is said about them.
  Back(area, rec);
  RefreshEntryBrowse();
  if (nothing) ui.Message("В файле " + path + " нет строк для этой формы: форма не обнулена, из файла ничего не загружено.\r" + kNotDone);
  else ui.Message(FinalMessage(loaded, notReturned, logPath));
  RecalculateForm(alias, area, rec);
  return 0;
}

void RegisterTreasuryImportActions() {
  RegisterAction("ZA_IZ_FK", [](const ActionArgs&) { return Value(static_cast<double>(ZA_IZ_FK())); });
}

}  // namespace tamrel::treasury::fkimport
