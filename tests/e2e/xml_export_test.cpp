// The XML export run with tools/runaction on a fresh demo root: its resources and settings are
// in place for the demo's forms, the refusals come in the driver's order, and nothing is written.
#include <gtest/gtest.h>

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
  // far as the document filling (the tax-service kinds export: tests/xml_tax).
  for (const char* kind : {"1772", "1774", "1775"}) {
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

}  // namespace
}  // namespace tamrel
