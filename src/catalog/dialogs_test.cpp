// Offscreen runs of the catalog's dialogs: each test scripts the dialog through the
// shown-hook and the event queue, then checks the tables and the working context.
#include <QFontMetrics>
#include <QTimer>
#include <QWidget>
#include <map>

#include "catalog/book.h"
#include "catalog/dialogs.h"
#include "catalog/hooks.h"
#include "catalog/paths.h"
#include "catalog/school.h"
#include "catalog/select.h"
#include "catalog/tables.h"
#include "catalog/test_fixture.h"
#include "catalog/testing.h"
#include "platform/gui/events.h"
#include "platform/os/hang_guard.h"
#include "platform/gui/testing.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/actions.h"
#include "ui/testing.h"

namespace tamrel {
namespace {

using testing::CatalogTest;

// Runs a dialog without a user: each test stores a script under the dialog's identifier, and the
// shown-hook calls it before the dialog's loop starts. A script therefore mostly posts events and
// returns; the loop then takes them in the order posted. A dialog without a script fails the test.
class DialogTest : public CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    gui::EnsureApplication();
    gui::ResetEventQueue();
    SetDialogShownHookForTests([this](const std::string& id, gui::Dialog& dlg) {
      auto it = scripts_.find(id);
      // This leaves only the hook, not the test: a dialog without a script stays open until
      // something else closes it.
      ASSERT_NE(it, scripts_.end()) << "unexpected dialog " << id;
      it->second(dlg);
    });
  }
  void TearDown() override {
    SetDialogShownHookForTests({});
    // Actions registered by a test capture its locals by reference and must not outlive it.
    ClearActionsForTests();
    gui::ResetEventQueue();
    CatalogTest::TearDown();
  }
  template <class T>
  T* Find(gui::Dialog& dlg, const std::string& name) {
    auto* p = dynamic_cast<T*>(FindPartByName(&dlg, name));
    // A missing part is recorded as a failure but null is still returned, so the script goes on
    // with it.
    EXPECT_NE(p, nullptr) << name;
    return p;
  }
  static void Post(int event, gui::Part* part) { gui::PostAppEvent(event, Value(), Value(), part); }
  static void Close(gui::Dialog& dlg) { Post(gui::ev::Close, &dlg); }

  // Makes n institutions whose code equals their record number; the records listed in `deleted`
  // stay in the table but are marked deleted.
  void MakeSchool(int n, std::vector<int> deleted = {}) {
    const std::string path = P("SCHOOL21.dbf");
    table::CreateTable(path, SchoolStructure());
    auto& a = ws_.Use(path, {.alias = "MK"});
    for (int i = 1; i <= n; ++i) {
      ASSERT_TRUE(a.AppendBlank());
      a.Put("KOD", Value(static_cast<double>(i)));
      a.Put("NAME", Value("Школа " + std::to_string(i)));
      a.Put("INN_O", Value("77000000" + std::to_string(i)));
      a.Put("KPP", Value("770101001"));
      a.Put("OKTMO", Value("45000000"));
      for (int d : deleted)
        if (d == i) a.Delete();
      a.UnlockAll();
    }
    // The helper's area is closed, so the dialog under test opens the table itself.
    ws_.Close("MK");
  }
  // Makes a report catalogue with three visible reports in four records and column pairs
  // NAM1..NAM3 and VKL1..VKL3, of which the first is open for entry and the second closed.
  void MakeCatalog() {
    table::Structure st = {{"KOD", 'N', 3, 0},      {"NAME", 'C', 100, 0},   {"FORMA", 'C', 10, 0},
                           {"FAIL", 'C', 12, 0},    {"KOLSTOLB", 'N', 2, 0}, {"NSTOLB1", 'N', 2, 0},
                           {"FORM", 'N', 1, 0},     {"FAILTEXT", 'C', 12, 0}, {"GRUPPA", 'N', 4, 0}};
    for (int i = 1; i <= 3; ++i) {
      st.push_back({"NAM" + std::to_string(i), 'C', 20, 0});
      st.push_back({"VKL" + std::to_string(i), 'N', 1, 0});
    }
    table::CreateTable(CatalogPath(), st);
    auto& a = ws_.Use(CatalogPath(), {.alias = "MC"});
    // Record 2 is deleted and shares code 4 with record 3. Visible rows 1, 2 and 3 are thus
    // records 1, 3 and 4, which shows whether code mixes up row and record numbers.
    struct R {
      double kod;
      const char* name;
      const char* fail;
      bool deleted;
    } rows[] = {{3, "Баланс", "F1.DBF", false},
                {4, "Лишний", "F9.DBF", true},
                {4, "Отчет", "F2.DBF", false},
                {5, "Партнер", "F3.DBF", false}};
    for (const auto& r : rows) {
      a.AppendBlank();
      a.Put("KOD", Value(r.kod));
      a.Put("NAME", Value(r.name));
      a.Put("FORMA", Value("0503730"));
      a.Put("FAIL", Value(r.fail));
      a.Put("KOLSTOLB", Value(2.0));
      a.Put("NSTOLB1", Value(4.0));
      a.Put("FORM", Value(1.0));
      a.Put("FAILTEXT", Value("F1.TXT"));
      a.Put("GRUPPA", Value(730.0));
      a.Put("NAM1", Value("На начало"));
      a.Put("VKL1", Value(1.0));
      a.Put("NAM2", Value("На конец"));
      a.Put("VKL2", Value(0.0));
      if (r.deleted) a.Delete();
      a.UnlockAll();
    }
    ws_.Close("MC");
  }

  // Keyed by the identifier the dialog passes to the hook; a test may replace an entry between two
  // runs.
  std::map<std::string, std::function<void(gui::Dialog&)>> scripts_;
};

TEST_F(DialogTest, ChoosingAnInstitutionSetsTheContext) {
  MakeSchool(3, {2});
  // Only the folder of institution 3 exists, so a choice that took the row number 2 for the code
  // would find no folder.
  os::MakeFolders(P("DBF/D3"));
  scripts_["Vibor_Podr"] = [this](gui::Dialog& dlg) {
    auto* list = Find<gui::Browse>(dlg, "list");
    list->forceStable();
    list->down();  // the second row of the list is record 3
    Post(gui::ev::ItemSelected, list);
    Close(dlg);
  };
  ctx_.CHE = 3;
  // With argument 2 no report list follows the choice; none is scripted here, so one would fail
  // the test.
  Vibor_Podr(2);
  EXPECT_EQ(ctx_.kodorg, 3);
  EXPECT_EQ(ctx_.MARDB, P("DBF/D3/"));
  EXPECT_EQ(RTrim(ctx_.Imma), "Школа 3");
  EXPECT_EQ(ctx_.koKPP, "770101001");
  EXPECT_EQ(ctx_.OKTMOkod, "45000000");
  EXPECT_EQ(ctx_.GLAVVA, "");
  // The choice turns the consolidated mode 3 into mode 1, the work on one institution.
  EXPECT_EQ(ctx_.CHE, 1);
  // The dialog must close the areas it opened.
  EXPECT_EQ(ws_.Current(), nullptr);
}

