/*
 * Checks the reader of derived types on small schemas built as strings, and the size limits on
 * both readers. Read wraps a body in a schema, runs MakeXMLFile2 and returns the tree as one line
 * of text from Shape, so a case compares a whole tree with a single string. Leaf, Attr and Type
 * build the pieces. The tests call the readers directly, without LoadSchema, so they need neither
 * files nor message boxes.
 */
#include <gtest/gtest.h>

#include <string>

#include "xml/model/schema.h"

namespace tamrel::xml {
namespace {

// name[@attr ...](child ...) with '*' after a repeating element.
std::string Shape(const MyXMLElement& e) {
  std::string s = e.oName + (e.lMaxOccurs ? "*" : "");
  if (e.CountAtt() > 0) {
    s += "[";
    for (const auto& a : e.aAttributs) s += "@" + a->oName;
    s += "]";
  }
  if (e.Count() > 0) {
    s += "(";
    for (std::size_t i = 0; i < e.aElements.size(); ++i) s += (i ? " " : "") + Shape(*e.aElements[i]);
    s += ")";
  }
  return s;
}

// The whole text goes to the reader, as in LoadSchema, so the root is the first element
// declaration in body; types may follow it. problem, when given, receives an empty string if the
// read went through.
std::string Read(const std::string& body, std::string* problem = nullptr) {
  const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xs:schema>\n" + body + "\n</xs:schema>\n";
  SchemaRead read(text);
  MyXMLElement root;
  MakeXMLFile2(root, text, read);
  if (problem) *problem = read.Problem();
  return Shape(root);
}

// The closing tag is written out because the balance search counts "/xs:element" markers. The xs:
// type is not looked up, so a leaf stays without children.
std::string Leaf(const std::string& name) { return "<xs:element name=\"" + name + "\" type=\"xs:string\"></xs:element>"; }
std::string Attr(const std::string& name) { return "<xs:attribute name=\"" + name + "\"></xs:attribute>"; }
// The attribute is named after the type with an "a" added, so "Ba" in a shape shows that type B
// was expanded. It stands after the sequence, outside the nested elements, and so belongs to the
// type itself.
std::string Type(const std::string& name, const std::string& base, const std::string& own) {
  if (base.empty()) return "<xs:complexType name=\"" + name + "\"><xs:sequence>" + own + "</xs:sequence>" + Attr(name + "a") + "</xs:complexType>";
  return "<xs:complexType name=\"" + name + "\"><xs:complexContent><xs:extension base=\"" + base + "\"><xs:sequence>" + own +
         "</xs:sequence>" + Attr(name + "a") + "</xs:extension></xs:complexContent></xs:complexType>";
}

TEST(XmlSchemaDerived, FindEndComplexTypeCountsNestedTypes) {
  const std::string t = "<xs:complexType name=\"T\"><xs:complexType></xs:complexType><xs:complexType></xs:complexType>"
                        "</xs:complexType><xs:complexType name=\"U\"></xs:complexType>";
  // Depth runs 1, 2, 1, 2, 1, 0, so the sixth marker is the closing of T.
  const std::size_t b = FindEndComplexType("xs:complexType name=\"T\"", "xs:complexType", "/xs:complexType>", t, 1);
  EXPECT_EQ(t.substr(b - 1, 16), "/xs:complexType>");
  // The closing marker takes 16 bytes from b, so the next declaration starts at b + 16 counted
  // from 1, which is b + 15 for find, counted from 0.
  EXPECT_EQ(t.find("<xs:complexType name=\"U\""), b + 15);
  // 250 nested types: the step limit cuts the search and the read says so.
  std::string deep = "<xs:complexType name=\"D\">";
  // With D itself there are 251 openings, which leaves 249 of the 500 steps for closings. The
  // search stops at depth 2 and returns the 249th closing, two tags of 17 bytes before the last.
  for (int i = 0; i < 250; ++i) deep += "<xs:complexType>";
  for (int i = 0; i < 251; ++i) deep += "</xs:complexType>";
  SchemaRead read(deep);
  const std::size_t cut = FindEndComplexType("xs:complexType name=\"D\"", "xs:complexType", "/xs:complexType>", deep, 1, &read);
  EXPECT_LT(cut, deep.size() - 17);
  EXPECT_TRUE(read.balanceCut);
}

TEST(XmlSchemaDerived, ShapesOfDerivedTypes) {
  const std::string root = "<xs:element name=\"R\"><xs:complexType><xs:sequence>";
  const std::string rootEnd = "</xs:sequence></xs:complexType></xs:element>";
  // For C the attributes come as Ca, Ba, Aa, since each type adds its own before going to its
  // base. The children come as a, b, c, since each type adds its own after the base returns.
  const std::string chain = Type("A", "", Leaf("a")) + Type("B", "A", Leaf("b")) + Type("C", "B", Leaf("c"));
  const std::string chainReversed = Type("C", "B", Leaf("c")) + Type("B", "A", Leaf("b")) + Type("A", "", Leaf("a"));
  struct Case {
    const char* what;
    std::string body, shape;
  } cases[] = {
      {"chain of three bases", root + "<xs:element name=\"X\" type=\"C\"></xs:element>" + rootEnd + chain,
       "R(X[@Ca@Ba@Aa](a b c))"},
      {"the same chain declared in the other order", root + "<xs:element name=\"X\" type=\"C\"></xs:element>" + rootEnd + chainReversed,
       "R(X[@Ca@Ba@Aa](a b c))"},
      {"anonymous type extending a named one: the base first, then its own",
       root + "<xs:element name=\"X\"><xs:complexType><xs:complexContent><xs:extension base=\"B\"><xs:sequence>" + Leaf("z") +
           "</xs:sequence></xs:extension></xs:complexContent></xs:complexType></xs:element>" + rootEnd + chain,
       "R(X[@Ba@Aa](a b z))"},
      {"named type holding an anonymous type: the elements after it are children too",
       root + "<xs:element name=\"X\" type=\"N\"></xs:element>" + rootEnd +
           "<xs:complexType name=\"N\"><xs:sequence><xs:element name=\"In\"><xs:complexType><xs:sequence>" + Leaf("i") +
           "</xs:sequence></xs:complexType></xs:element>" + Leaf("after") + "</xs:sequence></xs:complexType>",
       "R(X(In(i) after))"},
      {"a built-in base adds nothing",
       root + "<xs:element name=\"X\" type=\"S\"></xs:element>" + rootEnd +
           "<xs:complexType name=\"S\"><xs:simpleContent><xs:extension base=\"xs:string\">" + Attr("code") +
           "</xs:extension></xs:simpleContent></xs:complexType>",
       "R(X[@code])"},
      {"elements inside a choice are children, in text order",
       root + "<xs:element name=\"X\"><xs:complexType><xs:choice>" + Leaf("p") + Leaf("q") +
           "</xs:choice></xs:complexType></xs:element>" + rootEnd,
       "R(X(p q))"},
      {"an inner element's extension is not the outer type's",
       root + "<xs:element name=\"X\" type=\"O\"></xs:element>" + rootEnd + chain +
           "<xs:complexType name=\"O\"><xs:sequence><xs:element name=\"In\"><xs:complexType><xs:complexContent>"
           "<xs:extension base=\"A\"></xs:extension></xs:complexContent></xs:complexType></xs:element>"
           "</xs:sequence></xs:complexType>",
       "R(X(In[@Aa](a)))"},
      {"the root's children end at its closing tag, not at the schema's end",
       "<xs:element name=\"R\"><xs:complexType><xs:choice>" + Leaf("x") + "</xs:choice></xs:complexType></xs:element>" +
           Type("A", "", Leaf("a")),
       "R(x)"},
      {"nested anonymous types and repetition",
       root + "<xs:element name=\"L\" maxOccurs=\"unbounded\"><xs:complexType><xs:sequence><xs:element name=\"M\">"
              "<xs:complexType><xs:sequence>" + Leaf("m") + "</xs:sequence></xs:complexType></xs:element>" +
           "</xs:sequence></xs:complexType></xs:element>" + rootEnd,
       "R(L*(M(m)))"},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_EQ(Read(c.body, &problem), c.shape) << c.what;
    // An empty problem matters as much as the shape: a flag raised by a limit or an undeclared
    // type would make LoadSchema refuse the tree.
    EXPECT_EQ(problem, "") << c.what;
  }
}

TEST(XmlSchemaDerived, DerivationCycleIsRefusedNamingTheType) {
  const std::string root = "<xs:element name=\"R\"><xs:complexType><xs:sequence><xs:element name=\"X\" type=\"P\"></xs:element>"
                           "</xs:sequence></xs:complexType></xs:element>";
  // The first schema extends P by itself. In the second, P opens Q, and Q names P while P is still
  // on the stack, so P is the type reported in both.
  for (const std::string& types : {Type("P", "P", Leaf("p")), Type("P", "Q", Leaf("p")) + Type("Q", "P", Leaf("q"))}) {
    std::string problem;
    Read(root + types, &problem);
    EXPECT_NE(problem.find("выведен сам из себя"), std::string::npos) << problem;
    EXPECT_NE(problem.find("«P»"), std::string::npos) << problem;
  }
}

// Hostile shapes are bounded by what the tree would become, not by time: types that double
// at each of 20 levels (a million elements from a few kilobytes), and 20,000 chained
// extensions; each reader refuses with its reason. Types are found through one index.
TEST(XmlSchemaDerived, TreeSizeAndTypeChainsAreBounded) {
  const std::string root = "<xs:element name=\"R\"><xs:complexType><xs:sequence><xs:element name=\"X\" type=\"T0\">"
                           "</xs:element></xs:sequence></xs:complexType></xs:element>";
  std::string doubling;
  // T0 holds two elements of T1, each with two of T2, and so on; the last level alone would make
  // 2^20 = 1048576 elements. T20 is declared nowhere, but Problem tests sizeCut before
  // undeclaredType, so the size is the reason given.
  for (int i = 0; i < 20; ++i) {
    const std::string next = "T" + std::to_string(i + 1);
    doubling += "<xs:complexType name=\"T" + std::to_string(i) + "\"><xs:sequence><xs:element name=\"a\" type=\"" + next +
                "\"></xs:element><xs:element name=\"b\" type=\"" + next + "\"></xs:element></xs:sequence></xs:complexType>";
  }
  std::string chain;
  // Each type extends the next, so the stack grows by one per link without any new element. With
  // T0 to T199 open, T200 is refused.
  for (int i = 0; i < 20000; ++i)
    chain += Type("T" + std::to_string(i), "T" + std::to_string(i + 1), "");
  struct Case {
    const char* what;
    std::string types;
    bool derived;
    std::string piece;
  } cases[] = {
      {"doubling, plain reader", doubling, false, "больше 100000 элементов"},
      {"doubling, derived reader", doubling, true, "больше 100000 элементов"},
      {"chain of 20000 extensions", chain, true, "Цепочка типов схемы длиннее 200 звеньев"},
  };
  for (const Case& c : cases) {
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xs:schema>\n" + root + c.types + "\n</xs:schema>\n";
    SchemaRead read(text);
    MyXMLElement tree;
    c.derived ? MakeXMLFile2(tree, text, read) : MakeXMLFile(tree, text, read);
    EXPECT_NE(read.Problem().find(c.piece), std::string::npos) << c.what << ": " << read.Problem();
    // The one above the limit is the declaration that raised sizeCut; it is counted before the
    // test in EnterDeclaration.
    EXPECT_LE(read.elements, kElementsLimit + 1) << c.what;
    // TypeRefused runs before TypeText, so a refused type never reaches the cache. The chain
    // leaves 200 entries, and the doubling types leave 21, counting T20, which is cached as
    // missing.
    EXPECT_LE(read.typeCache.size(), 201u) << c.what;  // the types entered, each found once
  }
}

}  // namespace
}  // namespace tamrel::xml
