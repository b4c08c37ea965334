/*
 * Drives the on-screen entry of form 0503775, from stamping account codes to recalculating totals
 * in the open table. Vvod_korr2 opens the table, builds the dialog and has CreateBrowse775 stamp
 * the NAME texts before the columns are made, so the grid starts with stamped accounts. Stamping
 * and recalculation both work on the current work area: they read it into a FormModel, change that
 * copy in memory and write it back only if something changed. The text rules at the top touch no
 * table. The action registry at the end lets the same functions be called by name.
 */
#include "forms/f775.h"

#include <algorithm>
#include <cmath>

#include "catalog/book.h"
#include "catalog/dialogs.h"
#include "catalog/hooks.h"
#include "catalog/select.h"
#include "fieldedit/xbpgetcolumn.h"
#include "forms/entry.h"
#include "forms/formmodel.h"
#include "forms/formtable.h"
#include "forms/testing.h"
#include "platform/gui/colors.h"
#include "platform/gui/events.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "ui/actions.h"
#include "ui/fieldlink.h"

namespace tamrel {

namespace {

// The trailing space is part of the match: the account code follows it directly, both when a label
// is taken apart and when one is built.
const char* const kAccountTotal = "Итого по коду счета ";

// At gives a 1-based position and 0 for no match, so the word counts anywhere in the text, not
// only at its start.
bool IsTotalText(const std::string& s) {
  return At("Итого", s) > 0 || At("ВСЕГО", s) > 0 || At("Всего", s) > 0;
}

// Section (0..3) of a line code in 100..498 less the section totals; -1 for none.
int SectionOf(double kodn) {
  // Codes ending in 99 fall outside each range, so a total is never summed as a line: 298 gives
  // section 1, while 299 gives -1.
  const long k = std::lround(kodn);
  for (int s = 0; s < 4; ++s) {
    const long lo = 100 * (s + 1);
    if (k >= lo && k <= lo + 98) return s;
  }
  return -1;
}

// Not an owner: the shared pointer in Vvod_korr2 keeps the browse alive, and RunEntryDialog is
// handed this variable's address.
gui::Browse* g_browse775 = nullptr;

}  // namespace

// ---------------------------------------------------------------- rules

std::string Legend775(int year, int quarter, int mediki) {
  const std::string cr = "\r";
  // The shorter code list starts with the fourth quarter of 2017: 2017/3 still gets the older
  // legend, 2017/4 and all of 2018 the newer. The institution kind matters only in the older one,
  // where it picks the text of code 01.
  if (year > 2017 || (year == 2017 && quarter == 4))
    return "01 - контрагентами нарушены сроки выполнения работ "
           "02 - документы на оплату контрагентом представлены по окончании отчетного периода" +
           cr + "03 - иные причины";
  const std::string first = mediki == 1 ? "01 - отсутствие плановых назначений" : "01 - отсутствие лимитов бюджетных обязательств";
  return first + " 02 - неисполнение контрагентом обязательств по контракту" + cr +
         "03 - несвоевременность представления исполнителями документов для расчетов" + cr +
         "11 - экономия по заработной плате    99 - иные причины";
}

std::string ActivityDigit775(const std::string& cForma, int mediki) {
  if (mediki == 2) return "1";
  // The fallback code has seven characters, so its ninth is empty and no digit gets stamped; a
  // longer code supplies its own.
  return SubStr(cForma.empty() ? std::string("0503775") : cForma, 9, 1);
}

// With digit "2", "050211211" becomes "250211211", and the same code after the account total label
// changes likewise with the label kept. Other total texts come back merely trimmed. A stamped code
// no longer starts with "0502" unless the digit is "0", so running this again changes nothing.
std::string StampAccount775(const std::string& name, const std::string& digit, int mediki) {
  std::string text = AllTrim(name);
  std::string prefix;
  if (text.rfind(kAccountTotal, 0) == 0) {
    prefix = kAccountTotal;
  } else if (IsTotalText(text)) {
    return text;
  }
  std::string account = text.substr(prefix.size());
  // Only the account code itself: a heading or a text that merely contains 0502 stays.
  if (!digit.empty() && account.rfind("0502", 0) == 0) account = digit + account.substr(1);
  // For kind 2 a code that lost its first character is completed instead of replaced: the eight
  // characters "50211211" become "150211211".
  if (mediki == 2 && account.rfind("502", 0) == 0 && Len(account) == 8) account = "1" + account;
  return prefix + account;
}

namespace {
std::string CodeText(double nStat, int width) {
  // Cutting the fraction first keeps Str from rounding up into another code. With width 3, 1211
  // gives "211" and 244 stays "244".
  const std::string s = AllTrim(Str(std::trunc(nStat), 20, 0));
  if (!s.empty() && s[0] == '1') return SubStr(s, 2, width);
  return SubStr(s, 1, width);
}
}  // namespace

std::string GetCStat3(double nStat) { return CodeText(nStat, 3); }
std::string GetCStat5(double nStat) { return CodeText(nStat, 5); }

// ---------------------------------------------------------------- the table

int SetVidDeat775(const std::string& cForma) {
  table::WorkArea* wa = table::Areas().Current();
  if (!wa || !wa->HasField("NAME")) return 0;
  const std::string digit = ActivityDigit775(cForma, Ctx().MEDIKI);
  forms::FormModel m = forms::FormModel::Read(*wa);
  const int name = m.FieldPos("NAME");
  for (long r = 1; r <= m.RecCount(); ++r) {
    if (m.Deleted(r)) continue;
    const std::string old = AllTrim(m.Text(r, name));
    const std::string stamped = StampAccount775(old, digit, Ctx().MEDIKI);
    // Both sides are trimmed, so padding alone does not mark a row as changed and cause a write.
    if (stamped != old) m.SetText(r, name, stamped);
  }
  // The stamp is written where the rows can be had; a row held elsewhere keeps its text
  // until the next opening.
  if (m.Changed()) {
    const table::RunLabel label("заполнение формы", Ctx().IZZ);
    if (!m.Write(*wa).ok) {
      for (long r : m.ChangedRecords()) {
        wa->GoTo(r);
        WriteField("NAME", Value(m.Text(r, name)));
      }
    }
  }
  // Leaves the area on its first record; the earlier position is not kept, unlike in ReCalc775.
  wa->GoTop();
  return 0;
}


// Works in two passes: obligation lines are first gathered per section and account, then each
// section's account lines and its total are filled from those sums. Two lines "250211211" with N1
// of 100 and 50 put 150 into that account's total line and add 150 to the section's. Without KODN
// or NAME the default result comes back, which reads as written with nothing missing.
ReCalc775Result ReCalc775Quiet() {
  ReCalc775Result result;
  table::WorkArea* wa = table::Areas().Current();
  if (!wa || !wa->HasField("KODN") || !wa->HasField("NAME")) return result;
  forms::FormModel m = forms::FormModel::Read(*wa);
  const int kodn = m.FieldPos("KODN"), name = m.FieldPos("NAME");
  // A position of 0 means the table lacks that amount field; the tests on amount[c] below then
  // skip it instead of failing.
  const int amount[3] = {m.FieldPos("N1"), m.FieldPos("N2"), m.FieldPos("N3")};
  struct Entry {
    std::string account;
    double sum[3] = {0, 0, 0};
  };
  std::vector<Entry> lists[4];
  for (long r = 1; r <= m.RecCount(); ++r) {
    if (m.Deleted(r)) continue;
    std::string text = AllTrim(m.Text(r, name));
    if (text.empty() || IsTotalText(text)) continue;
    const int s = SectionOf(m.Num(r, kodn));
    if (s < 0) continue;
    auto& list = lists[s];
    // Lines belong together when their whole trimmed NAME is equal. Lists are kept per section, so
    // an account present in two sections gets two separate sums.
    auto it = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.account == text; });
    if (it == list.end()) {
      list.push_back({text});
      it = list.end() - 1;
    }
    // The first two sections total N1 alone, so N2 and N3 in their rows are left untouched. The
    // second pass must use the same choice.
    const int columns = s < 2 ? 1 : 3;
    for (int c = 0; c < columns; ++c)
      if (amount[c]) it->sum[c] += m.Num(r, amount[c]);
  }
  for (int s = 0; s < 4; ++s) {
    const int columns = s < 2 ? 1 : 3;
    const long lo = 100 * (s + 1), hi = lo + 98;
    double section[3] = {0, 0, 0};
    std::vector<long> written;
    for (const Entry& e : lists[s]) {
      const std::string want = kAccountTotal + e.account;
      long found = 0;
      // Takes the first live row with the wanted label inside this section's code range; the same
      // label in another section does not match.
      for (long r = 1; r <= m.RecCount() && !found; ++r) {
        if (m.Deleted(r)) continue;
        const long k = std::lround(m.Num(r, kodn));
        if (k >= lo && k <= hi && AllTrim(m.Text(r, name)) == want) found = r;
      }
      if (found) {
        for (int c = 0; c < columns; ++c)
          if (amount[c]) m.SetNum(found, amount[c], e.sum[c]);
        written.push_back(found);
      } else {
        result.missingTotals.push_back(e.account);
      }
      // The section total holds every obligation, whether or not its account has a line.
      for (int c = 0; c < columns; ++c) section[c] += e.sum[c];
    }
    // Account total lines left without obligations are emptied (first of each text only).
    std::vector<std::string> seen;
    for (long r = 1; r <= m.RecCount(); ++r) {
      if (m.Deleted(r)) continue;
      const long k = std::lround(m.Num(r, kodn));
      const std::string text = AllTrim(m.Text(r, name));
      if (k < lo || k > hi || text.rfind(kAccountTotal, 0) != 0) continue;
      // Repeats of a label are passed over before the check against written, so a second copy of a
      // line just filled is not emptied.
      if (std::find(seen.begin(), seen.end(), text) != seen.end()) continue;
      seen.push_back(text);
      if (std::find(written.begin(), written.end(), r) != written.end()) continue;
      for (int c = 0; c < columns; ++c)
        if (amount[c]) m.SetNum(r, amount[c], 0);
    }
    for (long r = 1; r <= m.RecCount(); ++r) {
      // hi + 1 is the total's code, such as 199 for codes 100 to 198. A section without
      // obligations gets zeros here, which clears an old total. Only the first such row is filled.
      if (m.Deleted(r) || std::lround(m.Num(r, kodn)) != hi + 1) continue;
      for (int c = 0; c < columns; ++c)
        if (amount[c]) m.SetNum(r, amount[c], section[c]);
      break;
    }
  }
  if (m.Changed()) {
    const table::RunLabel label("пересчет", Ctx().IZZ);
    const auto w = m.Write(*wa);
    // Totals exist only in the model until Write succeeds, so a refusal must reach the caller
    // along with the record that caused it.
    if (!w.ok) {
      result.written = false;
      result.lockedRecord = w.refusedRecord;
    }
  }
  return result;
}

