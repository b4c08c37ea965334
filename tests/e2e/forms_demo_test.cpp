// The report editor's own forms and passes on the demo root: form 0503775 entered, totalled
// and printed; 0503779 auto-filled from the balance sheet; an account line added to 0503769
// and the form recalculated.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <cmath>
#include <functional>

#include "catalog/dialogs.h"
#include "catalog/paths.h"
#include "catalog/school.h"
#include "catalog/select.h"
#include "forms/entry.h"
#include "forms/f775.h"
#include "forms/formmodel.h"
#include "forms/korrekt.h"
#include "platform/workbook/myoffice.h"
#include "platform/workbook/workbook.h"
#include "platform/xbase/functions.h"
#include "shell/startup.h"
#include "demo_root_fixture.h"
#include "support/dbf_fixture.h"
#include "support/test_control.h"
#include "ui/actions.h"
#include "ui/services.h"
#include "platform/os/hang_guard.h"

namespace tamrel {
namespace {

// Drives the report editor's entry dialogs inside the test process with posted key, mouse and
// button events, then judges the result by the tables on disk, the messages and the printed
// workbook. SetUp brings the shell to period 3 and institution 1. A test then calls Choose, which
// loads the report's context from the catalogue, and passes the record to Open, which runs Korrekt
// with a script played from the dialog-shown hook. Choose must come first, because Open hands on
// the context it filled. The last tests repeat two of the proofs through a child process, where
// output text takes the place of dialogs.
class FormsOnDemo : public DemoRootTest {
 protected:
  void SetUp() override {
    DemoRootTest::SetUp();
    InitUiServices();
    RegisterShellActions();
    RegisterFormActions();
    AppSys();
    ASSERT_TRUE(MainStartup());
    CallAction("Vibr_Peri", {Value(3)});
    // The hook has to be in place before Vibor_Podr is called, since the choice is made from
    // inside that call while its dialog is up.
    SetDialogShownHookForTests([](const std::string& id, gui::Dialog& dlg) {
      if (id == "Vibor_Podr") ChooseFirstInstitution(dlg);
    });
    CallAction("Vibor_Podr", {Value(2)});
    ASSERT_EQ(ctx_.kodorg, 1);
    // The printout must believe an office program is present, yet nothing may be launched:
    // openFile reports success without opening the file, which the tests then read themselves.
    OfficeHooks hooks = DefaultOfficeHooks();
    hooks.available = [] { return true; };
    hooks.openFile = [](const std::string&, std::string*) { return true; };
    SetOfficeHooks(hooks);
  }
  // The office hooks are set through a free function and not held by the fixture, so the defaults
  // are put back for whatever test runs next.
  void TearDown() override {
    SetOfficeHooks(DefaultOfficeHooks());
    DemoRootTest::TearDown();
  }
  // Loads the catalogue row of the report with this file into the context; its record.
  long Choose(const std::string& fail) {
    // Stays 0 when no row matches or its context does not load. This is a non-fatal failure, so
    // the caller still gets the 0.
    long rec = 0;
    {
      table::OpenOptions o;
      o.readOnly = true;
      table::WorkArea& cat = ws_.Use(CatalogPath(), o);
      // The record number is taken before Skip moves on, and a non-zero rec then ends the loop.
      // LoadReportContext runs only for a row whose file name matches, so other rows leave the
      // context alone.
      for (cat.GoTop(); !cat.Eof() && !rec; cat.Skip())
        if (AllTrim(cat.Get("FAIL").str()) == fail && LoadReportContext(cat, 1)) rec = cat.RecNo();
      ws_.CloseAll();
    }
    EXPECT_GT(rec, 0) << fail;
    return rec;
  }
  // Runs the report's entry dialog (or printout) with `script` once the dialog `id` shows.
  void Open(long rec, int pehExl, const std::string& id, const std::function<void(gui::Dialog&)>& script) {
    ctx_.Peh_Exl = pehExl;
    // An empty id means a printout, where no dialog is expected, so the closing check counts as
    // met from the start.
    bool ran = id.empty();
    SetDialogShownHookForTests([&](const std::string& shown, gui::Dialog& dlg) {
      // Other dialogs that appear during the run are passed over; the script belongs to the one
      // named by id.
      if (shown != id) return;
      ran = true;
      // Events still queued from the opening are handled first, so the script meets a settled
      // dialog.
      gui::DispatchWaitingEvents();
      script(dlg);
      // Korrekt does not return while its dialog is up, so the hook posts the close itself, unless
      // the script has already ended the dialog.
      if (dlg.status()) Post(gui::ev::Close, &dlg);
    });
    Korrekt(1, rec, ctx_.izfor);
    EXPECT_TRUE(ran) << id;
  }
  // A missing button fails the test but returns from Press alone; the script that called it
  // carries on.
  static void Press(gui::Dialog& dlg, const std::string& name) {
    gui::Part* b = FindPartByName(&dlg, name);
    ASSERT_NE(b, nullptr) << name;
    Post(gui::ev::Activate, b);
    gui::DispatchWaitingEvents();
  }
  static void Type(gui::Browse* b, const std::string& keys) {
    for (char ch : keys) {
      // The focus is asked for again at every key and the queue emptied in between, so when one
      // key moves the focus, the following ones go to the new holder. The browse gets the key when
      // nothing has the focus.
      Post(gui::ev::Keyboard, gui::AppFocus() ? gui::AppFocus() : b, Value(static_cast<int>(ch)));
      gui::DispatchWaitingEvents();
    }
  }
  std::string Table(const std::string& stem) const { return root_ + "/DBF/D1/" + stem + "263.DBF"; }
  std::vector<std::string> Messages() const { return ui_.texts("message"); }
};

// Gives the first record with this line code, counting from 1, or 0 when there is none. Callers
// that go on to use the record as a position should check for 0.
long RecordOf(const forms::FormModel& m, double kodn) {
  for (long r = 1; r <= m.RecCount(); ++r)
    if (m.Num(r, "KODN") == kodn) return r;
  return 0;
}

TEST_F(FormsOnDemo, Form775TypedObligationTotalledAndPrintedAsTheTableHoldsIt) {
  const long rec = Choose("F775.DBF");
  Open(rec, 1, "Vvod_korr2", [&](gui::Dialog& dlg) {
    auto* legend = dynamic_cast<gui::Static*>(FindPartByName(&dlg, "Legend775"));
    ASSERT_NE(legend, nullptr);
    EXPECT_EQ(legend->caption, Legend775(2026, 3, 1));
    gui::Browse* b = Browse775();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getColumn(2)->getRow(2).str(), "450211221");  // the activity kind stamped
    for (int i = 0; i < 3; ++i) b->down();  // record 4: the third line of account 221
    b->forceStable();
    Type(b, "500");
    Press(dlg, "ReCalc775");
  });
  // Loaded from the file after the dialog has closed, so the checks below prove that the figures
  // were stored and not merely displayed.
  const forms::FormModel m = forms::FormModel::Load(Table("F775"));
  EXPECT_DOUBLE_EQ(m.Num(4, "N1"), 500);
  EXPECT_DOUBLE_EQ(m.Num(RecordOf(m, 103), "N1"), 18000 + 12000 + 500);
  EXPECT_DOUBLE_EQ(m.Num(RecordOf(m, 199), "N1"), 143000);
  EXPECT_EQ(AllTrim(m.Text(RecordOf(m, 103), "NAME")), "Итого по коду счета 450211221");

