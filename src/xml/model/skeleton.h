#pragma once
// Template tables and the developer's skeleton tools: a template skeleton written from an
// element tree (one record per attribute, and per leaf for the register variant), cell
// references carried from one template to another, and the count of an element's rows.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/table/table.h"
#include "xml/model/tree.h"

namespace tamrel::xml {

// One record of a template table, trimmed as loaded.
struct TemplateRow {
  double ID = 0;
  std::string EL_NAME;  // element path: names from the root joined by ";"
  std::string EL_ATTR;  // attribute name; empty for a leaf's own text
  std::string DB_ROW{};   // row code, matched against the report's trimmed KODSTR
  std::string DB_CLM{};   // report field, "KODAN" for the analytic-codes table, empty: no value
  bool lUsed = false;
  std::optional<std::string> DB_NAME{};  // "2": the second report table; none in the sentinel row
};

// The template layout: ID N(9), EL_NAME C(150), EL_ATTR C(50), DB_ROW, DB_CLM, DB_NAME C(10);
// texts in windows-1251, as the schemas are.
const table::Structure& TemplateStructure();
constexpr text::CodePage kTemplateCodePage = text::CodePage::CP1251;

// A template table open in a new work area for a scope, windows-1251 unless the file names
// another code page; the previous work area is current again afterwards.
class TemplateTable {
 public:
  TemplateTable(const std::string& path, bool readOnly);
  ~TemplateTable();
  TemplateTable(const TemplateTable&) = delete;
  TemplateTable& operator=(const TemplateTable&) = delete;
  explicit operator bool() const { return area_ != nullptr; }
  table::WorkArea& operator*() const { return *area_; }
  table::WorkArea* operator->() const { return area_; }
  const std::string& error() const { return error_; }

 private:
  table::WorkArea* area_ = nullptr;
  int number_ = 0, previous_ = 0;
  std::string error_;
};

// The first row not used yet of that path and attribute (exact, case-sensitive), or nullptr.
// The caller marks it used once it has looked the value up.
TemplateRow* FindTemplateRow(std::vector<TemplateRow>& rows, std::string_view path, std::string_view attr);

// MARV + "XML/OB_XML.DBF", where the skeleton tools write.
std::string GetDir_XMLDBFOB();

// Writes the skeleton of the tree below oXML into the table of the current work area:
// the element's attribute records, then each child's (FillDBFob177: a leaf record after
// the attributes of an element without children). cParentName is the element's path.
MyXMLElement& FillDBFob(MyXMLElement& oXML, const std::string& cParentName);
MyXMLElement& FillDBFob177(MyXMLElement& oXML, const std::string& cParentName);
// A new skeleton table at `path` (an old one is replaced); false with *error when it cannot
// be made. leafRecords: the register variant.
bool WriteSkeleton(MyXMLElement& oXML, const std::string& path, bool leafRecords, std::string* error = nullptr);
// The system's forms: the skeleton at GetDir_XMLDBFOB(), nothing reported.
MyXMLElement& MakeDBFob(MyXMLElement& oXML, const std::string& cNameDB = {});
MyXMLElement& MakeDBFob177(MyXMLElement& oXML, const std::string& cNameDB = {});

// How many rows the template gives the element: the first row of the path and the later
// rows of that path with the same attribute.
int CountElementOccurs(const std::vector<TemplateRow>& aTabs, std::string_view cElName);

// Carries DB_ROW, DB_CLM and DB_NAME from folder/file1.dbf to the records of folder/file2.dbf
// with the same path and attribute (the first row of file1 for each); says "fin". Returns 0.
int TransXML(const std::string& folder);
// In the program's current folder.
int TransXML();

}  // namespace tamrel::xml