// A name wider than the list's text column widens the column and the list scrolls sideways;
// names that fit leave the column as it was made.
TEST_F(DialogTest, ListNamesAreNotCutShort) {
  // The list needs a created parent, whose font also serves for measuring the text below.
  auto holder = std::make_shared<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{0, 0}, gui::Size{500, 400});
  ASSERT_TRUE(holder->create());
  const std::string longName =
      "Отчет об исполнении учреждением плана его финансово-хозяйственной деятельности (приносящая доход "
      "деятельность), 0503737";
  const struct {
    std::vector<ListRow> rows;
    bool widened;
  } cases[] = {{{{1, "Баланс, 0503730"}, {2, "Справка, 0503125"}}, false},
               {{{1, "Баланс, 0503730"}, {2, longName}}, true}};
  for (const auto& c : cases) {
    // The last argument is the width asked for the text column; names that fit must leave it at
    // exactly 300.
    auto list = MakeRowList(holder->drawingArea(), {4, 4}, {440, 300}, c.rows, "Список отчетов", 300);
    gui::BrowseColumn* text = list->oValues->getColumn(2);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(list->oValues->hScroll, c.widened);
    if (c.widened) {
      const QFontMetrics fm(holder->drawingArea()->widget()->font());
      // Measured from the bare name, so this is a lower bound: the width must hold at least that
      // many pixels.
      EXPECT_GE(text->width, fm.horizontalAdvance(QString::fromStdString(longName))) << "the name is cut";
    } else {
      EXPECT_EQ(text->width, 300);
    }
    list->oValues->destroy();
  }
  holder->destroy();
}

TEST_F(DialogTest, SearchMovesTheListCursor) {
  // With record 2 deleted, "Школа 4" is the third row but the fourth record; the code 4 expected
  // below shows that the search moved the table and not just a row counter.
  MakeSchool(4, {2});
  os::MakeFolders(P("DBF/D4"));
  scripts_["Vibor_Podr"] = [this](gui::Dialog& dlg) {
    // Typed in capitals while the table has "Школа 4", so the match also needs case folding.
    Find<gui::Sle>(dlg, "search")->setData("ШКОЛА 4");
    Post(gui::ev::Activate, Find<gui::PushButton>(dlg, "find"));
    Post(gui::ev::ItemSelected, Find<gui::Browse>(dlg, "list"));
    Close(dlg);
  };
  Vibor_Podr(2);
  EXPECT_EQ(ctx_.kodorg, 4);
  EXPECT_EQ(ctx_.MARDB, P("DBF/D4/"));
}

TEST_F(DialogTest, InstitutionWithoutFolderIsRefused) {
  // The institution is in the table but its folder DBF/D1 is not made, so the dialog asks whether
  // to create it.
  MakeSchool(1);
  ui_.confirmAnswers = {false};  // do not create the folder
  scripts_["Vibor_Podr"] = [this](gui::Dialog& dlg) {
    Post(gui::ev::ItemSelected, Find<gui::Browse>(dlg, "list"));
    Close(dlg);
  };
  ctx_.kodorg = 0;
  ctx_.CHE = 3;
  Vibor_Podr(2);
  // The code was set to 0 before the call, so a refused choice that still wrote the context would
  // show here as 1.
  EXPECT_EQ(ctx_.kodorg, 0);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back(), "Директория подразделения не найдена, Вы не можете выбрать это подразделение.");
  EXPECT_EQ(ctx_.CHE, 3) << "a refused choice keeps the working mode";
}

// Left without a choice, from the menu or the button, the list keeps a consolidated report the
// working mode: only a choice makes the work an institution's.
TEST_F(DialogTest, ClosingWithoutAChoiceKeepsTheConsolidatedReport) {
  MakeSchool(1);
  os::MakeFolders(P("DBF/D1"));
  scripts_["Vibor_Podr"] = [this](gui::Dialog& dlg) { Close(dlg); };
  // 1 is the way in that goes on to the report list, 2 the one that does not. The report list has
  // no script, so it must not appear after a plain close.
  for (int kv : {1, 2}) {
    ctx_.CHE = 3;
    ctx_.kodorg = 0;
    Vibor_Podr(kv);
    EXPECT_EQ(ctx_.CHE, 3) << kv;
    EXPECT_EQ(ctx_.kodorg, 0) << kv;
  }
}

TEST_F(DialogTest, FromTheMenuTheReportListFollowsAndLoadsTheReport) {
  MakeSchool(1);
  MakeCatalog();
  os::MakeFolders(P("DBF/D1"));
  // Copies what the action received, and the file name in the context at that moment, since the
  // context may change before the checks run.
  struct Call {
    int che;
    long rec;
    std::string izfor, ima;
  };
  std::vector<Call> calls;
  // Stands in for the report editor: its arguments are the mode, the catalogue record and the
  // form's code.
  RegisterAction("Korrekt", [&](const ActionArgs& a) {
    calls.push_back({static_cast<int>(a[0].num()), static_cast<long>(a[1].num()), a[2].str(), ctx_.IMA});
    return Value();
  });
  // The institution list stays open beneath the report list, so its pointer is kept for the inner
  // script to close it.
  gui::Dialog* podr = nullptr;
  // Selects without closing: the choice itself must bring up the report list.
  scripts_["Vibor_Podr"] = [&](gui::Dialog& dlg) {
    podr = &dlg;
    Post(gui::ev::ItemSelected, Find<gui::Browse>(dlg, "list"));
  };
  scripts_["Vibor_OTHE"] = [&](gui::Dialog& dlg) {
    auto* list = Find<gui::Browse>(dlg, "list");
    list->forceStable();
    list->down();  // second row: record 3 (record 2 is deleted)
    Post(gui::ev::ItemSelected, list);
    Post(gui::ev::Activate, Find<gui::PushButton>(dlg, "2217"));
    Post(gui::ev::Activate, Find<gui::PushButton>(dlg, "check"));
    Close(dlg);
    // Then the institution list closes too.
    Close(*podr);
  };
  // Each entry is the mode a check was called with. A 0 before it means the second argument was
  // true, and -1 would mean that the missing forms were made directly.
  std::vector<int> checks;
  // The list leaves the making of missing forms to the check, after its question.
  RegisterAction("Proverk2", [&](const ActionArgs& a) {
    if (a.size() > 1 && a[1].IsLogical() && a[1].logical()) checks.push_back(0);
    checks.push_back(static_cast<int>(a[0].num()));
    ctx_.CHE = static_cast<int>(a[0].num());
    return Value();
  });
  RegisterAction("OpenAllForms", [&](const ActionArgs&) {
    checks.push_back(-1);
    return Value();
  });
  Vibor_Podr(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].che, 1);
  EXPECT_EQ(calls[0].rec, 3);
  EXPECT_EQ(RTrim(calls[0].izfor), "0503730");
  // The catalogue says F2.DBF; 213 goes in before the extension, the same mark as in the period's
  // own OTHE213.DBF.
  EXPECT_EQ(calls[0].ima, "F2213.DBF");
  EXPECT_EQ(ctx_.N, 4);
  EXPECT_EQ(ctx_.grupa, 730);
  EXPECT_EQ(RTrim(ctx_.namm[1]), "На начало");
  EXPECT_EQ(ctx_.namm[2], "");  // column closed for entry
  EXPECT_EQ(ctx_.ndop, 3);
  EXPECT_EQ(ctx_.kodorg, 1);
  // Both buttons reach the check with the flag set, 2217 from the first and 2299 from the second,
  // and no -1 shows that the list made no forms itself.
  EXPECT_EQ(checks, (std::vector<int>{0, 2217, 0, 2299}));
}

