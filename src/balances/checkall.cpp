// The reconciliation of opening balances over all institutions into a printable text: the same
// engine as the full check of one institution, its findings written as text, nothing asked
// and nothing written to any table or to the check's protocol.
#include <memory>
#include <vector>

#include "balances/balances.h"
#include "catalog/paths.h"
#include "checks/files.h"
#include "checks/sver.h"
#include "platform/gui/events.h"
#include "platform/gui/parts.h"
#include "platform/gui/ui_port.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "ui/actions.h"
#include "ui/printing.h"
#include "ui/runprogress.h"
#include "ui/windows.h"

namespace tamrel::balances {

namespace {
const char* const kCrLf = "\r\n";

// A fixed width of 8 keeps the counts right-aligned after the word before them.
std::string Count8(int n) { return Str(n, 8); }

// The result windows stay open after the run; each is dropped at a later run once closed.
std::vector<std::shared_ptr<gui::Dialog>>& OpenWindows() {
  // A function-local static keeps the list for the life of the program, so a window outlives the
  // call that opened it.
  static std::vector<std::shared_ptr<gui::Dialog>> windows;
  return windows;
}

// Shows the text in a window that does not hold up the caller. Without a root window nothing is
// shown and the text is dropped.
void ShowResultWindow(const std::string& text) {
  gui::Part* root = RootWindow();
  if (!root) return;
  auto& windows = OpenWindows();
  // Windows whose status() is false are released here, before the new one is added, so the list
  // does not grow with each run.
  std::erase_if(windows, [](const std::shared_ptr<gui::Dialog>& d) { return !d->status(); });
  const gui::Size size{700, 500};
  auto dlg = gui::New<gui::Dialog>(gui::AppDesktop(), root, CenterPos(size, root->currentSize()), size, false);
  dlg->title = "Проверка ";
  dlg->sysMenu = false;
  dlg->maxButton = false;
  dlg->minButton = false;
  dlg->border = gui::border::Fixed;
  dlg->taskList = true;
  dlg->create();
  gui::DrawingArea* area = dlg->drawingArea();
  area->setFontCompoundName("10.Helv");
  const gui::Size as = area->currentSize();
  auto mle = gui::New<gui::Mle>(area, nullptr, gui::Point{4, 74}, gui::Size{as.width - 8, 350});
  mle->editable = false;
  mle->horizScroll = false;
  mle->wordWrap = true;
  mle->tabStop = true;
  mle->create();
  mle->setData(text);
  gui::Mle* textPart = mle.get();
  // Buttons are placed from the right edge: in an area 690 wide, OK spans 575 to 675 and the print
  // button 465 to 565, leaving 10 between them.
  auto ok = gui::New<gui::PushButton>(area, nullptr, gui::Point{as.width - 115, 10}, gui::Size{100, 24});
  ok->caption = "OK";
  ok->tabStop = true;
  ok->setFontCompoundName(DialogFont());
  // The handlers capture plain pointers on purpose. The dialog's cargo owns the buttons, so a
  // shared pointer to the dialog inside a button's handler would form a cycle and neither would
  // ever be freed.
  gui::Dialog* self = dlg.get();
  ok->activate = [root, self](const Value&, const Value&, gui::Part*) { CloseWindow(root, self); };
  ok->create();
  auto print = gui::New<gui::PushButton>(area, nullptr, gui::Point{as.width - 225, 10}, gui::Size{100, 24});
  print->caption = "Печать";
  print->tabStop = true;
  print->setFontCompoundName(DialogFont());
  // The text is fetched from the control at the moment of the click, so no second copy has to be
  // kept for printing.
  print->activate = [textPart](const Value&, const Value&, gui::Part*) { PrintListMLE(textPart->getData()); };
  print->create();
  dlg->setInputFocus = [textPart](const Value&, const Value&, gui::Part*) { gui::SetAppFocus(textPart); };
  dlg->show();
  gui::SetAppFocus(textPart);
  // The parts live as long as the window.
  dlg->cargo = std::vector<std::shared_ptr<gui::Part>>{mle, ok, print};
  // This stored pointer keeps the dialog alive once dlg goes out of scope.
  windows.push_back(dlg);
}
}  // namespace

// Appends one institution's findings to oMLE and keeps what is already there, so the caller can
// build a single text over many calls. REGGI 2 does nothing, and the result is 0 in either case.
int SVER0910_2(int REGGI, std::string& oMLE) {
  if (REGGI == 2) return 0;
  const checks::SverTexts t = checks::SverPeriodTexts();
  const std::string differ = t.LI_GONA + " не совпадают с " + t.LI_GOKON;
  // The hooks hold references to t, differ and oMLE, so h must not be used after this function
  // returns.
  checks::SverHooks h;
  // An institution whose reconciliation did not run is named so, not left as an empty block.
  h.noPairTable = [&](const std::string& pairName, bool unreadable) {
    oMLE += "Сверка остатков на начало года не выполнена: " +
            (unreadable ? "таблица пар " + pairName + " не прочитана" : "нет таблицы пар " + pairName) + kCrLf;
  };
  h.balanceSkipped = [&](bool previousMissing) {
    oMLE += "Баланс не сверен: нет баланса за " + (previousMissing ? t.LI_KON : t.LI_NAH) + kCrLf;
  };
  h.noBalance = [&](bool previous) {
    // The conditional covers both whole messages: a missing previous balance leaves nothing to
    // check the opening figures against, a missing current one leaves no opening figures to check.
    oMLE += previous ? "Нет баланса за " + t.LI_KON + kCrLf + "Невозможно сверить " + t.LI_GONA
                     : "Нет баланса за " + t.LI_NAH + kCrLf + "Невозможно сверить с " + t.LI_GOKON;
    oMLE += kCrLf;
  };
  h.unreadable = [&](const std::string& path, const std::string& why) {
    oMLE += "Форма не прочитана: " + path + " (" + why + ")" + kCrLf;
  };
  h.mismatch = [&](const checks::SverFinding& f, int n) {
    // Both figures have the same width and two decimals, current first, so 1500 against 1400 reads
    // as 1500.00 # 1400.00 with padding.
    const std::string figures = Str(f.current, 15, 2) + " # " + Str(f.previous, 15, 2);
    if (f.balance)
      oMLE += std::to_string(n) + ".   Баланс строка " + f.kodstr + " гр" + std::to_string(f.column) + " " + f.name +
              kCrLf + differ + kCrLf + figures;
    else
      oMLE += std::to_string(n) + ".   " + f.form + kCrLf + "строка " + f.kodstr + " гр" + std::to_string(f.column) +
              " " + f.name + kCrLf + differ + kCrLf + figures;
    oMLE += kCrLf;
    return true;
  };
  h.balanceSummary = [&](int count) {
    // kCrLf is a plain character pointer, so one operand has to be made a std::string before + can
    // join it to a literal.
    oMLE += std::string(kCrLf) + "БАЛАНС. Сверены " + t.LI_GONA + " с " + t.LI_GOKON + kCrLf + "ошибок" + Count8(count);
    oMLE += kCrLf;
  };
  h.formsSummary = [&](int groups, int count) {
    oMLE += std::string(kCrLf) + std::to_string(groups) + " форм. Сверены " + t.LI_GONA + " с " + t.LI_GOKON + kCrLf +
            "ошибок" + Count8(count);
    oMLE += kCrLf;
  };
  checks::ReconcileOpeningBalances(h);
  return 0;
}

// Refusals come before any state is changed: user level, confirmation, chosen period, period not
// open, then earliest period. Each returns 0, as does a full run.
int CheckAllOstatki() {
  WorkContext& c = Ctx();
  gui::UiPort& ui = gui::Ui();
  if (c.P_PRM_USER != 1) {
    ui.Message("Функция доступна только Главному распорядителю.");
    return 0;
  }
  if (!ui.Confirm("Вы действительно хотите выполнить проверку начальных остатков по всем подразделениям?",
                  "Подтверждение", gui::ConfirmButtons::YesNo, false, gui::MsgIcon::Question))
    return 0;
  if (c.nKvart == 0) {
    ui.Message("Не выбран период отчета");
    return 0;
  }
  if (c.nam_peri.find("(НЕ ОТКРЫТ)") != std::string::npos) {
    ui.Message(c.nam_peri);
    return 0;
  }
  // The third quarter of 2016 is the first accepted: 2016 quarter 2 is refused, while 2016 quarter
  // 3 and 2017 quarter 1 pass.
  if (c.GODD < 2016 || (c.GODD == 2016 && (c.nKvart == 1 || c.nKvart == 2))) {
    ui.Message("Функция доступна с 3 квартала 2016 года.");
    return 0;
  }
  // The loop points the shared MARDB at one institution after another, so the user's own folder is
  // kept here and must be put back before returning.
  const std::string keptMardb = c.MARDB;
  std::string text = kCrLf;
  std::vector<checks::OrgEntry> orgs;
  std::string error;
  if (!checks::GetOrgsList(orgs, &error)) {
    ui.Message(error + "\rПроверка начальных остатков не выполнена.");
    return 0;
  }
  bool stopped = false;
  {
    // The enclosing block ends the progress object's life before the result window opens.
    RunProgress progress("Проверка начальных остатков", static_cast<double>(orgs.size()));
    for (const checks::OrgEntry& o : orgs) {
      // A stop request is seen only between institutions, so the one in hand is finished and its
      // block in the text is complete.
      if (progress.StopRequested()) {
        stopped = true;
        break;
      }
      const std::string code = AllTrim(Str(o.kod));
      progress.SetText(code + ". " + o.name);
      // SVER0910_2 takes no folder argument; the institution is chosen through the context, so
      // this must come before the call.
      c.MARDB = InstitutionFolder(static_cast<long>(o.kod));
      text += std::string(70, '=') + kCrLf;
      text += code + ".   " + o.name + "   ИНН " + o.inn + kCrLf;
      text += std::string(40, '-') + kCrLf;
      SVER0910_2(1, text);
      text += std::string(40, '-') + kCrLf;
      progress.Step();
    }
  }
  // The findings gathered before a stop are still shown, with a line saying that the rest were not
  // checked.
  if (stopped) text += std::string("Проверка прервана: остальные подразделения не проверены.") + kCrLf;
  text += kCrLf;
  c.MARDB = keptMardb;
  // All work areas are closed, including any that were open before the run, and area 1 is
  // selected.
  table::Areas().CloseAll();
  table::Areas().Select(1);
  if (!ui.ShowsDialogs()) {
    // A run without a screen prints the window's text line by line.
    std::size_t from = 0;
    // Splits at CR LF without the separators: "a\r\nb" gives "a" and "b". For the last piece, end
    // + 2 passes the size and ends the loop.
    while (from < text.size()) {
      std::size_t end = text.find("\r\n", from);
      if (end == std::string::npos) end = text.size();
      ui.Protocol(text.substr(from, end - from));
      from = end + 2;
    }
  }
  ShowResultWindow(text);
  return 0;
}

}  // namespace tamrel::balances
