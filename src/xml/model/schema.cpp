/*
 * Builds a tree of MyXMLElement from an XSD schema by searching its text for fixed markers, and
 * shows the user a message when that fails. LoadSchema settles the path, reads the file and hands
 * the text to one of two readers, with a SchemaRead that lives for that one load. MakeXMLFile
 * reads a declaration, SetXMLType adds the content of a named type, and both use ReadChildren,
 * which calls the reader again for nested declarations. Limits do not throw: the method that meets
 * one sets a flag in SchemaRead, and Problem turns the flags into a message at the end.
 */
#include "xml/model/schema.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/text/codepage.h"

namespace tamrel::xml {

namespace {

constexpr std::string_view kElement = "<xs:element";
constexpr std::string_view kElementEnd = "/xs:element";
// The searches return the position of the slash, so adding this length gives the position just
// past the closing bracket. It must change together with its marker.
constexpr std::size_t kElementEndTag = 12;  // "/xs:element>"
constexpr std::string_view kSequenceOpen = "<xs:sequence>";
constexpr std::string_view kSequence = "<xs:sequence";
constexpr std::string_view kSequenceEnd = "/xs:sequence";
constexpr std::size_t kSequenceEndTag = 13;  // "/xs:sequence>"
constexpr std::string_view kTypeEnd = "/xs:complexType";
constexpr std::size_t kTypeEndTag = 16;  // "/xs:complexType>"
constexpr std::string_view kTitle = "XML: ошибка";

// The declaration is lowercased first, so the encoding name matches in upper or lower case. Text
// without a complete declaration at its very start counts as not cp1251, and Decode then passes
// its bytes on unchanged.
bool DeclaresCp1251(std::string_view text) {
  const std::size_t end = text.find("?>");
  if (text.rfind("<?xml", 0) != 0 || end == std::string_view::npos) return false;
  std::string decl(text.substr(0, end));
  for (char& c : decl) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return decl.find("windows-1251") != std::string::npos || decl.find("cp1251") != std::string::npos;
}

// Every named complex type's declarations, found in one pass.
void IndexTypes(SchemaRead& read) {
  read.typesIndexed = true;
  constexpr std::string_view kTypeMarker = "xs:complexType name=\"";
  // Starts are appended in text order; TypeText relies on this when it takes front() as the first
  // declaration and at[1] as the second.
  for (std::size_t p = At(kTypeMarker, read.full, 1); p > 0; p = At(kTypeMarker, read.full, p + 1)) {
    const std::size_t nameAt = p + kTypeMarker.size();
    const std::size_t quote = At("\"", read.full, nameAt);
    if (quote == 0) break;
    read.typeStarts[std::string(Range(read.full, nameAt, quote))].push_back(p);
  }
}

}  // namespace

SchemaRead::SchemaRead(std::string_view fullText) : full(fullText), cp1251(DeclaresCp1251(fullText)) {}

std::pair<std::size_t, std::size_t> SchemaRead::TypeText(std::string_view name) {
  // The two readers bound a type's text differently, so results cached for one must not reach the
  // other.
  if (cacheDerived != derived) typeCache.clear(), cacheDerived = derived;
  if (auto it = typeCache.find(name); it != typeCache.end()) return it->second;
  if (!typesIndexed) IndexTypes(*this);
  std::pair<std::size_t, std::size_t> text{0, 0};  // not declared: nothing to add
  if (auto it = typeStarts.find(name); it != typeStarts.end()) {
    const std::vector<std::size_t>& at = it->second;
    const std::string marker = "xs:complexType name=\"" + std::string(name) + "\"";
    const std::size_t a = at.front();
    if (derived) {
      // A type's own anonymous types are balanced with it.
      text = {a, FindEndComplexType(marker, "xs:complexType", "/xs:complexType>", full, a, this)};
    } else {
      // The first closing marker, unless a second declaration comes before it: then the
      // balance search decides.
      const std::size_t c = At(kTypeEnd, full, a);
      // With declarations at 10 and 50 and the first closing at 90, the second opens before the
      // first is closed, so the balance search runs. With a closing at 40, 40 is the answer.
      text = {a, at.size() > 1 && c > 0 && at[1] < c ? FindEnd(marker, kTypeEnd, full, 1, this) : c};
    }
  }
  typeCache.emplace(std::string(name), text);
  return text;
}

void SchemaRead::NoteUndeclared(std::string_view name) {
  if (!undeclaredType.empty() || name.empty() || name.find(':') != std::string_view::npos) return;
  if (At("xs:simpleType name=\"" + std::string(name) + "\"", full, 1) > 0) return;
  undeclaredType = Decode(name);
}

// The range is half-open and clamped to the text: Range("abcdef", 2, 4) is "bc", and a q of
// s.size() + 1 reaches the end.
std::string_view Range(std::string_view s, std::size_t p, std::size_t q) {
  if (p < 1) p = 1;
  if (q > s.size() + 1) q = s.size() + 1;
  if (q <= p) return {};
  return s.substr(p - 1, q - p);
}

// Each turn reads the first declaration left and cuts the text just past its closing tag. As that
// end is found by balance, deeper declarations stay in their parent's slice and are read by the
// recursive call.
void ReadChildren(MyXMLElement& oXML, std::string_view text, SchemaRead& read) {
  std::string_view rest = text;
  for (int i = 0;; ++i) {
    const std::size_t c0 = At(kElement, rest, 1);
    const std::size_t c1 = FindEnd(kElement, kElementEnd, rest, 1, &read);
    if (!(c0 > 0 && c1 > c0) || read.sizeCut) return;
    // Tested only once another declaration has been found, so exactly 500 children pass without a
    // flag and the 501st sets it.
    if (i == kChildrenLimit) {
      read.childrenCut = true;
      return;
    }
    auto child = std::make_unique<MyXMLElement>();
    const std::string_view declaration = Range(rest, c0, c1 + kElementEndTag);
    read.derived ? MakeXMLFile2(*child, declaration, read) : MakeXMLFile(*child, declaration, read);
    oXML.AddElement(std::move(child));
    rest = Range(rest, c1 + kElementEndTag, rest.size() + 1);
  }
}

// For the root, T is the whole schema. The name starts six characters after n, past "name=" and
// its quote. Without a name n is 0, so g is the first ">" of T and tagFrom is 1.
Declaration::Declaration(MyXMLElement& oXML, std::string_view text, SchemaRead& read) : T(text) {
  s = At(kElement, T, 1);
  e = FindEnd(kElement, kElementEnd, T, 1, &read);
  n = At("name=", T, s);
  if (n > 0) {
    oXML.SetName(read.Decode(Quoted(T, n + 6)));
    oXML.SetValue("0");
  }
  g = At(">", T, n);
  tagFrom = n > 0 ? n : 1;
}

// InTag accepts an attribute only before g, the end of the start tag. Without that test a nested
// element's maxOccurs would be taken for this one's. The offset 11 skips the attribute name, the
// equals sign and the quote.
void Declaration::ReadOccurs(MyXMLElement& oXML) const {
  const std::size_t u = At("maxOccurs=\"unbounded\"", T, n);
  const std::size_t m = At("maxOccurs=", T, n);
  if (InTag(u)) {
    oXML.SetMaxOccurs(true);
  } else if (InTag(m)) {
    const std::size_t quote = At("\"", T, m + 11);
    if (quote > 0 && quote < g) oXML.SetNumMaxOccurs(static_cast<int>(LeadingNumber(Range(T, m + 11, T.size() + 1))));
  }
  const std::size_t mi = At("minOccurs=", T, n);
  const std::size_t miQuote = mi > 0 ? At("\"", T, mi + 11) : 0;
  if (InTag(mi) && miQuote > 0 && miQuote < g) {
    oXML.SetNumMinOccurs(static_cast<int>(LeadingNumber(Range(T, mi + 11, T.size() + 1))));
  } else {
    oXML.SetNumMinOccurs(1);
  }
}

// depth grows only on success, so a caller that gets false must return without lowering it. The
// counter is raised before the test and so stops at kElementsLimit + 1; from then on sizeCut turns
// calls away at once.
bool EnterDeclaration(SchemaRead& read) {
  if (read.sizeCut) return false;
  if (read.depth >= kNestingLimit) {
    read.nestingCut = true;
    return false;
  }
  if (++read.elements > kElementsLimit) {
    read.sizeCut = true;
    return false;
  }
  ++read.depth;
  return true;
}

// Must run before the type is pushed, or the type would find itself. The stack holds only types
// open on the current path, so sibling elements may share a type without being taken for
// recursion.
bool TypeRefused(std::string_view cType, SchemaRead& read) {
  for (const auto& open : read.typeStack) {
    if (open == cType) {
      if (read.recursiveType.empty()) read.recursiveType = read.Decode(cType);
      return true;
    }
  }
  if (read.typeStack.size() >= static_cast<std::size_t>(kNestingLimit)) {
    read.derivationCut = true;
    return true;
  }
  return read.sizeCut;
}

std::string SchemaRead::Decode(std::string_view raw) const {
  return cp1251 ? text::Decode(raw, text::CodePage::CP1251) : std::string(raw);
}

// One read can set several flags, and the order of these tests decides which reason the user sees.
std::string SchemaRead::Problem() const {
  if (!recursiveType.empty() && derivationCycle) {
    return "Тип «" + recursiveType + "» схемы выведен сам из себя (xs:extension): документ по такой схеме не строится.";
  }
  if (!recursiveType.empty()) {
    return "Тип «" + recursiveType + "» схемы вложен сам в себя: документ по такой схеме не строится.";
  }
  if (sizeCut) {
    return "Схема описывает больше " + std::to_string(kElementsLimit) + " элементов или " +
           std::to_string(kAttributesTotal) + " атрибутов: документ по такой схеме не строится.";
  }
  if (derivationCut) {
    return "Цепочка типов схемы длиннее " + std::to_string(kNestingLimit) + " звеньев: документ по такой схеме не строится.";
  }
  if (nestingCut) {
    return "Элементы схемы вложены глубже " + std::to_string(kNestingLimit) + " уровней.";
  }
  if (balanceCut) {
    // Each nested declaration takes an opening and a closing step, and the outer one takes two
    // more: 1000 / 2 - 1 = 499.
    return "Объявления элементов схемы не сбалансированы или в одном объявлении их вложено больше " +
           std::to_string(kBalanceSteps / 2 - 1) + ": схема прочитана не полностью.";
  }
  if (childrenCut) {
    return "В одном элементе или типе больше " + std::to_string(kChildrenLimit) +
           " дочерних элементов: схема прочитана не полностью.";
  }
  if (attributesCut) {
    return "В одном элементе или типе больше " + std::to_string(kAttributesLimit) +
           " атрибутов: схема прочитана не полностью.";
  }
  if (!undeclaredType.empty()) {
    return "Тип «" + undeclaredType + "» в схеме не объявлен: документ по такой схеме не строится.";
  }
  return {};
}

// A start past the end gives 0 as well, so callers can step over a marker at the very end of the
// text without checking.
std::size_t At(std::string_view what, std::string_view s, std::size_t from) {
  if (from < 1) from = 1;
  if (from > s.size()) return 0;
  const std::size_t p = s.find(what, from - 1);
  return p == std::string_view::npos ? 0 : p + 1;
}

std::string_view Quoted(std::string_view s, std::size_t p) {
  if (p < 1 || p > s.size()) return {};
  const std::size_t q = s.find('"', p - 1);
  if (q == std::string_view::npos) return {};
  return s.substr(p - 1, q - (p - 1));
}

// Copying stops at the first character that does not fit, so "2.5.1" gives 2.5 and "12" followed
// by a quote gives 12. A sign without digits gives 0.
double LeadingNumber(std::string_view s) {
  std::size_t i = 0;
  std::string num;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) num += s[i++];
  bool digits = false, point = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits = true;
      num += c;
    } else if (c == '.' && !point) {
      point = true;
      num += c;
    } else {
      break;
    }
  }
  return digits ? std::strtod(num.c_str(), nullptr) : 0.0;
}