// The longest report name is shown whole in the report list, which still ends within the
// smallest screen the program is laid out for.
TEST_F(DialogTest, ReportListShowsTheLongestNameWhole) {
  MakeSchool(1);
  MakeCatalog();
  os::MakeFolders(P("DBF/D1"));
  const std::string longName =
      "Сведения о вложениях в объекты недвижимого имущества, об объектах незавершенного строительства";
  {
    auto& a = ws_.Use(CatalogPath(), {.alias = "MC"});
    a.GoTo(1);
    // An existing record must be locked before it is written; only a freshly appended one comes
    // already locked.
    ASSERT_TRUE(a.RLock());
    a.Put("NAME", Value(longName));
    a.UnlockAll();
    ws_.Close("MC");
  }
  gui::Dialog* podr = nullptr;
  scripts_["Vibor_Podr"] = [&](gui::Dialog& dlg) {
    podr = &dlg;
    Post(gui::ev::ItemSelected, Find<gui::Browse>(dlg, "list"));
  };
  bool shown = false;
  scripts_["Vibor_OTHE"] = [&](gui::Dialog& dlg) {
    shown = true;
    auto* list = Find<gui::Browse>(dlg, "list");
    list->forceStable();
    gui::BrowseColumn* text = list->getColumn(2);
    ASSERT_NE(text, nullptr);
    QWidget* cells = text->dataArea()->widget();
    ASSERT_NE(cells, nullptr);
    // The font is taken from the cells themselves, so the measure matches what is drawn.
    const QFontMetrics fm(cells->font());
    // The row text includes the record number before the name, and 6 pixels are kept for the
    // cell's margins.
    EXPECT_LE(fm.horizontalAdvance(QString::fromStdString(ListRowText(1, longName))) + 6, cells->width());
    // Compares what the cell shows with the row's full text, so a shortened name is noticed even
    // if the widths look right.
    EXPECT_EQ(AllTrim(text->shownText(1)), AllTrim(text->rowText(1))) << "the name is cut";
    EXPECT_NE(text->rowText(1).find(longName), std::string::npos);
    // The right edge of the window, not just its width, must stay within 1366 pixels.
    EXPECT_LE(dlg.currentPos().x + dlg.currentSize().width, 1366);
    Close(dlg);
    Close(*podr);
  };
  Vibor_Podr(1);
  EXPECT_TRUE(shown);
}

// The refusals are tried one after another, each with its cause put right before the next. No
// script is set, so a list that opened in spite of its message would fail the test.
TEST_F(DialogTest, ReportGatesAndPartnerTable) {
  MakeCatalog();
  // Mode 3 needs a kind of consolidated report, and 0 means that none is chosen.
  ctx_.NUFA = 0;
  ctx_.CHE = 1;
  Vibor_OTHE(3, 1);
  EXPECT_EQ(messages().back(), "Не определен вид сводного отчета");
  EXPECT_EQ(ctx_.CHE, 1) << "a refused list leaves the working mode";
  const int period = ctx_.nKvart;
  ctx_.nKvart = 0;
  Vibor_OTHE(1, 1);
  EXPECT_EQ(messages().back(), "Не выбран период отчета");
  ctx_.nKvart = period;
  {
    const std::string catalog = CatalogPath();
    // The whole catalogue is kept in memory and written back, because the later steps read it
    // again.
    const std::string kept = *os::ReadFile(catalog);
    ASSERT_TRUE(os::EraseFile(catalog));
    Vibor_OTHE(1, 1);
    EXPECT_EQ(messages().back(), "Не найден справочник отчетов " + catalog);
    ASSERT_TRUE(os::WriteFileSafe(catalog, kept));
  }
  // For a period that is not open the message is the caption itself.
  ctx_.nam_peri = "9 месяцев 2021 г. (НЕ ОТКРЫТ)";
  Vibor_OTHE(1, 2);
  EXPECT_EQ(messages().back(), ctx_.nam_peri);
  // The second argument reaches the context even when the list is refused: the calls before passed
  // 1, this one 2.
  EXPECT_EQ(ctx_.Peh_Exl, 2);

  // Mode 3: KOD 3 on record 1 pairs with the second visible row after it (record 4).
  ScopedTable cat(CatalogPath(), true);
  cat->GoTo(1);
  ASSERT_TRUE(LoadReportContext(*cat, 3));
  EXPECT_EQ(ctx_.dopima, "F3213.DBF");
  // The pairing works in both directions: record 4 with code 5 finds F1 of record 1, as record 1
  // found F3 of record 4.
  cat->GoTo(4);
  ASSERT_TRUE(LoadReportContext(*cat, 3));
  EXPECT_EQ(ctx_.dopima, "F1213.DBF");
  // Looking for the partner moves the table, so the cursor must be put back on the record being
  // loaded.
  EXPECT_EQ(cat->RecNo(), 4);
}

