/*
 * Reads schemas whose named types extend one another, filling the same tree and using the same
 * SchemaRead as the plain reader. MakeXMLFile2 reads one declaration: OwnText strips the nested
 * elements from it, and what remains supplies its attributes and its base. SetXMLTypeBase follows
 * the chain of bases by calling itself, and ReadChildren leads back to MakeXMLFile2 for nested
 * elements. Attributes are added from the derived type towards its base, children from the base
 * towards the derived type.
 */
#include <memory>
#include <string>

#include "xml/model/schema.h"

namespace tamrel::xml {

namespace {

constexpr std::string_view kElement = "<xs:element";
constexpr std::string_view kElementClose = "/xs:element>";
constexpr std::string_view kSequenceOpen = "<xs:sequence>";
constexpr std::string_view kSequence = "<xs:sequence";
constexpr std::string_view kSequenceEnd = "/xs:sequence";
constexpr std::size_t kSequenceEndTag = 13;  // "/xs:sequence>"
constexpr std::string_view kTypeClose = "/xs:complexType>";
constexpr std::string_view kExtension = "xs:extension base=";

// The text without the element declarations nested in it: what belongs to the declaration
// itself (its attributes, its extension).
std::string OwnText(std::string_view text, SchemaRead& read) {
  std::string own;
  std::string_view rest = text;
  for (int i = 0; i <= kChildrenLimit; ++i) {
    const std::size_t c0 = At(kElement, rest, 1);
    const std::size_t c1 = FindEnd(kElement, kElementClose, rest, 1, &read);
    if (!(c0 > 0 && c1 > c0)) break;
    own += Range(rest, 1, c0);
    rest = Range(rest, c1 + kElementClose.size(), rest.size() + 1);
  }
  own += rest;
  return own;
}

// The base named by the declaration's own extension; empty when it has none.
std::string_view OwnBase(std::string_view own) {
  const std::size_t x = At(kExtension, own, 1);
  return x > 0 ? Quoted(own, x + kExtension.size() + 1) : std::string_view();
}

}  // namespace

// pos advances by the length of cSubStr1 even after cSubStr0, so cSubStr0 must begin with
// cSubStr1. The opening marker "xs:complexType" also occurs inside the closing one, a byte after
// its slash; the closing is met first and pos then skips all of it.
std::size_t FindEndComplexType(std::string_view cSubStr0, std::string_view cSubStr1, std::string_view cSubStr2,
                               std::string_view cStr, std::size_t nPos, SchemaRead* read) {
  long depth = 0;
  int steps = 0;
  std::size_t result = 0;
  std::size_t pos = nPos > 0 ? nPos : 1;
  std::size_t o = At(cSubStr0, cStr, pos);
  std::size_t c = At(cSubStr2, cStr, o > 0 ? o : 1);
  while (steps < kTypeBalanceSteps && !(depth == 0 && steps > 0) && !(o == 0 && c == 0)) {
    if (o > 0 && (c == 0 || o < c)) {
      ++depth;
      pos = o + cSubStr1.size();
    } else if (c > 0) {
      --depth;
      pos = c + cSubStr2.size();
      result = c;
    }
    o = At(cSubStr1, cStr, pos);
    c = At(cSubStr2, cStr, pos);
    ++steps;
  }
  if (read && steps >= kTypeBalanceSteps && depth != 0 && !(o == 0 && c == 0)) read->balanceCut = true;
  return result;
}

MyXMLElement& MakeXMLFile2(MyXMLElement& oXML, std::string_view T, SchemaRead& read) {
  read.derived = true;
  if (!EnterDeclaration(read)) return oXML;
  const Declaration d(oXML, T, read);
  const std::size_t s = d.s, e = d.e, n = d.n;

  // The declaration's own text: its start tag to its closing tag (for the root, not the
  // rest of the schema), without the declarations nested in it.
  const std::size_t from = s > 0 ? s + kElement.size() : 1;
  const std::string_view body = Range(T, from, e > 0 ? e : T.size() + 1);
  const std::string own = OwnText(body, read);

  // Its content sequence is its own only when no nested declaration comes before it.
  const std::size_t q = At(kSequenceOpen, T, from);
  const std::size_t qe = FindEnd(kSequence, kSequenceEnd, T, from, &read);
  const std::size_t firstNested = At(kElement, T, from);
  const bool hasSequence = q > 0 && qe > q && (firstNested == 0 || firstNested > q) && (e == 0 || q < e);

  ReadXMLAttr(oXML, own, read);

  const std::size_t t = At("type=", T, n);
  if (d.InTag(t)) {
    const std::string_view type = Quoted(T, t + 6);
    if (type.find("xs:") == std::string_view::npos) {
      if (hasSequence) {
        SetXMLType2(oXML, type, read);
      } else {
        SetXMLTypeBase(oXML, type, read);
      }
    }
  }
  // Has to come before ReadChildren below, so that the base's elements precede the declaration's
  // own.
  if (const std::string_view base = OwnBase(own); !base.empty()) SetXMLTypeBase(oXML, base, read);

  d.ReadOccurs(oXML);

  if (hasSequence) {
    ReadChildren(oXML, Range(T, q, qe + kSequenceEndTag), read);
  } else {
    // Without a sequence of its own the whole body is searched, which is how elements inside an
    // xs:choice are found.
    ReadChildren(oXML, body, read);
  }
  --read.depth;
  return oXML;
}

MyXMLElement& SetXMLTypeBase(MyXMLElement& oXML, std::string_view cType, SchemaRead& read) {
  read.derived = true;
  if (TypeRefused(cType, read)) return oXML;
  const auto [a, b] = read.TypeText(cType);
  if (!(a > 0 && b > a)) {
    if (a == 0) read.NoteUndeclared(cType);
    return oXML;
  }
  const std::string_view typeText = Range(read.full, a, b + kTypeClose.size());
  const std::string own = OwnText(typeText, read);
  read.typeStack.emplace_back(cType);
  ReadXMLAttr(oXML, own, read);
  if (const std::string_view base = OwnBase(own); !base.empty()) {
    // cType is already on the stack, so a type that extends itself is caught too. Testing here,
    // before the recursive call, sets derivationCycle as well; TypeRefused would record only the
    // type's name, and Problem would word the reason differently.
    for (const auto& open : read.typeStack) {
      if (open == base && read.recursiveType.empty()) {
        read.recursiveType = read.Decode(base);
        read.derivationCycle = true;
      }
    }
    if (read.recursiveType.empty()) SetXMLTypeBase(oXML, base, read);
  }
  // The base's children were added by the call above, so these follow them. After a recursion they
  // are skipped, as the tree is refused anyway.
  if (read.recursiveType.empty()) ReadChildren(oXML, typeText, read);
  read.typeStack.pop_back();
  return oXML;
}

MyXMLElement& SetXMLType2(MyXMLElement& oXML, std::string_view cType, SchemaRead& read) {
  return SetXMLTypeBase(oXML, cType, read);
}

}  // namespace tamrel::xml