// Openings at 1 and 20 with closings at 30 and 40 take depth through 1, 2, 1, 0, and the result is
// 40.
std::size_t FindEnd(std::string_view cSubStr1, std::string_view cSubStr2, std::string_view cStr, std::size_t nPos,
                    SchemaRead* read) {
  long depth = 0;
  int steps = 0;
  std::size_t result = 0;
  std::size_t pos = nPos > 0 ? nPos : 1;
  std::size_t o = At(cSubStr1, cStr, pos);
  std::size_t c = At(cSubStr2, cStr, o > 0 ? o : 1);
  while (steps < kBalanceSteps && !(depth == 0 && steps > 0) && !(o == 0 && c == 0)) {
    if (o > 0 && o < c) {
      ++depth;
      pos = o + cSubStr1.size();
    } else if (c > 0 && (o == 0 || o > c)) {
      --depth;
      pos = c + cSubStr2.size();
    }
    // When a pair is open and another opening follows but no closing is left, neither branch moves
    // pos. The loop then uses up its steps and balanceCut is set, while result keeps the last
    // closing seen.
    if (c > 0) result = c;
    o = At(cSubStr1, cStr, pos);
    c = At(cSubStr2, cStr, pos);
    ++steps;
  }
  if (read && steps >= kBalanceSteps && depth != 0 && !(o == 0 && c == 0)) read->balanceCut = true;
  return result;
}