// The list works at its own level while it is open; closed, chosen from or not, the working mode
// is again the caption's, so a consolidated kind chosen stays what the exports read.
TEST_F(DialogTest, ReportListLevelLastsOnlyWhileTheListIsOpen) {
  MakeCatalog();
  std::vector<int> seen;
  RegisterAction("Korrekt", [&](const ActionArgs& a) {
    seen.push_back(static_cast<int>(a[0].num()));
    return Value();
  });
  for (const bool choose : {false, true}) {
    // The pairs cross over: working mode 3 with a list of level 1, then the reverse, so the list's
    // level always differs from the mode to be restored.
    for (const auto& [working, level] : {std::pair{3, 1}, std::pair{1, 3}}) {
      ctx_.NUFA = 1;
      ctx_.CHE = working;
      seen.clear();
      int during = 0;
      scripts_["Vibor_OTHE"] = [&](gui::Dialog& dlg) {
        // Read inside the script, the one moment when the list's own level is in force.
        during = ctx_.CHE;
        if (choose) Post(gui::ev::ItemSelected, Find<gui::Browse>(dlg, "list"));
        Close(dlg);
      };
      Vibor_OTHE(level, 1);
      EXPECT_EQ(during, level);
      // The editor is called with the list's level, not the working mode, and is not called when
      // nothing was chosen.
      EXPECT_EQ(seen, choose ? std::vector<int>{level} : std::vector<int>{});
      EXPECT_EQ(ctx_.CHE, working) << "working " << working << ", list " << level << ", chosen " << choose;
    }
  }
}

// A file name with folder parts is refused as a whole: the load gives false, the context keeps its
// former name and the message quotes the name found.
TEST_F(DialogTest, CatalogueFileNamesMustBeBare) {
  table::CreateTable(P("bad.dbf"), {{"KOD", 'N', 3, 0}, {"FAIL", 'C', 20, 0}});
  auto& a = ws_.Use(P("bad.dbf"));
  a.AppendBlank();
  a.Put("FAIL", Value("../../X.DBF"));
  a.UnlockAll();
  ctx_.IMA = "KEEP";
  EXPECT_FALSE(LoadReportContext(a, 1));
  EXPECT_EQ(ctx_.IMA, "KEEP");
  ASSERT_FALSE(messages().empty());
  EXPECT_NE(messages().back().find("../../X.DBF"), std::string::npos);
}

TEST_F(DialogTest, ChoosingAKindSwitchesToItsFolder) {
  // Only the template is made here; choosing a kind must create the kinds table from it, as the
  // count of 14 records confirms later.
  table::CreateTable(WedPath("obscho.dbf"), {{"KOD", 'N', 4, 0}, {"NAME", 'C', 15, 0}});
  {
    auto& t = ws_.Use(WedPath("obscho.dbf"), {.alias = "T"});
    t.AppendBlank();
    ws_.Close("T");
  }
  std::vector<std::string> headings;
  scripts_["Vib_NoRed"] = [this, &headings](gui::Dialog& dlg) {
    auto* list = Find<gui::Browse>(dlg, "list");
    for (int i = 1; i <= list->colCount(); ++i) headings.push_back(list->getColumn(i)->headingText);
    list->forceStable();
    // Eleven steps down from the first row end on row 12, which becomes the number of the kind.
    for (int i = 0; i < 11; ++i) {
      list->down();
      list->forceStable();
    }
    Post(gui::ev::Activate, Find<gui::PushButton>(dlg, "ok"));
  };
  ctx_.nKvart = 2;
  Vibor_SVOD();
  // The code's heading spelt as the reference book of kinds spells it.
  EXPECT_EQ(headings, (std::vector<std::string>{"Название сводного отчета", "Код финансирования"}));
  EXPECT_EQ(ctx_.NUFA, 12);
  EXPECT_EQ(ctx_.ZA_NUFA, "Прочие      435");
  EXPECT_EQ(ctx_.KO_NUFA, 435);
  // The folder name is S, the quarter and the kind: quarter 2 with kind 12 gives S212, and quarter
  // 4 with kind 1 gives S41 below.
  EXPECT_EQ(ctx_.MARDB, P("DBF/S212/"));
  EXPECT_EQ(ctx_.Imma, "СВОДНЫЙ ОТЧЕТ: Прочие      435");
  EXPECT_EQ(ctx_.CHE, 3);
  EXPECT_EQ(ws_.Current(), nullptr);
  {
    ScopedTable kinds(WedPath("SVOD21.dbf"), true);
    EXPECT_EQ(kinds->LastRec(), 14);
  }
  // Closing at once chooses kind 1, all institutions.
  scripts_["Vib_NoRed"] = [this](gui::Dialog& dlg) { Close(dlg); };
  ctx_.nKvart = 4;
  Vibor_SVOD();
  EXPECT_EQ(ctx_.NUFA, 1);
  EXPECT_EQ(ctx_.MARDB, P("DBF/S41/"));
}

// Return and a double click on a line of the kinds choose it, as «OK!» does.
TEST_F(DialogTest, AKindIsChosenByReturnAndByADoubleClick) {
  table::CreateTable(WedPath("obscho.dbf"), {{"KOD", 'N', 4, 0}, {"NAME", 'C', 15, 0}});
  {
    auto& t = ws_.Use(WedPath("obscho.dbf"), {.alias = "T"});
    t.AppendBlank();
    ws_.Close("T");
  }
  for (bool byReturn : {true, false}) {
    SCOPED_TRACE(byReturn ? "Return" : "double click");
    QTimer guard;  // should the line not be taken, the dialog is closed in the end: the test fails, not waits
    guard.setSingleShot(true);
    scripts_["Vib_NoRed"] = [&](gui::Dialog& dlg) {
      auto* list = Find<gui::Browse>(dlg, "list");
      list->forceStable();
      // Two steps down stand on row 3, away from kind 1, which a plain close on the first row
      // would give.
      for (int i = 0; i < 2; ++i) {
        list->down();
        list->forceStable();
      }
      if (byReturn) gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::Return), Value(), list);
      else Post(gui::ev::ItemSelected, list);
      // Closing takes the line the cursor is on, so the guard first moves up one. The result is
      // then 2 and not the expected 3, and a dialog ended by the guard cannot pass for a real
      // choice.
      QObject::connect(&guard, &QTimer::timeout, [&dlg, list] {
        list->up();
        Close(dlg);
      });
      guard.start(os::HangGuardMs());
    };
    ctx_.nKvart = 2;
    Vibor_SVOD();
    // A single-shot timer is no longer active once it has fired.
    EXPECT_TRUE(guard.isActive()) << "the dialog was ended by the guard";
    EXPECT_EQ(ctx_.NUFA, 3);
  }
}

// Adds a small formulas table and a count of visible rows for the tests of the editable books.
class BookTest : public DialogTest {
 protected:
  void MakeFormulas() {
    // Three fields are enough: the book leaves out the columns whose fields the table does not
    // have.
    table::CreateTable(FormulaPath(), {{"IDEN", 'C', 10, 0}, {"KOD_OTH", 'N', 3, 0}, {"FOR_V", 'C', 60, 0}});
    auto& a = ws_.Use(FormulaPath(), {.alias = "MF"});
    for (int i = 1; i <= 2; ++i) {
      a.AppendBlank();
      a.Put("KOD_OTH", Value(static_cast<double>(i)));
      a.UnlockAll();
    }
    ws_.Close("MF");
  }
  long Rows(const std::string& path) {
    ScopedTable t(path, true);
    long n = 0;
    // Walks the table instead of asking for the last record, because records marked deleted stay
    // in the file and would be counted there.
    for (t->GoTop(); !t->Eof(); t->Skip()) ++n;
    return n;
  }
};

