/*
 * Checks the register document from single leaf texts up to whole files that xmllint validates
 * against the demo schema. The fixture fixes the clock, the zone, the context and the settings,
 * and its helpers build report tables and template rows; a test then fills a tree directly or
 * through the installed steps and looks at the state, the messages or the written text. Template
 * rows are used up as leaves take them, so the order of calls within a test matters and a second
 * filling needs fresh rows. Tests on the demo schema need TAMREL_SOURCE_DIR in the environment.
 */
#include "xml/export/register_doc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <filesystem>
#include <regex>

#include "export_fixture.h"
#include "platform/os/paths.h"
#include "platform/os/testing.h"
#include "xml/export/settings.h"
#include "xml/model/writer.h"

namespace tamrel {
namespace {

// Repeats the prefix that the implementation keeps private to its own file, so a change of the
// document's path has to be made in both places.
const std::string kP = "annualBalanceF0503737;body;position;generalData;financialSupportData;";

// The base class is set up first and torn down last, so the members it provides are usable
// throughout both overrides here.
class RegisterDoc : public testing::ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    // The settings outlive a single test, so they go back to their defaults before the two fields
    // below are given values.
    ExportSettings() = XmlExportSettings();
    // The clock says 3 February and the working date 1 January, so a leaf that took the wrong one
    // of the two shows up in the expected texts.
    os::SetClockForTests(os::DateTime{2021, 2, 3, 14, 5, 9});
    vars_.Set("DASE", Value(Date::FromYmd(2021, 1, 1)));
    // Shorter than a full number: the expected text is this value padded with leading zeros to ten
    // digits.
    ctx_.ry5 = "123";
    ctx_.koKPP = "770101001";
    ctx_.ORG_POLN = "МБОУ \"Школа 'Радуга'\"";
    ctx_.REENUMkod = "00123";
    ctx_.GODD = 2020;
    ctx_.kokop = "12345678";
    ctx_.OKTMOkod = "45000000";
    ExportSettings().P_UH_UH = "075";
    ExportSettings().P_UH_NAME = "Управление \"образования\"";
    // Moscow time, whatever the host's zone: the register's times carry its offset.
    if (const char* tz = std::getenv("TZ")) savedTz_ = tz;
    // The sign in a POSIX zone text counts westwards, so MSK-3 lies three hours east of UTC and
    // its offset is written +03:00.
    setenv("TZ", "MSK-3", 1);
    // Makes the C library read TZ again; changing the variable alone need not affect times
    // converted later. TearDown repeats the call after restoring the old value.
    tzset();
  }
  void TearDown() override {
    if (savedTz_) setenv("TZ", savedTz_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
    ExportTest::TearDown();
  }
  std::optional<std::string> savedTz_;
  // The report table (KODSTR, N1 with two decimals, D1 a date) and its analytic codes.
  void Tables(const std::vector<std::tuple<std::string, double, std::string>>& rows) {
    // Both tables get their records from the same list in the same order, so record n of one
    // belongs to record n of the other, which is how the analytic code is looked up. D1 is left
    // blank. A_DB is opened last.
    table::CreateTable(P("A.DBF"), {{"KODSTR", 'C', 10, 0}, {"N1", 'N', 15, 2}, {"D1", 'D', 8, 0}});
    table::CreateTable(P("K.DBF"), {{"KODSTR", 'C', 10, 0}, {"KODAN", 'C', 10, 0}});
    table::OpenOptions ko;
    // The aliases are what the code under test finds the tables by; the file names appear just in
    // messages.
    ko.alias = "A_KODAN";
    auto& k = ws_.Use(P("K.DBF"), ko);
    for (const auto& [code, n, an] : rows) {
      k.AppendBlank();
      k.Put("KODSTR", Value(code));
      k.Put("KODAN", Value(an));
    }
    // Has to be read before the next table is opened, because the current area changes with it.
    st_.A_KODAN = ws_.CurrentNumber();
    table::OpenOptions o;
    o.alias = "A_DB";
    auto& a = ws_.Use(P("A.DBF"), o);
    for (const auto& [code, n, an] : rows) {
      a.AppendBlank();
      a.Put("KODSTR", Value(code));
      a.Put("N1", Value(n));
    }
    st_.A_DB = ws_.CurrentNumber();
  }
  // ID, the attribute and the used mark keep their defaults, so a test that needs a row number
  // sets it afterwards.
  xml::TemplateRow Row(const std::string& path, const std::string& row, const std::string& clm) {
    xml::TemplateRow r;
    r.EL_NAME = path;
    r.DB_ROW = row;
    r.DB_CLM = clm;
    return r;
  }
  // GoogleTest builds a new fixture object for each test, so used marks, problems and placed
  // figures do not carry over.
  ExportState st_;
};

// Runs with no tables and no template rows, so the texts can come from the special rows alone. The
// prefix "x" shows that just the last two names of a path are compared.
TEST_F(RegisterDoc, SpecialValues) {
  const std::string id1 = GOV177_SetVal("annualBalanceF0503737;header;id", "", st_, 1774, false);
  const std::string id2 = GOV177_SetVal("annualBalanceF0503737;body;position;positionId", "", st_, 1774, false);
  EXPECT_EQ(id1.size(), 36u);
  EXPECT_EQ(id2.size(), 36u);
  EXPECT_NE(id1, id2);
  struct Case {
    std::string path;
    int type;
    std::string value;
  } cases[] = {
      {"x;header;createDateTime", 1774, "2021-02-03T14:05:09.0+03:00"},  // local time, labelled so
      {"x;position;changeDate", 1774, "2021-02-03T14:05:09.0+03:00"},
      {"x;generalData;date", 1774, "2021-01-01+03:00"},
      {"x;placer;inn", 1774, "0000000123"},
      {"x;initiator;kpp", 1774, "770101001"},
      {"x;placer;fullName", 1774, "МБОУ Школа Радуга"},
      {"x;placer;regNum", 1774, "00123"},
      {"x;position;formationPeriod", 1774, "2020"},
      {"x;position;versionNumber", 1774, "0"},
      {"x;okei;code", 1774, "383"},
      {"x;okei;symbol", 1774, "руб"},
      {"x;generalData;periodicity", 1774, "annual"},
      {"x;financialSupportData;typeFinancialSupport", 1772, "2"},
      {"x;financialSupportData;typeFinancialSupport", 1777, "7"},
      {"x;financialSupportData;typeFinancialSupport", 1710, ""},
      {"annualBalanceF0503737", 1774, ""},  // the root alone matches no special row
  };
  for (const auto& c : cases) EXPECT_EQ(GOV177_SetVal(c.path, "", st_, c.type, false), c.value) << c.path;
}

TEST_F(RegisterDoc, TemplateValuesFromTheReportTable) {
  Tables({{"030", 1234.5, "121"}, {"040", 0, "131"}, {"030", 77, "129"}});
  const std::string p = kP + "income;reportItem;";
  st_.aValDBF = {Row(p + "executedAmount", "030", "N1"), Row(p + "executedAmount", "040", "N1"),
                 Row(p + "analyticCode", "030", "KODAN"), Row(p + "lineCode", "999", "KODSTR"),
                 Row(p + "approvedAmount", "040", "N1")};
  EXPECT_EQ(GOV177_SetVal(p + "executedAmount", "", st_, 1774, false), "77.00");  // the last matching record
  EXPECT_EQ(GOV177_SetVal(p + "executedAmount", "", st_, 1774, false), "");       // a zero amount
  EXPECT_EQ(GOV177_SetVal(p + "analyticCode", "", st_, 1774, false), "129");      // same record of A_KODAN
  EXPECT_EQ(GOV177_SetVal(p + "lineCode", "", st_, 1774, false), "");             // no such row
  EXPECT_EQ(GOV177_SetVal(p + "executedAmount", "", st_, 1774, false), "");       // rows used up
  EXPECT_TRUE(st_.aValDBF[3].lUsed);
  EXPECT_EQ(GOV177_SetVal(p + "approvedAmount", "", st_, 1774, true), "0.00");
  EXPECT_TRUE(st_.problems.empty());
}

// A template column the report table lacks is named with its row, and the export stops
// instead of writing the file without that figure.
TEST_F(RegisterDoc, ColumnTheTableLacksStopsTheExportNamingTheRow) {
  Tables({{"040", 7800000, "131"}});
  st_.res.cDirDB = P("A.DBF");
  st_.res.cDirKodAn = P("K.DBF");
  st_.res.cDirValDBF = P("XML_GOV_737.DBF");
  // Tables() creates no column N99. The row number set below is the one the message has to quote.
  st_.aValDBF = {Row(kP + "income;reportItem;approvedAmount", "040", "N99")};
  st_.aValDBF[0].ID = 17;
  InstallRegisterDocument();
  xml::MyXMLElement root("annualBalanceF0503737");
  root.AddElement(std::make_unique<xml::MyXMLElement>("body"));
  // The leaf's path is the template row's.
  xml::MyXMLElement* at = &root.Element(1);
  for (const char* name : {"position", "generalData", "financialSupportData", "income", "reportItem", "approvedAmount"}) {
    at->AddElement(std::make_unique<xml::MyXMLElement>(name));
    at = &at->Element(1);
  }
  XmlSteps().FillXML_GOV177(root, st_);
  EXPECT_TRUE(st_.stop);
  // The paths in st_.res are full ones, while the message shows bare file names. The empty place
  // after "атрибут" is the row's default attribute.
  EXPECT_EQ(messages(), std::vector<std::string>{
                            "Шаблон XML_GOV_737.DBF называет поля, которых нет в таблицах отчета:\r"
                            "строка 17 (" + kP + "income;reportItem;approvedAmount, атрибут ): поля N99 нет в "
                            "таблице A.DBF\rФайл XML не сформирован."});
  // The steps are shared by the whole program, so they are cleared to keep this installation out
  // of later tests.
  XmlSteps() = {};
}

TEST_F(RegisterDoc, SubItemCounts) {
  struct Case {
    std::string section, code;
    int count;
  } cases[] = {
      {"income", "030", 1}, {"income", "060", 2}, {"income", "090", 7}, {"income", "100", 4}, {"income", "070", 1},
      {"fundingSources", "500", 1}, {"fundingSources", "520", 5}, {"fundingSources", "620", 3},
      {"fundingSources", "510", 2}, {"expense", "170", 6}, {"expense", "260", 4}, {"expense", "200", 1},
      {"expense", "160 ", 1},  // compared without trimming
  };
  for (const auto& c : cases) {
    xml::MyXMLElement item("reportItem");
    item.AddElement(std::make_unique<xml::MyXMLElement>("name"));
    // The code must be the second child, because GOV177_Occurs reads it by position and not by
    // name.
    item.AddElement(std::make_unique<xml::MyXMLElement>("lineCode", c.code));
    EXPECT_EQ(GOV177_Occurs(kP + c.section + ";reportItem;reportSubItem", item), c.count) << c.section << c.code;
  }
  // The number of items depends on the section alone, so a parent without children is enough here.
  xml::MyXMLElement none("x");
  EXPECT_EQ(GOV177_Occurs(kP + "income;reportItem", none), 7);
  EXPECT_EQ(GOV177_Occurs(kP + "expense;reportItem", none), 11);
  EXPECT_EQ(GOV177_Occurs(kP + "fundingSources;reportItem", none), 7);
  EXPECT_EQ(GOV177_Occurs("other;reportItem", none), 1);
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST_F(RegisterDoc, DemoSchemaFilledWrittenAndValid) {
  const char* src = std::getenv("TAMREL_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  const std::string xsd = std::string(src) + "/demo/root/XML/XSD_GOV_737.xsd";
  ctx_.ry5 = "7701234567";  // the schema takes a taxpayer's number, never one of leading zeros
  ctx_.koKPP = "7701AB001";
  // One income line and one funding line carry data; the remaining items of the tree exist but
  // stay without figures.
  Tables({{"090", 5, "140"}, {"520", 12.25, ""}});
  const std::string inc = kP + "income;reportItem;";
  st_.aValDBF = {Row(inc + "lineCode", "090", "KODSTR"), Row(inc + "executedAmount", "090", "N1"),
                 Row(kP + "fundingSources;reportItem;lineCode", "520", "KODSTR")};
  xml::MyXML doc;
  ASSERT_TRUE(doc.LoadXMLShemaGOV(xsd)) << (messages().empty() ? "" : messages()[0]);
  InstallRegisterDocument();
  st_.nTypeRep = 1774;
  XmlSteps().FillXML_GOV177(*doc.oRoot, st_);
  doc.CheckEmptyGOV();
  const std::string out = P("out.xml");
  std::string text;
  ASSERT_TRUE(doc.WriteXMLGOV(out, &text));
  // The command's status is 0 when the file is valid, so a missing xmllint fails the test as well.
  // Its error output is joined to the normal one, and the document's text is shown on failure.
  EXPECT_EQ(std::system(("xmllint --noout --schema " + xsd + " " + out + " 2>&1").c_str()), 0) << text;
  // income: the first item (090) has 7 sub-items, the six others one each; fundingSources:
  // 520 gives 5, the six others 2 each; expense: 11 items of one sub-item.
  EXPECT_EQ(CountOf(text, "<lineCode>090</lineCode>"), 1);
  EXPECT_EQ(CountOf(text, "<executedAmount>5.00</executedAmount>"), 1);
  EXPECT_NE(text.find("<createDateTime>2021-02-03T14:05:09.0+03:00</createDateTime>"), std::string::npos);
  EXPECT_NE(text.find("<inn>7701234567</inn>"), std::string::npos);
  EXPECT_NE(text.find("<kpp>7701AB001</kpp>"), std::string::npos);
  EXPECT_NE(text.find("<ns2:annualBalanceF0503737" + RegisterNamespaceDeclarations() + " >"), std::string::npos);
  EXPECT_EQ(text.find("<approvedAmount>"), std::string::npos);  // zero amounts are left out
  // Copies without data are left out as the empty item itself is: no empty containers.
  EXPECT_FALSE(std::regex_search(text, std::regex("<reportSubItem >\\s*</reportSubItem>"))) << text;
  EXPECT_FALSE(std::regex_search(text, std::regex("<reportItem >\\s*</reportItem>"))) << text;
  // The tree holds 25 items (7 income, 11 expense, 7 funding), but just 090 and 520 have data and
  // reach the file.
  EXPECT_EQ(CountOf(text, "<reportItem >"), 2);

  // The counts on the filled tree itself.
  xml::MyXML again;
  ASSERT_TRUE(again.LoadXMLShemaGOV(xsd));
  // The first filling used up its rows, so the second tree gets new ones. They list no sub-items,
  // and the fixed counts therefore apply.
  st_.aValDBF = {Row(inc + "lineCode", "090", "KODSTR"), Row(kP + "fundingSources;reportItem;lineCode", "520", "KODSTR")};
  FillXML_GOV177(*again.oRoot, st_, "", 1774);
  // Positions count from 1 and follow the demo schema's order; the two name checks below stop the
  // test if the schema's order shifts.
  xml::MyXMLElement& fs = again.oRoot->Element(2).Element(1).Element(7).Element(10);
  xml::MyXMLElement& income = fs.Element(2);
  xml::MyXMLElement& funding = fs.Element(4);
  ASSERT_EQ(income.oName, "income");
  ASSERT_EQ(funding.oName, "fundingSources");
  ASSERT_EQ(income.Count(), 7);
  ASSERT_EQ(funding.Count(), 7);
  auto subs = [](xml::MyXMLElement& item) {
    int n = 0;
    for (const auto& k : item.aElements) n += k->oName == "reportSubItem";
    return n;
  };
  // The first income item takes code 090 and so seven sub-items. The second finds no row left, its
  // code stays empty, and it falls to the default of one; for funding the same default is two.
  EXPECT_EQ(subs(income.Element(1)), 7);
  EXPECT_EQ(subs(income.Element(2)), 1);
  EXPECT_EQ(subs(funding.Element(1)), 5);
  EXPECT_EQ(subs(funding.Element(2)), 2);
  EXPECT_EQ(fs.Element(3).Count(), 11);
}

// A template in document order (each item's rows, then its sub-items') gives every item as
// many sub-items as it lists, whatever the fixed counts say: 030 gets its four lines (fixed: 1),
// 090 its one (fixed: 7, which would take 100's), 100 none. A figure no row takes is named.
TEST_F(RegisterDoc, TemplateInDocumentOrderCarriesEveryLine) {
  const char* src = std::getenv("TAMREL_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  const std::string xsd = std::string(src) + "/demo/root/XML/XSD_GOV_737.xsd";
  Tables({{"030", 10, ""}, {"031", 1, ""}, {"032", 2, ""}, {"033", 3, ""}, {"034", 4, ""}, {"090", 20, ""},
          {"091", 20, ""}, {"100", 30, ""}, {"910", 7.5, ""}});
  ctx_.ry5 = "7701234567";
  const std::string item = kP + "income;reportItem;", sub = item + "reportSubItem;";
  st_.aValDBF.clear();
  for (const char* line : {"030", "031", "032", "033", "034", "090", "091", "100"}) {
    // A code ending in 0 is an item and any other a sub-item of the item before it, so the rows
    // come out as 030, then 031 to 034, then 090 and 091, then 100.
    const std::string at = line[2] == '0' ? item : sub;
    st_.aValDBF.push_back(Row(at + "lineCode", line, "KODSTR"));
    st_.aValDBF.push_back(Row(at + "approvedAmount", line, "N1"));
  }
  xml::MyXML doc;
  ASSERT_TRUE(doc.LoadXMLShemaGOV(xsd));
  st_.res.cDirValDBF = P("XML_GOV_737.DBF");
  InstallRegisterDocument();
  st_.nTypeRep = 1774;
  XmlSteps().FillXML_GOV177(*doc.oRoot, st_);
  EXPECT_FALSE(st_.stop);
  doc.CheckEmptyGOV();
  std::string text;
  ASSERT_TRUE(doc.WriteXMLGOV(P("out.xml"), &text));
  EXPECT_EQ(std::system(("xmllint --noout --schema " + xsd + " " + P("out.xml") + " 2>&1").c_str()), 0) << text;
  // Cuts the text from an item's code to its closing tag. The closing tag of a sub-item has
  // another name and does not end the cut. An unknown code gives an empty text, in which a count
  // is 0.
  auto itemText = [&text](const std::string& code) {
    const std::size_t at = text.find("<lineCode>" + code + "</lineCode>");
    return at == std::string::npos ? std::string() : text.substr(at, text.find("</reportItem>", at) - at);
  };
  EXPECT_EQ(CountOf(itemText("030"), "<reportSubItem >"), 4);
  for (const char* line : {"031", "032", "033", "034"}) EXPECT_NE(itemText("030").find(line), std::string::npos);
  EXPECT_NE(itemText("030").find("<approvedAmount>4.00</approvedAmount>"), std::string::npos);
  EXPECT_EQ(CountOf(itemText("090"), "<reportSubItem >"), 1);
  EXPECT_NE(itemText("090").find("<lineCode>091</lineCode>"), std::string::npos);
  EXPECT_EQ(CountOf(itemText("100"), "<reportSubItem >"), 0);
  // Also proves that item 100 is in the file, without which the zero count above would hold for an
  // empty text.
  EXPECT_NE(itemText("100").find("<approvedAmount>30.00</approvedAmount>"), std::string::npos);
  EXPECT_EQ(st_.notCarried, std::vector<std::string>{"строка 910: N1 7.50"});
  XmlSteps() = {};
}

// A schema the export cannot map refuses instead of writing an empty document as success: one
// naming a type it does not declare, and one whose elements no template row names.
TEST_F(RegisterDoc, SchemaTheExportCannotMapIsRefused) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n";
  ASSERT_TRUE(os::WriteFileSafe(P("undeclared.xsd"), head + "<xs:element name=\"root\"><xs:complexType><xs:sequence>"
                                "<xs:element name=\"y\" type=\"Missing\"></xs:element></xs:sequence></xs:complexType>"
                                "</xs:element>\n</xs:schema>\n"));
  xml::MyXML doc;
  EXPECT_FALSE(doc.LoadXMLShemaGOV(P("undeclared.xsd")));
  ASSERT_EQ(messages().size(), 1u);
  // Searching backwards from position 0 tests that the message begins with this text; whatever
  // follows is left open.
  EXPECT_EQ(messages()[0].rfind("Тип «Missing» в схеме не объявлен: документ по такой схеме не строится.", 0), 0u)
      << messages()[0];
  EXPECT_FALSE(xml::MyXML().LoadXMLShema(P("undeclared.xsd")));

  ASSERT_TRUE(os::WriteFileSafe(P("other.xsd"), head + "<xs:element name=\"root\"><xs:complexType><xs:sequence>"
                                "<xs:element name=\"y\" type=\"xs:string\"></xs:element></xs:sequence></xs:complexType>"
                                "</xs:element>\n</xs:schema>\n"));
  Tables({{"030", 10, ""}});
  // The row names a column, which matters here: a row without one would count as mapped and the
  // export would not be refused.
  st_.aValDBF = {Row(kP + "income;reportItem;approvedAmount", "030", "N1")};
  st_.res.cDirValDBF = P("XML_GOV_737.DBF");
  st_.res.cDirOB = P("other.xsd");
  xml::MyXML other;
  // This schema is readable, so the refusal has to come from the filling step and not from the
  // reader.
  ASSERT_TRUE(other.LoadXMLShemaGOV(P("other.xsd")));
  InstallRegisterDocument();
  // Drops the messages of the first half, so that the comparison below sees the refusal alone.
  ui_.clear();
  XmlSteps().FillXML_GOV177(*other.oRoot, st_);
  EXPECT_TRUE(st_.stop);
  EXPECT_EQ(messages(), std::vector<std::string>{"Ни одна строка шаблона XML_GOV_737.DBF не нашла своего элемента в "
                                                 "схеме other.xsd (документ root): выгружать нечего.\rФайл XML не "
                                                 "сформирован."});
  XmlSteps() = {};
}

// The register layout's example, with the register's namespaces spelled out: a change of the
// table shows here and in the demo schema's target namespace.
TEST_F(RegisterDoc, LayoutOfTheRegisterFileByteForByte) {
  // Needed here for the namespaces it hands to the writer; the tree below is built by hand and not
  // filled from a template.
  InstallRegisterDocument();
  const std::string ns =
      " xsi:schemaLocation=\"http://bus.gov.ru/types/1 XSD_GOV_737.xsd\" xmlns=\"http://bus.gov.ru/types/1\""
      " xmlns:ns2=\"http://bus.gov.ru/types/1\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
      " xmlns:ns3=\"http://bus.gov.ru/fk/1\"";
  EXPECT_EQ(xml::RegisterNamespaces(), ns);
  xml::MyXML doc;
  doc.oRoot = std::make_unique<xml::MyXMLElement>("annualBalanceF0503737");
  auto add = [](xml::MyXMLElement& parent, const std::string& name, const std::string& value = "") -> xml::MyXMLElement& {
    parent.AddElement(std::make_unique<xml::MyXMLElement>(name, value));
    // Returns the child just appended, so calls can be nested to go down a level at a time, as for
    // body, position and positionId below.
    return parent.Element(parent.Count());
  };
  xml::MyXMLElement& header = add(*doc.oRoot, "header");
  add(header, "id", "ABC");
  // Left without a value: the expected text has no createDateTime, so the writer itself drops an
  // empty leaf.
  add(header, "createDateTime");
  add(add(add(*doc.oRoot, "body"), "position"), "positionId", "12");
  const std::string out = P("r.xml");
  std::string text;
  ASSERT_TRUE(doc.WriteXMLGOV(out, &text));
  // The root, body and position carry the ns2 prefix, while header and the leaves do not.
  // Containers have a space before the closing bracket and leaves have none; lines end in CR LF,
  // and nothing follows the last tag.
  const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ns2:annualBalanceF0503737" + ns +
                               " >\r\n\t<header >\r\n\t\t<id>ABC</id>\r\n\t</header>\r\n\t<ns2:body >\r\n"
                               "\t\t<ns2:position >\r\n\t\t\t<positionId>12</positionId>\r\n\t\t</ns2:position>\r\n"
                               "\t</ns2:body>\r\n</ns2:annualBalanceF0503737>";
  EXPECT_EQ(*os::ReadFile(out), expected);

  const char* src = std::getenv("TAMREL_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  const std::string xsd = *os::ReadFile(std::string(src) + "/demo/root/XML/XSD_GOV_737.xsd");
  // Ties the constant to the demo schema: a document written for one namespace would not validate
  // against a schema that targets another.
  EXPECT_NE(xsd.find(std::string("targetNamespace=\"") + kRegisterTypesNs + "\""), std::string::npos);
}

}  // namespace
}  // namespace tamrel
