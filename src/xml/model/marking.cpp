/*
 * Marks the tree bottom up in one recursive walk: each element combines its children's results
 * with its own data. The two public checks differ only in the gov flag, and MyXML runs them on
 * oRoot, which must be set.
 */
#include "xml/model/marking.h"

namespace tamrel::xml {

namespace {

std::pair<bool, MyXMLElement*> Mark(MyXMLElement& e, bool lFlagReq, bool gov) {
  bool res = false;
  // Below an optional element nothing counts as required. A child with nMinOccurs 1 under an empty
  // optional parent therefore stays unmarked, instead of forcing the parent into the document.
  const bool optional = e.nMinOccurs == 0 || !lFlagReq;
  for (auto& child : e.aElements) {
    if (Mark(*child, !optional, gov).first) res = true;
  }
  if (gov && e.aElements.empty()) res = !IsWhitespaceOnly(e.oValue);
  if (optional) {
    for (const auto& a : e.aAttributs) {
      if (a->lNotEmpty) res = true;
    }
    e.lNotEmpty = res;
  } else {
    res = true;
    e.lNotEmpty = true;
  }
  return {res, &e};
}

}  // namespace

std::pair<bool, MyXMLElement*> CheckXMLforNotEmpty(MyXMLElement& objXML, bool lFlagReq) {
  return Mark(objXML, lFlagReq, false);
}

std::pair<bool, MyXMLElement*> CheckXMLforNotEmptyGOV(MyXMLElement& objXML, bool lFlagReq) {
  return Mark(objXML, lFlagReq, true);
}

MyXML& MyXML::CheckEmpty() {
  CheckXMLforNotEmpty(*oRoot);
  return *this;
}

MyXML& MyXML::CheckEmptyGOV() {
  CheckXMLforNotEmptyGOV(*oRoot);
  return *this;
}

}  // namespace tamrel::xml
