#include "checks/fullcheck.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "calc/provsym.h"
#include "calc/recalc.h"
#include "catalog/paths.h"
#include "checks/catalogue.h"
#include "checks/checkwindow.h"
#include "checks/collectors.h"
#include "checks/errorcount.h"
#include "checks/files.h"
#include "checks/informcheck.h"
#include "checks/norms.h"
#include "checks/progress.h"
#include "checks/protocol.h"
#include "checks/rules769.h"
#include "checks/lastcheck.h"
#include "forms/consolidated769.h"
#include "fieldedit/xbpgetcolumn.h"
#include "forms/entry.h"
#include "forms/formtable.h"
#include "forms/guardedopen.h"
#include "forms/properties.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/actions.h"
#include "ui/msgbox.h"

namespace tamrel::checks {

namespace {

// Fields of one record of a form held in memory (a link side, or the phantom record past
// the end for the in-form formulas).
class ModelFields : public macro::FieldSource {
 public:
  ModelFields(const forms::FormModel& m, long rec) : m_(m), rec_(rec) {}
  bool ReadField(std::string_view alias, std::string_view name, Value& out) override {
    if (!alias.empty() && !TextEqual(UpperName(alias), "OTHET") && !TextEqual(UpperName(alias), "FIELD")) return false;
    const int pos = m_.FieldPos(name);
    if (!pos) return false;
    const char type = m_.structure()[static_cast<std::size_t>(pos - 1)].type;
    if (rec_ < 1 || rec_ > m_.RecCount()) {
      out = type == 'N' ? Value(0.0) : type == 'L' ? Value(false) : Value(std::string());
      return true;
    }
    out = m_.Get(rec_, pos);
    return true;
  }

