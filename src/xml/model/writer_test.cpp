/*
 * Runs the writer against real files in a temporary folder and compares text, bytes and recorded
 * messages, with xmllint as an independent reader of some results. Trees are built by hand through
 * El and Add, and most writer tests skip the marking step, relying on a minimum of 1 to get
 * elements written. Further tests cover what happens to existing files and leftover temporaries,
 * and the last one checks the marking rules in both variants.
 */
#include "xml/model/writer.h"

#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "platform/gui/ui_port.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "platform/text/codepage.h"
#include "xml/model/marking.h"

namespace tamrel::xml {
namespace {

// Exit code and standard output of a command line (test paths hold no blanks).
std::pair<int, std::string> Shell(const std::string& command) {
  // Error output is discarded. pclose returns a wait status, so callers should compare it with 0
  // rather than with a particular exit code; -1 means the command could not be started.
  std::string out;
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return {-1, out};
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  return {pclose(p), out};
}

// A minimum of 1 makes the element required, so it is written without being marked; tests pass 0
// to get an optional one.
std::unique_ptr<MyXMLElement> El(const std::string& name, int min = 1) {
  auto e = std::make_unique<MyXMLElement>(name);
  e->SetNumMinOccurs(min);
  return e;
}

// The reference stays good while further siblings are added, because the parent holds its children
// through unique_ptr.
MyXMLElement& Add(MyXMLElement& parent, std::unique_ptr<MyXMLElement> child) {
  parent.AddElement(std::move(child));
  return *parent.aElements.back();
}

// The tax-service example: Файл / Документ / (СвНП, ИнфНеВз).
MyXML TaxExample() {
  MyXML doc;
  doc.oRoot = El("Файл");
  doc.oRoot->AddAtt("ИдФайл").aAttributs.back()->SetValue("ABC");
  MyXMLElement& d = Add(*doc.oRoot, El("Документ"));
  d.AddAtt("КНД").aAttributs.back()->SetValue("0503737");
  // "0" does not mark an element, yet this one appears in the output because it is a required leaf
  // without attributes.
  Add(d, El("СвНП")).SetValue("0");
  // Has a required, filled attribute and is still left out of the tax layout, which skips this
  // name before looking at anything else.
  Add(d, El("ИнфНеВз")).AddAtt("x", "1", true);
  return doc;
}

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tamrel::testing::TempFolder("xmlwriter"); }
  void TearDown() override { os::RemoveFolderTree(dir_); }
  std::string dir_;
  // Has to be declared before scoped_, which is built from it: members are constructed in order
  // and destroyed in reverse.
  gui::ScriptedUi ui_;
  gui::ScopedUi scoped_{ui_};

  static bool XmllintAccepts(const std::string& path) { return Shell("xmllint --noout " + path).first == 0; }
};

TEST_F(WriterTest, TaxLayoutByteForByte) {
  MyXML doc = TaxExample();
  const std::string path = dir_ + "/a.xml";
  std::string text;
  ASSERT_TRUE(doc.WriteXML(path, &text));
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"windows-1251\" ?>\r\n"
      "<Файл ИдФайл=\"ABC\" >\r\n"
      "\t<Документ КНД=\"0503737\" >\r\n"
      "\t\t<СвНП>0</СвНП>\r\n"
      "\t</Документ>\r\n"
      "</Файл>";
  EXPECT_EQ(text, expected);
  // The returned text is UTF-8 while the file is windows-1251, so the expected text is encoded
  // before the comparison.
  EXPECT_EQ(*os::ReadFile(path), text::EncodeOrThrow(expected, text::CodePage::CP1251));
  EXPECT_EQ(doc.cDirXML, path);
  EXPECT_TRUE(XmllintAccepts(path));
}

