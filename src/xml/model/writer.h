#pragma once
// The XML text writer: the marked tree as indented text (one tab per level, CR LF line
// ends) in the tax-service layout or the public-register layout. Values are escaped for
// XML; names are written as held.
#include <string>
#include <string_view>

#include "xml/model/tree.h"

namespace tamrel::xml {

// The text of objXML and its subtree in the tax-service layout, indented by cTab; cRes is
// returned for an element that is not written.
std::string MakeTXTfileXML(const std::string& cRes, MyXMLElement& objXML, const std::string& cTab);
// The same in the public-register layout (renames the register's "ns2:" elements in the tree).
std::string MakeTXTfileXMLGOV(const std::string& cRes, MyXMLElement& objXML, const std::string& cTab);
// The attribute text of one element: each attribute with a value or required, as
// ` name="value"`.
std::string MakeTXTattr(const MyXMLElement& objXML);

// A value escaped for an attribute in double quotes / for element text.
std::string EscapeAttribute(std::string_view value);
std::string EscapeText(std::string_view value);

// The namespace declarations written into the register document's root tag (each with its
// leading blank). The register export sets its values; tests may too.
const std::string& RegisterNamespaces();
void SetRegisterNamespaces(std::string declarations);

// The first character of `text` that the file cannot carry (a control character XML does
// not allow, or for windows-1251 a character the code page lacks), as a Russian message
// naming the line; empty when the text can be written.
std::string UnwritableCharacter(std::string_view text, bool cp1251);

// While it lives, an export file is written only as a new file: the export's name was free
// when the user confirmed it, and a file that took the name since (another export started in
// the same second) is never replaced: the write fails and says so.
class NewExportFileScope {
 public:
  explicit NewExportFileScope(bool on);
  ~NewExportFileScope();
  NewExportFileScope(const NewExportFileScope&) = delete;
  NewExportFileScope& operator=(const NewExportFileScope&) = delete;

 private:
  bool before_;
};
// Writes an export file's bytes (a temporary renamed into place), as a new file inside a
// NewExportFileScope. False with *error (Russian).
bool WriteExportFile(const std::string& path, std::string_view bytes, std::string* error);

}  // namespace tamrel::xml