// In the report catalogue book a long report name widens its column; a heading the window's
// edge then cuts shows its start with "…" and holds the whole heading as its tooltip.
TEST_F(BookTest, HeadingsTheEdgeCutsKeepTheirWholeTextInATooltip) {
  MakeCatalog();
  {
    auto& a = ws_.Use(CatalogPath(), {.alias = "MC"});
    a.GoTo(1);
    ASSERT_TRUE(a.RLock());
    a.Put("NAME", Value("Сведения о вложениях в объекты недвижимого имущества, об объектах незавершенного строительства"));
    a.UnlockAll();
    ws_.Close("MC");
  }
  int cut = 0;
  scripts_["Rekv_Rono"] = [&](gui::Dialog& dlg) {
    auto* browse = Find<gui::Browse>(dlg, "browse");
    browse->forceStable();
    gui::DispatchWaitingEvents();
    for (int col = 1; col <= browse->colCount(); ++col) {
      gui::BrowseColumn* c = browse->getColumn(col);
      QWidget* w = c->heading() ? c->heading()->widget() : nullptr;
      // Columns scrolled out of view have no visible heading and are passed over.
      if (!w || !w->isVisible()) continue;
      // A semicolon in the heading text separates its lines.
      QStringList whole = QString::fromStdString(c->headingText).split(';');
      std::vector<std::string> lines;
      for (const QString& l : whole) lines.push_back(l.toStdString());
      // A heading shown line for line as written is not cut and must carry no tooltip.
      if (c->shownHeading() == lines) {
        EXPECT_TRUE(w->toolTip().isEmpty()) << col;
        continue;
      }
      ++cut;
      EXPECT_EQ(w->toolTip(), whole.join(' ')) << col;
      for (const std::string& line : c->shownHeading())
        EXPECT_LE(QFontMetrics(w->font()).horizontalAdvance(QString::fromStdString(line)), w->width() - 4) << col;
    }
    Close(dlg);
  };
  Sprav3();
  // Without this count the test would also pass if no heading were cut at all.
  EXPECT_EQ(cut, 1);
}

// The period's books without a period, or in a period not open: the message alone, no dialog.
TEST_F(BookTest, PeriodBooksNeedAnOpenPeriod) {
  // No script: a dialog shown fails the case.
  const std::string open = ctx_.nam_peri;
  for (int (*book)() : {Sprav3, Sprav4, Sprav5}) {
    ctx_.nKvart = 0;
    EXPECT_EQ(book(), 0);
    EXPECT_EQ(messages().back(), "Не выбран период отчета");
    ctx_.nKvart = 3;
    ctx_.nam_peri = "9 месяцев 2021 г. (НЕ ОТКРЫТ)";
    EXPECT_EQ(book(), 0);
    EXPECT_EQ(messages().back(), ctx_.nam_peri);
    // The caption is put back so that the next book meets the two obstacles one at a time.
    ctx_.nam_peri = open;
  }
  // Three books with two refusals each: one message per refusal and no more.
  EXPECT_EQ(messages().size(), 6u);
}

// Role 2 may change cells, while the add and delete buttons answer with a message and leave the
// table alone.
TEST_F(BookTest, InstitutionUserEditsCellsButCannotAddOrDelete) {
  MakeFormulas();
  ctx_.P_PRM_USER = 2;
  scripts_["Rekv_Rono"] = [this](gui::Dialog& dlg) {
    auto* browse = Find<gui::Browse>(dlg, "browse");
    EXPECT_EQ(browse->colCount(), 3);  // the five fields the table lacks get no column
    browse->forceStable();
    EXPECT_TRUE(BookEditCell(*browse, 3, "A1+A2"));
    // Typing into a cell: a printable key starts the edit, Enter writes it.
    browse->setColPos(1);
    for (int key : {static_cast<int>('A'), static_cast<int>('7'), gui::key::Return}) {
      // The first key goes to the list; once the edit has opened, the focus is in its field and
      // the next keys must go there.
      gui::Part* to = gui::AppFocus() ? gui::AppFocus() : browse;
      gui::PostAppEvent(gui::ev::Keyboard, Value(key), Value(), to);
      // Dispatched after each key, because the focus for the next one is known only when this one
      // has been handled.
      gui::DispatchWaitingEvents();
    }
    browse->forceStable();
    Post(gui::ev::Activate, Find<gui::PushButton>(dlg, "new"));
    Post(gui::ev::Activate, Find<gui::PushButton>(dlg, "delete"));
    Post(gui::ev::Activate, Find<gui::PushButton>(dlg, "sort"));
    Close(dlg);
  };
  Sprav4();
  EXPECT_EQ(ctx_.CKP, 4);
  // Two messages for three buttons: sorting is allowed to this role and says nothing.
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_EQ(messages()[0], "Пользователю не разрешено добавление в справочник");
  EXPECT_EQ(messages()[1], "Пользователю не разрешено удаление из справочника");
  ScopedTable t(FormulaPath(), true);
  EXPECT_EQ(t->LastRec(), 2);
  t->GoTo(1);
  EXPECT_EQ(RTrim(t->Get("FOR_V").str()), "A1+A2");
  EXPECT_EQ(RTrim(t->Get("IDEN").str()), "A7");
  // The edits must free the record they locked.
  EXPECT_FALSE(t->IsLocked(1));
}

TEST_F(BookTest, ClosingWithACellStillOpenWritesTheTypedText) {
  MakeFormulas();
  ctx_.P_PRM_USER = 2;
  scripts_["Rekv_Rono"] = [this](gui::Dialog& dlg) {
    auto* browse = Find<gui::Browse>(dlg, "browse");
    browse->forceStable();
    browse->setColPos(1);
    // A printable key opens the edit; the dialog is closed before Enter.
    for (int key : {static_cast<int>('B'), static_cast<int>('9')}) {
      gui::Part* to = gui::AppFocus() ? gui::AppFocus() : browse;
      gui::PostAppEvent(gui::ev::Keyboard, Value(key), Value(), to);
      gui::DispatchWaitingEvents();
    }
    // No Return was sent, so "B9" can reach the table only because closing finishes the open edit.
    Close(dlg);
  };
  Sprav4();
  ScopedTable t(FormulaPath(), true);
  t->GoTo(1);
  EXPECT_EQ(RTrim(t->Get("IDEN").str()), "B9");
  EXPECT_FALSE(t->IsLocked(1));
}

