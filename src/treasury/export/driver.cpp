#include "treasury/export/driver.h"

#include <algorithm>
#include <memory>

#include "calc/provsym.h"
#include "calc/recalc.h"
#include "catalog/hooks.h"
#include "catalog/paths.h"
#include "catalog/period_catalog.h"
#include "catalog/school.h"
#include "platform/gui/ui_port.h"
#include "forms/formmodel.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "treasury/export/export_context.h"
#include "treasury/export/forms.h"
#include "treasury/export/kinds.h"
#include "treasury/export/rules.h"
#include "treasury/export/writer.h"
#include "ui/actions.h"
#include "ui/boundedlist.h"
#include "ui/progressbar.h"
#include "ui/savename.h"

namespace tamrel::treasury {

namespace {

constexpr const char* kCR = "\r";
constexpr const char* kNbsp = "\xC2\xA0";

std::string WholeNumber(double n) { return std::to_string(static_cast<long long>(n)); }

// The export's progress bar: made after the refusals, destroyed on every way out.
class ExportProgress {
 public:
  ExportProgress() {
    gui::Part* root = RootWindowOrDesktop();
    const gui::Size rs = root ? root->currentSize() : gui::Size{800, 600};
    bar_ = std::make_unique<ProgressBar>(root, nullptr, gui::Point{rs.width / 2 - 200, rs.height / 2},
                                         gui::Size{400, 24});
    bar_->create();
    bar_->setMinimum(1);
    bar_->setMaximum(10);
    bar_->increment();
  }
  ~ExportProgress() { bar_->destroy(); }
  void Step() { bar_->increment(); }