TEST_F(WriterTest, RegisterLayoutByteForByte) {
  MyXML doc;
  doc.oRoot = El("annualBalanceF0503737");
  MyXMLElement& header = Add(*doc.oRoot, El("header"));
  Add(header, El("id")).SetValue("ABC");
  // A required leaf with an empty value: the register layout leaves it out, and the blank line it
  // causes is collapsed, so header holds only id in the expected text.
  Add(header, El("createDateTime")).SetValue("");
  MyXMLElement& body = Add(*doc.oRoot, El("body"));
  MyXMLElement& pos = Add(body, El("position"));
  Add(pos, El("positionId")).SetValue("12");
  const std::string path = dir_ + "/r.xml";
  std::string text;
  ASSERT_TRUE(doc.WriteXMLGOV(path, &text));
  const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ns2:annualBalanceF0503737" +
                               RegisterNamespaces() +
                               " >\r\n\t<header >\r\n\t\t<id>ABC</id>\r\n\t</header>\r\n\t<ns2:body >\r\n"
                               "\t\t<ns2:position >\r\n\t\t\t<positionId>12</positionId>\r\n\t\t</ns2:position>\r\n"
                               "\t</ns2:body>\r\n</ns2:annualBalanceF0503737>";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(*os::ReadFile(path), expected);
  std::string again;
  // The first write renamed elements in this same tree, so the second starts from names that
  // already carry "ns2:".
  ASSERT_TRUE(doc.WriteXMLGOV(path, &again));  // nothing prefixed twice
  EXPECT_EQ(again, expected);
  EXPECT_EQ(doc.oRoot->oName, "ns2:annualBalanceF0503737");
  EXPECT_TRUE(XmllintAccepts(path));
}

TEST_F(WriterTest, LeafAndBranchForms) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<MyXMLElement>()> make;
    std::string tax;
    std::string gov;
  } cases[] = {
      {"required leaf never filled", [] { auto e = El("L"); e->oValue = "0"; return e; }, "<L>0</L>", "<L>0</L>"},
      {"leaf with an attribute not written", [] { auto e = El("L"); e->SetValue("5"); e->AddAtt("a"); return e; },
       "<L />", "<L>5</L>"},
      {"leaf with a filled attribute", [] { auto e = El("L"); e->AddAtt("a", "1"); return e; }, "<L a=\"1\" />", ""},
      {"optional leaf unmarked", [] { return El("L", 0); }, "", ""},
      {"optional leaf marked", [] { auto e = El("L", 0); e->SetValue("7"); return e; }, "<L />", "<L>7</L>"},
      {"one child not written",
       [] { auto e = El("P"); e->AddElement(El("K", 0)); return e; }, "<P >\r\n</P>", "<P >\r\n</P>"},
      {"three children not written",
       [] {
         // Three empty children give three line ends, and the last is removed. The parent adds one
         // before and one after, making four, and a single pass turns four into two, hence the one
         // blank line expected.
         auto e = El("P");
         for (int i = 0; i < 3; ++i) e->AddElement(El("K", 0));
         return e;
       },
       "<P >\r\n\r\n</P>", "<P >\r\n\r\n</P>"},
      {"optional branch unmarked", [] { auto e = El("P", 0); e->AddElement(El("K")); return e; }, "", ""},
  };
  for (auto& c : cases) {
    auto e = c.make();
    EXPECT_EQ(MakeTXTfileXML("", *e, ""), c.tax) << c.what;
    // Built afresh, because the writers take the tree by mutable reference and the register one
    // can rename elements.
    auto g = c.make();
    EXPECT_EQ(MakeTXTfileXMLGOV("", *g, ""), c.gov) << c.what;
  }
  // Inside a parent the empty lines of children not written are gone.
  auto outer = El("O");
  MyXMLElement& p = Add(*outer, El("P"));
  for (int i = 0; i < 3; ++i) p.AddElement(El("K", 0));
  // P alone would keep one blank line, as in the table above; the pass made for O removes it.
  EXPECT_EQ(MakeTXTfileXML("", *outer, ""), "<O >\r\n\t<P >\r\n\t</P>\r\n</O>");
  // A root not written leaves the declaration alone.
  MyXML doc;
  // An optional, unmarked root yields empty text, yet the write succeeds with the declaration and
  // its line end.
  doc.oRoot = El("R", 0);
  std::string text;
  ASSERT_TRUE(doc.WriteXML(dir_ + "/e.xml", &text));
  EXPECT_EQ(text, doc.oProlog + "\r\n");
}

