/*
 * Checks the reading of XSD text into an element tree at three levels: FindEnd, which pairs an
 * opening tag with its closing one, MakeXMLFile, which builds the tree and notes in a SchemaRead
 * what was cut or recursive, and MyXML::LoadXMLShema, which adds the file, its encoding and the
 * messages to the user. The tests below the file level go through Schema, which wraps a body in a
 * schema header, and Read, which returns the tree and the notes. The fixture supplies a temporary
 * folder and a scripted UI for the file tests.
 */
#include "xml/model/schema.h"

#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <filesystem>

#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/text/codepage.h"

namespace tamrel::xml {
namespace {

// Positions are 1-based and 0 means not found: in "<a></a>" the closing tag starts at the fourth
// character, hence 4. Starting at 2 in "<a></a><a></a>" hides the first opening from the search,
// and the answer moves to the second closing at 11.
TEST(XmlSchema, FindEndCases) {
  struct Case {
    const char* text;
    std::size_t from;
    std::size_t expected;
  } cases[] = {
      {"<a></a>", 1, 4},             // a plain pair
      {"<a><a></a></a>", 1, 11},     // nested: the outer closing
      {"<a></a><a></a>", 1, 4},      // the first of two siblings
      {"<a></a><a></a>", 2, 11},     // search from after the first opening
      {"xx</a>", 1, 3},              // no opening: the first closing
      {"<a><a></a>", 1, 7},          // unbalanced: the last closing seen
      {"<a>", 1, 0},                 // nothing closes
      {"", 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindEnd("<a>", "</a>", c.text, c.from), c.expected) << c.text << " from " << c.from;
  }
  // 600 nested openings: the step limit ends the search inside, and says so.
  std::string deep;
  for (int i = 0; i < 600; ++i) deep += "<a>";
  for (int i = 0; i < 600; ++i) deep += "</a>";
  SchemaRead read(deep);
  const std::size_t end = FindEnd("<a>", "</a>", deep, 1, &read);
  EXPECT_GT(end, 0u);
  // The text has 600 * 3 + 600 * 4 = 4200 characters, so the outermost closing starts at 4197,
  // which is deep.size() - 3. A smaller non-zero result proves the search stopped on an inner
  // closing tag.
  EXPECT_LT(end, deep.size() - 3);
  EXPECT_TRUE(read.balanceCut);
}

// Parses with a SchemaRead of its own and then overwrites *out as a whole. Notes from an earlier
// call therefore don't linger when a test passes the same object again, which LimitsAreSaid relies
// on.
MyXMLElement Read(const std::string& xsd, SchemaRead* out = nullptr) {
  SchemaRead read(xsd);
  MyXMLElement root;
  MakeXMLFile(root, xsd, read);
  if (out) *out = read;
  return root;
}

const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n";

std::string Schema(const std::string& body) { return kHead + body + "\n</xs:schema>\n"; }

// Each child pins one form of the occurrence attributes. "unbounded" sets the flag and leaves the
// number at 1, "12" is taken as a number, "2.7" is cut to 2 and "x" reads as 0. C, whose minOccurs
// has no closing quote, and D, whose minOccurs stands before name, both come out with a minimum of
// 1, the same as B and E, which give none.
TEST(XmlSchema, OccurrencesAndTypes) {
  const std::string xsd = Schema(R"(<xs:element name="R">
<xs:complexType><xs:sequence>
 <xs:element name="A" minOccurs="0" maxOccurs="unbounded"><xs:complexType></xs:complexType></xs:element>
 <xs:element name="B" maxOccurs="12" type="xs:string"></xs:element>
 <xs:element name="C" minOccurs="0></xs:element>
 <xs:element minOccurs="0" name="D"></xs:element>
 <xs:element name="E" type="SimpleT"></xs:element>
 <xs:element name="F" minOccurs="2.7" maxOccurs="x"></xs:element>
</xs:sequence></xs:complexType>
</xs:element>)");
  MyXMLElement r = Read(xsd);
  EXPECT_EQ(r.oName, "R");
  // The root carries the text "0" and still counts as empty, in line with MyXMLElement::SetValue,
  // which treats "0" as no value.
  EXPECT_EQ(r.oValue, "0");
  EXPECT_FALSE(r.lNotEmpty);
  ASSERT_EQ(r.Count(), 6);
  struct Expect {
    const char* name;
    int min;
    bool unbounded;
    int max;
  } expect[] = {{"A", 0, true, 1}, {"B", 1, false, 12}, {"C", 1, false, 1},
                {"D", 1, false, 1}, {"E", 1, false, 1}, {"F", 2, false, 0}};
  for (int i = 0; i < 6; ++i) {
    // Element and Attribute count from 1, so the zero-based row i of the table is compared with
    // child i + 1.
    const MyXMLElement& e = r.Element(i + 1);
    EXPECT_EQ(e.oName, expect[i].name);
    EXPECT_EQ(e.nMinOccurs, expect[i].min) << e.oName;
    EXPECT_EQ(e.lMaxOccurs, expect[i].unbounded) << e.oName;
    EXPECT_EQ(e.nMaxOccurs, expect[i].max) << e.oName;
    // Children and attributes are summed to check both at once. It also covers E: its type SimpleT
    // isn't declared in the schema, and the element is kept with nothing below it.
    EXPECT_EQ(e.Count() + e.CountAtt(), 0) << e.oName;
    EXPECT_FALSE(e.lRequired);
  }
}

// The first enumeration value becomes the attribute's value, so Kind gets "4" and not "5", and
// counts as filled. Free has no enumeration and stays empty. The order of the declarations
// matters: Free follows a required attribute and precedes an optional one, which shows that "use"
// is taken from the attribute's own declaration.
TEST(XmlSchema, AttributesEnumerationsAndUse) {
  const std::string xsd = Schema(R"(<xs:element name="R"><xs:complexType>
<xs:attribute name="Kind" use="required"><xs:simpleType><xs:restriction base="xs:string">
  <xs:enumeration value="4"/><xs:enumeration value="5"/></xs:restriction></xs:simpleType></xs:attribute>
<xs:attribute name="Free" type="xs:string"></xs:attribute>
<xs:attribute name="Opt" use="optional" type="xs:string"></xs:attribute>
<xs:attribute name="Last" use="required" type="xs:string"></xs:attribute>
</xs:complexType></xs:element>)");
  MyXMLElement r = Read(xsd);
  ASSERT_EQ(r.CountAtt(), 4);
  EXPECT_EQ(r.Attribute(1).oName, "Kind");
  EXPECT_EQ(r.Attribute(1).oValue, "4");
  EXPECT_TRUE(r.Attribute(1).lNotEmpty);
  EXPECT_TRUE(r.Attribute(1).lRequired);
  EXPECT_EQ(r.Attribute(2).oValue, "");
  // No "use=" of its own: optional, not the next declaration's word.
  EXPECT_FALSE(r.Attribute(2).lRequired);
  EXPECT_FALSE(r.Attribute(3).lRequired);
  EXPECT_TRUE(r.Attribute(4).lRequired);
}

// Fixes the order when an element has both a named type and an inline body. Attributes come inline
// first, then from the type (a1, t1), while children come from the type first (T1, Own). T1 has a
// named type in its turn, so Deep and i1 show that types are expanded below the first level too.
TEST(XmlSchema, NamedTypeOrderOwnThenTypeThenSequence) {
  const std::string xsd = Schema(R"(<xs:element name="R" type="RT">
<xs:complexType><xs:sequence>
 <xs:element name="Own" type="xs:string"></xs:element>
</xs:sequence>
<xs:attribute name="a1" type="xs:string"></xs:attribute>
</xs:complexType></xs:element>
<xs:complexType name="RT"><xs:sequence>
 <xs:element name="T1" type="Inner"></xs:element>
</xs:sequence><xs:attribute name="t1" type="xs:string"></xs:attribute></xs:complexType>
<xs:complexType name="Inner"><xs:sequence><xs:element name="Deep" type="xs:string"></xs:element></xs:sequence>
<xs:attribute name="i1" use="required" type="xs:string"></xs:attribute></xs:complexType>)");
  MyXMLElement r = Read(xsd);
  ASSERT_EQ(r.CountAtt(), 2);
  EXPECT_EQ(r.Attribute(1).oName, "a1");
  EXPECT_EQ(r.Attribute(2).oName, "t1");
  ASSERT_EQ(r.Count(), 2);
  EXPECT_EQ(r.Element(1).oName, "T1");
  EXPECT_EQ(r.Element(2).oName, "Own");
  ASSERT_EQ(r.Element(1).Count(), 1);
  EXPECT_EQ(r.Element(1).Element(1).oName, "Deep");
  EXPECT_EQ(r.Element(1).Attribute(1).oName, "i1");
}

TEST(XmlSchema, LimitsAreSaid) {
  std::string children, attrs;
  for (int i = 0; i < 501; ++i) children += "<xs:element name=\"C" + std::to_string(i) + "\"></xs:element>\n";
  for (int i = 0; i < 501; ++i) attrs += "<xs:attribute name=\"a" + std::to_string(i) + "\"></xs:attribute>\n";
  // Puts the declarations into the named type T, used by the single child S. They reach S through
  // its type, not by nesting inside R's own tag, so the child limit is met without first tripping
  // the balance search.
  auto withType = [](const std::string& kids) {
    return Schema("<xs:element name=\"R\"><xs:complexType><xs:sequence><xs:element name=\"S\" type=\"T\">"
                  "</xs:element></xs:sequence></xs:complexType></xs:element>\n<xs:complexType name=\"T\"><xs:sequence>" +
                  kids + "</xs:sequence></xs:complexType>");
  };
  // The empty text is only a starting value, since Read replaces the whole object.
  SchemaRead read("");
  MyXMLElement r = Read(withType(children), &read);
  // Of the 501 declarations, C0 to C499 are kept and the last one is dropped. The flag and the
  // message are what tell the user that the tree is short.
  EXPECT_EQ(r.Element(1).Count(), 500);
  EXPECT_TRUE(read.childrenCut);
  EXPECT_NE(read.Problem().find("больше 500 дочерних"), std::string::npos);
  // 500 exactly reads whole.
  std::string five = children.substr(0, children.rfind("<xs:element"));
  // The text was cut at its last opening tag, which removes C500 and leaves exactly 500
  // declarations. An empty Problem() shows that the limit itself is still allowed.
  Read(withType(five), &read);
  EXPECT_EQ(read.Problem(), "");
  // The same declarations nested directly in one element overrun the balance search.
  Read(Schema("<xs:element name=\"R\"><xs:complexType><xs:sequence>" + children +
              "</xs:sequence></xs:complexType></xs:element>"),
       &read);
  EXPECT_TRUE(read.balanceCut);
  EXPECT_NE(read.Problem().find("не полностью"), std::string::npos);
  MyXMLElement a = Read(Schema("<xs:element name=\"R\"><xs:complexType>" + attrs + "</xs:complexType></xs:element>"), &read);
  EXPECT_EQ(a.CountAtt(), 500);
  EXPECT_TRUE(read.attributesCut);
}

// Node contains Kid, which is again of type Node. Expansion stops at the repeat: A gets its Kid,
// that Kid gets no children, and the type's name is kept for the message. Without the stop the
// descent would have no end.
TEST(XmlSchema, RecursiveTypeIsNamed) {
  const std::string xsd = Schema(R"(<xs:element name="R"><xs:complexType><xs:sequence>
<xs:element name="A" type="Node"></xs:element></xs:sequence></xs:complexType></xs:element>
<xs:complexType name="Node"><xs:sequence><xs:element name="Kid" type="Node" minOccurs="0"></xs:element></xs:sequence></xs:complexType>)");
  SchemaRead read("");
  MyXMLElement r = Read(xsd, &read);
  EXPECT_EQ(read.recursiveType, "Node");
  EXPECT_NE(read.Problem().find("«Node»"), std::string::npos);
  ASSERT_EQ(r.Count(), 1);
  ASSERT_EQ(r.Element(1).Count(), 1);
  EXPECT_EQ(r.Element(1).Element(1).Count(), 0);
}

// Gives each file test a fresh folder and catches messages in ui_. The order of the fields
// matters: scoped_ takes a reference to ui_, so ui_ has to be declared first, which also makes it
// outlive scoped_.
class SchemaFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tamrel::testing::TempFolder("xmlschema"); }
  void TearDown() override {
    // On POSIX systems deleting a file depends on the rights to its folder, not on the file's own
    // mode. Full owner rights on dir_ therefore let the tree go even with the unreadable
    // locked.xsd in it.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    os::RemoveFolderTree(dir_);
  }
  std::string dir_;
  gui::ScriptedUi ui_;
  gui::ScopedUi scoped_{ui_};
};

