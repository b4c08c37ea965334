/*
 * Opens the current institution's report form as work area "OTHET", offering a fresh blank when
 * the table is missing, then brings it up to date or judges it outdated by rules chosen by year,
 * quarter, group and MEDIKI. The rules share one Opening, which carries the area, the row count
 * and the verdict from step to step. OTKRIT returns the column flag and leaves the outcome in the
 * public OTKR. The institution's error count lives in the institutions table, where 99 marks a
 * form as unchecked; making or deleting a form sets it. A count that could not be stored is
 * remembered for the program run, so reads do not return the old figure.
 */
#include "forms/formtable.h"

#include <cstdint>
#include <set>
#include <utility>

#include "catalog/paths.h"
#include "catalog/school.h"
#include "catalog/tables.h"
#include "forms/blankform.h"
#include "forms/properties.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/actions.h"
#include "ui/reclock.h"

namespace tamrel {

namespace {

// A public of the working context (declared here when the shell has not declared it, so
// that a private scope of the caller does not swallow it).
void SetPublic(const char* name, Value v) {
  if (!Memvars().Exists(name)) Memvars().DeclarePublic(name);
  Memvars().Set(name, std::move(v));
}

// OTKR is 1 for a form that is open or accepted, 2 when OTKRIT refused it or could not open it,
// and 0 when OT3 did not get it.
void SetOtkr(int v) { SetPublic("OTKR", Value(v)); }

// Opens the table in a new work area under "OTHET" and selects it; nullptr (after a
// message) when the engine refuses it.
table::WorkArea* OpenOthet(const std::string& path) {
  try {
    table::OpenOptions opt;
    opt.alias = "OTHET";
    return &table::Areas().Use(path, opt);
  } catch (const table::TableError& e) {
    gui::Ui().Message(std::string("Не удалось открыть отчет ") + path + "\r" + e.what(), "Внимание");
    return nullptr;
  }
}

// The state of one opening while the year rules run.
struct Opening {
  std::string path;
  std::string blankPath;
  // Goes stale when "OTHET" is closed, so whoever reopens the table must assign it again. It is
  // nullptr after a failed reopening, and lacks and takeRows must not be called then.
  table::WorkArea* area = nullptr;
  long rows = 0;
  bool outdated = false;
  // What OTKRIT returns: 0 tells the caller that the columns tested by the rule are absent. It is
  // separate from outdated, since a rule may set either one alone.
  int flag = 1;

