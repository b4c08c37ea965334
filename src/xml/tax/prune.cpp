#include "xml/tax/prune.h"

#include "xml/tax/values.h"

#include <initializer_list>
#include <string_view>

namespace tamrel {

namespace {

using xml::MyXMLElement;

bool AnyFilled(const MyXMLElement& e, std::size_t from, bool orRequired) {
  for (std::size_t i = from; i < e.aAttributs.size(); ++i) {
    if (e.aAttributs[i]->lNotEmpty || (orRequired && e.aAttributs[i]->lRequired)) return true;
  }
  return false;
}

bool FirstIsKey(const MyXMLElement& e, std::initializer_list<std::string_view> keys) {
  if (e.aAttributs.empty()) return false;
  for (std::string_view k : keys) {
    if (e.aAttributs.front()->oName == k) return true;
  }
  return false;
}

// The walk of the account-number and off-balance variants; keys.front() may be the caller's name.
std::pair<bool, MyXMLElement*> Walk(MyXMLElement& e, std::initializer_list<std::string_view> keys, bool flag) {
  bool r = false;
  const bool optional = e.nMinOccurs == 0 || !flag;
  for (auto& child : e.aElements) {
    if (Walk(*child, keys, !optional).first) r = true;
  }
  if (FirstIsKey(e, keys)) {
    if (AnyFilled(e, 1, false)) r = true;
  } else if (AnyFilled(e, 0, !optional)) {
    r = true;
  }
  if (optional) {
    e.lNotEmpty = r;
  } else {
    r = true;
    e.lNotEmpty = true;
  }
  return {r, &e};
}

}  // namespace

std::pair<bool, MyXMLElement*> CheckFHD_EmptyNomShetBU(MyXMLElement& objXML, const std::string& cName,
                                                       std::optional<bool> lFlagReq) {
  return Walk(objXML, {cName, "КодСчет", "НомСчетБУчИт", "НомСчетБУч"}, lFlagReq.value_or(true));
}

std::pair<bool, MyXMLElement*> CheckFHD_EmptySchetZab(MyXMLElement& objXML, std::optional<bool> lFlagReq) {
  return Walk(objXML, {"НомСчетЗаб"}, lFlagReq.value_or(true));
}

std::pair<bool, MyXMLElement*> CheckFHD_EmptyKodAn(MyXMLElement& e) {
  bool r = false;
  const bool optional = e.nMinOccurs == 0;
  for (auto& child : e.aElements) {
    if (CheckFHD_EmptyKodAn(*child).first) r = true;
  }
  if (AnyFilled(e, FirstIsKey(e, {"КодАналит"}) ? 1 : 0, false)) r = true;
  if (optional) {
    e.lNotEmpty = r;
  } else {
    r = true;
    e.lNotEmpty = true;
  }
  return {r, &e};
}

namespace {

// The row's own data (its code and amounts) is all empty; the fixed attributes (an account
// number of zeros, a kind of activity) are not the row's data.
bool AllAttributesEmpty(const xml::MyXMLElement& e) {
  bool data = false;
  for (const auto& a : e.aAttributs) {
    if (FixedAttributePlaceholder(e.oName, a->oName)) continue;
    if (a->lNotEmpty) return false;
    data = true;
  }
  return data;
}

// A row with neither code nor amount (a copy the template had no line for) says nothing: it
// is left out where the schema lets it be (optional, or another row of its name stays).
void DropEmptyRows(xml::MyXMLElement& parent) {
  for (auto& child : parent.aElements) DropEmptyRows(*child);
  for (auto& child : parent.aElements) {
    xml::MyXMLElement& e = *child;
    if (!e.lNotEmpty || !AllAttributesEmpty(e)) continue;
    bool childWritten = false;
    for (const auto& c : e.aElements) childWritten = childWritten || c->lNotEmpty;
    if (childWritten) continue;
    bool siblingStays = false;
    for (const auto& other : parent.aElements)
      if (other.get() != &e && other->oName == e.oName && other->lNotEmpty && !AllAttributesEmpty(*other))
        siblingStays = true;
    if (e.nMinOccurs == 0 || siblingStays) {
      e.lNotEmpty = false;
      e.SetNumMinOccurs(0);  // the writer keeps a required element: another row stands for it
    }
  }
}

}  // namespace

void PruneTaxDocument(xml::MyXML& doc, int k, int godd) {
  if (!doc.oRoot) return;
  DropEmptyRows(*doc.oRoot);
  if ((k >= 1 && k <= 5) || k == 8) {
    CheckFHD_EmptyKodAn(*doc.oRoot);
  } else if (k == 6 || k == 7) {
    CheckFHD_EmptySchetZab(*doc.oRoot);
  } else if ((k >= 912 && k <= 917) || (k >= 922 && k <= 927)) {
    CheckFHD_EmptyNomShetBU(*doc.oRoot, "НомСчетБУч", godd >= 2016 ? std::optional<bool>(false) : std::nullopt);
  }
}

}  // namespace tamrel