TEST_F(BookTest, ConsolidatingBodyAddsAndDeletesUnderALock) {
  MakeFormulas();
  ctx_.P_PRM_USER = 1;
  // Another workplace holds record 1.
  auto& other = ws_.Use(FormulaPath(), {.alias = "OTHER"});
  other.GoTo(1);
  // The lock is held through a second area on the same file, which the book's own area meets as a
  // foreign one.
  ASSERT_TRUE(other.RLock());
  scripts_["Rekv_Rono"] = [this](gui::Dialog& dlg) {
    auto* browse = Find<gui::Browse>(dlg, "browse");
    browse->forceStable();
    EXPECT_FALSE(BookEditCell(*browse, 1, "A5"));  // the record is locked elsewhere
    Post(gui::ev::Activate, Find<gui::PushButton>(dlg, "delete"));
    // The lock covers record 1 alone, so a new record can still be appended after the refused
    // delete.
    Post(gui::ev::Activate, Find<gui::PushButton>(dlg, "new"));
    Close(dlg);
  };
  Sprav4();
  // The single message comes from the refused delete; the refused cell edit reports by returning
  // false.
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Запись занята другим пользователем. Удаление невозможно.");
  other.UnlockAll();
  EXPECT_EQ(Rows(FormulaPath()), 3);  // nothing deleted, one row added
  other.GoTo(1);
  EXPECT_EQ(RTrim(other.Get("IDEN").str()), "");

  // Unlocked, the delete goes through.
  ui_.clear();
  scripts_["Rekv_Rono"] = [this](gui::Dialog& dlg) {
    Find<gui::Browse>(dlg, "browse")->forceStable();
    Post(gui::ev::Activate, Find<gui::PushButton>(dlg, "delete"));
    Close(dlg);
  };
  Sprav4();
  EXPECT_TRUE(messages().empty());
  // Three rows less the deleted one.
  EXPECT_EQ(Rows(FormulaPath()), 2);
  other.GoTo(1);
  // Deleting only marks the record, so the second area can still go to it and see the mark.
  EXPECT_TRUE(other.Deleted());
}

TEST_F(BookTest, RequisitesRefuseAddAndDeleteAndNeedRoleOne) {
  ctx_.MARREG = ctx_.MARV;
  table::CreateTable(P("REGIM.DBF"), {{"BANK", 'C', 40, 0}, {"INNO", 'C', 12, 0}});
  ctx_.P_PRM_USER = 2;
  // No script is set yet: role 2 must be turned away before any window is shown.
  Sprav1();
  EXPECT_EQ(messages().back(), "Функция доступна только Главному распорядителю.");
  ctx_.P_PRM_USER = 1;
  scripts_["Rekv_Rono"] = [this](gui::Dialog& dlg) {
    Post(gui::ev::Activate, Find<gui::PushButton>(dlg, "new"));
    Post(gui::ev::Activate, Find<gui::PushButton>(dlg, "delete"));
    Close(dlg);
  };
  Sprav1();
  auto m = messages();
  // The refusal by role comes first, then one message for each of the two buttons.
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[1], "Для данного справочника функция отключена");
  EXPECT_EQ(m[2], "Для данного справочника функция отключена");
}

// What the requisites book wrote holds once it closes: the variables the start-up loaded (which
// the listings' headings print) are read again from REGIM.DBF.
TEST_F(BookTest, RequisitesChangedInTheBookHoldOnceItCloses) {
  ctx_.MARREG = ctx_.MARV;
  ctx_.P_PRM_USER = 1;
  table::CreateTable(P("REGIM.DBF"), {{"BANK", 'C', 40, 0}, {"INNO", 'C', 12, 0}});
  {
    auto& a = ws_.Use(P("REGIM.DBF"), {.alias = "RG"});
    a.AppendBlank();
    a.Put("BANK", Value("Управление образования"));
    a.UnlockAll();
    ws_.Close("RG");
  }
  // The variables start with the values from before the change, so the new ones can only come from
  // reading the table again after the book closes.
  Memvars().Set("BA", Value("Управление образования"));
  Memvars().Set("IIINN", Value(""));
  scripts_["Rekv_Rono"] = [this](gui::Dialog& dlg) {
    // The change as the book's cell writes it: under the record's lock.
    table::Workspace other;
    table::WorkArea& t = other.Use(P("REGIM.DBF"));
    t.GoTo(1);
    ASSERT_TRUE(t.RLock(1));
    t.Put("BANK", Value("Департамент образования"));
    t.Put("INNO", Value("9901000115"));
    // The other workspace lets go of the table before the close is posted, so the change is in
    // place when the book ends.
    other.CloseAll();
    Close(dlg);
  };
  Sprav1();
  Value ba, inn;
  ASSERT_TRUE(Memvars().Lookup("BA", ba));
  ASSERT_TRUE(Memvars().Lookup("IIINN", inn));
  EXPECT_EQ(AllTrim(ba.str()), "Департамент образования");
  EXPECT_EQ(AllTrim(inn.str()), "9901000115");
}

TEST_F(BookTest, RequisitesOfAnEmptyFolderAreTheProgramFoldersAsAtStartUp) {
  // With no folder set for the requisites, the program's own folder is used.
  ctx_.MARREG.clear();
  ctx_.P_PRM_USER = 1;
  const std::string kept = os::ProgramFolder();
  os::MakeFolders(P("PROG"));
  os::SetProgramFolder(P("PROG/"));
  table::CreateTable(P("PROG/REGIM.DBF"), {{"BANK", 'C', 40, 0}, {"INNO", 'C', 12, 0}});
  bool opened = false;
  scripts_["Rekv_Rono"] = [&](gui::Dialog& dlg) {
    opened = true;
    Close(dlg);
  };
  Sprav1();
  // Put back before the checks, so a failed one cannot leave later tests with the wrong folder;
  // the path asked for below follows the restored folder.
  os::SetProgramFolder(kept);
  EXPECT_TRUE(opened);
  EXPECT_EQ(RequisitesPath(), os::WithSeparator(kept) + "REGIM.DBF");
}