TEST_F(WriterTest, ValuesAreEscapedAndXmllintAccepts) {
  MyXML doc = TaxExample();
  // The value mixes the characters that need escaping in an attribute with a CR LF and a tab,
  // which a parser would otherwise turn into blanks.
  doc.oRoot->AddAtt("Наим", "ООО \"Рога & Копыта\" <бюджет>\r\nстрока\tтаб");
  doc.oRoot->Element(1).Element(1).SetValue("a < b & c > d \"q\"");
  const std::string path = dir_ + "/esc.xml";
  std::string text;
  ASSERT_TRUE(doc.WriteXML(path, &text));
  EXPECT_NE(text.find("Наим=\"ООО &quot;Рога &amp; Копыта&quot; &lt;бюджет&gt;&#13;&#10;строка&#9;таб\""),
            std::string::npos);
  // Quotes stay as they are in element text; only the attribute form escapes them.
  EXPECT_NE(text.find("<СвНП>a &lt; b &amp; c &gt; d \"q\"</СвНП>"), std::string::npos);
  EXPECT_TRUE(XmllintAccepts(path));
  // The second attribute of the root is the one added here, after the one from TaxExample. The
  // final line end in the expected string is printed by xmllint and is not part of the value.
  EXPECT_EQ(Shell("xmllint --xpath 'string(/*/@*[2])' " + path).second, "ООО \"Рога & Копыта\" <бюджет>\r\nстрока\tтаб\n");  // the value comes back whole
}

TEST_F(WriterTest, UnwritableCharacterOrFolderIsToldAndNothingWritten) {
  MyXML doc = TaxExample();
  // windows-1251 has the euro sign but not the check mark, so the message has to name the latter.
  doc.oRoot->Element(1).Attribute(1).SetValue("0503737 €uro ✓");
  const std::string path = dir_ + "/bad.xml";
  EXPECT_FALSE(doc.WriteXML(path));
  EXPECT_FALSE(os::FileExists(path));
  ASSERT_EQ(ui_.texts("message").size(), 1u);
  EXPECT_NE(ui_.texts("message")[0].find("«✓»"), std::string::npos);
  EXPECT_NE(ui_.texts("message")[0].find("в строке 3"), std::string::npos);
  // The register file is UTF-8: the same text is fine there, a control character is not.
  ASSERT_TRUE(doc.WriteXMLGOV(path));
  // The hex escape ends before y, which is not a hex digit, so the value is x, the control
  // character and y.
  doc.oRoot->Element(1).Attribute(1).SetValue(std::string("x\x01y"));
  EXPECT_FALSE(doc.WriteXMLGOV(dir_ + "/ctl.xml"));
  EXPECT_NE(ui_.texts("message").back().find("Недопустимый в XML символ (U+0001)"), std::string::npos);

  MyXML ok = TaxExample();
  // The text itself passes the character check here; the failure comes from the file step and so
  // has a different message.
  EXPECT_FALSE(ok.WriteXML(dir_ + "/no/such/folder/a.xml"));
  EXPECT_NE(ui_.texts("message").back().find("Не удалось записать файл XML"), std::string::npos);
}

