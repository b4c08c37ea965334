// Every item of the XML pop-up, as the toolbar offers it, run on a fresh demo root for
// institution 1: each writes its file, which xmllint accepts against the demo's schema of its kind.
// The balance of a government-owned institution (kind 6) is written on the state-owned root,
// whose institutions are all government-owned; the main root's budget institution is refused it.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <QProcess>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/text/codepage.h"
#include "export_items.h"
#include "runaction_run.h"
#include "shell/mainwindow.h"
#include "platform/os/hang_guard.h"

namespace tamrel {
namespace {

const std::string kDone = "message: Отчет в XML сформировался\u00A0 ";

std::vector<int> ItemCodes(const std::vector<MenuEntry>& items) { return testing::ItemCodes(items, "CreateXML"); }

std::pair<int, std::string> RunProgram(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  EXPECT_TRUE(p.waitForFinished(os::HangGuardMs()));
  return {p.exitCode(), p.readAll().toStdString()};
}

// A root is reached through its program folder's start-up table, which gives the kind of
// institution (a state-owned root's is 2).
testing::RunOutcome Export(const std::string& program, int code) {
  return testing::RunTool(
      {"--puti", program, "--year", "2026", "--period", "3", "--org", "1", "CreateXML", "NIL", std::to_string(code)});
}

// The file the closing message names ("" when there is none).
std::string Written(const testing::RunOutcome& o) {
  const std::size_t at = o.out.find(kDone);
  if (at == std::string::npos) return {};
  // The path ends the message's first line (a closing note may follow it; the paths here hold no blank).
  const std::string line = o.out.substr(at + kDone.size(), o.out.find('\n', at) - at - kDone.size());
  return line.substr(0, line.find(' '));
}

// A fresh main root and a fresh state-owned root, made once for the suite.
class XmlPopup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = tamrel::testing::TempFolder("tamrel-xmlpopup");
    root_ = base_ + "/root";
    state_ = base_ + "/state";
    program_ = base_ + "/program";
    programState_ = base_ + "/program-state";
    made_ = Make(TAMREL_DEMO_SOURCES, root_, program_) &&
            Make(std::string(TAMREL_DEMO_SOURCES) + "/state", state_, programState_);
  }
  static void TearDownTestSuite() { os::RemoveFolderTree(base_); }
  void SetUp() override { ASSERT_TRUE(made_) << "make_demo failed"; }
  static bool Make(const std::string& sources, const std::string& root, const std::string& program) {
    const os::ProcessResult made = os::RunProgram(TAMREL_MAKE_DEMO, {sources, root, program}, base_, os::HangGuardMs());
    return made.started && !made.timedOut && made.exitCode == 0;
  }
  static inline std::string base_, root_, state_, program_, programState_;
  static inline bool made_ = false;
};

TEST_F(XmlPopup, EveryItemWritesAValidFileForInstitution1) {
  const std::string &root = root_, &state = state_;
  const std::vector<int> codes = ItemCodes(XmlExportPopupDefinition().items);
  ASSERT_EQ(codes.size(), 27u);
  for (int code : codes) {
    SCOPED_TRACE(code);
    const std::string on = code == 6 ? state : root;
    const testing::RunOutcome o = Export(code == 6 ? programState_ : program_, code);
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    const std::string file = Written(o);
    ASSERT_FALSE(file.empty()) << o.out;
    EXPECT_EQ(o.out.find("message: ", o.out.find("message: ") + 1), std::string::npos) << o.out;  // one message
    const auto [rc, lint] = RunProgram("xmllint", {"--noout", "--schema", QString::fromStdString(on + "/" + testing::XmlSchemaOf(code)),
                                            QString::fromStdString(file)});
    EXPECT_EQ(rc, 0) << lint;
  }
}

