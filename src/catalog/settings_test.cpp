/*
 * Runs the settings functions on real table files and then reads the records back to see what was
 * stored. The tests build their tables through ws_ and close them before the code under test opens
 * the same file, except where a held lock is the point of the test. Covered are key matching,
 * appended rows, values too long for their column, a refused append, file permissions and the
 * start-up defaults.
 */
#include "catalog/settings.h"

#include <filesystem>

#include "catalog/paths.h"
#include "catalog/test_fixture.h"
#include "platform/xbase/functions.h"

namespace tamrel {
namespace {

using testing::CatalogTest;

class SettingsTest : public CatalogTest {
 protected:
  // The row is marked deleted only after it is filled, so it keeps a real key and value that a
  // reader must pass over. The locks are released so that later writers are not refused.
  void AddRow(table::WorkArea& a, double id, const std::string& key, const std::string& val,
              bool deleted = false) {
    ASSERT_TRUE(a.AppendBlank());
    a.Put("ID", Value(id));
    a.Put("PARAMR", Value(key));
    a.Put("VAL_C", Value(val));
    if (deleted) a.Delete();
    a.UnlockAll();
  }
};

TEST_F(SettingsTest, FirstRowWinsTrimmedKeysDeletedRowsHidden) {
  const std::string path = GetDirParam();
  ASSERT_TRUE(CreateNamedSettingsTable(path, false));
  {
    auto& a = ws_.Use(path);
    // The blanks around the key and the value check the trimming on both, and the second row with
    // the same key checks that the first one wins.
    AddRow(a, 1, "  PRM_IMPORT ", "  /first/  ");
    AddRow(a, 2, "PRM_IMPORT", "/second/");
    AddRow(a, 3, "prm_export", "/lower/");
    // The deleted row has the highest ID on purpose: if it were counted, the next ID would be 10
    // and not 4.
    AddRow(a, 9, "PRM_PORT", "21", true);
    ws_.CloseAll();
  }
  // The last key has no row at all, so its logical default must come back unchanged.
  std::vector<NamedSetting> items = {{"PRM_IMPORT", "", Value("dflt")},
                                     {"PRM_EXPORT", "", Value("dflt")},
                                     {"PRM_PORT", "", Value("dflt")},
                                     {"PRM_TOSERV2", "", Value(true)}};
  ASSERT_EQ(ReadNamedSettings(path, items), SettingsStatus::Ok);
  EXPECT_EQ(items[0].value.str(), "/first/");
  EXPECT_EQ(items[1].value.str(), "dflt");  // case counts
  EXPECT_EQ(items[2].value.str(), "dflt");  // deleted row unseen
  EXPECT_TRUE(items[3].value.logical());

  // Writing: the first row is updated; the deleted key is appended with the next ID.
  ASSERT_EQ(WriteNamedSettings(path, {{"PRM_IMPORT", "Импорт", Value("/new/")},
                                      {"PRM_PORT", "Порт", Value("2121")},
                                      {"PRM_TOSERV2", "Сервер 2", Value(false)}},
                               true),
            SettingsStatus::Ok);
  auto& a = ws_.Use(path);
  a.GoTo(1);
  EXPECT_EQ(AllTrim(a.Get("VAL_C").str()), "/new/");
  a.GoTo(2);
  EXPECT_EQ(AllTrim(a.Get("VAL_C").str()), "/second/");
  // Four rows were there; PRM_IMPORT is updated in place, while PRM_PORT and PRM_TOSERV2 are
  // appended, which makes six.
  EXPECT_EQ(a.LastRec(), 6);
  a.GoTo(5);
  EXPECT_EQ(AllTrim(a.Get("PARAMR").str()), "PRM_PORT");
  EXPECT_EQ(AllTrim(a.Get("NAME").str()), "Порт");
  EXPECT_EQ(a.Get("ID").num(), 4);  // greatest visible ID 3 + 1
  EXPECT_FALSE(a.Deleted());
  a.GoTo(6);
  // The ID appended just before, 4, is visible by now, so the next one is 5.
  EXPECT_EQ(a.Get("ID").num(), 5);
  EXPECT_FALSE(a.Get("VAL_L").logical());
  EXPECT_FALSE(a.IsLocked(5));
  EXPECT_FALSE(a.IsLocked(6));
}

TEST_F(SettingsTest, EmptyTableLongValuesAndMissingFile) {
  const std::string path = GetDirStatOB();
  std::vector<NamedSetting> items = {{"PRM_LASTOB", "", Value("")}};
  EXPECT_EQ(ReadNamedSettings(path, items), SettingsStatus::Missing);
  EXPECT_EQ(WriteNamedSettings(path, items), SettingsStatus::Missing);
  EXPECT_FALSE(os::FileExists(path));  // never created here

  ASSERT_TRUE(CreateNamedSettingsTable(path, false));
  // Ten characters more than VAL_C holds: the write still reports Ok, and the first 50 are read
  // back.
  const std::string longValue(60, 'x');
  ASSERT_EQ(WriteNamedSettings(path, {{"PRM_LASTOB", "Последнее обновление", Value(longValue)}}),
            SettingsStatus::Ok);
  ASSERT_EQ(ReadNamedSettings(path, items), SettingsStatus::Ok);
  EXPECT_EQ(items[0].value.str(), std::string(50, 'x'));
  auto& a = ws_.Use(path);
  a.GoTo(1);
  // Numbering in an empty table starts at 1.
  EXPECT_EQ(a.Get("ID").num(), 1);
}

TEST_F(SettingsTest, ARefusedAppendIsAFailure) {
  const std::string path = GetDirStatOB();
  ASSERT_TRUE(CreateNamedSettingsTable(path, false));
  auto& other = ws_.Use(path, {.alias = "OTHER"});
  // The file lock held by this second area makes the append inside WriteNamedSettings fail.
  ASSERT_TRUE(other.FLock());
  EXPECT_EQ(WriteNamedSettings(path, {{"PRM_LASTOB", "Последнее обновление", Value("x")}}), SettingsStatus::Failed);
  ws_.CloseAll();
  std::vector<NamedSetting> items = {{"PRM_LASTOB", "", Value("")}};
  ASSERT_EQ(ReadNamedSettings(path, items), SettingsStatus::Ok);
  // The default comes back, which shows that "x" was not stored under the key.
  EXPECT_EQ(items[0].value.str(), "");
}

TEST_F(SettingsTest, ParamImportIsOwnerOnly) {
  ASSERT_TRUE(EnsureParamImportTable());
  const auto perms = std::filesystem::status(GetDirParamIMPORT()).permissions();
  using P = std::filesystem::perms;
  // The mask keeps only the group and other bits, and none of them may be set.
  EXPECT_EQ(perms & (P::group_all | P::others_all), P::none);
  EXPECT_TRUE(IsSecretSetting("EMAIL_PASSWORD"));
  EXPECT_FALSE(IsSecretSetting("SMTP"));
}

TEST_F(SettingsTest, StartupTableDefaults) {
  const std::string path = P("PUTI.DBF");
  table::CreateTable(path, {{"PUTR", 'C', 60, 0}, {"MANE2", 'C', 20, 0}, {"ZNAH", 'N', 2, 0}});
  {
    auto& a = ws_.Use(path);
    // The four paths cover backslashes with a drive letter, a missing closing separator, a path
    // already in its final form and an empty one.
    for (const char* p : {"C:\\PLAN\\", "/reg", "/data/root/", ""}) {
      a.AppendBlank();
      a.Put("PUTR", Value(p));
      a.UnlockAll();
    }
    ws_.CloseAll();
  }
  // MANE2 is blank in every record, so this first read both returns the defaults and writes them
  // to records 2 and 3.
  StartupSettings s;
  ASSERT_TRUE(ReadStartupTable(path, s));
  EXPECT_EQ(s.MARPLAN, "C:/PLAN/");
  EXPECT_EQ(s.MARREG, "/reg/");
  EXPECT_EQ(s.MARV, "/data/root/");
  EXPECT_EQ(s.MEDIKI, 1);
  EXPECT_EQ(s.P_PRM_USER, 2);
  auto& a = ws_.Use(path);
  a.GoTo(3);
  EXPECT_EQ(AllTrim(a.Get("MANE2").str()), "Пользователь");
  EXPECT_EQ(a.Get("ZNAH").num(), 2);
  // The record is locked before it is changed. MANE2 is filled by now, so the second read must
  // take the stored 1 instead of writing the default 2 again.
  ASSERT_TRUE(a.RLock());
  a.Put("ZNAH", Value(1.0));
  ws_.CloseAll();
  ASSERT_TRUE(ReadStartupTable(path, s));
  EXPECT_EQ(s.P_PRM_USER, 1);
  EXPECT_FALSE(ReadStartupTable(P("none.dbf"), s));
}

}  // namespace
}  // namespace tamrel
