#pragma once
// The schema reader: an XSD schema read by plain search for fixed markers into the
// element tree. It accepts a fixed subset of XSD (see docs/xml-schemas.md) and is not an
// XML parser. Positions count bytes from 1, as the markers are ASCII; names and values
// are decoded from the schema's declared code page (windows-1251 or UTF-8) when stored.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xml/model/tree.h"

namespace tamrel::xml {

// What one read of a schema needs besides the texts: the full text for named types, the
// code page of the names, the nesting guard and the limits that cut the tree.
struct SchemaRead {
  explicit SchemaRead(std::string_view fullText);

  std::string_view full;
  bool cp1251 = false;  // the schema declares encoding="windows-1251"
  // Named complex types being expanded now (raw names): a type met again is recursive.
  std::vector<std::string> typeStack;
  std::string recursiveType;  // the first type found nested in itself (decoded)
  std::string undeclaredType;  // the first type named but declared nowhere in the file (decoded)
  bool derivationCycle = false;  // ... through its own base types
  int depth = 0;
  bool nestingCut = false;    // elements nested deeper than kNestingLimit
  bool balanceCut = false;    // a balance search stopped at its step limit
  bool childrenCut = false;   // more than 500 children in one sequence or type
  bool attributesCut = false; // more than 500 attribute declarations in one text
  bool derived = false;        // the reader of derived types (nested declarations read by MakeXMLFile2)
  bool derivationCut = false;  // a chain of base types longer than kNestingLimit
  long elements = 0, attributes = 0;  // made so far: the tree's size
  bool sizeCut = false;        // more than kElementsLimit elements or kAttributesTotal attributes
  // The one type index of both readers: each named complex type's declarations (1-based
  // starts of "xs:complexType name=\"…\""), found in one pass on first need; and each type's
  // text (start, closing marker; 0 when missing) as the reader's variant bounds it.
  bool typesIndexed = false;
  std::map<std::string, std::vector<std::size_t>, std::less<>> typeStarts;
  std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>> typeCache;
  bool cacheDerived = false;  // the variant typeCache was made for
  // Where the type's text lies (see typeCache), indexing the schema first when needed.
  std::pair<std::size_t, std::size_t> TypeText(std::string_view name);
  // Notes a type name of the file's own (no prefix) that the file declares neither as a complex
  // nor as a simple type: a tree built past it would lack its part of the document.
  void NoteUndeclared(std::string_view name);

  std::string Decode(std::string_view raw) const;
  // Empty when the read went through; otherwise the reason, in Russian.
  std::string Problem() const;
};

constexpr int kBalanceSteps = 1000;
constexpr int kChildrenLimit = 500;
constexpr int kAttributesLimit = 500;
constexpr int kNestingLimit = 200;
constexpr long kElementsLimit = 100000;   // elements of one tree (types expand multiplicatively)
constexpr long kAttributesTotal = 400000;
constexpr long long kSchemaBytesLimit = 16LL << 20;  // a schema file is read whole

// 1-based position of the first `what` at or after `from` in `s` (from < 1 counts as 1); 0 when none.
std::size_t At(std::string_view what, std::string_view s, std::size_t from);
// Text from p (1-based) up to the next double quote; empty when no quote follows.
std::string_view Quoted(std::string_view s, std::size_t p);
// Number read from the start of the text (sign, digits, a point); 0 when it does not begin so.
double LeadingNumber(std::string_view s);

// Balance search: the position of the cSubStr2 that balances the first cSubStr1 at or
// after nPos, the last closing seen when the markers do not balance, or 0. `read`, when
// given, learns that the step limit cut the search.
std::size_t FindEnd(std::string_view cSubStr1, std::string_view cSubStr2, std::string_view cStr,
                    std::size_t nPos, SchemaRead* read = nullptr);
// Bytes p..q-1 (1-based) of s; empty when the range is empty.
std::string_view Range(std::string_view s, std::size_t p, std::size_t q);
// The element declarations lying directly in `text`, read as children of oXML (by MakeXMLFile,
// or MakeXMLFile2 for the derived-type reader).
void ReadChildren(MyXMLElement& oXML, std::string_view text, SchemaRead& read);
// The start of an element declaration common to both readers: its name, the end of its start
// tag, and, after the body is read, its occurrence rules.
struct Declaration {
  Declaration(MyXMLElement& oXML, std::string_view T, SchemaRead& read);
  bool InTag(std::size_t p) const { return p > 0 && p >= tagFrom && p < g; }
  void ReadOccurs(MyXMLElement& oXML) const;
  std::string_view T;
  std::size_t s = 0, e = 0, n = 0, g = 0, tagFrom = 1;
};
// Entering one more element declaration (the caller leaves it with --read.depth): false, and
// the tree left as it is, past the depth or the size a tree may have.
bool EnterDeclaration(SchemaRead& read);
// Whether entering type cType (raw name) would nest it in itself or past the limits; says so
// in `read`.
bool TypeRefused(std::string_view cType, SchemaRead& read);

// Reads the first element declaration of cTXT into oXML.
MyXMLElement& MakeXMLFile(MyXMLElement& oXML, std::string_view cTXT, SchemaRead& read);
// Adds the attributes and children of the named complex type cType (raw name).
MyXMLElement& SetXMLType(MyXMLElement& oXML, std::string_view cType, SchemaRead& read);
// Adds one attribute per attribute declaration of cTXTattr, in text order.
MyXMLElement& ReadXMLAttr(MyXMLElement& oXML, std::string_view cTXTattr, SchemaRead& read);

}  // namespace tamrel::xml

namespace tamrel::xml {

// The reader of schemas with derived types (the public register's): a named complex type
// may hold anonymous types and extend another ("xs:extension base="), whose content goes
// before its own. Every scan is bounded to the declaration it reads: an element's or a
// type's own attributes and extension are those outside the element declarations nested
// in it, and the root's children end at the root's closing tag.
constexpr int kTypeBalanceSteps = 500;

// Balance search of a named complex type: the first opening is cSubStr0, the later ones
// cSubStr1; 500 steps at most (`read` learns of a cut).
std::size_t FindEndComplexType(std::string_view cSubStr0, std::string_view cSubStr1, std::string_view cSubStr2,
                               std::string_view cStr, std::size_t nPos, SchemaRead* read = nullptr);
MyXMLElement& MakeXMLFile2(MyXMLElement& oXML, std::string_view cTXT, SchemaRead& read);
// Attributes of the named type cType, then everything of its base, then its elements.
MyXMLElement& SetXMLTypeBase(MyXMLElement& oXML, std::string_view cType, SchemaRead& read);
MyXMLElement& SetXMLType2(MyXMLElement& oXML, std::string_view cType, SchemaRead& read);

}  // namespace tamrel::xml
