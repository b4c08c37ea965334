#pragma once
// The public-register document of form 0503737 (kinds 1772 to 1777): the register's namespace
// values, the filling of the tree read from the register's schema, and its plugging into the
// export driver.
#include <string>
#include <string_view>
#include <vector>

#include "xml/export/driver.h"

namespace tamrel {

// The register's namespaces, in the order the root's declarations name them. The demo
// register schema is written for these values (its target namespace is kRegisterTypesNs).
struct RegisterNamespace {
  const char* attribute;
  const char* value;
};
const std::vector<RegisterNamespace>& RegisterNamespaceValues();
extern const char* const kRegisterTypesNs;
// " attr=\"value\"" for each, in order: the text written into the root's opening tag.
std::string RegisterNamespaceDeclarations();

// Fills the subtree of oXML (its path oParentName; "" for the root) and returns oXML.
xml::MyXMLElement& FillXML_GOV177(xml::MyXMLElement& oXML, ExportState& st, const std::string& oParentName, int nType);
// The text of the leaf at cNameXML; lReq: a zero amount is "0.00" rather than empty.
std::string GOV177_SetVal(const std::string& cNameXML, const std::string& cNameAtt, ExportState& st, int nType, bool lReq);
// How many times the repeating child at `path` occurs; `parent` is the element that holds it.
int GOV177_Occurs(const std::string& path, const xml::MyXMLElement& parent);

// What the template lists for the repeating child at `path` in the current occurrence of its
// parent (at `parentPath`): `listed`, the most rows of one of the child's leaves that come after
// the parent's rows already taken and before its next occurrence's; `documentOrder`, whether the
// child's rows stand among the parent's (each occurrence's rows together) rather than after them.
struct TemplateOccurs {
  int listed = 0;
  bool documentOrder = false;
};
TemplateOccurs GOV177_TemplateOccurs(const std::vector<xml::TemplateRow>& rows, const std::string& parentPath,
                                    const std::string& path);
// The report table's figures (A_DB) that no leaf took, one line each.
std::vector<std::string> RegisterFiguresNotCarried(const ExportState& st);

// Gives the driver the register's schema reader and filling, and the writer the namespaces.
void InstallRegisterDocument();

}  // namespace tamrel
