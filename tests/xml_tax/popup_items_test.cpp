// Every item of the XML pop-up, as the toolbar offers it, run on a fresh demo root for
// institution 1: each writes its file, which xmllint accepts against the demo's schema of its kind.
#include <gtest/gtest.h>

#include <QProcess>

#include <functional>
#include <string>
#include <vector>

#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "runaction_run.h"
#include "shell/mainwindow.h"

namespace tamrel {
namespace {

const std::string kDone = "message: Отчет в XML сформировался\u00A0 ";

std::vector<int> ItemCodes(const std::vector<MenuEntry>& items) {
  std::vector<int> codes;
  std::function<void(const std::vector<MenuEntry>&)> walk = [&](const std::vector<MenuEntry>& list) {
    for (const MenuEntry& e : list) {
      if (e.kind == MenuEntry::Kind::Submenu) walk(e.items);
      for (const auto& call : e.calls)
        if (call.name == "CreateXML" && call.args) codes.push_back(static_cast<int>(call.args().at(1).num()));
    }
  };
  walk(items);
  return codes;
}

// The demo schema a kind's file is valid against (under the root).
std::string SchemaOf(int code) {
  if (code >= 1772) return "XML/XSD_GOV_737.xsd";
  if (code <= 5) return "XML/XML2026/XSD_FHD.xsd";
  if (code == 7) return "XML/XML2026/XSD_BAL_0503730.xsd";
  if (code == 8) return "XML/XML2026/XSD_721.xsd";
  if (code >= 900) return "XML/XML2026/XSD_769.xsd";
  return "XML/XML2026/XSD_779.xsd";
}

TEST(XmlPopup, EveryItemWritesAValidFileForInstitution1) {
  const std::string base = os::MakeTempFolder("tamrel-xmlpopup"), root = base + "/root";
  const os::ProcessResult made = os::RunProgram(TAMREL_MAKE_DEMO, {TAMREL_DEMO_SOURCES, root, base + "/program"}, base, 120000);
  ASSERT_TRUE(made.started && !made.timedOut && made.exitCode == 0) << "make_demo: " << made.error;
  const std::vector<int> codes = ItemCodes(XmlExportPopupDefinition().items);
  ASSERT_EQ(codes.size(), 27u);
  for (int code : codes) {
    SCOPED_TRACE(code);
    const testing::RunOutcome o = testing::RunTool(
        {"--root", root, "--year", "2026", "--period", "3", "--org", "1", "CreateXML", "NIL", std::to_string(code)});
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    if (code == 6) {
      // The balance of a government-owned institution: institution 1 is a budget one.
      EXPECT_TRUE(o.has("message: Это баланс для казенного учреждения. Выгрузка невозможна.")) << o.out;
      continue;
    }
    if (code == 104) {
      // 0503779 (2) has no resources of its own in the export; it is refused, naming them.
      EXPECT_EQ(o.out.find(kDone), std::string::npos) << o.out;
      continue;
    }
    const std::size_t at = o.out.find(kDone);
    ASSERT_NE(at, std::string::npos) << o.out;
    const std::string file = o.out.substr(at + kDone.size(), o.out.find('\n', at) - at - kDone.size());
    QProcess lint;
    lint.setProcessChannelMode(QProcess::MergedChannels);
    lint.start("xmllint", {"--noout", "--schema", QString::fromStdString(root + "/" + SchemaOf(code)),
                           QString::fromStdString(file)});
    ASSERT_TRUE(lint.waitForFinished(60000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAll().toStdString();
  }
  os::RemoveFolderTree(base);
}

}  // namespace
}  // namespace tamrel
