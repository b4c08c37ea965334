#include <algorithm>

#include "calc/provsym.h"
#include "calc/recalc.h"
#include "checks/checks.h"
#include "checks/informcheck.h"
#include "checks/norms.h"
#include "checks/protocol.h"
#include "checks/rules769.h"
#include "forms/consolidated769.h"
#include "forms/formtable.h"
#include "forms/properties.h"
#include "platform/gui/ui_port.h"
#include "platform/macro/macro.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/actions.h"
#include "ui/printing.h"
#include "ui/reclock.h"

namespace tamrel {

namespace checks {

int VarInt(const char* name, int def) {
  Value v;
  return Memvars().Lookup(name, v) && v.IsNum() ? static_cast<int>(v.num()) : def;
}


// The in-row columns of every visible row, computed in the form read once and written back
// under the record locks (asking to retry, as every write of a row does); N holds the group
// for the rules. False when they could not be written: the form then keeps, and the check
// judges, what the table holds.
bool InRowPass(forms::FormModel& m, table::WorkArea& area) {
  const WorkContext& c = Ctx();
  calc::InRowContext ic = calc::ContextInRow();
  if (c.grupa > 0) ic.N = c.grupa;
  for (long r = 1; r <= m.RecCount(); ++r)
    if (!m.Deleted(r)) calc::ApplyInRow(m, r, ic);
  if (!m.Changed()) return true;
  auto lock = [](table::WorkArea& a, long rec) { return RECLOCK(a, rec, 5); };
  const forms::FormModel::WriteResult w = m.Write(area, lock);
  if (w.ok) return true;
  m.Revert();
  ProtocolProblem(c.IZZ, "Рассчитанные графы формы не записаны",
                  w.refusedRecord ? "строка " + std::to_string(w.refusedRecord) + " занята" : w.error);
  return false;
}

// Columns the formula check covers: the N fields the table has, without the code columns
// the 0503769 family counts in ISTOLB.
int ColumnsToCheck(const WorkContext& c, int istolb, const forms::FormModel& m) {
  int n = istolb;
  n -= forms::PropertiesOf(c.grupa, c.GODD, c.MEDIKI, c.nKvart).leadingCodeColumns;
  return std::clamp(n, 0, m.NCount());
}

}  // namespace checks

int Proverk1() {
  using namespace checks;
  auto& ws = table::Areas();
  table::WorkArea* area = ws.Current();
  if (!area) return 0;
  const int areaNo = area->number();
  const long rec = area->RecNo();
  WorkContext& c = Ctx();
  StartProtocol();

  Memvars().Set("NSTA", Value(c.N));
  forms::FormModel m = forms::FormModel::Read(*area);
  const bool inRowWritten = InRowPass(m, *area);

  Counters cnt;
  if (!inRowWritten) ++cnt.IE;
  // A formula line the recalculation cannot compute holds a figure no formula made: an error here
  // as in the full check, which likewise takes a consolidated report as the consolidation wrote it.
  if (c.CHE != 3) ReportUncomputedLines(c.IZZ, calc::UncomputedLines(m, calc::ContextOptions(true)), cnt.IE);
  const int istolb = VarInt("ISTOLB", c.kstolb);
  const bool oldBlank = c.grupa == 18 && ((c.GODD == 2018 && c.nKvart == 4) || c.GODD > 2018) && !m.HasField("N5");
  if (oldBlank) {
    gui::Ui().Message(c.IZZ + "\r\r" + "Форма не соответствует периоду! Удалите форму и введите заново!", "Ошибка!");
    ++cnt.IE;
    ++cnt.IOSIB;
  } else {
    FormulaCheckParams p;
    p.reportCode = c.N;
    p.group = c.grupa;
    p.ndop = c.ndop;
    p.columns = ColumnsToCheck(c, istolb, m);
    p.title = c.IZZ;
    // A consolidated form whose lines the consolidation numbers otherwise than the blank is
    // read in the blank's order, as the formulas name its lines; so is one received from below
    // into an institution's folder, which keeps that layout.
    std::vector<long> lines;
    if ((c.CHE == 3 && forms::ConsolidatedLinesOf(c.grupa, c.GODD) != forms::ConsolidatedLines::AsBlank) ||
        forms::LayoutOfTable(m, c.grupa, c.GODD) != forms::ConsolidatedLines::AsBlank) {
      const std::string blank = FormBlankPath();
      try {
        lines = forms::LinesInBlankOrder(m, forms::FormModel::Load(blank), c.grupa, c.GODD);
      } catch (const table::TableError& e) {
        ++cnt.IE;
        ProtocolProblem(c.IZZ, "Форма не проверена: не прочитан бланк " + blank, e.what());
      }
    }
    if (!lines.empty()) p.lines = &lines;
    area->GoTo(area->LastRec() + 1);  // formulas that name fields read the phantom record
    RunFormulaCheck(m, p, cnt, &macro::TableFields());
  }
  if (forms::Lines769(c.grupa) && ((c.GODD == 2018 && c.nKvart >= 3) || c.GODD >= 2019))
    AccountRules769(m, *area, cnt.IE);
  int checked = cnt.IOSIB + cnt.IE;
  int errors = cnt.IE;
  const NormResult nr = CalcCurNORM(m, c.grupa, c.N, c.ndop, std::min(istolb, m.NCount()), c.IZZ, cnt.IE);
  checked += nr.checked;
  errors += nr.errors;
  PublishCounters(cnt);
  std::string summary = "Проверено формул -" + Str(checked, 4) + ". Обнаружено ошибок -" + Str(errors, 4) + ".";
  // Errors that had no box of their own are named here, and the protocol follows.
  const std::vector<std::string> problems = ProtocolProblems();
  if (!problems.empty()) {
    summary += "\r\rНе показаны в окнах ошибок (см. протокол проверки):";
    for (std::size_t i = 0; i < problems.size() && i < 10; ++i) summary += "\r" + problems[i];
    if (problems.size() > 10) summary += "\r... всего " + std::to_string(problems.size());
  }
  gui::Ui().Message(summary);
  if (!problems.empty() && gui::Ui().Confirm("Напечатать протокол проверки?", "    ", gui::ConfirmButtons::YesNo, false,
                                             gui::MsgIcon::Question))
    PEH_OH();
  ws.Select(areaNo);
  area->GoTo(rec);
  return 0;
}

}  // namespace tamrel
