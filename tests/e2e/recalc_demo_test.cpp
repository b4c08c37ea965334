// Recalculation over the demo's filled reports: every total line set to zero comes back to
// the figure the demo generator computed on its own, moving the cursor over a filled form
// changes nothing, and a second run changes no byte.
#include <gtest/gtest.h>

#include <QProcess>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

#include "calc/register.h"
#include "catalog/dialogs.h"
#include "catalog/select.h"
#include "forms/entry.h"
#include "forms/korrekt.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"
#include "support/test_control.h"
#include "ui/services.h"
#include "demo_root_fixture.h"
#include "forms/formmodel.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"
#include "support/dbf_fixture.h"
#include "ui/actions.h"
#include "platform/os/hang_guard.h"

namespace tamrel {
namespace {

// Reads KODN from the current record of the current work area. With no area open it gives -1,
// which matches no code typed below, so a search by code simply runs on to its step limit.
double KodnHere() {
  table::WorkArea* a = table::Areas().Current();
  return a ? a->GetNum(a->FieldPos("KODN")) : -1;
}

// Binary mode keeps line ends untouched, so two results are equal only if the bytes are. A file
// that cannot be opened gives an empty string, which is why callers check that it exists first.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RecalcDemo : public DemoRootTest {
 protected:
  // The base class goes first because root_ is used here. Year 2026 and quarter 3 must agree with
  // the "263" in the file names below and with the arguments given to runaction.
  void SetUp() override {
    DemoRootTest::SetUp();
    RegisterCalcActions();
    ctx_.MARV = root_ + "/";
    ctx_.GODD = 2026;
    ctx_.nKvart = 3;
    ctx_.MEDIKI = 1;
    ctx_.P_PRM_USER = 1;
    // Declared before any form is chosen, since Choose only sets ISTOLB.
    vars_.DeclarePublic("ISTOLB", Value(0));
    vars_.DeclarePublic("kALGOR769", Value(1));
    CallAction("OBNUL_A");
  }
  // runaction as a child process; its exit code, what it printed in `out`.
  int RunAction(const std::vector<std::string>& args, std::string& out) {
    QProcess p;
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    p.start(QString::fromUtf8(TAMREL_RUNACTION), list);
    // False on a failed start as well as on a timeout; both give -1 and leave `out` as it was. A
    // child still running is killed when `p` is destroyed.
    if (!p.waitForFinished(os::HangGuardMs())) return -1;
    // Standard error is appended after all of standard output, so the order of lines between the
    // two streams is lost.
    out = p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }
  struct Entry {
    long position;
    int kod, columns, group, first;
    std::string name, file;
  };
  // Records count from 1, and that number is kept as `position` because runaction's --form takes
  // it. The texts are trimmed of field padding, so FormPath can cut the extension by length.
  std::vector<Entry> Catalogue() {
    forms::FormModel c = forms::FormModel::Load(root_ + "/WED/OTHE263.DBF");
    std::vector<Entry> out;
    for (long r = 1; r <= c.RecCount(); ++r)
      out.push_back({r, static_cast<int>(c.Num(r, "KOD")), static_cast<int>(c.Num(r, "KOLSTOLB")),
                     static_cast<int>(c.Num(r, "GRUPPA")), static_cast<int>(c.Num(r, "NSTOLB1")),
                     AllTrim(c.Text(r, "NAME")), AllTrim(c.Text(r, "FAIL"))});
    return out;
  }
  // Puts the form's catalogue data where in-process actions look for it. The column count goes to
  // both kstolb and ISTOLB, and ndop is one less than the first column: NSTOLB1 of 4 gives 3.
  void Choose(const Entry& e) {
    ctx_.N = e.kod;
    ctx_.grupa = e.group;
    ctx_.IM = e.file;
    ctx_.IZZ = e.name;
    ctx_.kstolb = e.columns;
    ctx_.ndop = e.first - 1;
    vars_.Set("ISTOLB", Value(e.columns));
  }
  // Swaps the four-character extension for period and extension: F1.DBF becomes F1263.DBF, in the
  // folder of institution 1.
  std::string FormPath(const Entry& e) {
    return root_ + "/DBF/D1/" + e.file.substr(0, e.file.size() - 4) + "263.DBF";
  }
};

TEST_F(RecalcDemo, ZeroedTotalsComeBackAndTheCursorChangesNothing) {
  int formsWithTotals = 0;
  bool saw769 = false;
  for (const Entry& e : Catalogue()) {
    const std::string path = FormPath(e);
    if (!os::FileExists(path)) continue;
    SCOPED_TRACE(e.file + " group " + std::to_string(e.group));
    Choose(e);

    // The browse's hook over every line, in every institution's form: nothing to write on a
    // filled demo form.
    ui_.clear();
    for (int kod = 1; kod <= 7; ++kod) {
      std::string p = path;
      // Only the folder changes: for kod 5, "/D1/" becomes "/D5/". The first match is replaced, so
      // the root path itself must not contain "/D1/".
      p.replace(p.find("/D1/"), 4, "/D" + std::to_string(kod) + "/");
      if (!os::FileExists(p)) continue;
      const std::string bytes = Bytes(p);
      table::WorkArea& a = ws_.Use(p);
      for (long r = 1; r <= a.LastRec(); ++r) {
        a.GoTo(r);
        CallAction("PROV_LIN");
      }
      // Closed before the comparison, so that anything the action wrote has reached the file.
      ws_.CloseAll();
      EXPECT_EQ(Bytes(p), bytes) << "the cursor changed the form of institution " << kod;
    }
    EXPECT_TRUE(ui_.log.empty());

    // Taken before the zeroing below, while the file still holds the generator's figures.
    const auto want = testing::ReadDbf(path);
    // Every computed figure set to zero.
    table::WorkArea& a = ws_.Use(path);
    forms::FormModel m = forms::FormModel::Read(a);
    if (!m.HasField("FORMULA")) {
      ws_.CloseAll();
      continue;
    }
    // Groups 39 and 69 go by their own row rules and always span columns 1 to 13. Elsewhere the
    // catalogue's column count is capped by the N columns the table really has: 10 against 8 stops
    // at 8. Group 724 starts at column 4.
    const bool acc = e.group == 39 || e.group == 69;
    const int first = e.group == 724 ? 4 : 1;
    const int last = acc ? 13 : std::min(e.columns, m.NCount());
    int zeroed = 0;
    for (long r = 1; r <= m.RecCount(); ++r) {
      bool computed = !AllTrim(m.Text(r, "FORMULA")).empty();
      int from = first, to = last;
      if (acc) {
        // In these groups a row counts as computed when K1 is at least 1, whatever its FORMULA
        // says. A row with K1 below 1, a positive KODPOKAZ and a zero TTN5 counts too, but only
        // its columns 4 to 8 are cleared.
        const bool zeroRow = m.Num(r, "K1") < 1 && m.Num(r, "KODPOKAZ") > 0 && m.Num(r, "TTN5") == 0;
        computed = m.Num(r, "K1") >= 1 || zeroRow;
        if (zeroRow) from = 4, to = 8;
      }
      if (!computed) continue;
      for (int c = from; c <= to; ++c) {
        // Only figures that were not zero are counted. A form with none would pass without any
        // recalculation, so it is left out of the run below.
        if (m.N(r, c) != 0) ++zeroed;
        m.SetN(r, c, 0);
      }
    }
    ASSERT_TRUE(m.Write(a).ok);
    if (zeroed == 0) {
      ws_.CloseAll();
      continue;
    }
    ++formsWithTotals;
    saw769 = saw769 || acc;
    // The work area is released before the child process opens the same table.
    ws_.CloseAll();
    // The recalculation as a user's press, headless: runaction ... --form POS ZAPO_FO.
    const std::vector<std::string> run = {"--puti", program_, "--year", "2026", "--period", "3", "--org", "1",
                                          "--form", std::to_string(e.position), "ZAPO_FO"};
    std::string out;
    ASSERT_EQ(RunAction(run, out), 0) << out;
    EXPECT_NE(out.find("message: Пересчет выполнен\n"), std::string::npos) << out;
    const auto got = testing::ReadDbf(path);
    ASSERT_EQ(got.size(), want.size());
    // Every field of every record is compared, not just the zeroed ones, so a stray change
    // elsewhere in the form also fails.
    for (std::size_t r = 0; r < got.size(); ++r)
      for (std::size_t f = 0; f < got[r].size(); ++f)
        EXPECT_EQ(got[r][f].str(), want[r][f].str()) << "record " << r + 1 << " field " << f + 1;
    std::cout << "  " << e.file << " (group " << e.group << "): " << zeroed << " computed figures restored\n";

    // A second run of 0503769 changes no byte (the other forms: the first run's fixed point
    // is checked above against the generator's figures).
    if (!acc) continue;
    const std::string once = Bytes(path);
    ASSERT_EQ(RunAction(run, out), 0) << out;
    EXPECT_EQ(Bytes(path), once);
  }
  // Missing files and forms without totals are skipped silently above, so these two checks keep
  // the test from passing on too few forms or without the 13-column branch.
  EXPECT_GT(formsWithTotals, 10);
  EXPECT_TRUE(saw769);
}


// In the program: figures typed into the balance sheet, then "Пересчитать": the section
// totals on screen follow at once.
TEST_F(RecalcDemo, RecalculateButtonUpdatesTheBalanceSheetTotalsOnScreen) {
  InitUiServices();
  RegisterShellActions();
  AppSys();
  ASSERT_TRUE(MainStartup());
  CallAction("Vibr_Peri", {Value(3)});
  ASSERT_EQ(ctx_.nKvart, 3);

  const std::string table = root_ + "/DBF/D1/F1263.DBF";
  std::map<int, double> before;  // KODN -> N1 as generated
  {
    // Read before any dialog opens, because the typed figures will change this table.
    forms::FormModel m = forms::FormModel::Load(table);
    for (long r = 1; r <= m.RecCount(); ++r) before[static_cast<int>(m.Num(r, "KODN"))] = m.N(r, 1);
  }
  const double typed80 = 777, typed260 = 55;
  std::map<int, double> shown;
  bool entryShown = false;
  // The hook is set before the actions that open the dialogs and does the user's part in each one
  // by its id. An ASSERT in here leaves only the lambda, not the test, so the checks after the
  // actions still run.
  SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
    if (id == "Vibor_Podr") ChooseFirstInstitution(dlg);
    if (id == "Vibor_OTHE") ChooseFirst(dlg);  // the balance sheet
    if (id != "Vvod_korr") return;
    entryShown = true;
    gui::DispatchWaitingEvents();
    gui::Browse* b = EntryBrowse();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->colPos(), 3);
    // The search only moves down, at most 60 lines, so codes must be typed in table order: 80
    // before 260. forceStable lets the record pointer catch up with the cursor before KodnHere
    // reads it.
    auto typeAt = [&](int kodn, const std::string& figure) {
      for (int i = 0; i < 60 && KodnHere() != kodn; ++i) {
        b->down();
        b->forceStable();
      }
      ASSERT_EQ(KodnHere(), kodn);
      for (char ch : figure) {
        // The target is looked up anew for each key, because focus can move once typing has begun;
        // without a focused part the browse gets the key.
        Post(gui::ev::Keyboard, gui::AppFocus() ? gui::AppFocus() : b, Value(int(ch)));
        gui::DispatchWaitingEvents();
      }
      Post(gui::ev::Keyboard, gui::AppFocus() ? gui::AppFocus() : b, Value(gui::key::Down));
      gui::DispatchWaitingEvents();
    };
    typeAt(80, "777");
    typeAt(260, "55");
    gui::Part* button = FindPartByName(&dlg, "ZAPO_FO");
    ASSERT_NE(button, nullptr);
    Post(gui::ev::Activate, button);
    gui::DispatchWaitingEvents();
    b->forceStable();
    // Only the rows now visible are read, so the totals must be on screen at this point. Codes
    // that are blank or not all digits are skipped, which also keeps stoi from throwing.
    for (int row = 1; row <= b->rowCount(); ++row) {
      // The code column shows the line code as printed ("190").
      const std::string code = AllTrim(b->getColumn(1)->getRow(row).str());
      if (!code.empty() && code.find_first_not_of("0123456789") == std::string::npos)
        shown[std::stoi(code)] = b->getColumn(3)->getRow(row).num();
    }
    CloseEntryAndFormList(dlg);
  });
  CallAction("Vibor_Podr", {Value(2)});
  CallAction("Vibor_OTHE", {Value(1), Value(1)});
  ASSERT_TRUE(entryShown);
  const double d1 = typed80 - before[80], d2 = typed260 - before[260];
  ASSERT_NE(d1, 0);
  ASSERT_NE(d2, 0);
  ASSERT_TRUE(shown.count(190) && shown.count(340) && shown.count(350)) << "totals not on screen";
  EXPECT_DOUBLE_EQ(shown[190], before[190] + d1);
  EXPECT_DOUBLE_EQ(shown[340], before[340] + d2);
  EXPECT_DOUBLE_EQ(shown[350], before[350] + d1 + d2);
  EXPECT_TRUE(ui_.anyTextContains("Пересчет выполнен"));
}

}  // namespace
}  // namespace tamrel