// Runs the failures in a fixed order, since the messages are then checked by position: no path, no
// such file, an unreadable file, a recursive schema.
TEST_F(SchemaFileTest, PathFileAndReadFailures) {
  MyXML doc;
  EXPECT_FALSE(doc.LoadXMLShema(""));
  EXPECT_FALSE(doc.LoadXMLShema(dir_ + "/none.xsd"));
  const std::string locked = dir_ + "/locked.xsd";
  ASSERT_TRUE(os::WriteFileSafe(locked, Schema("<xs:element name=\"R\"></xs:element>")));
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  // Finds out by trying whether the mode really blocks reading. If the file can still be read, the
  // locked case is skipped and three messages are expected instead of four.
  const bool root = !os::ReadFile(locked).has_value() ? false : true;  // root can read anything
  if (!root) { EXPECT_FALSE(doc.LoadXMLShema(locked)); }
  const std::string rec = dir_ + "/rec.xsd";
  ASSERT_TRUE(os::WriteFileSafe(rec, Schema(R"(<xs:element name="R"><xs:complexType><xs:sequence>
<xs:element name="r" type="A"></xs:element></xs:sequence></xs:complexType></xs:element>
<xs:complexType name="A"><xs:sequence><xs:element name="x" type="B"></xs:element></xs:sequence></xs:complexType>
<xs:complexType name="B"><xs:sequence><xs:element name="y" type="A"></xs:element></xs:sequence></xs:complexType>)")));
  // The recursion here is indirect, A to B and back to A, and the type named is the one that comes
  // round again. A separate MyXML is used, so doc has seen only the other failures when its root
  // is checked at the end.
  EXPECT_FALSE(MyXML().LoadXMLShema(rec));
  const auto msgs = ui_.texts("message");
  // A fatal assertion, because the lines below index into msgs and would read past its end if a
  // message were missing.
  ASSERT_EQ(msgs.size(), root ? 3u : 4u);
  EXPECT_EQ(msgs[0], "Не указан путь к XML-схеме документа.Невозможно создать XML-документ.");
  EXPECT_EQ(msgs[1], "Не найден файл XML-схемы!\r" + dir_ + "/none.xsd");
  if (!root) { EXPECT_EQ(msgs[2], "Не удалось прочитать файл XML-схемы!\r" + locked); }
  EXPECT_NE(msgs.back().find("Тип «A» схемы вложен сам в себя"), std::string::npos);
  for (const auto& t : ui_.titles("message")) EXPECT_EQ(t, "XML: ошибка");
  EXPECT_EQ(doc.oRoot->oName, "");  // the tree is left as it was
}

// The schema is written here as UTF-8 and encoded to windows-1251 on its way to disk, so the names
// match only if the loader decodes them back. The value "№1" covers a character outside the
// Cyrillic letters.
TEST_F(SchemaFileTest, Cp1251NamesAreDecodedAndLoadsAccumulate) {
  const std::string utf8 =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\r\n"
      "<xs:element name=\"Файл\"><xs:complexType><xs:sequence>\r\n"
      "<xs:element name=\"Документ\"></xs:element>\r\n</xs:sequence>\r\n"
      "<xs:attribute name=\"ИдФайл\" use=\"required\"><xs:simpleType><xs:restriction base=\"xs:string\">"
      "<xs:enumeration value=\"№1\"/></xs:restriction></xs:simpleType></xs:attribute>\r\n"
      "</xs:complexType></xs:element>\r\n</xs:schema>\r\n";
  const std::string path = dir_ + "/s.xsd";
  ASSERT_TRUE(os::WriteFileSafe(path, text::EncodeOrThrow(utf8, text::CodePage::CP1251)));
  MyXML doc;
  ASSERT_TRUE(doc.LoadXMLShema(path));
  // The path is stored on a successful load, and that is what lets the later call with an empty
  // path find the file again.
  EXPECT_EQ(doc.cDirShema, path);
  EXPECT_EQ(doc.oRoot->oName, "Файл");
  ASSERT_EQ(doc.oRoot->CountAtt(), 1);
  EXPECT_EQ(doc.oRoot->Attribute(1).oName, "ИдФайл");
  EXPECT_EQ(doc.oRoot->Attribute(1).oValue, "№1");
  EXPECT_EQ(doc.oRoot->Element(1).oName, "Документ");
  ASSERT_TRUE(doc.LoadXMLShema(""));  // the held path; a second load appends
  // The root isn't cleared between loads: its one attribute and one child are each appended again,
  // giving 2 and 2.
  EXPECT_EQ(doc.oRoot->CountAtt(), 2);
  EXPECT_EQ(doc.oRoot->Count(), 2);
  EXPECT_TRUE(ui_.texts("message").empty());
}

}  // namespace
}  // namespace tamrel::xml