// The balance of a government-owned institution carries the cells of its balance and of its
// off-balance certificate; each root refuses the kinds that are not its institutions'.
TEST_F(XmlPopup, GovernmentOwnedBalanceOnTheStateOwnedRootOnly) {
  const std::string& state = state_;
  const testing::RunOutcome o = Export(programState_, 6);
  const std::string file = Written(o);
  ASSERT_FALSE(file.empty()) << o.out;
  EXPECT_EQ(os::FileNameOf(file).rfind("NO_BOBUDG_", 0), 0u) << file;
  auto q = [](const std::string& s) { return QString::fromStdString(s); };
  const std::string year = state + "/XML/XML2026/", d1 = state + "/DBF/D1/";
  const auto [crc, report] = RunProgram("/usr/bin/python3", {TAMREL_CHECK_TAX_XML, "tree", q(file), "6", q(year + "XML_BALKZ.DBF"),
                                                      q(d1 + "F1263.DBF"), q(d1 + "F30263.DBF"), q(year + "F737.DBF")});
  EXPECT_EQ(crc, 0) << report;
  const std::string text = text::Decode(os::ReadFile(file).value_or(""), text::CodePage::CP1251);
  EXPECT_NE(text.find("<Стр410 КодСтр=\"410\" НачБюдж=\"28620000.00\""), std::string::npos) << text;
  EXPECT_NE(text.find("<Счет17 НомСчетЗаб=\"17\" КонИтог=\"18500000.00\" />"), std::string::npos) << text;

  EXPECT_TRUE(Export(programState_, 7).has("message: Эти отчеты для автономного учреждения. Выгрузка невозможна."));
  EXPECT_TRUE(Export(program_, 6).has("message: Это баланс для казенного учреждения. Выгрузка невозможна."));
}

// Every XML kind on both demo roots, for every institution and the consolidated report (made by
// MakeAllSvod): each export succeeds, its file is valid against the demo schema, and every
// non-zero figure of its tables is in the file or named in the closing message, as an
// independent reader (dbfread, an XML parser) finds them.
TEST_F(XmlPopup, EveryFigureOfEveryInstitutionAndTheConsolidatedReportIsInItsFileOrNamed) {
  const std::vector<int> codes = ItemCodes(XmlExportPopupDefinition().items);
  struct Root {
    std::string root, program;
    int institutions;
    bool state;
  } roots[] = {{root_, program_, 7, false}, {state_, programState_, 5, true}};
  int files = 0;
  for (const Root& r : roots) {
    std::string manifest = "[";
    for (int org = 1; org <= r.institutions + 1; ++org) {
      const bool consolidated = org > r.institutions;
      SCOPED_TRACE((r.state ? "state-owned root, " : "main root, ") +
                   (consolidated ? std::string("consolidated") : "institution " + std::to_string(org)));
      std::vector<int> kinds;
      for (int code : codes) {
        if ((code == 6) != r.state || (consolidated && code >= 1700)) continue;
        kinds.push_back(code);
      }
      std::vector<std::string> args = {"--puti", r.program, "--year", "2026", "--period", "3", "--org",
                                       std::to_string(consolidated ? 1 : org)};
      std::string chosen = consolidated ? "1" : "";
      std::vector<std::string> actions;
      if (consolidated) actions = {"MakeAllSvod"};
      const std::string prefix = base_ + "/cover-" + (r.state ? "state-" : "main-") + std::to_string(org) + "-";
      for (int code : kinds) {
        chosen += (chosen.empty() ? "" : ",") + prefix + std::to_string(code) + ".xml";
        if (!actions.empty()) actions.push_back("--");
        for (const std::string& a : {std::string("CreateXML"), std::string("NIL"), std::to_string(code)}) actions.push_back(a);
      }
      if (consolidated) args.insert(args.end(), {"--role", "1", "--answers", "y,y"});
      args.insert(args.end(), {"--choose", chosen});
      args.insert(args.end(), actions.begin(), actions.end());
      const testing::RunOutcome o = testing::RunTool(args, 2 * os::HangGuardMs());
      ASSERT_EQ(o.code, 0) << o.out << o.err;
      const std::string tables = r.root + "/DBF/" + (consolidated ? "S31" : "D" + std::to_string(org));
      for (int code : kinds) {
        const std::string file = prefix + std::to_string(code) + ".xml";
        const std::size_t at = o.out.find(kDone + file);
        ASSERT_NE(at, std::string::npos) << code << "\n" << o.out;
        const std::string message = o.out.substr(at, o.out.find('\n', at) - at);
        manifest += std::string(manifest.size() > 1 ? ",\n" : "\n") + "{\"file\": " + testing::JsonText(file) +
                    ", \"message\": " + testing::JsonText(message) + ", " + testing::XmlManifestEntry(code, r.root, tables) + "}";
        ++files;
      }
    }
    const std::string path = base_ + (r.state ? "/cover-state.json" : "/cover-main.json");
    ASSERT_TRUE(os::WriteFileSafe(path, manifest + "\n]\n"));
    const auto [rc, report] = RunProgram("/usr/bin/python3", {TAMREL_CHECK_TAX_XML, "cover", QString::fromStdString(path)});
    EXPECT_EQ(rc, 0) << report;
    EXPECT_NE(report.find(" 0 differences"), std::string::npos) << report;
  }
  EXPECT_EQ(files, 7 * 26 + 21 + 5 + 1);
}

}  // namespace
}  // namespace tamrel