// Two dialogs are nested here: the button in the book opens the institution's form, and the form's
// script presses OK and also closes the book under it.
TEST_F(BookTest, NewInstitutionGetsItsRowAndFolder) {
  MakeSchool(5);
  os::WriteFileSafe(P("WED/OTHE213.DBF"), "");
  ctx_.P_PRM_USER = 1;
  gui::Dialog* book = nullptr;
  scripts_["Rekv_Rono"] = [&](gui::Dialog& dlg) {
    book = &dlg;
    Post(gui::ev::Activate, Find<gui::PushButton>(dlg, "new"));
  };
  scripts_["DlgEditSCHOOL"] = [&](gui::Dialog& form) {
    // Five records exist, so the form offers 6 as the next code.
    EXPECT_EQ(Find<gui::Sle>(form, "f1")->getData(), "6");
    Find<gui::Sle>(form, "f2")->setData("  Лицей  ");
    // The field takes a number, and only the leading digits of "12A" are kept, giving 12.
    Find<gui::Sle>(form, "f4")->setData("12A");
    Post(gui::ev::Activate, Find<gui::PushButton>(form, "ok"));
    Close(*book);
  };
  ui_.confirmAnswers = {false};  // no recount
  Sprav2();
  EXPECT_EQ(ctx_.CKP, 2);
  ScopedTable t(P("SCHOOL21.dbf"), true);
  ASSERT_EQ(t->LastRec(), 6);
  t->GoTo(6);
  EXPECT_EQ(t->Get("KOD").num(), 6);
  EXPECT_EQ(RTrim(t->Get("NAME").str()), "Лицей");
  EXPECT_EQ(t->Get("KODCITY").num(), 12);
  // The new record must not stay locked after saving.
  EXPECT_FALSE(t->IsLocked(6));
  EXPECT_TRUE(os::FileExists(P("DBF/D6/est.txt")));
}

TEST_F(BookTest, InstitutionColumnsFollowTheTableAndTheRole) {
  struct Case {
    bool oldStructure;
    int role;
    int quarter;
    int columns;
  } cases[] = {{true, 1, 3, 9}, {false, 1, 3, 22}, {false, 2, 3, 20}, {false, 1, 0, 20}};
  // The first role with a quarter chosen sees 22 columns of the full table; either the second role
  // or quarter 0 brings this down to 20.
  for (const auto& c : cases) {
    table::Structure st = SchoolStructure();
    if (c.oldStructure) st.resize(13);  // KOD .. EMAIL
    table::CreateTable(P("SCHOOL21.dbf"), st);
    // The shortened table has no GLAVA field, so it gets no record and the context's value must
    // stay empty.
    if (!c.oldStructure) {
      auto& a = ws_.Use(P("SCHOOL21.dbf"), {.alias = "G"});
      a.AppendBlank();
      a.Put("GLAVA", Value("075"));
      a.UnlockAll();
      ws_.Close("G");
    }
    ctx_.P_PRM_USER = c.role;
    ctx_.nKvart = c.quarter;
    ctx_.GLAVVA = "";
    int columns = -1;
    scripts_["Rekv_Rono"] = [&](gui::Dialog& dlg) {
      columns = Find<gui::Browse>(dlg, "browse")->colCount();
      Close(dlg);
    };
    ui_.confirmAnswers = {false};
    Sprav2();
    EXPECT_EQ(columns, c.columns) << c.oldStructure << c.role << c.quarter;
    EXPECT_EQ(ctx_.GLAVVA, c.oldStructure ? "" : "075");
  }
}

TEST_F(BookTest, NoInstitutionBeyondThreeDigitCodes) {
  const std::string path = P("SCHOOL21.dbf");
  table::CreateTable(path, SchoolStructure());
  auto& a = ws_.Use(path);
  // Fills the table up to record 999; the next code would need a fourth digit.
  for (int i = 0; i < 999; ++i) ASSERT_TRUE(a.AppendBlank());
  a.UnlockAll();
  EXPECT_FALSE(SaveSchool(MakeEmptyRow_SCHOOL(), nullptr, true));
  EXPECT_EQ(a.LastRec(), 999);
  // The refusal has to come before the folder is made, or an empty D1000 would be left behind.
  EXPECT_FALSE(os::Exists(P("DBF/D1000")));
  EXPECT_EQ(messages().size(), 1u);
}

// Deleting needs both conditions together, role 1 and the marker file, and the cases leave out
// first one and then the other.
TEST_F(BookTest, DeletingInstitutionsNeedsRoleOneAndTheMarker) {
  MakeSchool(2);
  struct Case {
    int role;
    bool marker;
    bool deleted;
  } cases[] = {{1, false, false}, {2, true, false}, {1, true, true}};
  for (const auto& c : cases) {
    ui_.clear();
    ctx_.P_PRM_USER = c.role;
    // The file is not removed between cases, so the case without a marker has to come first.
    if (c.marker) os::WriteFileSafe(MarkerDeletePath(), "");
    ui_.confirmAnswers = {false};
    scripts_["Rekv_Rono"] = [this](gui::Dialog& dlg) {
      Find<gui::Browse>(dlg, "browse")->forceStable();
      Post(gui::ev::Activate, Find<gui::PushButton>(dlg, "delete"));
      Close(dlg);
    };
    Sprav2();
    EXPECT_EQ(Rows(P("SCHOOL21.dbf")), c.deleted ? 1 : 2) << c.role << c.marker;
    if (!c.deleted) { EXPECT_EQ(messages().back(), "Функция доступна только главному распорядителю"); }
  }
}

// The books' marker (4 or 5) chooses their print layout and their add and delete rules while
// they are open; once closed, the working mode is again the one the caption names, so a
// consolidated report stays consolidated for the exports and checks that follow.
TEST_F(BookTest, BookMarkerLastsOnlyWhileTheBookIsOpen) {
  ctx_.MARREG = ctx_.MARV;
  ctx_.P_PRM_USER = 1;
  table::CreateTable(P("REGIM.DBF"), {{"BANK", 'C', 40, 0}, {"INNO", 'C', 12, 0}});
  MakeSchool(1);
  MakeCatalog();
  MakeFormulas();
  table::CreateTable(LinkFormulaPath(), {{"N_POR", 'N', 4, 0}});
  table::CreateTable(WedPath("SVOD21.dbf"), {{"KOD", 'N', 4, 0}, {"NAME", 'C', 15, 0}});
  // Each book with the number it sets in CKP and the marker it puts in CHE while open.
  const struct {
    const char* name;
    int (*open)();
    int ckp, che;
  } books[] = {{"Sprav1", Sprav1, 1, 5}, {"Sprav2", Sprav2, 2, 4},  {"Sprav3", Sprav3, 3, 4},
               {"Sprav4", Sprav4, 4, 5}, {"Sprav5", Sprav5, 5, 5}, {"Sprav33", Sprav33, 33, 4}};
  // Modes 3 and 1 both differ from the markers 4 and 5, so a marker left behind is noticed.
  for (int working : {3, 1}) {
    for (const auto& b : books) {
      ctx_.CHE = working;
      int whileOpen = -1, ckpWhileOpen = -1;
      scripts_["Rekv_Rono"] = [&](gui::Dialog& dlg) {
        whileOpen = ctx_.CHE;
        ckpWhileOpen = ctx_.CKP;
        Close(dlg);
      };
      ui_.confirmAnswers = {false};  // the institutions book: no recount
      b.open();
      EXPECT_EQ(whileOpen, b.che) << b.name;
      EXPECT_EQ(ckpWhileOpen, b.ckp) << b.name;
      EXPECT_EQ(ctx_.CHE, working) << b.name;
    }
  }
}

