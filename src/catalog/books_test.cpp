// The tax-office book, the state-owned institutions, the formulas from removable media,
// the search of the institution list and the making of the kinds table.
#include "catalog/dialogs.h"
#include "catalog/paths.h"
#include "catalog/select.h"
#include "catalog/tables.h"
#include "catalog/book.h"
#include "catalog/test_fixture.h"
#include "catalog/testing.h"
#include "platform/gui/events.h"
#include "platform/gui/testing.h"
#include "platform/xbase/functions.h"

namespace tamrel {
namespace {

using testing::CatalogTest;

// Each case gives the current row, the text sought, the row expected and whether the search went
// past the end. No match gives 0, and then the wrapped flag depends on the start: true from row 2,
// false from row 1, where there is nothing above left to search.
TEST(InstitutionSearch, FindsWrapsAndFoldsCase) {
  // Results are positions in this vector counted from 1, not record numbers: record 4 stands in
  // row 3, so seeking "  4." gives 3.
  const std::vector<ListRow> rows = {{1, "  1.ШКОЛА №1"}, {2, "  2.Лицей"}, {4, "  4.школа №4"}, {5, "  5.SHKOLA ёлка"}};
  bool wrapped = false;
  struct Case {
    int cur;
    const char* text;
    int want;
    bool wrapped;
  } cases[] = {
      {1, "школа", 1, false},   // row 1 is never skipped
      {2, "школа", 3, false},
      {3, "школа", 1, true},    // wraps to the top
      {2, "нет", 0, true},      // nothing anywhere: back to the top
      {1, "нет", 0, false},
      {1, "  4.", 3, false},    // the record-number prefix matches too
      {3, "Лицей", 2, true},
      {1, "ЛИЦЕЙ", 2, false},   // Russian and Latin letters fold both ways
      {1, "shkola ЁЛ", 4, false},
      {1, "Ёлка", 4, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindNextRow(rows, c.cur, c.text, &wrapped), c.want) << c.cur << c.text;
    EXPECT_EQ(wrapped, c.wrapped) << c.cur << c.text;
  }
  // The record number is right-aligned to three places and followed by a dot; trailing blanks of
  // the name stay.
  EXPECT_EQ(ListRowText(7, "Имя  "), "  7.Имя  ");
}

// Runs the books offscreen on top of the catalog fixture, with an empty event queue before and
// after each test.
class BooksTest : public CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    gui::EnsureApplication();
    gui::ResetEventQueue();
  }
  void TearDown() override {
    // The hooks capture locals of the test by reference, so the hook must be gone before another
    // dialog can call it.
    SetDialogShownHookForTests({});
    gui::ResetEventQueue();
    CatalogTest::TearDown();
  }
};

TEST_F(BooksTest, TaxOfficesAreReadTrimmedAndShown) {
  // For an absent file the reader gives an empty result, while the book tells the user the full
  // path.
  EXPECT_TRUE(GetDataSono(WedPath("SONO.dbf")).empty());
  SpravSono();
  EXPECT_EQ(messages().back(), "Файл справочника не найден: " + WedPath("SONO.dbf"));

  table::CreateTable(WedPath("SONO.dbf"), {{"N_POR", 'N', 4, 0}, {"KOD_SONO", 'C', 6, 0}, {"NAME", 'C', 40, 0}});
  {
    auto& a = ws_.Use(WedPath("SONO.dbf"), {.alias = "S"});
    a.AppendBlank();
    a.Put("N_POR", Value(1.0));
    a.Put("KOD_SONO", Value(" 7701 "));
    a.Put("NAME", Value("  ИФНС № 1  "));
    a.UnlockAll();
    ws_.Close("S");
  }
  const auto rows = GetDataSono(WedPath("SONO.dbf"));
  // The code and the name were stored with blanks on both sides; the reader strips both ends.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1].str(), "7701");
  EXPECT_EQ(rows[0][2].str(), "ИФНС № 1");

  gui::Dialog* shown = nullptr;
  std::shared_ptr<gui::Part> keep;  // the window is let go when it closes; the test still reads it
  SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
    EXPECT_EQ(id, "SpravSono");
    shown = &dlg;
    keep = dlg.shared_from_this();
  });
  SpravSono();  // returns at once; the window lives in the caller's loop
  ASSERT_NE(shown, nullptr);
  auto* list = dynamic_cast<gui::Browse*>(FindPartByName(shown, "list"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->colCount(), 3);
  auto* ok = FindPartByName(shown, "ok");
  // The book has already returned, so no loop of its own is running: the test posts the button
  // press and dispatches it by hand.
  gui::PostAppEvent(gui::ev::Activate, Value(), Value(), ok);
  gui::DispatchWaitingEvents();
  // A second pass also takes up an event posted while the first was being handled, before the
  // window's status is checked.
  gui::DispatchWaitingEvents();
  EXPECT_FALSE(shown->status());
}