int ReCalc775() {
  table::WorkArea* wa = table::Areas().Current();
  if (!wa) return 0;
  // Remembered so that the user returns to the same row once the totals are done.
  const long rec = wa->RecNo();
  const ReCalc775Result r = ReCalc775Quiet();
  // A refused write is reported alone; missing total lines are mentioned only when the sums were
  // stored.
  if (!r.written) {
    gui::Ui().Message("Итоги не пересчитаны: строка " + std::to_string(r.lockedRecord) +
                          " занята другим пользователем. Повторите пересчет позже.",
                      "Внимание");
  } else if (!r.missingTotals.empty()) {
    std::string list;
    for (const auto& a : r.missingTotals) list += "\r" + a;
    gui::Ui().Message("Нет строки \"Итого по коду счета\" для счетов:" + list +
                          "\r\rИх суммы учтены в итоге раздела.",
                      "Внимание");
  }
  // The current area is looked up afresh rather than reusing wa, and nothing is moved if there is
  // none.
  if (table::WorkArea* own = table::Areas().Current()) own->GoTo(rec);
  return 0;
}

// ---------------------------------------------------------------- the dialog

namespace {

// The caption becomes the column's headingText, while heading goes to GetMultiCap, with "\r"
// separating its lines. The editable flag picks the data link and the cell background.
struct Column775 {
  const char* field;
  const char* caption;
  int width;
  const char* heading;
  bool editable;
};

// Order matters: Vvod_korr2 freezes the first two columns, which are read-only, and puts the
// cursor on the third, N1, the first that can be edited.
const Column775 kColumns[11] = {
    {"KODSTR", "Код строки", 60, "Код строки", false},
    {"NAME", "Номер (код) счета", 210, "Номер (код) счета\r\r\r1", false},
    {"N1", "Не исполн.обяз., обяз. конкур.", 100, "Не исполн. обяз., обяз. конкур.\r2", true},
    {"TE1", "Дата возник. обяз.", 80, "Дата возник. обяз.\r3", true},
    {"TE2", "Дата исполн. по прав. осн.", 80, "Дата исполн. по прав. осн.\r4", true},
    {"TE3", "ИНН контрагента", 100, "ИНН контрагента\r\r5", true},
    {"TE4", "Наименование контрагента", 180, "Наименование контрагента\r\r6", true},
    {"TE5", "Код прич. неиспол.", 80, "Код прич. неиспол.\r\r7", true},
    {"TE6", "Наименование прич. неиспол.", 300, "Наименование прич. неиспол.\r\r\r8", true},
    {"N2", "Прин.по контр.", 100, "Прин. по контр. Раздел IV.\r\r3", true},
    {"N3", "Экономия", 100, "Экономия. Раздел IV.\r\r\r4", true},
};

// Shows the field of the area's current record trimmed; typing changes nothing.
DataLink ShownTrimmed(const std::string& alias, const std::string& field) {
  // The area is found by alias at every call instead of being held by pointer, so a cell drawn
  // after the area has closed shows empty text.
  return [alias, field](std::optional<Value>) -> Value {
    table::WorkArea* a = table::Areas().Find(alias);
    if (!a || !a->HasField(field)) return Value("");
    const Value v = a->Get(field);
    return v.IsChar() ? Value(AllTrim(v.str())) : v;
  };
}

}  // namespace

