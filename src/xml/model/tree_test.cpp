/*
 * Exercises the in-memory tree without a file or a schema: which values mark a node as filled, how
 * the occurrence minimum drives the required flag, how positions shift on insert and delete, and
 * what a clone keeps. Each test builds its own tree, so no state passes between them. The value
 * tables for elements and attributes disagree on "0", which is data for an attribute and not for
 * an element.
 */
#include "xml/model/tree.h"

#include <gtest/gtest.h>

namespace tamrel::xml {
namespace {

// Zero is matched as text, not as a number: "0" and "0.00" leave the element unmarked, while
// "0.0", "00" and " 0" mark it.
TEST(XmlTree, ElementSetValueMarksOnlyData) {
  struct Case {
    const char* value;
    bool notEmpty;
  } cases[] = {{"", false},    {"   ", false}, {" \t\r\n", false}, {"0", false},  {"0.00", false},
               {"0.0", true},  {"00", true},   {" 0", true},        {"12", true},  {"Иванов", true}};
  for (const auto& c : cases) {
    MyXMLElement e("A", "seed");
    EXPECT_FALSE(e.lNotEmpty) << "construction never marks";
    EXPECT_EQ(&e.SetValue(c.value), &e);
    EXPECT_EQ(e.lNotEmpty, c.notEmpty) << '"' << c.value << '"';
    EXPECT_EQ(e.oValue, c.value);
  }
}

TEST(XmlTree, AttributeSetValueCountsZeroAsData) {
  struct Case {
    const char* value;
    bool notEmpty;
  } cases[] = {{"", false}, {"  ", false}, {"0", true}, {"0.00", false}, {"0.0", true}, {"x", true}};
  for (const auto& c : cases) {
    MyXMLAttribute a("N");
    a.SetValue(c.value);
    EXPECT_EQ(a.lNotEmpty, c.notEmpty) << '"' << c.value << '"';
  }
  // Construction applies the whitespace rule only.
  EXPECT_TRUE(MyXMLAttribute("N", "0.00").lNotEmpty);
  EXPECT_FALSE(MyXMLAttribute("N", " ").lNotEmpty);
  EXPECT_TRUE(MyXMLAttribute("N", "", true).lRequired);
}

TEST(XmlTree, SetReqFollowsMinOccurs) {
  MyXMLElement e;
  e.SetReq(false);
  EXPECT_TRUE(e.lRequired);
  // SetReq goes by the minimum held when it is called, so the minimum is set first: with 0, even
  // SetReq(true) gives false.
  e.SetNumMinOccurs(0).SetReq(true);  // setters chain on the receiver
  EXPECT_FALSE(e.lRequired);
  EXPECT_EQ(e.nMinOccurs, 0);
}

TEST(XmlTree, InsertDeleteKeepHandles) {
  MyXMLElement root("R");
  root.AddElement(std::make_unique<MyXMLElement>("B"));
  MyXMLElement* b = root.aElements[0].get();
  root.InsertElement(std::make_unique<MyXMLElement>("A"), 1);
  // With A and B present, Count() + 1 is 3, so D is appended; C then goes in at 3 and pushes D to
  // 4.
  root.InsertElement(std::make_unique<MyXMLElement>("D"), root.Count() + 1);
  root.InsertElement(std::make_unique<MyXMLElement>("C"), 3);
  ASSERT_EQ(root.Count(), 4);
  std::string order;
  for (auto& e : root.aElements) order += e->oName;
  EXPECT_EQ(order, "ABCD");
  EXPECT_EQ(&root.Element(2), b);  // the handle survived the inserts
  // Deleting position 1 destroys A only, so b stays valid; position 9 is out of range and changes
  // nothing.
  root.DeleteElement(1).DeleteElement(9);
  EXPECT_EQ(root.Count(), 3);
  EXPECT_EQ(b->oName, "B");
  root.AddAtt("x", "1").AddAtt("y").DeleteAtt(1);
  ASSERT_EQ(root.CountAtt(), 1);
  EXPECT_EQ(root.Attribute(1).oName, "y");
}

TEST(XmlTree, CloneCopiesStructureNotData) {
  MyXMLElement src("Row", "", false);
  // The source is made optional, so the required flag and occurrences of 1 seen on the copy cannot
  // have been carried over from it.
  src.SetNumMinOccurs(0).SetNumMaxOccurs(5).SetMaxOccurs(true).SetBaseType("T").SetReq(false);
  src.SetValue("7");
  src.AddAtt("Key", "205", true).AddAtt("Sum", "10.00", false);
  auto child = std::make_unique<MyXMLElement>("Sub");
  child->SetMaxOccurs(true).SetNumMinOccurs(0).SetValue("x");
  child->AddElement(std::make_unique<MyXMLElement>("Leaf"));
  child->aElements[0]->SetMaxOccurs(true);
  src.AddElement(std::move(child));

  auto copy = src.Clone();
  EXPECT_EQ(copy->oName, "Row");
  EXPECT_EQ(copy->oValue, "");
  EXPECT_FALSE(copy->lNotEmpty);
  EXPECT_TRUE(copy->lRequired);
  EXPECT_FALSE(copy->lMaxOccurs);  // the top's own flag is not kept
  EXPECT_EQ(copy->nMinOccurs, 1);
  EXPECT_EQ(copy->nMaxOccurs, 1);
  EXPECT_FALSE(copy->oBaseType.has_value());
  ASSERT_EQ(copy->CountAtt(), 2);
  EXPECT_EQ(copy->Attribute(1).oName, "Key");
  EXPECT_EQ(copy->Attribute(1).oValue, "");
  EXPECT_TRUE(copy->Attribute(1).lRequired);
  EXPECT_FALSE(copy->Attribute(1).lNotEmpty);
  EXPECT_FALSE(copy->Attribute(2).lRequired);
  ASSERT_EQ(copy->Count(), 1);
  MyXMLElement& sub = copy->Element(1);
  EXPECT_TRUE(sub.lMaxOccurs);
  EXPECT_TRUE(sub.lRequired);
  // Sub had a minimum of 0; the reset to 1 reaches the children too, while their lMaxOccurs
  // survives.
  EXPECT_EQ(sub.nMinOccurs, 1);
  EXPECT_EQ(sub.oValue, "");
  EXPECT_TRUE(sub.Element(1).lMaxOccurs);
  EXPECT_NE(&sub, src.aElements[0].get());
}

TEST(XmlTree, DocumentDefaults) {
  MyXML doc;
  EXPECT_EQ(doc.oProlog, "<?xml version=\"1.0\" encoding=\"windows-1251\" ?>");
  EXPECT_EQ(doc.oRoot->oName, "");
  EXPECT_EQ(doc.cDirXML, "");
  EXPECT_EQ(MyXML("/out/a.xml").cDirXML, "/out/a.xml");
}

}  // namespace
}  // namespace tamrel::xml