// A write the field refuses lets go of the record lock it took, as a write that succeeds does.
TEST_F(BooksTest, WriteFieldOnceLeavesNoLockWhateverTheWriteDoes) {
  // The field is two digits wide: 1234 does not fit and throws, 12 fits and is stored.
  table::CreateTable(P("once.dbf"), {{"N", 'N', 2, 0}});
  auto& a = ws_.Use(P("once.dbf"));
  a.AppendBlank();
  // Appending leaves the new record locked; without this the checks below would see that lock and
  // not the one WriteFieldOnce takes.
  a.UnlockAll();
  EXPECT_THROW(WriteFieldOnce(a, "N", Value(1234)), table::TableError);
  EXPECT_FALSE(a.IsLocked(1));
  EXPECT_TRUE(WriteFieldOnce(a, "N", Value(12)));
  EXPECT_FALSE(a.IsLocked(1));
  EXPECT_EQ(a.GetNum(1), 12);
}

TEST_F(BooksTest, StateOwnedBookKeepsTheCallersArea) {
  const std::string path = WedPath("GUR_SPR3.dbf");
  table::CreateTable(path, {{"ID", 'N', 4, 0}, {"NAME", 'C', 30, 0}, {"GR_2", 'C', 5, 0}, {"GR_3", 'C', 3, 0},
                            {"GR_4", 'C', 11, 0}, {"GR_5", 'C', 5, 0}, {"INN_K", 'C', 12, 0}});
  {
    auto& a = ws_.Use(path, {.alias = "G"});
    a.AppendBlank();
    a.Put("NAME", Value(" Казенное "));
    a.Put("INN_K", Value("7701000001"));
    a.UnlockAll();
    ws_.Close("G");
  }
  table::CreateTable(P("mine.dbf"), {{"A", 'N', 2, 0}});
  // This area is current when the reader is called, and the same object must be current
  // afterwards, although the reader opens and closes another table.
  auto& mine = ws_.Use(P("mine.dbf"));
  const auto rows = GetDataKARB(path);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].size(), 7u);
  EXPECT_EQ(rows[0][1].str(), "Казенное");
  // The ten digits lie in a field of twelve, so padding is cut before comparing.
  EXPECT_EQ(RTrim(rows[0][6].str()), "7701000001");
  EXPECT_EQ(ws_.Current(), &mine);
}

TEST_F(BooksTest, FormulasFromRemovableMedia) {
  const std::string media = P("media");
  os::MakeFolders(media);
  os::SetMediaFolder(media);
  // The files hold plain words instead of tables, so the content alone tells which copy lies in
  // the folder.
  os::WriteFileSafe(WedPath("PROV213.DBF"), "old");
  ctx_.IMFOR = "FORM213.DBF";
  ctx_.IMOTH = "OTHE213.DBF";
  ctx_.IMPROV = "PROV213.DBF";

  // Declining the question leaves the old file and gives no message at all.
  ui_.confirmAnswers = {false};
  os::WriteFileSafe(media + "/PROV213.DBF", "new");
  PRIEM2();
  EXPECT_EQ(*os::ReadFile(WedPath("PROV213.DBF")), "old");
  EXPECT_TRUE(messages().empty());

  ui_.confirmAnswers = {true};
  PRIEM2();
  EXPECT_EQ(*os::ReadFile(WedPath("PROV213.DBF")), "new");
  EXPECT_EQ(infos(), std::vector<std::string>{"Копирую формулы связи"});
  EXPECT_EQ(messages().back(), "Формулы связи\r\rКопирование окончено.");

  // The medium now holds only period 214 while the context asks for PROV213.DBF, so nothing
  // matches even though the question was answered yes.
  os::EraseFile(media + "/PROV213.DBF");
  os::WriteFileSafe(media + "/PROV214.DBF", "other period");
  ui_.confirmAnswers = {true};
  PRIEM2();
  EXPECT_EQ(messages().back(), "На носителе не найдены формулы за указанный период");

  ctx_.nKvart = 0;
  PRIEM2();
  EXPECT_EQ(messages().back(), "Не выбран период отчета\r\rЗапись невозможна");
}