// An institution's ИНН has 10 digits and its КПП 9 characters, capital Latin letters allowed in
// its 5th and 6th places, neither beginning with 00: the institutions book and the new
// institution's form refuse any other value, naming the field, and keep what was there.
TEST_F(BookTest, InstitutionIdentityNumbersAreTheirLength) {
  MakeSchool(1);
  ctx_.P_PRM_USER = 1;
  const struct {
    const char* field;
    const char* value;
    bool taken;
  } cases[] = {
      {"INN_O", "990101234", false},  {"INN_O", "9901012343", true},     {"INN_O", "99010123431", false},
      {"INN_O", "990101234312", false}, {"INN_O", "9901012343123", false}, {"INN_O", "99O1012343", false},
      {"INN_O", "9901 12343", false}, {"KPP", "99010100", false},        {"KPP", "990101001", true},
      {"KPP", "9901010011", false},   {"KPP", "99010100l", false},      {"KPP", "    ", true},
      {"KPP", "7701AB001", true},     {"KPP", "770101AB1", false},      {"KPP", "7701ab001", false},
      {"KPP", "0001AB001", false},    {"INN_O", "0012345678", false},   {"INN_O", "0112345678", true},
  };
  // The cases share one record, so an accepted value is what the next refused one must leave in
  // place. Some refused values have the right length and fail for one character: "99O1012343" has
  // ten, with a letter O among the digits.
  for (const auto& c : cases) {
    ui_.clear();
    std::string before;
    {
      ScopedTable t(P("SCHOOL21.dbf"), true);
      t->GoTo(1);
      before = RTrim(t->Get(c.field).str());
    }
    scripts_["Rekv_Rono"] = [&](gui::Dialog& dlg) {
      auto* browse = Find<gui::Browse>(dlg, "browse");
      browse->forceStable();
      int col = 0;
      for (int i = 1; i <= browse->colCount(); ++i) {
        // Each column carries its field's name, so the field is found by name and not by a
        // position that depends on role and table.
        if (std::any_cast<std::string>(browse->getColumn(i)->cargo) == c.field) col = i;
      }
      ASSERT_NE(col, 0) << c.field;
      BookEditCell(*browse, col, c.value);
      Close(dlg);
    };
    ui_.confirmAnswers = {false};
    Sprav2();
    ScopedTable t(P("SCHOOL21.dbf"), true);
    t->GoTo(1);
    const std::string after = RTrim(t->Get(c.field).str());
    if (c.taken) {
      // Four blanks are accepted for the КПП, which empties the field.
      EXPECT_EQ(after, RTrim(c.value)) << c.field << " " << c.value;
      EXPECT_TRUE(messages().empty()) << c.value;
    } else {
      EXPECT_EQ(after, before) << c.field << " " << c.value;
      ASSERT_EQ(messages().size(), 1u) << c.value;
      const std::string name = std::string(c.field) == "KPP" ? "КПП учреждения должен состоять из 9 знаков"
                                                            : "ИНН учреждения должен состоять из 10 цифр";
      // The message must begin by naming the number concerned and also contain the value refused.
      EXPECT_EQ(messages()[0].rfind(name, 0), 0u) << messages()[0];
      EXPECT_NE(messages()[0].find(c.value), std::string::npos);
    }
  }
  // The new institution's form keeps itself open on a wrong ИНН; no row is added.
  gui::Dialog* book = nullptr;
  int shown = 0;
  scripts_["Rekv_Rono"] = [&](gui::Dialog& dlg) {
    book = &dlg;
    Post(gui::ev::Activate, Find<gui::PushButton>(dlg, "new"));
  };
  scripts_["DlgEditSCHOOL"] = [&](gui::Dialog& form) {
    ++shown;
    Find<gui::Sle>(form, "f2")->setData("Лицей");
    Find<gui::Sle>(form, "f3")->setData("990101234312");
    Post(gui::ev::Activate, Find<gui::PushButton>(form, "ok"));
    // OK is refused and the form stays open, so this second press is what ends it.
    Post(gui::ev::Activate, Find<gui::PushButton>(form, "cancel"));
    Close(*book);
  };
  ui_.clear();
  ui_.confirmAnswers = {false};
  Sprav2();
  EXPECT_EQ(shown, 1);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages()[0].rfind(
                "ИНН учреждения должен состоять из 10 цифр и не начинаться с 00, а не \u00AB990101234312\u00BB", 0),
            0u)
      << messages()[0];
  // Still the one institution made at the start: nothing was added.
  EXPECT_EQ(Rows(P("SCHOOL21.dbf")), 1);
}

TEST_F(BookTest, AddingAKindBeyondNinetyNineIsRefused) {
  table::CreateTable(WedPath("SVOD21.dbf"), {{"KOD", 'N', 4, 0}, {"NAME", 'C', 15, 0}});
  {
    auto& t = ws_.Use(WedPath("SVOD21.dbf"), {.alias = "T"});
    // Ninety-nine blank rows are enough, since the limit goes by the number of records.
    for (int i = 0; i < 99; ++i) t.AppendBlank();
    t.UnlockAll();
    ws_.Close("T");
  }
  ctx_.P_PRM_USER = 2;
  scripts_["Rekv_Rono"] = [this](gui::Dialog& dlg) {
    Post(gui::ev::Activate, Find<gui::PushButton>(dlg, "new"));
    Close(dlg);
  };
  Sprav33();
  EXPECT_EQ(ctx_.CKP, 33);
  ScopedTable t(WedPath("SVOD21.dbf"), true);
  // The refused row must not have been appended even for a moment, as a deleted one would still
  // raise the last record's number.
  EXPECT_EQ(t->LastRec(), 99);
  EXPECT_EQ(messages().size(), 1u);
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

// Calls made by name must reach the same functions: Sprav1 called as an action refuses role 2 just
// as the direct call does.
TEST_F(DialogTest, EntryPointsAreRegisteredAndMissingActionsSaySo) {
  RegisterCatalogActions();
  EXPECT_TRUE(HasAction("Vibor_Podr"));
  EXPECT_TRUE(HasAction("Sprav33"));
  ctx_.P_PRM_USER = 2;
  CallAction("Sprav1");
  EXPECT_EQ(messages().back(), "Функция доступна только Главному распорядителю.");
  // Registering the catalog's actions does not bring the report editor, so calling it ends in a
  // message to the user.
  RunKorrekt(1, 1, "0503730");
  EXPECT_EQ(messages().back(), ActionUnavailableText());
  RunShowHelp("Список отчетов", "REP_LIST");
  EXPECT_EQ(messages().back(), "Справка не загружена.");
}

}  // namespace
}  // namespace tamrel
