/*
 * Holds the element tree that schema reading and the skeleton tools work on. Elements own their
 * children and attributes through unique_ptr, and positions given by callers count from 1. Most
 * setters return the object itself, so calls can be chained. Each value has a flag, lNotEmpty,
 * that SetValue works out anew from the text.
 */
#include "xml/model/tree.h"

#include <algorithm>

namespace tamrel::xml {

// True for an empty string as well. Only these four characters count as blank; a no-break space,
// for one, is content.
bool IsWhitespaceOnly(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// ---- MyXMLAttribute ----

MyXMLAttribute::MyXMLAttribute(std::string cName, std::string oVal, bool lReq)
    : oName(std::move(cName)), oValue(std::move(oVal)), lRequired(lReq) {
  // Only the whitespace rule applies on construction; the "0.00" rule belongs to SetValue.
  lNotEmpty = !IsWhitespaceOnly(oValue);
}

MyXMLAttribute& MyXMLAttribute::SetValue(std::string oVal) {
  oValue = std::move(oVal);
  lNotEmpty = !IsWhitespaceOnly(oValue);
  // A plain "0" still counts as a value in an attribute, unlike in an element.
  if (oValue == "0.00") lNotEmpty = false;
  return *this;
}

MyXMLAttribute& MyXMLAttribute::SetReq(bool lReq) {
  lRequired = lReq;
  return *this;
}

// Copies the name and the required flag; the value isn't carried over.
std::unique_ptr<MyXMLAttribute> MyXMLAttribute::Clone() const {
  auto copy = std::make_unique<MyXMLAttribute>(oName);
  copy->SetReq(lRequired);
  return copy;
}

// ---- MyXMLElement ----

MyXMLElement::MyXMLElement(std::string cName, std::string oVal, bool lReq)
    : oName(std::move(cName)), oValue(std::move(oVal)), lRequired(lReq) {}

MyXMLElement& MyXMLElement::SetName(std::string cName) {
  oName = std::move(cName);
  return *this;
}

MyXMLElement& MyXMLElement::SetValue(std::string oVal) {
  oValue = std::move(oVal);
  lNotEmpty = !IsWhitespaceOnly(oValue);
  // Both spellings of zero count as empty here, but the text itself is kept in oValue. Other
  // forms, such as "0.0", count as filled.
  if (oValue == "0.00" || oValue == "0") lNotEmpty = false;
  return *this;
}

// The argument is ignored: the flag follows from nMinOccurs, so the minimum has to be set before
// this call.
MyXMLElement& MyXMLElement::SetReq(bool) {
  lRequired = nMinOccurs >= 1;
  return *this;
}

MyXMLElement& MyXMLElement::AddElement(std::unique_ptr<MyXMLElement> aNewElement) {
  aElements.push_back(std::move(aNewElement));
  return *this;
}

MyXMLElement& MyXMLElement::InsertElement(std::unique_ptr<MyXMLElement> aNewElement, int nPos) {
  // Positions outside the range are pulled in, not refused. With three children, 0 inserts at the
  // front and 9 becomes 4, which appends.
  const int pos = std::clamp(nPos, 1, Count() + 1);
  aElements.insert(aElements.begin() + (pos - 1), std::move(aNewElement));
  return *this;
}

MyXMLElement& MyXMLElement::DeleteElement(int i) {
  // An index out of range changes nothing. A valid one destroys the child with its subtree, so
  // references to it end here.
  if (i >= 1 && i <= Count()) aElements.erase(aElements.begin() + (i - 1));
  return *this;
}

MyXMLElement& MyXMLElement::AddAtt(std::string cName, std::string oVal, bool lReq) {
  aAttributs.push_back(std::make_unique<MyXMLAttribute>(std::move(cName), std::move(oVal), lReq));
  return *this;
}

MyXMLElement& MyXMLElement::AddFullAtt(std::unique_ptr<MyXMLAttribute> aNewAtt) {
  aAttributs.push_back(std::move(aNewAtt));
  return *this;
}

MyXMLElement& MyXMLElement::DeleteAtt(int i) {
  if (i >= 1 && i <= CountAtt()) aAttributs.erase(aAttributs.begin() + (i - 1));
  return *this;
}

MyXMLElement& MyXMLElement::SetMaxOccurs(bool lOccurs) {
  lMaxOccurs = lOccurs;
  return *this;
}

MyXMLElement& MyXMLElement::SetNumMaxOccurs(int nOccurs) {
  nMaxOccurs = nOccurs;
  return *this;
}

MyXMLElement& MyXMLElement::SetNumMinOccurs(int nOccurs) {
  nMinOccurs = nOccurs;
  return *this;
}

MyXMLElement& MyXMLElement::SetBaseType(std::string cType) {
  oBaseType = std::move(cType);
  return *this;
}

// Makes a deep copy of the structure: names, attributes and children, without values or occurrence
// numbers.
std::unique_ptr<MyXMLElement> MyXMLElement::Clone() const {
  auto copy = std::make_unique<MyXMLElement>();
  copy->aElements.reserve(aElements.size());
  for (const auto& child : aElements) {
    auto c = child->Clone();
    // The child's own Clone doesn't carry its unbounded flag, so the parent copies it here. The
    // flag of the element that Clone is first called on isn't copied.
    c->SetMaxOccurs(child->lMaxOccurs);
    copy->AddElement(std::move(c));
  }
  copy->aAttributs.reserve(aAttributs.size());
  for (const auto& att : aAttributs) copy->AddFullAtt(att->Clone());
  copy->SetName(oName);
  copy->SetReq(lRequired);
  return copy;
}

// The match is exact, and the first of several equal names wins; loading a schema twice does
// produce such repeats. The attribute stays owned by the element, and the pointer holds until that
// attribute is deleted.
MyXMLAttribute* MyXMLElement::FindAtt(std::string_view name) {
  for (auto& a : aAttributs) {
    if (a->oName == name) return a.get();
  }
  return nullptr;
}

// ---- MyXML ----

MyXML::MyXML(std::string cDir) : cDirXML(std::move(cDir)) {}

}  // namespace tamrel::xml
