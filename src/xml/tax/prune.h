#pragma once
// Pruning of empty account groups: the tree marked again after the general marking, with the
// key attribute in first place (analytic code, off-balance account, 0503769 account number)
// not counted as content, so rows that hold nothing but their key are not written.
#include <optional>
#include <string>
#include <utility>

#include "xml/model/tree.h"

namespace tamrel {

// Key names: cName, "КодСчет", "НомСчетБУчИт", "НомСчетБУч". No flag: true.
std::pair<bool, xml::MyXMLElement*> CheckFHD_EmptyNomShetBU(xml::MyXMLElement& objXML, const std::string& cName,
                                                            std::optional<bool> lFlagReq = std::nullopt);
// Key name "НомСчетЗаб".
std::pair<bool, xml::MyXMLElement*> CheckFHD_EmptySchetZab(xml::MyXMLElement& objXML,
                                                           std::optional<bool> lFlagReq = std::nullopt);
// Key name "КодАналит"; an element is optional exactly when its nMinOccurs is 0.
std::pair<bool, xml::MyXMLElement*> CheckFHD_EmptyKodAn(xml::MyXMLElement& objXML);

// The pruning of a tax-service kind, after CheckEmpty (none for 0503779).
void PruneTaxDocument(xml::MyXML& doc, int nTypeRep, int godd);

}  // namespace tamrel