 private:
  const forms::FormModel& m_;
  long rec_;
};

// A form of the run: read once, written back when a step changed it.
struct RunForm {
  CatalogueForm cat;
  std::string path;
  forms::FormModel model;
  bool read = false;
  bool failed = false;
  int exists = -1;  // the table's presence, looked up once per run
  // A consolidated form whose lines the consolidation numbers otherwise than the blank: its
  // records in the blank's order, as the formulas and links name them (empty: as stored).
  std::vector<long> lines;
  bool arranged = false;
};

bool Exists(RunForm& f) {
  if (f.exists < 0) f.exists = os::FileExists(f.path) ? 1 : 0;
  return f.exists == 1;
}

struct Run {
  int mode = 0;
  bool consolidated = false;  // the forms of a kind of consolidated report
  std::vector<RunForm> forms;
  std::string log;
  Counters cnt;
  int balanceErrors = 0, errors769 = 0, informErrors = 0, linkErrors = 0;
  int unreadable = 0;  // forms that could not be read: each one an error of the check
  int unwritten = 0;   // forms whose recalculated values could not be written: likewise
  int interrupted = 0;
  std::vector<std::string> balanceNotDone;  // the reconciliation's passes that could not run
  bool balanceNotRun = false;                // none of it ran
  bool stopped = false;
  std::unique_ptr<CheckWindow> window;
  CheckProgress* progress = nullptr;
};

// The errors of the recalculation pass that are not in-form errors.
int PassErrors(const Run& run) { return run.errors769 + run.unreadable + run.unwritten; }

std::string VarArrText(const char* name, std::size_t i) {
  const Value* v = Memvars().Find(name);
  if (!v || !v->IsArray() || i >= v->arr().size()) return {};
  const Value& x = v->arr()[i];
  return x.IsChar() ? x.str() : std::string();
}
double VarArrNum(const char* name, std::size_t i) {
  const Value* v = Memvars().Find(name);
  if (!v || !v->IsArray() || i >= v->arr().size()) return 0;
  const Value& x = v->arr()[i];
  return x.IsNum() ? x.num() : 0;
}

// Reads the form once (false when its table is missing or cannot be read).
bool Load(Run& run, RunForm& f) {
  if (f.read) return !f.failed;
  f.read = true;
  if (!Exists(f)) {
    f.failed = true;
    return false;
  }
  try {
    f.model = forms::FormModel::Load(f.path);
  } catch (const table::TableError& e) {
    f.failed = true;
    ++run.unreadable;
    // A form held open at another workplace is not a damaged one: the user waits, not repairs.
    const TableState s = TableStateOf(f.path);
    if (s == TableState::Busy)
      ProtocolProblem(f.cat.name, "Форма не проверена: файл " + f.path + " занят (открыт на другом рабочем месте)", "");
    else
      ProtocolProblem(f.cat.name, "Форма не проверена: файл " + f.path + " испорчен или поврежден", e.what());
  }
  return !f.failed;
}

// The check's own short-lived areas: the entry dialog may hold its form as "OTHET" meanwhile.
constexpr const char* kRunAlias = "PROV_RUN";

// Writes what a step changed, every changed record locked first.
void Save(Run& run, RunForm& f) {
  if (!f.model.Changed()) return;
  auto& ws = table::Areas();
  const int previous = ws.CurrentNumber();
  try {
    table::OpenOptions o;
    o.alias = kRunAlias;
    table::WorkArea& a = ws.Use(f.path, o);
    const table::RunLabel label("полная проверка", f.cat.name);
    const auto w = f.model.Write(a);
    ws.Close(a.number());
    if (!w.ok) {
      f.model.Revert();
      ++run.unwritten;
      ProtocolProblem(f.cat.name, "Пересчитанные значения формы не записаны",
                      w.refusedRecord ? "строка " + std::to_string(w.refusedRecord) + " занята" : w.error);
    }
  } catch (const table::TableError& e) {
    f.model.Revert();
    ++run.unwritten;
    ProtocolProblem(f.cat.name, "Пересчитанные значения формы не записаны", e.what());
  }
  if (previous) ws.Select(previous);
}

// The form's lines as the blank numbers them, in the layout the consolidation writes. A
// consolidated report received from below stands in an institution's folder in the layout
// the consolidation wrote: the table tells how it is read.
const std::vector<long>* Lines(Run& run, RunForm& f) {
  if (!f.arranged) {
    f.arranged = true;
    const WorkContext& c = Ctx();
    const bool consolidatedLayout =
        run.consolidated ? forms::ConsolidatedLinesOf(f.cat.group, c.GODD) != forms::ConsolidatedLines::AsBlank
                         : forms::LayoutOfTable(f.model, f.cat.group, c.GODD) != forms::ConsolidatedLines::AsBlank;
    if (consolidatedLayout) {
      const std::string blank = WedPath(WekvaFolder() + AllTrim(f.cat.fail));
      try {
        f.lines = forms::LinesInBlankOrder(f.model, forms::FormModel::Load(blank), f.cat.group, c.GODD);
      } catch (const table::TableError& e) {
        ++run.unreadable;
        ProtocolProblem(f.cat.name, "Форма не проверена: не прочитан бланк " + blank, e.what());
      }
    }
  }
  return f.lines.empty() ? nullptr : &f.lines;
}

bool Stop(Run& run) {
  if (run.stopped) return true;
  if (run.progress && run.progress->StopRequested()) {
    run.stopped = true;
    run.interrupted = 99;
    ProtocolLine("Проверка остановлена пользователем.");
  }
  return run.stopped;
}

void RecalculationPass(Run& run) {
  WorkContext& c = Ctx();
  OBNUVW710();
  for (RunForm& f : run.forms) {
    if (Stop(run)) return;
    run.progress->Step();
    SetFormContext(f.cat);
    if (!Load(run, f)) continue;
    run.progress->SetText(Str(f.cat.position, 3) + ". ПЕРЕСЧ." + c.IZZ);
    if (c.grupa > 0) c.N = c.grupa;
    if (forms::Lines769(c.grupa)) {
      // Its corrections go to the table; the form is read again with them.
      auto& ws = table::Areas();
      const int previous = ws.CurrentNumber();
      table::OpenOptions o;
      o.alias = kRunAlias;
      try {
        table::WorkArea& a = ws.Use(f.path, o);
        run.errors769 += ZAPO_N769(f.model, a);
        ws.Close(a.number());
        f.model = forms::FormModel::Load(f.path);
      } catch (const table::TableError& e) {
        ProtocolProblem(c.IZZ, "Форма не открыта: " + f.path, e.what());
        ++run.errors769;
      }
      if (previous) ws.Select(previous);
    }
    // A consolidated report is checked as the consolidation wrote it, from the menu or the toolbar.
    if (!run.consolidated) {
      calc::RecalcOptions o = calc::ContextOptions(true);
      calc::RecalcReport rep;
      calc::RecalculateModel(f.model, o, rep);
      ReportUncomputedLines(c.IZZ, rep.failures, run.errors769);
      Save(run, f);
    }
    switch (c.grupa) {
      case 714: ZABOR_710(f.model, c.IZZ); break;
      case 712: ZABOR_712(f.model, c.IZZ); break;
      case 724: ZABOR_724(f.model, c.IZZ); break;
      case 737: ZABOR_737(f.model, c.IZZ); break;
      default: break;
    }
    c.N = static_cast<int>(f.cat.kod);
  }
  run.progress->SetText("Пересчет всех форм выполнен");
}

void InFormStep(Run& run) {
  WorkContext& c = Ctx();
  ProtocolLine("Проверка внутри форм:");
  ProtocolLine(Dashes(40));
  ProtocolLine("Ошибок внутри форм 769: " + Str(run.errors769, 4));
  ProtocolLine(Dashes(40));
  for (RunForm& f : run.forms) {
    if (Stop(run)) break;
    run.progress->Step();
    SetFormContext(f.cat);
    if (!Load(run, f)) continue;
    run.progress->SetText(Str(f.cat.position, 3) + ". " + c.IZZ);
    calc::InRowContext ic = calc::ContextInRow();
    if (c.grupa > 0) ic.N = c.grupa;
    for (long r = 1; r <= f.model.RecCount(); ++r)
      if (!f.model.Deleted(r)) calc::ApplyInRow(f.model, r, ic);
    Save(run, f);
    ZABORVW(f.model, f.cat.kod, c.IZZ);
    bool oldBlank = c.grupa == 18 && ((c.GODD == 2018 && c.nKvart == 4) || c.GODD > 2018) && !f.model.HasField("N5");
    if (oldBlank) {
      gui::Ui().Message(Str(f.cat.position, 3) + ". " + c.IZZ + "\r\r" +
                            "Форма не соответствует периоду! Удалите форму и введите заново!",
                        "Ошибка!");
      ++run.cnt.IE;
      NextErrorNumber();
    } else {
      const int cols = f.cat.columns - forms::PropertiesOf(c.grupa, c.GODD, c.MEDIKI, c.nKvart).leadingCodeColumns;
      FormulaCheckParams p;
      p.reportCode = f.cat.kod;
      p.group = f.cat.group;
      p.ndop = f.cat.firstColumn - 1;
      p.columns = std::clamp(cols, 0, f.model.NCount());
      p.compare = run.mode != 2217;
      p.boxPrefix = AllTrim(Str(f.cat.kod)) + ". ";
      p.title = c.IZZ;
      p.lines = Lines(run, f);
      ModelFields phantom(f.model, f.model.RecCount() + 1);
      RunFormulaCheck(f.model, p, run.cnt, &phantom);
    }
    // The norms too for a consolidated report: the body that receives it checks them.
    if (run.mode == 2299 || run.mode == 3)
      CalcCurNORM(f.model, f.cat.group, f.cat.kod, f.cat.firstColumn - 1, std::min(f.cat.columns, f.model.NCount()),
                 c.IZZ, run.cnt.IE);
  }
  ProtocolLine("Проверка внутри форм закончена. Обнаружено ошибок -" + Str(run.cnt.IE + PassErrors(run), 4));
  ProtocolLine(Equals(60));
}

// The names of one side of a link in the check's tables and memory.
struct LinkSideNames {
  int number;               // as the protocol names the side
  const char* form;         // its form's position in the period's list
  const char* record;       // its record in that form
  const char* expression;   // what it reads there
  const char* value;        // the variable that gets its value
  bool formInContext;       // the form's names go into IM and IMA (else into IM2 and IMA2)
};
constexpr LinkSideNames kFirstSide{1, "NF1", "NS1", "PE1", "A1", true};
constexpr LinkSideNames kSecondSide{2, "NF2", "NS2", "PE2", "A2", false};

// One side of a link: its value, or nothing (a message or a protocol line said why).
std::optional<double> LinkSide(Run& run, std::size_t i, const LinkSideNames& side, std::set<int>& saidMissing) {
  WorkContext& c = Ctx();
  const int pos = static_cast<int>(VarArrNum(side.form, i));
  const std::string where = "Связь " + std::to_string(i + 1);
  if (pos < 1 || pos > static_cast<int>(run.forms.size())) {
    ++run.cnt.IE;
    ProtocolProblem(where, "Форма " + std::to_string(pos) + " не найдена в перечне отчетов периода", "");
    return std::nullopt;
  }
  RunForm& f = run.forms[static_cast<std::size_t>(pos - 1)];
  if (side.formInContext) {
    c.IM = f.cat.fail;
    c.IMA = FormFileName(f.cat.fail);
  } else {
    Memvars().Set("IM2", Value(f.cat.fail));
    Memvars().Set("IMA2", Value(FormFileName(f.cat.fail)));
  }
  c.grupa = f.cat.group;
  if (!Exists(f)) {
    if (saidMissing.insert(pos).second) gui::Ui().Message("Нет отчета " + f.cat.name);
    return std::nullopt;
  }
  if (!Load(run, f)) return std::nullopt;
  const long rec = static_cast<long>(VarArrNum(side.record, i));
  const std::vector<long>* lines = Lines(run, f);
  const long count = lines ? static_cast<long>(lines->size()) : f.model.RecCount();
  if (rec < 1 || rec > count) {
    ++run.cnt.IE;
    ProtocolProblem(where, AllTrim(f.cat.forma) + ": строки " + std::to_string(rec) + " в форме нет (записей " +
                               std::to_string(count) + ")",
                    AllTrim(VarArrText("PROVKOM", i)));
    return std::nullopt;
  }
  // A line the consolidated form lacks reads as an empty record.
  long stored = lines ? (*lines)[static_cast<std::size_t>(rec - 1)] : rec;
  if (stored < 1) stored = f.model.RecCount() + 1;
  ModelFields fields(f.model, stored);
  macro::Evaluator ev(Memvars(), &fields);
  double v = 0;
  macro::Error e;
  if (!ev.EvaluateNumber(AllTrim(VarArrText(side.expression, i)), v, e)) {
    ++run.cnt.IE;
    ReportEvaluationError(where, "Выражение стороны " + std::to_string(side.number), VarArrText(side.expression, i),
                          e.Describe());
    return std::nullopt;
  }
  Memvars().Set(side.value, Value(v));
  return v;
}

// False when the check was interrupted at a link.
bool LinkStep(Run& run) {
  ProtocolLine("Проверка связей между формами:");
  ProtocolLine(Dashes(40));
  const Value* ipro = Memvars().Find("IPRO");
  const std::size_t n = ipro && ipro->IsNum() ? static_cast<std::size_t>(ipro->num()) : 0;
  std::set<int> saidMissing;
  run.progress->SetText("Проверка связей между формами");
  for (std::size_t i = 0; i < n; ++i) {
    if (Stop(run)) return false;
    const auto a1 = LinkSide(run, i, kFirstSide, saidMissing);
    if (!a1) continue;
    const auto a2 = LinkSide(run, i, kSecondSide, saidMissing);
    if (!a2) continue;
    if (AmountsEqual(Round(*a1, 2), Round(*a2, 2))) {
      ++run.cnt.IOSIB;
      continue;
    }
    const int p1 = static_cast<int>(VarArrNum("NF1", i)), p2 = static_cast<int>(VarArrNum("NF2", i));
    const std::string f1 = run.forms[static_cast<std::size_t>(p1 - 1)].cat.forma;
    const std::string f2 = run.forms[static_cast<std::size_t>(p2 - 1)].cat.forma;
    const std::string l1 = f1 + " строка " + VarArrText("NKO1", i) + " " + Amount15(*a1);
    const std::string l2 = f2 + " строка " + VarArrText("NKO2", i) + " " + Amount15(*a2);
    const std::string kom = AllTrim(VarArrText("PROVKOM", i));
    const bool goOn = gui::Ui().Confirm(l1 + "       \r" + l2 + "        (" + Str(static_cast<double>(i + 1), 3) + ")\r\r" +
                                            kom + "\r\rПродолжить проверку?",
                                        "    ");
    ++run.cnt.IE;
    const int num = NextErrorNumber();
    ProtocolLine(std::to_string(num) + "." + kom);
    ProtocolLine(l1);
    ProtocolLine(l2 + "        (" + Str(static_cast<double>(i + 1), 3) + ")");
    ProtocolLine(Dashes(60));
    if (!goOn) return false;
  }
  return true;
}

}  // namespace

// The check's closing box and the protocol's breakdown; the institution's count stored.
void CloseCheck(Run& run, int nMode, bool ownCount, bool linkInterrupted) {
  if (linkInterrupted || run.stopped) {
    if (run.consolidated && (nMode == 2299 || nMode == 3))
      RememberConsolidatedCheck(Ctx().MARDB, PeriodFormFiles(), run.cnt.IE + PassErrors(run), false);
    gui::Ui().Message("Проверка отчета прервана\r\rОбнаружено ошибок -" + Str(run.cnt.IE + PassErrors(run), 4));
    if (ownCount) WriteCurKolErrors(99);
  } else if (nMode != 2216 && Memvars().GetNum("MEE") != 2) {
    run.linkErrors = run.cnt.IE - run.informErrors;
    const std::string title = nMode == 2217 ? "Проверка связей" : "Полная проверка отчета";
    ProtocolLine("Проверка связей закончена. Обнаружено ошибок - " + std::to_string(run.linkErrors));
    ProtocolLine(Equals(60));
    int total = run.interrupted ? 99 : run.balanceErrors + run.informErrors + run.linkErrors + PassErrors(run);
    std::string summary;
    if (nMode == 2299 || nMode == 3) {
      if (total < PassErrors(run)) total += PassErrors(run);
      if (ownCount) WriteCurKolErrors(total);
      summary = run.interrupted
                    ? title + " прервана\r\rПроверено формул -" + Str(run.cnt.IOSIB + run.cnt.IE, 4)
                    : title + " закончена\r\rПроверено формул -" + Str(run.cnt.IOSIB + run.cnt.IE, 4) +
                          ". Обнаружено ошибок -" + Str(total, 4) + ".";
    } else {
      if (ownCount) WriteCurKolErrors(99);
      const int ie = run.cnt.IE + PassErrors(run);
      summary = title + (run.interrupted ? " прервана" : " закончена") + "\r\rПроверено формул -" +
                Str(run.cnt.IOSIB + ie, 4) + (run.interrupted ? "" : ". Обнаружено ошибок -" + Str(ie, 4) + ".");
    }
    for (const std::string& what : run.balanceNotDone) summary += "\r\r" + what;
    if (run.consolidated && (nMode == 2299 || nMode == 3))
      RememberConsolidatedCheck(Ctx().MARDB, PeriodFormFiles(), total, !run.interrupted);
    gui::Ui().Message(summary);
    if (!run.interrupted) {
      ProtocolLine("Всего ошибок - " + std::to_string(total));
      ProtocolLine("     из них:");
      // A reconciliation that did not run, or ran in part, is no clean 0.
      const std::string notDone = run.balanceNotDone.empty() ? ""
                                  : run.balanceNotRun        ? " (сверка не выполнена)"
                                                             : " (сверка выполнена не полностью)";
      ProtocolLine("ошибки при сверка остатков наначало года - " + std::to_string(run.balanceErrors) + notDone,
                   "ошибки при сверка остатков на начало года - " + std::to_string(run.balanceErrors) + notDone);
      for (const std::string& what : run.balanceNotDone) ProtocolLine("  " + what);
      ProtocolLine("ошибки внутри форм - " + std::to_string(run.informErrors + PassErrors(run)));
      ProtocolLine("ошибки связей между формами - " + std::to_string(run.linkErrors));
      ProtocolLine(Equals(60));
    }
  } else if (run.interrupted && nMode != 2216) {
    if (ownCount) WriteCurKolErrors(99);
    if (run.consolidated && (nMode == 2299 || nMode == 3))
      RememberConsolidatedCheck(Ctx().MARDB, PeriodFormFiles(), run.cnt.IE + PassErrors(run), false);
  }
}

int Proverk2(int nMode, bool openFirst) {
  WorkContext& c = Ctx();
  StartProtocol();
  // A check from the toolbar while a form is being entered works on its own context.
  const bool entryOpen = EntryBrowse() != nullptr;
  const WorkContext saved = c;
  auto& ws = table::Areas();
  const int callerArea = ws.CurrentNumber();
  const long callerRec = ws.Current() ? ws.Current()->RecNo() : 0;
  c.CHE = nMode;
  // The check's mode lives as long as the check: afterwards the working mode is again the
  // one the caption names.
  auto giveBack = [&] {
    c.CHE = saved.CHE;
    if (entryOpen) {
      c = saved;
      SetFormContext({0, static_cast<double>(saved.N), saved.IZZ, "", saved.IM, saved.kstolb, saved.ndop + 1,
                      saved.grupa});
      c.IMA = saved.IMA;
    }
    if (callerArea && ws.Select(callerArea)) ws.Current()->GoTo(callerRec);
  };
  if (entryOpen) {
    if (XbpGetColumn* col = XbpGetColumn::ActiveColumn(); col && col->active()) {
      gui::Ui().Message("Сначала закончите ввод значения в форме.");
      giveBack();
      return 0;
    }
  }
  const char* refusal = nullptr;
  if (c.nKvart == 0) refusal = "Не выбран период отчета";
  else if (c.MARDB.empty() && c.CHE != 3) refusal = "ОТЧЕТЫ: Не выбрано учреждение";
  else if (c.MARDB.empty()) refusal = "Ошибка. Сначала откройте отчет.";
  else if (c.CHE == 3 && c.KO_NUFA == -1) refusal = "Не определен вид сводного отчета";
  if (refusal || c.nam_peri.find("(НЕ ОТКРЫТ)") != std::string::npos) {
    gui::Ui().Message(refusal ? refusal : c.nam_peri);
    giveBack();
    return 0;
  }
  const char* question = nMode == 2217   ? "Вы хотите проверить связи между всеми отчетными формами?"
                         : nMode == 2216 ? "Вы хотите проверить соответствие остатков на начало периода?"
                                         : "Вы хотите выполнить ПОЛНУЮ проверку всех отчетных форм?";
  if (!gui::Ui().Confirm(question, "    ", gui::ConfirmButtons::YesNo, true, gui::MsgIcon::Question)) {
    Memvars().Set("MEE", Value(2));
    giveBack();
    return 0;
  }
  Memvars().Set("MEE", Value(1));
  if (openFirst) OpenAllForms();
  // The consolidated report's check belongs to no institution, from the menu or the toolbar:
  // a count is written only for the institution's report it checked.
  const bool ownCount = nMode != 3 && saved.CHE != 3;
  if (ownCount) WriteCurKolErrors(99);

  Run run;
  run.mode = nMode;
  run.consolidated = nMode == 3 || saved.CHE == 3;
  for (const CatalogueForm& f : PeriodCatalogue()) {
    RunForm rf;
    rf.cat = f;
    rf.path = RTrim(c.MARDB) + FormFileName(f.fail);
    run.forms.push_back(std::move(rf));
  }
  const double steps = 1 + 2.0 * static_cast<double>(run.forms.size()) + 1;
  run.window = std::make_unique<CheckWindow>(steps);
  run.progress = &run.window->progress();
  CheckWindow* window = run.window.get();
  ScopedLog log([window](const std::string& line) { window->Append(line); });

  if (run.consolidated) {
    ProtocolLine("Полная проверка: СВОДНЫЙ ОТЧЕТ " + c.ZA_NUFA);
  } else {
    const std::string code = AllTrim(std::to_string(c.kodorg)), rest = AllTrim(c.naorg) + "   ИНН " + AllTrim(c.ry5);
    ProtocolLine("Полная проверка: " + code + "." + rest, "Полная проверка: " + code + ". " + rest);
  }

  if (nMode != 2217 && c.GODD >= 2010) {
    run.progress->SetText("Сверка остатков на начало года");
    ProtocolLine(Equals(60));
    ProtocolLine("Сверка остатков на начало года:");
    ProtocolLine(Dashes(40));
    const int r = SVER0910(1, [&run] { return run.progress && run.progress->StopRequested(); }, &run.balanceNotDone);
    ProtocolLine(Equals(60));
    if (r >= 0) run.balanceErrors = r;
    // A reconciliation that could not run counts no error: it is told, not counted.
    else if (r == -1) run.balanceErrors = 0, run.balanceNotRun = !run.balanceNotDone.empty();
    else if (r == -2) run.balanceErrors = 99, run.interrupted = 99;
    else if (r == -3) Stop(run);
  }
  run.progress->Step();

  // Mode 3 reads its 714/712/724/737 figures from the consolidated forms themselves.
  if (nMode == 2299 || nMode == 2217 || nMode == 3) RecalculationPass(run);
  OBNUVW();
  run.cnt = Counters{};
  if (nMode != 2216 && !run.stopped) {
    InFormStep(run);
    if (nMode != 2217 && !run.stopped) {
      const bool goOn = gui::Ui().Confirm("Проверка внутри форм закончена. Обнаружено ошибок -" +
                                              Str(run.cnt.IE + PassErrors(run), 4) + "\r\rПродолжить проверку?",
                                          "    ");
      if (!goOn) {
        run.interrupted = 99;
        Memvars().Set("MEE", Value(2));
      }
    }
    run.informErrors = run.cnt.IE;
  }
  bool linkInterrupted = false;
  // A cancelled reconciliation marks the check interrupted, but the links are still checked.
  if (nMode != 2216 && Memvars().GetNum("MEE") != 2 && !run.stopped) linkInterrupted = !LinkStep(run);
  PublishCounters(run.cnt);
  CloseCheck(run, nMode, ownCount, linkInterrupted);
  run.progress = nullptr;
  run.window->WaitForClose();
  run.window.reset();
  giveBack();
  return 0;
}

}  // namespace tamrel::checks
