// The consolidation of every form of the period's catalogue in one run, and the catalogue
// read into memory.
#include <memory>

#include "catalog/paths.h"
#include "catalog/select.h"
#include "consolidation/consolidation.h"
#include "ui/runprogress.h"
#include "platform/gui/events.h"
#include "platform/gui/parts.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "ui/actions.h"

namespace tamrel {

bool ReadCatalogRows(std::vector<CatalogRow>& rows) {
  rows.clear();
  const std::string path = WedPath(Ctx().IMOTH);
  if (AllTrim(Ctx().IMOTH).empty() || !os::FileExists(path)) {
    gui::Ui().Message("Не найден справочник отчетов " + path);
    return false;
  }
  auto& ws = table::Areas();
  table::OpenOptions opt;
  opt.readOnly = true;
  table::WorkArea& a = ws.Use(os::ResolveOrSame(path), opt);
  const int area = a.number();
  try {
    const int pKod = a.FieldPos("KOD"), pFail = a.FieldPos("FAIL"), pName = a.FieldPos("NAME");
    const int pKol = a.FieldPos("KOLSTOLB"), pGr = a.FieldPos("GRUPPA");
    int pNam[17];
    for (int i = 0; i < 17; ++i) pNam[i] = a.FieldPos("NAM" + std::to_string(i + 1));
    for (a.GoTop(); !a.Eof(); a.Skip()) {
      CatalogRow r;
      r.kod = pKod ? a.GetNum(pKod) : 0;
      r.fail = pFail ? AllTrim(a.Get(pFail).str()) : "";
      r.name = pName ? AllTrim(a.Get(pName).str()) : "";
      r.kolstolb = pKol ? a.GetNum(pKol) : 0;
      r.gruppa = pGr ? a.GetNum(pGr) : 0;
      for (int i = 0; i < 17; ++i) r.nam[i] = pNam[i] ? AllTrim(a.Get(pNam[i]).str()) : "";
      rows.push_back(std::move(r));
    }
  } catch (...) {
    ws.Close(area);
    throw;
  }
  ws.Close(area);
  return true;
}

Value GetOTHArray() {
  std::vector<CatalogRow> rows;
  if (!ReadCatalogRows(rows)) return Value(0.0);
  ValueArray out;
  for (const CatalogRow& r : rows) {
    ValueArray e{Value(r.kod), Value(r.fail), Value(r.name), Value(r.kolstolb), Value(r.gruppa)};
    for (const std::string& n : r.nam) e.push_back(Value(n));
    out.push_back(Value::Array(std::move(e)));
  }
  return Value::Array(std::move(out));
}

std::string RunSummary(const std::vector<FormOutcome>& forms, bool allForms) {
  std::string s;
  int built = 0;
  for (const FormOutcome& f : forms) built += f.built ? 1 : 0;
  if (allForms) {
    s = "Сформировано сводных отчетов: " + std::to_string(built) + " из " + std::to_string(forms.size()) + ".";
  }
  for (const FormOutcome& f : forms) {
    if (!s.empty()) s += "\r";
    s += f.title + ": ";
    if (f.built) {
      s += "сложено учреждений " + std::to_string(f.summed);
    } else if (f.stopped) {
      s += "не сформирован (остановлено), прежний свод не изменен";
      if (!f.failure.empty()) s += "; " + f.failure;
    } else {
      std::string why = f.failure;
      for (char& ch : why) {
        if (ch == '\r') ch = ' ';
      }
      s += "не сформирован" + (why.empty() ? std::string() : " — " + why);
    }
    for (const LeftOutInstitution& l : f.leftOut) {
      s += "\r   не взято: " + l.name + " — " + LeftOutReasonText(l.reason);
      if (!l.detail.empty()) s += " (" + l.detail + ")";
    }
    for (const std::string& n : f.notes) s += "\r   " + n;
  }
  return s;
}

namespace {

bool IsPlaceholder(const CatalogRow& r) {
  const std::string f = Upper(r.fail);
  return f.empty() || f == "F0.DBF";
}

}  // namespace

int MakeAllSvod_GO() {
  auto& c = Ctx();
  if (c.P_PRM_USER != 1) {
    gui::Ui().Message("Формирование свода по всем формам не предусмотрено.");
    return 0;
  }
  std::vector<CatalogRow> rows;
  ReadCatalogRows(rows);
  const std::string sIMA = c.IMA, sIM = c.IM, sIZZ = c.IZZ;
  const int sN = c.N, sKstolb = c.kstolb, sGrupa = c.grupa;

  // The run's window stands in front of the main window while the run goes on.
  std::shared_ptr<gui::Dialog> window;
  gui::Part* root = RootWindow();
  if (root) {
    const gui::Size ms = root->currentSize();
    window = gui::New<gui::Dialog>(gui::AppDesktop(), gui::AppWindow(),
                                   gui::Point{ms.width / 2 - 250, ms.height / 2 - 200}, gui::Size{500, 400}, false);
    window->title = "Гл.распорядитель: свод по всем формам";
    window->sysMenu = false;
    window->taskList = true;
    window->icon = 1004;
    window->setFontCompoundName("10.Helv");
    window->close = [](const Value&, const Value&, gui::Part*) {};
    window->create();
    window->show();
    window->setModalState(gui::modal::Application);
    gui::SetAppWindow(window.get());
  }
  auto& ws = table::Areas();
  ws.CloseAll();
  ws.Select(1);

  if (!rows.empty()) {
    Vibor_SVOD();
    if (c.NUFA <= 0) {
      gui::Ui().Message("Не определен вид сводного отчета");
    } else {
      c.dopima.clear();
      std::vector<FormOutcome> outcomes;
      bool stopped = false;
      {
        RunProgress progress("Гл.распорядитель: свод по всем формам", static_cast<double>(rows.size()), window.get());
        for (const CatalogRow& r : rows) {
          if (IsPlaceholder(r)) {
            progress.Step();
            continue;
          }
          if (progress.StopRequested()) {
            stopped = true;
            break;
          }
          progress.SetText(Str(r.kod) + ". " + r.name);
          const std::string stem = Left(r.fail, Len(r.fail) - 4);
          c.IMA = stem + PeriodYY() + std::to_string(c.nKvart) + ".DBF";
          c.N = static_cast<int>(r.kod);
          c.IM = r.fail;
          c.IZZ = r.name;
          c.kstolb = static_cast<int>(r.kolstolb);
          c.grupa = static_cast<int>(r.gruppa);
          outcomes.push_back(ConsolidateForm(true));
          ws.CloseAll();
          ws.Select(1);
          progress.Step();
          if (outcomes.back().stopped && outcomes.back().failure.empty()) {
            stopped = true;  // the stop button, not a "Нет" for one form
            break;
          }
        }
      }
      ws.CloseAll();
      ws.Select(1);
      int notBuilt = 0, placeholders = 0;
      for (const FormOutcome& o : outcomes) notBuilt += o.built ? 0 : 1;
      for (const CatalogRow& r : rows) placeholders += IsPlaceholder(r) ? 1 : 0;
      const bool all = !stopped && notBuilt == 0 && outcomes.size() + placeholders == rows.size();
      std::string text = RunSummary(outcomes, true);
      if (stopped) text = "Формирование свода остановлено: остальные формы не сформированы.\r" + text;
      if (all) text = "Формирование свода всех форм окончено.\r\r" + text;
      gui::Ui().Message(text);
    }
  }
  c.IMA = sIMA;
  c.N = sN;
  c.IM = sIM;
  c.IZZ = sIZZ;
  c.kstolb = sKstolb;
  c.grupa = sGrupa;
  c.MARDB.clear();
  c.IMA.clear();
  if (window) {
    window->setModalState(gui::modal::None);
    window->hide();
    window->destroy();
    gui::SetAppWindow(RootWindow());
    if (RootWindow()) RootWindow()->toFront();
  }
  return 0;
}

int MakeAllSvod() {
  auto& ui = gui::Ui();
  if (Ctx().P_PRM_USER != 1) {
    ui.Message("Формирование свода по всем формам не предусмотрено.");
    return 0;
  }
  if (!ui.Confirm("Cформировать свод по всем формам?", "Подтверждение", gui::ConfirmButtons::YesNo, false,
                  gui::MsgIcon::Question))
    return 0;
  if (!ui.Confirm("Вы действительно хотите сформировать свод по всем формам?", "Подтверждение",
                  gui::ConfirmButtons::YesNo, false, gui::MsgIcon::Question))
    return 0;
  MakeAllSvod_GO();
  return 0;
}

}  // namespace tamrel
