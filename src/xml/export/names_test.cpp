#include "xml/export/names.h"

#include "catalog/paths.h"
#include "platform/os/testing.h"
#include "platform/xbase/memvars.h"
#include "xml/export/export_fixture.h"
#include "xml/export/resources.h"
#include "xml/export/settings.h"

namespace tamrel {
namespace {

using testing::ExportTest;

TEST(XmlValues, SmallRoutines) {
  struct {
    const char* in;
    const char* inn;
    const char* kpp;
  } pads[] = {{"", "", ""},
              {"12345", "0000012345", "000012345"},
              {"123456789012", "3456789012", "456789012"},
              {"7701234567", "7701234567", "701234567"}};
  for (const auto& p : pads) {
    EXPECT_EQ(GetXML_INN(p.in), p.inn);
    EXPECT_EQ(GetXML_KPP(p.in), p.kpp);
  }
  EXPECT_EQ(DelKavychki("МБОУ \"Школа № 1\" им. 'Пушкина'"), "МБОУ Школа № 1 им. Пушкина");
  struct {
    const char* fio;
    const char* f;
    const char* i;
    const char* o;
  } fios[] = {{"Иванов  Иван Иванович", "Иванов", "Иван", "Иванович"},
              {"  Петров ", "Петров", "", ""},
              {"", "", "", ""},
              {"Сидорова Анна", "Сидорова", "Анна", ""}};
  for (const auto& f : fios) {
    EXPECT_EQ(GetStrFIO(f.fio, 1), f.f) << f.fio;
    EXPECT_EQ(GetStrFIO(f.fio, 2), f.i) << f.fio;
    EXPECT_EQ(GetStrFIO(f.fio, 3), f.o) << f.fio;
  }
  EXPECT_EQ(Dec2Hex(0), "");
  EXPECT_EQ(Dec2Hex(255), "FF");
  EXPECT_EQ(Dec2Hex(2021), "7E5");
  EXPECT_EQ(GetNUM_00(7), "07");
  EXPECT_EQ(GetNUM_00(10), "10");
  EXPECT_EQ(GetNUM_00(100), "100");
  EXPECT_EQ(YearToStrYY(2005), "05");
  EXPECT_EQ(GetStrDate_YYYYMMDD(Date::FromYmd(2021, 3, 5)), "20210305");
  EXPECT_EQ(GetStrDate_YYYYMMDD2(Date::FromYmd(2021, 3, 5)), "2021/03/05");
  EXPECT_EQ(Random(0), 0);
  for (int i = 0; i < 200; ++i) {
    const double r = Random(7);
    EXPECT_TRUE(r >= 0 && r <= 7 && r == static_cast<int>(r)) << r;
  }
}

TEST_F(ExportTest, Generate36FromInnDateAndTime) {
  ctx_.ry5 = "7701234567";
  vars_.DeclarePublic("DASE", Value(Date::FromYmd(2021, 1, 1)));
  os::SetClockForTests(os::DateTime{2021, 1, 1, 14, 5, 9});
  const std::string id = Generate36();
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id.substr(0, 28), "1CB07838-77E5-1176-10EB-5880");
  for (char c : id.substr(28)) EXPECT_NE(std::string("0123456789ABCDEF").find(c), std::string::npos);
  // Nothing but the date: the identifier still has its shape.
  ctx_.ry5 = "нет";
  os::SetClockForTests(os::DateTime{2021, 1, 1, 0, 0, 0});
  const std::string bare = Generate36();
  ASSERT_EQ(bare.size(), 36u);
  for (std::size_t pos : {8u, 13u, 18u, 23u}) EXPECT_EQ(bare[pos], '-');
  EXPECT_EQ(bare.substr(0, 5), "7E511");
}

TEST_F(ExportTest, OutputNames) {
  ExportSettings() = {};
  ExportSettings().P_DIR_SAVEXML = "/data/XML_EXPORT/";
  ExportSettings().P_KOD_NALOG_ORG = "7701";
  ctx_.ry5 = "7701234567";
  ctx_.koKPP = "770101001";
  vars_.DeclarePublic("DASE", Value(Date::FromYmd(2021, 1, 1)));
  EXPECT_EQ(GetDir_XML_FHD("NO_BOUCHR6.4", "ID"),
            "/data/XML_EXPORT/34567/NO_BOUCHR6.4_7701_7701_7701234567770101001_20210101_ID.XML");
  ctx_.ry5 = "123";
  ExportSettings().P_DIR_SAVEXML = "/data/XML_EXPORT";  // one separator whatever the setting ends with
  EXPECT_EQ(GetDir_XML_779("T", "X"), "/data/XML_EXPORT/00123/T_7701_7701_0000000123770101001_20210101_X.XML");
  ctx_.ry5 = "123456789012";
  EXPECT_EQ(GetDir_XML_769("T", "X").substr(0, 23), "/data/XML_EXPORT/89012/");

  ExportSettings().P_DIR_SAVEXML = root_ + "/out/";
  ctx_.ry5 = "7701234567";
  os::SetClockForTests(os::DateTime{2021, 1, 1, 14, 5, 9});
  const std::string first = GetDir_XML_177("annualBalance0503737", "4");
  EXPECT_EQ(first, root_ + "/out/34567/annualBalance0503737_all_20210101140509_401.XML");
  ASSERT_TRUE(os::MakeFolders(root_ + "/out/34567"));
  ASSERT_TRUE(os::WriteFileSafe(first, "x"));
  EXPECT_EQ(GetDir_XML_177("annualBalance0503737", "4"), root_ + "/out/34567/annualBalance0503737_all_20210101140509_402.XML");
  os::SetClockForTests(os::DateTime{2021, 1, 1, 14, 5, 10});
  EXPECT_EQ(GetDir_XML_177("annualBalance0503737", "4").substr(root_.size()), "/out/34567/annualBalance0503737_all_20210101140510_401.XML");
}

TEST_F(ExportTest, ResourcePaths) {
  ctx_.GODD = 2020;
  ctx_.kodorg = 12;
  EXPECT_EQ(GetDir_XSDOB_FHD(), root_ + "/XML/XML2020/XSD_FHD.xsd");
  EXPECT_EQ(GetDir_XMLDBF_721kod(), root_ + "/XML/XML2020/F721.DBF");
  EXPECT_EQ(GetDir_XSDOB_177(), root_ + "/XML/XSD_GOV_737.xsd");
  EXPECT_EQ(GetDir737Dbf("F737204"), root_ + "/DBF/D12/F737204.DBF");
  EXPECT_EQ(GetDir721Dbf("F737204"), GetDir177Dbf("F737204"));
  EXPECT_EQ(GetDir737Dbf(""), root_ + "/DBF/D12/.DBF");
  EXPECT_EQ(xml::GetDir_XMLDBFOB(), root_ + "/XML/OB_XML.DBF");
  ctx_.GODD = 2021;  // nothing is cached
  EXPECT_EQ(GetDir_XMLDBF_769_2(), root_ + "/XML/XML2021/XML_7692.DBF");
}

}  // namespace
}  // namespace tamrel