  bool lacks(const char* field) const { return !area->HasField(field); }
  void takeRows() {
    // The rules compare this stored count, not the table, so it must be taken again after an
    // upgrade whose new rows a later rule has to see.
    rows = area->LastRec();
    area->GoTop();
  }
};

// An upgrade of another part of the editor or of the structure updates, run on "OTHET".
void RunUpgrade(const char* name, const ActionArgs& args = {}) {
  // The area is selected before the action, which gets no area as an argument, and again after it,
  // because the action may leave another one current.
  table::Areas().Select("OTHET");
  CallAction(name, args);
  table::Areas().Select("OTHET");
}

// Group 714: the detail-code columns must be there.
void Ttn1Rule(Opening& o) {
  if (!o.lacks("TTN1")) {
    o.flag = 1;
    RunUpgrade("RAZNES714");
  } else {
    // Flag 0 together with outdated makes OTKRIT close the table, as group 714 is always refusable
    // there.
    o.flag = 0;
    o.outdated = true;
  }
}

// Groups 39 and 69: the code columns are added by the structure update when missing.
void Rule769(Opening& o) {
  if (!o.lacks("TTN1")) {
    o.flag = 1;
    RunUpgrade("RAZNES769");
    return;
  }
  table::Areas().Select("OTHET");
  CallAction(upgrade::kUpdate769);
  table::Areas().Close("OTHET");  // whether or not the update closed it
  // The old pointer belongs to the closed area. If the reopening fails, area stays nullptr, the
  // year rule stops at once and OTKRIT sets OTKR to 2.
  o.area = OpenOthet(o.path);
  if (!o.area) {
    o.flag = 0;
    o.outdated = true;
    return;
  }
  o.takeRows();
  o.outdated = false;
  // The columns are tested a second time because the update may not have added them; only then is
  // the form refused.
  if (!o.lacks("TTN1")) {
    o.flag = 1;
    RunUpgrade("RAZNES769");
  } else {
    o.flag = 0;
    o.outdated = true;
  }
}

// Hands the blank's path to the upgrade and recounts the rows, since the rebuilt form may have a
// different number of them.
void RebuildRule(Opening& o) {
  RunUpgrade("DOBDOB123", {Value(o.blankPath)});
  o.takeRows();
}

// Group 737 of the fourth period of 2017: the analytic rows by expense kind.
void AddAnalyticRows737(Opening& o) {
  // The pairs stand in record order. The row codes skip 955, 956 and 959, so they cannot be
  // computed from the index.
  static const struct {
    int kodn;
    const char* kvr;
  } kPairs[16] = {{951, "111"}, {952, "112"}, {953, "113"}, {954, "119"}, {957, "243"}, {958, "244"},
                  {960, "321"}, {961, "323"}, {962, "340"}, {963, "350"}, {964, "360"}, {965, "406"},
                  {966, "407"}, {967, "851"}, {968, "852"}, {969, "853"}};
  table::WorkArea& a = *o.area;
  // The rows and their texts as one run of the table: cut off midway, the form stays as it was.
  const table::RunLabel label("обновление формы по бланку", Ctx().IZZ);
  table::WriteRun run(a, 5.0);
  // The caller lets in only a form of exactly 93 rows. Fourteen more make 107, and records 92 to
  // 107 are the sixteen that the pairs fill, so the first two pairs overwrite existing rows 92 and
  // 93.
  for (int i = 0; i < 14; ++i) {
    if (!a.AppendBlank()) break;
    a.UnlockAll();
  }
  a.GoTo(92);
  for (int i = 0; i < 16 && !a.Eof(); ++i) {
    if (RECLOCK(5)) {
      // The heading is 31 characters long, the same as the blanks put before the other rows, so
      // the codes line up in one column.
      const std::string prefix = i == 0 ? "    из них по кодам аналитики: " : Space(31);
      a.Put("NAME", Value(prefix + kPairs[i].kvr));
      a.Put("KODN", Value(kPairs[i].kodn));
      a.Put("KODSTR", Value(std::to_string(kPairs[i].kodn)));
      a.Unlock(a.RecNo());
    }
    a.Skip(1);
  }
  // Record 91 gets a formula naming A92 and A107, the first and last records filled above; a
  // change in the number of pairs must change it too. It is written before the commit so that it
  // belongs to the same run as the rows.
  a.GoTo(91);
  if (!a.Eof() && a.HasField("FORMULA") && RECLOCK(5)) {
    a.Put("FORMULA", Value("[[A92+A107]]"));
    a.Unlock(a.RecNo());
  }
  run.Commit();
}

// Tells an old layout by what the table holds: too few rows or a missing column. These rules only
// mark the form and never alter it. Some limits depend on the quarter: for group 1 with N equal to
// 1, a form of 107 rows is outdated in quarters 1 to 3 but passes in quarter 4.
void Year2015(Opening& o, int mediki, int g, int q, int n) {
  if (mediki == 1) {
    if (forms::Lines769(g) && (o.lacks("N6") || o.rows < 81)) o.outdated = true;
    if (g == 737 && o.rows < 132) o.outdated = true;
    if (g == 1 && n == 1 && (q <= 3 ? o.rows < 108 : o.rows < 106)) o.outdated = true;
    if (g == 768 && q == 4 && (o.lacks("N8") || o.rows < 187)) o.outdated = true;
    if (g == 18 && q == 4 && o.rows < 115) o.outdated = true;
    if (g == 38 && q == 4 && o.rows < 55) o.outdated = true;
    if (g == 775 && o.rows < 228) o.outdated = true;
  } else if (mediki == 2) {
    if (g == 69 && (o.lacks("N6") || o.rows < 81)) o.outdated = true;
    if (g == 28 && o.rows < 57) o.outdated = true;
    if (g == 768 && q == 4 && (o.lacks("N8") || o.rows < 64)) o.outdated = true;
    if (g == 18 && q == 4 && o.rows < 112) o.outdated = true;
    if (g == 164 && q == 4 && o.lacks("N8")) o.outdated = true;
    if (g == 775 && o.rows < 228) o.outdated = true;
  }
}

void Year2016(Opening& o, int mediki, int g, int q) {
  if (mediki == 1) {
    // A group 39 form of fewer than 4 rows is exempt in the first three quarters, even without
    // N12; the fourth-quarter rule below has no such exemption.
    if (forms::Lines769(g) && q <= 3 && (o.lacks("N12") || o.rows < 81) && !(g == 39 && o.rows < 4)) o.outdated = true;
    if (forms::Lines769(g) && q == 4 && (o.lacks("N12") || o.rows < 235)) o.outdated = true;
    if (g == 737 && o.rows > 93) o.outdated = true;
    // The test turns round in the fourth quarter: a form of 55 rows passes in quarters 1 to 3 and
    // is outdated in quarter 4, where more than 29 rows is too many.
    if (g == 38 && (q == 4 ? o.rows > 29 : o.rows < 55)) o.outdated = true;
    if (g == 79 && o.rows > 20) o.outdated = true;
  } else if (mediki == 2) {
    if (g == 69 && (o.lacks("N12") || o.rows < (q == 4 ? 204 : 83))) o.outdated = true;
    if (g == 28 && o.rows < 57) o.outdated = true;
    if (g == 164 && o.lacks("N8")) o.outdated = true;
  }
}

void Year2017(Opening& o, int mediki, int g, int q) {
  if (mediki == 1) {
    if (forms::Lines769(g) && o.lacks("K1")) o.outdated = true;
    if (g == 737 && q == 4 && o.rows == 93) AddAnalyticRows737(o);
  } else if (mediki == 2) {
    if (forms::Lines769(g) && o.lacks("K1")) o.outdated = true;
    // With 73 rows in quarter 4 only the first upgrade runs in this opening, even if it brings the
    // form to 87 rows.
    const long rows = o.rows;  // both rules test the count taken before either ran
    if (g == 124 && rows == 73 && q >= 3) RunUpgrade("DOBDOB124_2");
    if (g == 124 && rows == 87 && q == 4) RunUpgrade("DOBDOB124_3");
  }
}

void Rule124(Opening& o, int g, bool periodOk) {
  if (g != 124 || !periodOk) return;
  if (o.rows == 73) {
    RunUpgrade("DOBDOB124_2");
    // Unlike the 2017 rule, this one recounts, so a form that the first upgrade brings from 73 to
    // 87 rows goes on to the second in the same opening.
    o.takeRows();
  }
  if (o.rows == 87) RunUpgrade("DOBDOB124_3");
}

void Year2018(Opening& o, int mediki, int g, int q) {
  if (mediki == 1) {
    // In the fourth quarter the count must lie within 90 to 100, so both 89 and 101 rows are
    // outdated; MEDIKI 2 has its own range, 100 to 104.
    if (g == 18 && ((q == 3 && o.rows < 117) || (q == 4 && (o.rows < 90 || o.rows > 100)))) o.outdated = true;
    // Changes only the returned flag: the table stays open and OTKR stays 1.
    if (g == 18 && q == 4 && o.lacks("N5")) o.flag = 0;
    if (g == 714) Ttn1Rule(o);
    if (g == 724 && o.lacks("TTN1")) RunUpgrade("RAZNES24");
    if (g == 712) RunUpgrade("RAZNES712");
    if (g == 723 && o.rows < 118 && q == 4) RebuildRule(o);
  } else if (mediki == 2) {
    const bool q34 = q >= 3;
    if (g == 3 && o.rows < 140 && q34) o.outdated = true;
    if (g == 164 && o.rows < 130 && q34) o.outdated = true;
    // Exactly 130 rows is the layout the upgrade takes; fewer was marked outdated above, and a
    // longer form is left alone.
    if (g == 164 && o.rows == 130 && q34) RunUpgrade("DOBDOB164");
    if (g == 18 && ((q == 3 && o.rows < 121) || (q == 4 && (o.rows < 100 || o.rows > 104)))) o.outdated = true;
    if (g == 18 && q == 4 && o.lacks("N5")) o.flag = 0;
    Rule124(o, g, q34);
    if (g == 714) Ttn1Rule(o);
    if (g == 712) RunUpgrade("RAZNES712");
    if (g == 123 && o.rows < 125 && q == 4) RebuildRule(o);
  }
}

// 2019 (from2019q3 limits the 724 and 769 rules) and 2020 (no limit, and form 425).
void Year2019Or2020(Opening& o, int mediki, int g, bool from2019q3, bool is2020) {
  if (mediki == 1) {
    if (g == 723 && o.rows < 181) o.outdated = true;
    if (g == 724 && from2019q3) RunUpgrade("RAZNE24SV");
    if (forms::Lines769(g) && from2019q3) Rule769(o);
    // Rule769 may have lost the area, and the rules below would read through a null pointer.
    if (!o.area) return;
    if (g == 714) Ttn1Rule(o);
    if (g == 712) RunUpgrade("RAZNES712");
  } else if (mediki == 2) {
    if (g == 3 && o.rows < 172) o.outdated = true;
    if (g == 164 && o.rows < 130) o.outdated = true;
    if (g == 164 && o.rows == 130) RunUpgrade("DOBDOB164");
    if (g == 123 && o.rows < 209) o.outdated = true;
    Rule124(o, g, true);
    if (g == 724 && from2019q3) RunUpgrade("RAZNE24SV");
    if (forms::Lines769(g) && from2019q3) Rule769(o);
    if (!o.area) return;
    if (g == 714) Ttn1Rule(o);
    if (g == 712) RunUpgrade("RAZNES712");
    if (is2020 && g == 425) RunUpgrade("RAZNES425");
  }
}

}  // namespace

std::string FormTablePath() {
  const auto& c = Ctx();
  // No separator is added between the parts, so MARDB must end with its own, as in "DBF/D2/"
  // followed by "F1263.DBF".
  return RTrim(c.MARDB) + AllTrim(c.IMA);
}


std::string FormBlankPath() { return WedPath(WekvaFolder() + AllTrim(Ctx().IM)); }

namespace {

// Counts this program run could not store, by institutions table and code.
std::set<std::pair<std::string, long>>& PendingCounts() {
  // The key holds the table's path as well as the code, so a failed write to one institutions
  // table does not mark the same code in another.
  static std::set<std::pair<std::string, long>> p;
  return p;
}

// On success the area is left on the institution's row, which both callers then use as the current
// record. A table without either column counts as not found.
bool LocateInstitution(table::WorkArea& a, long kod) {
  if (!a.HasField("KOD") || !a.HasField("NUM_ERROR")) return false;
  return a.Locate([kod](const table::WorkArea& w) { return static_cast<long>(w.Get("KOD").num()) == kod; });
}

}  // namespace

int ReadCurKolErrors() {
  const std::string school = GetDirSchool();
  const long kod = Ctx().kodorg;
  // Asked before the file is read: after a failed write of 7 over a stored 0 the table still says
  // 0, which would pass for a clean check.
  if (PendingCounts().count({school, kod})) return 99;
  if (!os::FileExists(school)) return 99;
  ScopedTable t(school, true);
  if (!t || !LocateInstitution(*t, kod)) return 99;
  return static_cast<int>(t->Get("NUM_ERROR").num());
}

bool WriteCurKolErrors(int nKolErrors) {
  const std::string school = GetDirSchool();
  const long kod = Ctx().kodorg;
  // The count is held to four digits, so 12000 is stored as 9999, and a negative count becomes 99,
  // the figure for an unchecked form.
  if (nKolErrors > 9999) nKolErrors = 9999;
  if (nKolErrors < 0) nKolErrors = 99;
  bool ok = false;
  bool found = false;
  std::string failure = "запись в справочнике подразделений занята.";
  if (os::FileExists(school)) {
    ScopedTable t(school);
    if (t && LocateInstitution(*t, kod)) {
      found = true;
      const long rec = t->RecNo();
      bool locked = false;
      // Tries up to thirty times with a pause after each refusal. If none succeeds, nothing is
      // written and the failure text set above is the one shown.
      for (int attempt = 0; attempt < 30 && !(locked = t->RLock(rec)); ++attempt) gui::Ui().Sleep(10);
      if (locked) {
        try {
          t->Put("NUM_ERROR", Value(nKolErrors));
          t->Commit();
          ok = true;
        } catch (const table::TableError& e) {
          failure = e.what();
        }
        t->Unlock(rec);
      }
    }
  }
  // With no table, or no row for the institution, there is nothing to store: this is not a
  // failure, so no message is shown and nothing is left pending.
  if (!found) return true;
  if (ok) {
    // A good write lifts the mark of an earlier failure, so reads go to the table again.
    PendingCounts().erase({school, kod});
    return true;
  }
  PendingCounts().insert({school, kod});
  gui::Ui().Message("Число ошибок учреждения не записано: " + failure +
                        "\r\rДо следующей полной проверки отчеты учреждения считаются непроверенными.",
                    "Внимание");
  return false;
}

// Returns 0 when no form was opened, else the column flag, which can also be 0 for an open form.
// OTKR is what tells the two apart.
int OTKRIT() {
  auto& c = Ctx();
  Opening o;
  o.path = FormTablePath();
  auto setWekva = [] { SetPublic("wekva", Value(WekvaFolder())); };

  if (!os::FileExists(o.path)) {
    // No blank is offered where no form may be written now.
    if (const std::string refused = forms::BlankRefusal(o.path); !refused.empty()) {
      setWekva();
      gui::Ui().Message("Нет данного отчета.\r\r" + refused, "Внимание");
      SetOtkr(2);
      return 0;
    }
    const bool yes = gui::Ui().Confirm("Нет данного отчета\r\rВзять чистый бланк для ввода данных?", "    ",
                                       gui::ConfirmButtons::YesNo, true, gui::MsgIcon::Question);
    SetOtkr(yes ? 1 : 2);
    setWekva();
    const std::string blank = FormBlankPath();
    // Looked for before the answer is acted on, so a missing blank is reported even after a "no",
    // and OTKR becomes 2 even after a "yes".
    if (!os::FileExists(blank)) {
      gui::Ui().Message("Нет бланка данного отчета: " + WekvaFolder() + AllTrim(c.IM), "Внимание");
      SetOtkr(2);
      return 0;
    }
    if (!yes) return 0;
    std::string error;
    if (!forms::MakeFormFromBlank(blank, o.path, &error)) {
      gui::Ui().Message(error, "Внимание");
      SetOtkr(2);
      return 0;
    }
    // A form just made from a blank has not been checked, so the institution's earlier count no
    // longer holds.
    WriteCurKolErrors(99);
  }

  setWekva();
  o.blankPath = FormBlankPath();
  o.area = OpenOthet(o.path);
  if (!o.area) {
    SetOtkr(2);
    return 0;
  }

  const int year = c.GODD, q = c.nKvart, g = c.grupa, mediki = c.MEDIKI;
  if (year == 2006 && q == 4 && ((c.N == 1 && o.lacks("N8")) || (c.N == 2 && o.lacks("N4"))))
    gui::Ui().Message("Бланк отчета не соответствует периоду: 4 кв 2006");

  SetOtkr(1);
  o.flag = 1;

  if (year >= 2015 && year <= 2020) {
    o.takeRows();
    o.outdated = false;
    switch (year) {
      case 2015: Year2015(o, mediki, g, q, c.N); break;
      case 2016: Year2016(o, mediki, g, q); break;
      case 2017: Year2017(o, mediki, g, q); break;
      case 2018: Year2018(o, mediki, g, q); break;
      case 2019: Year2019Or2020(o, mediki, g, q >= 3, false); break;
      case 2020: Year2019Or2020(o, mediki, g, true, true); break;
    }
    // Rules and upgrades may have moved the record pointer or selected another area; the caller
    // gets "OTHET" current and on its first record.
    if (o.area) {
      table::Areas().Select("OTHET");
      o.area->GoTop();
    }
  } else if (year > 2020 && (forms::Lines769(g) || g == 714)) {
    // No rule of these years looks at the code columns; the column model still needs to
    // know whether they are there.
    o.flag = o.lacks("TTN1") ? 0 : 1;
  }

  if (!o.area) {  // the reopening after a structure update failed (told already)
    SetOtkr(2);
    return 0;
  }

  if (o.outdated) {
    const bool from2019q3 = year > 2019 || (year == 2019 && q >= 3);
    const bool refusable = g == 714 || (forms::Lines769(g) && from2019q3);
    const std::string title = "Бланк отчета не соответствует периоду: " + std::to_string(q) + "кв. " +
                              PeriodYYYY() + "г.";
    const std::string head = "Бланк отчета не соответствует периоду.\r\r";
    // A refusable form is closed when its code columns are missing, and 0 is returned. Any other
    // outdated form only brings a warning and stays open with OTKR 1.
    if (refusable) {
      if (o.flag == 0) {
        gui::Ui().Message(head + "Выведите форму заново из программу ВЕСТРАН !!", title);
        table::Areas().Close("OTHET");
        SetOtkr(2);
      }
    } else {
      gui::Ui().Message(head + "Удалите форму и введите заново !!", title);
    }
  }
  return o.flag;
}

bool DeleteForm(const std::string& cDirForm) {
  auto& ui = gui::Ui();
  if (!ui.Confirm("Удалить открытую форму?\rДанные будут потеряны.", "Подтверждение", gui::ConfirmButtons::YesNo,
                  false, gui::MsgIcon::Question))
    return false;
  if (!ui.Confirm("Вы действительно хотите удалить открытую форму?", "Подтверждение", gui::ConfirmButtons::YesNo,
                  false, gui::MsgIcon::Question))
    return false;
  auto& ws = table::Areas();
  // The number is kept so that the same work area can be selected again after both closes. The
  // closes come before the erase because a file still open here may not be erasable.
  const int current = ws.CurrentNumber();
  if (ws.Current()) ws.Close(current);
  ws.Close("OTHET");
  ws.Select(current);
  bool erased = os::EraseFile(os::ResolveOrSame(cDirForm));
  if (!erased && !os::Exists(cDirForm)) erased = true;  // already gone
  if (erased) {
    // The deleted form's check result must not outlive it, so the institution goes back to
    // unchecked.
    WriteCurKolErrors(99);
    ui.Message("Форма удалена.");
  } else {
    ui.Message("Форма не удалена: файл " + cDirForm +
                   " не удалось стереть (возможно, он открыт на другом рабочем месте).",
               "Внимание");
  }
  // The dialog's tables are closed either way: the dialog ends.
  if (gui::Part* w = gui::AppWindow()) gui::PostAppEvent(gui::ev::Close, Value(), Value(), w);
  return erased;
}

// Opens the form as it stands: no blank is offered and no year rule or upgrade runs. The result is
// only in OTKR, and an engine refusal is not reported. With lAll set, a missing form is passed
// over without a message, which suits a run over many institutions.
void OT3(bool lAll) {
  const auto& c = Ctx();
  const std::string path = FormTablePath();
  if (!os::FileExists(path)) {
    if (!lAll) gui::Ui().Message(c.naorg + "\r\rНет данного отчета");
    SetOtkr(0);
    return;
  }
  if (!CheckKorruptDB(path)) {
    SetOtkr(0);
    return;
  }
  try {
    table::OpenOptions opt;
    opt.alias = "OTHET";
    table::Areas().Use(path, opt);
    SetOtkr(1);
  } catch (const table::TableError&) {
    SetOtkr(0);
  }
}

}  // namespace tamrel
