/*
 * Sets four steps in the table that XmlSteps() hands out by reference; they must be registered
 * before an export calls them.
 */
#include "xml/tax/steps.h"

#include "platform/xbase/context.h"
#include "xml/export/driver.h"
#include "xml/tax/fill.h"
#include "xml/tax/fo769.h"
#include "xml/tax/prune.h"

namespace tamrel {

void RegisterTaxXmlSteps() {
  XmlExportSteps& s = XmlSteps();
  s.FillXML_FHD = [](xml::MyXMLElement& root, ExportState& st) -> xml::MyXMLElement& {
    return FillTaxDocument(root, st);
  };
  // The year is read when the step runs, so a later change of GODD counts.
  s.PruneTax = [](xml::MyXML& doc, ExportState& st) { PruneTaxDocument(doc, st.nTypeRep, Ctx().GODD); };
  s.WRIT_FO769 = [](const std::string& db, const std::string& xml, int kind, std::string& note) {
    return WRIT_FO769(db, xml, kind, &note);
  };
  s.Judge769 = [](const std::string& db, int kind) { return Judge769Table(db, kind); };
}

}  // namespace tamrel