TEST_F(BooksTest, KindsTableFromTemplateOnlyOnce) {
  // Without its template the table cannot be made: no file appears, and the message names the
  // template, not the table asked for.
  cozdatt(WedPath("SVOD21.dbf"));
  EXPECT_EQ(messages().back(), "Не найден образец справочника видов сводных отчетов " + WedPath("obscho.dbf"));
  EXPECT_FALSE(os::FileExists(WedPath("SVOD21.dbf")));
  // Without a kinds table the choice leaves the context as it was.
  ctx_.NUFA = 5;
  ctx_.MARDB = "/keep/";
  Vibor_SVOD();
  EXPECT_EQ(ctx_.NUFA, 5);
  EXPECT_EQ(ctx_.MARDB, "/keep/");

  // The template has fields but no records, so the fourteen rows found below come from cozdatt
  // itself.
  table::CreateTable(WedPath("obscho.dbf"), {{"KOD", 'N', 4, 0}, {"NAME", 'C', 15, 0}});
  cozdatt(WedPath("SVOD21.dbf"));
  ScopedTable t(WedPath("SVOD21.dbf"), true);
  ASSERT_EQ(t->LastRec(), 14);
  t->GoTo(1);
  EXPECT_EQ(RTrim(t->Get("NAME").str()), "Все организации");
  EXPECT_EQ(t->Get("KOD").num(), 0);
  t->GoTo(14);
  EXPECT_EQ(t->Get("KOD").num(), 436);
  // The last row filled must not stay locked, or other workplaces could not edit it.
  EXPECT_FALSE(t->IsLocked(14));
}

TEST_F(BooksTest, PickListSkipsMissingFieldsAndStandsOnTheChoice) {
  const std::string path = P("pick.dbf");
  table::CreateTable(path, {{"KOD", 'N', 4, 0}, {"NAME", 'C', 15, 0}});
  {
    auto& a = ws_.Use(path, {.alias = "A"});
    for (int i = 1; i <= 3; ++i) {
      a.AppendBlank();
      a.Put("KOD", Value(static_cast<double>(i * 10)));
      // Record 1 is marked deleted while its lock from the append is still held; the list
      // therefore starts at record 2.
      if (i == 1) a.Delete();
      a.UnlockAll();
    }
    ws_.Close("A");
  }
  SetDialogShownHookForTests([](const std::string&, gui::Dialog& dlg) {
    auto* list = dynamic_cast<gui::Browse*>(FindPartByName(&dlg, "list"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->colCount(), 2);  // field 9 does not exist
    // The hook runs before the dialog's loop, so the key waits in the queue and ends the dialog as
    // soon as the loop starts.
    gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::Return), Value(), FindPartByName(&dlg, "ok"));
  });
  // The numbers {2, 1, 9} pick fields by position in display order: NAME, then KOD, then one the
  // table lacks. Its heading and width are dropped with it, leaving two columns.
  table::WorkArea* a = Vib_NoRed(path, {"Имя", "Код", "Нет"}, {}, "Выбор", {2, 1, 9}, {15, 4, 4}, 3);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->RecNo(), 2);  // the first record not marked deleted
  EXPECT_EQ(ws_.Current(), a);
  EXPECT_EQ(Vib_NoRed(P("none.dbf"), {}, {}, "", {}, {}, 0), nullptr);
}

// A reference table that is not there: the book and the pick list name it and open nothing;
// the pick list names one that is there and does not open with its reason.
TEST_F(BooksTest, AMissingReferenceTableIsNamedByTheBookAndThePickList) {
  // Any dialog shown here is a failure, since a missing table must be reported before a window is
  // made.
  SetDialogShownHookForTests([](const std::string& name, gui::Dialog&) { ADD_FAILURE() << "shown: " << name; });
  ui_.clear();
  EXPECT_EQ(Rekv_Rono(P("none.dbf"), {"Имя"}, {"NAME"}, "Справочник", 1), 0);
  EXPECT_EQ(Vib_NoRed(P("none.dbf"), {"Имя"}, {}, "Выбор", {1}, {15}, 1), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"Не найден справочник " + P("none.dbf"),
                                                  "Не найден справочник " + P("none.dbf")}));
  ASSERT_TRUE(os::WriteFileSafe(P("bad.dbf"), "not a table"));
  ui_.clear();
  EXPECT_EQ(Vib_NoRed(P("bad.dbf"), {"Имя"}, {}, "Выбор", {1}, {15}, 1), nullptr);
  ASSERT_EQ(messages().size(), 1u);
  // A find that gives 0 means the message begins with this text; the reason after the line break
  // is left open.
  EXPECT_EQ(messages()[0].rfind("Не найден справочник " + P("bad.dbf") + "\r", 0), 0u) << messages()[0];
  // The failed open must leave no work area behind as the current one.
  EXPECT_EQ(ws_.Current(), nullptr);
}

}  // namespace
}  // namespace tamrel