std::shared_ptr<gui::Browse> CreateBrowse775(gui::Part* oDlg5, gui::Point aPos, gui::Size aSize,
                                             const std::string& cForma) {
  // Must come before the columns are built, so that the grid shows the stamped account texts.
  SetVidDeat775(cForma);
  table::WorkArea* area = table::Areas().Current();
  const std::string alias = area ? area->alias() : std::string();
  gui::Part* drawing = oDlg5;
  if (auto* d = dynamic_cast<gui::Dialog*>(oDlg5)) drawing = d->drawingArea();
  auto browse = GuiBrowseDB(drawing, aPos, aSize, alias);
  for (const Column775& def : kColumns) {
    auto col = gui::New<XbpGetColumn>(browse.get(), browse.get());
    DataLink link;
    // A field the table lacks still gets a column, with an empty link, so the column positions the
    // dialog relies on do not shift.
    if (!area || !area->HasField(def.field)) link = EmptyLink();
    else if (!def.editable) link = ShownTrimmed(alias, def.field);
    else link = EditBlock(def.field);
    col->dataLink = link;
    col->headingText = def.caption;
    col->headingHeight = 70;
    col->width = def.width;
    col->name = std::string("col") + def.field;
    col->create();
    if (def.editable && col->dataArea()) col->dataArea()->setColorBG(gui::clr::Background);
    browse->addColumn(col);
    GetMultiCap(def.heading, col.get());
  }
  // The raw pointer is deliberate: a shared pointer held by the browse's own handler would keep
  // the browse alive forever.
  browse->keyboard = [b = browse.get()](const Value& key, const Value&, gui::Part*) {
    EditedBrowseKey(*b, static_cast<int>(key.num()));
  };
  return browse;
}