MyXMLElement& MakeXMLFile(MyXMLElement& oXML, std::string_view T, SchemaRead& read) {
  read.derived = false;
  if (!EnterDeclaration(read)) return oXML;
  const Declaration d(oXML, T, read);
  const std::size_t q = At(kSequenceOpen, T, 1);
  const std::size_t qe = FindEnd(kSequence, kSequenceEnd, T, 1, &read);
  const bool hasSequence = q > 0 && qe > q;

  // With a sequence, attributes are looked for only after it closes, which keeps those of the
  // elements inside it out of this one.
  if (hasSequence) {
    ReadXMLAttr(oXML, Range(T, qe + kSequenceEndTag, d.e), read);
  } else {
    ReadXMLAttr(oXML, Range(T, d.s, d.e + 1), read);
  }

  const std::size_t t = At("type=", T, d.n);
  if (d.InTag(t)) {
    const std::string_view type = Quoted(T, t + 6);
    if (type.find("xs:") == std::string_view::npos) SetXMLType(oXML, type, read);
  }
  d.ReadOccurs(oXML);
  if (hasSequence) ReadChildren(oXML, Range(T, q, qe + kSequenceEndTag), read);
  // Pairs with the increment in EnterDeclaration. A return added between the two would leave depth
  // too high for the siblings that follow.
  --read.depth;
  return oXML;
}