 private:
  std::unique_ptr<ProgressBar> bar_;
};

// The chosen name with ".TXT" when it has no ".txt" of its own.
std::string WithTxt(const std::string& path) {
  return Upper(os::ExtensionOf(os::FileNameOf(path))) == "TXT" ? path : path + ".TXT";
}

// The save dialog; asks before an existing file (in any letter case) is replaced. Nothing when
// cancelled.
std::optional<os::ChosenName> ChooseFile(const std::string& proposed) {
  return ChooseExportName({kSaveTitle, os::FolderOf(proposed), os::FileNameOf(proposed), {{"*.txt", "*.txt"}}, WithTxt,
                           false});
}

// The failure report of the readiness test: one box per missing item, then the general one.
void ReportNotReady(const ExportContext& x, bool tableOk) {
  gui::UiPort& ui = gui::Ui();
  if (!tableOk) ui.Message("Не найдена база данных отчета: " + x.cDirDB);
  if (AllTrim(x.ry5).empty()) ui.Message(std::string("Не заполнен ИНН подразделения") + kNbsp + ": " + x.Imma);
  if (AllTrim(x.ry2).empty() && AllTrim(x.RYKOV_POLN).empty())
    ui.Message("Не заполнено ФИО руководителя подразделения : " + x.Imma);
  ui.Message(kFailureText, "Ошибка");
}

// The lines with amounts that no rule of the form writes: named after the file, never dropped
// silently (the first 20 of a long list, the whole of it in `logPath`).
std::string NotesText(const std::vector<std::string>& notes, const std::string& logPath) {
  if (notes.empty()) return std::string();
  const std::string heading = "Не выгружены строки с суммами, не подходящие ни под одно правило формы:";
  std::string list = BoundedList(notes, KeepWholeList(logPath, heading, notes));
  list.pop_back();  // the last line end
  return std::string(kCR) + kCR + heading + kCR + list;
}

// The codes the export rewrote in the stored form (0503723's disbursements brought to the codes
// in force): the form changed, so the message says where.
std::string RecodedText(const std::vector<std::string>& recoded, const std::string& table, const std::string& logPath) {
  if (recoded.empty()) return std::string();
  const std::string heading = "В форме " + table + " коды заменены действующими (в таблице и в файле):";
  std::string list = BoundedList(recoded, KeepWholeList(logPath, heading, recoded));
  list.pop_back();  // the last line end
  return std::string(kCR) + kCR + heading + kCR + list;
}

// The codes the file holds other than the stored form (which keeps its own): read back, the
// form would get the file's.
std::string WrittenOtherwiseText(const std::vector<std::string>& codes, const std::string& table, const std::string& logPath) {
  if (codes.empty()) return std::string();
  const std::string heading = "В файл записаны коды иначе, чем в форме " + table + " (в таблице они не изменены):";
  std::string list = BoundedList(codes, KeepWholeList(logPath, heading, codes));
  list.pop_back();  // the last line end
  return std::string(kCR) + kCR + heading + kCR + list;
}

// The recalculation of a form table as its catalogue row describes it, quiet.
calc::RecalcOptions FormOptions(const PeriodCatalogRow& row, const ExportContext& x) {
  calc::RecalcOptions o;
  o.quiet = true;
  o.grupa = static_cast<int>(row.gruppa);
  o.GODD = x.GODD;
  o.nKvart = x.nKvart;
  o.istolb = static_cast<int>(row.kolstolb);
  o.ndop = static_cast<int>(row.nstolb1) - 1;
  o.IZZ = AllTrim(row.name);
  o.cacheKey = Upper(AllTrim(row.fail)) + "|" + std::to_string(x.GODD) + "|" + std::to_string(x.nKvart);
  o.inRow = true;
  o.inRowContext = calc::ContextInRow();
  o.inRowContext.N = o.grupa > 0 ? o.grupa : static_cast<int>(row.kod);
  o.inRowContext.GODD = x.GODD;
  o.inRowContext.nKvart = x.nKvart;
  o.kALGOR769 = o.inRowContext.kALGOR769;
  return o;
}

// The formula lines of the tables the export reads that the recalculation cannot compute as they
// stand (a sum too wide for its column, a formula that fails): such a line holds a figure no
// formula made, which the file would send as the total. "" when there is none. A consolidated
// report goes as the consolidation wrote it, as its check takes it.
std::string UncomputedTotals(const FormBuilder& builder, const ExportContext& x) {
  if (x.consolidated) return {};
  std::vector<PeriodCatalogRow> catalogue;
  if (!ReadCatalogue(CatalogPath(), catalogue, nullptr)) return {};
  std::string text;
  for (const SourceRules& sr : builder.rules.sources) {
    const std::string stem = sr.table.empty() ? x.kind->StemOf(x.nTypeRep) : sr.table == "2" ? x.kind->secondStem : sr.table;
    const std::string path = sr.table.empty() ? x.cDirDB : sr.table == "2" ? x.cDirDB2 : x.TablePath(sr.table);
    if (stem.empty() || !os::FileExists(path)) continue;  // the rows say what is missing
    const auto row = std::find_if(catalogue.begin(), catalogue.end(), [&stem](const PeriodCatalogRow& r) {
      return Upper(AllTrim(r.fail)) == Upper(stem) + ".DBF";
    });
    if (row == catalogue.end()) continue;
    std::vector<calc::FormulaFailure> failures;
    const calc::RecalcOptions o = FormOptions(*row, x);
    try {
      failures = calc::UncomputedLines(forms::FormModel::Load(path), o);
    } catch (const table::TableError&) {
      continue;  // the rows name a table that does not read
    }
    if (failures.empty()) continue;
    text += std::string(text.empty() ? "" : std::string(kCR) + kCR) + "Форма " + builder.rules.form + " (" +
            (sr.name.empty() ? os::FileNameOf(path) : sr.name) +
            "): пересчет не вычисляет итоги строк, в форме у них прежние суммы:";
    const std::size_t shown = std::min<std::size_t>(failures.size(), 10);
    for (std::size_t i = 0; i < shown; ++i) {
      const calc::FormulaFailure& f = failures[i];
      text += std::string(kCR) + "строка " + AllTrim(f.line) + ", графа " + std::to_string(f.column + o.ndop) +
              ", формула " + AllTrim(f.formula) + ": " + f.description;
    }
    if (failures.size() > shown) text += std::string(kCR) + "... и еще " + std::to_string(failures.size() - shown);
  }
  if (text.empty()) return text;
  return text + kCR + kCR + "Исправьте суммы строк формы и выполните пересчет. Выгрузка невозможна.";
}

void Fail(const std::string& why) {
  gui::Ui().Message(why);
  gui::Ui().Message(kFailureText, "Ошибка");
}

}  // namespace

std::string GetDir_TXT_SAVE(const std::string& cType) {
  const WorkContext& c = Ctx();
  std::string dir = os::WithSeparator(c.MARV) + "FK_EXPORT/";
  if (c.CHE == 3) dir += "SVOD_KOD" + WholeNumber(c.KO_NUFA) + "/";
  else dir += AllTrim(c.ry5) + "/";
  dir += std::to_string(c.GODD) + "_" + std::to_string(c.nKvart) + "/";
  return dir + cType + ".TXT";
}

void CreatELBU(int nTypeRep) {
  WorkContext& c = Ctx();
  gui::UiPort& ui = gui::Ui();
  ExportContext x;
  x.nTypeRep = nTypeRep;
  x.GODD = c.GODD, x.nKvart = c.nKvart;
  x.kodorg = c.kodorg, x.ry5 = c.ry5, x.ry2 = c.ry2, x.RYKOV_POLN = c.RYKOV_POLN;
  x.GLAVVA = c.GLAVVA, x.Imma = c.Imma;
  x.consolidated = c.CHE == 3;
  // A consolidated report has no section of its own: not the last chosen institution's.
  x.RAZZDEL1 = x.consolidated ? std::string() : AllTrim(c.RAZZDEL[1]);

  if (c.GODD < 2017) {
    ui.Message("Выгрузка возможна с 2017 года.");
    return;
  }
  if (x.consolidated) {
    if (c.NUFA == 0) {
      ui.Message(std::string("Не определен вид сводного отчета") + kCR + "Выгрузка невозможна.", "Внимание!");
      return;
    }
    // Only for this export: the shared context keeps the chosen institution's code.
    if (x.kodorg <= 0) x.kodorg = 884;
  } else if (AllTrim(c.GLAVVA).empty()) {
    ui.Message(std::string("Для выбранного учреждения не указан Код Главы в СПРАВОЧНИКЕ УЧРЕЖДЕНИЙ") + kCR +
                   "Выгрузка невозможна.",
               "Внимание!");
    return;
  }
  x.TTTprihina = "Изменение плана счетов бухгалтерского учета.";
  x.kind = FindReportKind(nTypeRep);
  if (c.MEDIKI != 1 || !x.kind) {
    ui.Message(std::string("Тестовый режим.") + kCR + "Выгрузка для данной формы невозможна.");
    return;
  }
  if (x.kodorg <= 0) {
    ui.Message(std::string("Не выбрана организация.") + kCR + "Выгрузка невозможна.");
    return;
  }
  if (c.nKvart == 0) {
    ui.Message(std::string("Не выбран период отчета.") + kCR + "Выгрузка невозможна.");
    return;
  }

  ExportProgress progress;
  const ReportKind& kind = *x.kind;
  x.TTTxv = c.nKvart == 4 && kind.monthlyDate.empty() ? "Y01" : "Q01";
  x.TTTyeme = YearToStrYY(c.GODD) + std::to_string(c.nKvart);
  x.JJ23 = nTypeRep - kind.base;
  x.cNameDbf = kind.StemOf(nTypeRep) + x.TTTyeme;
  if (!kind.secondStem.empty()) x.cNameDbf2 = kind.secondStem + x.TTTyeme;
  x.TTT44 = kind.CodeOf(nTypeRep) + x.TTTxv;
  x.folder = x.consolidated
                 ? os::WithSeparator(c.MARV) + "DBF/S" + std::to_string(c.nKvart) + std::to_string(c.NUFA) + "/"
                 : os::WithSeparator(c.MARV) + "DBF/D" + std::to_string(x.kodorg) + "/";
  x.cDirDB = x.folder + x.cNameDbf + ".DBF";
  x.cDirDB2 = x.folder + x.cNameDbf2 + ".DBF";
  x.T_KOD_ELB = x.TTT44;
  x.cDirXML = GetDir_TXT_SAVE(x.TTT44);

  if (!kind.secondStem.empty() && !os::FileExists(x.cDirDB2))
    ui.Message(kind.secondWarning + kCR + "Выгрузка неполная.");
  progress.Step();
  if (x.consolidated) {
    // The placeholders stay inside this export.
    if (AllTrim(x.ry5).empty()) x.ry5 = "0222222222";
    if (AllTrim(x.ry2).empty()) x.ry2 = "Рук";
  }
  progress.Step();

  bool tableOk = os::FileExists(x.cDirDB);
  for (const std::string& stem : kind.anyOfStems) tableOk = tableOk || os::FileExists(x.TablePath(stem));
  const bool ready = tableOk && !AllTrim(x.ry5).empty() && !(AllTrim(x.ry2).empty() && AllTrim(x.RYKOV_POLN).empty());
  if (!ready) {
    progress.Step();
    ReportNotReady(x, tableOk);
    return;
  }
  // The ИНН names a folder and the file's requisites: judged as the XML export and the send judge it.
  if (const std::string fault = x.consolidated ? "" : IdentityFault("ИНН подразделения", AllTrim(c.ry5), Identity::Inn);
      !fault.empty()) {
    Fail(fault + " " + kInstitutionsBookHint + ": " + x.Imma);
    return;
  }
  const FormBuilder* builder = FindFormBuilder(kind.rows);
  if (!builder) {
    Fail("Выгрузка формы " + kind.rows + " в формате 'ФК. Электронный бюджет' в этой версии программы не выполняется.");
    return;
  }
  if (const std::string stale = UncomputedTotals(*builder, x); !stale.empty()) {
    Fail(stale);
    return;
  }
  std::string error;
  if (!BuildRows(*builder, x, x.aRRes, &error)) {
    Fail(error);
    return;
  }

  // Saving.
  progress.Step();
  const std::string folder = os::FolderOf(x.cDirXML);
  if (!os::FolderExists(folder)) os::MakeFolders(folder);  // a failure leaves the dialog to choose
  const std::optional<os::ChosenName> chosen = ChooseFile(x.cDirXML);
  if (!chosen) return;
  x.cDirXML = chosen->path;
  // A name free when confirmed stays this export's: a file that took it since is not replaced.
  const bool newOnly = chosen->stands == os::ChosenName::Stands::Nothing;
  progress.Step();
  if (!WRIT_ELBU(x.aRRes, nTypeRep, x.cDirXML, x.T_KOD_ELB, &error, newOnly)) {
    ui.Message("Файл выгрузки не записан: " + error + kCR + kFailureText, "Ошибка");
    return;
  }
  if (builder->written) builder->written(x);
  progress.Step();
  ui.Message(std::string("Отчет сформирован") + kNbsp + kCR + kCR + x.cDirXML + NotesText(x.notes, x.cDirXML + ".log") +
                 RecodedText(x.recoded, x.cNameDbf2 + ".DBF", x.cDirXML + ".recode.log") +
                 WrittenOtherwiseText(x.writtenOtherwise, x.cNameDbf2 + ".DBF", x.cDirXML + ".codes.log"),
             kSaveTitle);
}

void RegisterTreasuryExportActions() {
  RegisterAction("CreatELBU", [](const ActionArgs& a) {
    // (window, code): the window travels as NIL or a placeholder; the code is the last number.
    const int code = !a.empty() && a.back().IsNum() ? static_cast<int>(a.back().num()) : 0;
    CreatELBU(code);
    return Value();
  });
  RegisterAction("GetDir_TXT_SAVE", [](const ActionArgs& a) {
    return Value(GetDir_TXT_SAVE(a.empty() ? std::string() : a[0].str()));
  });
}

}  // namespace tamrel::treasury
