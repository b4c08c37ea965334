// The demo's tax-service schemas: read by the program's reader, turned into template
// skeletons by tools/xmlskeleton (read back with dbfread), and every written document
// judged by xmllint against the schema it was read from.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/text/codepage.h"
#include "xml/model/skeleton.h"
#include "xml/model/writer.h"

namespace tamrel::xml {
namespace {

std::pair<int, std::string> Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {-1, out};
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  return {pclose(p), out};
}

void PreOrder(const MyXMLElement& e, const std::string& parent, std::string& out) {
  const std::string path = parent.empty() ? e.oName : parent;
  for (const auto& a : e.aAttributs) out += path + "|" + a->oName + "\n";
  for (const auto& c : e.aElements) PreOrder(*c, path + ";" + c->oName, out);
}

// Codes fill their patterns (ИНН ten digits, КПП nine, a line code three), the rest "1".
void FillAll(MyXMLElement& e) {
  for (auto& a : e.aAttributs) {
    if (a->lNotEmpty) continue;
    // A КПП may have capital Latin letters in its 5th and 6th places.
    if (a->oName == "ИННЮЛ" || a->oName == "ИННЮЛ_Учр") a->SetValue("0123456789");
    else if (a->oName == "КПП" || a->oName == "КПП_Учр") a->SetValue("0123AZ678");
    else if (a->oName == "КодСтр") a->SetValue("010");
    else a->SetValue("1");
  }
  for (auto& c : e.aElements) FillAll(*c);
}

class DemoSchemas : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tamrel::testing::TempFolder("xmldemo"); }
  void TearDown() override { os::RemoveFolderTree(dir_); }

  // The source as make_demo writes it: the year in place, windows-1251, CR LF.
  std::string Materialise(const std::filesystem::path& source) {
    std::ifstream in(source, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text;
    for (char ch : ss.str()) {
      if (ch == '\n') text += '\r';
      text += ch;
    }
    const std::string path = dir_ + "/" + source.filename().string();
    EXPECT_TRUE(os::WriteFileSafe(path, text::EncodeOrThrow(text, text::CodePage::CP1251)));
    return path;
  }

  std::string dir_;
  gui::ScriptedUi ui_;
  gui::ScopedUi scoped_{ui_};
};

TEST_F(DemoSchemas, ReadSkeletonAndValidate) {
  const char* src = std::getenv("TAMREL_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  const std::filesystem::path folder = std::filesystem::path(src) / "demo/root/XML/XML{yyyy}";
  int schemas = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".xsd") continue;
    ++schemas;
    const std::string name = entry.path().filename().string();
    const std::string xsd = Materialise(entry.path());
    MyXML doc;
    ASSERT_TRUE(doc.LoadXMLShema(xsd)) << name;
    EXPECT_EQ(doc.oRoot->oName, "Файл");

    // The skeleton tool's rows follow the reader's order.
    const std::string ob = dir_ + "/OB_" + name + ".DBF";
    ASSERT_EQ(Shell(std::string(TAMREL_XMLSKELETON) + " make " + xsd + " " + ob + " >/dev/null").first, 0) << name;
    const auto [code, rows] = Shell(
        "/usr/bin/python3 -c \"import dbfread,sys\n"
        "for r in dbfread.DBF(sys.argv[1], encoding='cp1251'): print(str(r['ID'])+'|'+r['EL_NAME']+'|'+r['EL_ATTR'])\" " +
        ob);
    ASSERT_EQ(code, 0) << name;
    std::string expected, numbered;
    PreOrder(*doc.oRoot, "", expected);
    std::istringstream lines(expected);
    int id = 0;
    for (std::string line; std::getline(lines, line);) numbered += std::to_string(++id) + "|" + line + "\n";
    EXPECT_EQ(rows, numbered) << name;

    // The unfilled document is well-formed (its empty codes the schema refuses: it judges the
    // values); the filled one satisfies the schema, and a code off its pattern does not.
    for (bool filled : {false, true}) {
      if (filled) {
        FillAll(*doc.oRoot);
        doc.oRoot->Element(1).Element(1).Element(1).FindAtt("НаимОрг")->SetValue("МБОУ \"Школа & сад\" <№ 1>");
      }
      doc.CheckEmpty();
      const std::string out = dir_ + "/" + name + (filled ? ".filled.xml" : ".xml");
      ASSERT_TRUE(doc.WriteXML(out)) << name;
      const auto [rc, msg] = Shell("xmllint --noout " + std::string(filled ? "--schema " + xsd + " " : "") + out + " 2>&1");
      EXPECT_EQ(rc, 0) << name << (filled ? " filled: " : ": ") << msg;
    }
    if (MyXMLAttribute* inn = doc.oRoot->Element(1).Element(1).Element(1).FindAtt("ИННЮЛ")) {
      inn->SetValue("12345");
      const std::string out = dir_ + "/" + name + ".short-inn.xml";
      ASSERT_TRUE(doc.WriteXML(out)) << name;
      EXPECT_NE(Shell("xmllint --noout --schema " + xsd + " " + out + " 2>&1").first, 0) << name;
      inn->SetValue("0123456789");
    }
    // Letters only in the 5th and 6th places, capital Latin ones; never two leading zeros.
    if (MyXMLAttribute* kpp = doc.oRoot->Element(1).Element(1).Element(1).FindAtt("КПП")) {
      for (const char* wrong : {"0123az678", "01AB45678", "0012AB678", "0123AB67"}) {
        kpp->SetValue(wrong);
        const std::string out = dir_ + "/" + name + ".wrong-kpp.xml";
        ASSERT_TRUE(doc.WriteXML(out)) << name;
        EXPECT_NE(Shell("xmllint --noout --schema " + xsd + " " + out + " 2>&1").first, 0) << name << " " << wrong;
      }
    }
  }
  EXPECT_EQ(schemas, 5);
  EXPECT_TRUE(ui_.texts("message").empty());
}

}  // namespace
}  // namespace tamrel::xml
