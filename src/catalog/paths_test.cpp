/*
 * Checks the names and paths built from the working context, the run names derived from folders,
 * and the exchange folders read from settings. The plain tests put a local WorkContext in place,
 * change its fields between checks and take it out again at the end. The exchange test uses the
 * CatalogTest fixture instead, because it needs a real settings table and the captured messages.
 */
#include "catalog/paths.h"

#include "catalog/run_kinds.h"
#include "catalog/settings.h"
#include "catalog/test_fixture.h"
#include "platform/xbase/testing.h"

namespace tamrel {
namespace {

using testing::CatalogTest;

// The cases cover the century turn, where 2000 gives "00" and its previous year "99", the leading
// zero of 2009, and quarter 0, which still takes its place in the name.
TEST(PeriodNames, YearAndPeriodParts) {
  struct Case {
    int year, q;
    const char* yy;
    const char* prev;
    const char* file;
  } cases[] = {
      {2021, 3, "21", "20", "OTHE213.DBF"},
      {2000, 4, "00", "99", "OTHE004.DBF"},
      {2021, 0, "21", "20", "OTHE210.DBF"},
      {2009, 1, "09", "08", "OTHE091.DBF"},
  };
  WorkContext ctx;
  SetContextForTests(&ctx);
  for (const auto& c : cases) {
    ctx.GODD = c.year;
    ctx.nKvart = c.q;
    EXPECT_EQ(PeriodYY(), c.yy);
    EXPECT_EQ(PrevPeriodYY(), c.prev);
    EXPECT_EQ(PeriodFileName("OTHE", ".DBF"), c.file);
  }
  ctx.GODD = 2021;
  ctx.nKvart = 4;
  EXPECT_EQ(YearFileName("SCHOOL", ".dbf"), "SCHOOL21.dbf");
  EXPECT_EQ(PeriodYYYY(), "2021");
  // The context is a local of this test, so the global pointer to it must be cleared before it
  // goes out of scope.
  SetContextForTests(nullptr);
}

TEST(PathFunctions, DataRootTable) {
  WorkContext ctx;
  SetContextForTests(&ctx);
  ctx.MARV = "/data/root/";
  ctx.GODD = 2021;
  ctx.nKvart = 4;
  // Given without a closing separator on purpose of the table below, which expects GetDirExe to
  // add one.
  os::SetProgramFolder("/opt/tamrel");
  // The paths are computed while the array is being filled, so root, year, quarter and program
  // folder must be set before it.
  struct Case {
    std::string got, want;
  } cases[] = {
      {GetDirParam(), "/data/root/PARAMB.dbf"},
      {GetDirParamIMPORT(), "/data/root/PARAMBIM.dbf"},
      {GetDirStatOB(), "/data/root/PARAMOB.dbf"},
      {GetDirLogArh(), "/data/root/ARH214.dbf"},
      {InstitutionFolder(7), "/data/root/DBF/D7/"},
      {InstitutionFolder(123), "/data/root/DBF/D123/"},
      {KindFolder(2, 12), "/data/root/DBF/S212/"},
      {KindFolder(4, 1), "/data/root/DBF/S41/"},
      {CatalogPath(), "/data/root/WED/OTHE214.DBF"},
      {FormulaPath(), "/data/root/WED/FORM214.DBF"},
      {LinkFormulaPath(), "/data/root/WED/PROV214.DBF"},
      {BlankFolder(), "/data/root/WED/20214/"},
      {MarkerDeletePath(), "/data/root/WED/ATEMP.DBF"},
      {GetDirExe(), "/opt/tamrel/"},
      {GetDirProg7z(), "/opt/tamrel/7z.exe"},
      {GetDirProgFtp(), "/opt/tamrel/Halvit.exe"},
      {GetDirProgFtpR(), "/opt/tamrel/Morvit.exe"},
      {GetDirLogSender(), "/opt/tamrel/FTPReportSender.log"},
      {GetDirPulvar(), "/opt/tamrel/Pulvar.EXE"},
      {GetDirSevlan(), "/opt/tamrel/Sevlan.EXE"},
      {GetDirLogPulvar(), "/opt/tamrel/PulvarReport.log"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

  // A root without its closing separator still gives paths inside it.
  ctx.MARV = "/data/root";
  EXPECT_EQ(GetDirParam(), "/data/root/PARAMB.dbf");
  // An empty root makes paths relative to the current folder.
  ctx.MARV = "";
  EXPECT_EQ(GetDirParam(), "PARAMB.dbf");
  EXPECT_EQ(DataPath("SCHOOL21.dbf"), "SCHOOL21.dbf");
  // With the root still empty, quarter 0 appears as a digit in the bare file name.
  ctx.nKvart = 0;
  EXPECT_EQ(GetDirLogArh(), "ARH210.dbf");
  SetContextForTests(nullptr);
}

// The receive names its run by the institution's folder, a consolidation by the institution's
// code: both come to one name, which the receive's kind owns; a consolidated kind's folder
// ("S21") too, which its send and the consolidation of all forms hold alike.
TEST(PathFunctions, ReceiveRunNameOfAnInstitution) {
  WorkContext ctx;
  SetContextForTests(&ctx);
  ctx.MARV = "/data/root/";
  // A full folder path with a separator at the end, a bare code and a path without the separator
  // must all come down to the last folder name.
  EXPECT_EQ(ReceiveRunName(InstitutionFolder(7)), "RECEIVE-D7");
  EXPECT_EQ(ReceiveRunName("D7"), "RECEIVE-D7");
  EXPECT_EQ(ReceiveRunName("/data/root/DBF/D123"), "RECEIVE-D123");
  const os::RunKind kind = ReceiveRunKind();
  for (const char* name : {"RECEIVE-D7", "RECEIVE-D123", "RECEIVE-S21"}) EXPECT_TRUE(kind.owns(name)) << name;
  // The refused names are, in turn, the bare prefix, a letter without a number, a number followed
  // by a letter, an unknown folder letter and another run's prefix.
  for (const char* name : {"RECEIVE-", "RECEIVE-D", "RECEIVE-S", "RECEIVE-D1x", "RECEIVE-X21", "CARRY-D7"})
    EXPECT_FALSE(kind.owns(name)) << name;
  EXPECT_EQ(kind.words("RECEIVE-D7"), "Прием отчетов: подразделение 7");
  EXPECT_EQ(kind.words("RECEIVE-S21"), "Сводный отчет: папка DBF/S21");
  SetContextForTests(nullptr);
}

TEST_F(CatalogTest, ExchangeFoldersFromSettings) {
  // Missing settings table: the message, and no folders.
  EXPECT_EQ(GetDirFldDONE(), "");
  // One call must give exactly one message; the later checks run with the table in place.
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Нет файла настроек: \r" + GetDirParam());

  ASSERT_TRUE(CreateNamedSettingsTable(GetDirParam(), false));
  EXPECT_EQ(GetDirFldDONE(), "");  // import folder empty
  EXPECT_EQ(GetDirFldREDONE(), "");
  // The import key is written first although the built-in reader asks for export first: values are
  // matched by key, not by position.
  ASSERT_EQ(WriteNamedSettings(GetDirParam(), {{"PRM_IMPORT", "", Value("/x/in")},
                                                {"PRM_EXPORT", "", Value("/x/out/")}}),
            SettingsStatus::Ok);
  // Import was stored without a closing separator and export with one; both results must have
  // exactly one before the sub-folder.
  EXPECT_EQ(GetDirFldDONE(), "/x/in/DONE/");
  EXPECT_EQ(GetDirFldREDONE(), "/x/in/REDONE/");
  EXPECT_EQ(GetDirFldSendDONE(), "/x/out/DONE/");

  // The table still holds the /x/ folders, so an answer under /i/ proves that the installed reader
  // takes precedence.
  SetExchangeFoldersReader([] { return ExchangeFolders{true, "/e/", "/i/"}; });
  EXPECT_EQ(GetDirFldDONE(), "/i/DONE/");
  // The reader is kept in a static and would outlast this test, so the built-in one is put back
  // for the tests that follow.
  SetExchangeFoldersReader({});
}

}  // namespace
}  // namespace tamrel