// An export whose name was free when the user confirmed it writes it as a new file: a file that
// took the name since (another export started in the same second) is kept and the second told.
TEST_F(WriterTest, ANameTakenSinceItWasConfirmedIsNotReplaced) {
  const std::string path = dir_ + "/NO_BOUCHR6.4_X.XML";
  // Written outside the scope, this stands in for the file another export put there first.
  ASSERT_TRUE(os::WriteFileSafe(path, "the other export's file"));
  {
    // Both layouts end in WriteExportFile, so the one switch covers both writes. The inner block
    // ends the scope before the replacing write further down.
    const NewExportFileScope newFile(true);
    MyXML doc = TaxExample();
    EXPECT_FALSE(doc.WriteXML(path));
    EXPECT_FALSE(doc.WriteXMLGOV(path));
  }
  EXPECT_EQ(*os::ReadFile(path), "the other export's file");
  ASSERT_EQ(ui_.texts("message").size(), 2u);
  EXPECT_NE(ui_.texts("message")[0].find("тем временем записала другая выгрузка"), std::string::npos)
      << ui_.texts("message")[0];
  // Out of the scope (a name the user chose to replace) the file is replaced.
  MyXML doc = TaxExample();
  // The scope's destructor has put the switch back to off, so the existing file may be replaced.
  EXPECT_TRUE(doc.WriteXML(path));
  EXPECT_NE(*os::ReadFile(path), "the other export's file");
}

