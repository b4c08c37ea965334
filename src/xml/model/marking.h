#pragma once
// Emptiness marking: every element's lNotEmpty set anew from the schema's occurrence rules
// and the data filled in, before the document is written.
#include <utility>

#include "xml/model/tree.h"

namespace tamrel::xml {

// Marks objXML and its subtree for the tax-service file; lFlagReq false below an optional
// ancestor. First: whether objXML counts as carrying data for its parent.
std::pair<bool, MyXMLElement*> CheckXMLforNotEmpty(MyXMLElement& objXML, bool lFlagReq = true);
// The same for the public-register file, where a leaf's own text counts as data.
std::pair<bool, MyXMLElement*> CheckXMLforNotEmptyGOV(MyXMLElement& objXML, bool lFlagReq = true);

}  // namespace tamrel::xml