MyXMLElement& SetXMLType(MyXMLElement& oXML, std::string_view cType, SchemaRead& read) {
  if (TypeRefused(cType, read)) return oXML;
  const auto [a, b] = read.TypeText(cType);
  if (a > 0 && b > a) {
    const std::string_view typeText = Range(read.full, a, b + kTypeEndTag);
    // The name stays on the stack while the children are read, because TypeRefused finds recursion
    // by meeting it there.
    read.typeStack.emplace_back(cType);
    ReadXMLAttr(oXML, typeText, read);
    ReadChildren(oXML, typeText, read);
    read.typeStack.pop_back();
  } else if (a == 0) {
    read.NoteUndeclared(cType);
  }
  return oXML;
}

MyXMLElement& ReadXMLAttr(MyXMLElement& oXML, std::string_view T, SchemaRead& read) {
  std::size_t a = At("<xs:attribute", T, 1);
  std::size_t z = At("/xs:attribute", T, 1);
  for (int i = 0; a > 0 && z > a; ++i) {
    if (i == kAttributesLimit) {
      read.attributesCut = true;
      break;
    }
    // Counts over the whole read, so a type expanded many times counts each time; i limits a
    // single text.
    if (++read.attributes > kAttributesTotal) {
      read.sizeCut = true;
      break;
    }
    const std::size_t n = At("name=", T, a);
    const std::string name = n > 0 ? read.Decode(Quoted(T, n + 6)) : std::string();
    std::string value;
    const std::size_t ev = At("xs:enumeration value=", T, a);
    if (ev > 0 && ev < z) value = read.Decode(Quoted(T, ev + 22));
    // A declaration without its own "use=" is optional, as in XSD.
    const std::size_t u = At("use=", T, a);
    const bool required = u > 0 && u < z && Quoted(T, u + 5) != "optional";
    oXML.AddAtt(name, value, required);
    a = At("<xs:attribute", T, z);
    z = At("/xs:attribute", T, z + 1);
  }
  return oXML;
}

static bool LoadSchema(MyXML& doc, std::string_view cDir, bool derived) {
  std::string& cDirShema = doc.cDirShema;
  if (!IsWhitespaceOnly(cDir)) cDirShema = std::string(cDir);
  if (IsWhitespaceOnly(cDirShema)) {
    gui::Ui().Message("Не указан путь к XML-схеме документа.Невозможно создать XML-документ.", std::string(kTitle));
    return false;
  }
  if (!os::FileExists(cDirShema)) {
    gui::Ui().Message("Не найден файл XML-схемы!\r" + cDirShema, std::string(kTitle));
    return false;
  }
  // Checked before ReadFile brings the whole file into memory. If no size is available, the load
  // goes on and the read itself decides.
  const std::optional<long long> size = os::FileSize(os::ResolveOrSame(cDirShema));
  if (size && *size > kSchemaBytesLimit) {
    gui::Ui().Message("Файл XML-схемы больше " + std::to_string(kSchemaBytesLimit >> 20) +
                          " МБ: документ по такой схеме не строится.\r" + cDirShema,
                      std::string(kTitle));
    return false;
  }
  const auto text = os::ReadFile(os::ResolveOrSame(cDirShema));
  if (!text) {
    gui::Ui().Message("Не удалось прочитать файл XML-схемы!\r" + cDirShema, std::string(kTitle));
    return false;
  }
  // read keeps views into *text, so text has to stay alive until the tree is built. The tree is
  // filled in place: after a false return oRoot may already hold part of it.
  SchemaRead read(*text);
  read.derived = derived;
  if (derived) {
    MakeXMLFile2(*doc.oRoot, *text, read);
  } else {
    MakeXMLFile(*doc.oRoot, *text, read);
  }
  std::string problem = read.Problem();
  if (problem.empty() && doc.oRoot->oName.empty()) problem = "В схеме нет объявления элемента.";
  if (!problem.empty()) {
    gui::Ui().Message(problem + "\r" + cDirShema, std::string(kTitle));
    return false;
  }
  return true;
}

bool MyXML::LoadXMLShema(std::string_view cDir) { return LoadSchema(*this, cDir, false); }
bool MyXML::LoadXMLShemaGOV(std::string_view cDir) { return LoadSchema(*this, cDir, true); }

}  // namespace tamrel::xml