// A chosen folder (a flash drive) is no folder the start-up sweeps: what a killed export of the
// name left there goes with the next export of it, a live write's temporary and a user's near
// names stay.
TEST_F(WriterTest, TheNextExportOfANameSweepsWhatAKilledOneLeft) {
  const std::string path = dir_ + "/X8.xml";
  // The leftover's name is made from x8.XML while the export is X8.xml, so the sweep has to match
  // names regardless of letter case.
  const std::string dead = dir_ + "/" + os::MarkedName(os::kSafeWriteKind, "x8.XML");
  const std::string other = dir_ + "/" + os::MarkedName(os::kSafeWriteKind, "X9.xml");
  const std::string held = dir_ + "/" + os::MarkedName(os::kSafeWriteKind, "X8.xml");
  // Names close to the export's but not of the marked form; the sweep must not take them for its
  // own.
  const std::vector<std::string> mine = {dir_ + "/X8.xml.part", dir_ + "/X8.xml.tamrel-tmp.mine", dir_ + "/X8.20261231.tmp"};
  for (const std::string& p : std::vector<std::string>{dead, other, held}) ASSERT_TRUE(os::WriteFileSafe(p, "part"));
  for (const std::string& p : mine) ASSERT_TRUE(os::WriteFileSafe(p, "the user's own"));
  // The lock belongs to this open descriptor, so it stays open through both rounds and is closed
  // only after the last check.
  const int fd = ::open(held.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(os::LockAsLive(fd));
  // Sweeping comes before the choice between a new file and a replacement, so both ways of writing
  // are expected to do it.
  for (bool newOnly : {true, false}) {
    const NewExportFileScope newFile(newOnly);
    MyXML doc = TaxExample();
    EXPECT_TRUE(doc.WriteXML(path));
    EXPECT_FALSE(os::FileExists(dead));
    EXPECT_TRUE(os::FileExists(other)) << "another name's";
    EXPECT_TRUE(os::FileExists(held)) << "a live write's";
    for (const std::string& p : mine) EXPECT_EQ(os::ReadFile(p), "the user's own") << p;
    if (newOnly) os::EraseFile(path);
    // The write just swept this file away; it is put back so that the next round has something to
    // remove.
    ASSERT_TRUE(os::WriteFileSafe(dead, "part"));
  }
  ::close(fd);
}

TEST_F(WriterTest, NoPathIsTold) {
  MyXML doc = TaxExample();
  // The document was created without a path of its own, so a blank argument leaves nothing to fall
  // back on.
  EXPECT_FALSE(doc.WriteXML(""));
  EXPECT_FALSE(doc.WriteXMLGOV(" \t"));
  ASSERT_EQ(ui_.texts("message").size(), 2u);
  EXPECT_EQ(ui_.texts("message")[0], "Не указана директория сохранения файла.Невозможно сохранить XML-документ.");
  EXPECT_EQ(ui_.titles("message")[1], "XML: ошибка");
}

// ---- marking ----

TEST(XmlMarking, RulesOverTheTree) {
  // R(1) / A(0) / B(1) / C(1, attribute) ; R / D(1) ; R / E(0) leaf
  auto build = [](const std::string& cAttr, const std::string& eValue) {
    // A is optional with required elements below it, so whether it is marked hangs on the
    // attribute three levels down. D is required directly under the root, and E is an optional
    // leaf whose value is treated differently by the two variants.
    auto r = El("R");
    MyXMLElement& a = Add(*r, El("A", 0));
    MyXMLElement& b = Add(a, El("B"));
    MyXMLElement& c = Add(b, El("C"));
    c.AddAtt("v").aAttributs.back()->SetValue(cAttr);
    Add(b, El("B2"));
    Add(*r, El("D"));
    Add(*r, El("E", 0)).SetValue(eValue);
    return r;
  };
  // A value in C marks C, B and A, but not B2, which is required yet empty below an optional
  // element. E's own value counts only in the register variant, where "0" is data too and blanks
  // are not.
  struct Case {
    const char* cAttr;
    const char* eValue;
    bool a, b, c, b2, e_tax, e_gov;
  } cases[] = {
      {"", "", false, false, false, false, false, false},
      {"1", "", true, true, true, false, false, false},
      {"0.00", "1234", false, false, false, false, false, true},
      {"", "0", false, false, false, false, false, true},
      {"", "   ", false, false, false, false, false, false},
  };
  for (const auto& cs : cases) {
    for (bool gov : {false, true}) {
      // A new tree for each variant, since marking changes flags in place and one run would colour
      // the next.
      auto r = build(cs.cAttr, cs.eValue);
      MyXMLElement* root = r.get();
      auto res = gov ? CheckXMLforNotEmptyGOV(*r) : CheckXMLforNotEmpty(*r);
      EXPECT_TRUE(res.first);
      EXPECT_EQ(res.second, root);
      EXPECT_TRUE(r->lNotEmpty);
      EXPECT_TRUE(r->Element(2).lNotEmpty);  // required D
      MyXMLElement& a = r->Element(1);
      const std::string what = std::string(cs.cAttr) + "/" + cs.eValue + (gov ? " gov" : " tax");
      EXPECT_EQ(a.lNotEmpty, cs.a) << what;
      EXPECT_EQ(a.Element(1).lNotEmpty, cs.b) << what;
      EXPECT_EQ(a.Element(1).Element(1).lNotEmpty, cs.c) << what;
      EXPECT_EQ(a.Element(1).Element(2).lNotEmpty, cs.b2) << what;
      EXPECT_EQ(r->Element(3).lNotEmpty, gov ? cs.e_gov : cs.e_tax) << what;
      // Twice gives the same flags.
      gov ? CheckXMLforNotEmptyGOV(*r) : CheckXMLforNotEmpty(*r);
      // Marking has to be repeatable: the flags set by the first run must not count as data in the
      // second.
      EXPECT_EQ(a.lNotEmpty, cs.a) << what;
    }
  }
  // A required attribute with no value does not count under an optional element.
  auto o = El("O", 0);
  // The writer would print this attribute as req="", but only inside an element that is written,
  // and being required does not mark its owner.
  o->AddAtt("req", "", true);
  EXPECT_FALSE(CheckXMLforNotEmpty(*o).first);
  MyXML doc;
  doc.oRoot = El("R");
  // A childless root counts as filled here because its minimum is 1; both calls return the
  // document, so they can be chained.
  EXPECT_TRUE(doc.CheckEmpty().CheckEmptyGOV().oRoot->lNotEmpty);
}

}  // namespace
}  // namespace tamrel::xml
