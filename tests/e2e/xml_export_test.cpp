// The XML export run with tools/runaction on a fresh demo root: its resources and settings are
// in place for the demo's forms, the refusals come in the driver's order, and nothing is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "demo_root_fixture.h"
#include "runaction_run.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "support/dbf_fixture.h"

namespace tamrel {
namespace {

class XmlExportDemo : public DemoRootTest {
 protected:
  testing::RunOutcome Export(const std::string& kind, const std::string& org = "1") {
    return testing::RunTool({"--puti", program_, "--year", "2026", "--period", "3", "--org", org, "CreateXML", "NIL", kind});
  }
};

TEST_F(XmlExportDemo, MissingReportTableIsRefusedAndNothingWritten) {
  // Every kind's filling is built (the tax-service kinds export: tests/xml_tax; the register's
  // below); a kind whose report table is missing refuses with the driver's message.
  std::filesystem::remove(root_ + "/DBF/D1/F73D263.DBF");
  const auto before = testing::FileSnapshot(root_ + "/XML_EXPORT");
  const auto o = Export("4");
  EXPECT_TRUE(o.has("message: Не найдена база данных отчета: " + root_ + "/DBF/D1/F73D263.DBF")) << o.out;
  EXPECT_FALSE(o.has("message: Заполнение документа XML этого вида (код 4) в этой версии программы не выполняется."));
  EXPECT_EQ(testing::FileSnapshot(root_ + "/XML_EXPORT"), before);

  // The folder setting is stored relative to the root, so a moved root keeps it.
  bool found = false;
  for (const auto& row : testing::ReadDbf(root_ + "/PARAMBIM.dbf")) {
    if (row[1].str().rfind("DIR_SAVEXML", 0) == 0) {
      found = true;
      std::string value = row[4].str();
      value.erase(value.find_last_not_of(' ') + 1);
      EXPECT_EQ(value, "XML_EXPORT/");
    }
  }
  EXPECT_TRUE(found);
  const auto dialog = testing::RunTool({"--puti", program_, "--year", "2026", "--period", "3", "ChangeParam2"});
  EXPECT_EQ(dialog.code, 0) << dialog.out << dialog.err;
}

// The register files written under the output folder, sorted (the demo's est.txt aside).
std::vector<std::string> RegisterFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (e.is_regular_file() && e.path().extension() == ".XML") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool ValidRegisterFile(const std::string& root, const std::string& file) {
  return std::system(("xmllint --noout --schema '" + root + "/XML/XSD_GOV_737.xsd' '" + file + "' 2>&1").c_str()) == 0;
}

// The sub-items written inside the item whose line code is `code`.
int SubItemsOf(const std::string& text, const std::string& code) {
  const std::size_t at = text.find("<lineCode>" + code + "</lineCode>");
  if (at == std::string::npos) return -1;
  const std::size_t end = text.find("</reportItem>", at);
  int n = 0;
  for (std::size_t p = text.find("<reportSubItem >", at); p < end; p = text.find("<reportSubItem >", p + 1)) ++n;
  return n;
}

TEST_F(XmlExportDemo, RegisterDocumentOfCode1774IsWrittenAndValid) {
  // Two exports in one run: within one second the second takes the next number (the numbering
  // itself is tested on a fixed clock beside the names); a run that straddles a second gives
  // each its own first number.
  const std::regex name(".*/annualBalance0503737_all_([0-9]{14})_(4[0-9]{2})\\.XML");
  for (const auto& f : RegisterFiles(root_ + "/XML_EXPORT")) std::filesystem::remove(f);
  const auto o = testing::RunTool({"--puti", program_, "--year", "2026", "--period", "3", "--org", "1", "CreateXML",
                                   "NIL", "1774", "--", "CreateXML", "NIL", "1774"});
  EXPECT_EQ(o.code, 0) << o.err;
  const std::vector<std::string> files = RegisterFiles(root_ + "/XML_EXPORT");
  ASSERT_EQ(files.size(), 2u) << o.out;
  EXPECT_TRUE(o.has("message: Отчет в XML сформировался\u00a0 " + files[0])) << o.out;
  std::smatch first, second;
  ASSERT_TRUE(std::regex_match(files[0], first, name)) << files[0];
  ASSERT_TRUE(std::regex_match(files[1], second, name)) << files[1];
  EXPECT_EQ(first[2], "401");
  EXPECT_EQ(second[2], first[1] == second[1] ? "402" : "401");
  for (const auto& f : files) EXPECT_TRUE(ValidRegisterFile(root_, f)) << f;

  const std::string text = *os::ReadFile(files[0]);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ns2:annualBalanceF0503737 xsi:schemaLocation=", 0), 0u);
  EXPECT_NE(text.find("<symbol>руб</symbol>"), std::string::npos);  // UTF-8
  EXPECT_NE(text.find("<fullName>Муниципальное бюджетное общеобразовательное учреждение Средняя "
                      "общеобразовательная школа № 1</fullName>"),
            std::string::npos);
  EXPECT_NE(text.find("<typeFinancialSupport>4</typeFinancialSupport>"), std::string::npos);
  EXPECT_TRUE(std::regex_search(text, std::regex("<createDateTime>[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}"
                                                 "\\.0\\+00:00</createDateTime>")));
  EXPECT_TRUE(std::regex_search(text, std::regex("<date>[0-9]{4}-[0-9]{2}-[0-9]{2}\\+00:00</date>")));
  // Each identifier is made anew.
  std::smatch id, positionId;
  const std::string hex = "([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})";
  ASSERT_TRUE(std::regex_search(text, id, std::regex("<id>" + hex + "</id>")));
  ASSERT_TRUE(std::regex_search(text, positionId, std::regex("<positionId>" + hex + "</positionId>")));
  EXPECT_NE(id[1], positionId[1]);
  // Every detail line of the form is a sub-item of its item (the demo's template lists them in
  // document order), whatever the fixed counts say (040: 1, 210: 2, 230: 2).
  EXPECT_EQ(SubItemsOf(text, "060"), 2);
  EXPECT_EQ(SubItemsOf(text, "230"), 5);
  EXPECT_EQ(SubItemsOf(text, "270"), 3);
  EXPECT_EQ(SubItemsOf(text, "040"), 4);
  EXPECT_EQ(SubItemsOf(text, "210"), 4);
  EXPECT_EQ(SubItemsOf(text, "450"), 0);
  // Institution 1's lines 214 and 223, left out before, with all their columns.
  for (const char* line : {"<lineCode>214</lineCode>\r\n\t\t\t\t\t\t\t\t<analyticCode>119</analyticCode>\r\n"
                           "\t\t\t\t\t\t\t\t<approvedAmount>1359000.00</approvedAmount>\r\n"
                           "\t\t\t\t\t\t\t\t<executedPersonalAccounts>1035000.00</executedPersonalAccounts>\r\n"
                           "\t\t\t\t\t\t\t\t<executedAmount>1035000.00</executedAmount>\r\n"
                           "\t\t\t\t\t\t\t\t<unexecutedAmount>324000.00</unexecutedAmount>",
                           "<lineCode>223</lineCode>\r\n\t\t\t\t\t\t\t\t<analyticCode>244</analyticCode>\r\n"
                           "\t\t\t\t\t\t\t\t<approvedAmount>1656000.00</approvedAmount>"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // Nothing empty is written: no zero amount, no empty leaf, no empty item.
  EXPECT_FALSE(std::regex_search(text, std::regex("<([A-Za-z]+)></\\1>")));
  EXPECT_FALSE(std::regex_search(text, std::regex("<(reportItem|reportSubItem) >\\s*</\\1>")));
  EXPECT_EQ(text.find(">0.00<"), std::string::npos);
}

TEST_F(XmlExportDemo, RegisterDocumentsOfEveryActivity) {
  std::vector<std::string> args = {"--puti", program_, "--year", "2026", "--period", "3", "--org", "1"};
  for (const char* kind : {"1772", "1775", "1776", "1777"}) {
    if (args.size() > 8) args.push_back("--");
    for (const char* a : {"CreateXML", "NIL", kind}) args.push_back(a);
  }
  const auto o = testing::RunTool(args);
  EXPECT_EQ(o.code, 0) << o.err;
  const auto files = RegisterFiles(root_ + "/XML_EXPORT");
  ASSERT_EQ(files.size(), 4u) << o.out;
  std::vector<std::string> kinds;
  for (const auto& f : files) {
    const std::string text = *os::ReadFile(f);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex("<typeFinancialSupport>([0-9])</typeFinancialSupport>"))) << f;
    const std::string stem = std::filesystem::path(f).stem().string();
    EXPECT_EQ(stem.substr(stem.size() - 3), m[1].str() + "01") << f;
    kinds.push_back(m[1]);
    EXPECT_TRUE(ValidRegisterFile(root_, f)) << f;
  }
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{"2", "5", "6", "7"}));
}

// A kind of consolidated report with no member («сложено учреждений 0») exports a valid file
// without a single figure: its success says so; a kind with members says plain success.
TEST_F(XmlExportDemo, AConsolidatedReportWithoutFiguresIsSaidToHoldNone) {
  const std::string none = "В отчете нет ни одной суммы: в файл записаны только сведения об отчете.";
  for (const char* kind : {"3", "1"}) {
    SCOPED_TRACE(kind);
    const auto made = testing::RunTool(
        {"--puti", program_, "--year", "2026", "--period", "3", "--role", "1", "--answers", "y,y", "--choose", kind, "MakeAllSvod"});
    ASSERT_EQ(made.code, 0) << made.err;
    const auto o = testing::RunTool({"--puti", program_, "--year", "2026", "--period", "3", "--role", "1", "--kind", kind,
                                     "CreateXML", "NIL", "8"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("message: Отчет в XML сформировался"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find(none) != std::string::npos, std::string(kind) == "3") << o.out;
  }
}

}  // namespace
}  // namespace tamrel
