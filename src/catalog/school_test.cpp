/*
 * Checks how the yearly institutions table is made, left alone, numbered and counted, using real
 * tables and folders under the fixture's root. Each test sets the year, and where needed the
 * quarter, in ctx_, lays out files with MakeSchool and OpenCatalogOfYear, calls the function and
 * then reads the disk or the recorded messages and questions. The tests compare full message
 * texts, so a change of wording in the code has to be made here as well.
 */
#include "catalog/school.h"

#include "catalog/paths.h"
#include "catalog/select.h"
#include "catalog/tables.h"
#include "catalog/test_fixture.h"
#include "platform/xbase/functions.h"

namespace tamrel {
namespace {

using testing::CatalogTest;

class SchoolTest : public CatalogTest {
 protected:
  // A table of n institutions with load marks set; rows in `deleted` are marked deleted.
  void MakeSchool(const std::string& path, int n, std::vector<int> deleted = {}) {
    table::CreateTable(path, SchoolStructure());
    auto& a = ws_.Use(path, {.alias = "MK"});
    for (int i = 1; i <= n; ++i) {
      ASSERT_TRUE(a.AppendBlank());
      // The code follows the record number, the rule that the tests on copying and numbering
      // depend on.
      a.Put("KOD", Value(static_cast<double>(i)));
      a.Put("NAME", Value("Школа " + std::to_string(i)));
      a.Put("LOAD_K1", Value(1.0));
      a.Put("LOAD_K3", Value(1.0));
      // A control value: it is not a load mark, so it has to survive the clearing.
      a.Put("NUM_ERROR", Value(5.0));
      for (int d : deleted)
        if (d == i) a.Delete();
      // Rows are unlocked and the table closed below, so that the code under test meets no lock
      // left by the preparation.
      a.UnlockAll();
    }
    ws_.Close("MK");
  }
  // The content is no real table: GetDirSchool only asks whether a catalogue file exists. The
  // digits 221 are year 22, quarter 1.
  void OpenCatalogOfYear() { os::WriteFileSafe(P("WED/OTHE221.dbf"), "x"); }
};

TEST_F(SchoolTest, NewYearFromPreviousKeepsCodesAndClearsMarks) {
  ctx_.GODD = 2022;
  ctx_.nKvart = 1;
  // Row 2 is deleted to show that the copy keeps its place; were it dropped, institutions 3 and 4
  // would move to records 2 and 3 and no longer match their folders.
  MakeSchool(P("SCHOOL21.DBF"), 4, {2});
  OpenCatalogOfYear();
  // The caller's open table stays open and current.
  table::CreateTable(P("mine.dbf"), {{"A", 'N', 2, 0}});
  // Opened before the call and compared by address afterwards, which shows that GetDirSchool
  // restores the current area after using its own.
  auto& mine = ws_.Use(P("mine.dbf"));
  const std::string path = GetDirSchool();
  EXPECT_EQ(path, P("SCHOOL22.dbf"));
  ASSERT_TRUE(os::FileExists(path));
  ASSERT_NE(ws_.Find("MINE"), nullptr);
  EXPECT_EQ(ws_.Current(), &mine);

  auto& a = ws_.Use(path);
  EXPECT_EQ(a.LastRec(), 4);
  a.GoTo(2);
  EXPECT_TRUE(a.Deleted());  // kept, so codes still equal record numbers
  for (long rec : {1L, 3L, 4L}) {
    a.GoTo(rec);
    EXPECT_EQ(a.Get("KOD").num(), rec);
    EXPECT_EQ(a.Get("LOAD_K1").num(), 0);
    EXPECT_EQ(a.Get("LOAD_K3").num(), 0);
    EXPECT_EQ(a.Get("NUM_ERROR").num(), 5);
    EXPECT_FALSE(a.IsLocked(rec));
  }
  EXPECT_TRUE(messages().empty());
}

TEST_F(SchoolTest, FromTemplateWhenNoPreviousYear) {
  ctx_.GODD = 2022;
  ctx_.nKvart = 1;
  MakeSchool(P("SCHOOL.DBF"), 1);
  OpenCatalogOfYear();
  GetDirSchool();
  EXPECT_TRUE(os::FileExists(P("SCHOOL22.dbf")));
  EXPECT_FALSE(os::FileExists(P("SCHOOL21.DBF"))) << "no period of 2021: no table of 2021";
  // Quarter 4 of 2021 now has a catalogue. SCHOOL22 exists by this time, so the second call shows
  // that the previous year's table is made independently of the current one.
  os::WriteFileSafe(P("WED/OTHE214.dbf"), "x");
  GetDirSchool();
  ASSERT_TRUE(os::FileExists(P("SCHOOL21.DBF")));
  auto& a = ws_.Use(P("SCHOOL21.DBF"));
  a.GoTop();
  EXPECT_EQ(a.Get("LOAD_K1").num(), 0);
}

TEST_F(SchoolTest, NotMadeWithoutAnOpenPeriod) {
  ctx_.GODD = 2022;
  MakeSchool(P("SCHOOL.DBF"), 1);
  EXPECT_EQ(GetDirSchool(false), P("SCHOOL22.dbf"));
  // The path is returned although nothing was created, which is why callers have to test for the
  // file.
  EXPECT_FALSE(os::FileExists(P("SCHOOL22.dbf")));
  EXPECT_TRUE(messages().empty());
  EXPECT_FALSE(os::FileExists(P("SCHOOL21.DBF")));  // nor the previous year's, which has no period
  GetDirSchool(true);
  // Exactly one message after two calls: the one with false stayed silent.
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Открытие SCHOOL: период не открыт");
}

TEST_F(SchoolTest, UnknownInstitutionChangesNothing) {
  ctx_.GODD = 2022;
  ctx_.nKvart = 1;
  MakeSchool(P("SCHOOL.DBF"), 1);
  MakeSchool(P("SCHOOL22.dbf"), 2);
  OpenCatalogOfYear();
  // The listing is compared before and after, so a file added or removed at that level would show,
  // not just the one named below. The table holds codes 1 and 2, and 99 is unknown.
  const auto before = os::ListFolder(ctx_.MARV);
  EXPECT_EQ(ChooseInstitutionByCode(99), CodeChoice::NotListed);
  EXPECT_EQ(os::ListFolder(ctx_.MARV), before);
  EXPECT_FALSE(os::FileExists(P("SCHOOL21.DBF")));
}

TEST_F(SchoolTest, NoImageAtAll) {
  ctx_.GODD = 2022;
  OpenCatalogOfYear();
  GetDirSchool();
  // A single message matters here: the general "cannot create" text must not follow the one about
  // the missing image.
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Нет образа прошлого периода\rдля БД " + P("SCHOOL22.dbf") +
                                 "\r\rНевозможно создать " + P("SCHOOL22.dbf"));
}

TEST_F(SchoolTest, ExistingYearTableIsNeverReplaced) {
  ctx_.GODD = 2022;
  // Three rows against one in the previous year's table: a count of 3 rules out a copy, and the
  // mark still at 1 rules out a clearing.
  MakeSchool(P("SCHOOL22.dbf"), 3);
  MakeSchool(P("SCHOOL21.dbf"), 1);
  OpenCatalogOfYear();
  GetDirSchool();
  auto& a = ws_.Use(P("SCHOOL22.dbf"));
  EXPECT_EQ(a.LastRec(), 3);
  a.GoTop();
  EXPECT_EQ(a.Get("LOAD_K1").num(), 1);
}

TEST_F(SchoolTest, NewCodeCountsDeletedRows) {
  MakeSchool(P("S.dbf"), 10, {9, 10});
  auto& a = ws_.Use(P("S.dbf"));
  // Stands on a row in the middle so that a move of the record pointer by GetNewKodSchool would be
  // noticed.
  a.GoTo(3);
  EXPECT_EQ(GetNewKodSchool(a), 11);
  EXPECT_EQ(a.RecNo(), 3);
  MakeSchool(P("E.dbf"), 0);
  EXPECT_EQ(GetNewKodSchool(ws_.Use(P("E.dbf"))), 1);
}

TEST_F(SchoolTest, CheckExistsOrgOffersTheFolder) {
  os::MakeFolders(P("DBF/D7"));
  EXPECT_TRUE(CheckExistsOrg(7));
  EXPECT_TRUE(questions().empty());
  // Each call uses up one prepared answer: first a refusal, which must leave no folder, then an
  // agreement, which must create it. D7 existed and asked nothing, hence two questions in all.
  ui_.confirmAnswers = {false};
  EXPECT_FALSE(CheckExistsOrg(8));
  EXPECT_FALSE(os::FolderExists(P("DBF/D8")));
  ui_.confirmAnswers = {true};
  EXPECT_TRUE(CheckExistsOrg(8));
  EXPECT_TRUE(os::FolderExists(P("DBF/D8")));
  ASSERT_EQ(questions().size(), 2u);
  EXPECT_EQ(questions()[0], "Директория не найдена: " + P("DBF/D8/") + "\r\rСоздать директорию?");
}

TEST_F(SchoolTest, PodshetCountsTheTablesOfThePeriod) {
  ctx_.GODD = 2021;
  ctx_.nKvart = 3;
  table::CreateTable(CatalogPath(), {{"KOD", 'N', 3, 0}, {"FAIL", 'C', 12, 0}});
  {
    auto& c = ws_.Use(CatalogPath(), {.alias = "C"});
    for (const char* f : {"F1.DBF", "F2.DBF", "F3.DBF"}) {
      c.AppendBlank();
      c.Put("FAIL", Value(f));
      c.UnlockAll();
    }
    ws_.Close("C");
  }
  MakeSchool(P("SCHOOL21.dbf"), 2);
  os::MakeFolders(P("DBF/D1"));
  os::WriteFileSafe(P("DBF/D1/F1213.DBF"), "");
  // Lower case on purpose: the catalogue says F3.DBF, and the file still has to be found.
  os::WriteFileSafe(P("DBF/D1/f3213.dbf"), "");
  os::WriteFileSafe(P("DBF/D1/F2214.DBF"), "");  // another period
  PODSHET();
  auto& a = ws_.Use(P("SCHOOL21.dbf"));
  a.GoTo(1);
  // F1213 and f3213 count, while F2214 belongs to quarter 4, so the result is 2 of the 3 catalogue
  // rows. Institution 2 has no folder at all and gets 0.
  EXPECT_EQ(a.Get("KOD2").num(), 2);
  a.GoTo(2);
  EXPECT_EQ(a.Get("KOD2").num(), 0);
  EXPECT_FALSE(a.IsLocked(1));

  // Without a quarter PODSHET has to stop at its first check, before any table is opened.
  ctx_.nKvart = 0;
  PODSHET();
  EXPECT_EQ(messages().back(), "Не выбран период отчета");
}

}  // namespace
}  // namespace tamrel