gui::Browse* Browse775() { return g_browse775; }

void Vvod_korr2(const std::string& nameBase, const std::string& czago, long nNumRep, const std::string& cFormaIn) {
  auto& c = Ctx();
  const std::string legend = Legend775(c.GODD, c.nKvart, c.MEDIKI);
  const std::string cForma = cFormaIn.empty() ? std::string("0503775") : cFormaIn;
  // Window and focus are noted before the dialog takes over, because RunEntryDialog needs the
  // earlier ones at the end.
  gui::Part* previousWindow = gui::AppWindow();
  gui::Part* previousFocus = gui::AppFocus();
  table::WorkArea* area = OpenEntryTable(nameBase);
  // Leaves before the application window is replaced, so a table that does not open changes
  // nothing on screen here.
  if (!area) return;
  const std::string alias = area->alias();

  auto dlg = GuiStdDialogTA(czago, czago);
  bool done = false;
  // The handler refers to a local variable, so the dialog must not be closed through it after this
  // function has returned.
  dlg->close = [&done](const Value&, const Value&, gui::Part*) { done = true; };
  gui::SetAppWindow(dlg.get());
  gui::Part* drawing = dlg->drawingArea();

  // Declared ahead of makeButton, which captures it by reference. The first three buttons are made
  // while it is still null and ask for no refresh.
  std::shared_ptr<gui::Browse> browse;
  auto makeButton = [&](int offset, int bitmap, const char* name, std::function<void()> run, bool refreshAfter) {
    return EntryButton(drawing, offset, bitmap, name, EntryAction(alias, browse, std::move(run), refreshAfter));
  };
  const std::string helpSection = "REP_F" + std::to_string(nNumRep);
  const std::string title = c.IZZ;
  makeButton(0, 2007, "Proverk1", [] { CallAction("Proverk1"); }, false);
  makeButton(228, 2008, "DeleteForm", [nameBase] { DeleteForm(nameBase); }, false);
  makeButton(114, 2011, "ShowHelp", [title, helpSection] { RunShowHelp(title, helpSection); }, false);

  browse = CreateBrowse775(dlg.get(), EntryDialogPos(), EntryDialogSize(), cForma);
  g_browse775 = browse.get();
  KeepBrowseAboveButtons(drawing, browse.get());
  browse->setLeftFrozen(2);
  browse->show();
  if (browse->colCount() >= 3) browse->setColPos(3);
  browse->forceStable();

  // Made only now because it asks for a refresh after the run, and EntryAction must be given an
  // existing browse for that.
  makeButton(342, 2212, "ReCalc775", [] { ReCalc775(); }, true);

  auto legendPart = gui::New<gui::Static>(drawing, nullptr, gui::Point{541, 10}, gui::Size{400, 55});
  legendPart->type = gui::stat::Text;
  legendPart->options = gui::textopt::Left | gui::textopt::Top | gui::textopt::WordBreak;
  legendPart->caption = legend;
  legendPart->name = "Legend775";
  legendPart->create();
  legendPart->setColorFG(gui::clr::DarkGreen);

  dlg->show();
  // The list window is hidden only once the dialog is shown, and only if it exists and has a
  // status.
  if (gui::Dialog* list = OTHEWindow(); list && list->status()) list->hide();
  RunEntryDialog(*dlg, browse.get(), alias, "Vvod_korr2", &done, &g_browse775, previousWindow, previousFocus);
}

