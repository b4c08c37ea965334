// The XML export run with tools/runaction on a fresh demo root: its resources and settings are
// in place for the demo's forms, the refusals come in the driver's order, and nothing is written.
#include <gtest/gtest.h>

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

TEST_F(XmlExportDemo, DemoKindsReachTheFillingAndWriteNothing) {
  const auto before = testing::FileSnapshot(root_ + "/XML_EXPORT");
  // The demo has every resource, setting and report table of these kinds: the export goes as
  // far as the document filling.
  for (const char* kind : {"1", "2", "3", "7", "8", "912", "914", "915", "922", "924", "925", "101", "102"}) {
    const auto o = Export(kind);
    EXPECT_EQ(o.code, 0) << kind << o.err;
    EXPECT_TRUE(o.has(std::string("message: Заполнение документа XML этого вида (код ") + kind +
                      ") в этой версии программы не выполняется."))
        << kind << "\n" << o.out;
    EXPECT_TRUE(o.has("message: Не удалось сформировать файл XML.")) << kind;
  }
  // Kinds whose report tables the demo lacks refuse with the driver's message.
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

TEST_F(XmlExportDemo, RegisterDocumentOfCode1774IsWrittenAndValid) {
  const auto o = Export("1774");
  EXPECT_EQ(o.code, 0) << o.err;
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root_ + "/XML_EXPORT")) {
    if (e.is_regular_file()) files.push_back(e.path().string());
  }
  ASSERT_EQ(files.size(), 1u) << o.out;
  const std::string name = std::filesystem::path(files[0]).filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex("annualBalance0503737_all_[0-9]{14}_401\\.XML"))) << name;
  EXPECT_NE(o.out.find("Отчет в XML сформировался"), std::string::npos) << o.out;
  EXPECT_EQ(std::system(("xmllint --noout --schema '" + root_ + "/XML/XSD_GOV_737.xsd' '" + files[0] + "' 2>&1").c_str()), 0);
  const std::string text = *os::ReadFile(files[0]);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ns2:annualBalanceF0503737", 0), 0u);
  EXPECT_NE(text.find("<typeFinancialSupport>4</typeFinancialSupport>"), std::string::npos);
  EXPECT_NE(text.find("<lineCode>"), std::string::npos);
}

}  // namespace
}  // namespace tamrel
