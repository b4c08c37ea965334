/*
 * Drives load and store against a settings table on disk and compares three things: the struct
 * read back, the raw rows and the messages shown. Most tests create an empty table with
 * EnsureXmlSettingsTable; one builds its own from kParam to get rows that a store would not write.
 * Messages add up within a test, so an expected count covers every call made so far.
 */
#include "xml/export/settings.h"

#include <filesystem>

#include "catalog/settings.h"
#include "support/dbf_fixture.h"
#include "xml/export/export_fixture.h"
#include "platform/xbase/functions.h"

namespace tamrel {
namespace {

using testing::ExportTest;

// The column order fixes the indexes used on raw rows: 0 is ID, 1 PARAMR, 2 NAME and 5 VAL_C. The
// width of 50 for VAL_C is also what the length tests count on.
const table::Structure kParam = {{"ID", 'N', 6, 0},   {"PARAMR", 'C', 20, 0}, {"NAME", 'C', 30, 0},
                                 {"VAL_L", 'L', 1, 0}, {"VAL_N", 'N', 9, 0},   {"VAL_C", 'C', 50, 0}};

// Filled by position, so the values follow the member order of XmlExportSettings. As all the
// members are strings, reordering them would still compile and put values under the wrong keys.
XmlExportSettings Sample(const std::string& folder) {
  return {"075", "Управление образования", "02101234", "9901000115", "990101001", "9901", folder};
}

TEST_F(ExportTest, MissingTableIsToldAndLeavesTheValues) {
  XmlExportSettings s = Sample("/x/");
  EXPECT_FALSE(Get_PARAMR(s));
  EXPECT_EQ(s.P_DIR_SAVEXML, "/x/");
  EXPECT_FALSE(Set_PARAMR(s));
  // One message from the load and one from the store.
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_EQ(messages()[0], "Не найден файл: \r" + GetDir_PARAM());
  EXPECT_EQ(ui_.titles("message")[0], "Ошибка");
}

TEST_F(ExportTest, StoreAppendsInKeyOrderAndReloadsTrimmed) {
  ASSERT_TRUE(EnsureXmlSettingsTable());
  const auto perms = std::filesystem::status(GetDir_PARAM()).permissions();
  EXPECT_EQ(perms & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The new table has no rows, so the load succeeds and gives empty text for each key.
  XmlExportSettings empty;
  ASSERT_TRUE(Get_PARAMR(empty));
  EXPECT_EQ(empty.P_KOD_NALOG_ORG, "");

  // The spaces around the folder are there to be lost: the value read back below has none.
  XmlExportSettings s = Sample("  /data/XML_EXPORT/ ");
  ASSERT_TRUE(Set_PARAMR(s));
  const auto rows = testing::ReadDbf(GetDir_PARAM());
  ASSERT_EQ(rows.size(), 7u);
  const char* keys[] = {"UH_UH", "UH_NAME", "UH_OKPO", "UH_INN", "UH_KPP", "KOD_NALOG_ORG", "DIR_SAVEXML"};
  for (std::size_t i = 0; i < 7; ++i) {
    // In an empty table the new IDs run from 1 to 7, in the order of kKeys.
    EXPECT_EQ(rows[i][0].num(), static_cast<double>(i + 1));
    EXPECT_EQ(AllTrim(rows[i][1].str()), keys[i]);
  }
  EXPECT_EQ(AllTrim(rows[6][2].str()), "Директория сохранения XML");

  XmlExportSettings back;
  ASSERT_TRUE(Get_PARAMR(back));
  EXPECT_EQ(back.P_DIR_SAVEXML, "/data/XML_EXPORT/");
  EXPECT_EQ(back.P_UH_NAME, "Управление образования");
  EXPECT_TRUE(messages().empty());
  // Storing again updates the rows in place and keeps the table owner-only.
  s.P_KOD_NALOG_ORG = "7701";
  ASSERT_TRUE(Set_PARAMR(s));
  EXPECT_EQ(testing::ReadDbf(GetDir_PARAM()).size(), 7u);
  ASSERT_TRUE(Get_PARAMR(back));
  EXPECT_EQ(back.P_KOD_NALOG_ORG, "7701");
  EXPECT_EQ(std::filesystem::status(GetDir_PARAM()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(ExportTest, RelativeFolderIsUnderTheDataRoot) {
  ASSERT_TRUE(EnsureXmlSettingsTable());
  struct Case {
    const char* stored;
    std::string read;
  } cases[] = {{"XML_EXPORT/", P("XML_EXPORT/")}, {"./out", P("out")}, {"/abs/x/", "/abs/x/"}, {"C:\\XML\\", "C:/XML/"}};  // separators normalised, as for every folder setting
  // The cases share one table: the first store appends the rows and the later ones overwrite them.
  // Reading into a fresh struct keeps a value of the case before from passing as the result.
  for (const auto& c : cases) {
    ASSERT_TRUE(Set_PARAMR(Sample(c.stored)));
    XmlExportSettings back;
    ASSERT_TRUE(Get_PARAMR(back));
    EXPECT_EQ(back.P_DIR_SAVEXML, c.read) << c.stored;
  }
}

TEST_F(ExportTest, KeysMatchTrimmedCaseSensitiveFirstVisibleRow) {
  // Each row tries one matching rule: a key with a leading space still matches, a second row of
  // the same key is not reached, a lower-case key does not match, and the flag list marks the last
  // row as deleted.
  testing::MakeDbfDeleted(GetDir_PARAM(), kParam,
                          {{Value(1.0), Value(" UH_INN"), Value("x"), Value(), Value(), Value("  111 ")},
                           {Value(2.0), Value("UH_INN"), Value("x"), Value(), Value(), Value("222")},
                           {Value(3.0), Value("uh_kpp"), Value("x"), Value(), Value(), Value("333")},
                           {Value(4.0), Value("DIR_SAVEXML"), Value("hand"), Value(), Value(), Value("/gone/")}},
                          {false, false, false, true});
  XmlExportSettings s = Sample("/x/");
  ASSERT_TRUE(Get_PARAMR(s));
  EXPECT_EQ(s.P_UH_INN, "111");
  // The sample started with a KPP, so empty text shows that a key without a matching row clears
  // the old value.
  EXPECT_EQ(s.P_UH_KPP, "");
  EXPECT_EQ(s.P_DIR_SAVEXML, "");  // its only row is deleted
  ASSERT_TRUE(Set_PARAMR(Sample("/new/")));
  const auto rows = testing::ReadDbf(GetDir_PARAM());
  // UH_INN is the only key found, so the other six are appended: 4 + 6 = 10. The deleted row is
  // still counted here, and the new rows take indexes 4 to 9.
  ASSERT_EQ(rows.size(), 10u);  // six keys appended after the four rows
  EXPECT_EQ(AllTrim(rows[0][5].str()), "9901000115");
  EXPECT_EQ(AllTrim(rows[0][2].str()), "Учредитель ИНН");  // caption written back
  EXPECT_EQ(AllTrim(rows[1][5].str()), "222");               // the second row is never touched
  EXPECT_EQ(AllTrim(rows[7][1].str()), "UH_KPP");
  // The deleted row's ID 4 is not counted, so new IDs start at 4 after the visible 3. UH_KPP is
  // the fourth key appended and gets 7.
  EXPECT_EQ(rows[7][0].num(), 7.0);
  EXPECT_EQ(AllTrim(rows[9][5].str()), "/new/");
}

TEST_F(ExportTest, OverlongFolderIsRefusedOtherValuesKeepTheFieldsWidth) {
  ASSERT_TRUE(EnsureXmlSettingsTable());
  // The folder is 62 characters long, 60 letters and two separators, against a field of 50.
  XmlExportSettings s = Sample("/" + std::string(60, 'a') + "/");
  EXPECT_EQ(StoreXmlSettings(s), StoreResult::TooLong);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("длиннее 50 символов"), std::string::npos);
  EXPECT_TRUE(testing::ReadDbf(GetDir_PARAM()).empty());  // nothing written

  s.P_DIR_SAVEXML = "/data/";
  // The same excess in another value is no error: 60 letters are cut to 50 and the result is still
  // Stored.
  s.P_UH_NAME = std::string(60, 'n');
  EXPECT_EQ(StoreXmlSettings(s), StoreResult::Stored);
  XmlExportSettings back;
  ASSERT_TRUE(Get_PARAMR(back));
  EXPECT_EQ(back.P_UH_NAME, std::string(50, 'n'));
}

TEST_F(ExportTest, FolderUnderTheRootIsStoredRelativeAndReadAgainstIt) {
  ASSERT_TRUE(EnsureXmlSettingsTable());
  // Deeper than the field is wide as an absolute path, it fits relative to the root.
  const std::string deep = "XML_EXPORT/" + std::string(30, 'd') + "/";
  // The relative form has 11 + 30 + 1 = 42 characters, within the 50 of VAL_C.
  ASSERT_EQ(StoreXmlSettings(Sample(P(deep))), StoreResult::Stored);
  EXPECT_EQ(AllTrim(testing::ReadDbf(GetDir_PARAM())[6][5].str()), deep);
  XmlExportSettings back;
  ASSERT_TRUE(Get_PARAMR(back));
  EXPECT_EQ(back.P_DIR_SAVEXML, P(deep));
  // A folder elsewhere stays as it is; a stored relative one is read under the root.
  ASSERT_EQ(StoreXmlSettings(Sample("/elsewhere/x/")), StoreResult::Stored);
  ASSERT_TRUE(Get_PARAMR(back));
  EXPECT_EQ(back.P_DIR_SAVEXML, "/elsewhere/x/");
  // Writes the row past StoreXmlSettings, so the relative text reaches the table exactly as given
  // and only the reading side is tested.
  ASSERT_TRUE(WriteNamedSettings(GetDir_PARAM(), {{"DIR_SAVEXML", "", Value("OUT/")}}, true) == SettingsStatus::Ok);
  ASSERT_TRUE(Get_PARAMR(back));
  EXPECT_EQ(back.P_DIR_SAVEXML, P("OUT/"));
}

TEST_F(ExportTest, RefusedLockIsTold) {
  ASSERT_TRUE(EnsureXmlSettingsTable());
  ASSERT_TRUE(Set_PARAMR(Sample("/a/")));
  // Another user holds the first row.
  table::Workspace other;
  // A second workspace opens the same table, so its lock is foreign to the area that the store
  // opens. Record 1 is UH_UH, because the first store appended the rows in key order.
  auto& area = other.Use(GetDir_PARAM());
  area.GoTo(1);
  ASSERT_TRUE(area.RLock());
  EXPECT_EQ(StoreXmlSettings(Sample("/b/")), StoreResult::Failed);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("UH_UH"), std::string::npos);
  // Closes the other user's area before the reload, which shows that a refusal on the first key
  // did not keep the last one from being written.
  other.CloseAll();
  XmlExportSettings back;
  ASSERT_TRUE(Get_PARAMR(back));
  EXPECT_EQ(back.P_DIR_SAVEXML, "/b/");  // the other rows were written
}

}  // namespace
}  // namespace tamrel