void Register775Actions() {
  // Arguments go by position: 0 is the table, 3 the title, 5 the report number, 6 the form code.
  // Absent or non-text strings count as empty, and an empty table name falls back to
  // FormTablePath().
  RegisterAction("Vvod_korr2", [](const ActionArgs& a) -> Value {
    auto text = [&a](std::size_t i) { return a.size() > i && a[i].IsChar() ? a[i].str() : std::string(); };
    const long rec = a.size() > 5 ? static_cast<long>(a[5].num()) : 0;
    Vvod_korr2(text(0).empty() ? FormTablePath() : text(0), text(3), rec, text(6));
    return Value();
  });
  RegisterAction("ReCalc775", [](const ActionArgs&) -> Value { return Value(ReCalc775()); });
  // Without a text argument the form code comes from the context's izfor; PEHA_EXL775 below does
  // the same.
  RegisterAction("SetVidDeat775", [](const ActionArgs& a) -> Value {
    return Value(SetVidDeat775(!a.empty() && a[0].IsChar() ? a[0].str() : Ctx().izfor));
  });
  RegisterAction("PEHA_EXL775", [](const ActionArgs& a) -> Value {
    return Value(PEHA_EXL775(!a.empty() && a[0].IsChar() ? a[0].str() : Ctx().izfor));
  });
}

}  // namespace tamrel