  Open(rec, 2, "", {});
  MyOffice* office = Office775();
  ASSERT_NE(office, nullptr);
  ASSERT_FALSE(office->ShownFile().empty());
  EXPECT_EQ(office->ShownFile().rfind(root_ + "/OUT/", 0), 0u);
  const workbook::Workbook book = workbook::Workbook::Open(office->ShownFile());
  const workbook::Sheet& sh = book.sheet(0);
  EXPECT_EQ(sh.Get(1, 1).text, ctx_.naorg);
  // Every account and section total of the printout equals the table's line.
  int section = 0, accounts = 0, sections = 0;
  // Sheet columns of N1, N2 and N3 for each of the four sections; 0 marks a figure that is not
  // compared there. In the fourth section N2 is read from column 7 and N3 from column 9.
  const int cols[4][3] = {{4, 0, 0}, {4, 0, 0}, {4, 5, 6}, {4, 7, 9}};
  for (int r = 1; r <= sh.LastRow() && section < 4; ++r) {
    const std::string label = sh.Get(r, 1).text;
    long line = 0;
    // A label whose fourth column is empty carries no total and falls through to the continue
    // below.
    if (label.rfind("Итого по коду счета ", 0) == 0 && !sh.Get(r, 4).IsEmpty()) {
      for (long k = 1; k <= m.RecCount() && !line; ++k) {
        const long code = std::lround(m.Num(k, "KODN"));
        // The search stays within the section's own codes, so an equal label in another section
        // cannot match. With section at 1 the range is 200 to 298, and 299 is left for the section
        // total.
        if (code >= 100 * (section + 1) && code <= 100 * (section + 1) + 98 && AllTrim(m.Text(k, "NAME")) == label)
          line = k;
      }
      ASSERT_GT(line, 0) << label;
      ++accounts;
    } else if (label == "Всего по разделу") {
      line = RecordOf(m, 100 * (section + 1) + 99);
      ++sections;
    } else {
      continue;
    }
    const char* fields[3] = {"N1", "N2", "N3"};
    for (int k = 0; k < 3; ++k)
      if (cols[section][k]) { EXPECT_DOUBLE_EQ(sh.Get(r, cols[section][k]).number, m.Num(line, fields[k])) << label << " row " << r; }
    // The section advances only after its total row has been compared, because that row still
    // needs this section's columns and codes.
    if (label == "Всего по разделу") ++section;
  }
  EXPECT_EQ(sections, 4);
  EXPECT_EQ(accounts, 3 + 2 + 1 + 1);
}

// A check-error box of the form check is up while the user may click the entry browse behind
// it: the clicked row shows its own line, as the form holds it, under every box, and after the
// last one; the check still finds what it found without the clicks.
TEST_F(FormsOnDemo, ACellClickedUnderACheckErrorBoxShowsItsOwnLine) {
  ASSERT_TRUE(ChooseInstitution(GetDirSchool(), 5, ""));  // the institution with planted mistakes
  const long rec = Choose("F1.DBF");
  const std::string path = root_ + "/DBF/D5/F1263.DBF";
  // The reference copy is read before the dialog opens, and the table is closed again so that the
  // editor opens it for itself.
  const forms::FormModel form = [&] {
    table::OpenOptions o;
    o.readOnly = true;
    table::WorkArea& a = ws_.Use(os::ResolveOrSame(path), o);
    forms::FormModel m = forms::FormModel::Read(a);
    ws_.CloseAll();
    return m;
  }();
  // The base class settles the answer first, then whileUp runs before it is returned, so the
  // clicks are handled while the check is still waiting on its box.
  struct ClickingUi : gui::ScriptedUi {
    std::function<void()> whileUp;
    int CheckError(const gui::CheckErrorBox& box) override {
      const int answer = ScriptedUi::CheckError(box);
      if (whileUp) whileUp();
      return answer;
    }
  } ui;
  // From here on messages go to this local ui, which is why the closing search reads ui.texts and
  // not Messages().
  gui::ScopedUi scoped(ui);
  int boxes = 0;
  std::vector<std::string> wrong;
  gui::Browse* browse = nullptr;
  // Mismatches are collected instead of failing at once, so one run reports every wrong row
  // together with the moment it was seen.
  auto shows = [&](int row, const std::string& when) {
    const long r = row;  // a fresh browse shows record k in row k
    const std::string name = RTrim(browse->getColumn(2)->rowText(row));
    const double n1 = browse->getColumn(3)->getRow(row).num();
    if (name != AllTrim(form.Text(r, "NAME")) || n1 != form.Num(r, "N1"))
      wrong.push_back(when + ": row " + std::to_string(row) + " shows «" + name + "» " + std::to_string(n1) +
                      ", record " + std::to_string(r) + " is «" + AllTrim(form.Text(r, "NAME")) + "» " +
                      std::to_string(form.Num(r, "N1")));
  };
  Open(rec, 1, "Vvod_korr", [&](gui::Dialog& dlg) {
    browse = EntryBrowse();
    ASSERT_NE(browse, nullptr);
    browse->forceStable();
    // Eleven steps take the cursor from row 1 to row 12, while the clicks fall on rows 3 to 6.
    for (int i = 1; i < 12; ++i) browse->down();  // the cursor below the rows clicked
    browse->forceStable();
    ui.whileUp = [&] {
      ++boxes;
      // The counter has already been raised, so the first box clicks row 3 and the fourth row 6.
      const int row = 2 + boxes;  // another row under each box
      gui::BrowseArea* cells = browse->getColumn(3)->dataArea();
      // The click lands in the middle of the cell, in the coordinates of the column's data area,
      // as a press followed by a release.
      const gui::Rect r = cells->cellRect(row);
      gui::PostAppEvent(gui::ev::LbDown, Value::Array({Value((r.x1 + r.x2) / 2), Value((r.y1 + r.y2) / 2)}), Value(), cells);
      gui::PostAppEvent(gui::ev::LbUp, Value::Array({Value((r.x1 + r.x2) / 2), Value((r.y1 + r.y2) / 2)}), Value(), cells);
      gui::DispatchWaitingEvents();
      browse->forceStable();
      shows(row, "box " + std::to_string(boxes));
    };
    Press(dlg, "Proverk1");
    // Clicking is switched off before the rows are read again, so this second look shows what the
    // check itself left on the screen.
    ui.whileUp = {};
    for (int row = 3; row <= 2 + boxes; ++row) shows(row, "after the check");
  });
  // One box for each of the four mistakes that the closing message counts.
  EXPECT_EQ(boxes, 4);
  EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
  bool found = false;
  for (const std::string& m : ui.texts("message")) found |= m.find("Обнаружено ошибок -   4.") != std::string::npos;
  EXPECT_TRUE(found) << ::testing::PrintToString(ui.texts("message"));
}

TEST_F(FormsOnDemo, AutoFillOf0503779FromTheBalanceSheetTellsTheTrueCount) {
  // Line 31: the treasury account.
  const long treasury = RecordOf(forms::FormModel::Load(Table("F79B")), 31);
  ASSERT_GT(treasury, 0);
  {
    table::WorkArea& a = ws_.Use(Table("F79B"));
    a.GoTo(treasury);
    ASSERT_TRUE(a.RLock());
    // Both cells get figures that differ from the balance sheet's, so the checks pass only if the
    // filling really writes them.
    a.Put("N2", Value(0.0));
    a.Put("N4", Value(1.0));
    // The table is closed, and its record lock dropped with it, before the entry dialog opens the
    // same file.
    ws_.CloseAll();
  }
  const long rec = Choose("F79B.DBF");
  Open(rec, 1, "Vvod_korr", [&](gui::Dialog& dlg) { Press(dlg, "ZAGRUZ_F"); });
  const forms::FormModel m = forms::FormModel::Load(Table("F79B"));
  const forms::FormModel balance = forms::FormModel::Load(Table("F1"));
  const long b201 = RecordOf(balance, 201);
  EXPECT_DOUBLE_EQ(m.Num(treasury, "N2"), balance.Num(b201, "N2"));
  EXPECT_DOUBLE_EQ(m.Num(treasury, "N4"), balance.Num(b201, "N6"));
  // A fixed figure as well, since the comparison with the balance alone would also hold if both
  // sides were zero.
  EXPECT_DOUBLE_EQ(m.Num(treasury, "N2"), 225000);
  ASSERT_FALSE(Messages().empty());
  EXPECT_EQ(Messages().back(), "Автозаполнение выполнено. Загружены       2 ячеек");
}

TEST_F(FormsOnDemo, AddedAccountLineOf0503769KeepsTheTotalsRightAfterRecalculation) {
  const long rec = Choose("F69G.DBF");
  const forms::FormModel before = forms::FormModel::Load(Table("F69G"));
  const long total = RecordOf(before, 90);
  const long detail = total + 2;  // an account line of the institution
  // Guards the offset from the total line: if the demo data shifts and this record is no longer an
  // account line, the test stops here.
  ASSERT_GT(before.Num(detail, "KODPOKAZ"), 100000000);
  Open(rec, 1, "Vvod_korr", [&](gui::Dialog& dlg) {
    gui::Browse* b = EntryBrowse();
    // The browse starts on record 1, so detail - 1 steps reach the line that DOBAVIT3 is to work
    // from; the new line is expected right after it.
    for (long i = 1; i < detail; ++i) b->down();
    b->forceStable();
    Press(dlg, "DOBAVIT3");
    // The user's figure in the new line: an increase of the account.
    table::WorkArea* own = ws_.Current();
    ASSERT_NE(own, nullptr);
    own->GoTo(detail + 1);
    ASSERT_TRUE(own->RLock());
    own->Put("N4", Value(1000.0));
    // The lock is released and the record pointer returned to the browse's line before the form's
    // own recalculation runs.
    own->UnlockAll();
    own->GoTo(detail);
    Press(dlg, "ZAPO_FO");
    // The second pass must change nothing: a recalculation that added to the old totals would
    // count the 1000 twice and break the grand total check below.
    Press(dlg, "ZAPO_FO");
  });
  EXPECT_NE(std::find(Messages().begin(), Messages().end(),
                      "Операция выполнена. Добавлена 1 строка по счету " + before.Text(detail, "NAME")),
            Messages().end());
  const forms::FormModel m = forms::FormModel::Load(Table("F69G"));
  ASSERT_EQ(m.RecCount(), before.RecCount() + 1);
  EXPECT_EQ(m.Text(detail + 1, "NAME"), before.Text(detail, "NAME"));
  // The new line's code is its record number plus 100: were detail 12, record 13 would carry code
  // 113.
  EXPECT_DOUBLE_EQ(m.Num(detail + 1, "KODN"), detail + 101);
  // The grand total took the new increase; it is still the sum of its groups.
  EXPECT_DOUBLE_EQ(m.Num(total, "N4"), before.Num(total, "N4") + 1000);
  for (int c = 1; c <= 13; ++c) {
    // Columns the form does not have are skipped.
    if (!m.NPos(c)) continue;
    double groups = 0;
    for (double code : {10, 20, 30, 40, 50}) groups += m.N(RecordOf(m, code), c);
    EXPECT_NEAR(m.N(total, c), groups, 1e-6) << "N" << c;
  }
}

// The same proofs headless, through tools/runaction on a fresh demo root.
class FormsByRunAction : public DemoRootTest {
 protected:
  // Runs the tool to its end and returns standard output followed by standard error, so a failed
  // check can print both. The child process opens the tables itself, so a test closes its own
  // before calling.
  std::string Run(const std::vector<std::string>& tail, int* code = nullptr) {
    QStringList list = {"--puti", QString::fromStdString(program_), "--year", "2026", "--period", "3", "--org", "1"};
    for (const auto& a : tail) list << QString::fromStdString(a);
    QProcess p;
    p.start(QString::fromUtf8(TAMREL_RUNACTION), list);
    EXPECT_TRUE(p.waitForFinished(os::HangGuardMs()));
    if (code) *code = p.exitCode();
    return p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
  }
  std::string Table(const std::string& stem) const { return root_ + "/DBF/D1/" + stem + "263.DBF"; }
};

TEST_F(FormsByRunAction, AutoFillOf0503779) {
  const long treasury = RecordOf(forms::FormModel::Load(Table("F79B")), 31);
  ASSERT_GT(treasury, 0);
  {
    table::WorkArea& a = ws_.Use(Table("F79B"));
    a.GoTo(treasury);
    ASSERT_TRUE(a.RLock());
    a.Put("N2", Value(0.0));
    a.Put("N4", Value(0.0));
    ws_.CloseAll();
  }
  int code = -1;
  // The single y answers the question asked before the form is zeroed; the output must show both
  // the question and the answer taken.
  const std::string out = Run({"--file", "F79B", "--answers", "y", "ZAGRUZ_F"}, &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("ask: Перед автозаполнением форма будет обнулена. Выполнить автозаполнение? -> Да\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("message: Автозаполнение выполнено. Загружены       2 ячеек\n"), std::string::npos) << out;
  const forms::FormModel m = forms::FormModel::Load(Table("F79B"));
  EXPECT_DOUBLE_EQ(m.Num(treasury, "N2"), 225000);
  EXPECT_DOUBLE_EQ(m.Num(treasury, "N4"), 315000);
}

TEST_F(FormsByRunAction, Form775TotalledAndPrinted) {
  int code = -1;
  // The double dash separates two actions of one run, so the printout is made from the totals just
  // recalculated.
  const std::string out = Run({"--file", "F775", "ReCalc775", "--", "PEHA_EXL775"}, &code);
  EXPECT_EQ(code, 0) << out;
  const std::size_t at = out.find("file: ");
  ASSERT_NE(at, std::string::npos) << out;
  // The name starts after the six characters of the marker and ends at the line break: with the
  // marker at 10 and the break at 50, it is the 34 characters from 16.
  const std::string shown = out.substr(at + 6, out.find('\n', at) - at - 6);
  EXPECT_EQ(shown.rfind(root_ + "/OUT/", 0), 0u) << shown;
  const forms::FormModel m = forms::FormModel::Load(Table("F775"));
  const workbook::Workbook book = workbook::Workbook::Open(shown);
  const workbook::Sheet& sh = book.sheet(0);
  // Per section, the account totals in order and the section total, against the table.
  int section = 0;
  std::vector<double> printed;
  for (int r = 1; r <= sh.LastRow() && section < 4; ++r) {
    const std::string label = sh.Get(r, 1).text;
    if (label.rfind("Итого по коду счета 4", 0) == 0) printed.push_back(sh.Get(r, 4).number);
    if (label != "Всего по разделу") continue;
    std::vector<double> table;
    const long lo = 100 * (section + 1);
    for (long k = 1; k <= m.RecCount(); ++k) {
      const long kodn = std::lround(m.Num(k, "KODN"));
      // Account totals with neither N1 nor N2 are left out, as the printout is expected to omit
      // them; otherwise the two lists would differ in length.
      if (kodn >= lo && kodn <= lo + 98 && AllTrim(m.Text(k, "NAME")).rfind("Итого по коду счета", 0) == 0 &&
          (m.Num(k, "N1") != 0 || m.Num(k, "N2") != 0))
        table.push_back(m.Num(k, "N1"));
    }
    // Comparing whole lists checks the number and order of the account totals as well as their
    // amounts.
    EXPECT_EQ(printed, table) << "section " << section + 1;
    EXPECT_DOUBLE_EQ(sh.Get(r, 4).number, m.Num(RecordOf(m, lo + 99), "N1")) << "section " << section + 1;
    // Emptied so that the next section collects its own totals only.
    printed.clear();
    ++section;
  }
  EXPECT_EQ(section, 4);
  // This is 500 less than in the dialog test, because no figure is typed in here.
  EXPECT_DOUBLE_EQ(m.Num(RecordOf(m, 199), "N1"), 142500);
}

}  // namespace
}  // namespace tamrel
