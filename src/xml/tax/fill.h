#pragma once
// Filling the tax-service document: every attribute of the schema's tree given its value, in
// pre-order of the finished tree, and the repeating elements multiplied to the counts of the
// report kind, the year and the account codes. The order of the walk decides which template
// row feeds which occurrence.
#include <string>

#include "xml/export/driver.h"
#include "xml/model/tree.h"
#include "xml/tax/values.h"

namespace tamrel {

// FillXML_FHD: fills oXML (path oParentName, "" for the root) and returns it. The prototype
// holders of `st` are taken at most once each.
xml::MyXMLElement& FillXML_FHD(xml::MyXMLElement& oXML, TaxValues& values, ExportState& st,
                               const std::string& oParentName = {});

// How often a repeating child of `parent` occurs (the count rules), its attributes and the
// parent's as they stand.
int RepeatCount(const xml::MyXMLElement& parent, const xml::MyXMLElement& child, int nType, int godd);

// The export's filling step: the tables open in st read once, the tree filled; a template
// row naming a field the report lacks is told and stops the export (st.stop).
xml::MyXMLElement& FillTaxDocument(xml::MyXMLElement& root, ExportState& st);

}  // namespace tamrel
